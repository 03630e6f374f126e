#include "ziparchive.h"
#include "archivetexts.h"

#include "archiveerror.h"
#include "openfile.h"
#include "progressmonitor.h"
#include "streams.h"
#include "texts.h"
#include "zipcodec.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QtEndian>

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 LocalSignature = 0x04034B50;
constexpr quint32 CentralSignature = 0x02014B50;
constexpr quint32 EndSignature = 0x06054B50;
constexpr quint32 DescriptorSignature = 0x08074B50;
constexpr quint32 Zip64LocatorSignature = 0x07064B50;
constexpr quint16 DescriptorFlag = 0x0008;
constexpr quint16 VersionNeeded = 20;
constexpr quint8 VersionMadeBy = 21;
constexpr quint8 HostSystem = 19;
constexpr quint32 ExternalAttributes = 0x81A44000;
constexpr qint64 LocalHeaderSize = 30;
constexpr qint64 CentralHeaderSize = 46;
constexpr qint64 EndRecordSize = 22;

// Whether an entry's "version needed to extract" asks for nothing this
// program does not read. Versions before 4.5 add compression methods and
// encryption only, and stored bytes are copied as they are; from 4.5 on sizes
// and offsets can lie in the extra field. Readers look at the low byte only.
bool readableVersion(quint16 versionNeeded)
{
    return (versionNeeded & 0xFF) < 45;
}

[[noreturn]] void formatError(const QString &file)
{
    throw ArchiveError(ArchiveError::Kind::Format,
                       Texts::get("ZipArchive.notAnArchive",
                                  "The file %1 is not a ZIP archive or it is damaged; it was left unchanged.")
                           .arg(QDir::toNativeSeparators(file)));
}

// An archive that needs a later version of the format than this program
// writes (ZIP64 sizes, offsets and counts, other methods of that version).
[[noreturn]] void extensionError(const QString &file)
{
    throw ArchiveError(ArchiveError::Kind::Format,
                       Texts::get("ZipArchive.laterExtension",
                                  "The archive %1 uses an extension of the ZIP format (such as ZIP64) that this "
                                  "program cannot write; it was left unchanged.")
                           .arg(QDir::toNativeSeparators(file)));
}

[[noreturn]] void limitError()
{
    throw ArchiveError(ArchiveError::Kind::Limit,
                       Texts::get("ZipArchive.tooLarge",
                                  "The archive would grow to 4 GB or more, or to more than 65,535 entries. "
                                  "Nothing was added."));
}

[[noreturn]] void refused(const char *key, const char *text, const QString &arg)
{
    throw ArchiveError(ArchiveError::Kind::Refused, Texts::get(key, text).arg(arg));
}

[[noreturn]] void changedOnDisk(const QString &file)
{
    throw ArchiveError(ArchiveError::Kind::Changed,
                       Texts::get("ZipArchive.changedOnDisk",
                                  "The archive %1 was changed on disk since it was opened; the change was not "
                                  "made.")
                           .arg(QDir::toNativeSeparators(file)));
}

[[noreturn]] void notIntact(const QString &file, const QString &entry)
{
    throw ArchiveError(ArchiveError::Kind::Refused,
                       Texts::get("ZipArchive.entryNotIntact",
                                  "The entry %1 of the archive %2 does not read intact, so the archive cannot be "
                                  "written anew without risk; it was left as it is. Deleting the attachment %1 "
                                  "lets the archive be written again.")
                           .arg(entry, QDir::toNativeSeparators(file)));
}

QByteArray encodeFileName(const QString &name)
{
    return QFile::encodeName(name);
}

// The names in a folder, in name order; throws when the folder cannot be read.
QStringList folderNames(const QString &path)
{
    DIR *dir = ::opendir(encodeFileName(path).constData());
    if (!dir)
        throw ArchiveError(ArchiveError::Kind::Io,
                           Texts::get("ZipArchive.cannotReadFolder", "The folder %1 could not be read.")
                               .arg(QDir::toNativeSeparators(path)));
    QStringList names;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray n(e->d_name);
        if (n == "." || n == "..")
            continue;
        names.append(QFile::decodeName(n));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void put16(QByteArray &b, quint16 v)
{
    char buf[2];
    qToLittleEndian(v, buf);
    b.append(buf, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char buf[4];
    qToLittleEndian(v, buf);
    b.append(buf, 4);
}

bool isPlainAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Name and comment bytes of a new entry: plain ASCII as it is, anything else in
// UTF-8 announced by flag bit 11 (readers take unflagged bytes for code page 437
// or for the local 8-bit encoding, and the two disagree).
void encodeNew(const QString &path, const QString &comment, QByteArray &name, QByteArray &commentBytes, quint16 &flags)
{
    if (isPlainAscii(path) && isPlainAscii(comment)) {
        name = path.toLatin1();
        commentBytes = comment.toLatin1();
        flags = 0;
    } else {
        name = path.toUtf8();
        commentBytes = comment.toUtf8();
        flags = ZipCodec::Utf8Flag;
    }
}

class ProgressHolder
{
public:
    ProgressHolder(quint64 total, ProgressMonitor *monitor)
    {
        if (monitor)
            m_progress.emplace(total, monitor);
    }
    ZipProgress *get() { return m_progress ? &*m_progress : nullptr; }
    void finish()
    {
        if (m_progress)
            m_progress->increment(1);
    }

private:
    std::optional<ZipProgress> m_progress;
};

// The file the archive's name leads to: the archive itself, or the file a
// link there names (a write replaces that file and keeps the link).
QString targetOf(const QString &file)
{
    const QByteArray name = encodeFileName(file);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return file;
    char *resolved = ::realpath(name.constData(), nullptr);
    if (!resolved)
        return file;
    const QString target = QFile::decodeName(resolved);
    ::free(resolved);
    return target;
}

// The archive's name leads to a regular file, or to nothing at all (no
// archive yet); anything else is refused before it is opened: a pipe would
// keep the open waiting, a device would be written over, and a link to
// nothing would be replaced by a file of its own.
void checkRegular(const QString &file)
{
    const QByteArray name = encodeFileName(file);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return; // nothing there yet, or nothing to look at: the open says why
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(name.constData(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            throw ArchiveError(ArchiveError::Kind::Io,
                               ArchiveTexts::cannotOpen().arg(QDir::toNativeSeparators(file),
                                                              QString::fromLocal8Bit(strerror(error))));
        throw ArchiveError(ArchiveError::Kind::Refused,
                           Texts::get("ZipArchive.linkToNothing",
                                      "The archive %1 is a link to %2, which does not exist; nothing was written.")
                               .arg(QDir::toNativeSeparators(file),
                                    QDir::toNativeSeparators(QFileInfo(file).symLinkTarget())));
    }
    if (S_ISREG(st.st_mode))
        return;
    if (S_ISDIR(st.st_mode))
        throw ArchiveError(ArchiveError::Kind::Io, ArchiveTexts::isFolder().arg(QDir::toNativeSeparators(file)));
    if (!link)
        refused("ZipArchive.notRegular",
                "The archive %1 is not a regular file (it is a device, a pipe or another special file); nothing was "
                "read from it or written to it.",
                QDir::toNativeSeparators(file));
    throw ArchiveError(ArchiveError::Kind::Refused,
                       Texts::get("ZipArchive.linkNotToFile",
                                  "The archive %1 is a link to %2, which is not a regular file (a device, a pipe or "
                                  "another special file); nothing was read from it or written to it.")
                           .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(targetOf(file))));
}

// How long an operation waits for another running program's write to the
// same archive, trying every 20 ms, before it stops: as long as the article's
// own work waits for another program.
constexpr int OtherProgramWait = 3000; // ms
constexpr int OtherProgramRetry = 20;  // ms

[[noreturn]] void busy(const QString &file)
{
    throw ArchiveError(ArchiveError::Kind::Busy,
                       Texts::get("ZipArchive.busy",
                                  "Another running program is writing the attachments (%1) now; after a few "
                                  "seconds' wait the archive was left as it is. Try again once it has finished.")
                           .arg(QDir::toNativeSeparators(file)));
}

// Held from a write's first look at the archive file to its end (exclusive),
// or while the file is read (shared): writes of this and other programs to
// one archive take turns, and none reads a file that a write replaces under
// it. Taken on the file itself; a lock got on a file that a write replaced
// meanwhile is taken again on the new one. A missing file is not locked.
// Another program's hold is waited for a few seconds at most, then the
// operation stops (ArchiveError, Busy). What is no regular file is refused
// (see checkRegular).
class ArchiveLock
{
public:
    ArchiveLock(const QString &file, int operation)
    {
        checkRegular(file);
        const QDeadlineTimer deadline(OtherProgramWait);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = encodeFileName(targetOf(file));
            m_fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0)
                return;
            struct stat st;
            if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                release();
                checkRegular(file); // put there since the look above
                continue;
            }
            bool locked = false;
            for (;;) {
                if (::flock(m_fd, operation | LOCK_NB) == 0) {
                    locked = true;
                    break;
                }
                if (errno == EINTR)
                    continue;
                if (errno != EWOULDBLOCK)
                    break; // a file system without locks: the operation goes on unlocked
                if (deadline.hasExpired()) {
                    release();
                    busy(file);
                }
                QThread::msleep(OtherProgramRetry);
            }
            if (!locked || Platform::namesOpenFile(m_fd, name))
                return;
            release();
        }
    }
    ~ArchiveLock() { release(); }
    ArchiveLock(const ArchiveLock &) = delete;
    ArchiveLock &operator=(const ArchiveLock &) = delete;

private:
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// Puts a complete work file (open as fd) in the place of target: on the disk
// before the rename, and the rename on the disk after it. noReplace: target
// was missing and must still be (another program may have made it since);
// false with EEXIST when it is there.
bool replaceWith(int fd, const QString &work, const QString &target, bool noReplace)
{
    if (::fsync(fd) != 0)
        return false;
    const QByteArray from = encodeFileName(work);
    const QByteArray to = encodeFileName(target);
    if (noReplace ? !Platform::renameNoReplace(from, to) : ::rename(from.constData(), to.constData()) != 0)
        return false;
    // The new name is kept once the folder is on the disk; the archive is in
    // place whatever that sync says.
    (void)Platform::syncToDisk(encodeFileName(QFileInfo(target).absolutePath()));
    return true;
}

} // namespace

namespace {
// What a look at a file found (ZipArchive::StatInfo); ok false when the look failed.
template <class Info>
Info statInfo(bool ok, const struct stat &st)
{
    Info info;
    if (!ok)
        return info;
    info.ok = true;
    info.isFile = S_ISREG(st.st_mode);
    info.isDir = S_ISDIR(st.st_mode);
    info.size = quint64(st.st_size);
    info.dev = st.st_dev;
    info.ino = st.st_ino;
    info.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return info;
}
} // namespace

ZipArchive::StatInfo ZipArchive::z_stat(const QString &path, bool follow)
{
    struct stat st;
    const QByteArray p = encodeFileName(path);
    return statInfo<StatInfo>((follow ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) == 0, st);
}

ZipArchive::StatInfo ZipArchive::z_statOpen(int fd)
{
    struct stat st;
    return statInfo<StatInfo>(::fstat(fd, &st) == 0, st);
}

// Whether two looks saw the same file unchanged (or both saw none).
bool ZipArchive::z_sameFile(const StatInfo &a, const StatInfo &b)
{
    if (!a.ok || !b.ok)
        return a.ok == b.ok;
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.modified == b.modified;
}

// ---------------------------------------------------------------- module

namespace ZipFiles {

std::shared_ptr<ZipArchive> openAsZipArchive(const QString &file)
{
    return ZipArchive::open(file);
}

bool checkArchive(const QString &file, QString *error)
{
    return ZipArchive::check(file, error);
}

qint64 liveBytes(const QString &file)
{
    return ZipArchive::liveBytesOf(file);
}

bool prepareForUpload(const QString &file, QString *error)
{
    return ZipArchive::prepareForUpload(file, error);
}

std::shared_ptr<ZipArchive> createAsZipArchive(const QString &file)
{
    if (file.isEmpty())
        throw ArchiveError(ArchiveError::Kind::NoFile, ArchiveTexts::noFile());
    const QFileInfo info(file);
    if (info.exists() || info.isSymLink()) {
        if (info.isDir() && !info.isSymLink())
            throw ArchiveError(ArchiveError::Kind::Io, ArchiveTexts::isFolder().arg(QDir::toNativeSeparators(file)));
        if (!QFile::remove(file))
            throw ArchiveError(ArchiveError::Kind::Io,
                               Texts::get("ZipArchive.cannotDelete", "The file %1 could not be deleted.")
                                   .arg(QDir::toNativeSeparators(file)));
    }
    return ZipArchive::open(file);
}

} // namespace ZipFiles

// ---------------------------------------------------------------- opening

namespace {

// The archives this program has open, so that a compaction before an upload
// goes through the object an editor window works with (its offsets move along).
// Used from the GUI thread only.
std::vector<std::weak_ptr<ZipArchive>> &openArchives()
{
    static std::vector<std::weak_ptr<ZipArchive>> list;
    return list;
}

void remember(const std::shared_ptr<ZipArchive> &archive)
{
    auto &list = openArchives();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto &w) { return w.expired(); }), list.end());
    list.push_back(archive);
}

std::shared_ptr<ZipArchive> openedOn(const QString &absolutePath)
{
    auto &list = openArchives();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (auto archive = it->lock(); archive && archive->archiveFile() == absolutePath)
            return archive;
    }
    return nullptr;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

std::shared_ptr<ZipArchive> ZipArchive::open(const QString &file)
{
    auto archive = z_read(file);
    remember(archive);
    return archive;
}

