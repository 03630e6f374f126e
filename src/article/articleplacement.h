#pragma once
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <utility>

// Putting a finished work folder (a save's ".<name>.saving", a download's
// ".<name>.downloading") into the article folder beside it, and finishing a
// placement that was stopped halfway. Internal to the article library, but
// for leftBehind, which the upload asks too.
namespace ModulF::placement {

inline constexpr QDir::Filters everyItem = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

inline bool present(const QFileInfo &item)
{
    return item.exists() || item.isSymLink();
}

inline bool realFolder(const QFileInfo &item)
{
    return item.isDir() && !item.isSymLink();
}

// The article folder a work folder's name belongs to (".<name>.saving",
// ".<name>.downloading2", ...); empty for any other name.
QString workOwner(const QString &name);

// Whether name is a file the picture export writes in PIC: the inline and
// big pictures of every number and the intro picture, as JPEG or PNG.
// Every other name in PIC (a layered original, a folder of raw files) is
// the user's.
bool ownPictureName(const QString &name);
// Whether name is a file a download writes in files: the attachment
// archive and the numbered attachments. Every other name there is the user's.
bool ownAttachmentName(const QString &name);

// The first item of home that stands where the work folder puts a file or a
// folder of its own and cannot take it; empty when everything fits.
QString blockingItem(const QString &work, const QString &home);

// What a placement does, written into the work folder before its first
// rename: the article folder it goes into (a name beside the work folder),
// the files of that folder to remove once everything is in place (paths
// inside it), the new name the folder takes at the end (empty: none), and
// for a save which file each picture row's source became.
struct Placement {
    QString home;
    QStringList remove;
    QString renameTo;
    QList<std::pair<QString, QString>> rows; // source path, path inside home
    // Files of remove that a finished placement could not delete, each with
    // what it was then (size, modification time, device, inode, and birth
    // time or, where none is kept, the file's handle): it is removed only
    // while it is proved to be that file, and it is no longer the article's.
    QMap<QString, QString> left;
};

// Removes the file path (never a folder); its name goes to *stuck when it stays.
void dropFile(const QString &path, QStringList *stuck);

// Writes the placement into work, then renames the files of work over their
// namesakes in home (folders first), removes what it lists, gives home its
// new name and deletes work (and forgets its claim); work keeps only its
// record of the files that could not be removed, until they are. Nothing of home is touched when an item of home
// stands in the way (*blocked names it). When a rename fails (*failed,
// *reason), work stays with what is still to place, and the next recovery
// (finishInterrupted) completes the placement. While another running program
// still holds a work folder of the article after a moment's wait, nothing is
// done: *failed stays empty and *reason says so. *placedHome gets the folder
// the article is in afterwards; *stuck the files that could not be removed.
bool place(const QString &work, const Placement &p, QString *placedHome, QStringList *stuck, QString *blocked,
           QString *failed, QString *reason);

// Whether work is a work folder whose placement has started: its record is
// there (as a regular file, the only kind the program writes).
bool placementStarted(const QString &work);

// What one recovery did for an article.
struct Recovery {
    QString folder;          // where the article is now ("" when it was not asked about)
    QStringList notices;     // for the user: what could not be finished or removed
    bool unfinished = false; // a placement is still waiting
    // For the user when another running program holds work on the article
    // now (it is then unfinished too); "" otherwise.
    QString busy;
};

// Finishes the interrupted placements of the work folders in parent (all of
// them, or those of the article folder articleName when it is given) and
// removes the work folders there that never started placing, unless a
// program (this one or another) is still filling them; the complete folder
// of a new article that was stopped before it took the article's name
// takes it now (when another folder has that name, the folder is set aside
// under a name no listing acts on, and stays there as it is), and a claim
// such a folder took along into the article goes. A work folder of the
// article asked about that another running program fills or places is
// waited for a moment; while it is still held, nothing more is done and
// busy says so.
// A folder keeps its name: a new name the save meant to give it is given by
// the next save. A record that acts outside the work folder's own article
// (another folder, files the program does not write, a symbolic link on the
// way, a work folder holding links or special files) is not followed:
// nothing is done, the notices name it. A work folder whose record (or
// claim) cannot be read or is no regular file is set aside under a name
// nothing looks at again (when setAside), and the notices say where.
Recovery finishInterrupted(const QString &parent, const QString &articleName = QString(), bool setAside = true);

// Work folders of articleName in parent whose placement has started and
// waits to be finished.
QStringList waitingPlacements(const QString &parent, const QString &articleName);

// What to tell the user of item when it is a folder that a recovery set
// aside (".<name>.saving.waiting", ".<name>.downloading2.unreadable3", ...)
// and leaves as it is until the user renames, moves or deletes it: the
// folder and what it holds. "" for any other item, also a folder of the user's
// own of such a name. *owner gets the name of the article it was set aside from.
QString setAsideNotice(const QFileInfo &item, QString *owner = nullptr);

// The files of the article folder that finished placements removed from the
// article but could not delete, while they are still those files (paths
// inside folder). They are not read as the article's. *unproven, when
// given, gets in the same look those of keptUnproven.
QStringList leftBehind(const QString &folder, QStringList *unproven = nullptr);
// Those of them that nothing proves to be the files left behind (a record
// with neither their birth time nor their handle): no road deletes them, nor
// a later save.
QStringList keptUnproven(const QString &folder);

// Notes a work folder this program is about to fill, and forgets it again
// (closing its claim).
void claim(const QString &work);
void release(const QString &work);
// Claims the work folder just made, for other programs too: a locked claim
// file in it, held until release. False when a listing of another program
// took the folder first.
bool claimFolder(const QString &work);
// Gives the work folder of a new article the article's name (one rename)
// and drops its claim, having noted in the claim first that the folder is
// complete (finishInterrupted finishes it after a stop) when it is the claim
// this program made and holds. Everything of the folder, names included, is
// on disk before that note, the rename after it. An item of that name is never replaced,
// not even one made a moment ago; with overEmpty, an empty folder of that
// name is, in the same rename (a folder with anything in it still refuses).
// False when the rename failed, errno saying why.
bool renameToArticle(const QString &work, const QString &target, bool overEmpty = false);
// Whether this program is filling work now.
bool claimedNow(const QString &work);

} // namespace ModulF::placement
