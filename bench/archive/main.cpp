// Speed of the attachment archive against its peers: zlib's crc32() and
// Info-ZIP's zip/unzip. Each line: our time, the peer's time, the ratio.
#include "archiveerror.h"
#include "ziparchive.h"
#include "zipcodec.h"
#include "zipfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Best of several runs, in milliseconds; prepare() runs untimed before each.
double bestOf(int runs, const std::function<void()> &work, const std::function<void()> &prepare = {})
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

void report(const char *what, double ours, const char *peer, double theirs, double goal)
{
    const double ratio = ours / theirs;
    std::printf("%-44s ours %9.1f ms   %-16s %9.1f ms   ratio %5.2f", what, ours, peer, theirs, ratio);
    if (goal > 0)
        std::printf("   (goal <= %.1f: %s)", goal, ratio <= goal ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

void run(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), qPrintable(p.readAllStandardError()));
        std::exit(1);
    }
}

void writeRandomFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::exit(1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - done);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        f.write(block.constData(), n);
        done += n;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = tmp.path();

    // 1. CRC-32 of 256 MB.
    {
        QByteArray data(256 << 20, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        quint32 ours = 0;
        uLong theirs = 0;
        const double tOurs = bestOf(5, [&] { ours = ZipCodec::updateCrc32(0, data.constData(), size_t(data.size())); });
        const double tTheirs = bestOf(5, [&] {
            theirs = crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
        });
        if (ours != theirs) {
            std::fprintf(stderr, "CRC mismatch: %08x against %08lx\n", ours, theirs);
            return 1;
        }
        report("CRC-32 of 256 MB", tOurs, "zlib crc32()", tTheirs, 1.5);
    }

    // 2. Adding one file of 100 MB.
    {
        const QString source = dir + "/big.bin";
        writeRandomFile(source, 100ll << 20);
        const QString ourZip = dir + "/ours.zip";
        const QString theirZip = dir + "/theirs.zip";
        const double tOurs = bestOf(
            3, [&] { ZipFiles::createAsZipArchive(ourZip)->addChild(source); }, [&] { QFile::remove(ourZip); });
        const double tTheirs = bestOf(
            3,
            [&] {
                run("zip", {"-0", "-q", "-X", theirZip, "big.bin"}, dir);
            },
            [&] { QFile::remove(theirZip); });
        report("adding one 100 MB file", tOurs, "zip -0", tTheirs, 1.3);
        QFile::remove(source);
        QFile::remove(ourZip);
        QFile::remove(theirZip);
    }

    // 3. Opening an archive of 10,000 entries.
    {
        const QString folder = dir + "/many";
        QDir().mkpath(folder);
        for (int i = 0; i < 10000; ++i) {
            QFile f(QStringLiteral("%1/file%2.txt").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray::number(i));
        }
        const QString zipPath = dir + "/many.zip";
        ZipFiles::createAsZipArchive(zipPath)->addChild(folder);
        qsizetype entries = 0;
        const double tOurs = bestOf(5, [&] {
            const auto archive = ZipFiles::openAsZipArchive(zipPath);
            entries = archive->getChildren().first()->getChildren().size();
        });
        if (entries != 10000) {
            std::fprintf(stderr, "expected 10000 entries, read %lld\n", static_cast<long long>(entries));
            return 1;
        }
        const double tTheirs = bestOf(5, [&] { run("unzip", {"-l", zipPath}, dir); });
        report("opening an archive of 10,000 entries", tOurs, "unzip -l", tTheirs, 0);
    }

    // 4. Deleting the first of 100 entries of 1 MB.
    {
        const QString folder = dir + "/hundred";
        QDir().mkpath(folder);
        for (int i = 0; i < 100; ++i)
            writeRandomFile(QStringLiteral("%1/part%2.bin").arg(folder).arg(i, 3, 10, QLatin1Char('0')), 1 << 20);
        const QString master = dir + "/hundred.zip";
        ZipFiles::createAsZipArchive(master)->addChild(folder);
        const QString ourZip = dir + "/del-ours.zip";
        const QString theirZip = dir + "/del-theirs.zip";
        const auto copyTo = [&](const QString &to) {
            QFile::remove(to);
            QFile::copy(master, to);
        };
        const double tOurs = bestOf(
            3,
            [&] {
                const auto archive = ZipFiles::openAsZipArchive(ourZip);
                archive->getChildren().first()->getChildren().first()->deleteItem();
            },
            [&] { copyTo(ourZip); });
        const double tTheirs = bestOf(
            3,
            [&] {
                run("zip", {"-q", "-d", theirZip, "hundred/part000.bin"}, dir);
            },
            [&] { copyTo(theirZip); });
        report("deleting the first of 100 entries of 1 MB", tOurs, "zip -d", tTheirs, 0);
    }
    return 0;
}
