/*
 * Tests how the program reads its connection data. The areas covered are the service values file,
 * the vendor-address check, the descrambler cesticka::hijli, and App::stopar, which reads an
 * address table (adb) and an account table (adc) from a keyed database under the app folder.
 * Fixtures are built with AppDataWriter: text is scrambled into a digit string, the digits are cut
 * into integer rows, and the rows are written with a key. Each stopar case then checks the
 * returned address, the account fields left on App, and the notices reported. Every test function
 * starts from an emptied app folder prepared by init().
 */
#include "app.h"
#include "appdatawriter.h"
#include "appfolder.h"
#include "connectiondata.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "servicevalues.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The password holds a blank, a star, an at sign and a non-ASCII letter, so the account text
// carries more than plain ASCII through the scramble and back.
const QString kAddress = QStringLiteral("http://mysite.vorna.example/galeria/functions/");
const QString kUser = QStringLiteral("ftpuser");
const QString kPassword = QStringLiteral("p@ss w*rd \u010d");

using AppDataWriter::Table;

// Builds the rows a table would hold for text: scramble with the built-in values, split the digits
// into rows, wrap each as a QVariant; the stopar fixtures use this to build the expected tables.
QList<QVariant> rowsOf(const QString &text)
{
    return AppDataWriter::asVariants(AppDataWriter::rowsFor(AppDataWriter::scramble(text, ServiceValues::defaults())));
}

// Builds the account as adc stores it, user then the built-in account separator then password;
// with a second separator inside, the "two separators" row expects only "u" and "p" back.
QString accountText(const QString &user, const QString &password)
{
    return user + ServiceValues::defaults().accountSeparator + password;
}

// Slices cut just before a "0" wherever one lies within reach, so that most
// rows carry a slice that begins with zeros.
QList<QVariant> zeroLedRows(const QString &digits, int *zeroLed)
{
    // Each slice becomes one row of at most 14 digits, prefixed with "1" so leading zeros survive
    // toLongLong, e.g. slice "045" becomes 1045.
    QList<QVariant> rows;
    QString rest = digits;
    *zeroLed = 0;
    while (!rest.isEmpty()) {
        // With no "0" found, the slice takes the next 14 digits, or all that remain.
        qsizetype cut = qMin<qsizetype>(14, rest.size());
        // Searches downward from min(14, size - 1) and stops at 1, never 0, so a slice is never
        // empty and rest always shrinks; for rest "1230045" it finds the "0" at index 4, giving
        // slice "1230", then "045" is cut whole and counted as zero-led.
        for (qsizetype k = qMin<qsizetype>(14, rest.size() - 1); k >= 1; --k) {
            if (rest.at(k) == QLatin1Char('0')) {
                cut = k;
                break;
            }
        }
        const QString slice = rest.left(cut);
        if (slice.startsWith(QLatin1Char('0')))
            ++*zeroLed;
        rows << QVariant(("1" + slice).toLongLong());
        rest = rest.mid(cut);
    }
    return rows;
}

} // namespace

// Owns one temporary directory for the whole run; init() wipes and rebuilds it before each test
// function so no service.ini or appdata.db survives from an earlier test.
class TestConnectionData : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // The database the fixtures write and stopar reads, inside the app folder that init() sets.
    QString dataFile() const { return m_dir.path() + "/app/resources/settings/appdata.db"; }

    // The default key is the built-in data key text; the "wrong key" case passes another one. A
    // failing QVERIFY2 here returns only from this helper, while the failure is still recorded for
    // the test.
    void writeTables(const QList<Table> &tables, const QString &key = ServiceValues::defaults().dataKeyText())
    {
        QString error;
        QVERIFY2(AppDataWriter::writeDatabase(dataFile(), key, tables, &error), qPrintable(error));
    }

