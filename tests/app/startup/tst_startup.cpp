#include "app.h"
#include "appdatawriter.h"
#include "appfolder.h"
#include "articlerowssource.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "ExampleWindow.h"
#include "menu.h"
#include "modulf.h"
#include "prefsw.h"
#include "sah_editfield.h"
#include "shell.h"
#include "splashwindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <QWindow>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void closeAllWindows()
{
    // a new article is marked modified from its opening: its close asks, answered "Don't Save"
    Dialogs::ScriptedResponder dontSave;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<ExampleWindow *>(w); e && e->isVisible() && e->p_zmenene)
            dontSave.pushButton(Dialogs::Alternate);
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { closeAllWindows(); }

    void folderChecks_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<bool>("settingsWritten");

        QTest::newRow("no resources") << QStringList{} << "Directory 'resources' missing.\nApplication will quit now."
                                      << true << false;
        QTest::newRow("no settings") << QStringList{"resources"}
                                     << "Directory 'resources/settings' missing.\nApplication will quit now." << true
                                     << false;
        QTest::newRow("complete, no connection data")
            << QStringList{"resources/settings"} << QString() << false << true;
    }

    void folderChecks()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, message);
        QFETCH(bool, quits);
        QFETCH(bool, settingsWritten);

        QTemporaryDir dir;
        for (const QString &f : folders)
            QVERIFY(QDir(dir.path()).mkpath(f));
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        {
            App app;
            Shell shell(app);
            app.Event_Open();
            QCOMPARE(app.quitRequested(), quits);
            QCOMPARE(dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
            QCOMPARE(zerosplash::isOpen(), !quits);
            if (!quits) {
                QCOMPARE(app.xs_picwidth, 400);
                QCOMPARE(app.xs_leadchars, 300);
                QCOMPARE(app.xs_clankyroot, dir.path() + "/articles");
                QVERIFY(!app.xs_obmedzitrubriky);
            }
            app.Event_Close();
        }
        QCOMPARE(QFile::exists(dir.path() + "/resources/settings/settings.txt"), settingsWritten);
        QCOMPARE(QFile::exists(dir.path() + "/resources/settings/rubriky.txt"), settingsWritten);
        QVERIFY(!QFile::exists(dir.path() + "/articles")); // nothing is created at start-up
    }

    void menuAfterStartup()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        Platform::setAppFolder(dir.path());
        App app;
        app._ApplicationAddMenuHandlers();
        Shell shell(app);
        Menu &m = Menu::instance();
        app.Event_Open();
        QCOMPARE(m.item("m_subor")->text(), QString("File"));
        QCOMPARE(m.item("AppleAbout")->text(), QString("About this application ..."));
        QCOMPARE(m.item("updateversion")->text(), QString("Stiahni novu verziu ..."));

        // No window in front: the application's own commands only.
        closeAllWindows();
        m.refreshEnabled();
        QStringList enabled;
        for (const QString &name : m.itemNames()) {
            QAction *a = m.item(name);
            if (a && !a->isSeparator() && a->isEnabled() && m.entry(name)->kind != Menu::Kind::Title)
                enabled << name;
        }
        enabled.sort();
        QStringList expected{"AppleAbout", "EditujNastavenia", "FileNoveokno",       "FileOtvorClanok",
                             "FileQuit",   "FileZavriokno",    "SuborZoznamClankov", "updateversion"};
        expected.sort();
        QCOMPARE(enabled, expected);

        // Choosing New Article through the menu opens an editor window.
        m.dispatch("filenoveokno");
        QCOMPARE(app.oknono, 1);
    }

    void loadsSyntaxDefinitionAndParagraphFormats()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/resources/templates/rpreview.css",
                  ".vornapformat_box { border: 1px solid; }\n.vornapformat_quote { font-style: italic; }\n");
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        Shell shell(app);
        app.Event_Open();
        QCOMPARE(app.vornapformaty, (QStringList{"box", "quote"}));
        QCOMPARE(ModulF::vornapformaty(), app.vornapformaty);
        QVERIFY(ModulF::myxmldef); // the built-in definition when the file is absent
        QVERIFY(dialogs.texts().isEmpty());
    }

    void settingsLineOverridesPictureWidth()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/resources/settings/settings.txt",
                  "Jana\njana\n0123456789abcdef0123456789abcdef\n/tmp/x\nsk/en\nsk\n0\n640\n\n\n\n\n\n250\n");
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        Shell shell(app);
        app.Event_Open();
        QCOMPARE(app.xs_picwidth, 640);
        QCOMPARE(app.xs_leadchars, 250);
        QCOMPARE(app.xs_fullname, QString("Jana"));
        QCOMPARE(app.xs_weblangs, (QStringList{"sk", "en"}));
        QCOMPARE(app.xs_clankyroot, QString("/tmp/x"));
        QVERIFY(dialogs.texts().isEmpty());
    }

    void connectionData_data()
    {
        QTest::addColumn<QString>("address"); // "" = a file that is no database at all
        QTest::addColumn<bool>("quits");
        QTest::addColumn<QStringList>("messages");
        const QString quit = "No Vorna connection - application will quit now.";
        QTest::newRow("vendor site") << "https://jana.vorna.example/galeria/" << false << QStringList{};
        QTest::newRow("domain in the path") << "http://elsewhere.example/x.vorna.example/" << true << QStringList{quit};
        QTest::newRow("look-alike host") << "http://jana.vorna.example.evil.test/" << true << QStringList{quit};
        QTest::newRow("not a database") << QString() << true << QStringList{quit};
    }

    // The connection data decides whether the run goes on; a foreign address
    // quits, but only after the settings were read, so the quit writes back
    // what was read and not the initial values.
    void connectionData()
    {
        QFETCH(QString, address);
        QFETCH(bool, quits);
        QFETCH(QStringList, messages);
        QTemporaryDir dir;
        writeFile(dir.path() + "/resources/settings/settings.txt", "Jana\njana\nabc\n/tmp/x\nsk\nsk\n0\n500\n");
        const QString db = dir.path() + "/resources/settings/appdata.db";
        if (address.isEmpty()) {
            writeFile(db, "not a database");
        } else {
            QString error;
            QVERIFY2(AppDataWriter::writeConnectionData(db, address, "ftpuser", "ftppass", ServiceValues::defaults(),
                                                        &error),
                     qPrintable(error));
        }
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        {
            App app;
            Shell shell(app);
            app.Event_Open();
            QCOMPARE(app.quitRequested(), quits);
            QCOMPARE(dialogs.texts(), messages);
            QCOMPARE(dialogs.beeps > 0, quits);
            if (!address.isEmpty()) {
                QCOMPARE(app.xs_adresa, address);
                QCOMPARE(app.xs_fmeno, QString("ftpuser"));
                QCOMPARE(app.xs_fheslo, QString("ftppass"));
            }
            QCOMPARE(app.xs_picwidth, 500); // the settings were read all the same
            app.Event_Close();
        }
        QFile f(dir.path() + "/resources/settings/settings.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("Jana"));
        QCOMPARE(lines.value(7), QByteArray("500"));
    }

    void splashLeadsOn_data()
    {
        QTest::addColumn<QString>("fullname");
        QTest::addColumn<bool>("withConnectionData");
        QTest::addColumn<bool>("firstRun");
        QTest::newRow("complete") << "Jana" << true << false;
        QTest::newRow("name of blanks") << "   " << true << true;
        QTest::newRow("no connection data") << "Jana" << false << true;
    }

    void splashLeadsOn()
    {
        QFETCH(QString, fullname);
        QFETCH(bool, withConnectionData);
        QFETCH(bool, firstRun);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        if (withConnectionData)
            writeFile(dir.path() + "/resources/settings/appdata.db", "x");
        Platform::setAppFolder(dir.path());
        App app;
        Shell shell(app);
        app.xs_fullname = fullname;
        app.xs_login = "jana";
        app.xs_heslo = "0123456789abcdef0123456789abcdef";
        app.xs_clankyroot = dir.path() + "/articles";

        zerosplash *s = zerosplash::instance();
        s->show();
        s->Timer1->start();
        QCOMPARE(s->Timer1->interval(), 2000);
        QVERIFY(s->Timer1->isSingleShot());
        QVERIFY(QMetaObject::invokeMethod(s->Timer1, "timeout")); // the two seconds, without waiting them
        QVERIFY(articleslist_window::isOpen());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!zerosplash::isOpen());
        QCOMPARE(prefsw::isOpen(), firstRun);
        if (firstRun) {
            QCOMPARE(prefsw::instance()->PagePanel1->currentIndex(), 0);
            QVERIFY(prefsw::instance()->budis->isHidden());
            QVERIFY(app.prefsoknootvorene());
        }
    }

    void splashClickEndsItOnce_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("click") << false;
        // A dialog's Escape would close it without leading on, leaving the
        // program running with no window at all.
        QTest::newRow("escape key") << true;
    }

    void splashClickEndsItOnce()
    {
        QFETCH(bool, escape);
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        App app;
        zerosplash *s = zerosplash::instance();
        s->show();
        s->Timer1->start();
        if (escape)
            QTest::keyClick(s, Qt::Key_Escape);
        else
            QTest::mouseClick(s, Qt::LeftButton);
        QVERIFY(articleslist_window::isOpen());
        QVERIFY(!s->Timer1->isActive());
        articleslist_window::instance()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!zerosplash::isOpen()); // its timer went with it: nothing more at the two-second mark
    }

    // The close box or Alt+F4 (the window system's close) leads on like a
    // click; without it the program ran on with no window at all.
    void splashClosedByTheWindowSystemLeadsOn_data()
    {
        QTest::addColumn<bool>("quitting");
        QTest::newRow("close box") << false;
        QTest::newRow("closed by the quit") << true; // (a foreign site's quit): no list then
    }
    void splashClosedByTheWindowSystemLeadsOn()
    {
        QFETCH(bool, quitting);
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        App app;
        Shell shell(app);
        zerosplash *s = zerosplash::instance();
        s->show();
        s->Timer1->start();
        QVERIFY(QTest::qWaitForWindowExposed(s));
        if (quitting)
            app.requestQuit();
        s->windowHandle()->close();
        QCOMPARE(articleslist_window::isOpen(), !quitting);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!zerosplash::isOpen());
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall); // the queued quit: not for the test run
    }

    // Windows without a menu bar still carry the menu's shortcuts: Close
    // Window closes the one in front, Quit quits.
    void shortcutsInWindowsWithoutMenuBar_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("preferences") << "prefsw";
        QTest::newRow("about") << "splash";
    }
    void shortcutsInWindowsWithoutMenuBar()
    {
        QFETCH(QString, window);
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        app._ApplicationAddMenuHandlers();
        Shell shell(app);
        const auto open = [&]() -> QWidget * {
            if (window == "prefsw")
                return prefsw::showWindow();
            return splash::showWindow();
        };
        const auto isOpen = [&] { return window == "prefsw" ? prefsw::isOpen() : splash::isOpen(); };
        QWidget *w = open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!isOpen());

        w = open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(!app.quitRequested());
        QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(app.quitRequested());
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall); // the queued quit: not for the test run
    }

    // The preferences window's open state is asked of the window itself.
    void preferencesOpenAnswersFromTheWindow()
    {
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        App app;
        Shell shell(app);
        QVERIFY(!app.prefsoknootvorene());
        QVERIFY(!prefsw::existing()); // asking never creates one
        QVERIFY(!app.prefsoknootvorene());
        prefsw *p = prefsw::showWindow();
        QCOMPARE(prefsw::existing(), p);
        QVERIFY(app.prefsoknootvorene());
        QTest::keyClick(p, Qt::Key_Escape); // every way of closing ends the window
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!prefsw::existing());
        QVERIFY(!app.prefsoknootvorene());
    }

    // Lower windows reach higher ones through what the shell connects.
    void windowsWiredTogether()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/articles/prvy/id.txt", "5\n");
        writeFile(dir.path() + "/articles/prvy/preview-sk.html", "<!--tit//-->Prvy<!--tit//-->");
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        app.xs_clankyroot = dir.path() + "/articles";
        Shell shell(app);
        ArticleRowsSource *rows = ArticleRowsSource::current();
        QVERIFY(rows);
        QCOMPARE(rows->rowCount(), 0); // the list is closed
        QVERIFY(!articleslist_window::existing());
        // The preferences closed: the list is opened and rescanned.
        emit prefsw::events().reloadListRequested();
        articleslist_window *list = articleslist_window::existing();
        QVERIFY(list);
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->row(0).folder, QString("prvy"));
        QCOMPARE(rows->row(0).onlineNumber, 5);
        list->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!articleslist_window::existing());
        // The last editor closed: the list comes back.
        QVERIFY(ExampleWindow::lastWindowHook());
        ExampleWindow::lastWindowHook()();
        QVERIFY(articleslist_window::existing());
        articleslist_window::existing()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!articleslist_window::existing());
        // The editor's article links reach a closed list: it is opened.
        rows->reach();
        QVERIFY(articleslist_window::isOpen());
        QCOMPARE(rows->rowCount(), 1);
    }

    // A plain save gives an article folder with an uncleaned name (renamed by
    // hand) its cleaned name. The open list shows the article under the new
    // name, still selected, and the editor goes on with the renamed folder.
    void plainSaveCleansTheFolderNameUnderTheOpenList()
    {
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral(VORNA_SOURCE_DIR "/resources"),
                                          dir.path() + QStringLiteral("/")});
        QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
        const QString old = dir.path() + "/articles/2009-03-07 Report, Part 2";
        writeFile(old + "/id.txt", "5\n");
        writeFile(old + "/preview-sk.html",
                  "<!--tit//-->Report<!--tit//--><!--partwitharticle //-->Body<!--partwitharticle //-->");
        writeFile(old + "/files/articlefiles1.pdf", "%PDF-1.4 slides");
        writeFile(dir.path() + "/articles/other/preview-sk.html", "<!--tit//-->Other<!--tit//-->");
        const QString cleaned = dir.path() + "/articles/2009-03-07 report part 2";
        Dialogs::ScriptedResponder dialogs;
        App app;
        app.xs_clankyroot = dir.path() + "/articles";
        app.xs_weblangs = {QStringLiteral("sk")};
        app.xs_sellang = QStringLiteral("sk");
        Shell shell(app);
        shell._SuborZoznamClankov_Action();
        articleslist_window *list = articleslist_window::existing();
        QVERIFY(list);
        QCOMPARE(list->rowCount(), 2);
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        // the user selects the article and opens it with Return
        const int r = list->rowOfFolder(old);
        QVERIFY(r >= 0);
        const QRect rowRect = list->clankylist->visualRect(list->clankylist->model()->index(r, 0));
        QTest::mouseClick(list->clankylist->viewport(), Qt::LeftButton, {}, rowRect.center());
        QCOMPARE(list->selectedArticle().folder, old);
        QTest::keyClick(list->clankylist, Qt::Key_Return);
        ExampleWindow *editor = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<ExampleWindow *>(w); e && e->isVisible())
                editor = e;
        QVERIFY(editor);
        QCOMPARE(editor->clanokpath, old);
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        QTest::mouseClick(editor->EditField2->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor->EditField2, QStringLiteral(" and more"));
        QTest::keyClick(editor->EditField2, Qt::Key_S, Qt::ControlModifier); // a plain save: no dialog
        QCOMPARE(dialogs.shown.size(), 0);
        QVERIFY(!editor->p_zmenene);
        QVERIFY(!QFileInfo::exists(old));
        QCOMPARE(editor->clanokpath, cleaned);
        QVERIFY(QFileInfo(cleaned + "/preview-sk.html").isFile());
        QCOMPARE(QFile(cleaned + "/files/articlefiles1.pdf").size(), qint64(15));
        QCOMPARE(QDir(dir.path() + "/articles").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("2009-03-07 report part 2"), QStringLiteral("other")}));
        // the list shows the renamed folder, still selected
        QCOMPARE(list->rowCount(), 2);
        QVERIFY(list->rowOfFolder(cleaned) >= 0);
        QCOMPARE(list->rowOfFolder(old), -1);
        QCOMPARE(list->selectedArticle(), (SelectedArticle{cleaned, 5}));
        // Return on the row brings the same editor to the front: no second one
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        QTest::keyClick(list->clankylist, Qt::Key_Return);
        int editors = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<ExampleWindow *>(w) && w->isVisible())
                ++editors;
        QCOMPARE(editors, 1);
        // a second save keeps the clean name
        QTest::keyClicks(editor->EditField2, QStringLiteral("!"));
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        QTest::keyClick(editor->EditField2, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(editor->clanokpath, cleaned);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void menuCommands()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("resources/about"));
        writeFile(dir.path() + "/resources/about/about.html", "<html><body>About</body></html>");
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        Shell shell(app);

        app._FileZavriokno_Action(); // nothing open: nothing happens
        shell._FileNoveokno_Action();
        shell._FileNoveokno_Action();
        QCOMPARE(app.oknono, 2);
        const auto editors = qApp->findChildren<ExampleWindow *>();
        int editorCount = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<ExampleWindow *>(w) && w->isVisible())
                ++editorCount;
        QCOMPARE(editorCount, 2);

        // Each editor takes its number from the count; Close Window closes the front one only.
        QList<ExampleWindow *> open;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<ExampleWindow *>(w); e && e->isVisible())
                open << e;
        std::sort(open.begin(), open.end(), [](auto *a, auto *b) { return a->cislomojhookna < b->cislomojhookna; });
        QCOMPARE(open.size(), 2);
        QCOMPARE(open.at(0)->cislomojhookna, 1);
        QCOMPARE(open.at(1)->cislomojhookna, 2);
        open.at(1)->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(open.at(1)));
        dialogs.pushButton(Dialogs::Alternate); // the new article is not saved
        app._FileZavriokno_Action();
        QVERIFY(open.at(0)->isVisible());
        QVERIFY(!open.at(1)->isVisible());

        shell._AppleAbout_Action();
        shell._AppleAbout_Action();
        QVERIFY(splash::isOpen());
        QCOMPARE(splash::instance()->pagesLoaded, 2);
        QCOMPARE(splash::instance()->PushButton1->text(), QString("Close"));
        QCOMPARE(splash::instance()->size(), QSize(400, 432));

        shell._EditujNastavenia_Action();
        QCOMPARE(prefsw::instance()->PagePanel1->currentIndex(), 1);
        QVERIFY(!prefsw::instance()->budis->isHidden());

        shell._SuborZoznamClankov_Action();
        QVERIFY(articleslist_window::isOpen());

        // Open Article, cancelled in the folder chooser: the new window goes away.
        dialogs.pushPath(QString());
        shell._FileOtvorClanok_Action();
        QCOMPARE(app.oknono, 3);
        QCoreApplication::sendPostedEvents();
        QTRY_COMPARE(qobject_cast<ExampleWindow *>(QApplication::activeWindow()) == nullptr
                         || static_cast<ExampleWindow *>(QApplication::activeWindow())->cislomojhookna != 3,
                     true);
    }

    void aboutWithoutPage_data()
    {
        QTest::addColumn<int>("key"); // 0: a click on the Close button
        QTest::newRow("close button") << 0;
        QTest::newRow("return: default button") << int(Qt::Key_Return);
        QTest::newRow("escape: cancel button") << int(Qt::Key_Escape);
    }

    void aboutWithoutPage()
    {
        QFETCH(int, key);
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        App app;
        Shell shell(app);
        shell._AppleAbout_Action();
        QCOMPARE(splash::instance()->pagesLoaded, 0);
        if (key == 0)
            QTest::mouseClick(splash::instance()->PushButton1, Qt::LeftButton);
        else
            QTest::keyClick(splash::instance(), Qt::Key(key));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!splash::isOpen());
    }

    void finalPreviewsDeletedAtQuit()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        writeFile(outside.path() + "/keep.txt", "keep");
        const QString data = dir.path() + "/resources/preview/data";
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        writeFile(data + "/article1/page.html", "a");
        writeFile(data + "/article2/PIC/p.jpg", "b");
        writeFile(data + "/loose.html", "c");
        writeFile(data + "/.hidden", "d");
        QVERIFY(QFile::link(outside.path(), data + "/link"));
        Platform::setAppFolder(dir.path());
        {
            App app; // no settings read: nothing is written back
            Shell shell(app);
            app.Event_Close();
        }
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{".hidden"});
        QVERIFY(QFile::exists(outside.path() + "/keep.txt"));
        QVERIFY(!QFile::exists(dir.path() + "/resources/settings/settings.txt"));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
