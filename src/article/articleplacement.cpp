#include "articleplacement.h"

#include "modulf_article.h"
#include "storageio.h"
#include "storagetexts.h"
#include "storageutil.h"
#include "texts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace ModulF::placement {

using storage::native;

namespace {

// The file a placement writes into its work folder before its first rename.
// It is never placed itself; a work folder without it never started placing.
const QString markerName = QStringLiteral(".placing");

// The article folder a work folder's name belongs to (".<name>.saving",
// ".<name>.downloading2", ...); empty for any other name.
QString workOwner(const QString &name)
{
    static const QRegularExpression work(QStringLiteral("^\\.(.+)\\.(saving|downloading)([2-9]|[1-9][0-9]+)?$"));
    const QRegularExpressionMatch m = work.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}

QSet<QString> &claimed()
{
    static QSet<QString> folders;
    return folders;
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
    return StorageIo::saveBytes(markerPath(work), QJsonDocument(o).toJson(QJsonDocument::Compact), reason);
}

// The placement written into work; nullopt when there is none or it cannot
// be read (*unreadable tells the two apart).
std::optional<Placement> readMarker(const QString &work, bool *unreadable)
{
    *unreadable = false;
    QFile f(markerPath(work));
    if (!f.exists())
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument doc =
        f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll(), &parseError) : QJsonDocument();
    const QJsonObject o = doc.object();
    Placement p;
    p.home = o.value(QStringLiteral("home")).toString();
    p.renameTo = o.value(QStringLiteral("renameTo")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("remove")).toArray())
        p.remove << v.toString();
    const QJsonObject left = o.value(QStringLiteral("left")).toObject();
    for (auto it = left.constBegin(); it != left.constEnd(); ++it)
        p.left.insert(it.key(), it.value().toString());
    // Names come back from a file: each must stay inside its folder.
    const auto single = [](const QString &name) {
        return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
               && !name.contains(QLatin1Char('/'));
    };
    const auto inside = [&single](const QString &path) {
        const QStringList parts = path.split(QLatin1Char('/'));
        return std::all_of(parts.cbegin(), parts.cend(), single);
    };
    bool sound = single(p.home) && (p.renameTo.isEmpty() || single(p.renameTo));
    for (const QString &r : std::as_const(p.remove))
        sound = sound && inside(r);
    for (auto it = p.left.cbegin(); it != p.left.cend(); ++it)
        sound = sound && p.remove.contains(it.key());
    if (!sound) {
        *unreadable = true;
        return std::nullopt;
    }
    return p;
}

// What the file at path is: its size and modification time ("" when there
// is none). A file put under its name since is another one.
QString identity(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QString::number(qint64(st.st_size)) + QLatin1Char(':') + QString::number(qint64(st.st_mtim.tv_sec))
           + QLatin1Char('.') + QString::number(qint64(st.st_mtim.tv_nsec));
}

