// Every window as a user first sees it on the screen Qt reports: within the
// available screen area, whatever size or place it was given or restored
// with, and every text of the dialogs shown whole at their own size.

#include "app.h"
#include "appfolder.h"
#include "articleslist_window.h"
#include "bigpreview.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "ExampleWindow.h"
#include "fixnirubriku.h"
#include "immanwin.h"
#include "prefsw.h"
#include "screenmetrics.h"
#include "priradremclanok.h"
#include "stiahniclanok.h"
#include "updatemodule.h"
#include "updatewin.h"

#include "windowlayout.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWindow>
#include <QtTest>

#include <functional>

namespace {
// A screen of a given size, as a small notebook's.
class FixedScreen final : public ScreenMetrics
{
public:
    FixedScreen(const QRect &screen, const QRect &available)
        : m_screen(screen)
        , m_available(available)
    { }
    QRect availableGeometry() const override { return m_available; }
    QRect screenGeometry() const override { return m_screen; }

private:
    QRect m_screen, m_available;
};

// A 1024 x 600 screen with a panel, whose window manager reports frame(w) as
// the frame of a window once it has framed the window and shows it.
class FramedOnceShown final : public ScreenMetrics
{
public:
    explicit FramedOnceShown(std::function<QMargins(const QWidget *)> frame)
        : m_frame(std::move(frame))
    { }
    QRect availableGeometry() const override { return QRect(0, 0, 1024, 570); }
    QRect screenGeometry() const override { return QRect(0, 0, 1024, 600); }
    QMargins frameMargins(const QWidget *w) const override
    {
        if (!w->windowHandle() || !w->windowHandle()->isExposed())
            return QMargins();
        return m_frame(w);
    }

private:
    std::function<QMargins(const QWidget *)> m_frame;
};
} // namespace

