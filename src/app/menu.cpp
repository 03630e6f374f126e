/*
 * Builds one menu model for the whole application from the kMenuBar table, where each title owns
 * the rows below it and each item is a QAction owned by the Menu. createMenuBar gives every window
 * its own QMenuBar and QMenus over those same shared actions, so a state or text set once shows in
 * every bar. Objects bind handlers to items by name, either with an owner or application-wide with
 * nullptr. dispatch runs the handlers whose owners serve the current focus, nearest first.
 * refreshEnabled sets all enabled states again from enable handlers, serving bindings and the
 * focused text field; it runs when a menu opens, when a menu shortcut is pressed, and once per
 * event loop turn after focus changes.
 */
#include "menu.h"

#include "app.h"
#include "apptexts.h"
#include "pictures.h"

#include <QAction>
#include <QApplication>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include <stdexcept>

namespace {

// The single Menu, created by instance() with qApp as parent. The destructor clears it, so
// exists() turns false once the application deletes the menu.
Menu *g_menu = nullptr;

// Bindings and the clipboard checks compare names through this lower-cased key, so "EditCopy" and
// "editcopy" reach the same binding; every literal compared against a key must therefore be
// written in lower case.
QString keyOf(const QString &name)
{
    return name.toLower();
}

// "Cmd" is the platform's menu modifier: Ctrl here (Qt maps it to the
// command key where there is one).
QKeySequence toKeySequence(const QString &shortcut)
{
    // An empty shortcut gives an empty sequence, which leaves the action without a shortcut.
    if (shortcut.isEmpty())
        return {};
    QString s = shortcut;
    // For example "Cmd+Shift+S" becomes "Ctrl+Shift+S", which PortableText reads in its English
    // form whatever the locale; only the exact spelling "Cmd+" is replaced.
    s.replace(QLatin1String("Cmd+"), QLatin1String("Ctrl+"));
    return QKeySequence(s, QKeySequence::PortableText);
}

QAction::MenuRole roleOf(Menu::Kind kind)
{
    // On a desktop with an application menu, Qt moves actions with these roles there; NoRole keeps
    // an item where the table puts it.
    switch (kind) {
    case Menu::Kind::PrefsItem:
        return QAction::PreferencesRole;
    case Menu::Kind::QuitItem:
        return QAction::QuitRole;
    case Menu::Kind::AppleItem:
        return QAction::ApplicationSpecificRole;
    default:
        return QAction::NoRole;
    }
}

// ---- the standard editing commands of a focused text field ----

struct TextState {
    // When the focus is no line or text edit, isText stays false, the other fields keep their
    // defaults, and every clipboard command counts as disabled.
    bool isText = false;
    bool hasSelection = false;
    bool readOnly = false;
    bool empty = true;
    bool canPaste = false; // writable; the clipboard is not asked, which may block
};

// qobject_cast of a null pointer yields null, so a null focus falls through every branch and gives
// isText false. QTextEdit and QPlainTextEdit are separate classes, so each needs its own branch.
TextState textStateOf(QWidget *w)
{
    TextState s;
    if (auto *le = qobject_cast<QLineEdit *>(w)) {
        s.isText = true;
        s.hasSelection = le->hasSelectedText();
        s.readOnly = le->isReadOnly();
        s.empty = le->text().isEmpty();
        s.canPaste = !s.readOnly;
    } else if (auto *te = qobject_cast<QTextEdit *>(w)) {
        s.isText = true;
        s.hasSelection = te->textCursor().hasSelection();
        s.readOnly = te->isReadOnly();
        s.empty = te->document()->isEmpty();
        s.canPaste = !s.readOnly;
    } else if (auto *pe = qobject_cast<QPlainTextEdit *>(w)) {
        s.isText = true;
        s.hasSelection = pe->textCursor().hasSelection();
        s.readOnly = pe->isReadOnly();
        s.empty = pe->document()->isEmpty();
        s.canPaste = !s.readOnly;
    }
    return s;
}

// Cut and Clear need a selection in a writable field, Copy only a selection (read-only fields
// included), Paste only writability, and Select All some text. Any other key, Undo among them,
// gives false.
bool textCommandEnabled(const QString &key, const TextState &s)
{
    if (!s.isText)
        return false;
    if (key == QLatin1String("editcut") || key == QLatin1String("editclear"))
        return s.hasSelection && !s.readOnly;
    if (key == QLatin1String("editcopy"))
        return s.hasSelection;
    if (key == QLatin1String("editpaste"))
        return s.canPaste;
    if (key == QLatin1String("editselectall"))
        return !s.empty;
    return false;
}

// The clipboard commands on a multi-line field (QTextEdit or QPlainTextEdit).
template <class Edit>
void runOnTextEdit(const QString &key, Edit *edit)
{
    if (key == QLatin1String("editcut")) {
        edit->cut();
    } else if (key == QLatin1String("editcopy")) {
        edit->copy();
    } else if (key == QLatin1String("editpaste")) {
        edit->paste();
    } else if (key == QLatin1String("editclear")) {
        // Clear deletes the selection without touching the clipboard, and leaves a read-only field
        // alone.
        if (!edit->isReadOnly()) {
            QTextCursor c = edit->textCursor();
            c.removeSelectedText();
            // The cursor is a copy; setting it back makes the edit's visible cursor follow the
            // removal.
            edit->setTextCursor(c);
        }
    } else if (key == QLatin1String("editselectall")) {
        edit->selectAll();
    }
}

// Sends the command to the widget's own cut, copy, paste or select-all; an unknown key or a widget
// of another class does nothing.
void runTextCommand(const QString &key, QWidget *w)
{
    if (auto *le = qobject_cast<QLineEdit *>(w)) {
        if (key == QLatin1String("editcut"))
            le->cut();
        else if (key == QLatin1String("editcopy"))
            le->copy();
        else if (key == QLatin1String("editpaste"))
            le->paste();
        else if (key == QLatin1String("editclear")) {
            // Without a selection, del() would delete the character after the cursor; the check
            // confines Clear to selected text.
            if (le->hasSelectedText() && !le->isReadOnly())
                le->del();
        } else if (key == QLatin1String("editselectall"))
            le->selectAll();
    } else if (auto *te = qobject_cast<QTextEdit *>(w)) {
        runOnTextEdit(key, te);
    } else if (auto *pe = qobject_cast<QPlainTextEdit *>(w)) {
        runOnTextEdit(key, pe);
    }
}

} // namespace

