#include "apptexts.h"
#include "menu.h"
#include "texts.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using Kind = Menu::Kind;

struct Row {
    const char *name;
    Kind kind;
    const char *text;
    const char *shortcut;
    bool autoEnable;
    const char *icon;
    const char *menu;
};

// The whole bar as it stands after construction, in menu order.
const Row kBar[] = {
    {"m_subor", Kind::Title, "Subor", "", false, "", "m_subor"},
    {"FileNoveokno", Kind::Item, "Novy Clanok", "Cmd+N", true, "", "m_subor"},
    {"FileOtvorClanok", Kind::Item, "Otvor Clanok ...", "Cmd+O", true, "", "m_subor"},
    {"SuborUlozClanok", Kind::Item, "Uloz Clanok", "Cmd+S", true, "", "m_subor"},
    {"SuborUlozClanokako", Kind::Item, "Uloz Clanok Ako ...", "Cmd+Shift+S", true, "", "m_subor"},
    {"SuborZoznamClankov", Kind::Item, "Zoznam Clankov", "Cmd+L", true, "", "m_subor"},
    {"UntitledMenu5", Kind::Separator, "-", "", false, "", "m_subor"},
    {"FileZavriokno", Kind::Item, "Zatvor Okno", "Cmd+W", true, "", "m_subor"},
    {"UntitledMenu4", Kind::Separator, "-", "", false, "", "m_subor"},
    {"FileQuit", Kind::QuitItem, "Quit", "Cmd+Q", true, "", "m_subor"},
    {"m_edituj", Kind::Title, "Edituj", "", false, "", "m_edituj"},
    {"EditUndo", Kind::Item, "Undo", "Cmd+Z", false, "", "m_edituj"},
    {"UntitledMenu2", Kind::Separator, "-", "", false, "", "m_edituj"},
    {"EditCut", Kind::Item, "Cut", "Cmd+X", false, "", "m_edituj"},
    {"EditCopy", Kind::Item, "Copy", "Cmd+C", false, "", "m_edituj"},
    {"EditPaste", Kind::Item, "Paste", "Cmd+V", false, "", "m_edituj"},
    {"EditClear", Kind::Item, "Clear", "", false, "", "m_edituj"},
    {"EditSelectAll", Kind::Item, "Select All", "Cmd+A", false, "", "m_edituj"},
    {"Edituj", Kind::Separator, "-", "", false, "", "m_edituj"},
    {"EditujNastavenia", Kind::PrefsItem, "Nastavenia ...", "", true, "", "m_edituj"},
    {"m_formatuj", Kind::Title, "Formatuj", "", false, "", "m_formatuj"},
    {"FontBold", Kind::Item, "Bold", "Cmd+B", true, "", "m_formatuj"},
    {"FontItalic", Kind::Item, "Italic", "Cmd+I", true, "", "m_formatuj"},
    {"FontFarba", Kind::Item, "Farba ...", "Cmd+Shift+C", true, "", "m_formatuj"},
    {"FontLinka", Kind::Item, "Linka ...", "Cmd+Shift+L", true, "", "m_formatuj"},
    {"FormatujBezformatovania", Kind::Item, "Zrus formatovania", "Cmd+Shift+F", true, "", "m_formatuj"},
    {"m_nahlad", Kind::Title, "Nahlad", "", false, "", "m_nahlad"},
    {"ViewRychlyNahlad", Kind::Item, "Rychly Nahlad", "Cmd+R", false, "", "m_nahlad"},
    {"NahladVyslednyNahlad", Kind::Item, "Vysledny Nahlad", "Cmd+Shift+R", true, "", "m_nahlad"},
    {"AppleAbout", Kind::AppleItem, "About this application ...", "", false, "", "m_nahlad"},
    {"InternetMenu", Kind::Title, "Internet", "", true, "", "InternetMenu"},
    {"InternetStiahni", Kind::Item, "Stiahni", "Cmd+Shift+D", true, "sipkadown", "InternetMenu"},
    {"InternetPosli", Kind::Item, "Posli", "Cmd+Shift+U", true, "sipkaup", "InternetMenu"},
    {"InternetSparuj", Kind::Item, "Sparuj", "Cmd+Shift+P", false, "sipkasparuj", "InternetMenu"},
    {"InternetZmaz", Kind::Item, "Zmaz", "Cmd+Shift+E", false, "sipkadelete", "InternetMenu"},
    {"UntitledSeparator", Kind::Separator, "-", "", false, "", "InternetMenu"},
    {"updateversion", Kind::AppleItem, "Stiahni novu verziu ...", "", false, "", "InternetMenu"},
};

