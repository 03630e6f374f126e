// The attachment archive against the real unzip, zipinfo and Python readers.
#include "archiveerror.h"
#include "progressmonitor.h"
#include "ziparchive.h"
#include "zipcodec.h"
#include "zipfiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

const QString kFixtures = QStringLiteral(VORNA_FIXTURES_DIR "/archive");

struct Recorder : ProgressMonitor {
    QList<double> reports;
    std::function<void()> onFirst;
    void update(double fraction) override
    {
        reports.append(fraction);
        if (reports.size() == 1 && onFirst)
            onFirst();
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes,
               const QDateTime &modified = QDateTime(QDate(2008, 5, 17), QTime(14, 35, 27)))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

QByteArray pattern(int size, int seed = 1)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed * 7 + i / 251) & 0xFF);
    return b;
}

// Debian's own interpreter when present (a user-level shim may sit first on PATH).
QString python()
{
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

struct PeerResult {
    int exitCode = -1;
    QByteArray output;
};

// Runs a peer program; a missing peer is a failure, never a skip.
PeerResult runPeer(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    PeerResult r;
    if (!p.waitForStarted(10000)) {
        r.output = "could not start " + program.toUtf8() + " (is it installed?)";
        return r;
    }
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = p.readAll();
    return r;
}

// unzip -t, zipinfo and python3 -m zipfile -t all accept the archive (Python's
// test cannot read encrypted entries, so unzipExtra with a password leaves it out).
void checkPeersAccept(const QString &zip, const QStringList &unzipExtra = {})
{
    const PeerResult unzip = runPeer("unzip", QStringList{"-t"} + unzipExtra + QStringList{zip});
    QVERIFY2(unzip.exitCode == 0 && unzip.output.contains("No errors detected"), unzip.output.constData());
    const PeerResult info = runPeer("zipinfo", {zip});
    QVERIFY2(info.exitCode == 0, info.output.constData());
    if (!unzipExtra.isEmpty())
        return;
    const PeerResult py = runPeer(python(), {"-m", "zipfile", "-t", zip});
    QVERIFY2(py.exitCode == 0 && py.output.contains("Done testing") && !py.output.contains("corrupt"),
             py.output.constData());
}

#define PEERS_ACCEPT(...) \
    do { \
        checkPeersAccept(__VA_ARGS__); \
        if (QTest::currentTestFailed()) \
            return; \
    } while (false)

QStringList zipNames(const QString &zip)
{
    const PeerResult r = runPeer("zipinfo", {"-1", zip});
    return QString::fromUtf8(r.output).split(u'\n', Qt::SkipEmptyParts);
}

QByteArray unzipped(const QString &zip, const QString &name)
{
    return runPeer("unzip", {"-p", zip, name}).output;
}

quint16 le16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 le32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// While it lives, this process may not write a file past the given size (as a
// full disk would refuse it); writes beyond fail with EFBIG instead of a signal.
class WriteLimit
{
public:
    explicit WriteLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~WriteLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

// Makes a file or folder unwritable, also for root (immutable attribute);
// undone on destruction.
class Unwritable
{
public:
    ~Unwritable()
    {
        for (auto it = m_paths.rbegin(); it != m_paths.rend(); ++it) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), *it});
            ::chmod(QFile::encodeName(*it).constData(), 0700);
        }
    }
    bool lock(const QString &path)
    {
        m_paths << path;
        ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0555 : 0444);
        return ::geteuid() != 0 || QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    }

private:
    QStringList m_paths;
};

// The files in a folder, hidden ones too.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Bytes this process has read through the kernel so far (/proc/self/io).
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Resident memory of this process in bytes (/proc/self/status).
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// An end of central directory record.
QByteArray endRecord(quint16 entries, quint32 size, quint32 offset, const QByteArray &comment = {})
{
    QByteArray r(22, '\0');
    qToLittleEndian<quint32>(0x06054B50, r.data());
    qToLittleEndian<quint16>(entries, r.data() + 8);
    qToLittleEndian<quint16>(entries, r.data() + 10);
    qToLittleEndian<quint32>(size, r.data() + 12);
    qToLittleEndian<quint32>(offset, r.data() + 16);
    qToLittleEndian<quint16>(quint16(comment.size()), r.data() + 20);
    return r + comment;
}

// A stored archive of empty files with the given names, written byte by byte.
QByteArray archiveOfNames(const QList<QByteArray> &entryNames)
{
    QByteArray records;
    QByteArray directory;
    for (const QByteArray &name : entryNames) {
        QByteArray local(30, '\0');
        qToLittleEndian<quint32>(0x04034B50, local.data());
        qToLittleEndian<quint16>(20, local.data() + 4);
        qToLittleEndian<quint16>(quint16(name.size()), local.data() + 26);
        QByteArray central(46, '\0');
        qToLittleEndian<quint32>(0x02014B50, central.data());
        qToLittleEndian<quint16>(20, central.data() + 6);
        qToLittleEndian<quint16>(quint16(name.size()), central.data() + 28);
        qToLittleEndian<quint32>(quint32(records.size()), central.data() + 42);
        records += local + name;
        directory += central + name;
    }
    return records + directory
           + endRecord(quint16(entryNames.size()), quint32(directory.size()), quint32(records.size()));
}

// Four additions made by the program (a.txt, b.txt, c.bin, d.txt): the file
// holds the directory and end record of every earlier state.
QByteArray fourAdditions(const QString &folder, int binSize)
{
    const QDir dir(folder);
    writeFile(dir.filePath("a.txt"), "alpha");
    writeFile(dir.filePath("b.txt"), "bravo");
    writeFile(dir.filePath("c.bin"), pattern(binSize, 3));
    writeFile(dir.filePath("d.txt"), "delta");
    const auto archive = ZipFiles::createAsZipArchive(dir.filePath("four.zip"));
    for (const char *name : {"a.txt", "b.txt", "c.bin", "d.txt"})
        archive->addChild(dir.filePath(QLatin1String(name)));
    return readAll(dir.filePath("four.zip"));
}

// The archive an article's files folder holds after two additions (first,
// then c.txt), their sources gone again: the file keeps the directory that
// the first addition wrote. Returns its bytes.
QByteArray twoAdditions(const QString &folder, const QString &first, const QByteArray &content)
{
    const QDir dir(folder);
    writeFile(dir.filePath(first), content);
    writeFile(dir.filePath("c.txt"), "charlie");
    const auto archive = ZipFiles::createAsZipArchive(dir.filePath("articlefiles.zip"));
    archive->addChild(dir.filePath(first));
    archive->addChild(dir.filePath("c.txt"));
    QFile::remove(dir.filePath(first));
    QFile::remove(dir.filePath("c.txt"));
    return readAll(dir.filePath("articlefiles.zip"));
}

ZipItem::Ptr childNamed(const std::shared_ptr<ZipArchive> &archive, const QString &name)
{
    for (const auto &child : archive->getChildren()) {
        if (child->getName() == name)
            return child;
    }
    return nullptr;
}

// Takes one of the roads on which the program meets the archive zip:
// "open", "check", "upload", "add" / "first addition" (of added), "delete"
// (a.txt), "delete last" (c.txt), "delete all", "compact". True when it was
// refused, *error saying why and *kind what kind of error was thrown.
bool takeRoad(const QString &road, const QString &zip, const QString &added, std::shared_ptr<ZipArchive> &archive,
              QString *error, ArchiveError::Kind *kind = nullptr)
{
    try {
        if (road == "open")
            archive = ZipFiles::openAsZipArchive(zip);
        else if (road == "check")
            return !ZipFiles::checkArchive(zip, error);
        else if (road == "upload")
            return !ZipFiles::prepareForUpload(zip, error);
        else if (road == "add" || road == "first addition")
            archive->addChild(added);
        else if (road == "delete")
            childNamed(archive, "a.txt")->deleteItem();
        else if (road == "delete last")
            childNamed(archive, "c.txt")->deleteItem();
        else if (road == "delete all")
            archive->deleteItem();
        else
            *error = archive->compact();
    } catch (const ArchiveError &e) {
        *error = e.message();
        if (kind)
            *kind = e.kind();
        return true;
    }
    return false;
}

// Does what a test waits for itself if it has not happened after 20 s (a
// stopped program is killed, a pipe gets its other end), again every 0.1 s
// until it goes, so that a wait without end makes the test fail, not hang.
class Watchdog
{
public:
    explicit Watchdog(std::function<void()> act)
        : m_thread([this, act] {
            for (int tenths = 0; !m_stop; ++tenths) {
                if (tenths >= 200)
                    act();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        })
    { }
    ~Watchdog()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

QStringList names(const QList<ZipItem::Ptr> &items)
{
    QStringList out;
    for (const auto &i : items)
        out << i->getName();
    return out;
}

} // namespace

class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void goldenOneFileArchive();
    void emptyArchives_data();
    void emptyArchives();
    void addThreeDeleteFirst_data();
    void addThreeDeleteFirst();
    void deleteLastMovesNothing();
    void deleteAllLeavesEmptyArchive();
    void progressOfOneFile();
    void progressOfDeletion();
    void progressPerChunk_data();
    void progressPerChunk();
    void foldersInterleavedWithOtherRecords();
    void folderEntriesBeforeAndAfterTheirFiles();
    void duplicateNames_data();
    void duplicateNames();
    void namesInUtf8UnlessPlainAscii();
    void addingFolders();
    void addingIntoReadDirectory();
    void foreignArchivesFromZip();
    void encryptedEntryKept();
    void streamedEntryWithDataDescriptor();
    void versionNeededChecked();
    void zip64ArchivesNamed_data();
    void zip64ArchivesNamed();
    void methodsAndFlagsListed();
    void unplacedEntryKept();
    void unplacedEntryDeleted();
    void emptyPathSegments();
    void brokenRecordRefusesDeletion();
    void killedAdditionKeepsOldEntries_data();
    void killedAdditionKeepsOldEntries();
    void killedProcessLeavesReadableArchive_data();
    void killedProcessLeavesReadableArchive();
    void openListsEveryEntryAtEveryCut_data();
    void openListsEveryEntryAtEveryCut();
    void damagedEndRecordStillOpens_data();
    void damagedEndRecordStillOpens();
    void bytesBehindTheEndReported_data();
    void bytesBehindTheEndReported();
    void uploadCheckRepairsAside();
    void readOnlyArchiveOpens_data();
    void readOnlyArchiveOpens();
    void compactDropsDeadBytes();
    void staleObjectRefusesToWrite();
    void damagedArchiveRefusedUnchanged_data();
    void damagedArchiveRefusedUnchanged();
    void failingSourceRollsBack();
    void failingFirstAddLeavesNoFile();
    void failingDiskLosesNothing();
    void limitsRefusedBeforeWriting();
    void archiveNotAddedToItself();
    void deletedNodeStaysUsable();
    void expandStaysInsideFolder();
    void newerDirectoryBehindDamagedEndKept_data();
    void newerDirectoryBehindDamagedEndKept();
    void repairSaysWhatItRemoves_data();
    void repairSaysWhatItRemoves();
    void openReadsEachByteAFewTimes_data();
    void openReadsEachByteAFewTimes();
    void longNamesCostTheirBytes_data();
    void longNamesCostTheirBytes();
    void folderTreeBounded_data();
    void folderTreeBounded();
    void uploadSendsReadOnlyArchiveAsItIs_data();
    void uploadSendsReadOnlyArchiveAsItIs();
    void newestDirectoryDecides_data();
    void newestDirectoryDecides();
    void everyBitFlipKeepsWhatPythonReads_data();
    void everyBitFlipKeepsWhatPythonReads();
    void damagedArchivesKeepWhatPeersRead_data();
    void damagedArchivesKeepWhatPeersRead();
    void streamedSizeTooLargeKeptIntact_data();
    void streamedSizeTooLargeKeptIntact();
    void folderRecordsStay_data();
    void folderRecordsStay();
    void lyingEndRecordFieldKeepsNewestEntry_data();
    void lyingEndRecordFieldKeepsNewestEntry();
    void localMethodDamagedRefusedUntilDeleted();
    void newestEndRecordDamagesKeepWhatPeersRead_data();
    void newestEndRecordDamagesKeepWhatPeersRead();
    void killedWriteLeavesNoCopyBehind_data();
    void killedWriteLeavesNoCopyBehind();
    void localNameLengthPastTheEndRefusedUntilDeleted_data();
    void localNameLengthPastTheEndRefusedUntilDeleted();
    void damagedFolderRecordKeepsItsEntries_data();
    void damagedFolderRecordKeepsItsEntries();
    void writesOfTwoProgramsTakeTurns_data();
    void writesOfTwoProgramsTakeTurns();
    void linkedArchiveStaysALink_data();
    void linkedArchiveStaysALink();
    void replacementsReachTheDisk_data();
    void replacementsReachTheDisk();
    void deletionStoppedAtEveryStepLeavesAnArchive_data();
    void deletionStoppedAtEveryStepLeavesAnArchive();
    void staleViewNeverWritten_data();
    void staleViewNeverWritten();
    void linkToWhatIsNoArchiveRefused_data();
    void linkToWhatIsNoArchiveRefused();
    void lockOfAnotherProgramWaitedForBriefly_data();
    void lockOfAnotherProgramWaitedForBriefly();
    void firstAdditionKeepsAnArchiveMadeMeanwhile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestArchive::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestArchive::goldenOneFileArchive()
{
    writeFile(path("src/a.txt"), "0123456789"); // modified 2008-05-17 14:35:27, an odd second
    const QString zip = path("one.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    QVERIFY(!QFile::exists(zip));
    archive->addChild(path("src/a.txt"));

    const quint32 crc = 0xA684C7C6u; // CRC-32 of "0123456789"
    QByteArray expected;
    const auto u16 = [&](quint16 v) { expected.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](quint32 v) {
        u16(quint16(v & 0xFFFF));
        u16(quint16(v >> 16));
    };
    // local file header
    u32(0x04034B50);
    u16(20);
    u16(0);
    u16(0);
    u16(0x746D);
    u16(0x38B1);
    u32(crc);
    u32(10);
    u32(10);
    u16(5);
    u16(0);
    expected.append("a.txt").append("0123456789");
    QCOMPARE(expected.size(), 45);
    // central directory header
    u32(0x02014B50);
    expected.append(char(21)).append(char(19));
    u16(20);
    u16(0);
    u16(0);
    u16(0x746D);
    u16(0x38B1);
    u32(crc);
    u32(10);
    u32(10);
    u16(5);
    u16(0);
    u16(0);
    u16(0);
    u16(0);
    u32(0x81A44000);
    u32(0);
    expected.append("a.txt");
    QCOMPARE(expected.size(), 96);
    // end of central directory record
    u32(0x06054B50);
    u16(0);
    u16(0);
    u16(1);
    u16(1);
    u32(51);
    u32(45);
    u16(0);

    QCOMPARE(readAll(zip).toHex(' '), expected.toHex(' '));
    QCOMPARE(archive->centralDirectoryStart(), 45u);
    QCOMPARE(archive->getFileCount(), 1u);
    PEERS_ACCEPT(zip);
    QCOMPARE(unzipped(zip, "a.txt"), QByteArray("0123456789"));

    const auto reopened = ZipFiles::openAsZipArchive(zip);
    const auto children = reopened->getChildren();
    QCOMPARE(children.size(), 1);
    QCOMPARE(children[0]->getName(), QStringLiteral("a.txt"));
    QCOMPARE(children[0]->getCRC(), crc);
    QCOMPARE(children[0]->getModified(), QDateTime(QDate(2008, 5, 17), QTime(14, 35, 26)));
}

void TestArchive::emptyArchives_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("0 bytes") << QByteArray() << true;
    QTest::newRow("end record only") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') << true;
}

void TestArchive::emptyArchives()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    const QString zip = path("e.zip");
    if (exists)
        writeFile(zip, content);
    const auto archive = ZipFiles::openAsZipArchive(zip);
    QVERIFY(archive->getChildren().isEmpty());
    QCOMPARE(archive->centralDirectoryStart(), 0u);
    QCOMPARE(QFile::exists(zip), exists); // opening creates nothing
    archive->deleteItem();
    QCOMPARE(QFile::exists(zip), exists);

    writeFile(path("n.txt"), "new");
    archive->addChild(path("n.txt"));
    QCOMPARE(archive->getChildren().size(), 1);
    QCOMPARE(le32(readAll(zip), 0), 0x04034B50u); // the first record starts at offset 0
    PEERS_ACCEPT(zip);
}

void TestArchive::addThreeDeleteFirst_data()
{
    QTest::addColumn<int>("bufferSize");
    QTest::newRow("default chunks") << 32768;
    QTest::newRow("records longer than a chunk") << 7;
}

void TestArchive::addThreeDeleteFirst()
{
    QFETCH(int, bufferSize);
    const QByteArray a = pattern(10, 1), b = pattern(70000, 2), c = pattern(5, 3);
    writeFile(path("src/a.txt"), a);
    writeFile(path("src/b.bin"), b);
    writeFile(path("src/c.txt"), c);
    const QString zip = path("three.zip");
    auto archive = ZipFiles::createAsZipArchive(zip);
    ZipFiles::CompressionOptions options;
    options.bufferSize = quint16(bufferSize);
    archive->setCompressionOptions(options);
    archive->addChild(path("src/a.txt"));
    archive->addChild(path("src/b.bin"));
    archive->addChild(path("src/c.txt"));

    auto kids = archive->getChildren();
    QCOMPARE(names(kids), (QStringList{"a.txt", "b.bin", "c.txt"}));
    // Each addition writes behind the directory it leaves for dead (one of
    // 51 + 22 bytes, then of 2 * 51 + 22), so the old one stays whole meanwhile.
    QCOMPARE(kids[0]->getRelativeOffset(), 0u);
    QCOMPARE(kids[1]->getRelativeOffset(), 45u + 73);
    QCOMPARE(kids[2]->getRelativeOffset(), 45u + 73 + 35 + 70000 + 124);
    PEERS_ACCEPT(zip);

    // The deletion closes up the records: the dead directories go too.
    kids[0]->deleteItem();
    QVERIFY(!kids[0]->isInArchive());
    kids = archive->getChildren();
    QCOMPARE(names(kids), (QStringList{"b.bin", "c.txt"}));
    QCOMPARE(kids[0]->getRelativeOffset(), 0u);
    QCOMPARE(kids[1]->getRelativeOffset(), 35u + 70000);
    const quint64 cdStart = 35u + 70000 + 35 + 5;
    QCOMPARE(archive->centralDirectoryStart(), cdStart);
    const QByteArray bytes = readAll(zip);
    QCOMPARE(quint64(bytes.size()), cdStart + 2 * 51 + 22);
    QCOMPARE(le32(bytes, bytes.size() - 6), quint32(cdStart));
    QCOMPARE(le16(bytes, bytes.size() - 12), quint16(2));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"b.bin", "c.txt"}));
    QCOMPARE(unzipped(zip, "b.bin"), b);
    QCOMPARE(unzipped(zip, "c.txt"), c);

    archive = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(archive->getChildren()[1]->getRelativeOffset(), 35u + 70000);
}

