/*
 * Checks the transfer logic's pure functions case by case against fixed expectations: ticket
 * request fields and ticket derivation, reply routing by pending action, payload parsing into a
 * TransferRecord, body and picture-tag conversion to HTML, server count bounds, folder and
 * attachment names, name checks, URLs and the picture deletion value. Most slots are data-driven,
 * so each `_data` table pairs inputs with the exact result its slot compares. `rec` builds one
 * payload record from its fields. Records are then joined with kRecordSeparator into the text that
 * parsePayload reads. The fixed login, digest, upload and delete keys and the ticket tag are
 * shared by the ticket and routing tests.
 */
#include "transferlogic.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace Transfer;

namespace {
const QString kLogin = QStringLiteral("jana.kovac");
const QString kDigest = QStringLiteral("115b3da378d8874a5d652aa05f2e4022"); // MD5 of "tajne heslo"
const QString kUpload = QStringLiteral("052cf0a24d66546288f462534293f668239fc6ea");
const QString kDelete = QStringLiteral("88676fab778e7b0ee47fce8f56544f13299572b6");
const QString kTag = QStringLiteral("ea25c55");

// Joins fields with kFieldSeparator, the same separator parsePayload splits records on, so a test
// can state a record as a plain list.
QString rec(const QStringList &fields)
{
    return fields.join(kFieldSeparator);
}
} // namespace

class TransferLogicTest : public QObject
{
    Q_OBJECT
private slots:
    // Vectors computed with python3 hashlib.
    void ticketRequest()
    {
        // Both calls share login and digest and differ only in the key, so any difference between
        // the two results comes from the key alone.
        const Fields up = ticketRequestFields(kLogin, kDigest, kUpload);
        const Fields del = ticketRequestFields(kLogin, kDigest, kDelete);
        QCOMPARE(up.size(), 4);
        QCOMPARE(up.at(0), qMakePair(QStringLiteral("dkwo7e"), kLogin));
        QCOMPARE(up.at(1), qMakePair(QStringLiteral("cmd3ow"), kDigest));
        QCOMPARE(up.at(2), qMakePair(QStringLiteral("nwk4djd"), kUpload));
        // The fourth pair is the only one not built from the inputs as given; its name and value
        // are fixed vectors.
        QCOMPARE(up.at(3).first, QStringLiteral("35e2b7751ab276eda8a156dcf7de177bd54c0995"));
        QCOMPARE(up.at(3).second, QStringLiteral("445e42ff39ac1b3dad7d1abe5b08e11a0d4c5521"));
        // The fourth field's name is the same for upload and delete, while its value changes with
        // the key.
        QCOMPARE(del.at(3).first, up.at(3).first);
        QCOMPARE(del.at(3).second, QStringLiteral("c7d7132637c403989bd485ace88116107696687f"));
    }