std::shared_ptr<ZipArchive> ZipArchive::z_read(const QString &file)
{
    if (file.isEmpty())
        throw ArchiveError(ArchiveError::Kind::NoFile, ArchiveTexts::noFile());
    std::shared_ptr<ZipArchive> archive(new ZipArchive);
    archive->m_directory = true;
    archive->m_compressionOptions = ZipFiles::CompressionOptions();
    archive->m_expansionOptions = ZipFiles::ExpansionOptions();
    archive->m_file = QFileInfo(file).absoluteFilePath();
    archive->z_open();
    return archive;
}

bool ZipArchive::check(const QString &file, QString *error)
{
    try {
        checkRegular(file);
    } catch (const ArchiveError &e) {
        setError(error, e.message());
        return false;
    }
    const QFileInfo info(file);
    if (!info.isFile() || info.size() == 0) {
        setError(error, Texts::get("ZipArchive.notAnArchive",
                                   "The file %1 is not a ZIP archive or it is damaged; it was left unchanged.")
                            .arg(QDir::toNativeSeparators(file)));
        return false;
    }
    try {
        const auto archive = z_read(file);
        if (archive->m_repair.needed) {
            setError(error, archive->z_repairReason());
            return false;
        }
    } catch (const ArchiveError &e) {
        setError(error, e.message());
        return false;
    }
    return true;
}

qint64 ZipArchive::liveBytesOf(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return 0;
    try {
        // The object an editor works with answers while the file is as it
        // read it: nothing is read anew, and nothing waits for another
        // program's write that has not changed the file yet.
        if (const auto archive = openedOn(info.absoluteFilePath()); archive && archive->z_viewCurrent())
            return qint64(archive->liveBytes());
        return qint64(z_read(file)->liveBytes());
    } catch (const ArchiveError &) {
        return info.size();
    }
}

bool ZipArchive::prepareForUpload(const QString &file, QString *error)
{
    QString removed;
    try {
        const QString path = QFileInfo(file).absoluteFilePath();
        std::shared_ptr<ZipArchive> archive = openedOn(path);
        // An object whose view no longer matches the file (replaced or
        // rewritten by someone else) is not used; a fresh one reads the file
        // as it is.
        if (!archive || !QFileInfo::exists(path) || !archive->z_viewCurrent())
            archive = z_read(path);
        removed = archive->compact();
    } catch (const ArchiveError &e) {
        // Another program writes the archive now: it is not read a second time.
        if (e.kind() == ArchiveError::Kind::Busy) {
            setError(error, e.message());
            return false;
        }
        // A compaction only saves bytes: an archive that every reader reads as
        // it is goes as it is when it cannot be written (a read-only folder).
        if (check(file, nullptr)) {
            setError(error, QString());
            return true;
        }
        setError(error, e.message());
        return false;
    }
    if (!check(file, error))
        return false;
    setError(error, removed); // the archive goes; what its repair removed is told
    return true;
}

quint64 ZipArchive::z_fileLength() const
{
    const StatInfo st = z_stat(m_file, true);
    return st.ok ? st.size : 0;
}

namespace {
QByteArray readAt(FileStream &in, quint64 pos, quint64 n);
} // namespace

// Whether the file is still the one this object read or last wrote: the same
// file (device and inode), of the same length and modification time, and
// the same bytes where the directory and end record this object took lie.
// A program that rewrites the archive in place at its old length and puts
// its time back (or within the same tick of a file system that keeps whole
// seconds) still leaves another directory there.
bool ZipArchive::z_viewCurrent() const
{
    const StatInfo now = z_stat(m_file, true);
    if (!z_sameFile(now, m_seen))
        return false;
    if (!now.ok)
        return true;
    try {
        FileStream in(m_file, FileStream::Mode::ReadOnly);
        return z_directoryDigest(in) == m_seenDirectory;
    } catch (const ArchiveError &) {
        return false;
    }
}

// A digest of the directory and end record this object took, as the file
// holds them now, and of the file's length.
QByteArray ZipArchive::z_directoryDigest(FileStream &in) const
{
    const quint64 length = in.getLength();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(&length), sizeof length));
    constexpr quint64 Chunk = 1 << 20;
    const quint64 end = std::min(m_appendAt, length);
    for (quint64 at = std::min(m_cdStart, end); at < end;) {
        const QByteArray bytes = readAt(in, at, std::min(Chunk, end - at));
        if (bytes.isEmpty())
            break;
        hash.addData(bytes);
        at += quint64(bytes.size());
    }
    return hash.result();
}

// Notes the file as this object has just left it (st: its look at it).
void ZipArchive::z_noteSeen(const StatInfo &st)
{
    m_seen = st;
    m_seenDirectory.clear();
    if (!st.ok)
        return;
    try {
        FileStream in(m_file, FileStream::Mode::ReadOnly);
        m_seenDirectory = z_directoryDigest(in);
    } catch (const ArchiveError &) {
        // unreadable now: the next write's look refuses it
    }
}

// ---------------------------------------------------------------- finding the directory

namespace {

// Up to n bytes of the file from pos (fewer at its end).
QByteArray readAt(FileStream &in, quint64 pos, quint64 n)
{
    QByteArray bytes(qsizetype(n), Qt::Uninitialized);
    in.setPosition(pos);
    bytes.truncate(qsizetype(in.readSome(bytes.data(), qint64(n))));
    return bytes;
}

// The bytes of the file from one position up to a limit, read as a forward
// parse asks for them (a wrong start costs one small read, not the whole span).
class ForwardBytes
{
public:
    ForwardBytes(FileStream &in, quint64 from, quint64 to, quint64 firstRead)
        : m_in(in)
        , m_from(from)
        , m_to(to)
        , m_firstRead(std::max<quint64>(firstRead, 64))
    { }

    // The n bytes at pos, or null when they reach past the limit.
    const char *get(quint64 pos, quint64 n)
    {
        if (pos < m_from || pos + n > m_to)
            return nullptr;
        const quint64 need = pos + n - m_from;
        const quint64 have = quint64(m_bytes.size());
        if (need > have) {
            const quint64 want = std::min(std::max({need, have * 2, m_firstRead}), m_to - m_from);
            m_bytes.append(readAt(m_in, m_from + have, want - have));
            if (need > quint64(m_bytes.size()))
                return nullptr;
        }
        return m_bytes.constData() + (pos - m_from);
    }

private:
    FileStream &m_in;
    quint64 m_from;
    quint64 m_to;
    quint64 m_firstRead;
    QByteArray m_bytes;
};

} // namespace

namespace ziparchive_detail {

// The file's bytes for walks that go through it in small steps, forward (what
// lies behind an end record) or backward (old directories): a step next to
// what the last steps read reads on from there, so a walk reads each byte about
// once, and a step elsewhere reads only what it asks for.
class WalkBytes
{
public:
    explicit WalkBytes(FileStream &in)
        : m_in(in)
    { }

    // The bytes [pos, pos + n), fewer at the end of the file.
    QByteArray get(quint64 pos, quint64 n)
    {
        constexpr quint64 ReadAhead = 4096;
        constexpr quint64 Keep = 1 << 20;
        quint64 hi = m_lo + quint64(m_bytes.size());
        if (m_bytes.isEmpty() || pos + n < m_lo || pos > hi) {
            m_bytes = readAt(m_in, pos, n);
            m_lo = pos;
        } else {
            if (pos < m_lo) {
                m_bytes.prepend(readAt(m_in, pos, m_lo - pos));
                m_lo = pos;
            }
            hi = m_lo + quint64(m_bytes.size());
            if (pos + n > hi)
                m_bytes.append(readAt(m_in, hi, std::max(pos + n - hi, ReadAhead)));
            // Only the part around the walk is kept.
            if (quint64(m_bytes.size()) > 2 * Keep) {
                if (pos - m_lo >= Keep) {
                    m_bytes.remove(0, qsizetype(pos - m_lo));
                    m_lo = pos;
                } else {
                    m_bytes.truncate(qsizetype(std::max(pos + n - m_lo, Keep)));
                }
            }
        }
        return m_bytes.mid(qsizetype(pos - m_lo), qsizetype(n));
    }

private:
    FileStream &m_in;
    quint64 m_lo = 0;
    QByteArray m_bytes;
};

} // namespace ziparchive_detail

struct ZipArchive::EndRecord {
    quint64 at = 0;
    bool signature = false;
    quint16 disk = 0;
    quint16 directoryDisk = 0;
    quint16 entriesHere = 0;
    quint16 entries = 0;
    quint32 size = 0;
    quint32 offset = 0;
    quint16 commentLength = 0;
};

ZipArchive::EndRecord ZipArchive::z_endRecordAt(const char *p, quint64 at)
{
    EndRecord r;
    r.at = at;
    r.signature = qFromLittleEndian<quint32>(p) == EndSignature;
    r.disk = qFromLittleEndian<quint16>(p + 4);
    r.directoryDisk = qFromLittleEndian<quint16>(p + 6);
    r.entriesHere = qFromLittleEndian<quint16>(p + 8);
    r.entries = qFromLittleEndian<quint16>(p + 10);
    r.size = qFromLittleEndian<quint32>(p + 12);
    r.offset = qFromLittleEndian<quint32>(p + 16);
    r.commentLength = qFromLittleEndian<quint16>(p + 20);
    return r;
}

// The length of the data descriptor at pos (CRC and sizes that follow an
// entry's data, with or without a signature of their own).
static quint64 descriptorLength(FileStream &in, quint64 pos, quint64 limit)
{
    if (pos + 4 > limit)
        return 12;
    in.setPosition(pos);
    return in.readUInt32() == DescriptorSignature ? 16 : 12;
}

// A directory, read from the file, that an end record points at.
struct ZipArchive::Found {
    quint64 start = 0;       // where the directory begins
    quint64 appendAt = 0;    // behind the end record (and its comment)
    bool damagedEnd = false; // the end record has to be written anew
    std::vector<Ptr> items;
};

struct ZipArchive::Scan {
    explicit Scan(FileStream &in)
        : back(in)
    { }

    // Notes every end record that begins in [lo, hi): where it ends with its
    // comment. The file is searched in blocks, each block once.
    void findEndRecords(quint64 lo, quint64 hi)
    {
        constexpr quint64 Block = 1 << 16;
        const QByteArrayView signature("PK\x05\x06", 4);
        for (quint64 block = lo / Block; block * Block < hi; ++block) {
            if (searched.contains(block))
                continue;
            searched.insert(block);
            const quint64 from = block * Block;
            const QByteArray bytes = back.get(from, Block + EndRecordSize - 1);
            for (qsizetype at = 0;; ++at) {
                at = QByteArrayView(bytes).indexOf(signature, at);
                if (at < 0 || quint64(at) >= Block || at + EndRecordSize > bytes.size())
                    break;
                const quint64 p = from + quint64(at);
                const quint64 ends = p + EndRecordSize + qFromLittleEndian<quint16>(bytes.constData() + at + 20);
                auto &nearest = endRecordEnding[ends];
                nearest = std::max(nearest, p);
            }
        }
    }

    ziparchive_detail::WalkBytes back; // for the walks back through old directories
    // The directory that the newest intact end record names with entries in
    // it, when it cannot be read there: no older directory may stand in for it.
    std::optional<quint64> unreadableNewest;
    // Where the run of central headers that begins at a position ends (see
    // z_headersEnd), for every header start of a run walked so far.
    QHash<quint64, quint64> headersEnd;
    // Where the directory begins whose end record ends at a position, or -1.
    QHash<quint64, qint64> directoryBefore;
    // Answers of z_onlyOldDirectories, for every position its walks passed;
    // the positions they passed, and those from which a walk went to its end.
    QHash<QPair<quint64, quint64>, bool> oldDirectories;
    QSet<quint64> walkedOver;
    QSet<quint64> walkedToEnd;
    // For every place where an end record found so far ends (with its
    // comment), the nearest such end record; and the blocks searched.
    QHash<quint64, quint64> endRecordEnding;
    QSet<quint64> searched;
};

void ZipArchive::z_open()
{
    const QFileInfo info(m_file);
    if (!info.exists())
        return; // empty; the first addition creates the file
    if (info.isDir())
        throw ArchiveError(ArchiveError::Kind::Io, ArchiveTexts::isFolder().arg(QDir::toNativeSeparators(m_file)));

    // Opening only reads: whatever the file holds stays as it is until the next write.
    const ArchiveLock lock(m_file, LOCK_SH);
    // Looked at before it is read: a change made after this look shows at the next write.
    m_seen = z_stat(m_file, true);
    FileStream in(m_file, FileStream::Mode::ReadOnly);
    z_parse(in);
    // read under the same lock as the view it belongs to
    m_seenDirectory = z_directoryDigest(in);
}

