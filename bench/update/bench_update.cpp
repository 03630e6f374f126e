// Downloads a 100 MB update package from a local HTTP server the way a user
// does (the updates window's Download button, offscreen, in a process of its
// own) and the same file with curl -o from the same server, in alternating
// rounds (curl first in half of them). Prints one comparison line: the
// medians of both throughputs, their ratio, the spread, and each process's
// peak memory as the kernel counts it (ru_maxrss from wait4), with the part
// of ours reached before Download is pressed (the window and the page engine
// of its news page) told apart from what is added while the package arrives.

#include "../common/measures.h"
#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "httpclient.h"
#include "quick.h"
#include "updatemodule.h"
#include "updatewin.h"
#include "verdict.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

// 100 MB in six rounds; 1 MB in one round in the quick run.
qint64 kSize = 100LL * 1024 * 1024;
int kRounds = 6;

// The child: one download through the updates window; prints its seconds and
// its peak memory (kB) when Download was pressed.
int runOurs(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString url = QString::fromLocal8Bit(argv[3]);
    QApplication app(argc, argv);
    Platform::setAppFolder(folder);
    App vorna;
    vorna.xs_sellang = QStringLiteral("sk");

    // Answers the downloaded-updates dialog and notes when it came.
    struct Responder final : Dialogs::Responder {
        QElapsedTimer clock;
        double seconds = -1;
        QStringList texts;
        Dialogs::Response respond(const Dialogs::Request &req) override
        {
            texts.append(req.text + QLatin1Char(' ') + req.explanation);
            if (req.kind == Dialogs::Kind::Question && seconds < 0)
                seconds = clock.nsecsElapsed() / 1e9;
            Dialogs::Response r;
            r.button = Dialogs::Cancel;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return r;
        }
    } responder;
    Dialogs::setResponder(&responder);

    updatemodule::state().uwlb_lines = {
        QStringList{QStringLiteral("1"), QStringLiteral("x"), url, QStringLiteral("9.9.9/1"), QString::number(kSize)}
            .join(QStringLiteral(" --- "))};
    updatemodule::update_2showdownload();
    updatewin *w = updatewin::existing();
    if (!w) {
        std::fprintf(stderr, "bench_update: no offer window\n");
        return 1;
    }
    // The user reads the offer before pressing Download: the news page's
    // request has been answered by then.
    long peakBeforeKb = 0;
    auto download = [&] {
        peakBeforeKb = long(Bench::peakRssKb());
        responder.clock.start();
        w->PushButton1->click();
    };
    if (w->newsSocket->busy())
        QObject::connect(w->newsSocket, &HttpClient::finished, w, [&] { QTimer::singleShot(0, w, download); });
    else
        QTimer::singleShot(0, w, download);
    app.exec();
    Dialogs::setResponder(nullptr);
    const QString file = QDir(updatemodule::updatesFolder()).filePath(QStringLiteral("vorna_1_osx-sk.dmg"));
    if (responder.seconds < 0 || QFileInfo(file).size() != kSize) {
        std::fprintf(stderr, "bench_update: our download failed: %s\n", qPrintable(responder.texts.join(' ')));
        return 1;
    }
    std::printf("%.6f %ld\n", responder.seconds, peakBeforeKb);
    return 0;
}

struct Run {
    double seconds = -1;
    long maxRssKb = 0;
    long peakBeforeKb = 0; // ours: the peak when Download was pressed
};

