// The program run as its executable runs it, with its plugins folder
// lacking the connection data's reader: the user is told so in a real box
// that stays until answered, also past the start splash's two seconds, and
// the run then ends by itself with the settings written back.
#include "appdatawriter.h"
#include "appfolder.h"
#include "programrun.h"
#include "servicevalues.h"
#include "testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestNoPluginsRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!QFile::exists(QCoreApplication::applicationDirPath() + "/plugins"),
                 "this test runs without the plugins folder beside it");
    }

    void missingReaderToldUntilAnswered()
    {
        QTemporaryDir dir;
        TestFiles::copyResources(dir.path());
        TestFiles::writeFile(dir.filePath("resources/settings/settings.txt"), "Jana\njana\n");
        QString error;
        QVERIFY2(AppDataWriter::writeConnectionData(dir.filePath("resources/settings/appdata.db"),
                                                    "https://jana.vorna.example/galeria/", "ftpuser", "ftppass",
                                                    ServiceValues::defaults(), &error),
                 qPrintable(error));
        Platform::setAppFolder(dir.path());
        ProgramRun::BoxesLeftOpen user;

        QCOMPARE(ProgramRun::runProgram([&user] { user.watch(); }), 0);
        const QStringList texts = user.texts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts.at(0).startsWith("The connection data cannot be read: its reader is missing.\n"),
                 qPrintable(texts.at(0)));
        QCOMPARE(texts.at(1), QString("No Vorna connection - application will quit now."));
        QVERIFY(user.splashTimerFired);
        QVERIFY(user.splashTimerAsDesigned);
        for (const ProgramRun::BoxesLeftOpen::Box &b : std::as_const(user.boxes)) {
            QVERIFY2(b.outlivedSplashTimer, qPrintable(b.text));
            QCOMPARE(b.window, QString("zerosplash"));
        }
        QFile settings(dir.filePath("resources/settings/settings.txt"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = settings.readAll().split('\n');
        QVERIFY(lines.size() >= 14);
        QCOMPARE(lines.value(1), QByteArray("jana"));
    }
};

QTEST_APPLESS_MAIN(TestNoPluginsRun)
#include "tst_noplugins_run.moc"