// ---------------------------------------------------------------------------

Menu &Menu::instance()
{
    // Created lazily, with the application as parent, so the menu lives exactly as long as the
    // application; the assertion fires only in debug builds.
    if (!g_menu) {
        Q_ASSERT_X(qApp, "Menu::instance", "the menu bar needs a QApplication");
        g_menu = new Menu(qApp);
    }
    return *g_menu;
}

bool Menu::exists()
{
    return g_menu != nullptr;
}

Menu::Menu(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Menu"));
    // The entries are built before the filter and focus connections exist, so the first refresh
    // always finds every action.
    build();
    if (qApp) {
        qApp->installEventFilter(this);
        // focusChanged exists only on QApplication; a plain QGuiApplication gets refreshes from
        // window focus changes alone.
        if (auto *app = qobject_cast<QApplication *>(qApp))
            connect(app, &QApplication::focusChanged, this, &Menu::scheduleRefresh);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Menu::scheduleRefresh);
    }
}

// The global is cleared only if it points here, so a later instance() call creates a fresh menu
// instead of using a dead one.
Menu::~Menu()
{
    if (g_menu == this)
        g_menu = nullptr;
}

// ---- building ----

void Menu::addTitle(const QString &name, const QString &text, bool autoEnable)
{
    // A title's menu field holds its own name, and m_currentTitle makes the following items belong
    // to it. The title's action is never connected to dispatch; it only carries the text and
    // enabled state that createMenuBar mirrors into each QMenu.
    Entry e;
    e.name = name;
    e.kind = Kind::Title;
    e.designText = text;
    e.autoEnable = autoEnable;
    e.menu = name;
    e.action = new QAction(text, this);
    e.action->setObjectName(name);
    m_currentTitle = name;
    m_entries.append(e);
}

