/*
 * Drives the update module end to end inside a temporary app folder. A local FakeWebContentServer
 * plays the update service and the package host, and a scripted dialog responder records every
 * message the module would show. Shared update state is reset, the server log and handler cleared
 * and the updates folder removed before each test, and any update window is closed after it. Pure
 * helpers such as size texts, log parsing and offer parsing are checked directly. Whole checks go
 * through update_1getsend or update_2showdownload, with QTRY waits for replies. menuCheckRoundTrip
 * serves as a barrier so late replies cannot leak into the next test.
 */
#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "ftp_sizetext.h"
#include "htmlviewer.h"
#include "httpclient.h"
#include "servicevalues.h"
#include "sizetexts.h"
#include "updatemodule.h"
#include "updatewin.h"

#include "fakewebcontentserver.h"
#include "windowlayout.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace updatemodule;

namespace {
// A file that cannot be opened reads as the marker "<missing>", so a comparison fails visibly
// instead of matching empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Truncates first, so a shorter write never leaves bytes from an earlier content behind.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    App *m_app = nullptr;
    FakeWebContentServer m_server;
    QByteArray m_package;

    void writeServiceIni(quint16 port = 0)
    {
        QFile f(m_dir.path() + "/resources/settings/service.ini");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[vendor]\nupdate_host = 127.0.0.1\nupdate_port = " + QByteArray::number(port ? port : m_server.port())
                + "\n");
        // A new stamp each time, so that the service values are read again.
        static int generation = 0;
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(++generation), QFileDevice::FileModificationTime));
        f.close();
    }

    // A record offering a package from the fake server.
    QString record(const QString &id, const QString &versionField, qint64 size,
                   const QString &path = QStringLiteral("/files/pkg.dmg")) const
    {
        return QStringList{id, "unused", m_server.url(path).toString(), versionField, QString::number(size)}.join(
            " --- ");
    }

    // Requests of one kind: a news page asked for by an earlier test's window
    // may reach the server late.
    QList<WebRequest> requestsTo(const QString &path) const
    {
        QList<WebRequest> out;
        for (const WebRequest &r : m_server.requests())
            if (r.path == path)
                out.append(r);
        return out;
    }

    // Deleting the window as well as closing it makes updatewin::existing() return null for the
    // next test.
    static void closeUpdateWindow()
    {
        if (updatewin *w = updatewin::existing()) {
            w->close();
            delete w;
        }
    }

