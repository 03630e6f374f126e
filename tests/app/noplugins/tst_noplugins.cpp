/*
 * Runs the program's real objects with no plugins folder beside the test binary and checks how two
 * features cope without their plugins. Each test builds its own temporary app folder, points
 * Platform::setAppFolder at it, and creates a ScriptedResponder before App and Shell, so that the
 * dialog texts raised during the test can be read back from it. cleanup closes the top-level
 * windows between tests.
 */
#include "app.h"
#include "appdatawriter.h"
#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "htmlviewer.h"
#include "menu.h"
#include "servicevalues.h"
#include "shell.h"
#include "splashwindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

// A program whose plugins folder lacks its plugins still runs: a viewer says
// in its place that pages cannot be shown, and connection data that cannot
// be read is told before the start-up refuses to go on without it.
class TestNoPlugins : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Both tests rely on the plugins being absent, so the run stops here if a plugins folder
        // sits beside the binary.
        QVERIFY2(!QFile::exists(QCoreApplication::applicationDirPath() + "/plugins"),
                 "this test runs without the plugins folder beside it");
    }

    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        // Windows closed with delete-on-close set are removed through deferred deletes, and
        // flushing them here keeps one test's splash window from lasting into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void aboutWindowTellsThePageViewerIsMissing()
    {
        QTemporaryDir dir;
        // A page is put in place so that the only thing the about window can lack is the viewer,
        // not its page file.
        QVERIFY(QDir(dir.path()).mkpath("resources/about"));
        QFile page(dir.filePath("resources/about/about.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body>About</body></html>");
        page.close();
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        // The menu handlers must be registered before dispatch, or the "AppleAbout" dispatch below
        // has no handler to find.
        app._ApplicationAddMenuHandlers();
        Shell shell(app);

        QVERIFY(Menu::instance().dispatch(QStringLiteral("AppleAbout")));
        QVERIFY(splash::isOpen());
        HtmlViewer *viewer = splash::instance()->HTMLViewer1;
        QVERIFY(!viewer->hasEngine());
        auto *missing = viewer->findChild<QLabel *>(QStringLiteral("missingEngine"));
        QVERIFY(missing);
        QVERIFY2(missing->text().startsWith("Pages cannot be shown: the page viewer is missing.\n"),
                 qPrintable(missing->text()));
        QVERIFY2(missing->text().contains("vorna_viewers"), qPrintable(missing->text())); // where it was looked for
        QVERIFY(missing->isVisibleTo(splash::instance()));
        // With no engine, the viewer keeps an empty URL.
        QCOMPARE(viewer->url(), QUrl());
        // What the window asks of its viewer does nothing harmful.
        viewer->setHtml("<p>x</p>");
        viewer->stop();
        // The missing viewer is told only inside the window, so no dialog is expected.
        QVERIFY(dialogs.shown.isEmpty());
    }

    void startUpTellsTheConnectionDataCannotBeRead()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        QString error;
        QVERIFY2(AppDataWriter::writeConnectionData(dir.filePath("resources/settings/appdata.db"),
                                                    "http://mysite.vorna.example/galeria/functions/", "ftpuser",
                                                    "ftppass", ServiceValues::defaults(), &error),
                 qPrintable(error));
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        Shell shell(app);
        // Event_Open runs the start-up, and the responder records two texts in order: the
        // unreadable-data message, then the quit notice.
        app.Event_Open();
        const QStringList texts = dialogs.texts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts.at(0).startsWith("The connection data cannot be read: its reader is missing.\n"),
                 qPrintable(texts.at(0)));
        QVERIFY2(texts.at(0).contains("vorna_appdata"), qPrintable(texts.at(0)));
        QCOMPARE(texts.at(1), QString("No Vorna connection - application will quit now."));
        QVERIFY(app.quitRequested());
        // The connection data was never read, so the address stays empty even though the written
        // file held one.
        QCOMPARE(app.xs_adresa, QString());
    }
};

QTEST_MAIN(TestNoPlugins)
#include "tst_noplugins.moc"
