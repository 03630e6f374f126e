#include "app.h"
#include "articlefolder.h"
#include "appdatawriter.h"
#include "appfolder.h"
#include "apptexts.h"
#include "fakewebcontentserver.h"
#include "serverprotocol.h"
#include "servicevalues.h"
#include "articlerowssource.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "ExampleWindow.h"
#include "htmlviewer.h"
#include "sah_editfield.h"
#include "menu.h"
#include "menubarclick.h"
#include "modulf.h"
#include "prefsw.h"
#include "sah_editfield.h"
#include "shell.h"
#include "splashwindows.h"
#include "stiahniclanok.h"
#include "testfiles.h"
#include "transfertexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <QWindow>

namespace {

using TestFiles::copyResources;
using TestFiles::writeFile;

// The visible editor windows.
QList<ExampleWindow *> openEditors()
{
    QList<ExampleWindow *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<ExampleWindow *>(w); e && e->isVisible())
            out << e;
    return out;
}

// The articles folder and the one web language of the site.
void inSlovak(App &app, const QString &articles)
{
    app.xs_clankyroot = articles;
    app.xs_weblangs = {QStringLiteral("sk")};
    app.xs_sellang = QStringLiteral("sk");
}

// The list of articles, as File > List of Articles shows it.
articleslist_window *listOfArticles(Shell &shell)
{
    shell._SuborZoznamClankov_Action();
    return articleslist_window::existing();
}

// The user selects the article's row in the list and opens it with Return.
ExampleWindow *openFromList(articleslist_window *list, const QString &folder)
{
    list->activateWindow();
    if (!QTest::qWaitForWindowActive(list))
        return nullptr;
    const int r = list->rowOfFolder(folder);
    if (r < 0)
        return nullptr;
    const QRect rowRect = list->clankylist->visualRect(list->clankylist->model()->index(r, 0));
    QTest::mouseClick(list->clankylist->viewport(), Qt::LeftButton, {}, rowRect.center());
    QTest::keyClick(list->clankylist, Qt::Key_Return);
    const QList<ExampleWindow *> editors = openEditors();
    return editors.size() == 1 ? editors.first() : nullptr;
}

// The site as the articles list meets it at its start: the settings it
// asks for and an online list of one record; more answers what else the
// test's site is asked.
void actAsSite(FakeWebContentServer &server, const QString &record, const FakeWebContentServer::Handler &more = {})
{
    server.setHandler([&server, record, more](const WebRequest &r) -> std::optional<WebReply> {
        const QString a = r.action();
        const QString tag = ServerActions::replyTag(a);
        if (a == "sa_set_poslimijazyky")
            return server.reply(tag, "", "sk");
        if (a == "sa_set_mojerubrikylist")
            return server.reply(tag, "0",
                                "sitamdavajcolenchces" + QString(ServerSeparators::Restriction) + "Sport__>>");
        if (a == "sa_set_sirkacontpics")
            return server.reply(tag, "", "500");
        if (a == "sa_set_najviacznakovuvodu")
            return server.reply(tag, "", "300");
        if (a == "sa_set_povedzkolkomozem")
            return server.reply(tag, "", "2048");
        if (a == "sa_set_ziskajclanky")
            return server.reply(tag, "",
                                (r.field("no") == "0" ? record : QString()) + QString(ServerSeparators::OnlineCount)
                                    + "1");
        return more ? more(r) : std::nullopt;
    });
}

// The application signed in to the site as Jana, with its articles in root.
void signInTo(App &app, const FakeWebContentServer &server, const QString &digest, const QString &root)
{
    app.xs_clankyroot = root;
    app.xs_weblangs = {QStringLiteral("sk")};
    app.xs_sellang = QStringLiteral("sk");
    app.xs_adresa = server.endpointUrl().toString();
    app.xs_login = "jana";
    app.xs_heslo = digest;
    app.xs_fullname = "Jana";
}

