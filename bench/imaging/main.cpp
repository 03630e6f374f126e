// Speed and memory of the picture editor on a 24-megapixel JPEG: load, turn
// 90°, reduce 50 %, crop, save at quality 100 through the window's own code,
// next to ImageMagick's convert doing the same work to the same file: the
// same kind of reduction (-scale, a box average like ours, not -resize's
// wider filter) and the same JPEG (quality 100, 4:2:0 chroma subsampling).
//
//   bench_imaging [work-folder]
//   bench_imaging --quick     a 600x400 picture, one round, no goal judged
//
// Each side runs as a child process; its time is the wall time of the child
// and its peak memory the child's maximum resident set (wait4, as GNU time
// reports it with -f %M).
#include "immanwin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include "../common/rounds.h"

#include <chrono>
#include <cstdio>

namespace {

// The picture's size and the crop, a tenth of both in the quick run.
int scaleDown()
{
    return bench::quick() ? 10 : 1;
}
int cropX()
{
    return 0;
}
int cropY()
{
    return 750 / scaleDown();
}
int cropW()
{
    return 2000 / scaleDown();
}
int cropH()
{
    return 1500 / scaleDown();
}
using bench::Run;
using bench::runChild;

// The window's side: open the picture as an editor's list would, turn,
// reduce, select and crop, and save into PIC.
int ours(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString in = QString::fromLocal8Bit(argv[2]);
    const QString pics = QString::fromLocal8Bit(argv[3]);
    const bool verbose = qEnvironmentVariableIsSet("BENCH_STEPS");
    auto t0 = std::chrono::steady_clock::now();
    auto step = [&](const char *what) {
        if (!verbose)
            return;
        const auto t = std::chrono::steady_clock::now();
        QFile status(QStringLiteral("/proc/self/status"));
        QByteArray hwm;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &l : status.readAll().split('\n'))
                if (l.startsWith("VmHWM:"))
                    hwm = l.mid(6).trimmed();
        std::fprintf(stderr, "  %-8s %.3f s  peak %s\n", what, std::chrono::duration<double>(t - t0).count(),
                     hwm.constData());
        t0 = t;
    };
    step("start");
    immanwin *w = immanwin::openFromPictureList(nullptr, pics, in, 0);
    step("load");
    if (w->mojobrazok.isNull())
        return 2;
    w->bb_rot2->click();
    step("turn");
    w->Slider1->setValue(50);
    step("reduce");
    w->maskcrop_x = cropX();
    w->maskcrop_y = cropY();
    w->maskcrop_w = cropW();
    w->maskcrop_h = cropH();
    w->bb_crop->setEnabled(true);
    w->bb_crop->click();
    step("crop");
    if (!w->uloz_vysledky())
        return 3;
    step("save");
    w->x_ulozene = true;
    w->close();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bench::takeQuick(argc, argv);
    if (argc >= 4 && std::string(argv[1]) == "--ours")
        return ours(argc, argv);
    bench::startLauncher();

    QCoreApplication app(argc, argv);
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        std::fprintf(stderr, "ImageMagick's convert is needed\n");
        return 1;
    }
    QTemporaryDir tmp;
    const QString work = argc >= 2 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QDir().mkpath(work + QStringLiteral("/PIC"));
    const QString in = work + QStringLiteral("/in.jpg");
    const int width = 6000 / scaleDown(), height = 4000 / scaleDown();
    if (!QFileInfo::exists(in) || QImageReader(in).size() != QSize(width, height)) {
        std::fprintf(stderr, "making a %dx%d JPEG with convert ...\n", width, height);
        const std::string size = QStringLiteral("%1x%2!").arg(width).arg(height).toStdString();
        const Run made =
            runChild({convert.toStdString(), "-seed", "5", "-size", "1500x1000", "plasma:", "-resize", size,
                      "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "92", in.toStdString()});
        if (!made.ok) {
            std::fprintf(stderr, "convert could not make the picture\n");
            return 1;
        }
    }

    // The window reduces before it turns (it scales the unturned picture to
    // the size that turns into the result), so convert does the same order;
    // both decode the whole picture, as the editor opens it before anyone
    // chose a size.
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(cropW()).arg(cropH()).arg(cropX()).arg(cropY());
    const bench::Argv mine{QCoreApplication::applicationFilePath().toStdString(), "--ours", in.toStdString(),
                           (work + QStringLiteral("/PIC")).toStdString()};
    const bench::Argv peer{convert.toStdString(),
                           in.toStdString(),
                           "-scale",
                           "50%",
                           "-rotate",
                           "90",
                           "-crop",
                           crop.toStdString(),
                           "+repage",
                           "-sampling-factor",
                           "4:2:0",
                           "-quality",
                           "100",
                           (work + QStringLiteral("/convert.jpg")).toStdString()};
    bench::Series o, p;
    if (!bench::alternate(
            bench::quick() ? 1 : 7, [&] { return runChild(mine); }, [&] { return runChild(peer); }, o, p))
        return 1;
    // the same work: both results have the same size and chroma subsampling
    const QFileInfoList written =
        QDir(work + QStringLiteral("/PIC")).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time);
    const QString result = written.isEmpty() ? QString() : written.first().filePath();
    const QSize oursSize = QImageReader(result).size(), peerSize = QImageReader(work + QStringLiteral("/convert.jpg")).size();
    if (oursSize != peerSize || oursSize != QSize(cropW(), cropH())) {
        std::fprintf(stderr, "the results differ in size: ours %dx%d, convert %dx%d\n", oursSize.width(),
                     oursSize.height(), peerSize.width(), peerSize.height());
        return 1;
    }
    std::printf("results: ours %lld bytes, convert %lld bytes (%dx%d, quality 100, 4:2:0)\n",
                QFileInfo(result).size(), QFileInfo(work + QStringLiteral("/convert.jpg")).size(), oursSize.width(),
                oursSize.height());
    bench::report("imaging 24 MP load+reduce+turn+crop+save", "convert -scale, 4:2:0 (same order)", o, p, 0.4, 0.7,
                  false);
    return 0;
}