// The placements recorded in the work folders beside the article folder
// folderName in parent that only wait to remove files left behind, with
// their work folders.
QList<std::pair<QString, Placement>> leftRecords(const QDir &parent, const QString &folderName)
{
    QList<std::pair<QString, Placement>> out;
    for (const QFileInfo &item : parent.entryInfoList(QStringList{QStringLiteral(".*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (workOwner(item.fileName()).isEmpty() || !realFolder(item))
            continue;
        bool unreadable = false;
        const std::optional<Placement> p = readMarker(item.absoluteFilePath(), &unreadable);
        if (p && !p->left.isEmpty() && p->home == folderName)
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
    for (const QFileInfo &item : items) {
        if (top && item.fileName() == markerName)
            continue;
        const QString there = QDir(home).filePath(item.fileName());
        if (realFolder(item)) {
            if (!QFileInfo(there).isDir() && !QDir().mkdir(there)) {
                *failed = there;
                *reason = StorageTexts::folderNotCreated();
                return false;
            }
            if (!placeInto(item.filePath(), there, false, failed, reason))
                return false;
        } else if (!renameOver(item.filePath(), there, reason)) {
            *failed = there;
            return false;
        }
    }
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
        // a file put under the name since is not the one to remove
        if (p.left.contains(item) && identity(path) != p.left.value(item))
            continue;
        const qsizetype before = stuck->size();
        dropFile(path, stuck);
        if (stuck->size() > before)
            left.insert(item, identity(path));
    }
    if (rename && !p.renameTo.isEmpty() && home == parent.filePath(p.home)) {
        const QString to = parent.filePath(p.renameTo);
        const QFileInfo taken(to);
        if ((!present(taken) || (realFolder(taken) && QDir().rmdir(to))) && QDir().rename(home, to))
            home = to;
    }
    // What could not be removed stays recorded: it is removed at the next
    // opening, listing or save, and never read as the article's meanwhile.
    if (left.isEmpty() || !keepLeftBehind(work, home, left))
        folderKiller(work, true);
    release(work);
    *placedHome = home;
    return true;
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
        if (!present(there) || item.fileName() == markerName)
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
    *blocked = blockingItem(work, home);
    if (!blocked->isEmpty())
        return false;
    if (!writeMarker(work, p, reason)) {
        *failed = markerPath(work);
        return false;
    }
    return finish(work, p, true, placedHome, stuck, failed, reason);
}

bool placementStarted(const QString &work)
{
    return QFileInfo::exists(markerPath(work));
}

Recovery finishInterrupted(const QString &parentPath, const QString &articleName)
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
    const QFileInfoList items = parent.entryInfoList(QStringList{QStringLiteral(".*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &item : items) {
        const QString owner = workOwner(item.fileName());
        if (owner.isEmpty() || !realFolder(item))
            continue;
        const QString work = item.absoluteFilePath();
        bool unreadable = false;
        const std::optional<Placement> p = readMarker(work, &unreadable);
        if (unreadable) {
            if (ours(owner)) {
                out.unfinished = true;
                out.notices << notFinishedText(work, markerPath(work), QString());
            }
            continue;
        }
        if (!p) {
            // Never started placing: the program's own, unless it is still filling it.
            if (ours(owner) && !claimed().contains(work))
                folderKiller(work, true);
            continue;
        }
        if (!ours(p->home) && !(p->renameTo.size() && ours(p->renameTo)))
            continue;
        const QString blocked = blockingItem(work, parent.filePath(p->home));
        QString placedHome, failed, reason;
        QStringList stuck;
        if (!blocked.isEmpty() || !finish(work, *p, false, &placedHome, &stuck, &failed, &reason)) {
            out.unfinished = true;
            out.notices << notFinishedText(work, blocked.isEmpty() ? failed : blocked,
                                           blocked.isEmpty() ? reason : QString());
            continue;
        }
        if (!stuck.isEmpty())
            out.notices << Texts::get("ModulF.notRemoved",
                                      "The article was saved, but these files it no longer has could not be deleted:")
                               + QLatin1Char(' ') + stuck.join(QStringLiteral(", "));
        if (!articleName.isEmpty() && !placedHome.isEmpty())
            out.folder = placedHome;
    }
    return out;
}

QStringList waitingPlacements(const QString &parentPath, const QString &articleName)
{
    QStringList out;
    const QDir parent(parentPath);
    for (const QFileInfo &item : parent.entryInfoList(QStringList{QStringLiteral(".*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (workOwner(item.fileName()).isEmpty() || !realFolder(item) || !placementStarted(item.filePath()))
            continue;
        bool unreadable = false;
        const std::optional<Placement> p = readMarker(item.filePath(), &unreadable);
        if (unreadable || (p && p->left.isEmpty() && (p->home == articleName || p->renameTo == articleName)))
            out << item.absoluteFilePath();
    }
    return out;
}

QStringList leftBehind(const QString &folder)
{
    QStringList out;
    if (folder.isEmpty())
        return out;
    const QFileInfo info(QFileInfo(folder).absoluteFilePath());
    for (const auto &[work, p] : leftRecords(info.absoluteDir(), info.fileName()))
        for (auto it = p.left.cbegin(); it != p.left.cend(); ++it)
            if (!out.contains(it.key()) && identity(QDir(info.filePath()).filePath(it.key())) == it.value())
                out << it.key();
    return out;
}

void claim(const QString &work)
{
    claimed().insert(QFileInfo(work).absoluteFilePath());
}

void release(const QString &work)
{
    claimed().remove(QFileInfo(work).absoluteFilePath());
}

bool claimedNow(const QString &work)
{
    return claimed().contains(QFileInfo(work).absoluteFilePath());
}

} // namespace ModulF::placement