class TestWindowFit : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    App *m_app = nullptr;
    QPointer<QWidget> m_window;

    void closeWindow()
    {
        if (m_window) {
            // a new article is marked modified from its opening: its close asks, answered "Don't Save"
            Dialogs::ScriptedResponder dontSave;
            if (auto *e = qobject_cast<ExampleWindow *>(m_window.data()); e && e->p_zmenene)
                dontSave.pushButton(Dialogs::Alternate);
            m_window->close();
            delete m_window.data();
        }
    }

    QWidget *open(const QString &name)
    {
        QWidget *w = nullptr;
        if (name == "articles list")
            w = articleslist_window::instance();
        else if (name == "pairing dialog")
            w = priradremclanok::instance();
        else if (name == "column fix dialog")
            w = fixnirubriku::instance();
        else if (name == "updates window")
            w = updatewin::instance();
        else if (name == "preferences")
            w = prefsw::instance();
        else if (name == "transfer window")
            w = stiahniclanok::instance();
        else if (name == "picture editor")
            w = new immanwin;
        else if (name == "editor")
            w = new ExampleWindow;
        else if (name == "final preview") {
            const QString page = m_dir.filePath("page.html");
            QFile f(page);
            if (f.open(QIODevice::WriteOnly))
                f.write("<html><body>x</body></html>");
            f.close();
            w = bigpreview::showPage(page);
        }
        m_window = w;
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Platform::setAppFolder(m_dir.path() + "/app");
        QVERIFY(QDir().mkpath(m_dir.path() + "/app/resources/settings"));
        QVERIFY(QDir().mkpath(m_dir.path() + "/articles"));
        m_app = new App;
        m_app->xs_clankyroot = m_dir.path() + "/articles";
        m_app->xs_weblangs = {"sk", "en"};
        m_app->xs_sellang = "sk";
        // Nobody listens there: the site is not reached at once.
        m_app->xs_adresa = "http://127.0.0.1:1/admin/server.php";
    }
    void cleanupTestCase()
    {
        closeWindow();
        delete m_app;
    }
    void cleanup() { closeWindow(); }

    // Given a size larger than the screen and a place past its lower right
    // corner (as restored settings may give), every window shows within the
    // available area.
    // On Qt's screen and on a small 1024 x 600 screen with a panel, counted
    // with the frame: the title bar stays on the screen too.
    void withinScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QRect>("screen"); // null: the screen Qt reports
        for (const char *name : {"articles list", "pairing dialog", "column fix dialog", "updates window",
                                 "preferences", "transfer window", "picture editor", "editor", "final preview"}) {
            QTest::addRow("%s", name) << QString(name) << QRect();
            QTest::addRow("%s, 1024x600", name) << QString(name) << QRect(0, 0, 1024, 600);
        }
    }
    void withinScreen()
    {
        QFETCH(QString, window);
        QFETCH(QRect, screen);
        FixedScreen small(screen, screen.adjusted(0, 0, 0, -30)); // a panel along the bottom
        if (!screen.isNull())
            ScreenMetrics::install(&small);
        const auto restore = qScopeGuard([] { ScreenMetrics::install(nullptr); });
        Dialogs::ScriptedResponder dialogs;
        QWidget *w = open(window);
        QVERIFY(w);
        const QRect avail = screen.isNull() ? WindowLayout::availableGeometry() : small.availableGeometry();
        w->hide();
        w->resize(avail.width() + 400, avail.height() + 300);
        w->move(avail.right() - 40, avail.bottom() - 40);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(WindowLayout::outsideArea(w, avail), QString());
        // Shown again after it was moved away: back within the screen.
        w->hide();
        w->move(avail.left() - 300, avail.top() - 300);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(WindowLayout::outsideArea(w, avail), QString());
    }

    // A window manager may report no frame at all where the frame is asked
    // for (here every frame at the screen's corner, so the "frame" of the
    // articles list is its whole offset from there). The windows opened over
    // the list still show whole within a 1024 x 600 screen, at their own
    // size: a report that is no frame is not taken for one.
    void withinScreenWhateverFrameIsReported_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *name : {"pairing dialog", "transfer window", "updates window"})
            QTest::newRow(name) << QString(name);
    }
    void withinScreenWhateverFrameIsReported()
    {
        QFETCH(QString, window);
        FramedOnceShown screen([](const QWidget *w) {
            const QRect g = w->geometry();
            return QMargins(g.left(), g.top(), -g.left(), -g.top());
        });
        ScreenMetrics::install(&screen);
        const auto restore = qScopeGuard([] {
            ScreenMetrics::install(nullptr);
            if (QWidget *list = articleslist_window::existing()) {
                list->close();
                delete list;
            }
        });
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *list = articleslist_window::showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        list->move(500, 200);
        QWidget *w = open(window);
        const QSize size = w->size();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), size);
        QCOMPARE(WindowLayout::outsideArea(w, screen.availableGeometry()), QString());
    }

    // A window is placed before the window manager has framed it, with a
    // usual title bar assumed. Where the real one is taller, the window is
    // placed again once it shows: its title bar stays on the screen too.
    void withinScreenWithTallTitleBar_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *name : {"pairing dialog", "transfer window", "preferences"})
            QTest::newRow(name) << QString(name);
    }
    void withinScreenWithTallTitleBar()
    {
        QFETCH(QString, window);
        FramedOnceShown screen([](const QWidget *) { return QMargins(5, 64, 5, 5); });
        ScreenMetrics::install(&screen);
        const auto restore = qScopeGuard([] { ScreenMetrics::install(nullptr); });
        Dialogs::ScriptedResponder dialogs;
        QWidget *w = open(window);
        w->move(-300, -300); // as a place restored from a larger screen may be
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect avail = screen.availableGeometry();
        QTRY_VERIFY2(avail.contains(w->geometry().marginsAdded(screen.frameMargins(w))),
                     qPrintable(QStringLiteral("client at %1,%2").arg(w->x()).arg(w->y())));
    }

    // The windows at their own size show every text whole.
    void textsShownWhole_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QSize>("size");
        QTest::newRow("articles list, first run") << "articles list" << QSize(360, 460);
        QTest::newRow("pairing dialog") << "pairing dialog" << QSize(500, 412);
        QTest::newRow("column fix dialog") << "column fix dialog" << QSize(500, 150);
        QTest::newRow("updates window") << "updates window" << QSize(450, 350);
        QTest::newRow("transfer window") << "transfer window" << QSize(400, 331);
        QTest::newRow("picture editor") << "picture editor" << QSize(600, 520);
    }
    void textsShownWhole()
    {
        QFETCH(QString, window);
        QFETCH(QSize, size);
        Dialogs::ScriptedResponder dialogs;
        QWidget *w = open(window);
        w->resize(size);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), size);
        if (auto *list = qobject_cast<articleslist_window *>(w)) {
            // The count line when the site was not reached.
            QTRY_VERIFY2(list->pocetclankov->text().endsWith(" / site not reached"),
                         qPrintable(list->pocetclankov->text()));
            // No toolbar item hidden behind the overflow button.
            auto *more = list->Toolbar1->findChild<QWidget *>("qt_toolbar_ext_button");
            QVERIFY(!more || !more->isVisible());
            QTRY_COMPARE(WindowLayout::clippedLabels(w), QStringList());
            return;
        }
        QCOMPARE(WindowLayout::clippedLabels(w), QStringList());
    }

    // The column fix dialog as designed: its title and texts under their
    // keys, the caution icon, ">" between the two menus, 500 x 150.
    void columnFixDialogLook()
    {
        fixnirubriku *f = fixnirubriku::instance();
        m_window = f;
        QCOMPARE(f->windowTitle(), QString("Choose article column"));
        QCOMPARE(f->StaticText2->text(), QString("You are not alowed to edit articles of some of columns. Please "
                                                 "choose alternatives from the list of columns you are allowed to "
                                                 "use."));
        QCOMPARE(f->StaticText1->text(), QString(">"));
        QVERIFY(f->StaticText1->geometry().left() > f->PopupMenu1->geometry().right());
        QVERIFY(f->StaticText1->geometry().right() < f->PopupMenu2->geometry().left());
        QVERIFY(!f->Canvas1->pixmap().isNull());
        QCOMPARE(f->Canvas1->pixmap().toImage(),
                 f->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, f).pixmap(32, 32).toImage());
        QCOMPARE(f->minimumSize(), QSize(500, 150));
        QCOMPARE(f->maximumSize(), QSize(500, 150));
        QCOMPARE(f->PushButton2->text(), QString("Close"));
        QVERIFY(f->PushButton1->isDefault());
        QVERIFY(!f->PushButton1->isEnabled());
    }
};

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