namespace {
// A menu item's picture, drawn the first time something asks for it: the
// menu bar is built at start-up, its pictures are needed only once a menu
// opens. A picture that cannot be loaded gives a null icon, as before.
class PictureIconEngine final : public QIconEngine
{
public:
    // Every override goes through icon(), which loads the picture on first use; clone() copies
    // only the name, so a copy loads the picture again for itself.
    explicit PictureIconEngine(const QString &name)
        : m_name(name)
    { }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The scale is passed on as the device pixel ratio of QIcon::pixmap.
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QIconEngine *clone() const override { return new PictureIconEngine(m_name); }

private:
    const QIcon &icon()
    {
        if (!m_loaded) {
            // The flag is set before loading, so a picture that fails to load is not tried again
            // on every paint.
            m_loaded = true;
            const QPixmap &pm = Pictures::byName(m_name);
            if (!pm.isNull())
                m_icon = QIcon(pm);
        }
        return m_icon;
    }

    QString m_name;
    QIcon m_icon;
    bool m_loaded = false;
};
} // namespace

// Items start disabled until refreshEnabled turns them on. Triggering an item dispatches it by its
// name, which the lambda holds as a copy. Separators get no shortcut, no role and no connection.
void Menu::addItem(Kind kind, const QString &name, const QString &text, const QString &shortcut, bool autoEnable,
                   const QString &icon)
{
    Entry e;
    e.name = name;
    e.kind = kind;
    e.designText = text;
    e.shortcut = shortcut;
    e.autoEnable = autoEnable;
    e.icon = icon;
    e.menu = m_currentTitle;
    // A separator line carries no text (a style may draw it beside the line).
    e.action = new QAction(kind == Kind::Separator ? QString() : text, this);
    e.action->setObjectName(name);
    if (kind == Kind::Separator) {
        e.action->setSeparator(true);
    } else {
        e.action->setShortcut(toKeySequence(shortcut));
        e.action->setMenuRole(roleOf(kind));
        e.action->setEnabled(false);
        if (!icon.isEmpty())
            e.action->setIcon(QIcon(new PictureIconEngine(icon)));
        connect(e.action, &QAction::triggered, this, [this, name] { dispatch(name); });
    }
    m_entries.append(e);
}

