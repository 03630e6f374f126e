/*
 * The preferences window: a three-page stacked panel holding the first-run site name, then the
 * account and articles folder, then display and proxy options. The constructor builds every
 * control at fixed coordinates, fills the languages and stored values from App, and sets up the
 * current page. Buttons change page through setPage. On page 0, Continue downloads the connection
 * data into a part file. The completion handler checks that file, renames it into place and moves
 * to page 1. OK copies the fields into App and writes the settings. Every close ends in
 * closeEvent.
 */
#include "prefsw.h"

#include "app.h"
#include "appfolder.h"
#include "apptexts.h"
#include "dialogs.h"
#include "httpclient.h"
#include "menu.h"
#include "modulf_settings.h"
#include "pictures.h"
#include "servicevalues.h"
#include "texthelpers.h"
#include "texts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStackedWidget>
#include <QUrlQuery>

#include <type_traits>

namespace {

// The connection data file, relative to the app folder. Whether it exists decides the page setup
// starts on and whether Continue downloads anything.
const char kDataFile[] = "resources/settings/appdata.db";
// The download target. It is renamed onto kDataFile only after the checks pass, and it is removed
// on any failure and on close.
const char kPartFile[] = "resources/settings/appdata.db.part";

// Writes the settings file; false when it could not be written. The settings
// writer reports failure on newer versions; the probe catches a settings
// folder that cannot be written to.
template <typename Write>
bool writeSettings(Write write)
{
    // An empty settings path counts as failure, and write is never called.
    const QString path = ModulF::settingsFilePath();
    if (path.isEmpty())
        return false;
    {
        // Opening a QSaveFile and then cancelling it checks that the folder accepts a new file.
        // The existing settings file is left as it was.
        QSaveFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            return false;
        probe.cancelWriting();
    }
    // A write that returns nothing counts as success once the probe has passed; a write that
    // returns a value has that value converted to bool.
    if constexpr (std::is_void_v<std::invoke_result_t<Write>>) {
        write();
        return true;
    } else {
        return bool(write());
    }
}

// The horizontal alignment given is always combined with vertical centring. A pointSize of 0 or
// less keeps the widget's default font.
QLabel *label(QWidget *parent, const char *name, const QRect &geometry, Qt::Alignment align = Qt::AlignLeft,
              qreal pointSize = 0)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(geometry);
    l->setAlignment(align | Qt::AlignVCenter);
    if (pointSize > 0) {
        QFont f = l->font();
        f.setPointSizeF(pointSize);
        l->setFont(f);
    }
    return l;
}

QLineEdit *field(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(geometry);
    return e;
}

QPushButton *button(QWidget *parent, const char *name, const QRect &geometry, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    // With auto-default off, Return activates only the button marked default, not whichever button
    // has focus.
    b->setAutoDefault(false);
    return b;
}

QLabel *canvas(QWidget *parent, const char *name, const QRect &geometry, const QPixmap &picture)
{
    auto *c = new QLabel(parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(geometry);
    c->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c->setPixmap(picture);
    return c;
}

void setPointSize(QWidget *w, qreal size)
{
    QFont f = w->font();
    f.setPointSizeF(size);
    w->setFont(f);
}

// The design's height of the first-run introduction.
constexpr int kIntroHeight = 208;

// Page controls are placed in window coordinates; the page panel starts at 5, 5.
QRect onPage(int left, int top, int width, int height)
{
    // Example: the window point 112, 13 becomes 107, 8 inside the panel.
    return QRect(left - 5, top - 5, width, height);
}

} // namespace

// A single static event source, so listeners can connect before any window exists and still
// receive signals after one is deleted.
PrefsEvents &prefsw::events()
{
    static PrefsEvents e;
    return e;
}

// ---- texts ----

