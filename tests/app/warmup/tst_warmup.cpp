#include "app.h"
#include "appfolder.h"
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

} // namespace

// The page engine loads while the start splash shows: not before the splash
// is on screen (it would hold the splash back), but before the user goes on.
class TestWarmUp : public QObject
{
    Q_OBJECT
private slots:
    void pageEngineLoadsOnceTheSplashIsShown()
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
        QVERIFY(!isLoaded("vorna_viewers"));
        QVERIFY(QTest::qWaitForWindowExposed(s));
        QTRY_VERIFY_WITH_TIMEOUT(isLoaded("vorna_viewers"), 20000);
        QVERIFY(isLoaded("libQt6WebEngineCore"));
        QVERIFY(dialogs.shown.isEmpty());
        s->close();
    }
};

QTEST_MAIN(TestWarmUp)
#include "tst_warmup.moc"
