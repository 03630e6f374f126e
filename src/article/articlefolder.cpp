/*
 * Reads and writes an article's working folder: per-language preview pages, the online number file
 * id.txt, inline pictures under PIC and loose attachments under files. readArticle drives the
 * reading path: for each web language it finds the page with pagePath, parses it with readPage and
 * parsePage, where each field is the text between two copies of a marker, and fills that
 * language's index in an ArticleRecord. Picture HTML and short tags such as <PIC3_L> are converted
 * both ways: picturesToTags on reading, and tagsToPictureHtml through pageBody on writing, while
 * fillTemplate puts page values into a template's placeholders. Pictures and attachments are
 * numbered from 1, and the listers stop at the first missing number, so removing an attachment
 * moves later ones down. The picture lookups treat files named by ModulF::placement::leftBehind as
 * absent.
 */
#include "articlefolder.h"
#include "articleplacement.h"
#include "storageio.h"

#include "app.h"
#include "appfolder.h"
#include "texthelpers.h"
#include "texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace ArticleFolder {

namespace {

// Checked in this order: looseOf takes the first extension that exists for a number, and
// looseExtension the first one a name ends with.
const char *const looseExtensions[] = {".swf", ".svg", ".gif", ".pdf", ".class"};

QString child(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

// Counts a symbolic link even when its target is missing, so a dangling link still holds an
// attachment number and nextLooseNumber never picks it.
bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The first line of a text, whatever its line end (CR, LF or CRLF).
QString firstLine(const QString &text)
{
    // Scans to the first CR or LF: "12\r\nx" gives "12", and a text with no line end is returned
    // whole.
    qsizetype end = 0;
    while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
        ++end;
    return text.left(end);
}

// Drops empty items and the spaces around each: " a, ,b ,," gives "a, b".
QString cleanKeywords(const QString &text)
{
    QStringList kept;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString item = piece.trimmed();
        if (!item.isEmpty())
            kept << item;
    }
    return kept.join(QStringLiteral(", "));
}

QString withoutSpaces(QString s)
{
    return s.remove(QLatin1Char(' '));
}

// If the filled page is read back with parsePage, a value that still held a marker would cut short
// the span markerValue finds, so every marker is stripped first.
QByteArray withoutMarkers(QString value)
{
    for (const char *m : {markerAuthor, markerTitle, markerColumn, markerSubcolumn, markerLead, markerActivation,
                          markerDeactivation, markerKeywords, markerText, markerQuickPreview})
        value.remove(QLatin1String(m));
    return value.toUtf8();
}

} // namespace

QString pageFileName(const QString &lang)
{
    return QStringLiteral("preview-") + lang + QStringLiteral(".html");
}

// Returns "" for an empty folder, for a code isSafeLanguageCode refuses, or when neither
// "preview-xx.html" nor the underscore form "preview_xx.html" is a file; the hyphen form wins when
// both exist.
QString pagePath(const QString &folder, const QString &lang)
{
    if (folder.isEmpty() || !isSafeLanguageCode(lang))
        return QString();
    const QString current = child(folder, pageFileName(lang));
    if (QFileInfo(current).isFile())
        return current;
    const QString older = child(folder, QStringLiteral("preview_") + lang + QStringLiteral(".html"));
    if (QFileInfo(older).isFile())
        return older;
    return QString();
}

// With marker "#T#", "a#T#Hello#T#b" gives "Hello". With only one copy the value is everything
// after it; with none it is "".
QString markerValue(const QString &page, const QString &marker)
{
    const qsizetype first = page.indexOf(marker);
    if (first < 0)
        return QString();
    const qsizetype from = first + marker.size();
    const qsizetype second = page.indexOf(marker, from);
    if (second < 0)
        return page.mid(from);
    return page.mid(from, second - from);
}