QString prefsw::t_nastavenia()
{
    // Each text getter looks up its key in Texts with the English default beside it, so an
    // installed override replaces that default.
    return Texts::get("prefsw.t_nastavenia", "Settings");
}
QString prefsw::z1_predslov()
{
    // The lines are separated by CR; the constructor turns these into newlines before the label
    // shows them.
    return Texts::get("prefsw.z1_predslov",
                      "With this application you can publish your texts and pictures online.\r"
                      "You only need to fill in some information:\r"
                      "- place where to save articles on this computer (most often the \"articles\" directory),\r"
                      "- you name or pseudonym,\r"
                      "- your login and password,\r"
                      "- primary language.\r"
                      "\r"
                      "In next step, you can fill in these information, of you can get them by registering online.\r"
                      "\r"
                      "But first, please write in address of Vorna site, where you want to publish your articles:");
}
QString prefsw::z1_pokracuj()
{
    return Texts::get("prefsw.z1_pokracuj", "Continue");
}
QString prefsw::z2_umiestnenieclankov()
{
    return Texts::get("prefsw.z2_umiestnenieclankov", "Destination for articles");
}
QString prefsw::z2_zmenit()
{
    return Texts::get("prefsw.z2_zmenit", "Change ...");
}
QString prefsw::z2_tvojekonto()
{
    return Texts::get("prefsw.z2_tvojekonto", "Your account");
}
QString prefsw::z2_plnemeno()
{
    return Texts::get("prefsw.z2_plnemeno", "Full name:");
}
QString prefsw::z2_login()
{
    return Texts::get("prefsw.z2_login", "Login:");
}
QString prefsw::z2_heslo()
{
    return Texts::get("prefsw.z2_heslo", "Password:");
}
QString prefsw::z2_heslo_nezmenene()
{
    return Texts::get("prefsw.z2_heslo_nezmenene", "(unchanged)");
}
QString prefsw::z2_jazyk()
{
    return Texts::get("prefsw.z2_jazyk", "Language:");
}
QString prefsw::z2_nemaskonto()
{
    return Texts::get("prefsw.z2_nemaskonto", "Need account?");
}
QString prefsw::z2_zaregistrujsa()
{
    return Texts::get("prefsw.z2_zaregistrujsa", "Register ...");
}
QString prefsw::z2_viacnastaveni()
{
    return Texts::get("prefsw.z2_viacnastaveni", "More settings");
}
QString prefsw::z3_styled()
{
    return Texts::get("prefsw.z3_styled", "Styled");
}
QString prefsw::z3_styledhtmltext()
{
    return Texts::get("prefsw.z3_styledhtmltext", "Prefered display of the article text:");
}
QString prefsw::z3_menejnastaveni()
{
    return Texts::get("prefsw.z3_menejnastaveni", "Less settings");
}
QString prefsw::z1_nedalosastiahnut()
{
    return Texts::get("prefsw.z1_nedalosastiahnut",
                      "Connection failed or data couldn't be downloaded in connection limit. Please check you address "
                      "and try it again or close the window.");
}
QString prefsw::z1_chybanazov()
{
    return Texts::get("prefsw.z1_chybanazov", "Please type the name of your site first.");
}
QString prefsw::z1_stiahlosa()
{
    return Texts::get("prefsw.z1_stiahlosa", "Connection information was saved.");
}
QString prefsw::z3_textpreproxyadresu()
{
    return Texts::get("prefsw.z3_textpreproxyadresu", "Proxy address:");
}
QString prefsw::z3_textpreproxyport()
{
    return Texts::get("prefsw.z3_textpreproxyport", "Proxy port:");
}
QString prefsw::msg_nastavenianeulozene()
{
    return Texts::get("prefsw.msg_nastavenianeulozene",
                      "The settings could not be saved. Your changes stay in use until the program quits.");
}

// ---- the window ----

