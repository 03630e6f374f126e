// Speed of the article storage against ImageMagick: saving an article with
// 30 distinct camera pictures and their big copies, and the picture list
// thumbnails of 50 distinct pictures. Both sides are whole processes: ours is
// this program in a child mode. The save's peer is convert, given the same
// advantages (a reduced JPEG decode through -define jpeg:size, as many
// processes side by side as our export runs threads); our memory is judged
// against the largest single one of them (their peaks added are printed too). The
// thumbnails' peer is one mogrify process making the same 50 thumbnails (it
// writes them as small PNG files; ours keeps them in memory, as the list
// does). Medians of seven alternating rounds, the spread, peak memory from
// wait4.
//
//   bench_storage [work-folder]
//   bench_storage --quick     6 small pictures, one round, no goal judged
//   bench_storage --save app-folder pictures-folder target
//                             one save (into a folder that holds the article:
//                             saved again there); measure-save.sh times these
#include "app.h"
#include "appfolder.h"
#include "articlefolder.h"
#include "articlesource.h"
#include "modulf_article.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "../common/rounds.h"

// 50 pictures of 4000 x 3000, the first 30 saved; the quick run takes a few small ones.
int pictureCount()
{
    return bench::pick(50, 6);
}
int savedCount()
{
    return bench::pick(30, 3);
}

#include <QThread>
#include <cstdio>
#include <thread>

namespace {

class BenchSource : public ArticleSource
{
public:
    ArticleRecord rec;
    QStringList pictures;
    ArticleRecord &record() override { return rec; }
    QString articleHtml() const override { return QStringLiteral("<p><PIC1> text</p>"); }
    QStringList pictureSources() const override { return pictures; }
    int windowNumber() const override { return 1; }
    void setPictureSources(const QStringList &s) override { pictures = s; }
};

void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &i : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (i.isDir())
            copyTree(i.filePath(), to + QLatin1Char('/') + i.fileName());
        else
            QFile::copy(i.filePath(), to + QLatin1Char('/') + i.fileName());
    }
}

// The threads the export runs on (as ulozfotky sizes its pool).
int exportThreads()
{
    return std::max(1, std::min(QThread::idealThreadCount(), 4));
}

// A camera-like picture, different for every seed: smooth gradients with noise.
void makeCamera(const QString &path, int seed)
{
    QImage camera(bench::pick(4000, 800), bench::pick(3000, 600), QImage::Format_RGB32);
    QRandomGenerator rng{quint32(seed)};
    const int dx = seed * 37, dy = seed * 23;
    for (int y = 0; y < camera.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(camera.scanLine(y));
        for (int x = 0; x < camera.width(); ++x) {
            const int n = int(rng.bounded(24));
            line[x] = qRgb(((x + dx) / 16 + n) & 255, ((y + dy) / 12 + n) & 255, ((x + y + seed * 11) / 28 + n) & 255);
        }
    }
    camera.save(path, "JPEG", 90);
}

