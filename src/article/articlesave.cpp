#include "modulf_article.h"
#include "storagetexts.h"

#include "app.h"
#include "archiveerror.h"
#include "articlefolder.h"
#include "articleplacement.h"
#include "articlesource.h"
#include "storageio.h"
#include "texthelpers.h"
#include "texts.h"
#include "ziparchive.h"
#include "zipfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "storageutil.h"

namespace ModulF {

using placement::everyItem;
using placement::ownAttachmentName;
using placement::ownPictureName;
using placement::present;
using placement::realFolder;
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

// The files of home in the program's own names (own) that are not among
// brought, as paths inside home's folder "sub".
QStringList ownNotBrought(const QString &home, const QString &sub, const QStringList &brought,
                          bool (*own)(const QString &))
{
    QStringList out;
    for (const QFileInfo &item : QDir(QDir(home).filePath(sub)).entryInfoList(everyItem, QDir::Name))
        if (own(item.fileName()) && !brought.contains(item.fileName()) && !realFolder(item))
            out << sub + QLatin1Char('/') + item.fileName();
    return out;
}

// Of what a placement would remove from home (paths inside it), what it
// may: a file an earlier placement left behind and keeps because nothing
// proves it is that file stays through every later placement too.
QStringList removable(const QString &home, QStringList paths)
{
    const QStringList kept = placement::keptUnproven(home);
    paths.removeIf([&kept](const QString &path) { return kept.contains(path); });
    return paths;
}

// What the article no longer has once the save placed its files in home:
// the pictures of PIC in the export's own names that this save did not
// write (a row or the intro picture removed in the editor, the other format
// of a number) and the pages of the languages that have no content now,
// with the older name of each page.
QStringList droppedBySave(const QString &home, const QStringList &writtenPictures, const ArticleRecord &r,
                          const QStringList &langs)
{
    QStringList out = ownNotBrought(home, QStringLiteral("PIC"), writtenPictures, ownPictureName);
    for (qsizetype i = 0; i < langs.size(); ++i) {
        const QString &code = langs.at(i);
        // languages the page writer passed over keep their pages
        if (!ArticleFolder::isSafeLanguageCode(code) || i >= r.avar_maintext.size() || i >= r.avar_rubrika.size()
            || i >= r.avar_titulka.size() || i >= r.avar_utext.size() || i >= r.avar_keywords.size())
            continue;
        out << QStringLiteral("preview_") + code + QStringLiteral(".html");
        if (!ArticleFolder::hasContent(r, int(i)))
            out << ArticleFolder::pageFileName(code);
    }
    return removable(home, out);
}

// What of the program's own files in home the online version no longer
// has once a download placed work there: the pages of the site's languages
// it does not have (languages; every page of a language whose page was not
// brought when they are not known), every page under the older name, and
// the pictures and attachments in the program's names it did not bring (all
// of them when it brought none).
QStringList droppedByDownload(const QString &work, const QString &home, const std::optional<QStringList> &languages)
{
    const auto brought = [&work](const QString &sub) { return QDir(QDir(work).filePath(sub)).entryList(everyItem); };
    QStringList out = ownNotBrought(home, QStringLiteral("PIC"), brought(QStringLiteral("PIC")), ownPictureName);
    out += ownNotBrought(home, QStringLiteral("files"), brought(QStringLiteral("files")), ownAttachmentName);
    const QStringList siteLangs = App::exists() ? App::instance().xs_weblangs : QStringList();
    for (const QString &code : siteLangs) {
        if (!ArticleFolder::isSafeLanguageCode(code))
            continue;
        const bool brought = QFileInfo(QDir(work).filePath(ArticleFolder::pageFileName(code))).isFile();
        const bool online = languages ? languages->contains(code, Qt::CaseInsensitive) : brought;
        // A page of the older name goes when the download brings its
        // replacement or the language is gone; a language that got no page
        // (its template could not be read) keeps the one it has.
        if (brought || !online)
            out << QStringLiteral("preview_") + code + QStringLiteral(".html");
        if (!online)
            out << ArticleFolder::pageFileName(code);
    }
    return removable(home, out);
}

// Why a placement did not happen: an item of the article in the way of
// the work folder's (blocked), a rename that failed, or the reason alone
// when it never began (another running program works on the article).
QString placementRefused(const QString &blocked, const QString &failed, const QString &reason,
                         const QString &inTheWayText, const QString &inPartText)
{
    if (!blocked.isEmpty())
        return inTheWayText + QLatin1Char(' ') + native(blocked);
    if (failed.isEmpty())
        return reason;
    return inPartText + QLatin1Char(' ') + native(failed) + QStringLiteral(" (") + reason + QLatin1Char(')');
}

QString notRemovedText(const QStringList &stuck)
{
    return Texts::get("ModulF.notRemoved",
                      "The article was saved, but these files it no longer has could not be deleted:")
           + QLatin1Char(' ') + stuck.join(QStringLiteral(", "));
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
        if (!candidate.exists() && !candidate.isSymLink()) {
            // a listing meanwhile leaves it to the run that fills it
            placement::claim(candidate.absoluteFilePath());
            return candidate.absoluteFilePath();
        }
    }
}

