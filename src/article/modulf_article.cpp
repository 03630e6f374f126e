/*
 * Builds an editor window's quick-preview page and writes it into the template folder. It also
 * copies and deletes folder trees, counts and sizes an article's attachments, and saves a final
 * preview into a fresh numbered folder. read_rpreview fills the shared rychlykod template from the
 * template folder's preview page and styles. rychlynahlad then merges the window's article HTML,
 * pictures and record fields into that template through smartreplace's marker-pair replacement,
 * and saves the result. The copy and delete helpers recurse at most maxTreeDepth levels and keep
 * going past failed entries, returning false if any entry failed.
 */
#include "modulf_article.h"
#include "storagetexts.h"

#include "app.h"
#include "appfolder.h"
#include "articlefolder.h"
#include "articlesource.h"
#include "storageio.h"
#include "texthelpers.h"
#include "texts.h"
#include "zipfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

#include "storageutil.h"

namespace ModulF {

using storage::native;
using storage::setError;

// Quick-preview template shared by every window. read_rpreview replaces it only when the template
// folder exists, so a missing folder keeps the previous template, which is empty until the first
// successful read.
QByteArray rychlykod;

namespace {

// Gives an empty array when the file cannot be opened, so a missing template part adds nothing to
// the page.
QByteArray readWhole(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The general path is returned even when that file does not exist either; readWhole then yields
// nothing.
QString firstExisting(const QString &own, const QString &general)
{
    return QFileInfo(own).isFile() ? own : general;
}

} // namespace

// ---- quick-preview template ----

QByteArray buildQuickPreviewTemplate(const QString &langIn, const QString &selectedLang, bool *folderFound)
{
    const QString source = ArticleFolder::templateFolder();
    if (folderFound)
        *folderFound = QFileInfo(source).isDir();
    if (!QFileInfo(source).isDir())
        return QByteArray();
    // An empty requested language, or one that isSafeLanguageCode rejects, falls back to the
    // selected one. If that is rejected too, only the general files are used. For example, langIn
    // "" with an accepted selectedLang "sk" makes pick try preview-sk.html before preview.html.
    QString lang = langIn;
    if (lang.trimmed().isEmpty() || !ArticleFolder::isSafeLanguageCode(lang))
        lang = selectedLang;
    if (!ArticleFolder::isSafeLanguageCode(lang))
        lang.clear();
    const QDir dir(source);
    auto pick = [&](const QString &stem, const QString &ext) {
        const QString general = dir.filePath(stem + ext);
        return lang.isEmpty() ? general : firstExisting(dir.filePath(stem + QLatin1Char('-') + lang + ext), general);
    };
    const QByteArray page = readWhole(pick(QStringLiteral("preview"), QStringLiteral(".html")));
    QByteArray styles = readWhole(pick(QStringLiteral("styles/index"), QStringLiteral(".css")));
    // The styles are inlined into the page, so their relative "../pictures/" references are
    // rewritten to "styles/pictures/" and resolve from the page's location.
    styles.replace("../pictures/", "styles/pictures/");
    styles += readWhole(pick(QStringLiteral("styles/qpstylefix"), QStringLiteral(".css")));

    const QByteArray marker(ArticleFolder::markerQuickPreview);
    // Without the quick-preview marker, the page is returned as it stands, with no styles inlined.
    const qsizetype first = page.indexOf(marker);
    if (first < 0)
        return page;
    // The head stays empty when the page has no </head>, so the result then starts directly at
    // <body>.
    QByteArray head;
    const qsizetype headEnd = page.indexOf("</head>");
    if (headEnd >= 0)
        head = page.left(headEnd) + "\r<style type=\"text/css\">\r\t" + styles + "\r</style>" + "</head>"
               + ArticleFolder::lineEnd + ArticleFolder::lineEnd;
    // Only the text between the first marker and the second becomes the body, or up to the page's
    // end when there is just one marker. Everything else outside the head is dropped.
    const qsizetype from = first + marker.size();
    const qsizetype second = page.indexOf(marker, from);
    const QByteArray body = second < 0 ? page.mid(from) : page.mid(from, second - from);
    return head + "<body>" + ArticleFolder::lineEnd + body + ArticleFolder::lineEnd + "</body>" + ArticleFolder::lineEnd
           + "</html>";
}

void read_rpreview(const QString &lang)
{
    // Without an App instance there is no selected language to fall back on.
    const QString selected = App::exists() ? App::instance().xs_sellang : QString();
    bool found = false;
    const QByteArray built = buildQuickPreviewTemplate(lang, selected, &found);
    // A missing template folder leaves the previous template in place instead of clearing it.
    if (found)
        rychlykod = built;
}

namespace {

// The value between the first two occurrences of marker replaced; the text
// unchanged when the marker does not occur twice.
template <class Text>
Text replaceBetweenMarkers(const Text &text, const Text &marker, const Text &value)
{
    // An empty marker would match at every position, so the text is returned unchanged.
    if (marker.isEmpty())
        return text;
    const qsizetype first = text.indexOf(marker);
    if (first < 0)
        return text;
    const qsizetype from = first + marker.size();
    const qsizetype second = text.indexOf(marker, from);
    if (second < 0)
        return text;
    // Both markers are kept. For example, text "a#x#b" with marker "#" and value "y" gives first
    // 1, from 2 and second 3, so the result is "a#" + "y" + "#b" = "a#y#b".
    return text.left(from) + value + text.mid(second);
}

} // namespace

// The QString and QByteArray overloads share one template, so both behave identically.
QString smartreplace(const QString &text, const QString &marker, const QString &value)
{
    return replaceBetweenMarkers(text, marker, value);
}

QByteArray smartreplace(const QByteArray &text, const QByteArray &marker, const QByteArray &value)
{
    return replaceBetweenMarkers(text, marker, value);
}

// ---- quick preview ----

QString quickPreviewPath(qint32 avarId, int windowNumber)
{
    // One file per article id and window number. For example, id 42 in window 1 gives
    // _rpreview-42-1.html in the template folder.
    return QDir(ArticleFolder::templateFolder())
        .filePath(QStringLiteral("_rpreview-%1-%2.html").arg(avarId).arg(windowNumber));
}

namespace {

// A file URL that is safe inside a quoted attribute.
QString fileUrl(const QString &path)
{
    // Quotes and angle brackets are percent-encoded so the URL cannot close the single-quoted src
    // attribute it is inserted into.
    QString url = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    url.replace(QLatin1Char('\''), QStringLiteral("%27"));
    url.replace(QLatin1Char('"'), QStringLiteral("%22"));
    url.replace(QLatin1Char('<'), QStringLiteral("%3C"));
    url.replace(QLatin1Char('>'), QStringLiteral("%3E"));
    return url;
}

// The width the picture is shown with (its stored orientation applied), read
// by the PNG reader for a name ending in ".png" and by the JPEG reader for
// any other name; -1 when that reader cannot read it.
int pictureWidth(const QString &path)
{
    const bool png = path.right(4).toLower() == QLatin1String(".png");
    QImageReader reader(path, png ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg"));
    // Auto-detection is off, so a file whose content does not match its extension's format may not
    // be read and is then skipped by the caller.
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid()) {
        // Some formats know their size only after decoding.
        const QImage image = reader.read();
        return image.isNull() ? -1 : image.width();
    }
    // A 90 or 270 degree rotation both carry the Rotate90 bit and swap width and height. For
    // example, a 3000x2000 image rotated 90 degrees reports width 2000.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size.width();
}

// Every marker is removed from a value before insertion, so a title or text containing a marker
// cannot form an extra marker pair for later smartreplace calls to match. The result is UTF-8.
QByteArray cleanValue(QString value)
{
    for (const char *m : {ArticleFolder::markerAuthor, ArticleFolder::markerTitle, ArticleFolder::markerColumn,
                          ArticleFolder::markerSubcolumn, ArticleFolder::markerLead, ArticleFolder::markerActivation,
                          ArticleFolder::markerDeactivation, ArticleFolder::markerKeywords, ArticleFolder::markerText,
                          ArticleFolder::markerQuickPreview})
        value.remove(QLatin1String(m));
    return value.toUtf8();
}

} // namespace

QByteArray quickPreviewPage(ArticleSource &w, const QByteArray &pageTemplate, const QString &fullName)
{
    ArticleRecord &r = w.record();
    QString text = w.articleHtml();
    const int lang = r.avar_artlang;
    // The text field's current HTML is stored into the record first. A language index outside
    // avar_maintext leaves the record unchanged.
    if (lang >= 0 && lang < r.avar_maintext.size())
        r.avar_maintext[lang] = text;

    const QStringList sources = w.pictureSources();
    // Row r fills picture r + 1: row 0 replaces <PIC1>, <PIC1_P>, <PIC1_L>, <PIC1_R> and <PIC1_A>.
    // The closing '>' in each tag keeps <PIC10> from matching <PIC1. Missing or unreadable files
    // leave their tags in the text.
    for (qsizetype row = 0; row < sources.size(); ++row) {
        const QString &path = sources.at(row);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        const int width = pictureWidth(path);
        if (width < 0)
            continue;
        const QString url = fileUrl(path);
        // Pictures wider than 401 pixels are scaled to width 400; a picture exactly 401 pixels
        // wide is shown unscaled.
        const QString img = width > 401 ? QStringLiteral("<img width='400' src='") : QStringLiteral("<img src='");
        const QString tag = QStringLiteral("<PIC") + QString::number(row + 1);
        text.replace(tag + QLatin1Char('>'), QStringLiteral("<div align='center'>") + img + url
                                                 + QStringLiteral("' border='0' alt='picture' /></div>"));
        text.replace(tag + QStringLiteral("_P>"), img + url + QStringLiteral("' alt='picture' class='plain' />"));
        text.replace(tag + QStringLiteral("_L>"),
                     img + url + QStringLiteral("' align='left' alt='picture' class='img_left' />"));
        text.replace(tag + QStringLiteral("_R>"),
                     img + url + QStringLiteral("' align='right' alt='picture' class='img_right' />"));
        // The _A form becomes the bare URL, with no img tag around it.
        text.replace(tag + QStringLiteral("_A>"), url);
        // Progress is reported only for rows whose picture was read; skipped rows report nothing.
        w.storageProgress(int(row + 1), int(sources.size()));
    }

    // The article text goes in first. Its markers were stripped by cleanValue, so the field
    // replacements below can only land in the template's own marker pairs.
    QByteArray page = smartreplace(pageTemplate, QByteArray(ArticleFolder::markerText), cleanValue(text));
    // Field markers are filled only when both the title and column lists cover the language.
    // Keywords fall back to empty when their list is shorter.
    if (lang >= 0 && lang < r.avar_titulka.size() && lang < r.avar_rubrika.size()) {
        const QString rubrika = r.avar_rubrika.at(lang);
        const QString keywords = lang < r.avar_keywords.size() ? r.avar_keywords.at(lang) : QString();
        const std::pair<const char *, QString> values[] = {
            {ArticleFolder::markerTitle, r.avar_titulka.at(lang)},
            {ArticleFolder::markerColumn, ArticleFolder::columnOf(rubrika)},
            {ArticleFolder::markerSubcolumn, ArticleFolder::subcolumnOf(rubrika)},
            {ArticleFolder::markerActivation, prevedSQLaSK(r.avar_aktivacia, true)},
            {ArticleFolder::markerDeactivation, prevedSQLaSK(r.avar_deaktivacia, true)},
            {ArticleFolder::markerAuthor, fullName},
            {ArticleFolder::markerKeywords, keywords},
        };
        for (const auto &[marker, value] : values)
            page = smartreplace(page, QByteArray(marker), cleanValue(value));
    }
    // Preview resource references are rewritten relative to the page's folder.
    page.replace("../../resources/preview", "resources/preview");
    return page;
}

bool rychlynahlad(ArticleSource &w, QString *page, QString *error)
{
    // Uses rychlykod as loaded by the last read_rpreview; an empty template gives an empty page.
    const QString fullName = App::exists() ? App::instance().xs_fullname : QString();
    const QByteArray bytes = quickPreviewPage(w, rychlykod, fullName);
    const QString path = quickPreviewPath(w.record().avar_id, w.windowNumber());
    // The page path is reported even when writing fails.
    if (page)
        *page = path;
    QString reason;
    if (!StorageIo::saveBytes(path, bytes, &reason)) {
        setError(error, Texts::get("ModulF.quickPreviewNotWritten", "The quick preview could not be written:")
                            + QLatin1Char(' ') + native(path) + QStringLiteral(" (") + reason + QLatin1Char(')'));
        return false;
    }
    return true;
}

// ---- folder copy and delete ----

namespace {

// Bounds recursion depth for both copy and delete, so deeper trees fail with an error instead of
// recursing further.
constexpr int maxTreeDepth = 200;

QFileInfoList itemsOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

// A symlink is recreated with the same target rather than followed. A file replaces an existing
// file and is checked by size. A folder is created or reused and then filled recursively.
bool copyInto(const QFileInfo &item, const QString &destFolder, int depth, QString *error)
{
    const QString dest = QDir(destFolder).filePath(item.fileName());
    if (depth > maxTreeDepth) {
        setError(error, Texts::get("ModulF.treeTooDeep", "The folder tree is nested too deep to copy:")
                            + QLatin1Char(' ') + native(item.absoluteFilePath()));
        return false;
    }
    if (item.isSymLink()) {
        QFile::remove(dest);
        if (!QFile::link(item.symLinkTarget(), dest)) {
            setError(error, StorageTexts::notCopied() + QLatin1Char(' ') + native(item.absoluteFilePath()));
            return false;
        }
        return true;
    }
    if (!item.isDir()) {
        if (QFileInfo(dest).isFile())
            QFile::remove(dest);
        // A size mismatch after copying counts as a failure.
        if (!QFile::copy(item.absoluteFilePath(), dest) || QFileInfo(dest).size() != item.size()) {
            setError(error, StorageTexts::notCopied() + QLatin1Char(' ') + native(item.absoluteFilePath()));
            return false;
        }
        return true;
    }
    if (!QFileInfo(dest).isDir() && !QDir().mkdir(dest)) {
        setError(error, StorageTexts::folderNotCreated() + QLatin1Char(' ') + native(dest));
        return false;
    }
    bool ok = true;
    for (const QFileInfo &childItem : itemsOf(item.absoluteFilePath()))
        ok = copyInto(childItem, dest, depth + 1, error) && ok;
    return ok;
}

bool kill(const QString &folder, bool force, int depth, QString *error)
{
    const QFileInfo root(folder);
    // Symlinks and non-folders are removed as entries and never followed.
    if (root.isSymLink() || !root.isDir())
        return QFile::remove(folder);
    if (depth > maxTreeDepth) {
        setError(error, QStringLiteral("error: folderKiller stackOverflowException"));
        return false;
    }
    // Unless forced, a folder holding a PIC entry is first passed to iRememberPics. A false result
    // from it aborts the delete before anything is removed.
    if (!force && QFileInfo::exists(QDir(folder).filePath(QStringLiteral("PIC")))) {
        if (!iRememberPics(folder))
            return false;
    }
    const QFileInfoList items = itemsOf(folder);
    bool ok = true;
    // Entries are walked in reverse name order. A non-writable entry that is not a symlink is
    // skipped and marks failure, which leaves the folder non-empty so its rmdir fails as well.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const QFileInfo &item = items.at(i);
        if (!item.isSymLink() && !item.isWritable()) {
            ok = false;
            continue;
        }
        if (item.isDir() && !item.isSymLink())
            ok = kill(item.filePath(), force, depth + 1, error) && ok;
        else
            ok = QFile::remove(item.filePath()) && ok;
    }
    // rmdir is attempted even after earlier failures.
    return QDir().rmdir(folder) && ok;
}

} // namespace

bool CopyFileorFolder(const QString &item, const QString &destFolder, QString *error)
{
    const QFileInfo info(item);
    // An empty path or a missing source counts as success. A dangling symlink still exists as an
    // entry and is copied.
    if (item.isEmpty() || (!info.exists() && !info.isSymLink()))
        return true;
    if (!QFileInfo(destFolder).isDir()) {
        setError(error, StorageTexts::noDestination() + QLatin1Char(' ') + native(destFolder));
        return false;
    }
    if (info.isDir() && !info.isSymLink()) {
        // Canonical paths with a trailing slash detect copying a folder into itself or any
        // subfolder. For example, /a into /a/b is refused, while /a into /ab is allowed.
        const QString from = info.canonicalFilePath() + QLatin1Char('/');
        const QString to = QFileInfo(destFolder).canonicalFilePath() + QLatin1Char('/');
        if (to.startsWith(from)) {
            setError(error, Texts::get("ModulF.copyIntoItself", "A folder cannot be copied into itself:")
                                + QLatin1Char(' ') + native(item));
            return false;
        }
    }
    return copyInto(info, destFolder, 0, error);
}

bool folderKiller(const QString &folder, bool force, QString *error)
{
    if (folder.isEmpty())
        return true;
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return true;
    // A filesystem root is never deleted; this returns false without setting error.
    if (info.isDir() && !info.isSymLink() && QDir(info.absoluteFilePath()).isRoot())
        return false;
    return kill(info.absoluteFilePath(), force, 0, error);
}

bool kopirujdo(const QString &folder, QString *error)
{
    if (folder.isEmpty())
        return true;
    // Copies the template folder's styles folder into folder. An empty argument or a missing
    // styles folder counts as success.
    const QString styles = QDir(ArticleFolder::templateFolder()).filePath(QStringLiteral("styles"));
    if (!QFileInfo(styles).isDir())
        return true;
    return CopyFileorFolder(styles, folder, error);
}

// ---- attachments ----

qint32 pocetprilohclanku(const QString &folder)
{
    // -1 marks an empty folder argument. Otherwise the count is the loose attachments plus one
    // when the archive exists.
    if (folder.isEmpty())
        return -1;
    qint32 count = qint32(ArticleFolder::looseAttachments(folder).size());
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("files/articlefiles.zip"))))
        ++count;
    return count;
}