void TestArchive::deleteLastMovesNothing()
{
    writeFile(path("src/a.txt"), pattern(100, 1));
    writeFile(path("src/b.txt"), pattern(200, 2));
    const QString zip = path("z.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    archive->addChild(path("src/a.txt"));
    archive->addChild(path("src/b.txt"));
    const QByteArray before = readAll(zip);
    Recorder r;
    archive->getChildren()[1]->deleteItem(&r);
    QCOMPARE(r.reports, QList<double>{1.0});
    QCOMPARE(archive->centralDirectoryStart(), 135u);
    QCOMPARE(readAll(zip).left(135), before.left(135));
    QCOMPARE(archive->getChildren()[0]->getRelativeOffset(), 0u);
    PEERS_ACCEPT(zip);
}

void TestArchive::deleteAllLeavesEmptyArchive()
{
    writeFile(path("src/a.txt"), "aaa");
    writeFile(path("src/d/b.txt"), "bbb");
    const QString zip = path("all.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    archive->addChild(path("src/a.txt"));
    archive->addChild(path("src/d"));
    Recorder r;
    archive->deleteItem(&r);
    QCOMPARE(r.reports, QList<double>{1.0});
    QVERIFY(archive->getChildren().isEmpty());
    QCOMPARE(readAll(zip), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    QVERIFY(ZipFiles::openAsZipArchive(zip)->getChildren().isEmpty());
    const PeerResult py = runPeer(python(), {"-m", "zipfile", "-l", zip});
    QVERIFY2(py.exitCode == 0, py.output.constData());
}

void TestArchive::progressOfOneFile()
{
    writeFile(path("src/big.bin"), pattern(100000));
    const auto archive = ZipFiles::createAsZipArchive(path("p.zip"));
    Recorder r;
    archive->addChild(path("src/big.bin"), &r);
    QList<double> expected;
    quint64 done = 0;
    for (quint64 n : {24576, 24576, 24576, 1272, 8192, 8192, 8192, 424, 1}) {
        done += n;
        expected.append(double(done) / 100001.0);
    }
    QCOMPARE(r.reports, expected);
    QCOMPARE(r.reports.at(7), 100000.0 / 100001.0);

    // An empty folder: the total is 1 and the only report is 1.
    QDir().mkpath(path("src/empty"));
    Recorder e;
    archive->addChild(path("src/empty"), &e);
    QCOMPARE(e.reports, QList<double>{1.0});
    // ".DS_Store" is never added and reports nothing.
    writeFile(path("src/.DS_Store"), "x");
    Recorder ds;
    archive->addChild(path("src/.DS_Store"), &ds);
    QVERIFY(ds.reports.isEmpty());
    QCOMPARE(archive->getChildren().size(), 2);
    // Without a monitor nothing is reported (and nothing breaks).
    writeFile(path("src/small.txt"), "s");
    archive->addChild(path("src/small.txt"));
    QCOMPARE(archive->getChildren().size(), 3);
    // A file node takes no children.
    archive->getChildren()[0]->addChild(path("src/small.txt"));
    QCOMPARE(archive->getChildren().size(), 3);
}

void TestArchive::progressOfDeletion()
{
    writeFile(path("src/a.txt"), pattern(1000, 1));
    writeFile(path("src/b.txt"), pattern(40000, 2));
    const auto archive = ZipFiles::createAsZipArchive(path("d.zip"));
    archive->addChild(path("src/a.txt"));
    archive->addChild(path("src/b.txt"));
    Recorder r;
    archive->getChildren()[0]->deleteItem(&r);
    const double total = 1 + 35 + 40000;
    QCOMPARE(r.reports, (QList<double>{32768 / total, (35 + 40000) / total, 1.0}));
}

void TestArchive::progressPerChunk_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<quint64>>("increments");
    // Three quarters of each chunk after the CRC pass, one quarter after the copy, then 1.
    QTest::newRow("one byte over a chunk") << 32769 << QList<quint64>{24576, 0, 8192, 0, 1};
    QTest::newRow("empty file") << 0 << QList<quint64>{1};
}

void TestArchive::progressPerChunk()
{
    QFETCH(int, size);
    QFETCH(QList<quint64>, increments);
    writeFile(path("src/f.bin"), pattern(size));
    const QString zip = path("chunks.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    Recorder r;
    archive->addChild(path("src/f.bin"), &r);
    QList<double> expected;
    quint64 done = 0;
    for (quint64 n : increments) {
        done += n;
        expected.append(double(done) / double(size + 1));
    }
    QCOMPARE(r.reports, expected);

    const QByteArray bytes = readAll(zip);
    QCOMPARE(le32(bytes, 14), ZipCodec::updateCrc32(0, pattern(size))); // 0 for the empty file
    QCOMPARE(le32(bytes, 18), quint32(size));
    QCOMPARE(le32(bytes, 22), quint32(size));
    QCOMPARE(archive->centralDirectoryStart(), quint64(30 + 5 + size));
    PEERS_ACCEPT(zip);
    QCOMPARE(unzipped(zip, "f.bin"), pattern(size));
}

void TestArchive::foldersInterleavedWithOtherRecords()
{
    writeFile(path("src/A.txt"), pattern(100, 1));
    writeFile(path("src/F/C.txt"), pattern(200, 2));
    writeFile(path("src/D.txt"), pattern(40000, 3));
    writeFile(path("src/E.txt"), pattern(300, 4));
    const QString zip = path("inter.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    archive->addChild(path("src/A.txt"));
    archive->addChild(path("src/F/")); // a trailing separator still names the folder
    archive->addChild(path("src/D.txt"));
    const auto folder = archive->getChildren()[1];
    QCOMPARE(folder->getName(), QStringLiteral("F"));
    folder->addChild(path("src/E.txt"));

    // The file holds A, C, D, E; the directory lists the tree in pre-order.
    const auto a = archive->getChildren()[0];
    const auto c = folder->getChildren()[0];
    const auto d = archive->getChildren()[2];
    const auto e = folder->getChildren()[1];
    QVERIFY(a->getRelativeOffset() < c->getRelativeOffset());
    QVERIFY(c->getRelativeOffset() < d->getRelativeOffset());
    QVERIFY(d->getRelativeOffset() < e->getRelativeOffset());
    QCOMPARE(zipNames(zip), (QStringList{"A.txt", "F/C.txt", "F/E.txt", "D.txt"}));
    PEERS_ACCEPT(zip);

    // Removing F takes C from between A and D and E from the end; D moves down.
    Recorder r;
    folder->deleteItem(&r);
    QCOMPARE(r.reports.last(), 1.0);
    QCOMPARE(d->getRelativeOffset(), quint64(30 + 5 + 100));
    QCOMPARE(archive->centralDirectoryStart(), quint64(30 + 5 + 100 + 30 + 5 + 40000));
    QCOMPARE(zipNames(zip), (QStringList{"A.txt", "D.txt"}));
    PEERS_ACCEPT(zip);
    QCOMPARE(unzipped(zip, "A.txt"), pattern(100, 1));
    QCOMPARE(unzipped(zip, "D.txt"), pattern(40000, 3));
}

void TestArchive::folderEntriesBeforeAndAfterTheirFiles()
{
    const auto make = [&](const QString &zip, const QString &first, const QString &second) {
        const PeerResult py =
            runPeer(python(), {"-c",
                               "import sys,zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    for n in sys.argv[2:]: z.writestr(n, b'' if n.endswith('/') else b'x')",
                               zip, first, second});
        QVERIFY2(py.exitCode == 0, py.output.constData());
    };
    make(path("after.zip"), "a/b.txt", "a/");
    if (QTest::currentTestFailed())
        return;
    const auto after = ZipFiles::openAsZipArchive(path("after.zip"))->getChildren();
    QCOMPARE(names(after), (QStringList{"a", "a"}));
    QCOMPARE(names(after[0]->getChildren()), QStringList{"b.txt"});
    QVERIFY(after[1]->isDirectory());
    QVERIFY(after[1]->getChildren().isEmpty());

    make(path("before.zip"), "a/", "a/b.txt");
    if (QTest::currentTestFailed())
        return;
    const auto before = ZipFiles::openAsZipArchive(path("before.zip"))->getChildren();
    QCOMPARE(names(before), QStringList{"a"});
    QCOMPARE(names(before[0]->getChildren()), QStringList{"b.txt"});
    QCOMPARE(before[0]->getPath(), QStringLiteral("a/"));
    QCOMPARE(before[0]->getChildren()[0]->getPath(), QStringLiteral("a/b.txt"));
}

void TestArchive::duplicateNames_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first duplicate") << QStringList{"x.txt"} << "x.txt"
                                     << "x 1.txt";
    QTest::newRow("second duplicate") << QStringList{"x.txt", "x 1.txt"} << "x.txt"
                                      << "x 2.txt";
    QTest::newRow("numbered sibling first") << QStringList{"x 1.txt", "x.txt"} << "x.txt"
                                            << "x 2.txt";
    QTest::newRow("letter case") << QStringList{"Report.PDF"} << "report.pdf"
                                 << "report 1.pdf";
    QTest::newRow("two dots") << QStringList{"a.b.txt"} << "a.b.txt"
                              << "a.b 1.txt";
    QTest::newRow("folder") << QStringList{"notes"} << "notes"
                            << "notes 1";
}

void TestArchive::duplicateNames()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, added);
    QFETCH(QString, expected);
    const QString zip = path("dup.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    int i = 0;
    for (const QString &name : existing) {
        writeFile(path(QStringLiteral("e%1/%2").arg(i++).arg(name)), "old");
        archive->addChild(path(QStringLiteral("e%1/%2").arg(i - 1).arg(name)));
    }
    writeFile(path("new/" + added), "new");
    archive->addChild(path("new/" + added));
    const auto kids = archive->getChildren();
    QCOMPARE(kids.last()->getName(), expected);
    QCOMPARE(kids.size(), existing.size() + 1);
    PEERS_ACCEPT(zip);
    QCOMPARE(unzipped(zip, expected), QByteArray("new"));
}

void TestArchive::namesInUtf8UnlessPlainAscii()
{
    // A name that would fit code page 437 is still written in UTF-8: Debian's
    // unzip takes unflagged bytes for the local encoding.
    const QString slovak = QStringLiteral("spr\u00e1va \u0161\u017e\u013e.pdf");
    const QString western = QStringLiteral("caf\u00e9.txt");
    const QString plain = QStringLiteral("plain-name_01.txt");
    const QStringList all{slovak, western, plain};
    for (const QString &n : all)
        writeFile(path("src/" + n), n.toUtf8());
    const QString zip = path("names.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    for (const QString &n : all)
        archive->addChild(path("src/" + n));

    const QByteArray bytes = readAll(zip);
    QCOMPARE(le16(bytes, 6), quint16(0x0800)); // local header flags of the first name
    QCOMPARE(bytes.mid(30, slovak.toUtf8().size()), slovak.toUtf8());
    // Every entry's central flags and name bytes as Python reads them.
    const PeerResult py = runPeer(python(), {"-c",
                                             "import sys,zipfile\n"
                                             "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                             "    print(i.flag_bits & 0x800, i.filename)",
                                             zip});
    QCOMPARE(QString::fromUtf8(py.output).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{"2048 " + slovak, "2048 " + western, "0 " + plain}));
    PEERS_ACCEPT(zip);
    const QString out = path("out");
    QVERIFY(QDir().mkpath(out));
    const PeerResult unzip = runPeer("unzip", {"-q", zip, "-d", out});
    QVERIFY2(unzip.exitCode == 0, unzip.output.constData());
    for (const QString &n : all)
        QCOMPARE(readAll(out + u'/' + n), n.toUtf8());

    const auto reopened = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(names(reopened->getChildren()), all);
    reopened->getChildren()[0]->deleteItem(); // read entries keep their raw name bytes
    QCOMPARE(runPeer(python(), {"-c", "import sys,zipfile\nprint(zipfile.ZipFile(sys.argv[1]).namelist()[0])", zip})
                 .output.trimmed(),
             western.toUtf8());
}

void TestArchive::addingFolders()
{
    const QString media = path("media");
    writeFile(media + "/b.txt", "bee");
    writeFile(media + "/a.txt", "ay");
    writeFile(media + "/.DS_Store", "junk");
    QDir().mkpath(media + "/empty");
    writeFile(media + "/onlyds/.DS_Store", "junk");
    QVERIFY(QFile::link(media + "/a.txt", media + "/link"));
    QCOMPARE(::mkfifo(QFile::encodeName(media + "/pipe").constData(), 0644), 0);

    const QString zip = path("folders.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    Recorder r;
    archive->addChild(media, &r);
    // 5 bytes + 1: each pass counts whole parts of 3/4 and 1/4 of a chunk (1 + 0, 2 + 0), then 1.
    QCOMPARE(r.reports, (QList<double>{1 / 6.0, 1 / 6.0, 3 / 6.0, 3 / 6.0, 4 / 6.0}));

    const auto top = archive->getChildren();
    QCOMPARE(top.size(), 1);
    QVERIFY(top[0]->isDirectory());
    QVERIFY(!top[0]->ownsRecord());
    QCOMPARE(top[0]->getPath(), QStringLiteral("media/"));
    QCOMPARE(names(top[0]->getChildren()), (QStringList{"a.txt", "b.txt", "empty", "onlyds"}));
    QCOMPARE(top[0]->getUncompressedSize(), 5u);
    QCOMPARE(top[0]->getChildren()[2]->getUncompressedSize(), 0u);
    QCOMPARE(zipNames(zip), (QStringList{"media/a.txt", "media/b.txt", "media/empty/", "media/onlyds/"}));
    PEERS_ACCEPT(zip);

    // Records are in the order written; deleting the folder removes them all.
    top[0]->getChildren()[0]->deleteItem();
    QCOMPARE(zipNames(zip), (QStringList{"media/b.txt", "media/empty/", "media/onlyds/"}));
    PEERS_ACCEPT(zip);
    top[0]->deleteItem();
    QVERIFY(archive->getChildren().isEmpty());
    QCOMPARE(readAll(zip).size(), 22);
}

void TestArchive::addingIntoReadDirectory()
{
    QDir().mkpath(path("src/empty"));
    writeFile(path("src/keep.txt"), "keep");
    writeFile(path("src/inner.txt"), "inner");
    const QString zip = path("rd.zip");
    ZipFiles::createAsZipArchive(zip)->addChild(path("src/empty"));
    ZipFiles::openAsZipArchive(zip)->addChild(path("src/keep.txt"));

    const auto archive = ZipFiles::openAsZipArchive(zip);
    const auto dir = archive->getChildren()[0];
    QVERIFY(dir->isDirectory());
    QVERIFY(dir->ownsRecord());
    dir->addChild(path("src/inner.txt"));
    QVERIFY(dir->ownsRecord()); // the folder keeps its record under its new contents
    QCOMPARE(dir->getChildren()[0]->getPath(), QStringLiteral("empty/inner.txt"));
    QCOMPARE(zipNames(zip), (QStringList{"empty/", "empty/inner.txt", "keep.txt"}));
    PEERS_ACCEPT(zip);
    // The folder's record moves with the others: deleting its child keeps
    // the archive whole and the folder in it.
    dir->getChildren()[0]->deleteItem();
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"empty/", "keep.txt"}));
    QCOMPARE(unzipped(zip, "keep.txt"), QByteArray("keep"));
    dir->deleteItem();
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), QStringList{"keep.txt"});
}

void TestArchive::foreignArchivesFromZip()
{
    const QByteArray a = QByteArray("compress me well. ").repeated(200);
    writeFile(path("w/docs/a.txt"), a);
    writeFile(path("w/docs/b.txt"), "b");
    writeFile(path("w/top.txt"), "top");
    writeFile(path("add.txt"), "added");
    const auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    const auto child = [](const ZipItem::Ptr &dir, const QString &name) {
        for (const auto &c : dir->getChildren())
            if (c->getName() == name)
                return c;
        return ZipItem::Ptr();
    };
    for (const bool withFolders : {false, true}) {
        const QString zip = path(withFolders ? "withdirs.zip" : "nodirs.zip");
        QProcess zipper;
        zipper.setWorkingDirectory(path("w"));
        QStringList args{"-r", "-q", "-X"};
        if (!withFolders)
            args << "-D";
        zipper.start("zip", args << zip << "docs"
                                 << "top.txt");
        QVERIFY2(zipper.waitForFinished() && zipper.exitCode() == 0, "zip is missing or failed");

        auto archive = ZipFiles::openAsZipArchive(zip);
        const auto top = archive->getChildren();
        QCOMPARE(names(top), (QStringList{"docs", "top.txt"}));
        const auto docs = top[0];
        QVERIFY(docs->isDirectory());
        QCOMPARE(docs->ownsRecord(), withFolders); // its own record, when zip wrote one, stays
        QCOMPARE(sorted(names(docs->getChildren())), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(child(docs, "a.txt")->getCompressionMethod(), ZipFiles::CompressionMethod::Deflate);

        docs->addChild(path("add.txt"));
        top[1]->deleteItem();
        PEERS_ACCEPT(zip);
        QStringList expected{"docs/a.txt", "docs/add.txt", "docs/b.txt"};
        if (withFolders)
            expected.prepend("docs/");
        QCOMPARE(sorted(zipNames(zip)), expected);
        QCOMPARE(unzipped(zip, "docs/a.txt"), a); // still deflated, still intact
        child(docs, "b.txt")->deleteItem();
        PEERS_ACCEPT(zip);
        QCOMPARE(unzipped(zip, "docs/a.txt"), a);
        QCOMPARE(unzipped(zip, "docs/add.txt"), QByteArray("added"));
    }
}

void TestArchive::encryptedEntryKept()
{
    writeFile(path("w/secret.txt"), "hidden words");
    writeFile(path("add.txt"), "added");
    const QString zip = path("enc.zip");
    QProcess zipper;
    zipper.setWorkingDirectory(path("w"));
    zipper.start("zip", {"-q", "-P", "pw", zip, "secret.txt"});
    QVERIFY2(zipper.waitForFinished() && zipper.exitCode() == 0, "zip is missing or failed");
    const auto archive = ZipFiles::openAsZipArchive(zip);
    QVERIFY(archive->getChildren()[0]->getFlags() & 1);
    archive->addChild(path("add.txt"));
    PEERS_ACCEPT(zip, {"-P", "pw"});
    QCOMPARE(runPeer("unzip", {"-p", "-P", "pw", zip, "secret.txt"}).output, QByteArray("hidden words"));
    // An encrypted entry is never copied out as if it were plain.
    QDir().mkpath(path("out"));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, archive->getChildren()[0]->expand(path("out")));
}

void TestArchive::streamedEntryWithDataDescriptor()
{
    // zip writing into a pipe puts a data descriptor after the entry's data.
    const QString zip = path("streamed.zip");
    QProcess zipper;
    zipper.start("zip", {"-q", "-fz-", "-", "-"});
    QVERIFY2(zipper.waitForStarted(), "zip is missing");
    zipper.write(QByteArray("streamed bytes ").repeated(100));
    zipper.closeWriteChannel();
    QVERIFY2(zipper.waitForFinished() && zipper.exitCode() == 0, "zip failed");
    writeFile(zip, zipper.readAllStandardOutput());
    writeFile(path("a.txt"), "after");
    auto archive = ZipFiles::openAsZipArchive(zip);
    QVERIFY(archive->getChildren()[0]->getFlags() & 8);
    archive->addChild(path("a.txt"));
    PEERS_ACCEPT(zip);
    archive->getChildren()[0]->deleteItem(); // the descriptor goes with its record
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), QStringList{"a.txt"});
    QCOMPARE(archive->getChildren()[0]->getRelativeOffset(), 0u);
    QCOMPARE(unzipped(zip, "a.txt"), QByteArray("after"));
}

void TestArchive::versionNeededChecked()
{
    const QString zip = path("v45.zip");
    QVERIFY(QFile::copy(kFixtures + "/version45.zip", zip));
    const QByteArray before = readAll(zip);
    try {
        ZipFiles::openAsZipArchive(zip);
        QFAIL("version 45 was accepted");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Format);
        QVERIFY(e.message().contains("v45.zip"));
    }
    QCOMPARE(readAll(zip), before);
}

void TestArchive::zip64ArchivesNamed_data()
{
    QTest::addColumn<QString>("script"); // writes the archive named by sys.argv[1]
    // Python from 3.11.4 on also marks such an entry in the directory as
    // needing version 4.5; an older one only in its local header.
    QTest::newRow("ZIP64 fields forced on an entry")
        << QStringLiteral("import struct, sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          "    z.writestr('a.txt', b'alpha')\n"
                          "    with z.open('big.txt', 'w', force_zip64=True) as f:\n"
                          "        f.write(b'pretend this is large')\n"
                          "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                          "at = zipfile.ZipFile(sys.argv[1]).start_dir\n"
                          "at += 46 + sum(struct.unpack_from('<HHH', data, at + 28))\n"
                          "struct.pack_into('<H', data, at + 6, 45)\n"
                          "open(sys.argv[1], 'wb').write(data)\n");
    QTest::newRow("65,536 entries: a ZIP64 end record")
        << QStringLiteral("import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w', allowZip64=True) as z:\n"
                          "    for i in range(65536):\n"
                          "        z.writestr('%05d' % i, b'')\n");
}

// Archives Python writes with ZIP64 records are not damaged: the message says
// that they use what the program cannot write, and the file stays.
void TestArchive::zip64ArchivesNamed()
{
    QFETCH(QString, script);
    const QString zip = path("article/files/articlefiles.zip");
    QDir().mkpath(QFileInfo(zip).absolutePath());
    const PeerResult made = runPeer(python(), {"-c", script, zip});
    QVERIFY2(made.exitCode == 0, made.output.constData());
    const PeerResult tested = runPeer(python(), {"-m", "zipfile", "-t", zip});
    QVERIFY2(tested.exitCode == 0 && tested.output.contains("Done testing"), tested.output.constData());
    const QByteArray before = readAll(zip);
    const auto saysSo = [&](const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Format);
        QVERIFY2(e.message().contains("articlefiles.zip") && e.message().contains("ZIP64")
                     && e.message().contains("cannot write") && !e.message().contains("damaged"),
                 qPrintable(e.message()));
    };
    try {
        ZipFiles::openAsZipArchive(zip);
        QFAIL("an archive with ZIP64 records was opened");
    } catch (const ArchiveError &e) {
        saysSo(e);
    }
    QString why;
    QVERIFY(!ZipFiles::prepareForUpload(zip, &why));
    QVERIFY2(why.contains("ZIP64"), qPrintable(why));
    QCOMPARE(readAll(zip), before);
}

void TestArchive::methodsAndFlagsListed()
{
    const QString zip = path("methods.zip");
    QVERIFY(QFile::copy(kFixtures + "/methods.zip", zip));
    QFile(zip).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const auto archive = ZipFiles::openAsZipArchive(zip);
    const auto kids = archive->getChildren();
    QCOMPARE(names(kids), (QStringList{"stored.txt", "deflated.txt", "other.bin", "v10.txt"}));
    using M = ZipFiles::CompressionMethod;
    using L = ZipFiles::DeflateLevel;
    const QList<M> methods{M::Stored, M::Deflate, M::Other, M::Stored};
    const QList<L> levels{L::Normal, L::Maximum, L::Fast, L::SuperFast};
    for (int i = 0; i < 4; ++i) {
        ZipFiles::CompressionOptions o;
        kids[i]->getCompressionOptions(o);
        QCOMPARE(o.method, methods[i]);
        QCOMPARE(o.level, levels[i]);
    }
    QCOMPARE(kids[0]->getModified(), QDateTime(QDate(2010, 3, 4), QTime(5, 6, 8)));
    // Read entries are written back with their own method, flags and time.
    writeFile(path("n.txt"), "n");
    archive->addChild(path("n.txt"));
    const auto again = ZipFiles::openAsZipArchive(zip)->getChildren();
    QCOMPARE(again[1]->getCompressionMethod(), M::Deflate);
    QCOMPARE(again[2]->getCompressionMethod(), M::Other);
    QCOMPARE(again[3]->getFlags(), quint16(6 | 8));
    QCOMPARE(again[0]->getModified(), QDateTime(QDate(2010, 3, 4), QTime(5, 6, 8)));
    QCOMPARE(runPeer(python(),
                     {"-c", "import sys,zipfile\nprint(zipfile.ZipFile(sys.argv[1]).read('deflated.txt').decode())",
                      zip})
                 .output.trimmed(),
             QByteArray("deflate me ").repeated(50).trimmed());
}

