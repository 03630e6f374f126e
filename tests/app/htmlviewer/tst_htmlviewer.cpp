#include "dialogs.h"
#include "scriptedresponder.h"
#include "htmlviewer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Whether a shared library whose file name contains name is mapped into this process.
bool isLoaded(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(name);
}

} // namespace

class TestHtmlViewer : public QObject
{
    Q_OBJECT
private slots:
    // The page engine is a plugin: nothing of it is loaded until the first
    // viewer is made, which then shows pages with it.
    void theFirstViewerLoadsTheEngine()
    {
        QVERIFY(!isLoaded("libQt6WebEngineCore"));
        QVERIFY(!isLoaded("vorna_viewers"));
        HtmlViewer viewer;
        QVERIFY(viewer.hasEngine());
        QVERIFY(isLoaded("vorna_viewers"));
        QVERIFY(isLoaded("libQt6WebEngineCore"));
        QVERIFY(!viewer.findChild<QWidget *>(QStringLiteral("missingEngine")));

        QTemporaryDir dir;
        QFile page(dir.filePath("page.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body>About</body></html>");
        page.close();
        QSignalSpy loaded(&viewer, &HtmlViewer::loadFinished);
        viewer.loadFile(page.fileName());
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 20000);
        QCOMPARE(loaded.first().first().toBool(), true);
        QCOMPARE(viewer.url(), QUrl::fromLocalFile(page.fileName()));
    }

    // The viewer shows local pages only: a page that tries to lead elsewhere by
    // itself (a meta refresh, a redirect) stays, and a web address goes to the
    // system browser instead.
    void localPageNeverNavigatesAway_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("browser"); // the address handed to the system browser, or ""
        QTest::newRow("meta refresh to the web")
            << QByteArray("<meta http-equiv=\"refresh\" content=\"0; url=http://127.0.0.1:9/away\">")
            << "http://127.0.0.1:9/away";
        QTest::newRow("delayed meta refresh to https")
            << QByteArray("<meta http-equiv=\"refresh\" content=\"0.01; url=https://127.0.0.1:9/post\">")
            << "https://127.0.0.1:9/post";
    }
    void localPageNeverNavigatesAway()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, browser);
        QTemporaryDir dir;
        QFile page(dir.filePath("page.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><head>" + head + "</head><body>About</body></html>");
        page.close();
        QFile other(dir.filePath("other.html"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("<html><body>Other</body></html>");
        other.close();

        Dialogs::ScriptedResponder dialogs;
        HtmlViewer viewer;
        QSignalSpy loaded(&viewer, &HtmlViewer::loadFinished);
        viewer.loadFile(page.fileName());
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs.shown.isEmpty(), 20000);
        QCOMPARE(dialogs.shown.first().kind, Dialogs::Kind::OpenInSystem);
        QCOMPARE(dialogs.shown.first().url, QUrl(browser));
        QCOMPARE(viewer.url(), QUrl::fromLocalFile(page.fileName()));
    }
};

QTEST_MAIN(TestHtmlViewer)
#include "tst_htmlviewer.moc"
