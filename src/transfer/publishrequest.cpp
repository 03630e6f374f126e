/*
 * Builds the form that publishes one article folder, with the counts the upload step needs. For
 * each web language, readPageValues opens that language's page file, takes out its marked values,
 * stores them under per-language field names and keeps the newest modification time. build seeds
 * the transfer request with blank shared fields, so the first readable page fills them. It then
 * adds the online number, the languages that carry content and their order, and the picture and
 * attachment counts. Pictures count only as a gapless run PIC1, PIC2 and so on, leaving out files
 * a save left behind.
 */
#include "publishrequest.h"

#include "articlefolder.h"
#include "articleplacement.h"
#include "modulf_article.h"
#include "serverprotocol.h"
#include "texthelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Publish {

namespace {

QString quoted(const QString &value)
{
    return ModulF::uprav(value, true);
}

QString marked(const QString &page, const char *marker)
{
    return ArticleFolder::markerValue(page, QLatin1String(marker));
}

QString withoutSpaces(QString s)
{
    // Drops plain spaces only; tabs and line breaks stay and still count as content.
    return s.remove(QLatin1Char(' '));
}

} // namespace

PageReading readPageValues(const QString &folder, const QStringList &weblangs, int userType, const QString &fullName,
                           FormData &form)
{
    PageReading reading;
    for (const QString &lang : weblangs) {
        // Languages that fail the code check, and pages that cannot be opened, are passed over
        // with no message. Such a language gets none of its five fields, so listedLanguages leaves
        // it out.
        if (!ArticleFolder::isSafeLanguageCode(lang))
            continue;
        const QString path = QDir(folder).filePath(ArticleFolder::pageFileName(lang));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString page = QString::fromUtf8(file.readAll());
        file.close();

        form.set(QStringLiteral("titulka_") + lang, quoted(marked(page, ArticleFolder::markerTitle).trimmed()));
        // build blanks autor beforehand, so only the first readable page sets it: users of type 4
        // take the page's author marker, everyone else their full name.
        if (form.value(QStringLiteral("autor")).isEmpty()) {
            const QString author = userType == 4 ? marked(page, ArticleFolder::markerAuthor).trimmed() : fullName;
            form.set(QStringLiteral("autor"), quoted(author));
        }
        form.set(QStringLiteral("rubrika_") + lang,
                 quoted(marked(page, ArticleFolder::markerColumn).trimmed() + QStringLiteral("__>>")
                        + marked(page, ArticleFolder::markerSubcolumn).trimmed()));
        // Only the first " //-->" (6 characters) and the first "<!-- " (5 characters) are cut,
        // unwrapping a lead kept inside an HTML comment.
        QString lead = marked(page, ArticleFolder::markerLead);
        qsizetype at = lead.indexOf(QLatin1String(" //-->"));
        if (at >= 0)
            lead.remove(at, 6);
        at = lead.indexOf(QLatin1String("<!-- "));
        if (at >= 0)
            lead.remove(at, 5);
        form.set(QStringLiteral("utext_") + lang, quoted(lead.trimmed()));
        // Like autor, the two dates come from the first readable page only, converted by
        // prevedSQLaSK before quoting.
        if (form.value(QStringLiteral("datum_akt")).isEmpty()) {
            form.set(QStringLiteral("datum_akt"),
                     quoted(ModulF::prevedSQLaSK(marked(page, ArticleFolder::markerActivation).trimmed(), false)));
        }
        if (form.value(QStringLiteral("datum_deaktiv")).isEmpty()) {
            form.set(QStringLiteral("datum_deaktiv"),
                     quoted(ModulF::prevedSQLaSK(marked(page, ArticleFolder::markerDeactivation).trimmed(), false)));
        }
        QString keywords = marked(page, ArticleFolder::markerKeywords).trimmed();
        if (!keywords.isEmpty()) {
            QStringList kept;
            // Blank items are dropped but kept items are not trimmed. For example, "a, ,b" becomes
            // "a ,;, b". A list of nothing but blanks becomes the separator on its own.
            for (const QString &item : keywords.split(QLatin1Char(','))) {
                if (!item.trimmed().isEmpty())
                    kept << item;
            }
            keywords = kept.isEmpty() ? QStringLiteral(" ,;, ") : kept.join(QStringLiteral(" ,;, "));
        }
        form.set(QStringLiteral("klucslova_") + lang, quoted(keywords));
        // The newest modification across the language pages becomes datum_modif in build.
        const qint64 modified = QFileInfo(path).lastModified().toSecsSinceEpoch();
        if (modified > reading.newestPage)
            reading.newestPage = modified;
        form.set(QStringLiteral("clanoktext_") + lang,
                 quoted(pictureHtmlToTags(marked(page, ArticleFolder::markerText).trimmed())));
    }
    return reading;
}

