// Publishes one article (two 1 MB languages, an intro picture, four pictures
// with large copies, an archive made by the program's own archive library)
// from the upload page's OK to the finished state, against the fake web
// content server and a vsftpd, and does the same work with curl: the ticket
// and publish bodies our run posted, replayed with --data-binary, and the
// same files stored by curl -T (with SITE CHMOD 644 after each, as ours) on
// the same server, with the same TLS settings: TLS 1.2 on both sides. (Ours
// would take TLS 1.3 with this vsftpd; curl carries a TLS 1.3 session over to
// one data connection only, and vsftpd, which wants every data connection to
// resume the control connection's session, refuses its later ones (522). At
// 1.3 curl would need a login and a process per file, which is not the same
// work; so this benchmark sets Qt's default TLS configuration, which the
// program's own starts from, to TLS 1.2.) Rounds alternate, curl first in every
// other one. Prints our whole time and curl's, their ratio and spreads, the
// pacing floor (100 ms between 2048-byte pieces of a file) and our time
// beyond it against curl's (the figure with a goal).
//
// Needs root (the vsftpd peer creates a local user):
// build/bench-bin/bench_publish [rounds]   (default 5, at least 5)
// --quick: small files, one round, no goal judged; with VORNA_FTP_PEER naming
// a running peer's peer.ini (the test suite's fixture) that peer is used.
#include "../common/measures.h"
#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "fakewebcontentserver.h"
#include "ftp_functions.h"
#include "ftpuploadjob.h"
#include "texthelpers.h"
#include "uploadqueue.h"
#include "stiahniclanok.h"
#include "transferhost.h"
#include "transfertexts.h"
#include "zipfiles.h"
#include "ziparchive.h"

#include "quick.h"
#include "verdict.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kLogin = QStringLiteral("jana");
const QString kTicketTag = QStringLiteral("ea25c55");
constexpr int kNumber = 913;
const QString kBase = QStringLiteral("benchpub913/");
// The program reaches the site's FTP server on port 21 of the site's host:
// the peer and the fake site share a loopback address of their own.
const QString kFtpAddress = QStringLiteral("127.0.0.6");

struct NoHost : TransferHost {
    void refreshArticles() override { }
    void fillOnlineList(QTreeWidget *) override { }
    int articleRowCount() override { return 0; }
    QString articleRowRecord(int) override { return QString(); }
};

QString peerScript()
{
    return QStringLiteral(VORNA_SOURCE_DIR "/tests/ftp/vsftpd_peer.py");
}

QString g_peerState;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "bench_publish: %s\n", qPrintable(why));
    if (!g_peerState.isEmpty())
        QProcess::execute(QStringLiteral("python3"), {peerScript(), QStringLiteral("stop"), g_peerState});
    std::exit(1);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        die(QStringLiteral("cannot write ") + path);
}

QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A page as the program writes it, with a body of about bodyBytes of text.
QByteArray page(const QString &title, int bodyBytes)
{
    QString body;
    const QString paragraph = QStringLiteral("<p>Obsah clanku, riadok s diakritikou: \u010di\u0161tota, \u00e1no. "
                                             "Text &amp; znaky + = \"x\".</p>\n");
    while (body.toUtf8().size() < bodyBytes)
        body += paragraph.repeated(64);
    body += QStringLiteral("<img src='PIC/PIC1.jpg' align='left' alt='picture' class='img_left' />");
    return QString(QStringLiteral("<html><!--tit//-->") + title
                   + QStringLiteral(
                       "<!--tit//--><!--r1//--> Sport <!--r1//--><!--r2//-->Futbal<!--r2//-->"
                       "<!--au//-->Autor<!--au//--><!--da//-->5.3.2009 14:07:00<!--da//--><!--ddea//--><!--ddea//-->"
                       "<!--intro//--><!-- Uvod //--><!--intro//--><!--keywords//-->a, b<!--keywords//-->"
                       "<!-- partwitharticle //-->")
                   + body + QStringLiteral("<!-- partwitharticle //--></html>"))
        .toUtf8();
}