void ZipArchive::z_parse(FileStream &in)
{
    const quint64 length = in.getLength();
    if (length == 0)
        return;
    if (length < quint64(EndRecordSize))
        formatError(m_file);
    // A ZIP64 end record goes in front of the end record, its locator right
    // there: its sizes, offsets and counts are where the end record's are not.
    constexpr qint64 Zip64LocatorSize = 20;
    if (length >= quint64(EndRecordSize + Zip64LocatorSize)) {
        const QByteArray tail = readAt(in, length - EndRecordSize - Zip64LocatorSize, Zip64LocatorSize + 4);
        if (tail.size() == Zip64LocatorSize + 4 && qFromLittleEndian<quint32>(tail.constData()) == Zip64LocatorSignature
            && qFromLittleEndian<quint32>(tail.constData() + Zip64LocatorSize) == EndSignature)
            extensionError(m_file);
    }
    Scan scan(in);
    m_scan = &scan;
    const auto done = qScopeGuard([this] { m_scan = nullptr; });

    // The newest directory of the archive is the archive, as every reader takes
    // it. Every write of this program ends the file with an end record; there
    // one damaged field is borne when the directory in front of it stands
    // complete and holds together with the records it lists.
    Found found;
    const QByteArray last = readAt(in, length - EndRecordSize, EndRecordSize);
    if (z_tryEndRecord(in, z_endRecordAt(last.constData(), length - EndRecordSize), length, Look::AtEnd, found)) {
        z_take(in, found, length);
        return;
    }

    // Further back only an intact end record right behind its directory counts:
    // the end of an earlier state, followed by what an addition broken off or
    // something else left. End records inside an entry's stored data never
    // qualify: their directory offsets count from the start of the stored
    // archive, not of this file.
    constexpr qint64 Window = 1 << 20;
    const qint64 newest = qint64(length) - EndRecordSize - 1;
    for (qint64 hi = newest + 1; hi > 0;) {
        const qint64 lo = std::max<qint64>(0, hi - Window);
        const QByteArray block = readAt(in, quint64(lo), quint64(hi - 1 + EndRecordSize - lo));
        for (qint64 at = hi - 1; at >= lo; --at) {
            const char *rec = block.constData() + (at - lo);
            if (qFromLittleEndian<quint32>(rec) != EndSignature)
                continue;
            if (z_tryEndRecord(in, z_endRecordAt(rec, quint64(at)), length, Look::Before, found)) {
                z_take(in, found, length);
                // Only the directory it names, with something else behind it,
                // stands in for it; an older one lacks the newer entries.
                if (scan.unreadableNewest && m_cdStart != *scan.unreadableNewest)
                    formatError(m_file);
                return;
            }
        }
        hi = lo;
    }
    formatError(m_file);
}

// Whether the end record at end.at closes the newest directory: then found is
// that directory. Once an end record is found whose every field agrees with
// the directory in front of it, that directory is the archive whatever else the
// file holds; when it cannot be read (a header needs a later version of the
// format, a record is not where it says, a header runs into the end record)
// the open fails rather than take an older directory, whose next write would
// drop the newer entries. Damage elsewhere (old directories, fields no reader
// needs) decides nothing.
bool ZipArchive::z_tryEndRecord(FileStream &in, const EndRecord &end, quint64 length, Look look, Found &found)
{
    const quint64 at = end.at;
    const bool comment = at + EndRecordSize + end.commentLength <= length;
    const bool tolerant = look != Look::Before;
    const bool decides = look != Look::Behind;
    if (!tolerant && (!end.signature || !comment))
        return false;

    // Where the directory begins: the offset when offset and size agree with
    // the end record's place; else (one of them damaged) each in turn.
    const bool placed = quint64(end.offset) + end.size == at;
    std::vector<quint64> starts;
    if (placed)
        starts.push_back(end.offset);
    else if (tolerant) {
        if (end.offset <= at)
            starts.push_back(end.offset);
        if (end.size <= at)
            starts.push_back(at - end.size);
    }
    // The end record that ends the file is the one readers take, also when
    // its comment length is the damaged field.
    const bool ends = comment || look == Look::AtEnd;
    for (const quint64 start : starts) {
        // A directory begins with a header at start and its headers run up to
        // the end record; anything else is turned away before it is read whole.
        const quint64 headersEnd = z_headersEnd(in, start, length);
        if (headersEnd != at) {
            // An intact end record whose directory does not run up to it is
            // still the archive's newest: every reader takes it. When a header
            // runs into the end record, the open fails; when the run stops
            // short of it (a damaged header), only the same directory with
            // something else behind it may be found further back. So too when
            // only a count is damaged: readers go by the offset and size.
            const bool vouched = placed && end.signature && ends && end.entries == end.entriesHere;
            if (decides && vouched && headersEnd > at)
                formatError(m_file);
            if (decides && placed && end.signature && ends && (end.entries > 0 || end.entriesHere > 0)
                && !m_scan->unreadableNewest)
                m_scan->unreadableNewest = start;
            continue;
        }
        std::vector<Ptr> items;
        const Parsed parsed = z_parseDirectory(in, start, at, at - start, items);
        if (parsed == Parsed::NotADirectory)
            continue;
        const quint16 count = quint16(items.size());
        const bool countsAgree = end.entriesHere == count && end.entries == count;
        // Readers go by the offset and the size: where both name this whole
        // directory right in front of the end record that ends the file, the
        // counts say nothing whatever they hold.
        int damaged = int(!end.signature) + int(!comment);
        if (parsed == Parsed::Unsupported)
            damaged += int(!placed);
        else if (!placed || !tolerant)
            damaged += int(end.entriesHere != count) + int(end.entries != count) + int(end.offset != start)
                       + int(end.size != at - start);
        if (damaged > (tolerant ? 1 : 0))
            continue;
        if (parsed == Parsed::Unsupported) {
            if (decides)
                extensionError(m_file);
            continue;
        }
        // An end record with a damaged field is borne for a directory that
        // holds together with everything in front of it; or, when it is the
        // newest one, for one whose records begin where it says (with bytes of
        // something else between them, as other writers leave them, or with a
        // damaged size: readers still read the other entries, and a write that
        // cannot keep them is refused). Its directory is found as readers find
        // it, also when its offset or its size is the damaged field: an older
        // directory would lack the newest entries.
        const Fit fit = z_holdsTogether(in, items, start);
        const bool borne =
            fit == Fit::Whole || (decides && fit != Fit::None && (placed || !z_shifted(in, end, start, items)));
        if (borne) {
            found.start = start;
            found.appendAt = at + EndRecordSize + (comment ? end.commentLength : 0);
            found.damagedEnd = damaged > 0 || !countsAgree || end.disk != 0 || end.directoryDisk != 0;
            found.items = std::move(items);
            return true;
        }
        // Its first record is not where it says. With its place intact it is
        // still the directory readers take: an older one would lack entries.
        if (decides && (damaged == 0 || placed) && !items.empty())
            formatError(m_file);
    }
    return false;
}

// Whether the directory at start, which its end record's offset does not name,
// belongs to an archive that was put behind other bytes (another archive, an
// archive appended to this one, one stored as an entry): its records lie where
// its offsets say counted from where it begins, as readers count them then.
// Else its offset is the damaged field.
bool ZipArchive::z_shifted(FileStream &in, const EndRecord &end, quint64 start, const std::vector<Ptr> &items) const
{
    if (start <= end.offset || items.empty())
        return false;
    const ZipItem *first = items.front().get();
    for (const Ptr &item : items) {
        if (item->m_relativeOffset < first->m_relativeOffset)
            first = item.get();
    }
    const QByteArray &raw = first->m_rawHeader;
    const quint16 nameLength = qFromLittleEndian<quint16>(raw.constData() + 28);
    const QByteArray h = readAt(in, first->m_relativeOffset + (start - end.offset), LocalHeaderSize + nameLength);
    return h.size() == LocalHeaderSize + nameLength && qFromLittleEndian<quint32>(h.constData()) == LocalSignature
           && h.mid(LocalHeaderSize) == raw.mid(CentralHeaderSize, nameLength);
}

// Reads the central headers from start on; a directory when they end exactly
// at the end record and are not more than the fields hold.
ZipArchive::Parsed ZipArchive::z_parseDirectory(FileStream &in, quint64 start, quint64 endAt, quint64 firstRead,
                                                std::vector<Ptr> &items)
{
    ForwardBytes bytes(in, start, endAt, firstRead);
    try {
        for (quint64 pos = start; pos < endAt;) {
            if (items.size() >= MaxEntries)
                return Parsed::NotADirectory;
            const char *h = bytes.get(pos, CentralHeaderSize);
            if (!h || qFromLittleEndian<quint32>(h) != CentralSignature)
                return Parsed::NotADirectory;
            const quint64 total = quint64(CentralHeaderSize) + qFromLittleEndian<quint16>(h + 28)
                                  + qFromLittleEndian<quint16>(h + 30) + qFromLittleEndian<quint16>(h + 32);
            const char *whole = bytes.get(pos, total);
            if (!whole)
                return Parsed::NotADirectory;
            const QByteArray header(whole, qsizetype(total));
            MemoryStream reader(header);
            const Ptr item = z_readFileHeader(reader, header, 0);
            if (!item)
                return Parsed::Unsupported;
            items.push_back(item);
            pos += total;
        }
    } catch (const ArchiveError &e) {
        if (e.kind() == ArchiveError::Kind::Format)
            return Parsed::NotADirectory;
        throw;
    }
    return Parsed::Directory;
}

// Where the run of central headers that begins at start ends: the first
// position from there where no header begins, or the largest value when a
// header reaches past the end of the file. Each run is walked once: a later
// question about any header on it is answered from what the walk noted.
quint64 ZipArchive::z_headersEnd(FileStream &in, quint64 start, quint64 length) const
{
    constexpr quint64 Broken = std::numeric_limits<quint64>::max();
    auto &known = m_scan->headersEnd;
    if (const auto it = known.constFind(start); it != known.constEnd())
        return *it;
    // Most places are turned away on their first four bytes.
    const QByteArray first = readAt(in, start, 4);
    if (first.size() < 4 || qFromLittleEndian<quint32>(first.constData()) != CentralSignature) {
        known.insert(start, start);
        return start;
    }
    // Only the fixed part of each header is read; names and comments are stepped over.
    std::vector<quint64> walked;
    ziparchive_detail::WalkBytes bytes(in);
    quint64 end = start;
    for (quint64 pos = start;;) {
        if (const auto it = known.constFind(pos); it != known.constEnd()) {
            end = *it;
            break;
        }
        walked.push_back(pos);
        if (pos + 4 > length) {
            end = pos;
            break;
        }
        const QByteArray h = bytes.get(pos, std::min<quint64>(CentralHeaderSize, length - pos));
        if (h.size() < 4 || qFromLittleEndian<quint32>(h.constData()) != CentralSignature) {
            end = pos;
            break;
        }
        if (h.size() < CentralHeaderSize) {
            end = Broken;
            break;
        }
        pos += quint64(CentralHeaderSize) + qFromLittleEndian<quint16>(h.constData() + 28)
               + qFromLittleEndian<quint16>(h.constData() + 30) + qFromLittleEndian<quint16>(h.constData() + 32);
        if (pos > length) {
            end = Broken;
            break;
        }
    }
    for (const quint64 pos : walked)
        known.insert(pos, end);
    return end;
}

// Where the directory begins whose end record (with or without a comment)
// ends at to and names the directory right in front of it; -1 when there is
// none. The end record is the nearest one whose comment reaches to; the
// 64 KiB in front of to that a comment can span are searched for end records
// once, whatever the number of places asked about there.
qint64 ZipArchive::z_directoryBefore(quint64 to) const
{
    auto &known = m_scan->directoryBefore;
    if (const auto it = known.constFind(to); it != known.constEnd())
        return *it;
    qint64 result = -1;
    if (to >= quint64(EndRecordSize)) {
        const quint64 top = to - EndRecordSize; // the highest place an end record can start
        std::optional<EndRecord> end;
        const QByteArray last = m_scan->back.get(top, EndRecordSize);
        if (last.size() == EndRecordSize) {
            end = z_endRecordAt(last.constData(), top);
            if (!end->signature || end->commentLength != 0) {
                // One with a comment (an archive another program wrote, then added to).
                end.reset();
                m_scan->findEndRecords(top - std::min<quint64>(top, 0xFFFF), top);
                const auto it = m_scan->endRecordEnding.constFind(to);
                if (it != m_scan->endRecordEnding.constEnd())
                    end = z_endRecordAt(m_scan->back.get(*it, EndRecordSize).constData(), *it);
            }
        }
        if (end && quint64(end->offset) + end->size == end->at) {
            bool fine = true;
            if (end->size > 0) {
                const QByteArray sig = m_scan->back.get(end->offset, 4);
                fine = sig.size() == 4 && qFromLittleEndian<quint32>(sig.constData()) == CentralSignature;
            }
            if (fine)
                result = qint64(end->offset);
        }
    }
    known.insert(to, result);
    return result;
}

// Whether bytes [from, to) are only directories that additions left behind,
// each followed by its end record: walked back from to, end record by end
// record, each naming the directory right in front of it.
bool ZipArchive::z_onlyOldDirectories(FileStream & /*in*/, quint64 from, quint64 to) const
{
    auto &known = m_scan->oldDirectories;
    std::vector<quint64> walked;
    bool result = true;
    std::optional<qint64> stopped; // where a walk that did not meet from went on
    while (to > from) {
        if (const auto it = known.constFind({from, to}); it != known.constEnd()) {
            result = *it;
            break;
        }
        // A walk that went on to its end passed every place it can meet: a
        // place that no walk passed is not met (so questions with ever other
        // places to reach do not walk the same way again).
        if (m_scan->walkedToEnd.contains(to) && !m_scan->walkedOver.contains(from)) {
            result = false;
            stopped = -1;
            break;
        }
        walked.push_back(to);
        m_scan->walkedOver.insert(to);
        const qint64 start = z_directoryBefore(to);
        if (start < 0 || quint64(start) < from) {
            result = false;
            stopped = start;
            break;
        }
        to = quint64(start);
    }
    for (const quint64 pos : walked)
        known.insert({from, pos}, result);
    if (stopped) {
        // The walk goes on to its end, once for every place on it.
        for (qint64 pos = *stopped; pos >= 0 && !m_scan->walkedToEnd.contains(quint64(pos));
             pos = z_directoryBefore(quint64(pos))) {
            walked.push_back(quint64(pos));
            m_scan->walkedOver.insert(quint64(pos));
        }
        for (const quint64 pos : walked)
            m_scan->walkedToEnd.insert(pos);
    }
    return result;
}

