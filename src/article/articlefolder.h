#pragma once
#include "articlerecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The article folder: one page per web language built from the page
// template (every value between a pair of value markers), id.txt, PIC/,
// files/ and styles/. Every reader and writer of article folders goes
// through these functions.
namespace ArticleFolder {

// The line end of every text file the storage writes.
inline constexpr char lineEnd[] = "\n";

// Value markers (written before and after each value).
inline constexpr char markerAuthor[] = "<!--au//-->";
inline constexpr char markerTitle[] = "<!--tit//-->";
inline constexpr char markerColumn[] = "<!--r1//-->";
inline constexpr char markerSubcolumn[] = "<!--r2//-->";
inline constexpr char markerLead[] = "<!--intro//-->";
inline constexpr char markerActivation[] = "<!--da//-->";
inline constexpr char markerDeactivation[] = "<!--ddea//-->";
inline constexpr char markerKeywords[] = "<!--keywords//-->";
inline constexpr char markerText[] = "<!-- partwitharticle //-->";
inline constexpr char markerQuickPreview[] = "<!-- VORNA_SCRIBE_QUICK_PREVIEW //-->";

// The values of one article page. Dates are in the form YYYY-MM-DD hh:mm:ss
// (empty when none); text is article HTML with picture tags.
struct PageValues {
    QString author;
    QString title;
    QString column;
    QString subcolumn;
    QString lead;
    QString activation;
    QString deactivation;
    QString keywords;
    QString text;
};

// Page of lang in folder: "preview-<lang>.html", else the older
// "preview_<lang>.html" when only that exists; "" when neither exists.
QString pagePath(const QString &folder, const QString &lang);
// The name the writer gives the page of lang.
QString pageFileName(const QString &lang);

// Text between the first two occurrences of marker (the rest of the page
// after a single one, "" without any), untrimmed.
QString markerValue(const QString &page, const QString &marker);
// All values of a page text by the reading rules (trimmed, lead wrapper
// removed, dates to YYYY-MM-DD form, keywords cleaned, picture HTML turned
// back into picture tags).
PageValues parsePage(const QString &page);
// Reads a page file; nullopt (and error) when it cannot be read.
std::optional<PageValues> readPage(const QString &path, QString *error = nullptr);

// Picture HTML of the writer's own forms ("PIC", digits, ".jpg"/".png")
// back into picture tags; every other text, foreign <img> tags included, stays.
QString picturesToTags(const QString &html);
// Picture tags of rows 1..sources.size() into picture HTML (extension
// ".png" when the row's source ends in ".png", else ".jpg"); other tags stay.
QString tagsToPictureHtml(const QString &text, const QStringList &pictureSources);
// The page body: "<br>" into "<br />" + line end, then tagsToPictureHtml.
QString pageBody(const QString &articleHtml, const QStringList &pictureSources);
// Whether language i of the record has content (gets a page).
bool hasContent(const ArticleRecord &record, int i);
// Column and subcolumn of a "column--subcolumn[--...]" text.
QString columnOf(const QString &rubrika);
QString subcolumnOf(const QString &rubrika);

// The template with its nine placeholders filled, in the fixed order (text,
// lead, title, author, activation, deactivation, column, subcolumn,
// keywords). Dates are given in YYYY-MM-DD form and written as D.M.YYYY.
// Value marker texts are removed from the values first, so every value
// reads back whole.
QByteArray fillTemplate(const QByteArray &pageTemplate, const PageValues &values);
// resources/preview/source/preview-<lang>.html when it exists, else preview.html.
QString templatePath(const QString &lang);
// The template folder resources/preview/source.
QString templateFolder();

// Online number: line 1 of id.txt, trimmed, its leading number; 0 without the file.
qint32 readOnlineNumber(const QString &folder);
// Writes id.txt (n, line end, and line2 with a line end when given), atomically.
bool writeOnlineNumber(const QString &folder, qint32 n, const QString &line2 = QString(), QString *error = nullptr);

// Inline pictures PIC1, PIC2, ... of the folder's PIC (one per number, the
// ".png" file when both exist), up to the first missing number. Here and
// below, a file a save dropped but could not delete is not there.
QStringList inlinePictures(const QString &folder);
// PIC/upic.png, else PIC/upic.jpg, else "".
QString introPicture(const QString &folder);
// The big picture beside a picture file: "_big" before the last point of the
// name, in the file's own format or, when that one is not there, as the JPEG
// or PNG that is (the name in the file's own format when there is none, ""
// when a dropped file still holds that name).
QString bigPictureOf(const QString &source);

// Loose attachments (absolute paths) by the readers' rule.
QStringList looseAttachments(const QString &folder);
// The loose extension of a file name (".swf", ".svg", ".gif", ".pdf",
// ".class"), "" when the name is not one of a loose attachment.
QString looseExtension(const QString &fileName);
// The smallest number N for which no "articlefiles<N>.<ext>" exists in folder/files.
int nextLooseNumber(const QString &folder);
// Copies file into folder/files (made when missing) as the next loose
// attachment "articlefiles<N><ext>"; *added gets its path. The source stays.
// False with error (and nothing added) when file is no loose attachment or
// the copy fails.
bool addLooseAttachment(const QString &folder, const QString &file, QString *added, QString *error = nullptr);
// Deletes a loose attachment and renames the later ones one number down, so
// the readers still find them all.
bool removeLooseAttachment(const QString &path, QString *error = nullptr);

// Appends value to the known columns when the list is not empty, holds no
// entry equal to it (letter case ignored) and value trims to neither "" nor
// "--". Returns whether it was appended.
bool learnColumn(QStringList &columns, const QString &value);

// A language code fit to be part of a file name: [A-Za-z0-9_-]{1,16}.
bool isSafeLanguageCode(const QString &code);

// Reads an article folder into record (per-language values sized to
// languages, dates, author, online number, folder, loose attachments) by the
// reading rules; the inline picture paths go to *pictures. The archive is
// bound by the caller. A save or download of the article that was stopped
// while it put its files in place is finished first. False with error when
// the folder cannot be read, or another running program saves or downloads
// the article now.
bool readArticle(const QString &folder, ArticleRecord &record, QStringList *pictures, QString *error = nullptr);

} // namespace ArticleFolder
