#pragma once
#include <QDialog>
#include <QString>

#include "singleinstance.h"

class HttpClient;
struct HttpResult;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// What the preferences ask of the windows above them. The shell connects
// these once; every preferences window reports through them.
class PrefsEvents : public QObject
{
    Q_OBJECT
signals:
    // The preferences closed: rescan the articles list (getclanky), then ask
    // the site for its languages (getweblangs).
    void reloadListRequested();
    // New connection data was stored: ask the site for its languages (getweblangs).
    void languagesRequested();
};

// The single preferences window: account, articles folder, display and
// network settings, and on its first page the download of the site's
// connection data.
class prefsw : public QDialog, public SingleInstance<prefsw>
{
    Q_OBJECT
public:
    static PrefsEvents &events();

    // Pages: 0 site name and connection data (first run), 1 account, 2 more settings.
    QStackedWidget *PagePanel1 = nullptr;
    QPushButton *budis = nullptr;   // OK
    QPushButton *zavriet = nullptr; // Close

    // Page 0
    QLabel *Canvas4 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLineEdit *adresa = nullptr;
    QLabel *StaticText1 = nullptr;
    QPushButton *BevelButton1 = nullptr; // Continue
    // Page 1
    QLabel *Canvas1 = nullptr;
    QGroupBox *asc = nullptr;
    QLineEdit *asc_adresa = nullptr;
    QPushButton *asc_browse = nullptr;
    QGroupBox *tk = nullptr;
    QLabel *tk_txt_plnemeno = nullptr;
    QLineEdit *tk_plnemeno = nullptr;
    QLabel *tk_txt_login = nullptr;
    QLineEdit *tk_login = nullptr;
    QLabel *tk_txt_heslo = nullptr;
    QLineEdit *tk_heslo = nullptr;
    QLabel *tk_txt_jazyk = nullptr;
    QComboBox *langpopup = nullptr;
    QLabel *Canvas2 = nullptr;
    QLabel *Canvas3 = nullptr;
    QLabel *ac_txt_needacc = nullptr;
    QPushButton *tk_regbutt = nullptr;
    QPushButton *BevelButton2 = nullptr; // More settings
    // Page 2
    QLabel *dp3_preftxtform_txt = nullptr;
    QComboBox *dp3_preftxtform_popup = nullptr;
    QLabel *dp3_proxyaddresstxt = nullptr;
    QLineEdit *dp3_proxyaddress = nullptr;
    QLabel *dp3_proxyporttxt = nullptr;
    QLineEdit *dp3_proxyport = nullptr;
    QPushButton *BevelButton3 = nullptr; // Less settings

    HttpClient *dbfiledlsocket = nullptr;

    void setPage(int page);

    // Fills langpopup from the site's languages and chooses the selected one
    // (the articles list calls it when a language list arrives).
    void langpopup_Open();

    void BevelButton1_Action(); // Continue
    void BevelButton2_Action(); // More settings
    void BevelButton3_Action(); // Less settings
    void asc_browse_Action();
    void tk_regbutt_Action();
    void budis_Action();   // OK
    void zavriet_Action(); // Close
    void dbfiledlsocket_DownloadComplete(const HttpResult &result);

    // The address the connection data is fetched from, or an empty URL when
    // the site name is not a plain host name.
    static QUrl downloadUrl(const QString &siteName);
    // The page the vendor's server sends for a site it does not know.
    static QString placeholderPage();
    static bool isPlaceholder(const QByteArray &content);
    // The sign-up page of the site at siteAddress, or an empty URL.
    static QUrl registrationUrl(const QString &siteAddress, const QString &language);
    // Whether the setup is incomplete (the preferences then open on page 0).
    static bool setupIncomplete();
    // The page an incomplete setup opens on: the site name (0) while the
    // connection data is missing, else the account (1).
    static int setupPage();

    // Texts
    static QString t_nastavenia();
    static QString z1_predslov();
    static QString z1_pokracuj();
    static QString z2_umiestnenieclankov();
    static QString z2_zmenit();
    static QString z2_tvojekonto();
    static QString z2_plnemeno();
    static QString z2_login();
    static QString z2_heslo();
    static QString z2_heslo_nezmenene();
    static QString z2_jazyk();
    static QString z2_nemaskonto();
    static QString z2_zaregistrujsa();
    static QString z2_viacnastaveni();
    static QString z3_styled();
    static QString z3_styledhtmltext();
    static QString z3_menejnastaveni();
    static QString z1_nedalosastiahnut();
    static QString z1_chybanazov();
    static QString z1_stiahlosa();
    static QString z3_textpreproxyadresu();
    static QString z3_textpreproxyport();
    static QString msg_nastavenianeulozene();

    ~prefsw() override;

    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    prefsw();
    friend class SingleInstance<prefsw>;
    void PagePanel1_Change();
    void fitIntroduction();
    void Event_Open();
    void Event_CancelClose();
    void downloadFailed();
    bool m_closed = false;
};
