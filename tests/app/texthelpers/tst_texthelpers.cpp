/*
 * Data-driven Qt Test cases for the ModulF text helpers: number parsing, placeholder filling, hex
 * output, date conversion between SQL and local forms, quoting, base addresses, file-style names,
 * kilobyte rounding, tag stripping and the lead text. Each `_data` slot builds a table with
 * QTest::addColumn and newRow, and Qt Test runs the slot of the same name once per row, which
 * reads the row with QFETCH and compares it with the helper's result. Two slots also build objects
 * around the call: rusim_dia keeps a ScriptedResponder alive, and leadUsesTheSetting creates an
 * App whose xs_leadchars the helper then reads.
 */
#include "app.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "texthelpers.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtTest>

using namespace ModulF;

class TestTextHelpers : public QObject
{
    Q_OBJECT
private slots:
    // The rows show the parse stops at the first character that cannot continue a number. It takes
    // one sign, leading blanks and one '.' as the decimal point. The whole-number form cuts toward
    // zero, so "-2.75x" gives -2.
    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<qint64>("whole");
        QTest::newRow("plain") << "640" << 640.0 << qint64(640);
        QTest::newRow("trailing text") << "12abc" << 12.0 << qint64(12);
        QTest::newRow("word") << "word" << 0.0 << qint64(0);
        QTest::newRow("empty") << "" << 0.0 << qint64(0);
        QTest::newRow("negative") << "-5" << -5.0 << qint64(-5);
        QTest::newRow("plus") << "+7" << 7.0 << qint64(7);
        QTest::newRow("leading blanks") << "  42" << 42.0 << qint64(42);
        // The second point ends the number, so the double is 7.5 and the integer is 7.
        QTest::newRow("fraction") << "7.5.2008" << 7.5 << qint64(7);
        QTest::newRow("negative fraction") << "-2.75x" << -2.75 << qint64(-2);
        QTest::newRow("point without digits") << "3." << 3.0 << qint64(3);
        QTest::newRow("lone sign") << "-" << 0.0 << qint64(0);
        // A comma ends the number, so "3,5" reads as 3.
        QTest::newRow("comma is no decimal point") << "3,5" << 3.0 << qint64(3);
        QTest::newRow("fourteen digits") << "20080507093000" << 20080507093000.0 << qint64(20080507093000);
        // Twenty digits exceed the qint64 maximum of about 9.22e18, so the double keeps 1e20 while
        // the integer form clamps to the maximum.
        QTest::newRow("huge clamps") << "99999999999999999999" << 1e20 << std::numeric_limits<qint64>::max();
        // Only ASCII 0-9 count as digits; Arabic-Indic digits give 0.
        QTest::newRow("arabic digits are no number") << QString::fromUtf8("\u0661\u0662") << 0.0 << qint64(0);
    }
    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(qint64, whole);
        QCOMPARE(ModulF::leadingNumber(text), number);
        QCOMPARE(ModulF::leadingInt64(text), whole);
    }

    void leadingIntClamps()
    {
        // 3,000,000,000 is beyond the int range (2,147,483,647), so leadingInt clamps to the int
        // limits in both directions instead of wrapping.
        QCOMPARE(leadingInt(QStringLiteral("3000000000")), std::numeric_limits<int>::max());
        QCOMPARE(leadingInt(QStringLiteral("-3000000000")), std::numeric_limits<int>::min());
    }

    // Each placeholder is filled once: a value that holds a placeholder
    // stays as it is.
    void fillPlaceholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("filled");
        const QString text = "Saved in XXX; the list shows 1XXX1.";
        QTest::newRow("plain") << text << "/a/b" << "/r" << "Saved in /a/b; the list shows /r.";
        QTest::newRow("root holds XXX") << text << "/a/b" << "/XXX/r" << "Saved in /a/b; the list shows /XXX/r.";
        QTest::newRow("folder holds 1XXX1") << text << "/1XXX1" << "/r" << "Saved in /1XXX1; the list shows /r.";
        // Every occurrence is replaced, not just the first.
        QTest::newRow("placeholders twice") << "XXX XXX 1XXX1" << "f" << "r" << "f f r";
        QTest::newRow("none") << "nothing" << "f" << "r" << "nothing";
    }
    void fillPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(QString, folder);
        QFETCH(QString, root);
        QFETCH(QString, filled);
        // "1XXX1" contains "XXX". The "plain" row expects "1XXX1" to be replaced whole by root,
        // rather than its inner "XXX" by folder, which would give "1/a/b1".
        QCOMPARE(ModulF::fillPlaceholders(text, {{"1XXX1", root}, {"XXX", folder}}), filled);
    }

    // The rows show at least two hex digits, with a leading zero below 16; values above 255 simply
    // get more digits ("100").
    void hexabyte_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("hex");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("10") << 10 << "0a";
        QTest::newRow("255") << 255 << "ff";
        QTest::newRow("256") << 256 << "100";
    }
    void hexabyte()
    {
        QFETCH(int, value);
        QFETCH(QString, hex);
        // toLower makes the comparison hold whether hexabyte writes upper- or lower-case letters.
        QCOMPARE(ModulF::hexabyte(value).toLower(), hex);
    }

    void doEnhex_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hex");
        QTest::newRow("abc") << QByteArray("abc") << "616263";
        QTest::newRow("empty") << QByteArray() << "";
        // The explicit length 3 is needed: without it the literal would be measured up to its
        // first NUL byte and the array would be empty.
        QTest::newRow("zero and 255") << QByteArray("\x00\x01\xff", 3) << "0001ff";
        // Sixteen digest bytes give 32 lower-case hex characters, two per byte, with no
        // separators.
        QTest::newRow("md5 of abc") << QCryptographicHash::hash("abc", QCryptographicHash::Md5)
                                    << "900150983cd24fb0d6963f7d28e17f72";
    }
    void doEnhex()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hex);
        QCOMPARE(ModulF::doEnhex(bytes), hex);
    }

    // toLocal turns "Y-M-D time" into "D.M.Y time", dropping leading zeros (05 becomes 5); false
    // turns it back, padding each field to at least two digits. Date-only input gains a trailing
    // blank, a missing field becomes 0, and input without the expected separator comes back
    // unchanged.
    void prevedSQLaSK_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("toLocal");
        QTest::addColumn<QString>("output");
        QTest::newRow("sql to local") << "2008-05-07 09:30:00" << true << "7.5.2008 09:30:00";
        QTest::newRow("local to sql") << "7.5.2008 09:30:00" << false << "2008-05-07 09:30:00";
        QTest::newRow("date only to local") << "2008-05-07" << true << "7.5.2008 ";
        QTest::newRow("date only to sql") << "7.5.2008" << false << "2008-05-07 ";
        QTest::newRow("zeros to local") << "0000-00-00 00:00:00" << true << "0.0.0 00:00:00";
        // Fields are padded to two digits only, so a year of 0 becomes "00", not "0000".
        QTest::newRow("zeros to sql") << "0.0.0 00:00:00" << false << "00-00-00 00:00:00";
        QTest::newRow("missing field") << "2008-05" << true << "0.5.2008 ";
        QTest::newRow("empty to local") << "" << true << "";
        QTest::newRow("empty to sql") << "" << false << "";
        QTest::newRow("no dash") << "7.5.2008" << true << "7.5.2008";
        QTest::newRow("no point") << "2008-05-07" << false << "2008-05-07";
        // Only the first two blank-separated words are used; "extra" is lost.
        QTest::newRow("third word dropped") << "2008-05-07 09:30:00 extra" << true << "7.5.2008 09:30:00";
        // A five-digit year is kept whole rather than cut to four.
        QTest::newRow("long year kept") << "1.2.12345" << false << "12345-02-01 ";
    }
    void prevedSQLaSK()
    {
        QFETCH(QString, input);
        QFETCH(bool, toLocal);
        QFETCH(QString, output);
        QCOMPARE(ModulF::prevedSQLaSK(input, toLocal), output);
    }

    // With true, the apostrophe, asterisk and double quote become <APOSTROF>, <HVIEZDICKA> and
    // <UVODZOVKY>; with false they are turned back. HTML tags and '&' are left alone.
    void uprav_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("example") << "It's 5*3"
                                 << "It<APOSTROF>s 5<HVIEZDICKA>3";
        QTest::newRow("all three") << "\"a\" 'b' *c*"
                                   << "<UVODZOVKY>a<UVODZOVKY> <APOSTROF>b<APOSTROF> <HVIEZDICKA>c<HVIEZDICKA>";
        QTest::newRow("nothing to do") << "<b>x</b> & y"
                                       << "<b>x</b> & y";
        QTest::newRow("empty") << ""
                               << "";
    }
    void uprav()
    {
        QFETCH(QString, plain);
        QFETCH(QString, quoted);
        // Both directions run on the same pair, so each row also checks that converting and
        // converting back returns the original text.
        QCOMPARE(ModulF::uprav(plain, true), quoted);
        QCOMPARE(ModulF::uprav(quoted, false), plain);
    }

    // The digits of an SQL timestamp are joined into one number: "2008-05-07 09:30:00" becomes
    // 20080507093000. The local form stops at its second point and gives 7.5.
    void prevedSQLcasdocisla_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<double>("number");
        QTest::newRow("full") << "2008-05-07 09:30:00" << 20080507093000.0;
        QTest::newRow("date only") << "2008-05-07" << 20080507.0;
        QTest::newRow("local form") << "7.5.2008 09:30" << 7.5;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("word") << "never" << 0.0;
    }
    void prevedSQLcasdocisla()
    {
        QFETCH(QString, input);
        QFETCH(double, number);
        QCOMPARE(ModulF::prevedSQLcasdocisla(input), number);
    }

    void sqlSortNumbersOrderDates()
    {
        QVERIFY(ModulF::prevedSQLcasdocisla("2008-05-07 09:30:01")
                > ModulF::prevedSQLcasdocisla("2008-05-07 09:30:00"));
        // A date alone has 8 digits (20991231), far below any 14-digit full timestamp
        // (20000101000000). So a date without a time sorts before every full timestamp, whatever
        // the year.
        QVERIFY(ModulF::prevedSQLcasdocisla("2099-12-31") < ModulF::prevedSQLcasdocisla("2000-01-01 00:00:00"));
    }

    // Mode 1 gives the host with its port. In mode 2 (case-insensitive "www" check), the rows show
    // a folder: the second path part, "Sites/" in front of it when the first part starts with "~",
    // "web/galeria/" for a www host, and "" under four parts. Mode 0 and any other mode drop the
    // last two "/"-separated parts and keep the slash.
    void baseadresa_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("result");
        const QString a = "http://host/p1/p2/p3/p4";
        QTest::newRow("host") << a << 1 << "host";
        QTest::newRow("host with port") << "http://host:8080/a/b" << 1 << "host:8080";
        QTest::newRow("ipv6 host") << "http://[::1]:8080/a/b" << 1 << "[::1]:8080";
        QTest::newRow("no host") << "http:" << 1 << "";
        QTest::newRow("ftp base") << a << 2 << "p2/";
        QTest::newRow("ftp base tilde") << "http://host/~user/p2/p3/p4" << 2 << "Sites/p2/";
        QTest::newRow("ftp base www") << "http://www.host/p1/p2/p3/p4" << 2 << "web/galeria/";
        QTest::newRow("ftp base WWW") << "http://WWW.host/" << 2 << "web/galeria/";
        QTest::newRow("two path parts") << "http://host/p1/p2" << 2 << "";
        QTest::newRow("three path parts") << "http://host/p1/p2/p3" << 2 << "";
        QTest::newRow("three path parts tilde") << "http://host/~u/p2/p3" << 2 << "Sites/";
        // Only a tilde on the first path part counts; "~p2" is returned as an ordinary part.
        QTest::newRow("tilde later") << "http://host/p1/~p2/p3/p4" << 2 << "~p2/";
        QTest::newRow("root") << a << 0 << "http://host/p1/p2/";
        QTest::newRow("root closing slash") << "http://host/galeria/index.php/" << 0 << "http://host/galeria/";
        QTest::newRow("root of page") << "http://host/page" << 0 << "http://";
        QTest::newRow("root of one part") << "http:" << 0 << "";
        QTest::newRow("root of two parts") << "a/b" << 0 << "";
        QTest::newRow("other mode") << a << 7 << "http://host/p1/p2/";
    }
    void baseadresa()
    {
        QFETCH(QString, address);
        QFETCH(int, mode);
        QFETCH(QString, result);
        QCOMPARE(ModulF::baseadresa(address, mode), result);
    }

    void rusim_dia_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("example") << "  Report, 3.5: A/B\\C <br />  "
                                 << "report 35 abc";
        QTest::newRow("question mark") << "Why? Because"
                                       << "why because";
        QTest::newRow("blank kept at end") << "abc ?"
                                           << "abc ";
        QTest::newRow("br") << "One<br>Two<BR />Three"
                            << "onetwothree";
        QTest::newRow("slovak") << QString::fromUtf8("Čučoriedky a ďateľ") << "cucoriedky a datel";
        QTest::newRow("latin") << QString::fromUtf8("Über Straße, café") << "uber strasse cafe";
        QTest::newRow("punctuation stays") << "a-b_c (d) #1!"
                                           << "a-b_c (d) #1!";
        // Letters with no Latin folding are dropped, and the blank in front of x stays.
        QTest::newRow("no letters of ascii") << QString::fromUtf8("日本 x") << " x";
        QTest::newRow("control characters") << QString("a\tb\x01"
                                                       "c")
                                            << "abc";
        QTest::newRow("inner line end") << QString("a\nb") << "ab";
    }
    void rusim_dia()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        Dialogs::ScriptedResponder r;
        QCOMPARE(ModulF::rusim_dia(text), name);
        // The row fails if anything was added to the responder's shown list while the name was
        // made.
        QVERIFY(r.shown.isEmpty());
    }

    // Inputs that clean down to nothing must still give a name: "article-" followed by eight
    // digits, '-' and six digits.
    void rusim_dia_neverEmpty_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("point") << ".";
        QTest::newRow("two points") << "..";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("question marks and blanks") << " ? ? ";
        QTest::newRow("only foreign letters") << QString::fromUtf8("日本");
        QTest::newRow("separators only") << "/\\:,.";
        QTest::newRow("breaks only") << "<br /><br>";
    }
    void rusim_dia_neverEmpty()
    {
        QFETCH(QString, text);
        const QString name = ModulF::rusim_dia(text);
        QVERIFY2(QRegularExpression("^article-\\d{8}-\\d{6}$").match(name).hasMatch(), qPrintable(name));
    }

    void rusim_dia_capsLength()
    {
        const QString name = ModulF::rusim_dia(QString(500, QLatin1Char('x')));
        // 500 characters are cut to 200.
        QCOMPARE(name, QString(200, QLatin1Char('x')));
        // Every character left after folding and removal lies in printable ASCII (0x20 to 0x7E),
        // including the dash, curly quotes and euro sign here.
        for (const QChar c : ModulF::rusim_dia(QString::fromUtf8("Ľúbostné \u2013 “básne” €5")))
            QVERIFY(c.unicode() >= 0x20 && c.unicode() < 0x7f);
    }

    // The rows show rounding up to whole kilobytes of 1024: 1025 bytes give 2, and 0 stays 0.
    void bajtynakilobajty_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("kb");
        QTest::newRow("0") << qint64(0) << qint64(0);
        QTest::newRow("1") << qint64(1) << qint64(1);
        QTest::newRow("1024") << qint64(1024) << qint64(1);
        QTest::newRow("1025") << qint64(1025) << qint64(2);
        QTest::newRow("5 GiB + 1") << qint64(5) * 1024 * 1024 * 1024 + 1 << qint64(5) * 1024 * 1024 + 1;
        // The expected value is max / 1024 + 1. An approach that adds 1023 before dividing would
        // overflow qint64 on this row.
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() / 1024 + 1;
    }
    void bajtynakilobajty()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, kb);
        QCOMPARE(ModulF::bajtynakilobajty(bytes), kb);
    }

    // The rows show each '>' closes the nearest '<' before it, line ends included. In "1 < 2 and 3
    // > 2" the span "< 2 and 3 >" goes, and "<<b>>" keeps its outer brackets. A '<' with no '>'
    // after it stays.
    void rusimHTMLznacky_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraph") << "<p class=x>A <b>bold</b> word</p>"
                                   << "A bold word";
        QTest::newRow("comparison") << "1 < 2 and 3 > 2"
                                    << "1  2";
        QTest::newRow("double brackets") << "<<b>>"
                                         << "<>";
        QTest::newRow("lone lt") << "a<b"
                                 << "a<b";
        QTest::newRow("multi-line tag") << "x<a\nhref=\"y\"\r>z"
                                        << "xz";
        QTest::newRow("comment") << "a<!-- x -->b"
                                 << "ab";
        QTest::newRow("empty") << ""
                               << "";
    }
    void rusimHTMLznacky()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(ModulF::rusimHTMLznacky(html), text);
    }

    // The lead strips tags and turns each line end (\r, \n or \r\n) into one blank. When the raw
    // body is longer than the limit, the cleaned text is cut to limit - 3 characters and "..." is
    // appended: "Short<br />text" (15 > 10) becomes "Shortte...".
    void lead_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("lead");
        QTest::newRow("cut") << "<p>Hello world, again</p>" << 10 << "Hello w...";
        QTest::newRow("markup counts") << "Short<br />text" << 10 << "Shortte...";
        QTest::newRow("short") << "Shorttext" << 10 << "Shorttext";
        QTest::newRow("ends with dots") << "Wait for it..." << 10 << "Wait for it...";
        // "<b>abc</b>" is exactly 10 characters, not more, so nothing is appended.
        QTest::newRow("exactly L") << "<b>abc</b>" << 10 << "abc";
        // Eleven raw characters exceed 10, so "..." is appended even though "abcx" is shorter than
        // the 7 kept characters.
        QTest::newRow("L + 1, short cleaned text") << "<b>abc</b>x" << 10 << "abcx...";
        QTest::newRow("tags leave nothing") << "one</p><p>two" << 300 << "onetwo";
        QTest::newRow("line ends") << "a\rb\nc\r\nd" << 300 << "a b c d";
        // A limit of 3 leaves no room for text: only the three dots remain.
        QTest::newRow("tiny limit") << "abcdef" << 3 << "...";
        QTest::newRow("empty") << "" << 10 << "";
    }
    void lead()
    {
        QFETCH(QString, body);
        QFETCH(int, limit);
        QFETCH(QString, lead);
        QCOMPARE(ModulF::priprav_uvodnytextakalead(body, limit), lead);
    }

    void leadUsesTheSetting()
    {
        const QString body(301, QLatin1Char('a'));
        // 301 characters over the default: 297 'a' plus "..." make 300.
        QCOMPARE(ModulF::priprav_uvodnytextakalead(body).size(), 300); // no application object: 300
        App app;
        app.xs_leadchars = 10;
        // With the App in place, the one-argument call takes its limit from xs_leadchars: 7 'a'
        // plus "...".
        QCOMPARE(ModulF::priprav_uvodnytextakalead(body), QString("aaaaaaa..."));
    }
};

// QTEST_MAIN supplies main, which creates the application instance and runs every private slot,
// data rows included.
QTEST_MAIN(TestTextHelpers)
#include "tst_texthelpers.moc"
