// The start-up as the executable runs it (Shell::run), on an X server with a
// real window manager: the boxes about connection data that cannot be used
// stand on the start splash where the screen shows it, however long the data
// take to read.
#include "appdatawriter.h"
#include "appfolder.h"
#include "programrun.h"
#include "servicevalues.h"
#include "splashwindows.h"
#include "testfiles.h"
#include "xwindowfacts.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every row's last expected box: the run tells the user it will quit.
const QString kQuit = QStringLiteral("No Vorna connection - application will quit now.");

// Each box as the user sees it, beside the splash it should stand on; then answered.
class BoxesOnScreen final : public QObject
{
public:
    // One answered box. The box and splash hold their window-manager placement and stay empty when
    // none was found; the splash also stays empty when no splash existed as the box was looked at.
    struct Box {
        QString text;
        std::optional<XWindowFacts::Facts> box, splash;
    };
    void watch() { qApp->installEventFilter(this); }
    QList<Box> boxes;

protected:
    // The look is queued behind the Show event so the box gets its turn to be mapped and placed
    // first. The QPointer covers a box deleted before then. Returning false lets the box show as
    // usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                QTimer::singleShot(0, this, [this, shown = QPointer<QMessageBox>(box)] { look(shown); });
        return false;
    }

private:
    // The splash is looked up at this moment, not at the run's start, so each box is paired with
    // whatever splash is on screen with it. The box is then answered with its first button, which
    // lets the run go on to its next box or its end.
    void look(const QPointer<QMessageBox> &box)
    {
        if (!box)
            return;
        Box seen{box->text(), XWindowFacts::placed(box->winId()), std::nullopt};
        if (zerosplash *splash = zerosplash::existing())
            seen.splash = XWindowFacts::placed(splash->winId());
        boxes.append(seen);
        if (box && !box->buttons().isEmpty())
            box->buttons().constFirst()->click();
    }
};

} // namespace

class TestStartOnScreen : public QObject
{
    Q_OBJECT
private slots:
    void connectionDataBoxesStandOnTheSplash_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("messages");
        // Each fixture gives connection data the program cannot use. Only the missing-table case
        // shows an extra box before the quit box.
        QTest::newRow("not a database") << "text" << QStringList{kQuit};
        QTest::newRow("random bytes") << "random" << QStringList{kQuit};
        QTest::newRow("written with another key") << "other key" << QStringList{kQuit};
        QTest::newRow("another site's address") << "other site" << QStringList{kQuit};
        QTest::newRow("no address table") << "no adb" << QStringList{"stopar.nil", kQuit};
    }
    void connectionDataBoxesStandOnTheSplash()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, messages);
        QTemporaryDir dir;
        TestFiles::copyResources(dir.path());
        // Points the site at the loopback address. The same file is read back below to get the
        // values the fixtures are written with.
        TestFiles::writeFile(dir.path() + "/resources/settings/service.ini", "[vendor]\ndomain = 127.0.0.1\n");
        TestFiles::writeFile(
            dir.path() + "/resources/settings/settings.txt",
            (QStringList{"Jana", "jana", "digest", dir.path() + "/articles", "sk", "sk", "0", "400"}.join('\n') + '\n')
                .toUtf8());
        const QString data = dir.path() + "/resources/settings/appdata.db";
        const ServiceValues values = ServiceValues::fromFile(dir.path() + "/resources/settings/service.ini");
        QString error;
        if (fixture == "text") {
            TestFiles::writeFile(data, "not a database");
        } else if (fixture == "random") {
            // A fixed seed gives the same bytes on every run: 768 words of 4 bytes make the 3072
            // bytes written.
            QList<quint32> words(768);
            QRandomGenerator(45).fillRange(words.data(), words.size());
            TestFiles::writeFile(data, QByteArray(reinterpret_cast<const char *>(words.constData()), 3072));
        } else if (fixture == "no adb") {
            // A database under the right key with only the adc table holding the account, so the
            // adb table is missing.
            const QList<QVariant> account = AppDataWriter::asVariants(
                AppDataWriter::rowsFor(AppDataWriter::scramble("u" + values.accountSeparator + "p", values)));
            QVERIFY2(AppDataWriter::writeDatabase(data, values.dataKeyText(), {{"adc", account}}, &error),
                     qPrintable(error));
        } else {
            ServiceValues keyed = values;
            // Data written with a key one off from the one the program derives, so it cannot read
            // them.
            if (fixture == "other key")
                keyed.dataKey = values.dataKey + 1;
            QVERIFY2(AppDataWriter::writeConnectionData(data, "http://www.example.org/x/", "u", "p", keyed, &error),
                     qPrintable(error));
        }
        Platform::setAppFolder(dir.path());
        BoxesOnScreen user;

        // Status 0 means the run ended by itself after the quit box, not through the 20-second
        // guard's status 2.
        QCOMPARE(ProgramRun::runProgram([&] { user.watch(); }), 0);
        QStringList texts;
        for (const BoxesOnScreen::Box &b : std::as_const(user.boxes))
            texts << b.text;
        QCOMPARE(texts, messages);
        for (const BoxesOnScreen::Box &b : std::as_const(user.boxes)) {
            QVERIFY2(b.box, "the box was never placed by the window manager");
            QVERIFY2(b.splash, "the splash was never placed by the window manager");
            // Centred over the splash, the box's frame within the splash's width.
            const QPoint off = b.box->framed().center() - b.splash->framed().center();
            QVERIFY2(qAbs(off.x()) <= 2 && qAbs(off.y()) <= b.box->frame.top() + 2
                         && b.box->client.intersects(b.splash->client),
                     qPrintable(QStringLiteral("box %1 over splash %2")
                                    .arg(XWindowFacts::text(*b.box), XWindowFacts::text(*b.splash))));
        }
    }
};

// No application object is made here; each run creates its own.
QTEST_APPLESS_MAIN(TestStartOnScreen)
#include "tst_startonscreen.moc"
