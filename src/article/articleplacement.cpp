#include "articleplacement.h"

#include "articlefolder.h"
#include "modulf_article.h"
#include "openfile.h"
#include "storageio.h"
#include "storagetexts.h"
#include "storageutil.h"
#include "texthelpers.h"
#include "texts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ModulF::placement {

using storage::native;

QString workOwner(const QString &name)
{
    static const QRegularExpression work(QStringLiteral("^\\.(.+)\\.(saving|downloading)([2-9]|[1-9][0-9]+)?$"));
    const QRegularExpressionMatch m = work.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}

namespace {

// The file a placement writes into its work folder before its first rename.
// It is never placed itself; a work folder without it never started placing.
const QString markerName = QStringLiteral(".placing");
// The file a program holds locked (flock) in a work folder while it fills or
// places it, so that another running program leaves the folder alone. The
// kernel drops the lock when that program ends, however it ends.
const QString claimName = QStringLiteral(".claim");

// The work folders this program fills now, each with its locked claim file
// (-1: none yet).
QHash<QString, int> &claimed()
{
    static QHash<QString, int> folders;
    return folders;
}

// What a claim file says once its work folder is complete and only waits to
// take its article's name; empty while the folder is being filled. The
// program follows it with a space and what the claim file itself is (see
// ownClaimMark), which the claim of an earlier version lacks.
const QByteArray completeMark = QByteArrayLiteral("complete");

bool saysComplete(const QByteArray &says)
{
    return says == completeMark || says.startsWith(completeMark + ' ');
}

// Records and claims are a few lines; a file of that name beyond this size
// is not one of them.
constexpr qint64 maxRecordSize = 1 << 20;

enum class FileKind { None, Regular, Other };

// What stands at path, never following a symbolic link: nothing, a regular
// file, or anything else (a link, a folder, a FIFO, a device, a path that
// cannot be looked at).
FileKind kindAt(const QByteArray &path)
{
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? FileKind::None : FileKind::Other;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

// Opens the regular file at path (made first when flags have O_CREAT and
// nothing is there): never through a symbolic link, never a FIFO or a device
// (whose opening or reading may never end). -1 when anything else stands
// there or it cannot be opened.
int openRegular(const QByteArray &path, int flags)
{
    const FileKind kind = kindAt(path);
    if (kind == FileKind::Other || (kind == FileKind::None && !(flags & O_CREAT)))
        return -1;
    const int fd = ::open(path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st { };
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether path names the open file fd and no other name does (a claim with
// another link is not the program's alone).
bool namesAlone(int fd, const QByteArray &path)
{
    struct stat st { };
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 1 && Platform::namesOpenFile(fd, path);
}

// Another program's hold on a work folder, tested by taking it: while the
// folder is worked on here no other program can take it. A folder without
// a claim file gets one when create is set (one never placing: so that the
// program that made it a moment ago and has not locked it yet sees it taken).
// A claim that is not a regular file is never opened.
class FolderLock
{
public:
    FolderLock(const QString &work, bool create)
    {
        m_fd = openRegular(QFile::encodeName(QDir(work).filePath(claimName)), O_RDWR | (create ? O_CREAT : 0));
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            m_heldElsewhere = errno == EWOULDBLOCK;
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    // Whether a running program fills or places the folder now.
    bool heldElsewhere() const { return m_heldElsewhere; }
    // What the held claim file says (its first bytes).
    QByteArray says() const
    {
        char bytes[512];
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, bytes, sizeof bytes, 0) : -1;
        return n > 0 ? QByteArray(bytes, n) : QByteArray();
    }
    // Whether path still names the claim file this lock holds.
    bool holds(const QByteArray &path) const { return Platform::namesOpenFile(m_fd, path); }
    // ... and no other name does.
    bool holdsAlone(const QByteArray &path) const { return namesAlone(m_fd, path); }

private:
    int m_fd = -1;
    bool m_heldElsewhere = false;
};

// How long a save, an opening or a download waits for another running
// program to finish its work on the same article before it stops.
constexpr int otherProgramWait = 3000; // ms

// Waits (bounded) until no other running program holds the work folder work;
// true once none does.
bool waitForOtherProgram(const QString &work)
{
    const QDeadlineTimer deadline(otherProgramWait);
    while (FolderLock(work, false).heldElsewhere()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString heldElsewhereText(const QString &work)
{
    return Texts::get("ModulF.heldElsewhere",
                      "Another running program is saving or downloading this article now; nothing was done here. Try "
                      "again once it has finished:")
           + QLatin1Char(' ') + native(work);
}

QString markerPath(const QString &work)
{
    return QDir(work).filePath(markerName);
}

bool writeMarker(const QString &work, const Placement &p, QString *reason)
{
    QJsonObject o{{QStringLiteral("home"), p.home},
                  {QStringLiteral("remove"), QJsonArray::fromStringList(p.remove)},
                  {QStringLiteral("renameTo"), p.renameTo}};
    if (!p.left.isEmpty()) {
        QJsonObject left;
        for (auto it = p.left.cbegin(); it != p.left.cend(); ++it)
            left.insert(it.key(), it.value());
        o.insert(QStringLiteral("left"), left);
    }
    // The record replaces a regular file or none: QSaveFile would write
    // through a link to wherever it points.
    if (kindAt(QFile::encodeName(markerPath(work))) == FileKind::Other) {
        if (reason)
            *reason = Texts::get("ModulF.notRegularFile", "not a regular file");
        return false;
    }
    return StorageIo::saveBytes(markerPath(work), QJsonDocument(o).toJson(QJsonDocument::Compact), reason);
}

// The placement written into work; nullopt when there is none or it cannot
// be read (*unreadable tells the two apart): anything but a regular file of
// a record's size is unreadable. What it names is checked by fitsItsArticle.
std::optional<Placement> readMarker(const QString &work, bool *unreadable)
{
    const QByteArray path = QFile::encodeName(markerPath(work));
    *unreadable = kindAt(path) != FileKind::None;
    if (!*unreadable)
        return std::nullopt;
    QByteArray bytes;
    const int fd = openRegular(path, O_RDONLY);
    QFile f;
    if (fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = f.read(maxRecordSize + 1);
    else if (fd >= 0)
        ::close(fd);
    QJsonParseError parseError;
    const QJsonDocument doc =
        bytes.size() <= maxRecordSize ? QJsonDocument::fromJson(bytes, &parseError) : QJsonDocument();
    if (!doc.isObject())
        return std::nullopt;
    *unreadable = false;
    const QJsonObject o = doc.object();
    Placement p;
    p.home = o.value(QStringLiteral("home")).toString();
    p.renameTo = o.value(QStringLiteral("renameTo")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("remove")).toArray())
        p.remove << v.toString();
    const QJsonObject left = o.value(QStringLiteral("left")).toObject();
    for (auto it = left.constBegin(); it != left.constEnd(); ++it)
        p.left.insert(it.key(), it.value().toString());
    return p;
}

// Whether path (inside an article folder) names a file the program writes
// there: a page, a picture of the export, an attachment of a download, a
// file of the styles.
bool ownFilePath(const QString &path)
{
    static const QRegularExpression page(QStringLiteral("^preview[-_](.+)\\.html$"));
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() == 1) {
        const QRegularExpressionMatch m = page.match(path);
        return m.hasMatch() && ArticleFolder::isSafeLanguageCode(m.captured(1));
    }
    if (parts.size() == 2 && parts.first() == QLatin1String("PIC"))
        return ownPictureName(parts.last());
    if (parts.size() == 2 && parts.first() == QLatin1String("files"))
        return ownAttachmentName(parts.last());
    if (parts.first() == QLatin1String("styles")) {
        const QFileInfo own(QDir(ArticleFolder::templateFolder()).filePath(path));
        return own.isFile() && !own.isSymLink();
    }
    return false;
}

// The folder on the way from folder to path inside it (folder itself
// included) that is a symbolic link; empty when none is. (A link in path's
// own place is removed as a link; what it points to is never touched.)
QString linkOnTheWay(const QString &folder, const QString &path)
{
    QString at = folder;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0;; ++i) {
        if (QFileInfo(at).isSymLink())
            return at;
        if (i + 1 >= parts.size())
            return QString();
        at = QDir(at).filePath(parts.at(i));
    }
}

// The first item of the work folder folder that is neither a regular file
// nor a folder (a symbolic link, a FIFO, a device, a socket): the program
// writes none, and none is put into an article. Empty when there is none.
QString strangeItem(const QString &folder, bool top = true)
{
    for (const QFileInfo &item : QDir(folder).entryInfoList(everyItem, QDir::Name)) {
        if (top && (item.fileName() == markerName || item.fileName() == claimName))
            continue;
        if (realFolder(item)) {
            if (const QString inner = strangeItem(item.filePath(), false); !inner.isEmpty())
                return inner;
        } else if (item.isSymLink() || !item.isFile()) {
            return item.filePath();
        }
    }
    return QString();
}

// Whether the placement p read from work may be carried out: it acts on the
// article the work folder's name belongs to (owner) - ".<name>.saving" on
// <name>, or, when the save gives the article a new name, ".<new>.saving"
// on the folder it came from (or on <new> once it has that name) - and
// removes only files the program writes there, none through a symbolic
// link; and work holds nothing but regular files and folders. Names that
// come back from a file are single path components. *why gets the item that
// fails.
bool fitsItsArticle(const QString &work, const QString &owner, const Placement &p, QString *why = nullptr)
{
    const QDir parent = QFileInfo(work).absoluteDir();
    const auto refuse = [&](const QString &item) {
        if (why)
            *why = item;
        return false;
    };
    const auto single = [](const QString &name) {
        return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
               && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
    };
    if (!single(p.home) || (!p.renameTo.isEmpty() && !single(p.renameTo))
        || owner != (p.renameTo.isEmpty() ? p.home : p.renameTo))
        return refuse(work);
    for (const QString &item : p.remove) {
        const QStringList parts = item.split(QLatin1Char('/'));
        if (!std::all_of(parts.cbegin(), parts.cend(), single) || !ownFilePath(item))
            return refuse(work);
    }
    // the files left behind are some of those it removes
    for (auto it = p.left.cbegin(); it != p.left.cend(); ++it)
        if (!p.remove.contains(it.key()))
            return refuse(work);
    for (const QString &name : {p.home, p.renameTo}) {
        if (name.isEmpty())
            continue;
        const QString folder = parent.filePath(name);
        if (QFileInfo(folder).isSymLink())
            return refuse(folder);
        for (const QString &item : p.remove)
            if (const QString link = linkOnTheWay(folder, item); !link.isEmpty())
                return refuse(link);
    }
    if (const QString strange = strangeItem(work); !strange.isEmpty())
        return refuse(strange);
    return true;
}

// The kernel's handle of the file at path (name_to_handle_at, a link is not
// followed), as text: its inode and the generation the inode had when the
// file was made, so a file made later on the inode it freed has another one.
// "" where the file system gives none. Asked only where no birth time tells
// the file from such a copy.
QString handleOf(const QByteArray &path)
{
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto *h = reinterpret_cast<file_handle *>(buffer);
    h->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (::name_to_handle_at(AT_FDCWD, path.constData(), h, &mount, 0) != 0)
        return QString();
    return QString::number(h->handle_type) + QLatin1Char('.')
           + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(h->f_handle), h->handle_bytes).toHex());
}

// What the file at path is: its size and modification time, the device and
// inode, its birth time where the file system keeps one, else its handle
// where the file system gives one ("" when there is no file). A file put
// under its name since is another one, even a copy that kept size and time
// and was given the inode the first one freed: its birth time differs, or
// where there is none, its handle.
QString identity(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct statx st { };
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return QString();
    const QString born = (st.stx_mask & STATX_BTIME) ? QString::number(qint64(st.stx_btime.tv_sec)) + QLatin1Char('.')
                                                           + QString::number(qint64(st.stx_btime.tv_nsec))
                                                     : QString();
    return QString::number(qint64(st.stx_size)) + QLatin1Char(':') + QString::number(qint64(st.stx_mtime.tv_sec))
           + QLatin1Char('.') + QString::number(qint64(st.stx_mtime.tv_nsec)) + QLatin1Char(':')
           + QString::number(quint64(makedev(st.stx_dev_major, st.stx_dev_minor))) + QLatin1Char(':')
           + QString::number(quint64(st.stx_ino)) + QLatin1Char(':') + born + QLatin1Char(':')
           + (born.isEmpty() ? handleOf(name) : QString());
}

// How the file at path compares with what a record says the file left
// behind was.
enum class Sameness {
    Other,    // another file, or none: no longer the one left behind
    Same,     // that very file
    Unproven, // the record cannot tell that file from a copy of it: it names
              // neither birth time nor handle (a record of an earlier
              // version, or a file system that keeps neither), and what it
              // names agrees
};

Sameness sameness(const QString &path, const QString &recorded)
{
    const QString now = identity(path);
    if (now.isEmpty())
        return Sameness::Other;
    // size:mtime, then :device:inode, then :birth time (both of earlier
    // versions), then :handle
    const QChar colon = QLatin1Char(':');
    const qsizetype fields = recorded.count(colon) + 1;
    const QString born = fields >= 5 ? recorded.section(colon, 4, 4) : QString();
    const QString handle = fields >= 6 ? recorded.section(colon, 5, 5) : QString();
    if (!born.isEmpty() || !handle.isEmpty())
        return now.section(colon, 0, 3) == recorded.section(colon, 0, 3)
                       && (born.isEmpty() || now.section(colon, 4, 4) == born)
                       && (handle.isEmpty() || now.section(colon, 5, 5) == handle)
                   ? Sameness::Same
                   : Sameness::Other;
    // size and time (and device and inode) only
    const qsizetype named = fields >= 5 ? 4 : fields;
    if ((named == 2 || named == 4)
        && now.section(colon, 0, int(named) - 1) == recorded.section(colon, 0, int(named) - 1))
        return Sameness::Unproven;
    return Sameness::Other;
}

// What the program writes into the claim file at path when it marks its
// work folder complete: the mark, then the claim file's device and inode
// and its birth time (else its handle), so that only that very file says it
// (a copy, even one given the inode the claim freed, does not). "" where
// the file system keeps neither birth time nor handle: nothing then tells
// the claim from a copy of it.
QByteArray ownClaimMark(const QByteArray &path)
{
    const QString what = identity(QFile::decodeName(path)).section(QLatin1Char(':'), 2);
    if (what.section(QLatin1Char(':'), 2, 2).isEmpty() && what.section(QLatin1Char(':'), 3, 3).isEmpty())
        return QByteArray();
    return completeMark + ' ' + what.toLatin1();
}

// The placements recorded in the work folders beside the article folder
// folderName in parent that only wait to remove files left behind, with
// their work folders.
QList<std::pair<QString, Placement>> leftRecords(const QDir &parent, const QString &folderName)
{
    QList<std::pair<QString, Placement>> out;
    for (const QFileInfo &item : parent.entryInfoList(QStringList{QStringLiteral(".*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // a record of files left behind names the folder its work folder is named after
        const QString owner = workOwner(item.fileName());
        if (owner != folderName || !realFolder(item))
            continue;
        bool unreadable = false;
        const std::optional<Placement> p = readMarker(item.absoluteFilePath(), &unreadable);
        if (p && !p->left.isEmpty() && p->home == folderName && fitsItsArticle(item.absoluteFilePath(), owner, *p))
            out.append({item.absoluteFilePath(), *p});
    }
    return out;
}

// Keeps in work only the record of the files of home that could not be
// removed; records of the same article that it covers go.
bool keepLeftBehind(const QString &work, const QString &home, const QMap<QString, QString> &left)
{
    Placement rest;
    rest.home = QFileInfo(home).fileName();
    rest.remove = left.keys();
    rest.left = left;
    QString reason;
    if (!writeMarker(work, rest, &reason))
        return false;
    for (const QFileInfo &item : QDir(work).entryInfoList(everyItem))
        if (realFolder(item))
            folderKiller(item.filePath(), true);
        else if (item.fileName() != markerName)
            QFile::remove(item.filePath());
    const QString self = QFileInfo(work).absoluteFilePath();
    for (const auto &[other, p] : leftRecords(QFileInfo(self).absoluteDir(), rest.home)) {
        bool covered = other != self;
        for (auto it = p.left.cbegin(); covered && it != p.left.cend(); ++it)
            covered = left.value(it.key()) == it.value();
        if (covered)
            folderKiller(other, true);
    }
    return true;
}

// Gives the folder from the name to, which nothing may have: the check and
// the rename are one step. With overEmpty an empty folder of that name is
// replaced in that step; rename(2) never replaces a folder that holds
// anything, nor puts a folder over a file or a link. A file system that
// cannot rename without replacing gets rename(2) on a free name, which at
// worst replaces an empty folder made in between.
bool renameNew(const QString &from, const QString &to, bool overEmpty)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    return overEmpty ? ::rename(source.constData(), target.constData()) == 0
                     : Platform::renameNoReplace(source, target);
}

// Renames from over to, replacing a file of that name in one step.
bool renameOver(const QString &from, const QString &to, QString *reason)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Puts every file of work over its namesake in home, one rename each, so
// each file of the article is at any moment either the earlier one or the
// new one, whole. Folders go first: the pictures and styles are in place
// before the pages that name them. Folders home lacks are made. Nothing
// else of home is touched. *failed names the item that could not be placed.
bool placeInto(const QString &work, const QString &home, bool top, QString *failed, QString *reason)
{
    const QFileInfoList items = QDir(work).entryInfoList(everyItem, QDir::DirsFirst | QDir::Name);
    bool named = false; // a name of home changed
    for (const QFileInfo &item : items) {
        if (top && (item.fileName() == markerName || item.fileName() == claimName))
            continue;
        const QString there = QDir(home).filePath(item.fileName());
        if (realFolder(item)) {
            if (!QFileInfo(there).isDir()) {
                if (!QDir().mkdir(there)) {
                    *failed = there;
                    *reason = StorageTexts::folderNotCreated();
                    return false;
                }
                named = true;
            }
            if (!placeInto(item.filePath(), there, false, failed, reason))
                return false;
        } else {
            // the file is on disk before it takes the name
            StorageIo::syncToDisk(item.filePath());
            if (!renameOver(item.filePath(), there, reason)) {
                *failed = there;
                return false;
            }
            named = true;
        }
    }
    // and the folder's names after (a folder that got none keeps its own)
    if (named)
        StorageIo::syncFolder(home);
    return true;
}

// Completes the placement p of work: what is still in work goes into the
// article folder, the files it lists go, the folder takes its new name
// (rename), work is deleted. Safe to run again after a stop at any point.
bool finish(const QString &work, const Placement &p, bool rename, QString *placedHome, QStringList *stuck,
            QString *failed, QString *reason)
{
    const QDir parent = QFileInfo(work).absoluteDir();
    QString home = parent.filePath(p.home);
    if (!realFolder(QFileInfo(home))) {
        if (p.renameTo.isEmpty() || !realFolder(QFileInfo(parent.filePath(p.renameTo)))) {
            // The article folder is gone (the user deleted it): nothing is
            // brought back, and the work folder goes.
            folderKiller(work, true);
            placedHome->clear();
            return true;
        }
        home = parent.filePath(p.renameTo); // the new name was given already
    }
    if (!placeInto(work, home, true, failed, reason))
        return false;
    QMap<QString, QString> left;
    for (const QString &item : p.remove) {
        const QString path = QDir(home).filePath(item);
        if (p.left.contains(item)) {
            const QString recorded = p.left.value(item);
            const Sameness now = sameness(path, recorded);
            // a file put under the name since is not the one to remove
            if (now == Sameness::Other)
                continue;
            // nor is one that may be such a file: it stays, and stays aside
            if (now == Sameness::Unproven) {
                left.insert(item, recorded);
                continue;
            }
        }
        const qsizetype before = stuck->size();
        dropFile(path, stuck);
        if (stuck->size() > before) {
            left.insert(item, identity(path));
            // the user was told of it when it was recorded
            if (p.left.contains(item))
                stuck->resize(before);
        }
    }
    if (rename && !p.renameTo.isEmpty() && home == parent.filePath(p.home)) {
        const QString to = parent.filePath(p.renameTo);
        const QFileInfo taken(to);
        if ((!present(taken) || (realFolder(taken) && QDir().rmdir(to))) && QDir().rename(home, to)) {
            home = to;
            StorageIo::syncFolder(parent.path());
        }
    }
    // What could not be removed stays recorded: it is removed at the next
    // opening, listing or save, and never read as the article's meanwhile.
    // A record that only waits for those very files is left as it is.
    const bool recorded = left == p.left && p.remove == left.keys() && p.renameTo.isEmpty();
    if (left.isEmpty() || (!recorded && !keepLeftBehind(work, home, left)))
        folderKiller(work, true);
    release(work);
    *placedHome = home;
    return true;
}

// A free name beside work that no listing, opening or save acts on (they
// only name it, setAsideNotice): work's name with suffix, then numbered.
QString asideName(const QString &work, const QString &suffix)
{
    for (int k = 1;; ++k) {
        const QString aside = work + suffix + (k == 1 ? QString() : QString::number(k));
        if (!present(QFileInfo(aside)))
            return aside;
    }
}

// A work folder whose record cannot be read gets a name beside it that no
// listing, opening or save acts on again (".<name>.saving.unreadable", then
// numbered); the notice says where it is.
QString setAsideUnreadable(const QString &work)
{
    const QString aside = asideName(work, QStringLiteral(".unreadable"));
    if (!QDir().rename(work, aside))
        return Texts::get("ModulF.recordNotSetAside",
                          "A save or download of this article was interrupted and left a hidden folder whose record "
                          "cannot be read; nothing of it is put in place, and it could not be given a name of its own "
                          "beside the article. Look there for anything the article is missing:")
               + QLatin1Char(' ') + native(work);
    return StorageTexts::recordSetAside() + QLatin1Char(' ') + native(aside);
}

QString notFittingText(const QString &work, const QString &item);

// What is said of a new article's complete folder that waits under the name
// waits because it could not take the article's name target: why not (as
// target stands now), the folder, and how to get the article back.
QString waitingText(const QString &target, const QString &waits)
{
    const QFileInfo named(target);
    QString why = StorageTexts::nameTaken();
    if (realFolder(named) && !QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        why = StorageTexts::nameHoldsFiles();
    else if (present(named) && !realFolder(named))
        why = StorageTexts::nameNotFolder();
    return ModulF::fillPlaceholders(StorageTexts::newArticleWaiting(),
                                    {{QStringLiteral("1XXX1"), why.replace(QStringLiteral("XXX"), native(target))}})
           + QLatin1Char(' ') + native(waits);
}

// A new article's folder, complete, whose rename to the article's name
// (target) was stopped: it takes the name now, unless something other than
// an empty folder has that name or the folder holds what the program never
// writes. Gives what to tell the user, "" when it is done.
QString finishNewArticle(const QString &work, const QString &target)
{
    if (const QString strange = strangeItem(work); !strange.isEmpty())
        return notFittingText(work, strange);
    // An empty folder of the name (the one a save was told to go into) is
    // replaced in the rename; one with anything in it keeps its name.
    const QFileInfo named(target);
    if ((!present(named) || realFolder(named)) && renameToArticle(work, target, realFolder(named)))
        return QString();
    // It keeps waiting where it is said to wait, whatever becomes of the
    // article of that name: under a name no listing acts on.
    const QString aside = asideName(work, QStringLiteral(".waiting"));
    const QString waits = QDir().rename(work, aside) ? aside : work;
    return waitingText(target, waits);
}

// A claim that a new article's folder took along when it was given the
// article's name, left there by a stop before it was removed: a regular
// claim file that no running program holds and that says it is the very
// file the program marked complete (ownClaimMark), under this one name.
// Anything else of that name is left alone: an empty one, one that says
// only "complete", or one the user gave another name too, may be the
// user's own.
void dropLeftClaim(const QString &folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(claimName));
    if (kindAt(path) != FileKind::Regular)
        return;
    const FolderLock lock(folder, false);
    const QByteArray mark = ownClaimMark(path);
    if (lock.holdsAlone(path) && !mark.isEmpty() && lock.says() == mark)
        ::unlink(path.constData());
}

QString notFittingText(const QString &work, const QString &item)
{
    return Texts::get("ModulF.recordNotFollowed",
                      "A hidden folder beside the articles holds a record of a save or download that does not fit the "
                      "folder's own article (another folder, a file the program does not write, or a symbolic link "
                      "on the way); nothing of it was done, and the folder is left as it is:")
           + QLatin1Char(' ') + native(work) + (item == work ? QString() : QStringLiteral(" (") + native(item) + ')');
}

QString notFinishedText(const QString &work, const QString &item, const QString &reason)
{
    return Texts::get("ModulF.placementNotFinished",
                      "A save or download of this article was interrupted; its files wait in a hidden folder beside "
                      "it and are put in place at the next save, opening or listing. This file could not be "
                      "placed yet:")
           + QLatin1Char(' ') + native(item) + (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + ')')
           + QStringLiteral(" - ") + native(work);
}

} // namespace

bool ownPictureName(const QString &name)
{
    static const QRegularExpression own(QStringLiteral("^(PIC[1-9][0-9]*(_big)?|upic)\\.(jpg|png)$"));
    return own.match(name).hasMatch();
}

bool ownAttachmentName(const QString &name)
{
    static const QRegularExpression own(QStringLiteral("^articlefiles([1-9][0-9]*\\.[A-Za-z0-9]{1,10}|\\.zip)$"));
    return own.match(name).hasMatch();
}

QString blockingItem(const QString &work, const QString &home)
{
    for (const QFileInfo &item : QDir(work).entryInfoList(everyItem, QDir::Name)) {
        const QFileInfo there(QDir(home).filePath(item.fileName()));
        if (!present(there) || item.fileName() == markerName || item.fileName() == claimName)
            continue;
        if (realFolder(item)) {
            if (!realFolder(there))
                return there.filePath();
            const QString inner = blockingItem(item.filePath(), there.filePath());
            if (!inner.isEmpty())
                return inner;
        } else if (realFolder(there)) {
            return there.filePath();
        }
    }
    return QString();
}

void dropFile(const QString &path, QStringList *stuck)
{
    const QFileInfo item(path);
    if (present(item) && !realFolder(item) && !QFile::remove(path))
        *stuck << native(path);
}

bool place(const QString &work, const Placement &p, QString *placedHome, QStringList *stuck, QString *blocked,
           QString *failed, QString *reason)
{
    const QString home = QFileInfo(work).absoluteDir().filePath(p.home);
    if (!fitsItsArticle(work, workOwner(QFileInfo(work).fileName()), p, blocked))
        return false;
    *blocked = blockingItem(work, home);
    if (!blocked->isEmpty())
        return false;
    // Another running program's save or download of the article is waited
    // for a moment; the two never place into the article at once.
    const QDir parent = QFileInfo(work).absoluteDir();
    for (const QFileInfo &item : parent.entryInfoList(QStringList{QStringLiteral(".*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString owner = workOwner(item.fileName());
        const QString other = item.absoluteFilePath();
        if (owner.isEmpty() || (owner != p.home && owner != p.renameTo) || !realFolder(item)
            || claimed().contains(other))
            continue;
        if (!waitForOtherProgram(other)) {
            failed->clear();
            *reason = heldElsewhereText(other);
            return false;
        }
    }
    if (!writeMarker(work, p, reason)) {
        *failed = markerPath(work);
        return false;
    }
    // the record is on disk before the first file of the article is replaced
    StorageIo::syncFolder(work);
    return finish(work, p, true, placedHome, stuck, failed, reason);
}

bool placementStarted(const QString &work)
{
    return kindAt(QFile::encodeName(markerPath(work))) == FileKind::Regular;
}

Recovery finishInterrupted(const QString &parentPath, const QString &articleName, bool setAside)
{
    Recovery out;
    if (parentPath.isEmpty() || !QFileInfo(parentPath).isDir())
        return out;
    const QDir parent(QFileInfo(parentPath).absoluteFilePath());
    QString cleanedName;
    if (!articleName.isEmpty()) {
        out.folder = parent.filePath(articleName);
        cleanedName = QFileInfo(cleanedFolderPath(out.folder)).fileName();
    }
    const auto ours = [&](const QString &name) {
        return articleName.isEmpty() || name == articleName || name == cleanedName;
    };
    // Looks at one work folder; false when it belongs to the article asked
    // about and another running program holds it now, so it was left alone.
    const auto finishOne = [&](const QFileInfo &item) {
        const QString owner = workOwner(item.fileName());
        if (owner.isEmpty() || !realFolder(item))
            return true;
        const QString work = item.absoluteFilePath();
        // This program fills it now.
        if (claimed().contains(work))
            return true;
        bool unreadable = false;
        const std::optional<Placement> p = readMarker(work, &unreadable);
        // A claim that is no regular file was not made by the program either.
        if (unreadable || kindAt(QFile::encodeName(QDir(work).filePath(claimName))) == FileKind::Other) {
            if (ours(owner) && setAside)
                out.notices << setAsideUnreadable(work);
            return true;
        }
        if (!p) {
            // Never started placing: the program's own, unless a program is
            // still filling it; a new article's folder that was complete
            // becomes the article.
            if (ours(owner)) {
                const FolderLock lock(work, true);
                if (lock.heldElsewhere())
                    return false;
                if (saysComplete(lock.says())) {
                    if (const QString notice = finishNewArticle(work, parent.filePath(owner)); !notice.isEmpty())
                        out.notices << notice;
                } else {
                    folderKiller(work, true);
                }
            }
            return true;
        }
        QString why;
        const bool fits = fitsItsArticle(work, owner, *p, &why);
        // The article asked about: by the work folder's name, or the folder
        // a save that gives it a new name came from.
        if (!ours(owner) && !(fits && ours(p->home)))
            return true;
        const FolderLock lock(work, false);
        if (lock.heldElsewhere())
            return false;
        if (!fits) {
            out.notices << notFittingText(work, why);
            return true;
        }
        const QString blocked = blockingItem(work, parent.filePath(p->home));
        QString placedHome, failed, reason;
        QStringList stuck;
        if (!blocked.isEmpty() || !finish(work, *p, false, &placedHome, &stuck, &failed, &reason)) {
            out.unfinished = true;
            out.notices << notFinishedText(work, blocked.isEmpty() ? failed : blocked,
                                           blocked.isEmpty() ? reason : QString());
            return true;
        }
        if (!stuck.isEmpty())
            out.notices << Texts::get("ModulF.notRemoved",
                                      "The article was saved, but these files it no longer has could not be deleted:")
                               + QLatin1Char(' ') + stuck.join(QStringLiteral(", "));
        if (!articleName.isEmpty() && !placedHome.isEmpty())
            out.folder = placedHome;
        return true;
    };
    const QFileInfoList items = parent.entryInfoList(QStringList{QStringLiteral(".*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &item : items) {
        // A listing leaves another program's work to it. The article asked
        // about waits for it a moment, then is left as it is: its opening,
        // save or download stops rather than mix with that work.
        if (finishOne(item) || articleName.isEmpty())
            continue;
        if (waitForOtherProgram(item.absoluteFilePath()) && finishOne(QFileInfo(item.absoluteFilePath())))
            continue;
        out.unfinished = true;
        out.busy = heldElsewhereText(item.absoluteFilePath());
        out.notices << out.busy;
        break;
    }
    if (!articleName.isEmpty()) {
        dropLeftClaim(out.folder);
    } else {
        for (const QFileInfo &item : parent.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (realFolder(item))
                dropLeftClaim(item.absoluteFilePath());
    }
    return out;
}

QStringList waitingPlacements(const QString &parentPath, const QString &articleName)
{
    QStringList out;
    const QDir parent(parentPath);
    for (const QFileInfo &item : parent.entryInfoList(QStringList{QStringLiteral(".*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString owner = workOwner(item.fileName());
        if (owner.isEmpty() || !realFolder(item) || !placementStarted(item.filePath()))
            continue;
        bool unreadable = false;
        const std::optional<Placement> p = readMarker(item.filePath(), &unreadable);
        // another running program's placement is its own to finish
        if (p && p->left.isEmpty() && fitsItsArticle(item.filePath(), owner, *p)
            && (p->home == articleName || p->renameTo == articleName)
            && !FolderLock(item.filePath(), false).heldElsewhere())
            out << item.absoluteFilePath();
    }
    return out;
}

QString setAsideNotice(const QFileInfo &item, QString *owner)
{
    // the names asideName gives a work folder (workOwner's form)
    static const QRegularExpression aside(QStringLiteral(
        "^\\.(.+)\\.(saving|downloading)([2-9]|[1-9][0-9]+)?\\.(waiting|unreadable)([2-9]|[1-9][0-9]+)?$"));
    const QRegularExpressionMatch m = aside.match(item.fileName());
    if (!m.hasMatch() || !realFolder(item))
        return QString();
    // The work folder took its claim or its record along; a folder of such a
    // name without either is the user's.
    const QDir folder(item.absoluteFilePath());
    if (!present(QFileInfo(folder.filePath(claimName))) && !present(QFileInfo(folder.filePath(markerName))))
        return QString();
    if (owner)
        *owner = m.captured(1);
    if (m.captured(4) == QLatin1String("waiting"))
        return waitingText(item.dir().filePath(m.captured(1)), item.absoluteFilePath());
    return StorageTexts::recordSetAside() + QLatin1Char(' ') + native(item.absoluteFilePath());
}

namespace {
// The files of folder that records of finished placements name as left
// behind, while they may still be those files (*behind), and those of them
// that no record can prove to be them (*unproven); either may be null.
void leftFiles(const QString &folder, QStringList *behind, QStringList *unproven)
{
    if (folder.isEmpty())
        return;
    const QFileInfo info(QFileInfo(folder).absoluteFilePath());
    for (const auto &[work, p] : leftRecords(info.absoluteDir(), info.fileName()))
        for (auto it = p.left.cbegin(); it != p.left.cend(); ++it) {
            const bool toBehind = behind && !behind->contains(it.key());
            const bool toUnproven = unproven && !unproven->contains(it.key());
            if (!toBehind && !toUnproven)
                continue;
            const Sameness now = sameness(QDir(info.filePath()).filePath(it.key()), it.value());
            if (toBehind && now != Sameness::Other)
                *behind << it.key();
            if (toUnproven && now == Sameness::Unproven)
                *unproven << it.key();
        }
}
} // namespace

QStringList leftBehind(const QString &folder, QStringList *unproven)
{
    QStringList out;
    leftFiles(folder, &out, unproven);
    return out;
}

QStringList keptUnproven(const QString &folder)
{
    QStringList out;
    leftFiles(folder, nullptr, &out);
    return out;
}

void claim(const QString &work)
{
    claimed().insert(QFileInfo(work).absoluteFilePath(), -1);
}

bool claimFolder(const QString &work)
{
    const QString path = QFileInfo(work).absoluteFilePath();
    const QByteArray file = QFile::encodeName(QDir(path).filePath(claimName));
    claimed().insert(path, -1);
    // Made here, or a listing of another program took the folder first (it
    // made the claim file, or the folder is gone).
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno != EEXIST && errno != ENOENT;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        // a file system without locks: claimed for this program only
        return !taken;
    }
    if (!Platform::namesOpenFile(fd, file)) {
        ::close(fd);
        return false;
    }
    claimed().insert(path, fd);
    return true;
}

void release(const QString &work)
{
    const auto it = claimed().constFind(QFileInfo(work).absoluteFilePath());
    if (it == claimed().cend())
        return;
    if (*it >= 0)
        ::close(*it);
    claimed().erase(it);
}

bool renameToArticle(const QString &work, const QString &target, bool overEmpty)
{
    // everything of the folder is on disk, names included, before it is
    // said to be complete
    StorageIo::syncTree(work);
    // The folder is complete: a stop at the rename leaves it to the next
    // listing to give it the name. Only the claim this program made and
    // holds is written, and only while it is that one file under that one
    // name (a claim with another name too is not the program's).
    const int held = claimed().value(QFileInfo(work).absoluteFilePath(), -1);
    const QByteArray claimPath = QFile::encodeName(QDir(work).filePath(claimName));
    if (namesAlone(held, claimPath)) {
        // the mark says which file it is in, so that a stop after the
        // rename leaves a claim the next listing knows for the program's
        const QByteArray own = ownClaimMark(claimPath);
        const QByteArray mark = own.isEmpty() ? completeMark : own;
        [[maybe_unused]] const bool written =
            ::pwrite(held, mark.constData(), size_t(mark.size()), 0) == mark.size() && ::fdatasync(held) == 0;
    }
    if (!renameNew(work, target, overEmpty))
        return false;
    StorageIo::syncFolder(QFileInfo(target).absolutePath());
    // the claim goes while it is still the program's alone (a link the
    // user made to it meanwhile keeps it, as a listing would)
    const QByteArray placed = QFile::encodeName(QDir(target).filePath(claimName));
    if (held < 0 || namesAlone(held, placed))
        ::unlink(placed.constData());
    release(work);
    return true;
}

bool claimedNow(const QString &work)
{
    return claimed().contains(QFileInfo(work).absoluteFilePath()) || FolderLock(work, false).heldElsewhere();
}

} // namespace ModulF::placement