QString pictureHtmlToTags(const QString &body)
{
    // Each prefix becomes "<PIC" and each suffix its tag's ending, one
    // replacement after the other: whatever stands between them (the number,
    // also 0, and an extension other than .jpg or .png) stays as it is.
    static const char *const steps[][2] = {
        {"<span class=\"picture_path\">PIC/PIC", "<PIC"},
        {".jpg<!-- picture_address //--></span>", "_A>"},
        {".png<!-- picture_address //--></span>", "_A>"},
        {"<div align='center'><img src='PIC/PIC", "<PIC"},
        {".jpg' border='0' alt='picture' /></div>", ">"},
        {".png' border='0' alt='picture' /></div>", ">"},
        {"<img src='PIC/PIC", "<PIC"},
        {".jpg' alt='picture' class='plain' />", "_P>"},
        {".png' alt='picture' class='plain' />", "_P>"},
        {".jpg' align='left' alt='picture' class='img_left' />", "_L>"},
        {".png' align='left' alt='picture' class='img_left' />", "_L>"},
        {".jpg' align='right' alt='picture' class='img_right' />", "_R>"},
        {".png' align='right' alt='picture' class='img_right' />", "_R>"},
    };
    // Order matters: the centred div prefix holds the bare img prefix, so it must be replaced
    // first or the div would stay. For example, "<img src='PIC/PIC3.jpg' alt='picture'
    // class='plain' />" becomes "<PIC3.jpg' alt='picture' class='plain' />" and then "<PIC3_P>".
    QString text = body;
    for (const auto &step : steps)
        text.replace(QLatin1String(step[0]), QLatin1String(step[1]));
    return text;
}

QStringList listedLanguages(const FormData &form, const QStringList &weblangs)
{
    QStringList listed;
    for (const QString &lang : weblangs) {
        const QStringList names{QStringLiteral("titulka_") + lang, QStringLiteral("rubrika_") + lang,
                                QStringLiteral("utext_") + lang, QStringLiteral("klucslova_") + lang,
                                QStringLiteral("clanoktext_") + lang};
        // A language counts only when all five of its fields were set, which happens only when its
        // page was read.
        bool all = true;
        for (const QString &name : names)
            all = all && form.contains(name);
        if (!all)
            continue;
        const QString title = withoutSpaces(form.value(names[0]));
        // Any one of these is enough to list the language. The tests are a title other than empty
        // or "<p></p>" (in any case), a column field other than the bare "__>>" separator, or a
        // non-empty lead, keyword list or text.
        if ((!title.isEmpty() && title.compare(QLatin1String("<p></p>"), Qt::CaseInsensitive) != 0)
            || withoutSpaces(form.value(names[1])) != QLatin1String("__>>")
            || !withoutSpaces(form.value(names[2])).isEmpty() || !withoutSpaces(form.value(names[3])).isEmpty()
            || !withoutSpaces(form.value(names[4])).isEmpty())
            listed << lang;
    }
    return listed;
}

