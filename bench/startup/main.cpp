// Start-up time, whole processes from their start, against a bare Qt Widgets
// program showing one window (bench_startup_baseline, linking Qt Widgets
// only) timed to that window shown:
// - a first run (no settings, no connection data): to the first window shown
//   (exposed and painted), the start splash;
// - a set-up run (settings and connection data present): to the articles
//   list shown, as a user in a hurry has it: the splash is clicked as soon as
//   it has painted, and the list follows once the connection data are read
//   and checked.
// Every process is watched alike by this benchmark's probe (startprobe.cpp, a
// Qt plugin loaded from outside through the environment), which clicks the
// splash, reports the moment the awaited window has painted, the peak memory
// and the shared libraries loaded then, and ends the process. Each round runs
// both cases of ours and the peer, in turning order.
//
// The program runs from two copies of what the build places in build/bin
// (the executable, its plugins and its resources folder), one for each case.
// A run passes only when its process ends with status 0 after the expected
// window painted (set up, with the connection data's reader loaded by then):
// a crash, a message box or another window in its place, or no window within
// a minute fails it, the quick run included.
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

const QString kBin = QStringLiteral(VORNA_BINARY_DIR "/bin");
// the window awaited at most 1.5 times as late as a bare Qt program's first window
constexpr double kGoal = 1.5;
// The list follows a click on the splash within this, on an idle machine.
constexpr double kClickGoalMs = 300;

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

struct Series {
    QList<double> shown, hwm;
    QList<double> splash;     // when the splash had painted, where it was clicked
    QList<double> afterClick; // from that click to the awaited window painted
    int libraries = 0;
    QString window;
};

// How a case is started and what ends it.
struct Watch {
    QString expected;   // the window awaited (the start of its name)
    QString clickFirst; // a window clicked as soon as it has painted, before it
    QString loaded;     // a library that must be loaded by then (the connection data's reader)
};

// One start of program, watched by the probe; false unless the process ends
// with status 0 once the expected window has painted.
bool runOnce(const QString &program, const Watch &watch, Series *series)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.value("QT_QPA_PLATFORM").isEmpty() && env.value("DISPLAY").isEmpty())
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", VORNA_BINARY_DIR "/bench-probe");
    env.insert("QT_QPA_GENERIC_PLUGINS", "vornastartprobe");
    env.insert("VORNA_PROBE_UNTIL", watch.expected);
    env.remove("VORNA_PROBE_CLICK");
    if (!watch.clickFirst.isEmpty())
        env.insert("VORNA_PROBE_CLICK", watch.clickFirst);
    p.setProcessEnvironment(env);
    const long long start = nowNs();
    p.start(program, {});
    bool ended = p.waitForFinished(60000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    long long painted = 0, splash = 0;
    double hwm = 0;
    int libs = 0;
    bool loaded = watch.loaded.isEmpty();
    QString window;
    const QByteArray out = p.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("painted "))
            painted = line.mid(8).toLongLong();
        else if (line.startsWith("hwm "))
            hwm = line.mid(4).toDouble();
        else if (line.startsWith("window "))
            window = QString::fromUtf8(line.mid(7));
        else if (line.startsWith("lib ")) {
            ++libs;
            loaded = loaded || line.contains(watch.loaded.toUtf8());
        }
        else if (!watch.clickFirst.isEmpty() && line.startsWith("shown " + watch.clickFirst.toUtf8()))
            splash = line.mid(line.lastIndexOf(' ') + 1).toLongLong();
    }
    const auto failed = [&](const QString &what) {
        std::fprintf(stderr, "%s %s\n--- its output:\n%s--- its errors:\n%s\n", qPrintable(program),
                     qPrintable(what), out.constData(), p.readAllStandardError().constData());
        return false;
    };
    if (!ended)
        return failed(QStringLiteral("showed no %1 within a minute").arg(watch.expected));
    if (p.exitStatus() != QProcess::NormalExit)
        return failed(QStringLiteral("crashed"));
    if (p.exitCode() != 0)
        return failed(QStringLiteral("ended with status %1").arg(p.exitCode()));
    if (painted == 0 || !window.startsWith(watch.expected))
        return failed(QStringLiteral("ended without showing %1").arg(watch.expected));
    if (!loaded)
        return failed(QStringLiteral("showed %1 without having loaded %2").arg(watch.expected, watch.loaded));
    if (!watch.clickFirst.isEmpty() && splash == 0)
        return failed(QStringLiteral("showed %1 without %2 first").arg(watch.expected, watch.clickFirst));
    series->shown << (painted - start) / 1e6;
    if (splash) {
        series->splash << (splash - start) / 1e6;
        series->afterClick << (painted - splash) / 1e6;
    }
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
    Watch watch;
    Series series;
};