private slots:
    // The settings folder must exist before the app folder is set and App is built. The server
    // must listen before writeServiceIni, since the file takes its port.
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(m_dir.path() + "/resources/settings"));
        Platform::setAppFolder(m_dir.path());
        m_app = new App;
        m_app->xs_sellang = "sk";
        QVERIFY(m_server.listen());
        writeServiceIni();
        m_package = QByteArray(150000, 'p');
        m_server.setFile("/files/pkg.dmg", m_package);
        // short.dmg sends only the first 100 bytes while announcing the full 150000, which is a
        // cut-off download.
        m_server.setFileReply("/files/short.dmg", WebReply::shortBody(m_package.left(100), m_package.size()));
        m_server.setFile("/galeria/functions/vorna_update/pkg1_news.php", "<p>news</p>");
    }
    void cleanupTestCase()
    {
        closeUpdateWindow();
        delete m_app;
    }
    // A check from the menu that the service answers with nothing newer,
    // waited for to its message: the barrier after which nothing that was
    // started before it can still arrive.
    void menuCheckRoundTrip(Dialogs::ScriptedResponder &responder)
    {
        const int before = requestsTo("/galeria/functions/vorna_update/").size();
        m_server.setHandler([](const WebRequest &r) -> std::optional<WebReply> {
            if (r.method == "POST")
                return WebReply::page("");
            return std::nullopt;
        });
        update_1getsend(true);
        QTRY_COMPARE(responder.texts(), QStringList{msg_noupdates()});
        QCOMPARE(requestsTo("/galeria/functions/vorna_update/").size(), before + 1);
    }

    // Runs before every test: clears the update state, the server's request log and handler, and
    // the downloaded files, so no test sees another's package or log.
    void init()
    {
        resetState();
        m_server.clearLog();
        m_server.setHandler(nullptr);
        QDir(m_dir.path() + "/updates").removeRecursively();
    }
    void cleanup() { closeUpdateWindow(); }

    // Each row gives a byte count with the texts expected from both formatters. Up to 1000 the
    // count stays in bytes, and above that it is divided by 1024 per unit.
    void sizeTexts_data()
    {
        QTest::addColumn<double>("count");
        QTest::addColumn<QString>("modulf");
        QTest::addColumn<QString>("ftp");
        QTest::newRow("0") << 0.0 << "0 b"
                           << "0 bytes";
        QTest::newRow("1000") << 1000.0 << "1000 b"
                              << "1000 bytes";
        // 1001 is just past the byte limit: 1001 / 1024 = 0.9775, rounded to 0.98 KB.
        QTest::newRow("1001") << 1001.0 << "0.98 KB"
                              << "0.98 KB";
        QTest::newRow("1024") << 1024.0 << "1.00 KB"
                              << "1.00 KB";
        QTest::newRow("524288") << 524288.0 << "512.00 KB"
                                << "512.00 KB";
        // Above 1000 KB the unit switches, so 1000000 is still 1000000 / 1024 = 976.56 KB, while
        // 1000001 / 1048576 = 0.95 MB.
        QTest::newRow("1000000") << 1000000.0 << "976.56 KB"
                                 << "976.56 KB";
        QTest::newRow("1000001") << 1000001.0 << "0.95 MB"
                                 << "0.95 MB";
        QTest::newRow("1572864") << 1572864.0 << "1.50 MB"
                                 << "1.50 MB";
        QTest::newRow("1000000000") << 1000000000.0 << "953.67 MB"
                                    << "953.67 MB";
        QTest::newRow("1000000001") << 1000000001.0 << "0.93 GB"
                                    << "0.93 GB";
        // 2147483647 / 1073741824 is just under 2, so it rounds up to 2.00 GB.
        QTest::newRow("2147483647") << 2147483647.0 << "2.00 GB"
                                    << "2.00 GB";
        QTest::newRow("5000000000") << 5000000000.0 << "4.66 GB"
                                    << "4.66 GB";
        // Negative counts are not clamped and print in bytes with their sign.
        QTest::newRow("-5") << -5.0 << "-5 b"
                            << "-5 bytes";
    }
    void sizeTexts()
    {
        QFETCH(double, count);
        QFETCH(QString, modulf);
        QFETCH(QString, ftp);
        QCOMPARE(ModulF::sizeFormatModifier(count), modulf);
        // The second formatter takes an integer count, so each row is cast to qint64.
        QCOMPARE(ftp_functions::sizeFormatModifier(qint64(count)), ftp);
    }

    // The log's first line is the automatic-check flag, and only exactly "false" turns it off. The
    // rest are package lines, with blank and whitespace-only lines dropped, for any of LF, CR or
    // CRLF line ends.
    void logReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("LF") << QByteArray("true\na ||| 1\n\nb ||| 2\n") << true << QStringList{"a ||| 1", "b ||| 2"};
        QTest::newRow("CR") << QByteArray("false\ra ||| 1\r \rb ||| 2") << false << QStringList{"a ||| 1", "b ||| 2"};
        QTest::newRow("CRLF") << QByteArray("false\r\na ||| 1\r\n\r\n") << false << QStringList{"a ||| 1"};
        QTest::newRow("blanks around false") << QByteArray(" false\n") << true << QStringList{};
        // When the log starts with a package line, that line is read as the flag (not "false", so
        // automatic) and is lost; only "b ||| 2" remains.
        QTest::newRow("package line first") << QByteArray("a ||| 1\nb ||| 2") << true << QStringList{"b ||| 2"};
        QTest::newRow("empty") << QByteArray() << true << QStringList{};
    }
    void logReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, automatic);
        QFETCH(QStringList, lines);
        const LogContents c = parseLog(bytes);
        QCOMPARE(c.automatic, automatic);
        QCOMPARE(c.packageLines, lines);
    }

    void responseAndRecords()
    {
        // Splitting at "|||" trims each piece and drops blank ones, so whitespace alone gives an
        // empty list.
        QCOMPARE(splitResponse(" \n "), QStringList());
        QCOMPARE(splitResponse("a ||| \n ||| b"), (QStringList{"a", "b"}));
        // "1.2.0/45/7" gives version 1.2.0 and build 45; a third slash part is ignored.
        const auto o = parseOffer(record("pkg1", "1.2.0/45/7", 1000));
        QVERIFY(o.has_value());
        QCOMPARE(o->version, QString("1.2.0"));
        QCOMPARE(o->build, 45);
        QCOMPARE(o->size, 1000.0);
        QCOMPARE(packageFileName("123", "sk"), QString("vorna_123_osx-sk.dmg"));
        // An empty language still leaves its hyphen in the package name.
        QCOMPARE(packageFileName("123", ""), QString("vorna_123_osx-.dmg"));
        QVERIFY(newsUrl("pkg1").toString().endsWith("/galeria/functions/vorna_update/pkg1_news.php"));
    }

    // Which records are offered, and what a refused one is called.
    void offerRefusals_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("problem"); // "" = offered
        const QString damaged = msg_damagedreply();
        const QString refused = msg_offerrefused();
        QTest::newRow("package on a download host")
            << "p --- x --- https://downloads.example/files/p.dmg --- 1.2/3 --- 5"
            << "";
        QTest::newRow("plain http elsewhere") << "p --- x --- http://mirror.example:8080/p.dmg --- 1.2/3 --- 5"
                                              << "";
        QTest::newRow("four fields") << "a --- b --- c --- 1.0/2" << damaged;
        QTest::newRow("no slash in field 3") << "p --- x --- http://h/p.dmg --- 1.2.0 --- 10" << damaged;
        QTest::newRow("id of 300 characters")
            << QString(QString(300, 'a') + " --- x --- http://h/p.dmg --- 1.2/3 --- 5") << damaged;
        // 240 characters is already too long for an id, not only 300, since the id becomes part of
        // a file name.
        QTest::newRow("id over a file name")
            << QString(QString(240, 'a') + " --- x --- http://h/p.dmg --- 1.2/3 --- 5") << damaged;
        QTest::newRow("unsafe id ../x") << "../x --- x --- http://h/p.dmg --- 1.2/3 --- 5" << refused;
        QTest::newRow("unsafe id ..") << ".. --- x --- http://h/p.dmg --- 1.2/3 --- 5" << refused;
        QTest::newRow("unsafe id with blank") << "a b --- x --- http://h/p.dmg --- 1.2/3 --- 5" << refused;
        QTest::newRow("file address") << "p --- x --- file:///etc/passwd --- 1.2/3 --- 5" << refused;
        QTest::newRow("ftp address") << "p --- x --- ftp://h/p.dmg --- 1.2/3 --- 5" << refused;
        QTest::newRow("no host") << "p --- x --- http:///p.dmg --- 1.2/3 --- 5" << refused;
    }
    void offerRefusals()
    {
        QFETCH(QString, record);
        QFETCH(QString, problem);
        // parseOffer fills both out texts only when it refuses, so an offered record leaves them
        // empty.
        QString text, why;
        const auto offer = parseOffer(record, &text, &why);
        QCOMPARE(offer.has_value(), problem.isEmpty());
        QCOMPARE(text, problem);
        QCOMPARE(why.isEmpty(), problem.isEmpty());
    }

    // A package line holds the address's last path segment, the saved file's modification time,
    // its byte size, and the version and build from the version field.
    void packageLineFields()
    {
        const QString file = m_dir.filePath("saved.dmg");
        writeFile(file, QByteArray(1234, 'x'));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2008, 5, 1), QTime(10, 20, 30)), QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(packageLine("http://h/files/pkg.dmg", file, "1.2.0/45/7"),
                 QString("pkg.dmg ||| 2008-05-01 10:20:30 ||| 1234 ||| 1.2.0 ||| 45"));
        // An address ending in "/" has no last segment, so the line starts with an empty name.
        QVERIFY(packageLine("http://h/files/", file, "1.2.0/45").startsWith(" ||| "));
    }

    // The outcomes of one evaluation: offer window, downloaded dialog, up-to-date
    // message, a damaged reply, a refused offer, or nothing.
    void decision_data()
    {
        QTest::addColumn<QString>("rec");      // record 0, "" = no records; VERSION is replaced
        QTest::addColumn<QString>("lastLine"); // "" = none
        QTest::addColumn<int>("packageSize");  // -1 = no package file vorna_pkg1_osx-sk.dmg
        QTest::addColumn<int>("urlFileSize");  // -1 = no file pkg.dmg
        QTest::addColumn<bool>("userinvoked");
        QTest::addColumn<QString>("outcome");
        const QString own = ownVersion();
        const QString ok = "pkg1 --- x --- http://h/files/pkg.dmg --- VERSION --- 700";
        auto rec = [&](const QString &version) { return QString(ok).replace("VERSION", version); };
        // The logged line states length 700, version 9.9.9 and build 1, to match the rows' offered
        // package.
        const QString logged = "pkg.dmg ||| 2008-05-01 10:20:30 ||| 700 ||| 9.9.9 ||| 1";
        QTest::newRow("newer version, first check") << rec("9.9.9/1") << "" << -1 << -1 << false << "offer";
        // Any version other than the program's own is offered, a lower one included.
        QTest::newRow("lower version is offered too") << rec("0.0.1/1") << "" << -1 << -1 << false << "offer";
        QTest::newRow("same version newer build") << rec(own + "/5") << "" << -1 << -1 << false << "offer";
        // The same version and build count as up to date. Only a user-invoked check says so, and
        // an automatic one stays silent.
        QTest::newRow("same version same build, user") << rec(own + "/0") << "" << -1 << -1 << true << "uptodate";
        QTest::newRow("same version same build, automatic") << rec(own + "/0") << "" << -1 << -1 << false << "silent";
        // When the logged line's version matches the offer, the saved package has the logged
        // length and the logged build is at least the offered one, the downloaded-updates dialog
        // comes instead of an offer.
        QTest::newRow("downloaded, package of the logged length")
            << rec("9.9.9/1") << logged << 700 << -1 << false << "dialog";
        QTest::newRow("downloaded, higher build")
            << rec("9.9.9/1") << "x.dmg ||| d ||| 700 ||| 9.9.9 ||| 3" << 700 << -1 << false << "dialog";
        QTest::newRow("logged, package file missing") << rec("9.9.9/1") << logged << -1 << -1 << false << "offer";
        // A saved package shorter than the logged length, empty or missing, is offered again.
        QTest::newRow("logged, package cut short") << rec("9.9.9/1") << logged << 300 << -1 << false << "offer";
        QTest::newRow("logged, package empty") << rec("9.9.9/1") << logged << 0 << -1 << false << "offer";
        // A file named after the address's last segment that has a different size also brings the
        // offer back.
        QTest::newRow("address's file of another size") << rec("9.9.9/1") << logged << 700 << 50 << false << "offer";
        QTest::newRow("downloaded, lower build")
            << rec("9.9.9/4") << "x.dmg ||| d ||| 700 ||| 9.9.9 ||| 3" << 700 << -1 << false << "offer";
        QTest::newRow("short log line") << rec("9.9.9/1") << "x.dmg ||| d" << 700 << -1 << false << "offer";
        QTest::newRow("damaged, user") << "pkg1 --- x --- y"
                                       << "" << -1 << -1 << true << "damaged";
        QTest::newRow("damaged, automatic") << "pkg1 --- x --- y"
                                            << "" << -1 << -1 << false << "silent";
        QTest::newRow("id too long, user") << QString(QString(300, 'a') + " --- x --- http://h/p.dmg --- 9.9/1 --- 5")
                                           << "" << -1 << -1 << true << "damaged";
        QTest::newRow("unsafe id, user") << "a/b --- x --- http://h/p.dmg --- 9.9/1 --- 5"
                                         << "" << -1 << -1 << true << "refused";
        QTest::newRow("file address, user") << "p --- x --- file:///etc/passwd --- 9.9/1 --- 5"
                                            << "" << -1 << -1 << true << "refused";
        QTest::newRow("refused, automatic") << "p --- x --- file:///etc/passwd --- 9.9/1 --- 5"
                                            << "" << -1 << -1 << false << "silent";
        QTest::newRow("no records, user") << ""
                                          << "" << -1 << -1 << true << "uptodate";
        QTest::newRow("no records, automatic") << ""
                                               << "" << -1 << -1 << false << "silent";
    }
    void decision()
    {
        QFETCH(QString, rec);
        QFETCH(QString, lastLine);
        QFETCH(int, packageSize);
        QFETCH(int, urlFileSize);
        QFETCH(bool, userinvoked);
        QFETCH(QString, outcome);
        // The updates folder is created before the row's files are written into it.
        QVERIFY(QDir().mkpath(updatesFolder()));
        if (packageSize >= 0)
            writeFile(updatesFolder() + "/vorna_pkg1_osx-sk.dmg", QByteArray(packageSize, 'z'));
        if (urlFileSize >= 0)
            writeFile(updatesFolder() + "/pkg.dmg", QByteArray(urlFileSize, 'z'));
        State &s = state();
        s.updt_userinvoked = userinvoked;
        if (!lastLine.isEmpty())
            s.lastupdate = lastLine.split(" ||| ");
        if (!rec.isEmpty())
            s.uwlb_lines = {rec};
        Dialogs::ScriptedResponder r;
        // Cancel answers any dialog, so an outcome ends without the test acting on it.
        r.pushButton(Dialogs::Cancel);
        update_2showdownload();
        // The evaluation clears updt_userinvoked, so one user request does not make later
        // automatic checks speak.
        QVERIFY(!s.updt_userinvoked);
        const bool window = updatewin::existing() != nullptr;
        // A window counts as an offer and no message as silent. A message is turned back into the
        // outcome that shows it, and an unknown text is kept whole so a failure shows it.
        QString seen = window ? "offer" : "silent";
        if (!r.texts().isEmpty()) {
            const QString t = r.texts().first();
            seen = t == msg_noupdates()        ? "uptodate"
                   : t == msg_downloaded_tit() ? "dialog"
                   : t == msg_damagedreply()   ? "damaged"
                   : t == msg_offerrefused()   ? "refused"
                                               : t;
            if (seen == "damaged" || seen == "refused")
                QVERIFY(!r.shown.first().explanation.isEmpty()); // says why
        }
        QCOMPARE(seen, outcome);
        if (window) {
            const QString versionField = rec.section(" --- ", 3, 3);
            updatewin *w = updatewin::existing();
            // uwlb_lines holds one record here, so the window lists one line.
            QCOMPARE(w->lines.size(), 1);
            // The title is built from the record's id "pkg1" with its first letter capitalised.
            QCOMPARE(w->StaticText1->text(), QString("New version of Vorna Pkg1"));
            QVERIFY(w->StaticText2->text().startsWith("Version " + versionField.section('/', 0, 0) + ", build "));
            // The offered size of 700 is shown in bytes with the same unit rule as sizeTexts.
            QVERIFY(w->StaticText2->text().endsWith(", size 700 b"));
        }
    }

    // The check posts its six fields straight to the update service, never
    // through the proxy of the settings.
    void requestAndNoProxy()
    {
        m_app->xs_proxyaddress = "127.0.0.1";
        // If the check used the proxy it would reach a port with no listener, and the service
        // would see no request.
        m_app->xs_proxyport = 9; // nothing listens there
        m_server.setHandler([](const WebRequest &r) -> std::optional<WebReply> {
            if (r.method == "POST")
                return WebReply::page("");
            return std::nullopt;
        });
        Dialogs::ScriptedResponder responder;
        update_1getsend(true);
        QVERIFY(QFileInfo(updatesFolder()).isDir());
        // A user-invoked check leaves the automatic flag true and writes the log before any reply
        // arrives.
        QCOMPARE(readAll(logPath()), QByteArray("true\n"));
        QTRY_COMPARE(requestsTo("/galeria/functions/vorna_update/").size(), 1);
        const WebRequest req = requestsTo("/galeria/functions/vorna_update/").constFirst();
        QVERIFY(!req.viaProxy);
        QCOMPARE(req.path, QString("/galeria/functions/vorna_update/"));
        // The six fields are posted in this order, and the name fields are expected as fixed
        // texts.
        QCOMPARE(req.fieldNames(), (QStringList{"os", "lang", "name", "name_full", "version", "build"}));
        QCOMPARE(req.field("os"), QString("osx"));
        QCOMPARE(req.field("lang"), QString("sk"));
        QCOMPARE(req.field("name"), QString("scribe"));
        QCOMPARE(req.field("name_full"), QString("Vorna Scribe (X)"));
        QCOMPARE(req.field("version"), ownVersion());
        QCOMPARE(req.field("build"), QString::number(ownBuild()));
        // A blank answer: the service has nothing newer.
        QTRY_COMPARE(responder.texts(), QStringList{msg_noupdates()});
        m_app->xs_proxyaddress.clear();
        m_app->xs_proxyport = 0;
    }

    // The service offers two packages. Both records are kept in uwlb_lines, the window lists only
    // the first, and its news page is fetched once from the first record's id.
    void checkOffersNewerWithNews()
    {
        const QByteArray body = (record("pkg1", "9.9.9/3", 150000) + " ||| " + record("pkg2", "9.9.10/1", 5)).toUtf8();
        m_server.setHandler([body](const WebRequest &r) -> std::optional<WebReply> {
            if (r.method == "POST")
                return WebReply::page(body);
            return std::nullopt;
        });
        Dialogs::ScriptedResponder responder;
        update_1getsend(false);
        QTRY_VERIFY(updatewin::existing());
        QCOMPARE(state().uwlb_lines.size(), 2);
        QCOMPARE(updatewin::existing()->lines.size(), 1);
        QTRY_COMPARE(requestsTo("/galeria/functions/vorna_update/pkg1_news.php").size(), 1);
        QCOMPARE(requestsTo("/galeria/functions/vorna_update/").size(), 1);
        QVERIFY(responder.texts().isEmpty());
    }

    // A log whose flag is "false" stops the automatic check before any request, but the log is
    // still read into the state.
    void automaticCheckOff()
    {
        QVERIFY(QDir().mkpath(updatesFolder()));
        writeFile(logPath(), "false\r\npkg.dmg ||| d ||| 1 ||| 1.0 ||| 2\r\n");
        // What a download cut off by a kill left behind goes; other files stay.
        writeFile(updatesFolder() + "/vorna_pkg1_osx-sk.dmg.part", "partial");
        writeFile(updatesFolder() + "/vorna_pkg1_osx-sk.dmg", "whole");
        state().programy_log = {"stale"};
        update_1getsend(false);
        QCOMPARE(QDir(updatesFolder()).entryList(QDir::Files, QDir::Name),
                 (QStringList{"updates.log", "vorna_pkg1_osx-sk.dmg"}));
        QVERIFY(!state().updt_checkautomaticaly);
        QCOMPARE(state().programy_log, QStringList{"pkg.dmg ||| d ||| 1 ||| 1.0 ||| 2"});
        // The last package line becomes lastupdate; field 4 is its build.
        QCOMPARE(state().lastupdate.value(4), QString("2"));
        // A check from the menu afterwards is the only request the service sees.
        Dialogs::ScriptedResponder responder;
        menuCheckRoundTrip(responder);
        // Only the menu check reached the service, so the automatic check sent nothing.
        QCOMPARE(requestsTo("/galeria/functions/vorna_update/").size(), 1);
    }

    // What a check from the menu says for each kind of answer; an automatic
    // check says nothing unless it has something to offer.
    void checkAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank") << "blank" << msg_noupdates();
        QTest::newRow("white space") << "space" << msg_noupdates();
        QTest::newRow("404") << "404" << msg_checkfailed();
        QTest::newRow("dropped") << "dropped" << msg_checkfailed();
        QTest::newRow("nobody listens") << "closed" << msg_checkfailed();
        QTest::newRow("garbage") << "garbage" << msg_damagedreply();
        QTest::newRow("unsafe id") << "unsafe" << msg_offerrefused();
    }
    void checkAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, text);
        m_server.setHandler([answer](const WebRequest &r) -> std::optional<WebReply> {
            if (r.method != "POST")
                return std::nullopt;
            if (answer == "blank")
                return WebReply::page("");
            if (answer == "space")
                return WebReply::page(" \r\n ||| \t");
            if (answer == "404")
                return WebReply::notFound();
            if (answer == "dropped")
                return WebReply::dropped();
            if (answer == "garbage")
                return WebReply::garbage();
            return WebReply::page("x/y --- x --- http://h/p.dmg --- 9.9/1 --- 5");
        });
        // Listening and then closing leaves a local port that nobody serves, so the check's
        // connection is refused.
        if (answer == "closed") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            writeServiceIni(port);
        }
        Dialogs::ScriptedResponder responder;
        // An automatic check and a menu check go out together, but only one message is expected:
        // the automatic one stays silent whatever the answer.
        update_1getsend(false);
        update_1getsend(true);
        QTRY_COMPARE(responder.texts().size(), 1);
        QCOMPARE(responder.texts().constFirst(), text);
        if (text != msg_noupdates())
            QVERIFY(!responder.shown.constFirst().explanation.isEmpty());
        // Both checks answered: no reply of this row reaches the next one.
        QTRY_VERIFY(qApp->findChildren<HttpClient *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
        // Points the service back at the fake server, which the "closed" row changed.
        writeServiceIni();
    }

    void download_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("host"); // the package's host ("" = the update service's)
        QTest::addColumn<qint64>("offeredSize");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("complete") << "/files/pkg.dmg"
                                  << "" << qint64(150000) << true;
        QTest::newRow("from a download host") << "/files/pkg.dmg"
                                              << "localhost" << qint64(150000) << true;
        QTest::newRow("404") << "/files/missing.dmg"
                             << "" << qint64(150000) << false;
        QTest::newRow("short body") << "/files/short.dmg"
                                    << "" << qint64(150000) << false;
        // The server sends all 150000 bytes but 150001 was offered, so the length check fails.
        QTest::newRow("wrong length") << "/files/pkg.dmg"
                                      << "" << qint64(150001) << false;
    }
    void download()
    {
        QFETCH(QString, path);
        QFETCH(QString, host);
        QFETCH(qint64, offeredSize);
        QFETCH(bool, succeeds);
        QVERIFY(QDir().mkpath(updatesFolder()));
        // The log and an earlier package of the same name are written first, so a failed download
        // can be checked to leave both untouched.
        writeFile(logPath(), "false\nold.dmg ||| d ||| 1 ||| 0.1 ||| 1\n");
        const QString file = updatesFolder() + "/vorna_pkg1_osx-sk.dmg";
        writeFile(file, "the earlier package"); // an earlier download of the same name
        state().updt_checkautomaticaly = false;
        QString rec = record("pkg1", "9.9.9/3", offeredSize, path);
        if (!host.isEmpty())
            rec.replace("127.0.0.1", host);
        state().uwlb_lines = {rec};
        Dialogs::ScriptedResponder r;
        r.pushButton(Dialogs::Cancel); // Close in the downloaded-updates dialog
        update_2showdownload();
        QPointer<updatewin> w = updatewin::existing();
        QVERIFY(w);
        QVERIFY(w->PushButton1->isDefault());
        // PushButton1 is the default button, so Return starts the download.
        QTest::keyClick(w, Qt::Key_Return); // Return = Download
        // While downloading, the window takes its progress height of 156 and disables the Download
        // button.
        QCOMPARE(w->height(), 156);
        QVERIFY(!w->PushButton1->isEnabled());
        QCOMPARE(w->StaticText2->text(), QString("Downloading 1 of 1 files"));
        QTRY_VERIFY_WITH_TIMEOUT(!r.texts().isEmpty(), 5000);
        QTRY_VERIFY(!w); // closed either way
        // Nothing is left beside the package.
        QCOMPARE(QDir(updatesFolder()).entryList(QDir::Files, QDir::Name),
                 (QStringList{"updates.log", "vorna_pkg1_osx-sk.dmg"}));
        if (succeeds) {
            QCOMPARE(r.texts(), QStringList{msg_downloaded_tit()});
            // The dialog's buttons come in this order; the scripted Cancel answers it as Close.
            QCOMPARE(r.shown.first().buttons, (QStringList{"Extract Now and Quit", "Close", "Show Files"}));
            QCOMPARE(r.shown.first().icon, Dialogs::Icon::Caution);
            QCOMPARE(r.shown.first().modality, Qt::WindowModal);
            QVERIFY(readAll(file) == m_package);
            QCOMPARE(state().downloaded_logline.size(), 1);
            QVERIFY(state().downloaded_logline.first().startsWith("pkg.dmg ||| "));
            QVERIFY(state().downloaded_logline.first().endsWith(" ||| 150000 ||| 9.9.9 ||| 3"));
            // On success the log keeps its "false" flag line and its package lines are replaced by
            // the one new line.
            QCOMPARE(readAll(logPath()), "false\n" + state().downloaded_logline.first().toUtf8() + "\n");
            QVERIFY(state().downloadedfiles.isEmpty());
        } else {
            QCOMPARE(r.texts(), QStringList{updatewin::updaterError()});
            QCOMPARE(readAll(file), QByteArray("the earlier package"));
            QVERIFY(state().downloaded_logline.isEmpty());
            QCOMPARE(readAll(logPath()), QByteArray("false\nold.dmg ||| d ||| 1 ||| 0.1 ||| 1\n"));
        }
    }

    // While a package arrives (and so when the program is killed then), the
    // earlier package of the same name is whole under its name and the new
    // bytes are elsewhere; the next check does not count a cut package.
    void downloadInFlight()
    {
        QTcpServer server; // sends half the package, then nothing
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray asked;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *c = server.nextPendingConnection();
            QObject::connect(c, &QTcpSocket::readyRead, c, [&, c] {
                asked += c->readAll();
                // Waits for the end of the request headers before answering, since readyRead may
                // deliver the request in pieces.
                if (!asked.contains("\r\n\r\n"))
                    return;
                c->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_package.size()) + "\r\n\r\n");
                c->write(m_package.left(m_package.size() / 2));
            });
        });
        QVERIFY(QDir().mkpath(updatesFolder()));
        const QString file = updatesFolder() + "/vorna_pkg1_osx-sk.dmg";
        writeFile(file, "the earlier package");
        state().uwlb_lines = {QStringList{"pkg1", "x", QString("http://127.0.0.1:%1/p.dmg").arg(server.serverPort()),
                                          "9.9.9/3", QString::number(m_package.size())}
                                  .join(" --- ")};
        Dialogs::ScriptedResponder r;
        update_2showdownload();
        QPointer<updatewin> w = updatewin::existing();
        QVERIFY(w);
        w->PushButton1->click();
        // Sums the sizes of every file except the log and the package, which is where the arriving
        // bytes must be.
        auto received = [&] {
            qint64 n = 0;
            for (const QFileInfo &i : QDir(updatesFolder()).entryInfoList(QDir::Files))
                if (i.fileName() != "updates.log" && i.fileName() != "vorna_pkg1_osx-sk.dmg")
                    n += i.size();
            return n;
        };
        QTRY_COMPARE(received(), m_package.size() / 2);
        QCOMPARE(readAll(file), QByteArray("the earlier package"));
        w->close();
        QTRY_VERIFY(!w);
        // Closing mid-download removes the partial bytes. No log has been written, since this path
        // ran without a check.
        QCOMPARE(QDir(updatesFolder()).entryList(QDir::Files, QDir::Name), QStringList{"vorna_pkg1_osx-sk.dmg"});
        QCOMPARE(readAll(file), QByteArray("the earlier package"));
        QVERIFY(r.texts().isEmpty());

        // A package line whose file is shorter than the line says (a download
        // cut off by an earlier version of the program) is offered again.
        resetState();
        writeFile(file, m_package.left(1000));
        // The log says 150000 bytes but the file holds 1000, so the package is offered rather than
        // reported downloaded.
        writeFile(logPath(), "true\np.dmg ||| 2008-05-01 10:20:30 ||| 150000 ||| 9.9.9 ||| 3\n");
        m_server.setHandler([this](const WebRequest &req) -> std::optional<WebReply> {
            if (req.method == "POST")
                return WebReply::page(record("pkg1", "9.9.9/3", 150000).toUtf8());
            return std::nullopt;
        });
        update_1getsend(true);
        QTRY_VERIFY(updatewin::existing());
        QVERIFY(r.texts().isEmpty());
    }

    // An offer with a long name shows its texts whole in the window's own
    // size; the news page keeps its lower edge.
    void longOfferShownWhole()
    {
        // The id and the version field are long enough to overflow the window's labels unless they
        // wrap.
        const QString id = QString("very-long-package-name-").repeated(5) + "2";
        state().uwlb_lines = {
            QStringList{id, "x", "http://h/p.dmg", "9.9.9-release-candidate-with-a-long-name/3", "150000"}.join(
                " --- ")};
        Dialogs::ScriptedResponder r;
        update_2showdownload();
        updatewin *w = updatewin::existing();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), QSize(450, 350));
        QCOMPARE(WindowLayout::clippedLabels(w), QStringList());
        QVERIFY(w->StaticText2->geometry().top() > w->StaticText1->geometry().bottom());
        QVERIFY(w->HTMLViewer1->geometry().top() > w->StaticText2->geometry().bottom());
        // QRect::bottom is top + height - 1, so the news page ends at 265: it starts at 64 and is
        // 202 high, whatever the labels above it need.
        QCOMPARE(w->HTMLViewer1->geometry().bottom(), 64 + 202 - 1);
    }

    void progressTexts()
    {
        state().uwlb_lines = {record("pkg1", "9.9.9/3", 150000)};
        Dialogs::ScriptedResponder r;
        update_2showdownload();
        updatewin *w = updatewin::existing();
        QVERIFY(w);
        // 524288 of 1572864 bytes is 512.00 KB of 1.50 MB, with the bar in raw bytes.
        w->HTTPSocket1_ReceiveProgress(524288, 1572864);
        QCOMPARE(w->StaticText3->text(), QString("Downloaded 512.00 KB of 1.50 MB"));
        QCOMPARE(w->ProgressBar1->maximum(), 1572864);
        QCOMPARE(w->ProgressBar1->value(), 524288);
        w->HTTPSocket1_ReceiveProgress(800, 1000);
        QCOMPARE(w->StaticText3->text(), QString("Downloaded 800 bytes of 1000 bytes"));
        // A total of -1 sets the bar's maximum to 0, the busy bar.
        w->HTTPSocket1_ReceiveProgress(800, -1);
        QCOMPARE(w->ProgressBar1->maximum(), 0); // unknown total: no percentage
        // 3 GiB of 5 GiB do not fit an int, so the bar's values must be scaled, yet still show
        // partial progress between 0 and the maximum.
        w->HTTPSocket1_ReceiveProgress(qint64(3) << 30, qint64(5) << 30);
        QVERIFY(w->ProgressBar1->value() > 0 && w->ProgressBar1->value() < w->ProgressBar1->maximum());
        QTest::keyClick(w, Qt::Key_Escape); // Escape = Close
        QTRY_VERIFY(!updatewin::existing());
        QVERIFY(r.texts().isEmpty());
    }

    // The offer's focus lies in the news page when the window opens, and
    // there after a click into the page: Escape still closes the window, and
    // nothing is downloaded.
    void escapeClosesWithNewsFocused_data()
    {
        QTest::addColumn<bool>("clickIntoPage");
        QTest::newRow("as opened") << false;
        QTest::newRow("after a click into the page") << true;
    }
    void escapeClosesWithNewsFocused()
    {
        QFETCH(bool, clickIntoPage);
        state().uwlb_lines = {record("pkg1", "9.9.9/3", 150000)};
        Dialogs::ScriptedResponder r;
        update_2showdownload();
        QPointer<updatewin> w = updatewin::existing();
        QVERIFY(w);
        // The focus check waits for the news page to finish loading, since the page's focus proxy
        // takes focus only then.
        QSignalSpy loaded(w->HTMLViewer1, &HtmlViewer::loadFinished);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(loaded.wait());
        QWidget *page = w->HTMLViewer1->focusProxy();
        QVERIFY(page);
        if (clickIntoPage)
            QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(page->hasFocus()
                    || (QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget())));
        // The key goes to the window handle, so it passes through the focused page as a real key
        // press would.
        QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!w);
        QVERIFY(r.texts().isEmpty());
        // Escape only closed the window; the package address was never requested.
        QVERIFY(requestsTo("/files/pkg.dmg").isEmpty());
    }

    void closedMidDownload()
    {
        // The slow address never answers, so the download stays pending until the window closes.
        m_server.setFileReply("/files/slow.dmg", WebReply::silence());
        state().uwlb_lines = {record("pkg1", "9.9.9/3", 150000, "/files/slow.dmg")};
        Dialogs::ScriptedResponder r;
        update_2showdownload();
        QPointer<updatewin> w = updatewin::existing();
        w->PushButton1->click();
        auto asked = [this] {
            for (const WebRequest &req : m_server.requests())
                if (req.path == "/files/slow.dmg")
                    return true;
            return false;
        };
        QTRY_VERIFY(asked());
        w->close();
        QTRY_VERIFY(!w);
        // Closing the window removes everything the cut-off download created, and no log has been
        // written yet.
        QCOMPARE(QDir(updatesFolder()).entryList(QDir::Files), QStringList());
        // Whatever the cut-off download could still say would come before
        // the answer to a later check.
        menuCheckRoundTrip(r);
        QVERIFY(state().downloaded_logline.isEmpty());
        // After the barrier the cut-off download has written no log line. The only file left is
        // the log written by the menu check.
        QCOMPARE(QDir(updatesFolder()).entryList(QDir::Files), QStringList{"updates.log"});
    }

    // An offer never comes up over a question waiting for the user (an
    // editor's "Save changes?"): it waits until the question is answered.
    // Once Quit has begun, nothing is offered at all.
    void offerHeldBack_data()
    {
        QTest::addColumn<bool>("quitting");
        QTest::addColumn<bool>("questionOpen");
        QTest::addColumn<bool>("offeredAfter");
        QTest::newRow("question open") << false << true << true;
        QTest::newRow("quitting") << true << false << false;
        QTest::newRow("quitting, question open") << true << true << false;
    }
    void offerHeldBack()
    {
        QFETCH(bool, quitting);
        QFETCH(bool, questionOpen);
        QFETCH(bool, offeredAfter);
        // The reply of an automatic check that offers a newer package.
        HttpResult offer;
        offer.status = 200;
        offer.body = record("pkg1", "9.9.9/3", 150000).toUtf8();
        // Delivers the offering reply while the question waits and records whether a window
        // appeared then. It answers every request with Cancel.
        struct Responder final : Dialogs::Responder {
            HttpResult reply;
            bool offeredDuring = false;
            QStringList texts;
            Dialogs::Response respond(const Dialogs::Request &req) override
            {
                texts.append(req.text);
                if (req.kind == Dialogs::Kind::Question) {
                    // The reply arrives while the question waits for the user.
                    updateReplyReceived(reply);
                    // Flushes posted events, so a window that would be opened by a queued call is
                    // seen at once.
                    QCoreApplication::sendPostedEvents();
                    offeredDuring = updatewin::existing() != nullptr;
                }
                Dialogs::Response cancel;
                cancel.button = Dialogs::Cancel;
                return cancel;
            }
        } r;
        r.reply = offer;
        Dialogs::setResponder(&r);
        // Runs whatever the outcome: removes the responder and, once quitting has begun, replaces
        // the App with a fresh one that has the same language for later tests.
        const auto restore = qScopeGuard([this] {
            Dialogs::setResponder(nullptr);
            if (m_app->quitRequested()) {
                delete m_app;
                m_app = new App;
                m_app->xs_sellang = "sk";
            }
        });
        if (quitting) {
            m_app->requestQuit();
            QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall); // the queued quit: not for the test run
        }
        if (questionOpen)
            Dialogs::question(nullptr, "Save changes?", QString(), "Save", "Cancel", "Don't Save");
        else
            updateReplyReceived(offer);
        QVERIFY(!r.offeredDuring);
        if (offeredAfter)
            QTRY_VERIFY(updatewin::existing());
        // Flushes the remaining posted events, so a late offer would be caught before the final
        // count of windows.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(updatewin::existing() != nullptr, offeredAfter);
        QCOMPARE(r.texts, questionOpen ? QStringList{"Save changes?"} : QStringList());
    }

    // Runs three scripted answers to the downloaded-updates dialog against one already-downloaded
    // package.
    void showFilesAndQuit()
    {
        // Answers questions from a list, fails to open things in the system,
        // and may deliver a second update reply while the dialog is open.
        struct Responder final : Dialogs::Responder {
            QList<int> buttons;
            bool openWorks = false;
            bool reenter = false;
            QStringList texts;
            QList<QUrl> opened;
            Dialogs::Response respond(const Dialogs::Request &req) override
            {
                Dialogs::Response resp;
                if (req.kind == Dialogs::Kind::OpenInSystem) {
                    opened.append(req.url);
                    resp.ok = openWorks;
                    return resp;
                }
                texts.append(req.text);
                if (req.kind == Dialogs::Kind::Question) {
                    if (reenter) {
                        HttpResult again;
                        again.status = 200;
                        // The second reply repeats the current first record, so it would lead to
                        // the same dialog again.
                        again.body = state().uwlb_lines.first().toUtf8();
                        updateReplyReceived(again);
                    }
                    resp.button = buttons.isEmpty() ? Dialogs::Cancel : buttons.takeFirst();
                }
                return resp;
            }
        } r;
        Dialogs::setResponder(&r);
        auto offerAlreadyDownloaded = [this] {
            // The logged line matches the offer's length, version and build, and the package file
            // has that length, so the evaluation shows the downloaded-updates dialog.
            state().lastupdate = QString("x.dmg ||| d ||| 150000 ||| 9.9.9 ||| 3").split(" ||| ");
            QVERIFY(QDir().mkpath(updatesFolder()));
            writeFile(updatesFolder() + "/vorna_pkg1_osx-sk.dmg", m_package);
            state().uwlb_lines = {record("pkg1", "9.9.9/3", 150000)};
        };

        // Show Files: the updates folder is asked for; a failure is reported.
        offerAlreadyDownloaded();
        // Alternate is Show Files.
        r.buttons = {Dialogs::Alternate};
        update_2showdownload();
        // The failed open adds its own error message after the dialog's text.
        QCOMPARE(r.texts, (QStringList{msg_downloaded_tit(), "The AppleEvent could not be sent."}));
        QCOMPARE(r.opened, QList<QUrl>{QUrl::fromLocalFile(updatesFolder())});
        QVERIFY(!m_app->quitRequested());

        // A second reply while the dialog is open opens no second dialog.
        r.texts.clear();
        r.reenter = true;
        update_2showdownload();
        // Only one dialog text appears, so the reply arriving during the question opened no second
        // dialog.
        QCOMPARE(r.texts, QStringList{msg_downloaded_tit()});
        r.reenter = false;

        // Extract Now and Quit: the folder is shown (no package is run) and the
        // program quits the normal way.
        r.texts.clear();
        r.opened.clear();
        r.openWorks = true;
        // Default is Extract Now and Quit: with the open now working, it shows the updates folder
        // and requests quit.
        r.buttons = {Dialogs::Default};
        update_2showdownload();
        QCOMPARE(r.opened, QList<QUrl>{QUrl::fromLocalFile(updatesFolder())});
        QVERIFY(m_app->quitRequested());
        Dialogs::setResponder(nullptr);
    }
};

// Full application main, since the update window and its news page need widgets.
QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