namespace {
// The menu bar in menu order: name, kind, the design's text, shortcut,
// whether the item is enabled by having a handler, picture. Every item
// belongs to the title above it.
struct MenuRow {
    const char *name;
    Menu::Kind kind;
    const char *text;
    const char *shortcut;
    bool autoEnable;
    const char *icon;
};
using K = Menu::Kind;
// An item belongs to the nearest Title above it, so moving a row moves the item into another menu.
// Items whose autoEnable is false stay disabled after every refresh unless an enable handler turns
// them on, or, for the five clipboard items, a focused text field or a binding control does.
const MenuRow kMenuBar[] = {
    {"m_subor", K::Title, "Subor", "", false, ""},
    {"FileNoveokno", K::Item, "Novy Clanok", "Cmd+N", true, ""},
    {"FileOtvorClanok", K::Item, "Otvor Clanok ...", "Cmd+O", true, ""},
    {"SuborUlozClanok", K::Item, "Uloz Clanok", "Cmd+S", true, ""},
    {"SuborUlozClanokako", K::Item, "Uloz Clanok Ako ...", "Cmd+Shift+S", true, ""},
    {"SuborZoznamClankov", K::Item, "Zoznam Clankov", "Cmd+L", true, ""},
    {"UntitledMenu5", K::Separator, "-", "", false, ""},
    {"FileZavriokno", K::Item, "Zatvor Okno", "Cmd+W", true, ""},
    {"UntitledMenu4", K::Separator, "-", "", false, ""},
    {"FileQuit", K::QuitItem, "Quit", "Cmd+Q", true, ""},
    {"m_edituj", K::Title, "Edituj", "", false, ""},
    {"EditUndo", K::Item, "Undo", "Cmd+Z", false, ""},
    {"UntitledMenu2", K::Separator, "-", "", false, ""},
    {"EditCut", K::Item, "Cut", "Cmd+X", false, ""},
    {"EditCopy", K::Item, "Copy", "Cmd+C", false, ""},
    {"EditPaste", K::Item, "Paste", "Cmd+V", false, ""},
    {"EditClear", K::Item, "Clear", "", false, ""},
    {"EditSelectAll", K::Item, "Select All", "Cmd+A", false, ""},
    {"Edituj", K::Separator, "-", "", false, ""},
    {"EditujNastavenia", K::PrefsItem, "Nastavenia ...", "", true, ""},
    {"m_formatuj", K::Title, "Formatuj", "", false, ""},
    {"FontBold", K::Item, "Bold", "Cmd+B", true, ""},
    {"FontItalic", K::Item, "Italic", "Cmd+I", true, ""},
    {"FontFarba", K::Item, "Farba ...", "Cmd+Shift+C", true, ""},
    {"FontLinka", K::Item, "Linka ...", "Cmd+Shift+L", true, ""},
    {"FormatujBezformatovania", K::Item, "Zrus formatovania", "Cmd+Shift+F", true, ""},
    {"m_nahlad", K::Title, "Nahlad", "", false, ""},
    {"ViewRychlyNahlad", K::Item, "Rychly Nahlad", "Cmd+R", false, ""},
    {"NahladVyslednyNahlad", K::Item, "Vysledny Nahlad", "Cmd+Shift+R", true, ""},
    {"AppleAbout", K::AppleItem, "About this application ...", "", false, ""},
    {"InternetMenu", K::Title, "Internet", "", true, ""},
    {"InternetStiahni", K::Item, "Stiahni", "Cmd+Shift+D", true, "sipkadown"},
    {"InternetPosli", K::Item, "Posli", "Cmd+Shift+U", true, "sipkaup"},
    {"InternetSparuj", K::Item, "Sparuj", "Cmd+Shift+P", false, "sipkasparuj"},
    {"InternetZmaz", K::Item, "Zmaz", "Cmd+Shift+E", false, "sipkadelete"},
    {"UntitledSeparator", K::Separator, "-", "", false, ""},
    {"updateversion", K::AppleItem, "Stiahni novu verziu ...", "", false, ""},
};
} // namespace

void Menu::build()
{
    for (const MenuRow &r : kMenuBar) {
        const QString name = QString::fromLatin1(r.name);
        // Texts are read as UTF-8; names, shortcuts and picture names as Latin-1.
        const QString text = QString::fromUtf8(r.text);
        if (r.kind == Kind::Title)
            addTitle(name, text, r.autoEnable);
        else
            addItem(r.kind, name, text, QString::fromLatin1(r.shortcut), r.autoEnable, QString::fromLatin1(r.icon));
    }
    // Where the desktop has an application menu, About goes there as its About item.
    item(QStringLiteral("AppleAbout"))->setMenuRole(QAction::AboutRole);

    // Titles stay enabled so that every menu opens; its items show their own states.
    for (const Entry &e : std::as_const(m_entries)) {
        // refreshEnabled never touches titles, so this state lasts.
        if (e.kind == Kind::Title)
            e.action->setEnabled(true);
    }
}

// ---- lookup ----