void TestArchive::unplacedEntryKept()
{
    const QString zip = path("unplaced.zip");
    QVERIFY(QFile::copy(kFixtures + "/unplaced.zip", zip));
    QFile(zip).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const auto archive = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(names(archive->getChildren()), (QStringList{"f", "g.txt"}));
    QCOMPARE(archive->unplacedEntries().size(), 1);
    archive->getChildren()[0]->deleteItem(); // moves the kept entry down
    writeFile(path("n.txt"), "n");
    archive->addChild(path("n.txt"));
    QCOMPARE(zipNames(zip), (QStringList{"g.txt", "n.txt", "f/x.txt"}));
    PEERS_ACCEPT(zip);
    QCOMPARE(unzipped(zip, "f/x.txt"), QByteArray("below a file\n"));
    archive->deleteItem();
    QCOMPARE(readAll(zip).size(), 22);
}

void TestArchive::unplacedEntryDeleted()
{
    const QString zip = path("unplaced.zip");
    QVERIFY(QFile::copy(kFixtures + "/unplaced.zip", zip));
    QFile(zip).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const auto archive = ZipFiles::openAsZipArchive(zip);
    const auto unplaced = archive->unplacedEntries();
    QCOMPARE(unplaced.size(), 1);
    unplaced[0]->deleteItem(); // lies between f and g.txt: g.txt moves down
    QVERIFY(archive->unplacedEntries().isEmpty());
    QCOMPARE(zipNames(zip), (QStringList{"f", "g.txt"}));
    PEERS_ACCEPT(zip);
    QCOMPARE(unzipped(zip, "g.txt"), QByteArray("placed normally\n"));
    QVERIFY(ZipFiles::openAsZipArchive(zip)->unplacedEntries().isEmpty());
}

void TestArchive::emptyPathSegments()
{
    const QString zip = path("slashes.zip");
    QVERIFY(QFile::copy(kFixtures + "/slashes.zip", zip));
    QFile(zip).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const auto archive = ZipFiles::openAsZipArchive(zip);
    const auto top = archive->getChildren();
    QCOMPARE(names(top), (QStringList{"a", "c.txt", "e"}));
    QCOMPARE(names(top[0]->getChildren()), (QStringList{"b.txt", "d.txt"}));
    QVERIFY(top[2]->isDirectory());
    QCOMPARE(archive->unplacedEntries().size(), 1); // "///" names nothing
    for (const auto &node : top)
        QVERIFY(!node->getName().isEmpty());

    const QString out = path("out");
    QVERIFY(QDir().mkpath(out));
    top[0]->expand(out);
    QCOMPARE(readAll(out + "/a/b.txt"), QByteArray("three slashes\n"));

    top[1]->deleteItem(); // the other entries move and are written back as they were
    writeFile(path("n.txt"), "new");
    archive->addChild(path("n.txt"));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"a///b.txt", "a/d.txt", "e////", "n.txt", "///"}));
    QCOMPARE(unzipped(zip, "a///b.txt"), QByteArray("three slashes\n"));
    QCOMPARE(names(ZipFiles::openAsZipArchive(zip)->getChildren()), (QStringList{"a", "e", "n.txt"}));
}

void TestArchive::brokenRecordRefusesDeletion()
{
    // The directory is sound but the third record's local header is not: the
    // deletion would move it into a file that no longer opens.
    const QString zip = path("broken.zip");
    QVERIFY(QFile::copy(kFixtures + "/brokenlater.zip", zip));
    QFile(zip).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = readAll(zip);
    const auto archive = ZipFiles::openAsZipArchive(zip);
    const auto kids = archive->getChildren();
    QCOMPARE(kids.size(), 3);
    try {
        kids[0]->deleteItem();
        QFAIL("a record with a broken header was moved");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Format);
    }
    QCOMPARE(readAll(zip), before);
    QVERIFY(kids[0]->isInArchive());
    QCOMPARE(names(archive->getChildren()), (QStringList{"first.txt", "second.txt", "third.txt"}));
    QCOMPARE(kids[2]->getRelativeOffset(), quint64(before.indexOf("XX\x03\x04")));
    QCOMPARE(names(ZipFiles::openAsZipArchive(zip)->getChildren()),
             (QStringList{"first.txt", "second.txt", "third.txt"}));
}

void TestArchive::killedAdditionKeepsOldEntries_data()
{
    QTest::addColumn<int>("newSize");
    QTest::newRow("small record") << 40;
    QTest::newRow("record past the comment window") << 150000;
}

// An addition only ever appends to the file and cuts it behind what it wrote,
// so whatever a killed addition leaves is the old file followed by part of what
// the finished one adds. Every such cut opens with the old entries intact and
// the file unchanged; the next write (here the compaction a save makes) sets
// the remains aside: the file is the old archive again, which every reader
// accepts.
void TestArchive::killedAdditionKeepsOldEntries()
{
    QFETCH(int, newSize);
    writeFile(path("src/a.txt"), pattern(300, 1));
    writeFile(path("src/b.txt"), pattern(200, 2));
    writeFile(path("src/new.bin"), pattern(newSize, 3));
    const QString zip = path("k.zip");
    // While an addition runs the old file is still a prefix of the file; the
    // first addition writes a new file that appears only when complete.
    struct Watch : ProgressMonitor {
        QString zip;
        QByteArray before;
        int reports = 0;
        int grown = 0;
        bool prefix = true;
        bool absent = true;
        void update(double fraction) override
        {
            if (fraction >= 1.0)
                return;
            ++reports;
            absent = absent && !QFile::exists(zip);
            const QByteArray now = readAll(zip);
            prefix = prefix && now.startsWith(before);
            grown += now.size() > before.size() ? 1 : 0;
        }
    } first;
    first.zip = zip;
    const auto archive = ZipFiles::createAsZipArchive(zip);
    archive->addChild(path("src/a.txt"), &first);
    QVERIFY(first.reports > 0);
    QVERIFY(first.absent);
    archive->addChild(path("src/b.txt"));
    const QByteArray before = readAll(zip);

    Watch watch;
    watch.zip = zip;
    watch.before = before;
    archive->addChild(path("src/new.bin"), &watch);
    QVERIFY(watch.prefix);
    QVERIFY(watch.grown > 0);
    const QByteArray after = readAll(zip);
    QVERIFY(after.startsWith(before));
    PEERS_ACCEPT(zip);

    // Every byte for a small record (so every stage: header, data, directory,
    // end record), forty cuts through a large one.
    const qsizetype span = after.size() - before.size();
    const qsizetype step = span > 4000 ? span / 40 : 1;
    const QString cut = path("cut.zip");
    const QString out = path("cut-out");
    for (qsizetype length = before.size(); length <= after.size(); length += step) {
        const qsizetype at = std::min(length, after.size());
        writeFile(cut, after.left(at));
        const bool whole = at == after.size() || at == before.size();
        QString why;
        QCOMPARE(ZipFiles::checkArchive(cut, &why), whole);
        QCOMPARE(why.isEmpty(), whole);
        std::shared_ptr<ZipArchive> opened;
        try {
            opened = ZipFiles::openAsZipArchive(cut);
        } catch (const ArchiveError &e) {
            QFAIL(qPrintable(QString("cut at %1 of %2: %3").arg(at).arg(after.size()).arg(e.message())));
        }
        const QStringList expected =
            at == after.size() ? QStringList{"a.txt", "b.txt", "new.bin"} : QStringList{"a.txt", "b.txt"};
        QCOMPARE(names(opened->getChildren()), expected);
        QCOMPARE(readAll(cut), after.left(at));
        // Entries that were complete but not yet listed are named when they go.
        const QString removed = opened->compact();
        QCOMPARE(removed.contains("new.bin"), at != after.size() && at >= before.size() + 30 + 7 + newSize);
        QCOMPARE(names(ZipFiles::openAsZipArchive(cut)->getChildren()), expected);
        QVERIFY(ZipFiles::checkArchive(cut));
        const PeerResult test = runPeer("unzip", {"-tqq", cut});
        QVERIFY2(test.exitCode == 0, qPrintable(QString("cut at %1: ").arg(at) + test.output));
        if (at == before.size() || at == after.size() || at % 53 == 0) {
            QDir(out).removeRecursively();
            QVERIFY(QDir().mkpath(out));
            opened->expand(out);
            QCOMPARE(readAll(out + "/a.txt"), pattern(300, 1));
            QCOMPARE(readAll(out + "/b.txt"), pattern(200, 2));
        }
        if (at == before.size())
            PEERS_ACCEPT(cut);
        if (at == after.size())
            break;
    }

    // The next addition to a file cut in the new record sets the remains aside
    // without a word (the file is still where it was added from); a deletion
    // later reclaims the dead directories.
    writeFile(cut, after.left(before.size() + (30 + 7 + newSize) / 2));
    const auto resumed = ZipFiles::openAsZipArchive(cut);
    resumed->addChild(path("src/new.bin"));
    PEERS_ACCEPT(cut);
    QCOMPARE(zipNames(cut), (QStringList{"a.txt", "b.txt", "new.bin"}));
    resumed->getChildren()[0]->deleteItem();
    PEERS_ACCEPT(cut);
    QCOMPARE(quint64(readAll(cut).size()), (30 + 5 + 200) + (30 + 7 + quint64(newSize)) + 51 + 53 + 22);
    QCOMPARE(unzipped(cut, "new.bin"), pattern(newSize, 3));
}

void TestArchive::killedProcessLeavesReadableArchive_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<qint64>("sizeLimit"); // bytes beyond the old file; 0: none
    QTest::addColumn<int>("killAtReport"); // progress report that kills; 0: none
    QTest::addColumn<bool>("added");
    // The new record is 30 + 7 + 150000 bytes; its directory 3 headers and the end record.
    QTest::newRow("file size limit in the local header") << int(SIGXFSZ) << qint64(10) << 0 << false;
    QTest::newRow("file size limit in the name") << int(SIGXFSZ) << qint64(33) << 0 << false;
    QTest::newRow("file size limit in the data") << int(SIGXFSZ) << qint64(70000) << 0 << false;
    QTest::newRow("file size limit in the directory") << int(SIGXFSZ) << qint64(150037 + 60) << 0 << false;
    QTest::newRow("file size limit in the end record") << int(SIGXFSZ) << qint64(150037 + 155 + 10) << 0 << false;
    QTest::newRow("kill while the sum is taken") << int(SIGKILL) << qint64(0) << 10 << false;
    QTest::newRow("kill after the first chunk") << int(SIGKILL) << qint64(0) << 38 << false;
    QTest::newRow("kill half way through the data") << int(SIGKILL) << qint64(0) << 56 << false;
    QTest::newRow("kill after the last chunk") << int(SIGKILL) << qint64(0) << 74 << false;
    QTest::newRow("kill after the directory") << int(SIGKILL) << qint64(0) << 75 << true;
}

// A real process adding a file is killed at every stage of the addition (by the
// file size limit's default signal, or by SIGKILL from its progress report).
// Before the next write, readers may refuse what it left; the program opens it
// without changing it, and once it wrote again the file is the old archive (or
// the new one, when the addition was complete) and unzip, zipinfo and Python
// read it.
void TestArchive::killedProcessLeavesReadableArchive()
{
    QFETCH(int, signal);
    QFETCH(qint64, sizeLimit);
    QFETCH(int, killAtReport);
    QFETCH(bool, added);
    writeFile(path("src/a.txt"), pattern(300, 1));
    writeFile(path("src/b.txt"), pattern(200, 2));
    writeFile(path("src/new.bin"), pattern(150000, 3));
    const QString zip = path("k.zip");
    {
        const auto archive = ZipFiles::createAsZipArchive(zip);
        archive->addChild(path("src/a.txt"));
        archive->addChild(path("src/b.txt"));
    }
    const QByteArray before = readAll(zip);

    const auto archive = ZipFiles::openAsZipArchive(zip);
    ZipFiles::CompressionOptions options;
    options.bufferSize = 4096; // 37 chunks: 37 reports while the sum is taken, 37 while data is written
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        struct Killer : ProgressMonitor {
            int at = 0;
            int reports = 0;
            void update(double) override
            {
                if (++reports == at)
                    ::raise(SIGKILL);
            }
        } killer;
        killer.at = killAtReport;
        if (sizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{rlim_t(before.size() + sizeLimit), rlim_t(before.size() + sizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        try {
            archive->addChild(path("src/new.bin"), QString(), options, &killer);
        } catch (...) { }
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), "the adding process was not killed");
    QCOMPARE(WTERMSIG(status), signal);

    const QByteArray left = readAll(zip);
    QVERIFY(left.startsWith(before));
    QCOMPARE(ZipFiles::checkArchive(zip), left.size() == before.size() || added);

    const auto opened = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(names(opened->getChildren()),
             added ? (QStringList{"a.txt", "b.txt", "new.bin"}) : (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(readAll(zip), left);
    if (added) {
        QVERIFY(ZipFiles::checkArchive(zip));
        PEERS_ACCEPT(zip);
        return;
    }
    // The next addition repairs the archive first. When the remains held the
    // complete record, that is said, and the addition is made again.
    try {
        opened->addChild(path("src/new.bin"));
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Repaired);
        QVERIFY2(e.message().contains("new.bin"), qPrintable(e.message()));
        QVERIFY(ZipFiles::checkArchive(zip));
        QCOMPARE(names(ZipFiles::openAsZipArchive(zip)->getChildren()), (QStringList{"a.txt", "b.txt"}));
        opened->addChild(path("src/new.bin"));
    }
    QVERIFY(ZipFiles::checkArchive(zip));
    PEERS_ACCEPT(zip);
    QCOMPARE(unzipped(zip, "new.bin"), pattern(150000, 3));
}

void TestArchive::openListsEveryEntryAtEveryCut_data()
{
    QTest::addColumn<QString>("added");
    QTest::newRow("an ordinary file") << QStringLiteral("e.txt");
    QTest::newRow("an older copy of the same archive") << QStringLiteral("older.zip");
    QTest::newRow("an unrelated stored archive") << QStringLiteral("other.zip");
}

// Every entry is stored, so an attached archive brings its own end records (an
// older copy of this archive even one whose directory exists at the start of
// this file). The file is cut at every byte of an addition, as a kill leaves
// it: the open lists every entry that was complete before, changes nothing,
// and the next write leaves a file unzip accepts, saying what it removed when
// that was a complete record.
void TestArchive::openListsEveryEntryAtEveryCut()
{
    QFETCH(QString, added);
    writeFile(path("src/a.txt"), "alpha");
    writeFile(path("src/b.txt"), "bravo");
    writeFile(path("src/c.bin"), pattern(60, 3));
    writeFile(path("src/d.txt"), "delta");
    writeFile(path("src/e.txt"), pattern(40, 5));
    writeFile(path("src/x.txt"), "x-ray");
    writeFile(path("src/y.txt"), "yankee");
    writeFile(path("src/n.txt"), "next");
    const QString zip = path("article/files/articlefiles.zip");
    QVERIFY(QDir().mkpath(path("article/files")));
    const auto archive = ZipFiles::createAsZipArchive(zip);
    archive->addChild(path("src/a.txt"));
    archive->addChild(path("src/b.txt"));
    QVERIFY(QFile::copy(zip, path("src/older.zip")));
    archive->addChild(path("src/c.bin"));
    archive->addChild(path("src/d.txt"));
    const auto other = ZipFiles::createAsZipArchive(path("src/other.zip"));
    other->addChild(path("src/x.txt"));
    other->addChild(path("src/y.txt"));
    const QByteArray before = readAll(zip);
    archive->addChild(path("src/" + added));
    const QByteArray after = readAll(zip);
    QVERIFY(after.startsWith(before));
    const qsizetype recordEnd = before.size() + 30 + added.size() + QFileInfo(path("src/" + added)).size();
    const QStringList old{"a.txt", "b.txt", "c.bin", "d.txt"};

    const QString cut = path("cut/files/articlefiles.zip");
    for (qsizetype at = before.size(); at <= after.size(); ++at) {
        const QString where = QStringLiteral("cut at %1 of %2").arg(at).arg(after.size());
        QDir(path("cut")).removeRecursively();
        writeFile(cut, after.left(at));
        const bool whole = at == after.size();
        std::shared_ptr<ZipArchive> opened;
        try {
            opened = ZipFiles::openAsZipArchive(cut);
        } catch (const ArchiveError &e) {
            QFAIL(qPrintable(where + ": " + e.message()));
        }
        QVERIFY2(names(opened->getChildren()) == (whole ? old + QStringList{added} : old), qPrintable(where));
        QVERIFY2(readAll(cut) == after.left(at), qPrintable(where)); // opening changed nothing
        QVERIFY2(ZipFiles::checkArchive(cut) == (whole || at == before.size()), qPrintable(where));

        // The next write repairs first; a complete record it removes is named
        // and the addition is then made again.
        bool repairedFirst = false;
        try {
            opened->addChild(path("src/n.txt"));
        } catch (const ArchiveError &e) {
            QVERIFY2(e.kind() == ArchiveError::Kind::Repaired, qPrintable(where + ": " + e.message()));
            QVERIFY2(e.message().contains(added), qPrintable(where + ": " + e.message()));
            repairedFirst = true;
            opened->addChild(path("src/n.txt"));
        }
        QVERIFY2(repairedFirst == (at >= recordEnd && !whole), qPrintable(where));
        QVERIFY2(filesIn(path("cut/files")) == QStringList{"articlefiles.zip"}, qPrintable(where));
        const QStringList expected = (whole ? old + QStringList{added} : old) + QStringList{"n.txt"};
        const PeerResult test = runPeer("unzip", {"-t", cut});
        QVERIFY2(test.exitCode == 0 && test.output.contains("No errors detected"),
                 qPrintable(where + ": " + test.output));
        for (const QString &name : expected)
            QVERIFY2(test.output.contains(" " + name.toUtf8() + " "), qPrintable(where + ": " + test.output));
        QVERIFY2(names(ZipFiles::openAsZipArchive(cut)->getChildren()) == expected, qPrintable(where));
    }
}

void TestArchive::damagedEndRecordStillOpens_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("comment length (a fixture)") << readAll(kFixtures + "/archive-endrecord-comment-length-damaged.zip");
    // Four additions: every earlier end record lies in the file, ready to be
    // taken for the last one.
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), "alpha");
    writeFile(dir.filePath("b.txt"), "bravo");
    writeFile(dir.filePath("c.bin"), pattern(3000, 3));
    writeFile(dir.filePath("d.txt"), "delta");
    const auto archive = ZipFiles::createAsZipArchive(dir.filePath("four.zip"));
    for (const char *name : {"a.txt", "b.txt", "c.bin", "d.txt"})
        archive->addChild(dir.filePath(QLatin1String(name)));
    const QByteArray valid = readAll(dir.filePath("four.zip"));
    for (int i = 0; i < 22; ++i) {
        QByteArray damaged = valid;
        damaged[valid.size() - 22 + i] = char(damaged[valid.size() - 22 + i] ^ 0x5A);
        QTest::addRow("byte %d of the end record", i) << damaged;
    }
}

// One damaged byte in the last end record: the directory in front of it stands
// complete, and it is the one the open takes, not an earlier addition's. The
// next write sets the end record right.
void TestArchive::damagedEndRecordStillOpens()
{
    QFETCH(QByteArray, content);
    const QString zip = path("files/articlefiles.zip");
    writeFile(zip, content);
    const QStringList four{"a.txt", "b.txt", "c.bin", "d.txt"};
    const auto opened = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(names(opened->getChildren()), four);
    QCOMPARE(readAll(zip), content);
    QString why;
    QVERIFY(!ZipFiles::checkArchive(zip, &why));
    QVERIFY(why.contains("articlefiles.zip"));
    QCOMPARE(names(ZipFiles::openAsZipArchive(zip)->getChildren()), four);

    writeFile(path("n.txt"), "next");
    opened->addChild(path("n.txt")); // nothing the user could want goes: no word
    QCOMPARE(filesIn(path("files")), QStringList{"articlefiles.zip"});
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), four + QStringList{"n.txt"});
}

void TestArchive::bytesBehindTheEndReported_data()
{
    QTest::addColumn<QByteArray>("junk");
    QTest::addColumn<QString>("named"); // what the report names
    QTest::newRow("zeros") << QByteArray(100, '\0') << QStringLiteral("100 bytes");
    QTest::newRow("text") << QByteArray("a note typed at the end\n") << QStringLiteral("24 bytes");
    QTest::newRow("an appended archive") << QByteArray() << QStringLiteral("x.txt");
}

