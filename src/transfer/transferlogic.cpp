/*
 * Holds the socket-free steps of an article transfer. It builds the ticket request fields and
 * derives the session values from a received ticket, and it picks a handler for each server reply
 * from the pending action. It reads a download's payload into a TransferRecord, whose arrays
 * countsFit and pageValues then read by their last element. The page helpers turn a raw body and
 * its picture list into page HTML. The name and address helpers build folder names, local file
 * names and site addresses from server text, with separate checks for codes, entries and
 * extensions that may become paths.
 */
#include "transferlogic.h"

#include "articlefolder.h"

#include "texthelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace Transfer {

namespace {

// Hashes the UTF-8 bytes of text, not QString's UTF-16 storage, and hands the raw digest to
// ModulF::doEnhex; md5 and sha1 below are its only callers here.
QString hexDigest(QCryptographicHash::Algorithm algorithm, const QString &text)
{
    return ModulF::doEnhex(QCryptographicHash::hash(text.toUtf8(), algorithm));
}

QString md5(const QString &text)
{
    return hexDigest(QCryptographicHash::Md5, text);
}
QString sha1(const QString &text)
{
    return hexDigest(QCryptographicHash::Sha1, text);
}

// A case-insensitive substring test. parsePayload matches keys by containment, so a key that holds
// the word anywhere, with any prefix or suffix, matches.
bool keyContains(const QString &key, const char *word)
{
    return key.contains(QLatin1String(word), Qt::CaseInsensitive);
}

// Appends value to the per-language array: a new element for the first
// language of the current article, else joined to the last element.
bool appendLanguageValue(QStringList &target, qsizetype articles, const QString &value)
{
    // articles is the number of picture-count records read so far. While target is shorter than
    // that, the value starts the current article's element. Example: after one pocetobrazkov
    // record articles is 1; the first rubrika value becomes element 0, and a second one is joined
    // to it with kFieldSeparator.
    if (target.size() < articles) {
        target.append(value);
        return true;
    }
    // Reached only when articles is 0 and target is empty, that is, a language value came before
    // any picture count; false makes parsePayload stop.
    if (target.isEmpty())
        return false;
    target.last() += kFieldSeparator + value;
    return true;
}

} // namespace

// ---- session ticket ----

Fields ticketRequestFields(const QString &login, const QString &passwordDigest, const QString &appKey)
{
    // The fourth pair is a check pair: its name is the hex SHA-1 of login + digest and its value
    // the hex SHA-1 of login + digest + key, so both change with the account.
    return {
        {QStringLiteral("dkwo7e"), login},
        {QStringLiteral("cmd3ow"), passwordDigest},
        {QStringLiteral("nwk4djd"), appKey},
        {sha1(login + passwordDigest), sha1(login + passwordDigest + appKey)},
    };
}

TicketState deriveTicket(const QString &ticket, const QString &appKey, const QString &login,
                         const QString &passwordDigest)
{
    TicketState t;
    t.mojlistok = ticket;
    // QString::right takes the whole ticket when it is shorter than 40 characters.
    t.totochce = ticket.right(40) + appKey + sha1(passwordDigest) + md5(login);
    t.s1 = md5(login + passwordDigest);
    t.s2 = md5(appKey + login);
    return t;
}

// ---- reply routing ----

bool isErrorTag(const QString &tag)
{
    if (tag == QLatin1String("in_get_error"))
        return true;
    const QString lower = tag.toLower();
    // The title is searched in a lower-cased copy; 7 is the length of "<title>". An unclosed title
    // runs to the end of the tag. Example: "<html><TITLE>404 Not Found</TITLE>" gives the title
    // "404 not found", which counts as an error.
    const qsizetype open = lower.indexOf(QLatin1String("<title>"));
    if (open < 0)
        return false;
    const qsizetype start = open + 7;
    const qsizetype close = lower.indexOf(QLatin1String("</title>"), start);
    const QString title = close < 0 ? lower.mid(start) : lower.mid(start, close - start);
    return title.contains(QLatin1String("404"));
}

