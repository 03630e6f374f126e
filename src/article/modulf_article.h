#pragma once
#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

class ArticleSource;
struct ArticleRecord;

// Article storage: writing article folders, saving, pictures, attachments
// and the two previews. Functions report failure by their result and an
// error text; the window that called them shows it.
namespace ModulF {

// ---- quick-preview template ----

// The quick-preview template of the selected language, shared by all editor windows.
extern QByteArray rychlykod;

// Builds the quick-preview template of lang (blank: App::xs_sellang) from
// resources/preview/source into rychlykod; a missing folder leaves it as it was.
void read_rpreview(const QString &lang);
// The same build for a given selected language, without touching rychlykod;
// nullopt-like empty result is a valid (empty) template.
QByteArray buildQuickPreviewTemplate(const QString &lang, const QString &selectedLang, bool *folderFound = nullptr);

// The text with value placed between the first two occurrences of marker;
// unchanged when marker occurs fewer than two times.
QString smartreplace(const QString &text, const QString &marker, const QString &value);
QByteArray smartreplace(const QByteArray &text, const QByteArray &marker, const QByteArray &value);

// ---- quick preview ----

// The window's quick-preview page: resources/preview/source/_rpreview-<avar_id>-<window>.html.
QString quickPreviewPath(qint32 avarId, int windowNumber);
// The quick-preview page of the shown language built from pageTemplate (the
// shown entry of avar_maintext takes w.articleHtml() first).
QByteArray quickPreviewPage(ArticleSource &w, const QByteArray &pageTemplate, const QString &fullName);
// Builds the page from rychlykod and writes it to quickPreviewPath(); *page gets its path.
bool rychlynahlad(ArticleSource &w, QString *page, QString *error);

// ---- folder copy and delete ----

// Copies a file, or a folder with everything in it, into destFolder.
// Symbolic links are copied as links, never followed. False when anything failed.
bool CopyFileorFolder(const QString &item, const QString &destFolder, QString *error = nullptr);
// Deletes folder with its contents, last item first; items that are not
// writable stay. Symbolic links are removed as links, never followed.
// Without force the folder's numbered pictures are remembered first
// (iRememberPics) and nothing is deleted when PIC exists and that fails.
// Too deep a tree stops with "error: folderKiller stackOverflowException".
// Returns false when anything could not be deleted.
bool folderKiller(const QString &folder, bool force, QString *error = nullptr);
// Copies resources/preview/source/styles into folder (renewing folder/styles).
bool kopirujdo(const QString &folder, QString *error = nullptr);

// ---- pictures ----

// Remembered pictures of the last iRememberPics, used by the next ulozfotky.
extern QList<QImage> remPics;
extern QStringList remPicsPaths;
bool iRememberPics(const QString &folder);

// Reads a picture file (any type Qt reads), with its EXIF orientation
// applied; a null image (and error) when it cannot be read.
QImage readPicture(const QString &path, QString *error = nullptr);
// Size of the inline picture for a source of size s and the picture width setting.
QSize inlineSize(QSize s, int picWidth);
// Size of the big picture for a big source of size s.
QSize bigSize(QSize s);
// Writes the intro picture and, per picture row, PIC<n> and PIC<n>_big into picFolder.
bool ulozfotky(ArticleSource &w, const QString &picFolder, QString *error);

// Intro picture of a file: *upic at most 135 wide, *well with its longer side 68.
// False (nothing changed) when the file gives no picture.
bool makeupic(const QString &file, QImage *upic, QImage *well);

// The 80 x 50 thumbnail of a picture file for the picture list; null when
// the file gives no picture. Cached by path, size and modification time.
QImage thumbnail(const QString &path);
// Whether a picture file the user adds can be used (it decodes, also when it
// is far larger than Qt's default allows); otherwise *error says why. Fills
// the thumbnail cache on the way.
bool pictureUsable(const QString &path, QString *error);

// ---- attachments ----

// Number of attachment files (loose ones plus the archive); -1 for no folder.
qint32 pocetprilohclanku(const QString &folder);
// Their total size in bytes (of the archive only its live bytes, which a
// compaction keeps); 0 for no folder.
qint64 velkostprilohclanku(const QString &folder);

// ---- writing and saving ----

// Writes the article of w into folder (which exists): styles, pictures,
// pages of the languages with content, id.txt; sets clanokpath. *pageToShow
// gets the page of App::xs_sellang when it was written. folder must not be
// the folder the rows' pictures are read from (saveArticle writes a fresh
// work folder). On success *error is empty or holds a notice to show (a
// language code that cannot name a file).
bool ulozclanok(const QString &folder, ArticleSource &w, QString *error, QString *pageToShow = nullptr);

// Saves the article of w into target (its own folder, or a new or empty
// folder for Save As). A new folder is written as a hidden work folder
// beside the target and renamed into place. The article's own folder is
// never taken apart: the files the save writes (pages, styles, pictures)
// are written whole into a hidden work folder first, which then records
// what the placement does (the files to remove, the folder's new name);
// they are renamed over their namesakes one by one, then the pictures and
// pages the article no longer has are removed. Its attachments, id.txt as
// it stands and every other item (a user's files in styles/ or PIC/
// included) never leave it. A placement stopped at any point (a rename
// refused, the program stopped) keeps its work folder and is finished from
// it before the next save, at the next opening of the article and at the
// next listing; after a refused rename the rows already name the files
// their pictures go to. On success the record is
// rebased on the folder written (clanokpath, the rows' sources through
// setPictureSources, w_otherfiles, the archive) and p_zmenene cleared;
// *error is empty or holds a notice to show. A failure before the first
// rename leaves the old folder as it was. The articles root itself is never
// a target. moveOld: a target other than the article's own folder is that
// folder under a new name (it is not kept, as Save As keeps it); the folder
// is renamed once, after it was saved. The record first takes the online
// number its folder holds now.
bool saveArticle(ArticleSource &w, const QString &target, QString *error, bool moveOld = false);

// The folder's path under its cleaned name (a trailing "." dropped, then
// the name cleaned as the save dialog's names are); folder itself when its
// name is clean already.
QString cleanedFolderPath(const QString &folder);

// A free hidden name beside target (".<name>.<kind>", then numbered) for a
// work folder or a folder set aside; items left by an interrupted run are
// never touched.
QString freeSibling(const QString &target, const QString &kind);
// Makes the work folder of a save or download of target under a free
// hidden name beside it (*work) and claims it, for other running programs
// too, until the folder is put in place or thrown away. False (with *work
// the name tried) when it could not be made.
bool makeWorkFolder(const QString &target, const QString &kind, QString *work);
// A notice naming the hidden folders beside folder (".<name>.old",
// ".<name>.old2", ...) that an interrupted save of an earlier version (or
// an interrupted download) set aside with part of the article in them, and
// the folders a recovery of the article set aside and leaves as they are,
// the work folders of an interrupted placement that could not be finished,
// and the files a save dropped that still could not be deleted; empty when
// there are none.
QString earlierSaveLeftovers(const QString &folder);
// Gives a hidden folder of root that the older version's save or download
// set aside (".<name>.old", ...) its article's name again when that run was
// stopped between setting the folder aside and putting the new one in its
// place (its unplaced work folder is still beside it, and no "<name>"): the
// last one set aside that holds an article, one rename, nothing deleted.
// That run set the folder aside only once its work folder was complete, so
// a work folder holding whole pages is the last save and takes the name
// instead, the folders set aside staying as they are. A
// folder left beside an article the user deleted since stays hidden, as does
// any folder that holds no article. A notice naming the articles restored
// (and those that could not be), empty when there were none.
QString restoreSetAsideArticles(const QString &root);
// Finishes in root what saves and downloads stopped halfway: a work folder
// whose placement had started is put in place, one that never started
// placing is removed as the program's own (unless this program is still
// filling it). A notice of what could not be finished, empty when all went.
QString finishInterruptedWork(const QString &root);
// Removes a work folder that has not started placing; one that has stays
// to be finished. False when nothing was removed.
bool discardWorkFolder(const QString &work);
// Puts the finished work folder of a download in place of target. A new
// target is work renamed. In an existing article folder (after an earlier
// interrupted placement of it was finished) the files of work are renamed
// over their namesakes one at a time (the folder never moves), then the
// program's own files the online version does not have are removed: the
// pages of the site's languages it does not have (languages, the online
// version's; when not given, those work brought no page for), the pictures
// and attachments of the program's names it did not bring. A language the
// online version has keeps its page when work brought none (its template
// could not be read). The user's own
// files stay. A placement stopped halfway keeps work and is finished as a
// save's is. False with the reason when work could not be put in place; on
// success *error is empty or names files that could not be removed.
bool replaceFolder(const QString &work, const QString &target, QString *error,
                   const std::optional<QStringList> &languages = std::nullopt);
// Puts the finished work folder of a download in place as the new folder
// target, which must not exist: an item of that name, even one made a
// moment ago, is neither replaced nor written into. False with the reason
// when work could not take the name; work stays for the caller to discard.
bool placeNewFolder(const QString &work, const QString &target, QString *error);

// The save dialog's suggested name: "YYYY-MM-DD " + the cleaned title of the shown language.
QString suggestedFolderName(const ArticleRecord &record, const QDate &today);
// Checks a folder chosen in the save dialog: its name is cleaned; it must
// be new or empty and never the articles root or above it. *target gets the
// cleaned path.
bool checkSaveTarget(const QString &chosen, const QString &articlesRoot, QString *target, QString *error);

// ---- final preview ----

// Writes the article into a fresh resources/preview/data/<window>-<k> and
// gives the record its folder back; *pageToShow gets the page to show.
bool ulozpreview(ArticleSource &w, QString *pageToShow, QString *error);

} // namespace ModulF
