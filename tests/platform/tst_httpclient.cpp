#include "appfolder.h"
#include "httpclient.h"

#include "fakewebcontentserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {
HttpResult resultOf(QSignalSpy &spy)
{
    return spy.isEmpty() ? HttpResult() : spy.takeFirst().at(0).value<HttpResult>();
}

// A server that answers each request with the bytes it is told to: an
// opening, then (when set) one unit again and again for as long as the
// client reads, or silence. It keeps no more than a few hundred kilobytes
// waiting in its socket, so it sends as fast as the client takes.
class HostileServer : public QObject
{
public:
    struct Answer {
        QByteArray opening;
        QByteArray repeat; // empty: silence after the opening
    };
    // The answer for a request, by its path.
    std::function<Answer(const QByteArray &path)> script;

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    int connections() const { return m_connections; }
    const QList<QByteArray> &paths() const { return m_paths; }
    qint64 bytesSent() const { return m_sent; }

    HostileServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++m_connections;
                s->setParent(this);
                auto *pending = new QByteArray;
                QObject::connect(s, &QObject::destroyed, [pending] { delete pending; });
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, pending] {
                    pending->append(s->readAll());
                    for (;;) {
                        const qsizetype end = pending->indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        const QByteArray head = pending->left(end);
                        qsizetype length = 0;
                        for (const QByteArray &line : head.split('\n'))
                            if (line.toLower().startsWith("content-length:"))
                                length = line.mid(15).trimmed().toLongLong();
                        if (pending->size() < end + 4 + length)
                            return;
                        pending->remove(0, end + 4 + length);
                        const QByteArray path = head.split(' ').value(1);
                        m_paths.append(path);
                        const Answer answer = script(path);
                        write(s, answer.opening);
                        if (!answer.repeat.isEmpty()) {
                            QByteArray unit;
                            while (unit.size() < 64 * 1024)
                                unit += answer.repeat;
                            QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, s, unit] {
                                while (s->bytesToWrite() < 256 * 1024)
                                    write(s, unit);
                            });
                            write(s, unit);
                        }
                    }
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    void write(QTcpSocket *s, const QByteArray &bytes)
    {
        if (s->state() == QAbstractSocket::ConnectedState && !bytes.isEmpty())
            m_sent += s->write(bytes);
    }

    QTcpServer m_server;
    int m_connections = 0;
    QList<QByteArray> m_paths;
    qint64 m_sent = 0;
};

// The process's peak resident memory so far, from the kernel.
QByteArray peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified();
    return "unknown";
}