// Bytes behind the end record that no addition wrote are never dropped
// silently: the open keeps them, and the write that removes them says so.
void TestArchive::bytesBehindTheEndReported()
{
    QFETCH(QByteArray, junk);
    QFETCH(QString, named);
    writeFile(path("src/a.txt"), "alpha");
    writeFile(path("src/b.txt"), "bravo");
    writeFile(path("src/x.txt"), "x-ray");
    const QString zip = path("article/files/articlefiles.zip");
    QVERIFY(QDir().mkpath(path("article/files")));
    ZipFiles::createAsZipArchive(zip)->addChild(path("src/a.txt"));
    ZipFiles::openAsZipArchive(zip)->addChild(path("src/b.txt"));
    if (junk.isEmpty()) {
        ZipFiles::createAsZipArchive(path("src/other.zip"))->addChild(path("src/x.txt"));
        junk = readAll(path("src/other.zip"));
    }
    const QByteArray content = readAll(zip) + junk;
    writeFile(zip, content);

    const auto opened = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(names(opened->getChildren()), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(readAll(zip), content);
    QVERIFY(!ZipFiles::checkArchive(zip));
    writeFile(path("src/n.txt"), "next");
    try {
        opened->addChild(path("src/n.txt"));
        QFAIL("the bytes behind the end record went without a word");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Repaired);
        QVERIFY2(e.message().contains(named) && e.message().contains("articlefiles.zip"), qPrintable(e.message()));
    }
    QCOMPARE(filesIn(path("article/files")), QStringList{"articlefiles.zip"});
    PEERS_ACCEPT(zip);
    opened->addChild(path("src/n.txt"));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"a.txt", "b.txt", "n.txt"}));
}

// The check before an upload makes the repair: written aside and swapped in
// (the archive object the editor holds moves along), what it removed said in
// the message, and nothing of it left in the folder that is uploaded.
void TestArchive::uploadCheckRepairsAside()
{
    writeFile(path("src/a.txt"), "alpha");
    writeFile(path("src/b.txt"), "bravo");
    writeFile(path("src/c.txt"), "charlie");
    writeFile(path("src/n.txt"), "next");
    const QString zip = path("article/files/articlefiles.zip");
    QVERIFY(QDir().mkpath(path("article/files")));
    ZipFiles::createAsZipArchive(zip)->addChild(path("src/a.txt"));
    ZipFiles::openAsZipArchive(zip)->addChild(path("src/b.txt"));
    const QByteArray before = readAll(zip);
    ZipFiles::openAsZipArchive(zip)->addChild(path("src/c.txt"));
    // Killed after c.txt's record, before its directory was complete.
    const QByteArray left = readAll(zip).left(before.size() + 30 + 5 + 7 + 20);
    writeFile(zip, left);
    const auto inode = [&zip] {
        struct stat st { };
        ::stat(QFile::encodeName(zip).constData(), &st);
        return st.st_ino;
    };
    const auto oldInode = inode();

    const auto editor = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(readAll(zip), left);
    QString why;
    QVERIFY(!ZipFiles::checkArchive(zip, &why));
    QVERIFY2(why.contains("broken off"), qPrintable(why));
    QVERIFY(ZipFiles::prepareForUpload(zip, &why));
    QVERIFY2(why.contains("c.txt") && why.contains("articlefiles.zip"), qPrintable(why));
    QVERIFY(inode() != oldInode);
    QCOMPARE(filesIn(path("article/files")), QStringList{"articlefiles.zip"});
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"a.txt", "b.txt"}));
    // Nothing more to repair: no word the second time.
    QVERIFY(ZipFiles::prepareForUpload(zip, &why));
    QVERIFY(why.isEmpty());
    editor->addChild(path("src/n.txt"));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"a.txt", "b.txt", "n.txt"}));
}

void TestArchive::readOnlyArchiveOpens_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("read-only file") << false;
    QTest::newRow("read-only file in a read-only folder") << true;
}

// An archive that ends in the remains of a broken-off addition, on a file or
// folder that cannot be written: it opens for reading, and the repair that
// cannot be made leaves it as it is and says so.
void TestArchive::readOnlyArchiveOpens()
{
    QFETCH(bool, folder);
    writeFile(path("src/a.txt"), "alpha");
    writeFile(path("src/b.txt"), "bravo");
    const QString zip = path("article/files/articlefiles.zip");
    QVERIFY(QDir().mkpath(path("article/files")));
    ZipFiles::createAsZipArchive(zip)->addChild(path("src/a.txt"));
    const QByteArray before = readAll(zip);
    ZipFiles::openAsZipArchive(zip)->addChild(path("src/b.txt"));
    const QByteArray left = readAll(zip).left(before.size() + 30 + 5 + 2);
    writeFile(zip, left);
    Unwritable locks;
    QVERIFY(locks.lock(zip));
    if (folder)
        QVERIFY(locks.lock(path("article/files")));

    std::shared_ptr<ZipArchive> opened;
    try {
        opened = ZipFiles::openAsZipArchive(zip);
    } catch (const ArchiveError &e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(names(opened->getChildren()), QStringList{"a.txt"});
    QCOMPARE(readAll(zip), left);
    QCOMPARE(zipNames(zip), QStringList{"a.txt"});
    QString why;
    QVERIFY(!ZipFiles::prepareForUpload(zip, &why));
    QVERIFY2(why.contains("articlefiles.zip"), qPrintable(why));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, opened->addChild(path("src/b.txt")));
    QCOMPARE(readAll(zip), left);
    QCOMPARE(filesIn(path("article/files")), QStringList{"articlefiles.zip"});
}

// Each addition leaves the directory before it behind; a compaction (and the
// preparation for an upload, through the object already open on the file)
// drops them, and the live size counts only what stays.
void TestArchive::compactDropsDeadBytes()
{
    writeFile(path("src/a.txt"), "aaaa");
    writeFile(path("src/b.txt"), "bbbb");
    writeFile(path("src/c.txt"), "cccc");
    writeFile(path("src/d.txt"), "dddd");
    const QString zip = path("dead.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    for (const char *n : {"a.txt", "b.txt", "c.txt"})
        archive->addChild(path(QStringLiteral("src/") + QLatin1String(n)));
    const quint64 live = 3 * (30 + 5 + 4) + 3 * (46 + 5) + 22;
    QCOMPARE(archive->liveBytes(), live);
    QCOMPARE(ZipFiles::liveBytes(zip), qint64(live));
    QCOMPARE(quint64(QFileInfo(zip).size()), live + (46 + 5 + 22) + (2 * (46 + 5) + 22));
    QCOMPARE(archive->deadBytes(), quint64(QFileInfo(zip).size()) - live);

    QString why;
    QVERIFY2(ZipFiles::prepareForUpload(zip, &why), qPrintable(why));
    QCOMPARE(quint64(QFileInfo(zip).size()), live);
    QCOMPARE(archive->deadBytes(), quint64(0));
    PEERS_ACCEPT(zip);
    // The window's object moved along: it adds behind the compacted file.
    archive->addChild(path("src/d.txt"));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"a.txt", "b.txt", "c.txt", "d.txt"}));
    QVERIFY(archive->compact().isEmpty());
    QCOMPARE(QFileInfo(zip).size(), ZipFiles::liveBytes(zip));
    QCOMPARE(QFileInfo(zip).size(), qint64(4 * (30 + 5 + 4) + 4 * (46 + 5) + 22));
    PEERS_ACCEPT(zip);
    QCOMPARE(unzipped(zip, "c.txt"), QByteArray("cccc"));
    // Nothing dead: nothing is written.
    const QDateTime stamp = QFileInfo(zip).lastModified();
    const auto inode = [&zip] {
        struct stat st { };
        ::stat(QFile::encodeName(zip).constData(), &st);
        return st.st_ino;
    };
    const auto before = inode();
    QVERIFY(archive->compact().isEmpty());
    QCOMPARE(inode(), before);
    QCOMPARE(QFileInfo(zip).lastModified(), stamp);

    // A file that is no archive counts whole and is never sent.
    writeFile(path("bad.zip"), "not an archive at all");
    QCOMPARE(ZipFiles::liveBytes(path("bad.zip")), QFileInfo(path("bad.zip")).size());
    QVERIFY(!ZipFiles::prepareForUpload(path("bad.zip"), &why));
    QVERIFY(why.contains("bad.zip"));
    writeFile(path("empty.zip"), QByteArray());
    QVERIFY(!ZipFiles::checkArchive(path("empty.zip")));
    QCOMPARE(ZipFiles::liveBytes(path("missing.zip")), qint64(0));
}

// An object whose view of the file is out of date never writes through it.
void TestArchive::staleObjectRefusesToWrite()
{
    writeFile(path("src/a.txt"), "aaaa");
    writeFile(path("src/b.txt"), "bbbb");
    writeFile(path("src/c.txt"), "cccc");
    const QString zip = path("two.zip");
    ZipFiles::createAsZipArchive(zip)->addChild(path("src/a.txt"));
    const auto first = ZipFiles::openAsZipArchive(zip);
    const auto second = ZipFiles::openAsZipArchive(zip);
    first->addChild(path("src/b.txt"));
    const QByteArray written = readAll(zip);
    try {
        second->addChild(path("src/c.txt"));
        QFAIL("an out-of-date archive object wrote into the file");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Changed);
    }
    try {
        second->getChildren()[0]->deleteItem();
        QFAIL("an out-of-date archive object deleted from the file");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Changed);
    }
    QCOMPARE(readAll(zip), written);
    QCOMPARE(names(second->getChildren()), QStringList{"a.txt"});
    PEERS_ACCEPT(zip);
}

void TestArchive::damagedArchiveRefusedUnchanged_data()
{
    QTest::addColumn<QByteArray>("content");
    writeFile(m_dir->filePath("good/a.txt"), "aaaa");
    writeFile(m_dir->filePath("good/b.txt"), "bbbb");
    writeFile(m_dir->filePath("good/x.txt"), "xxxx");
    const QString good = m_dir->filePath("good.zip");
    const auto archive = ZipFiles::createAsZipArchive(good);
    archive->addChild(m_dir->filePath("good/x.txt"));
    archive->addChild(m_dir->filePath("good/a.txt"));
    archive->addChild(m_dir->filePath("good/b.txt"));
    // The deletion rewrites the file without the directories the additions left
    // behind, so the damage below cannot fall back on an earlier end record.
    archive->getChildren()[0]->deleteItem();
    const QByteArray valid = readAll(good);
    const qsizetype cd = qsizetype(archive->centralDirectoryStart());

    QByteArray badSignature = valid;
    badSignature[cd] = 'X';
    QByteArray longCount = valid;
    longCount[valid.size() - 12] = 3;
    longCount[valid.size() - 10] = 3;
    QByteArray version45 = valid;
    version45[cd + 6] = 45;
    QByteArray sharedRecord = valid; // the second header names the first record
    qToLittleEndian<quint32>(0, sharedRecord.data() + cd + 51 + 42);

    QTest::newRow("text file") << QByteArray("just some text, not an archive at all\n").repeated(5);
    QTest::newRow("three bytes") << QByteArray("PK\x03", 3);
    QTest::newRow("end record cut off") << valid.left(valid.size() - 5);
    QTest::newRow("bad header signature") << badSignature;
    QTest::newRow("directory cut short") << longCount;
    QTest::newRow("version 45") << version45;
    QTest::newRow("two headers, one record") << sharedRecord;
    QTest::newRow("data glued in front") << QByteArray("#!/bin/sh\n") + valid;
    QTest::newRow("text before an empty end record")
        << QByteArray("some notes\n") + QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
}

void TestArchive::damagedArchiveRefusedUnchanged()
{
    QFETCH(QByteArray, content);
    const QString zip = path("damaged.zip");
    writeFile(zip, content);
    try {
        ZipFiles::openAsZipArchive(zip);
        QFAIL("a damaged archive was opened");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Format);
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(readAll(zip), content);
}

void TestArchive::failingSourceRollsBack()
{
    writeFile(path("src/a.txt"), pattern(300, 1));
    writeFile(path("src/b.txt"), pattern(400, 2));
    writeFile(path("src/big.bin"), pattern(100000, 3));
    const QString zip = path("rb.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    archive->addChild(path("src/a.txt"));
    archive->addChild(path("src/b.txt"));
    const QByteArray before = readAll(zip);
    const quint64 start = archive->centralDirectoryStart();

    // The source shrinks while it is being read: the add must fail and undo itself.
    Recorder r;
    r.onFirst = [&] { QFile::resize(path("src/big.bin"), 10); };
    try {
        archive->addChild(path("src/big.bin"), &r);
        QFAIL("a short read was not noticed");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Io);
        QVERIFY(e.message().contains("big.bin"));
    }
    QCOMPARE(readAll(zip), before);
    QCOMPARE(archive->centralDirectoryStart(), start);
    QCOMPARE(names(archive->getChildren()), (QStringList{"a.txt", "b.txt"}));
    PEERS_ACCEPT(zip);

    // The same inside a folder: everything this call added goes away.
    writeFile(path("dir/1.txt"), "one");
    writeFile(path("dir/2.bin"), pattern(100000, 4));
    struct Shrinker : ProgressMonitor {
        QString victim;
        int seen = 0;
        void update(double) override
        {
            if (++seen == 3) // after 1.txt has been written, while 2.bin is read
                QFile::resize(victim, 1);
        }
    } shrinker;
    shrinker.victim = path("dir/2.bin");
    QVERIFY_THROWS_EXCEPTION(ArchiveError, archive->addChild(path("dir"), &shrinker));
    QCOMPARE(readAll(zip), before);
    QCOMPARE(archive->getChildren().size(), 2);

    // Afterwards the archive works as before.
    archive->addChild(path("src/a.txt"));
    QCOMPARE(archive->getChildren().last()->getName(), QStringLiteral("a 1.txt"));
    PEERS_ACCEPT(zip);
}

void TestArchive::failingFirstAddLeavesNoFile()
{
    writeFile(path("src/big.bin"), pattern(100000, 3));
    const QString zip = path("fresh.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    Recorder r;
    r.onFirst = [&] { QFile::resize(path("src/big.bin"), 0); };
    QVERIFY_THROWS_EXCEPTION(ArchiveError, archive->addChild(path("src/big.bin"), &r));
    QVERIFY(!QFile::exists(zip));
    QVERIFY(archive->getChildren().isEmpty());
    // A source that does not exist is reported and never created.
    QVERIFY_THROWS_EXCEPTION(ArchiveError, archive->addChild(path("src/none.txt")));
    QVERIFY(!QFile::exists(path("src/none.txt")));
    QVERIFY(!QFile::exists(zip));
}

void TestArchive::failingDiskLosesNothing()
{
    writeFile(path("src/a.bin"), pattern(20000, 1));
    writeFile(path("src/b.bin"), pattern(60000, 2));
    writeFile(path("src/c.bin"), pattern(30000, 3));
    writeFile(path("src/d.bin"), pattern(50000, 4));
    const QString zip = path("disk.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    archive->addChild(path("src/a.bin"));
    archive->addChild(path("src/b.bin"));
    archive->addChild(path("src/c.bin"));
    const QByteArray before = readAll(zip);
    const auto kids = archive->getChildren();
    const QList<quint64> offsets{kids[0]->getRelativeOffset(), kids[1]->getRelativeOffset(),
                                 kids[2]->getRelativeOffset()};

    // Removing the first entry moves the other two; the disk fails half way.
    {
        WriteLimit limit(50000);
        QVERIFY(limit.ok());
        QVERIFY_THROWS_EXCEPTION(ArchiveError, kids[0]->deleteItem());
    }
    QCOMPARE(readAll(zip), before);
    QCOMPARE(names(archive->getChildren()), (QStringList{"a.bin", "b.bin", "c.bin"}));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(kids[i]->isInArchive());
        QCOMPARE(kids[i]->getRelativeOffset(), offsets[i]);
    }
    QCOMPARE(archive->centralDirectoryStart(), quint64(before.size() - 3 * 51 - 22));

    // An addition that meets a full disk is taken back.
    {
        WriteLimit limit(quint64(before.size()) + 1000);
        QVERIFY(limit.ok());
        QVERIFY_THROWS_EXCEPTION(ArchiveError, archive->addChild(path("src/d.bin")));
    }
    QCOMPARE(readAll(zip), before);
    QCOMPARE(archive->getChildren().size(), 3);
    PEERS_ACCEPT(zip);

    // The message gives the system's reason for each kind of write.
    const QString reason = QString::fromLocal8Bit(strerror(EFBIG));
    const auto failedWith = [&](const std::function<void()> &step, quint64 room) -> QString {
        WriteLimit limit(room);
        if (!limit.ok())
            return QStringLiteral("no limit");
        try {
            step();
        } catch (const ArchiveError &e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    const QString appendMessage = failedWith([&] { archive->addChild(path("src/d.bin")); }, before.size() + 1000);
    QVERIFY2(appendMessage.contains(reason), qPrintable(appendMessage));
    QCOMPARE(readAll(zip), before);
    const QString freshZip = path("fresh.zip");
    const auto fresh = ZipFiles::createAsZipArchive(freshZip);
    const QString freshMessage = failedWith([&] { fresh->addChild(path("src/d.bin")); }, 20000);
    QVERIFY2(freshMessage.contains(reason), qPrintable(freshMessage));
    QVERIFY2(freshMessage.contains(freshZip), qPrintable(freshMessage)); // the archive, not a work file
    QVERIFY(!QFile::exists(freshZip));
    QCOMPARE(QDir(path(".")).entryList(QDir::Files | QDir::Hidden), (QStringList{"disk.zip"}));
    const QString deleteMessage = failedWith([&] { kids[0]->deleteItem(); }, 50000);
    QVERIFY2(deleteMessage.contains(reason), qPrintable(deleteMessage));
    QCOMPARE(readAll(zip), before);
    const QString unpacked = path("unpacked");
    QVERIFY(QDir().mkpath(unpacked));
    const QString expandMessage = failedWith([&] { kids[1]->expand(unpacked); }, 20000);
    QVERIFY2(expandMessage.contains(reason), qPrintable(expandMessage));

    // With room again both work; the rewritten file keeps its permissions.
    const auto mode = [&] { // owner, group and others; the "user" bits describe whoever runs the test
        return QFile::permissions(zip) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    };
    QVERIFY(QFile::setPermissions(zip, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    kids[0]->deleteItem();
    QCOMPARE(mode(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    archive->addChild(path("src/d.bin"));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"b.bin", "c.bin", "d.bin"}));
    QCOMPARE(unzipped(zip, "b.bin"), pattern(60000, 2));
    QCOMPARE(unzipped(zip, "c.bin"), pattern(30000, 3));
}

void TestArchive::limitsRefusedBeforeWriting()
{
    writeFile(path("src/a.txt"), "a");
    const QString zip = path("lim.zip");
    const auto archive = ZipFiles::createAsZipArchive(zip);
    archive->addChild(path("src/a.txt"));
    const QByteArray before = readAll(zip);

    // A sparse 4 GiB file takes no disk space; its size alone must refuse it.
    QFile huge(path("huge/huge.bin"));
    QDir().mkpath(path("huge"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(qint64(4) << 30));
    huge.close();
    try {
        archive->addChild(path("huge/huge.bin"));
        QFAIL("a 4 GiB file was accepted");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Limit);
    }
    QVERIFY_THROWS_EXCEPTION(ArchiveError, archive->addChild(path("huge")));
    QCOMPARE(readAll(zip), before);
    QCOMPARE(archive->getChildren().size(), 1);

    // 65,535 entries in all: one more is refused.
    const QString many = path("many");
    QDir().mkpath(many);
    for (int i = 0; i < 65535; ++i) {
        QFile f(QStringLiteral("%1/%2").arg(many).arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    try {
        archive->addChild(many);
        QFAIL("more than 65,535 entries were accepted");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Limit);
    }
    QCOMPARE(readAll(zip), before);
    QCOMPARE(archive->getChildren().size(), 1);
}

void TestArchive::archiveNotAddedToItself()
{
    writeFile(path("files/a.txt"), "a");
    const QString zip = path("files/articlefiles.zip");
    const auto archive = ZipFiles::openAsZipArchive(zip);
    archive->addChild(path("files/a.txt"));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, archive->addChild(zip));
    archive->addChild(path("files"));
    QCOMPARE(zipNames(zip), (QStringList{"a.txt", "files/a.txt"}));
    PEERS_ACCEPT(zip);
}

void TestArchive::deletedNodeStaysUsable()
{
    writeFile(path("d/a.txt"), "a");
    writeFile(path("b.txt"), "b");
    const auto archive = ZipFiles::createAsZipArchive(path("x.zip"));
    archive->addChild(path("d"));
    ZipItem::Ptr folder = archive->getChildren()[0];
    ZipItem::Ptr file = folder->getChildren()[0];
    folder->deleteItem();
    QVERIFY(!folder->isInArchive());
    QVERIFY(!file->isInArchive());
    QCOMPARE(file->getName(), QStringLiteral("a.txt"));
    QCOMPARE(file->getParent(), folder);
    QVERIFY_THROWS_EXCEPTION(ArchiveError, file->deleteItem());
    QVERIFY_THROWS_EXCEPTION(ArchiveError, folder->addChild(path("b.txt")));
    QVERIFY(archive->getChildren().isEmpty());
    QCOMPARE(readAll(path("x.zip")).size(), 22);

    // The archive itself may go while a node is still held.
    std::weak_ptr<ZipArchive> gone = archive;
    archive->getChildren();
    ZipItem::Ptr kept;
    {
        auto other = ZipFiles::openAsZipArchive(path("x.zip"));
        other->addChild(path("b.txt"));
        kept = other->getChildren()[0];
    }
    QVERIFY(!kept->isInArchive());
    QVERIFY(!kept->getArchive());
    QVERIFY_THROWS_EXCEPTION(ArchiveError, kept->deleteItem());
}

void TestArchive::expandStaysInsideFolder()
{
    const QString zip = path("traversal.zip");
    QVERIFY(QFile::copy(kFixtures + "/traversal.zip", zip));
    const auto archive = ZipFiles::openAsZipArchive(zip);
    QDir().mkpath(path("out/inner"));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, archive->expand(path("out/inner")));
    QVERIFY(QDir(path("out/inner")).isEmpty());
    QVERIFY(!QFile::exists(path("out/evil.txt")));

    const auto ok = archive->getChildren()[0];
    Recorder r;
    ok->expand(path("out/inner"), &r);
    QCOMPARE(readAll(path("out/inner/ok.txt")), QByteArray("fine\n"));
    QCOMPARE(QFileInfo(path("out/inner/ok.txt")).lastModified(), QDateTime(QDate(2010, 3, 4), QTime(5, 6, 8)));
    QCOMPARE(r.reports.last(), 1.0);
    ok->expand(path("out/inner")); // an existing name gets the next free one
    QCOMPARE(readAll(path("out/inner/ok 1.txt")), QByteArray("fine\n"));

    // A link where the entry would go is never written through.
    writeFile(path("elsewhere/target.txt"), "keep");
    QDir().mkpath(path("out/link"));
    QVERIFY(QFile::link(path("elsewhere/target.txt"), path("out/link/ok.txt")));
    ZipFiles::ExpansionOptions replace;
    replace.replaceExisting = true;
    QVERIFY_THROWS_EXCEPTION(ArchiveError, ok->expand(path("out/link"), replace, nullptr));
    QCOMPARE(readAll(path("elsewhere/target.txt")), QByteArray("keep"));

    // The comment after an end record does not hide it.
    QCOMPARE(names(ZipFiles::openAsZipArchive(kFixtures + "/comment.zip")->getChildren()), QStringList{"c.txt"});
}

void TestArchive::newerDirectoryBehindDamagedEndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QByteArray>("lastContent"); // of the newest entry
    QTest::addColumn<QString>("named");          // what the repair's message names
    QTest::newRow("entry count damaged, bytes behind (a fixture)")
        << readAll(kFixtures + "/archive-endrecord-count-damaged-plus-tail.zip")
        << QStringList{"a.txt", "b.txt", "c.txt"} << QByteArray("charlie\n") << QStringLiteral("49 bytes");
    // Four additions, the last end record's signature damaged, another archive appended.
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), "alpha");
    writeFile(dir.filePath("b.txt"), "bravo");
    writeFile(dir.filePath("c.txt"), "charlie");
    writeFile(dir.filePath("d.txt"), "delta");
    writeFile(dir.filePath("j.txt"), "juliett");
    const auto archive = ZipFiles::createAsZipArchive(dir.filePath("four.zip"));
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        archive->addChild(dir.filePath(QLatin1String(name)));
    ZipFiles::createAsZipArchive(dir.filePath("other.zip"))->addChild(dir.filePath("j.txt"));
    QByteArray four = readAll(dir.filePath("four.zip"));
    four[four.size() - 22] = char(four[four.size() - 22] ^ 0x5A);
    QTest::newRow("signature damaged, an archive behind")
        << four + readAll(dir.filePath("other.zip")) << QStringList{"a.txt", "b.txt", "c.txt", "d.txt"}
        << QByteArray("delta") << QStringLiteral("j.txt");
}