QString actionWord(const QString &action, int index)
{
    // Splits on each single blank, so a missing word or a double blank gives an empty word rather
    // than the next one.
    return action.section(QLatin1Char(' '), index, index);
}

Route routeReply(const QString &action, const QString &tag, const QString &ticketTag)
{
    const QString first = actionWord(action, 0);
    const QString second = actionWord(action, 1);
    // An empty ticketTag never matches, so no reply is routed as a ticket until a ticket tag is
    // set.
    const bool isTicket = !ticketTag.isEmpty() && tag == ticketTag;

    // In a download, only the payload tag with second word "clanok" is a payload; any other tag is
    // Nothing unless isErrorTag accepts it.
    if (first == QLatin1String("stahujem1")) {
        if (tag == QLatin1String("in_get_stiahnicelyclanok"))
            return second == QLatin1String("clanok") ? Route::Payload : Route::Nothing;
        return isErrorTag(tag) ? Route::DownloadError : Route::Nothing;
    }
    if (first == QLatin1String("posielam1")) {
        if (tag == QLatin1String("in_get_posliupdateclanku"))
            return second == QLatin1String("clanok") ? Route::UpdateResult : Route::Nothing;
        if (tag == QLatin1String("in_get_poslinovyclanok"))
            return second == QLatin1String("clanok") ? Route::NewResult : Route::Nothing;
        // A ticket reply is accepted during a send only for the two exact actions "posielam1
        // clanok novy" and "posielam1 clanok update"; any other send action ignores it.
        if (isTicket
            && (action == QLatin1String("posielam1 clanok novy") || action == QLatin1String("posielam1 clanok update")))
            return Route::Ticket;
        return Route::Nothing;
    }
    // Delete actions are matched as whole strings, so only these two remote deletes route
    // anywhere; every other action, "mazem" or not, falls through to Nothing.
    if (action == QLatin1String("mazem clanokremote") || action == QLatin1String("mazem clanoklocalremote")) {
        if (tag == QLatin1String("in_get_zmazclanok"))
            return Route::DeleteResult;
        return isTicket ? Route::Ticket : Route::Nothing;
    }
    return Route::Nothing;
}

// ---- article payload ----

void TransferRecord::clear()
{
    *this = TransferRecord();
}

// Tests whole arrays, not their last elements, so a key sent for an earlier article but missing
// for the last one still passes.
bool TransferRecord::complete() const
{
    // Every key of the payload has to come: a page written without the
    // title, the author or a date would pass an empty value off as the
    // online article's.
    return !artvar_cislo.isEmpty() && !artvar_1rubrika.isEmpty() && !artvar_2titulka.isEmpty()
           && !artvar_3utext.isEmpty() && !artvar_4maintext.isEmpty() && !artvar_5klucslovo.isEmpty()
           && !artvar_datum_modif.isEmpty() && !artvar_datum_akt.isEmpty() && !artvar_datum_deaktiv.isEmpty()
           && !artvar_autor.isEmpty() && !artvar_poradiejazykov.isEmpty() && !artvar_lang.isEmpty()
           && !artvar_listobrazkov.isEmpty() && !artvar_listpriloh.isEmpty() && !artvar_pocetobrazkov.isEmpty()
           && !artvar_pocetpriloh.isEmpty() && !artvar_upic.isEmpty();
}