prefsw::prefsw()
{
    // WA_DeleteOnClose deletes the window after every close, so reopening builds it again and
    // reloads the values from App.
    setObjectName(QStringLiteral("prefsw"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    // The width stays 440. fitIntroduction changes only the height, adding to 354.
    setFixedSize(440, 354);

    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->setGeometry(5, 5, 430, 304);
    // The page indexes are 0 for the site name, 1 for the folder and account, and 2 for display
    // and proxy. setPage, setupPage and the More and Less buttons all rely on this order.
    QWidget *pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i] = new QWidget(PagePanel1);
        pages[i]->setObjectName(QStringLiteral("page%1").arg(i));
        PagePanel1->addWidget(pages[i]);
    }

    // Page 1: articles folder and account.
    QWidget *p1 = pages[1];
    Canvas1 = canvas(p1, "Canvas1", onPage(13, 11, 90, 53), Pictures::pref_z2_umiestnenieclankov_pic());
    asc = new QGroupBox(z2_umiestnenieclankov(), p1);
    asc->setObjectName(QStringLiteral("asc"));
    asc->setGeometry(onPage(112, 13, 310, 51));
    setPointSize(asc, 11);
    // Controls inside a group box are placed relative to the box, hence the box origin subtracted
    // from the window coordinates.
    asc_adresa = field(asc, "asc_adresa", QRect(122 - 112, 35 - 13, 187, 22));
    // Read-only: the folder changes only through Change, which accepts only a writable folder.
    asc_adresa->setReadOnly(true);
    setPointSize(asc_adresa, 10);
    asc_browse = button(asc, "asc_browse", QRect(319 - 112, 35 - 13, 90, 20), z2_zmenit());
    tk = new QGroupBox(z2_tvojekonto(), p1);
    tk->setObjectName(QStringLiteral("tk"));
    tk->setGeometry(onPage(17, 79, 310, 144));
    setPointSize(tk, 11);
    tk_plnemeno = field(tk, "tk_plnemeno", QRect(135 - 17, 101 - 79, 180, 22));
    tk_login = field(tk, "tk_login", QRect(135 - 17, 130 - 79, 180, 22));
    tk_txt_plnemeno = label(tk, "tk_txt_plnemeno", QRect(27 - 17, 101 - 79, 100, 20), Qt::AlignRight);
    tk_txt_plnemeno->setText(z2_plnemeno());
    tk_txt_login = label(tk, "tk_txt_login", QRect(27 - 17, 130 - 79, 100, 20), Qt::AlignRight);
    tk_txt_login->setText(z2_login());
    tk_heslo = field(tk, "tk_heslo", QRect(135 - 17, 159 - 79, 180, 22));
    tk_heslo->setEchoMode(QLineEdit::Password);
    tk_txt_heslo = label(tk, "tk_txt_heslo", QRect(27 - 17, 159 - 79, 100, 20), Qt::AlignRight);
    tk_txt_heslo->setText(z2_heslo());
    tk_regbutt = button(p1, "tk_regbutt", onPage(251, 242, 140, 20), z2_zaregistrujsa());
    ac_txt_needacc = label(p1, "ac_txt_needacc", onPage(112, 242, 133, 20), Qt::AlignRight);
    ac_txt_needacc->setText(z2_nemaskonto());

    // Page 0: the site name.
    QWidget *p0 = pages[0];
    // The label starts at kIntroHeight; fitIntroduction makes it taller when the wrapped text
    // needs more height.
    StaticText2 = label(p0, "StaticText2", onPage(209, 14, 217, 208), Qt::AlignLeft, 10);
    StaticText2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText2->setWordWrap(true);
    // The introduction's lines are separated by CRs.
    StaticText2->setText(z1_predslov().replace(QLatin1Char('\r'), QLatin1Char('\n')));

    langpopup = new QComboBox(p1);
    langpopup->setObjectName(QStringLiteral("langpopup"));
    langpopup->setGeometry(onPage(135, 191, 80, 20));
    tk_txt_jazyk = label(p1, "tk_txt_jazyk", onPage(27, 191, 100, 20), Qt::AlignRight);
    tk_txt_jazyk->setText(z2_jazyk());
    Canvas2 = canvas(p1, "Canvas2", onPage(335, 88, 90, 135), Pictures::pref_z2_menologpwd_pic());
    Canvas3 = canvas(p1, "Canvas3", onPage(13, 236, 97, 68), Pictures::pref_z2_registracia_pic());
    Canvas4 = canvas(p0, "Canvas4", onPage(13, 13, 187, 252), Pictures::pref_z2_splash_pic());
    BevelButton1 = button(p0, "BevelButton1", onPage(330, 280, 90, 22), z1_pokracuj());
    BevelButton2 = button(p1, "BevelButton2", onPage(292, 282, 130, 22), z2_viacnastaveni());
    setPointSize(BevelButton2, 10);

    // Page 2: display and proxy.
    QWidget *p2 = pages[2];
    dp3_preftxtform_popup = new QComboBox(p2);
    dp3_preftxtform_popup->setObjectName(QStringLiteral("dp3_preftxtform_popup"));
    dp3_preftxtform_popup->setGeometry(onPage(320, 20, 100, 20));
    setPointSize(dp3_preftxtform_popup, 10);
    dp3_preftxtform_popup->addItem(z3_styled());
    dp3_preftxtform_popup->addItem(QStringLiteral("HTML"));
    dp3_preftxtform_txt = label(p2, "dp3_preftxtform_txt", onPage(20, 19, 294, 20), Qt::AlignRight, 10);
    dp3_preftxtform_txt->setText(z3_styledhtmltext());
    BevelButton3 = button(p2, "BevelButton3", onPage(20, 280, 130, 22), z3_menejnastaveni());
    setPointSize(BevelButton3, 10);

    adresa = field(p0, "adresa", onPage(209, 228, 119, 22));
    adresa->setAlignment(Qt::AlignRight);
    StaticText1 = label(p0, "StaticText1", onPage(332, 229, 94, 20));
    // The address field plus this suffix shows the full host that downloadUrl builds from the
    // name.
    StaticText1->setText(QLatin1Char('.') + ServiceValues::current().vendorDomain);
    dp3_proxyaddress = field(p2, "dp3_proxyaddress", onPage(300, 52, 120, 22));
    dp3_proxyport = field(p2, "dp3_proxyport", onPage(300, 86, 120, 22));
    dp3_proxyaddresstxt = label(p2, "dp3_proxyaddresstxt", onPage(20, 54, 268, 20), Qt::AlignRight, 10);
    dp3_proxyaddresstxt->setText(z3_textpreproxyadresu());
    dp3_proxyporttxt = label(p2, "dp3_proxyporttxt", onPage(20, 86, 268, 20), Qt::AlignRight, 10);
    dp3_proxyporttxt->setText(z3_textpreproxyport());

    // OK is the default button here, but PagePanel1_Change hides it and drops its default status
    // on page 0.
    budis = new QPushButton(QStringLiteral("OK"), this);
    budis->setObjectName(QStringLiteral("budis"));
    budis->setGeometry(340, 314, 80, 20);
    budis->setDefault(true);
    zavriet = new QPushButton(AppTexts::c_butt_zatvorit(), this);
    zavriet->setObjectName(QStringLiteral("zavriet"));
    zavriet->setGeometry(245, 314, 80, 20);
    zavriet->setAutoDefault(false);

    // The client is a child of the window, so it goes away with the window; closeEvent abandons it
    // first.
    dbfiledlsocket = new HttpClient(this);
    dbfiledlsocket->setObjectName(QStringLiteral("dbfiledlsocket"));

    connect(PagePanel1, &QStackedWidget::currentChanged, this, [this] { PagePanel1_Change(); });
    connect(BevelButton1, &QPushButton::clicked, this, &prefsw::BevelButton1_Action);
    connect(BevelButton2, &QPushButton::clicked, this, &prefsw::BevelButton2_Action);
    connect(BevelButton3, &QPushButton::clicked, this, &prefsw::BevelButton3_Action);
    connect(asc_browse, &QPushButton::clicked, this, &prefsw::asc_browse_Action);
    connect(tk_regbutt, &QPushButton::clicked, this, &prefsw::tk_regbutt_Action);
    connect(budis, &QPushButton::clicked, this, &prefsw::budis_Action);
    connect(zavriet, &QPushButton::clicked, this, &prefsw::zavriet_Action);
    connect(dbfiledlsocket, &HttpClient::finished, this, &prefsw::dbfiledlsocket_DownloadComplete);

    // Languages are filled first, then the stored values, then the page setup. This way the
    // buttons, the layout and the focus match the starting page before the window is shown.
    langpopup_Open();
    // No menu bar here, but the menu's shortcuts (Quit, Close Window) work.
    Menu::instance().carryCommands(this);
    Event_Open();
    PagePanel1_Change();
}