// Whether the directory's records hold together from the start of the file:
// each begins with a local header whose name has the length the directory
// gives, they do not overlap, they lie in front of the directory, and whatever
// lies between them is directories that earlier additions left behind.
ZipArchive::Fit ZipArchive::z_holdsTogether(FileStream &in, const std::vector<Ptr> &items, quint64 start) const
{
    if (items.empty())
        return z_onlyOldDirectories(in, 0, start) ? Fit::Whole : Fit::None;

    std::vector<const ZipItem *> sorted;
    sorted.reserve(items.size());
    for (const Ptr &item : items)
        sorted.push_back(item.get());
    std::sort(sorted.begin(), sorted.end(),
              [](const ZipItem *a, const ZipItem *b) { return a->m_relativeOffset < b->m_relativeOffset; });

    // Every record must lie before the directory, and each owns a record of its
    // own: two headers naming the same or overlapping records would make a
    // compaction move one entry's bytes under another's name.
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i]->m_relativeOffset + LocalHeaderSize > start)
            return Fit::None;
        if (i > 0 && sorted[i]->m_relativeOffset - sorted[i - 1]->m_relativeOffset < quint64(LocalHeaderSize))
            return Fit::None;
    }

    // The local headers, read in runs of nearby records.
    QByteArray window;
    quint64 windowStart = 0;
    const auto localHeader = [&](size_t i) -> const char * {
        const quint64 at = sorted[i]->m_relativeOffset;
        if (at < windowStart || at + LocalHeaderSize > windowStart + quint64(window.size())) {
            quint64 end = at + LocalHeaderSize;
            for (size_t j = i + 1; j < sorted.size() && sorted[j]->m_relativeOffset + LocalHeaderSize - at <= 4096; ++j)
                end = sorted[j]->m_relativeOffset + LocalHeaderSize;
            window = readAt(in, at, end - at);
            windowStart = at;
            if (at + LocalHeaderSize > windowStart + quint64(window.size()))
                return nullptr;
        }
        return window.constData() + (at - windowStart);
    };

    bool whole = true;
    bool apart = false; // bytes between the records that are no old directory
    quint64 previousEnd = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const ZipItem &item = *sorted[i];
        const char *h = localHeader(i);
        const bool signature = h && qFromLittleEndian<quint32>(h) == LocalSignature;
        if (i == 0 && !signature)
            return Fit::None; // offsets that do not count from the start of this file
        const QByteArray &raw = item.m_rawHeader;
        if (!signature || qFromLittleEndian<quint16>(h + 26) != qFromLittleEndian<quint16>(raw.constData() + 28)) {
            whole = false;
            continue;
        }
        const quint64 at = item.m_relativeOffset;
        // The gap in front: nothing, or directories that additions left behind;
        // in front of the first record also bytes that are no record at all
        // (data put before a foreign archive).
        if (whole && !apart && at != previousEnd) {
            apart = !z_onlyOldDirectories(in, previousEnd, at);
            if (apart && i == 0) {
                const QByteArray head = readAt(in, 0, 4);
                apart = head.size() >= 4 && qFromLittleEndian<quint32>(head.constData()) == LocalSignature;
            }
        }
        quint64 end = at + quint64(LocalHeaderSize) + qFromLittleEndian<quint16>(h + 26)
                      + qFromLittleEndian<quint16>(h + 28) + qFromLittleEndian<quint32>(raw.constData() + 20);
        const quint64 limit = i + 1 < sorted.size() ? sorted[i + 1]->m_relativeOffset : start;
        if ((item.m_flags | qFromLittleEndian<quint16>(h + 6)) & DescriptorFlag)
            end += descriptorLength(in, end, limit);
        if (end > limit)
            whole = false;
        previousEnd = end;
    }
    if (!whole)
        return Fit::Listed;
    if (!apart && previousEnd != start)
        apart = !z_onlyOldDirectories(in, previousEnd, start);
    return apart ? Fit::Apart : Fit::Whole;
}

// Takes the directory found: its entries become the tree, and what lies behind
// its end record is noted for the repair the next write makes. A newer
// directory that stands complete behind it (its end record damaged) is taken
// instead, so that a repair never drops an entry that is in the archive.
void ZipArchive::z_take(FileStream &in, Found &found, quint64 length)
{
    for (Found newer;; newer = Found()) {
        m_repair = Repair();
        m_repair.damagedEnd = found.damagedEnd;
        if (!z_readTail(in, found.appendAt, length, found.items, newer))
            break;
        found = std::move(newer);
    }
    m_cdStart = found.start;
    m_appendAt = found.appendAt;
    m_repair.needed = m_repair.damagedEnd || m_repair.tailBytes > 0;
    // Every level of a name is a node of the tree: names of deep folder chains
    // would cost far more memory than the file's bytes. Such an archive is not opened.
    const auto tooDeep = [this] {
        throw ArchiveError(ArchiveError::Kind::Format,
                           Texts::get("ZipArchive.tooDeep",
                                      "The archive %1 holds folders nested more than %2 levels deep, or more than "
                                      "%3 entries and folders in all; it was not opened and was left unchanged.")
                               .arg(QDir::toNativeSeparators(m_file))
                               .arg(MaxFolderDepth)
                               .arg(MaxNodes));
    };
    ChildIndex index;
    for (const Ptr &item : found.items) {
        // The folders a name lies in: every level of it but a file's own name.
        int depth = item->m_directory ? 0 : -1;
        for (qsizetype i = 0; i < item->m_path.size(); ++i) {
            if (item->m_path.at(i) != u'/' && (i == 0 || item->m_path.at(i - 1) == u'/') && ++depth > MaxFolderDepth)
                tooDeep();
        }
        if (!z_addChild(item, index)) {
            item->z_setParent(this);
            m_unplaced.push_back(item);
        }
        if (index.size() > MaxNodes)
            tooDeep();
    }
}

namespace {

constexpr QByteArrayView LocalSignatureBytes("PK\x03\x04", 4);

} // namespace

// The walk through the bytes behind the end record (see z_readTail).
struct ZipArchive::Tail {
    Tail(FileStream &in, quint64 to, const std::vector<Ptr> &listed)
        : in(in)
        , to(to)
        , bytes(in)
    {
        for (const Ptr &item : listed)
            entries.insert(item->m_path, item.get());
    }
    FileStream &in;
    const quint64 to;
    ziparchive_detail::WalkBytes bytes;
    QHash<QString, const ZipItem *> entries; // what the directory in front lists, by path
    bool inDirectory = false;                // the last step was a central header
};

// What the bytes behind the end record hold: the remains of an addition that
// was broken off (its records, the last one perhaps cut short, and part of its
// directory), or bytes of something else (another archive appended, zeros).
// Behind bytes that are no record, the complete records further on are still
// found and named. A record with the name, sum and size of an entry the
// directory lists is a copy of that entry. Where a directory that an addition
// wrote ends, the 22 bytes there are its end record, perhaps damaged: when that
// directory holds together with the records it lists, it is newer than the
// one in front, and true is returned with it in newer.
bool ZipArchive::z_readTail(FileStream &in, quint64 from, quint64 to, const std::vector<Ptr> &listed, Found &newer)
{
    m_repair.tailBytes = to > from ? to - from : 0;
    if (from >= to)
        return false;
    m_repair.unfinishedAddition = LocalSignatureBytes.startsWith(readAt(in, from, 4));
    Tail tail(in, to, listed);
    for (quint64 pos = from; pos < to;) {
        const QByteArray h = tail.bytes.get(pos, std::min<quint64>(to - pos, CentralHeaderSize));
        if (h.size() < 4) {
            if (!LocalSignatureBytes.startsWith(h))
                m_repair.foreignBytes = true;
            return false;
        }
        const quint32 signature = qFromLittleEndian<quint32>(h.constData());
        if (signature != CentralSignature && tail.inDirectory && z_tailNewerDirectory(tail, pos, newer))
            return true;
        tail.inDirectory = signature == CentralSignature;
        std::optional<quint64> next;
        if (signature == LocalSignature)
            next = z_tailRecord(tail, pos, h);
        else if (signature == CentralSignature)
            next = z_tailCentralHeader(pos, h);
        else if (signature == EndSignature)
            next = z_tailEndRecord(pos, h);
        else
            next = z_tailForeign(tail, pos + 1);
        if (!next)
            return false;
        pos = *next;
    }
    return false;
}

// Whether the directory that ends at pos (its end record perhaps damaged)
// holds together with its records: then it is newer than the one in front.
// Looked for only behind the remains of additions, not behind foreign bytes.
bool ZipArchive::z_tailNewerDirectory(Tail &tail, quint64 pos, Found &newer)
{
    if (m_repair.foreignBytes || pos + EndRecordSize > tail.to)
        return false;
    const QByteArray record = tail.bytes.get(pos, EndRecordSize);
    return z_tryEndRecord(tail.in, z_endRecordAt(record.constData(), pos), tail.to, Look::Behind, newer);
}

// A local record at pos (h: its first bytes): named as a complete entry or a
// copy of one the directory lists. Returns where the walk goes on, or nothing
// when it ends: a record cut short at the end of the file is what an addition
// was writing.
std::optional<quint64> ZipArchive::z_tailRecord(Tail &tail, quint64 pos, const QByteArray &h)
{
    if (h.size() < LocalHeaderSize) {
        if (!m_repair.foreignBytes)
            return std::nullopt; // a header cut short
        return z_tailForeign(tail, pos + 4);
    }
    const quint16 flags = qFromLittleEndian<quint16>(h.constData() + 6);
    if (flags & DescriptorFlag)
        return z_tailForeign(tail, pos + 4); // no addition writes a data descriptor
    const quint16 nameLength = qFromLittleEndian<quint16>(h.constData() + 26);
    const quint32 size = qFromLittleEndian<quint32>(h.constData() + 18);
    const quint64 end =
        pos + quint64(LocalHeaderSize) + nameLength + qFromLittleEndian<quint16>(h.constData() + 28) + size;
    if (end > tail.to) {
        if (!m_repair.foreignBytes)
            return std::nullopt; // the record that was being written
        return z_tailForeign(tail, pos + 4);
    }
    const QString name = ZipCodec::decodeText(tail.bytes.get(pos + LocalHeaderSize, nameLength), flags);
    const ZipItem *same = tail.entries.value(name);
    if (same && same->m_crc == qFromLittleEndian<quint32>(h.constData() + 14) && same->m_compressedSize == size)
        m_repair.copiedEntries << name;
    else
        m_repair.completeEntries << name;
    return end;
}

// A central header at pos: stepped over; one cut short ends the walk.
std::optional<quint64> ZipArchive::z_tailCentralHeader(quint64 pos, const QByteArray &h)
{
    if (h.size() < CentralHeaderSize)
        return std::nullopt;
    return pos + quint64(CentralHeaderSize) + qFromLittleEndian<quint16>(h.constData() + 28)
           + qFromLittleEndian<quint16>(h.constData() + 30) + qFromLittleEndian<quint16>(h.constData() + 32);
}

// An end record at pos that closes no newer directory: a complete one belongs
// to another archive (foreign bytes); one cut short ends the walk.
std::optional<quint64> ZipArchive::z_tailEndRecord(quint64 pos, const QByteArray &h)
{
    if (h.size() < EndRecordSize)
        return std::nullopt;
    m_repair.foreignBytes = true;
    return pos + quint64(EndRecordSize) + qFromLittleEndian<quint16>(h.constData() + 20);
}

// Bytes that no addition writes: noted, and the walk goes on at the next
// local header from pos. The bytes are looked at in growing steps, so a near
// header costs a short look.
quint64 ZipArchive::z_tailForeign(Tail &tail, quint64 pos)
{
    m_repair.foreignBytes = true;
    constexpr quint64 MostAtOnce = 1 << 16;
    for (quint64 step = 256; pos < tail.to; step = std::min(2 * step, MostAtOnce)) {
        const QByteArray block = tail.bytes.get(pos, std::min<quint64>(tail.to - pos, step + 3));
        const qsizetype at = block.indexOf(LocalSignatureBytes);
        if (at >= 0)
            return pos + quint64(at);
        if (quint64(block.size()) < step + 3)
            break;
        pos += step;
    }
    return tail.to;
}

// Why the file is not yet what every reader reads as it is.
QString ZipArchive::z_repairReason() const
{
    const QString file = QDir::toNativeSeparators(m_file);
    if (m_repair.tailBytes > 0 && m_repair.unfinishedAddition && !m_repair.foreignBytes)
        return Texts::get("ZipArchive.unfinishedTail",
                          "The archive %1 ends in the remains of an addition that was broken off.")
            .arg(file);
    if (m_repair.tailBytes == 1)
        return Texts::get("ZipArchive.byteBehindEnd", "The archive %1 ends in 1 byte that is not part of it.")
            .arg(file);
    if (m_repair.tailBytes > 0)
        return Texts::get("ZipArchive.bytesBehindEnd", "The archive %1 ends in %2 bytes that are not part of it.")
            .arg(file)
            .arg(m_repair.tailBytes);
    return Texts::get("ZipArchive.damagedEndRecord", "The end record of the archive %1 is damaged.").arg(file);
}

