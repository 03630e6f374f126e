// The online list run: 5,000 records from the fake web content server (on
// its own thread) merged into 5,000 rows, next to curl sending the same
// 5,001 posts over one kept-alive connection.
#include "app.h"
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
#include <cstdio>

namespace {
constexpr int kArticles = 5000;
const QString kLogin = QStringLiteral("autor");
const QString kHeslo = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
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
    QElapsedTimer t;
    t.start();
    w->getweblangs();
    loop.exec();
    const qint64 ours = t.nsecsElapsed();
    int marked = 0;
    for (int i = 0; i < w->rowCount(); ++i)
        marked += w->row(i).matched ? 1 : 0;

    // The merge alone, without the network.
    app.xs_remclanky.clear();
    w->getclanky();
    t.start();
    for (const QString &r : records)
        w->get_remclanky(r, QString());
    const qint64 mergeOnly = t.nsecsElapsed();

    // curl: the same 5,001 online list posts on one connection.
    const QString config = dir.path() + QStringLiteral("/curl.cfg");
    {
        QFile cfg(config);
        cfg.open(QIODevice::WriteOnly);
        for (int no = 0; no <= kArticles; ++no) {
            FormData form = ServerProtocol::listRequest(QStringLiteral("sa_set_ziskajclanky"), QStringLiteral("sk"));
            form.set(QStringLiteral("no"), qint64(no));
            if (no > 0)
                cfg.write("next\n");
            cfg.write("url = \"" + endpoint.toEncoded() + "\"\ndata = \"" + form.encoded()
                      + "\"\noutput = \"/dev/null\"\n");
        }
    }
    QProcess curl;
    t.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-K"), config});
    // The site answers on its own thread while curl runs.
    curl.waitForFinished(-1);
    const qint64 peer = t.nsecsElapsed();
    if (curl.exitCode() != 0)
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());

    std::printf("online list run, %d records merged (%d rows marked)   ours %8.1f ms   curl %8.1f ms   ratio %.2f\n",
                kArticles, marked, ours / 1e6, peer / 1e6, peer > 0 ? double(ours) / double(peer) : 0.0);
    std::printf("  connections to the site: %d\n", server->connectionCount());
    std::printf("  of which the merge of the 5,000 records alone: %.1f ms\n", mergeOnly / 1e6);
    w->close();
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    siteThread.quit();
    siteThread.wait();
    return 0;
}