// Runs argv with stdout into outFile; the kernel's peak memory of the process from wait4.
Run spawn(const std::vector<std::string> &args, const QString &outFile)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outFile);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Run run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.maxRssKb = usage.ru_maxrss;
    QFile f(outFile);
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        run.seconds = fields.value(0).toDouble();
        run.peakBeforeKb = fields.value(1).toLong();
    }
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
    if (bench::takeQuick(argc, argv)) {
        kSize = 1024 * 1024;
        kRounds = 1;
    }
    if (argc >= 4 && qstrcmp(argv[1], "--ours") == 0)
        return runOurs(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString www = dir.filePath(QStringLiteral("www"));
    QDir().mkpath(www);
    {
        QFile f(www + QStringLiteral("/pkg.dmg"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, 'v');
        for (qint64 done = 0; done < kSize; done += chunk.size())
            f.write(chunk);
    }
    QDir().mkpath(dir.filePath(QStringLiteral("app/resources/settings")));

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (python.isEmpty() || curl.isEmpty()) {
        std::fprintf(stderr, "bench_update: python3 and curl are needed\n");
        return 1;
    }
    // The peer of both: one local web server serving the package.
    const quint16 port = freePort();
    const std::string portText = std::to_string(port);
    pid_t server = 0;
    {
        const QByteArray wwwPath = QFile::encodeName(www);
        std::vector<std::string> args = {python.toStdString(), "-m",          "http.server",        portText, "--bind",
                                         "127.0.0.1",          "--directory", wwwPath.toStdString()};
        std::vector<char *> sargv;
        for (std::string &a : args)
            sargv.push_back(a.data());
        sargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&server, sargv[0], &actions, nullptr, sargv.data(), environ) != 0)
            return 1;
        posix_spawn_file_actions_destroy(&actions);
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/pkg.dmg").arg(port);
    {
        // The update service (news page) is the same local server.
        QFile ini(dir.filePath(QStringLiteral("app/resources/settings/service.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[vendor]\nupdate_host = 127.0.0.1\nupdate_port = " + QByteArray::number(port) + "\n");
    }
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        up = probe.waitForConnected(100);
        if (!up)
            QThread::msleep(100);
    }
    if (!up) {
        std::fprintf(stderr, "bench_update: the local web server did not start\n");
        kill(server, SIGTERM);
        return 1;
    }

    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string appFolder = dir.filePath(QStringLiteral("app")).toStdString();
    const std::string curlOut = dir.filePath(QStringLiteral("curl.dmg")).toStdString();
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    std::vector<double> ours, theirs;
    // memory in MB per round: whole processes' peaks, ours before Download and what it added after
    std::vector<double> oursPeak, theirsPeak, oursBefore, oursOwn;
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
        const bool peerFirst = round % 2 == 0;
        for (int turn = 0; turn < 2 && !failed; ++turn) {
            const bool peer = (turn == 0) == peerFirst;
            Run r;
            if (peer) {
                r = spawn({curl.toStdString(), "-s", "-o", curlOut, "-w", "%{time_total}", url.toStdString()}, report);
                QFile::remove(QString::fromStdString(curlOut));
            } else {
                r = spawn({self, "--ours", appFolder, url.toStdString()}, report);
                QDir(QString::fromStdString(appFolder) + QStringLiteral("/updates")).removeRecursively();
            }
            if (r.seconds <= 0) {
                std::fprintf(stderr, "bench_update: %s failed\n", peer ? "curl" : "our download");
                failed = true;
                break;
            }
            (peer ? theirs : ours).push_back(kSize / 1048576.0 / r.seconds);
            (peer ? theirsPeak : oursPeak).push_back(r.maxRssKb / 1024.0);
            if (!peer) {
                oursBefore.push_back(r.peakBeforeKb / 1024.0);
                oursOwn.push_back((r.maxRssKb - r.peakBeforeKb) / 1024.0);
            }
        }
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    if (failed)
        return 1;
    const double o = median(ours), t = median(theirs);
    const auto [oMin, oMax] = std::minmax_element(ours.begin(), ours.end());
    const auto [tMin, tMax] = std::minmax_element(theirs.begin(), theirs.end());
    const auto [aMin, aMax] = std::minmax_element(oursOwn.begin(), oursOwn.end());
    const double added = median(oursOwn);
    std::printf("%supdate %lld MB package download: ours median %.0f MB/s, curl median %.0f MB/s, ratio %.2f%s, spread "
                "ours %.0f-%.0f, curl %.0f-%.0f MB/s, %d alternating rounds (curl first in %d); peak memory, medians "
                "of the rounds: ours %.1f MB (%.1f MB of it reached before Download is pressed: the window and the "
                "page engine of its news page; %.1f MB more while the package arrives, spread %.1f-%.1f MB%s), curl "
                "%.1f MB (whole processes, wait4)\n",
                bench::quickPrefix(), static_cast<long long>(kSize >> 20), o, t, o / t,
                bench::judge(o / t, ">=", 0.95).c_str(), *oMin, *oMax, *tMin, *tMax, kRounds, (kRounds + 1) / 2,
                median(oursPeak), median(oursBefore), added, *aMin, *aMax, bench::judge(added, "<", 64, " MB").c_str(),
                median(theirsPeak));
    return 0;
}