bool parsePayload(const QString &payload, TransferRecord &rec, QString *error)
{
    // The record is emptied first, so after a failure it holds only what the records before the
    // bad one gave.
    rec.clear();
    // Each record is key, value and, for the two counts, a list as a third field; missing fields
    // read as empty strings.
    const QStringList records = payload.split(kRecordSeparator);
    for (const QString &record : records) {
        const QStringList fields = record.split(kFieldSeparator);
        const QString key = fields.value(0);
        const QString value = fields.value(1);
        // Taken before the record is applied: language values after the Nth picture count belong
        // to article N.
        const qsizetype articles = rec.artvar_pocetobrazkov.size();
        bool ok = true;
        // The order of the tests matters because keys match by containment; only "cislo" has to
        // equal the whole key.
        if (keyContains(key, "pocetobrazkov")) {
            // The count becomes an int through leadingInt; the list in the third field stays one
            // string, which listEntries splits later.
            rec.artvar_pocetobrazkov.append(ModulF::leadingInt(value));
            rec.artvar_listobrazkov.append(fields.value(2));
        } else if (keyContains(key, "pocetpriloh")) {
            rec.artvar_pocetpriloh.append(ModulF::leadingInt(value));
            rec.artvar_listpriloh.append(fields.value(2));
        } else if (keyContains(key, "rubrika")) {
            ok = appendLanguageValue(rec.artvar_1rubrika, articles, value);
        } else if (keyContains(key, "titulka")) {
            ok = appendLanguageValue(rec.artvar_2titulka, articles, value);
        } else if (keyContains(key, "utext")) {
            ok = appendLanguageValue(rec.artvar_3utext, articles, value);
        } else if (keyContains(key, "maintext")) {
            ok = appendLanguageValue(rec.artvar_4maintext, articles, value);
        } else if (keyContains(key, "kluc_slovo")) {
            ok = appendLanguageValue(rec.artvar_5klucslovo, articles, value);
        } else if (keyContains(key, "autor")) {
            rec.artvar_autor.append(value);
        } else if (key.compare(QLatin1String("cislo"), Qt::CaseInsensitive) == 0) {
            rec.artvar_cislo.append(ModulF::leadingInt(value));
        } else if (keyContains(key, "datum_akt")) {
            // Activation and deactivation dates pass through prevedSQLaSK; the modification date
            // is stored as sent.
            rec.artvar_datum_akt.append(ModulF::prevedSQLaSK(value, true));
        } else if (keyContains(key, "datum_modif")) {
            rec.artvar_datum_modif.append(value);
        } else if (keyContains(key, "datum_deaktiv")) {
            rec.artvar_datum_deaktiv.append(ModulF::prevedSQLaSK(value, true));
        } else if (keyContains(key, "lang")) {
            rec.artvar_lang.append(value);
        } else if (keyContains(key, "poradiejazykov")) {
            rec.artvar_poradiejazykov.append(value);
        } else if (keyContains(key, "stand_upic")) {
            // The flag is true when the value is blank.
            rec.artvar_upic.append(value.trimmed().isEmpty());
        }
        // Unknown keys are skipped; only a language value before any picture count stops the
        // parse.
        if (!ok) {
            if (error)
                *error = QStringLiteral("a language value came before the picture count");
            return false;
        }
    }
    return true;
}

QStringList languageOrder(const QString &order)
{
    const QStringList fields = order.split(QLatin1Char(';'));
    QStringList codes;
    // The first and last fields are skipped. Example: ";sk;en;" splits into "", "sk", "en", "",
    // and i runs 1 to 2, giving sk and en; ";sk;en" gives only sk.
    for (qsizetype i = 1; i + 1 < fields.size(); ++i)
        codes.append(fields.at(i));
    return codes;
}

// ---- downloaded pages ----

QString convertBody(const QString &body, const QString &eol)
{
    QString s = body;
    // Line ends arrive as CR, LF or CRLF; the page uses the program's own.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CRLF is folded before lone CRs are replaced, otherwise each CRLF would become two line ends.
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Every LF then becomes eol; with eol "\r\n", "a\rb" becomes "a\r\nb".
    if (eol != QLatin1String("\n"))
        s.replace(QLatin1Char('\n'), eol);

    s.replace(QLatin1String("<br>"), QLatin1String("<br />") + eol);
    // A body with no break tag at all gets one at every line end; a body that had any keeps its
    // other line ends as they are.
    if (!s.contains(QLatin1String("<br />")))
        s.replace(eol, QLatin1String("<br />") + eol);
    s = ModulF::uprav(s, false);
    // Double breaks become paragraph boundaries and the whole body is wrapped in one paragraph; a
    // body without a double break gets no <p>.
    if (s.contains(QLatin1String("<br /><br />"))) {
        s.replace(QLatin1String("<br /><br />"), QLatin1String("</p>") + eol + eol + QLatin1String("<p>"));
        s = QLatin1String("<p>") + s + QLatin1String("</p>");
    }
    return s;
}

