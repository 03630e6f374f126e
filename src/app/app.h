#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class QWidget;

// A message for the user that a library function found; the command or
// window that started the work shows it (App::showNotices).
struct UserNotice {
    QString text;
    bool beep = false;
};

// The single application object: the user's settings and the shared state
// that every part of the program reads. It lives from start-up to the end
// of the run and is reached through App::instance().
class App : public QObject
{
    Q_OBJECT
public:
    explicit App(QObject *parent = nullptr);
    ~App() override;

    static App &instance();
    static bool exists();

    // The steps of the start-up and the close that belong to libraries above
    // this one (windows, the article field, article storage). The shell sets
    // them; an unset step is skipped.
    struct Steps {
        std::function<void()> loadTemplates;         // quick preview, syntax definition, custom formats
        std::function<QWidget *()> showStartWindows; // shows the start splash and gives it
        std::function<void(const QString &)> openDocument;
        std::function<bool()> preferencesOpen; // whether the preferences window is open
        std::function<void()> afterClose;      // clean-up once the settings are written
    };
    Steps steps;

    // ---- events ----
    // The start-up. The start splash does not need the connection data, so
    // it is shown without waiting for them; they are taken and checked as
    // soon as they are in (see readingConnectionData), read on a worker
    // thread when the program has readied that (ConnectionDataReadAhead),
    // else here and now.
    void Event_Open();
    // Writes the settings back; false when a write failed (the user was told).
    bool Event_Close();
    void Event_EnableMenuItems();
    void Event_OpenDocument(const QString &item);

    // ---- application menu handlers (each returns false) ----
    // The commands that open windows are the shell's; these are bound with
    // this object as owner, so they end with it.
    bool _FileZavriokno_Action();
    void _ApplicationAddMenuHandlers();

    // Reads the site connection data: the site address, or "" (sets xs_fmeno,
    // xs_fheslo). Problems met on the way are added to *problems as texts to
    // show (the start-up shows them).
    QString stopar(QList<UserNotice> *problems = nullptr);

    // Shows the notices in order through the Dialogs seam.
    static void showNotices(const QList<UserNotice> &notices, QWidget *parent = nullptr);

    // Asks the application to quit once the current event has returned
    // (a quit asked before the event loop runs takes effect when it starts).
    void requestQuit();
    // Routes the system's open-document events to Event_OpenDocument.
    void installOpenDocumentHandler();
    // Puts the localized texts on the menu titles and items.
    void applyMenuTexts();
    bool quitRequested() const { return m_quitRequested; }
    // True from the start-up's end until the connection data have been taken
    // and checked (connectionDataChecked); what needs the site's address
    // waits for that.
    bool readingConnectionData() const { return m_readingConnectionData; }

    // True once a read of the settings file has completed in this run, so
    // that the close event may write it back.
    bool settingsLoaded = false;
    // The same for the columns file: each file is written back according to
    // its own read.
    bool columnsLoaded = false;

    // ---- properties, in their declared order ----
    int oknono = 0;
    QString xs_fullname;
    QString xs_login;
    QString xs_heslo;
    QStringList rubriky;
    QString xs_clankyroot; // absolute folder path; null = unset
    QStringList xs_weblangs;
    QString xs_adresa;
    QString xs_sellang;
    QStringList xs_remclanky;
    QString xs_fmeno;
    QString xs_fheslo;
    bool xs_displayhtml = false;
    // Whether the preferences window is open (asked of the window itself).
    bool prefsoknootvorene() const { return steps.preferencesOpen && steps.preferencesOpen(); }
    int xs_picwidth = 0;
    int xs_usertype = 0;
    bool xs_obmedzitrubriky = false;
    int xs_defwinwidth = 0;
    int xs_defwinheight = 0;
    int xs_defspliter1 = 0;
    int xs_defspliter2 = 0;
    int xs_defspliter3 = 0;
    int xs_defspliter4 = 0;
    qint64 xs_priloha_kb = 0;
    std::array<int, 4> xs_cwin_rozmery{0, 0, 0, 0};
    bool xs_bezgoril = false;
    int xs_defwintop = 0;
    int xs_defwinleft = 0;
    QStringList vornapformaty;
    int xs_cwin_listmode = 0;
    QString xs_proxyaddress;
    int xs_proxyport = 0;
    bool zzvar_noarticlesmsgbox = false;
    int xs_leadchars = 300;

signals:
    // The start-up has taken and checked the connection data (the run may
    // have been asked to quit by the check).
    void connectionDataChecked();

private:
    // The start-up's steps on the connection data: the site address and the
    // FTP account, the problems met, and the test that the site is the vendor's.
    void takeConnectionData();

    bool m_quitRequested = false;
    bool m_readingConnectionData = false;
    // The window the start-up's boxes stand on: the start splash, while it is there.
    QPointer<QWidget> m_startWindow;
};
