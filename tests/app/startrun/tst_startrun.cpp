// The start-up as the executable runs it (Shell::run) with the site's
// connection data present: the start splash comes first, the connection
// data are read behind it, and then the articles list works with the site
// they name, or the user is told what is wrong with them over the splash.
#include "app.h"
#include "appdatawriter.h"
#include "appfolder.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "fakewebcontentserver.h"
#include "menu.h"
#include "programrun.h"
#include "serverprotocol.h"
#include "servicevalues.h"
#include "shell.h"
#include "splashwindows.h"
#include "testfiles.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <QWindow>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kQuit = QStringLiteral("No Vorna connection - application will quit now.");
const QString kLogin = QStringLiteral("jana");
const QString kDigest = QString::fromLatin1(QCryptographicHash::hash("tajne", QCryptographicHash::Md5).toHex());

using TestFiles::writeFile;

// An application folder as a user has it: the shipped resources, a site on
// this machine (service.ini) and a complete account.
void prepareFolder(const QString &folder)
{
    TestFiles::copyResources(folder);
    QFile::remove(folder + "/resources/settings/appdata.db");
    writeFile(folder + "/resources/settings/service.ini", "[vendor]\ndomain = 127.0.0.1\n");
    writeFile(folder + "/resources/settings/settings.txt",
              (QStringList{"Jana", kLogin, kDigest, folder + "/articles", "sk", "sk", "0", "400"}.join('\n') + '\n')
                  .toUtf8());
}

// The settings file as the run left it: all fourteen lines written back.
QList<QByteArray> settingsWrittenBack(const QString &folder)
{
    QFile settings(folder + "/resources/settings/settings.txt");
    if (!settings.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = settings.readAll().split('\n');
    return lines.size() >= 14 ? lines : QList<QByteArray>();
}

// A loopback port that is free now, for a site whose address must be in
// the connection data before the program (and its server) start.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// What the user was shown, with the window each box stood on at that moment.
struct Shown {
    QString text;
    QString window;
    bool listOpen = false;
};

class Recorder final : public Dialogs::Responder
{
public:
    Recorder() { Dialogs::setResponder(this); }
    ~Recorder() override { Dialogs::setResponder(nullptr); }
    Dialogs::Response respond(const Dialogs::Request &r) override
    {
        if (r.kind == Dialogs::Kind::Beep) {
            ++beeps;
        } else if (r.kind == Dialogs::Kind::Message) {
            shown.append({r.text, r.parent && r.parent->isVisible() ? r.parent->objectName() : QString(),
                          articleslist_window::existing() != nullptr});
        } else {
            qFatal("unexpected question: %s", qPrintable(r.text));
        }
        return Dialogs::Response();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << s.text;
        return out;
    }
    QList<Shown> shown;
    int beeps = 0;
};

using ProgramRun::runProgram;

// The windows a run shows, by name, in the order they first show.
class WindowsShown final : public QObject
{
public:
    void watch() { qApp->installEventFilter(this); }
    QStringList names;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()
            && !names.contains(watched->objectName()))
            names << watched->objectName();
        return false;
    }
};

// The system asks the program to open an article as soon as its start
// splash shows (as when the program was started by opening that article).
class OpenDocumentAtTheSplash final : public QObject
{
public:
    explicit OpenDocumentAtTheSplash(const QString &path)
        : m_path(path)
    { }
    void watch() { qApp->installEventFilter(this); }
    bool opened = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !opened && watched->objectName() == "zerosplash") {
            opened = true;
            QCoreApplication::postEvent(qApp, new QFileOpenEvent(m_path));
        }
        return false;
    }

private:
    QString m_path;
};

} // namespace