// A damaged end record with bytes behind it: the directory in front of it stands
// complete, so the open lists its entries, and the repair of the next write
// keeps every one of them. What it removes is said; the change is then made.
void TestArchive::newerDirectoryBehindDamagedEndKept()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, listed);
    QFETCH(QByteArray, lastContent);
    QFETCH(QString, named);
    const QString zip = path("article/files/articlefiles.zip");
    writeFile(zip, content);
    const auto opened = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(names(opened->getChildren()), listed);
    QCOMPARE(readAll(zip), content);
    QVERIFY(!ZipFiles::checkArchive(zip));

    writeFile(path("src/n.txt"), "next");
    try {
        opened->addChild(path("src/n.txt"));
        QFAIL("the bytes behind the end record went without a word");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Repaired);
        QVERIFY2(e.message().contains(named) && e.message().contains("articlefiles.zip"), qPrintable(e.message()));
        for (const QString &kept : listed)
            QVERIFY2(!e.message().contains(kept), qPrintable(e.message()));
    }
    QCOMPARE(filesIn(path("article/files")), QStringList{"articlefiles.zip"});
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), listed);
    QCOMPARE(unzipped(zip, listed.last()), lastContent);
    opened->addChild(path("src/n.txt"));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), listed + QStringList{"n.txt"});
    QCOMPARE(unzipped(zip, listed.last()), lastContent);
}

void TestArchive::repairSaysWhatItRemoves_data()
{
    QTest::addColumn<QByteArray>("behind"); // what follows the archive; empty: the archive itself
    QTest::addColumn<QStringList>("reasonHas");
    QTest::addColumn<QStringList>("reportHas");
    QTest::addColumn<QStringList>("reportLacks");
    QTest::newRow("the archive appended to itself")
        << QByteArray() << QStringList{"bytes that are not part of it"}
        << QStringList{"copies of these files", "a.txt, b.txt"} << QStringList{"were not in the archive"};
    QTest::newRow("one byte") << QByteArray("\n") << QStringList{"ends in 1 byte that is not part of it"}
                              << QStringList{"ended in 1 byte that was not part of it", "it was removed"}
                              << QStringList{"1 bytes", "They held"};
    QTemporaryDir dir;
    writeFile(dir.filePath("j.txt"), "juliett");
    writeFile(dir.filePath("k.txt"), "kilo");
    const auto other = ZipFiles::createAsZipArchive(dir.filePath("other.zip"));
    other->addChild(dir.filePath("j.txt"));
    other->addChild(dir.filePath("k.txt"));
    QTest::newRow("bytes, then an archive")
        << QByteArray("a note typed at the end\n") + readAll(dir.filePath("other.zip"))
        << QStringList{"bytes that are not part of it"} << QStringList{"which were not in the archive: j.txt, k.txt"}
        << QStringList{"copies"};
}

// The messages about bytes behind the end record say what they held: every
// complete record, also behind bytes that are no record, and a copy of an
// entry the archive keeps as such; a single byte is one byte.
void TestArchive::repairSaysWhatItRemoves()
{
    QFETCH(QByteArray, behind);
    QFETCH(QStringList, reasonHas);
    QFETCH(QStringList, reportHas);
    QFETCH(QStringList, reportLacks);
    writeFile(path("src/a.txt"), "alpha");
    writeFile(path("src/b.txt"), "bravo");
    const QString zip = path("article/files/articlefiles.zip");
    QVERIFY(QDir().mkpath(path("article/files")));
    ZipFiles::createAsZipArchive(zip)->addChild(path("src/a.txt"));
    ZipFiles::openAsZipArchive(zip)->addChild(path("src/b.txt"));
    const QByteArray archive = readAll(zip);
    writeFile(zip, archive + (behind.isEmpty() ? archive : behind));

    const auto opened = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(names(opened->getChildren()), (QStringList{"a.txt", "b.txt"}));
    QString why;
    QVERIFY(!ZipFiles::checkArchive(zip, &why));
    for (const QString &text : reasonHas)
        QVERIFY2(why.contains(text), qPrintable(why));
    QVERIFY2(!why.contains("1 bytes"), qPrintable(why));
    writeFile(path("src/n.txt"), "next");
    try {
        opened->addChild(path("src/n.txt"));
        QFAIL("the bytes behind the end record went without a word");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Repaired);
        for (const QString &text : reportHas)
            QVERIFY2(e.message().contains(text), qPrintable(e.message()));
        for (const QString &text : reportLacks)
            QVERIFY2(!e.message().contains(text), qPrintable(e.message()));
    }
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"a.txt", "b.txt"}));
}

void TestArchive::openReadsEachByteAFewTimes_data()
{
    QTest::addColumn<QString>("behind");
    QTest::addColumn<QStringList>("listed"); // what the open finds (nothing: it refuses)
    QTest::addColumn<bool>("readable");      // every reader reads the file as it is
    const QStringList four{"a.txt", "b.txt", "c.bin", "d.txt"};
    QTest::newRow("64,000 end records claiming all in front") << QStringLiteral("claiming") << four << false;
    QTest::newRow("64,000 end records naming its directory") << QStringLiteral("naming") << four << false;
    QTest::newRow("80,000 commented old directories") << QStringLiteral("commented") << four << true;
    QTest::newRow("80,000 commented old directories, then bytes")
        << QStringLiteral("commented, bytes") << four << false;
    QTest::newRow("64,000 end records, a byte between each") << QStringLiteral("a byte between") << four << false;
    QTest::newRow("4,000 records ending in a chain of 4,000 end records, then 4,000 directories")
        << QStringLiteral("chain") << QStringList{"a"} << true;
    // The last end record is intact and names a directory that cannot be
    // read: no older directory stands in for it.
    QTest::newRow("4,000 directories behind the archive, each naming its first record")
        << QStringLiteral("directories behind") << QStringList() << false;
    // Each name a chain of folders of its own, far deeper than any reader's
    // path goes: refused before the chains are made.
    QTest::newRow("16 names of 64,000 bytes, each its own chain of 16,000 folders, then 32,000 slashes")
        << QStringLiteral("slashes") << QStringList() << false;
}

// Crafted archives (as a site could serve them): the open reads each byte of
// the file a few times only, whatever the records claim, and its time and
// memory grow with the file, not faster. The time to open is printed.
void TestArchive::openReadsEachByteAFewTimes()
{
    QFETCH(QString, behind);
    QFETCH(QStringList, listed);
    QFETCH(bool, readable);
    writeFile(path("src/a.txt"), "alpha");
    writeFile(path("src/b.txt"), "bravo");
    writeFile(path("src/c.bin"), pattern(3000, 3));
    writeFile(path("src/d.txt"), "delta");
    const QString base = path("base.zip");
    const auto archive = ZipFiles::createAsZipArchive(base);
    for (const char *name : {"a.txt", "b.txt", "c.bin", "d.txt"})
        archive->addChild(path("src/" + QLatin1String(name)));
    const QByteArray valid = readAll(base);
    const quint32 directory = quint32(archive->centralDirectoryStart());
    const QByteArray headers = valid.mid(directory, valid.size() - 22 - directory);

    QByteArray content = valid;
    if (behind == "claiming") {
        for (int i = 0; i < 64000; ++i)
            content += endRecord(0, quint32(content.size()), 0);
    } else if (behind == "naming") {
        for (int i = 0; i < 64000; ++i)
            content += endRecord(4, quint32(content.size()) - directory, directory);
    } else if (behind == "a byte between") {
        for (int i = 0; i < 64000; ++i)
            content += endRecord(0, 0, quint32(content.size())) + 'j';
    } else if (behind == "chain") {
        // Directory i lists the first record with its data ending inside end
        // record i of the chain (the other local headers lie in that data).
        constexpr int N = 4000;
        const QByteArray name("a");
        const quint32 data = quint32(30 + name.size());
        content.clear();
        for (int i = 0; i < N; ++i) {
            QByteArray local(30, '\0');
            qToLittleEndian<quint32>(0x04034B50, local.data());
            qToLittleEndian<quint16>(20, local.data() + 4);
            qToLittleEndian<quint16>(quint16(name.size()), local.data() + 26);
            content += local + name;
        }
        const quint32 chain = quint32(content.size());
        for (int i = 0; i < N; ++i)
            content += endRecord(0, 0, quint32(content.size()));
        for (int i = 0; i < N; ++i) {
            const quint32 size = chain + quint32(i) * 22 + 11 - data;
            const quint32 crc = ZipArchive::z_getCRC(0, content.mid(data, size));
            QByteArray central(46, '\0');
            qToLittleEndian<quint32>(0x02014B50, central.data());
            qToLittleEndian<quint16>(20, central.data() + 6);
            qToLittleEndian<quint32>(crc, central.data() + 16);
            qToLittleEndian<quint32>(size, central.data() + 20);
            qToLittleEndian<quint32>(size, central.data() + 24);
            qToLittleEndian<quint16>(quint16(name.size()), central.data() + 28);
            const quint32 start = quint32(content.size());
            content += central + name + endRecord(1, quint32(central.size() + name.size()), start);
        }
    } else if (behind == "directories behind") {
        // Behind the archive, directories whose end records have a local
        // header's signature, each listing the first record with its data
        // ending at a place of its own inside c.bin's data; behind each a real
        // end record naming it, inside the name of the "record" that
        // signature begins.
        const quint32 data = quint32(archive->getChildren()[2]->getRelativeOffset()) + 35;
        for (int i = 0; i < 4000; ++i) {
            const quint32 start = quint32(content.size());
            QByteArray central = headers.left(46 + 5) + QByteArray(64, 'c'); // a.txt, with a comment
            qToLittleEndian<quint32>(data + 100 + quint32(i % 2800) - 35, central.data() + 20);
            qToLittleEndian<quint16>(64, central.data() + 32);
            QByteArray pseudo = endRecord(1, quint32(central.size()), start);
            qToLittleEndian<quint32>(0x04034B50, pseudo.data());
            QByteArray local(8, '\0'); // the record's size is the end record's offset >> 16
            qToLittleEndian<quint16>(quint16(22 - (start >> 16)), local.data() + 4); // name length
            const quint32 real = start + quint32(central.size() + pseudo.size() + local.size());
            content += central + pseudo + local + endRecord(1, real - start, start);
        }
    } else if (behind == "slashes") {
        QList<QByteArray> entryNames;
        for (int i = 0; i < 16; ++i)
            entryNames << "e" + QByteArray::number(i).rightJustified(4, '0') + '/' + QByteArray("a/").repeated(16000)
                              + QByteArray("/").repeated(31994);
        content = archiveOfNames(entryNames);
    } else {
        for (int i = 0; i < 80000; ++i)
            content += endRecord(0, 0, quint32(content.size()), "x");
        if (behind == "commented") {
            const quint32 at = quint32(content.size());
            content += headers + endRecord(4, quint32(headers.size()), at);
        } else {
            content += QByteArray(22, 'z');
        }
    }
    const QString zip = path("article/files/articlefiles.zip");
    writeFile(zip, content);

    const qint64 size = content.size();
    content.clear();
    const qint64 resident = residentBytes();
    const double cpu = threadCpuSeconds();
    const qint64 before = bytesRead();
    std::shared_ptr<ZipArchive> opened;
    QString refusal;
    try {
        opened = ZipFiles::openAsZipArchive(zip);
    } catch (const ArchiveError &e) {
        QCOMPARE(e.kind(), ArchiveError::Kind::Format);
        refusal = e.message();
    }
    const qint64 read = bytesRead() - before;
    const double spent = threadCpuSeconds() - cpu;
    const qint64 grown = residentBytes() - resident;
    qInfo("%s: a file of %lld bytes opened in %.3f s of CPU time, reading %lld bytes, growing by %lld bytes",
          qPrintable(behind), size, spent, read, grown);
    QVERIFY2(before >= 0 && read <= 4 * size, qPrintable(QString::number(read)));
    QVERIFY2(grown <= 16 * size, qPrintable(QString::number(grown)));
    QVERIFY2(spent <= 1.0 + 300e-9 * double(size), qPrintable(QString::number(spent)));
    if (listed.isEmpty()) {
        QVERIFY2(!opened, "the open took a directory older than the newest one");
        QVERIFY(refusal.contains("articlefiles.zip"));
        QCOMPARE(QFileInfo(zip).size(), size);
        QVERIFY(!ZipFiles::checkArchive(zip));
        return;
    }
    QVERIFY2(opened, qPrintable(refusal));
    QCOMPARE(names(opened->getChildren()), listed);
    QCOMPARE(ZipFiles::checkArchive(zip), readable);
    if (readable && behind == "commented")
        PEERS_ACCEPT(zip);
}

void TestArchive::longNamesCostTheirBytes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("depth"); // folders in front of each name
    QTest::newRow("1,000 names of 60 KB") << 1000 << 0;
    QTest::newRow("100 names of 60 KB, 1,000 folders deep") << 100 << 1000;
}

// Names near the 64 KiB the field holds, sharing all but their ends: the open
// costs time and memory in proportion to their bytes (printed), not to their
// number times their length or to the depth times the length of a path.
void TestArchive::longNamesCostTheirBytes()
{
    QFETCH(int, count);
    QFETCH(int, depth);
    const QString zip = path("long.zip");
    qint64 size = 0;
    {
        QList<QByteArray> entryNames;
        const QByteArray folders = QByteArray("a/").repeated(depth);
        for (int i = 0; i < count; ++i) {
            const QByteArray end = QByteArray::number(i).rightJustified(4, '0');
            entryNames << folders + QByteArray(60000 - folders.size() - end.size(), 'n') + end;
        }
        const QByteArray content = archiveOfNames(entryNames);
        size = content.size();
        writeFile(zip, content);
    }
    const qint64 resident = residentBytes();
    const qint64 before = bytesRead();
    const double cpu = threadCpuSeconds();
    const auto opened = ZipFiles::openAsZipArchive(zip);
    const double spent = threadCpuSeconds() - cpu;
    const qint64 read = bytesRead() - before;
    const qint64 grown = residentBytes() - resident;
    qInfo("a file of %lld bytes opened in %.3f s of CPU time, reading %lld bytes, growing by %lld bytes", size, spent,
          read, grown);
    QVERIFY2(read <= 4 * size, qPrintable(QString::number(read)));
    QVERIFY2(grown <= 8 * size, qPrintable(QString::number(grown)));
    QVERIFY2(spent <= 2.0 + 50e-9 * double(size), qPrintable(QString::number(spent)));

    ZipItem::Ptr folder = opened;
    for (int level = 0; level < depth; ++level) {
        const auto children = folder->getChildren();
        QCOMPARE(children.size(), 1);
        QCOMPARE(children[0]->getName(), QStringLiteral("a"));
        folder = children[0];
    }
    const auto files = folder->getChildren();
    QCOMPARE(files.size(), count);
    QVERIFY(opened->unplacedEntries().isEmpty());
    QCOMPARE(files.last()->getPath().size(), 60000);
    QVERIFY(files.last()->getPath().endsWith(QString::number(count - 1).rightJustified(4, u'0')));
    if (depth > 0)
        QCOMPARE(folder->getPath().size(), 2 * depth);
}

void TestArchive::folderTreeBounded_data()
{
    QTest::addColumn<int>("count"); // names, each in a first folder of its own
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("opens");
    QTest::newRow("one name 1,024 levels deep") << 1 << 1024 << true;
    QTest::newRow("a file under 1,024 folders") << 1 << 1025 << true;
    QTest::newRow("270 names 1,000 levels deep") << 270 << 1000 << false;
}

// Every level of a name read from a file is a folder of the tree: the tree is
// bounded in depth and in size, and an archive beyond that is refused with a
// message, the file left as it is.
void TestArchive::folderTreeBounded()
{
    QFETCH(int, count);
    QFETCH(int, levels);
    QFETCH(bool, opens);
    QList<QByteArray> entryNames;
    for (int i = 0; i < count; ++i)
        entryNames << "e" + QByteArray::number(i).rightJustified(4, '0') + '/' + QByteArray("a/").repeated(levels - 2)
                          + "n";
    const QByteArray content = archiveOfNames(entryNames);
    const QString zip = path("article/files/articlefiles.zip");
    writeFile(zip, content);
    try {
        const auto opened = ZipFiles::openAsZipArchive(zip);
        QVERIFY2(opens, "an archive beyond the tree's bounds was opened");
        ZipItem::Ptr node = opened->getChildren().value(0);
        for (int level = 1; node && level < levels; ++level)
            node = node->getChildren().value(0);
        QVERIFY(node);
        QCOMPARE(node->getPath(), QString::fromLatin1(entryNames[0]));
    } catch (const ArchiveError &e) {
        QVERIFY2(!opens, qPrintable(e.message()));
        QCOMPARE(e.kind(), ArchiveError::Kind::Format);
        QVERIFY2(e.message().contains("articlefiles.zip") && e.message().contains("1024"), qPrintable(e.message()));
    }
    QCOMPARE(readAll(zip), content);
}

void TestArchive::uploadSendsReadOnlyArchiveAsItIs_data()
{
    QTest::addColumn<bool>("file"); // the archive file is read-only too
    QTest::newRow("read-only folder") << false;
    QTest::newRow("read-only folder and file") << true;
}

// An archive that every reader reads but that still holds the directories of
// earlier additions, in a folder that cannot be written: the upload sends it as
// it is (its compaction only saves bytes), and nothing is changed.
void TestArchive::uploadSendsReadOnlyArchiveAsItIs()
{
    QFETCH(bool, file);
    writeFile(path("src/a.txt"), "alpha");
    writeFile(path("src/b.txt"), "bravo");
    const QString zip = path("article/files/articlefiles.zip");
    QVERIFY(QDir().mkpath(path("article/files")));
    ZipFiles::createAsZipArchive(zip)->addChild(path("src/a.txt"));
    ZipFiles::openAsZipArchive(zip)->addChild(path("src/b.txt"));
    const QByteArray content = readAll(zip);
    QVERIFY(ZipFiles::checkArchive(zip));
    QVERIFY(ZipFiles::liveBytes(zip) < content.size());
    Unwritable locks;
    if (file)
        QVERIFY(locks.lock(zip));
    QVERIFY(locks.lock(path("article/files")));

    QString why = QStringLiteral("unchanged");
    QVERIFY2(ZipFiles::prepareForUpload(zip, &why), qPrintable(why));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(readAll(zip), content);
    QCOMPARE(filesIn(path("article/files")), QStringList{"articlefiles.zip"});
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"a.txt", "b.txt"}));
}

