#include "modulf_article.h"
#include "storagetexts.h"

#include "app.h"
#include "archiveerror.h"
#include "articlefolder.h"
#include "articlesource.h"
#include "storageio.h"
#include "texthelpers.h"
#include "texts.h"
#include "ziparchive.h"
#include "zipfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "storageutil.h"

namespace ModulF {

using storage::native;
using storage::setError;

namespace {

QByteArray readTemplate(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

bool isEmptyFolder(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

// The picture files of rows 1 to count in picFolder: PIC<n>.png where the
// export wrote one, PIC<n>.jpg otherwise.
QStringList writtenPictures(const QString &picFolder, qsizetype count)
{
    QStringList files;
    const QDir dir(picFolder);
    for (qsizetype n = 1; n <= count; ++n) {
        const QString png = dir.filePath(QStringLiteral("PIC") + QString::number(n) + QStringLiteral(".png"));
        files << (QFileInfo(png).isFile()
                      ? png
                      : dir.filePath(QStringLiteral("PIC") + QString::number(n) + QStringLiteral(".jpg")));
    }
    return files;
}

// Whether name is a file the picture export writes in PIC: the inline and
// big pictures of every number and the intro picture, as JPEG or PNG.
// Every other name in PIC (a layered original, a folder of raw files) is
// the user's.
bool ownPictureName(const QString &name)
{
    static const QRegularExpression own(QStringLiteral("^(PIC[1-9][0-9]*(_big)?|upic)\\.(jpg|png)$"));
    return own.match(name).hasMatch();
}

// Whether name is a file a download writes in files: the attachment
// archive and the numbered attachments. Every other name there is the user's.
bool ownAttachmentName(const QString &name)
{
    static const QRegularExpression own(QStringLiteral("^articlefiles([1-9][0-9]*\\.[A-Za-z0-9]{1,10}|\\.zip)$"));
    return own.match(name).hasMatch();
}

constexpr QDir::Filters everyItem = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

bool present(const QFileInfo &item)
{
    return item.exists() || item.isSymLink();
}

bool realFolder(const QFileInfo &item)
{
    return item.isDir() && !item.isSymLink();
}

// The first item of home that stands where the save puts a file or a folder
// of work and cannot take it: a folder where a file goes, anything but a
// real folder where a folder goes. Empty when everything fits.
QString blockingItem(const QString &work, const QString &home)
{
    for (const QFileInfo &item : QDir(work).entryInfoList(everyItem, QDir::Name)) {
        const QFileInfo there(QDir(home).filePath(item.fileName()));
        if (!present(there))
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
bool placeInto(const QString &work, const QString &home, QString *failed, QString *reason)
{
    const QFileInfoList items = QDir(work).entryInfoList(everyItem, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo &item : items) {
        const QString there = QDir(home).filePath(item.fileName());
        if (realFolder(item)) {
            if (!QFileInfo(there).isDir() && !QDir().mkdir(there)) {
                *failed = there;
                *reason = StorageTexts::folderNotCreated();
                return false;
            }
            if (!placeInto(item.filePath(), there, failed, reason))
                return false;
        } else if (!renameOver(item.filePath(), there, reason)) {
            *failed = there;
            return false;
        }
    }
    return true;
}

// Puts the files of work into home (placeInto) once nothing of home stands
// in their way, then removes work. *blocked names the item in the way
// (nothing was placed); *failed and *reason the file that could not be
// placed (those before it were).
bool placeWork(const QString &work, const QString &home, QString *blocked, QString *failed, QString *reason)
{
    *blocked = blockingItem(work, home);
    if (!blocked->isEmpty() || !placeInto(work, home, failed, reason))
        return false;
    folderKiller(work, true);
    return true;
}

// Removes the file path (never a folder); its name goes to *stuck when it stays.
void dropFile(const QString &path, QStringList *stuck)
{
    const QFileInfo item(path);
    if (present(item) && !realFolder(item) && !QFile::remove(path))
        *stuck << native(path);
}

// Removes the files of folder in the program's own names (own) that are
// not among written: what the article no longer has once the new ones are
// in place. The user's names are never touched.
void dropUnwritten(const QString &folder, const QStringList &written, bool (*own)(const QString &), QStringList *stuck)
{
    for (const QFileInfo &item : QDir(folder).entryInfoList(everyItem, QDir::Name))
        if (own(item.fileName()) && !written.contains(item.fileName()))
            dropFile(item.filePath(), stuck);
}

// Removes from home what the article no longer has after the save placed
// its files there: the pictures of PIC in the export's own names that this
// save did not write (a row or the intro picture removed in the editor, the
// other format of a number) and the pages of the languages that have no
// content now, with the older name of each page. Gives what could not be
// removed.
QStringList removeDropped(const QString &home, const QStringList &writtenPictures, const ArticleRecord &r,
                          const QStringList &langs)
{
    QStringList stuck;
    const auto drop = [&stuck](const QString &path) { dropFile(path, &stuck); };
    dropUnwritten(QDir(home).filePath(QStringLiteral("PIC")), writtenPictures, ownPictureName, &stuck);
    for (qsizetype i = 0; i < langs.size(); ++i) {
        const QString &code = langs.at(i);
        // languages the page writer passed over keep their pages
        if (!ArticleFolder::isSafeLanguageCode(code) || i >= r.avar_maintext.size() || i >= r.avar_rubrika.size()
            || i >= r.avar_titulka.size() || i >= r.avar_utext.size() || i >= r.avar_keywords.size())
            continue;
        drop(QDir(home).filePath(QStringLiteral("preview_") + code + QStringLiteral(".html")));
        if (!ArticleFolder::hasContent(r, int(i)))
            drop(QDir(home).filePath(ArticleFolder::pageFileName(code)));
    }
    return stuck;
}

} // namespace

QString freeSibling(const QString &target, const QString &kind)
{
    const QFileInfo info(target);
    const QDir parent = info.absoluteDir();
    for (int k = 1;; ++k) {
        const QString name =
            QLatin1Char('.') + info.fileName() + QLatin1Char('.') + kind + (k == 1 ? QString() : QString::number(k));
        const QFileInfo candidate(parent.filePath(name));
        if (!candidate.exists() && !candidate.isSymLink())
            return candidate.absoluteFilePath();
    }
}

namespace {
// The name of the article folder that name was set aside from by an
// interrupted save or download (".<name>.old", ".<name>.old2", ...); empty
// for any other name.
QString setAsideOwner(const QString &name)
{
    static const QRegularExpression aside(QStringLiteral("^\\.(.+)\\.old([2-9]|[1-9][0-9]+)?$"));
    const QRegularExpressionMatch m = aside.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

QString earlierSaveLeftovers(const QString &folder)
{
    const QFileInfo info(QFileInfo(folder).absoluteFilePath());
    QStringList found;
    for (const QFileInfo &item :
         info.absoluteDir().entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        if (realFolder(item) && setAsideOwner(item.fileName()) == info.fileName())
            found << native(item.absoluteFilePath());
    if (found.isEmpty())
        return QString();
    return Texts::get("ModulF.earlierSaveLeftover",
                      "A save or download of this article was interrupted once and left a hidden folder beside it "
                      "that may hold its attachments, its online number file and your own files. Nothing in it has "
                      "been changed or deleted; look there for anything the article is missing:")
           + QLatin1Char(' ') + found.join(QStringLiteral(", "));
}

QString restoreSetAsideArticles(const QString &root)
{
    if (root.isEmpty())
        return QString();
    const QDir dir(root);
    QStringList restored, stuck;
    for (const QFileInfo &item : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString owner = setAsideOwner(item.fileName());
        // Beside its article a folder set aside is named when the article opens.
        if (owner.isEmpty() || owner.startsWith(QLatin1Char('.')) || !realFolder(item)
            || present(QFileInfo(dir.filePath(owner))))
            continue;
        if (QDir().rename(item.absoluteFilePath(), dir.filePath(owner)))
            restored << native(dir.absoluteFilePath(owner));
        else
            stuck << native(item.absoluteFilePath());
    }
    QStringList notice;
    if (!restored.isEmpty())
        notice << Texts::get("ModulF.setAsideRestored",
                             "A save or download of this article was interrupted and left it in a hidden folder; "
                             "the folder has the article's name again. Check that the article is complete:")
                      + QLatin1Char(' ') + restored.join(QStringLiteral(", "));
    if (!stuck.isEmpty())
        notice << Texts::get("ModulF.setAsideNotRestored",
                             "A save or download of this article was interrupted and left it in a hidden folder, "
                             "which could not be given the article's name again:")
                      + QLatin1Char(' ') + stuck.join(QStringLiteral(", "));
    return notice.join(QLatin1Char('\n'));
}

bool replaceFolder(const QString &work, const QString &target, QString *error)
{
    const QFileInfo targetInfo(target);
    if (!present(targetInfo)) {
        if (!QDir().rename(work, target)) {
            setError(error, StorageTexts::notRenamed2() + QLatin1Char(' ') + native(target));
            return false;
        }
        setError(error, QString());
        return true;
    }
    if (!realFolder(targetInfo)) {
        setError(error, StorageTexts::targetTaken() + QLatin1Char(' ') + native(target));
        return false;
    }
    const auto brought = [&work](const QString &name) {
        const QFileInfo folder(QDir(work).filePath(name));
        return realFolder(folder) ? std::optional(QDir(folder.filePath()).entryList(everyItem)) : std::nullopt;
    };
    const std::optional<QStringList> pictures = brought(QStringLiteral("PIC"));
    const std::optional<QStringList> attachments = brought(QStringLiteral("files"));
    QString blocked, failed, reason;
    if (!placeWork(work, target, &blocked, &failed, &reason)) {
        setError(error,
                 !blocked.isEmpty()
                     ? Texts::get("ModulF.itemInTheWayDownload",
                                  "This item of the article folder stands where the download puts a file of its own; "
                                  "the article was not changed. Rename or move it and download again:")
                           + QLatin1Char(' ') + native(blocked)
                     : Texts::get("ModulF.notPlacedDownload",
                                  "The download was put into the article only in part; every file of its folder is "
                                  "whole, but this one is still the earlier one:")
                           + QLatin1Char(' ') + native(failed) + QStringLiteral(" (") + reason + QLatin1Char(')'));
        return false;
    }
    // Where the download brought pictures or attachments, those of the
    // program's own names it did not bring are gone from the new version.
    QStringList stuck;
    if (pictures)
        dropUnwritten(QDir(target).filePath(QStringLiteral("PIC")), *pictures, ownPictureName, &stuck);
    if (attachments)
        dropUnwritten(QDir(target).filePath(QStringLiteral("files")), *attachments, ownAttachmentName, &stuck);
    setError(error, stuck.isEmpty()
                        ? QString()
                        : Texts::get("ModulF.notRemovedDownload",
                                     "The article was downloaded, but these files it no longer has could not be "
                                     "deleted:")
                              + QLatin1Char(' ') + stuck.join(QStringLiteral(", ")));
    return true;
}

bool ulozclanok(const QString &folder, ArticleSource &w, QString *error, QString *pageToShow)
{
    ArticleRecord &r = w.record();
    if (r.avar_artlang >= 0 && r.avar_artlang < r.avar_maintext.size())
        r.avar_maintext[r.avar_artlang] = w.articleHtml();
    if (folder.isEmpty())
        return true;
    if (!QFileInfo(folder).isDir()) {
        setError(error, Texts::get("ModulF.noArticleFolder", "The article folder does not exist:") + QLatin1Char(' ')
                            + native(folder));
        return false;
    }
    const QDir dir(folder);
    if (!kopirujdo(folder, error))
        return false;
    if (!QFileInfo(dir.filePath(QStringLiteral("PIC"))).isDir() && !dir.mkdir(QStringLiteral("PIC"))) {
        setError(error,
                 StorageTexts::folderNotCreated() + QLatin1Char(' ') + native(dir.filePath(QStringLiteral("PIC"))));
        return false;
    }
    if (!ulozfotky(w, dir.filePath(QStringLiteral("PIC")), error))
        return false;

    const bool haveApp = App::exists();
    const QStringList langs = haveApp ? App::instance().xs_weblangs : QStringList();
    const QString selected = haveApp ? App::instance().xs_sellang : QString();
    const QString author = haveApp && App::instance().xs_usertype == 4
                               ? r.avar_autor
                               : (haveApp ? App::instance().xs_fullname : QString());
    const int leadChars = haveApp ? App::instance().xs_leadchars : 300;
    // The pages name each picture as the export wrote it: PNG for a picture
    // with a mask, JPEG otherwise, whatever its source was.
    const QStringList sources = writtenPictures(dir.filePath(QStringLiteral("PIC")), w.pictureSources().size());
    QStringList skipped;
    for (qsizetype i = 0; i < langs.size(); ++i) {
        const QString &code = langs.at(i);
        if (i >= r.avar_maintext.size() || i >= r.avar_rubrika.size() || i >= r.avar_titulka.size()
            || i >= r.avar_utext.size() || i >= r.avar_keywords.size())
            continue;
        const bool content = ArticleFolder::hasContent(r, int(i));
        if (!ArticleFolder::isSafeLanguageCode(code)) {
            if (content)
                skipped << code;
            continue;
        }
        const QString page = dir.filePath(ArticleFolder::pageFileName(code));
        if (!content) {
            if (QFileInfo::exists(page) && !QFile::remove(page)) {
                setError(error, Texts::get("ModulF.pageNotDeleted", "The page could not be deleted:") + QLatin1Char(' ')
                                    + native(page));
                return false;
            }
            continue;
        }
        bool readable = false;
        const QString templateFile = ArticleFolder::templatePath(code);
        const QByteArray pageTemplate = readTemplate(templateFile, &readable);
        if (!readable) {
            setError(error, Texts::get("ModulF.noTemplate", "The page template could not be read:") + QLatin1Char(' ')
                                + native(templateFile));
            return false;
        }
        const QString body = ArticleFolder::pageBody(r.avar_maintext.at(i), sources);
        const QString lead = r.avar_utext.at(i).trimmed();
        if (lead.isEmpty() || lead == QLatin1String("..."))
            r.avar_utext[i] = priprav_uvodnytextakalead(body, leadChars);
        ArticleFolder::PageValues v;
        v.text = body;
        v.lead = r.avar_utext.at(i);
        v.title = r.avar_titulka.at(i);
        v.author = author;
        v.activation = r.avar_aktivacia;
        v.deactivation = r.avar_deaktivacia;
        v.column = ArticleFolder::columnOf(r.avar_rubrika.at(i));
        v.subcolumn = ArticleFolder::subcolumnOf(r.avar_rubrika.at(i));
        v.keywords = r.avar_keywords.at(i);
        const QByteArray bytes = ArticleFolder::fillTemplate(pageTemplate, v);
        QString reason;
        if (!StorageIo::saveBytes(page, bytes, &reason)) {
            setError(error, Texts::get("ModulF.pageNotWritten", "The article page could not be written:")
                                + QLatin1Char(' ') + native(page) + QStringLiteral(" (") + reason + QLatin1Char(')'));
            return false;
        }
        if (pageToShow && code == selected)
            *pageToShow = page;
        w.storageProgress(int(i + 1), int(langs.size()));
    }
    if (r.avar_id > 0 && !ArticleFolder::writeOnlineNumber(folder, r.avar_id, QString(), error))
        return false;
    r.clanokpath = QFileInfo(folder).absoluteFilePath();
    if (!skipped.isEmpty())
        setError(error, Texts::get("ModulF.languageSkipped",
                                   "These language codes cannot name a page file; their pages were not written:")
                            + QLatin1Char(' ') + skipped.join(QStringLiteral(", ")));
    else
        setError(error, QString());
    return true;
}

namespace {
// Languages with text whose code cannot name a page file.
QStringList skippedLanguages(const ArticleRecord &r, const QStringList &langs)
{
    QStringList out;
    for (qsizetype i = 0; i < langs.size(); ++i)
        if (ArticleFolder::hasContent(r, int(i)) && !ArticleFolder::isSafeLanguageCode(langs.at(i)))
            out << langs.at(i);
    return out;
}
} // namespace

bool saveArticle(ArticleSource &w, const QString &targetIn, QString *error, bool moveOld)
{
    ArticleRecord &r = w.record();
    const QString target = QFileInfo(targetIn).absoluteFilePath();
    const QString old = r.clanokpath.isEmpty() ? QString() : QFileInfo(r.clanokpath).absoluteFilePath();
    const bool oldExists = !old.isEmpty() && QFileInfo(old).isDir();
    const bool sameFolder = oldExists && QFileInfo(old).canonicalFilePath() == QFileInfo(target).canonicalFilePath();
    // the article's own folder goes to the target's name (its place is taken over)
    const bool moving = moveOld && oldExists && !sameFolder;
    // The folder is the authority for the online number: a pairing or a
    // publish may have written it while the article was open.
    if (oldExists)
        r.avar_id = ArticleFolder::readOnlineNumber(old);
    const QFileInfo targetInfo(target);
    if (targetInfo.isSymLink() || (targetInfo.exists() && !targetInfo.isDir())
        || (!sameFolder && targetInfo.isDir() && !isEmptyFolder(target))) {
        setError(error, StorageTexts::targetTaken() + QLatin1Char(' ') + native(target));
        return false;
    }
    const QString articlesRoot =
        App::exists() ? QFileInfo(App::instance().xs_clankyroot).canonicalFilePath() : QString();
    const QString targetCanonical =
        QDir(QFileInfo(targetInfo.absolutePath()).canonicalFilePath()).filePath(targetInfo.fileName());
    if (!sameFolder && !articlesRoot.isEmpty()
        && (targetCanonical == articlesRoot || articlesRoot.startsWith(targetCanonical + QLatin1Char('/')))) {
        setError(error, StorageTexts::targetIsRoot() + QLatin1Char(' ') + native(target));
        return false;
    }
    if (!QFileInfo(targetInfo.absolutePath()).isDir()) {
        setError(error, StorageTexts::noDestination() + QLatin1Char(' ') + native(targetInfo.absolutePath()));
        return false;
    }

    // Every page belongs to a web language: with none known no page could
    // hold the article, and nothing is written.
    const QStringList siteLangs = App::exists() ? App::instance().xs_weblangs : QStringList();
    if (siteLangs.isEmpty()) {
        setError(error, StorageTexts::noLanguages());
        return false;
    }

    // Everything is written into a hidden work folder beside the target.
    const QString work = freeSibling(target, QStringLiteral("saving"));
    const QString keptPath = r.clanokpath;
    auto fail = [&](const QString &text) {
        folderKiller(work, true);
        r.clanokpath = keptPath;
        if (!text.isEmpty())
            setError(error, text);
        return false;
    };
    if (!QDir().mkdir(work)) {
        setError(error, StorageTexts::folderNotCreated() + QLatin1Char(' ') + native(work));
        return false;
    }
    QString notice;
    if (!ulozclanok(work, w, &notice, nullptr))
        return fail(notice);
    r.clanokpath = keptPath;

    // The work folder must hold a page for every language with content and
    // a picture for every row before anything of the old folder is touched.
    const QStringList &langs = siteLangs;
    bool complete = true;
    for (qsizetype i = 0; i < langs.size(); ++i) {
        if (!ArticleFolder::hasContent(r, int(i)))
            continue;
        // a page that no file can be named for is reported; the article stays modified
        if (!ArticleFolder::isSafeLanguageCode(langs.at(i))) {
            complete = false;
            continue;
        }
        if (i >= r.avar_keywords.size() || i >= r.avar_utext.size())
            continue;
        if (!QFileInfo(QDir(work).filePath(ArticleFolder::pageFileName(langs.at(i)))).isFile())
            return fail(Texts::get("ModulF.pageMissing", "The page of this language was not written:")
                        + QLatin1Char(' ') + langs.at(i));
    }
    const QStringList sources = writtenPictures(QDir(work).filePath(QStringLiteral("PIC")), w.pictureSources().size());
    for (qsizetype n = 1; n <= sources.size(); ++n)
        if (!QFileInfo(sources.at(n - 1)).isFile())
            return fail(Texts::get("ModulF.pictureNotWritten", "The picture of this row was not written:")
                        + QLatin1Char(' ') + QString::number(n));

    // Save As keeps the old folder: its attachments are copied now.
    const QString oldFiles = oldExists ? QDir(old).filePath(QStringLiteral("files")) : QString();
    if (!sameFolder && !moving && oldExists && QFileInfo(oldFiles).isDir()) {
        QString copyError;
        if (!CopyFileorFolder(oldFiles, work, &copyError))
            return fail(copyError);
    }

    QString saved = target;
    if (sameFolder || moving) {
        // The article's own folder stays where it is with everything in it:
        // the attachments, the online number file, the user's own files.
        // Only the files the save writes are replaced, one whole file at a
        // time, and then what the article no longer has is removed; a new
        // name is one rename of the whole folder at the end.
        const QString home = sameFolder ? target : old;
        // The folder's own online number file stays as it is, with
        // everything a publish wrote into it.
        const QString homeId = QDir(home).filePath(QStringLiteral("id.txt"));
        const QString workId = QDir(work).filePath(QStringLiteral("id.txt"));
        if (QFileInfo(homeId).isFile() && QFileInfo::exists(workId) && !QFile::remove(workId))
            return fail(Texts::get("ModulF.idNotKept", "The online number file of the article could not be kept:")
                        + QLatin1Char(' ') + native(homeId));
        const QStringList picturesWritten =
            QDir(QDir(work).filePath(QStringLiteral("PIC"))).entryList(everyItem, QDir::Name);
        QString blocked, failed, reason;
        if (!placeWork(work, home, &blocked, &failed, &reason)) {
            if (!blocked.isEmpty())
                return fail(Texts::get("ModulF.itemInTheWay",
                                       "This item of the article folder stands where the save writes a file of its "
                                       "own; nothing was saved. Rename or move it and save again:")
                            + QLatin1Char(' ') + native(blocked));
            return fail(Texts::get("ModulF.notPlaced",
                                   "The article was saved only in part; every file of its folder is whole, but this "
                                   "one is still the earlier one:")
                        + QLatin1Char(' ') + native(failed) + QStringLiteral(" (") + reason + QLatin1Char(')'));
        }
        const QStringList stuck = removeDropped(home, picturesWritten, r, langs);
        if (!stuck.isEmpty())
            notice = Texts::get("ModulF.notRemoved",
                                "The article was saved, but these files it no longer has could not be deleted:")
                     + QLatin1Char(' ') + stuck.join(QStringLiteral(", "));
        saved = home;
        if (moving) {
            if ((!targetInfo.isDir() || QDir().rmdir(target)) && QDir().rename(home, target))
                saved = target;
            else
                notice = Texts::get("ModulF.notRenamedSaved",
                                    "The article was saved, but its folder could not be given its new name:")
                         + QLatin1Char(' ') + native(target);
        }
    } else {
        if (targetInfo.isDir() && !QDir().rmdir(target))
            return fail(StorageTexts::targetTaken() + QLatin1Char(' ') + native(target));
        if (!QDir().rename(work, target)) {
            QDir().mkdir(target);
            return fail(StorageTexts::notRenamed2() + QLatin1Char(' ') + native(target));
        }
    }

    // The window now works on the folder written.
    QStringList written;
    for (const QString &source : sources)
        written << QDir(saved).filePath(QStringLiteral("PIC/") + QFileInfo(source).fileName());
    r.clanokpath = saved;
    w.setPictureSources(written);
    r.w_otherfiles = ArticleFolder::looseAttachments(saved);
    const QString files = QDir(saved).filePath(QStringLiteral("files"));
    if (QFileInfo(files).isDir()) {
        r.w_myzipfile = QDir(files).filePath(QStringLiteral("articlefiles.zip"));
        try {
            r.archive = ZipFiles::openAsZipArchive(r.w_myzipfile);
        } catch (const std::exception &e) {
            r.archive.reset();
            notice = Texts::get("ModulF.archiveUnreadable", "The attachment archive could not be read:")
                     + QLatin1Char(' ') + QString::fromUtf8(e.what());
        }
        // The directories that additions left behind go now, through the
        // object the window works with from here on.
        if (r.archive) {
            try {
                const QString removed = r.archive->compact();
                if (!removed.isEmpty())
                    notice = removed;
            } catch (const ArchiveError &e) {
                notice = Texts::get("ModulF.archiveNotCompacted",
                                    "The attachment archive could not be written without its unused bytes:")
                         + QLatin1Char(' ') + e.message();
            }
        }
    } else {
        r.archive.reset();
        r.w_myzipfile.clear();
    }
    // Only an article whose every page with text was written counts as saved;
    // otherwise the notice says which pages are missing.
    if (!complete && notice.isEmpty())
        notice = Texts::get("ModulF.languageSkipped",
                            "These language codes cannot name a page file; their pages were not written:")
                 + QLatin1Char(' ') + skippedLanguages(r, langs).join(QStringLiteral(", "));
    r.p_zmenene = !complete;
    setError(error, notice);
    return true;
}

QString cleanedFolderPath(const QString &folder)
{
    const QFileInfo info(folder);
    QString name = info.fileName();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const QString cleaned = rusim_dia(name);
    if (cleaned.isEmpty() || cleaned == info.fileName())
        return folder;
    return QDir(info.absolutePath()).filePath(cleaned);
}

QString suggestedFolderName(const ArticleRecord &r, const QDate &today)
{
    QString title;
    if (r.avar_artlang >= 0 && r.avar_artlang < r.avar_titulka.size()
        && !r.avar_titulka.at(r.avar_artlang).trimmed().isEmpty())
        title = rusim_dia(r.avar_titulka.at(r.avar_artlang).toLower()).toLower();
    return today.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + title;
}

bool checkSaveTarget(const QString &chosen, const QString &articlesRoot, QString *target, QString *error)
{
    if (chosen.isEmpty()) {
        setError(error, QString());
        return false;
    }
    const QFileInfo info(chosen);
    QString name = info.fileName();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const QString cleaned = rusim_dia(name);
    const QString path = QDir(info.absolutePath()).filePath(cleaned);
    if (target)
        *target = path;
    const QString canonicalParent = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString rootCanonical = QFileInfo(articlesRoot).canonicalFilePath();
    if (canonicalParent.isEmpty()) {
        setError(error, StorageTexts::noDestination() + QLatin1Char(' ') + native(info.absolutePath()));
        return false;
    }
    const QString candidate = QDir(canonicalParent).filePath(cleaned);
    if (!rootCanonical.isEmpty()
        && (candidate == rootCanonical || rootCanonical.startsWith(candidate + QLatin1Char('/')))) {
        setError(error, StorageTexts::targetIsRoot() + QLatin1Char(' ') + native(path));
        return false;
    }
    const QFileInfo existing(path);
    if (existing.isSymLink() || (existing.exists() && (!existing.isDir() || !isEmptyFolder(path)))) {
        setError(error, StorageTexts::targetTaken() + QLatin1Char(' ') + native(path));
        return false;
    }
    return true;
}

} // namespace ModulF