bool makeWorkFolder(const QString &target, const QString &kind, QString *work)
{
    for (;;) {
        *work = freeSibling(target, kind);
        if (QDir().mkdir(*work)) {
            if (placement::claimFolder(*work))
                return true;
            // another program's listing took it a moment ago
            placement::release(*work);
            continue;
        }
        placement::release(*work);
        if (!present(QFileInfo(*work)))
            return false;
    }
}

namespace {
// The name of the article folder that name was set aside from by an
// interrupted save or download of the program's older version (".<name>.old",
// ".<name>.old2", ...); empty for any other name.
QString setAsideOwner(const QString &name)
{
    static const QRegularExpression aside(QStringLiteral("^\\.(.+)\\.old([2-9]|[1-9][0-9]+)?$"));
    const QRegularExpressionMatch m = aside.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}

int setAsideNumber(const QString &name)
{
    static const QRegularExpression number(QStringLiteral("\\.old([0-9]*)$"));
    const QString digits = number.match(name).captured(1);
    return digits.isEmpty() ? 1 : digits.toInt();
}

// Whether folder holds an article: a page of some language.
bool holdsArticle(const QString &folder)
{
    static const QRegularExpression page(QStringLiteral("^preview[-_][A-Za-z0-9_-]{1,16}\\.html$"));
    for (const QFileInfo &item : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (page.match(item.fileName()).hasMatch())
            return true;
    return false;
}

// When the newest page of folder that was written whole (its text closed by
// its marker) was written; -1 when it has none.
qint64 newestWholePage(const QString &folder)
{
    static const QRegularExpression page(QStringLiteral("^preview[-_][A-Za-z0-9_-]{1,16}\\.html$"));
    const QByteArray marker(ArticleFolder::markerText);
    qint64 newest = -1;
    for (const QFileInfo &item : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!page.match(item.fileName()).hasMatch() || item.isSymLink())
            continue;
        QFile f(item.filePath());
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        const qsizetype first = bytes.indexOf(marker);
        if (first >= 0 && bytes.indexOf(marker, first + marker.size()) >= 0)
            newest = std::max(newest, item.lastModified().toMSecsSinceEpoch());
    }
    return newest;
}

// The work folders in dir of a save or download of the article owner (also
// under its cleaned name) that never started placing, by name: while there
// is one, the older version's save or download was stopped between setting
// the article aside and putting the new one in its place.
QFileInfoList unplacedWorkOf(const QDir &dir, const QString &owner)
{
    const QString cleaned = QFileInfo(cleanedFolderPath(dir.filePath(owner))).fileName();
    QFileInfoList out;
    for (const QFileInfo &item : dir.entryInfoList(QStringList{QStringLiteral(".*")},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString of = placement::workOwner(item.fileName());
        if (!of.isEmpty() && (of == owner || of == cleaned) && realFolder(item)
            && !placement::placementStarted(item.filePath()))
            out << item;
    }
    return out;
}

// The older version's save or download set the article aside only once its
// work folder was complete: of its unplaced work folders (unplacedWorkOf),
// one that holds whole pages is its last save (the newest of them). "" when
// there is none.
QString lastSaveOf(const QFileInfoList &unplaced)
{
    QString last;
    qint64 lastTime = -1;
    for (const QFileInfo &item : unplaced) {
        if (placement::claimedNow(item.filePath()))
            continue;
        const qint64 time = newestWholePage(item.filePath());
        if (time > lastTime) {
            last = item.fileName();
            lastTime = time;
        }
    }
    return last;
}
} // namespace

QString earlierSaveLeftovers(const QString &folder)
{
    const QFileInfo info(QFileInfo(folder).absoluteFilePath());
    const QString cleaned = QFileInfo(cleanedFolderPath(info.absoluteFilePath())).fileName();
    QStringList found, setAside;
    for (const QFileInfo &item :
         info.absoluteDir().entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (realFolder(item) && setAsideOwner(item.fileName()) == info.fileName())
            found << native(item.absoluteFilePath());
        // what a recovery of the article (under either name) set aside, named as long as it is there
        QString owner;
        const QString aside = placement::setAsideNotice(item, &owner);
        if (!aside.isEmpty() && (owner == info.fileName() || owner == cleaned))
            setAside << aside;
    }
    QStringList notice;
    if (!found.isEmpty())
        notice << Texts::get("ModulF.earlierSaveLeftover",
                             "A save or download of this article was interrupted once and left a hidden folder beside "
                             "it that may hold its attachments, its online number file and your own files. Nothing in "
                             "it has been changed or deleted; look there for anything the article is missing:")
                      + QLatin1Char(' ') + found.join(QStringLiteral(", "));
    notice << setAside;
    QStringList waiting;
    for (const QString &work : placement::waitingPlacements(info.absolutePath(), info.fileName()))
        waiting << native(work);
    if (!waiting.isEmpty())
        notice << Texts::get("ModulF.placementWaiting",
                             "A save or download of this article was interrupted and could not be finished yet; its "
                             "files wait in this hidden folder and are put in place at the next save:")
                      + QLatin1Char(' ') + waiting.join(QStringLiteral(", "));
    // Named are the files the opening tried to delete again; one kept
    // because nothing proves it is the file left behind was not tried.
    QStringList left, unproven;
    for (const QString &item : placement::leftBehind(info.absoluteFilePath(), &unproven))
        if (!unproven.contains(item))
            left << native(QDir(info.absoluteFilePath()).filePath(item));
    if (!left.isEmpty())
        notice << notRemovedText(left);
    return notice.join(QLatin1Char('\n'));
}

QString restoreSetAsideArticles(const QString &root)
{
    if (root.isEmpty())
        return QString();
    const QDir dir(root);
    // Per article, the folder its interrupted save set aside last: the one
    // that holds the article, of the highest number.
    QMap<QString, QString> latest;
    for (const QFileInfo &item : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString owner = setAsideOwner(item.fileName());
        // Beside its article a folder set aside is named when the article opens.
        if (owner.isEmpty() || owner.startsWith(QLatin1Char('.')) || !realFolder(item)
            || present(QFileInfo(dir.filePath(owner))) || !holdsArticle(item.absoluteFilePath()))
            continue;
        const QString before = latest.value(owner);
        if (before.isEmpty() || setAsideNumber(item.fileName()) > setAsideNumber(before))
            latest.insert(owner, item.fileName());
    }
    QStringList restored, stuck;
    for (auto it = latest.cbegin(); it != latest.cend(); ++it) {
        // Only a save stopped halfway, once: a folder left beside an article
        // the user deleted stays hidden.
        const QFileInfoList unplaced = unplacedWorkOf(dir, it.key());
        if (unplaced.isEmpty())
            continue;
        // The last save becomes the article; what was set aside stays as it is.
        const QString last = lastSaveOf(unplaced);
        const QString from = last.isEmpty() ? it.value() : last;
        const bool renamed = last.isEmpty() ? QDir().rename(dir.filePath(from), dir.filePath(it.key()))
                                            : placement::renameToArticle(dir.filePath(from), dir.filePath(it.key()));
        if (renamed)
            restored << native(dir.absoluteFilePath(it.key()));
        else
            stuck << native(dir.absoluteFilePath(from));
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

QString finishInterruptedWork(const QString &root)
{
    return placement::finishInterrupted(root).notices.join(QLatin1Char('\n'));
}

bool discardWorkFolder(const QString &work)
{
    if (work.isEmpty())
        return false;
    placement::release(work);
    return !placement::placementStarted(work) && folderKiller(work, true);
}

bool replaceFolder(const QString &work, const QString &target, QString *error,
                   const std::optional<QStringList> &languages)
{
    const QFileInfo targetInfo(target);
    if (!present(targetInfo)) {
        if (!placement::renameToArticle(work, target)) {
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
    // An earlier save or download of the article that was stopped halfway
    // is finished first: the two never mix.
    const placement::Recovery earlier = placement::finishInterrupted(targetInfo.absolutePath(), targetInfo.fileName());
    if (earlier.unfinished) {
        setError(error, earlier.notices.join(QLatin1Char('\n')));
        return false;
    }
    const QString home = earlier.folder;
    placement::Placement p;
    p.home = QFileInfo(home).fileName();
    p.remove = droppedByDownload(work, home, languages);
    QString placedHome, blocked, failed, reason;
    QStringList stuck;
    const bool placed = placement::place(work, p, &placedHome, &stuck, &blocked, &failed, &reason);
    placement::release(work);
    if (!placed) {
        setError(error, placementRefused(blocked, failed, reason,
                                         Texts::get("ModulF.itemInTheWayDownload",
                                                    "This item of the article folder stands where the download puts a "
                                                    "file of its own; the article was not changed. Rename or move it "
                                                    "and download again:"),
                                         Texts::get("ModulF.notPlacedDownload",
                                                    "The download was put into the article only in part; every file "
                                                    "of its folder is whole, but this one is still the earlier one:")));
        return false;
    }
    QStringList notices = earlier.notices;
    if (!stuck.isEmpty())
        notices << Texts::get("ModulF.notRemovedDownload",
                              "The article was downloaded, but these files it no longer has could not be deleted:")
                       + QLatin1Char(' ') + stuck.join(QStringLiteral(", "));
    setError(error, notices.join(QLatin1Char('\n')));
    return true;
}

namespace {
// The work folder of a new article under target's name (with overEmpty, over
// the empty folder of that name); why it could not be, in *notice.
bool placeAsNew(const QString &work, const QString &target, bool overEmpty, QString *notice)
{
    if (placement::renameToArticle(work, target, overEmpty))
        return true;
    const bool taken =
        errno == EEXIST || errno == ENOTEMPTY || errno == ENOTDIR || (!overEmpty && present(QFileInfo(target)));
    *notice = (taken ? StorageTexts::targetTaken() : StorageTexts::notRenamed2()) + QLatin1Char(' ') + native(target);
    return false;
}
} // namespace

bool placeNewFolder(const QString &work, const QString &target, QString *error)
{
    QString notice;
    const bool placed = placeAsNew(work, target, false, &notice);
    setError(error, notice);
    return placed;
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

// Where a save goes and what becomes of the article's present folder.
struct SaveTarget {
    QString target; // absolute
    QString old;    // the article's present folder, "" for none
    bool oldExists = false;
    bool sameFolder = false; // the target is the article's own folder
    bool moving = false;     // the article's own folder goes to the target's name
    bool intoEmpty = false;  // the target is an empty folder, which the new folder replaces
};

// A save of this article that stopped halfway (a rename that failed, the
// program stopped) is finished first. False while it cannot be finished;
// *notices gets what else was found (a record set aside or not followed).
bool finishEarlierSave(ArticleRecord &r, QString *notices, QString *error)
{
    if (r.clanokpath.isEmpty())
        return true;
    const QFileInfo info(QFileInfo(r.clanokpath).absoluteFilePath());
    const placement::Recovery earlier = placement::finishInterrupted(info.absolutePath(), info.fileName());
    if (earlier.unfinished) {
        setError(error, earlier.notices.join(QLatin1Char('\n')));
        return false;
    }
    *notices = earlier.notices.join(QLatin1Char('\n'));
    return true;
}

// Works out the target of the save and refuses one that cannot take the
// article. The record takes the online number its folder holds now (a
// pairing or a publish may have written it while the article was open).
bool checkTarget(ArticleRecord &r, const QString &targetIn, bool moveOld, SaveTarget *t, QString *error)
{
    t->target = QFileInfo(targetIn).absoluteFilePath();
    t->old = r.clanokpath.isEmpty() ? QString() : QFileInfo(r.clanokpath).absoluteFilePath();
    t->oldExists = !t->old.isEmpty() && QFileInfo(t->old).isDir();
    t->sameFolder = t->oldExists && QFileInfo(t->old).canonicalFilePath() == QFileInfo(t->target).canonicalFilePath();
    t->moving = moveOld && t->oldExists && !t->sameFolder;
    if (t->oldExists)
        r.avar_id = ArticleFolder::readOnlineNumber(t->old);
    const QFileInfo targetInfo(t->target);
    if (targetInfo.isSymLink() || (targetInfo.exists() && !targetInfo.isDir())
        || (!t->sameFolder && targetInfo.isDir() && !isEmptyFolder(t->target))) {
        setError(error, StorageTexts::targetTaken() + QLatin1Char(' ') + native(t->target));
        return false;
    }
    t->intoEmpty = !t->sameFolder && targetInfo.isDir();
    const QString articlesRoot =
        App::exists() ? QFileInfo(App::instance().xs_clankyroot).canonicalFilePath() : QString();
    const QString targetCanonical =
        QDir(QFileInfo(targetInfo.absolutePath()).canonicalFilePath()).filePath(targetInfo.fileName());
    if (!t->sameFolder && !articlesRoot.isEmpty()
        && (targetCanonical == articlesRoot || articlesRoot.startsWith(targetCanonical + QLatin1Char('/')))) {
        setError(error, StorageTexts::targetIsRoot() + QLatin1Char(' ') + native(t->target));
        return false;
    }
    if (!QFileInfo(targetInfo.absolutePath()).isDir()) {
        setError(error, StorageTexts::noDestination() + QLatin1Char(' ') + native(targetInfo.absolutePath()));
        return false;
    }
    // Every page belongs to a web language: with none known no page could
    // hold the article, and nothing is written.
    if (!App::exists() || App::instance().xs_weblangs.isEmpty()) {
        setError(error, StorageTexts::noLanguages());
        return false;
    }
    return true;
}

// What the work folder holds once it is written.
struct WrittenWork {
    QStringList sources;  // the picture file of each row in it
    bool complete = true; // every language with text got its page
};

// Writes the whole article into the work folder and checks that it holds a
// page for every language with content and a picture for every row before
// anything of the article's folder is touched. Save As, which keeps the old
// folder, copies its attachments in too.
bool writeWork(ArticleSource &w, const SaveTarget &t, const QStringList &langs, const QString &work, WrittenWork *out,
               QString *error)
{
    ArticleRecord &r = w.record();
    const QString keptPath = r.clanokpath;
    QString notice;
    const bool written = ulozclanok(work, w, &notice, nullptr);
    r.clanokpath = keptPath;
    if (!written) {
        setError(error, notice);
        return false;
    }
    for (qsizetype i = 0; i < langs.size(); ++i) {
        if (!ArticleFolder::hasContent(r, int(i)))
            continue;
        // a page that no file can be named for is reported; the article stays modified
        if (!ArticleFolder::isSafeLanguageCode(langs.at(i))) {
            out->complete = false;
            continue;
        }
        if (i >= r.avar_keywords.size() || i >= r.avar_utext.size())
            continue;
        if (!QFileInfo(QDir(work).filePath(ArticleFolder::pageFileName(langs.at(i)))).isFile()) {
            setError(error, Texts::get("ModulF.pageMissing", "The page of this language was not written:")
                                + QLatin1Char(' ') + langs.at(i));
            return false;
        }
    }
    out->sources = writtenPictures(QDir(work).filePath(QStringLiteral("PIC")), w.pictureSources().size());
    for (qsizetype n = 1; n <= out->sources.size(); ++n)
        if (!QFileInfo(out->sources.at(n - 1)).isFile()) {
            setError(error, Texts::get("ModulF.pictureNotWritten", "The picture of this row was not written:")
                                + QLatin1Char(' ') + QString::number(n));
            return false;
        }
    const QString oldFiles = t.oldExists ? QDir(t.old).filePath(QStringLiteral("files")) : QString();
    if (!t.sameFolder && !t.moving && t.oldExists && QFileInfo(oldFiles).isDir()
        && !CopyFileorFolder(oldFiles, work, error))
        return false;
    return true;
}

// The article's own folder stays where it is with everything in it: the
// attachments, the online number file, the user's own files. Only the files
// the save writes are replaced, one whole file at a time, then what the
// article no longer has is removed; a new name is one rename of the whole
// folder at the end. The work folder first records all of that, so a
// placement stopped at any point is finished later from what it still holds.
// *saved: the folder the article is in afterwards.
bool placeIntoOwnFolder(ArticleSource &w, const SaveTarget &t, const QStringList &langs, const QString &work,
                        QString *saved, QString *notice)
{
    const QString home = t.sameFolder ? t.target : t.old;
    // The folder's own online number file stays as it is, with everything a
    // publish wrote into it.
    const QString homeId = QDir(home).filePath(QStringLiteral("id.txt"));
    const QString workId = QDir(work).filePath(QStringLiteral("id.txt"));
    if (QFileInfo(homeId).isFile() && QFileInfo::exists(workId) && !QFile::remove(workId)) {
        *notice = Texts::get("ModulF.idNotKept", "The online number file of the article could not be kept:")
                  + QLatin1Char(' ') + native(homeId);
        return false;
    }
    placement::Placement p;
    p.home = QFileInfo(home).fileName();
    p.remove =
        droppedBySave(home, QDir(QDir(work).filePath(QStringLiteral("PIC"))).entryList(everyItem), w.record(), langs);
    if (t.moving)
        p.renameTo = QFileInfo(t.target).fileName();

    QString placedHome, blocked, failed, reason;
    QStringList stuck;
    if (!placement::place(work, p, &placedHome, &stuck, &blocked, &failed, &reason)) {
        *notice = placementRefused(blocked, failed, reason,
                                   Texts::get("ModulF.itemInTheWay",
                                              "This item of the article folder stands where the save writes a file of "
                                              "its own; nothing was saved. Rename or move it and save again:"),
                                   Texts::get("ModulF.notPlaced",
                                              "The article was saved only in part; every file of its folder is whole, "
                                              "but this one is still the earlier one:"));
        return false;
    }
    if (!stuck.isEmpty())
        *notice = notRemovedText(stuck);
    *saved = placedHome;
    if (t.moving && placedHome != t.target)
        *notice = Texts::get("ModulF.notRenamedSaved", "The article was saved, but its folder could not be given its "
                                                       "new name:")
                  + QLatin1Char(' ') + native(t.target);
    return true;
}

// A new folder is the work folder under the target's name. The empty folder
// chosen as the target is replaced in that one rename, once the work folder
// is marked complete: at no moment is the chosen folder gone while the
// article is not known whole. Anything put into it meanwhile refuses the
// rename, and a name that was free is never taken over by an item made
// meanwhile.
bool renameIntoPlace(const SaveTarget &t, const QString &work, QString *notice)
{
    return placeAsNew(work, t.target, t.intoEmpty, notice);
}

// The window now works on the folder written: its folder, the rows'
// pictures, the loose attachments and the attachment archive, whose unused
// bytes go now.
void rebaseOnSaved(ArticleSource &w, const QString &saved, const QStringList &sources, QString *notice)
{
    ArticleRecord &r = w.record();
    QStringList written;
    for (const QString &source : sources)
        written << QDir(saved).filePath(QStringLiteral("PIC/") + QFileInfo(source).fileName());
    r.clanokpath = saved;
    w.setPictureSources(written);
    r.w_otherfiles = ArticleFolder::looseAttachments(saved);
    const QString files = QDir(saved).filePath(QStringLiteral("files"));
    if (!QFileInfo(files).isDir()) {
        r.archive.reset();
        r.w_myzipfile.clear();
        return;
    }
    r.w_myzipfile = QDir(files).filePath(QStringLiteral("articlefiles.zip"));
    try {
        r.archive = ZipFiles::openAsZipArchive(r.w_myzipfile);
    } catch (const std::exception &e) {
        r.archive.reset();
        *notice = Texts::get("ModulF.archiveUnreadable", "The attachment archive could not be read:") + QLatin1Char(' ')
                  + QString::fromUtf8(e.what());
    }
    // The directories that additions left behind go now, through the
    // object the window works with from here on.
    if (r.archive) {
        try {
            const QString removed = r.archive->compact();
            if (!removed.isEmpty())
                *notice = removed;
        } catch (const ArchiveError &e) {
            *notice = Texts::get("ModulF.archiveNotCompacted",
                                 "The attachment archive could not be written without its unused bytes:")
                      + QLatin1Char(' ') + e.message();
        }
    }
}
} // namespace

bool saveArticle(ArticleSource &w, const QString &targetIn, QString *error, bool moveOld)
{
    ArticleRecord &r = w.record();
    SaveTarget t;
    QString earlier;
    if (!finishEarlierSave(r, &earlier, error))
        return false;
    // What was found of earlier saves is said with whatever this save says.
    const auto sayEarlier = qScopeGuard([&] {
        if (!earlier.isEmpty())
            setError(error, earlier + (error && !error->isEmpty() ? QLatin1Char('\n') + *error : QString()));
    });
    if (!checkTarget(r, targetIn, moveOld, &t, error))
        return false;
    const QStringList langs = App::instance().xs_weblangs;

    // Everything is written into a hidden work folder beside the target.
    QString work;
    if (!makeWorkFolder(t.target, QStringLiteral("saving"), &work)) {
        setError(error, StorageTexts::folderNotCreated() + QLatin1Char(' ') + native(work));
        return false;
    }
    const QString keptPath = r.clanokpath;
    WrittenWork written;
    QString notice, saved = t.target;
    const bool placed = writeWork(w, t, langs, work, &written, &notice)
                        && (t.sameFolder || t.moving ? placeIntoOwnFolder(w, t, langs, work, &saved, &notice)
                                                     : renameIntoPlace(t, work, &notice));
    placement::release(work);
    if (!placed) {
        r.clanokpath = keptPath;
        if (placement::placementStarted(work)) {
            // The placement is finished from the work folder later (before
            // the next save, at the next opening or listing): the rows name
            // the files their pictures go to, as the folder will hold them.
            QStringList rows;
            for (const QString &source : std::as_const(written.sources))
                rows << QDir(t.sameFolder ? t.target : t.old)
                            .filePath(QStringLiteral("PIC/") + QFileInfo(source).fileName());
            w.setPictureSources(rows);
        } else {
            folderKiller(work, true);
        }
        setError(error, notice);
        return false;
    }
    rebaseOnSaved(w, saved, written.sources, &notice);
    // Only an article whose every page with text was written counts as saved;
    // otherwise the notice says which pages are missing.
    if (!written.complete && notice.isEmpty())
        notice = Texts::get("ModulF.languageSkipped",
                            "These language codes cannot name a page file; their pages were not written:")
                 + QLatin1Char(' ') + skippedLanguages(r, langs).join(QStringLiteral(", "));
    r.p_zmenene = !written.complete;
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
