#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenuBar;
class QWidget;

// The application's one menu bar: five menus (File, Edit, Format, Preview,
// Internet) whose entries are one set of QActions for the whole run. Every
// window builds its own QMenuBar from those same actions, so a text or an
// enabled state set once shows in every window.
//
// Entries are known by their names (case-insensitive). Handlers are bound to
// item names by an owner:
//  - a window, i.e. a top-level widget (QWidget::isWindow()): its handlers
//    serve while it is the front (active) window;
//  - a control inside a window (an HTML viewer binding the clipboard items):
//    served while the front window's focus widget is the control or lies
//    inside it;
//  - the application: owner nullptr (a QObject that is no widget counts as
//    application-wide too, and its bindings end with it).
// Choosing an item runs the handlers from the most specific to the
// application's; a handler that returns true stops the chain, false lets
// the next one run. A focused text field (QLineEdit, QTextEdit,
// QPlainTextEdit) serves Cut, Copy, Paste, Clear and Select All itself.
// Quit needs no handler: unless a handler returns true, it asks the
// application to quit (App::requestQuit(), queued).
class Menu : public QObject
{
    Q_OBJECT
public:
    enum class Kind {
        Title,     // a menu title
        Item,      // a plain item
        Separator, // a separator line
        AppleItem, // belongs in the application menu where the desktop has one (About, update)
        PrefsItem, // the Preferences item
        QuitItem,  // the Quit item: quits the application, needs no handler
    };

    struct Entry {
        QString name;
        Kind kind = Kind::Item;
        QString designText;
        QString shortcut; // "Cmd+N", "Cmd+Shift+S" or ""; Cmd is the platform's menu modifier
        bool autoEnable = false;
        QString icon; // picture name, or ""
        QString menu; // name of the menu title the entry belongs to (its own name for a title)
        QAction *action = nullptr;
    };

    static Menu &instance(); // one set of QActions for the whole run, built on first use
    static bool exists();

    QAction *item(const QString &name) const; // by entry name, case-insensitive; nullptr if none
    QStringList itemNames() const;            // all 37 entry names in menu order (titles, items, separators)
    const QList<Entry> &entries() const { return m_entries; }
    const Entry *entry(const QString &name) const;

    // A menu bar for window built from the shared actions (menus of its own,
    // the same QActions). A QMainWindow gets it as its menu bar; another
    // window with a layout gets it as the layout's menu bar; otherwise the
    // caller places it. The window also carries the actions, so their
    // shortcuts work in it. Never call it twice for one window.
    QMenuBar *createMenuBar(QWidget *window);

    // Lets a window without a menu bar (a dialog, the About window) carry
    // the menu's commands, so that their shortcuts work while it is in front.
    void carryCommands(QWidget *window);

    void setItemText(const QString &name, const QString &text);
    // Puts the localized texts on the 26 menu titles and items that have one.
    void applyLocalizedTexts();

    // Handler binding by item name (case-insensitive). owner == nullptr binds
    // for the application. A second bind by the same owner replaces the first.
    void bind(QObject *owner, const QString &itemName, std::function<bool()> handler);

    // A window's (or the application's) handlers from one table. A name that
    // no menu entry has is a programming error and fails at once
    // (std::invalid_argument), before anything of the table is bound.
    struct Handler {
        const char *item;
        std::function<bool()> run;
    };
    void bindTable(QObject *owner, const QList<Handler> &table);
    void unbindAll(QObject *owner); // also done automatically when owner is destroyed
    bool isBound(QObject *owner, const QString &itemName) const;

    // Enable events: owner == nullptr for the application's, else a window's
    // (run while that window is in front).
    void setEnableHandler(QObject *owner, std::function<void()> handler);

    // Brings every entry's enabled state up to date: disables every item,
    // runs the front window's then the application's enable handlers, then
    // enables every auto-enabled item that has a handler in the front window
    // or the application, the clipboard items a focused text field serves,
    // and Quit. Menu titles stay enabled so every menu can open.
    void refreshEnabled();

    // Runs the command of an item as if chosen: the focused control's
    // handler, the front window's, then the application's. Returns true when
    // something ran.
    bool dispatch(const QString &itemName);

    // The window whose handlers and enable event serve: the active window.
    static QWidget *frontWindow();

    // The five clipboard items that a focused text field serves itself.
    static bool isClipboardItem(const QString &name);

signals:
    void dispatched(const QString &itemName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Menu(QObject *parent);
    ~Menu() override;

    struct Binding {
        QPointer<QObject> owner;
        QObject *raw = nullptr;   // the owner as bound, for removal while it is being destroyed
        bool application = false; // bound with owner nullptr
        QString key;              // lower-case item name
        std::function<bool()> handler;
    };
    struct EnableHandler {
        QPointer<QObject> owner;
        QObject *raw = nullptr;
        bool application = false;
        std::function<void()> handler;
    };

    void build();
    void addTitle(const QString &name, const QString &text, bool autoEnable);
    void addItem(Kind kind, const QString &name, const QString &text, const QString &shortcut, bool autoEnable,
                 const QString &icon = QString());
    void watchOwner(QObject *owner);
    void scheduleRefresh();
    // The handlers that serve itemName now, most specific first.
    QList<std::function<bool()>> servingHandlers(const QString &key, QWidget *front, QWidget *focus) const;
    bool ownerServes(const Binding &b, QWidget *front, QWidget *focus) const;

    QList<Entry> m_entries;
    QList<Binding> m_bindings;
    QList<EnableHandler> m_enableHandlers;
    QList<QObject *> m_watched;
    QString m_currentTitle;
    bool m_refreshing = false;
    bool m_refreshQueued = false;
};

// Accessors of the 27 named entries (menu titles and items), each returning
// the shared action of that name.
namespace MenuItems {
QAction *m_subor();
QAction *m_edituj();
QAction *m_formatuj();
QAction *m_nahlad();
QAction *FileNoveokno();
QAction *FileOtvorClanok();
QAction *SuborUlozClanok();
QAction *SuborUlozClanokako();
QAction *SuborZoznamClankov();
QAction *FileZavriokno();
QAction *FileQuit();
QAction *EditUndo();
QAction *EditCut();
QAction *EditCopy();
QAction *EditPaste();
QAction *EditClear();
QAction *EditSelectAll();
QAction *EditujNastavenia();
QAction *FontBold();
QAction *FontItalic();
QAction *FontFarba();
QAction *FontLinka();
QAction *FormatujBezformatovania();
QAction *ViewRychlyNahlad();
QAction *NahladVyslednyNahlad();
QAction *AppleAbout();
QAction *updateversion();
} // namespace MenuItems
