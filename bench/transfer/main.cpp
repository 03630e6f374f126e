// Downloads one 100 MB attachment with the transfer window's file chain and
// with curl -o from the same local web server (a separate process that sends
// files straight from disk), in alternating rounds: curl goes first in half
// of them. Ours puts the file on the disk before it ends, so curl's copy is
// synced after it (sync(1) of the file and its folder) in its timed process. Ours runs in a process of its own (this program in a child mode),
// as curl does. Prints the median throughput of both whole processes, each
// from its start to its exit (ours with its window made and the download
// request and the article's pages exchanged besides the file; curl with its
// start), their spread, the ratio of the medians, and the peak resident
// memory of both whole processes from the kernel (wait4); beside them, ours'
// time from the OK button to the finished state and its growth above its
// idle size (the peak is reset before OK), each the median of the rounds with
// its spread, the growth judged. BENCH_TRACE=1 also prints when each exchange
// of a run ended.
//
// build/bench-bin/bench_transfer [rounds]   (default 6, at least 5)
#include "../common/measures.h"
#include "../common/rounds.h"
#include "../common/verdict.h"
#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "httpclient.h"
#include "quick.h"
#include "scriptedresponder.h"
#include "stiahniclanok.h"
#include "transferhost.h"
#include "transferlogic.h"
#include "transfertexts.h"
#include "zipcodec.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Bench::median;
using Bench::peakRssKb;
using Bench::resetPeakMemory;
using Bench::statusKb;

qint64 kAttachmentBytes = 100LL * 1024 * 1024; // 1 MB in the quick run
const QString kLogin = QStringLiteral("jana");
const QString kEndpoint = QStringLiteral("/vorna/server.php");
const QString kAttachment = QStringLiteral("articlefiles_57_0.zip");

struct NoHost : TransferHost {
    void refreshArticles() override { }
    void fillOnlineList(QTreeWidget *) override { }
    int articleRowCount() override { return 0; }
    QString articleRowRecord(int) override { return QString(); }
};

QProcess *g_server = nullptr; // the local web server, ended by die() too

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "bench_transfer: %s\n", qPrintable(why));
    if (g_server) {
        g_server->kill();
        g_server->waitForFinished();
    }
    std::exit(1);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        die(QStringLiteral("cannot write ") + path);
}

// The attachments archive: a ZIP archive of one stored entry of random
// bytes, so that the download takes it as an archive that opens.
void writeRandomZip(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write ") + path);
    const QByteArray name("data.bin");
    const auto le = [](QByteArray &out, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    };
    const auto header = [&](bool central, quint32 crc) {
        QByteArray h;
        le(h, central ? 0x02014b50 : 0x04034b50, 4);
        if (central)
            le(h, 20, 2); // made by
        le(h, 20, 2);     // needed to extract
        le(h, 0, 2);      // flags
        le(h, 0, 2);      // stored
        le(h, 0, 2);      // time
        le(h, 0x2821, 2); // 1 January 2000
        le(h, crc, 4);
        le(h, quint32(bytes), 4);
        le(h, quint32(bytes), 4);
        le(h, quint32(name.size()), 2);
        le(h, 0, 2); // extra field
        if (central) {
            le(h, 0, 2); // comment
            le(h, 0, 2); // disk
            le(h, 0, 2); // internal attributes
            le(h, 0, 4); // external attributes
            le(h, 0, 4); // offset of the local header
        }
        return h + name;
    };
    QByteArray local = header(false, 0);
    f.write(local);
    quint32 crc = 0;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0; left -= block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = std::min<qint64>(left, block.size());
        crc = ZipCodec::updateCrc32(crc, block.constData(), std::size_t(n));
        if (f.write(block.constData(), n) != n)
            die(QStringLiteral("cannot write ") + path);
    }
    const QByteArray central = header(true, crc);
    QByteArray end;
    le(end, 0x06054b50, 4);
    le(end, 0, 2);
    le(end, 0, 2);
    le(end, 1, 2);
    le(end, 1, 2);
    le(end, quint32(central.size()), 4);
    le(end, quint32(local.size() + bytes), 4);
    le(end, 0, 2);
    local = header(false, crc);
    if (f.write(central + end) != central.size() + end.size() || !f.seek(0) || f.write(local) != local.size())
        die(QStringLiteral("cannot write ") + path);
}

