#include "splashwindows.h"

#include "app.h"
#include "appfolder.h"
#include "apptexts.h"
#include "articleslist_window.h"
#include "connectiondata.h"
#include "htmlviewer.h"
#include "menu.h"
#include "pictures.h"
#include "prefsw.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

namespace {
void paintBackdrop(QWidget *w)
{
    QPainter p(w);
    p.fillRect(w->rect(), Qt::white);
    const QPixmap &pic = Pictures::softsplash();
    if (!pic.isNull())
        p.drawPixmap(0, 0, pic);
}
} // namespace

zerosplash::zerosplash()
{
    // One start splash a run: a new one starts the run's hand-over afresh.
    s_ended = false;
    setObjectName(QStringLiteral("zerosplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(400, 170);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &zerosplash::Timer1_Action);
    // The splash is modal: of the menu's shortcuts it carries Quit, which
    // ends the run also while the splash waits for the connection data.
    addAction(MenuItems::FileQuit());
}

void zerosplash::Timer1_Action()
{
    ukazclanky();
}

void zerosplash::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    Timer1->stop();
    ukazclanky();
}

void zerosplash::keyPressEvent(QKeyEvent *event)
{
    // Escape would close the dialog without leading on, and the program would
    // go on running with no window: it ends the splash as a click does.
    if (event->key() == Qt::Key_Escape) {
        ukazclanky();
        return;
    }
    QDialog::keyPressEvent(event);
}

void zerosplash::reject()
{
    // The dialog's rejection closes it: only once the splash leaves by itself.
    if (!m_leaving) {
        ukazclanky();
        return;
    }
    QDialog::reject();
}

void zerosplash::closeEvent(QCloseEvent *event)
{
    // Closed by the user (the close box, the window manager) before it led
    // on: the user wants out, and the run ends (writing the settings back).
    // The quit itself closes every window, the splash among them.
    if (!m_leaving) {
        m_leaving = true;
        m_done = true;
        Timer1->stop();
        if (App::exists() && !App::instance().quitRequested())
            App::instance().requestQuit();
    }
    QDialog::closeEvent(event);
}

void zerosplash::paintEvent(QPaintEvent *)
{
    paintBackdrop(this);
    if (!m_readQueued) {
        // Once the splash is on screen, the connection data are read (on
        // their worker thread) while it shows.
        m_readQueued = true;
        QTimer::singleShot(0, qApp, [] { ConnectionDataReadAhead::go(); });
    }
}

bool zerosplash::setupIncomplete()
{
    const App &app = App::instance();
    return app.xs_fullname.trimmed().isEmpty() || app.xs_login.trimmed().isEmpty() || app.xs_heslo.trimmed().isEmpty()
           || app.xs_clankyroot.isEmpty()
           || !QFileInfo::exists(Platform::appPath(QStringLiteral("resources/settings/appdata.db")));
}

void zerosplash::ukazclanky()
{
    if (m_done)
        return;
    m_done = true;
    Timer1->stop();
    leadOn();
}

namespace {

// Loads the page engine once the window has painted for the first time: its
// loading holds the program for a while, and the window comes first.
class WarmUpAfterPaint final : public QObject
{
public:
    explicit WarmUpAfterPaint(QWidget *window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // queued behind the paint that is about to happen
            QTimer::singleShot(0, qApp, [] { HtmlViewer::warmUp(); });
            deleteLater();
        }
        return false;
    }
};

} // namespace

void zerosplash::leadOn()
{
    App &app = App::instance();
    if (app.readingConnectionData()) {
        // The list posts to the site's address and the first-run test looks
        // at the connection data: both follow once those are checked (which
        // may end the run instead). The splash stays on screen meanwhile.
        connect(&app, &App::connectionDataChecked, this, &zerosplash::leadOn, Qt::SingleShotConnection);
        ConnectionDataReadAhead::go(); // should the splash end before it was painted
        return;
    }
    m_leaving = true;
    if (!app.quitRequested()) {
        s_ended = true;
        const bool listWasOpen = articleslist_window::isOpen();
        articleslist_window *list = articleslist_window::showWindow();
        if (!listWasOpen)
            new WarmUpAfterPaint(list);
        if (setupIncomplete()) {
            // First-run setup: the page where the site's connection data is
            // fetched, or with the connection data there, the account.
            prefsw *prefs = prefsw::showWindow();
            prefs->setPage(prefsw::setupPage());
        }
    }
    close();
}

splash::splash()
{
    setObjectName(QStringLiteral("splash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(QString());
    setFixedSize(400, 432);

    HTMLViewer1 = new HtmlViewer(this);
    HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    HTMLViewer1->setGeometry(6, 170, 388, 210);

    PushButton1 = new QPushButton(this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setGeometry(166, 392, 69, 20);
    PushButton1->setDefault(true);
    // PushButton1_Open
    PushButton1->setText(AppTexts::c_butt_zatvorit());
    connect(PushButton1, &QPushButton::clicked, this, &QWidget::close); // PushButton1_Action
    // Escape closes the window also while the page holds the focus: the page
    // takes the keys it is given, Escape included.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("escapeShortcut"));
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    HTMLViewer1->bindEditMenu();
    // No menu bar here, but the menu's shortcuts (Quit, Close Window) work.
    Menu::instance().carryCommands(this);
}

void splash::nacitajabout()
{
    const QFileInfo page(Platform::appPath(QStringLiteral("resources/about/about.html")));
    if (!page.isFile() || !page.isReadable())
        return;
    HTMLViewer1->loadFile(page.absoluteFilePath());
    ++pagesLoaded;
}

void splash::paintEvent(QPaintEvent *)
{
    paintBackdrop(this);
}

void splash::keyPressEvent(QKeyEvent *event)
{
    // The Close button is the window's default and cancel button.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