// One line per case, each against the peer's runs of the same rounds.
void report(const Case &c, const Series &b, int rounds)
{
    const Series &o = c.series;
    const double mo = median(o.shown), mb = median(b.shown);
    const double ratio = mb > 0 ? mo / mb : 0.0;
    const QString splash =
        o.splash.isEmpty()
            ? QString()
            : QString::asprintf(" (the splash shown and clicked at %.1f ms; from the click to the list median %.1f ms, "
                                "spread %s ms%s)",
                                median(o.splash), median(o.afterClick), qPrintable(spread(o.afterClick)),
                                bench::judge(median(o.afterClick), "<", kClickGoalMs, " ms").c_str());
    std::printf("%sstartup, %s: vorna-scribe (%s) median %.1f ms (spread %s ms)%s, bare Qt Widgets to its first "
                "window median %.1f ms (spread %s ms), ratio of the medians %.2f%s; %d rounds, both whole "
                "processes; peak memory (VmHWM) %.0f / %.0f kB; shared libraries %d / %d\n",
                bench::quickPrefix(), c.what, qPrintable(o.window), mo, qPrintable(spread(o.shown)),
                qPrintable(splash), mb, qPrintable(spread(b.shown)), ratio, bench::judge(ratio, "<=", kGoal).c_str(),
                rounds, median(o.hwm), median(b.hwm), o.libraries, b.libraries);
}

// Every round runs each case and the peer once, in an order that turns
// round by round (so each goes first as often as the others): the cases
// meet the same load as the peer's runs they are divided by, and a load
// that changes during the benchmark changes both sides of every ratio.
bool compare(QList<Case> &cases, const QString &peer, int rounds)
{
    const Watch baseline{QStringLiteral("baseline"), QString(), QString()};
    Series b;
    // One unmeasured run of each fills the file cache.
    for (Case &c : cases)
        if (!runOnce(c.program, c.watch, &c.series))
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
                               : !runOnce(cases[which].program, cases[which].watch, &cases[which].series))
                return false;
        }
    }
    for (const Case &c : cases)
        report(c, b, rounds);
    std::fflush(stdout);
    return true;
}

// The program placed in a folder of its own as a user has it: the
// executable, its plugins and its resources folder, without the settings and
// connection data of any earlier run of the build's copy.
bool place(const QString &folder)
{
    if (!QFile::copy(kBin + "/vorna-scribe", folder + "/vorna-scribe")
        || !QFile::setPermissions(folder + "/vorna-scribe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !copyTree(kBin + "/plugins", folder + "/plugins") || !copyTree(kBin + "/resources", folder + "/resources"))
        return false;
    for (const char *file : {"appdata.db", "settings.txt", "rubriky.txt"})
        QFile::remove(folder + "/resources/settings/" + file);
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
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
    }
    // Set up: the account and the articles folder beside the program (empty),
    // and the site's connection data.
    QString error;
    if (!QDir(setUp.path()).mkpath("articles")
        || !writeFile(setUp.filePath("resources/settings/settings.txt"),
                      "Jana\njana\n0123456789abcdef0123456789abcdef\n\nsk\nsk\n0\n400\n")) {
        std::fprintf(stderr, "cannot write the settings in %s\n", qPrintable(setUp.path()));
        return 1;
    }
    if (!AppDataWriter::writeConnectionData(setUp.filePath("resources/settings/appdata.db"),
                                            "https://jana.vorna.example/galeria/", "ftpuser", "ftppass",
                                            ServiceValues::defaults(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QList<Case> cases{
        {"first run, to the first window shown", firstRun.filePath("vorna-scribe"),
         Watch{QStringLiteral("zerosplash"), QString(), QString()}, {}},
        {"set up, to the articles list shown (the splash clicked as soon as it has painted, the connection data "
         "read and checked)",
         setUp.filePath("vorna-scribe"),
         Watch{QStringLiteral("articleslist_window"), QStringLiteral("zerosplash"), QStringLiteral("vorna_appdata")},
         {}}};
    return compare(cases, peer, rounds) ? 0 : 1;
}