QStringList commandNames()
{
    QStringList names;
    for (const Menu::Entry &e : Menu::instance().entries()) {
        if (e.kind != Kind::Title && e.kind != Kind::Separator)
            names.append(e.name);
    }
    return names;
}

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
    Menu &m = Menu::instance();
    for (const char *name : {"FileNoveokno", "FileZavriokno", "AppleAbout", "FileOtvorClanok", "EditujNastavenia",
                             "SuborZoznamClankov", "updateversion"}) {
        const QString n = QString::fromLatin1(name);
        m.bind(nullptr, n, [log, n] {
            if (log)
                log->append(QStringLiteral("app:") + n);
            return false;
        });
    }
    m.setEnableHandler(nullptr, [] {
        for (QAction *a : {MenuItems::AppleAbout(), MenuItems::FileNoveokno(), MenuItems::FileZavriokno(),
                           MenuItems::updateversion()})
            a->setEnabled(true);
    });
}

// A stand-in for the article editor window: its ten handlers and enable event.
struct Editor {
    explicit Editor(QStringList *log = nullptr)
    {
        window.setObjectName(QStringLiteral("ExampleWindow"));
        window.resize(300, 200);
        Menu &m = Menu::instance();
        for (const char *name : {"ViewRychlyNahlad", "FontBold", "FontItalic", "fontFarba", "fontLinka",
                                 "SuborUlozClanok", "NahladVyslednyNahlad", "FormatujBezformatovania",
                                 "SuborUlozClanokako", "EditUndo"}) {
            const QString n = QString::fromLatin1(name);
            m.bind(&window, n, [log, n] {
                if (log)
                    log->append(QStringLiteral("editor:") + n);
                return true;
            });
        }
        m.setEnableHandler(&window, [this] {
            for (QAction *a : {MenuItems::AppleAbout(), MenuItems::ViewRychlyNahlad(),
                               MenuItems::NahladVyslednyNahlad(), MenuItems::FontBold(), MenuItems::FontItalic(),
                               MenuItems::FontFarba(), MenuItems::FontLinka()})
                a->setEnabled(true);
            MenuItems::EditUndo()->setEnabled(undoEntries > 1);
        });
    }
    QWidget window;
    int undoEntries = 0;
};

void showInFront(QWidget *w)
{
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

class TestMenus : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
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
};

void TestMenus::cleanup()
{
    Menu::instance().unbindAll(nullptr);
    Texts::setOverrides({});
}

void TestMenus::designTable()
{
    const Menu &m = Menu::instance();
    QStringList expectedNames;
    for (const Row &r : kBar)
        expectedNames.append(QString::fromLatin1(r.name));
    QCOMPARE(m.itemNames(), expectedNames);
    QCOMPARE(m.entries().size(), 37);

    int titles = 0, separators = 0, items = 0;
    for (const Row &r : kBar) {
        const QString name = QString::fromLatin1(r.name);
        const Menu::Entry *e = m.entry(name);
        QVERIFY2(e, r.name);
        QCOMPARE(e->kind, r.kind);
        QCOMPARE(e->designText, QString::fromLatin1(r.text));
        QCOMPARE(e->action->text(), QString::fromLatin1(r.text));
        QCOMPARE(e->shortcut, QString::fromLatin1(r.shortcut));
        QCOMPARE(e->autoEnable, r.autoEnable);
        QCOMPARE(e->icon, QString::fromLatin1(r.icon));
        QCOMPARE(e->menu, QString::fromLatin1(r.menu));
        QCOMPARE(e->action->objectName(), name);
        QCOMPARE(e->action->isSeparator(), r.kind == Kind::Separator);
        QString keys = QString::fromLatin1(r.shortcut);
        keys.replace(QStringLiteral("Cmd+"), QStringLiteral("Ctrl+"));
        QCOMPARE(e->action->shortcut(), QKeySequence(keys));
        if (*r.icon)
            QVERIFY2(!e->action->icon().isNull(), r.name);
        titles += r.kind == Kind::Title;
        separators += r.kind == Kind::Separator;
        items += r.kind != Kind::Title && r.kind != Kind::Separator;
    }
    QCOMPARE(titles, 5);
    QCOMPARE(separators, 5);
    QCOMPARE(items, 27);
    QCOMPARE(m.item(QStringLiteral("FileQuit"))->menuRole(), QAction::QuitRole);
    QCOMPARE(m.item(QStringLiteral("EditujNastavenia"))->menuRole(), QAction::PreferencesRole);
    QCOMPARE(m.item(QStringLiteral("AppleAbout"))->menuRole(), QAction::AboutRole);
}