const Menu::Entry *Menu::entry(const QString &name) const
{
    // A case-insensitive linear search where the first match wins. The pointer points into
    // m_entries and stays valid only until that list changes.
    for (const Entry &e : m_entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

QAction *Menu::item(const QString &name) const
{
    const Entry *e = entry(name);
    return e ? e->action : nullptr;
}

// Titles and separators are included, in table order.
QStringList Menu::itemNames() const
{
    QStringList names;
    names.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        names.append(e.name);
    return names;
}

// An unknown name is ignored. Changing a title's text emits QAction::changed, which the sync
// lambda of every menu bar copies into its QMenu title.
void Menu::setItemText(const QString &name, const QString &text)
{
    if (QAction *a = item(name))
        a->setText(text);
}

void Menu::applyLocalizedTexts()
{
    for (const AppTexts::MenuText &t : AppTexts::menuTexts())
        setItemText(QString::fromLatin1(t.item), t.text());
}

// Exactly these five items are served by a focused text field in dispatch and enabled by its state
// in refreshEnabled; Undo is not among them.
bool Menu::isClipboardItem(const QString &name)
{
    const QString key = keyOf(name);
    return key == QLatin1String("editcut") || key == QLatin1String("editcopy") || key == QLatin1String("editpaste")
           || key == QLatin1String("editclear") || key == QLatin1String("editselectall");
}

// ---- menu bars ----

QMenuBar *Menu::createMenuBar(QWidget *window)
{
    // Each call makes a new bar with its own QMenus, but the items are the shared actions, so
    // adding an action to a menu never copies it.
    auto *bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("Menu"));
    for (const Entry &title : std::as_const(m_entries)) {
        if (title.kind != Kind::Title)
            continue;
        QAction *titleAction = title.action;
        QMenu *menu = bar->addMenu(titleAction->text());
        menu->setObjectName(title.name);
        // Copies the title's text and enabled state into the menu. The menu is the connection's
        // context, so the connection ends when that menu is deleted.
        auto sync = [menu, titleAction] {
            menu->setTitle(titleAction->text());
            menu->menuAction()->setEnabled(titleAction->isEnabled());
        };
        connect(titleAction, &QAction::changed, menu, sync);
        sync();
        // Opening any menu recomputes every state synchronously, so what the menu shows is
        // current.
        connect(menu, &QMenu::aboutToShow, this, &Menu::refreshEnabled);
        for (const Entry &e : std::as_const(m_entries)) {
            if (e.kind == Kind::Title || e.menu != title.name)
                continue;
            menu->addAction(e.action);
        }
    }
    // Without a window the bar comes back unplaced and no shortcuts are carried. A window that is
    // neither a QMainWindow nor has a layout gets the bar as a child that nothing places.
    if (window) {
        // The window itself carries the actions too, so their shortcuts work
        // also where the menu bar is not shown inside the window.
        carryCommands(window);
        if (auto *mw = qobject_cast<QMainWindow *>(window))
            mw->setMenuBar(bar);
        else if (window->layout())
            window->layout()->setMenuBar(bar);
    }
    return bar;
}

// Actions already on the window are skipped, so calling this twice adds nothing twice; titles and
// separators are never added.
void Menu::carryCommands(QWidget *window)
{
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.kind != Kind::Title && e.kind != Kind::Separator && !window->actions().contains(e.action))
            window->addAction(e.action);
    }
}

// ---- handlers ----

void Menu::bindTable(QObject *owner, const QList<Handler> &table)
{
    // Every name is checked before any binding is made, so a table with one bad name throws and
    // binds nothing.
    for (const Handler &h : table) {
        const Entry *e = entry(QLatin1String(h.item));
        if (!e || e->kind == Kind::Title || e->kind == Kind::Separator)
            throw std::invalid_argument(std::string("no menu item is named ") + h.item);
    }
    for (const Handler &h : table)
        bind(owner, QLatin1String(h.item), h.run);
}

// Each owner is watched once. When it is destroyed, its bindings and enable handler are removed,
// matched by the raw address stored at bind time.
void Menu::watchOwner(QObject *owner)
{
    if (!owner || m_watched.contains(owner))
        return;
    m_watched.append(owner);
    connect(owner, &QObject::destroyed, this, [this, owner] {
        m_watched.removeAll(owner);
        m_bindings.removeIf([owner](const Binding &b) { return !b.application && b.raw == owner; });
        m_enableHandlers.removeIf([owner](const EnableHandler &h) { return !h.application && h.raw == owner; });
    });
}