prefsw::~prefsw() = default;

void prefsw::setPage(int page)
{
    // PagePanel1_Change is called directly as well, because currentChanged is not emitted when the
    // index stays the same (setPage(0) while on page 0, say). On a real change it runs twice.
    PagePanel1->setCurrentIndex(page);
    PagePanel1_Change();
}

void prefsw::PagePanel1_Change()
{
    // The first-run page has no OK button: the user first fetches the
    // connection data, and Return there means Continue.
    const bool firstPage = PagePanel1->currentIndex() == 0;
    budis->setVisible(!firstPage);
    // Exactly one of OK and Continue is the default button at any time, so Return has a single
    // target on each page.
    budis->setDefault(!firstPage);
    BevelButton1->setDefault(firstPage);
    fitIntroduction();
    // Typing goes where it is wanted without a click first: into the site
    // name, or the full name (the folder field before it is read-only).
    if (PagePanel1->currentIndex() == 0)
        adresa->setFocus(Qt::OtherFocusReason);
    else if (PagePanel1->currentIndex() == 1)
        tk_plnemeno->setFocus(Qt::OtherFocusReason);
}

void prefsw::fitIntroduction()
{
    // The introduction is shown whole: where its lines need more height than
    // the page gives them, the page (and the window) grows by the difference
    // and the address field and Continue move down with it.
    const int extra =
        PagePanel1->currentIndex() == 0 ? qMax(0, StaticText2->heightForWidth(StaticText2->width()) - kIntroHeight) : 0;
    StaticText2->setGeometry(onPage(209, 14, 217, kIntroHeight + extra));
    adresa->setGeometry(onPage(209, 228 + extra, 119, 22));
    StaticText1->setGeometry(onPage(332, 229 + extra, 94, 20));
    BevelButton1->setGeometry(onPage(330, 280 + extra, 90, 22));
    PagePanel1->setGeometry(5, 5, 430, 304 + extra);
    budis->setGeometry(340, 314 + extra, 80, 20);
    zavriet->setGeometry(245, 314 + extra, 80, 20);
    setFixedSize(440, 354 + extra);
}