bool sameFile(const QString &a, const QString &b)
{
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

struct Run {
    double seconds = 0;
    qint64 peakKb = 0; // ours: the growth above the idle size
};

Run runOurs(const QString &folder)
{
    Dialogs::ScriptedResponder dialogs;
    stiahniclanok::openDownloadPage(folder, 57);
    stiahniclanok *w = stiahniclanok::existing();
    if (!w || !w->downloadradio[0]->isChecked())
        die(QStringLiteral("the download page did not open for the article"));
    QEventLoop loop;
    QElapsedTimer clock;
    // Connected after the window's own handler: it sees the chain's state after each file.
    QList<double> finishedAt;
    QObject::connect(w->a0_ul_dl, &HttpClient::finished, &loop, [&] {
        finishedAt << clock.nsecsElapsed() / 1e9;
        if (!w->running())
            loop.quit();
    });
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec(); // the window settles before the idle size is taken

    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    malloc_trim(0); // memory freed by an earlier round is not counted as idle
    const qint64 idleKb = statusKb("VmRSS:");
    if (!resetPeakMemory())
        die(QStringLiteral("cannot reset the peak resident size (/proc/self/clear_refs)"));
    clock.start();
    w->b1_okbutt->click();
    limit.start(300000);
    loop.exec();
    Run r;
    r.seconds = clock.nsecsElapsed() / 1e9;
    if (qEnvironmentVariableIsSet("BENCH_TRACE"))
        for (double t : finishedAt)
            std::fprintf(stderr, "  an exchange ended %.3f s after OK\n", t);
    r.peakKb = statusKb("VmHWM:") - idleKb;
    if (w->z4_status_dlul->text() != TransferTexts::vsetko_stiahnute())
        die(QStringLiteral("the download did not finish: ") + w->z4_status_dlul->text() + QLatin1Char(' ')
            + dialogs.texts().join(QLatin1Char(' ')));

    w->closeWindow();
    // The window deletes itself later; outside a running event loop that is now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (stiahniclanok::existing())
        die(QStringLiteral("the window did not close"));
    return r;
}

// A child process: one download through the transfer window. Writes
// "seconds growth-kB" into out.
int oursChild(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    const QString appFolder = QString::fromLocal8Bit(argv[2]);
    const QString base = QString::fromLocal8Bit(argv[3]);
    const QString articles = QString::fromLocal8Bit(argv[4]);
    // argv[5], the served file, is compared with the download by the parent
    const QString out = QString::fromLocal8Bit(argv[6]);
    Platform::setAppFolder(appFolder);
    App app;
    NoHost host;
    stiahniclanok::setHostProvider([&host] { return &host; });
    const QString digest = QString::fromLatin1(QCryptographicHash::hash("heslo", QCryptographicHash::Md5).toHex());
    app.xs_login = kLogin;
    app.xs_heslo = digest;
    app.xs_adresa = base + kEndpoint;
    app.xs_clankyroot = articles;
    app.xs_weblangs = {QStringLiteral("sk")};
    const QString folder = articles + QStringLiteral("/velka priloha");
    const Run r = runOurs(folder);
    QFile f(out);
    if (!f.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write ") + out);
    f.write(QByteArray::number(r.seconds) + ' ' + QByteArray::number(r.peakKb));
    f.close();
    std::_Exit(0);
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = bench::takeQuick(argc, argv);
    if (quick)
        kAttachmentBytes = 1024 * 1024;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 7 && qstrcmp(argv[1], "--ours") == 0)
        return oursChild(argc, argv);
    bench::startLauncher(); // each child's peak memory is its own (see rounds.h)
    QApplication qapp(argc, argv);
    const int rounds = quick ? 1 : argc > 1 ? std::max(5, atoi(argv[1])) : 6;
    QTemporaryDir tmp;
    if (!tmp.isValid())
        die(QStringLiteral("no temporary folder"));

    // The program's folder: the vendor's domain is this machine, one page template.
    writeFile(tmp.filePath(QStringLiteral("app/resources/settings/service.ini")), "[vendor]\ndomain = 127.0.0.1\n");
    const QByteArray pageTemplate =
        "<html><!--tit//--><!-- V_ARTICLETITLE //--><!--tit//-->"
        "<!-- partwitharticle //--><!-- V_ARTICLETEXT //--><!-- partwitharticle //--></html>";
    writeFile(tmp.filePath(QStringLiteral("app/resources/preview/source/preview-sk.html")), pageTemplate);
    writeFile(tmp.filePath(QStringLiteral("app/resources/preview/source/styles/a.css")), "p{}");

    // The site: the article's payload names one attachment, no pictures.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash("heslo", QCryptographicHash::Md5).toHex());
    const auto rec = [](const QStringList &fields) { return fields.join(Transfer::kFieldSeparator); };
    const QString payload = QStringList{rec({"pocetobrazkov", "0", ""}),
                                        rec({"pocetpriloh", "1", kAttachment}),
                                        rec({"rubrika", "Sport"}),
                                        rec({"titulka", "Velka priloha"}),
                                        rec({"utext", "Uvod"}),
                                        rec({"maintext", "Text"}),
                                        rec({"kluc_slovo", ""}),
                                        rec({"autor", "Jana"}),
                                        rec({"cislo", "57"}),
                                        rec({"datum_akt", "2009-03-05 14:07:00"}),
                                        rec({"datum_modif", "2009-03-05 14:07:00"}),
                                        rec({"datum_deaktiv", ""}),
                                        rec({"lang", ";sk;"}),
                                        rec({"poradiejazykov", ";sk;"}),
                                        rec({"stand_upic", "none"})}
                                .join(Transfer::kRecordSeparator);
    const QString check =
        QString::fromLatin1(QCryptographicHash::hash(kLogin.toUtf8(), QCryptographicHash::Md5).toHex()) + digest;
    const QString sep = QStringLiteral("--'''--");
    writeFile(tmp.filePath(QStringLiteral("reply.txt")),
              (QStringLiteral("in_get_stiahnicelyclanok") + sep + QStringLiteral("0") + sep + payload + sep + check)
                  .toUtf8());
    const QString source = tmp.filePath(QStringLiteral("site/galeria/articles/files/") + kAttachment);
    writeRandomZip(source, kAttachmentBytes);

    QProcess server;
    g_server = &server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(VORNA_SOURCE_DIR "/bench/transfer/streaming_server.py"),
                  tmp.filePath(QStringLiteral("site")), kEndpoint, tmp.filePath(QStringLiteral("reply.txt"))});
    if (!server.waitForStarted() || !server.waitForReadyRead(15000))
        die(QStringLiteral("the local web server did not start"));
    const int port = server.readLine().trimmed().toInt();
    if (port <= 0)
        die(QStringLiteral("the local web server named no port"));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    const QString articles = tmp.filePath(QStringLiteral("articles"));
    const QString folder = articles + QStringLiteral("/velka priloha");
    writeFile(folder + QStringLiteral("/preview-sk.html"), "<html>old</html>");
    writeFile(folder + QStringLiteral("/id.txt"), "57\n");

    const QString url = base + QStringLiteral("/galeria/articles/files/") + kAttachment;
    const QString curlOut = tmp.filePath(QStringLiteral("curl.zip"));
    const QString figures = tmp.filePath(QStringLiteral("ours.txt"));
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    QList<double> oursTimes, curlTimes, oursProcessKb, curlProcessKb, oursInside, oursGrownKb;
    int curlFirst = 0;
    auto curlRound = [&] {
        // ours puts the attachment on the disk before it ends: curl's copy is synced after it
        const bench::Run c = bench::runChild(bench::thenSynced(
            curlOut.toStdString(), {"curl", "-sS", "--fail", "-o", curlOut.toStdString(), url.toStdString()}));
        if (!c.ok)
            die(QStringLiteral("curl failed"));
        if (!sameFile(source, curlOut))
            die(QStringLiteral("curl's copy differs from the served file"));
        QFile::remove(curlOut);
        curlTimes << c.seconds;
        curlProcessKb << double(c.peakKb);
        return Run{c.seconds, c.peakKb};
    };
    auto oursRound = [&] {
        // as curl's copy, ours lands where no earlier copy has to be deleted first
        QDir(folder + QStringLiteral("/files")).removeRecursively();
        QFile::remove(figures);
        const bench::Run run =
            bench::runChild({self, "--ours", tmp.filePath(QStringLiteral("app")).toStdString(), base.toStdString(),
                             articles.toStdString(), source.toStdString(), figures.toStdString()});
        QFile f(figures);
        const QList<QByteArray> got = f.open(QIODevice::ReadOnly) ? f.readAll().split(' ') : QList<QByteArray>();
        if (!run.ok || got.size() != 2)
            die(QStringLiteral("our download's process failed"));
        // checked here, as curl's copy is: the check is no part of either process
        if (!sameFile(source, folder + QStringLiteral("/files/articlefiles.zip")))
            die(QStringLiteral("the downloaded attachment differs from the served one"));
        oursInside << got.at(0).toDouble();
        oursGrownKb << got.at(1).toDouble();
        oursTimes << run.seconds; // the whole process, as curl's
        oursProcessKb << double(run.peakKb);
        return Run{run.seconds, run.peakKb};
    };
    for (int i = 0; i < rounds; ++i) {
        Run c, o;
        if (i % 2 == 0) {
            ++curlFirst;
            c = curlRound();
            o = oursRound();
        } else {
            o = oursRound();
            c = curlRound();
        }
        std::fprintf(stderr, "round %d (%s first): ours %.3f s, %lld KB; curl %.3f s, %lld KB\n", i + 1,
                     i % 2 == 0 ? "curl" : "ours", o.seconds, o.peakKb, c.seconds, c.peakKb);
    }
    server.terminate();
    server.waitForFinished();
    g_server = nullptr;

    const auto lo = [](const QList<double> &v) { return *std::min_element(v.begin(), v.end()); };
    const auto hi = [](const QList<double> &v) { return *std::max_element(v.begin(), v.end()); };
    const double mb = kAttachmentBytes / 1e6;
    const double oursMedian = median(oursTimes), curlMedian = median(curlTimes);
    const double ours = mb / oursMedian, curl = mb / curlMedian;
    const double oursMb = median(oursProcessKb) / 1024, curlMb = median(curlProcessKb) / 1024;
    const double grownMb = median(oursGrownKb) / 1024;
    std::printf("%stransfer %lld MB attachment, transfer window vs curl -o then sync, whole processes from start to exit, "
                "medians of %d alternating rounds (curl first in %d): ours %.0f MB/s (%.3f s, spread %.3f-%.3f s), "
                "curl %.0f MB/s (%.3f s, spread %.3f-%.3f s), throughput ratio %.2f%s; peak memory of the whole "
                "processes (wait4): ours %.1f MB, curl %.1f MB, ratio %.2f\n",
                bench::quickPrefix(), static_cast<long long>(kAttachmentBytes >> 20), rounds, curlFirst, ours,
                oursMedian, lo(oursTimes), hi(oursTimes), curl, curlMedian, lo(curlTimes), hi(curlTimes), ours / curl,
                bench::judge(ours / curl, ">=", 0.95).c_str(), oursMb, curlMb, oursMb / curlMb);
    std::printf("  inside our process, from OK to the finished state: %.3f s (spread %.3f-%.3f s); ours grew %.1f MB "
                "above its idle size (spread %.1f-%.1f MB)%s\n",
                median(oursInside), lo(oursInside), hi(oursInside), grownMb, lo(oursGrownKb) / 1024,
                hi(oursGrownKb) / 1024, bench::judge(grownMb, "<", 64, " MB").c_str());
    return 0;
}