void Menu::bind(QObject *owner, const QString &itemName, std::function<bool()> handler)
{
    const QString key = keyOf(itemName);
    // The earlier binding of this item by the same owner (or the application's binding, for a null
    // owner) goes first, so each owner holds at most one handler per item. An empty handler only
    // unbinds. Different owners may bind the same item, and dispatch chooses among them.
    m_bindings.removeIf(
        [&](const Binding &b) { return b.key == key && (owner ? (!b.application && b.raw == owner) : b.application); });
    if (!handler)
        return;
    Binding b;
    b.owner = owner;
    b.raw = owner;
    // A null owner marks an application-wide binding. b.owner is a guarded pointer and reads null
    // once its object is gone, while raw keeps the address for matching.
    b.application = owner == nullptr;
    b.key = key;
    b.handler = std::move(handler);
    m_bindings.append(std::move(b));
    watchOwner(owner);
}

// With a null owner, only the application-wide bindings and enable handlers are removed, not those
// of other owners.
void Menu::unbindAll(QObject *owner)
{
    if (owner) {
        m_bindings.removeIf([owner](const Binding &b) { return !b.application && b.raw == owner; });
        m_enableHandlers.removeIf([owner](const EnableHandler &h) { return !h.application && h.raw == owner; });
    } else {
        m_bindings.removeIf([](const Binding &b) { return b.application; });
        m_enableHandlers.removeIf([](const EnableHandler &h) { return h.application; });
    }
}

// True only for a binding of exactly this owner; whether that binding serves now is not checked.
bool Menu::isBound(QObject *owner, const QString &itemName) const
{
    const QString key = keyOf(itemName);
    for (const Binding &b : m_bindings) {
        if (b.key == key && (owner ? (!b.application && b.raw == owner) : b.application))
            return true;
    }
    return false;
}

// One enable handler per owner: a new one replaces the old, and an empty one just removes it.
void Menu::setEnableHandler(QObject *owner, std::function<void()> handler)
{
    m_enableHandlers.removeIf(
        [owner](const EnableHandler &h) { return owner ? (!h.application && h.raw == owner) : h.application; });
    if (!handler)
        return;
    EnableHandler h;
    h.owner = owner;
    h.raw = owner;
    h.application = owner == nullptr;
    h.handler = std::move(handler);
    m_enableHandlers.append(std::move(h));
    watchOwner(owner);
}

QWidget *Menu::frontWindow()
{
    // Null while no window of the application is active, so then only application-wide and
    // non-widget owners serve.
    return QApplication::activeWindow();
}

// Whether a binding's owner serves now: the application always; a window
// while it is in front; a control inside the front window while it holds or
// contains the focus. An owner that is no widget counts as application-wide.
bool Menu::ownerServes(const Binding &b, QWidget *front, QWidget *focus) const
{
    if (b.application)
        return true;
    QObject *owner = b.owner.data();
    if (!owner)
        return false;
    auto *w = qobject_cast<QWidget *>(owner);
    if (!w)
        return true;
    // A widget in another window than the front one never serves, even if it is that window's own
    // focus widget.
    if (!front || w->window() != front)
        return false;
    if (w->isWindow())
        return true;
    // A child control serves only if the focus is on it or inside it; a null focus rules out every
    // child control.
    return focus && (w == focus || w->isAncestorOf(focus));
}