// With no App, or no languages, the list stays empty with current index -1, which budis_Action
// saves as an empty language. If several entries match xs_sellang the last one is chosen; if none
// matches, the first is.
void prefsw::langpopup_Open()
{
    langpopup->clear();
    if (!App::exists())
        return;
    const App &app = App::instance();
    if (app.xs_weblangs.isEmpty())
        return;
    int chosen = 0;
    for (int i = 0; i < app.xs_weblangs.size(); ++i) {
        if (app.xs_weblangs.at(i) == app.xs_sellang)
            chosen = i;
        langpopup->addItem(app.xs_weblangs.at(i));
    }
    langpopup->setCurrentIndex(chosen);
}

void prefsw::Event_Open()
{
    if (!App::exists())
        return;
    const App &app = App::instance();
    // The folder is stored with forward slashes and shown with the platform's separators;
    // budis_Action converts it back.
    asc_adresa->setText(app.xs_clankyroot.isEmpty() ? QString() : QDir::toNativeSeparators(app.xs_clankyroot));
    tk_plnemeno->setText(app.xs_fullname);
    tk_login->setText(app.xs_login);
    // The password field opens empty: empty keeps the stored digest, and
    // says so only when there is one.
    tk_heslo->clear();
    // The hint appears only when a digest is stored, so an empty field with no hint means that no
    // password is set.
    tk_heslo->setPlaceholderText(app.xs_heslo.trimmed().isEmpty() ? QString() : z2_heslo_nezmenene());
    dp3_preftxtform_popup->setCurrentIndex(app.xs_displayhtml ? 1 : 0);
    // Only a non-empty address and a positive port are filled in; otherwise the fields keep their
    // empty initial text.
    if (!app.xs_proxyaddress.trimmed().isEmpty())
        dp3_proxyaddress->setText(app.xs_proxyaddress.trimmed());
    if (app.xs_proxyport > 0)
        dp3_proxyport->setText(QString::number(app.xs_proxyport));
    setWindowTitle(t_nastavenia());
}

