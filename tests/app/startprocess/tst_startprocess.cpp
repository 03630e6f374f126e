#include "appdatawriter.h"
#include "servicevalues.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kBin = QStringLiteral(VORNA_BINARY_DIR "/bin");

// Copies the folder from to to, files and folders (the build's output holds no links).
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + '/' + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

struct Run {
    QString window;
    QStringList libraries;
    QString output;
};

// Places the program as a user has it (the executable, its plugins and its
// resources folder) in dir and runs it until its first window is shown.
Run runUntilFirstWindow(const QString &dir)
{
    Run run;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", VORNA_BINARY_DIR "/windowprobe");
    env.insert("QT_QPA_GENERIC_PLUGINS", "vornawindowprobe");
    p.setProcessEnvironment(env);
    p.start(dir + "/vorna-scribe", {});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    run.output = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    for (const QString &line : run.output.split('\n')) {
        if (line.startsWith("window "))
            run.window = line.mid(7);
        else if (line.startsWith("lib "))
            run.libraries << QFileInfo(line.mid(4)).fileName();
    }
    return run;
}

QStringList matching(const QStringList &libraries, const QStringList &names)
{
    QStringList found;
    for (const QString &lib : libraries)
        for (const QString &name : names)
            if (lib.contains(name))
                found << lib;
    return found;
}

} // namespace

// The program starts without its page engine and its connection-data
// database: their libraries load only when first used, never before the
// start splash is shown.
class TestStartProcess : public QObject
{
    Q_OBJECT
private slots:
    void splashShowsWithoutTheEngines_data()
    {
        QTest::addColumn<bool>("connectionData");
        QTest::addColumn<QStringList>("notLoaded"); // parts that must not be loaded at the splash
        // Neither the page engine nor Qt's image format plugins (the splash
        // picture is read by Qt's own reader) are loaded for the splash; nor
        // the connection data's reader, even with the data there: the splash
        // does not need them, and they are read once it is on screen.
        const QStringList never{"libQt6WebEngine", "vorna_viewers", "libqjpeg",     "libqgif",
                                "libqtiff",        "libqsvg",       "libsqlcipher", "vorna_appdata"};
        QTest::newRow("first run") << false << never;
        QTest::newRow("with connection data") << true << never;
    }

    void splashShowsWithoutTheEngines()
    {
        QFETCH(bool, connectionData);
        QFETCH(QStringList, notLoaded);

        QTemporaryDir dir;
        QVERIFY(QFile::copy(kBin + "/vorna-scribe", dir.filePath("vorna-scribe")));
        QVERIFY(QFile::setPermissions(dir.filePath("vorna-scribe"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(copyTree(kBin + "/plugins", dir.filePath("plugins")));
        QVERIFY(copyTree(kBin + "/resources", dir.filePath("resources")));
        const QString data = dir.filePath("resources/settings/appdata.db");
        QFile::remove(data);
        if (connectionData) {
            QString error;
            QVERIFY2(AppDataWriter::writeConnectionData(data, "https://jana.vorna.example/galeria/", "ftpuser",
                                                        "ftppass", ServiceValues::defaults(), &error),
                     qPrintable(error));
        }

        const Run run = runUntilFirstWindow(dir.path());
        QVERIFY2(run.window.startsWith("zerosplash"), qPrintable(run.output));
        QVERIFY2(matching(run.libraries, {"libQt6Widgets"}).size() == 1, qPrintable(run.output));
        QCOMPARE(matching(run.libraries, notLoaded), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestStartProcess)
#include "tst_startprocess.moc"
