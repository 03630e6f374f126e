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
#include <QFileInfo>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kCropX = 0, kCropY = 750, kCropW = 2000, kCropH = 1500;

struct Run {
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
};

Run runChild(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    Run r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return r;
    int status = 0;
    struct rusage usage { };
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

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
        std::fprintf(stderr, "  %-8s %.3f s\n", what, std::chrono::duration<double>(t - t0).count());
        t0 = t;
    };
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

    const Run mine = runChild({QCoreApplication::applicationFilePath().toStdString(), "--ours", in.toStdString(),
                               (work + QStringLiteral("/PIC")).toStdString()});
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(kCropW).arg(kCropH).arg(kCropX).arg(kCropY);
    const Run peer = runChild({convert.toStdString(), in.toStdString(), "-rotate", "90", "-resize", "50%", "-crop",
                               crop.toStdString(), "+repage", "-quality", "100",
                               (work + QStringLiteral("/convert.jpg")).toStdString()});
    if (!mine.ok || !peer.ok) {
        std::fprintf(stderr, "a run failed (ours %d, convert %d)\n", int(mine.ok), int(peer.ok));
        return 1;
    }
    std::printf("imaging 24 MP load+turn+reduce+crop+save: ours %.3f s %ld KB, convert %.3f s %ld KB, "
                "time ratio %.2f (goal <= 0.50), memory ratio %.2f (goal <= 0.80)\n",
                mine.seconds, mine.peakKb, peer.seconds, peer.peakKb, mine.seconds / peer.seconds,
                double(mine.peakKb) / double(peer.peakKb));
    return 0;
}
