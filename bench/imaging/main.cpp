// Speed and memory of the picture editor on a 24-megapixel JPEG: load, turn
// 90°, reduce 50 %, crop, save at quality 100 through the window's own code,
// next to ImageMagick's convert doing the same to the same file.
//
//   bench_imaging [work-folder]
//
// Each side runs as a child process; its time is the wall time of the child
// and its peak memory the child's maximum resident set (wait4, as GNU time
// reports it with -f %M).
#include "immanwin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include "../common/rounds.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr int kCropX = 0, kCropY = 750, kCropW = 2000, kCropH = 1500;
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
    w->maskcrop_x = kCropX;
    w->maskcrop_y = kCropY;
    w->maskcrop_w = kCropW;
    w->maskcrop_h = kCropH;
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
    if (!QFileInfo::exists(in)) {
        std::fprintf(stderr, "making a 6000x4000 JPEG with convert ...\n");
        const Run made =
            runChild({convert.toStdString(), "-seed", "5", "-size", "1500x1000", "plasma:", "-resize", "6000x4000!",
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
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(kCropW).arg(kCropH).arg(kCropX).arg(kCropY);
    const bench::Argv mine{QCoreApplication::applicationFilePath().toStdString(), "--ours", in.toStdString(),
                           (work + QStringLiteral("/PIC")).toStdString()};
    const bench::Argv peer{convert.toStdString(),
                           in.toStdString(),
                           "-resize",
                           "50%",
                           "-rotate",
                           "90",
                           "-crop",
                           crop.toStdString(),
                           "+repage",
                           "-quality",
                           "100",
                           (work + QStringLiteral("/convert.jpg")).toStdString()};
    bench::Series o, p;
    if (!bench::alternate(
            7, [&] { return runChild(mine); }, [&] { return runChild(peer); }, o, p))
        return 1;
    bench::report("imaging 24 MP load+reduce+turn+crop+save", "convert (same order)", o, p, 0.4, 0.7, false);
    return 0;
}
