#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "texts.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void appFolderOverride()
    {
        QTemporaryDir dir;
        Platform::setAppFolder(dir.path() + "/x/..");
        QCOMPARE(Platform::appFolder(), dir.path());
        QCOMPARE(Platform::appPath("resources/settings"), dir.path() + "/resources/settings");
    }

    void scriptedDialogsRecordAndAnswer()
    {
        Dialogs::ScriptedResponder r;
        r.pushButton(Dialogs::Alternate);
        r.pushPath("/tmp/chosen");
        Dialogs::message(nullptr, "Hello", "World");
        QCOMPARE(Dialogs::question(nullptr, "Save?", "", "Save", "Cancel", "Don't save"), Dialogs::Alternate);
        QCOMPARE(Dialogs::chooseFolder(nullptr, "Pick"), QString("/tmp/chosen"));
        Dialogs::beep();
        QCOMPARE(r.beeps, 1);
        QCOMPARE(r.texts(), (QStringList{"Hello", "Save?"}));
        QCOMPARE(r.shown.at(1).buttons, (QStringList{"Save", "Cancel", "Don't save"}));
    }

    // A question nobody scripted ends the test instead of being answered
    // with the default button (run in a child process of this test).
    void unscriptedQuestionFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("question") << "question";
        QTest::newRow("folder chooser") << "folder";
    }
    void unscriptedQuestionFails()
    {
        QFETCH(QString, kind);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VORNA_UNSCRIPTED_CHILD", kind);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
        QVERIFY2(child.readAllStandardError().contains("Overwrite the article?"), "the question is named");
    }

    void textsOverride()
    {
        QCOMPARE(Texts::get("App.c_butt_zatvorit", "Close"), QString("Close"));
        Texts::setOverrides({{"App.c_butt_zatvorit", "Zavriet"}});
        QCOMPARE(Texts::get("App.c_butt_zatvorit", "Close"), QString("Zavriet"));
        Texts::setOverrides({});
        QVERIFY(Texts::knownDefaults().contains("App.c_butt_zatvorit"));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString child = qEnvironmentVariable("VORNA_UNSCRIPTED_CHILD");
    if (!child.isEmpty()) {
        Dialogs::ScriptedResponder r;
        if (child == "question")
            Dialogs::question(nullptr, "Overwrite the article?", "", "OK", "Cancel");
        else
            Dialogs::chooseFolder(nullptr, "Overwrite the article?");
        return 0; // reached only when the question was answered
    }
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_platform.moc"