void prefsw::BevelButton2_Action()
{
    // More on page 1 leads to page 2, and Less on page 2 leads back to page 1. Each button exists
    // only on its own page, so the index stays between 0 and 2.
    setPage(PagePanel1->currentIndex() + 1);
}

void prefsw::BevelButton3_Action()
{
    setPage(PagePanel1->currentIndex() - 1);
}

void prefsw::asc_browse_Action()
{
    QString start;
    // The folder dialog starts in the current folder only while that folder still exists.
    if (QFileInfo(asc_adresa->text()).isDir())
        start = asc_adresa->text();
    const QString chosen = Dialogs::chooseFolder(this, QString(), start);
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    // A chosen path that is not a writable folder gets a beep, and the field keeps its old value.
    if (!info.isDir() || !info.isWritable()) {
        Dialogs::beep();
        return;
    }
    asc_adresa->setText(QDir::toNativeSeparators(info.absoluteFilePath()));
    // Putting the cursor at the end keeps the end of a long path in view.
    asc_adresa->setCursorPosition(asc_adresa->text().size());
    asc_adresa->deselect();
}

// Only an http or https address with a host is accepted; anything else gives an empty QUrl, which
// tk_regbutt_Action ignores. Everything after the last "/" is replaced with registration.php, and
// the language is added as glang.
QUrl prefsw::registrationUrl(const QString &siteAddress, const QString &language)
{
    const QUrl site(siteAddress, QUrl::StrictMode);
    const QString scheme = site.scheme().toLower();
    if (siteAddress.trimmed().isEmpty() || !site.isValid() || site.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    // The site address up to and including its last "/".
    QUrl url(siteAddress.left(siteAddress.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("registration.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("glang"), language);
    query.addQueryItem(QStringLiteral("mlang"), QStringLiteral("xx"));
    url.setQuery(query);
    return url;
}

void prefsw::tk_regbutt_Action()
{
    if (!App::exists())
        return;
    // The stored site address and language are used here, not the values on screen that have not
    // been saved.
    const QUrl url = registrationUrl(App::instance().xs_adresa, App::instance().xs_sellang);
    if (url.isValid() && !url.isEmpty())
        Dialogs::openInSystem(url);
}

void prefsw::budis_Action()
{
    if (!App::exists()) {
        close();
        return;
    }
    App &app = App::instance();
    // The fields go into App before the write. A failed write therefore leaves the new values in
    // App until the program quits, as the failure message says.
    app.xs_fullname = tk_plnemeno->text();
    app.xs_login = tk_login->text();
    // A typed password replaces the stored digest; an empty field keeps it.
    if (!tk_heslo->text().isEmpty())
        app.xs_heslo =
            QString::fromLatin1(QCryptographicHash::hash(tk_heslo->text().toUtf8(), QCryptographicHash::Md5).toHex());
    const QString folder = asc_adresa->text().trimmed();
    // A relative or empty folder text keeps the stored folder; an absolute one is stored cleaned,
    // with forward slashes.
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
        app.xs_clankyroot = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    // An empty language list (index -1) stores an empty language.
    app.xs_sellang = langpopup->currentIndex() >= 0 ? langpopup->currentText() : QString();
    app.xs_displayhtml = dp3_preftxtform_popup->currentIndex() == 1;
    // An empty proxy address field removes the proxy.
    app.xs_proxyaddress = dp3_proxyaddress->text().trimmed();
    // A port field that holds no port number (empty, 0) keeps the stored port.
    const qint64 port = ModulF::leadingInt64(dp3_proxyport->text());
    // A value outside 1 to 65535 keeps the stored port.
    if (port > 0 && port <= 65535)
        app.xs_proxyport = int(port);
    // settingsread(true) writes the file, and after a successful write settingsread(false) reads
    // it back, so App matches what the file now holds.
    if (writeSettings([] { return ModulF::settingsread(true); })) {
        ModulF::settingsread(false);
    } else {
        // The old file is not read back over what the user typed.
        Dialogs::message(this, msg_nastavenianeulozene());
    }
    close();
}

void prefsw::zavriet_Action()
{
    close();
}

// accept() saves just as OK does, and budis_Action then closes through closeEvent.
void prefsw::accept()
{
    budis_Action();
}

void prefsw::reject()
{
    // Escape: the one close path.
    close();
}

// Before the download is abandoned, a finished signal could still arrive after the part file has
// been removed.
void prefsw::closeEvent(QCloseEvent *event)
{
    // Every way of closing ends here.
    dbfiledlsocket->abandon();
    // A partial download never outlives the window.
    QFile::remove(Platform::appPath(QLatin1String(kPartFile)));
    // m_closed keeps reloadListRequested to one emission per window, even if closeEvent runs more
    // than once.
    if (!m_closed) {
        m_closed = true;
        Event_CancelClose();
    }
    // Not QDialog::closeEvent: it would route the close through reject() again.
    event->accept();
}

void prefsw::Event_CancelClose()
{
    emit events().reloadListRequested();
}

// ---- connection data ----

bool prefsw::setupIncomplete()
{
    // Without App everything counts as missing. Setup is incomplete when the name, login, password
    // digest or folder is empty, or when the data file is absent.
    if (!App::exists())
        return true;
    const App &app = App::instance();
    return app.xs_fullname.trimmed().isEmpty() || app.xs_login.trimmed().isEmpty() || app.xs_heslo.trimmed().isEmpty()
           || app.xs_clankyroot.isEmpty() || !QFileInfo::exists(Platform::appPath(QLatin1String(kDataFile)));
}

int prefsw::setupPage()
{
    // Page 1 when the data file is already there, otherwise page 0, where the site name is typed.
    return QFileInfo::exists(Platform::appPath(QLatin1String(kDataFile))) ? 1 : 0;
}

QUrl prefsw::downloadUrl(const QString &siteName)
{
    // Lowercase dot-separated labels made of letters and digits, with hyphens only inside a label.
    // Example: " My-Site " becomes "my-site" and passes; "-site", "a..b" and "a_b" fail. Names
    // longer than 200 characters are refused as well.
    static const QRegularExpression hostName(
        QStringLiteral("^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$"));
    const QString name = siteName.trimmed().toLower();
    if (!hostName.match(name).hasMatch() || name.size() > 200)
        return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // StrictMode makes a host that Qt rejects leave the URL invalid, which the check below turns
    // into an empty QUrl.
    url.setHost(name + QLatin1Char('.') + ServiceValues::current().vendorDomain, QUrl::StrictMode);
    url.setPath(QStringLiteral("/download/app_data/appdata.db"));
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    return url;
}

QString prefsw::placeholderPage()
{
    // The expected page is built line by line with CR line ends; isPlaceholder compares downloads
    // against it.
    const QString home = QStringLiteral("http://www.") + ServiceValues::current().vendorDomain + QLatin1Char('/');
    return QStringList{
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"),
        QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\">"),
        QStringLiteral("<head>"),
        QStringLiteral("\t<meta http-equiv=\"refresh\" content=\"0;URL=") + home + QStringLiteral("\" />"),
        QStringLiteral("\t<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"),
        QStringLiteral("\t<title>Vorna</title>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    }
        .join(QLatin1Char('\r'));
}

bool prefsw::isPlaceholder(const QByteArray &content)
{
    // Compared without the white space around it, whatever its line ends.
    auto normal = [](QString text) {
        // CRLF is replaced first, then lone LF, so every line end becomes a single CR before the
        // two texts are compared.
        text.replace(QLatin1String("\r\n"), QLatin1String("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
        return text.trimmed();
    };
    return normal(QString::fromUtf8(content)) == normal(placeholderPage());
}

void prefsw::BevelButton1_Action()
{
    // The button is disabled while a download runs, so a second press, or Return on the default
    // button, starts nothing.
    if (!BevelButton1->isEnabled())
        return;
    // The proxy comes from the stored App values, not from the proxy fields on page 2 that have
    // not been saved.
    if (App::exists())
        dbfiledlsocket->setProxy(App::instance().xs_proxyaddress, App::instance().xs_proxyport);
    // With the data file already present nothing is downloaded, and Continue only moves to page 1.
    if (QFileInfo::exists(Platform::appPath(QLatin1String(kDataFile)))) {
        setPage(1);
        return;
    }
    if (adresa->text().trimmed().isEmpty()) {
        // Nothing was tried: the name is what is missing.
        Dialogs::message(this, z1_chybanazov());
        return;
    }
    const QUrl url = downloadUrl(adresa->text());
    // A name that downloadUrl rejects gets the same message as a failed connection.
    if (url.isEmpty()) {
        Dialogs::message(this, z1_nedalosastiahnut());
        return;
    }
    // The data goes to a file beside the connection data file and takes its
    // place only once it has been checked.
    const QString part = Platform::appPath(QLatin1String(kPartFile));
    // Any leftover part file is removed first, so the checks after the download see only the new
    // content.
    QFile::remove(part);
    if (!dbfiledlsocket->get(url, part)) {
        Dialogs::message(this, z1_nedalosastiahnut(), dbfiledlsocket->errorText());
        return;
    }
    // The completion handler re-enables the button on every outcome.
    BevelButton1->setEnabled(false);
}

void prefsw::downloadFailed()
{
    QFile::remove(Platform::appPath(QLatin1String(kPartFile)));
    Dialogs::message(this, z1_nedalosastiahnut());
}

void prefsw::dbfiledlsocket_DownloadComplete(const HttpResult &result)
{
    BevelButton1->setEnabled(true);
    const QString part = Platform::appPath(QLatin1String(kPartFile));
    const QString target = Platform::appPath(QLatin1String(kDataFile));
    // A transport error, or any status other than 200, counts as failure.
    if (!result.ok() || result.status != 200) {
        downloadFailed();
        return;
    }
    QFile file(part);
    if (!file.open(QIODevice::ReadOnly)) {
        downloadFailed();
        return;
    }
    // The placeholder page is short; a larger file cannot be it.
    const QByteArray head = file.read(8192);
    const bool wholeFileRead = file.atEnd();
    file.close();
    if (head.isEmpty() || (wholeFileRead && isPlaceholder(head))) {
        downloadFailed();
        return;
    }
    // An existing data file is never overwritten: finding one counts as failure, just like a
    // failed rename, and the part file is removed.
    if (QFileInfo::exists(target) || !QFile::rename(part, target)) {
        downloadFailed();
        return;
    }
    // Only the owner may read or write the data file.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!App::exists()) {
        // Without App nothing can read the file, so it is removed again.
        QFile::remove(target);
        downloadFailed();
        return;
    }
    App &app = App::instance();
    const QString address = app.stopar();
    // On rejection the new file is removed, xs_fmeno and xs_fheslo are cleared, and the window
    // stays on page 0 with Continue enabled.
    if (!isVendorAddress(address)) {
        // Data that names no site of the service would end every later start.
        QFile::remove(target);
        app.xs_fmeno.clear();
        app.xs_fheslo.clear();
        downloadFailed();
        return;
    }
    Dialogs::message(this, z1_stiahlosa());
    // The site address is stored only at this point. A default articles folder inside the app
    // folder is set only when none is stored, and it is shown only when the field is empty.
    app.xs_adresa = address;
    if (app.xs_clankyroot.isEmpty()) {
        app.xs_clankyroot = Platform::appPath(QStringLiteral("articles"));
        if (asc_adresa->text().isEmpty())
            asc_adresa->setText(QDir::toNativeSeparators(app.xs_clankyroot));
    }
    // Languages are requested before the move to page 1; the list on that page keeps whatever
    // langpopup_Open filled in.
    emit events().languagesRequested();
    setPage(1);
}
