#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "modulf_settings.h"
#include "screenmetrics.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Screen 1280 x 1024 whose available area starts below a 30-pixel bar: the
// available width is 1280, the available height 994.
class FixedScreen final : public ScreenMetrics
{
public:
    QRect availableGeometry() const override { return QRect(0, 30, 1280, 994); }
    QRect screenGeometry() const override { return QRect(0, 0, 1280, 1024); }
};

// On failure this returns a marker instead of an empty array. Without it, a missing file or a
// folder at the path would pass for an empty file, as columnsWriteEmptyList expects.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// QVERIFY fails the test but only returns from this helper, so the calling test goes on after a
// failed open. Truncate removes anything left from an earlier write to the same path.
void writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Limits the size of files this process may write, so that a write fails
// half-way (also as root).
class FileSizeLimit
{
public:
    // Only the soft limit is lowered and the hard limit stays as it was. That lets the destructor
    // raise the limit back without privilege, and the tests keep an instance inside a block so the
    // limit lifts before they read files back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // If SIGXFSZ were not ignored, a write past the limit would end the test process. With it
        // ignored, the write fails with EFBIG and the code under test sees an ordinary write
        // error.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lim = m_old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    // Zero-initialised here and filled by getrlimit in the constructor.
    rlimit m_old{};
};

// One property of the application settings as text, for the table of lines.
QString settingText(const App &a, const QString &name)
{
    // Turns each property into comparable text. Grouped fields are joined with commas in the order
    // the file uses: width, height, left, top for win, and four sizes then the mode for list.
    if (name == "fullname")
        return a.xs_fullname;
    if (name == "login")
        return a.xs_login;
    if (name == "heslo")
        return a.xs_heslo;
    if (name == "clankyroot")
        return a.xs_clankyroot;
    // The count makes empty codes and the list size visible. For example, {"sk", "", "de"} becomes
    // "sk||de(3)" and {"xx"} becomes "xx(1)".
    if (name == "weblangs")
        return a.xs_weblangs.join('|') + QString("(%1)").arg(a.xs_weblangs.size());
    if (name == "sellang")
        return a.xs_sellang;
    if (name == "displayhtml")
        return a.xs_displayhtml ? "true" : "false";
    if (name == "picwidth")
        return QString::number(a.xs_picwidth);
    if (name == "win")
        return QStringList{QString::number(a.xs_defwinwidth), QString::number(a.xs_defwinheight),
                           QString::number(a.xs_defwinleft), QString::number(a.xs_defwintop)}
            .join(',');
    if (name == "panes")
        return QStringList{QString::number(a.xs_defspliter1), QString::number(a.xs_defspliter2),
                           QString::number(a.xs_defspliter3), QString::number(a.xs_defspliter4)}
            .join(',');
    if (name == "list")
        return QStringList{QString::number(a.xs_cwin_rozmery[0]), QString::number(a.xs_cwin_rozmery[1]),
                           QString::number(a.xs_cwin_rozmery[2]), QString::number(a.xs_cwin_rozmery[3]),
                           QString::number(a.xs_cwin_listmode)}
            .join(',');
    if (name == "bezgoril")
        return a.xs_bezgoril ? "true" : "false";
    if (name == "proxyaddress")
        return a.xs_proxyaddress;
    if (name == "proxyport")
        return QString::number(a.xs_proxyport);
    if (name == "leadchars")
        return QString::number(a.xs_leadchars);
    // A misspelt prop in the lines table yields this text, so the failing comparison shows the bad
    // name.
    return "<unknown property " + name + ">";
}

// Values that a line which sets nothing must leave as they are.
void setBaseline(App &a)
{
    a.xs_picwidth = 400; // as the start-up sets it before the read
    a.xs_weblangs = {"xx"};
    a.xs_defwinwidth = 800;
    a.xs_defwinheight = 600;
    a.xs_defwinleft = 5;
    a.xs_defwintop = 50;
    a.xs_defspliter1 = a.xs_defspliter2 = a.xs_defspliter3 = a.xs_defspliter4 = 200;
    a.xs_cwin_rozmery = {10, 20, 30, 40};
    a.xs_cwin_listmode = 1;
    a.xs_proxyaddress = "proxy.example";
    a.xs_proxyport = 8080;
    a.xs_leadchars = 300;
}

} // namespace

