#include "app.h"
#include "appfolder.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "shell.h"
#include "splashwindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool isLoaded(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// What had happened when a window painted for the first time.
class FirstPaint final : public QObject
{
public:
    explicit FirstPaint(QWidget *window) { window->installEventFilter(this); }
    bool seen = false;
    bool visible = false;
    bool engineLoaded = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            visible = static_cast<QWidget *>(watched)->isVisible();
            engineLoaded = isLoaded("vorna_viewers");
        }
        return false;
    }
};

} // namespace

// The page engine takes a while to load and holds the program meanwhile: it
// loads once the articles list, the first window the user works in, has
// painted; neither while the start splash shows nor before the list is there.
class TestWarmUp : public QObject
{
    Q_OBJECT
private slots:
    void pageEngineLoadsOnceTheListHasPainted()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("resources/settings"));
        Platform::setAppFolder(dir.path());
        Dialogs::ScriptedResponder dialogs;
        App app;
        Shell shell(app);
        app.Event_Open();
        zerosplash *s = zerosplash::instance();
        QVERIFY(s->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(s));
        QCoreApplication::sendPostedEvents(); // what the splash's showing let go has had its turn
        QVERIFY(!isLoaded("vorna_viewers"));

        // The two seconds, without waiting them.
        QCOMPARE(s->Timer1->interval(), 2000);
        QVERIFY(QMetaObject::invokeMethod(s->Timer1, "timeout"));
        articleslist_window *list = articleslist_window::existing();
        QVERIFY(list);
        FirstPaint painted(list);
        QVERIFY(!isLoaded("vorna_viewers"));
        QTRY_VERIFY_WITH_TIMEOUT(painted.seen, 20000);
        QVERIFY(painted.visible);
        QVERIFY(!painted.engineLoaded);
        QTRY_VERIFY_WITH_TIMEOUT(isLoaded("vorna_viewers"), 20000);
        QVERIFY(isLoaded("libQt6WebEngineCore"));
        QCOMPARE(dialogs.texts(), QStringList()); // a first run: the preferences open, asking nothing
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
    }
};

QTEST_MAIN(TestWarmUp)
#include "tst_warmup.moc"