const QByteArray kHostileFile("the file");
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

    // A request whose connection dies before any answer is not sent again:
    // on a fresh connection, on a kept-alive one, a post or a GET.
    void requestNeverSentTwice_data()
    {
        QTest::addColumn<bool>("keptAlive");
        QTest::addColumn<bool>("isPost");
        QTest::newRow("post, fresh connection") << false << true;
        QTest::newRow("post, kept-alive connection") << true << true;
        QTest::newRow("get, fresh connection") << false << false;
        QTest::newRow("get, kept-alive connection") << true << false;
    }
    void requestNeverSentTwice()
    {
        QFETCH(bool, keptAlive);
        QFETCH(bool, isPost);
        FakeWebContentServer server;
        QVERIFY(server.listen());
        int publishes = 0;
        server.setHandler([&](const WebRequest &r) -> std::optional<WebReply> {
            if (r.path == "/warm" || r.path == "/barrier")
                return WebReply::page("warm");
            ++publishes;
            return WebReply::dropped(); // reads the request, then closes without a word
        });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        if (keptAlive) {
            client.post(server.url("/warm"), FormData());
            QVERIFY(done.wait(5000));
            QVERIFY(resultOf(done).ok());
        }
        FormData publish;
        publish.set("akcia", "sa_set_poslinovyclanok");
        publish.set("text", QString(5000, QLatin1Char('t')));
        if (isPost)
            client.post(server.url("/publish"), publish);
        else
            client.get(server.url("/publish"));
        QVERIFY(done.wait(5000));
        const HttpResult r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Network);
        // One more request through the same client, answered: a repeat of the
        // publish would have reached the server before it.
        client.get(server.url("/barrier"));
        QVERIFY(done.wait(5000));
        QVERIFY(resultOf(done).ok());
        QCOMPARE(publishes, 1);
        QCOMPARE(server.requests().size(), keptAlive ? 3 : 2);
        QCOMPARE(server.requests().last().path, QString("/barrier"));
        QVERIFY(done.isEmpty());
        QVERIFY2(r.errorText.contains("closed the connection") && r.errorText.contains("not sent again"),
                 qPrintable(r.errorText));
        QVERIFY(r.errorCode != 0);
    }

    // A kept-alive connection the server closed while it was idle is
    // replaced before anything is written on it.
    void closedIdleConnectionIsReplaced()
    {
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setHandler([](const WebRequest &) -> std::optional<WebReply> { return WebReply::page("ok"); });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.post(server.url("/a"), FormData());
        QVERIFY(done.wait(5000));
        QVERIFY(resultOf(done).ok());
        server.closeConnections(); // no event turn: the client has not seen the close yet
        client.post(server.url("/b"), FormData());
        QVERIFY(done.wait(5000));
        const HttpResult r = resultOf(done);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.body, QByteArray("ok"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.connectionCount(), 2);
    }

    void getToFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("file") << "/files/a.bin" << 200 << int(HttpResult::Failure::None) << true;
        // a non-success answer is held in memory, never written into the file
        QTest::newRow("404") << "/files/missing.bin" << 404 << int(HttpResult::Failure::None) << false;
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
        QCOMPARE(r.body.isEmpty(), status == 200 || failure != int(HttpResult::Failure::None));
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

    // An answer past the bound ends the exchange with a message, however it
    // is framed; an in-memory answer at most kMemoryReplyLimit bytes.
    void endlessAnswerIsBounded_data()
    {
        QTest::addColumn<int>("framing");
        QTest::addColumn<bool>("intoFile");
        QTest::addColumn<qint64>("expected");
        using F = WebReply::Framing;
        QTest::newRow("post, huge length") << int(F::Length) << false << qint64(-1);
        QTest::newRow("post, endless chunks") << int(F::Chunked) << false << qint64(-1);
        QTest::newRow("post, until close") << int(F::UntilClose) << false << qint64(-1);
        QTest::newRow("file, huge length over the cap") << int(F::Length) << true << qint64(-1);
        QTest::newRow("file, huge length over the expected") << int(F::Length) << true << qint64(100000);
        QTest::newRow("file, endless chunks past the expected") << int(F::Chunked) << true << qint64(3000000);
        QTest::newRow("file, until close past the expected") << int(F::UntilClose) << true << qint64(3000000);
    }
    void endlessAnswerIsBounded()
    {
        QFETCH(int, framing);
        QFETCH(bool, intoFile);
        QFETCH(qint64, expected);
        FakeWebContentServer server;
        QVERIFY(server.listen());
        const WebReply endless = WebReply::endlessBody(WebReply::Framing(framing));
        server.setHandler([&](const WebRequest &) -> std::optional<WebReply> { return endless; });
        QTemporaryDir dir;
        const QString file = dir.filePath("endless.bin");
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        if (intoFile)
            QVERIFY(client.get(server.url("/files/endless.bin"), file, expected));
        else
            client.post(server.url("/x"), FormData());
        QVERIFY(done.wait(20000));
        const HttpResult r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::TooLarge);
        QVERIFY(r.body.isEmpty());
        if (!intoFile) {
            QVERIFY(r.bytesReceived <= HttpClient::kMemoryReplyLimit + 1024 * 1024);
            QVERIFY2(r.errorText.contains("64 MB"), qPrintable(r.errorText));
        } else if (expected >= 0) {
            QVERIFY(r.bytesReceived <= expected + 1024 * 1024);
            QVERIFY2(r.errorText.contains(QString::number(expected)), qPrintable(r.errorText));
        } else {
            QVERIFY2(r.errorText.contains("2048 MB"), qPrintable(r.errorText));
        }
        QVERIFY(!QFile::exists(file));
        QVERIFY(!client.busy());
    }

    // A file exactly as long as expected arrives; one byte more does not.
    void expectedLength_data()
    {
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("whole");
        QTest::newRow("exact") << qint64(300) << false << true;
        QTest::newRow("exact, chunked") << qint64(300) << true << true;
        QTest::newRow("one byte over") << qint64(299) << false << false;
        QTest::newRow("one byte over, chunked") << qint64(299) << true << false;
        QTest::newRow("shorter body is the caller's") << qint64(400) << true << true;
    }
    void expectedLength()
    {
        QFETCH(qint64, expected);
        QFETCH(bool, chunked);
        QFETCH(bool, whole);
        FakeWebContentServer server;
        QVERIFY(server.listen());
        WebReply file = WebReply::page(QByteArray(300, 'f'));
        file.chunked = chunked;
        server.setFileReply("/f.bin", file);
        QTemporaryDir dir;
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QVERIFY(client.get(server.url("/f.bin"), dir.filePath("f.bin"), expected));
        QVERIFY(done.wait(5000));
        const HttpResult r = resultOf(done);
        QCOMPARE(r.ok(), whole);
        QCOMPARE(QFile::exists(dir.filePath("f.bin")), whole);
        if (whole) {
            QCOMPARE(QFileInfo(dir.filePath("f.bin")).size(), qint64(300));
        } else {
            QCOMPARE(r.failure, HttpResult::Failure::TooLarge);
            QVERIFY2(r.errorText.contains("299"), qPrintable(r.errorText));
        }
    }

    // A server that trickles its answer a byte at a time keeps the idle
    // timer from firing; the deadline (in memory) or the minimum rate (into a
    // file) ends it, and the message says which.
    void trickleMeetsTheDeadline_data()
    {
        QTest::addColumn<bool>("intoFile");
        QTest::newRow("post") << false;
        QTest::newRow("file") << true;
    }
    void trickleMeetsTheDeadline()
    {
        QFETCH(bool, intoFile);
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setHandler([](const WebRequest &) -> std::optional<WebReply> {
            return WebReply::trickle(QByteArray(100000, 'z'), 5);
        });
        QTemporaryDir dir;
        const QString file = dir.filePath("slow.bin");
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QSignalSpy progress(&client, &HttpClient::progress);
        if (intoFile)
            QVERIFY(client.get(server.url("/slow.bin"), file));
        else
            client.post(server.url("/x"), FormData());
        QVERIFY(progress.wait(5000)); // the first body bytes are here
        const QTimer &deadline = client.deadlineTimer();
        QVERIFY(deadline.isActive());
        QVERIFY(client.idleTimer().isActive());
        if (intoFile) {
            QCOMPARE(deadline.interval(), HttpClient::kRateWindowMs);
            QVERIFY(!deadline.isSingleShot());
        } else {
            QCOMPARE(deadline.interval(), HttpClient::DefaultDeadlineMs);
            QVERIFY(deadline.isSingleShot());
        }
        QVERIFY(done.isEmpty());
        QMetaObject::invokeMethod(const_cast<QTimer *>(&deadline), "timeout");
        QCOMPARE(done.size(), 1);
        const HttpResult r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Timeout);
        QCOMPARE(r.errorCode, int(QAbstractSocket::SocketTimeoutError));
        if (intoFile)
            QVERIFY2(r.errorText.contains("too slowly"), qPrintable(r.errorText));
        else
            QVERIFY2(r.errorText.contains("whole answer within 300 seconds"), qPrintable(r.errorText));
        QVERIFY(!QFile::exists(file));
        QVERIFY(!client.busy());
    }

    // A download that keeps the minimum rate goes on past a rate window;
    // the next window without enough bytes ends it.
    void steadyDownloadKeepsGoing()
    {
        FakeWebContentServer server;
        QVERIFY(server.listen());
        const qint64 window = HttpClient::kMinimumFileRate * HttpClient::kRateWindowMs / 1000;
        WebReply stalling = WebReply::page(QByteArray(window * 2, 'q'));
        stalling.stallAfter = window + 10;
        server.setFileReply("/steady.bin", stalling);
        QTemporaryDir dir;
        const QString file = dir.filePath("s.bin");
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QVERIFY(client.get(server.url("/steady.bin"), file));
        QTRY_COMPARE(QFileInfo(file).size(), window + 10);
        QMetaObject::invokeMethod(const_cast<QTimer *>(&client.deadlineTimer()), "timeout");
        QVERIFY(done.isEmpty()); // enough bytes came in this window
        QVERIFY(client.busy());
        QMetaObject::invokeMethod(const_cast<QTimer *>(&client.deadlineTimer()), "timeout");
        QCOMPARE(done.size(), 1); // none in the next
        QCOMPARE(resultOf(done).failure, HttpResult::Failure::Timeout);
        QVERIFY(!QFile::exists(file));
    }

    // A server that keeps sending what is not body (interim answers, blank
    // lines, chunk framing, the body of a redirect) meets a bound with its
    // message; a redirect's endless body is left unread and the redirect
    // followed on a new connection.
    void nonBodyBytesAreBounded_data()
    {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QByteArray>("repeat");
        QTest::addColumn<bool>("intoFile");
        QTest::addColumn<QString>("message"); // empty: the redirect is followed to the file
        const QString interim("more than 16 interim answers");
        const QString head("more than 65536 bytes of status and header lines");
        const QString framing("far more chunk framing than content");
        const QByteArray continued("HTTP/1.1 100 Continue\r\n\r\n");
        const QByteArray padded = "HTTP/1.1 100 Continue\r\nX-Pad: " + QByteArray(8000, 'p') + "\r\n\r\n";
        const QByteArray chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        const QByteArray moved("HTTP/1.1 302 Found\r\nLocation: /next.bin\r\n");
        QTest::newRow("endless 100 Continue, file") << QByteArray() << continued << true << interim;
        QTest::newRow("endless 100 Continue, page") << QByteArray() << continued << false << interim;
        QTest::newRow("endless padded 100 Continue") << QByteArray() << padded << true << head;
        QTest::newRow("endless blank lines") << QByteArray() << QByteArray("\r\n") << true << head;
        QTest::newRow("blank lines after an interim answer") << continued << QByteArray("\n") << true << head;
        QTest::newRow("1-byte chunks with 4000-byte extensions")
            << chunked << "1;pad=" + QByteArray(4000, 'e') + "\r\nb\r\n"
            << true << framing;
        QTest::newRow("1-byte chunks with extensions, page")
            << chunked << "1;pad=" + QByteArray(4000, 'e') + "\r\nb\r\n"
            << false << framing;
        QTest::newRow("endless chunk size line")
            << chunked << QByteArray(1000, '0') << true << QString("a chunk size line longer than 8192 bytes");
        QTest::newRow("endless trailer")
            << chunked + "4e20\r\n" + QByteArray(20000, 'c') + "\r\n0\r\n"
            << "X-Trailer: " + QByteArray(100, 't') + "\r\n" << true
            << QString("more than 65536 bytes of trailer lines");
        QTest::newRow("endless trailer, page")
            << chunked + "4e20\r\n" + QByteArray(20000, 'c') + "\r\n0\r\n"
            << "X-Trailer: " + QByteArray(100, 't') + "\r\n" << false
            << QString("more than 65536 bytes of trailer lines");
        QTest::newRow("redirect, body until close") << moved + "\r\n" << QByteArray(4096, 'r') << true << QString();
        QTest::newRow("redirect, huge length") << moved + "Content-Length: 999999999999999999\r\n\r\n"
                                               << QByteArray(4096, 'r') << true << QString();
        QTest::newRow("redirect, endless chunks") << moved + "Transfer-Encoding: chunked\r\n\r\n"
                                                  << "1000\r\n" + QByteArray(4096, 'r') + "\r\n"
                                                  << true << QString();
    }
    void nonBodyBytesAreBounded()
    {
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, repeat);
        QFETCH(bool, intoFile);
        QFETCH(QString, message);
        HostileServer server;
        QVERIFY(server.listen());
        server.script = [&](const QByteArray &path) {
            if (path == "/next.bin")
                return HostileServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n" + kHostileFile, {}};
            return HostileServer::Answer{opening, repeat};
        };
        QTemporaryDir dir;
        const QString file = dir.filePath("hostile.bin");
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QElapsedTimer clock;
        clock.start();
        if (intoFile)
            QVERIFY(client.get(server.url("/hostile.bin"), file));
        else
            client.post(server.url("/hostile.php"), FormData());
        QVERIFY(done.wait(30000));
        qInfo("%s: ended after %lld ms, the server sent %lld bytes, peak memory of the process %s",
              QTest::currentDataTag(), clock.elapsed(), server.bytesSent(), peakMemory().constData());
        const HttpResult r = resultOf(done);
        QVERIFY(!client.busy());
        if (message.isEmpty()) {
            QVERIFY2(r.ok(), qPrintable(r.errorText));
            QCOMPARE(r.status, 200);
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), kHostileFile);
            QCOMPARE(server.paths(), (QList<QByteArray>{"/hostile.bin", "/next.bin"}));
            QCOMPARE(server.connections(), 2); // the redirect's connection was closed, not read on
        } else {
            QCOMPARE(r.failure, HttpResult::Failure::Network);
            QVERIFY2(r.errorText.contains(message), qPrintable(r.errorText));
            QVERIFY(!QFile::exists(file));
            QCOMPARE(server.paths().size(), 1);
        }
    }

    // An answer to a GET into a file that is not a success is read into
    // memory under the in-memory bound: the file is neither made nor
    // touched, whatever the answer's length.
    void nonSuccessAnswerLeavesTheFile_data()
    {
        QTest::addColumn<QByteArray>("opening"); // "": an endless chain of redirects
        QTest::addColumn<QByteArray>("repeat");
        QTest::addColumn<bool>("fileBefore");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("message");
        const QByteArray notFound("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
        QTest::newRow("404 page") << notFound << QByteArray() << false << 404 << int(HttpResult::Failure::None)
                                  << QString();
        QTest::newRow("404 page, file before") << notFound << QByteArray() << true << 404
                                               << int(HttpResult::Failure::None) << QString();
        QTest::newRow("500, endless body") << QByteArray("HTTP/1.1 500 Internal Server Error\r\n\r\n")
                                           << QByteArray(4096, 'e') << true << 500
                                           << int(HttpResult::Failure::TooLarge) << QString("larger than 64 MB");
        QTest::newRow("eleventh redirect of an endless chain")
            << QByteArray() << QByteArray() << true << 302 << int(HttpResult::Failure::Network)
            << QString("The site's redirect (HTTP 302) was refused: more than 10 redirects in a row.");
    }
    void nonSuccessAnswerLeavesTheFile()
    {
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, repeat);
        QFETCH(bool, fileBefore);
        QFETCH(int, status);
        QFETCH(int, failure);
        QFETCH(QString, message);
        HostileServer server;
        QVERIFY(server.listen());
        int hops = 0;
        server.script = [&](const QByteArray &) {
            if (!opening.isEmpty())
                return HostileServer::Answer{opening, repeat};
            // each redirect with a body of its own
            ++hops;
            return HostileServer::Answer{"HTTP/1.1 302 Found\r\nLocation: /chain" + QByteArray::number(hops)
                                             + ".bin\r\nContent-Length: 1000\r\n\r\n" + QByteArray(1000, 'r'),
                                         {}};
        };
        QTemporaryDir dir;
        const QString file = dir.filePath("target.bin");
        if (fileBefore) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("before");
        }
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(client.get(server.url("/target.bin"), file));
        QVERIFY(done.wait(30000));
        qInfo("%s: ended after %lld ms, the server sent %lld bytes, peak memory of the process %s",
              QTest::currentDataTag(), clock.elapsed(), server.bytesSent(), peakMemory().constData());
        const HttpResult r = resultOf(done);
        QCOMPARE(int(r.failure), failure);
        QCOMPARE(r.status, status);
        if (failure == int(HttpResult::Failure::None))
            QCOMPARE(r.body, QByteArray("not found"));
        else
            QVERIFY2(r.errorText.contains(message), qPrintable(r.errorText));
        QVERIFY(r.bytesReceived <= HttpClient::kMemoryReplyLimit + 1024 * 1024);
        QCOMPARE(QFile::exists(file), fileBefore);
        if (fileBefore) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("before"));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), fileBefore ? 1 : 0);
        QVERIFY(!client.busy());
    }

    // A redirect of a GET that is not followed ends the exchange, and the
    // message says why; the file is left as it was.
    void refusedRedirectIsNamed_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("intoFile");
        QTest::addColumn<QString>("message");
        const QString refused("The site's redirect (HTTP 302) was refused: ");
        QTest::newRow("CR in the host") << QByteArray("http://a\rb.example.com/x.bin") << true
                                        << refused + "the address it names, http://a%0Db.example.com/x.bin, is not "
                                                     "a valid address.";
        QTest::newRow("encoded LF in the host")
            << QByteArray("http://a%0Ab.example.com/x.bin") << true
            << refused + "the address it names, http://a%0Ab.example.com/x.bin, is not a valid address.";
        QTest::newRow("CR in the host, page") << QByteArray("http://a\rb.example.com/x.bin") << false
                                              << refused + "the address it names, http://a%0Db.example.com/x.bin, "
                                                           "is not a valid address.";
        QTest::newRow("another scheme") << QByteArray("ftp://user:secret@example.com/x.bin") << true
                                        << refused + "ftp://example.com/x.bin is not an http or https address.";
    }
    void refusedRedirectIsNamed()
    {
        QFETCH(QByteArray, location);
        QFETCH(bool, intoFile);
        QFETCH(QString, message);
        HostileServer server;
        QVERIFY(server.listen());
        server.script = [&](const QByteArray &) {
            return HostileServer::Answer{"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n",
                                         {}};
        };
        QTemporaryDir dir;
        const QString file = dir.filePath("r.bin");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("before");
        }
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        if (intoFile)
            QVERIFY(client.get(server.url("/r.bin"), file));
        else
            client.get(server.url("/r.bin"));
        QVERIFY(done.wait(5000));
        const HttpResult r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Network);
        QCOMPARE(r.status, 302);
        QCOMPARE(r.errorText, message);
        QCOMPARE(server.paths().size(), 1);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("before"));
    }

    // Status and header lines that trickle into a download meet its rate
    // window, and the message says it was the headers that were too slow.
    void headerTrickleIsNamed()
    {
        HostileServer server;
        QVERIFY(server.listen());
        server.script = [&](const QByteArray &) {
            return HostileServer::Answer{"HTTP/1.1 200 OK\r\nX-Slow: still com", {}};
        };
        QTemporaryDir dir;
        const QString file = dir.filePath("h.bin");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("before");
        }
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(client.get(server.url("/h.bin"), file));
        const QTimer &window = client.deadlineTimer();
        QTRY_VERIFY(window.isActive()); // the answer has begun
        QCOMPARE(window.interval(), HttpClient::kRateWindowMs);
        QVERIFY(!window.isSingleShot());
        QVERIFY(done.isEmpty());
        QMetaObject::invokeMethod(const_cast<QTimer *>(&window), "timeout");
        qInfo("ended after %lld ms", clock.elapsed());
        QCOMPARE(done.size(), 1);
        const HttpResult r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Timeout);
        QCOMPARE(r.errorText, QString("The site did not send the header lines of its answer within 30 seconds; the "
                                      "download was ended."));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("before"));
    }

    // Bytes that are not body keep no download going: within the bounds,
    // interim answers and blank lines before a body that then stalls leave
    // the rate window without body bytes, and the minimum rate ends it.
    void onlyBodyBytesKeepTheRate_data()
    {
        QTest::addColumn<QByteArray>("before");
        const qint64 window = HttpClient::kMinimumFileRate * HttpClient::kRateWindowMs / 1000;
        QByteArray interim;
        while (interim.size() <= window)
            interim += "HTTP/1.1 100 Continue\r\nX-Pad: " + QByteArray(4000, 'p') + "\r\n\r\n";
        QByteArray blank;
        while (blank.size() <= window)
            blank += "\r\n";
        QTest::newRow("padded interim answers") << interim;
        QTest::newRow("blank lines") << blank;
    }
    void onlyBodyBytesKeepTheRate()
    {
        QFETCH(QByteArray, before);
        HostileServer server;
        QVERIFY(server.listen());
        server.script = [&](const QByteArray &) {
            return HostileServer::Answer{before + "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nab", {}};
        };
        QTemporaryDir dir;
        const QString file = dir.filePath("slow.bin");
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QSignalSpy progress(&client, &HttpClient::progress);
        QVERIFY(client.get(server.url("/slow.bin"), file));
        QVERIFY(progress.wait(5000)); // everything before the body has been read
        const QTimer &window = client.deadlineTimer();
        QVERIFY(window.isActive());
        QCOMPARE(window.interval(), HttpClient::kRateWindowMs);
        QVERIFY(done.isEmpty());
        QMetaObject::invokeMethod(const_cast<QTimer *>(&window), "timeout");
        QCOMPARE(done.size(), 1);
        const HttpResult r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Timeout);
        QVERIFY2(r.errorText.contains("too slowly"), qPrintable(r.errorText));
        QVERIFY(!QFile::exists(file));
    }

    // An answer whose framing another reader could take differently ends
    // its connection: the next request goes on a new one.
    void ambiguousFramingClosesTheConnection_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<int>("connections");
        QTest::newRow("HTTP/1.0, chunked") << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n"
                                                         "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")
                                           << 2;
        QTest::newRow("length and chunked") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n"
                                                          "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")
                                            << 2;
        QTest::newRow("HTTP/1.1, chunked alone")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n") << 1;
        QTest::newRow("HTTP/1.0, length, keep-alive")
            << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok") << 1;
    }
    void ambiguousFramingClosesTheConnection()
    {
        QFETCH(QByteArray, first);
        QFETCH(int, connections);
        HostileServer server;
        QVERIFY(server.listen());
        server.script = [&](const QByteArray &path) {
            if (path == "/first")
                return HostileServer::Answer{first, {}};
            return HostileServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond", {}};
        };
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.post(server.url("/first"), FormData());
        QVERIFY(done.wait(5000));
        HttpResult r = resultOf(done);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.body, QByteArray("ok"));
        client.post(server.url("/second"), FormData());
        QVERIFY(done.wait(5000));
        r = resultOf(done);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.body, QByteArray("second"));
        QCOMPARE(server.connections(), connections);
    }

    // An address that is refused is named in the message, its control
    // characters escaped and its user name and password left out.
    void refusedAddressIsNamed_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("intoFile");
        QTest::addColumn<QString>("shown");
        QTest::newRow("CR LF in the host") << QUrl("http://site\r\n.example.com/galeria/x.php") << false
                                           << "http://site%0D%0A.example.com/galeria/x.php";
        QTest::newRow("LF in the host, port and query, file") << QUrl("http://site\n.example.com:8080/d/a.bin?x=1")
                                                              << true << "http://site%0A.example.com:8080/d/a.bin?x=1";
        QTest::newRow("CR in the host, user and password")
            << QUrl("https://user:secret@a\rb.example.com/x") << false << "https://a%0Db.example.com/x";
        QTest::newRow("strict, CR LF in the host, user and password")
            << QUrl("http://user:secret@a\r\nb.example.com/x", QUrl::StrictMode) << false
            << "http://a%0D%0Ab.example.com/x";
        QTest::newRow("other scheme") << QUrl("ftp://user:secret@example.com/x") << false << "ftp://example.com/x";
    }
    void refusedAddressIsNamed()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, intoFile);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        if (intoFile)
            QVERIFY(client.get(url, dir.filePath("a.bin")));
        else
            client.post(url, FormData());
        QVERIFY(done.wait(5000));
        const HttpResult r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Network);
        QCOMPARE(r.errorText, shown + " is not an http or https address.");
        QVERIFY(!QFile::exists(dir.filePath("a.bin")));
    }

    void redirectsAndChunks()
    {
        FakeWebContentServer server;
        QVERIFY(server.listen());
        const QByteArray content("the moved file, in chunks of every size");
        WebReply chunked = WebReply::page(content);
        chunked.chunked = true;
        server.setFileReply("/old.bin", WebReply::redirect("/mid.bin", 301));
        server.setFileReply("/mid.bin", WebReply::redirect(server.url("/new.bin").toEncoded(), 307));
        server.setFileReply("/new.bin", chunked);
        QTemporaryDir dir;
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        QVERIFY(client.get(server.url("/old.bin"), dir.filePath("n.bin")));
        QVERIFY(done.wait(5000));
        HttpResult r = resultOf(done);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.status, 200);
        QFile f(dir.filePath("n.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(server.connectionCount(), 1); // one kept-alive connection for all three

        client.get(server.url("/new.bin")); // a page in memory, chunked
        QVERIFY(done.wait(5000));
        r = resultOf(done);
        QVERIFY(r.ok());
        QCOMPARE(r.body, content);
    }

    // Answers as odd servers and hostile ones send them.
    void answerFraming_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("interim 100 first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                                                         "Content-Length: 2\r\n\r\nok")
                                           << true << QByteArray("ok");
        QTest::newRow("1.0, no length") << QByteArray("HTTP/1.0 200 OK\r\n\r\nuntil the end") << true
                                        << QByteArray("until the end");
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 3\n\nabc") << true
                                         << QByteArray("abc");
        QTest::newRow("chunked, upper-case hex") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                               "A\r\n0123456789\r\n0\r\n\r\n")
                                                 << true << QByteArray("0123456789");
        QTest::newRow("204 without body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << true << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false << QByteArray();
        QTest::newRow("bad status") << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << false << QByteArray();
        QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                                                   "Content-Length: 3\r\n\r\nabc")
                                     << false << QByteArray();
        QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n") << false
                                         << QByteArray();
        QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                      "zz\r\nab\r\n0\r\n\r\n")
                                        << false << QByteArray();
        QTest::newRow("chunk without its end") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                             "2\r\nabXY\r\n0\r\n\r\n")
                                               << false << QByteArray();
        QTest::newRow("huge chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                       "FFFFFFFFFFFFFFFFFFFF\r\n")
                                         << false << QByteArray();
        QTest::newRow("endless header") << "HTTP/1.1 200 OK\r\nX: " + QByteArray(200000, 'h') << false << QByteArray();
        QTest::newRow("cut in the head") << QByteArray("HTTP/1.1 200 OK\r\nContent-Len") << false << QByteArray();
    }
    void answerFraming()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, ok);
        QFETCH(QByteArray, body);
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setHandler([&](const WebRequest &) -> std::optional<WebReply> { return WebReply::rawBytes(raw); });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.post(server.url("/x"), FormData());
        QVERIFY(done.wait(5000));
        const HttpResult r = resultOf(done);
        QVERIFY2(r.ok() == ok, qPrintable(r.errorText));
        QCOMPARE(r.body, body);
        if (!ok) {
            QCOMPARE(r.failure, HttpResult::Failure::Network);
            QVERIFY(!r.errorText.isEmpty());
        }
        QCOMPARE(server.requests().size(), 1);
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
        // Each abandoned exchange's answer is held until the server has seen
        // the request that abandoned it, and goes out just before that
        // request's own answer: a client that took it would see it first.
        int n = 0;
        server.setHandler([&](const WebRequest &) -> std::optional<WebReply> {
            switch (++n) {
            case 1:
                return WebReply::page("first").held(QStringLiteral("late"));
            case 2:
                server.release(QStringLiteral("late"));
                return WebReply::page("second");
            case 3:
                return WebReply::page("third").held(QStringLiteral("abandoned"));
            default:
                server.release(QStringLiteral("abandoned"));
                return WebReply::page("fourth");
            }
        });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.post(server.url("/x"), FormData());
        QTRY_COMPARE(n, 1);
        client.post(server.url("/x"), FormData()); // drops the first
        QVERIFY(done.wait(5000));
        QCOMPARE(done.size(), 1);
        QCOMPARE(resultOf(done).body, QByteArray("second"));
        QVERIFY(done.isEmpty());

        client.post(server.url("/x"), FormData());
        QTRY_COMPARE(n, 3);
        client.abandon();
        QVERIFY(!client.busy());
        // A last exchange, waited for: its answer leaves the server after the
        // abandoned one's.
        client.post(server.url("/x"), FormData());
        QVERIFY(done.wait(5000));
        QCOMPARE(done.size(), 1);
        QCOMPARE(resultOf(done).body, QByteArray("fourth"));
        QVERIFY(done.isEmpty());
        QCOMPARE(n, 4);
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
        QCOMPARE(r.errorText, QString("The site did not answer within 60 seconds."));
        QCOMPARE(r.errorCode, int(QAbstractSocket::SocketTimeoutError)); // never "error code 0"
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

    // The test's certificate authority is trusted the way a user trusts one:
    // named as ca_file in service.ini of the program's folder.
    void tls()
    {
        QTemporaryDir dir;
        Platform::setAppFolder(dir.filePath("app"));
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

        // A named file that cannot be read ends the exchange with the trust settings' message.
        QVERIFY(QDir().mkpath(dir.filePath("app/resources/settings")));
        {
            QFile ini(dir.filePath("app/resources/settings/service.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[tls]\nca_file = missing-ca.pem\n");
        }
        client.post(server.url("/x"), FormData());
        QVERIFY(done.wait(10000));
        r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Tls);
        QVERIFY2(r.errorText.contains("missing-ca.pem"), qPrintable(r.errorText));
        QVERIFY(server.requests().isEmpty());

        QVERIFY(trustInAppFolder(certs.ca));
        for (int i = 0; i < 2; ++i) {
            client.post(server.url("/x"), FormData());
            QVERIFY(done.wait(10000));
            r = resultOf(done);
            QVERIFY2(r.ok(), qPrintable(r.errorText));
            QCOMPARE(r.body, QByteArray("secure"));
        }
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).connection, server.requests().at(0).connection); // kept alive

        // Through a proxy, https goes in a tunnel (the fake server refuses CONNECT).
        server.clearLog();
        FakeWebContentServer proxy;
        QVERIFY(proxy.listen());
        client.setProxy("127.0.0.1", proxy.port());
        client.post(server.url("/x"), FormData());
        QVERIFY(done.wait(10000));
        r = resultOf(done);
        QCOMPARE(r.failure, HttpResult::Failure::Network);
        QCOMPARE(proxy.requests().size(), 1);
        QCOMPARE(proxy.requests().at(0).method, QByteArray("CONNECT"));
        QCOMPARE(proxy.requests().at(0).target, "127.0.0.1:" + QByteArray::number(server.port()));
        QVERIFY(server.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
