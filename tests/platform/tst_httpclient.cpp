#include "httpclient.h"

#include "fakewebcontentserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
HttpResult resultOf(QSignalSpy &spy)
{
    return spy.isEmpty() ? HttpResult() : spy.takeFirst().at(0).value<HttpResult>();
}
} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void encoder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("unreserved") << "Az09-._~" << QByteArray("Az09-._~");
        QTest::newRow("blank") << "a b" << QByteArray("a+b");
        QTest::newRow("plus") << "1+1" << QByteArray("1%2B1");
        QTest::newRow("amp eq pct") << "a&b=c%d" << QByteArray("a%26b%3Dc%25d");
        QTest::newRow("slash quote") << "/\"'*" << QByteArray("%2F%22%27%2A");
        QTest::newRow("line ends") << "a\r\nb\rc" << QByteArray("a%0D%0Ab%0Dc");
        QTest::newRow("non-ascii") << QString::fromUtf8("čľ€") << QByteArray("%C4%8D%C4%BE%E2%82%AC");
        QTest::newRow("astral") << QString::fromUtf8("\xF0\x9F\x98\x80") << QByteArray("%F0%9F%98%80");
        QTest::newRow("empty") << "" << QByteArray();
    }
    void encoder()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(FormData::encode(text), expected);
    }

    void formKeepsOrderAndPlace()
    {
        FormData f;
        f.set("meno", "a");
        f.set("heslo", "b");
        f.set("akcia", "c");
        f.set("meno", "z"); // a name set again keeps its place
        f.set("no", qint64(7));
        QCOMPARE(f.names(), (QStringList{"meno", "heslo", "akcia", "no"}));
        QCOMPARE(f.encoded(), QByteArray("meno=z&heslo=b&akcia=c&no=7"));
        QCOMPARE(f.value("no"), QString("7"));
        QVERIFY(!f.contains("jazyk"));
    }

    // Python's own form parser and the fake server's decoder both read the
    // encoder's output back to the same fields.
    void encoderSecondOpinions()
    {
        const QString python = QStandardPaths::findExecutable("python3");
        QVERIFY2(!python.isEmpty(), "python3 is needed for the second opinion");
        FormData f;
        const QList<QPair<QString, QString>> fields = {
            {"meno", "user name"}, {"heslo", "a&b=c+d%e f"}, {"text", QString::fromUtf8("Žltý kôň\r\n€ \"'*<>")},
            {"empty", ""},         {"a b+c", "~-._"},        {"emoji", QString::fromUtf8("\xF0\x9F\x98\x80 ;/?#[]@")},
        };
        for (const auto &p : fields)
            f.set(p.first, p.second);
        QProcess p;
        p.start(python, {"-I", "-S", "-c",
                         "import sys, json, urllib.parse\n"
                         "body = sys.stdin.buffer.read().decode('ascii')\n"
                         "pairs = urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=True,"
                         " encoding='utf-8', errors='strict')\n"
                         "sys.stdout.write(json.dumps(pairs))\n"});
        QVERIFY(p.waitForStarted());
        p.write(f.encoded());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QJsonArray pairs = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
        QCOMPARE(pairs.size(), fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            QCOMPARE(pairs.at(i).toArray().at(0).toString(), fields.at(i).first);
            QCOMPARE(pairs.at(i).toArray().at(1).toString(), fields.at(i).second);
        }
        const auto decoded = FakeWebContentServer::decodeForm(f.encoded());
        QVERIFY(decoded.has_value());
        QCOMPARE(*decoded, fields);
    }

    void postAndKeepAlive()
    {
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setEndpointPath("/other");
        server.setHandler([](const WebRequest &r) -> std::optional<WebReply> {
            return WebReply::page("echo:" + r.field("a").toUtf8());
        });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QSignalSpy sent(&client, &HttpClient::sendProgress);
        for (const QString &value : {QString("one + two"), QString::fromUtf8("dva čaj")}) {
            FormData f;
            f.set("a", value);
            client.post(server.url("/x"), f);
            QVERIFY(client.busy());
            QVERIFY(done.wait(5000));
            const HttpResult r = resultOf(done);
            QVERIFY(r.ok());
            QCOMPARE(r.status, 200);
            QCOMPARE(QString::fromUtf8(r.body), "echo:" + value);
            QVERIFY(!client.busy());
        }
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0).header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(server.requests().at(1).connection, server.requests().at(0).connection); // kept alive
        QVERIFY(!sent.isEmpty());
    }

    void postFollowsNoRedirect()
    {
        FakeWebContentServer server;
        QVERIFY(server.listen());
        WebReply moved = WebReply::page("moved", 302);
        server.setHandler([&](const WebRequest &) -> std::optional<WebReply> { return moved; });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.post(server.url("/x"), FormData());
        QVERIFY(done.wait(5000));
        QCOMPARE(resultOf(done).status, 302);
        QCOMPARE(server.requests().size(), 1);
    }

    void getToFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("file") << "/files/a.bin" << 200 << int(HttpResult::Failure::None) << true;
        QTest::newRow("404") << "/files/missing.bin" << 404 << int(HttpResult::Failure::None) << true;
        QTest::newRow("short body") << "/files/short.bin" << 200 << int(HttpResult::Failure::Network) << false;
        QTest::newRow("dropped") << "/files/drop.bin" << 0 << int(HttpResult::Failure::Network) << false;
    }
    void getToFile()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(int, failure);
        QFETCH(bool, fileKept);
        QByteArray content(300000, Qt::Uninitialized);
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7);
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setFile("/files/a.bin", content);
        server.setFileReply("/files/short.bin", WebReply::shortBody(content.left(1000), 5000));
        server.setFileReply("/files/drop.bin", WebReply::dropped());
        QTemporaryDir dir;
        const QString file = dir.filePath("out.bin");
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QSignalSpy progress(&client, &HttpClient::progress);
        QVERIFY(client.get(server.url(path), file));
        QVERIFY(done.wait(5000));
        const HttpResult r = resultOf(done);
        QCOMPARE(r.status, status);
        QCOMPARE(int(r.failure), failure);
        QCOMPARE(QFile::exists(file), fileKept);
        QVERIFY(r.body.isEmpty());
        if (failure != int(HttpResult::Failure::None))
            QVERIFY(!r.errorText.isEmpty());
        if (path == "/files/a.bin") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll() == content);
            QCOMPARE(r.bytesReceived, qint64(content.size()));
            QVERIFY(!progress.isEmpty());
            QCOMPARE(progress.last().at(1).toLongLong(), qint64(content.size()));
        }
    }

    void getPage()
    {
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setFile("/news/1_news.php", "<p>news</p>");
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.get(server.url("/news/1_news.php"));
        QVERIFY(done.wait(5000));
        const HttpResult r = resultOf(done);
        QVERIFY(r.ok());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("<p>news</p>"));
        QVERIFY(r.filePath.isEmpty());
    }

    void getRefusesUnwritableFile()
    {
        HttpClient client;
        QVERIFY(!client.get(QUrl("http://127.0.0.1:1/x"), "/nonexistent-folder/x/y.bin"));
        QVERIFY(!client.errorText().isEmpty());
        QVERIFY(!client.busy());
    }

    void abandonedReplyNeverArrives()
    {
        FakeWebContentServer server;
        QVERIFY(server.listen());
        int n = 0;
        server.setHandler([&](const WebRequest &) -> std::optional<WebReply> {
            ++n;
            return n == 1 ? WebReply::page("first").after(30) : WebReply::page("second");
        });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.post(server.url("/x"), FormData());
        // Answered (late) by the server before the client moves on.
        QTRY_COMPARE(n, 1);
        client.post(server.url("/x"), FormData()); // drops the first
        QVERIFY(done.wait(5000));
        QCOMPARE(resultOf(done).body, QByteArray("second"));
        QTest::qWait(60); // the first reply's time has passed
        QVERIFY(done.isEmpty());

        client.post(server.url("/x"), FormData());
        client.abandon();
        QVERIFY(!client.busy());
        QTest::qWait(20);
        QVERIFY(done.isEmpty());
    }

    void timeout()
    {
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setHandler([](const WebRequest &) -> std::optional<WebReply> { return WebReply::silence(); });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.post(server.url("/x"), FormData());
        QTRY_COMPARE(server.requests().size(), 1);
        QCOMPARE(client.idleTimer().interval(), 60000);
        QVERIFY(client.idleTimer().isActive());
        client.expireNow();
        QCOMPARE(done.size(), 1);
        const HttpResult r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Timeout);
        QVERIFY(r.errorText.contains("60"));
        QVERIFY(!client.busy());

        // The timer itself ends a silent exchange.
        client.setTimeout(1);
        client.post(server.url("/x"), FormData());
        QVERIFY(done.wait(5000));
        QCOMPARE(resultOf(done).failure, HttpResult::Failure::Timeout);
    }

    void answersThatAreNotPages_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("failure");
        QTest::newRow("404 page") << 0 << 404 << int(HttpResult::Failure::None);
        QTest::newRow("garbage") << 1 << 200 << int(HttpResult::Failure::None);
        QTest::newRow("dropped") << 2 << 0 << int(HttpResult::Failure::Network);
        QTest::newRow("short") << 3 << 200 << int(HttpResult::Failure::Network);
    }
    void answersThatAreNotPages()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, failure);
        const WebReply replies[] = {WebReply::notFound(), WebReply::garbage(), WebReply::dropped(),
                                    WebReply::shortBody("abc", 10)};
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setHandler([&](const WebRequest &) -> std::optional<WebReply> { return replies[kind]; });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.post(server.url("/x"), FormData());
        QVERIFY(done.wait(5000));
        const HttpResult r = resultOf(done);
        QCOMPARE(r.status, status);
        QCOMPARE(int(r.failure), failure);
        if (failure == int(HttpResult::Failure::None))
            QCOMPARE(r.body, replies[kind].body);
    }

    void proxy_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port"); // -1: the server's port
        QTest::addColumn<bool>("used");
        QTest::newRow("set") << " 127.0.0.1 " << -1 << true;
        QTest::newRow("blank host") << "   " << -1 << false;
        QTest::newRow("port 0") << "127.0.0.1" << 0 << false;
        QTest::newRow("port too big") << "127.0.0.1" << 70000 << false;
    }
    void proxy()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, used);
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setHandler([](const WebRequest &) -> std::optional<WebReply> { return WebReply::page("via"); });
        HttpClient client;
        client.setProxy(host, port < 0 ? server.port() : port);
        QCOMPARE(client.hasProxy(), used);
        QSignalSpy done(&client, &HttpClient::finished);
        // Through the proxy the request names a host that is never looked up.
        const QUrl target = used ? QUrl("http://site.vorna-test.invalid/galeria/x.php") : server.url("/galeria/x.php");
        client.post(target, FormData());
        QVERIFY(done.wait(5000));
        QVERIFY(resultOf(done).ok());
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().at(0).viaProxy, used);
        QCOMPARE(server.requests().at(0).path, QString("/galeria/x.php"));

        client.clearProxy(); // a removed proxy is no longer used
        client.post(server.url("/galeria/y.php"), FormData());
        QVERIFY(done.wait(5000));
        QVERIFY(!server.requests().last().viaProxy);
    }

    // One test function: the trust it adds lasts for the process.
    void tls()
    {
        QTemporaryDir dir;
        const TestCertificates certs = TestCertificates::make(dir.path());
        QVERIFY2(certs.ok(), qPrintable(certs.error));
        FakeWebContentServer server;
        QVERIFY(server.listenTls(certs.certificate, certs.key));
        server.setHandler([](const WebRequest &) -> std::optional<WebReply> { return WebReply::page("secure"); });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);

        client.post(server.url("/x"), FormData()); // an authority nobody trusts
        QVERIFY(done.wait(10000));
        HttpResult r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Tls);
        QVERIFY(!r.errorText.isEmpty());
        QVERIFY(server.requests().isEmpty());

        trustForThisProcess(certs.ca);
        HttpClient trusting;
        QSignalSpy done2(&trusting, &HttpClient::finished);
        trusting.post(server.url("/x"), FormData());
        QVERIFY(done2.wait(10000));
        r = resultOf(done2);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.body, QByteArray("secure"));
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
