#include "dialogs.h"
#include "scriptedresponder.h"
#include "htmlviewer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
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

    // A page that cannot be loaded is reported, with the engine's code and text.
    void failedLoadIsReported_data()
    {
        QTest::addColumn<QString>("address"); // "missing": a file that is not there; "refused": a closed port
        QTest::newRow("missing file") << "missing";
        QTest::newRow("nobody listening") << "refused";
    }
    void failedLoadIsReported()
    {
        QFETCH(QString, address);
        QTemporaryDir dir;
        HtmlViewer viewer;
        QSignalSpy failed(&viewer, &HtmlViewer::loadFailed);
        QSignalSpy loaded(&viewer, &HtmlViewer::loadFinished);
        if (address == QLatin1String("missing")) {
            viewer.loadFile(dir.filePath("missing.html"));
        } else {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            viewer.load(QUrl(QStringLiteral("http://127.0.0.1:%1/page.html").arg(port)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 20000);
        QCOMPARE(loaded.first().first().toBool(), false);
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.first().at(0).toInt() != 0);
        QVERIFY(!failed.first().at(1).toString().isEmpty());
    }

    // A load cut off by a newer page, or stopped, is no failure: nothing is reported.
    void cutOffLoadStaysQuiet_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("newer page") << false;
        QTest::newRow("stop") << true;
    }
    void cutOffLoadStaysQuiet()
    {
        QFETCH(bool, byStop);
        QTemporaryDir dir;
        QFile page(dir.filePath("page.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body>Newer</body></html>");
        page.close();
        // a server that takes the connection and never answers
        QTcpServer slow;
        QVERIFY(slow.listen(QHostAddress::LocalHost));
        QSignalSpy connected(&slow, &QTcpServer::newConnection);
        HtmlViewer viewer;
        QSignalSpy failed(&viewer, &HtmlViewer::loadFailed);
        QSignalSpy loaded(&viewer, &HtmlViewer::loadFinished);
        viewer.load(QUrl(QStringLiteral("http://127.0.0.1:%1/slow.html").arg(slow.serverPort())));
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty(), 20000);
        if (byStop)
            viewer.stop();
        else
            viewer.loadFile(page.fileName());
        // a barrier: one more page loads after the cut-off one
        loaded.clear();
        viewer.loadFile(page.fileName());
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().first().toBool(), 20000);
        QCOMPARE(viewer.url(), QUrl::fromLocalFile(page.fileName()));
        QCOMPARE(failed.size(), 0);
    }
};

QTEST_MAIN(TestHtmlViewer)
#include "tst_htmlviewer.moc"