qint64 velkostprilohclanku(const QString &folder)
{
    // An empty folder gives 0 here, unlike the count's -1.
    if (folder.isEmpty())
        return 0;
    qint64 total = 0;
    for (const QString &path : ArticleFolder::looseAttachments(folder))
        total += QFileInfo(path).size();
    // Only the archive's live bytes: what it holds after a compaction.
    total += ZipFiles::liveBytes(QDir(folder).filePath(QStringLiteral("files/articlefiles.zip")));
    return total;
}

// ---- final preview ----

bool ulozpreview(ArticleSource &w, QString *pageToShow, QString *error)
{
    const QString data = Platform::appPath(QStringLiteral("resources/preview/data"));
    // Fails when the application's resources/preview/data folder is missing.
    if (!QFileInfo(data).isDir()) {
        setError(error, Texts::get("ModulF.errorchyba", "error/chyba"));
        return false;
    }
    const QDir dir(data);
    QString name;
    // Takes the first unused name of the form windowNumber-k, such as 1-0, then 1-1. A dangling
    // symlink counts as used.
    for (int k = 0;; ++k) {
        name = QStringLiteral("%1-%2").arg(w.windowNumber()).arg(k);
        const QFileInfo entry(dir.filePath(name));
        if (!entry.exists() && !entry.isSymLink())
            break;
    }
    const QString folder = dir.filePath(name);
    if (!dir.mkdir(name)) {
        setError(error, StorageTexts::folderNotCreated() + QLatin1Char(' ') + native(folder));
        return false;
    }
    ArticleRecord &r = w.record();
    // clanokpath is saved and restored around ulozclanok, so the record's path is the same after
    // the preview as before it, whatever ulozclanok leaves there.
    const QString kept = r.clanokpath;
    const bool ok = ulozclanok(folder, w, error, pageToShow);
    r.clanokpath = kept;
    return ok;
}

} // namespace ModulF