// What a repair removes that the user could want: entries that were complete
// but not listed, and bytes that are no part of an addition. Empty when it
// removes only the unfinished record of an addition (whose file is still where
// it was added from) or only rewrites a damaged end record.
QString ZipArchive::z_repairReport() const
{
    if (m_repair.tailBytes == 0
        || (m_repair.completeEntries.isEmpty() && m_repair.copiedEntries.isEmpty() && !m_repair.foreignBytes))
        return QString();
    const QString file = QDir::toNativeSeparators(m_file);
    QString report =
        m_repair.tailBytes == 1
            ? Texts::get("ZipArchive.tailRemovedByte",
                         "The archive %1 ended in 1 byte that was not part of it (data that something else added "
                         "to the file); it was removed.")
                  .arg(file)
            : Texts::get("ZipArchive.tailRemoved",
                         "The archive %1 ended in %2 bytes that were not part of it (the remains of an "
                         "addition that was broken off, or data that something else added to the file); "
                         "they were removed.")
                  .arg(file)
                  .arg(m_repair.tailBytes);
    if (!m_repair.completeEntries.isEmpty())
        report += QLatin1Char(' ')
                  + Texts::get("ZipArchive.tailEntries", "They held these files, which were not in the archive: %1")
                        .arg(m_repair.completeEntries.join(QStringLiteral(", ")));
    if (!m_repair.copiedEntries.isEmpty())
        report +=
            QLatin1Char(' ')
            + Texts::get("ZipArchive.tailCopies", "They held copies of these files, which stay in the archive: %1")
                  .arg(m_repair.copiedEntries.join(QStringLiteral(", ")));
    return report;
}

// Writes the archive anew, aside, when the file is not what the next write
// expects (remains behind the end record, a damaged end record): every entry
// the directory lists is copied, nothing else. Returns what was removed that
// the user could want. On failure the file stays as it is.
QString ZipArchive::z_repair(ZipProgress *progress)
{
    if (!m_repair.needed)
        return QString();
    std::vector<ZipItem *> kept;
    std::vector<quint64> lengths;
    bool moves = false;
    z_measure(kept, lengths, &moves);
    const QString report = z_repairReport();
    z_compactIntoCopy(kept, lengths, progress);
    m_repair = Repair();
    return report;
}

// Before a change: the repair, when one is due. When it removed something the
// user could want, the change is not made, so that the message about it is seen.
void ZipArchive::z_repairBeforeChange(ProgressMonitor *monitor)
{
    if (!m_repair.needed)
        return;
    ProgressHolder progress(1, monitor);
    const QString report = z_repair(progress.get());
    progress.finish();
    if (!report.isEmpty())
        throw ArchiveError(ArchiveError::Kind::Repaired,
                           report + QLatin1Char(' ')
                               + Texts::get("ZipArchive.repairedFirst",
                                            "The archive was repaired first; the change was not made. Make it again."));
}

// Whether a deletion makes the repair that is due with its own copy of the
// archive: when the repair removes nothing the user could want. So an entry
// that does not read intact, which a repair on its own refuses to copy, can be
// deleted.
bool ZipArchive::z_repairWithDeletion() const
{
    return m_repair.needed && z_repairReport().isEmpty();
}

ZipItem::Ptr ZipArchive::z_readFileHeader(StreamReader &reader, const QByteArray &block, quint64 headerStart)
{
    if (reader.readUInt32() != CentralSignature)
        return nullptr;
    reader.readUInt8(); // version made by
    reader.readUInt8(); // host system
    if (!readableVersion(reader.readUInt16()))
        return nullptr;
    Ptr node(new ZipItem);
    const quint16 flags = reader.readUInt16();
    const quint16 method = reader.readUInt16();
    node->m_flags = flags;
    switch (flags & 6) {
    case 0:
        node->m_compressionOptions.level = ZipFiles::DeflateLevel::Normal;
        break;
    case 2:
        node->m_compressionOptions.level = ZipFiles::DeflateLevel::Maximum;
        break;
    case 4:
        node->m_compressionOptions.level = ZipFiles::DeflateLevel::Fast;
        break;
    default:
        node->m_compressionOptions.level = ZipFiles::DeflateLevel::SuperFast;
        break;
    }
    node->m_compressionOptions.method = method == 0   ? ZipFiles::CompressionMethod::Stored
                                        : method == 8 ? ZipFiles::CompressionMethod::Deflate
                                                      : ZipFiles::CompressionMethod::Other;
    node->m_dosTime = reader.readUInt16();
    node->m_dosDate = reader.readUInt16();
    node->m_modifiedIsDos = true;
    node->m_crc = reader.readUInt32();
    node->m_compressedSize = reader.readUInt32();
    node->m_uncompressedSize = reader.readUInt32();
    const quint16 nameLength = reader.readUInt16();
    const quint16 extraLength = reader.readUInt16();
    const quint16 commentLength = reader.readUInt16();
    reader.readUInt16(); // disk number start
    reader.readUInt16(); // internal attributes
    reader.readUInt32(); // external attributes
    node->m_relativeOffset = reader.readUInt32();
    const QByteArray name = reader.readString(nameLength);
    reader.readString(extraLength);
    const QByteArray comment = reader.readString(commentLength);

    node->m_path = ZipCodec::decodeText(name, flags);
    node->m_comment = ZipCodec::decodeText(comment, flags);
    // The name is the last non-empty segment; a trailing "/" marks a directory.
    qsizetype nameEnd = node->m_path.size();
    while (nameEnd > 0 && node->m_path.at(nameEnd - 1) == u'/')
        --nameEnd;
    const qsizetype nameStart = nameEnd > 0 ? node->m_path.lastIndexOf(u'/', nameEnd - 1) + 1 : 0;
    if (nameStart == 0 && nameEnd == node->m_path.size())
        node->m_name = node->m_path; // shares the text
    else
        node->m_name = node->m_path.mid(nameStart, nameEnd - nameStart);
    node->m_directory = node->m_path.endsWith(u'/');
    if (node->m_directory)
        node->m_compressedSize = node->m_uncompressedSize = 0;
    node->m_ownsRecord = true;
    node->m_rawHeader = block.mid(qsizetype(headerStart), qsizetype(reader.getPosition() - headerStart));
    return node;
}

QList<ZipItem::Ptr> ZipArchive::unplacedEntries() const
{
    return QList<Ptr>(m_unplaced.begin(), m_unplaced.end());
}

QString ZipArchive::getName() const
{
    return QFileInfo(m_file).fileName();
}

std::shared_ptr<ZipArchive> ZipArchive::getArchive() const
{
    return std::static_pointer_cast<ZipArchive>(std::const_pointer_cast<ZipItem>(shared_from_this()));
}

const std::array<quint32, 256> &ZipArchive::crc32Table()
{
    return ZipCodec::crc32Table();
}

quint32 ZipArchive::z_getCRC(quint32 crc, const QByteArray &bytes)
{
    return ZipCodec::updateCrc32(crc, bytes);
}

quint16 ZipArchive::z_bufferSize(const ZipItem &node) const
{
    return std::max<quint16>(1, node.m_compressionOptions.bufferSize);
}

void ZipArchive::z_ensureInArchive(const ZipItem &node) const
{
    if (node.m_deleted)
        throw ArchiveError(ArchiveError::Kind::Refused, ArchiveTexts::entryGone());
}

bool ZipArchive::z_isArchiveFile(const StatInfo &theirs) const
{
    const auto same = [&theirs](const StatInfo &mine) {
        return mine.ok && theirs.ok && mine.dev == theirs.dev && mine.ino == theirs.ino;
    };
    return same(m_self) || same(m_selfWork);
}

// ---------------------------------------------------------------- counting

void ZipArchive::z_countHeaders(const ZipItem &node, Counts &counts) const
{
    for (const auto &child : node.m_children) {
        if (child->m_ownsRecord) {
            counts.entries += 1;
            counts.headerBytes +=
                child->m_rawHeader.isEmpty()
                    ? quint64(CentralHeaderSize + child->getPath().toUtf8().size() + child->m_comment.toUtf8().size())
                    : quint64(child->m_rawHeader.size());
        }
        if (child->m_directory)
            z_countHeaders(*child, counts);
    }
}

ZipArchive::Counts ZipArchive::z_headerCounts() const
{
    Counts counts;
    z_countHeaders(*this, counts);
    for (const auto &item : m_unplaced) {
        counts.entries += 1;
        counts.headerBytes += quint64(item->m_rawHeader.size());
    }
    return counts;
}

// ---------------------------------------------------------------- adding

void ZipArchive::z_addFromDisk(ZipItem &target, const QString &file, const QString &comment, ProgressMonitor *monitor)
{
    if (!target.m_directory)
        return;
    if (file.isEmpty())
        throw ArchiveError(ArchiveError::Kind::NoFile, ArchiveTexts::noFile());
    const QFileInfo info(QDir::cleanPath(file)); // "folder/" names the folder
    const QString path = info.absoluteFilePath();
    if (info.fileName() == QLatin1String(".DS_Store"))
        return;
    z_ensureInArchive(target);

    const StatInfo st = z_stat(path, true);
    if (!st.ok)
        throw ArchiveError(ArchiveError::Kind::Io,
                           Texts::get("ZipArchive.cannotOpenSource", "The file %1 could not be found or read.")
                               .arg(QDir::toNativeSeparators(path)));
    if (!st.isFile && !st.isDir)
        refused("ZipArchive.notFileOrFolder", "%1 is neither a file nor a folder.", QDir::toNativeSeparators(path));
    if (info.fileName().isEmpty())
        refused("ZipArchive.noName", "%1 has no name that could be stored.", QDir::toNativeSeparators(path));
    m_self = z_stat(m_file, true);
    if (z_isArchiveFile(st))
        refused("ZipArchive.addSelf", "The archive %1 cannot be added to itself.", QDir::toNativeSeparators(path));

    // Count everything first: the progress total, and the ZIP limits, which are
    // checked before anything is written.
    Counts add;
    quint64 bytes = 0;
    const std::function<void(const QString &, const StatInfo &, qint64)> plan = [&](const QString &p, const StatInfo &s,
                                                                                    qint64 pathBytes) {
        if (s.isDir) {
            qint64 children = 0;
            for (const QString &n : folderNames(p)) {
                if (n == QLatin1String(".DS_Store"))
                    continue;
                const QString childPath = p + u'/' + n;
                const StatInfo cs = z_stat(childPath, false);
                if (!cs.ok || !(cs.isFile || cs.isDir) || z_isArchiveFile(cs))
                    continue;
                ++children;
                plan(childPath, cs, pathBytes + 1 + n.toUtf8().size());
            }
            if (children > 0)
                return;
            pathBytes += 1; // trailing "/"
        } else {
            if (s.size > MaxOffset)
                limitError();
            bytes += s.size;
        }
        // Room for a renamed duplicate (" 12345") on top of the name.
        const quint64 nameBytes = quint64(pathBytes) + 16;
        add.entries += 1;
        add.recordBytes += quint64(LocalHeaderSize) + nameBytes + (s.isDir ? 0 : s.size);
        add.headerBytes += quint64(CentralHeaderSize) + nameBytes;
        if (add.entries > MaxEntries)
            limitError();
    };
    const qint64 baseBytes = target.getPath().toUtf8().size() + QFileInfo(path).fileName().toUtf8().size();
    plan(path, st, baseBytes);
    const Counts existing = z_headerCounts();
    if (existing.entries + add.entries > MaxEntries)
        limitError();
    // An archive with entries grows behind its last end record; an empty one is
    // written anew beside it.
    const bool fresh = existing.entries == 0;
    const ArchiveLock lock(m_file, LOCK_EX);
    z_checkUnchanged();
    const bool missing = !z_stat(m_file, false).ok;
    z_removeLeftovers();
    z_repairBeforeChange(monitor);
    if (!fresh)
        z_checkAppendable();
    const quint64 writeAt = fresh ? 0 : m_appendAt;
    if (writeAt + add.recordBytes + existing.headerBytes + add.headerBytes + quint64(comment.toUtf8().size())
            + EndRecordSize
        > MaxOffset)
        limitError();

    ProgressHolder progress(bytes + 1, monitor);
    const quint64 oldStart = m_cdStart;
    const quint64 oldAppend = m_appendAt;
    const bool targetOwned = target.m_ownsRecord;
    int workLock = -1; // held until the new file has replaced the archive, or is gone
    const auto unlock = qScopeGuard([&workLock] {
        if (workLock >= 0)
            ::close(workLock);
    });
    const QString work = fresh ? z_createWorkFile(&workLock) : m_file;
    Ptr added;
    try {
        {
            FileStream out(work, fresh ? FileStream::Mode::ReadWrite : FileStream::Mode::ReadWriteCreate);
            (fresh ? m_selfWork : m_self) = z_stat(work, true); // now that the file exists
            m_cdStart = writeAt;
            z_addNode(target, path, comment, out, progress.get(), added, nullptr);
            const QByteArray directory = z_directoryBytes();
            out.setPosition(m_cdStart);
            out.writeString(directory);
            out.truncate();
            // Written in place, the addition is on the disk before it is said
            // to be made; a new file gets there before it replaces the archive.
            if (fresh)
                out.flush();
            else
                out.sync();
            m_appendAt = m_cdStart + quint64(directory.size());
        }
        const StatInfo written = fresh ? z_statOpen(workLock) : z_stat(m_file, true);
        if (fresh && !replaceWith(workLock, work, targetOf(m_file), missing)) {
            const int error = errno;
            if (error == EEXIST)
                changedOnDisk(m_file); // another program made the archive meanwhile
            throw ArchiveError(ArchiveError::Kind::Io,
                               ArchiveTexts::cannotWrite().arg(QDir::toNativeSeparators(m_file),
                                                               QString::fromLocal8Bit(strerror(error))));
        }
        z_noteSeen(written);
        m_selfWork = StatInfo();
    } catch (const ArchiveError &e) {
        z_undoAdd(target, added, targetOwned, oldStart, oldAppend, fresh, work);
        // the new file is the user's archive in all but name
        QString message = e.message();
        if (fresh)
            message.replace(work, m_file);
        throw ArchiveError(e.kind(), message);
    } catch (...) {
        z_undoAdd(target, added, targetOwned, oldStart, oldAppend, fresh, work);
        throw;
    }
    progress.finish();
}

