// The online list run: 5,000 records from the fake web content server (on
// its own thread) merged into 5,000 rows, next to curl sending the same
// 5,001 posts over one kept-alive connection to the same server, in
// alternating rounds (curl first in half of them). Prints the median time of
// both from start to end (curl's includes its start as a process), their
// spread, the ratio of the medians and the peak resident memory of both from
// the kernel: ours as this process's VmHWM above its idle size (reset before
// each round; the server keeps no request log meanwhile), curl's as its own
// process's VmHWM.
//
// build/bench-bin/bench_site_sync [rounds]   (default 6, at least 5)
// build/bench-bin/bench_site_sync --quick    100 records, one round, no goal judged
#include "../common/measures.h"
#include "app.h"
#include "quick.h"
#include "appfolder.h"
#include "articleslist_window.h"
#include "httpclient.h"
#include "serverprotocol.h"

#include "fakewebcontentserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Bench::median;
using Bench::peakRssKb;
using Bench::resetPeakMemory;
using Bench::statusKb;
int kArticles = 5000; // 100 in the quick run
const QString kLogin = QStringLiteral("autor");
const QString kHeslo = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");

struct Run {
    double ms = 0;
    qint64 peakKb = 0;
    bool ok = true;
};

// curl as a child process: wall time and the peak resident size of its own
// image, read from the kernel while it runs (the rusage of a child of this
// process would also count this process's size, which it shares until it
// runs curl).
Run runCurl(const QString &config)
{
    const QByteArray configBytes = config.toLocal8Bit();
    char *argv[] = {const_cast<char *>("curl"), const_cast<char *>("-s"), const_cast<char *>("-K"),
                    const_cast<char *>(configBytes.constData()), nullptr};
    Run r;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0) {
        r.ok = false;
        return r;
    }
    const QByteArray statusPath = "/proc/" + QByteArray::number(pid) + "/status";
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0) {
            r.ok = false;
            return r;
        }
        QFile f(QString::fromLatin1(statusPath));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll();
            const qsizetype at = text.indexOf("VmHWM:");
            if (at >= 0 && text.startsWith("Name:\tcurl"))
                r.peakKb = std::max(
                    r.peakKb,
                    text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ').value(0).toLongLong());
        }
        usleep(500);
    }
    r.ms = clock.nsecsElapsed() / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = bench::takeQuick(argc, argv);
    if (quick)
        kArticles = 100;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int rounds = quick ? 1 : argc > 1 ? std::max(5, atoi(argv[1])) : 6;
    QTemporaryDir dir;
    const QString appDir = dir.path() + QStringLiteral("/app");
    QDir().mkpath(appDir + QStringLiteral("/resources/settings"));
    Platform::setAppFolder(appDir);
    {
        QFile ini(appDir + QStringLiteral("/resources/settings/service.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[vendor]\ndomain = 127.0.0.1\n");
    }
    const QString root = dir.path() + QStringLiteral("/articles");
    for (int i = 0; i < kArticles; ++i) {
        const QString folder = root + QStringLiteral("/a%1").arg(i, 5, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        QFile page(folder + QStringLiteral("/preview-sk.html"));
        page.open(QIODevice::WriteOnly);
        page.write("<!--r1//-->Sport<!--r1//--><!--tit//-->T<!--tit//-->");
        QFile id(folder + QStringLiteral("/id.txt"));
        id.open(QIODevice::WriteOnly);
        id.write(QByteArray::number(i + 1) + "\n");
    }

    // The site on its own thread.
    QStringList records;
    for (int i = 0; i < kArticles; ++i)
        records << QStringList{QString::number(i + 1),
                               QStringLiteral("Title %1").arg(i),
                               QStringLiteral("text"),
                               QStringLiteral("2008-05-01 12:30:00"),
                               QStringLiteral("2009-01-02 03:04:05"),
                               QStringLiteral("au"),
                               QStringLiteral(";sk;"),
                               QStringLiteral("1")}
                       .join(QLatin1String(ServerSeparators::OnlineField));
    QThread siteThread;
    siteThread.start();
    auto *server = new FakeWebContentServer;
    server->moveToThread(&siteThread);
    bool listening = false;
    QMetaObject::invokeMethod(
        server,
        [&] {
            listening = server->listen();
            server->setLogging(false);
            server->setAccount(kLogin, kHeslo, QStringLiteral("Jo"));
            server->setHandler([server, &records](const WebRequest &r) -> std::optional<WebReply> {
                const QString tag = ServerActions::replyTag(r.action());
                if (r.action() == QLatin1String("sa_set_poslimijazyky"))
                    return server->reply(tag, QString(), QStringLiteral("sk"));
                const int no = r.field(QStringLiteral("no")).toInt();
                return server->reply(tag, QString(),
                                     records.value(no) + QLatin1String(ServerSeparators::OnlineCount)
                                         + QString::number(records.size()));
            });
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "the fake site could not listen\n");
        return 1;
    }
    const QUrl endpoint = server->endpointUrl();

    App app;
    app.xs_login = kLogin;
    app.xs_heslo = kHeslo;
    app.xs_fullname = QStringLiteral("Jo");
    app.xs_clankyroot = root;
    app.xs_weblangs = {QStringLiteral("sk")};
    app.xs_sellang = QStringLiteral("sk");
    app.xs_adresa.clear(); // the opening chain sends nothing
    articleslist_window *w = articleslist_window::instance();
    app.xs_adresa = endpoint.toString();

    QEventLoop loop;
    QObject::connect(
        w->langsocket, &HttpClient::finished, &loop,
        [&] {
            if (!w->onlineRunActive() && !w->langsocket->busy())
                loop.quit();
        },
        Qt::QueuedConnection);
    int marked = 0;
    int connections = 0;
    auto oursRound = [&] {
        Run r;
        const int before = server->connectionCount();
        malloc_trim(0);
        const qint64 idleKb = statusKb("VmRSS:");
        r.ok = resetPeakMemory();
        QElapsedTimer t;
        t.start();
        w->getweblangs();
        loop.exec();
        r.ms = t.nsecsElapsed() / 1e6;
        r.peakKb = statusKb("VmHWM:") - idleKb;
        connections = std::max(connections, server->connectionCount() - before);
        marked = 0;
        for (int i = 0; i < w->rowCount(); ++i)
            marked += w->row(i).matched ? 1 : 0;
        return r;
    };

    // curl: the same 5,001 posts (the languages request and the 5,000 online
    // list requests) on one connection.
    const QString config = dir.path() + QStringLiteral("/curl.cfg");
    {
        QFile cfg(config);
        cfg.open(QIODevice::WriteOnly);
        const FormData languages = ServerProtocol::listRequest(QStringLiteral("sa_set_poslimijazyky"), QString());
        cfg.write("url = \"" + endpoint.toEncoded() + "\"\ndata = \"" + languages.encoded()
                  + "\"\noutput = \"/dev/null\"\n");
        for (int no = 0; no < kArticles; ++no) {
            FormData form = ServerProtocol::listRequest(QStringLiteral("sa_set_ziskajclanky"), QStringLiteral("sk"));
            form.set(QStringLiteral("no"), qint64(no));
            cfg.write("next\nurl = \"" + endpoint.toEncoded() + "\"\ndata = \"" + form.encoded()
                      + "\"\noutput = \"/dev/null\"\n");
        }
    }

    QList<double> oursMs, curlMs;
    qint64 oursPeakKb = 0, curlPeakKb = 0;
    int curlFirst = 0;
    for (int i = 0; i < rounds; ++i) {
        Run o, c;
        if (i % 2 == 0) {
            ++curlFirst;
            c = runCurl(config);
            o = oursRound();
        } else {
            o = oursRound();
            c = runCurl(config);
        }
        if (!o.ok || !c.ok) {
            std::fprintf(stderr, "bench_site_sync: round %d failed (%s)\n", i + 1, !c.ok ? "curl" : "ours");
            return 1;
        }
        std::fprintf(stderr, "round %d (%s first): ours %.1f ms, +%lld KB; curl %.1f ms, %lld KB\n", i + 1,
                     i % 2 == 0 ? "curl" : "ours", o.ms, o.peakKb, c.ms, c.peakKb);
        oursMs << o.ms;
        curlMs << c.ms;
        oursPeakKb = std::max(oursPeakKb, o.peakKb);
        curlPeakKb = std::max(curlPeakKb, c.peakKb);
    }

    // The merge alone, without the network.
    app.xs_remclanky.clear();
    w->getclanky();
    QElapsedTimer t;
    t.start();
    for (const QString &r : records)
        w->get_remclanky(r, QString());
    const qint64 mergeOnly = t.nsecsElapsed();

    std::sort(oursMs.begin(), oursMs.end());
    std::sort(curlMs.begin(), curlMs.end());
    const double ours = median(oursMs), peer = median(curlMs);
    std::printf("%sonline list run, %d records (%d rows marked), medians of %d alternating rounds (curl first in %d): "
                "ours %.1f ms (spread %.1f-%.1f), curl %.1f ms (spread %.1f-%.1f), time ratio %.2f (goal <= 1.5); "
                "peak memory (VmHWM): ours +%.1f MB above idle, curl %.1f MB\n",
                quick ? "quick run, no goal judged: " : "", kArticles, marked, rounds, curlFirst, ours, oursMs.first(), oursMs.last(), peer, curlMs.first(),
                curlMs.last(), ours / peer, oursPeakKb / 1024.0, curlPeakKb / 1024.0);
    std::printf("  connections to the site per run of ours: %d; the merge of the 5,000 records alone: %.1f ms\n",
                connections, mergeOnly / 1e6);
    w->close();
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    siteThread.quit();
    siteThread.wait();
    return 0;
}
