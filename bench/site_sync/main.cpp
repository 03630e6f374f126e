// The online list run: 5,000 records from the fake web content server (on
// its own thread of this process) merged into 5,000 rows by the articles
// list in a process of its own (this program in a child mode), next to curl
// sending the same 5,001 posts over one kept-alive connection to the same
// server, in alternating rounds (curl first in half of them). Prints the
// median time of both whole processes, each from its start to its exit (ours
// with its window made and its folders read, curl with its start), their
// spread, the ratio of the medians, and the peak resident memory of both
// whole processes from the kernel (wait4); beside them, ours' time from the
// request to the last row merged and its growth above its idle size, each the
// median of the rounds with its spread. Every round checks its
// own result: each of our rows is marked online, and the server was asked
// for every record.
//
// build/bench-bin/bench_site_sync [rounds]   (default 6, at least 5)
// build/bench-bin/bench_site_sync --quick    100 records, one round, no goal judged
#include "../common/measures.h"
#include "../common/rounds.h"
#include "../common/verdict.h"
#include "app.h"
#include "appfolder.h"
#include "articleslist_window.h"
#include "httpclient.h"
#include "quick.h"
#include "serverprotocol.h"

#include "fakewebcontentserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <malloc.h>

namespace {

using Bench::median;
using Bench::resetPeakMemory;
using Bench::statusKb;
const QString kLogin = QStringLiteral("autor");
const QString kHeslo = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");

int articleCount()
{
    return bench::pick(5000, 100);
}

QStringList makeRecords()
{
    QStringList records;
    for (int i = 0; i < articleCount(); ++i)
        records << QStringList{QString::number(i + 1),
                               QStringLiteral("Title %1").arg(i),
                               QStringLiteral("text"),
                               QStringLiteral("2008-05-01 12:30:00"),
                               QStringLiteral("2009-01-02 03:04:05"),
                               QStringLiteral("au"),
                               QStringLiteral(";sk;"),
                               QStringLiteral("1")}
                       .join(QLatin1String(ServerSeparators::OnlineField));
    return records;
}

// A child process: the articles list of the folders under root, one online
// list run against endpoint, then the merge of the same records alone.
// Writes "milliseconds rows marked growth-kB merge-milliseconds" into out.
int oursChild(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    const QString appDir = QString::fromLocal8Bit(argv[2]);
    const QString root = QString::fromLocal8Bit(argv[3]);
    const QString endpoint = QString::fromLocal8Bit(argv[4]);
    const QString out = QString::fromLocal8Bit(argv[5]);
    Platform::setAppFolder(appDir);
    App app;
    app.xs_login = kLogin;
    app.xs_heslo = kHeslo;
    app.xs_fullname = QStringLiteral("Jo");
    app.xs_clankyroot = root;
    app.xs_weblangs = {QStringLiteral("sk")};
    app.xs_sellang = QStringLiteral("sk");
    app.xs_adresa.clear(); // the opening chain sends nothing
    articleslist_window *w = articleslist_window::instance();
    app.xs_adresa = endpoint;

    QEventLoop loop;
    QObject::connect(
        w->langsocket, &HttpClient::finished, &loop,
        [&] {
            if (!w->onlineRunActive() && !w->langsocket->busy())
                loop.quit();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec(); // the window settles before the idle size is taken
    malloc_trim(0);
    const qint64 idleKb = statusKb("VmRSS:");
    resetPeakMemory();
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    w->getweblangs();
    limit.start(300000);
    loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    const qint64 grownKb = statusKb("VmHWM:") - idleKb;
    int marked = 0;
    for (int i = 0; i < w->rowCount(); ++i)
        marked += w->row(i).matched ? 1 : 0;
    const int rows = w->rowCount();

    // The merge alone, without the network: only when asked, in a run of its
    // own after the rounds, so that the rounds' processes do only the online run.
    double mergeMs = 0;
    if (argc > 6 && qstrcmp(argv[6], "--merge") == 0) {
        const QStringList records = makeRecords();
        app.xs_remclanky.clear();
        w->getclanky();
        t.restart();
        for (const QString &r : records)
            w->get_remclanky(r, QString());
        mergeMs = t.nsecsElapsed() / 1e6;
    }

    QFile f(out);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(QByteArray::number(ms) + ' ' + QByteArray::number(rows) + ' ' + QByteArray::number(marked) + ' '
            + QByteArray::number(grownKb) + ' ' + QByteArray::number(mergeMs));
    f.close();
    std::_Exit(0); // the window's teardown is no part of the figure
}

} // namespace

int main(int argc, char *argv[])
{
    bench::takeQuick(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 6 && qstrcmp(argv[1], "--ours") == 0)
        return oursChild(argc, argv);
    bench::startLauncher(); // each child's peak memory is its own (see rounds.h)
    QApplication qapp(argc, argv);
    const int kArticles = articleCount();
    const int rounds = bench::quick() ? 1 : argc > 1 ? std::max(5, atoi(argv[1])) : 6;
    QTemporaryDir dir;
    const QString appDir = dir.path() + QStringLiteral("/app");
    QDir().mkpath(appDir + QStringLiteral("/resources/settings"));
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

    // The site on its own thread; it counts the online list requests it answers.
    const QStringList records = makeRecords();
    std::atomic<int> listRequests{0};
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
            server->setHandler([server, &records, &listRequests](const WebRequest &r) -> std::optional<WebReply> {
                const QString tag = ServerActions::replyTag(r.action());
                if (r.action() == QLatin1String("sa_set_poslimijazyky"))
                    return server->reply(tag, QString(), QStringLiteral("sk"));
                ++listRequests;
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

    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const QString figures = dir.path() + QStringLiteral("/ours.txt");
    int connections = 0;
    double mergeMs = 0;
    std::vector<double> grownKb, inProcessMs;
    int marked = 0;
    const auto fail = [&](const QString &why) {
        std::fprintf(stderr, "bench_site_sync: %s\n", qPrintable(why));
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        siteThread.quit();
        siteThread.wait();
        std::exit(1);
    };
    // Each run asks for every record: the server counts them.
    const auto askedForAll = [&](const char *who, int before) {
        if (listRequests - before < kArticles)
            fail(QStringLiteral("%1 asked for %2 of the %3 records")
                     .arg(QLatin1String(who))
                     .arg(listRequests - before)
                     .arg(kArticles));
    };
    // One online run of ours; with merge, the merge alone is measured after it.
    const auto ours = [&](bool merge) {
        QFile::remove(figures);
        const int before = server->connectionCount();
        const int asked = listRequests;
        bench::Argv argv{self,
                         "--ours",
                         appDir.toStdString(),
                         root.toStdString(),
                         endpoint.toString().toStdString(),
                         figures.toStdString()};
        if (merge)
            argv.push_back("--merge");
        const bench::Run run = bench::runChild(argv);
        QFile f(figures);
        const QList<QByteArray> got = f.open(QIODevice::ReadOnly) ? f.readAll().split(' ') : QList<QByteArray>();
        if (!run.ok || got.size() != 5)
            fail(QStringLiteral("our process failed"));
        // every row merged with its online record
        const int rows = got.at(1).toInt();
        marked = got.at(2).toInt();
        if (rows != kArticles || marked != kArticles)
            fail(QStringLiteral("%1 of %2 rows marked online (%3 records)").arg(marked).arg(rows).arg(kArticles));
        askedForAll("ours", asked);
        connections = std::max(connections, server->connectionCount() - before);
        if (merge) {
            mergeMs = got.at(4).toDouble();
        } else {
            grownKb.push_back(got.at(3).toDouble());
            inProcessMs.push_back(got.at(0).toDouble()); // from the request to the last row merged
        }
        return run; // the whole process, as curl's
    };
    const auto curl = [&] {
        const int asked = listRequests;
        const bench::Run run = bench::runChild({"curl", "-s", "-K", config.toStdString()});
        if (!run.ok)
            fail(QStringLiteral("curl failed"));
        askedForAll("curl", asked);
        return run;
    };
    bench::Series o, c;
    for (int i = 0; i < rounds; ++i) {
        // curl first in the even rounds
        const bench::Run first = i % 2 == 0 ? curl() : ours(false);
        const bench::Run second = i % 2 == 0 ? ours(false) : curl();
        const bench::Run &or_ = i % 2 == 0 ? second : first;
        const bench::Run &cr = i % 2 == 0 ? first : second;
        std::fprintf(stderr, "round %d (%s first): ours %.1f ms, %ld KB; curl %.1f ms, %ld KB\n", i + 1,
                     i % 2 == 0 ? "curl" : "ours", or_.seconds * 1000, or_.peakKb, cr.seconds * 1000, cr.peakKb);
        o.add(or_);
        c.add(cr);
    }
    ours(true);
    const auto lo = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
    const auto hi = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    const double ot = bench::median(o.seconds) * 1000, ct = bench::median(c.seconds) * 1000;
    const double om = bench::median(o.peakKb) / 1024, cm = bench::median(c.peakKb) / 1024;
    std::printf("%sonline list run, %d records (%d rows marked), whole processes from start to exit, medians of %d "
                "alternating rounds (curl first in %d): ours %.1f ms (spread %.1f-%.1f), curl %.1f ms (spread "
                "%.1f-%.1f), time ratio %.2f%s; peak memory of the whole processes (wait4): ours %.1f MB, curl %.1f "
                "MB, ratio %.2f\n",
                bench::quickPrefix(), kArticles, marked, rounds, (rounds + 1) / 2, ot, lo(o.seconds) * 1000,
                hi(o.seconds) * 1000, ct, lo(c.seconds) * 1000, hi(c.seconds) * 1000, ot / ct,
                bench::judge(ot / ct, "<=", 1.5).c_str(), om, cm, om / cm);
    std::printf("  inside our process, from the request to the last row merged: %.1f ms (spread %.1f-%.1f); growth "
                "above its idle size %.1f MB (spread %.1f-%.1f); connections to the site per run: %d; the merge of "
                "the %d records alone: %.1f ms\n",
                bench::median(inProcessMs), lo(inProcessMs), hi(inProcessMs), bench::median(grownKb) / 1024,
                lo(grownKb) / 1024, hi(grownKb) / 1024, connections, kArticles, mergeMs);
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    siteThread.quit();
    siteThread.wait();
    return 0;
}