PageValues parsePage(const QString &page)
{
    auto value = [&page](const char *marker) { return markerValue(page, QLatin1String(marker)); };
    PageValues v;
    v.author = value(markerAuthor).trimmed();
    v.title = value(markerTitle).trimmed();
    v.column = value(markerColumn).trimmed();
    v.subcolumn = value(markerSubcolumn).trimmed();
    // The lead may sit inside an HTML comment; only the first " //-->" and the first "<!-- " are
    // removed, 6 and 5 characters, wherever they occur in the lead.
    QString lead = value(markerLead);
    const qsizetype close = lead.indexOf(QLatin1String(" //-->"));
    if (close >= 0)
        lead.remove(close, 6);
    const qsizetype open = lead.indexOf(QLatin1String("<!-- "));
    if (open >= 0)
        lead.remove(open, 5);
    v.lead = lead.trimmed();
    v.activation = ModulF::prevedSQLaSK(value(markerActivation).trimmed(), false);
    v.deactivation = ModulF::prevedSQLaSK(value(markerDeactivation).trimmed(), false);
    // Keywords are cleaned by cleanKeywords, and the text's picture HTML becomes short tags
    // through picturesToTags.
    v.keywords = cleanKeywords(value(markerKeywords).trimmed());
    v.text = picturesToTags(value(markerText).trimmed());
    return v;
}

// On failure *error, when given, gets the path in native separators and Qt's reason, and no value
// is returned; parsing itself cannot fail.
std::optional<PageValues> readPage(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = Texts::get("ArticleFolder.pageUnreadable", "The article page could not be read:")
                     + QLatin1Char(' ') + QDir::toNativeSeparators(path) + QStringLiteral(" (") + file.errorString()
                     + QLatin1Char(')');
        return std::nullopt;
    }
    return parsePage(QString::fromUtf8(file.readAll()));
}

QString picturesToTags(const QString &html)
{
    // Only the writer's own complete forms: the number without leading
    // zeros and the extension ".jpg" or ".png". Anything else stays as written.
    static const struct {
        QRegularExpression form;
        QString tail;
    } forms[] = {
        {QRegularExpression(QStringLiteral("<span class=\"picture_path\">PIC/PIC([1-9][0-9]{0,8})\\.(?:jpg|png)"
                                           "<!-- picture_address //--></span>")),
         QStringLiteral("_A>")},
        {QRegularExpression(QStringLiteral("<div align='center'><img src='PIC/PIC([1-9][0-9]{0,8})\\.(?:jpg|png)'"
                                           " border='0' alt='picture' /></div>")),
         QStringLiteral(">")},
        {QRegularExpression(QStringLiteral("<img src='PIC/PIC([1-9][0-9]{0,8})\\.(?:jpg|png)' alt='picture'"
                                           " class='plain' />")),
         QStringLiteral("_P>")},
        {QRegularExpression(QStringLiteral("<img src='PIC/PIC([1-9][0-9]{0,8})\\.(?:jpg|png)' align='left'"
                                           " alt='picture' class='img_left' />")),
         QStringLiteral("_L>")},
        {QRegularExpression(QStringLiteral("<img src='PIC/PIC([1-9][0-9]{0,8})\\.(?:jpg|png)' align='right'"
                                           " alt='picture' class='img_right' />")),
         QStringLiteral("_R>")},
    };
    // Forms are tried in order, and the loop stops once no "PIC/PIC" remains, since no form could
    // match then. Example: "<img src='PIC/PIC12.png' alt='picture' class='plain' />" becomes
    // "<PIC12_P>"; PIC012.jpg stays as written.
    QString text = html;
    for (const auto &f : forms) {
        if (!text.contains(QLatin1String("PIC/PIC")))
            break;
        text.replace(f.form, QStringLiteral("<PIC\\1") + f.tail);
    }
    return text;
}