QStringList listEntries(const QString &list)
{
    return list.split(kListSeparator);
}

QStringList pictureEntries(int count, const QString &pictureList)
{
    const QStringList entries = listEntries(pictureList);
    // count is clamped to 0..kMaxServerCount and then to the list length. Example: count 3 with
    // "a.jpg*::*a_big.jpg*::*b.png" yields a.jpg and b.png, since the big copy is skipped. An
    // empty list still splits into one empty entry.
    const qsizetype last = qMin<qsizetype>(qBound(0, count, kMaxServerCount), entries.size());
    QStringList pictures;
    for (qsizetype k = 0; k < last; ++k) {
        // The first entry is always a picture; a big copy keeps its picture's number.
        if (k > 0 && isBigEntry(entries.at(k)))
            continue;
        pictures << entries.at(k);
    }
    return pictures;
}

bool countsFit(const TransferRecord &rec, QString *why)
{
    // Only the last element of each array is checked, the one pageValues reads; an article without
    // a count or list passes.
    const auto fits = [why](const QList<int> &counts, const QStringList &lists, const char *name) {
        if (counts.isEmpty() || lists.isEmpty())
            return true;
        const int count = counts.last();
        // A count may be smaller than its list but not larger: count 3 with "a*::*b" fails, and
        // why becomes "pocetobrazkov 3".
        if (count < 0 || count > kMaxServerCount || count > listEntries(lists.last()).size()) {
            if (why)
                *why = QLatin1String(name) + QStringLiteral(" ") + QString::number(count);
            return false;
        }
        return true;
    };
    // && stops at the first failure, so why names one count only.
    return fits(rec.artvar_pocetobrazkov, rec.artvar_listobrazkov, "pocetobrazkov")
           && fits(rec.artvar_pocetpriloh, rec.artvar_listpriloh, "pocetpriloh");
}

QString pictureTagsToHtml(const QString &body, int count, const QString &pictureList)
{
    QString s = body;
    const QStringList names = pictureEntries(count, pictureList);
    // j is the 1-based picture number and names[j - 1] decides .png or .jpg. The closing '>' or
    // suffix in each pattern keeps <PIC1> from matching inside <PIC10>. Tags numbered beyond the
    // pictures stay in the body unchanged.
    for (qsizetype j = 1; j <= names.size(); ++j) {
        const QString ext = endsWithPng(names.at(j - 1)) ? QStringLiteral(".png") : QStringLiteral(".jpg");
        const QString n = QString::number(j);
        const QString src = QStringLiteral("PIC/PIC") + n + ext;
        s.replace(QStringLiteral("<PIC") + n + QLatin1Char('>'),
                  QStringLiteral("<div align='center'><img src='") + src
                      + QStringLiteral("' border='0' alt='picture' /></div>"));
        s.replace(QStringLiteral("<PIC") + n + QStringLiteral("_P>"),
                  QStringLiteral("<img src='") + src + QStringLiteral("' alt='picture' class='plain' />"));
        s.replace(QStringLiteral("<PIC") + n + QStringLiteral("_L>"),
                  QStringLiteral("<img src='") + src
                      + QStringLiteral("' align='left' alt='picture' class='img_left' />"));
        s.replace(QStringLiteral("<PIC") + n + QStringLiteral("_R>"),
                  QStringLiteral("<img src='") + src
                      + QStringLiteral("' align='right' alt='picture' class='img_right' />"));
        s.replace(QStringLiteral("<PIC") + n + QStringLiteral("_A>"),
                  QStringLiteral("<span class=\"picture_path\">") + src
                      + QStringLiteral("<!-- picture_address //--></span>"));
    }
    return s;
}