class TestStartRun : public QObject
{
    Q_OBJECT
private slots:
    // Connection data that cannot be used are told over the start splash,
    // which the user already sees; the run then ends without the articles list.
    void badConnectionDataToldOverTheSplash_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("messages");
        // The system asked the program to open an article at its start: the
        // article's window is the active one when the boxes come. (One such
        // row: the article's page view does not outlive a run's application.)
        QTest::addColumn<bool>("articleOpened");
        QTest::newRow("not a database") << "not a database" << QStringList{kQuit} << false;
        QTest::newRow("no address table") << "no adb" << QStringList{"stopar.nil", kQuit} << false;
        QTest::newRow("a row that is no number") << "text row" << QStringList{"stopar", kQuit} << false;
        QTest::newRow("no address table, an article opened") << "no adb" << QStringList{"stopar.nil", kQuit} << true;
    }
    void badConnectionDataToldOverTheSplash()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, messages);
        QFETCH(bool, articleOpened);
        QTemporaryDir dir;
        prepareFolder(dir.path());
        QVERIFY(QDir().mkpath(dir.path() + "/articles/Holiday"));
        const QString data = dir.path() + "/resources/settings/appdata.db";
        const ServiceValues values = ServiceValues::fromFile(dir.path() + "/resources/settings/service.ini");
        const QList<QVariant> account = AppDataWriter::asVariants(
            AppDataWriter::rowsFor(AppDataWriter::scramble("ftpuser" + values.accountSeparator + "ftppass", values)));
        QString error;
        if (fixture == "not a database")
            writeFile(data, "not a database");
        else if (fixture == "no adb")
            QVERIFY2(AppDataWriter::writeDatabase(data, values.dataKeyText(), {{"adc", account}}, &error),
                     qPrintable(error));
        else
            QVERIFY2(AppDataWriter::writeDatabase(data, values.dataKeyText(),
                                                  {{"adb", {QVariant(QStringLiteral("x"))}}, {"adc", account}}, &error),
                     qPrintable(error));
        Platform::setAppFolder(dir.path());
        Recorder dialogs;
        OpenDocumentAtTheSplash system(dir.path() + "/articles/Holiday");

        QCOMPARE(runProgram([&] {
                     if (articleOpened)
                         system.watch();
                 }),
                 0);
        QCOMPARE(system.opened, articleOpened);
        QCOMPARE(dialogs.texts(), messages);
        QVERIFY(dialogs.beeps > 0);
        for (const Shown &s : dialogs.shown) {
            QCOMPARE(s.window, QString("zerosplash"));
            QVERIFY(!s.listOpen);
        }
        // The quit wrote back the settings that were read (all fourteen lines
        // now), not the initial values.
        const QList<QByteArray> lines = settingsWrittenBack(dir.path());
        QVERIFY2(!lines.isEmpty(), "the settings were not written back whole");
        QCOMPARE(lines.value(1), kLogin.toUtf8());
    }

    // Connection data that the program cannot use, told in real boxes: each
    // box stays until the user answers it, also when the splash's two
    // seconds run out meanwhile, and the run then ends by itself, writing the
    // settings back.
    void boxesOverTheSplashOutliveItsTimer_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("empty file") << "empty" << QStringList{"stopar.nil", "stopar.nil2", kQuit};
        QTest::newRow("random bytes") << "random" << QStringList{kQuit};
        QTest::newRow("written with another key") << "other key" << QStringList{kQuit};
    }
    void boxesOverTheSplashOutliveItsTimer()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, messages);
        QTemporaryDir dir;
        prepareFolder(dir.path());
        const QString data = dir.path() + "/resources/settings/appdata.db";
        const ServiceValues values = ServiceValues::fromFile(dir.path() + "/resources/settings/service.ini");
        if (fixture == "empty") {
            writeFile(data, QByteArray());
        } else if (fixture == "random") {
            QList<quint32> words(768);
            QRandomGenerator(45).fillRange(words.data(), words.size());
            writeFile(data, QByteArray(reinterpret_cast<const char *>(words.constData()), 3072));
        } else {
            ServiceValues other = values;
            other.dataKey = values.dataKey + 1;
            QString error;
            QVERIFY2(AppDataWriter::writeConnectionData(data, "http://site.127.0.0.1/x/", "ftpuser", "ftppass", other,
                                                        &error),
                     qPrintable(error));
        }
        Platform::setAppFolder(dir.path());
        ProgramRun::BoxesLeftOpen user;
        WindowsShown windows;

        const int status = runProgram([&] {
            user.watch();
            windows.watch();
        });
        QCOMPARE(status, 0);
        QCOMPARE(user.texts(), messages);
        QVERIFY(user.splashTimerFired);
        QVERIFY(user.splashTimerAsDesigned);
        for (const ProgramRun::BoxesLeftOpen::Box &b : std::as_const(user.boxes)) {
            QVERIFY2(b.outlivedSplashTimer, qPrintable(b.text));
            QCOMPARE(b.window, QString("zerosplash"));
        }
        QVERIFY(!windows.names.contains("articleslist_window"));
        const QList<QByteArray> lines = settingsWrittenBack(dir.path());
        QVERIFY2(!lines.isEmpty(), "the settings were not written back whole");
        QCOMPARE(lines.value(1), kLogin.toUtf8());
    }

    // The user leaves during the splash, also while it waits for the
    // connection data after the two seconds: Quit or its close box end the
    // run, without the articles list, and the settings are written back.
    void leavingDuringTheSplashEndsTheRun_data()
    {
        QTest::addColumn<bool>("quitKey");    // Ctrl+Q, else the window system's close
        QTest::addColumn<bool>("afterTimer"); // the two seconds are over, the data still read
        QTest::newRow("Ctrl+Q") << true << false;
        QTest::newRow("close box") << false << false;
        QTest::newRow("Ctrl+Q while the connection data are read") << true << true;
        QTest::newRow("close box while the connection data are read") << false << true;
    }
    void leavingDuringTheSplashEndsTheRun()
    {
        QFETCH(bool, quitKey);
        QFETCH(bool, afterTimer);
        QTemporaryDir dir;
        prepareFolder(dir.path());
        QString error;
        QVERIFY2(AppDataWriter::writeConnectionData(dir.path() + "/resources/settings/appdata.db",
                                                    "http://site.127.0.0.1/x/", "ftpuser", "ftppass",
                                                    ServiceValues::fromFile(dir.path()
                                                                            + "/resources/settings/service.ini"),
                                                    &error),
                 qPrintable(error));
        writeFile(dir.path() + "/resources/settings/settings.txt", "Jana\njana\n");
        Platform::setAppFolder(dir.path());
        Recorder dialogs;
        WindowsShown windows;
        bool splashShownAfterTimer = false, quitAsked = false;

        const int status = runProgram([&] {
            windows.watch();
            // Right after the start-up, while the connection data are read.
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    zerosplash *splash = zerosplash::existing();
                    QVERIFY(splash && App::instance().readingConnectionData());
                    if (afterTimer) {
                        QVERIFY(QMetaObject::invokeMethod(splash->Timer1, "timeout"));
                        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                        // Something stays on screen until the list shows.
                        splashShownAfterTimer = zerosplash::existing() && splash->isVisible();
                        if (!splashShownAfterTimer) {
                            QCoreApplication::exit(3);
                            return;
                        }
                    }
                    if (quitKey) {
                        QApplication::setActiveWindow(splash); // the window system gives the splash the keys
                        QTest::keyClick(splash, Qt::Key_Q, Qt::ControlModifier);
                    } else {
                        splash->windowHandle()->close();
                    }
                    quitAsked = App::instance().quitRequested();
                    if (!quitAsked)
                        QCoreApplication::exit(3);
                },
                Qt::QueuedConnection);
        });
        QCOMPARE(splashShownAfterTimer, afterTimer);
        QVERIFY(quitAsked);
        QCOMPARE(status, 0);
        QCOMPARE(windows.names, QStringList{"zerosplash"});
        QCOMPARE(dialogs.texts(), QStringList());
        const QList<QByteArray> lines = settingsWrittenBack(dir.path());
        QVERIFY2(!lines.isEmpty(), "the settings were not written back whole");
        QCOMPARE(lines.value(0), QByteArray("Jana"));
    }

    // A set-up start: the splash is the first window; after it the articles
    // list talks to the site that the connection data name, with the account.
    // What the list's first listing has to say (a new article whose save was
    // interrupted waits in a hidden folder, its name held by the user's own
    // folder) stands on the splash, the window the user sees then, and says
    // how to get the article back.
    void splashFirstThenTheSiteOfTheConnectionData_data()
    {
        QTest::addColumn<bool>("early"); // the splash ends before the connection data are read
        QTest::newRow("two seconds on a painted splash") << false;
        // The list waits for the site's address rather than open without it.
        QTest::newRow("splash ended before the connection data are read") << true;
    }
    void splashFirstThenTheSiteOfTheConnectionData()
    {
        QFETCH(bool, early);
        QTemporaryDir dir;
        prepareFolder(dir.path());
        const quint16 port = freePort();
        QVERIFY(port);
        const QString address = QStringLiteral("http://127.0.0.1:%1/x/server.php").arg(port);
        QString error;
        QVERIFY2(AppDataWriter::writeConnectionData(dir.path() + "/resources/settings/appdata.db", address, "ftpuser",
                                                    "ftppass",
                                                    ServiceValues::fromFile(dir.path()
                                                                            + "/resources/settings/service.ini"),
                                                    &error),
                 qPrintable(error));
        writeFile(dir.path() + "/articles/.newart.saving.waiting/preview-sk.html", "<html></html>");
        writeFile(dir.path() + "/articles/.newart.saving.waiting/.claim", "complete");
        writeFile(dir.path() + "/articles/newart/notes.txt", "my notes");
        Platform::setAppFolder(dir.path());
        Recorder dialogs;
        QStringList asked, violations;
        QString countLine, user;

        const int status = runProgram([&] {
            FakeWebContentServer server;
            server.setEndpointPath("/x/server.php");
            server.setAccount(kLogin, kDigest);
            server.setHandler([&server](const WebRequest &r) -> std::optional<WebReply> {
                const QString a = r.action();
                const QString tag = ServerActions::replyTag(a);
                if (a == "sa_set_poslimijazyky")
                    return server.reply(tag, "", "sk");
                if (a == "sa_set_mojerubrikylist")
                    return server.reply(tag, "2", "Sport__>>Ski");
                if (a == "sa_set_sirkacontpics" || a == "sa_set_najviacznakovuvodu")
                    return server.reply(tag, "", "400");
                if (a == "sa_set_povedzkolkomozem")
                    return server.reply(tag, "", "2048");
                if (a == "sa_set_ziskajclanky")
                    return server.reply(tag, "", QString(ServerSeparators::OnlineCount) + "0");
                return std::nullopt;
            });
            const auto quit = qScopeGuard([] { Menu::instance().item(QStringLiteral("filequit"))->trigger(); });
            QVERIFY(server.listen(QStringLiteral("127.0.0.1"), port));
            // The two seconds, without waiting them: at once after the
            // start-up's open event (queued behind it), or once the splash
            // is on screen.
            bool firedEarly = false, listBeforeData = false;
            const auto endSplash = [&] {
                zerosplash *splash = zerosplash::existing();
                QVERIFY(splash);
                QCOMPARE(splash->Timer1->interval(), 2000);
                QVERIFY(splash->Timer1->isActive());
                QVERIFY(QMetaObject::invokeMethod(splash->Timer1, "timeout"));
                listBeforeData = App::instance().xs_adresa.isEmpty() && articleslist_window::existing();
            };
            if (early) {
                QMetaObject::invokeMethod(
                    qApp,
                    [&] {
                        firedEarly = App::instance().readingConnectionData();
                        endSplash();
                    },
                    Qt::QueuedConnection);
            } else {
                QTRY_VERIFY(zerosplash::existing());
                QVERIFY(QTest::qWaitForWindowExposed(zerosplash::existing()));
                QVERIFY(!articleslist_window::existing());
                endSplash();
            }
            QTRY_VERIFY(articleslist_window::existing() && articleslist_window::existing()->isVisible());
            articleslist_window *list = articleslist_window::existing();
            const auto askedNow = [&server] {
                QStringList actions;
                for (const WebRequest &r : server.endpointPosts())
                    actions << r.action();
                return actions;
            };
            QTRY_VERIFY_WITH_TIMEOUT(askedNow().contains("sa_set_ziskajclanky") && !list->onlineRunActive(), 10000);
            asked = askedNow();
            violations = server.violations();
            countLine = list->pocetclankov->text();
            user = App::instance().xs_fmeno;
            QCOMPARE(firedEarly, early);
            QVERIFY(!listBeforeData);
        });
        QCOMPARE(status, 0);
        QVERIFY2(asked.contains("sa_set_ziskajclanky"), qPrintable(asked.join(' ')));
        QCOMPARE(violations, QStringList());
        QVERIFY2(countLine.contains("0(0)"), qPrintable(countLine));
        QCOMPARE(user, QString("ftpuser"));
        QCOMPARE(dialogs.texts().filter(kQuit), QStringList());
        // (every listing names the folder; the first comes before the list shows)
        const QString waiting = QDir::toNativeSeparators(dir.path() + "/articles/.newart.saving.waiting");
        QList<Shown> notices;
        for (const Shown &s : std::as_const(dialogs.shown))
            if (s.text.contains(waiting))
                notices << s;
        QVERIFY(!notices.isEmpty());
        for (const Shown &notice : std::as_const(notices)) {
            QVERIFY2(notice.text.contains("already holds other files")
                         && notice.text.contains("rename that folder or move it elsewhere"),
                     qPrintable(notice.text));
            QVERIFY2(!notice.window.isEmpty(), "a notice stood on a window the user does not see");
        }
        QCOMPARE(notices.first().window, QString("zerosplash"));
    }
};

QTEST_APPLESS_MAIN(TestStartRun)
#include "tst_startrun.moc"