    // Each row gives a ticket and key, and the totochce and s2 values deriveTicket must produce
    // from them with the fixed login and digest.
    void ticketPair_data()
    {
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("totochce");
        QTest::addColumn<QString>("s2");
        // The 50-character ticket loses its first ten characters in totochce. The remaining 40
        // characters are followed by the upload key and a fixed tail.
        QTest::newRow("long ticket, upload")
            << QStringLiteral("TTTTTTTTTT0123456789abcdefghijklmnopqrstuvwxyzABCD") << kUpload
            << QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCD052cf0a24d66546288f462534293f668239fc6ea"
                              "99ac6e230f4725f44e515e6d5f42919438bc9ac2c2140deff3490a61d202fd59fe793d90")
            << QStringLiteral("a49a64f0bdfd6d1101e53e2a0a641401");
        // A 3-character ticket is kept whole in totochce, ahead of the delete key and the same
        // fixed tail as the long row.
        QTest::newRow("short ticket, delete")
            << QStringLiteral("abc") << kDelete
            << QStringLiteral("abc88676fab778e7b0ee47fce8f56544f13299572b6"
                              "99ac6e230f4725f44e515e6d5f42919438bc9ac2c2140deff3490a61d202fd59fe793d90")
            << QStringLiteral("9bea79ae71887a86cbb5016e4153bed3");
    }
    void ticketPair()
    {
        QFETCH(QString, ticket);
        QFETCH(QString, key);
        const TicketState p = deriveTicket(ticket, key, kLogin, kDigest);
        // The ticket comes back unchanged in mojlistok whatever its length.
        QCOMPARE(p.mojlistok, ticket);
        QFETCH(QString, totochce);
        QCOMPARE(p.totochce, totochce);
        // The same s1 is expected in both rows, so it does not change with the ticket or the key.
        QCOMPARE(p.s1, QStringLiteral("60d7981f497be5061c07c8cd0ee52438"));
        QFETCH(QString, s2);
        QCOMPARE(p.s2, s2);
    }

    // Each row pairs the pending action text and a reply tag with the Route that routeReply must
    // choose, given kTag as the ticket tag.
    void routing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("route");
        const auto r = [](Route x) { return int(x); };
        // A payload tag is taken only while an article is being downloaded; the same tag during a
        // picture download routes to Nothing.
        QTest::newRow("payload") << "stahujem1 clanok"
                                 << "in_get_stiahnicelyclanok" << r(Route::Payload);
        QTest::newRow("payload while pictures") << "stahujem1 obrazok"
                                                << "in_get_stiahnicelyclanok" << r(Route::Nothing);
        QTest::newRow("error while downloading") << "stahujem1 clanok"
                                                 << "in_get_error" << r(Route::DownloadError);
        // "404" inside a TITLE element is a download error even when pictures are downloading.
        // Outside the title, the next row shows, the digits are ignored.
        QTest::newRow("404 page title") << "stahujem1 obrazok"
                                        << "<HTML><TITLE>404 Not Found</TITLE>" << r(Route::DownloadError);
        QTest::newRow("404 outside title") << "stahujem1 clanok"
                                           << "<title>Gone</title> 404" << r(Route::Nothing);
        // The ticket tag counts only for publishing, updating or deleting remotely. While
        // downloading, or after a purely local delete, it routes to Nothing.
        QTest::newRow("ticket while downloading") << "stahujem1 clanok" << kTag << r(Route::Nothing);
        QTest::newRow("update ok") << "posielam1 clanok update"
                                   << "in_get_posliupdateclanku" << r(Route::UpdateResult);
        QTest::newRow("new ok") << "posielam1 clanok novy"
                                << "in_get_poslinovyclanok" << r(Route::NewResult);
        // in_get_error is a download error only for downloads; during publishing it routes to
        // Nothing.
        QTest::newRow("error while publishing") << "posielam1 clanok novy"
                                                << "in_get_error" << r(Route::Nothing);
        QTest::newRow("ticket for publish") << "posielam1 clanok novy" << kTag << r(Route::Ticket);
        QTest::newRow("ticket for update") << "posielam1 clanok update" << kTag << r(Route::Ticket);
        QTest::newRow("ticket for delete") << "mazem clanokremote" << kTag << r(Route::Ticket);
        QTest::newRow("ticket for both") << "mazem clanoklocalremote" << kTag << r(Route::Ticket);
        QTest::newRow("ticket after local delete") << "mazem clanoklocal" << kTag << r(Route::Nothing);
        QTest::newRow("delete reply") << "mazem clanokremote"
                                      << "in_get_zmazclanok" << r(Route::DeleteResult);
        QTest::newRow("delete reply after local") << "mazem clanoklocal"
                                                  << "in_get_zmazclanok" << r(Route::Nothing);
        // With no pending action every tag routes to Nothing.
        QTest::newRow("nothing pending") << ""
                                         << "in_get_zmazclanok" << r(Route::Nothing);
    }
    // Routes are compared as int because the data column stores them that way through the lambda
    // in routing_data.
    void routing()
    {
        QFETCH(QString, action);
        QFETCH(QString, tag);
        QFETCH(int, route);
        QCOMPARE(int(routeReply(action, tag, kTag)), route);
    }

    // Builds one article's payload from records and checks how each key lands in the
    // TransferRecord lists. Every list holds one entry per article, so a single article gives
    // single-entry lists.
    void payload()
    {
        const QString payload =
            QStringList{
                rec({"pocetobrazkov", "2", "a.jpg*::*a_big.jpg"}),
                rec({"pocetpriloh", "1", "report.pdf"}),
                rec({"titulka_sk", "Nadpis"}),
                rec({"titulka_en", " Title "}),
                rec({"xrubrika", "Col__>>Sub"}),
                rec({"cislo", "57"}),
                rec({"cislo2", "99"}),
                rec({"datum_akt", "2008-03-05 10:20:00"}),
                rec({"datum_deaktiv", "none"}),
                rec({"poradiejazykov", ";sk;en;"}),
                rec({"stand_upic", "  "}),
            }
                .join(kRecordSeparator);
        TransferRecord r;
        QVERIFY(parsePayload(payload, r));
        // The count record's second field becomes the picture count and its third field the
        // picture list, kept whole with its separators.
        QCOMPARE(r.artvar_pocetobrazkov, QList<int>{2});
        QCOMPARE(r.artvar_listobrazkov, QStringList{"a.jpg*::*a_big.jpg"});
        QCOMPARE(r.artvar_listpriloh, QStringList{"report.pdf"});
        // titulka_sk and titulka_en merge into one entry joined by kFieldSeparator, and the inner
        // spaces of " Title " are kept.
        QCOMPARE(r.artvar_2titulka, QStringList{"Nadpis" + kFieldSeparator + " Title "});
        // The xrubrika value lands in artvar_1rubrika unchanged, "__>>" included.
        QCOMPARE(r.artvar_1rubrika, QStringList{"Col__>>Sub"});
        // Only cislo sets artvar_cislo; the cislo2 record leaves it at 57.
        QCOMPARE(r.artvar_cislo, QList<int>{57});
        // The activation time is rewritten from year-month-day to day.month.year without leading
        // zeros, with the time kept.
        QCOMPARE(r.artvar_datum_akt, QStringList{"5.3.2008 10:20:00"});
        QCOMPARE(r.artvar_datum_deaktiv, QStringList{"none"});
        // A stand_upic value of only blanks reads as true.
        QCOMPARE(r.artvar_upic, QList<bool>{true});
        // The framed order ";sk;en;" yields the two codes in order.
        QCOMPARE(languageOrder(r.artvar_poradiejazykov.last()), (QStringList{"sk", "en"}));

        // A language value before the count record is refused.
        QVERIFY(!parsePayload(rec({"titulka", "x"}) + kRecordSeparator + rec({"pocetobrazkov", "0", ""}), r));
        // A second count record starts a second article.
        QVERIFY(parsePayload(QStringList{rec({"pocetobrazkov", "0", ""}), rec({"titulka", "a"}),
                                         rec({"pocetobrazkov", "1", "x.png"}), rec({"titulka", "b"})}
                                 .join(kRecordSeparator),
                             r));
        // Each count record opens a new article, so the two titulka values become two entries, one
        // per article.
        QCOMPARE(r.artvar_2titulka, (QStringList{"a", "b"}));
    }

    // Only codes that sit between two semicolons are taken. "sk;en;" yields just "en", and neither
    // an unframed order nor an empty one yields any code.
    void languageOrders_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("framed") << ";sk;en;" << QStringList{"sk", "en"};
        QTest::newRow("unframed") << "sk;en" << QStringList{};
        QTest::newRow("no leading") << "sk;en;" << QStringList{"en"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void languageOrders()
    {
        QFETCH(QString, order);
        QFETCH(QStringList, codes);
        QCOMPARE(languageOrder(order), codes);
    }

    // Bare line ends become "<br />" plus the given line end, a lone CR is treated like LF, and
    // the quote placeholders turn into plain quote characters.
    void body_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("bare lines") << "a\nb"
                                    << "a<br />\nb";
        QTest::newRow("CR lines") << "a\rb"
                                  << "a<br />\nb";
        // A line end right after a break is kept bare rather than doubled into a second break.
        QTest::newRow("break keeps bare ends") << "a<br>b\nc"
                                               << "a<br />\nb\nc";
        // Two breaks in a row split the text into paragraphs separated by a blank line.
        QTest::newRow("paragraphs") << "a<br /><br />b"
                                    << "<p>a</p>\n\n<p>b</p>";
        QTest::newRow("quotes") << "<UVODZOVKY>x<APOSTROF>"
                                << "\"x'";
    }
    void body()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        // "\n" is passed as the line end, which is why every expected output uses LF.
        QCOMPARE(convertBody(in, "\n"), out);
    }

    // Picture n takes its own entry's extension; big copies are not
    // pictures of their own; no count runs past the list.
    void pictureTags_data()
    {
        // Each row gives a body with picture tags, the picture count, the "*::*"-joined list, and
        // the HTML expected back.
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("html");
        const QString left1png = "<img src='PIC/PIC1.png' align='left' alt='picture' class='img_left' />";
        // With count 2 and list x.png, y.gif, PIC1 gets .png and PIC2 gets .jpg: only png is kept
        // and other types fall back to jpg. PIC3 lies past the count and stays as text. The _L, _A
        // and bare forms each give their own markup.
        QTest::newRow("two pictures") << "<PIC1_L>|<PIC2>|<PIC3>|<PIC1_A>" << 2 << "x.png*::*y.gif"
                                      << left1png
                                             + "|<div align='center'><img src='PIC/PIC2.jpg' border='0' "
                                               "alt='picture' /></div>|<PIC3>|<span class=\"picture_path\">"
                                               "PIC/PIC1.png<!-- picture_address //--></span>";
        // The five entries hold two "_big" copies, which are skipped. That leaves a.jpg, b.png and
        // c.jpg as pictures 1 to 3, so PIC4 has no entry and stays untouched although the count is
        // 5.
        QTest::newRow("big copies in mixed formats")
            << "<PIC1_P>|<PIC2_P>|<PIC3_P>|<PIC4_P>" << 5 << "a.jpg*::*a_big.png*::*b.png*::*b_big.jpg*::*c.jpg"
            << "<img src='PIC/PIC1.jpg' alt='picture' class='plain' />|"
               "<img src='PIC/PIC2.png' alt='picture' class='plain' />|"
               "<img src='PIC/PIC3.jpg' alt='picture' class='plain' />|<PIC4_P>";
        // The list's second entry "jpg" lies past the count of 1, so PIC2 is not made a picture.
        QTest::newRow("intro type entry after the count") << "<PIC1_P>|<PIC2_P>" << 1 << "a.png*::*jpg"
                                                          << "<img src='PIC/PIC1.png' alt='picture' class='plain' "
                                                             "/>|<PIC2_P>";
        // A count far beyond the one-entry list converts only PIC1, without running past the list.
        QTest::newRow("count of INT_MAX") << "<PIC1_P>|<PIC2_P>" << std::numeric_limits<int>::max() << "a.png"
                                          << "<img src='PIC/PIC1.png' alt='picture' class='plain' />|<PIC2_P>";
        QTest::newRow("count past the list") << "<PIC1_P>|<PIC3_P>" << 3 << "a.jpg*::*b.jpg"
                                             << "<img src='PIC/PIC1.jpg' alt='picture' class='plain' />|<PIC3_P>";
        // Negative counts, INT_MIN included, convert nothing and leave the body as it was.
        QTest::newRow("negative count") << "<PIC1>" << -7 << "a.jpg"
                                        << "<PIC1>";
        QTest::newRow("INT_MIN") << "<PIC1>" << std::numeric_limits<int>::min() << "a.jpg"
                                 << "<PIC1>";
    }
    void pictureTags()
    {
        QFETCH(QString, body);
        QFETCH(int, count);
        QFETCH(QString, list);
        QFETCH(QString, html);
        QCOMPARE(pictureTagsToHtml(body, count, list), html);
    }

    // Counts from the server are bounded by the lists and by what an article holds.
    void countBounds_data()
    {
        QTest::addColumn<QString>("pictures");
        QTest::addColumn<QString>("pictureList");
        QTest::addColumn<QString>("attachments");
        QTest::addColumn<QString>("attachmentList");
        QTest::addColumn<bool>("fits");
        // 65535 entries is the largest list allowed for both counts; 65536 goes one past it.
        const QString many = QStringList(65535, "a.jpg").join("*::*");
        const QString tooMany = QStringList(65536, "a.jpg").join("*::*");
        // Three pictures fit a four-entry list even though one entry is a big copy and one is the
        // bare type.
        QTest::newRow("ordinary") << "3"
                                  << "a.jpg*::*a_big.jpg*::*b.png*::*jpg"
                                  << "1"
                                  << "x.pdf" << true;
        QTest::newRow("none") << "0"
                              << ""
                              << "0"
                              << "" << true;
        QTest::newRow("INT_MAX pictures") << "2147483647"
                                          << "a.jpg"
                                          << "0"
                                          << "" << false;
        QTest::newRow("INT_MAX attachments") << "0"
                                             << ""
                                             << "2147483647"
                                             << "x.pdf" << false;
        QTest::newRow("past the picture list") << "2"
                                               << "a.jpg"
                                               << "0"
                                               << "" << false;
        QTest::newRow("past the attachment list") << "0"
                                                  << ""
                                                  << "3"
                                                  << "x.pdf*::*y.pdf" << false;
        QTest::newRow("negative") << "-1"
                                  << "a.jpg"
                                  << "0"
                                  << "" << false;
        // A count too large for any integer type still parses but does not fit.
        QTest::newRow("huge digits") << "99999999999999999999"
                                     << "a.jpg"
                                     << "0"
                                     << "" << false;
        QTest::newRow("the limit") << "65535" << many << "65535" << many << true;
        QTest::newRow("past the limit") << "65536" << tooMany << "0"
                                        << "" << false;
    }
    void countBounds()
    {
        QFETCH(QString, pictures);
        QFETCH(QString, pictureList);
        QFETCH(QString, attachments);
        QFETCH(QString, attachmentList);
        QFETCH(bool, fits);
        TransferRecord r;
        // parsePayload accepts every row, even counts that do not fit; the bounds are only judged
        // by countsFit.
        QVERIFY(parsePayload(QStringList{rec({"pocetobrazkov", pictures, pictureList}),
                                         rec({"pocetpriloh", attachments, attachmentList})}
                                 .join(kRecordSeparator),
                             r));
        QString why;
        QCOMPARE(countsFit(r, &why), fits);
        // An empty reason means the counts fit, so the reason text is set exactly when countsFit
        // returns false.
        QCOMPARE(why.isEmpty(), fits);
        // However large the count, the picture entries stay within the list.
        QVERIFY(pictureEntries(r.artvar_pocetobrazkov.last(), pictureList).size() <= listEntries(pictureList).size());
        // The picture entries are capped by kMaxServerCount as well as by the list.
        QVERIFY(pictureEntries(r.artvar_pocetobrazkov.last(), pictureList).size() <= kMaxServerCount);
    }

    // Two articles, the first opened by the count record. The repeated rubrika and kluc_slovo
    // records fill index 0 and then index 1, and pageValues reads one index at a time.
    void values()
    {
        TransferRecord r;
        QVERIFY(parsePayload(QStringList{rec({"pocetobrazkov", "0", ""}), rec({"rubrika", "Col"}),
                                         rec({"rubrika", "A<APOSTROF>__>>B"}), rec({"kluc_slovo", "x"}),
                                         rec({"kluc_slovo", "alpha_XXXKLUCSXXX_beta"})}
                                 .join(kRecordSeparator),
                             r));
        const PageValues first = pageValues(r, 0, "\n");
        // A rubrika with no "__>>" is all column and leaves subcolumn empty.
        QCOMPARE(first.column, QStringLiteral("Col"));
        QCOMPARE(first.subcolumn, QString());
        const PageValues second = pageValues(r, 1, "\n");
        // "__>>" splits column from subcolumn, and <APOSTROF> in the column becomes an apostrophe.
        QCOMPARE(second.column, QStringLiteral("A'"));
        QCOMPARE(second.subcolumn, QStringLiteral("B"));
        // Keywords separated by _XXXKLUCSXXX_ come back joined with ", ".
        QCOMPARE(second.keywords, QStringLiteral("alpha, beta"));
    }

    // The number is zero-padded to three digits, or "000" when it is not a number. The title is
    // lowercased, and characters that are neither letters, digits nor blanks are dropped.
    void folderNames_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("short number") << "7"
                                      << "Hello World"
                                      << "007 hello world";
        QTest::newRow("long number") << "1234"
                                     << "A: b, c."
                                     << "1234 a b c";
        // A number that does not parse gives "000".
        QTest::newRow("not a number") << "abc"
                                      << "x"
                                      << "000 x";
        // Slashes and dots are dropped, so "../etc/passwd" cannot name a parent folder.
        QTest::newRow("slashes") << "5"
                                 << "../etc/passwd"
                                 << "005 etcpasswd";
        QTest::newRow("double quotes") << "57"
                                       << "Obrazky a \"prilohy\""
                                       << "057 obrazky a prilohy";
        QTest::newRow("wildcards and brackets") << "8"
                                                << "a*b?c [d] <e> |f| 'g' `h` $i ~j {k};"
                                                << "008 abc d e f g h i j k";
        // When the title cleans away to nothing, the name is the padded number alone, with no
        // trailing blank.
        QTest::newRow("only quotes") << "9"
                                     << "\"\""
                                     << "009";
        // The title is cut to 235 characters, the cleaned name to 200.
        QTest::newRow("long title") << "1" << QString(300, QLatin1Char('A')) << "001 " + QString(200, QLatin1Char('a'));
    }
    void folderNames()
    {
        QFETCH(QString, number);
        QFETCH(QString, title);
        QFETCH(QString, name);
        const QString made = downloadFolderName(number, title);
        QCOMPARE(made, name);
        // Whatever the title, the made name holds none of the characters listed here.
        for (const QChar c : QStringLiteral("\"*?[]<>|/\\:"))
            QVERIFY(!made.contains(c));
    }

    // Each row maps a server entry and position k to a local name for article 57. For entries
    // named after this article, the entry's own number decides, and number 0 gives no digit at
    // all. Any other entry gets "articlefiles" plus k and its last suffix.
    void attachments_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("k");
        QTest::addColumn<QString>("local");
        QTest::newRow("archive") << "articlefiles_57_0.zip" << 1 << "articlefiles.zip";
        QTest::newRow("numbered pdf") << "articlefiles_57_3.pdf" << 2 << "articlefiles3.pdf";
        // The entry names article 58, not 57, so its number 3 is ignored and k gives the 2.
        QTest::newRow("other article's name") << "articlefiles_58_3.pdf" << 2 << "articlefiles2.pdf";
        QTest::newRow("plain") << "report.final.pdf" << 1 << "articlefiles1.pdf";
        // An entry with no point uses the whole entry as the suffix.
        QTest::newRow("no point") << "README" << 2 << "articlefiles2.README";
        // Only the last suffix is kept, so "archive.tar.gz" ends in ".gz".
        QTest::newRow("tar.gz") << "archive.tar.gz" << 1 << "articlefiles1.gz";
    }
    void attachments()
    {
        QFETCH(QString, entry);
        QFETCH(int, k);
        QFETCH(QString, local);
        QCOMPARE(attachmentLocalName(entry, k, 57), local);
    }

    // An entry or code that is empty, is "..", or holds a slash, backslash or control character is
    // refused. Only the language code has a length limit, which the 17-letter row exceeds.
    void unsafeNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("entryOk");
        QTest::addColumn<bool>("codeOk");
        QTest::newRow("plain") << "sk" << true << true;
        QTest::newRow("dots") << ".." << false << false;
        QTest::newRow("slash") << "a/b" << false << false;
        QTest::newRow("backslash") << "a\\b" << false << false;
        QTest::newRow("control") << "a\tb" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("long code") << "abcdefghijklmnopq" << true << false;
    }
    void unsafeNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, entryOk);
        QFETCH(bool, codeOk);
        QCOMPARE(isSafeAttachmentEntry(text), entryOk);
        QCOMPARE(isSafeLanguageCode(text), codeOk);
        // A suffix with a slash is refused, while one without a point, such as a whole entry name,
        // is accepted.
        QVERIFY(!isSafeExtension("p/f"));
        QVERIFY(isSafeExtension("README"));
    }

    // The picture number is one-based and the file index zero-based, so picture 1 of article 57 is
    // pic57_0. The flags choose .png over .jpg and append "_big".
    void urls()
    {
        const QString root = "http://site.example/";
        QCOMPARE(pictureUrl(root, 57, 1, false, false), root + "galeria/articles/photos/pic57_0.jpg");
        QCOMPARE(pictureUrl(root, 57, 1, false, true), root + "galeria/articles/photos/pic57_0_big.jpg");
        QCOMPARE(pictureUrl(root, 57, 2, true, false), root + "galeria/articles/photos/pic57_1.png");
        QCOMPARE(introPictureUrl(root, 57, true), root + "galeria/articles/uphotos/upic57.png");
        // Blanks, "#" and "?" in an attachment name are percent-encoded so they stay in the path
        // instead of starting a fragment or query.
        QCOMPARE(attachmentUrl(root, "a b#?.pdf"), root + "galeria/articles/files/a%20b%23%3F.pdf");
    }

    // Builds the folder's PIC files step by step and checks the deletion value after each step: 0
    // without PIC or with only PIC1, 2 once PIC1 to PIC3 exist, and 0 again when PIC2 goes.
    void deleteValue()
    {
        QTemporaryDir dir;
        QCOMPARE(deletePictureValue(dir.path()), 0);
        QDir(dir.path()).mkdir("PIC");
        // Creates an empty file by opening it for writing; the QFile closes it when the lambda
        // returns.
        const auto touch = [&](const QString &name) {
            QFile f(dir.filePath("PIC/" + name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        touch("PIC1.jpg");
        QCOMPARE(deletePictureValue(dir.path()), 0);
        touch("PIC1_big.jpg");
        touch("PIC2.png");
        touch("PIC3.jpg");
        touch("upic.jpg");
        QCOMPARE(deletePictureValue(dir.path()), 2);
        QVERIFY(QFile::remove(dir.filePath("PIC/PIC2.png")));
        QCOMPARE(deletePictureValue(dir.path()), 0);
    }
};

// GUI-less main: the transfer logic needs no widgets.
QTEST_GUILESS_MAIN(TransferLogicTest)
#include "tst_transferlogic.moc"