void TestMenus::accessors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAction *>("action");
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
    QCOMPARE(action, Menu::instance().item(name));
    QCOMPARE(action->objectName(), name);
}

void TestMenus::lookupIgnoresCase()
{
    const Menu &m = Menu::instance();
    QCOMPARE(m.item(QStringLiteral("fontfarba")), MenuItems::FontFarba());
    QCOMPARE(m.item(QStringLiteral("FONTLINKA")), MenuItems::FontLinka());
    // "Edituj" is the separator before Preferences, not the Edit menu.
    QVERIFY(m.item(QStringLiteral("Edituj"))->isSeparator());
    QVERIFY(m.item(QStringLiteral("Edituj")) != MenuItems::m_edituj());
    QVERIFY(!m.item(QStringLiteral("NoSuchItem")));
}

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
    Texts::setOverrides({{QStringLiteral("App.tm_subor"), QStringLiteral("Subor")},
                         {QStringLiteral("App.tm_quit"), QStringLiteral("Koniec")}});
    Menu &m = Menu::instance();
    m.applyLocalizedTexts();
    QCOMPARE(MenuItems::m_subor()->text(), QStringLiteral("Subor"));
    QCOMPARE(MenuItems::FileQuit()->text(), QStringLiteral("Koniec"));
    Texts::setOverrides({});
    m.applyLocalizedTexts();
    QCOMPARE(MenuItems::FileQuit()->text(), QStringLiteral("Quit"));
}