// With sources {"a.jpg", "b.PNG"}, "<PIC2_L>" becomes the left-aligned img for PIC/PIC2.png, and a
// tag with no suffix becomes the centred div form.
QString tagsToPictureHtml(const QString &text, const QStringList &pictureSources)
{
    static const QRegularExpression tag(QStringLiteral("<PIC([1-9][0-9]{0,8})(_[PLRA])?>"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = tag.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const qint64 n = m.captured(1).toLongLong();
        // A number above the source count is skipped without moving last, so the tag is copied as
        // written with the next slice: with two sources "<PIC3>" stays.
        if (n < 1 || n > pictureSources.size())
            continue;
        out += QStringView(text).mid(last, m.capturedStart() - last);
        // The extension follows the picture's source, ".png" when it ends so in any case and
        // ".jpg" otherwise, not the extension the tag was made from.
        const QString ext = pictureSources.at(n - 1).endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                                ? QStringLiteral(".png")
                                : QStringLiteral(".jpg");
        const QString file = QStringLiteral("PIC/PIC") + QString::number(n) + ext;
        const QString kind = m.captured(2);
        if (kind.isEmpty())
            out += QStringLiteral("<div align='center'><img src='") + file
                   + QStringLiteral("' border='0' alt='picture' /></div>");
        else if (kind == QLatin1String("_P"))
            out += QStringLiteral("<img src='") + file + QStringLiteral("' alt='picture' class='plain' />");
        else if (kind == QLatin1String("_L"))
            out += QStringLiteral("<img src='") + file
                   + QStringLiteral("' align='left' alt='picture' class='img_left' />");
        else if (kind == QLatin1String("_R"))
            out += QStringLiteral("<img src='") + file
                   + QStringLiteral("' align='right' alt='picture' class='img_right' />");
        else
            out += QStringLiteral("<span class=\"picture_path\">") + file
                   + QStringLiteral("<!-- picture_address //--></span>");
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString pageBody(const QString &articleHtml, const QStringList &pictureSources)
{
    QString body = articleHtml;
    // Only the exact "<br>" is rewritten, as "<br />" plus lineEnd; forms such as "<BR>" or
    // "<br/>" stay as they are.
    body.replace(QStringLiteral("<br>"), QStringLiteral("<br />") + QLatin1String(lineEnd));
    return tagsToPictureHtml(body, pictureSources);
}

// An index past the end of a list reads as "". After spaces are removed, content is a body other
// than "<p></p>", a column other than "--" (both halves empty), a title, a lead, or keywords with
// more than commas and whitespace. A negative index has none.
bool hasContent(const ArticleRecord &r, int i)
{
    if (i < 0)
        return false;
    auto at = [i](const QStringList &list) { return i < list.size() ? list.at(i) : QString(); };
    const QString body = withoutSpaces(at(r.avar_maintext));
    if (!body.isEmpty() && body != QLatin1String("<p></p>"))
        return true;
    const QString column = withoutSpaces(at(r.avar_rubrika));
    if (!column.isEmpty() && column != QLatin1String("--"))
        return true;
    if (!withoutSpaces(at(r.avar_titulka)).isEmpty() || !withoutSpaces(at(r.avar_utext)).isEmpty())
        return true;
    return !at(r.avar_keywords).remove(QLatin1Char(',')).trimmed().isEmpty();
}

// "News--Sport" gives "News" here and "Sport" from subcolumnOf; without "--" the column is the
// whole value and the subcolumn "".
QString columnOf(const QString &rubrika)
{
    return rubrika.section(QStringLiteral("--"), 0, 0);
}

QString subcolumnOf(const QString &rubrika)
{
    return rubrika.section(QStringLiteral("--"), 1, 1);
}

QByteArray fillTemplate(const QByteArray &pageTemplate, const PageValues &v)
{
    QByteArray page = pageTemplate;
    // Replacements run in this order over the whole page, each one replacing every copy, so a
    // placeholder brought in by an earlier value is replaced as well.
    const std::pair<const char *, QByteArray> order[] = {
        {"<!-- V_ARTICLETEXT //-->", withoutMarkers(v.text)},
        {"---V_ACTICLEINTRO---", withoutMarkers(v.lead)},
        {"<!-- V_ARTICLETITLE //-->", withoutMarkers(v.title)},
        {"<!-- V_AUTHOR //-->", withoutMarkers(v.author)},
        {"<!-- V_ADATE //-->", withoutMarkers(ModulF::prevedSQLaSK(v.activation, true))},
        {"<!-- V_DEADATE //-->", withoutMarkers(ModulF::prevedSQLaSK(v.deactivation, true))},
        {"<!-- V_COLUMN //-->", withoutMarkers(v.column)},
        {"<!-- V_SUBCOLUMN //-->", withoutMarkers(v.subcolumn)},
        {"<!-- V_KEYWORDS //-->", withoutMarkers(v.keywords)},
    };
    for (const auto &[placeholder, value] : order)
        page.replace(QByteArray(placeholder), value);
    return page;
}

QString templateFolder()
{
    return Platform::appPath(QStringLiteral("resources/preview/source"));
}

// Falls back to the shared preview.html when the code is refused or the language has no template
// of its own; that fallback path is returned without checking it exists.
QString templatePath(const QString &lang)
{
    const QString folder = templateFolder();
    if (isSafeLanguageCode(lang)) {
        const QString own = child(folder, pageFileName(lang));
        if (QFileInfo(own).isFile())
            return own;
    }
    return child(folder, QStringLiteral("preview.html"));
}

// Returns 0 when the folder is empty or id.txt cannot be opened; otherwise only the trimmed first
// line reaches ModulF::leadingInt.
qint32 readOnlineNumber(const QString &folder)
{
    QFile file(child(folder, QStringLiteral("id.txt")));
    if (folder.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    return ModulF::leadingInt(firstLine(QString::fromUtf8(file.readAll())).trimmed());
}

// Writes the number and, when line2 is not empty, a second line, each ended by lineEnd, through
// StorageIo::saveBytes; on failure *error gets the path and its reason.
bool writeOnlineNumber(const QString &folder, qint32 n, const QString &line2, QString *error)
{
    const QString path = child(folder, QStringLiteral("id.txt"));
    QByteArray bytes = QByteArray::number(n) + lineEnd;
    if (!line2.isEmpty())
        bytes += line2.toUtf8() + lineEnd;
    QString reason;
    if (!StorageIo::saveBytes(path, bytes, &reason)) {
        if (error)
            *error = Texts::get("ArticleFolder.idNotWritten", "The online number file could not be written:")
                     + QLatin1Char(' ') + QDir::toNativeSeparators(path) + QStringLiteral(" (") + reason
                     + QLatin1Char(')');
        return false;
    }
    return true;
}

// Counts up from PIC1 and stops at the first number with neither a usable .jpg nor .png. Example:
// PIC1.jpg, PIC1.png and PIC2.jpg give three paths; a PIC4 after a missing PIC3 is not listed.
QStringList inlinePictures(const QString &folder)
{
    QStringList pictures;
    if (folder.isEmpty())
        return pictures;
    const QString pic = child(folder, QStringLiteral("PIC"));
    // a picture a save dropped and could not delete is no longer a row
    const QStringList dropped = ModulF::placement::leftBehind(folder);
    for (int n = 1;; ++n) {
        // both forms of one number are two rows, the JPEG first
        const QString name = QStringLiteral("PIC") + QString::number(n);
        const QString base = child(pic, name);
        bool found = false;
        for (const QString &ext : {QStringLiteral(".jpg"), QStringLiteral(".png")}) {
            // A dropped form counts as missing, so a number whose forms were both dropped ends the
            // list.
            if (QFileInfo(base + ext).isFile() && !dropped.contains(QStringLiteral("PIC/") + name + ext)) {
                pictures << base + ext;
                found = true;
            }
        }
        if (!found)
            break;
    }
    return pictures;
}

QString introPicture(const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    const QStringList dropped = ModulF::placement::leftBehind(folder);
    // The PNG is tried before the JPEG, so when both are usable the PNG is returned.
    for (const char *name : {"PIC/upic.png", "PIC/upic.jpg"}) {
        const QString path = child(folder, QLatin1String(name));
        if (QFileInfo(path).isFile() && !dropped.contains(QLatin1String(name)))
            return path;
    }
    return QString();
}

QString bigPictureOf(const QString &source)
{
    const QFileInfo info(source);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QDir dir(info.path());
    if (dot < 0)
        return dir.filePath(name + QStringLiteral("_big"));
    // In an article's PIC a zoom picture a save dropped and could not delete
    // is no longer the picture's.
    const QStringList dropped = dir.dirName() == QLatin1String("PIC")
                                    ? ModulF::placement::leftBehind(QFileInfo(info.path()).path())
                                    : QStringList();
    const auto usable = [&dropped](const QString &path) {
        return QFileInfo(path).isFile() && !dropped.contains(QStringLiteral("PIC/") + QFileInfo(path).fileName());
    };
    const QString big = dir.filePath(name.left(dot) + QStringLiteral("_big") + name.mid(dot));
    // The picture editor and the download choose the format of the inline
    // and the big picture each on its own: PIC3.png may have PIC3_big.jpg.
    if (!usable(big))
        for (const char *ext : {".jpg", ".png"}) {
            const QString other = dir.filePath(name.left(dot) + QStringLiteral("_big") + QLatin1String(ext));
            if (usable(other))
                return other;
        }
    return dropped.contains(QStringLiteral("PIC/") + QFileInfo(big).fileName()) ? QString() : big;
}

// The name must be longer than the extension: "x.PDF" gives ".pdf", while ".pdf" alone gives "".
// The match ignores case, and the extension is returned as the list spells it.
QString looseExtension(const QString &fileName)
{
    for (const char *ext : looseExtensions)
        if (fileName.endsWith(QLatin1String(ext), Qt::CaseInsensitive) && fileName.size() > qsizetype(qstrlen(ext)))
            return QLatin1String(ext);
    return QString();
}

namespace {
// The loose attachment of number n in files, "" when it has none.
QString looseOf(const QString &files, int n)
{
    for (const char *ext : looseExtensions) {
        const QString path = child(files, QStringLiteral("articlefiles") + QString::number(n) + QLatin1String(ext));
        if (exists(path))
            return path;
    }
    return QString();
}
} // namespace

// Lists files/articlefiles1, 2 and so on, stopping at the first missing number, so an attachment
// after a gap is not listed.
QStringList looseAttachments(const QString &folder)
{
    QStringList found;
    if (folder.isEmpty())
        return found;
    const QString files = child(folder, QStringLiteral("files"));
    for (int n = 1;; ++n) {
        const QString path = looseOf(files, n);
        if (path.isEmpty())
            break;
        found << path;
    }
    return found;
}

// The first number with no attachment in any loose extension, used as the next name to write.
int nextLooseNumber(const QString &folder)
{
    const QString files = child(folder, QStringLiteral("files"));
    int n = 1;
    while (!looseOf(files, n).isEmpty())
        ++n;
    return n;
}

// Copies the file to the next free number with its own extension. A copy whose size differs from
// the source is removed and reported as failed; on success *added gets the new path.
bool addLooseAttachment(const QString &folder, const QString &file, QString *added, QString *error)
{
    const QFileInfo source(file);
    const QString ext = looseExtension(source.fileName());
    auto fail = [&](const QString &text, const QString &path) {
        if (error)
            *error = text + QLatin1Char(' ') + QDir::toNativeSeparators(path);
        return false;
    };
    if (!source.isFile() || ext.isEmpty())
        return fail(Texts::get("ArticleFolder.notLooseSource", "This file cannot be a loose attachment:"), file);
    const QString files = child(folder, QStringLiteral("files"));
    // The files folder is made on demand; QDir::mkpath also makes any missing parents.
    if (folder.isEmpty() || (!QFileInfo(files).isDir() && !QDir().mkpath(files)))
        return fail(Texts::get("ArticleFolder.filesNotCreated", "The attachments folder could not be created:"), files);
    const QString target =
        child(files, QStringLiteral("articlefiles") + QString::number(nextLooseNumber(folder)) + ext);
    if (!QFile::copy(file, target) || QFileInfo(target).size() != source.size()) {
        QFile::remove(target);
        return fail(Texts::get("ArticleFolder.looseNotCopied", "The attachment could not be copied:"), file);
    }
    if (added)
        *added = target;
    return true;
}

bool removeLooseAttachment(const QString &path, QString *error)
{
    // Only names like articlefilesN with a loose extension and N free of leading zeros are
    // accepted, so no other file is deleted here.
    static const QRegularExpression name(
        QStringLiteral("^articlefiles([1-9][0-9]{0,8})(\\.swf|\\.svg|\\.gif|\\.pdf|\\.class)$"));
    const QFileInfo info(path);
    const auto m = name.match(info.fileName());
    auto fail = [&](const QString &text) {
        if (error)
            *error = text + QLatin1Char(' ') + QDir::toNativeSeparators(path);
        return false;
    };
    if (!m.hasMatch())
        return fail(Texts::get("ArticleFolder.notLoose", "This is not a loose attachment of an article:"));
    if (!QFile::remove(path))
        return fail(Texts::get("ArticleFolder.looseNotDeleted", "The attachment could not be deleted:"));
    const QString files = info.path();
    int n = m.captured(1).toInt();
    // Later numbers move down by one, so the readers find them without a gap.
    for (;;) {
        const QString later = looseOf(files, n + 1);
        // Stops when nothing follows or slot n is already taken. Example: removing
        // articlefiles2.pdf with 3.svg and 4.gif present renames them to 2.svg and 3.gif. A failed
        // rename returns false after the deletion has already happened.
        if (later.isEmpty() || !looseOf(files, n).isEmpty())
            break;
        const QString ext = looseExtension(later);
        const QString target = child(files, QStringLiteral("articlefiles") + QString::number(n) + ext);
        if (!QFile::rename(later, target)) {
            if (error)
                *error = Texts::get("ArticleFolder.looseNotRenumbered", "An attachment could not be renumbered:")
                         + QLatin1Char(' ') + QDir::toNativeSeparators(later);
            return false;
        }
        ++n;
    }
    return true;
}

// Adds value as given when it is new and returns true; returns false when the list is empty, the
// value is blank or "--", or a known column matches it ignoring case.
bool learnColumn(QStringList &columns, const QString &value)
{
    if (columns.isEmpty())
        return false;
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("--"))
        return false;
    for (const QString &known : columns)
        if (known.compare(value, Qt::CaseInsensitive) == 0)
            return false;
    columns << value;
    return true;
}

// One to sixteen letters, digits, "_" or "-", so a code put into a file name cannot bring a path
// separator or "..".
bool isSafeLanguageCode(const QString &code)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
    return safe.match(code).hasMatch();
}

bool readArticle(const QString &folder, ArticleRecord &record, QStringList *pictures, QString *error)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir()) {
        if (error)
            *error = Texts::get("ArticleFolder.noFolder", "The article folder does not exist:") + QLatin1Char(' ')
                     + QDir::toNativeSeparators(folder);
        return false;
    }
    // A save or download of the article stopped halfway is finished first,
    // so the article opens as it was saved; what cannot be finished yet is
    // named by ModulF::earlierSaveLeftovers. A work folder whose record
    // cannot be read is set aside by the next listing or save, which say so.
    // While another running program saves or downloads the article, it is
    // not read halfway.
    const QString busy = ModulF::placement::finishInterrupted(info.absolutePath(), info.fileName(), false).busy;
    // A non-empty busy text is handed back as the error, and the record is left untouched.
    if (!busy.isEmpty()) {
        if (error)
            *error = busy;
        return false;
    }
    const QString path = info.absoluteFilePath();
    // Without an App there are no web languages, so no page is read and the record gets only the
    // id, pictures, attachments and path.
    const bool haveApp = App::exists();
    const QStringList langs = haveApp ? App::instance().xs_weblangs : QStringList();
    const int userType = haveApp ? App::instance().xs_usertype : 0;
    const QString fullName = haveApp ? App::instance().xs_fullname : QString();

    // Each per-language list gets one entry per web language, with index i matching langs[i]; a
    // language whose page is missing or unreadable is skipped.
    const qsizetype count = langs.size();
    for (QStringList *list :
         {&record.avar_titulka, &record.avar_rubrika, &record.avar_utext, &record.avar_maintext, &record.avar_keywords})
        list->resize(count);
    record.avar_aktivacia.clear();

    for (qsizetype i = 0; i < count; ++i) {
        const QString page = pagePath(path, langs.at(i));
        if (page.isEmpty())
            continue;
        const auto values = readPage(page);
        if (!values)
            continue;
        // For user type 4 an author already in the record stays; otherwise the page's author is
        // taken unless it is empty or equals the user's full name, when the full name is used.
        // Other user types get the full name for each page read.
        if (userType == 4) {
            if (record.avar_autor.trimmed().isEmpty())
                record.avar_autor = !values->author.isEmpty() && values->author != fullName ? values->author : fullName;
        } else {
            record.avar_autor = fullName;
        }
        record.avar_titulka[i] = values->title;
        record.avar_rubrika[i] = values->column + QStringLiteral("--") + values->subcolumn;
        record.avar_utext[i] = values->lead;
        // Activation and deactivation come from the first page that has them and are kept over
        // later languages.
        if (record.avar_aktivacia.trimmed().isEmpty())
            record.avar_aktivacia = values->activation;
        if (record.avar_deaktivacia.trimmed().isEmpty())
            record.avar_deaktivacia = values->deactivation;
        record.avar_keywords[i] = values->keywords;
        record.avar_maintext[i] = values->text;
    }

    // avar_id is set only when id.txt is a file, and found attachments are added to those already
    // in w_otherfiles.
    if (QFileInfo(child(path, QStringLiteral("id.txt"))).isFile())
        record.avar_id = readOnlineNumber(path);
    if (pictures)
        *pictures = inlinePictures(path);
    record.w_otherfiles += looseAttachments(path);
    record.clanokpath = path;
    return true;
}

} // namespace ArticleFolder
