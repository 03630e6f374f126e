// Start-up time: from process start to the first window shown (exposed and
// painted), for Vorna Scribe (its start splash) and for a bare Qt Widgets
// program showing one window (bench_startup_baseline, linking Qt Widgets
// only). Both run as whole processes, watched alike by the window probe
// (tests/support/windowprobe), which reports the moment the window has
// painted, the peak memory and the shared libraries loaded, and ends the
// process. Each round runs both cases of ours and the peer, in turning order.
//
// The program runs from two copies of what the build places in build/bin
// (the executable, its plugins and its resources folder): one as at the
// first run (no connection data), one set up (connection data present). Each
// run must show the expected window first (the splash, the peer's window):
// a message box or no window at all fails the run, the quick one included.
#include "../common/measures.h"
#include "appdatawriter.h"
#include "quick.h"
#include "servicevalues.h"
#include "verdict.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using Bench::median;
using Bench::peakRssKb;
using Bench::resetPeakMemory;
using Bench::statusKb;

const QString kBin = QStringLiteral(VORNA_BINARY_DIR "/bin");
// the program's first window at most 1.5 times as late as a bare Qt program's
constexpr double kGoal = 1.5;

long long nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + '/' + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

struct Sample {
    double shownMs = 0;
    double hwmKb = 0;
    int libraries = 0;
};

struct Series {
    QList<double> shown, hwm;
    int libraries = 0;
    QString window;
};

// One start of program; false unless its first window is the expected one
// (a message box in its place is a start-up that went wrong).
bool runOnce(const QString &program, const QString &expectedWindow, Series *series)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.value("QT_QPA_PLATFORM").isEmpty() && env.value("DISPLAY").isEmpty())
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", VORNA_BINARY_DIR "/windowprobe");
    env.insert("QT_QPA_GENERIC_PLUGINS", "vornawindowprobe");
    p.setProcessEnvironment(env);
    const long long start = nowNs();
    p.start(program, {});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    long long painted = 0;
    double hwm = 0;
    int libs = 0;
    QString window;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("painted "))
            painted = line.mid(8).toLongLong();
        else if (line.startsWith("hwm "))
            hwm = line.mid(4).toDouble();
        else if (line.startsWith("window "))
            window = QString::fromUtf8(line.mid(7));
        else if (line.startsWith("lib "))
            ++libs;
    }
    if (painted == 0) {
        std::fprintf(stderr, "%s showed no window: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (!window.startsWith(expectedWindow)) {
        std::fprintf(stderr, "%s showed %s first, not %s: %s\n", qPrintable(program), qPrintable(window),
                     qPrintable(expectedWindow), p.readAllStandardError().constData());
        return false;
    }
    series->shown << (painted - start) / 1e6;
    series->hwm << hwm;
    series->libraries = libs;
    series->window = window;
    return true;
}

QString spread(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? QString() : QString::asprintf("%.1f–%.1f", v.first(), v.last());
}

struct Case {
    const char *what;
    QString program;
    Series series;
};

// One line per case, each against the peer's runs of the same rounds.
void report(const Case &c, const Series &b, int rounds)
{
    const Series &o = c.series;
    const double mo = median(o.shown), mb = median(b.shown);
    const double ratio = mb > 0 ? mo / mb : 0.0;
    std::printf("%sstartup to window shown, %s: vorna-scribe (%s) median %.1f ms (spread %s ms), bare Qt Widgets "
                "median %.1f ms (spread %s ms), ratio of the medians %.2f%s; %d rounds, both whole processes; peak "
                "memory (VmHWM) %.0f / %.0f kB; shared libraries %d / %d\n",
                bench::quickPrefix(), c.what, qPrintable(o.window), mo, qPrintable(spread(o.shown)), mb,
                qPrintable(spread(b.shown)), ratio, bench::judge(ratio, "<=", kGoal).c_str(), rounds, median(o.hwm),
                median(b.hwm), o.libraries, b.libraries);
}

// Every round runs each case and the peer once, in an order that turns
// round by round (so each goes first as often as the others): the cases
// meet the same load as the peer's runs they are divided by, and a load
// that changes during the benchmark changes both sides of every ratio.
bool compare(QList<Case> &cases, const QString &peer, int rounds)
{
    const QString splash = QStringLiteral("zerosplash"), baseline = QStringLiteral("baseline");
    Series b;
    // One unmeasured run of each fills the file cache.
    for (Case &c : cases)
        if (!runOnce(c.program, splash, &c.series))
            return false;
    if (!runOnce(peer, baseline, &b))
        return false;
    for (Case &c : cases)
        c.series = {};
    b = {};
    const int n = int(cases.size()) + 1; // the peer is the last
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < n; ++k) {
            const int which = (k + i) % n;
            if (which == n - 1 ? !runOnce(peer, baseline, &b)
                               : !runOnce(cases[which].program, splash, &cases[which].series))
                return false;
        }
    }
    for (const Case &c : cases)
        report(c, b, rounds);
    std::fflush(stdout);
    return true;
}

// The program placed in a folder of its own as a user has it: the
// executable, its plugins and its resources folder.
bool place(const QString &folder)
{
    return QFile::copy(kBin + "/vorna-scribe", folder + "/vorna-scribe")
           && QFile::setPermissions(folder + "/vorna-scribe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
           && copyTree(kBin + "/plugins", folder + "/plugins") && copyTree(kBin + "/resources", folder + "/resources");
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = bench::takeQuick(argc, argv);
    QCoreApplication app(argc, argv);
    const int asked = qEnvironmentVariableIntValue("VORNA_BENCH_ROUNDS");
    const int rounds = quick ? 1 : asked > 0 ? qMax(5, asked) : 21;
    const QString peer = QCoreApplication::applicationDirPath() + "/bench_startup_baseline";

    QTemporaryDir firstRun, setUp;
    for (const QTemporaryDir *dir : {&firstRun, &setUp}) {
        if (!place(dir->path())) {
            std::fprintf(stderr, "cannot place the program in %s\n", qPrintable(dir->path()));
            return 1;
        }
        QFile::remove(dir->filePath("resources/settings/appdata.db"));
    }
    QString error;
    if (!AppDataWriter::writeConnectionData(setUp.filePath("resources/settings/appdata.db"),
                                            "https://jana.vorna.example/galeria/", "ftpuser", "ftppass",
                                            ServiceValues::defaults(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QList<Case> cases{{"first run", firstRun.filePath("vorna-scribe"), {}},
                      {"set up (connection data present, read once the splash is on screen)",
                       setUp.filePath("vorna-scribe"),
                       {}}};
    return compare(cases, peer, rounds) ? 0 : 1;
}
