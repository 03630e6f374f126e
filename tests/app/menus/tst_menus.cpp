/*
 * Tests the process-wide Menu singleton: its fixed entry table, lookup by name, localized and
 * overridden texts, the enabled state worked out on refresh, and dispatch of commands to handlers.
 * Handlers are bound per owner, where nullptr stands for the application and a widget for its
 * window or control. The tests show that refresh and dispatch consult the active window's bindings
 * first and the application's after. The singleton keeps its state between test functions, so
 * cleanup clears application bindings and text overrides after each one. The slot order matters:
 * the picture test must run before any other test draws an icon.
 */
#include "app.h"
#include "apptexts.h"
#include "menu.h"
#include "pictures.h"
#include "texts.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QtTest>
#include <QVBoxLayout>

namespace {

using Kind = Menu::Kind;

// Collects the names of enabled commands in table order, skipping titles and separators, whose
// enabled state says nothing about a command; the expected lists in the enabled-state tests follow
// that same order.
QStringList enabledCommands()
{
    QStringList names;
    for (const Menu::Entry &e : Menu::instance().entries()) {
        if (e.kind != Kind::Title && e.kind != Kind::Separator && e.action->isEnabled())
            names.append(e.name);
    }
    return names;
}

// What the application object binds and enables.
void bindApplication(QStringList *log = nullptr)
{
    // Binds seven commands to the application owner (nullptr); each handler logs when given a log
    // and returns false, so a window handler gets no chance to be skipped by it.
    Menu &m = Menu::instance();
    for (const char *name : {"FileNoveokno", "FileZavriokno", "AppleAbout", "FileOtvorClanok", "EditujNastavenia",
                             "SuborZoznamClankov", "updateversion"}) {
        const QString n = QString::fromLatin1(name);
        m.bind(nullptr, n, [log, n] {
            if (log)
                log->append(QStringLiteral("app:") + n);
            // A false result does not make dispatch fail: dispatchOrder expects dispatch to return
            // true even when every handler that ran returned false.
            return false;
        });
    }
    // The application's enable handler enables only four items; enabledWithNoWindow still expects
    // the other bound commands enabled, so refresh enables bound items without help from this
    // handler.
    m.setEnableHandler(nullptr, [] {
        for (QAction *a : {MenuItems::AppleAbout(), MenuItems::FileNoveokno(), MenuItems::FileZavriokno(),
                           MenuItems::updateversion()})
            a->setEnabled(true);
    });
}

// A stand-in for the article editor window: its ten handlers and enable event.
struct Editor {
    // Binds ten commands to window as the owner; each handler returns true, so dispatch stops at
    // the editor and never reaches the application.
    explicit Editor(QStringList *log = nullptr)
    {
        window.setObjectName(QStringLiteral("ExampleWindow"));
        window.resize(300, 200);
        Menu &m = Menu::instance();
        for (const char *name :
             {"ViewRychlyNahlad", "FontBold", "FontItalic", "fontFarba", "fontLinka", "SuborUlozClanok",
              "NahladVyslednyNahlad", "FormatujBezformatovania", "SuborUlozClanokako", "EditUndo"}) {
            const QString n = QString::fromLatin1(name);
            m.bind(&window, n, [log, n] {
                if (log)
                    log->append(QStringLiteral("editor:") + n);
                return true;
            });
        }
        // The lambda captures this and reads undoEntries at each refresh, so a value set after
        // construction, as enabledWithEditorInFront does, still counts; the binding ends with
        // window, which dies together with this Editor.
        m.setEnableHandler(&window, [this] {
            for (QAction *a :
                 {MenuItems::AppleAbout(), MenuItems::ViewRychlyNahlad(), MenuItems::NahladVyslednyNahlad(),
                  MenuItems::FontBold(), MenuItems::FontItalic(), MenuItems::FontFarba(), MenuItems::FontLinka()})
                a->setEnabled(true);
            // Undo needs more than one history entry: 1 leaves it disabled and 3 enables it,
            // matching the two data rows.
            MenuItems::EditUndo()->setEnabled(undoEntries > 1);
        });
    }
    QWidget window;
    int undoEntries = 0;
};

// Refresh and dispatch look at the active window, so a test must wait for activation; a failed
// QVERIFY here only returns from this helper, and the calling test goes on already marked failed.
void showInFront(QWidget *w)
{
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

// Qt Test runs the slots in the order they are declared and calls cleanup after each of them.
class TestMenus : public QObject
{
    Q_OBJECT
private slots:
    // Without this, application bindings and text overrides on the shared Menu would carry into
    // the next test function.
    void cleanup();
    // Declared first so it runs before any other test asks an action for its icon.
    void picturesWaitForTheFirstMenu();
    void designTable();
    void accessors_data();
    void accessors();
    void lookupIgnoresCase();
    void shiftPairsReachDifferentItems();
    void localizedTexts();
    void translatedText();
    void enabledWithNoWindow();
    void enabledWithEditorInFront_data();
    void enabledWithEditorInFront();
    void enabledWithListInFront_data();
    void enabledWithListInFront();
    void dispatchOrder_data();
    void dispatchOrder();
    void focusedControlServesClipboard();
    void bindingsEndWithTheirOwner();
    void sharedAcrossWindows();
    void shortcutRefreshesAndDispatches();
    void quitNeedsNoHandler();
    void bindTableRefusesUnknownNames();
    void applicationHandlersEndWithTheApplication();
    void windowWithoutMenuBarCarriesShortcuts();
};

void TestMenus::cleanup()
{
    Menu::instance().unbindAll(nullptr);
    Texts::setOverrides({});
}

// Checks the table's shape: 37 entries, made of 5 titles, 5 separators and 27 items.
void TestMenus::designTable()
{
    // The bar's shape; what each entry does is checked by dispatch and the enabled states below.
    const Menu &m = Menu::instance();
    QCOMPARE(m.entries().size(), 37);
    int titles = 0, separators = 0, items = 0;
    QSet<QString> shortcuts;
    QString title;
    for (const Menu::Entry &e : m.entries()) {
        QVERIFY2(e.action, qPrintable(e.name));
        QCOMPARE(e.action->objectName(), e.name);
        QCOMPARE(e.action->isSeparator(), e.kind == Kind::Separator);
        if (e.kind == Kind::Title)
            title = e.name;
        // title holds the last Title seen, and a title's own menu field equals its name, so the
        // comparison also holds on title rows.
        QCOMPARE(e.menu, title); // every entry belongs to the title above it
        if (e.kind == Kind::Separator) {
            QVERIFY2(e.action->text().isEmpty(), qPrintable(e.name)); // a separator shows no stray "-"
        } else {
            QVERIFY2(!e.action->text().isEmpty(), qPrintable(e.name));
        }
        if (!e.shortcut.isEmpty()) {
            // Shortcut strings must be unique across the whole table.
            QVERIFY2(!shortcuts.contains(e.shortcut), qPrintable(e.shortcut));
            shortcuts.insert(e.shortcut);
            QString keys = e.shortcut;
            // The table writes "Cmd+", while Qt's Ctrl+ maps to Command on macOS; for example
            // "Cmd+S" is compared as "Ctrl+S".
            keys.replace(QStringLiteral("Cmd+"), QStringLiteral("Ctrl+"));
            QCOMPARE(e.action->shortcut(), QKeySequence(keys));
        }
        if (!e.icon.isEmpty())
            QVERIFY2(!e.action->icon().isNull(), qPrintable(e.name));
        // A bool adds 0 or 1, so each entry counts into exactly one of the three totals.
        titles += e.kind == Kind::Title;
        separators += e.kind == Kind::Separator;
        items += e.kind != Kind::Title && e.kind != Kind::Separator;
    }
    QCOMPARE(titles, 5);
    QCOMPARE(separators, 5);
    QCOMPARE(items, 27);
    // These roles let Qt move Quit, Preferences and About into the application menu on macOS.
    QCOMPARE(m.item(QStringLiteral("FileQuit"))->menuRole(), QAction::QuitRole);
    QCOMPARE(m.item(QStringLiteral("EditujNastavenia"))->menuRole(), QAction::PreferencesRole);
    QCOMPARE(m.item(QStringLiteral("AppleAbout"))->menuRole(), QAction::AboutRole);
}

void TestMenus::accessors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAction *>("action");
    // The row name doubles as the expected entry name.
    auto row = [](const char *name, QAction *a) { QTest::newRow(name) << QString::fromLatin1(name) << a; };
    row("m_subor", MenuItems::m_subor());
    row("m_edituj", MenuItems::m_edituj());
    row("m_formatuj", MenuItems::m_formatuj());
    row("m_nahlad", MenuItems::m_nahlad());
    row("FileNoveokno", MenuItems::FileNoveokno());
    row("FileOtvorClanok", MenuItems::FileOtvorClanok());
    row("SuborUlozClanok", MenuItems::SuborUlozClanok());
    row("SuborUlozClanokako", MenuItems::SuborUlozClanokako());
    row("SuborZoznamClankov", MenuItems::SuborZoznamClankov());
    row("FileZavriokno", MenuItems::FileZavriokno());
    row("FileQuit", MenuItems::FileQuit());
    row("EditUndo", MenuItems::EditUndo());
    row("EditCut", MenuItems::EditCut());
    row("EditCopy", MenuItems::EditCopy());
    row("EditPaste", MenuItems::EditPaste());
    row("EditClear", MenuItems::EditClear());
    row("EditSelectAll", MenuItems::EditSelectAll());
    row("EditujNastavenia", MenuItems::EditujNastavenia());
    row("FontBold", MenuItems::FontBold());
    row("FontItalic", MenuItems::FontItalic());
    row("FontFarba", MenuItems::FontFarba());
    row("FontLinka", MenuItems::FontLinka());
    row("FormatujBezformatovania", MenuItems::FormatujBezformatovania());
    row("ViewRychlyNahlad", MenuItems::ViewRychlyNahlad());
    row("NahladVyslednyNahlad", MenuItems::NahladVyslednyNahlad());
    row("AppleAbout", MenuItems::AppleAbout());
    row("updateversion", MenuItems::updateversion());
}

void TestMenus::accessors()
{
    QFETCH(QString, name);
    QFETCH(QAction *, action);
    QVERIFY(action);
    // Each accessor must return the very action that lookup by name returns.
    QCOMPARE(action, Menu::instance().item(name));
    QCOMPARE(action->objectName(), name);
}

void TestMenus::lookupIgnoresCase()
{
    const Menu &m = Menu::instance();
    // Lookup ignores case in both directions.
    QCOMPARE(m.item(QStringLiteral("fontfarba")), MenuItems::FontFarba());
    QCOMPARE(m.item(QStringLiteral("FONTLINKA")), MenuItems::FontLinka());
    // "Edituj" is the separator before Preferences, not the Edit menu.
    QVERIFY(m.item(QStringLiteral("Edituj"))->isSeparator());
    QVERIFY(m.item(QStringLiteral("Edituj")) != MenuItems::m_edituj());
    // An unknown name yields a null action rather than a throw.
    QVERIFY(!m.item(QStringLiteral("NoSuchItem")));
}

// Compares the resulting key sequences, not the table strings, so Shift pairs such as Ctrl+S and
// Ctrl+Shift+S, or Ctrl+C and Ctrl+Shift+C, must reach different items.
void TestMenus::shiftPairsReachDifferentItems()
{
    const Menu &m = Menu::instance();
    QSet<QKeySequence> seen;
    for (const Menu::Entry &e : m.entries()) {
        if (e.shortcut.isEmpty())
            continue;
        QVERIFY2(!seen.contains(e.action->shortcut()), qPrintable(e.name));
        seen.insert(e.action->shortcut());
    }
    QCOMPARE(MenuItems::SuborUlozClanok()->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(MenuItems::SuborUlozClanokako()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QCOMPARE(MenuItems::FontFarba()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    QCOMPARE(MenuItems::EditCopy()->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
}

void TestMenus::localizedTexts()
{
    Menu &m = Menu::instance();
    // Texts are applied before the bar is built, and the bar's titles come out localized.
    m.applyLocalizedTexts();
    QMainWindow window;
    QMenuBar *bar = m.createMenuBar(&window);
    QStringList titles;
    for (QAction *a : bar->actions())
        titles.append(a->text());
    QCOMPARE(titles, (QStringList{"File", "Edit", "Format", "Preview", "Internet"}));

    auto *file = bar->findChild<QMenu *>(QStringLiteral("m_subor"));
    QVERIFY(file);
    QStringList fileTexts;
    for (QAction *a : file->actions())
        fileTexts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(fileTexts, (QStringList{"New Article", "Open Article ...", "Save Article", "Save Article As ...",
                                     "List of Articles", "-", "Close Window", "-", "Quit"}));

    QCOMPARE(MenuItems::AppleAbout()->text(), QStringLiteral("About this application ..."));
    QCOMPARE(MenuItems::FormatujBezformatovania()->text(), QStringLiteral("Clear formating"));
    QCOMPARE(MenuItems::EditujNastavenia()->text(), QStringLiteral("Preferences ..."));
    // Entries without a localized text keep their design texts.
    QCOMPARE(MenuItems::updateversion()->text(), QStringLiteral("Stiahni novu verziu ..."));
    QCOMPARE(m.item(QStringLiteral("InternetStiahni"))->text(), QStringLiteral("Stiahni"));
    QCOMPARE(m.item(QStringLiteral("InternetZmaz"))->text(), QStringLiteral("Zmaz"));
    QCOMPARE(AppTexts::menuTexts().size(), 26);
    QCOMPARE(AppTexts::c_butt_zatvorit(), QStringLiteral("Close"));
}

void TestMenus::translatedText()
{
    // Overrides are keyed as "App.tm_..." and win over the localized text once applied.
    Texts::setOverrides({{QStringLiteral("App.tm_subor"), QStringLiteral("Subor")},
                         {QStringLiteral("App.tm_quit"), QStringLiteral("Koniec")}});
    Menu &m = Menu::instance();
    m.applyLocalizedTexts();
    QCOMPARE(MenuItems::m_subor()->text(), QStringLiteral("Subor"));
    QCOMPARE(MenuItems::FileQuit()->text(), QStringLiteral("Koniec"));
    // Clearing the overrides and applying again brings back the localized text, so an override
    // does not stick to the action.
    Texts::setOverrides({});
    m.applyLocalizedTexts();
    QCOMPARE(MenuItems::FileQuit()->text(), QStringLiteral("Quit"));
}

void TestMenus::enabledWithNoWindow()
{
    // Precondition: no window left active by an earlier test, otherwise its bindings would take
    // part in the refresh.
    QVERIFY(!QApplication::activeWindow());
    bindApplication();
    Menu::instance().refreshEnabled();
    // With no window in front only application-bound items and FileQuit are enabled; Save, Undo
    // and the Font items stay off.
    QCOMPARE(enabledCommands(), (QStringList{"FileNoveokno", "FileOtvorClanok", "SuborZoznamClankov", "FileZavriokno",
                                             "FileQuit", "EditujNastavenia", "AppleAbout", "updateversion"}));
    // Titles stay enabled, so every menu can open.
    QVERIFY(MenuItems::m_formatuj()->isEnabled());
}

void TestMenus::enabledWithEditorInFront_data()
{
    QTest::addColumn<int>("undoEntries");
    QTest::addColumn<bool>("undoEnabled");
    QTest::newRow("fresh history") << 1 << false;
    QTest::newRow("something to undo") << 3 << true;
}

// The editor's bound Save items and FormatujBezformatovania appear enabled although its enable
// handler leaves them alone, again because bound items are enabled on refresh.
void TestMenus::enabledWithEditorInFront()
{
    QFETCH(int, undoEntries);
    QFETCH(bool, undoEnabled);
    bindApplication();
    Editor editor;
    editor.undoEntries = undoEntries;
    showInFront(&editor.window);
    Menu::instance().refreshEnabled();

    QStringList expected{"FileNoveokno",       "FileOtvorClanok", "SuborUlozClanok", "SuborUlozClanokako",
                         "SuborZoznamClankov", "FileZavriokno",   "FileQuit"};
    if (undoEnabled)
        expected << "EditUndo";
    expected << "EditujNastavenia"
             << "FontBold"
             << "FontItalic"
             << "FontFarba"
             << "FontLinka"
             << "FormatujBezformatovania"
             << "ViewRychlyNahlad"
             << "NahladVyslednyNahlad"
             << "AppleAbout"
             << "updateversion";
    QCOMPARE(enabledCommands(), expected);
}

void TestMenus::enabledWithListInFront_data()
{
    QTest::addColumn<bool>("rowSelected");
    QTest::newRow("no row selected") << false;
    QTest::newRow("a paired row selected") << true;
}

// A list window binds the Internet commands and enables Sparuj and Zmaz only when a row is
// selected; SuborZoznamClankov is bound both here and by the application.
void TestMenus::enabledWithListInFront()
{
    QFETCH(bool, rowSelected);
    bindApplication();
    QWidget list;
    list.setObjectName(QStringLiteral("articleslist_window"));
    Menu &m = Menu::instance();
    for (const char *name :
         {"SuborZoznamClankov", "InternetStiahni", "InternetPosli", "InternetSparuj", "InternetZmaz"})
        m.bind(&list, QString::fromLatin1(name), [] { return false; });
    m.setEnableHandler(&list, [&m, rowSelected] {
        m.item(QStringLiteral("InternetStiahni"))->setEnabled(true);
        m.item(QStringLiteral("InternetPosli"))->setEnabled(true);
        m.item(QStringLiteral("InternetSparuj"))->setEnabled(rowSelected);
        m.item(QStringLiteral("InternetZmaz"))->setEnabled(rowSelected);
    });
    showInFront(&list);
    m.refreshEnabled();
    const QStringList enabled = enabledCommands();
    QVERIFY(enabled.contains(QStringLiteral("InternetStiahni")));
    QVERIFY(enabled.contains(QStringLiteral("InternetPosli")));
    QCOMPARE(enabled.contains(QStringLiteral("InternetSparuj")), rowSelected);
    QCOMPARE(enabled.contains(QStringLiteral("InternetZmaz")), rowSelected);
    // Editor commands stay disabled, since no editor binding exists while the list is in front.
    QVERIFY(!enabled.contains(QStringLiteral("SuborUlozClanok")));
    QVERIFY(!enabled.contains(QStringLiteral("FontBold")));
}

void TestMenus::dispatchOrder_data()
{
    QTest::addColumn<bool>("windowInFront");
    QTest::addColumn<bool>("windowHandlerResult");
    QTest::addColumn<QStringList>("expected");
    // The window's handler runs first, and a false result passes the command on to the
    // application.
    QTest::newRow("window declines, application runs") << true << false << QStringList{"window", "app"};
    QTest::newRow("window handles it") << true << true << QStringList{"window"};
    QTest::newRow("no window in front") << false << true << QStringList{"app"};
}

void TestMenus::dispatchOrder()
{
    QFETCH(bool, windowInFront);
    QFETCH(bool, windowHandlerResult);
    QFETCH(QStringList, expected);
    QStringList log;
    Menu &m = Menu::instance();
    m.bind(nullptr, QStringLiteral("SuborZoznamClankov"), [&log] {
        log << "app";
        return false;
    });
    QWidget window;
    // Bound under a lowercase name to show that bind matches names without regard to case, like
    // lookup.
    m.bind(&window, QStringLiteral("suborzoznamclankov"), [&log, windowHandlerResult] {
        log << "window";
        return windowHandlerResult;
    });
    // A window that is not shown is not active, so its binding is skipped and only the
    // application's handler runs.
    if (windowInFront)
        showInFront(&window);
    // Dispatch returns true once any handler has run, whatever that handler returned.
    QVERIFY(m.dispatch(QStringLiteral("SuborZoznamClankov")));
    QCOMPARE(log, expected);

    // An item nobody serves runs nothing; titles and separators are no commands.
    QVERIFY(!m.dispatch(QStringLiteral("InternetZmaz")));
    QVERIFY(!m.dispatch(QStringLiteral("m_subor")));
    QVERIFY(!m.dispatch(QStringLiteral("Edituj")));
}

// The menu bar is built at start-up; its items' pictures are read only when
// a menu first asks for them, and then show the same picture as before.
void TestMenus::picturesWaitForTheFirstMenu()
{
    // Guards against the loop below passing by checking nothing.
    QStringList withPicture;
    for (const Menu::Entry &e : Menu::instance().entries())
        if (!e.icon.isEmpty())
            withPicture << e.name;
    QVERIFY(!withPicture.isEmpty());
    for (const Menu::Entry &e : Menu::instance().entries()) {
        if (e.icon.isEmpty())
            continue;
        // No picture has been read yet; this holds only because this test runs before any other
        // draws an icon.
        QCOMPARE(Pictures::loadCount(e.icon), 0);
        // Asking for a pixmap triggers the one and only read, which loadCount then shows as 1.
        const QImage shown = e.action->icon().pixmap(16).toImage();
        QCOMPARE(Pictures::loadCount(e.icon), 1);
        // The lazily read picture must look the same as one loaded directly by name.
        QCOMPARE(shown, QIcon(Pictures::byName(e.icon)).pixmap(16).toImage());
        QVERIFY(!e.action->icon().isNull());
    }
}

void TestMenus::focusedControlServesClipboard()
{
    Menu &m = Menu::instance();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Bindings are made on this child widget, not on the window, so the focused control's bindings
    // are what count.
    auto *viewer = new QWidget(&window); // stands in for an HTML viewer
    viewer->setObjectName(QStringLiteral("HTMLViewer1"));
    viewer->setFocusPolicy(Qt::StrongFocus);
    auto *field = new QLineEdit(QStringLiteral("hello world"), &window);
    layout->addWidget(viewer);
    layout->addWidget(field);
    QStringList log;
    for (const char *name : {"EditCopy", "EditPaste", "EditSelectAll", "EditCut", "EditClear"}) {
        const QString n = QString::fromLatin1(name);
        m.bind(viewer, n, [&log, n] {
            log << n;
            return true;
        });
    }
    showInFront(&window);

    // The viewer in focus serves its five commands.
    viewer->setFocus();
    // Confirms focus really moved, otherwise the checks below would test the wrong control.
    QCOMPARE(QApplication::focusWidget(), viewer);
    m.refreshEnabled();
    for (const char *name : {"EditCopy", "EditPaste", "EditSelectAll", "EditCut", "EditClear"})
        QVERIFY2(m.item(QString::fromLatin1(name))->isEnabled(), name);
    QVERIFY(m.dispatch(QStringLiteral("EditCopy")));
    QCOMPARE(log, QStringList{"EditCopy"});

    // A focused text field serves them itself, by its own state.
    field->setFocus();
    // Selects "hello", the first five characters; EditClear then removes it, leaving " world".
    field->setSelection(0, 5);
    m.refreshEnabled();
    QVERIFY(MenuItems::EditCopy()->isEnabled());
    QVERIFY(MenuItems::EditCut()->isEnabled());
    QVERIFY(MenuItems::EditSelectAll()->isEnabled());
    QVERIFY(m.dispatch(QStringLiteral("EditClear")));
    QCOMPARE(field->text(), QStringLiteral(" world"));
    QVERIFY(m.dispatch(QStringLiteral("EditSelectAll")));
    QCOMPARE(field->selectedText(), QStringLiteral(" world"));
    // The viewer's log is unchanged: a focused QLineEdit is served by the menu itself, never by
    // the viewer's handlers.
    QCOMPARE(log, QStringList{"EditCopy"});

    field->deselect();
    m.refreshEnabled();
    // Without a selection there is nothing to copy or cut, but an editable field still accepts a
    // paste.
    QVERIFY(!MenuItems::EditCopy()->isEnabled());
    QVERIFY(!MenuItems::EditCut()->isEnabled());
    QVERIFY(MenuItems::EditPaste()->isEnabled());

    // A read-only field still lets the selection be copied, nothing more.
    field->setReadOnly(true);
    field->selectAll();
    m.refreshEnabled();
    QVERIFY(MenuItems::EditCopy()->isEnabled());
    QVERIFY(!MenuItems::EditCut()->isEnabled());
    QVERIFY(!MenuItems::EditPaste()->isEnabled());
    QVERIFY(!MenuItems::EditClear()->isEnabled());
    // Dispatch still reports the command as handled, but a read-only field keeps its text.
    QVERIFY(m.dispatch(QStringLiteral("EditClear")));
    QCOMPARE(field->text(), QStringLiteral(" world"));
}

void TestMenus::bindingsEndWithTheirOwner()
{
    Menu &m = Menu::instance();
    QStringList log;
    m.bind(nullptr, QStringLiteral("FileZavriokno"), [&log] {
        log << "app";
        return false;
    });
    // Allocated on the heap so it can be deleted partway through the test.
    auto *window = new QWidget;
    m.bind(window, QStringLiteral("FileZavriokno"), [&log] {
        log << "window";
        return false;
    });
    int enableRuns = 0;
    m.setEnableHandler(window, [&enableRuns] { ++enableRuns; });
    // isBound also matches names without regard to case.
    QVERIFY(m.isBound(window, QStringLiteral("filezavriokno")));
    showInFront(window);
    m.refreshEnabled();
    QCOMPARE(enableRuns, 1);
    // Deleting the owner drops both its bindings and its enable handler: the count stays 1 after
    // the next refresh and only the application handler runs.
    delete window;
    QVERIFY(!QApplication::activeWindow());
    m.refreshEnabled();
    QCOMPARE(enableRuns, 1);
    QVERIFY(m.dispatch(QStringLiteral("FileZavriokno")));
    QCOMPARE(log, QStringList{"app"});

    // A second bind by the same owner replaces the first.
    m.bind(nullptr, QStringLiteral("FILEZAVRIOKNO"), [&log] {
        log << "app2";
        return false;
    });
    m.dispatch(QStringLiteral("FileZavriokno"));
    QCOMPARE(log, (QStringList{"app", "app2"}));
}

void TestMenus::sharedAcrossWindows()
{
    Menu &m = Menu::instance();
    QMainWindow first;
    QWidget second;
    // A plain QWidget has no menu bar of its own; with a layout present, createMenuBar puts the
    // bar into the layout's menuBar slot, as checked below.
    new QVBoxLayout(&second);
    QMenuBar *barA = m.createMenuBar(&first);
    QMenuBar *barB = m.createMenuBar(&second);
    QCOMPARE(first.menuBar(), barA);
    QCOMPARE(second.layout()->menuBar(), barB);
    auto *fileA = barA->findChild<QMenu *>(QStringLiteral("m_subor"));
    auto *fileB = barB->findChild<QMenu *>(QStringLiteral("m_subor"));
    QVERIFY(fileA && fileB && fileA != fileB);
    // The two bars hold separate QMenu objects that share the same QAction objects, so one text
    // change shows in both.
    QCOMPARE(fileA->actions(), fileB->actions());
    QCOMPARE(fileA->actions().first(), MenuItems::FileNoveokno());

    m.setItemText(QStringLiteral("m_subor"), QStringLiteral("Soubor"));
    QCOMPARE(fileA->title(), QStringLiteral("Soubor"));
    QCOMPARE(fileB->title(), QStringLiteral("Soubor"));
    m.setItemText(QStringLiteral("InternetStiahni"), QStringLiteral("Download"));
    auto *netB = barB->findChild<QMenu *>(QStringLiteral("InternetMenu"));
    QCOMPARE(netB->actions().first()->text(), QStringLiteral("Download"));
    // Restores the design text before applying localized texts, so later tests see the default.
    m.setItemText(QStringLiteral("InternetStiahni"), QStringLiteral("Stiahni"));
    m.applyLocalizedTexts();
    QCOMPARE(fileA->title(), QStringLiteral("File"));
    // Building more bars never adds entries.
    QCOMPARE(m.entries().size(), 37);

    // Opening a menu brings the states up to date first.
    m.refreshEnabled();
    // Bound after the last refresh, the item is still disabled until the popup opens and brings
    // the states up to date.
    QVERIFY(!MenuItems::FileOtvorClanok()->isEnabled());
    m.bind(nullptr, QStringLiteral("FileOtvorClanok"), [] { return false; });
    fileB->popup(QPoint(10, 10));
    QVERIFY(MenuItems::FileOtvorClanok()->isEnabled());
    // Closes the popup so it does not stay open into later tests.
    fileB->hide();
}

void TestMenus::shortcutRefreshesAndDispatches()
{
    Menu &m = Menu::instance();
    QStringList log;
    QMainWindow window;
    auto *field = new QLineEdit(&window);
    window.setCentralWidget(field);
    m.createMenuBar(&window);
    showInFront(&window);
    field->setFocus();
    m.refreshEnabled();
    // Nothing is bound yet, so Save As is disabled; a disabled QAction's shortcut would not fire.
    QVERIFY(!MenuItems::SuborUlozClanokako()->isEnabled());

    // Bound after the last refresh: the key press brings the states up to date.
    for (const char *name : {"SuborUlozClanok", "SuborUlozClanokako"}) {
        const QString n = QString::fromLatin1(name);
        m.bind(&window, n, [&log, n] {
            log << n;
            return true;
        });
    }
    // The key press refreshes first, so the items just bound become enabled; Ctrl+Shift+S reaches
    // only Save As, and the field does not consume either key.
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(log, QStringList{"SuborUlozClanokako"});
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(log, (QStringList{"SuborUlozClanokako", "SuborUlozClanok"}));
}

namespace {
// Swallows queued calls to the application object and counts them.
class QueuedCallCatcher : public QObject
{
public:
    // Number of queued calls swallowed so far.
    int caught = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Queued invocations reach their target as QEvent::MetaCall; returning true swallows the
        // call, so the test application does not quit.
        if (watched == qApp && event->type() == QEvent::MetaCall) {
            ++caught;
            return true;
        }
        return false;
    }
};
} // namespace

// Quit is enabled and dispatchable with no handler bound at all.
void TestMenus::quitNeedsNoHandler()
{
    Menu &m = Menu::instance();
    m.refreshEnabled();
    QVERIFY(MenuItems::FileQuit()->isEnabled());
    QueuedCallCatcher catcher;
    qApp->installEventFilter(&catcher);
    QVERIFY(m.dispatch(QStringLiteral("FileQuit")));
    QCOMPARE(catcher.caught, 0); // queued, not run at once
    // Delivers the pending queued call to qApp now, where the filter swallows and counts it.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    // The filter is removed before the comparison that could leave the function early.
    qApp->removeEventFilter(&catcher);
    QCOMPARE(catcher.caught, 1);
}

void TestMenus::bindTableRefusesUnknownNames()
{
    Menu &m = Menu::instance();
    QObject owner;
    // Table names are matched without regard to case: "fontbold" binds FontBold.
    m.bindTable(&owner, {{"FileNoveokno", [] { return true; }}, {"fontbold", [] { return true; }}});
    QVERIFY(m.isBound(&owner, "FileNoveokno"));
    QVERIFY(m.isBound(&owner, "FontBold"));
    // A misspelt name fails at once and binds nothing of its table.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, m.bindTable(&owner, {{"FontItalic", [] { return true; }},
                                                                         {"FontBolt", [] { return true; }}}));
    // FontItalic came before the misspelt name yet was not bound, so the whole table is checked
    // before anything in it is bound.
    QVERIFY(!m.isBound(&owner, "FontItalic"));
    // "UntitledMenu4" is refused the same way as any other name outside the table.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, m.bindTable(&owner, {{"UntitledMenu4", [] { return true; }}}));
}

void TestMenus::applicationHandlersEndWithTheApplication()
{
    Menu &m = Menu::instance();
    {
        App app;
        // The application object registers its handlers; while it lives, dispatch reaches them.
        app._ApplicationAddMenuHandlers();
        QVERIFY(m.dispatch("FileZavriokno"));
    }
    // The menu outlives the application object: nothing of it may run any more.
    QVERIFY(!m.dispatch("FileZavriokno"));
    m.refreshEnabled(); // its enable event is gone too (it would touch the dead object)
    // With the application gone, its enable handler no longer runs and its binding no longer
    // counts, so the item ends disabled.
    QVERIFY(!MenuItems::FileZavriokno()->isEnabled());
}

void TestMenus::windowWithoutMenuBarCarriesShortcuts()
{
    Menu &m = Menu::instance();
    QStringList log;
    m.bind(nullptr, "FileZavriokno", [&log] {
        log << "close";
        return true;
    });
    m.bind(nullptr, "FileQuit", [&log] {
        log << "quit";
        return true;
    });
    // The button holds focus, so the keys go through the shortcuts attached by carryCommands
    // rather than through any menu bar.
    QDialog dialog; // as the preferences and the About window: no menu bar
    auto *button = new QPushButton("OK", &dialog);
    // Attaches the menu's shortcuts to this dialog; the application handlers bound above then
    // serve Ctrl+W and Ctrl+Q.
    m.carryCommands(&dialog);
    showInFront(&dialog);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(button, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(log, (QStringList{"close", "quit"}));
}

// With QtWidgets included, QTEST_MAIN builds a QApplication, which the windows, focus and
// shortcuts in these tests need.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
