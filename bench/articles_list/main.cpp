// Articles list speed: a warm rescan, a cold rescan's thumbnails and the
// first paint of the list, each next to a peer doing the same work, in
// alternating rounds (the peer first in every other one): medians, ratio and
// spread (lowest-highest).
//
//   bench_articles_list            the figures
//   bench_articles_list --quick    50 folders, one round, no goal judged
#include "app.h"
#include "appfolder.h"
#include "articlelistmodel.h"
#include "articlerows.h"
#include "articleslist_window.h"

#include "../common/measures.h"
#include "../common/quick.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double runShell(const QString &command)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "peer failed: %s\n", qPrintable(command));
        std::exit(1);
    }
    return t.nsecsElapsed() / 1e6;
}

void line(const char *what, const QList<double> &ours, const char *peer, const QList<double> &theirs)
{
    const double a = Bench::median(ours), b = Bench::median(theirs);
    std::printf("%s%s: ours %.1f ms (%.1f-%.1f), %s %.1f ms (%.1f-%.1f), ratio %.2f, medians of %lld alternating "
                "rounds\n",
                bench::quick() ? "quick run, no goal judged: " : "", what, a,
                *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()), peer, b,
                *std::min_element(theirs.begin(), theirs.end()), *std::max_element(theirs.begin(), theirs.end()),
                b > 0 ? a / b : 0.0, static_cast<long long>(ours.size()));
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
    const bool quick = bench::takeQuick(argc, argv);
    const int kFolders = quick ? 50 : 5000;
    const int rounds = quick ? 1 : 5;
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
    QList<double> warm, grep;
    Bench::alternate(
        rounds, warm,
        [&] {
            t.start();
            w->getclanky();
            return t.nsecsElapsed() / 1e6;
        },
        grep,
        [&] {
            return runShell(QStringLiteral("find '%1' \\( -name id.txt -o -name preview-sk.html \\) -print0 | "
                                           "xargs -0 grep -c ''")
                                .arg(root));
        });
    line(QStringLiteral("warm rescan (%1 folders)").arg(kFolders).toUtf8().constData(), warm, "find + grep -c", grep);

    // 2. Cold rescan with thumbnails against mogrify making the same
    // thumbnails of the same JPEGs, as many processes side by side as our
    // loader has threads, into memory (a tmpfs folder) as ours keeps them.
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    const QString shm = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : dir.path();
    QTemporaryDir outDir(shm + QStringLiteral("/bench_articles_list-XXXXXX"));
    const QString out = outDir.path();
    const int perProcess = std::max(1, (kFolders + threads - 1) / threads);
    QList<double> cold, mogrify;
    Bench::alternate(
        rounds, cold,
        [&] {
            ArticlesList::ThumbnailLoader::clearCache();
            t.start();
            w->getclanky();
            waitThumbs();
            return t.nsecsElapsed() / 1e6;
        },
        mogrify,
        [&] {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            // every folder's picture is upic.jpg: the thumbnails share one
            // name in the output folder, each written whole in turn
            return runShell(QStringLiteral("cd '%1' && find . -name upic.jpg -print0 | xargs -0 -P %3 -n %4 mogrify "
                                           "-define jpeg:size=210x140 -thumbnail 105x -path '%2'")
                                .arg(root, out)
                                .arg(threads)
                                .arg(perProcess));
        });
    line("cold rescan with thumbnails", cold,
         QStringLiteral("find + mogrify x%1 into tmpfs").arg(threads).toUtf8().constData(), mogrify);

    // 3. Filling the list and its first paint against a bare QListWidget
    // given the same rows (icon and name).
    w->resize(400, 700);
    w->show();
    w->getclanky();
    auto *model = qobject_cast<ArticleListModel *>(w->clankylist->model());
    const QList<ArticlesList::ArticleRow> rows = model->rows();
    QList<QIcon> icons;
    for (int i = 0; i < w->rowCount(); ++i)
        icons.append(QIcon(QPixmap::fromImage(w->row(i).thumbnail)));
    QList<double> fill, listWidget;
    Bench::alternate(
        rounds, fill,
        [&] {
            model->setRows({});
            w->clankylist->viewport()->grab();
            t.start();
            model->setRows(rows);
            w->clankylist->viewport()->grab();
            return t.nsecsElapsed() / 1e6;
        },
        listWidget,
        [&] {
            QListWidget plain;
            plain.resize(400, 700);
            plain.show();
            plain.viewport()->grab();
            t.start();
            for (int i = 0; i < icons.size(); ++i)
                plain.addItem(new QListWidgetItem(icons.at(i), QStringLiteral("article-%1").arg(i)));
            plain.viewport()->grab();
            return t.nsecsElapsed() / 1e6;
        });
    line("fill clankylist and first paint", fill, "bare QListWidget", listWidget);
    w->close();
    return 0;
}