void TestArchive::newestDirectoryDecides_data()
{
    QTest::addColumn<QByteArray>("content");
    QTemporaryDir dir;
    QByteArray superseded = fourAdditions(dir.path(), 1500);
    const qsizetype second = superseded.indexOf("PK\x05\x06", superseded.indexOf("PK\x05\x06") + 1);
    superseded[second] = char(superseded[second] ^ 0x01);
    QTest::newRow("first byte of the second end record") << superseded;
    QTest::newRow("version needed 21 in the newest directory (a fixture)")
        << readAll(kFixtures + "/archive-older-header-version-needed-21.zip");
}

// One damaged byte that no reader needs, in an archive of four additions:
// unzip and Python read the four entries of the newest directory, and so does
// the open; the compaction of a save and the next addition keep all four.
void TestArchive::newestDirectoryDecides()
{
    QFETCH(QByteArray, content);
    const QStringList four{"a.txt", "b.txt", "c.bin", "d.txt"};
    const QString zip = path("article/files/articlefiles.zip");
    writeFile(zip, content);
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), four);

    const auto opened = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(names(opened->getChildren()), four);
    const QString removed = opened->compact();
    QVERIFY2(removed.isEmpty(), qPrintable(removed));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), four);
    QCOMPARE(unzipped(zip, "d.txt"), QByteArray("delta"));
    writeFile(path("src/n.txt"), "next");
    opened->addChild(path("src/n.txt"));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), four + QStringList{"n.txt"});
}

namespace {

// What Python's zipfile makes of every archive in a folder: per file name,
// whether it tests clean and the entries it reads intact ("name:crc").
struct PythonView {
    bool clean = false;
    QSet<QString> intact;
};

QHash<QString, PythonView> pythonReads(const QString &folder)
{
    QHash<QString, PythonView> views;
    const PeerResult r = runPeer(python(), {kFixtures + "/read_intact.py", folder});
    for (const QByteArray &line : r.output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 2)
            continue;
        PythonView &view = views[QString::fromUtf8(fields[0])];
        view.clean = fields[1] == "1";
        for (qsizetype i = 2; i < fields.size(); ++i)
            view.intact.insert(QString::fromUtf8(fields[i]));
    }
    return views;
}

// The archives in a folder that unzip -t tests without an error (one run for all).
QSet<QString> unzipAccepts(const QString &folder)
{
    QSet<QString> accepted;
    const PeerResult r = runPeer("unzip", {"-tq", folder + "/*.zip"});
    const QByteArray lead("No errors detected in compressed data of ");
    for (const QByteArray &line : r.output.split('\n')) {
        if (line.startsWith(lead) && line.endsWith('.'))
            accepted.insert(QFileInfo(QString::fromUtf8(line.mid(lead.size()).chopped(1))).fileName());
    }
    return accepted;
}

} // namespace

void TestArchive::everyBitFlipKeepsWhatPythonReads_data()
{
    QTest::addColumn<QByteArray>("valid");
    QTemporaryDir dir;
    QTest::newRow("four additions") << fourAdditions(dir.path(), 40);
    // Another writer's a.txt, sub/ and sub/q.txt (with extra fields), then two
    // additions whose directories left out the folder record: a gap between
    // the records. The fixture's damaged count is set right here.
    QByteArray gap = readAll(kFixtures + "/archive-gap-end-count-zeroed.zip");
    qToLittleEndian<quint16>(4, gap.data() + gap.size() - 22 + 8);
    QTest::newRow("a folder record left between the records") << gap;
}

// Every single-bit flip of a small archive: whatever entry Python reads intact
// before is read intact after the open and a compaction (or the open or the
// compaction refuses and the file stays as it is), and an archive that both
// peers tested clean before they still test clean.
void TestArchive::everyBitFlipKeepsWhatPythonReads()
{
    QFETCH(QByteArray, valid);
    // The copies are written in memory where the system offers it: each
    // compaction waits for its file to reach the disk.
    QTemporaryDir shm(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/flips-XXXXXX")
                                                                         : path("flips-XXXXXX"));
    QVERIFY(shm.isValid());
    const QString folder = shm.path();
    QStringList files;
    for (qsizetype i = 0; i < valid.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray flipped = valid;
            flipped[i] = char(flipped[i] ^ (1 << bit));
            files << QStringLiteral("f%1_%2.zip").arg(i, 4, 10, QLatin1Char('0')).arg(bit);
            QFile f(folder + u'/' + files.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(flipped);
        }
    }
    const QHash<QString, PythonView> before = pythonReads(folder);
    const QSet<QString> unzipBefore = unzipAccepts(folder);
    QCOMPARE(before.size(), files.size());
    QVERIFY2(unzipBefore.size() > files.size() / 4, "unzip tested too few archives clean"); // it ran

    QElapsedTimer timer;
    timer.start();
    for (const QString &name : std::as_const(files)) {
        const QString zip = folder + u'/' + name;
        try {
            (void)ZipFiles::openAsZipArchive(zip)->compact();
        } catch (const ArchiveError &) { }
    }
    qInfo("%lld flipped archives opened and compacted in %.3f s", qint64(files.size()),
          double(timer.nsecsElapsed()) / 1e9);
    const QHash<QString, PythonView> after = pythonReads(folder);
    const QSet<QString> unzipAfter = unzipAccepts(folder);
    QStringList lost;
    for (const QString &name : std::as_const(files)) {
        const PythonView &was = before[name];
        const PythonView &is = after[name];
        for (const QString &entry : was.intact) {
            if (!is.intact.contains(entry))
                lost << name + u' ' + entry;
        }
        // unzip's run over many files can leave some out: those are tested one by one.
        if (was.clean && unzipBefore.contains(name) && (!is.clean || !unzipAfter.contains(name))
            && (!is.clean || runPeer("unzip", {"-tq", folder + u'/' + name}).exitCode != 0))
            lost << name + QStringLiteral(" no longer tests clean");
    }
    QVERIFY2(lost.isEmpty(), qPrintable(QString::number(lost.size()) + u' ' + lost.join(QStringLiteral(", "))));
}

void TestArchive::damagedArchivesKeepWhatPeersRead_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("compacts");   // a compaction can keep every entry and byte
    QTest::addColumn<bool>("adds");       // an addition can keep them
    QTest::addColumn<int>("sizeAt");      // where a 32-bit size is damaged as well (-1: nowhere)
    QTest::addColumn<bool>("unzipClean"); // unzip tests the file clean before
    // A folder record that an earlier write dropped left a gap; then the last
    // end record lost its count for this disk.
    QTest::newRow("count zeroed, a gap in front")
        << QStringLiteral("archive-gap-end-count-zeroed.zip") << true << true << true << -1 << true;
    // And the first entry's size in the newest directory: readers still read
    // every entry there, so no older directory may stand in for it; the end
    // record cannot be set right without a compaction, so nothing is written.
    QTest::newRow("count zeroed, a gap in front, a size damaged")
        << QStringLiteral("archive-gap-end-count-zeroed.zip") << true << false << false << 766 + 20 << true;
    // The first header of the newest directory is damaged: no reader finds it.
    QTest::newRow("newest directory cut short")
        << QStringLiteral("archive-newest-directory-cut-short.zip") << false << false << false << -1 << false;
    // A streamed (deflated) entry's compressed size in the newest directory is
    // 2 too large: readers read 2 bytes of its descriptor along, which the
    // data does not need.
    QTest::newRow("compressed size damaged")
        << QStringLiteral("archive-descriptor-size-damaged.zip") << true << true << true << -1 << true;
    // The gap holds the dropped folder record sub/, its local name length
    // 0xFFFF: it reaches past everything behind it.
    QTest::newRow("a record in the gap with its name length damaged")
        << QStringLiteral("archive-folder-local-name-length-damaged.zip") << true << true << true << -1 << true;
    // Both counts of the newest end record are 0, its offset and size intact
    // (unzip reads the four entries, then looks for a fifth).
    QTest::newRow("newest counts zeroed, a gap in front")
        << QStringLiteral("archive-gap-newest-counts-zeroed.zip") << true << true << true << -1 << false;
    // The same file with the total count set back to 4 and the comment length
    // 0x40, past the end of the file.
    QTest::newRow("newest count and comment length damaged, a gap in front")
        << QStringLiteral("archive-gap-newest-count-comment-damaged.zip") << true << true << true << -1 << true;
}

// Archives with one damaged field, through the open, the compaction of a save,
// a deletion and an addition: whatever Python reads intact and unzip tests
// clean before is read so after, and a write that cannot keep it all is
// refused with a message, the file left byte for byte.
void TestArchive::damagedArchivesKeepWhatPeersRead()
{
    QFETCH(QString, fixture);
    QFETCH(bool, opens);
    QFETCH(bool, compacts);
    QFETCH(bool, adds);
    QFETCH(int, sizeAt);
    QFETCH(bool, unzipClean);
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    QByteArray content = readAll(kFixtures + u'/' + fixture);
    if (sizeAt >= 0)
        qToLittleEndian<quint32>(500, content.data() + sizeAt);
    writeFile(zip, content);
    const QByteArray original = readAll(zip);
    QVERIFY(!original.isEmpty());
    const PythonView before = pythonReads(files).value("articlefiles.zip");
    QCOMPARE(unzipAccepts(files).contains("articlefiles.zip"), unzipClean);
    if (sizeAt < 0)
        QCOMPARE(before.clean, opens);
    else // Python may fail on the damaged entry; the newest one it reads all the same
        QVERIFY(before.intact.contains(QStringLiteral("d.txt:9643fed9")));
    const auto intactNow = [&] { return pythonReads(files).value("articlefiles.zip").intact; };
    const auto peersStillRead = [&](const QSet<QString> &expected) {
        const QSet<QString> now = intactNow();
        QVERIFY2(now == expected, qPrintable(QStringList(now.begin(), now.end()).join(u' ')));
        QVERIFY(unzipAccepts(files).contains("articlefiles.zip"));
    };
    const auto refusedUnchanged = [&](const std::function<void()> &write) {
        try {
            write();
            QFAIL("a write that could not keep every entry and byte was made");
        } catch (const ArchiveError &e) {
            QVERIFY2(e.message().contains("articlefiles.zip"), qPrintable(e.message()));
        }
        QCOMPARE(readAll(zip), original);
    };

    std::shared_ptr<ZipArchive> archive;
    try {
        archive = ZipFiles::openAsZipArchive(zip);
    } catch (const ArchiveError &e) {
        QVERIFY2(!opens, qPrintable(e.message()));
        QCOMPARE(e.kind(), ArchiveError::Kind::Format);
    }
    if (!opens) {
        QVERIFY(!archive);
        QCOMPARE(readAll(zip), original);
        QString why;
        QVERIFY(!ZipFiles::prepareForUpload(zip, &why));
        QVERIFY(why.contains("articlefiles.zip"));
        QCOMPARE(readAll(zip), original);
        return;
    }
    QVERIFY(archive);
    QStringList listed;
    const std::function<void(const ZipItem::Ptr &)> walk = [&](const ZipItem::Ptr &node) {
        for (const auto &child : node->getChildren()) {
            if (!child->isDirectory())
                listed << child->getPath();
            walk(child);
        }
    };
    walk(archive);
    QStringList peerNames;
    for (const QString &entry : zipNames(zip)) // what zipinfo lists, without what it says of damage
        if (!entry.endsWith(u'/') && !entry.startsWith(QLatin1String("error:")) && !entry.startsWith(u' '))
            peerNames << entry;
    listed.sort();
    peerNames.sort();
    QCOMPARE(listed, peerNames);
    const auto child = [&](const QString &name) {
        for (const auto &c : archive->getChildren())
            if (c->getName() == name)
                return c;
        return ZipItem::Ptr();
    };
    QVERIFY(child("b.txt"));
    QSet<QString> expected = before.intact;
    QString bEntry;
    for (const QString &entry : expected)
        if (entry.startsWith("b.txt:"))
            bEntry = entry;

    if (compacts) {
        try {
            const QString removed = archive->compact();
            QVERIFY2(removed.isEmpty(), qPrintable(removed));
            peersStillRead(expected);
            child("b.txt")->deleteItem();
        } catch (const ArchiveError &e) {
            QFAIL(qPrintable(e.message()));
        }
        expected.remove(bEntry);
        peersStillRead(expected);
    } else {
        // What an upload counts is what it sends: the file as it is.
        QCOMPARE(ZipFiles::liveBytes(zip), qint64(original.size()));
        refusedUnchanged([&] { (void)archive->compact(); });
        QString why;
        QCOMPARE(ZipFiles::prepareForUpload(zip, &why), adds); // sent as it is, or not at all
        QCOMPARE(readAll(zip), original);
        refusedUnchanged([&] { child("b.txt")->deleteItem(); });
        QVERIFY(child("b.txt"));
    }
    writeFile(path("src/n.txt"), "next");
    if (!adds) {
        refusedUnchanged([&] { archive->addChild(path("src/n.txt")); });
        return;
    }
    archive->addChild(path("src/n.txt"));
    expected.insert(QStringLiteral("n.txt:%1").arg(ZipArchive::z_getCRC(0, "next"), 8, 16, QLatin1Char('0')));
    peersStillRead(expected);
}

void TestArchive::streamedSizeTooLargeKeptIntact_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("signature");
    QTest::addColumn<int>("extra");
    for (const char *place : {"record", "directory"}) {
        for (const bool signature : {true, false}) {
            // (readers read at most the 12 bytes of a descriptor without one, or 16 with one)
            for (int extra = 1; extra <= (signature ? 16 : 12); ++extra) {
                if (signature && extra == 4 && QByteArrayView(place) == "record")
                    continue; // ends where the size and a descriptor without signature say: no variant
                QTest::addRow("in front of the %s, %s signature, %d too large", place, signature ? "with" : "without",
                              extra)
                    << QString::fromLatin1(place) << signature << extra;
            }
        }
    }
}

// A streamed (deflated) entry whose directory gives a compressed size a few
// bytes too large, its descriptor (with or without its signature) right in
// front of the next record or of the directory: Python and unzip read every
// entry, and so do the save's compaction, a deletion and an addition.
void TestArchive::streamedSizeTooLargeKeptIntact()
{
    QFETCH(QString, place);
    QFETCH(bool, signature);
    QFETCH(int, extra);
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    QDir().mkpath(files);
    const PeerResult made = runPeer(python(), {kFixtures + "/streamed_size_too_large.py", zip, place,
                                               signature ? "1" : "0", QString::number(extra)});
    QVERIFY2(made.exitCode == 0, made.output.constData());
    const PythonView before = pythonReads(files).value("articlefiles.zip");
    QVERIFY(before.clean);
    QCOMPARE(before.intact.size(), 3);
    QVERIFY(unzipAccepts(files).contains("articlefiles.zip"));
    const auto peersRead = [&](const QSet<QString> &expected) {
        const PythonView now = pythonReads(files).value("articlefiles.zip");
        QVERIFY2(now.clean && now.intact == expected,
                 qPrintable(QStringList(now.intact.begin(), now.intact.end()).join(u' ')));
        QVERIFY(unzipAccepts(files).contains("articlefiles.zip"));
    };
    QSet<QString> expected = before.intact;
    try {
        const auto archive = ZipFiles::openAsZipArchive(zip);
        const QString removed = archive->compact();
        QVERIFY2(removed.isEmpty(), qPrintable(removed));
        peersRead(expected);
        if (QTest::currentTestFailed())
            return;
        for (const auto &child : archive->getChildren()) {
            if (child->getName() == "y.txt")
                child->deleteItem();
        }
        for (const QString &entry : before.intact) {
            if (entry.startsWith("y.txt:"))
                expected.remove(entry);
        }
        peersRead(expected);
        if (QTest::currentTestFailed())
            return;
        writeFile(path("src/n.txt"), "next");
        archive->addChild(path("src/n.txt"));
        expected.insert(QStringLiteral("n.txt:%1").arg(ZipArchive::z_getCRC(0, "next"), 8, 16, QLatin1Char('0')));
        peersRead(expected);
    } catch (const ArchiveError &e) {
        QFAIL(qPrintable(e.message()));
    }
}

namespace {

// Every folder record Python reads in an archive: name, time, attributes and
// the system that wrote it.
QStringList folderRecords(const QString &zip)
{
    const PeerResult r = runPeer(python(), {"-c",
                                            "import sys, zipfile\n"
                                            "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                            "    if i.is_dir():\n"
                                            "        print(i.filename, i.date_time, hex(i.external_attr), "
                                            "i.create_system, i.header_offset > -1)",
                                            zip});
    return QString::fromUtf8(r.output).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

void TestArchive::folderRecordsStay_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("zip -r of a folder") << QStringLiteral("zip");
    QTest::newRow("Python, folders before their files") << QStringLiteral("python");
    QTest::newRow("Python, a folder after its file") << QStringLiteral("python, after");
}

// Folder records of other writers, with entries under them, stay through
// additions, deletions and the compaction of a save, with their time and
// attributes.
void TestArchive::folderRecordsStay()
{
    QFETCH(QString, writer);
    const QString zip = path("article/files/articlefiles.zip");
    QVERIFY(QDir().mkpath(path("article/files")));
    writeFile(path("w/d/x.txt"), "ex");
    writeFile(path("w/d/sub/y.txt"), "why");
    writeFile(path("w/top.txt"), "top");
    writeFile(path("w/first.txt"), "first");
    if (writer == "zip") {
        QProcess zipper;
        zipper.setWorkingDirectory(path("w"));
        zipper.start("zip", {"-r", "-q", zip, "first.txt", "d", "top.txt"});
        QVERIFY2(zipper.waitForFinished() && zipper.exitCode() == 0, "zip is missing or failed");
    } else {
        const QString order = writer == "python" ? "first.txt d/ d/x.txt d/sub/ d/sub/y.txt top.txt"
                                                 : "first.txt d/x.txt d/sub/y.txt d/sub/ d/ top.txt";
        const PeerResult py =
            runPeer(python(), {"-c",
                               "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    for n in sys.argv[2].split():\n"
                               "        i = zipfile.ZipInfo(n, (2011, 2, 3, 4, 5, 6))\n"
                               "        i.external_attr = (0o40750 << 16) | 0x10 if n.endswith('/') else 0o100640 << 16\n"
                               "        z.writestr(i, b'' if n.endswith('/') else n.encode())",
                               zip, order});
        QVERIFY2(py.exitCode == 0, py.output.constData());
    }
    const QStringList folders = folderRecords(zip);
    QCOMPARE(folders.size(), 2);
    QStringList names = zipNames(zip);
    names.sort();

    const auto archive = ZipFiles::openAsZipArchive(zip);
    const auto find = [&](const QString &entryPath) {
        ZipItem::Ptr found;
        const std::function<void(const ZipItem::Ptr &)> walk = [&](const ZipItem::Ptr &node) {
            for (const auto &c : node->getChildren()) {
                if (c->getPath() == entryPath && !found)
                    found = c;
                walk(c);
            }
        };
        walk(archive);
        return found;
    };
    const auto stays = [&](const QStringList &entries) {
        PEERS_ACCEPT(zip);
        QCOMPARE(folderRecords(zip), folders);
        QStringList now = zipNames(zip);
        now.sort();
        QStringList wanted = entries;
        wanted.sort();
        QCOMPARE(now, wanted);
    };

    writeFile(path("src/n.txt"), "next");
    archive->addChild(path("src/n.txt"));
    names << "n.txt";
    stays(names);
    if (QTest::currentTestFailed())
        return;
    // The first record goes: every other record moves, folder records too.
    find("first.txt")->deleteItem();
    names.removeOne("first.txt");
    stays(names);
    if (QTest::currentTestFailed())
        return;
    find("d/x.txt")->deleteItem();
    names.removeOne("d/x.txt");
    stays(names);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(archive->compact().isEmpty());
    stays(names);
    if (QTest::currentTestFailed())
        return;
    // Into the folder itself, after the archive was opened anew.
    const auto reopened = ZipFiles::openAsZipArchive(zip);
    ZipItem::Ptr d;
    for (const auto &c : reopened->getChildren())
        if (c->getPath() == "d/" && c->ownsRecord())
            d = c;
    QVERIFY(d);
    d->addChild(path("src/n.txt"));
    names << "d/n.txt";
    stays(names);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(unzipped(zip, "d/sub/y.txt"), QByteArray(writer == "zip" ? "why" : "d/sub/y.txt"));
}

namespace {

// The gap archive of the sweep: another writer's a.txt, sub/ and sub/q.txt,
// then two additions whose directories left out the folder record.
QByteArray gapArchive()
{
    QByteArray gap = readAll(kFixtures + "/archive-gap-end-count-zeroed.zip");
    qToLittleEndian<quint16>(4, gap.data() + gap.size() - 22 + 8);
    return gap;
}

// The entries unzip -t tests OK in every archive of a folder (one run for all).
QHash<QString, QSet<QString>> unzipReads(const QString &folder)
{
    QHash<QString, QSet<QString>> views;
    const PeerResult r = runPeer("unzip", {"-t", folder + "/*.zip"});
    QString archive;
    for (const QByteArray &line : r.output.split('\n')) {
        if (line.startsWith("Archive:  ")) {
            archive = QFileInfo(QString::fromUtf8(line.mid(10).trimmed())).fileName();
            views[archive];
            continue;
        }
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 3 && words[0] == "testing:" && words[2] == "OK")
            views[archive].insert(QString::fromUtf8(words[1]));
    }
    return views;
}

} // namespace