// Child mode: one save of the article with the 30 pictures into target.
int saveChild(const QString &appFolder, const QString &src, const QString &target)
{
    Platform::setAppFolder(appFolder);
    App app;
    app.xs_weblangs = {QStringLiteral("sk")};
    app.xs_sellang = QStringLiteral("sk");
    app.xs_picwidth = 400;
    BenchSource w;
    w.rec.avar_titulka = {QStringLiteral("Bench")};
    w.rec.avar_rubrika = {QStringLiteral("a--b")};
    w.rec.avar_utext = {QString()};
    w.rec.avar_maintext = {QString()};
    w.rec.avar_keywords = {QString()};
    for (int i = 1; i <= savedCount(); ++i)
        w.pictures << src + QStringLiteral("/photo%1.jpg").arg(i);
    QString error;
    // A folder that holds the article already: it is opened and saved again
    // there with a new title, as the editor does (its pictures are copied as
    // they are; the save puts its files in place in the folder).
    if (QFileInfo::exists(target + QStringLiteral("/preview-sk.html"))) {
        w.rec = ArticleRecord();
        w.pictures.clear();
        if (!ArticleFolder::readArticle(target, w.rec, &w.pictures, &error)) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
            return 1;
        }
        w.rec.avar_artlang = 0;
        w.rec.avar_titulka[0] += QLatin1Char('+');
    }
    if (!ModulF::saveArticle(w, target, &error)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// Child mode: the picture list thumbnails of the 50 pictures.
int thumbsChild(const QString &src)
{
    for (int i = 1; i <= pictureCount(); ++i)
        if (ModulF::thumbnail(src + QStringLiteral("/photo%1.jpg").arg(i)).isNull())
            return 1;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::takeQuick(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 5 && std::string(argv[1]) == "--save") {
        QGuiApplication qapp(argc, argv);
        return saveChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]));
    }
    if (argc >= 3 && std::string(argv[1]) == "--thumbs") {
        QGuiApplication qapp(argc, argv);
        return thumbsChild(QString::fromLocal8Bit(argv[2]));
    }
    bench::startLauncher();
    QGuiApplication qapp(argc, argv);
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    const QString mogrify = QStandardPaths::findExecutable(QStringLiteral("mogrify"));
    if (convert.isEmpty() || mogrify.isEmpty()) {
        std::fprintf(stderr, "ImageMagick's convert and mogrify are needed\n");
        return 1;
    }
    const int rounds = bench::pick(7, 1);
    QTemporaryDir tmp;
    const QString work = argc >= 2 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString appFolder = work + QStringLiteral("/app");
    copyTree(QStringLiteral(VORNA_SOURCE_DIR "/resources/preview/source"),
             appFolder + QStringLiteral("/resources/preview/source"));
    QDir().mkpath(appFolder + QStringLiteral("/articles"));
    const QString src = work + QStringLiteral("/src");
    QDir().mkpath(src);
    // 50 distinct pictures, the first 30 with a distinct big copy.
    {
        std::vector<std::thread> makers;
        for (int t = 0; t < 4; ++t)
            makers.emplace_back([&, t] {
                for (int i = 1 + t; i <= pictureCount(); i += 4) {
                    const QString p = src + QStringLiteral("/photo%1.jpg").arg(i);
                    if (!QFileInfo::exists(p))
                        makeCamera(p, i);
                    const QString big = src + QStringLiteral("/photo%1_big.jpg").arg(i);
                    if (i <= savedCount() && !QFileInfo::exists(big))
                        makeCamera(big, 100 + i);
                }
            });
        for (auto &m : makers)
            m.join();
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const int threads = exportThreads();

    // Save: each round writes a new article folder (an unchanged one would be copied).
    int round = 0;
    const QString peerOut = work + QStringLiteral("/peer");
    QDir().mkpath(peerOut);
    std::vector<bench::Argv> peerSave;
    for (int i = 1; i <= savedCount(); ++i) {
        peerSave.push_back({convert.toStdString(), "-define", "jpeg:size=400x300",
                            (src + QStringLiteral("/photo%1.jpg").arg(i)).toStdString(), "-resize", "400x300",
                            "-quality", "100", (peerOut + QStringLiteral("/PIC%1.jpg").arg(i)).toStdString()});
        peerSave.push_back({convert.toStdString(), "-define", "jpeg:size=800x600",
                            (src + QStringLiteral("/photo%1_big.jpg").arg(i)).toStdString(), "-resize", "800x600",
                            "-quality", "100", (peerOut + QStringLiteral("/PIC%1_big.jpg").arg(i)).toStdString()});
    }
    bench::Series o, p;
    const auto ourSave = [&] {
        const QString target = appFolder + QStringLiteral("/articles/bench%1").arg(++round);
        const bench::Run r =
            bench::runChild({self, "--save", appFolder.toStdString(), src.toStdString(), target.toStdString()});
        QDir(target).removeRecursively();
        return r;
    };
    if (!bench::alternate(
            rounds, ourSave, [&] { return bench::runJobs(peerSave, threads); }, o, p))
        return 1;
    const QByteArray peerName = QStringLiteral("convert -define jpeg:size x%1").arg(threads).toUtf8();
    const QByteArray saveWhat = QStringLiteral("save: %1 camera pictures + big copies").arg(savedCount()).toUtf8();
    bench::report(saveWhat.constData(), peerName.constData(), o, p, 1.0, 1.0, true);

    // Thumbnails: the list makes them one after the other in one process, so
    // does the peer.
    const QString thumbsOut = work + QStringLiteral("/peer-thumbs");
    QDir().mkpath(thumbsOut);
    bench::Argv peerThumbs{mogrify.toStdString(), "-path", thumbsOut.toStdString(), "-format", "png", "-define",
                           "jpeg:size=100x100", "-thumbnail", "50x50"};
    for (int i = 1; i <= pictureCount(); ++i)
        peerThumbs.push_back((src + QStringLiteral("/photo%1.jpg").arg(i)).toStdString());
    bench::Series ot, pt;
    if (!bench::alternate(
            rounds,
            [&] {
                return bench::runChild({self, "--thumbs", src.toStdString()});
            },
            [&] { return bench::runChild(peerThumbs); }, ot, pt))
        return 1;
    if (QDir(thumbsOut).entryList({QStringLiteral("*.png")}, QDir::Files).size() != pictureCount()) {
        std::fprintf(stderr, "mogrify did not make every thumbnail\n");
        return 1;
    }
    const QByteArray what = QStringLiteral("thumbnails of %1 pictures").arg(pictureCount()).toUtf8();
    bench::report(what.constData(), "one mogrify -define jpeg:size -thumbnail", ot, pt, 1.0, 1.0, false);
    return 0;
}
