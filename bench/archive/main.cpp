// Speed and memory of the attachment archive against its peers: zlib's
// crc32() in this process, and Info-ZIP's zip and unzip as whole processes
// next to this program's archive code run as a whole process of its own
// (this executable in a child mode), the way a user compares two programs.
// Our writes put the archive on the disk before they end; zip's are followed
// by sync(1) of the archive and its folder in the same timed process.
// Medians of seven alternating rounds (the peer first in every other one),
// their spread, and each process's peak memory from the kernel (wait4).
//
//   bench_archive            the figures
//   bench_archive --quick    small inputs, one round, no goal judged
#include "archiveerror.h"
#include "rounds.h"
#include "ziparchive.h"
#include "zipcodec.h"
#include "zipfiles.h"
#include "zipitem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include "../common/measures.h"
#include "../common/rounds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

void writeRandomFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::exit(1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - done);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        f.write(block.constData(), n);
        done += n;
    }
}

// Each entry that has a record of its own under node, in the archive's order.
void listEntries(const ZipItem &node, QByteArray &out, quint64 &bytes, quint64 &count)
{
    for (const ZipItem::Ptr &child : node.getChildren()) {
        if (child->ownsRecord()) {
            const quint64 length = child->isDirectory() ? 0 : child->getUncompressedSize();
            char line[64];
            std::snprintf(line, sizeof line, "%9llu  ", static_cast<unsigned long long>(length));
            out += line;
            out += child->getModified().toString(QStringLiteral("yyyy-MM-dd hh:mm")).toLatin1();
            out += "   ";
            out += child->getPath().toUtf8();
            out += '\n';
            bytes += length;
            ++count;
        }
        if (child->isDirectory())
            listEntries(*child, out, bytes, count);
    }
}