void TestArchive::lyingEndRecordFieldKeepsNewestEntry_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("write");
    const QByteArray offset = readAll(kFixtures + "/archive-gap-newest-offset-damaged.zip");
    QByteArray size = gapArchive();
    qToLittleEndian<quint32>(qFromLittleEndian<quint32>(size.constData() + size.size() - 10) - 2,
                             size.data() + size.size() - 10);
    for (const QString write : {"compaction", "addition", "deletion"}) {
        QTest::addRow("directory offset damaged (a fixture), %s", qPrintable(write)) << offset << write;
        QTest::addRow("directory size damaged, %s", qPrintable(write)) << size << write;
    }
}

// Bytes that no directory lists (a folder record another writer left) and one
// damaged place field of the newest end record: unzip finds that end record's
// directory and reads all four entries, and so does the open; every write
// keeps the newest entry with its bytes.
void TestArchive::lyingEndRecordFieldKeepsNewestEntry()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, write);
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    writeFile(zip, content);
    QVERIFY(unzipReads(files).value("articlefiles.zip").contains("d.txt"));

    const auto archive = ZipFiles::openAsZipArchive(zip);
    QCOMPARE(names(archive->getChildren()), (QStringList{"a.txt", "sub", "b.txt", "d.txt"}));
    QStringList kept{"a.txt", "sub/q.txt", "b.txt", "d.txt"};
    if (write == "compaction") {
        const QString removed = archive->compact();
        QVERIFY2(removed.isEmpty(), qPrintable(removed));
    } else if (write == "addition") {
        writeFile(path("src/n.txt"), "next");
        archive->addChild(path("src/n.txt"));
        kept << "n.txt";
    } else {
        archive->getChildren()[2]->deleteItem();
        kept.removeOne("b.txt");
    }
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), kept);
    QCOMPARE(unzipped(zip, "d.txt"), QByteArray("delta"));
    QCOMPARE(unzipped(zip, "sub/q.txt"), QByteArray("folder file\n"));
}

// A local header whose method is not the one its directory gives (unzip and
// Python read the older directory, which lacks that entry; a copy would make
// the entry unreadable): every write that copies it is refused, the file left
// as it is, and the message names the entry and says that deleting it lets
// the archive be written; that deletion keeps what the peers read.
void TestArchive::localMethodDamagedRefusedUntilDeleted()
{
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    writeFile(zip, readAll(kFixtures + "/archive-local-method-damaged.zip"));
    const QByteArray original = readAll(zip);
    const QSet<QString> intact = pythonReads(files).value("articlefiles.zip").intact;
    QCOMPARE(intact.size(), 3);
    PEERS_ACCEPT(zip);

    const auto archive = ZipFiles::openAsZipArchive(zip);
    const auto child = [&](const QString &name) {
        for (const auto &c : archive->getChildren())
            if (c->getName() == name)
                return c;
        return ZipItem::Ptr();
    };
    QVERIFY(child("d.txt"));
    writeFile(path("src/n.txt"), "next");
    const QList<std::function<void()>> writes{[&] { (void)archive->compact(); },
                                              [&] { archive->addChild(path("src/n.txt")); },
                                              [&] { child("b.txt")->deleteItem(); }};
    for (const auto &write : writes) {
        try {
            write();
            QFAIL("an entry whose local header gives another method was copied");
        } catch (const ArchiveError &e) {
            QCOMPARE(e.kind(), ArchiveError::Kind::Refused);
            QVERIFY2(e.message().contains("d.txt") && e.message().contains("Deleting the attachment d.txt"),
                     qPrintable(e.message()));
        }
        QCOMPARE(readAll(zip), original);
    }
    child("d.txt")->deleteItem();
    PEERS_ACCEPT(zip);
    QCOMPARE(pythonReads(files).value("articlefiles.zip").intact, intact);
    archive->addChild(path("src/n.txt"));
    PEERS_ACCEPT(zip);
    QCOMPARE(zipNames(zip), (QStringList{"a.txt", "sub/q.txt", "b.txt", "n.txt"}));
}

void TestArchive::newestEndRecordDamagesKeepWhatPeersRead_data()
{
    QTest::addColumn<QList<QByteArray>>("damaged");
    const QByteArray gap = gapArchive();
    const qsizetype end = gap.size() - 22;
    // Every bit of a field flipped, and the field all zeros and all ones.
    const auto field = [&gap](qsizetype at, int bytes) {
        QList<QByteArray> out;
        for (int bit = 0; bit < 8 * bytes; ++bit) {
            QByteArray d = gap;
            d[at + bit / 8] = char(d[at + bit / 8] ^ (1 << (bit % 8)));
            out << d;
        }
        for (const char fill : {'\0', '\xFF'}) {
            QByteArray d = gap;
            for (int i = 0; i < bytes; ++i)
                d[at + i] = fill;
            if (d != gap)
                out << d;
        }
        return out;
    };
    const QList<std::pair<const char *, std::pair<int, int>>>
        fields{{"signature", {0, 4}}, {"disk", {4, 2}},  {"directory disk", {6, 2}}, {"entries here", {8, 2}},
               {"entries", {10, 2}},  {"size", {12, 4}}, {"offset", {16, 4}},        {"comment length", {20, 2}}};
    for (const auto &f : fields)
        QTest::addRow("%s", f.first) << field(end + f.second.first, f.second.second);

    // Two fields: the end record's signature or comment length with a field
    // of a header of the newest directory (its method, its extra length).
    const quint32 directory = qFromLittleEndian<quint32>(gap.constData() + end + 16);
    QList<qsizetype> headers;
    for (qsizetype at = directory; at < end; at += 46 + le16(gap, at + 28) + le16(gap, at + 30) + le16(gap, at + 32))
        headers << at;
    QList<QByteArray> methods;
    QList<QByteArray> extras;
    for (const qsizetype header : std::as_const(headers)) {
        for (const QByteArray &withMethod : field(header + 10, 2)) {
            for (int byte = 0; byte < 4; ++byte) {
                QByteArray d = withMethod;
                d[end + byte] = char(d[end + byte] ^ 0x01);
                methods << d;
            }
        }
        for (const QByteArray &withExtra : field(header + 30, 2)) {
            for (const quint16 comment : {1, 2, 0x100, 0xFFFF}) {
                QByteArray d = withExtra;
                qToLittleEndian<quint16>(comment, d.data() + end + 20);
                extras << d;
            }
        }
    }
    QTest::newRow("signature, and a method in the newest directory") << methods;
    QTest::newRow("comment length, and an extra length in the newest directory") << extras;
}

// Damaged fields of the newest end record of an archive with bytes that no
// directory lists: every entry that Python reads intact or unzip tests OK
// before a compaction or an addition is read so after it, or the write is
// refused and the file stays as it is.
void TestArchive::newestEndRecordDamagesKeepWhatPeersRead()
{
    QFETCH(QList<QByteArray>, damaged);
    QTemporaryDir shm(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/fields-XXXXXX")
                                                                         : path("fields-XXXXXX"));
    QVERIFY(shm.isValid());
    const QString folder = shm.path();
    QHash<QString, QByteArray> written;
    for (qsizetype i = 0; i < damaged.size(); ++i) {
        for (const char *write : {"compact", "add"}) {
            const QString name = QStringLiteral("%1_%2.zip").arg(QLatin1String(write)).arg(i, 4, 10, QLatin1Char('0'));
            QFile f(folder + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(damaged[i]);
            written.insert(name, damaged[i]);
        }
    }
    const QHash<QString, PythonView> pythonBefore = pythonReads(folder);
    const QHash<QString, QSet<QString>> unzipBefore = unzipReads(folder);
    QCOMPARE(unzipBefore.size(), written.size()); // it ran
    writeFile(path("src/n.txt"), "next");
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        try {
            const auto archive = ZipFiles::openAsZipArchive(folder + u'/' + it.key());
            if (it.key().startsWith("compact"))
                (void)archive->compact();
            else
                archive->addChild(path("src/n.txt"));
        } catch (const ArchiveError &) { }
    }
    const QHash<QString, PythonView> pythonAfter = pythonReads(folder);
    const QHash<QString, QSet<QString>> unzipAfter = unzipReads(folder);
    QStringList lost;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        if (readAll(folder + u'/' + it.key()) == it.value())
            continue;
        for (const QString &entry : pythonBefore[it.key()].intact)
            if (!pythonAfter[it.key()].intact.contains(entry))
                lost << it.key() + QStringLiteral(" Python ") + entry;
        for (const QString &entry : unzipBefore[it.key()])
            if (!unzipAfter[it.key()].contains(entry))
                lost << it.key() + QStringLiteral(" unzip ") + entry;
    }
    lost.sort();
    QVERIFY2(lost.isEmpty(),
             qPrintable(QString::number(lost.size()) + u' ' + lost.mid(0, 20).join(QStringLiteral(", "))));
}

void TestArchive::killedWriteLeavesNoCopyBehind_data()
{
    QTest::addColumn<bool>("killed"); // a first addition killed; else the copy a killed replacement left
    QTest::addColumn<QString>("next");
    // The copy that a deletion or compaction writes aside is put in place
    // under the archive's name once complete: a kill between the two steps
    // leaves it under its work name.
    for (const QString next : {"addition", "deletion", "compaction"})
        QTest::addRow("a full copy left, then %s", qPrintable(next)) << false << next;
    QTest::newRow("first addition killed, then an addition") << true << QStringLiteral("addition");
}

// What a killed write left beside the archive, a full copy of it, goes with the
// next write, and nothing else: files a user could have named so stay, and so
// does the work file of a write that runs (another program's, locked).
void TestArchive::killedWriteLeavesNoCopyBehind()
{
    QFETCH(bool, killed);
    QFETCH(QString, next);
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    QVERIFY(QDir().mkpath(files));
    for (const char *name : {"a.txt", "b.txt", "c.txt", "n.txt"})
        writeFile(path("src/") + QLatin1String(name), pattern(5000, name[0]));
    {
        const auto archive = ZipFiles::createAsZipArchive(zip);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            archive->addChild(path("src/") + QLatin1String(name));
        if (killed)
            archive->deleteItem(); // the empty archive
    }
    const QString running = ".articlefiles.zip.vorna-scribe-work-running";
    const QStringList others{"articlefiles.zip.bak", "articlefiles.zip.Abc12d", "articlefiles.zip.Abcdefg",
                             "other.zip.Abcdef", ".articlefiles.zip.old",
                             // names a user could give
                             "articlefiles.zip.backup", "articlefiles.zip.BACKUP", "articlefiles.zip.monday",
                             ".articlefiles.zip.copy001", ".articlefiles.zip.2024v01",
                             ".articlefiles.zip.vorna-scribe-work-1234567.zip", running};
    for (const QString &name : others)
        writeFile(files + u'/' + name, "keep me");
    // The work file of a write that runs in another program stays locked by it.
    QFile held(files + u'/' + running);
    QVERIFY(held.open(QIODevice::ReadWrite));
    QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    if (!killed)
        writeFile(files + "/.articlefiles.zip.vorna-scribe-work-qhtzwk0", readAll(zip));

    const auto archive = ZipFiles::openAsZipArchive(zip);
    if (killed) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Killed after the last bytes of the new file, before it replaces the archive.
            struct Killer : ProgressMonitor {
                void update(double fraction) override
                {
                    if (fraction < 1.0 && fraction > 0.999)
                        ::raise(SIGKILL);
                }
            } killer;
            try {
                archive->addChild(path("src/b.txt"), &killer);
            } catch (...) { }
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the writing process was not killed");
    }
    QCOMPARE(filesIn(files).size(), others.size() + 2); // the archive and what the kill left

    if (next == "addition") {
        archive->addChild(path("src/n.txt"));
    } else if (next == "deletion") {
        archive->getChildren()[0]->deleteItem();
    } else {
        QVERIFY(archive->compact().isEmpty());
    }
    QStringList expected = others + QStringList{"articlefiles.zip"};
    expected.sort();
    QCOMPARE(filesIn(files), expected);
    PEERS_ACCEPT(zip);
}

void TestArchive::localNameLengthPastTheEndRefusedUntilDeleted_data()
{
    QTest::addColumn<bool>("save"); // the compaction of a save; else an addition
    QTest::newRow("addition") << false;
    QTest::newRow("save") << true;
}

// The first local header's name length reaches past the end of the file
// (unzip steps over that entry and reads the others): an addition behind it
// would make that record overlap the new ones, and unzip would read nothing;
// a compaction cannot copy it. The write is refused, the file left as it is,
// with the advice to delete the named attachment; that deletion keeps the
// others, and the write can be made again.
void TestArchive::localNameLengthPastTheEndRefusedUntilDeleted()
{
    QFETCH(bool, save);
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    QByteArray content = gapArchive();
    content[27] = char(content[27] ^ 0x04); // a.txt's name: 1029 bytes
    writeFile(zip, content);
    const QSet<QString> others{"sub/q.txt", "b.txt", "d.txt"};
    QCOMPARE(unzipReads(files).value("articlefiles.zip"), others);

    const auto archive = ZipFiles::openAsZipArchive(zip);
    writeFile(path("src/n.txt"), "next");
    const auto write = [&] {
        if (save)
            (void)archive->compact();
        else
            archive->addChild(path("src/n.txt"));
    };
    try {
        write();
        QFAIL("a write copied a damaged record or made it overlap the new one");
    } catch (const ArchiveError &e) {
        QVERIFY2(e.message().contains("Deleting the attachment a.txt"), qPrintable(e.message()));
    }
    QCOMPARE(readAll(zip), content);
    archive->getChildren()[0]->deleteItem();
    write();
    if (save)
        archive->addChild(path("src/n.txt"));
    PEERS_ACCEPT(zip);
    QCOMPARE(unzipReads(files).value("articlefiles.zip"), others + QSet<QString>{"n.txt"});
    QCOMPARE(unzipped(zip, "d.txt"), QByteArray("delta"));
}

void TestArchive::damagedFolderRecordKeepsItsEntries_data()
{
    QTest::addColumn<bool>("save"); // the compaction of a save after an addition; else a deletion
    QTest::newRow("deletion") << false;
    QTest::newRow("save after an addition") << true;
}

// The local name length of a folder record sub/ reaches into the next record,
// sub/q.txt (3,000 bytes Python reads intact): a write that copies the
// archive writes that folder record anew and keeps every entry under it.
void TestArchive::damagedFolderRecordKeepsItsEntries()
{
    QFETCH(bool, save);
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    QDir().mkpath(files);
    const PeerResult made =
        runPeer(python(),
                {"-c",
                 "import struct, sys, zipfile\n"
                 "def info(n, attr=0o100644 << 16):\n"
                 "    i = zipfile.ZipInfo(n, (2010, 3, 4, 5, 6, 8)); i.create_system = 3; i.external_attr = attr\n"
                 "    return i\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                 "    z.writestr(info('a.txt'), b'alpha')\n"
                 "    z.writestr(info('sub/', 0o40755 << 16 | 0x10), b'')\n"
                 "    z.writestr(info('sub/q.txt'), bytes((i * 7) & 255 for i in range(3000)))\n"
                 "    z.writestr(info('b.txt'), b'bravo')\n"
                 "z = zipfile.ZipFile(sys.argv[1])\n"
                 "at, nxt = z.getinfo('sub/').header_offset, z.getinfo('sub/q.txt').header_offset\n"
                 "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                 "struct.pack_into('<H', data, at + 26, nxt - at - 30 + 10)\n"
                 "open(sys.argv[1], 'wb').write(data)\n",
                 zip});
    QVERIFY2(made.exitCode == 0, made.output.constData());
    const QSet<QString> before = pythonReads(files).value("articlefiles.zip").intact;
    const QString q = QStringLiteral("sub/q.txt:%1")
                          .arg(ZipArchive::z_getCRC(0,
                                                    [] {
                                                        QByteArray b(3000, '\0');
                                                        for (int i = 0; i < 3000; ++i)
                                                            b[i] = char((i * 7) & 255);
                                                        return b;
                                                    }()),
                               8, 16, QLatin1Char('0'));
    QVERIFY2(before.contains(q), qPrintable(QStringList(before.begin(), before.end()).join(u' ')));

    QSet<QString> expected = before;
    try {
        auto archive = ZipFiles::openAsZipArchive(zip);
        if (save) {
            writeFile(path("src/n.txt"), "next");
            archive->addChild(path("src/n.txt"));
            expected.insert(QStringLiteral("n.txt:%1").arg(ZipArchive::z_getCRC(0, "next"), 8, 16, QLatin1Char('0')));
            archive = ZipFiles::openAsZipArchive(zip);
            const QString removed = archive->compact();
            QVERIFY2(removed.isEmpty(), qPrintable(removed));
        } else {
            for (const auto &child : archive->getChildren()) {
                if (child->getName() == "b.txt")
                    child->deleteItem();
            }
            for (const QString &entry : before) {
                if (entry.startsWith("b.txt:"))
                    expected.remove(entry);
            }
        }
    } catch (const ArchiveError &e) {
        QFAIL(qPrintable(e.message()));
    }
    // The folder record itself now reads intact too.
    expected.insert(QStringLiteral("sub/:00000000"));
    const PythonView after = pythonReads(files).value("articlefiles.zip");
    QVERIFY2(after.clean && after.intact == expected,
             qPrintable(QStringList(after.intact.begin(), after.intact.end()).join(u' ')));
    PEERS_ACCEPT(zip);
    QVERIFY(folderRecords(zip).value(0).startsWith("sub/ (2010, 3, 4, 5, 6, 8) 0x41ed0010 3"));
}

namespace {

// Whether another process waits for a lock on file: one blocked in flock
// shows its pid behind "->" in /proc/locks; one that tries the lock again
// and again holds the file open meanwhile (while this one holds the lock,
// it cannot be past its wait).
bool waitsForALock(qint64 pid, const QString &file)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() > 5 && words[1] == "->" && words[5] == QByteArray::number(pid))
            return true;
    }
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target);
        if (n > 0 && QFile::decodeName(QByteArray(target, n)) == file)
            return true;
    }
    return false;
}

// Runs this test program as a second program that makes one write to an
// archive through the library (see archiveChild).
// strace: the program runs under strace with these arguments.
void startSecondProgram(QProcess &process, const QString &operation, const QString &zip, const QString &file = {},
                        const QStringList &strace = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORNA_ARCHIVE_CHILD", operation);
    env.insert("VORNA_ARCHIVE_ZIP", zip);
    env.insert("VORNA_ARCHIVE_FILE", file);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (strace.isEmpty())
        process.start(QCoreApplication::applicationFilePath(), {});
    else
        process.start("strace", strace + QStringList{QCoreApplication::applicationFilePath()});
}

} // namespace

void TestArchive::writesOfTwoProgramsTakeTurns_data()
{
    QTest::addColumn<bool>("deletion"); // the first program deletes an entry; else it compacts (a save)
    QTest::newRow("compaction of a save") << false;
    QTest::newRow("deletion") << true;
}

// One program copies the archive (the compaction every save makes, or a
// deletion) while a second one adds an attachment: the second one's addition
// is in the archive afterwards, with every entry the first one kept.
void TestArchive::writesOfTwoProgramsTakeTurns()
{
    QFETCH(bool, deletion);
    const QString files = path("article/files");
    QDir().mkpath(files);
    fourAdditions(files, 300000);
    const QString zip = files + "/articlefiles.zip";
    QVERIFY(QFile::rename(files + "/four.zip", zip));
    for (const char *name : {"a.txt", "b.txt", "c.bin", "d.txt"})
        QVERIFY(QFile::remove(files + u'/' + QLatin1String(name)));
    writeFile(path("src/n.txt"), "next");

    const auto archive = ZipFiles::openAsZipArchive(zip);
    archive->setCompressionOptions({ZipFiles::CompressionMethod::Stored, ZipFiles::DeflateLevel::Normal, 4096});
    QProcess second;
    bool started = false;
    Recorder monitor;
    monitor.onFirst = [&] {
        startSecondProgram(second, "add", zip, path("src/n.txt"));
        started = second.waitForStarted(10000);
        // Until the second program has made its addition or waits for this one.
        for (int i = 0;
             started && i < 60000 && second.state() == QProcess::Running && !waitsForALock(second.processId(), zip);
             ++i)
            QThread::msleep(1);
    };
    try {
        if (deletion)
            archive->getChildren().at(1)->deleteItem(&monitor);
        else
            QVERIFY(archive->compact(&monitor).isEmpty());
    } catch (const ArchiveError &e) {
        QFAIL(qPrintable(e.message()));
    }
    QVERIFY(started);
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(second.readAll()).trimmed(), QStringLiteral("added"));
    QStringList expected{"a.txt", "b.txt", "c.bin", "d.txt", "n.txt"};
    if (deletion)
        expected.removeAll("b.txt");
    QStringList listed = zipNames(zip);
    listed.sort();
    QCOMPARE(listed, expected);
    QCOMPARE(unzipped(zip, "n.txt"), QByteArray("next"));
    QCOMPARE(unzipped(zip, "c.bin"), pattern(300000, 3));
    PEERS_ACCEPT(zip);
}

void TestArchive::linkedArchiveStaysALink_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("first addition") << QStringLiteral("first addition");
    QTest::newRow("compaction of a save") << QStringLiteral("compaction");
    QTest::newRow("deletion") << QStringLiteral("deletion");
}