// For example, with the focus in an edit inside a panel, a binding owned by the edit ranks -1000,
// one owned by the panel -999, the window 2 and the application 3. stable_sort keeps bind order
// within equal ranks. The handlers are copied, so one that rebinds cannot disturb the loop.
QList<std::function<bool()>> Menu::servingHandlers(const QString &key, QWidget *front, QWidget *focus) const
{
    // Three ranks: controls holding the focus (nearest first), windows, then
    // the application and other application-wide owners.
    QList<std::pair<int, const Binding *>> ranked;
    for (const Binding &b : m_bindings) {
        if (b.key != key || !ownerServes(b, front, focus))
            continue;
        int rank = 3;
        if (!b.application) {
            if (auto *w = qobject_cast<QWidget *>(b.owner.data())) {
                if (w->isWindow()) {
                    rank = 2;
                } else {
                    // depth from the focus widget up to the owner: nearer owners first
                    int depth = 0;
                    // ownerServes has already shown that focus is w or lies inside it, so this
                    // walk reaches w and then stops.
                    for (QWidget *p = focus; p && p != w; p = p->parentWidget())
                        ++depth;
                    rank = -1000 + depth;
                }
            }
            // An owner that is no widget is application-wide.
        }
        ranked.append({rank, &b});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<std::function<bool()>> handlers;
    for (const auto &r : ranked)
        handlers.append(r.second->handler);
    return handlers;
}

// Returns whether anything ran. The order is: the dispatched signal, a focused text field for
// clipboard commands, the serving handlers in rank order, then the quit fallback.
bool Menu::dispatch(const QString &itemName)
{
    const Entry *e = entry(itemName);
    if (!e || e->kind == Kind::Title || e->kind == Kind::Separator)
        return false;
    const QString name = e->name;
    const QString key = keyOf(name);
    QWidget *front = frontWindow();
    QWidget *focus = QApplication::focusWidget();
    // A focus widget in another window is dropped, so only controls of the front window can serve.
    if (focus && focus->window() != front)
        focus = nullptr;

    // Sent before any handler runs, even for an item that nobody serves.
    emit dispatched(name);

    // A focused text field serves the clipboard commands itself.
    if (isClipboardItem(name) && textStateOf(focus).isText) {
        runTextCommand(key, focus);
        return true;
    }

    bool ran = false;
    const QList<std::function<bool()>> handlers = servingHandlers(key, front, focus);
    for (const auto &h : handlers) {
        ran = true;
        // A handler that returns false passes the command on to the next one; ran becomes true
        // even if every handler declines.
        if (h())
            return true;
    }

    // Quit needs no handler: unless one took the command, the application quits.
    if (e->kind == Kind::QuitItem) {
        if (App::exists())
            App::instance().requestQuit();
        else
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return true;
    }
    return ran;
}

// ---- enabling ----

void Menu::scheduleRefresh()
{
    // Many focus changes within one turn of the event loop lead to a single refresh.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshQueued = false;
            refreshEnabled();
        },
        Qt::QueuedConnection);
}

void Menu::refreshEnabled()
{
    // Guards against reentry while an enable handler is running, for example one that moves the
    // focus or opens a menu.
    if (m_refreshing)
        return;
    m_refreshing = true;

    QWidget *front = frontWindow();
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() != front)
        focus = nullptr;

    // Everything except the titles is switched off first; the handlers and bindings below only
    // ever switch items on.
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.kind != Kind::Title)
            e.action->setEnabled(false);
    }

    // The front window's enable events, then the application's. Copies, as a
    // handler may change the bindings.
    const QList<EnableHandler> handlers = m_enableHandlers;
    // Widget owners in the front window run first. Owners in other windows, and owners already
    // deleted, do not run at all.
    for (const EnableHandler &h : handlers) {
        if (h.application || !h.owner)
            continue;
        auto *w = qobject_cast<QWidget *>(h.owner.data());
        if (w && front && w->window() == front)
            h.handler();
    }
    for (const EnableHandler &h : handlers) {
        // The application's handlers and those of owners that are no widget run second, so they
        // can change what the window handlers set.
        if (h.application || (h.owner && !qobject_cast<QWidget *>(h.owner.data())))
            h.handler();
    }

    // A null focus gives isText false, which leaves clipboard enabling to the bindings of
    // controls.
    const TextState text = textStateOf(focus);
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.kind == Kind::Title || e.kind == Kind::Separator)
            continue;
        const QString key = keyOf(e.name);
        if (e.kind == Kind::QuitItem) {
            // Always enabled, because dispatch quits even when no handler is bound.
            e.action->setEnabled(true);
            continue;
        }
        if (isClipboardItem(e.name)) {
            // With a text field in focus, its state alone decides, and continue skips the binding
            // checks. Without one, control bindings decide; since the clipboard rows have
            // autoEnable false, the check below then skips them.
            if (text.isText) {
                if (textCommandEnabled(key, text))
                    e.action->setEnabled(true);
                continue;
            }
            // A focused control that binds the command (an HTML viewer) serves it.
            for (const Binding &b : std::as_const(m_bindings)) {
                auto *w = qobject_cast<QWidget *>(b.owner.data());
                if (b.key == key && w && !w->isWindow() && ownerServes(b, front, focus)) {
                    e.action->setEnabled(true);
                    break;
                }
            }
        }
        // An autoEnable item is enabled as soon as any binding serves, even if its handler would
        // decline the command.
        if (!e.autoEnable)
            continue;
        for (const Binding &b : std::as_const(m_bindings)) {
            if (b.key == key && ownerServes(b, front, focus)) {
                e.action->setEnabled(true);
                break;
            }
        }
    }

    m_refreshing = false;
}

