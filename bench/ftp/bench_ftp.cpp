// Uploads a 200 KB file and twenty 2 KB files to a local vsftpd over explicit
// TLS, with the paced client and with curl, and prints how close the client
// comes to its pacing cap and what each file costs beyond the pacing.
//
// Needs root (the vsftpd peer creates a local user): build/bench-bin/bench_ftp
#include "appfolder.h"
#include "ftp_functions.h"
#include "ftpstatuswindow.h"
#include "socket_command.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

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

void writeRandom(const QString &path, int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != bytes)
        qFatal("cannot write %s", qPrintable(path));
}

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString state = tmp.path() + QStringLiteral("/peer");
    if (QProcess::execute(QStringLiteral("python3"), {peerScript(), QStringLiteral("start"), state}) != 0) {
        std::fprintf(stderr, "bench_ftp: the vsftpd peer did not start (run as root)\n");
        return 1;
    }
    QSettings ini(state + QStringLiteral("/peer.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("peer"));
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
        Platform::setAppFolder(tmp.path() + QStringLiteral("/app"));
    }
    for (const char *sub : {"ours", "ours/articles", "ours/articles/files", "curl"})
        mkdirFor(home + QLatin1Char('/') + QLatin1String(sub), user);

    const QString big = tmp.path() + QStringLiteral("/articlefiles.zip");
    writeRandom(big, 200 * 1024);
    QStringList small;
    for (int k = 1; k <= 20; ++k) {
        small << tmp.path() + QStringLiteral("/articlefiles%1.pdf").arg(k);
        writeRandom(small.last(), 2048);
    }

    const auto runOurs = [&](const QStringList &files, Timing &t) {
        socket_command client;
        FtpUploadJob job;
        job.cs_adresa = QStringLiteral("127.0.0.1");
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
    const auto runCurl = [&](const QStringList &files) {
        QString set =
            files.size() == 1 ? files.first() : QStringLiteral("{") + files.join(QLatin1Char(',')) + QLatin1Char('}');
        QElapsedTimer c;
        c.start();
        const int rc =
            QProcess::execute(QStringLiteral("curl"),
                              // curl resumes TLS 1.3 sessions on one data connection only;
                              // vsftpd refuses its later ones (522), so it runs with TLS 1.2
                              {QStringLiteral("-sS"), QStringLiteral("--ssl-reqd"), QStringLiteral("--tls-max"),
                               QStringLiteral("1.2"), QStringLiteral("--cacert"), ca, QStringLiteral("-u"),
                               user + QLatin1Char(':') + password, QStringLiteral("-T"), set,
                               QStringLiteral("ftp://127.0.0.1:%1/curl/").arg(port)});
        if (rc != 0)
            std::fprintf(stderr, "bench_ftp: curl failed (%d)\n", rc);
        return rc == 0 ? c.nsecsElapsed() : qint64(-1);
    };

    // the large file
    Timing tb;
    const qint64 oursBig = runOurs({big}, tb);
    const qint64 curlBig = runCurl({big});
    // the paced part: from the first piece to the last one, plus the slot of
    // the last piece (n pieces occupy n pacing slots)
    const double sendSeconds =
        (tb.lastFullBytes - tb.firstBytes) / 1e9 + ftp_functions::kUploadPieceInterval.count() / 1000.0;
    const double rate = 200 * 1024 / std::max(sendSeconds, 1e-9);
    const double cap = 1000.0 * ftp_functions::kUploadPieceBytes / ftp_functions::kUploadPieceInterval.count();
    std::fflush(stdout);
    std::printf("ftp 200 KB file: ours %.2f s (data %.2f s, %.0f B/s = %.1f%% of the %.0f B/s cap, goal >= 95%%), "
                "curl %.2f s, ratio %.1f\n",
                oursBig / 1e9, sendSeconds, rate, 100.0 * rate / cap, cap, curlBig / 1e9,
                double(oursBig) / std::max<qint64>(curlBig, 1));

    std::fflush(stdout);
    // twenty small files
    Timing ts;
    const qint64 oursSmall = runOurs(small, ts);
    const qint64 curlSmall = runCurl(small);
    const qint64 pieces = (2048 + ftp_functions::kUploadPieceBytes - 1) / ftp_functions::kUploadPieceBytes;
    const double pacingPerFile = (pieces - 1) * double(ftp_functions::kUploadPieceInterval.count()); // ms
    const double perFile = (oursSmall - ts.firstStatus) / 1e6 / 20.0;
    std::printf("ftp 20 x 2 KB files: ours %.2f s (%.1f ms per file, %.1f ms beyond the pacing, goal < 50 ms), "
                "curl %.2f s, ratio %.1f\n",
                oursSmall / 1e9, perFile, perFile - pacingPerFile, curlSmall / 1e9,
                double(oursSmall) / std::max<qint64>(curlSmall, 1));

    std::fflush(stdout);
    // every stored file is identical to its source
    int bad = 0;
    bad += QProcess::execute(QStringLiteral("cmp"),
                             {big, home + QStringLiteral("/ours/articles/files/articlefiles_1_0.zip")})
           != 0;
    for (int k = 1; k <= 20; ++k)
        bad += QProcess::execute(QStringLiteral("cmp"),
                                 {small.at(k - 1),
                                  home + QStringLiteral("/ours/articles/files/articlefiles_1_%1.pdf").arg(k)})
               != 0;
    QProcess::execute(QStringLiteral("python3"), {peerScript(), QStringLiteral("stop"), state});
    if (bad || oursBig < 0 || oursSmall < 0) {
        std::fprintf(stderr, "bench_ftp: %d stored files differ\n", bad);
        return 1;
    }
    return 0;
}
