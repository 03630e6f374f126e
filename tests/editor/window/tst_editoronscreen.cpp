// New article editors on a small screen (1024 x 600) of an X server with a
// real window manager, where they stand as the server shows them: each one's
// title bar on the screen, and some of it left to click by every editor the
// window manager stacks above it.
#include "app.h"
#include "appfolder.h"
#include "closeeditors.h"
#include "ExampleWindow.h"
#include "modulf.h"
#include "xwindowfacts.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestEditorOnScreen : public QObject
{
    Q_OBJECT

    App *app = nullptr;
    QTemporaryDir dir;
    QList<QPointer<ExampleWindow>> windows;

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::primaryScreen()->geometry() == QRect(0, 0, 1024, 600),
                 "run through ctest, which gives the X server a screen of 1024 x 600");
        app = new App;
        Platform::setAppFolder(dir.path());
        QDir(dir.path()).mkpath(QStringLiteral("resources/preview/source"));
        ModulF::loadSyntaxDefinition();
        app->xs_weblangs = QStringList{QStringLiteral("sk"), QStringLiteral("en")};
        app->xs_sellang = QStringLiteral("en");
    }

    void cleanup() { closeEditors(windows); }

    void cleanupTestCase() { delete app; }

    // New articles (seven, ten or fifteen), one after another, each opened as the
    // New Article command opens it once the one before stands on the screen.
    // One of them may stand with its title bar above the screen (moved there
    // from outside the program, as the window manager moves it): those opened
    // later leave it in sight all the same.
    void sevenNewArticlesStayReachable_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("movedUp"); // the editor moved up, counted from 1; 0: none
        QTest::addColumn<int>("count");
        QTest::newRow("centred") << 0 << 0 << 0 << 7;
        QTest::newRow("remembered place") << 112 << 20 << 0 << 7;
        QTest::newRow("remembered at the bottom right") << 200 << 300 << 0 << 7;
        QTest::newRow("the fourth moved up") << 0 << 0 << 4 << 7;
        QTest::newRow("the first moved up") << 0 << 0 << 1 << 7;
        QTest::newRow("ten, centred") << 0 << 0 << 0 << 10;
        QTest::newRow("ten, remembered place") << 112 << 20 << 0 << 10;
        QTest::newRow("fifteen, remembered at the bottom right") << 200 << 300 << 0 << 15;
    }
    void sevenNewArticlesStayReachable()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, movedUp);
        QFETCH(int, count);
        app->xs_defwinleft = left;
        app->xs_defwintop = top;
        app->xs_defwinwidth = app->xs_defwinheight = 0;
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        QList<XWindowFacts::Facts> placed;
        for (int i = 0; i < count; ++i) {
            auto *w = new ExampleWindow;
            windows.append(w);
            w->startujem = false;
            w->show();
            w->raise();
            w->activateWindow();
            std::optional<XWindowFacts::Facts> facts = XWindowFacts::placed(w->winId());
            QVERIFY2(facts, qPrintable(QStringLiteral("editor %1 was never placed by the window manager").arg(i + 1)));
            if (i + 1 == movedUp) {
                QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                         "xdotool is not installed (see scripts/install-deps.sh)");
                // its own area at the screen's top, the title bar above it
                const QString id = QStringLiteral("0x%1").arg(w->winId(), 0, 16);
                QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                           {QStringLiteral("windowmove"), QStringLiteral("--sync"), id,
                                            QString::number(facts->client.x()), QStringLiteral("0")}),
                         0);
                facts = XWindowFacts::placed(w->winId());
                QVERIFY(facts && facts->client.top() == 0);
            }
            placed.append(*facts);
        }
        QStringList where;
        for (const XWindowFacts::Facts &f : std::as_const(placed))
            where << XWindowFacts::text(f);
        // the editors from the bottom of the window manager's stack to its top
        const QList<WId> stack = XWindowFacts::stacking();
        QList<int> level;
        for (const QPointer<ExampleWindow> &w : std::as_const(windows)) {
            level << int(stack.indexOf(w->winId()));
            QVERIFY2(level.last() >= 0, "an editor is missing from the window manager's stack");
        }
        for (int i = 0; i < placed.size(); ++i) {
            const XWindowFacts::Facts &f = placed.at(i);
            if (i + 1 != movedUp)
                QVERIFY2(avail.contains(f.framed()) && f.frame.top() > 0,
                         qPrintable(QStringLiteral("editor %1 is not whole on the screen:\n").arg(i + 1)
                                    + where.join('\n')));
            // What a later editor leaves of it: enough to click, not a sliver.
            const QRect seen = f.framed() & avail;
            const auto reachable = [](const QRegion &left) {
                for (const QRect &r : left)
                    if (r.width() >= 8 && r.height() >= 8)
                        return true;
                return false;
            };
            for (int j = i + 1; j < placed.size(); ++j)
                QVERIFY2(reachable(QRegion(seen) - placed.at(j).framed()),
                         qPrintable(QStringLiteral("editor %1 is hidden by editor %2:\n").arg(i + 1).arg(j + 1)
                                    + where.join('\n')));
            if (i + 1 == movedUp)
                continue; // its title bar was put above the screen from outside
            // Its title bar: some of it on the screen that no editor stacked
            // above it covers, enough to take hold of.
            QRegion title(QRect(f.framed().topLeft(), QSize(f.framed().width(), f.frame.top())) & avail);
            for (int j = 0; j < placed.size(); ++j)
                if (level.at(j) > level.at(i))
                    title -= placed.at(j).framed();
            bool held = false;
            for (const QRect &r : title)
                held = held || (r.width() >= 8 && r.height() >= qMin(8, f.frame.top()));
            QVERIFY2(held,
                     qPrintable(
                         QStringLiteral("the title bar of editor %1 of %2 is covered:\n").arg(i + 1).arg(placed.size())
                         + where.join('\n')));
        }
    }
};

QTEST_MAIN(TestEditorOnScreen)
#include "tst_editoronscreen.moc"