bool Menu::eventFilter(QObject *watched, QEvent *event)
{
    // Shortcuts fire without a menu opening: bring the states up to date
    // just before a key with the menu modifier is matched against them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // Either modifier counts, because Qt maps "Cmd" to a different one of these on different
        // platforms.
        if (ke->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
            auto *w = qobject_cast<QWidget *>(watched);
            QWidget *focus = QApplication::focusWidget();
            // The event may reach several objects; refreshing only for the focus widget, or for a
            // window when nothing has the focus, gives one refresh per key press.
            if (w && (w == focus || (!focus && w->isWindow())))
                refreshEnabled();
        }
    }
    // The event always goes on unchanged; the filter only refreshes states.
    return QObject::eventFilter(watched, event);
}

// ---- accessors ----

namespace MenuItems {
// Each accessor looks the name up on every call and creates the menu on first use through
// instance(); a name missing from kMenuBar would give nullptr.
#define VORNA_MENU_ITEM(name) \
    QAction *name() \
    { \
        return Menu::instance().item(QStringLiteral(#name)); \
    }
VORNA_MENU_ITEM(m_subor)
VORNA_MENU_ITEM(m_edituj)
VORNA_MENU_ITEM(m_formatuj)
VORNA_MENU_ITEM(m_nahlad)
VORNA_MENU_ITEM(FileNoveokno)
VORNA_MENU_ITEM(FileOtvorClanok)
VORNA_MENU_ITEM(SuborUlozClanok)
VORNA_MENU_ITEM(SuborUlozClanokako)
VORNA_MENU_ITEM(SuborZoznamClankov)
VORNA_MENU_ITEM(FileZavriokno)
VORNA_MENU_ITEM(FileQuit)
VORNA_MENU_ITEM(EditUndo)
VORNA_MENU_ITEM(EditCut)
VORNA_MENU_ITEM(EditCopy)
VORNA_MENU_ITEM(EditPaste)
VORNA_MENU_ITEM(EditClear)
VORNA_MENU_ITEM(EditSelectAll)
VORNA_MENU_ITEM(EditujNastavenia)
VORNA_MENU_ITEM(FontBold)
VORNA_MENU_ITEM(FontItalic)
VORNA_MENU_ITEM(FontFarba)
VORNA_MENU_ITEM(FontLinka)
VORNA_MENU_ITEM(FormatujBezformatovania)
VORNA_MENU_ITEM(ViewRychlyNahlad)
VORNA_MENU_ITEM(NahladVyslednyNahlad)
VORNA_MENU_ITEM(AppleAbout)
VORNA_MENU_ITEM(updateversion)
#undef VORNA_MENU_ITEM
} // namespace MenuItems
