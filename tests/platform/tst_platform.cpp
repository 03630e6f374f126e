#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// How wide text is where it is painted in font: from its first to its last inked column.
int paintedWidth(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) * 2 + 20, metrics.height() * 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(10, metrics.ascent() + 5), text);
    painter.end();
    int first = image.width(), last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                first = qMin(first, x);
                last = x;
                break;
            }
    return last < first ? 0 : last - first + 1;
}
} // namespace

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

    // A short box is wide enough for the title the window system draws
    // over it: the program's name is never cut.
    void shortBoxesShowTheirTitleWhole_data()
    {
        QTest::addColumn<bool>("question");
        QTest::newRow("message") << false;
        QTest::newRow("question") << true;
    }
    void shortBoxesShowTheirTitleWhole()
    {
        QFETCH(bool, question);
        QApplication::setApplicationName("Vorna Scribe");
        QWidget parent;
        parent.show();
        QString title;
        int width = 0;
        bool seen = false;
        QTimer::singleShot(0, this, [&] {
            QWidget *box = QApplication::activeModalWidget();
            QVERIFY(box);
            seen = true;
            title = box->windowTitle();
            width = box->width();
            box->close();
        });
        if (question)
            Dialogs::question(&parent, "Go?", QString(), "Yes", "No");
        else
            Dialogs::message(&parent, "Done.");
        QVERIFY(seen);
        QCOMPARE(title, QString("Vorna Scribe"));
        // A title bar as wide as the box, with its icon and buttons, as the
        // style draws one: the room left for the label holds the title as painted.
        QStyleOptionTitleBar bar;
        bar.initFrom(&parent);
        bar.text = title;
        bar.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                            | Qt::WindowCloseButtonHint;
        bar.subControls = QStyle::SC_All;
        bar.rect = QRect(0, 0, width, parent.style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &parent));
        const QRect label =
            parent.style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, &parent);
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        const int painted = paintedWidth(title, titleFont);
        QVERIFY2(painted <= label.width(),
                 qPrintable(QStringLiteral("title %1 wide, room %2").arg(painted).arg(label.width())));
    }

    // A window that closes by itself (its timer runs out, a reply comes in)
    // while a box stands on it: the box stays until it is answered, and the
    // window goes after that.
    void boxOutlivesTheWindowThatClosesUnderIt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("message") << "message";
        QTest::newRow("question") << "question";
        QTest::newRow("guarding question") << "guard";
    }
    void boxOutlivesTheWindowThatClosesUnderIt()
    {
        QFETCH(QString, kind);
        auto *window = new QWidget;
        window->setObjectName("closesItself");
        window->setAttribute(Qt::WA_DeleteOnClose);
        QTimer closer;
        closer.setSingleShot(true);
        closer.setInterval(2000);
        connect(&closer, &QTimer::timeout, window, &QWidget::close);
        window->show();
        closer.start();
        const QPointer<QWidget> alive(window);
        bool boxStayed = false, windowClosed = false, answered = false;
        QTimer::singleShot(0, this, [&] {
            const QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->parentWidget(), window);
            // The window's time runs out while the box is open.
            QVERIFY(QMetaObject::invokeMethod(&closer, "timeout"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            windowClosed = alive && !alive->isVisible();
            boxStayed = box && box->isVisible();
            if (box) {
                answered = true;
                box->buttons().constFirst()->click();
            }
        });
        if (kind == "message") {
            Dialogs::message(window, "Sent.");
        } else if (kind == "question") {
            QCOMPARE(Dialogs::question(window, "Again?", QString(), "Yes", "No"), Dialogs::Default);
        } else {
            QCOMPARE(Dialogs::guardQuestion(window, "Save?", QString(), "Save", "Cancel"), Dialogs::Default);
        }
        QVERIFY(answered);
        QVERIFY(windowClosed);
        QVERIFY(boxStayed);
        QVERIFY(alive); // not before its deletion's turn
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
    }

    // A window closed under an open box and shown again meanwhile is, once
    // the box is answered, a window like any other: its next close or a
    // delete request deletes it. One that stayed closed, or that was to be
    // deleted, goes with the answer. The box may stand on a window that
    // belongs to the one that closes.
    void windowShownAgainUnderABoxGoesAtItsNextClose_data()
    {
        QTest::addColumn<bool>("nested");   // the box stands on a window of the window that closes
        QTest::addColumn<QString>("under"); // what the program does while the box is open
        QTest::addColumn<QString>("after"); // what it does once the box is answered ("-": nothing)
        QTest::newRow("closed, stays closed") << false << QString("close") << QString("-");
        QTest::newRow("shown again, closed after the answer") << false << QString("close, show") << QString("close");
        QTest::newRow("shown again, deleted after the answer")
            << false << QString("close, show") << QString("deleteLater");
        QTest::newRow("delete request under the box") << false << QString("deleteLater") << QString("-");
        QTest::newRow("a dialog accepted, stays closed") << false << QString("accept") << QString("-");
        QTest::newRow("a dialog accepted, shown again, closed after the answer")
            << false << QString("accept, show") << QString("close");
        QTest::newRow("its owner closed, stays closed") << true << QString("close") << QString("-");
        QTest::newRow("its owner shown again, closed after the answer")
            << true << QString("close, show") << QString("close");
        QTest::newRow("its owner shown again, deleted after the answer")
            << true << QString("close, show") << QString("deleteLater");
    }
    void windowShownAgainUnderABoxGoesAtItsNextClose()
    {
        QFETCH(bool, nested);
        QFETCH(QString, under);
        QFETCH(QString, after);
        QWidget *closing = under.startsWith("accept") ? new QDialog : new QWidget;
        closing->setObjectName("closing");
        closing->setAttribute(Qt::WA_DeleteOnClose);
        QWidget *boxOn = closing;
        if (nested) {
            boxOn = new QWidget(closing, Qt::Window);
            boxOn->setObjectName("ownedWindow");
            boxOn->setAttribute(Qt::WA_DeleteOnClose);
        }
        closing->show();
        boxOn->show();
        const QPointer<QWidget> alive(closing), aliveBoxOn(boxOn);
        bool stayedUnderTheBox = false, answered = false;
        QTimer::singleShot(0, this, [&] {
            const QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->parentWidget(), boxOn);
            if (under == "deleteLater")
                closing->deleteLater();
            else if (under.startsWith("accept"))
                static_cast<QDialog *>(closing)->accept();
            else
                QVERIFY(closing->close());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            stayedUnderTheBox = alive && box;
            if (under.endsWith("show"))
                closing->show();
            answered = true;
            box->buttons().constFirst()->click();
        });
        Dialogs::message(boxOn, "Sent.");
        QVERIFY(answered);
        QVERIFY(stayedUnderTheBox);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(bool(alive), under.endsWith("show"));
        if (alive) {
            QVERIFY(alive->isVisible());
            if (after == "close")
                QVERIFY(alive->close());
            else
                alive->deleteLater();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const bool deleted = !alive && !aliveBoxOn;
        delete alive; // what stayed would haunt the next case
        QVERIFY(deleted);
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