PageValues pageValues(const TransferRecord &rec, int i, const QString &eol)
{
    // A language array's last element holds one value per language, joined by kFieldSeparator;
    // field picks the i-th, or empty when the array or that value is missing.
    const auto field = [i](const QStringList &array) {
        return array.isEmpty() ? QString() : array.last().split(kFieldSeparator).value(i);
    };
    const auto last = [](const QStringList &array) { return array.isEmpty() ? QString() : array.last(); };
    PageValues v;
    // The body is converted before its picture tags are replaced, using the last count and list;
    // without a count no tag is replaced.
    v.body = pictureTagsToHtml(convertBody(field(rec.artvar_4maintext), eol),
                               rec.artvar_pocetobrazkov.isEmpty() ? 0 : rec.artvar_pocetobrazkov.last(),
                               last(rec.artvar_listobrazkov));
    v.lead = ModulF::uprav(field(rec.artvar_3utext), false);
    v.title = ModulF::uprav(field(rec.artvar_2titulka), false);
    v.author = ModulF::uprav(last(rec.artvar_autor), false);
    v.activation = ModulF::uprav(last(rec.artvar_datum_akt), false);
    v.deactivation = ModulF::uprav(last(rec.artvar_datum_deaktiv), false);
    // A column value may carry a subcolumn after "__>>"; without one the subcolumn is empty.
    const QStringList column = ModulF::uprav(field(rec.artvar_1rubrika), false).split(QStringLiteral("__>>"));
    v.column = column.value(0);
    v.subcolumn = column.value(1);
    v.keywords = ModulF::uprav(field(rec.artvar_5klucslovo), false)
                     .replace(QStringLiteral("_XXXKLUCSXXX_"), QStringLiteral(", "));
    return v;
}

QString downloadFolderName(const QString &numberText, const QString &title)
{
    // A negative or unreadable number becomes 0 and is padded to three digits ("7" gives "007");
    // longer numbers such as 1234 are kept whole.
    const qint64 number = qMax<qint64>(0, ModulF::leadingInt64(numberText));
    return plainFolderName(QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')) + QLatin1Char(' ')
                           + ModulF::rusim_dia(title.toLower().left(235)));
}

QString plainFolderName(const QString &name)
{
    // Listed, control and format characters are dropped, not replaced; any other whitespace
    // becomes a blank so that simplified can collapse runs.
    static const QString special = QStringLiteral("\"'*?[]<>|/\\:;`$~{}");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (special.contains(c) || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        out.append(c.isSpace() ? QLatin1Char(' ') : c);
    }
    out = out.simplified();
    // Trailing dots and blanks go first, then leading ones; a name made only of dots and blanks
    // comes back empty.
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' '))))
        out.chop(1);
    while (!out.isEmpty() && (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char(' '))))
        out.remove(0, 1);
    return out;
}

// ---- the article's files on the site ----

bool isSafeLanguageCode(const QString &code)
{
    // Anchored: 1 to 16 letters, digits, underscores or hyphens, so no dot or separator can reach
    // a file name.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
    return re.match(code).hasMatch();
}

bool isSafeAttachmentEntry(const QString &entry)
{
    // Rejects empty, "." and "..", and any entry with a slash, backslash or control character, so
    // the entry stays one path segment.
    if (entry.isEmpty() || entry == QLatin1String(".") || entry == QLatin1String(".."))
        return false;
    for (const QChar c : entry) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString attachmentExtension(const QString &entry)
{
    // "a.tar.gz" gives "gz"; "a." gives an empty extension, which isSafeExtension rejects; an
    // entry without a dot is returned whole.
    const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? entry : entry.mid(dot + 1);
}

bool isSafeExtension(const QString &extension)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    return re.match(extension).hasMatch();
}