// An addition writes behind the last end record. A local header whose name and
// extra field reach past the end of the file (a damaged length, which readers
// step over) would then reach into the new records, and readers that find
// records overlapping read none of the entries: such an addition is refused.
void ZipArchive::z_checkAppendable() const
{
    std::vector<ZipItem *> items;
    z_collateItems(const_cast<ZipArchive &>(*this), items);
    for (const auto &item : m_unplaced)
        items.push_back(item.get());
    FileStream in(m_file, FileStream::Mode::ReadOnly);
    for (const ZipItem *item : items) {
        const QByteArray h = readAt(in, item->m_relativeOffset, LocalHeaderSize);
        if (h.size() < LocalHeaderSize || qFromLittleEndian<quint32>(h.constData()) != LocalSignature)
            continue;
        if (item->m_relativeOffset + quint64(LocalHeaderSize) + qFromLittleEndian<quint16>(h.constData() + 26)
                + qFromLittleEndian<quint16>(h.constData() + 28)
            > m_appendAt)
            notIntact(m_file, item->getPath());
    }
}

// Puts the file and the tree back as they were before a failed addition.
void ZipArchive::z_undoAdd(ZipItem &target, const Ptr &added, bool targetOwned, quint64 oldStart, quint64 oldAppend,
                           bool fresh, const QString &work)
{
    if (added) {
        added->z_tagForDeletion();
        added->z_delete();
    }
    target.m_ownsRecord = targetOwned;
    m_cdStart = oldStart;
    m_appendAt = oldAppend;
    m_selfWork = StatInfo();
    try {
        if (fresh) {
            QFile::remove(work);
        } else {
            FileStream f(m_file, FileStream::Mode::ReadWrite);
            f.setPosition(oldAppend);
            f.truncate();
        }
    } catch (...) { }
    if (!fresh)
        z_noteSeen(z_stat(m_file, true)); // the file as this object left it
}

namespace {

// The middle of a work file's name: the archive's name in front, seven
// letters and digits behind (".articlefiles.zip.vorna-scribe-work-0k3f9qz").
constexpr QLatin1StringView WorkMark(".vorna-scribe-work-");
constexpr qsizetype WorkTail = 7;

} // namespace

// Removes what a write of this program left beside the archive when it was
// killed before its end: a work file (see z_createWorkFile), a regular file
// with exactly such a name that no running write holds locked. Files of any
// other name are not ours and stay; one that cannot be removed stays too, and
// the write goes on.
void ZipArchive::z_removeLeftovers() const
{
    const QFileInfo info(targetOf(m_file));
    const QString lead = u'.' + info.fileName() + WorkMark;
    const auto own = [&lead](const QString &entry) {
        if (entry.size() != lead.size() + WorkTail || !entry.startsWith(lead))
            return false;
        const QStringView tail = QStringView(entry).mid(lead.size());
        return std::all_of(tail.begin(), tail.end(),
                           [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); });
    };
    DIR *dir = ::opendir(encodeFileName(info.absolutePath()).constData());
    if (!dir)
        return;
    QStringList leftovers;
    while (const dirent *e = ::readdir(dir)) {
        const QString entry = QFile::decodeName(e->d_name);
        if (own(entry))
            leftovers << info.absolutePath() + u'/' + entry;
    }
    ::closedir(dir);
    for (const QString &path : std::as_const(leftovers)) {
        const QByteArray name = encodeFileName(path);
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        // A write that runs (in this or another program) holds its work file locked.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && Platform::namesOpenFile(fd, name))
            ::unlink(name.constData());
        ::close(fd);
    }
}

// A new, empty work file beside the archive (beside the file a link there
// names: that file is the one replaced), with the archive's permissions
// (or, for a new archive, those a new file gets), opened for writing in *fd and
// locked there until that is closed, so that no other write takes it for a
// leftover.
QString ZipArchive::z_createWorkFile(int *fd) const
{
    const QFileInfo info(targetOf(m_file));
    const QByteArray stem = encodeFileName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + WorkMark);
    struct stat old;
    const bool existed = ::stat(encodeFileName(m_file).constData(), &old) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = stem
                                + QByteArray::number(QRandomGenerator::global()->generate(), 36)
                                      .rightJustified(WorkTail, '0')
                                      .right(WorkTail);
        *fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (*fd < 0) {
            if (errno == EEXIST)
                continue;
            const int error = errno;
            throw ArchiveError(ArchiveError::Kind::Io,
                               ArchiveTexts::cannotOpen().arg(QDir::toNativeSeparators(m_file),
                                                              QString::fromLocal8Bit(strerror(error))));
        }
        (void)::flock(*fd, LOCK_EX);
        // Another program's clean-up may have taken the file between its
        // making and the lock: then it is no longer under that name.
        if (!Platform::namesOpenFile(*fd, name)) {
            ::close(*fd);
            *fd = -1;
            continue;
        }
        if (existed)
            (void)::fchmod(*fd, old.st_mode & 07777);
        return QFile::decodeName(name);
    }
    throw ArchiveError(ArchiveError::Kind::Io,
                       ArchiveTexts::cannotOpen().arg(QDir::toNativeSeparators(m_file),
                                                      QString::fromLocal8Bit(strerror(EEXIST))));
}

void ZipArchive::z_addNode(ZipItem &parent, const QString &path, const QString &comment, FileStream &out,
                           ZipProgress *progress, Ptr &topmost, QSet<QString> *siblingNames)
{
    const StatInfo st = z_stat(path, topmost == nullptr);
    const QFileInfo info(path);
    const Ptr node = z_create(&parent);
    if (siblingNames) {
        // Filling a new folder: its names so far, letter case folded.
        QString name = info.fileName();
        name.replace(u'/', u':');
        while (siblingNames->contains(name.toCaseFolded()))
            name = z_incrementName(name);
        siblingNames->insert(name.toCaseFolded());
        node->m_name = name;
    } else {
        node->m_name = parent.z_cleanFileName(info.fileName());
    }
    node->m_path = parent.getPath() + node->m_name;
    node->m_comment = comment;
    node->m_modified = info.lastModified();
    node->m_directory = st.isDir;
    node->m_uncompressedSize = st.isDir ? 0 : st.size; // a folder's own size is 0
    parent.m_children.push_back(node);
    if (!topmost)
        topmost = node;

    if (st.isDir) {
        QSet<QString> names;
        for (const QString &n : folderNames(path)) {
            if (n == QLatin1String(".DS_Store"))
                continue;
            const QString childPath = path + u'/' + n;
            const StatInfo cs = z_stat(childPath, false);
            // Links, pipes and devices are not attachments.
            if (!cs.ok || !(cs.isFile || cs.isDir) || z_isArchiveFile(cs))
                continue;
            z_addNode(*node, childPath, QString(), out, progress, topmost, &names);
        }
        if (node->m_children.empty())
            z_writeFileRecord(*node, out, nullptr, progress);
        return;
    }
    FileStream source(path, FileStream::Mode::ReadOnly);
    z_writeFileRecord(*node, out, &source, progress);
}

void ZipArchive::z_writeFileRecord(ZipItem &item, FileStream &out, FileStream *source, ZipProgress *progress)
{
    QByteArray name;
    QByteArray comment;
    quint16 flags = 0;
    encodeNew(item.getPath(), item.m_comment, name, comment, flags);
    const quint64 size = source ? item.m_uncompressedSize : 0;
    if (name.size() > 0xFFFF || comment.size() > 0xFFFF)
        refused("ZipArchive.nameTooLong", "The name %1 is too long for the archive.", item.getPath());
    if (m_cdStart + quint64(LocalHeaderSize) + quint64(name.size()) + quint64(item.m_extraData.size()) + size
        > MaxOffset)
        limitError();

    item.m_relativeOffset = m_cdStart;
    item.m_flags = flags;
    const ZipCodec::DosTimeStamp stamp = ZipCodec::toDos(item.getModified());
    item.m_dosTime = stamp.time;
    item.m_dosDate = stamp.date;

    const qint64 chunk = z_bufferSize(item);
    QByteArray buffer(chunk, Qt::Uninitialized);
    const auto shortRead = [&] {
        throw ArchiveError(ArchiveError::Kind::Io,
                           Texts::get("ZipArchive.sourceChanged",
                                      "The file %1 could not be read completely; nothing was added.")
                               .arg(QDir::toNativeSeparators(source->path())));
    };

    // First pass: the CRC, so the header can be written front to back once.
    quint32 crc = 0;
    if (source) {
        for (quint64 remaining = size; remaining > 0;) {
            const qint64 n = qint64(std::min<quint64>(remaining, quint64(chunk)));
            if (source->readSome(buffer.data(), n) != n)
                shortRead();
            crc = ZipCodec::updateCrc32(crc, buffer.constData(), size_t(n));
            remaining -= quint64(n);
            if (progress)
                progress->increment(quint64(n) * 3 / 4);
        }
        source->setPosition(0);
    }
    item.m_crc = crc;
    item.m_compressedSize = size;

    QByteArray header;
    header.reserve(LocalHeaderSize + name.size() + item.m_extraData.size());
    put32(header, LocalSignature);
    put16(header, VersionNeeded);
    put16(header, flags);
    put16(header, 0); // stored
    put16(header, item.m_dosTime);
    put16(header, item.m_dosDate);
    put32(header, crc);
    put32(header, quint32(size));
    put32(header, quint32(size));
    put16(header, quint16(name.size()));
    put16(header, quint16(item.m_extraData.size()));
    header.append(name);
    header.append(item.m_extraData);
    out.setPosition(m_cdStart);
    out.writeString(header);

    // Second pass: the data.
    if (source) {
        for (quint64 remaining = size; remaining > 0;) {
            const qint64 n = qint64(std::min<quint64>(remaining, quint64(chunk)));
            if (source->readSome(buffer.data(), n) != n)
                shortRead();
            out.writeBytes(buffer.constData(), n);
            remaining -= quint64(n);
            if (progress)
                progress->increment(quint64(n) / 4);
        }
    }
    m_cdStart = out.getPosition();
    out.truncate();
    item.m_ownsRecord = true;
}

// ---------------------------------------------------------------- directory

void ZipArchive::z_writeFileHeader(QByteArray &out, ZipItem &item)
{
    if (item.m_deleted)
        return; // on its way out (a compaction writes the directory it will leave)
    if (item.m_directory) {
        // A folder is listed through its own record, when it has one, and
        // then through its contents.
        ++m_directories;
        if (item.m_ownsRecord) {
            ++(item.m_children.empty() ? m_emptyDirectories : m_folderHeaders);
            z_writeOwnHeader(out, item);
        }
        for (const auto &child : item.m_children)
            z_writeFileHeader(out, *child);
        return;
    }
    if (!item.m_ownsRecord)
        return;
    ++m_files;
    z_writeOwnHeader(out, item);
}

// The central header of a node that owns a record: the one read from the file
// as it was (only the offset follows the record), or one for a new entry.
void ZipArchive::z_writeOwnHeader(QByteArray &out, const ZipItem &item)
{
    if (!item.m_rawHeader.isEmpty()) {
        QByteArray raw = item.m_rawHeader;
        qToLittleEndian(quint32(item.m_relativeOffset), raw.data() + 42);
        out.append(raw);
        return;
    }
    QByteArray name;
    QByteArray comment;
    quint16 flags = 0;
    encodeNew(item.getPath(), item.m_comment, name, comment, flags);
    put32(out, CentralSignature);
    out.append(char(VersionMadeBy));
    out.append(char(HostSystem));
    put16(out, VersionNeeded);
    put16(out, flags);
    put16(out, 0); // stored
    put16(out, item.m_dosTime);
    put16(out, item.m_dosDate);
    put32(out, item.m_crc);
    // A folder's record holds no data, whatever lies under the folder.
    put32(out, item.m_directory ? 0 : quint32(item.getCompressedSize()));
    put32(out, item.m_directory ? 0 : quint32(item.getUncompressedSize()));
    put16(out, quint16(name.size()));
    put16(out, quint16(item.m_extraData.size()));
    put16(out, quint16(comment.size()));
    put16(out, 0); // disk number start
    put16(out, 0); // internal attributes
    put32(out, ExternalAttributes);
    put32(out, quint32(item.m_relativeOffset));
    out.append(name);
    out.append(item.m_extraData);
    out.append(comment);
}

QByteArray ZipArchive::z_directoryBytes()
{
    m_files = m_directories = m_emptyDirectories = m_folderHeaders = 0;
    QByteArray directory;
    for (const auto &child : m_children)
        z_writeFileHeader(directory, *child);
    quint64 unplaced = 0;
    for (const auto &item : m_unplaced) {
        if (item->m_deleted)
            continue;
        QByteArray raw = item->m_rawHeader;
        qToLittleEndian(quint32(item->m_relativeOffset), raw.data() + 42);
        directory.append(raw);
        ++unplaced;
    }
    const quint64 count = quint64(m_files) + m_emptyDirectories + m_folderHeaders + unplaced;
    if (count > MaxEntries || m_cdStart + quint64(directory.size()) + EndRecordSize > MaxOffset)
        limitError();

    const quint32 directorySize = quint32(directory.size());
    put32(directory, EndSignature);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, quint16(count));
    put16(directory, quint16(count));
    put32(directory, directorySize);
    put32(directory, quint32(m_cdStart));
    put16(directory, 0);
    return directory;
}

