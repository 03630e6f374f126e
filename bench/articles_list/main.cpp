// Articles list speed: a warm rescan, a cold rescan's thumbnails and the
// first paint of the list, each next to a peer doing comparable work.
#include "app.h"
#include "appfolder.h"
#include "articlelistmodel.h"
#include "articlerows.h"
#include "articleslist_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

namespace {

constexpr int kFolders = 5000;

qint64 runShell(const QString &command)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "peer failed: %s\n", qPrintable(command));
    return t.nsecsElapsed();
}

void line(const char *what, qint64 ours, qint64 peer)
{
    std::printf("%-34s ours %8.1f ms   peer %8.1f ms   ratio %.2f\n", what, ours / 1e6, peer / 1e6,
                peer > 0 ? double(ours) / double(peer) : 0.0);
    std::fflush(stdout);
}

QByteArray pageOf(int i)
{
    QByteArray p = "<html><head><title>t</title></head><body><!--r1//-->Column" + QByteArray::number(i % 20)
                   + "<!--r1//--><!--r2//-->Sub" + QByteArray::number(i % 7) + "<!--r2//--><!--tit//-->Title "
                   + QByteArray::number(i) + "<!--tit//--><!--da//-->5.3.2009 14:07:00<!--da//-->";
    while (p.size() < 20 * 1024)
        p += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>\n";
    return p + "</body></html>";
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path() + QStringLiteral("/app"));
    QDir().mkpath(dir.path() + QStringLiteral("/app/resources/settings"));
    const QString root = dir.path() + QStringLiteral("/articles");
    const QString sample = dir.path() + QStringLiteral("/sample.jpg");
    QProcess convert;
    convert.start(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("1200x800"),
                                              QStringLiteral("gradient:#3050a0-#f0c040"), sample});
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0) {
        std::fprintf(stderr, "ImageMagick convert is needed\n");
        return 1;
    }
    std::printf("generating %d article folders ...\n", kFolders);
    std::fflush(stdout);
    for (int i = 0; i < kFolders; ++i) {
        const QString folder = root + QStringLiteral("/article-%1").arg(i, 5, 10, QLatin1Char('0'));
        QDir().mkpath(folder + QStringLiteral("/PIC"));
        for (const char *lang : {"sk", "en"}) {
            QFile f(folder + QStringLiteral("/preview-%1.html").arg(QLatin1String(lang)));
            f.open(QIODevice::WriteOnly);
            f.write(pageOf(i));
        }
        QFile id(folder + QStringLiteral("/id.txt"));
        id.open(QIODevice::WriteOnly);
        id.write(QByteArray::number(i + 1) + "\n");
        QFile::copy(sample, folder + QStringLiteral("/PIC/upic.jpg"));
    }

    App app;
    app.xs_clankyroot = root;
    app.xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en")};
    app.xs_sellang = QStringLiteral("sk");
    articleslist_window *w = articleslist_window::instance();
    auto waitThumbs = [w] {
        QEventLoop loop;
        QObject::connect(w, &articleslist_window::thumbnailsReady, &loop, &QEventLoop::quit);
        loop.exec();
    };
    waitThumbs(); // the opening rescan fills the cache

    // 1. Warm rescan against find + grep over the same files.
    QElapsedTimer t;
    qint64 best = -1;
    for (int k = 0; k < 3; ++k) {
        t.start();
        w->getclanky();
        const qint64 ns = t.nsecsElapsed();
        best = best < 0 ? ns : qMin(best, ns);
    }
    qint64 peer = -1;
    for (int k = 0; k < 3; ++k) {
        const qint64 ns = runShell(QStringLiteral("find '%1' \\( -name id.txt -o -name preview-sk.html \\) -print0 | "
                                                  "xargs -0 grep -c ''")
                                       .arg(root));
        peer = peer < 0 ? ns : qMin(peer, ns);
    }
    line("warm rescan (5,000 folders)", best, peer);

    // 2. Cold thumbnails against mogrify on the same JPEGs.
    ArticlesList::ThumbnailLoader::clearCache();
    t.start();
    w->getclanky();
    waitThumbs();
    const qint64 cold = t.nsecsElapsed();
    const QString out = dir.path() + QStringLiteral("/thumbs");
    QDir().mkpath(out);
    const qint64 mogrify = runShell(QStringLiteral("cd '%1' && find . -name upic.jpg -print0 | xargs -0 -n 500 mogrify "
                                                   "-define jpeg:size=210x140 -thumbnail 105x -path '%2'")
                                        .arg(root, out));
    line("cold rescan with thumbnails", cold, mogrify);

    // 3. Filling the list and its first paint against a bare QListWidget.
    w->resize(400, 700);
    w->show();
    w->getclanky();
    auto *model = qobject_cast<ArticleListModel *>(w->clankylist->model());
    const QList<ArticlesList::ArticleRow> rows = model->rows();
    model->setRows({});
    w->clankylist->viewport()->grab();
    t.start();
    model->setRows(rows);
    w->clankylist->viewport()->grab();
    const qint64 fill = t.nsecsElapsed();
    QList<QIcon> icons;
    for (int i = 0; i < w->rowCount(); ++i)
        icons.append(QIcon(QPixmap::fromImage(w->row(i).thumbnail)));
    QListWidget plain;
    plain.resize(400, 700);
    plain.show();
    t.start();
    for (int i = 0; i < icons.size(); ++i)
        plain.addItem(new QListWidgetItem(icons.at(i), QStringLiteral("article-%1").arg(i)));
    plain.viewport()->grab();
    const qint64 listWidget = t.nsecsElapsed();
    line("fill clankylist and first paint", fill, listWidget);
    w->close();
    return 0;
}