QString attachmentLocalName(const QString &entry, int k, int number)
{
    // For number 12: "articlefiles_12_0.zip" maps to "articlefiles.zip", "articlefiles_12_3.pdf"
    // to "articlefiles3.pdf", and "report.doc" at k = 2 to "articlefiles2.doc".
    const QString prefix = QStringLiteral("articlefiles_") + QString::number(number) + QLatin1Char('_');
    if (entry == prefix + QStringLiteral("0.zip"))
        return QStringLiteral("articlefiles.zip");
    // Only numbers without a leading zero, up to nine digits, and the five listed extensions map
    // back; any other entry with the prefix falls through to position k.
    static const QRegularExpression numbered(QStringLiteral("^([1-9][0-9]{0,8})\\.(swf|svg|gif|pdf|class)$"));
    if (entry.startsWith(prefix)) {
        const auto m = numbered.match(entry.mid(prefix.size()));
        if (m.hasMatch())
            return QStringLiteral("articlefiles") + m.captured(1) + QLatin1Char('.') + m.captured(2);
    }
    return QStringLiteral("articlefiles") + QString::number(k) + QLatin1Char('.') + attachmentExtension(entry);
}

QString pictureUrl(const QString &siteRoot, int number, int pictureNumber, bool png, bool big)
{
    // The site numbers pictures from 0, the local files from 1: picture 1 of article 5 as a big
    // PNG is siteRoot + "galeria/articles/photos/pic5_0_big.png", saved as pictureFileName's
    // "PIC1_big.png".
    return siteRoot + QStringLiteral("galeria/articles/photos/pic") + QString::number(number) + QLatin1Char('_')
           + QString::number(pictureNumber - 1) + (big ? QStringLiteral("_big") : QString())
           + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
}

QString introPictureUrl(const QString &siteRoot, int number, bool png)
{
    return siteRoot + QStringLiteral("galeria/articles/uphotos/upic") + QString::number(number)
           + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
}

QString attachmentUrl(const QString &siteRoot, const QString &entry)
{
    // One path segment: everything but unreserved characters is escaped.
    return siteRoot + QStringLiteral("galeria/articles/files/")
           + QString::fromLatin1(entry.toUtf8().toPercentEncoding());
}

QString pictureFileName(int pictureNumber, bool png, bool big)
{
    return QStringLiteral("PIC") + QString::number(pictureNumber) + (big ? QStringLiteral("_big") : QString())
           + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
}

bool endsWithPng(const QString &entry)
{
    return entry.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

bool isBigEntry(const QString &entry)
{
    return entry.endsWith(QLatin1String("_big.png"), Qt::CaseInsensitive)
           || entry.endsWith(QLatin1String("_big.jpg"), Qt::CaseInsensitive);
}

// ---- delete ----

int deletePictureValue(const QString &articleFolder)
{
    if (articleFolder.isEmpty())
        return 0;
    const QDir pic(QDir(articleFolder).filePath(QStringLiteral("PIC")));
    if (!pic.exists())
        return 0;
    // The number of entries in PIC, of any kind, bounds the search.
    const qsizetype items = pic.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
    int value = 0;
    // Stops at the first n with neither PIC<n>.jpg nor PIC<n>.png. Example: PIC1.jpg, PIC2.png and
    // PIC4.jpg give 1, because PIC3 is missing.
    for (qsizetype n = 1; n <= items; ++n) {
        const QString base = QStringLiteral("PIC") + QString::number(n);
        if (!QFileInfo::exists(pic.filePath(base + QStringLiteral(".jpg")))
            && !QFileInfo::exists(pic.filePath(base + QStringLiteral(".png"))))
            break;
        value = int(n - 1);
    }
    return value;
}

// ---- the article a command acts on ----

int currentNumber(const QString &folder, int listed)
{
    // A given folder wins over the list; a negative number read from it becomes 0.
    return folder.isEmpty() ? listed : qMax(0, ArticleFolder::readOnlineNumber(folder));
}

} // namespace Transfer