// onDisk: the directory and end record a compaction has just written at
// m_cdStart; when they are the ones due, the file is already complete.
void ZipArchive::z_writeFileHeaders(const QByteArray &onDisk)
{
    const QByteArray directory = z_directoryBytes();
    if (!onDisk.isEmpty() && directory == onDisk && m_appendAt == m_cdStart + quint64(directory.size()))
        return;
    if (directory.size() == EndRecordSize && m_cdStart == 0 && !QFileInfo::exists(m_file))
        return; // nothing to keep and no file yet: none is created

    FileStream out(m_file, FileStream::Mode::ReadWriteCreate);
    out.setPosition(m_cdStart);
    out.writeString(directory);
    out.truncate();
    out.sync(); // on the disk before the deletion is said to be made
    m_appendAt = m_cdStart + quint64(directory.size());
    z_noteSeen(z_stat(m_file, true));
}

// ---------------------------------------------------------------- deleting

void ZipArchive::z_collateItems(ZipItem &node, std::vector<ZipItem *> &items) const
{
    for (const auto &child : node.m_children) {
        if (child->m_ownsRecord)
            items.push_back(child.get());
        if (child->m_directory)
            z_collateItems(*child, items);
    }
}

// The length of an entry's record (local header, name, extra field, data and
// data descriptor), read from its local header. Throws a format error when the
// header is broken, and names the entry as not intact when the record runs
// past limit.
quint64 ZipArchive::z_recordLength(FileStream &in, const ZipItem &item, quint64 limit) const
{
    if (const QByteArray anew = z_folderRecordAnew(in, item); !anew.isEmpty())
        return quint64(anew.size());
    in.setPosition(item.m_relativeOffset);
    if (in.readUInt32() != LocalSignature)
        formatError(m_file);
    in.skip(2); // version
    const quint16 localFlags = in.readUInt16();
    in.skip(18); // method, time, date, CRC, sizes
    const quint16 nameLength = in.readUInt16();
    const quint16 extraLength = in.readUInt16();
    // The central header has the sizes also for an entry streamed with a descriptor.
    const quint64 dataSize = item.m_rawHeader.size() >= 24
                                 ? qFromLittleEndian<quint32>(item.m_rawHeader.constData() + 20)
                                 : item.m_compressedSize;
    quint64 length = quint64(LocalHeaderSize) + nameLength + extraLength + dataSize;
    // A descriptor that either header announces goes with the record (readers
    // take the local header's word for it when they check for overlaps).
    if ((item.m_flags | localFlags) & DescriptorFlag) {
        const quint64 front = quint64(LocalHeaderSize) + nameLength + extraLength;
        if (const auto shorter = z_descriptorBefore(in, item, item.m_relativeOffset + front, dataSize, limit)) {
            // The record keeps the bytes that readers reckon to it too (the
            // size the directory gives, and a descriptor) where they lie in
            // front of the next record: readers refuse records that overlap.
            length = item.m_relativeOffset + front + dataSize + 16 <= limit
                         ? front + dataSize + 16
                         : front + *shorter + descriptorLength(in, item.m_relativeOffset + front + *shorter, limit);
        } else {
            length += descriptorLength(in, item.m_relativeOffset + length, limit);
        }
    }
    if (item.m_relativeOffset + length > limit)
        notIntact(m_file, item.getPath());
    return length;
}

// A compressed entry streamed with a descriptor whose directory gives a size
// larger than its data: readers read that many bytes and the data ends by
// itself within them. Its record ends with its descriptor (with or without its
// signature), found in front of where the directory says and ending at limit
// at the latest, bearing the directory's sum and its own distance from the
// data: returns that size. Nothing when a descriptor is where the directory
// says, or none is found in front of it.
std::optional<quint64> ZipArchive::z_descriptorBefore(FileStream &in, const ZipItem &item, quint64 dataAt, quint64 size,
                                                      quint64 limit) const
{
    const QByteArray &raw = item.m_rawHeader;
    if (raw.size() < CentralHeaderSize || qFromLittleEndian<quint16>(raw.constData() + 10) == 0)
        return std::nullopt;
    const quint32 crc = qFromLittleEndian<quint32>(raw.constData() + 16);
    const auto sumAndSize = [crc](const char *p, quint64 length) {
        return qFromLittleEndian<quint32>(p) == crc && qFromLittleEndian<quint32>(p + 4) == quint32(length);
    };
    const QByteArray there = readAt(in, dataAt + size, 12);
    if (there.size() >= 8 && sumAndSize(there.constData(), size))
        return std::nullopt; // without a signature
    if (there.size() == 12 && qFromLittleEndian<quint32>(there.constData()) == DescriptorSignature
        && sumAndSize(there.constData() + 4, size))
        return std::nullopt;
    // Where a descriptor can begin: in front of where the directory says, with
    // room for the 12 bytes of one without a signature before limit.
    const quint64 to = std::min(dataAt + size, limit >= 12 ? limit - 11 : 0);
    constexpr quint64 Block = 1 << 16;
    for (quint64 from = dataAt; from < to; from += Block) {
        const quint64 n = std::min(Block, to - from);
        const QByteArray bytes = readAt(in, from, n + 15);
        for (qsizetype at = 0; quint64(at) < n && at + 12 <= bytes.size(); ++at) {
            const char *p = bytes.constData() + at;
            const quint64 length = from + quint64(at) - dataAt;
            if (qFromLittleEndian<quint32>(p) == DescriptorSignature && at + 16 <= bytes.size()
                && from + quint64(at) + 16 <= limit && sumAndSize(p + 4, length))
                return length;
            if (sumAndSize(p, length))
                return length;
        }
    }
    return std::nullopt;
}

// A folder record holds nothing but what its central header says too. One
// whose local header does not bear its name (a damaged name length reaches
// into the next record) is written anew from the central header when the
// archive is copied, so that no entry under the folder has to go with it.
// Empty when the record is kept as it is (or is no such folder record).
QByteArray ZipArchive::z_folderRecordAnew(FileStream &in, const ZipItem &item) const
{
    const QByteArray &raw = item.m_rawHeader;
    if (!item.m_directory || raw.size() < CentralHeaderSize
        || (qFromLittleEndian<quint16>(raw.constData() + 8) & DescriptorFlag)
        || qFromLittleEndian<quint32>(raw.constData() + 20) != 0
        || qFromLittleEndian<quint32>(raw.constData() + 24) != 0)
        return QByteArray();
    const quint16 nameLength = qFromLittleEndian<quint16>(raw.constData() + 28);
    const QByteArray name = raw.mid(CentralHeaderSize, nameLength);
    const quint64 at = item.m_relativeOffset;
    const QByteArray local = readAt(in, at, quint64(LocalHeaderSize) + nameLength);
    if (local.size() == LocalHeaderSize + nameLength && qFromLittleEndian<quint32>(local.constData()) == LocalSignature
        && qFromLittleEndian<quint16>(local.constData() + 26) == nameLength && local.mid(LocalHeaderSize) == name)
        return QByteArray();
    QByteArray anew;
    put32(anew, LocalSignature);
    anew.append(raw.mid(6, 22)); // version needed, flags, method, time, date, CRC, sizes
    put16(anew, nameLength);
    put16(anew, 0); // no extra field
    anew.append(name);
    return anew;
}

// Every kept record (not tagged for deletion), in file order, with its length
// read from its local header; returns their total. *moves: a kept record does
// not start where the one before it ends (or the first not at 0). Throws when
// a record is broken (see z_recordLength).
quint64 ZipArchive::z_measure(std::vector<ZipItem *> &kept, std::vector<quint64> &lengths, bool *moves) const
{
    std::vector<ZipItem *> items;
    z_collateItems(const_cast<ZipArchive &>(*this), items);
    for (const auto &item : m_unplaced)
        items.push_back(item.get());
    std::stable_sort(items.begin(), items.end(),
                     [](const ZipItem *a, const ZipItem *b) { return a->m_relativeOffset < b->m_relativeOffset; });
    quint64 end = 0;
    *moves = false;
    if (items.empty())
        return 0;
    FileStream in(m_file, FileStream::Mode::ReadOnly);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->m_deleted)
            continue;
        const quint64 limit = i + 1 < items.size() ? items[i + 1]->m_relativeOffset : m_cdStart;
        const quint64 length = z_recordLength(in, *items[i], limit);
        if (items[i]->m_relativeOffset != end)
            *moves = true;
        kept.push_back(items[i]);
        lengths.push_back(length);
        end += length;
    }
    return end;
}

// A compaction keeps the kept records and drops every other byte in front of
// the directory (entries removed, directories that additions left behind,
// records that an older directory listed, whatever else lies between them: no
// reader reads those), so it runs only when every kept entry reads intact (its
// local header bears its name, method and size, or its data descriptor its sum
// and size, as the directory gives them). Otherwise it refuses, before anything
// is written, naming the entry whose deletion lets it run. Returns, per kept
// record, what its copy checks as it goes.
std::vector<ZipArchive::CopyCheck> ZipArchive::z_checkCompactable(const std::vector<ZipItem *> &kept) const
{
    std::vector<CopyCheck> checks;
    checks.reserve(kept.size());
    FileStream in(m_file, FileStream::Mode::ReadOnly);
    for (const ZipItem *item : kept) {
        const quint64 at = item->m_relativeOffset;
        if (QByteArray anew = z_folderRecordAnew(in, *item); !anew.isEmpty()) {
            checks.push_back({0, 0, false, 0, std::move(anew)});
            continue;
        }
        const QByteArray local = readAt(in, at, LocalHeaderSize);
        if (local.size() < LocalHeaderSize || qFromLittleEndian<quint32>(local.constData()) != LocalSignature)
            notIntact(m_file, item->getPath());
        const quint16 localFlags = qFromLittleEndian<quint16>(local.constData() + 6);
        const quint16 localMethod = qFromLittleEndian<quint16>(local.constData() + 8);
        const quint32 localSize = qFromLittleEndian<quint32>(local.constData() + 18);
        const quint16 nameLength = qFromLittleEndian<quint16>(local.constData() + 26);
        const quint16 extraLength = qFromLittleEndian<quint16>(local.constData() + 28);

        // What the directory says about the entry.
        QByteArray name;
        quint32 crc = item->m_crc;
        quint64 size = item->m_compressedSize;
        quint16 method = 0;
        quint16 flags = item->m_flags;
        const QByteArray &raw = item->m_rawHeader;
        if (raw.size() >= CentralHeaderSize) {
            name = raw.mid(CentralHeaderSize, qFromLittleEndian<quint16>(raw.constData() + 28));
            crc = qFromLittleEndian<quint32>(raw.constData() + 16);
            size = qFromLittleEndian<quint32>(raw.constData() + 20);
            method = qFromLittleEndian<quint16>(raw.constData() + 10);
            flags = qFromLittleEndian<quint16>(raw.constData() + 8);
        } else {
            QByteArray comment;
            quint16 newFlags = 0;
            encodeNew(item->getPath(), item->m_comment, name, comment, newFlags);
        }
        // A reader that goes by the local header decodes the data by its method.
        if (localMethod != method || readAt(in, at + LocalHeaderSize, nameLength) != name)
            notIntact(m_file, item->getPath());
        const quint64 dataFrom = quint64(LocalHeaderSize) + nameLength + extraLength;
        if ((flags | localFlags) & DescriptorFlag) {
            if (const auto shorter = z_descriptorBefore(in, *item, at + dataFrom, size, m_cdStart))
                size = *shorter;
            const QByteArray d = readAt(in, at + dataFrom + size, 16);
            const qsizetype skip =
                d.size() >= 4 && qFromLittleEndian<quint32>(d.constData()) == DescriptorSignature ? 4 : 0;
            if (d.size() < skip + 8 || qFromLittleEndian<quint32>(d.constData() + skip) != crc
                || qFromLittleEndian<quint32>(d.constData() + skip + 4) != quint32(size))
                notIntact(m_file, item->getPath());
        } else if (localSize != quint32(size)) {
            notIntact(m_file, item->getPath());
        }
        // Stored bytes that are not encrypted carry their own sum.
        checks.push_back({dataFrom, size, method == 0 && !(flags & 1), crc, QByteArray()});
    }

    return checks;
}

quint64 ZipArchive::liveBytes() const
{
    if (!QFileInfo::exists(m_file))
        return 0;
    std::vector<ZipItem *> kept;
    std::vector<quint64> lengths;
    bool moves = false;
    const quint64 records = z_measure(kept, lengths, &moves);
    const quint64 live = records + (m_appendAt - m_cdStart);
    // An archive that a compaction would leave as it is keeps every byte.
    const quint64 length = z_fileLength();
    if (live < length) {
        try {
            (void)z_checkCompactable(kept);
        } catch (const ArchiveError &) {
            return length;
        }
    }
    return live;
}

quint64 ZipArchive::deadBytes() const
{
    const quint64 length = z_fileLength();
    const quint64 live = liveBytes();
    return length > live ? length - live : 0;
}

QString ZipArchive::compact(ProgressMonitor *monitor)
{
    const ArchiveLock lock(m_file, LOCK_EX);
    if (!QFileInfo::exists(m_file))
        return QString();
    z_checkUnchanged();
    z_removeLeftovers();
    if (m_repair.needed) {
        ProgressHolder progress(1, monitor);
        const QString removed = z_repair(progress.get());
        progress.finish();
        return removed;
    }
    std::vector<ZipItem *> kept;
    std::vector<quint64> lengths;
    bool moves = false;
    const quint64 records = z_measure(kept, lengths, &moves);
    if (records + (m_appendAt - m_cdStart) >= z_fileLength())
        return QString(); // nothing dead
    ProgressHolder progress(1, monitor);
    z_compactIntoCopy(kept, lengths, progress.get());
    progress.finish();
    return QString();
}