private slots:
    void init()
    {
        // removeRecursively deletes the temporary directory itself too, so mkpath recreates the
        // settings folder before the app folder is pointed at it.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path() + "/app/resources/settings");
        Platform::setAppFolder(m_dir.path() + "/app");
    }

    // ---- service values ----

    void shippedServiceFileMatchesBuiltInValues()
    {
        // The shipped service.ini under the source tree must give exactly the built-in values,
        // field by field.
        const QString path = QStringLiteral(VORNA_SOURCE_DIR "/resources/settings/service.ini");
        QVERIFY(QFile::exists(path));
        const ServiceValues file = ServiceValues::fromFile(path);
        const ServiceValues &def = ServiceValues::defaults();
        QCOMPARE(file.vendorDomain, def.vendorDomain);
        QCOMPARE(file.updateHost, def.updateHost);
        QCOMPARE(file.uploadKey, def.uploadKey);
        QCOMPARE(file.deleteKey, def.deleteKey);
        QCOMPARE(file.ticketTag, def.ticketTag);
        QCOMPARE(file.dataKey, def.dataKey);
        QCOMPARE(file.accountSeparator, def.accountSeparator);
        QCOMPARE(file.scrambleBase, def.scrambleBase);
        QCOMPARE(file.separatorDigit1, def.separatorDigit1);
        QCOMPARE(file.separatorDigit2, def.separatorDigit2);
        // The divisor is compared for every index below each group count from 1 to 29.
        for (int n = 1; n < 30; ++n)
            for (int i = 0; i < n; ++i)
                QCOMPARE(file.divisor(i, n), def.divisor(i, n));
        // Fixed lengths the built-in values must keep; the data key text may be at most 11
        // characters.
        QCOMPARE(def.uploadKey.size(), 40);
        QCOMPARE(def.deleteKey.size(), 40);
        QCOMPARE(def.ticketTag.size(), 7);
        QCOMPARE(def.accountSeparator.size(), 7);
        QVERIFY(def.dataKeyText().size() <= 11);
    }

    void serviceFileOverridesAndFallsBack()
    {
        const QString path = m_dir.path() + "/app/resources/settings/service.ini";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Mixes accepted and rejected entries. The domain is lowercased, "bad host" and the
        // 3-character upload key fall back, and the 7-character ticket tag is taken. The key, base
        // and separators are taken, while the three-part account separator and a divisor modulus
        // of 0 fall back.
        f.write("; comment\n[vendor]\ndomain = Other.Example\nupdate_host = bad host\n"
                "[server]\nupload_key = 123\nticket_tag = abcdef0\n"
                "[connection_data]\nkey = 42\nbase = 5\nseparators = 7,5\naccount_separator = 1,2,3\n"
                "divisor_modulus = 0\n");
        f.close();
        const ServiceValues v = ServiceValues::current();
        const ServiceValues &def = ServiceValues::defaults();
        QCOMPARE(v.vendorDomain, QString("other.example"));
        QCOMPARE(v.updateHost, def.updateHost);
        QCOMPARE(v.uploadKey, def.uploadKey);
        QCOMPARE(v.ticketTag, QString("abcdef0"));
        QCOMPARE(v.dataKeyText(), QString("42"));
        QCOMPARE(v.scrambleBase, 5);
        QCOMPARE(v.separatorDigit1, QLatin1Char('7'));
        QCOMPARE(v.separatorDigit2, QLatin1Char('5'));
        QCOMPARE(v.accountSeparator, def.accountSeparator);
        QCOMPARE(v.divisorModulus, def.divisorModulus);
        // Without an explicit domain, isVendorAddress uses the domain of the current values, here
        // the overridden one.
        QVERIFY(isVendorAddress("http://x.other.example/"));
        QFile::remove(path);
        // Once the file is gone, current() gives the built-in domain again.
        QCOMPARE(ServiceValues::current().vendorDomain, def.vendorDomain);
    }

    // What a caller holds stays as it was when the file changes meanwhile.
    void heldValuesNeverChange()
    {
        const QString path = m_dir.path() + "/app/resources/settings/service.ini";
        // Each write sets a distinct modification time in the past, 100 and then 50 seconds ago,
        // so the second file differs from the first by time as well as by content.
        const auto write = [&path](const QByteArray &domain, int secondsAgo) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[vendor]\ndomain = " + domain + "\n");
            f.flush();
            QVERIFY(
                f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
        };
        write("first.example", 100);
        // held refers to what current() returned before the rewrite; it must still read the first
        // domain after current() moves on to the second.
        const ServiceValues &held = ServiceValues::current();
        QCOMPARE(held.vendorDomain, QString("first.example"));
        write("second.example", 50);
        QCOMPARE(ServiceValues::current().vendorDomain, QString("second.example"));
        QCOMPARE(held.vendorDomain, QString("first.example"));
        QFile::remove(path);
    }

    // A vendor address needs an http or https scheme in any case, and a host equal to the domain
    // or ending in "." plus the domain. The domain appearing in the path, the query, the user
    // part, as a host prefix or without a dot does not count, nor does any leading blank.
    void vendorAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("vendor");
        QTest::newRow("site") << "http://mysite.vorna.example/galeria/" << true;
        QTest::newRow("https, capitals") << "HTTPS://MySite.VORNA.Example/x" << true;
        QTest::newRow("the domain itself") << "http://vorna.example/" << true;
        QTest::newRow("port") << "http://mysite.vorna.example:8080/p" << true;
        QTest::newRow("no path") << "http://mysite.vorna.example" << true;
        QTest::newRow("domain in the path") << "http://elsewhere.example/x.vorna.example/" << false;
        QTest::newRow("domain in the query") << "http://elsewhere.example/?a=.vorna.example/" << false;
        QTest::newRow("domain as user") << "http://x.vorna.example@elsewhere.example/" << false;
        QTest::newRow("domain prefix of host") << "http://mysite.vorna.example.elsewhere.example/" << false;
        QTest::newRow("domain suffix without point") << "http://evilvorna.example/" << false;
        QTest::newRow("ftp") << "ftp://mysite.vorna.example/" << false;
        QTest::newRow("no scheme") << "mysite.vorna.example/" << false;
        QTest::newRow("leading blank") << " http://mysite.vorna.example/" << false;
        QTest::newRow("empty") << "" << false;
    }
    void vendorAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, vendor);
        QCOMPARE(isVendorAddress(address, "vorna.example"), vendor);
        // The same rows must hold for the built-in domain, so it has to match "vorna.example".
        QCOMPARE(isVendorAddress(address), vendor); // the built-in domain
    }

    // ---- the descrambler ----

    void hijliRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("address") << kAddress;
        QTest::newRow("one character") << "x";
        QTest::newRow("accents and beyond the BMP") << QString::fromUtf8("Žltý kôň \U0001F600");
        QTest::newRow("long") << QString(300, QLatin1Char('q'));
    }
    void hijliRoundTrip()
    {
        QFETCH(QString, text);
        // With the built-in values, text of two or more characters must produce a digit 8 and text
        // of three or more a digit 9; the checks require both where the length allows.
        const QString digits = AppDataWriter::scramble(text, ServiceValues::defaults());
        QVERIFY(digits.contains('8') || text.size() < 2);
        QVERIFY(digits.contains('9') || text.size() < 3);
        QCOMPARE(cesticka::hijli(digits), std::optional<QString>(text));

        // A second round trip with another base, other separator digits and other divisor
        // parameters shows hijli decodes with the values it is given.
        ServiceValues other = ServiceValues::defaults();
        other.scrambleBase = 5;
        other.separatorDigit1 = '9';
        other.separatorDigit2 = '6';
        other.divisorOffset = 2;
        other.divisorModulus = 29;
        QCOMPARE(cesticka::hijli(AppDataWriter::scramble(text, other), other), std::optional<QString>(text));
    }

    void hijli_data()
    {
        const ServiceValues &v = ServiceValues::defaults();
        // Two characters give two groups, which the blank and separator rows below alter.
        const QString ab = AppDataWriter::scramble("ab", v); // two groups
        const qint64 div0 = v.divisor(0, 1);
        QTest::addColumn<QString>("digits");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "" << true << "";
        QTest::newRow("blanks only") << " \r\n " << true << "";
        QString spaced = ab;
        // Blanks and line breaks inserted between digits and appended at the end are ignored.
        spaced.insert(2, " \r\n").insert(1, ' ').append("\n");
        QTest::newRow("blanks inside digits") << spaced << true << "ab";
        QString other = ab;
        // Every 8 turned into 9 still decodes to "ab", so either separator digit splits groups.
        other.replace('8', '9');
        QTest::newRow("other separator") << other << true << "ab";
        QTest::newRow("letter") << ab + "a" << false << "";
        QTest::newRow("digit beyond the base") << QString(ab).replace('8', '7').replace('9', '7') + "8" << false << "";
        QTest::newRow("minus sign") << "-" + ab << false << "";
        // Sixteen digits with no separator form one group too long to accept.
        QTest::newRow("16 digits") << QString(16, '1') << false << "";
        // One group is a character code times divisor(0, 1), written in base 8; 65 times the
        // divisor decodes to "A", and one more is not an exact multiple.
        QTest::newRow("inexact quotient") << QString::number(65 * div0 + 1, 8) << false << "";
        QTest::newRow("exact quotient") << QString::number(65 * div0, 8) << true << "A";
        // Two separators with nothing between them give empty groups, a code of zero, which is
        // rejected.
        QTest::newRow("code zero (empty groups)") << "88" << false << "";
        // Codes in the surrogate range or above 0x10FFFF are rejected even when they divide
        // exactly.
        QTest::newRow("surrogate code") << QString::number(0xD800 * div0, 8) << false << "";
        QTest::newRow("beyond unicode") << QString::number(0x110000 * div0, 8) << false << "";
    }
    void hijli()
    {
        QFETCH(QString, digits);
        QFETCH(bool, valid);
        QFETCH(QString, text);
        const std::optional<QString> result = cesticka::hijli(digits);
        QCOMPARE(result.has_value(), valid);
        if (valid)
            QCOMPARE(*result, text);
    }

    // ---- the reader ----

    void stopar_data()
    {
        // Each row names a fixture built in stopar(), the address stopar must return, the notice
        // texts, the beep count, and the account expected afterwards. Unreadable databases leave
        // the preset old-user and old-pass untouched and report nothing. A bad row in adb gives
        // the "stopar" notice with one beep.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        const QStringList none;
        const QStringList stopar{"stopar"};
        QTest::newRow("absent") << "absent"
                                << "" << none << 0 << "old-user"
                                << "old-pass";
        QTest::newRow("wrong key") << "wrong key"
                                   << "" << none << 0 << "old-user"
                                   << "old-pass";
        QTest::newRow("no database") << "no database"
                                     << "" << none << 0 << "old-user"
                                     << "old-pass";
        QTest::newRow("good") << "good" << kAddress << none << 0 << kUser << kPassword;
        QTest::newRow("rows as reals") << "reals" << kAddress << none << 0 << kUser << kPassword;
        QTest::newRow("leading-zero slices") << "zero slices" << kAddress << none << 0 << kUser << kPassword;
        // Without adb the address is empty and "stopar.nil" is reported, yet the account is still
        // read from adc.
        QTest::newRow("no adb") << "no adb"
                                << "" << QStringList{"stopar.nil"} << 0 << kUser << kPassword;
        // Without adc the address is read, "stopar.nil2" is reported and the account is cleared to
        // empty strings.
        QTest::newRow("no adc") << "no adc" << kAddress << QStringList{"stopar.nil2"} << 0 << ""
                                << "";
        QTest::newRow("no separator") << "no separator" << kAddress << none << 0 << "justuser"
                                      << "";
        QTest::newRow("two separators") << "two separators" << kAddress << none << 0 << "u"
                                        << "p";
        // Empty tables give an empty address and an empty account with no notice.
        QTest::newRow("empty tables") << "empty tables"
                                      << "" << none << 0 << ""
                                      << "";
        QTest::newRow("negative row") << "negative row"
                                      << "" << stopar << 1 << "old-user"
                                      << "old-pass";
        QTest::newRow("16-digit row") << "16-digit row"
                                      << "" << stopar << 1 << "old-user"
                                      << "old-pass";
        QTest::newRow("fraction row") << "fraction row"
                                      << "" << stopar << 1 << "old-user"
                                      << "old-pass";
        QTest::newRow("text row") << "text row"
                                  << "" << stopar << 1 << "old-user"
                                  << "old-pass";
        QTest::newRow("null row") << "null row"
                                  << "" << stopar << 1 << "old-user"
                                  << "old-pass";
        // A malformed address is reported, but the account from adc is still taken.
        QTest::newRow("malformed address") << "bad address"
                                           << "" << stopar << 1 << kUser << kPassword;
        QTest::newRow("group over 15 digits") << "long group"
                                              << "" << stopar << 1 << kUser << kPassword;
        QTest::newRow("malformed account") << "bad account"
                                           << "" << stopar << 1 << "old-user"
                                           << "old-pass";
    }
    void stopar()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, address);
        QFETCH(QStringList, messages);
        QFETCH(int, beeps);
        QFETCH(QString, user);
        QFETCH(QString, password);

        const Table adb{"adb", rowsOf(kAddress)};
        const Table adc{"adc", rowsOf(accountText(kUser, kPassword))};
        const auto bad = [](const QList<QVariant> &rows) { return Table{"adb", rows}; };

        // "absent" writes nothing, so no database file exists.
        if (fixture == "absent") {
        } else if (fixture == "wrong key") {
            writeTables({adb, adc}, "1234");
        } else if (fixture == "no database") {
            QFile f(dataFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A file that is not a database at all stands where the database should be.
            f.write("<html><head><title>No such site</title></head><body></body></html>\n");
        } else if (fixture == "good") {
            QString error;
            QVERIFY2(AppDataWriter::writeConnectionData(dataFile(), kAddress, kUser, kPassword,
                                                        ServiceValues::defaults(), &error),
                     qPrintable(error));
        } else if (fixture == "reals") {
            // The same rows stored as doubles must still decode to the same texts.
            QList<QVariant> a, c;
            for (const QVariant &r : adb.rows)
                a << QVariant(double(r.toLongLong()));
            for (const QVariant &r : adc.rows)
                c << QVariant(double(r.toLongLong()));
            writeTables({{"adb", a}, {"adc", c}});
        } else if (fixture == "zero slices") {
            int zeroLed = 0;
            const QList<QVariant> rows =
                zeroLedRows(AppDataWriter::scramble(kAddress, ServiceValues::defaults()), &zeroLed);
            // At least two zero-led slices are required, so the reader is shown rows whose digits
            // begin with zeros.
            QVERIFY(zeroLed >= 2);
            writeTables({{"adb", rows}, adc});
        } else if (fixture == "no adb") {
            writeTables({adc});
        } else if (fixture == "no adc") {
            writeTables({adb});
        } else if (fixture == "no separator") {
            writeTables({adb, {"adc", rowsOf("justuser")}});
        } else if (fixture == "two separators") {
            writeTables({adb, {"adc", rowsOf(accountText("u", accountText("p", "rest")))}});
        } else if (fixture == "empty tables") {
            writeTables({{"adb", {}}, {"adc", {}}});
        } else if (fixture == "negative row") {
            writeTables({bad({QVariant(qint64(-1234))}), adc});
        } else if (fixture == "16-digit row") {
            writeTables({bad({QVariant(qint64(1234567012345670))}), adc});
        } else if (fixture == "fraction row") {
            writeTables({bad({QVariant(12.5)}), adc});
        } else if (fixture == "text row") {
            writeTables({bad({QVariant(QString("1234"))}), adc});
        } else if (fixture == "null row") {
            writeTables({bad({QVariant()}), adc});
        } else if (fixture == "bad address") {
            writeTables({bad({QVariant(qint64(11))}), adc}); // digits "1": not a multiple of any divisor
        } else if (fixture == "long group") {
            // Without its leading 1, the first row leaves 14 digits and the second leaves "12",
            // with no 8 or 9 in either. Together they form one 16-digit group.
            writeTables({bad({QVariant(qint64(112345671234567)), QVariant(qint64(112))}), adc});
        } else if (fixture == "bad account") {
            // The account row decodes to nothing usable, so the preset account stays.
            writeTables({adb, {"adc", {QVariant(qint64(11))}}});
        } else {
            QFAIL("unknown fixture");
        }

        // The responder records any dialog in r.shown; App is created only after the fixture
        // exists.
        Dialogs::ScriptedResponder r;
        App app;
        // The presets show whether stopar replaced or cleared the account or left it as it was.
        app.xs_fmeno = "old-user";
        app.xs_fheslo = "old-pass";
        QList<UserNotice> notices;
        // stopar returns the address and fills notices; the messages and beeps are compared
        // against the row.
        QCOMPARE(app.stopar(&notices), address);
        QVERIFY(r.shown.isEmpty()); // the reader shows nothing; the start-up shows what it reports
        QStringList texts;
        int beeped = 0;
        for (const UserNotice &n : notices) {
            texts << n.text;
            beeped += n.beep;
        }
        QCOMPARE(texts, messages);
        QCOMPARE(beeped, beeps);
        QCOMPARE(app.xs_fmeno, user);
        QCOMPARE(app.xs_fheslo, password);
        if (QFile::exists(dataFile()))
            QVERIFY(QFile::remove(dataFile())); // the database was closed
    }

    void stoparReadsAFileOfTheSqlcipherCommand()
    {
        // Here the database comes from the sqlcipher command line rather than AppDataWriter, so
        // the reader is checked against a file written by the tool itself.
        const QString tool = QStandardPaths::findExecutable("sqlcipher");
        QVERIFY2(!tool.isEmpty(), "the sqlcipher command is missing (scripts/install-deps.sh installs it)");
        // The SQL sets the built-in key first, then creates adb and adc with one INTEGER column
        // and inserts the same rows as the fixtures.
        QString sql = "PRAGMA key = '" + ServiceValues::defaults().dataKeyText()
                      + "';\n"
                        "CREATE TABLE adb (ae INTEGER);\nCREATE TABLE adc (ae INTEGER);\n";
        for (const QVariant &row : rowsOf(kAddress))
            sql += "INSERT INTO adb VALUES (" + QString::number(row.toLongLong()) + ");\n";
        for (const QVariant &row : rowsOf(accountText(kUser, kPassword)))
            sql += "INSERT INTO adc VALUES (" + QString::number(row.toLongLong()) + ");\n";
        QProcess p;
        // The tool reads the SQL from standard input; closing the write channel ends its input so
        // it can finish.
        p.start(tool, {dataFile()});
        QVERIFY(p.waitForStarted());
        p.write(sql.toUtf8());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFile::exists(dataFile()));

        Dialogs::ScriptedResponder r;
        App app;
        // Called without a notice list; the address and the account must come back as written.
        QCOMPARE(app.stopar(), kAddress);
        QCOMPARE(app.xs_fmeno, kUser);
        QCOMPARE(app.xs_fheslo, kPassword);
        QVERIFY(r.shown.isEmpty());
    }
};

QTEST_MAIN(TestConnectionData)
#include "tst_connectiondata.moc"