// QtTest runs each private slot as a test. For a slot with a _data companion, it runs the slot
// once per row.
class TestSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // A member, so it outlives its installation in initTestCase and is uninstalled before it is
    // destroyed.
    FixedScreen m_screen;
    // Set by init before every test, so it always points into the folder just created.
    QString m_settingsDir;

    QString settingsFile() const { return m_settingsDir + "/settings.txt"; }
    QString columnsFile() const { return m_settingsDir + "/rubriky.txt"; }

private slots:
    // Installed once for the whole run, because the screen never changes between tests.
    void initTestCase() { ScreenMetrics::install(&m_screen); }
    // Uninstalls before m_screen is destroyed with the test object.
    void cleanupTestCase() { ScreenMetrics::install(nullptr); }

    // QtTest calls init before every test and before every data row. As a result, no file, folder
    // or creation of the articles folder carries over from one row to the next.
    void init()
    {
        // A fresh application folder for every test.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path() + "/app/resources/settings");
        // Every settings and columns path used below, and the default articles folder, is built
        // from this folder.
        Platform::setAppFolder(m_dir.path() + "/app");
        m_settingsDir = m_dir.path() + "/app/resources/settings";
    }

    void roundTrip()
    {
        App a;
        a.xs_fullname = "Ján Novák";
        a.xs_login = "jan";
        a.xs_heslo = "900150983cd24fb0d6963f7d28e17f72";
        a.xs_clankyroot = m_dir.path() + "/my articles";
        a.xs_weblangs = {"sk", "en", "de"};
        a.xs_sellang = "en";
        a.xs_displayhtml = true;
        a.xs_picwidth = 520;
        a.xs_defwinwidth = 1000;
        a.xs_defwinheight = 700;
        a.xs_defwinleft = 0;
        a.xs_defwintop = 31;
        // Panes 1, 2 and 3 use the lowest accepted values (101, 121, 101). The fourth pane is not
        // range-checked, so -3 comes back unchanged.
        a.xs_defspliter1 = 101;
        a.xs_defspliter2 = 121;
        a.xs_defspliter3 = 101;
        a.xs_defspliter4 = -3;
        a.xs_cwin_rozmery = {640, 480, 60, 70};
        a.xs_cwin_listmode = 1;
        a.xs_bezgoril = true;
        // The blanks around the address are written and read back as they are, not trimmed.
        a.xs_proxyaddress = " proxy.example ";
        a.xs_proxyport = 3128;
        a.xs_leadchars = 250;
        ModulF::settingsread(true);

        // Fourteen lines, each ending with a line end. Languages are joined by '/'. The display
        // flag is written as "html". The window and pane values are joined by 'x' into one line,
        // as are the four list sizes and the mode. The bezgoril flag is written as "nogorila".
        const QByteArray expected =
            "Ján Novák\njan\n900150983cd24fb0d6963f7d28e17f72\n" + (m_dir.path() + "/my articles").toUtf8()
            + "\nsk/en/de\nen\nhtml\n520\n1000x700x0x31x101x121x101x-3\n640x480x60x70x1\nnogorila\n"
              " proxy.example \n3128\n250\n";
        QCOMPARE(readAll(settingsFile()), expected);
        // 0x0077 covers all group and other permission bits, so the file must be readable and
        // writable by its owner only.
        QCOMPARE(QFile(settingsFile()).permissions() & 0x0077, QFileDevice::Permissions());

        // The checks look at b, the App built last, so the read is expected to fill that object
        // rather than a.
        App b;
        ModulF::settingsread(false);
        QVERIFY(b.settingsLoaded);
        // For every property, the value read back must equal what was written.
        for (const char *name :
             {"fullname", "login", "heslo", "clankyroot", "weblangs", "sellang", "displayhtml", "picwidth", "win",
              "panes", "list", "bezgoril", "proxyaddress", "proxyport", "leadchars"})
            QCOMPARE(settingText(b, name), settingText(a, name));
    }

    // Apart from picwidth and the root, this is the output of an App left at its defaults. A false
    // display flag is written as "styled", the window and list fields as zeros, and empty strings
    // and a false bezgoril as empty lines. Port 0 is written as an empty line, and leadchars as
    // 300.
    void writeDefaults()
    {
        App a;
        a.xs_picwidth = 400;
        a.xs_clankyroot = "/articles";
        ModulF::settingsread(true);
        QCOMPARE(readAll(settingsFile()),
                 QByteArray("\n\n\n/articles\n\n\nstyled\n400\n0x0x0x0x0x0x0x0\n0x0x0x0x0\n\n\n\n300\n"));
    }

    void writeDropsLineEnds()
    {
        App a;
        a.xs_fullname = "Ján\r\nNovák";
        a.xs_weblangs = {"sk\n", "e\rn"};
        a.xs_sellang = "sk\r";
        a.xs_proxyaddress = "\n";
        a.xs_clankyroot = "/articles";
        ModulF::settingsread(true);
        const QList<QByteArray> lines = readAll(settingsFile()).split('\n');
        // Splitting on '\n' gives one more element than there are lines, because the text ends
        // with a line end.
        QCOMPARE(lines.size(), 15); // fourteen lines and the final line end
        QCOMPARE(lines.at(0), QByteArray("JánNovák"));
        QCOMPARE(lines.at(4), QByteArray("sk/en"));
        QCOMPARE(lines.at(5), QByteArray("sk"));
        QCOMPARE(lines.at(11), QByteArray());
    }

    void writeUnsetRootAndOutOfRangePort()
    {
        App a;
        a.xs_proxyport = 70000;
        a.xs_leadchars = 0;
        ModulF::settingsread(true);
        const QList<QByteArray> lines = readAll(settingsFile()).split('\n');
        QCOMPARE(lines.size(), 15);
        QCOMPARE(lines.at(3), QByteArray());
        QCOMPARE(lines.at(12), QByteArray());
        QCOMPARE(lines.at(13), QByteArray());
    }

    // Each row sets one file line to a text and names the property whose expected text is checked
    // after reading. Some rows check that an empty, zero, negative or non-numeric line keeps the
    // baseline value.
    void lines_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prop");
        QTest::addColumn<QString>("expected");

        QTest::newRow("1 unchanged") << 1 << "  Ján  "
                                     << "fullname"
                                     << "  Ján  ";
        QTest::newRow("2 unchanged") << 2 << "login"
                                     << "login"
                                     << "login";
        QTest::newRow("3 unchanged") << 3 << "abc"
                                     << "heslo"
                                     << "abc";
        QTest::newRow("4 absolute missing folder") << 4 << "/no/such/folder"
                                                   << "clankyroot"
                                                   << "/no/such/folder";
        // Codes are split on '/'. An empty code between slashes stays in the list, while an empty
        // line keeps the old list.
        QTest::newRow("5 three codes") << 5 << "sk/en/de"
                                       << "weblangs"
                                       << "sk|en|de(3)";
        QTest::newRow("5 empty code") << 5 << "sk//de"
                                      << "weblangs"
                                      << "sk||de(3)";
        QTest::newRow("5 empty keeps") << 5 << ""
                                       << "weblangs"
                                       << "xx(1)";
        QTest::newRow("6 unchanged") << 6 << "de"
                                     << "sellang"
                                     << "de";
        // The display flag is true only for "html", matched without regard to case. Any other
        // text, including an empty line, sets it false instead of keeping it.
        QTest::newRow("7 html") << 7 << "html"
                                << "displayhtml"
                                << "true";
        QTest::newRow("7 HTML") << 7 << "HTML"
                                << "displayhtml"
                                << "true";
        QTest::newRow("7 styled") << 7 << "styled"
                                  << "displayhtml"
                                  << "false";
        QTest::newRow("7 empty") << 7 << ""
                                 << "displayhtml"
                                 << "false";
        QTest::newRow("7 other") << 7 << "code"
                                 << "displayhtml"
                                 << "false";
        QTest::newRow("8 width") << 8 << "640"
                                 << "picwidth"
                                 << "640";
        // Only the leading digits count, so "12px" gives 12. A result that is not positive keeps
        // 400.
        QTest::newRow("8 leading number") << 8 << "12px"
                                          << "picwidth"
                                          << "12";
        QTest::newRow("8 zero keeps") << 8 << "0"
                                      << "picwidth"
                                      << "400";
        QTest::newRow("8 negative keeps") << 8 << "-5"
                                          << "picwidth"
                                          << "400";
        QTest::newRow("8 word keeps") << 8 << "wide"
                                      << "picwidth"
                                      << "400";
        QTest::newRow("8 empty keeps") << 8 << ""
                                       << "picwidth"
                                       << "400";
        // Each of the four window fields is checked on its own against the fixed screen. In the
        // "each field alone" row, 701 and 31 are taken while height 1 and left 2000 keep 600 and
        // 5. A line with fewer than four fields keeps all of them.
        QTest::newRow("9 width 700") << 9 << "700x600x5x50"
                                     << "win"
                                     << "800,600,5,50";
        QTest::newRow("9 width 701") << 9 << "701x600x5x50"
                                     << "win"
                                     << "701,600,5,50";
        QTest::newRow("9 width = available") << 9 << "1280x600x5x50"
                                             << "win"
                                             << "800,600,5,50";
        QTest::newRow("9 width 1279") << 9 << "1279x600x5x50"
                                      << "win"
                                      << "1279,600,5,50";
        QTest::newRow("9 height 500") << 9 << "800x500x5x50"
                                      << "win"
                                      << "800,600,5,50";
        QTest::newRow("9 height 501") << 9 << "800x501x5x50"
                                      << "win"
                                      << "800,501,5,50";
        QTest::newRow("9 height = available") << 9 << "800x994x5x50"
                                              << "win"
                                              << "800,600,5,50";
        QTest::newRow("9 height 993") << 9 << "800x993x5x50"
                                      << "win"
                                      << "800,993,5,50";
        QTest::newRow("9 left 0") << 9 << "800x600x0x50"
                                  << "win"
                                  << "800,600,0,50";
        QTest::newRow("9 left -1") << 9 << "800x600x-1x50"
                                   << "win"
                                   << "800,600,5,50";
        QTest::newRow("9 left = available") << 9 << "800x600x1280x50"
                                            << "win"
                                            << "800,600,5,50";
        // A non-numeric left edge reads as 0, which lies in the accepted range, so 0 is stored.
        QTest::newRow("9 left word stores 0") << 9 << "800x600xleftx50"
                                              << "win"
                                              << "800,600,0,50";
        QTest::newRow("9 top = bar") << 9 << "800x600x5x30"
                                     << "win"
                                     << "800,600,5,50";
        QTest::newRow("9 top bar + 1") << 9 << "800x600x5x31"
                                       << "win"
                                       << "800,600,5,31";
        QTest::newRow("9 top = available") << 9 << "800x600x5x994"
                                           << "win"
                                           << "800,600,5,50";
        QTest::newRow("9 top 993") << 9 << "800x600x5x993"
                                   << "win"
                                   << "800,600,5,993";
        QTest::newRow("9 each field alone") << 9 << "701x1x2000x31"
                                            << "win"
                                            << "701,600,5,31";
        QTest::newRow("9 three fields") << 9 << "1000x700x0"
                                        << "win"
                                        << "800,600,5,50";
        // The panes are read only when all eight fields are present. Panes 1 and 3 must exceed 100
        // and pane 2 must exceed 120, or all four panes keep 200. The window fields are still
        // checked separately, as the "size still tested" row shows.
        QTest::newRow("9 panes") << 9 << "800x600x5x50x101x121x101x-7"
                                 << "panes"
                                 << "101,121,101,-7";
        QTest::newRow("9 pane 1 = 100") << 9 << "800x600x5x50x100x121x101x7"
                                        << "panes"
                                        << "200,200,200,200";
        QTest::newRow("9 pane 2 = 120") << 9 << "800x600x5x50x101x120x101x7"
                                        << "panes"
                                        << "200,200,200,200";
        QTest::newRow("9 pane 3 = 100") << 9 << "800x600x5x50x101x121x100x7"
                                        << "panes"
                                        << "200,200,200,200";
        QTest::newRow("9 size still tested") << 9 << "1000x700x0x31x100x121x101x7"
                                             << "win"
                                             << "1000,700,0,31";
        QTest::newRow("9 four fields keep panes") << 9 << "1000x700x0x31"
                                                  << "panes"
                                                  << "200,200,200,200";
        QTest::newRow("9 seven fields keep panes") << 9 << "1000x700x0x31x300x300x300"
                                                   << "panes"
                                                   << "200,200,200,200";
        // Fields are taken from the left as far as they go, and missing ones keep their values.
        // Words read as 0, so "axb" gives 0,0 and keeps 30,40 and mode 1.
        QTest::newRow("10 five") << 10 << "1x2x3x4x0"
                                 << "list"
                                 << "1,2,3,4,0";
        QTest::newRow("10 one") << 10 << "9"
                                << "list"
                                << "9,20,30,40,1";
        QTest::newRow("10 words") << 10 << "axb"
                                  << "list"
                                  << "0,0,30,40,1";
        QTest::newRow("10 empty") << 10 << ""
                                  << "list"
                                  << "10,20,30,40,1";
        // Matched without regard to case but not trimmed, so a leading blank gives false.
        QTest::newRow("11 nogorila") << 11 << "nogorila"
                                     << "bezgoril"
                                     << "true";
        QTest::newRow("11 NoGorila") << 11 << "NoGorila"
                                     << "bezgoril"
                                     << "true";
        QTest::newRow("11 blank before") << 11 << " nogorila"
                                         << "bezgoril"
                                         << "false";
        QTest::newRow("11 empty") << 11 << ""
                                  << "bezgoril"
                                  << "false";
        QTest::newRow("12 host") << 12 << " host "
                                 << "proxyaddress"
                                 << " host ";
        // An address made only of blanks keeps the old one. Any other text is stored with its
        // blanks.
        QTest::newRow("12 blanks keep") << 12 << "   "
                                        << "proxyaddress"
                                        << "proxy.example";
        QTest::newRow("12 empty keeps") << 12 << ""
                                        << "proxyaddress"
                                        << "proxy.example";
        // Only 1..65535 is taken. Zero, 65536, negative values and words keep 8080.
        QTest::newRow("13 port") << 13 << "3128"
                                 << "proxyport"
                                 << "3128";
        QTest::newRow("13 port 1") << 13 << "1"
                                   << "proxyport"
                                   << "1";
        QTest::newRow("13 port 65535") << 13 << "65535"
                                       << "proxyport"
                                       << "65535";
        QTest::newRow("13 port 65536 keeps") << 13 << "65536"
                                             << "proxyport"
                                             << "8080";
        QTest::newRow("13 zero keeps") << 13 << "0"
                                       << "proxyport"
                                       << "8080";
        QTest::newRow("13 word keeps") << 13 << "port"
                                       << "proxyport"
                                       << "8080";
        QTest::newRow("13 negative keeps") << 13 << "-1"
                                           << "proxyport"
                                           << "8080";
        QTest::newRow("14 lead") << 14 << "250"
                                 << "leadchars"
                                 << "250";
        QTest::newRow("14 negative keeps") << 14 << "-5"
                                           << "leadchars"
                                           << "300";
        QTest::newRow("14 zero keeps") << 14 << "0"
                                       << "leadchars"
                                       << "300";
    }
    // The file always has fourteen lines, mostly empty. Every other property therefore goes
    // through its empty-line path in the same read, and a row fails if one of them changes a
    // baseline value.
    void lines()
    {
        QFETCH(int, line);
        QFETCH(QString, text);
        QFETCH(QString, prop);
        QFETCH(QString, expected);
        // Fourteen empty strings, one per file line.
        QStringList fileLines(14);
        fileLines[3] = "/articles/root"; // so that line 4 creates nothing
        fileLines[line - 1] = text;
        writeText(settingsFile(), fileLines.join('\n').toUtf8() + '\n');
        App a;
        // The baseline is set after the App is built and before the read, so only the read can
        // change these values.
        setBaseline(a);
        ModulF::settingsread(false);
        QCOMPARE(settingText(a, prop), expected);
    }

    // A CRLF, a lone CR and a lone LF each end a line, and a file of only seven lines is still
    // read.
    void lineEndsOfAnyKind()
    {
        writeText(settingsFile(), "Name\r\nlogin\rdigest\n/root\r\nsk/en\r\nen\r\nhtml\r\n");
        App a;
        ModulF::settingsread(false);
        QCOMPARE(a.xs_fullname, QString("Name"));
        QCOMPARE(a.xs_login, QString("login"));
        QCOMPARE(a.xs_heslo, QString("digest"));
        QCOMPARE(a.xs_weblangs, (QStringList{"sk", "en"}));
        QVERIFY(a.xs_displayhtml);
    }

    void line4Default_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("relative") << "articles/mine";
    }
    void line4Default()
    {
        QFETCH(QString, text);
        writeText(settingsFile(), text.toUtf8().prepend("\n\n\n") + "\n");
        App a;
        ModulF::settingsread(false);
        QCOMPARE(a.xs_clankyroot, Platform::appFolder() + "/articles");
        QVERIFY(QFileInfo(Platform::appFolder() + "/articles").isDir());
    }

    void tenLines()
    {
        writeText(settingsFile(), "a\nb\nc\n/r\nsk\nsk\nstyled\n500\n800x600x0x40\n1x2x3x4x0\n");
        App a;
        setBaseline(a);
        a.xs_bezgoril = true;
        ModulF::settingsread(false);
        QCOMPARE(a.xs_bezgoril, false);
        QCOMPARE(a.xs_proxyaddress, QString("proxy.example"));
        QCOMPARE(a.xs_proxyport, 8080);
        QCOMPARE(a.xs_leadchars, 300);
        QCOMPARE(a.xs_picwidth, 500);
    }

    // A missing settings file still counts as loaded, with App defaults and a null root. The same
    // settingsread call also reads the columns file.
    void noSettingsFile()
    {
        writeText(columnsFile(), "Sport--Futbal\n");
        App a;
        a.xs_picwidth = 400;
        ModulF::settingsread(false);
        QVERIFY(a.settingsLoaded);
        QVERIFY(a.xs_clankyroot.isNull()); // the start-up applies its default
        QCOMPARE(a.xs_picwidth, 400);
        QCOMPARE(a.xs_leadchars, 300);
        QCOMPARE(a.rubriky, QStringList{"Sport--Futbal"});
        // Reading never creates the settings file.
        QVERIFY(!QFile::exists(settingsFile()));
        a.xs_clankyroot = Platform::appFolder() + "/articles";
        ModulF::settingsread(true);
        // Once the root is set, a write produces all fourteen lines.
        QCOMPARE(readAll(settingsFile()).count('\n'), 14);
    }

    // A path that exists but cannot be read leaves settingsLoaded false. The columns file is still
    // read.
    void unreadableSettingsFileIsNotLoaded()
    {
        // A settings file that exists but cannot be read (here: a folder).
        QDir().mkpath(settingsFile());
        writeText(columnsFile(), "Sport--Futbal\n");
        App a;
        ModulF::settingsread(false);
        QVERIFY(!a.settingsLoaded);
        QCOMPARE(a.rubriky, QStringList{"Sport--Futbal"});
    }

    // Without the settings folder nothing is loaded. The later writes of both files create neither
    // the folder nor the files.
    void noSettingsFolder()
    {
        QDir(m_settingsDir).removeRecursively();
        App a;
        ModulF::settingsread(false);
        QVERIFY(!a.settingsLoaded);
        a.xs_clankyroot = "/x";
        a.rubriky = {"a--b"};
        ModulF::settingsread(true);
        ModulF::rubrikyread(true);
        QVERIFY(!QFileInfo::exists(m_settingsDir));
    }

    // With a 64-byte limit, both 200-character writes fail part way. The old contents must remain,
    // which rules out truncating the target file before the new bytes are fully written.
    void failedWriteKeepsOldFile()
    {
        const QByteArray old = "Old Name\nold\n\n/old\n\n\nstyled\n400\n\n\n\n\n\n\n";
        writeText(settingsFile(), old);
        writeText(columnsFile(), "Old--Column\n");
        App a;
        a.xs_fullname = QString(200, QLatin1Char('n'));
        a.xs_clankyroot = "/new";
        a.rubriky = {QString(200, QLatin1Char('c'))};
        {
            FileSizeLimit limit(64);
            ModulF::settingsread(true);
            ModulF::rubrikyread(true);
        }
        QCOMPARE(readAll(settingsFile()), old);
        QCOMPARE(readAll(columnsFile()), QByteArray("Old--Column\n"));
        // Hidden is included so that temporaries whose names begin with a dot are counted too.
        QCOMPARE(QDir(m_settingsDir).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary files left
    }

    // ---- the columns file ----

    void columnsMerge()
    {
        // The empty line and "  --  " are dropped, and "SPORT--futbal" is dropped as a
        // case-insensitive duplicate of the first entry. The rest is sorted.
        writeText(columnsFile(), "Sport--Futbal\nSPORT--futbal\n\n  --  \nDomov--Politika\n");
        App a;
        ModulF::rubrikyread(false);
        QCOMPARE(a.rubriky, (QStringList{"Domov--Politika", "Sport--Futbal"}));
        // Entries already in the list count as duplicates, so reading again changes nothing.
        ModulF::rubrikyread(false); // a second read adds nothing
        QCOMPARE(a.rubriky, (QStringList{"Domov--Politika", "Sport--Futbal"}));
    }

    void columnsKeepServerEntry()
    {
        // The entry already in the list wins over the case-different "SPORT--futbal". The
        // blank-padded line is not trimmed, so it counts as a different entry and sorts first
        // because of its leading space.
        writeText(columnsFile(), "SPORT--futbal\r\n Sport--Futbal \r\n");
        App a;
        a.rubriky = {"Sport--Futbal"};
        ModulF::rubrikyread(false);
        QCOMPARE(a.rubriky, (QStringList{" Sport--Futbal ", "Sport--Futbal"}));
    }

    // With no columns file, the list is neither merged nor sorted.
    void columnsMissingFileLeavesListUnsorted()
    {
        App a;
        a.rubriky = {"b--x", "a--x"};
        ModulF::rubrikyread(false);
        QCOMPARE(a.rubriky, (QStringList{"b--x", "a--x"}));
    }

    // Writing keeps every entry in its order, including blanks, "--" and duplicates, and removes
    // only line-end characters. Reading back drops the blank and "--" entries, merges the case
    // duplicate and sorts.
    void columnsWriteAndReadBack()
    {
        App a;
        a.rubriky = {"Zahranicie--Svet", "Domov--Politika", "  ", "--", "domov--politika", "Kul\ntura--Film"};
        ModulF::rubrikyread(true);
        QCOMPARE(readAll(columnsFile()),
                 QByteArray("Zahranicie--Svet\nDomov--Politika\n  \n--\ndomov--politika\nKultura--Film\n"));
        App b;
        ModulF::rubrikyread(false);
        QCOMPARE(b.rubriky, (QStringList{"Domov--Politika", "Kultura--Film", "Zahranicie--Svet"}));
    }

    // An empty list writes an empty file, which still exists. The marker from readAll would show
    // if it were missing.
    void columnsWriteEmptyList()
    {
        writeText(columnsFile(), "Old--Column\n");
        App a;
        ModulF::rubrikyread(true);
        QCOMPARE(readAll(columnsFile()), QByteArray());
    }

    void columnsUnreadableFileIsNotOverwritten()
    {
        // A folder stands at the columns path, so the read fails. The later write must then leave
        // the folder and its subfolder in place.
        QDir().mkpath(columnsFile() + "/inside");
        App a;
        ModulF::rubrikyread(false);
        a.rubriky = {"New--Column"};
        ModulF::rubrikyread(true);
        QVERIFY(QFileInfo(columnsFile() + "/inside").isDir());
    }

    // A file in an 8-bit encoding or with NUL bytes is never read with
    // replaced characters (and so never written back damaged): it counts as
    // unreadable, is not written at quit, and the user is told which file.
    void foreignBytesKeepTheFile_data()
    {
        QTest::addColumn<bool>("columns"); // the columns file, else the settings file
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray latin1 = "J\xe1n Nov\xe1k\njan\n\n/tmp/x\n";
        // The length is given explicitly so that bytes after the embedded NUL are kept. The
        // constructor that takes only a char pointer would stop at the NUL.
        const QByteArray nul = QByteArray("Jan\njan\n\n/tmp/x\0\n", 16);
        QTest::newRow("settings in Latin-1") << false << latin1 << "not UTF-8";
        QTest::newRow("settings with NUL") << false << nul << "NUL";
        QTest::newRow("columns in Latin-1") << true << QByteArray("Kult\xfara--Film\n") << "not UTF-8";
        QTest::newRow("columns with NUL") << true << QByteArray("Sport\0--x\n", 11) << "NUL";
    }
    // Event_Open must show exactly one message naming the file and the reason, and must not fill
    // fields with U+FFFD. Changes made afterwards must not reach the file at close.
    void foreignBytesKeepTheFile()
    {
        QFETCH(bool, columns);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString file = columns ? columnsFile() : settingsFile();
        writeText(file, bytes);
        // The checks read the messages shown during the test through texts().
        Dialogs::ScriptedResponder dialogs;
        {
            App a;
            a.Event_Open();
            QCOMPARE(dialogs.texts().size(), 1);
            QVERIFY2(dialogs.texts().first().contains(file), qPrintable(dialogs.texts().first()));
            QVERIFY2(dialogs.texts().first().contains(reason), qPrintable(dialogs.texts().first()));
            QVERIFY(!a.xs_fullname.contains(QChar(0xfffd)));
            a.xs_fullname = "Changed";
            a.rubriky << "New--Column";
            // Skipping the unreadable file at close is not reported as a failed close.
            QVERIFY(a.Event_Close());
        }
        QCOMPARE(readAll(file), bytes); // the user's bytes, unchanged
    }

    // A write at quit that fails is told, naming the file and the reason.
    void failedWriteAtQuitIsTold_data()
    {
        QTest::addColumn<bool>("columns");
        QTest::newRow("settings") << false;
        QTest::newRow("columns") << true;
    }
    // Both files are marked as loaded, so Event_Close writes both. Under the 150-byte limit only
    // the file holding the 200-character value overflows, so exactly one message is expected.
    void failedWriteAtQuitIsTold()
    {
        QFETCH(bool, columns);
        Dialogs::ScriptedResponder dialogs;
        App a;
        a.settingsLoaded = true;
        a.columnsLoaded = true;
        if (columns)
            a.rubriky = {QString(200, QLatin1Char('c'))};
        else
            a.xs_fullname = QString(200, QLatin1Char('n'));
        bool ok = true;
        {
            FileSizeLimit limit(150);
            // Called inside the block so the limit is lifted again before the assertions run.
            ok = a.Event_Close();
        }
        QVERIFY(!ok);
        const QString file = columns ? columnsFile() : settingsFile();
        QCOMPARE(dialogs.texts().size(), 1);
        // The file name is compared in native separators, as the message is expected to show it.
        QVERIFY2(dialogs.texts().first().contains(QDir::toNativeSeparators(file)), qPrintable(dialogs.texts().first()));
        // Matched without regard to case against the system's wording for a write that went past
        // the file-size limit.
        QVERIFY2(dialogs.texts().first().contains("too large", Qt::CaseInsensitive),
                 qPrintable(dialogs.texts().first()));
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