// Runs a program while this process's event loop goes on (the fake server
// lives in it); true when it ended with status 0.
bool runAsync(const QString &program, const QStringList &args, qint64 *nanoseconds)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    loop.exec();
    *nanoseconds = clock.nsecsElapsed();
    if (p.state() != QProcess::NotRunning)
        p.waitForFinished();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = bench::takeQuick(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    {
        // TLS 1.2 for ours as for curl (see the top of the file)
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2);
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    QTemporaryDir tmp;
    if (!tmp.isValid())
        die(QStringLiteral("no temporary folder"));

    // vsftpd without a file size cap on port 21: the test suite's, or one of our own
    QString peerIni = qEnvironmentVariable("VORNA_FTP_PEER");
    QString state;
    if (peerIni.isEmpty()) {
        state = tmp.filePath(QStringLiteral("peer"));
        if (QProcess::execute(QStringLiteral("python3"),
                              {peerScript(), QStringLiteral("start"), state, QStringLiteral("--port"), QStringLiteral("21"),
                               QStringLiteral("--address"), kFtpAddress, QStringLiteral("--pasv"),
                               QStringLiteral("47450-47499")})
            != 0)
            die(QStringLiteral("the vsftpd peer did not start (run as root)"));
        g_peerState = state;
        peerIni = state + QStringLiteral("/peer.ini");
    } else if (!QFile::exists(peerIni)) {
        die(QStringLiteral("the vsftpd peer is not running (no ") + peerIni + QStringLiteral(")"));
    }
    QSettings ini(peerIni, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("peer"));
    const QString ftpAddress = ini.value(QStringLiteral("host"), kFtpAddress).toString();
    const quint16 ftpPort = quint16(ini.value(QStringLiteral("port")).toUInt());
    const QString ftpUser = ini.value(QStringLiteral("user")).toString();
    const QString ftpPassword = ini.value(QStringLiteral("password")).toString();
    const QString home = ini.value(QStringLiteral("home")).toString();
    const QString ca = ini.value(QStringLiteral("ca")).toString();
    const QList<QSslCertificate> caCertificates = QSslCertificate::fromPath(ca);
    const passwd *pw = getpwnam(ftpUser.toLocal8Bit().constData());
    if (!pw || caCertificates.isEmpty())
        die(QStringLiteral("the vsftpd peer's user or authority is missing"));
    for (const char *sub : {"", "articles", "articles/photos", "articles/uphotos", "articles/files"}) {
        const QString dir = home + QLatin1Char('/') + kBase + QLatin1String(sub);
        QDir().mkpath(dir);
        if (::chown(dir.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0)
            die(QStringLiteral("cannot hand ") + dir + QStringLiteral(" to the FTP user"));
    }

    // The program's folder and settings
    // the peer's private authority, trusted the way a user trusts one
    writeFile(tmp.filePath(QStringLiteral("app/resources/settings/service.ini")),
              "[vendor]\ndomain = " + ftpAddress.toUtf8() + "\n[tls]\nca_file = " + ca.toUtf8() + "\n");
    Platform::setAppFolder(tmp.filePath(QStringLiteral("app")));
    App app;
    NoHost host;
    stiahniclanok::setHostProvider([&host] { return &host; });

    FakeWebContentServer server;
    if (!server.listen(ftpAddress))
        die(QStringLiteral("the fake web content server did not start"));
    server.setEndpointPath(QStringLiteral("/x/") + kBase + QStringLiteral("vorna/server.php"));
    const QString digest = QString::fromLatin1(QCryptographicHash::hash("heslo", QCryptographicHash::Md5).toHex());
    server.setAccount(kLogin, digest, QStringLiteral("Jana Kovac"));
    App &a = App::instance();
    a.xs_login = kLogin;
    a.xs_heslo = digest;
    a.xs_fullname = QStringLiteral("Jana Kovac");
    a.xs_adresa = server.endpointUrl().toString();
    a.xs_clankyroot = tmp.filePath(QStringLiteral("articles"));
    a.xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en")};
    a.xs_usertype = 0;
    a.xs_priloha_kb = 100000;
    a.xs_bezgoril = false;
    a.xs_fmeno = ftpUser;
    a.xs_fheslo = ftpPassword;
    // What the window hands the FTP client: the queue of the article folder
    // and the base folder of the site address.
    FtpUploadJob seenJob;
    seenJob.cs_directory = ModulF::baseadresa(a.xs_adresa, 2);

    // The article: two languages of about 1 MB, an intro picture, four
    // pictures with large copies and an archive of two attachments (64 KB in
    // all), made as the editor makes it. The quick run takes small files.
    const int pageBytes = quick ? 16 * 1024 : 1 << 20;
    const int picBytes = quick ? 2 * 1024 : 8 * 1024;
    const int bigBytes = quick ? 4 * 1024 : 32 * 1024;
    const int attachmentBytes = quick ? 1024 : 32 * 1024;
    const QString folder = tmp.filePath(QStringLiteral("articles/clanok"));
    writeFile(folder + QStringLiteral("/id.txt"), QByteArray::number(kNumber) + "\n");
    writeFile(folder + QStringLiteral("/preview-sk.html"), page(QStringLiteral("Nadpis + \"A\""), pageBytes));
    writeFile(folder + QStringLiteral("/preview-en.html"), page(QStringLiteral("Title & B"), pageBytes));
    writeFile(folder + QStringLiteral("/PIC/upic.jpg"), randomBytes(picBytes));
    for (int k = 1; k <= 4; ++k) {
        writeFile(folder + QStringLiteral("/PIC/PIC%1.jpg").arg(k), randomBytes(picBytes));
        writeFile(folder + QStringLiteral("/PIC/PIC%1_big.jpg").arg(k), randomBytes(bigBytes));
    }
    {
        const QString zip = folder + QStringLiteral("/files/articlefiles.zip");
        QDir().mkpath(QFileInfo(zip).absolutePath());
        const QString attachments = tmp.filePath(QStringLiteral("attachments"));
        writeFile(attachments + QStringLiteral("/report.pdf"), randomBytes(attachmentBytes));
        writeFile(attachments + QStringLiteral("/table.xls"), randomBytes(attachmentBytes));
        try {
            const auto archive = ZipFiles::createAsZipArchive(zip);
            archive->addChild(attachments + QStringLiteral("/report.pdf"));
            archive->addChild(attachments + QStringLiteral("/table.xls"));
        } catch (...) {
            die(QStringLiteral("the archive could not be made"));
        }
        QString why;
        if (!ZipFiles::checkArchive(zip, &why))
            die(QStringLiteral("the archive does not pass the upload's check: ") + why);
    }

    const auto script = [&] {
        server.enqueue(
            server.reply(kTicketTag, QStringLiteral("0"), QStringLiteral("T") + QString(60, QLatin1Char('k'))));
        server.enqueue(
            server.reply(QStringLiteral("in_get_posliupdateclanku"), QStringLiteral("0"), QStringLiteral("OK")));
    };

    const int rounds = quick ? 1 : (argc > 1 ? std::max(5, atoi(argv[1])) : 5);
    QList<double> oursTimes, beyondTimes, curlTimes;
    qint64 bytes = 0;
    double floorSeconds = 0;
    Dialogs::ScriptedResponder dialogs;
    // what our last run posted and stored, for curl to do the same
    QList<WebRequest> posts;
    QStringList remotes;

    const auto runOurs = [&](int round) {
        server.clearLog();
        script();
        stiahniclanok::openUploadPage(folder, kNumber);
        stiahniclanok *w = stiahniclanok::existing();
        if (!w)
            die(QStringLiteral("the upload page did not open"));
        w->upload_onlytext->setChecked(false);
        qint64 textsDone = -1;
        QElapsedTimer clock;
        const QMetaObject::Connection seen =
            QObject::connect(&server, &FakeWebContentServer::requestReceived, &server, [&](const WebRequest &r) {
                if (textsDone < 0 && r.action() == QLatin1String("sa_set_posliupdateclanku"))
                    textsDone = clock.nsecsElapsed();
            });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (w->z4_status_dlul->text() == TransferTexts::vsetko_poslane() || !dialogs.texts().isEmpty()
                || !w->running() || clock.elapsed() > 300000)
                loop.quit();
        });
        poll.start(1);
        clock.start();
        w->b2_okbutt->click();
        loop.exec();
        const qint64 ours = clock.nsecsElapsed();
        poll.stop();
        QObject::disconnect(seen);
        if (w->z4_status_dlul->text() != TransferTexts::vsetko_poslane())
            die(QStringLiteral("the publish run did not finish: ") + w->z4_status_dlul->text() + QLatin1Char(' ')
                + dialogs.texts().join(QLatin1Char(' ')));
        if (!server.violations().isEmpty())
            die(QStringLiteral("the fake server saw: ") + server.violations().join(QLatin1Char('\n')));
        posts = server.endpointPosts();
        if (posts.size() != 2)
            die(QStringLiteral("expected a ticket and a publish request"));

        // the files our run stored, their remote names and the pacing floor
        remotes.clear();
        bytes = 0;
        floorSeconds = 0;
        seenJob.v_localfiles = ftp_queue::fromArticleFolder(folder);
        for (const QString &local : seenJob.v_localfiles) {
            const QString remote =
                seenJob.cs_directory + ftp_functions::remoteFileName(QFileInfo(local).fileName(), kNumber);
            if (readAll(home + QLatin1Char('/') + remote) != readAll(local))
                die(QStringLiteral("stored file differs: ") + remote);
            QFile::remove(home + QLatin1Char('/') + remote);
            remotes << remote;
            const qint64 size = QFileInfo(local).size();
            bytes += size;
            const qint64 pieces = (size + ftp_functions::kUploadPieceBytes - 1) / ftp_functions::kUploadPieceBytes;
            floorSeconds += std::max<qint64>(0, pieces - 1) * ftp_functions::kUploadPieceInterval.count() / 1000.0;
        }
        if (remotes.size() != 10 || !remotes.last().endsWith(QLatin1String(".zip")))
            die(QStringLiteral("expected ten files in the queue, the archive last, got %1").arg(remotes.size()));
        w->closeWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double oursS = ours / 1e9;
        std::fprintf(stderr, "round %d: ours %.3f s (publish request received after %.3f s, %.3f s beyond the floor)\n",
                     round, oursS, textsDone / 1e9, oursS - floorSeconds);
        oursTimes << oursS;
        beyondTimes << oursS - floorSeconds;
    };

    // curl: the same bodies, the same files, the same TLS settings
    const auto runCurl = [&](int round) {
        writeFile(tmp.filePath(QStringLiteral("ticket.body")), posts[0].body);
        writeFile(tmp.filePath(QStringLiteral("publish.body")), posts[1].body);
        server.clearLog();
        script();
        const QString endpoint = server.endpointUrl().toString();
        const QStringList postArgs{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                   QStringLiteral("-H"),
                                   QStringLiteral("Content-Type: application/x-www-form-urlencoded"),
                                   // no "Expect: 100-continue" wait before a large body (ours sends at once)
                                   QStringLiteral("-H"), QStringLiteral("Expect:")};
        QStringList httpArgs = postArgs;
        httpArgs << QStringLiteral("--data-binary") << QStringLiteral("@") + tmp.filePath(QStringLiteral("ticket.body"))
                 << endpoint << QStringLiteral("--next") << postArgs << QStringLiteral("--data-binary")
                 << QStringLiteral("@") + tmp.filePath(QStringLiteral("publish.body")) << endpoint;
        QStringList ftpArgs;
        for (int i = 0; i < remotes.size(); ++i) {
            if (i > 0)
                ftpArgs << QStringLiteral("--next");
            // TLS 1.2, as ours in this benchmark (see main)
            ftpArgs << QStringLiteral("-sS") << QStringLiteral("--ssl-reqd") << QStringLiteral("--tlsv1.2")
                    << QStringLiteral("--tls-max") << QStringLiteral("1.2") << QStringLiteral("--cacert") << ca
                    << QStringLiteral("--ftp-method") << QStringLiteral("nocwd") << QStringLiteral("-u")
                    << ftpUser + QLatin1Char(':') + ftpPassword << QStringLiteral("-Q")
                    << QStringLiteral("-SITE CHMOD 644 ") + remotes.at(i) << QStringLiteral("-T")
                    << seenJob.v_localfiles.at(i)
                    << QStringLiteral("ftp://%1:%2/%3").arg(ftpAddress).arg(ftpPort).arg(remotes.at(i));
        }
        qint64 curlHttp = 0, curlFtp = 0;
        if (!runAsync(QStringLiteral("curl"), httpArgs, &curlHttp))
            die(QStringLiteral("curl's posts failed"));
        if (server.endpointPosts().size() != 2 || server.endpointPosts().at(1).body != posts[1].body)
            die(QStringLiteral("curl's posts did not arrive"));
        if (!runAsync(QStringLiteral("curl"), ftpArgs, &curlFtp))
            die(QStringLiteral("curl's uploads failed"));
        for (int i = 0; i < remotes.size(); ++i) {
            if (readAll(home + QLatin1Char('/') + remotes.at(i)) != readAll(seenJob.v_localfiles.at(i)))
                die(QStringLiteral("curl's stored file differs: ") + remotes.at(i));
            QFile::remove(home + QLatin1Char('/') + remotes.at(i));
        }
        const double curlS = (curlHttp + curlFtp) / 1e9;
        std::fprintf(stderr, "round %d: curl %.3f s (posts %.3f s, files %.3f s)\n", round, curlS, curlHttp / 1e9,
                     curlFtp / 1e9);
        curlTimes << curlS;
    };

    // curl replays what our run sent, so our first run comes first; after
    // it curl goes first in every other round.
    runOurs(1);
    runCurl(1);
    for (int round = 2; round <= rounds; ++round) {
        if (round % 2 == 0) {
            runCurl(round);
            runOurs(round);
        } else {
            runOurs(round);
            runCurl(round);
        }
    }

    if (!g_peerState.isEmpty())
        QProcess::execute(QStringLiteral("python3"), {peerScript(), QStringLiteral("stop"), state});
    g_peerState.clear();

    const auto range = [](const QList<double> &v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return 100.0 * (*hi - *lo) / Bench::median(v);
    };
    const double oursS = Bench::median(oursTimes), beyond = Bench::median(beyondTimes),
                 curlS = Bench::median(curlTimes);
    // The whole publish against curl's: ours is paced by design (100 ms
    // after each 2048-byte piece of a file), curl is not, so that ratio has
    // no goal; the goal is on our time beyond the pacing floor.
    std::printf("%spublish (2 x %d KB pages, 10 files, %lld bytes, TLS 1.2 on both sides), medians of %d alternating "
                "rounds: whole publish ours %.2f s (spread %.0f%%), curl %.2f s (spread %.0f%%), ratio %.2f (ours "
                "paced, curl not: not judged); pacing floor %.2f s (100 ms between a file's 2048-byte pieces), ours "
                "beyond it %.2f s (spread %.0f%%), ratio to curl's whole time %.2f%s\n",
                bench::quickPrefix(), pageBytes / 1024, bytes, rounds, oursS, range(oursTimes), curlS,
                range(curlTimes), oursS / curlS, floorSeconds, beyond, range(beyondTimes), beyond / curlS,
                bench::judge(beyond / curlS, "<=", 1.5).c_str());
    return 0;
}
