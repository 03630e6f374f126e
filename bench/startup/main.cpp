// Start-up time: from process start to the first window shown (exposed and
// painted), for Vorna Scribe (its start splash) and for a bare Qt Widgets
// program showing one window (bench_startup_baseline, linking Qt Widgets
// only). Both run as whole processes, watched alike by the window probe
// (tests/support/windowprobe), which reports the moment the window has
// painted, the peak memory and the shared libraries loaded, and ends the
// process. Rounds alternate, the peer first in every other one.
//
// The program runs from a copy of what the build places in build/bin (the
// executable, its plugins and its resources folder), once as at the first
// run (no connection data) and once set up (connection data present).
#include "quick.h"
#include "verdict.h"
#include "../common/measures.h"
#include "appdatawriter.h"
#include "servicevalues.h"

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

bool runOnce(const QString &program, Series *series)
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

bool compare(const char *what, const QString &ours, const QString &peer, int rounds)
{
    Series o, b;
    // One unmeasured run of each fills the file cache.
    if (!runOnce(ours, &o) || !runOnce(peer, &b))
        return false;
    o = {};
    b = {};
    for (int i = 0; i < rounds; ++i) {
        const bool peerFirst = i % 2 == 0;
        if (!runOnce(peerFirst ? peer : ours, peerFirst ? &b : &o)
            || !runOnce(peerFirst ? ours : peer, peerFirst ? &o : &b))
            return false;
    }
    const double mo = median(o.shown), mb = median(b.shown);
    const double ratio = mb > 0 ? mo / mb : 0.0;
    std::printf("%sstartup to window shown, %s: vorna-scribe (%s) %.1f ms, bare Qt Widgets %.1f ms, ratio %.2f%s; "
                "spread %s / %s ms over %d alternating rounds (medians); peak memory (VmHWM) %.0f / %.0f kB; "
                "shared libraries %d / %d\n",
                bench::quickPrefix(), what, qPrintable(o.window), mo, mb, ratio,
                bench::judge(ratio, "<=", kGoal).c_str(), qPrintable(spread(o.shown)), qPrintable(spread(b.shown)),
                rounds, median(o.hwm), median(b.hwm), o.libraries, b.libraries);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = bench::takeQuick(argc, argv);
    QCoreApplication app(argc, argv);
    const int asked = qEnvironmentVariableIntValue("VORNA_BENCH_ROUNDS");
    const int rounds = quick ? 1 : asked > 0 ? qMax(5, asked) : 11;
    const QString peer = QCoreApplication::applicationDirPath() + "/bench_startup_baseline";

    QTemporaryDir dir;
    if (!QFile::copy(kBin + "/vorna-scribe", dir.filePath("vorna-scribe"))
        || !QFile::setPermissions(dir.filePath("vorna-scribe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !copyTree(kBin + "/plugins", dir.filePath("plugins"))
        || !copyTree(kBin + "/resources", dir.filePath("resources"))) {
        std::fprintf(stderr, "cannot place the program in %s\n", qPrintable(dir.path()));
        return 1;
    }
    const QString ours = dir.filePath("vorna-scribe");
    const QString data = dir.filePath("resources/settings/appdata.db");
    QFile::remove(data);
    if (!compare("first run", ours, peer, rounds))
        return 1;
    QString error;
    if (!AppDataWriter::writeConnectionData(data, "https://jana.vorna.example/galeria/", "ftpuser", "ftppass",
                                            ServiceValues::defaults(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!compare("set up (connection data read)", ours, peer, rounds))
        return 1;
    return 0;
}
