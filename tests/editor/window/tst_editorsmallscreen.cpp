// Editor windows on a small screen (1024 x 600, as a netbook has): the
// platform's own screen, set by CTest, not one installed by the test.
#include "app.h"
#include "appfolder.h"
#include "ExampleWindow.h"
#include "closeeditors.h"
#include "modulf.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

class TestEditorSmallScreen : public QObject
{
    Q_OBJECT

    App *app = nullptr;
    QTemporaryDir dir;
    QList<QPointer<ExampleWindow>> windows;

    // The window with the frame the window system puts around it; where the
    // platform draws none, the usual title bar and borders.
    static QRect frameOf(const QWidget *w)
    {
        const QRect frame = w->frameGeometry();
        return frame != w->geometry() ? frame : w->geometry().marginsAdded(QMargins(4, 30, 4, 4));
    }
    // Its title bar: the frame above the window's own area.
    static QRect titleBarOf(const QWidget *w)
    {
        const QRect frame = frameOf(w);
        return QRect(frame.left(), frame.top(), frame.width(), w->geometry().top() - frame.top());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::primaryScreen()->geometry() == QRect(0, 0, 1024, 600),
                 "run through ctest, which gives the platform a screen of 1024 x 600");
        app = new App;
        Platform::setAppFolder(dir.path());
        QDir(dir.path()).mkpath(QStringLiteral("resources/preview/source"));
        ModulF::loadSyntaxDefinition();
        app->xs_weblangs = QStringList{QStringLiteral("sk"), QStringLiteral("en")};
        app->xs_sellang = QStringLiteral("en");
        app->xs_priloha_kb = 100;
    }

    void cleanup()
    {
        closeEditors(windows);
    }

    void cleanupTestCase() { delete app; }

    // New articles opened one after another: each editor keeps some of its
    // title bar in sight, and every one lies on the screen.
    void newArticlesShowTheirTitleBars_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("count");
        QTest::newRow("centred, two") << 0 << 0 << 2;
        QTest::newRow("centred, four") << 0 << 0 << 4;
        QTest::newRow("remembered place") << 112 << 20 << 3;
    }
    void newArticlesShowTheirTitleBars()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, count);
        app->xs_defwinleft = left;
        app->xs_defwintop = top;
        app->xs_defwinwidth = app->xs_defwinheight = 0;
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        for (int i = 0; i < count; ++i) {
            auto *w = new ExampleWindow;
            windows.append(w);
            w->startujem = false;
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        for (int i = 0; i < count; ++i) {
            ExampleWindow *w = windows.at(i);
            QVERIFY2(avail.contains(frameOf(w)), qPrintable(QStringLiteral("editor %1 at %2,%3 %4x%5")
                                                                .arg(i + 1)
                                                                .arg(frameOf(w).x())
                                                                .arg(frameOf(w).y())
                                                                .arg(frameOf(w).width())
                                                                .arg(frameOf(w).height())));
            // what the editors opened later leave of its title bar
            QRegion title(titleBarOf(w));
            QVERIFY(!title.isEmpty());
            for (int j = i + 1; j < count; ++j)
                title -= frameOf(windows.at(j));
            QVERIFY2(!title.isEmpty(), qPrintable(QStringLiteral("editor %1 of %2 at %3,%4 is hidden")
                                                      .arg(i + 1)
                                                      .arg(count)
                                                      .arg(w->x())
                                                      .arg(w->y())));
        }
    }
};

QTEST_MAIN(TestEditorSmallScreen)
#include "tst_editorsmallscreen.moc"