// The archive's listing as unzip -l writes it, to standard output.
void writeListing(const char *name, const ZipArchive &archive)
{
    QByteArray out = QByteArray("Archive:  ") + name + "\n  Length      Date    Time    Name\n"
                     "---------  ---------- -----   ----\n";
    quint64 bytes = 0, count = 0;
    listEntries(archive, out, bytes, count);
    char footer[128];
    std::snprintf(footer, sizeof footer, "---------                     -------\n%9llu                     %llu file%s\n",
                  static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(count),
                  count == 1 ? "" : "s");
    out += footer;
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

// Child modes: what the editor's attachment list does, as a process of its own.
int child(int argc, char **argv)
{
    const std::string mode = argv[1];
    const QString zip = QString::fromLocal8Bit(argv[2]);
    try {
        if (mode == "--add" && argc >= 4) {
            ZipFiles::createAsZipArchive(zip)->addChild(QString::fromLocal8Bit(argv[3]));
            return 0;
        }
        if (mode == "--open" && argc >= 4) {
            // the archive's one folder and its entries, as the list shows them,
            // written out as unzip -l lists them
            const auto archive = ZipFiles::openAsZipArchive(zip);
            const qsizetype entries = archive->getChildren().first()->getChildren().size();
            writeListing(argv[2], *archive);
            return entries == QByteArray(argv[3]).toLongLong() ? 0 : 2;
        }
        if (mode == "--delete") {
            const auto archive = ZipFiles::openAsZipArchive(zip);
            archive->getChildren().first()->getChildren().first()->deleteItem();
            return 0;
        }
    } catch (const ArchiveError &e) {
        std::fprintf(stderr, "bench_archive %s: %s\n", mode.c_str(), e.what());
        return 3;
    }
    return 4;
}

// Empty when unzip tests the archive sound and lists exactly names (in this
// order), else what is wrong.
QString checkArchive(const QString &unzip, const QString &zip, const QStringList &names)
{
    QProcess test;
    test.start(unzip, {QStringLiteral("-tqq"), zip});
    if (!test.waitForFinished(120000) || test.exitStatus() != QProcess::NormalExit || test.exitCode() != 0)
        return QStringLiteral("unzip -t finds %1 unsound: %2").arg(zip, QString::fromLocal8Bit(test.readAll()));
    QProcess list;
    list.start(unzip, {QStringLiteral("-Z1"), zip});
    list.waitForFinished(120000);
    QStringList got = QString::fromLocal8Bit(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    got.removeIf([](const QString &n) { return n.endsWith(u'/'); }); // folder entries
    if (got != names)
        return QStringLiteral("%1 holds %2 files (%3 ...), not %4 (%5 ...)")
            .arg(zip)
            .arg(got.size())
            .arg(got.value(0))
            .arg(names.size())
            .arg(names.value(0));
    return QString();
}

// Ends the benchmark when a side's archive is not what the work should leave.
bench::Run checked(const bench::Run &run, const QString &unzip, const QString &zip, const QStringList &names)
{
    const QString wrong = run.ok ? checkArchive(unzip, zip, names) : QStringLiteral("the process failed");
    if (!wrong.isEmpty()) {
        std::fprintf(stderr, "bench_archive: %s\n", qPrintable(wrong));
        std::exit(1);
    }
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strncmp(argv[1], "--", 2) == 0 && std::strcmp(argv[1], "--quick") != 0)
        return child(argc, argv);
    const bool quick = bench::takeQuick(argc, argv);
    bench::startLauncher();
    QCoreApplication app(argc, argv);
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (zip.isEmpty() || unzip.isEmpty()) {
        std::fprintf(stderr, "bench_archive: Info-ZIP's zip and unzip are needed (scripts/install-deps.sh)\n");
        return 1;
    }
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const int rounds = quick ? 1 : 7;

    // 1. CRC-32 in this process, against zlib's crc32() on the same bytes.
    {
        const int mb = quick ? 4 : 256;
        QByteArray data(mb << 20, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        quint32 ours = 0;
        uLong theirs = 0;
        QList<double> tOurs, tTheirs;
        for (int r = 0; r < rounds; ++r) {
            const auto mine = [&] {
                QElapsedTimer t;
                t.start();
                ours = ZipCodec::updateCrc32(0, data.constData(), size_t(data.size()));
                tOurs << t.nsecsElapsed() / 1e6;
            };
            const auto peer = [&] {
                QElapsedTimer t;
                t.start();
                theirs = crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
                tTheirs << t.nsecsElapsed() / 1e6;
            };
            bench::inTurn(r, mine, peer);
        }
        if (ours != theirs) {
            std::fprintf(stderr, "CRC mismatch: %08x against %08lx\n", ours, theirs);
            return 1;
        }
        const auto spread = [](const QList<double> &v) {
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            return 100.0 * (*hi - *lo) / Bench::median(v);
        };
        const double ratio = Bench::median(tOurs) / Bench::median(tTheirs);
        std::printf("%sCRC-32 of %d MB: ours %.1f ms (spread %.0f%%), zlib crc32() %.1f ms (spread %.0f%%), "
                    "time ratio %.2f%s, medians of %d alternating rounds\n",
                    quick ? "quick run, no goal judged: " : "", mb, Bench::median(tOurs), spread(tOurs),
                    Bench::median(tTheirs), spread(tTheirs), ratio, bench::goalText(ratio, 1.5).c_str(), rounds);
        std::fflush(stdout);
    }

    // 2. Adding one file of 100 MB to a new archive, stored.
    {
        const qint64 size = quick ? 2ll << 20 : 100ll << 20;
        const QString source = dir + "/big.bin";
        writeRandomFile(source, size);
        const QString ourZip = dir + "/ours.zip";
        const QString theirZip = dir + "/theirs.zip";
        bench::Series o, p;
        if (!bench::alternate(
                rounds,
                [&] {
                    QFile::remove(ourZip);
                    return checked(bench::runChild({self, "--add", ourZip.toStdString(), source.toStdString()}), unzip,
                                   ourZip, {QStringLiteral("big.bin")});
                },
                [&] {
                    QFile::remove(theirZip);
                    // ours puts the archive on the disk before it ends: zip's is synced after it
                    return checked(bench::runChild(bench::thenSynced(
                                       theirZip.toStdString(), {zip.toStdString(), "-0", "-q", "-X", "-j",
                                                                theirZip.toStdString(), source.toStdString()})),
                                   unzip, theirZip, {QStringLiteral("big.bin")});
                },
                o, p))
            return 1;
        const QByteArray what = QStringLiteral("adding one %1 MB file").arg(size >> 20).toUtf8();
        bench::report(what.constData(), "zip -0 then sync", o, p, 1.3, 0, false);
        QFile::remove(source);
        QFile::remove(ourZip);
        QFile::remove(theirZip);
    }

    // 3. Opening an archive of 10,000 entries: the attachment list against
    // unzip -l, both writing the same listing to standard output (/dev/null).
    {
        const int count = quick ? 200 : 10000;
        const QString folder = dir + "/many";
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            QFile f(QStringLiteral("%1/file%2.txt").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray::number(i));
        }
        const QString zipPath = dir + "/many.zip";
        ZipFiles::createAsZipArchive(zipPath)->addChild(folder);
        {
            // once, unmeasured: both write the same listing
            const auto listing = [](const QString &program, const QStringList &args) {
                QProcess p;
                p.start(program, args);
                const bool ran = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
                return ran ? p.readAllStandardOutput() : QByteArray();
            };
            const QByteArray ours = listing(QString::fromStdString(self), {QStringLiteral("--open"), zipPath, QString::number(count)});
            const QByteArray theirs = listing(unzip, {QStringLiteral("-l"), zipPath});
            if (ours.isEmpty() || ours != theirs) {
                std::fprintf(stderr, "bench_archive: our listing differs from unzip -l's:\n--- ours:\n%s--- unzip -l:\n%s",
                             ours.left(600).constData(), theirs.left(600).constData());
                return 1;
            }
        }
        bench::Series o, p;
        if (!bench::alternate(
                rounds,
                [&] {
                    return bench::runChild({self, "--open", zipPath.toStdString(), std::to_string(count)});
                },
                [&] {
                    return bench::runChild({unzip.toStdString(), "-l", zipPath.toStdString()});
                },
                o, p))
            return 1;
        const QByteArray what = QStringLiteral("opening an archive of %1 entries").arg(count).toUtf8();
        bench::report(what.constData(), "unzip -l", o, p, 1.0, 0, false);
    }

    // 4. Deleting the first of 100 entries of 1 MB: the attachment list
    // against zip -d, each on a fresh copy of the same archive.
    {
        const int count = quick ? 10 : 100;
        const qint64 size = quick ? 64 << 10 : 1 << 20;
        const QString folder = dir + "/hundred";
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i)
            writeRandomFile(QStringLiteral("%1/part%2.bin").arg(folder).arg(i, 3, 10, QLatin1Char('0')), size);
        const QString master = dir + "/hundred.zip";
        ZipFiles::createAsZipArchive(master)->addChild(folder);
        const QString ourZip = dir + "/del-ours.zip";
        const QString theirZip = dir + "/del-theirs.zip";
        const auto copyTo = [&](const QString &to) {
            QFile::remove(to);
            QFile::copy(master, to);
        };
        // both leave the other 99 entries, sound, in their order
        QStringList left;
        for (int i = 1; i < count; ++i)
            left << QStringLiteral("hundred/part%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        bench::Series o, p;
        if (!bench::alternate(
                rounds,
                [&] {
                    copyTo(ourZip);
                    return checked(bench::runChild({self, "--delete", ourZip.toStdString()}), unzip, ourZip, left);
                },
                [&] {
                    copyTo(theirZip);
                    return checked(bench::runChild(bench::thenSynced(theirZip.toStdString(),
                                                                     {zip.toStdString(), "-q", "-d",
                                                                      theirZip.toStdString(), "hundred/part000.bin"})),
                                   unzip, theirZip, left);
                },
                o, p))
            return 1;
        const QByteArray what =
            QStringLiteral("deleting the first of %1 entries of %2 KB").arg(count).arg(size >> 10).toUtf8();
        bench::report(what.constData(), "zip -d then sync", o, p, 1.5, 0, false);
    }
    return 0;
}
