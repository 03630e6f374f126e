// Uploads a 200 KB file and twenty 2 KB files to a local vsftpd over explicit
// TLS, and downloads an 8 MiB file, with the client and with curl, in five
// alternating rounds, and prints the medians, how close the paced upload
// comes to its cap and what each file costs beyond the pacing.
//
// Needs root (the vsftpd peer creates a local user): build/bench-bin/bench_ftp
// --quick: small files, one round, no goal judged; with VORNA_FTP_PEER naming
// a running peer's peer.ini (the test suite's fixture) that peer is used.
#include "appfolder.h"
#include "ftp_functions.h"
#include "ftpstatuswindow.h"
#include "socket_command.h"

#include "../common/rounds.h"
#include "../common/verdict.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// A status window that only records times, in nanoseconds from its own clock. Each time field
// stays -1 until its event happens, so the clock must be started before the job begins, as runOurs
// does. firstStatus and firstBytes keep the first event only, while lastFullBytes is overwritten
// at each completed transfer, so it ends as the time of the last one.
struct Timing : QObject, FtpStatusWindow {
    QElapsedTimer clock;
    qint64 firstStatus = -1;
    qint64 firstBytes = -1;
    qint64 lastFullBytes = -1;
    int allSent = 0;
    void ftpStatusText(const QString &) override
    {
        if (firstStatus < 0)
            firstStatus = clock.nsecsElapsed();
    }
    void ftpProgressStep() override { }
    void ftpByteCount(qint64 sent, qint64 total) override
    {
        if (firstBytes < 0)
            firstBytes = clock.nsecsElapsed();
        if (sent == total)
            lastFullBytes = clock.nsecsElapsed();
    }
    void ftpAllSent() override { ++allSent; }
};

QString peerScript()
{
    return QStringLiteral(VORNA_SOURCE_DIR "/tests/ftp/vsftpd_peer.py");
}

// Fills the file with bytes from bounded(256), that is 0 to 255. The process stops via qFatal if
// the file cannot be opened or the write comes up short.
void writeRandom(const QString &path, int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != bytes)
        qFatal("cannot write %s", qPrintable(path));
}