void TestMenus::enabledWithNoWindow()
{
    QVERIFY(!QApplication::activeWindow());
    bindApplication();
    Menu::instance().refreshEnabled();
    QCOMPARE(enabledCommands(), (QStringList{"FileNoveokno", "FileOtvorClanok", "SuborZoznamClankov",
                                             "FileZavriokno", "FileQuit", "EditujNastavenia", "AppleAbout",
                                             "updateversion"}));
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

void TestMenus::enabledWithEditorInFront()
{
    QFETCH(int, undoEntries);
    QFETCH(bool, undoEnabled);
    bindApplication();
    Editor editor;
    editor.undoEntries = undoEntries;
    showInFront(&editor.window);
    Menu::instance().refreshEnabled();

    QStringList expected{"FileNoveokno", "FileOtvorClanok", "SuborUlozClanok", "SuborUlozClanokako",
                         "SuborZoznamClankov", "FileZavriokno", "FileQuit"};
    if (undoEnabled)
        expected << "EditUndo";
    expected << "EditujNastavenia" << "FontBold" << "FontItalic" << "FontFarba" << "FontLinka"
             << "FormatujBezformatovania" << "ViewRychlyNahlad" << "NahladVyslednyNahlad" << "AppleAbout"
             << "updateversion";
    QCOMPARE(enabledCommands(), expected);
}

void TestMenus::enabledWithListInFront_data()
{
    QTest::addColumn<bool>("rowSelected");
    QTest::newRow("no row selected") << false;
    QTest::newRow("a paired row selected") << true;
}

void TestMenus::enabledWithListInFront()
{
    QFETCH(bool, rowSelected);
    bindApplication();
    QWidget list;
    list.setObjectName(QStringLiteral("articleslist_window"));
    Menu &m = Menu::instance();
    for (const char *name : {"SuborZoznamClankov", "InternetStiahni", "InternetPosli", "InternetSparuj", "InternetZmaz"})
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
    QVERIFY(!enabled.contains(QStringLiteral("SuborUlozClanok")));
    QVERIFY(!enabled.contains(QStringLiteral("FontBold")));
}

void TestMenus::dispatchOrder_data()
{
    QTest::addColumn<bool>("windowInFront");
    QTest::addColumn<bool>("windowHandlerResult");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("window declines, application runs")
        << true << false << QStringList{"window", "app"};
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
    m.bind(&window, QStringLiteral("suborzoznamclankov"), [&log, windowHandlerResult] {
        log << "window";
        return windowHandlerResult;
    });
    if (windowInFront)
        showInFront(&window);
    QVERIFY(m.dispatch(QStringLiteral("SuborZoznamClankov")));
    QCOMPARE(log, expected);

    // An item nobody serves runs nothing; titles and separators are no commands.
    QVERIFY(!m.dispatch(QStringLiteral("InternetZmaz")));
    QVERIFY(!m.dispatch(QStringLiteral("m_subor")));
    QVERIFY(!m.dispatch(QStringLiteral("Edituj")));
}

void TestMenus::focusedControlServesClipboard()
{
    Menu &m = Menu::instance();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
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
    QCOMPARE(QApplication::focusWidget(), viewer);
    m.refreshEnabled();
    for (const char *name : {"EditCopy", "EditPaste", "EditSelectAll", "EditCut", "EditClear"})
        QVERIFY2(m.item(QString::fromLatin1(name))->isEnabled(), name);
    QVERIFY(m.dispatch(QStringLiteral("EditCopy")));
    QCOMPARE(log, QStringList{"EditCopy"});

    // A focused text field serves them itself, by its own state.
    field->setFocus();
    field->setSelection(0, 5);
    m.refreshEnabled();
    QVERIFY(MenuItems::EditCopy()->isEnabled());
    QVERIFY(MenuItems::EditCut()->isEnabled());
    QVERIFY(MenuItems::EditSelectAll()->isEnabled());
    QVERIFY(m.dispatch(QStringLiteral("EditClear")));
    QCOMPARE(field->text(), QStringLiteral(" world"));
    QVERIFY(m.dispatch(QStringLiteral("EditSelectAll")));
    QCOMPARE(field->selectedText(), QStringLiteral(" world"));
    QCOMPARE(log, QStringList{"EditCopy"});

    field->deselect();
    m.refreshEnabled();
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
    auto *window = new QWidget;
    m.bind(window, QStringLiteral("FileZavriokno"), [&log] {
        log << "window";
        return false;
    });
    int enableRuns = 0;
    m.setEnableHandler(window, [&enableRuns] { ++enableRuns; });
    QVERIFY(m.isBound(window, QStringLiteral("filezavriokno")));
    showInFront(window);
    m.refreshEnabled();
    QCOMPARE(enableRuns, 1);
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
    new QVBoxLayout(&second);
    QMenuBar *barA = m.createMenuBar(&first);
    QMenuBar *barB = m.createMenuBar(&second);
    QCOMPARE(first.menuBar(), barA);
    QCOMPARE(second.layout()->menuBar(), barB);
    auto *fileA = barA->findChild<QMenu *>(QStringLiteral("m_subor"));
    auto *fileB = barB->findChild<QMenu *>(QStringLiteral("m_subor"));
    QVERIFY(fileA && fileB && fileA != fileB);
    QCOMPARE(fileA->actions(), fileB->actions());
    QCOMPARE(fileA->actions().first(), MenuItems::FileNoveokno());

    m.setItemText(QStringLiteral("m_subor"), QStringLiteral("Soubor"));
    QCOMPARE(fileA->title(), QStringLiteral("Soubor"));
    QCOMPARE(fileB->title(), QStringLiteral("Soubor"));
    m.setItemText(QStringLiteral("InternetStiahni"), QStringLiteral("Download"));
    auto *netB = barB->findChild<QMenu *>(QStringLiteral("InternetMenu"));
    QCOMPARE(netB->actions().first()->text(), QStringLiteral("Download"));
    m.setItemText(QStringLiteral("InternetStiahni"), QStringLiteral("Stiahni"));
    m.applyLocalizedTexts();
    QCOMPARE(fileA->title(), QStringLiteral("File"));
    // Building more bars never adds entries.
    QCOMPARE(m.entries().size(), 37);

    // Opening a menu brings the states up to date first.
    m.refreshEnabled();
    QVERIFY(!MenuItems::FileOtvorClanok()->isEnabled());
    m.bind(nullptr, QStringLiteral("FileOtvorClanok"), [] { return false; });
    fileB->popup(QPoint(10, 10));
    QVERIFY(MenuItems::FileOtvorClanok()->isEnabled());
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
    QVERIFY(!MenuItems::SuborUlozClanokako()->isEnabled());

    // Bound after the last refresh: the key press brings the states up to date.
    for (const char *name : {"SuborUlozClanok", "SuborUlozClanokako"}) {
        const QString n = QString::fromLatin1(name);
        m.bind(&window, n, [&log, n] {
            log << n;
            return true;
        });
    }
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
    int caught = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::MetaCall) {
            ++caught;
            return true;
        }
        return false;
    }
};
} // namespace

void TestMenus::quitNeedsNoHandler()
{
    Menu &m = Menu::instance();
    m.refreshEnabled();
    QVERIFY(MenuItems::FileQuit()->isEnabled());
    QueuedCallCatcher catcher;
    qApp->installEventFilter(&catcher);
    QVERIFY(m.dispatch(QStringLiteral("FileQuit")));
    QCOMPARE(catcher.caught, 0); // queued, not run at once
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    qApp->removeEventFilter(&catcher);
    QCOMPARE(catcher.caught, 1);
}

QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
