// Speed of the article storage against ImageMagick: saving an article with
// 30 camera pictures and their big copies, saving it again unchanged, and the
// picture list thumbnails of 50 pictures. Each line: our time, the peer's
// time, the ratio; the peak memory at the end.
#include "app.h"
#include "appfolder.h"
#include "articlesource.h"
#include "modulf_article.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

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

void report(const char *what, double ours, const char *peer, double theirs, double goal)
{
    const double ratio = ours / theirs;
    std::printf("%-44s ours %9.1f ms   %-22s %9.1f ms   ratio %5.2f   (goal <= %.1f: %s)\n", what, ours, peer, theirs,
                ratio, goal, ratio <= goal ? "met" : "MISSED");
    std::fflush(stdout);
}

void run(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "convert failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
}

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

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication qapp(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty()) {
        std::fprintf(stderr, "ImageMagick convert is needed\n");
        return 1;
    }
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    copyTree(QStringLiteral(VORNA_SOURCE_DIR "/resources/preview/source"), dir.filePath("resources/preview/source"));
    App app;
    app.xs_weblangs = {QStringLiteral("sk")};
    app.xs_sellang = QStringLiteral("sk");
    app.xs_picwidth = 400;

    // A camera-like picture: smooth gradients with noise, 4000 x 3000.
    QImage camera(4000, 3000, QImage::Format_RGB32);
    auto *rng = QRandomGenerator::global();
    for (int y = 0; y < camera.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(camera.scanLine(y));
        for (int x = 0; x < camera.width(); ++x) {
            const int n = int(rng->bounded(24));
            line[x] = qRgb((x / 16 + n) & 255, (y / 12 + n) & 255, ((x + y) / 28 + n) & 255);
        }
    }
    const QString src = dir.filePath(QStringLiteral("src"));
    QDir().mkpath(src);
    camera.save(src + QStringLiteral("/camera.jpg"), "JPEG", 90);
    QStringList sources;
    for (int i = 1; i <= 50; ++i) {
        const QString p = src + QStringLiteral("/photo%1.jpg").arg(i);
        QFile::copy(src + QStringLiteral("/camera.jpg"), p);
        if (i <= 30)
            QFile::copy(src + QStringLiteral("/camera.jpg"), src + QStringLiteral("/photo%1_big.jpg").arg(i));
        sources << p;
    }

    BenchSource w;
    w.rec.avar_titulka = {QStringLiteral("Bench")};
    w.rec.avar_rubrika = {QStringLiteral("a--b")};
    w.rec.avar_utext = {QString()};
    w.rec.avar_maintext = {QString()};
    w.rec.avar_keywords = {QString()};
    w.pictures = sources.mid(0, 30);
    QDir().mkpath(dir.filePath(QStringLiteral("articles")));
    const QString target = dir.filePath(QStringLiteral("articles/bench"));

    QElapsedTimer t;
    t.start();
    QString error;
    if (!ModulF::saveArticle(w, target, &error)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
        return 1;
    }
    const double firstSave = ms(t);

    const QString peerOut = dir.filePath(QStringLiteral("peer"));
    QDir().mkpath(peerOut);
    t.restart();
    for (int i = 1; i <= 30; ++i) {
        run({src + QStringLiteral("/photo%1.jpg").arg(i), QStringLiteral("-resize"), QStringLiteral("400x300"),
             QStringLiteral("-quality"), QStringLiteral("100"), peerOut + QStringLiteral("/PIC%1.jpg").arg(i)});
        run({src + QStringLiteral("/photo%1_big.jpg").arg(i), QStringLiteral("-resize"), QStringLiteral("800x600"),
             QStringLiteral("-quality"), QStringLiteral("100"), peerOut + QStringLiteral("/PIC%1_big.jpg").arg(i)});
    }
    const double peerSave = ms(t);
    report("save: 30 camera pictures + big copies", firstSave, "convert -resize", peerSave, 1.0);

    t.restart();
    if (!ModulF::saveArticle(w, target, &error)) {
        std::fprintf(stderr, "second save failed: %s\n", qPrintable(error));
        return 1;
    }
    report("save again unchanged", ms(t), "first save", firstSave, 0.1);

    t.restart();
    for (const QString &p : sources)
        ModulF::thumbnail(p);
    const double thumbs = ms(t);
    t.restart();
    for (int i = 1; i <= 50; ++i)
        run({src + QStringLiteral("/photo%1.jpg").arg(i), QStringLiteral("-thumbnail"), QStringLiteral("50x50"),
             peerOut + QStringLiteral("/t%1.png").arg(i)});
    const double peerThumbs = ms(t);
    report("thumbnails of 50 pictures", thumbs, "convert -thumbnail", peerThumbs, 1.0);
    t.restart();
    for (const QString &p : sources)
        ModulF::thumbnail(p);
    report("thumbnails of 50 again, unchanged", ms(t), "first thumbnails", thumbs, 0.1);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