// Refuses to write through an object whose view of the file is out of date
// (another program replaced or rewrote it, made it or removed it): its
// offsets and entries would damage the archive. Checked under the write's
// lock, which keeps other programs' writes out until this one is done.
void ZipArchive::z_checkUnchanged() const
{
    if (!z_viewCurrent())
        changedOnDisk(m_file);
}

// Returns the directory and end record when the kept records were copied into
// a new file that already ends in them; empty when the directory is still due.
// aside: the copy is made also when no record moves (a repair goes with it).
QByteArray ZipArchive::z_compact(ZipProgress *progress, bool aside)
{
    if (!QFileInfo::exists(m_file)) {
        m_cdStart = 0;
        return QByteArray();
    }

    // Every kept record is measured by its local header before anything is
    // written: a broken one refuses the deletion and leaves the file as it is.
    // Kept records close up from the start of the file; bytes between them
    // (removed records, directories left behind by additions) go.
    std::vector<ZipItem *> kept;
    std::vector<quint64> lengths;
    bool moves = false;
    const quint64 end = z_measure(kept, lengths, &moves);
    if (!moves && !aside) {
        // Only records at the end go: the new directory is written behind the
        // kept records and the file cut after it (unless a record is written anew).
        const std::vector<CopyCheck> checks = z_checkCompactable(kept);
        if (std::none_of(checks.begin(), checks.end(), [](const CopyCheck &c) { return !c.anew.isEmpty(); })) {
            m_cdStart = end;
            return QByteArray();
        }
    }
    return z_compactIntoCopy(kept, lengths, progress);
}

// Moving records in place would leave the file damaged when the disk fails half
// way (moved bytes overwrite the ones they came from). So the kept records are
// copied into a new file, followed by the directory they will have once the
// tagged nodes are gone, and that file replaces the archive only when it is
// complete. On failure the archive file and the nodes stay exactly as they were.
QByteArray ZipArchive::z_compactIntoCopy(const std::vector<ZipItem *> &items, const std::vector<quint64> &lengths,
                                         ZipProgress *progress)
{
    const std::vector<CopyCheck> checks = z_checkCompactable(items);
    if (progress) {
        for (const quint64 length : lengths)
            progress->total += length;
    }
    std::vector<quint64> oldOffsets;
    oldOffsets.reserve(items.size());
    for (const ZipItem *item : items)
        oldOffsets.push_back(item->m_relativeOffset);
    const quint64 oldStart = m_cdStart;
    const quint64 oldAppend = m_appendAt;
    const auto failed = [this](int error) {
        throw ArchiveError(ArchiveError::Kind::Io,
                           ArchiveTexts::cannotWrite().arg(QDir::toNativeSeparators(m_file),
                                                           QString::fromLocal8Bit(strerror(error))));
    };
    const auto cannotWrite = [this](const QFile &out) {
        throw ArchiveError(ArchiveError::Kind::Io,
                           ArchiveTexts::cannotWrite().arg(QDir::toNativeSeparators(m_file), out.errorString()));
    };
    // A write cut short (a file size limit) says nothing; the next one gives the reason.
    const auto writeAll = [&cannotWrite](QFile &out, const char *data, qint64 n) {
        for (qint64 done = 0; done < n;) {
            const qint64 put = out.write(data + done, n - done);
            if (put <= 0)
                cannotWrite(out);
            done += put;
        }
    };
    int fd = -1;
    QString work;
    const auto closeWork = qScopeGuard([&] {
        if (fd >= 0)
            ::close(fd);
        if (!work.isEmpty())
            ::unlink(encodeFileName(work).constData());
    });
    try {
        FileStream in(m_file, FileStream::Mode::ReadOnly);
        // An archive file that may not be written is not replaced either.
        if (::access(encodeFileName(m_file).constData(), W_OK) != 0) {
            const int error = errno;
            throw ArchiveError(ArchiveError::Kind::Io,
                               ArchiveTexts::cannotOpen().arg(QDir::toNativeSeparators(m_file),
                                                              QString::fromLocal8Bit(strerror(error))));
        }
        work = z_createWorkFile(&fd);
        QFile out;
        if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            throw ArchiveError(ArchiveError::Kind::Io,
                               ArchiveTexts::cannotOpen().arg(QDir::toNativeSeparators(m_file), out.errorString()));
        const qint64 chunk = z_bufferSize(*this);
        QByteArray buffer(chunk, Qt::Uninitialized);
        quint64 written = 0;
        // The commit waits until the new file is on the disk: its bytes are sent
        // there while the copy goes on (in steps of a few MB), not all at the end.
        constexpr quint64 WritebackStep = 8u << 20;
        quint64 sent = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const quint64 length = lengths[i];
            const CopyCheck &check = checks[i];
            quint32 crc = 0;
            in.setPosition(oldOffsets[i]);
            if (!check.anew.isEmpty()) {
                writeAll(out, check.anew.constData(), check.anew.size());
                if (progress)
                    progress->increment(length);
            }
            for (quint64 copied = check.anew.isEmpty() ? 0 : length; copied < length;) {
                const qint64 n = qint64(std::min<quint64>(length - copied, quint64(chunk)));
                if (in.readSome(buffer.data(), n) != n)
                    formatError(m_file);
                if (check.crc) {
                    const quint64 lo = std::max(copied, check.dataFrom);
                    const quint64 hi = std::min(copied + quint64(n), check.dataFrom + check.dataLength);
                    if (hi > lo)
                        crc = ZipCodec::updateCrc32(crc, buffer.constData() + (lo - copied), size_t(hi - lo));
                }
                writeAll(out, buffer.constData(), n);
                copied += quint64(n);
                if (progress)
                    progress->increment(quint64(n));
                if (written + copied - sent >= WritebackStep) {
                    if (!out.flush())
                        cannotWrite(out);
                    ::sync_file_range(out.handle(), off_t(sent), off_t(written + copied - sent), SYNC_FILE_RANGE_WRITE);
                    sent = written + copied;
                }
            }
            if (check.crc && crc != check.expected)
                notIntact(m_file, items[i]->getPath());
            items[i]->m_relativeOffset = written;
            written += length;
        }
        m_cdStart = written;
        const QByteArray directory = z_directoryBytes();
        writeAll(out, directory.constData(), directory.size());
        // The new file replaces the archive only once it is on the disk.
        if (!out.flush())
            cannotWrite(out);
        const StatInfo made = z_statOpen(fd);
        if (!replaceWith(fd, work, targetOf(m_file), false))
            failed(errno);
        work.clear();
        m_appendAt = m_cdStart + quint64(directory.size());
        z_noteSeen(made);
        return directory;
    } catch (...) {
        for (size_t i = 0; i < items.size(); ++i)
            items[i]->m_relativeOffset = oldOffsets[i];
        m_cdStart = oldStart;
        m_appendAt = oldAppend;
        throw;
    }
}

// What every deletion does first: the file must be as it was read, the
// leftovers of a killed write go, and a repair that is due is made, or made
// with the deletion's own copy (true then).
bool ZipArchive::z_beforeDeletion(ProgressMonitor *monitor)
{
    z_checkUnchanged();
    z_removeLeftovers();
    const bool repairToo = z_repairWithDeletion();
    if (!repairToo)
        z_repairBeforeChange(monitor);
    return repairToo;
}

void ZipArchive::z_deleteNode(ZipItem &node, ProgressMonitor *monitor)
{
    if (&node == this) {
        deleteItem(monitor);
        return;
    }
    z_ensureInArchive(node);
    const ArchiveLock lock(m_file, LOCK_EX);
    const bool repairToo = z_beforeDeletion(monitor);
    ProgressHolder progress(1, monitor);
    node.z_tagForDeletion();
    QByteArray written;
    try {
        written = z_compact(progress.get(), repairToo);
    } catch (...) {
        node.z_untag();
        throw;
    }
    if (repairToo)
        m_repair = Repair();
    node.z_delete();
    // An entry kept outside the tree (a path under a file entry) goes from that list.
    m_unplaced.erase(std::remove_if(m_unplaced.begin(), m_unplaced.end(),
                                    [&node](const Ptr &item) { return item.get() == &node; }),
                     m_unplaced.end());
    z_writeFileHeaders(written);
    progress.finish();
}

void ZipArchive::deleteItem(ProgressMonitor *monitor)
{
    const ArchiveLock lock(m_file, LOCK_EX);
    const bool repairToo = z_beforeDeletion(monitor);
    ProgressHolder progress(1, monitor);
    for (const auto &child : m_children)
        child->z_tagForDeletion();
    for (const auto &item : m_unplaced)
        item->m_deleted = true;
    QByteArray written;
    try {
        // The empty archive is written beside the old one and replaces it
        // whole: written over the old one's first bytes, a stop before the
        // cut would leave neither.
        written = z_compact(progress.get(), true);
    } catch (...) {
        for (const auto &child : m_children)
            child->z_untag();
        for (const auto &item : m_unplaced)
            item->m_deleted = false;
        throw;
    }
    if (repairToo)
        m_repair = Repair();
    const auto children = m_children;
    for (const auto &child : children)
        child->z_delete();
    m_unplaced.clear();
    z_writeFileHeaders(written);
    progress.finish();
}

// ---------------------------------------------------------------- extracting

namespace {

void checkExtractable(const ZipItem &node, bool isRoot)
{
    if (!isRoot) {
        QString target = node.getName();
        target.replace(u':', u'/');
        if (target.isEmpty() || target == QLatin1String(".") || target == QLatin1String("..") || target.contains(u'/')
            || target.contains(u'\\') || target.contains(QChar(0)))
            refused("ZipArchive.unsafeName", "The entry name \"%1\" cannot be extracted safely.", node.getName());
        if (!node.isDirectory()
            && (node.getCompressionMethod() != ZipFiles::CompressionMethod::Stored || (node.getFlags() & 1)))
            refused("ZipArchive.compressedEntry", "The entry %1 is compressed or encrypted and cannot be extracted.",
                    node.getPath());
    }
    for (const auto &child : node.getChildren())
        checkExtractable(*child, false);
}

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

void ZipArchive::z_expand(ZipItem &node, const QString &folder, const ZipFiles::ExpansionOptions &options,
                          ProgressMonitor *monitor)
{
    const QFileInfo dir(folder);
    if (folder.isEmpty() || !dir.isDir())
        return;
    z_ensureInArchive(node);
    checkExtractable(node, &node == this);
    ProgressHolder progress(node.getCompressedSize() + 1, monitor);
    if (!QFileInfo::exists(m_file)) {
        progress.finish();
        return;
    }
    FileStream in(m_file, FileStream::Mode::ReadOnly);
    const QString base = dir.absoluteFilePath();
    if (&node == this) {
        for (const auto &child : m_children)
            z_expandInto(*child, base, options, in, progress.get());
    } else {
        z_expandInto(node, base, options, in, progress.get());
    }
    progress.finish();
}

void ZipArchive::z_expandInto(ZipItem &node, const QString &folder, const ZipFiles::ExpansionOptions &options,
                              FileStream &in, ZipProgress *progress)
{
    QString name = node.m_name;
    name.replace(u':', u'/');
    if (!options.replaceExisting) {
        while (occupied(folder + u'/' + name))
            name = z_incrementName(name);
    }
    const QString target = folder + u'/' + name;
    if (QFileInfo(target).isSymLink())
        refused("ZipArchive.targetIsLink", "%1 is a link; nothing is extracted through it.",
                QDir::toNativeSeparators(target));
    if (node.m_directory) {
        if (!QFileInfo(target).isDir() && !QDir().mkdir(target))
            throw ArchiveError(ArchiveError::Kind::Io,
                               Texts::get("ZipArchive.cannotCreateFolder", "The folder %1 could not be created.")
                                   .arg(QDir::toNativeSeparators(target)));
        for (const auto &child : node.m_children)
            z_expandInto(*child, target, options, in, progress);
        return;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw ArchiveError(ArchiveError::Kind::Io,
                           ArchiveTexts::cannotOpen().arg(QDir::toNativeSeparators(target), out.errorString()));
    z_writeFile(out, node, in, progress);
    if (!out.commit())
        throw ArchiveError(ArchiveError::Kind::Io,
                           ArchiveTexts::cannotWrite().arg(QDir::toNativeSeparators(target), out.errorString()));
    if (const QDateTime modified = node.getModified(); modified.isValid()) {
        QFile stamp(target);
        if (stamp.open(QIODevice::ReadOnly))
            stamp.setFileTime(modified, QFileDevice::FileModificationTime);
    }
}

void ZipArchive::z_writeFile(QIODevice &out, ZipItem &item, FileStream &in, ZipProgress *progress)
{
    in.setPosition(item.m_relativeOffset);
    if (in.readUInt32() != LocalSignature)
        formatError(m_file);
    if (!readableVersion(in.readUInt16()))
        formatError(m_file);
    in.skip(20); // flags, method, time, date, CRC, sizes
    const quint16 nameLength = in.readUInt16();
    const quint16 extraLength = in.readUInt16();
    in.skip(quint64(nameLength) + extraLength);
    const qint64 chunk = z_bufferSize(*this);
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (quint64 remaining = item.getCompressedSize(); remaining > 0;) {
        const qint64 n = qint64(std::min<quint64>(remaining, quint64(chunk)));
        if (in.readSome(buffer.data(), n) != n)
            formatError(m_file);
        // A write cut short (a file size limit) says nothing; the next one gives the reason.
        for (qint64 done = 0; done < n;) {
            const qint64 put = out.write(buffer.constData() + done, n - done);
            if (put <= 0)
                throw ArchiveError(ArchiveError::Kind::Io,
                                   ArchiveTexts::cannotWrite().arg(QDir::toNativeSeparators(item.getPath()),
                                                                   out.errorString()));
            done += put;
        }
        remaining -= quint64(n);
        if (progress)
            progress->increment(quint64(n));
    }
}