// The archive's name is a link to an archive elsewhere: every write keeps the
// link and writes the file it names, leaving nothing else in either folder.
void TestArchive::linkedArchiveStaysALink()
{
    QFETCH(QString, write);
    const QString files = path("article/files");
    const QString elsewhere = path("elsewhere");
    QDir().mkpath(files);
    QDir().mkpath(elsewhere);
    const QString target = elsewhere + "/shared.zip";
    QStringList expected;
    if (write == "first addition") {
        writeFile(target, endRecord(0, 0, 0));
        expected = QStringList{"n.txt"};
    } else {
        fourAdditions(elsewhere, 1000);
        QVERIFY(QFile::rename(elsewhere + "/four.zip", target));
        for (const char *name : {"a.txt", "b.txt", "c.bin", "d.txt"})
            QVERIFY(QFile::remove(elsewhere + u'/' + QLatin1String(name)));
        expected = QStringList{"a.txt", "b.txt", "c.bin", "d.txt"};
    }
    const QString zip = files + "/articlefiles.zip";
    QVERIFY(QFile::link(target, zip));
    writeFile(path("src/n.txt"), "next");
    try {
        const auto archive = ZipFiles::openAsZipArchive(zip);
        if (write == "first addition") {
            archive->addChild(path("src/n.txt"));
        } else if (write == "compaction") {
            QVERIFY(archive->compact().isEmpty());
        } else {
            archive->getChildren().at(1)->deleteItem();
            expected.removeAll("b.txt");
        }
    } catch (const ArchiveError &e) {
        QFAIL(qPrintable(e.message()));
    }
    QVERIFY2(QFileInfo(zip).isSymLink(), "the link was replaced");
    QCOMPARE(QFileInfo(zip).symLinkTarget(), target);
    QCOMPARE(filesIn(files), QStringList{"articlefiles.zip"});
    QCOMPARE(filesIn(elsewhere), QStringList{"shared.zip"});
    QStringList listed = zipNames(target);
    listed.sort();
    QCOMPARE(listed, expected);
    PEERS_ACCEPT(target);
}

void TestArchive::replacementsReachTheDisk_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("existing"); // the archive holds four entries; else there is none yet
    QTest::addColumn<bool>("inPlace");  // the write changes the file itself
    QTest::newRow("first addition") << QStringLiteral("add") << false << false;
    QTest::newRow("compaction of a save") << QStringLiteral("compact") << true << false;
    QTest::newRow("deletion") << QStringLiteral("delete") << true << false;
    QTest::newRow("later addition") << QStringLiteral("add") << true << true;
    QTest::newRow("deletion of all entries") << QStringLiteral("delete all") << true << false;
}

// Every file a write renames into the archive's place is on the disk before
// the rename (fsync of the file) and the rename after it (fsync of the
// folder); a write in place is on the disk before the write is said to be
// made (fsync of the archive after its last write): seen with strace on a
// second program that makes the write.
void TestArchive::replacementsReachTheDisk()
{
    QFETCH(QString, write);
    QFETCH(bool, existing);
    QFETCH(bool, inPlace);
    const QString files = path("article/files");
    QDir().mkpath(files);
    const QString zip = files + "/articlefiles.zip";
    if (existing) {
        fourAdditions(files, 1000);
        QVERIFY(QFile::rename(files + "/four.zip", zip));
    }
    writeFile(path("src/n.txt"), "next");
    QProcess traced;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORNA_ARCHIVE_CHILD", write);
    env.insert("VORNA_ARCHIVE_ZIP", zip);
    env.insert("VORNA_ARCHIVE_FILE", path("src/n.txt"));
    traced.setProcessEnvironment(env);
    traced.setStandardOutputFile(path("child.txt"));
    const QString log = path("strace.txt");
    traced.start("strace", {"-f", "-y", "-o", log, "-e",
                            "trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat,write,pwrite64,ftruncate",
                            QCoreApplication::applicationFilePath()});
    QVERIFY2(traced.waitForStarted(10000), "could not start strace (is it installed?)");
    QVERIFY(traced.waitForFinished(60000));
    QCOMPARE(traced.exitCode(), 0);
    QVERIFY2(readAll(path("child.txt")).startsWith("added") || readAll(path("child.txt")).startsWith("compacted")
                 || readAll(path("child.txt")).startsWith("deleted"),
             readAll(path("child.txt")).constData());

    const QList<QByteArray> lines = readAll(log).split('\n');
    const QRegularExpression renamed(QString::fromLatin1(
        R"re(rename(?:at2?)?\((?:AT_FDCWD(?:<[^>]*>)?, )?"([^"]+)", (?:AT_FDCWD(?:<[^>]*>)?, )?"([^"]+)")re"));
    const QRegularExpression synced(QString::fromLatin1(R"re(f(?:data)?sync\(\d+<([^>]*)>\)\s*=\s*0)re"));
    int renames = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch r = renamed.match(QString::fromUtf8(lines[i]));
        if (!r.hasMatch() || r.captured(2) != zip)
            continue;
        ++renames;
        bool before = false;
        for (qsizetype k = i - 1; k >= 0 && !before; --k) {
            const QRegularExpressionMatch f = synced.match(QString::fromUtf8(lines[k]));
            before = f.hasMatch() && f.captured(1) == r.captured(1);
        }
        bool after = false;
        for (qsizetype k = i + 1; k < lines.size() && !after; ++k) {
            const QRegularExpressionMatch f = synced.match(QString::fromUtf8(lines[k]));
            after = f.hasMatch() && f.captured(1) == files;
        }
        QVERIFY2(before, qPrintable("the new file was not on the disk before its rename: " + lines[i]));
        QVERIFY2(after, qPrintable("the folder was not synced after the rename: " + lines[i]));
    }
    QCOMPARE(renames, inPlace ? 0 : 1);
    if (!inPlace)
        return;
    const QRegularExpression wrote(QString::fromLatin1(R"re(\b(?:write|pwrite64|ftruncate)\(\d+<([^>]*)>)re"));
    qsizetype lastWrite = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch w = wrote.match(QString::fromUtf8(lines[i]));
        if (w.hasMatch() && w.captured(1) == zip)
            lastWrite = i;
    }
    QVERIFY2(lastWrite >= 0, "the archive was not written in place");
    bool onDisk = false;
    for (qsizetype k = lastWrite + 1; k < lines.size() && !onDisk; ++k) {
        const QRegularExpressionMatch f = synced.match(QString::fromUtf8(lines[k]));
        onDisk = f.hasMatch() && f.captured(1) == zip;
    }
    QVERIFY2(onDisk, qPrintable("the archive was not synced after its last write: " + lines[lastWrite]));
}

void TestArchive::deletionStoppedAtEveryStepLeavesAnArchive_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QStringList>("after"); // the entries the deletion leaves
    QTest::newRow("deletion of all entries") << QStringLiteral("delete all") << QStringList();
    QTest::newRow("deletion of the last entry") << QStringLiteral("delete last")
                                                << QStringList{"a.txt", "b.txt", "c.txt"};
}

// A second program deleting from the archive is killed at every call of its
// write that changes a file or puts it on the disk (strace kills it on entry
// to the n-th write, pwrite64, ftruncate, fsync, fdatasync or rename, for
// every n the whole write makes), as a kill or a power cut stops it there:
// what it leaves opens, with the entries it had or those the deletion leaves.
void TestArchive::deletionStoppedAtEveryStepLeavesAnArchive()
{
    QFETCH(QString, write);
    QFETCH(QStringList, after);
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    QDir().mkpath(files);
    QCOMPARE(runPeer(python(), {"-c",
                                "import sys,zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                "    for n in 'abcd': z.writestr(n + '.txt', n * 5000)",
                                zip})
                 .exitCode,
             0);
    const QByteArray original = readAll(zip);
    const QStringList before{"a.txt", "b.txt", "c.txt", "d.txt"};
    const QStringList calls{"write", "pwrite64", "ftruncate", "fsync", "fdatasync", "rename", "renameat", "renameat2"};

    // the whole write, its calls counted
    const QString log = path("strace.txt");
    QProcess whole;
    startSecondProgram(whole, write, zip, {}, {"-f", "-o", log, "-e", "trace=" + calls.join(',')});
    QVERIFY2(whole.waitForStarted(10000), "could not start strace (is it installed?)");
    QVERIFY(whole.waitForFinished(60000));
    QVERIFY2(whole.readAll().startsWith("deleted"), "the deletion was not made");
    QHash<QString, int> made;
    const QRegularExpression call("^(?:\\d+ +)?(" + calls.join('|') + ")\\(");
    for (const QByteArray &line : readAll(log).split('\n')) {
        const QRegularExpressionMatch m = call.match(QString::fromUtf8(line));
        if (m.hasMatch())
            ++made[m.captured(1)];
    }
    QVERIFY2(made.value("ftruncate") + made.value("rename") + made.value("renameat") + made.value("renameat2") > 0,
             "the deletion changed no file");

    int stops = 0;
    for (const QString &name : calls) {
        for (int n = 1; n <= made.value(name); ++n) {
            QVERIFY(QDir(files).removeRecursively());
            QVERIFY(QDir().mkpath(files));
            writeFile(zip, original);
            QProcess stopped;
            startSecondProgram(stopped, write, zip, {},
                               {"-f", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                                QStringLiteral("inject=%1:signal=KILL:when=%2").arg(name).arg(n)});
            QVERIFY(stopped.waitForStarted(10000));
            QVERIFY(stopped.waitForFinished(60000));
            ++stops;
            const QString step = QStringLiteral("killed at %1 number %2").arg(name).arg(n);
            QStringList listed;
            try {
                for (const ZipItem::Ptr &e : ZipFiles::openAsZipArchive(zip)->getChildren())
                    listed << e->getName();
            } catch (const ArchiveError &e) {
                QFAIL(qPrintable(step + ": the archive does not open: " + e.message()));
            }
            listed.sort();
            QVERIFY2(listed == before || listed == after,
                     qPrintable(step + ": the archive lists " + listed.join(", ")));
        }
    }
    QVERIFY(stops > 0);
}

void TestArchive::staleViewNeverWritten_data()
{
    // how the other program writes: a new file put in the archive's place;
    // the file itself; the file itself, its modification time then put back
    // as tools that keep times do
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("write");
    for (const char *how : {"replaced", "rewritten in place", "rewritten in place, its time put back"}) {
        for (const char *write : {"add", "delete", "delete last", "delete all", "compact", "upload"})
            QTest::addRow("%s, %s", how, write) << QString::fromLatin1(how) << QString::fromLatin1(write);
    }
}

// The window keeps the archive open (a.txt, c.txt) while another program (a
// second instance, the user's own zip tool) deletes a.txt and adds b.txt of
// the same size, so the file has its old length again. No write goes
// through the old view: it is refused with a message saying what happened,
// and the other program's archive stays byte for byte. The upload's
// compaction reads the file as it is instead.
void TestArchive::staleViewNeverWritten()
{
    QFETCH(QString, how);
    const bool inPlace = how != "replaced";
    QFETCH(QString, write);
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    const QByteArray mine = twoAdditions(files, "a.txt", "alpha");
    const QByteArray theirs = twoAdditions(path("other"), "b.txt", "bravo");
    QCOMPARE(theirs.size(), mine.size());
    QVERIFY(theirs != mine);
    writeFile(path("src/z.txt"), "zulu");
    std::shared_ptr<ZipArchive> archive = ZipFiles::openAsZipArchive(zip);
    struct stat old { };
    QCOMPARE(::stat(QFile::encodeName(zip).constData(), &old), 0);
    if (inPlace) {
        QFile f(zip);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(theirs), theirs.size());
        if (how == "rewritten in place") {
            QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)), QFileDevice::FileModificationTime));
        } else {
            f.close();
            const struct timespec times[2] = {old.st_atim, old.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(zip).constData(), times, 0), 0);
        }
    } else {
        writeFile(zip + ".new", theirs);
        QCOMPARE(::rename(QFile::encodeName(zip + ".new").constData(), QFile::encodeName(zip).constData()), 0);
    }
    struct stat now { };
    QCOMPARE(::stat(QFile::encodeName(zip).constData(), &now), 0);
    QCOMPARE(now.st_size, old.st_size);
    QCOMPARE(now.st_ino == old.st_ino, inPlace);
    if (how == "rewritten in place, its time put back")
        QVERIFY(now.st_mtim.tv_sec == old.st_mtim.tv_sec && now.st_mtim.tv_nsec == old.st_mtim.tv_nsec);

    QString error;
    ArchiveError::Kind kind = ArchiveError::Kind::Refused;
    const bool refused = takeRoad(write, zip, path("src/z.txt"), archive, &error, &kind);
    QCOMPARE(kind, write == "upload" ? ArchiveError::Kind::Refused : ArchiveError::Kind::Changed);
    if (write == "upload")
        QVERIFY2(!refused, qPrintable(error));
    if (write == "upload") {
        // read anew: the directory b.txt's addition left behind is gone, the entries stay
        QVERIFY2(readAll(zip).size() < theirs.size(), "the upload's compaction did not read the file as it is");
        QStringList listed = zipNames(zip);
        listed.sort();
        QCOMPARE(listed, (QStringList{"b.txt", "c.txt"}));
        QCOMPARE(unzipped(zip, "b.txt"), QByteArray("bravo"));
        PEERS_ACCEPT(zip);
        return;
    }
    QVERIFY2(refused, qPrintable("a write went through the view of a file another program had changed: " + error));
    QVERIFY2(error.contains("was changed on disk") && error.contains(QDir::toNativeSeparators(zip)), qPrintable(error));
    QVERIFY(readAll(zip) == theirs);
    QCOMPARE(filesIn(files), QStringList{"articlefiles.zip"});
}

void TestArchive::linkToWhatIsNoArchiveRefused_data()
{
    QTest::addColumn<QString>("kind"); // what the archive's name is a link to
    QTest::addColumn<QString>("road");
    for (const char *kind : {"device", "pipe", "nothing"}) {
        for (const char *road : {"open", "first addition", "add", "delete", "delete all", "compact", "check", "upload"})
            QTest::addRow("%s, %s", kind, road) << QString::fromLatin1(kind) << QString::fromLatin1(road);
    }
}

// The archive's name is a link to a character device, a pipe or nothing (put
// there after the window opened the archive, or before it made one, or
// before the open): every
// road is refused at once with a message naming the link; the link, the
// device and the pipe stay as they are, nothing waits, and no file is made.
// A link to nothing opens as an empty archive, as a missing file does.
void TestArchive::linkToWhatIsNoArchiveRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, road);
    const QString files = path("article/files");
    const QString special = path("special");
    QDir().mkpath(files);
    QDir().mkpath(special);
    const QString zip = files + "/articlefiles.zip";
    QString target = special + "/" + kind;
    if (kind == "device") {
        // a node of its own, like /dev/null (which is taken where nodes cannot be made)
        if (::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            target = QStringLiteral("/dev/null");
    } else if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0666), 0);
    }
    const QStringList specialBefore = filesIn(special);
    writeFile(path("src/z.txt"), "zulu");

    std::shared_ptr<ZipArchive> archive;
    if (road == "first addition") {
        // the window opened the article while it had no archive yet
        archive = ZipFiles::openAsZipArchive(zip);
        QVERIFY(archive->getChildren().isEmpty());
    } else if (road != "open" && road != "check" && road != "upload") {
        // the window opened the archive while the link named one
        twoAdditions(path("elsewhere"), "a.txt", "alpha");
        QVERIFY(QFile::link(path("elsewhere/articlefiles.zip"), zip));
        archive = ZipFiles::openAsZipArchive(zip);
        QCOMPARE(archive->getChildren().size(), 2);
        QVERIFY(QFile::remove(zip));
    }
    QVERIFY(QFile::link(target, zip));

    const Watchdog openEnd([&target, kind] {
        if (kind != "pipe")
            return;
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
    QElapsedTimer timer;
    timer.start();
    QString error;
    const bool refused = takeRoad(road, zip, path("src/z.txt"), archive, &error);
    const qint64 took = timer.elapsed();
    QVERIFY2(took < 2000, qPrintable(QStringLiteral("waited %1 ms").arg(took)));
    if (kind == "nothing" && road == "open") {
        QVERIFY2(!refused, qPrintable(error));
        QVERIFY(archive->getChildren().isEmpty());
    } else {
        QVERIFY2(refused, qPrintable("not refused: " + error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(zip)), qPrintable(error));
    }
    QVERIFY2(QFileInfo(zip).isSymLink(), "the link was replaced");
    QCOMPARE(QFileInfo(zip).symLinkTarget(), target);
    QCOMPARE(filesIn(files), QStringList{"articlefiles.zip"});
    QCOMPARE(filesIn(special), specialBefore);
    struct stat st { };
    if (kind == "nothing") {
        QVERIFY(!QFileInfo::exists(target));
    } else {
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &st), 0);
        QVERIFY2(kind == "device" ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode), "the device or pipe was replaced");
    }
}

void TestArchive::lockOfAnotherProgramWaitedForBriefly_data()
{
    QTest::addColumn<QString>("road");
    for (const char *road : {"open", "check", "upload", "add", "delete", "delete all", "compact"})
        QTest::newRow(road) << QString::fromLatin1(road);
}

// Another running program took the archive for its write and was stopped
// there. Every road waits a few seconds for it, no more, then says that
// another program is writing the attachments; the file stays as it is.
void TestArchive::lockOfAnotherProgramWaitedForBriefly()
{
    QFETCH(QString, road);
    const QString files = path("article/files");
    const QString zip = files + "/articlefiles.zip";
    const QByteArray before = twoAdditions(files, "a.txt", "alpha");
    writeFile(path("src/z.txt"), "zulu");
    std::shared_ptr<ZipArchive> archive;
    if (road != "open" && road != "check" && road != "upload")
        archive = ZipFiles::openAsZipArchive(zip);

    QProcess holder;
    startSecondProgram(holder, "hold", zip);
    QVERIFY(holder.waitForStarted(10000));
    const qint64 pid = holder.processId();
    const auto end = qScopeGuard([&holder, pid] {
        ::kill(pid, SIGKILL);
        holder.waitForFinished(10000);
    });
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    const Watchdog letGo([pid] { ::kill(pid, SIGKILL); });

    QElapsedTimer timer;
    timer.start();
    QString error;
    ArchiveError::Kind kind = ArchiveError::Kind::Busy;
    const bool refused = takeRoad(road, zip, path("src/z.txt"), archive, &error, &kind);
    QCOMPARE(kind, ArchiveError::Kind::Busy);
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= 2500 && took < 6000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    QVERIFY2(refused, qPrintable("not refused: " + error));
    QVERIFY2(error.contains("Another running program is writing the attachments")
                 && error.contains(QDir::toNativeSeparators(zip)),
             qPrintable(error));
    QVERIFY(readAll(zip) == before);
    QCOMPARE(filesIn(files), QStringList{"articlefiles.zip"});
    if (!archive)
        return;
    // the window's list, refreshed after the refusal, shows the size at once
    timer.restart();
    QCOMPARE(ZipFiles::liveBytes(zip), qint64(archive->liveBytes()));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QStringLiteral("took %1 ms").arg(timer.elapsed())));
}

// On a file system that cannot rename with RENAME_NOREPLACE, another program
// makes its archive just as the first addition puts its new file in place:
// the addition is refused, saying so, and the other program's archive stays.
void TestArchive::firstAdditionKeepsAnArchiveMadeMeanwhile()
{
    const QString files = path("article/files");
    QDir().mkpath(files);
    const QString zip = files + "/articlefiles.zip";
    const QByteArray theirs = twoAdditions(path("other"), "b.txt", "bravo");
    writeFile(path("src/n.txt"), "next");
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORNA_ARCHIVE_CHILD", "add");
    env.insert("VORNA_ARCHIVE_ZIP", zip);
    env.insert("VORNA_ARCHIVE_FILE", path("src/n.txt"));
    env.insert("LD_PRELOAD", QStringLiteral(VORNA_RENAME_RACE));
    env.insert("VORNA_RACE_TARGET", zip);
    env.insert("VORNA_RACE_BYTES", path("other/articlefiles.zip"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(second.waitForFinished(60000));
    const QByteArray said = second.readAll();
    QVERIFY2(second.exitCode() == 1 && said.contains("was changed on disk"), said.constData());
    QVERIFY(readAll(zip) == theirs);
    QCOMPARE(filesIn(files), QStringList{"articlefiles.zip"});
}

namespace {

// The second program of the tests above: one write to the archive, then
// what came of it on standard output.
int archiveChild()
{
    const QString operation = qEnvironmentVariable("VORNA_ARCHIVE_CHILD");
    const QString zip = qEnvironmentVariable("VORNA_ARCHIVE_ZIP");
    QTextStream out(stdout);
    if (operation == "hold") {
        // A program that took the archive for its write and was stopped there.
        const int fd = ::open(QFile::encodeName(zip).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return 1;
        out << "held\n";
        out.flush();
        std::fflush(stdout);
        ::raise(SIGSTOP);
        return 0;
    }
    try {
        const auto archive = ZipFiles::openAsZipArchive(zip);
        if (operation == "add") {
            archive->addChild(qEnvironmentVariable("VORNA_ARCHIVE_FILE"));
            out << "added\n";
        } else if (operation == "compact") {
            out << "compacted " << archive->compact() << '\n';
        } else if (operation == "delete all") {
            archive->deleteItem();
            out << "deleted\n";
        } else if (operation == "delete last") {
            archive->getChildren().last()->deleteItem();
            out << "deleted\n";
        } else {
            archive->getChildren().at(1)->deleteItem();
            out << "deleted\n";
        }
    } catch (const ArchiveError &e) {
        out << e.message() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("VORNA_ARCHIVE_CHILD")) {
        QCoreApplication application(argc, argv);
        return archiveChild();
    }
    QCoreApplication application(argc, argv);
    TestArchive test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_archive.moc"