// Reads a line such as "VmHWM:   51234 kB", takes the first word after the label and returns
// 51234. Returns 0 if the file cannot be read or has no such line.
long vmHwmKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : f.readAll().split('\n')) {
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// mkpath creates any missing parents, but only the named path itself is handed to the peer's user.
// This is why the caller lists every level it needs writable. If the user is unknown, the chown is
// skipped without a warning.
void mkdirFor(const QString &path, const QString &user)
{
    QDir().mkpath(path);
    const passwd *pw = getpwnam(user.toLocal8Bit().constData());
    if (pw && ::chown(path.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0)
        qWarning("chown failed");
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = bench::takeQuick(argc, argv);
    // The launcher is forked here, before the QApplication exists, so that curl runs started
    // through it later report their own peak memory and not this process's (see the comment at the
    // curl runner).
    bench::startLauncher();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // The same TLS settings on both sides: TLS 1.2, as curl needs it here
        // (below); the program's configuration starts from Qt's default.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2);
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    // Holds the test files, the app folder and a self-started peer's state. It is removed when
    // main returns.
    QTemporaryDir tmp;
    // the test suite's peer, or one of our own
    QString peerIni = qEnvironmentVariable("VORNA_FTP_PEER");
    QString state;
    // A non-empty state marks a peer started here, and only such a peer is stopped at the end.
    if (peerIni.isEmpty()) {
        state = tmp.path() + QStringLiteral("/peer");
        if (QProcess::execute(QStringLiteral("python3"), {peerScript(), QStringLiteral("start"), state}) != 0) {
            std::fprintf(stderr, "bench_ftp: the vsftpd peer did not start (run as root)\n");
            return 1;
        }
        peerIni = state + QStringLiteral("/peer.ini");
    } else if (!QFile::exists(peerIni)) {
        std::fprintf(stderr, "bench_ftp: the vsftpd peer is not running (no %s)\n", qPrintable(peerIni));
        return 1;
    }
    // A missing port reads as 0, and a missing host falls back to 127.0.0.1.
    QSettings ini(peerIni, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("peer"));
    const QString host = ini.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")).toString();
    const quint16 port = quint16(ini.value(QStringLiteral("port")).toUInt());
    const QString user = ini.value(QStringLiteral("user")).toString();
    const QString password = ini.value(QStringLiteral("password")).toString();
    const QString home = ini.value(QStringLiteral("home")).toString();
    const QString ca = ini.value(QStringLiteral("ca")).toString();
    // the peer's private authority, trusted the way a user trusts one: named in service.ini
    {
        const QString settings = tmp.path() + QStringLiteral("/app/resources/settings");
        QDir().mkpath(settings);
        QFile f(settings + QStringLiteral("/service.ini"));
        if (!f.open(QIODevice::WriteOnly) || f.write("[tls]\nca_file = " + ca.toUtf8() + "\n") <= 0) {
            std::fprintf(stderr, "bench_ftp: cannot write service.ini\n");
            return 1;
        }
        f.close();
        // The app folder is set only after service.ini exists inside it, so the client finds the
        // CA entry there.
        Platform::setAppFolder(tmp.path() + QStringLiteral("/app"));
    }
    // Parents come before children so that each level exists and is owned by the FTP user, who
    // must write into it.
    for (const char *sub : {"ours", "ours/articles", "ours/articles/files", "curl"})
        mkdirFor(home + QLatin1Char('/') + QLatin1String(sub), user);

    // The check at the end expects these files stored under ours/articles/files as
    // articlefiles_1_0.zip and articlefiles_1_<k>.pdf.
    const QString big = tmp.path() + QStringLiteral("/articlefiles.zip");
    const int bigBytes = quick ? 8 * 1024 : 200 * 1024;
    const int smallFiles = quick ? 3 : 20;
    writeRandom(big, bigBytes);
    QStringList small;
    for (int k = 1; k <= smallFiles; ++k) {
        small << tmp.path() + QStringLiteral("/articlefiles%1.pdf").arg(k);
        writeRandom(small.last(), 2048);
    }

    // Each run uses a fresh client and blocks in a nested event loop until finished. It returns
    // the nanoseconds from the start of t's clock, which covers connecting and login, so t's
    // timestamps share the same origin. It returns -1 if the start is refused or the outcome is
    // not AllSent.
    const auto runOurs = [&](const QStringList &files, Timing &t) {
        socket_command client;
        FtpUploadJob job;
        job.cs_adresa = host;
        job.cs_port = port;
        job.cs_user = user;
        job.cs_password = password;
        job.cs_directory = QStringLiteral("ours/");
        job.v_localfiles = files;
        job.sel_clanok_remno = 1;
        job.statusokno = &t;
        QEventLoop loop;
        QObject::connect(&client, &socket_command::finished, &loop, &QEventLoop::quit);
        t.clock.start();
        if (!client.start(job))
            return qint64(-1);
        loop.exec();
        const qint64 total = t.clock.nsecsElapsed();
        if (client.outcome() != socket_command::Outcome::AllSent) {
            std::fprintf(stderr, "bench_ftp: upload failed: %s\n", qPrintable(client.errorMessage()));
            return qint64(-1);
        }
        return total;
    };
    // curl as a whole process; its own peak memory from the kernel (wait4's
    // ru_maxrss of a child started by the small launcher forked at the start:
    // a child of this process would report this process's size)
    struct CurlRun {
        qint64 ns = -1;
        long maxRssKb = 0;
    };
    // Returns ns = -1 when the child fails, which addCurl turns into a failed run.
    const auto runCurlArgs = [&](const QStringList &args) {
        bench::Argv argv{"curl"};
        for (const QString &a : args)
            argv.push_back(a.toStdString());
        const bench::Run run = bench::runChild(argv);
        CurlRun r;
        if (!run.ok) {
            std::fprintf(stderr, "bench_ftp: curl failed\n");
            return r;
        }
        r.ns = qint64(run.seconds * 1e9);
        r.maxRssKb = run.peakKb;
        return r;
    };
    // curl resumes TLS 1.3 sessions on one data connection only; vsftpd
    // refuses its later ones (522), so it runs with TLS 1.2, and so does ours
    // (see main)
    const QStringList curlTls = {QStringLiteral("-sS"), QStringLiteral("--ssl-reqd"),      QStringLiteral("--tls-max"),
                                 QStringLiteral("1.2"), QStringLiteral("--cacert"),        ca,
                                 QStringLiteral("-u"),  user + QLatin1Char(':') + password};
    // Several files go to curl as one brace glob, e.g. "{/t/a1.pdf,/t/a2.pdf}", so one curl
    // process uploads them all. The URL ends in '/', so curl keeps each local file name.
    const auto runCurl = [&](const QStringList &files) {
        const QString set =
            files.size() == 1 ? files.first() : QStringLiteral("{") + files.join(QLatin1Char(',')) + QLatin1Char('}');
        return runCurlArgs(
            curlTls + QStringList{QStringLiteral("-T"), set, QStringLiteral("ftp://%1:%2/curl/").arg(host).arg(port)});
    };

    // the download: an 8 MiB file, unpaced on both sides
    const int downloadBytes = quick ? 256 * 1024 : 8 * 1024 * 1024;
    mkdirFor(home + QStringLiteral("/dl"), user);
    writeRandom(home + QStringLiteral("/dl/big.bin"), downloadBytes);
    const QString oursOut = tmp.path() + QStringLiteral("/ours.bin");
    const QString curlOut = tmp.path() + QStringLiteral("/curl.bin");
    // Uses the same login fields as an upload but no local files. It succeeds only with
    // Outcome::Done, not AllSent, and times itself because no status window is attached.
    const auto runOursDownload = [&]() {
        socket_command client;
        FtpUploadJob job;
        job.cs_adresa = host;
        job.cs_port = port;
        job.cs_user = user;
        job.cs_password = password;
        job.cs_directory = QStringLiteral("dl/");
        QEventLoop loop;
        QObject::connect(&client, &socket_command::finished, &loop, &QEventLoop::quit);
        QElapsedTimer c;
        c.start();
        if (!client.downloadRemote(job, QStringLiteral("big.bin"), oursOut))
            return qint64(-1);
        loop.exec();
        if (client.outcome() != socket_command::Outcome::Done) {
            std::fprintf(stderr, "bench_ftp: download failed: %s\n", qPrintable(client.errorMessage()));
            return qint64(-1);
        }
        return c.nsecsElapsed();
    };

    const int kRounds = quick ? 1 : 5;
    QList<double> oursBig, curlBig, oursSmall, curlSmall, oursDl, curlDl, rates, beyond;
    long curlPeakKb = 0;
    bool failed = false;
    // The failure is recorded, and the peak is the largest ru_maxrss over every curl run of every
    // kind.
    const auto addCurl = [&](QList<double> &to, const CurlRun &r) {
        failed |= r.ns < 0;
        to << r.ns / 1e9;
        curlPeakKb = std::max(curlPeakKb, r.maxRssKb);
    };
    for (int round = 0; round < kRounds; ++round) {
        // Round 0 runs ours first and round 1 runs curl first, and so on, so neither side always
        // goes first.
        const bool curlFirst = round % 2 == 1; // the peer goes first in alternate rounds
        // the large file
        Timing tb;
        if (curlFirst)
            addCurl(curlBig, runCurl({big}));
        const qint64 ob = runOurs({big}, tb);
        failed |= ob < 0;
        oursBig << ob / 1e9;
        if (!curlFirst)
            addCurl(curlBig, runCurl({big}));
        // the paced part: from the first piece to the last one, plus the slot
        // of the last piece (n pieces occupy n pacing slots)
        const double sendSeconds =
            (tb.lastFullBytes - tb.firstBytes) / 1e9 + ftp_functions::kUploadPieceInterval.count() / 1000.0;
        // The max keeps the division finite if the send time comes out zero or negative.
        rates << bigBytes / std::max(sendSeconds, 1e-9);
        // twenty small files
        Timing ts;
        if (curlFirst)
            addCurl(curlSmall, runCurl(small));
        const qint64 os = runOurs(small, ts);
        failed |= os < 0;
        oursSmall << os / 1e9;
        if (!curlFirst)
            addCurl(curlSmall, runCurl(small));
        // Ceiling division for the number of pieces in a 2048-byte file. With 1024-byte pieces,
        // (2048 + 1023) / 1024 = 2; with 1500-byte pieces it is also 2.
        const qint64 pieces = (2048 + ftp_functions::kUploadPieceBytes - 1) / ftp_functions::kUploadPieceBytes;
        // A file of n pieces waits n - 1 intervals between them. The result is in milliseconds.
        const double pacingPerFile = (pieces - 1) * double(ftp_functions::kUploadPieceInterval.count()); // ms
        // Time is counted from the first status text, not from the clock start, so setup before it
        // is excluded. Example: os = 3.0e9 ns, firstStatus = 0.2e9 ns and 20 files give 2800 ms /
        // 20 = 140 ms per file; with 100 ms of pacing, 40 ms remain.
        beyond << (os - ts.firstStatus) / 1e6 / smallFiles - pacingPerFile;
        // the download
        const auto curlDownload = [&] {
            // Each round's curl download writes a new file, not one left from the previous round.
            QFile::remove(curlOut);
            addCurl(curlDl, runCurlArgs(curlTls
                                        + QStringList{QStringLiteral("-o"), curlOut,
                                                      QStringLiteral("ftp://%1:%2/dl/big.bin").arg(host).arg(port)}));
        };
        if (curlFirst)
            curlDownload();
        const qint64 od = runOursDownload();
        failed |= od < 0;
        oursDl << od / 1e9;
        if (!curlFirst)
            curlDownload();
    }

    // Takes the list by value, so sorting leaves the caller's order intact. An even count averages
    // the two middle values: [1, 3, 2, 4] gives (2 + 3) / 2 = 2.5.
    const auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
    };
    // spread: (max - min) / median, in percent
    const auto spread = [&median](const QList<double> &v) {
        // Example: [1.0, 1.2, 1.1] has median 1.1, so the spread is 100 × 0.2 / 1.1 ≈ 18.2%.
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return 100.0 * (*hi - *lo) / std::max(median(v), 1e-12);
    };
    const auto line = [&](const char *what, const QList<double> &ours, const QList<double> &peer,
                          const QString &extra) {
        std::printf("%sftp %s: ours median %.3f s, curl median %.3f s, ratio %.2f, spread ours %.1f%% curl %.1f%% "
                    "(%d alternating rounds)%s\n",
                    bench::quickPrefix(), what, median(ours), median(peer), median(ours) / std::max(median(peer), 1e-12), spread(ours),
                    spread(peer), kRounds, qPrintable(extra));
    };
    // The cap is bytes per piece over the interval in ms, times 1000 for per second. For example,
    // 1024 B every 10 ms gives 102400 B/s.
    const double cap = 1000.0 * ftp_functions::kUploadPieceBytes / ftp_functions::kUploadPieceInterval.count();
    // The goal is a median data rate of at least 95% of the cap.
    line("200 KB file, paced upload", oursBig, curlBig,
         QStringLiteral("; data rate %1 B/s = %2% of the %3 B/s cap%4")
             .arg(median(rates), 0, 'f', 0)
             .arg(100.0 * median(rates) / cap, 0, 'f', 1)
             .arg(cap, 0, 'f', 0)
             .arg(QString::fromStdString(bench::judge(100.0 * median(rates) / cap, ">=", 95, "%"))));
    // The goal is under 50 ms per small file beyond the pacing.
    line("20 x 2 KB files, paced upload", oursSmall, curlSmall,
         QStringLiteral("; %1 ms per file beyond the pacing%2")
             .arg(median(beyond), 0, 'f', 1)
             .arg(QString::fromStdString(bench::judge(median(beyond), "<", 50, " ms"))));
    line("8 MiB download", oursDl, curlDl, QString());
    // Our figure includes the whole Qt process, while curl's is the largest peak of any single
    // run.
    std::printf("ftp peak memory: ours %.1f MB (VmHWM of the whole Qt process), curl %.1f MB (ru_maxrss of its "
                "largest run)\n",
                vmHwmKb() / 1024.0, curlPeakKb / 1024.0);
    std::fflush(stdout);

    // every stored and downloaded file is identical to its source
    int bad = 0;
    // cmp exits non-zero on any difference or missing file, adding 1 to bad. Only our uploads and
    // our download are compared.
    bad += QProcess::execute(QStringLiteral("cmp"),
                             {big, home + QStringLiteral("/ours/articles/files/articlefiles_1_0.zip")})
           != 0;
    for (int k = 1; k <= smallFiles; ++k)
        bad += QProcess::execute(QStringLiteral("cmp"),
                                 {small.at(k - 1),
                                  home + QStringLiteral("/ours/articles/files/articlefiles_1_%1.pdf").arg(k)})
               != 0;
    bad += QProcess::execute(QStringLiteral("cmp"), {home + QStringLiteral("/dl/big.bin"), oursOut}) != 0;
    // Only a peer started by this process is stopped; one named by VORNA_FTP_PEER keeps running.
    if (!state.isEmpty())
        QProcess::execute(QStringLiteral("python3"), {peerScript(), QStringLiteral("stop"), state});
    // The program exits with 1 if any file differs or any run of either side failed.
    if (bad || failed) {
        std::fprintf(stderr, "bench_ftp: %d files differ%s\n", bad, failed ? ", a run failed" : "");
        return 1;
    }
    return 0;
}
