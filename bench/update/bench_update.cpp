// Downloads a 100 MB package from a local HTTP server into updates/ the way
// the updates window does (streamed by the HTTP client), then the same file
// with curl -o from the same server, and prints one comparison line: both
// times, the throughput ratio and the peak memory above the resting level.

#include "appfolder.h"
#include "httpclient.h"
#include "updatemodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {
// Resident memory in KB (VmRSS), or its peak so far (VmHWM).
qint64 memoryKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 size = 100LL * 1024 * 1024;
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    QDir().mkpath(dir.filePath(QStringLiteral("www")));
    QDir().mkpath(updatemodule::updatesFolder());
    {
        QFile f(dir.filePath(QStringLiteral("www/pkg.dmg")));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, 'v');
        for (qint64 done = 0; done < size; done += chunk.size())
            f.write(chunk);
    }

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (python.isEmpty() || curl.isEmpty()) {
        std::fprintf(stderr, "bench_update: python3 and curl are needed\n");
        return 1;
    }
    const quint16 port = freePort();
    QProcess server;
    server.setWorkingDirectory(dir.filePath(QStringLiteral("www")));
    server.start(python, {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                          QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    server.waitForStarted();
    const QString url = QStringLiteral("http://127.0.0.1:%1/pkg.dmg").arg(port);
    // Wait until the server answers.
    for (int i = 0; i < 100; ++i) {
        if (QProcess::execute(curl, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                     QStringLiteral("-r"), QStringLiteral("0-0"), url})
            == 0)
            break;
        QThread::msleep(100);
    }

    // Ours.
    const qint64 restKb = memoryKb("VmRSS:");
    qint64 peakKb = restKb;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peakKb = qMax(peakKb, memoryKb("VmRSS:")); });
    sampler.start(20);
    HttpClient client;
    QEventLoop loop;
    HttpResult result;
    QObject::connect(&client, &HttpClient::finished, [&](const HttpResult &r) {
        result = r;
        loop.quit();
    });
    const QString ours = QDir(updatemodule::updatesFolder()).filePath(QStringLiteral("vorna_1_osx-sk.dmg"));
    QElapsedTimer t;
    t.start();
    client.get(QUrl(url), ours);
    loop.exec();
    const double oursSeconds = t.nsecsElapsed() / 1e9;
    sampler.stop();
    peakKb = qMax(peakKb, memoryKb("VmRSS:"));
    if (!result.ok() || result.status != 200 || QFileInfo(ours).size() != size) {
        std::fprintf(stderr, "bench_update: our download failed: %s\n", qPrintable(result.errorText));
        return 1;
    }

    // curl.
    const QString theirs = dir.filePath(QStringLiteral("curl.dmg"));
    t.restart();
    const int rc = QProcess::execute(curl, {QStringLiteral("-s"), QStringLiteral("-o"), theirs, url});
    const double curlSeconds = t.nsecsElapsed() / 1e9;
    server.kill();
    server.waitForFinished();
    if (rc != 0 || QFileInfo(theirs).size() != size) {
        std::fprintf(stderr, "bench_update: curl failed (%d)\n", rc);
        return 1;
    }
    const double mb = size / 1048576.0;
    std::printf("update 100 MB package: ours %.2f s (%.0f MB/s), curl %.2f s (%.0f MB/s), throughput ratio %.2f "
                "(goal >= 0.9), memory while downloading %+lld KB over the resting %lld KB (goal < 65536 KB)\n",
                oursSeconds, mb / oursSeconds, curlSeconds, mb / curlSeconds, curlSeconds / oursSeconds,
                peakKb - restKb, restKb);
    return 0;
}
