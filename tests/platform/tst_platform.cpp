#include "appfolder.h"
#include "dialogs.h"
#include "texts.h"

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
        QCOMPARE(Dialogs::question(nullptr, "Again?", "", "Yes", "No"), Dialogs::Default); // empty script
        Dialogs::beep();
        QCOMPARE(r.beeps, 1);
        QCOMPARE(r.texts(), (QStringList{"Hello", "Save?", "Again?"}));
        QCOMPARE(r.shown.at(1).buttons, (QStringList{"Save", "Cancel", "Don't save"}));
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

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