// The transfer window closes, when the guard goes, while the program still runs.
[[nodiscard]] auto transferClosedAtTheEnd()
{
    return qScopeGuard([] {
        if (stiahniclanok *w = stiahniclanok::existing())
            w->closeWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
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
        QTest::addColumn<int>("page"); // the preferences' page on a first run
        QTest::newRow("complete") << "Jana" << true << false << -1;
        // with the connection data there, the account is what is missing
        QTest::newRow("name of blanks") << "   " << true << true << 1;
        QTest::newRow("no connection data") << "Jana" << false << true << 0;
    }

    void splashLeadsOn()
    {
        QFETCH(QString, fullname);
        QFETCH(bool, withConnectionData);
        QFETCH(bool, firstRun);
        QFETCH(int, page);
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
            QCOMPARE(prefsw::instance()->PagePanel1->currentIndex(), page);
            QCOMPARE(prefsw::instance()->budis->isHidden(), page == 0);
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

    // The close box or Alt+F4 (the window system's close) on the splash: the
    // user wants out, and the run ends without the articles list.
    void splashClosedByTheWindowSystemEndsTheRun_data()
    {
        QTest::addColumn<bool>("quitting");
        QTest::newRow("close box") << false;
        QTest::newRow("closed by the quit") << true; // (a foreign site's quit)
    }
    void splashClosedByTheWindowSystemEndsTheRun()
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
        QVERIFY(!articleslist_window::isOpen());
        QVERIFY(app.quitRequested());
        QVERIFY(!s->Timer1->isActive());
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
        copyResources(dir.path());
        const QString old = dir.path() + "/articles/2009-03-07 Report, Part 2";
        writeFile(old + "/id.txt", "5\n");
        writeFile(old + "/preview-sk.html",
                  "<!--tit//-->Report<!--tit//--><!--partwitharticle //-->Body<!--partwitharticle //-->");
        writeFile(old + "/files/articlefiles1.pdf", "%PDF-1.4 slides");
        writeFile(dir.path() + "/articles/other/preview-sk.html", "<!--tit//-->Other<!--tit//-->");
        const QString cleaned = dir.path() + "/articles/2009-03-07 report part 2";
        Dialogs::ScriptedResponder dialogs;
        App app;
        inSlovak(app, dir.path() + "/articles");
        Shell shell(app);
        articleslist_window *list = listOfArticles(shell);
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

    // A local delete of an article that an editor has open: the user is
    // told, and the article goes only once its window has closed the way
    // the user closes it (unsaved changes asked for); cancelled anywhere,
    // nothing is deleted and the editor keeps its article.
    void deleteWithTheEditorOpen_data()
    {
        QTest::addColumn<int>("option");     // 0 on this computer, 2 on this computer and on the web
        QTest::addColumn<bool>("typed");     // the editor holds unsaved changes
        QTest::addColumn<QList<int>>("answers"); // the delete's question, then the editor's
        QTest::addColumn<bool>("deleted");
        QTest::newRow("cancelled") << 0 << true << QList<int>{Dialogs::Cancel} << false;
        QTest::newRow("closed, nothing to save") << 0 << false << QList<int>{Dialogs::Default} << true;
        QTest::newRow("saved and closed") << 0 << true << QList<int>{Dialogs::Default, Dialogs::Default} << true;
        QTest::newRow("the editor's close cancelled")
            << 0 << true << QList<int>{Dialogs::Default, Dialogs::Cancel} << false;
        QTest::newRow("on both, cancelled") << 2 << false << QList<int>{Dialogs::Cancel} << false;
    }
    void deleteWithTheEditorOpen()
    {
        QFETCH(int, option);
        QFETCH(bool, typed);
        QFETCH(QList<int>, answers);
        QFETCH(bool, deleted);
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        copyResources(dir.path());
        // a folder a save gives a cleaned name
        const QString old = dir.path() + "/articles/2009-03-07 Report, Part 2";
        const QString cleaned = dir.path() + "/articles/2009-03-07 report part 2";
        writeFile(old + "/id.txt", "5\n");
        writeFile(old + "/preview-sk.html",
                  "<!--tit//-->Report<!--tit//--><!--partwitharticle //-->Body<img src='PIC/PIC1.jpg' align='left' "
                  "alt='picture' class='img_left' /><!--partwitharticle //-->");
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(QDir().mkpath(old + "/PIC"));
        QVERIFY(picture.save(old + "/PIC/PIC1.jpg"));
        Dialogs::ScriptedResponder dialogs;
        App app;
        inSlovak(app, dir.path() + "/articles");
        Shell shell(app);
        articleslist_window *list = listOfArticles(shell);
        QVERIFY(list);
        ExampleWindow *editor = openFromList(list, old);
        QVERIFY(editor);
        QCOMPARE(editor->clanokpath, old);
        if (typed) {
            editor->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(editor));
            QTest::mouseClick(editor->EditField2->viewport(), Qt::LeftButton);
            QTest::keyClicks(editor->EditField2, QStringLiteral(" and more"));
            QVERIFY(editor->p_zmenene);
        }
        QPointer<ExampleWindow> watched(editor);
        // Delete in the list, the option, OK.
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        QCOMPARE(list->selectedArticle(), (SelectedArticle{old, 5}));
        QTest::mouseClick(list->abb_zmaz, Qt::LeftButton);
        stiahniclanok *transfer = stiahniclanok::existing();
        QVERIFY(transfer);
        const auto closeTransfer = transferClosedAtTheEnd();
        QCOMPARE(transfer->PagePanel1->currentIndex(), 2);
        transfer->deleteradio[option]->setChecked(true);
        for (int a : answers)
            dialogs.pushButton(a);
        const int shownBefore = int(dialogs.shown.size());
        QTest::mouseClick(transfer->b3_okbutt3, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(dialogs.shown.size() >= shownBefore + answers.size(), qPrintable(dialogs.texts().join('\n')));
        const Dialogs::Request &asked = dialogs.shown.at(shownBefore);
        QCOMPARE(asked.kind, Dialogs::Kind::Question);
        QCOMPARE(asked.text, TransferTexts::open_in_editor().replace("XXX", "2009-03-07 Report, Part 2"));
        QCOMPARE(asked.buttons.mid(0, 2),
                 (QStringList{TransferTexts::close_editor_button(), TransferTexts::keep_article_button()}));
        if (answers.size() > 1) {
            // the editor's own question about its unsaved changes
            QCOMPARE(dialogs.shown.at(shownBefore + 1).kind, Dialogs::Kind::Question);
            QCOMPARE(dialogs.shown.at(shownBefore + 1).icon, Dialogs::Icon::Caution);
            QCOMPARE(dialogs.shown.at(shownBefore + 1).modality, Qt::WindowModal);
        }
        if (deleted) {
            QVERIFY(watched.isNull() || !watched->isVisible());
            QVERIFY(openEditors().isEmpty());
            QVERIFY(!QFileInfo::exists(old));
            QVERIFY(!QFileInfo::exists(cleaned));
            QCOMPARE(transfer->PagePanel1->currentIndex(), 4);
            QCOMPARE(transfer->z4_status_dlul->text(),
                     TransferTexts::clanok_vymazany().replace("XXX", QFileInfo(answers.size() > 1 ? cleaned : old)
                                                                          .fileName()
                                                                          .prepend('\'')
                                                                          .append('\'')));
            return;
        }
        // Nothing deleted, nothing asked of the site, the editor still open on its article.
        QCOMPARE(dialogs.shown.size(), shownBefore + answers.size());
        QVERIFY(!watched.isNull() && watched->isVisible());
        QCOMPARE(watched->clanokpath, old);
        QVERIFY(QFileInfo(old + "/PIC/PIC1.jpg").isFile());
        QVERIFY(QFileInfo(old + "/id.txt").isFile());
        QCOMPARE(transfer->PagePanel1->currentIndex(), 2);
        QVERIFY(!transfer->running());
    }

    // "Download all": an article open in an editor is neither deleted
    // ("Delete all articles on my computer") nor downloaded over from under
    // it; its window is closed first, or nothing is deleted or downloaded.
    void downloadAllWithTheEditorOpen_data()
    {
        QTest::addColumn<bool>("deleteFirst"); // "Delete all articles on my computer"
        QTest::addColumn<int>("answer");       // to the question about the open editor
        QTest::newRow("kept") << true << int(Dialogs::Cancel);
        QTest::newRow("closed") << true << int(Dialogs::Default);
        QTest::newRow("nothing deleted, kept") << false << int(Dialogs::Cancel);
        QTest::newRow("nothing deleted, closed") << false << int(Dialogs::Default);
    }
    void downloadAllWithTheEditorOpen()
    {
        QFETCH(bool, deleteFirst);
        QFETCH(int, answer);
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        copyResources(dir.path());
        const QString open = dir.path() + "/articles/2009-03-07 report";
        const QString other = dir.path() + "/articles/2009-03-08 other";
        for (const QString &folder : {open, other}) {
            writeFile(folder + "/id.txt", "5\n");
            writeFile(folder + "/preview-sk.html",
                      "<!--tit//-->Report<!--tit//--><!--partwitharticle //-->Body<!--partwitharticle //-->");
        }
        Dialogs::ScriptedResponder dialogs;
        App app;
        inSlovak(app, dir.path() + "/articles");
        // nothing listens there: the download that follows the delete fails
        app.xs_adresa = QStringLiteral("http://127.0.0.1:9/");
        Shell shell(app);
        articleslist_window *list = listOfArticles(shell);
        QVERIFY(list);
        ExampleWindow *editor = openFromList(list, open);
        QVERIFY(editor);
        QPointer<ExampleWindow> watched(editor);
        app.xs_remclanky = {QStringList{"5", "Report", "", "2009-03-07 10:00:00", "", "", ";sk;", "1", open}.join(
            QLatin1String(ServerSeparators::OnlineField))};
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *transfer = stiahniclanok::existing();
        QVERIFY(transfer);
        const auto closeTransfer = transferClosedAtTheEnd();
        transfer->downloadradio[2]->setChecked(true);
        transfer->zmazat_lokalne->setChecked(deleteFirst);
        if (deleteFirst)
            dialogs.pushButton(Dialogs::Alternate); // delete all article folders
        dialogs.pushButton(answer);
        const int shownBefore = int(dialogs.shown.size());
        QTest::mouseClick(transfer->b1_okbutt, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int asked = shownBefore + (deleteFirst ? 1 : 0);
        QVERIFY2(dialogs.shown.size() > asked, qPrintable(dialogs.texts().join('\n')));
        QCOMPARE(dialogs.shown.at(asked).text,
                 (deleteFirst ? TransferTexts::open_in_editor() : TransferTexts::open_in_editor_download())
                     .replace("XXX", "2009-03-07 report"));
        if (answer == Dialogs::Default) {
            QVERIFY(watched.isNull() || !watched->isVisible());
            QCOMPARE(QFileInfo::exists(open), !deleteFirst);
            QCOMPARE(QFileInfo::exists(other), !deleteFirst);
            QVERIFY(transfer->running() || transfer->PagePanel1->currentIndex() == 4);
            QTRY_VERIFY(!transfer->running());
            return;
        }
        // Nothing deleted, nothing asked of the site, the editor still open on its article.
        QCOMPARE(dialogs.shown.size(), asked + 1);
        QCOMPARE(transfer->PagePanel1->currentIndex(), 0);
        QVERIFY(!watched.isNull() && watched->isVisible());
        QVERIFY(QFileInfo(open + "/id.txt").isFile());
        QVERIFY(QFileInfo(other + "/id.txt").isFile());
        QVERIFY(!transfer->running());
    }

    // "Download latest version" of an article open in an editor: just
    // opening it and clicking the list does not mark it, the user is asked
    // before its window closes the way the user closes it, and only then the
    // online version is written; the closed editor writes nothing over it.
    // Declined anywhere, nothing is asked of the site and the editor stays.
    // An editor opened while the download is on its way keeps its article:
    // nothing is written, and the user is told.
    void downloadUpdateWithTheEditorOpen_data()
    {
        QTest::addColumn<bool>("meanwhile");     // the editor is opened only after OK
        QTest::addColumn<bool>("typed");         // the editor holds unsaved changes
        QTest::addColumn<QList<int>>("answers"); // the download's question, then the editor's
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("don't download") << false << false << QList<int>{Dialogs::Cancel} << false;
        QTest::newRow("closed, nothing to save") << false << false << QList<int>{Dialogs::Default} << true;
        QTest::newRow("saved at the close") << false << true << QList<int>{Dialogs::Default, Dialogs::Default} << true;
        QTest::newRow("the editor's close cancelled")
            << false << true << QList<int>{Dialogs::Default, Dialogs::Cancel} << false;
        QTest::newRow("opened while on its way") << true << false << QList<int>{} << false;
    }
    void downloadUpdateWithTheEditorOpen()
    {
        QFETCH(bool, meanwhile);
        QFETCH(bool, typed);
        QFETCH(QList<int>, answers);
        QFETCH(bool, downloaded);
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        copyResources(dir.path());
        writeFile(dir.path() + "/resources/settings/service.ini", "[vendor]\ndomain = 127.0.0.1\n");
        const QString folder = dir.path() + "/articles/057 zapas";
        writeFile(folder + "/id.txt", "57\n");
        writeFile(folder + "/preview-sk.html",
                  "<!--tit//-->Old title<!--tit//--><!--partwitharticle //-->Old body<!--partwitharticle //-->");
        const QString digest = QString::fromLatin1(QCryptographicHash::hash("tajne", QCryptographicHash::Md5).toHex());
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setAccount("jana", digest, "Jana");
        const QString record =
            QStringList{"57",   "New title", "New body", "2009-03-08 10:00:00", "2009-03-08 10:00:00",
                        "Jana", ";sk;",      "1"}
                .join(QLatin1String(ServerSeparators::OnlineField));
        // the newer online version: one language, no pictures or attachments
        const QList<QStringList> payload{
            {"pocetobrazkov", "0", ""},
            {"pocetpriloh", "0", ""},
            {"rubrika", "Sport"},
            {"titulka", "New title"},
            {"utext", "Lead"},
            {"maintext", "New body"},
            {"kluc_slovo", ""},
            {"autor", "Jana"},
            {"cislo", "57"},
            {"datum_akt", "2009-03-08 10:00:00"},
            {"datum_modif", ""},
            {"datum_deaktiv", ""},
            {"lang", ";sk;"},
            {"poradiejazykov", ";sk;"},
            {"stand_upic", "x"},
        };
        QStringList records;
        for (const QStringList &r : payload)
            records << r.join(QStringLiteral("-;;'';;-"));
        actAsSite(server, record, [&server, records, meanwhile](const WebRequest &r) -> std::optional<WebReply> {
            if (r.action() != "sa_set_stiahnicelyclanok")
                return std::nullopt;
            WebReply reply =
                server.reply(ServerActions::replyTag(r.action()), "0", records.join(QStringLiteral("__'''-'''__")));
            return meanwhile ? reply.held(QStringLiteral("payload")) : reply;
        });
        const auto downloadPosts = [&server] {
            int n = 0;
            for (const WebRequest &r : server.endpointPosts())
                n += r.action() == "sa_set_stiahnicelyclanok";
            return n;
        };
        Dialogs::ScriptedResponder dialogs;
        App app;
        signInTo(app, server, digest, dir.path() + "/articles");
        Shell shell(app);
        articleslist_window *list = listOfArticles(shell);
        QVERIFY(list);
        QTRY_VERIFY(list->abb_stiahni->isEnabled());
        QTRY_VERIFY(!list->onlineRunActive() && !list->langsocket->busy());
        QPointer<ExampleWindow> watched;
        if (!meanwhile) {
            watched = openFromList(list, folder);
            QVERIFY(watched);
            watched->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(watched));
            QCOMPARE(QApplication::focusWidget(), watched->set_nazov);
            if (typed) {
                QTest::mouseClick(watched->EditField2->viewport(), Qt::LeftButton);
                QTest::keyClicks(watched->EditField2, QStringLiteral(" and more"));
            }
        }
        // the user clicks the article's row in the list: the editor's field loses the focus
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        const QRect rowRect =
            list->clankylist->visualRect(list->clankylist->model()->index(list->rowOfFolder(folder), 0));
        QTest::mouseClick(list->clankylist->viewport(), Qt::LeftButton, {}, rowRect.center());
        QCOMPARE(list->selectedArticle(), (SelectedArticle{folder, 57}));
        if (watched) {
            QCOMPARE(watched->p_zmenene, typed);
            QCOMPARE(watched->windowTitle().endsWith(" *"), typed);
        }
        // Download, the update option, OK.
        QTest::mouseClick(list->abb_stiahni, Qt::LeftButton);
        stiahniclanok *transfer = stiahniclanok::existing();
        QVERIFY(transfer);
        const auto closeTransfer = transferClosedAtTheEnd();
        QCOMPARE(transfer->PagePanel1->currentIndex(), 0);
        QVERIFY(transfer->downloadradio[0]->isChecked());
        for (int a : answers)
            dialogs.pushButton(a);
        const int shownBefore = int(dialogs.shown.size());
        QTest::mouseClick(transfer->b1_okbutt, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QString page = folder + "/preview-sk.html";
        if (meanwhile) {
            QTRY_COMPARE(downloadPosts(), 1);
            QVERIFY(transfer->running());
            watched = openFromList(list, folder);
            QVERIFY(watched);
            QVERIFY(server.release(QStringLiteral("payload")));
            QTRY_VERIFY(!transfer->running());
            QCOMPARE(dialogs.texts().mid(shownBefore),
                     QStringList{TransferTexts::opened_while_downloading().replace("XXX", "057 zapas")});
            QVERIFY(watched->isVisible());
            QVERIFY(!watched->p_zmenene);
            QCOMPARE(ArticleFolder::readPage(page).value_or(ArticleFolder::PageValues()).title, QString("Old title"));
            return;
        }
        QVERIFY2(dialogs.shown.size() >= shownBefore + answers.size(), qPrintable(dialogs.texts().join('\n')));
        const Dialogs::Request &asked = dialogs.shown.at(shownBefore);
        QCOMPARE(asked.kind, Dialogs::Kind::Question);
        QCOMPARE(asked.text, TransferTexts::open_in_editor_download().replace("XXX", "057 zapas"));
        QCOMPARE(asked.buttons.mid(0, 2),
                 (QStringList{TransferTexts::close_editor_download_button(), TransferTexts::keep_editor_button()}));
        if (answers.size() > 1) // the editor's own question about its unsaved changes
            QCOMPARE(dialogs.shown.at(shownBefore + 1).text, ModulF::dial_ulozitzmenytxt());
        if (downloaded) {
            QTRY_COMPARE(transfer->z4_status_dlul->text(), TransferTexts::vsetko_stiahnute());
            QVERIFY(watched.isNull() || !watched->isVisible());
            QVERIFY(openEditors().isEmpty());
            QCOMPARE(downloadPosts(), 1);
            const ArticleFolder::PageValues values =
                ArticleFolder::readPage(page).value_or(ArticleFolder::PageValues());
            QCOMPARE(values.title, QString("New title"));
            QVERIFY2(values.text.contains("New body") && !values.text.contains("and more"), qPrintable(values.text));
            QCOMPARE(dialogs.shown.size(), shownBefore + answers.size());
            return;
        }
        // Nothing asked of the site, the editor still open on its article, the page as it was.
        QCOMPARE(dialogs.shown.size(), shownBefore + answers.size());
        QVERIFY(!watched.isNull() && watched->isVisible());
        QCOMPARE(watched->clanokpath, folder);
        QCOMPARE(downloadPosts(), 0);
        QCOMPARE(ArticleFolder::readPage(page).value_or(ArticleFolder::PageValues()).title, QString("Old title"));
        QCOMPARE(transfer->PagePanel1->currentIndex(), 0);
        QVERIFY(!transfer->running());
    }

    // The very first start, before any site is named: the list's count line
    // says that no site is set up yet, not that the site was not reached.
    void firstStartBeforeAnySite()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        app._ApplicationAddMenuHandlers();
        Shell shell(app);
        app.Event_Open();
        QVERIFY(!app.quitRequested());
        QVERIFY(app.xs_adresa.isEmpty());
        zerosplash *start = zerosplash::existing();
        QVERIFY(start);
        QTest::mouseClick(start, Qt::LeftButton);
        articleslist_window *list = articleslist_window::existing();
        QVERIFY(list);
        QTRY_COMPARE(list->pocetclankov->text(), QString("You have 0 articles offline / no site is set up yet"));
    }

    // A plain save that gives the folder its cleaned name: the open list
    // moves the row and keeps what the site told it (the count line's online
    // part, the row's online mark), as nothing is loading.
    void plainSaveKeepsWhatTheListKnew()
    {
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path());
        copyResources(dir.path());
        writeFile(dir.path() + "/resources/settings/service.ini", "[vendor]\ndomain = 127.0.0.1\n");
        const QString old = dir.path() + "/articles/2009-03-07 Report, Part 2";
        const QString cleaned = dir.path() + "/articles/2009-03-07 report part 2";
        writeFile(old + "/id.txt", "5\n");
        writeFile(old + "/preview-sk.html",
                  "<!--tit//-->Report<!--tit//--><!--partwitharticle //-->Body<!--partwitharticle //-->");
        writeFile(dir.path() + "/articles/other/preview-sk.html", "<!--tit//-->Other<!--tit//-->");
        const QString digest = QString::fromLatin1(QCryptographicHash::hash("tajne", QCryptographicHash::Md5).toHex());
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setAccount("jana", digest, "Jana");
        const QString record = QStringList{"5", "Report", "Body", "2009-03-07 10:00:00", "2009-03-07 10:00:00", "Jana",
                                           ";sk;", "2"}
                                   .join(QLatin1String(ServerSeparators::OnlineField));
        actAsSite(server, record);
        Dialogs::ScriptedResponder dialogs;
        App app;
        signInTo(app, server, digest, dir.path() + "/articles");
        Shell shell(app);
        articleslist_window *list = listOfArticles(shell);
        QVERIFY(list);
        const QString counted = "You have 2 articles offline / 1(1) article online";
        QTRY_COMPARE(list->pocetclankov->text(), counted);
        QTRY_VERIFY(!list->onlineRunActive() && !list->langsocket->busy());
        QVERIFY(list->row(list->rowOfFolder(old)).matched);
        const QString mark = list->row(list->rowOfFolder(old)).online;
        QCOMPARE(mark, QString("sk(2)"));
        QCOMPARE(server.violations(), QStringList());
        const int posts = int(server.endpointPosts().size());

        ExampleWindow *editor = openFromList(list, old);
        QVERIFY(editor);
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        QTest::mouseClick(editor->EditField2->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor->EditField2, QStringLiteral(" and more"));
        QTest::keyClick(editor->EditField2, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(editor->clanokpath, cleaned);
        // the row moved; what the site told stays, and nothing was asked of it
        QCOMPARE(list->rowOfFolder(old), -1);
        const int r = list->rowOfFolder(cleaned);
        QVERIFY(r >= 0);
        QCOMPARE(list->selectedArticle(), (SelectedArticle{cleaned, 5}));
        QCOMPARE(list->pocetclankov->text(), counted);
        QVERIFY(list->row(r).matched);
        QCOMPARE(list->row(r).cell4Text(), QString());
        QCOMPARE(list->row(r).online, mark);
        QCOMPARE(int(server.endpointPosts().size()), posts);
        // the online record names the article's folder as it is now
        QCOMPARE(app.xs_remclanky.size(), 1);
        QCOMPARE(app.xs_remclanky.first().split(QLatin1String(ServerSeparators::OnlineField)).value(8), cleaned);
        QCOMPARE(dialogs.texts(), QStringList());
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

    // Each of the two settings files is written back at quit according to
    // its own read: one that could not be read is kept as it was, the other
    // keeps what the run learned.
    void eachFileWrittenAfterItsOwnRead_data()
    {
        QTest::addColumn<bool>("settingsReadable");
        QTest::addColumn<bool>("columnsReadable");
        QTest::newRow("settings unreadable") << false << true;
        QTest::newRow("columns unreadable") << true << false;
        QTest::newRow("both readable") << true << true;
    }
    void eachFileWrittenAfterItsOwnRead()
    {
        QFETCH(bool, settingsReadable);
        QFETCH(bool, columnsReadable);
        QTemporaryDir dir;
        const QString settings = dir.path() + "/resources/settings/settings.txt";
        const QString columns = dir.path() + "/resources/settings/rubriky.txt";
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        if (settingsReadable)
            writeFile(settings, "Meno\nlogin\n");
        else
            QVERIFY(QDir().mkpath(settings)); // a folder where the file should be
        const QByteArray columnsBytes = columnsReadable ? QByteArray("Sport--Futbal\n") : QByteArray("Sport\xff\n");
        writeFile(columns, columnsBytes);
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        {
            App app;
            Shell shell(app);
            app.Event_Open();
            QCOMPARE(dialogs.texts().size(), settingsReadable && columnsReadable ? 0 : 1); // an unreadable file is named
            closeAllWindows();
            app.rubriky.append("Kultura--Film"); // a column learned from the site in this run
            app.xs_fullname = "Nove Meno";
            app.Event_Close();
        }
        QFile c(columns);
        QVERIFY(c.open(QIODevice::ReadOnly));
        QCOMPARE(c.readAll(), columnsReadable ? QByteArray("Sport--Futbal\nKultura--Film\n") : columnsBytes);
        if (settingsReadable) {
            QFile s(settings);
            QVERIFY(s.open(QIODevice::ReadOnly));
            QVERIFY(s.readAll().startsWith("Nove Meno\n"));
        } else {
            QVERIFY(QFileInfo(settings).isDir());
        }
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    }

    // With its page shown and the focus in the page, the About window's keys
    // still reach its Close button: Escape and Return close it.
    void aboutClosesByKeyWithPageFocused_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("escape") << int(Qt::Key_Escape);
        QTest::newRow("return") << int(Qt::Key_Return);
    }
    void aboutClosesByKeyWithPageFocused()
    {
        QFETCH(int, key);
        QTemporaryDir dir;
        writeFile(dir.path() + "/resources/about/about.html", "<html><body><p>About this program</p></body></html>");
        Platform::setAppFolder(dir.path());
        App app;
        Shell shell(app);
        shell._AppleAbout_Action();
        splash *about = splash::instance();
        QSignalSpy loaded(about->HTMLViewer1, &HtmlViewer::loadFinished);
        QVERIFY(QTest::qWaitForWindowActive(about));
        QVERIFY(loaded.wait());
        // the user clicks into the page's text
        QWidget *page = about->HTMLViewer1->focusProxy();
        QVERIFY(page);
        QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(page->hasFocus() || (QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget())));
        QTest::keyClick(about->windowHandle(), Qt::Key(key));
        QTRY_VERIFY(!about->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!splash::isOpen());
    }

    // Quit, chosen with the mouse in the menu bar or by its shortcut, while an
    // editor holds unsaved text and the articles list is open: the editor
    // asks, "Don't Save" closes it, and the run really ends.
    // Cancel at the question keeps the run, and the program no longer
    // counts as quitting: the editor stays and asks no more, and an update
    // offer may come up again.
    void quitEndsTheRun_data()
    {
        QTest::addColumn<bool>("byMouse");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("File > Quit with the mouse") << true << false;
        QTest::newRow("Ctrl+Q") << false << false;
        QTest::newRow("Ctrl+Q, cancelled at the question") << false << true;
    }
    void quitEndsTheRun()
    {
        QFETCH(bool, byMouse);
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        app._ApplicationAddMenuHandlers();
        Shell shell(app);
        app.xs_clankyroot = dir.path() + "/articles";
        articleslist_window *list = articleslist_window::showWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        QVERIFY(MenuBarClick::choose(list, "FileNoveokno"));
        ExampleWindow *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<ExampleWindow *>(QApplication::activeWindow())));
        QTest::mouseClick(editor->EditField2->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor->EditField2->viewport(), "Unsaved words");
        QVERIFY(editor->p_zmenene);
        QVERIFY(list->isVisible());

        dialogs.pushButton(cancel ? Dialogs::Cancel : Dialogs::Alternate); // Don't Save
        // The user quits while the program runs its event loop.
        bool chosen = false;
        bool quittingAfter = true;
        bool editorAfter = false;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                if (byMouse) {
                    chosen = MenuBarClick::choose(editor, "FileQuit");
                } else {
                    // Sent to the widget: QTest's window road flushes the
                    // event queue between the press and the release, which
                    // deletes the windows the press closed before the release
                    // reaches them.
                    QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier);
                    chosen = true;
                }
                if (cancel) {
                    // Runs after the quit the key asked for had its turn.
                    QMetaObject::invokeMethod(
                        qApp,
                        [&] {
                            quittingAfter = app.quitRequested();
                            editorAfter = editor->isVisible();
                            QCoreApplication::exit(3);
                        },
                        Qt::QueuedConnection);
                }
            },
            Qt::QueuedConnection);
        // The run ends by itself; a run still going after the quit had its
        // turn is ended by this guard with another status.
        QTimer guard;
        guard.setSingleShot(true);
        guard.setInterval(20000);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        guard.start();
        const int status = QCoreApplication::exec();
        guard.stop();
        QVERIFY(chosen);
        QCOMPARE(dialogs.shown.size(), 1); // the editor's question, once
        QVERIFY(dialogs.script.isEmpty());
        if (cancel) {
            QCOMPARE(status, 3);
            QVERIFY(editorAfter);
            QVERIFY(!quittingAfter);
            QVERIFY(!app.quitRequested());
            dialogs.pushButton(Dialogs::Alternate); // Don't Save
            editor->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return;
        }
        QCOMPARE(status, 0);
        QVERIFY(!articleslist_window::isOpen() || !articleslist_window::existing()->isVisible());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

    // A first start with the site's connection data but no account yet asks
    // the site only for its languages (nothing that needs an account, so no
    // "Authorization failed") and opens the preferences on the account. Once
    // the account is stored with OK, the whole settings chain runs at once:
    // columns, user type and restriction, picture width, lead length and
    // attachment limit, then the languages and the online list.
    void firstStartWithoutAccount()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        writeFile(dir.path() + "/resources/settings/service.ini", "[vendor]\ndomain = 127.0.0.1\n");
        FakeWebContentServer server;
        QVERIFY(server.listen());
        const QString digest = QString::fromLatin1(QCryptographicHash::hash("tajne", QCryptographicHash::Md5).toHex());
        // The site: what needs an account is refused (a failing check) without one.
        server.setHandler([&server](const WebRequest &r) -> std::optional<WebReply> {
            const QString a = r.action();
            const QString tag = ServerActions::replyTag(a);
            const bool account = !r.field("meno").isEmpty();
            if (a == "sa_set_poslimijazyky")
                return server.reply(tag, "", "sk/en");
            if (a == "sa_set_mojerubrikylist")
                return server.reply(tag, "2", "sitamdavajcolenchces" + QString(ServerSeparators::Restriction) + "Sport__>>Ski",
                                    account);
            if (a == "sa_set_sirkacontpics")
                return server.reply(tag, "", "500", account);
            if (a == "sa_set_najviacznakovuvodu")
                return server.reply(tag, "", "400", account);
            if (a == "sa_set_povedzkolkomozem")
                return server.reply(tag, "", "2048", account);
            if (a == "sa_set_ziskajclanky")
                return server.reply(tag, "", QString(ServerSeparators::OnlineCount) + "0", account);
            return std::nullopt;
        });
        QString error;
        QVERIFY2(AppDataWriter::writeConnectionData(dir.path() + "/resources/settings/appdata.db",
                                                    server.endpointUrl().toString(), "ftpuser", "ftppass",
                                                    ServiceValues::defaults(), &error),
                 qPrintable(error));
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        app._ApplicationAddMenuHandlers();
        Shell shell(app);
        app.Event_Open();
        QVERIFY(!app.quitRequested());
        zerosplash *start = zerosplash::existing();
        QVERIFY(start);
        QTest::mouseClick(start, Qt::LeftButton);
        articleslist_window *list = articleslist_window::existing();
        prefsw *prefs = prefsw::existing();
        QVERIFY(list && prefs);
        QCOMPARE(prefs->PagePanel1->currentIndex(), 1); // the account
        QVERIFY(prefs->budis->isVisible());
        QTRY_COMPARE(prefs->langpopup->count(), 2); // the languages reply has arrived
        QVERIFY(!list->langsocket->busy());         // and nothing follows it
        QStringList asked;
        for (const WebRequest &r : server.endpointPosts())
            asked << r.action();
        QCOMPARE(asked, QStringList{"sa_set_poslimijazyky"});
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(app.xs_priloha_kb, qint64(0));

        // The user types the account and presses OK.
        server.clearLog();
        server.setAccount("jana", digest, "Jana Nova");
        QVERIFY(QTest::qWaitForWindowActive(prefs));
        QTest::mouseClick(prefs->tk_plnemeno, Qt::LeftButton);
        QTest::keyClicks(prefs->tk_plnemeno, "Jana Nova");
        QTest::mouseClick(prefs->tk_login, Qt::LeftButton);
        QTest::keyClicks(prefs->tk_login, "jana");
        QTest::mouseClick(prefs->tk_heslo, Qt::LeftButton);
        QTest::keyClicks(prefs->tk_heslo, "tajne");
        QTest::mouseClick(prefs->budis, Qt::LeftButton);
        QVERIFY(!prefsw::isOpen() || !prefsw::existing()->isVisible());
        QTRY_VERIFY(list->abb_posli->isEnabled() && !list->onlineRunActive() && !list->langsocket->busy());
        asked.clear();
        for (const WebRequest &r : server.endpointPosts())
            asked << r.action();
        QCOMPARE(asked, (QStringList{"sa_set_mojerubrikylist", "sa_set_sirkacontpics", "sa_set_najviacznakovuvodu",
                                     "sa_set_povedzkolkomozem", "sa_set_poslimijazyky", "sa_set_ziskajclanky"}));
        QCOMPARE(server.violations(), QStringList());
        QCOMPARE(app.xs_priloha_kb, qint64(2048));
        QCOMPARE(app.xs_picwidth, 500);
        QCOMPARE(app.xs_leadchars, 400);
        QCOMPARE(app.xs_usertype, 2);
        QVERIFY(!app.xs_obmedzitrubriky);
        QVERIFY(app.rubriky.contains("Sport--Ski"));
        QCOMPARE(dialogs.texts().filter("Authorization"), QStringList());
    }

    // Commands chosen in a window's menu bar with the mouse; an item that is
    // disabled does nothing when clicked.
    void menuBarCommands()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        app._ApplicationAddMenuHandlers();
        Shell shell(app);
        app.xs_clankyroot = dir.path() + "/articles";
        articleslist_window *list = articleslist_window::showWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        const int windowsBefore = QApplication::topLevelWidgets().size();

        // Internet > Pair with no article selected: disabled, and nothing happens.
        QVERIFY(MenuBarClick::choose(list, "InternetSparuj"));
        QVERIFY(!Menu::instance().item("InternetSparuj")->isEnabled());
        QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(QApplication::activeWindow(), list);

        // Edit > Preferences: the preferences, in front.
        QVERIFY(MenuBarClick::choose(list, "EditujNastavenia"));
        QVERIFY(prefsw::isOpen());
        QTRY_COMPARE(QApplication::activeWindow(), prefsw::existing());
        QTest::keyClick(prefsw::existing()->windowHandle(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!prefsw::isOpen());

        // Preview > About: the About window, in front.
        list->activateWindow(); // the user clicks the list
        QVERIFY(QTest::qWaitForWindowActive(list));
        QVERIFY(MenuBarClick::choose(list, "AppleAbout"));
        QVERIFY(splash::isOpen());
        QTRY_COMPARE(QApplication::activeWindow(), splash::existing());
        splash::existing()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // File > New Article: an editor, in front.
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        QVERIFY(MenuBarClick::choose(list, "FileNoveokno"));
        QTRY_VERIFY(qobject_cast<ExampleWindow *>(QApplication::activeWindow()));
        QCOMPARE(app.oknono, 1);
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
