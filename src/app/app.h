#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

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

    // The program's entry: starts Qt, creates the application object, runs
    // the start-up, the event loop and the close event.
    static int run(int argc, char *argv[]);

    // ---- events ----
    void Event_Open();
    void Event_Close();
    void Event_EnableMenuItems();
    void Event_OpenDocument(const QString &item);

    // ---- application menu handlers (each returns false) ----
    bool _FileNoveokno_Action();
    bool _FileZavriokno_Action();
    bool _AppleAbout_Action();
    bool _FileOtvorClanok_Action();
    bool _EditujNastavenia_Action();
    bool _SuborZoznamClankov_Action();
    bool _updateversion_Action();
    void _ApplicationAddMenuHandlers();

    // Reads the site connection data: the site address, or "" (sets xs_fmeno, xs_fheslo).
    QString stopar();
    // Syntax definition and custom paragraph formats loaded at start-up.
    void nacitajsyntaxhighlight();
    void citajspeciformatovania();

    // Asks the application to quit once the current event has returned
    // (a quit asked before the event loop runs takes effect when it starts).
    void requestQuit();
    // Routes the system's open-document events to Event_OpenDocument.
    void installOpenDocumentHandler();
    // Puts the localized texts on the menu titles and items.
    void applyMenuTexts();
    bool quitRequested() const { return m_quitRequested; }

    // True once a read of the settings file has completed in this run, so
    // that the close event may write it back.
    bool settingsLoaded = false;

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
    bool prefsoknootvorene = false;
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

private:
    bool m_quitRequested = false;
};