namespace {

// Whether the article holds PIC/<name>: a file a save dropped but could not
// delete is no longer the article's, and the upload leaves it at home.
bool holdsPicture(const QDir &pic, const QStringList &dropped, const QString &name)
{
    return pic.exists(name) && !dropped.contains(QStringLiteral("PIC/") + name);
}

int picturesWithoutGap(const QDir &pic, const QStringList &dropped)
{
    if (!pic.exists())
        return 0;
    // The folder's entry count bounds the loop: the run cannot be longer than the entries.
    const qsizetype entries =
        pic.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
    // Counts from PIC1 up while PICn.jpg or PICn.png exists and was not left behind, stopping at
    // the first gap. With PIC1.jpg, PIC2.png and PIC4.jpg the result is 2; without PIC1 it is 0.
    int n = 1;
    for (; n <= entries; ++n) {
        const QString base = QStringLiteral("PIC") + QString::number(n);
        if (!holdsPicture(pic, dropped, base + QStringLiteral(".jpg"))
            && !holdsPicture(pic, dropped, base + QStringLiteral(".png")))
            break;
    }
    return n - 1;
}

} // namespace

// The same gapless count for a folder, using its own PIC folder and its left-behind list.
int gaplessPictureCount(const QString &folder)
{
    return picturesWithoutGap(QDir(QDir(folder).filePath(QStringLiteral("PIC"))),
                              ModulF::placement::leftBehind(folder));
}

Request build(const Inputs &in)
{
    Request r;
    r.form = ServerProtocol::transferRequest(in.akcia, in.ticket);
    // Blanked so that readPageValues' "still empty" tests fill these from the first readable page.
    r.form.set(QStringLiteral("autor"), QString());
    r.form.set(QStringLiteral("datum_akt"), QString());
    r.form.set(QStringLiteral("datum_deaktiv"), QString());
    const PageReading reading = readPageValues(in.folder, in.weblangs, in.userType, in.fullName, r.form);

    const qint32 n = ArticleFolder::readOnlineNumber(in.folder);
    // The folder's stored number goes out only when it is positive and matches the number the
    // caller holds; otherwise 0 is sent.
    r.form.set(QStringLiteral("cislo"), QString::number(n > 0 && n == in.onlineNumber ? n : 0));
    r.listed = listedLanguages(r.form, in.weblangs);
    r.form.set(QStringLiteral("datum_modif"),
               QDateTime::fromSecsSinceEpoch(reading.newestPage).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    r.form.set(QStringLiteral("poradiejazykov"), r.listed.join(QStringLiteral("; ")));
    // The languages go out twice: joined by "; " as the order, and wrapped as ";en;de;" for the
    // language field.
    r.form.set(QStringLiteral("lang"), QLatin1Char(';') + r.listed.join(QLatin1Char(';')) + QLatin1Char(';'));

    const QDir pic(QDir(in.folder).filePath(QStringLiteral("PIC")));
    const QStringList dropped = ModulF::placement::leftBehind(in.folder);
    // The bar's maximum before the FTP step sets its own: one less than the
    // pictures, plus the attachments, plus one for an intro picture kept in
    // both formats.
    const bool bothIntro = holdsPicture(pic, dropped, QStringLiteral("upic.jpg"))
                           && holdsPicture(pic, dropped, QStringLiteral("upic.png"));
    // For example, both intro pictures, three pictures and two attachments give 1 + 2 + 2 = 5.
    r.progressMaximum = bothIntro ? 1 : 0;
    // A text-only send blanks the picture fields and reports no files, so the caller uploads
    // nothing after the texts.
    if (in.onlyText) {
        r.upic = false;
        r.fileCount = 0;
        r.form.set(QStringLiteral("upic"), QString());
        r.form.set(QStringLiteral("pocetobrazkov"), QString());
        r.form.set(QStringLiteral("pocetpriloh"), QString());
        return r;
    }
    r.upic = holdsPicture(pic, dropped, QStringLiteral("upic.jpg")) || holdsPicture(pic, dropped, QStringLiteral("upic.png"));
    r.form.set(QStringLiteral("upic"), r.upic ? QStringLiteral("true") : QStringLiteral("false"));
    const int pictures = picturesWithoutGap(pic, dropped);
    // A negative attachment count is clamped to 0 before it enters the totals.
    const int attachments = qMax(0, ModulF::pocetprilohclanku(in.folder));
    r.fileCount = pictures + attachments;
    r.progressMaximum += qMax(0, pictures - 1) + attachments;
    r.form.set(QStringLiteral("pocetobrazkov"), QString::number(pictures));
    r.form.set(QStringLiteral("pocetpriloh"), QString::number(attachments));
    return r;
}

} // namespace Publish
