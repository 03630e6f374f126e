// Articles list speed: a warm rescan, a cold rescan's thumbnails and the
// first paint of the list, each next to a peer doing the same work, in
// alternating rounds (the peer first in every other one): medians, ratio and
// spread (lowest-highest), each judged against its goal (at most the peer's
// time). Every run checks its own result (rows listed, thumbnails made, rows
// filled) and fails when the work did not happen.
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
#include "../common/rounds.h"
#include "../common/verdict.h"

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
#include <QTimer>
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

// Each figure's goal: at most the peer's time.
void line(const char *what, const QList<double> &ours, const char *peer, const QList<double> &theirs)
{
    const double a = Bench::median(ours), b = Bench::median(theirs);
    const double ratio = b > 0 ? a / b : 0.0;
    std::printf("%s%s: ours %.1f ms (%.1f-%.1f), %s %.1f ms (%.1f-%.1f), ratio %.2f%s, medians of %lld alternating "
                "rounds\n",
                bench::quickPrefix(), what, a, *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), peer, b, *std::min_element(theirs.begin(), theirs.end()),
                *std::max_element(theirs.begin(), theirs.end()), ratio, bench::judge(ratio, "<=", 1.0).c_str(),
                static_cast<long long>(ours.size()));
    std::fflush(stdout);
}

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench_articles_list: %s\n", qPrintable(why));
    std::exit(1);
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
    bench::startLauncher(); // the peer's processes start from a small process (see rounds.h)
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
    // every row listed, each with the thumbnail of its picture
    const QImage placeholder = ArticlesList::placeholderThumbnail();
    const auto checkRows = [&](const char *after, bool thumbnails) {
        if (w->rowCount() != kFolders)
            fail(QStringLiteral("%1: %2 rows listed of %3").arg(QLatin1String(after)).arg(w->rowCount()).arg(kFolders));
        if (!thumbnails)
            return;
        for (int i = 0; i < w->rowCount(); ++i)
            if (w->row(i).thumbnail.isNull() || w->row(i).thumbnail == placeholder)
                fail(QStringLiteral("%1: row %2 has no thumbnail of its picture").arg(QLatin1String(after)).arg(i));
    };
    auto waitThumbs = [w] {
        QEventLoop loop;
        QObject::connect(w, &articleslist_window::thumbnailsReady, &loop, &QEventLoop::quit);
        QTimer::singleShot(bench::pick(300000, 60000), &loop, &QEventLoop::quit); // checked after it
        loop.exec();
    };
    waitThumbs(); // the opening rescan fills the cache
    checkRows("the opening rescan", true);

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
    checkRows("the warm rescan", true);
    line(QStringLiteral("warm rescan (%1 folders)").arg(kFolders).toUtf8().constData(), warm, "find + grep -c", grep);

    // 2. Cold rescan with thumbnails against ImageMagick making the same
    // thumbnails of the same JPEGs (the same reduced decode, -define
    // jpeg:size), as many convert processes side by side as our loader has
    // threads, each thumbnail kept in memory and dropped ("-write null:"), as
    // ours are kept in memory and never written. Ours also reads the folders'
    // pages (the warm rescan above), which the peer does not.
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    QStringList pictures;
    for (int i = 0; i < w->rowCount(); ++i)
        pictures << ArticlesList::thumbnailSource(w->row(i).folder);
    std::vector<bench::Argv> peerJobs(size_t(std::min<qsizetype>(threads, pictures.size())));
    for (bench::Argv &job : peerJobs)
        job = {"convert", "-define", "jpeg:size=210x140"};
    for (int i = 0; i < pictures.size(); ++i) {
        bench::Argv &job = peerJobs[size_t(i) % peerJobs.size()];
        job.insert(job.end(), {"(", pictures.at(i).toStdString(), "-thumbnail", "105x", "-write", "null:", "+delete", ")"});
    }
    for (bench::Argv &job : peerJobs)
        job.insert(job.end(), {"xc:none", "null:"});
    QList<double> cold, peerThumbs;
    Bench::alternate(
        rounds, cold,
        [&] {
            ArticlesList::ThumbnailLoader::clearCache();
            t.start();
            w->getclanky();
            waitThumbs();
            const double ms = t.nsecsElapsed() / 1e6;
            checkRows("a cold rescan", true);
            return ms;
        },
        peerThumbs,
        [&] {
            const bench::Run run = bench::runJobs(peerJobs, int(peerJobs.size()));
            if (!run.ok)
                fail(QStringLiteral("convert failed"));
            return run.seconds * 1000;
        });
    line("cold rescan with thumbnails", cold,
         QStringLiteral("convert -define jpeg:size -thumbnail x%1, kept in memory").arg(peerJobs.size()).toUtf8().constData(),
         peerThumbs);

    // 3. Filling the list and its first paint against a bare QListWidget:
    // both make their 5,000 rows from the same prepared parts (the row's
    // fields and thumbnail; the item's name and icon) and paint.
    w->resize(400, 700);
    w->show();
    w->getclanky();
    checkRows("the rescan before filling", true);
    auto *model = qobject_cast<ArticleListModel *>(w->clankylist->model());
    QList<ArticlesList::ArticleRow> parts;
    QStringList names;
    QList<QIcon> icons;
    for (int i = 0; i < w->rowCount(); ++i) {
        parts.append(w->row(i));
        names.append(w->row(i).name);
        icons.append(QIcon(QPixmap::fromImage(w->row(i).thumbnail)));
    }
    QList<double> fill, listWidget;
    Bench::alternate(
        rounds, fill,
        [&] {
            model->setRows({});
            w->clankylist->viewport()->grab();
            t.start();
            QList<ArticlesList::ArticleRow> rows;
            rows.reserve(parts.size());
            for (const ArticlesList::ArticleRow &part : parts) {
                ArticlesList::ArticleRow row;
                row.number = part.number;
                row.folder = part.folder;
                row.column = part.column;
                row.date = part.date;
                row.name = part.name;
                row.languages = part.languages;
                row.thumbnail = part.thumbnail;
                rows.append(std::move(row));
            }
            model->setRows(std::move(rows));
            w->clankylist->viewport()->grab();
            const double ms = t.nsecsElapsed() / 1e6;
            if (model->rowCount() != kFolders)
                fail(QStringLiteral("the list was filled with %1 rows").arg(model->rowCount()));
            return ms;
        },
        listWidget,
        [&] {
            QListWidget plain;
            plain.resize(400, 700);
            plain.show();
            plain.viewport()->grab();
            t.start();
            for (int i = 0; i < icons.size(); ++i)
                plain.addItem(new QListWidgetItem(icons.at(i), names.at(i)));
            plain.viewport()->grab();
            const double ms = t.nsecsElapsed() / 1e6;
            if (plain.count() != kFolders)
                fail(QStringLiteral("the bare list holds %1 items").arg(plain.count()));
            return ms;
        });
    line("fill clankylist and first paint", fill, "bare QListWidget", listWidget);
    w->close();
    return 0;
}
