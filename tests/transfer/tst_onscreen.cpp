// The transfer window as it looks on a real X server while an upload runs:
// what the screen shows is read back from the X server itself, not painted
// again for the test. Run by CTest on an Xvfb of its own (run-on-xvfb.sh),
// against the vsftpd peer at the site's own address.
#include "app.h"
#include "appfolder.h"
#include "fakewebcontentserver.h"
#include "peer.h"
#include "socket_command.h"
#include "stiahniclanok.h"
#include "transferhost.h"
#include "transfertestsupport.h"
#include "transfertexts.h"
#include "windowlayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

using namespace TransferTest;
const QString kTicketTag = QStringLiteral("ea25c55");

QByteArray page(const QString &title)
{
    return QString("<html><!--tit//-->" + title
                   + "<!--tit//--><!--r1//--> Sport <!--r1//--><!--r2//-->Futbal<!--r2//-->"
                     "<!--au//-->Autor<!--au//--><!--da//-->5.3.2009 14:07:00<!--da//--><!--ddea//--><!--ddea//-->"
                     "<!--intro//--><!-- Uvod //--><!--intro//--><!--keywords//-->a, b,,<!--keywords//-->"
                     "<!-- partwitharticle //-->Text<!-- partwitharticle //--></html>")
        .toUtf8();
}

class NoHost : public TransferHost
{
public:
    void refreshArticles() override { }
    void fillOnlineList(QTreeWidget *) override { }
    int articleRowCount() override { return 0; }
    QString articleRowRecord(int) override { return QString(); }
};

// What the X server shows in rect (global coordinates) now.
QImage onScreen(const QRect &rect)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

class OnScreenTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<App> m_app;
    FakeWebContentServer *m_server = nullptr;
    NoHost m_host;
    FtpPeer m_peer;
    QString m_root;

    stiahniclanok *window() { return stiahniclanok::existing(); }

    // An article with one attachment of size bytes, sent as an update of
    // number with its files; the window once the upload has begun.
    stiahniclanok *startUpload(int number, qint64 size)
    {
        const QString base = QStringLiteral("pub%1/").arg(number);
        m_server->setEndpointPath("/x/" + base + "vorna/server.php");
        App::instance().xs_adresa = m_server->endpointUrl().toString();
        if (!m_peer.makeSiteFolders(base))
            return nullptr;
        const QString folder = m_root + QStringLiteral("/clanok%1").arg(number);
        writeFile(folder + "/preview-sk.html", page("Nadpis"));
        writeFile(folder + "/id.txt", QByteArray::number(number) + "\n");
        writeFile(folder + "/files/articlefiles1.pdf", QByteArray(size, 'z'));
        m_server->enqueue(m_server->reply(kTicketTag, "0", "T" + QString(60, 'k')));
        m_server->enqueue(m_server->reply("in_get_posliupdateclanku", "0", "OK"));
        stiahniclanok::openUploadPage(folder, number);
        stiahniclanok *w = window();
        if (!w || !QTest::qWaitForWindowExposed(w))
            return nullptr;
        w->upload_onlytext->setChecked(false);
        w->b2_okbutt->click();
        if (!QTest::qWaitFor([w, size] { return w->z4_dlbytes->text().endsWith(QStringLiteral(" B / %1 B").arg(size)); },
                             30000))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "this test reads a real X server's screen: run it through ctest, which starts Xvfb");
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_peer.load(), "the vsftpd fixture must be running");
        writeFile(m_dir.filePath("resources/settings/service.ini"),
                  "[vendor]\ndomain = " + m_peer.host.toUtf8() + "\n"
                      + (m_peer.systemCa ? QByteArray() : "[tls]\nca_file = " + m_peer.ca.toUtf8() + "\n"));
        Platform::setAppFolder(m_dir.path());
        m_app = std::make_unique<App>();
        stiahniclanok::setHostProvider([this] { return &m_host; });
    }

    void init()
    {
        m_root = m_dir.filePath("articles");
        m_server = startSite(this, m_root, "/x/pub941/vorna/server.php", "Jana Kovac", m_peer.host);
        App &app = App::instance();
        app.xs_weblangs = {"sk"};
        app.xs_usertype = 0;
        app.xs_priloha_kb = 10000;
        app.xs_bezgoril = false;
        app.xs_fmeno = m_peer.user;
        app.xs_fheslo = m_peer.password;
    }

    void cleanup()
    {
        if (window()) {
            if (window()->ycs && window()->ycs->isRunning())
                QTest::keyClick(window(), Qt::Key_Escape);
            window()->closeWindow();
            QTRY_VERIFY(!window());
        }
        delete m_server;
        m_server = nullptr;
    }

    // The bar's percentage on the screen follows the bytes the server has
    // taken, while the byte line under the bar changes with every piece.
    void percentageOnScreenFollowsTheUpload()
    {
        const qint64 size = 900 * 1024;
        stiahniclanok *w = startUpload(941, size);
        QVERIFY2(w, "the upload did not begin");
        QProgressBar *bar = w->z4_progressbar;
        QCOMPARE(WindowLayout::onProgressBars(w), QStringList());
        const auto percent = [bar] { return int(qint64(bar->value()) * 100 / qMax(1, bar->maximum())); };
        // The same bar, never shown: how the bar looks at a value, painted whole.
        QProgressBar painted(bar->parentWidget());
        painted.setGeometry(bar->geometry());
        painted.setRange(bar->minimum(), bar->maximum());
        painted.setFormat(bar->format());
        painted.setAlignment(bar->alignment());
        painted.setTextVisible(bar->isTextVisible());
        painted.setFont(bar->font());
        const auto looksAt = [&painted](int value) {
            painted.setValue(value);
            return painted.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        for (const int goal : {3, 6}) {
            QTRY_VERIFY_WITH_TIMEOUT(percent() >= goal, 60000);
            QVERIFY(w->running());
            const QImage screen = onScreen(globalRect(bar));
            // The screen shows the bar whole at a value a step of its text
            // behind at most: its text names that value's percentage.
            const int value = bar->value();
            const int step = qMax(1, bar->maximum() / 100);
            int shown = -1;
            for (int v = value; v >= qMax(bar->minimum(), value - 2 * step) && shown < 0; --v)
                if (looksAt(v) == screen)
                    shown = v;
            if (shown < 0) {
                const QString file = QDir::temp().filePath(QStringLiteral("vorna-bar-at-%1.png").arg(value));
                screen.save(file);
                QFAIL(qPrintable(QStringLiteral("the screen does not show the bar at %1 of %2 (what it shows: %3)")
                                     .arg(value)
                                     .arg(bar->maximum())
                                     .arg(file)));
            }
            QVERIFY2(shown * 100 / bar->maximum() >= goal - 1,
                     qPrintable(QStringLiteral("shown at %1, the bar is at %2").arg(shown).arg(value)));
        }
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->running());
    }

    // The stop question asked during an upload that ends while it is open:
    // it goes from the screen by itself, never showing an empty list, and
    // the window closes as the user asked.
    void stopQuestionGoesWhenTheUploadEnds()
    {
        const qint64 size = 160 * 1024;
        stiahniclanok *w = startUpload(942, size);
        QVERIFY2(w, "the upload did not begin");
        QPointer<stiahniclanok> guard(w);
        QPointer<QMessageBox> box;
        QStringList texts;
        QImage boxOnScreen;
        QRect boxRect;
        bool uploadEnded = false, boxWentAway = false, screenCleared = false;
        QTimer::singleShot(0, this, [&] {
            // a box that stays is answered at the end, so that the test goes on
            const auto answer = qScopeGuard([&] {
                if (box && box->isVisible())
                    for (QAbstractButton *b : box->buttons())
                        if (b->text() == TransferTexts::go_on_uploading_button())
                            b->click();
            });
            if (!QTest::qWaitFor(
                    [&] { return (box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) != nullptr; },
                    10000))
                return;
            if (!QTest::qWaitForWindowExposed(box))
                return;
            boxRect = box->frameGeometry().intersected(QGuiApplication::primaryScreen()->geometry());
            // the box as it is on the screen, once it has painted itself there
            const auto painted = [&] {
                return box
                       && onScreen(globalRect(box)) == box->grab().toImage().convertToFormat(QImage::Format_RGB32);
            };
            if (!QTest::qWaitFor(painted, 5000))
                return;
            boxOnScreen = onScreen(boxRect);
            const auto watch = [&] {
                if (box && box->isVisible())
                    texts << box->text();
                return !guard || !guard->running();
            };
            uploadEnded = QTest::qWaitFor(watch, 60000);
            boxWentAway = QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 5000);
            screenCleared = QTest::qWaitFor([&] { return onScreen(boxRect) != boxOnScreen; }, 5000);
        });
        w->closeWindow();
        QVERIFY(!boxOnScreen.isNull());
        QVERIFY(uploadEnded);
        QVERIFY2(boxWentAway, "the question stayed after the upload had ended");
        QVERIFY2(screenCleared, "the screen still shows the question");
        QTRY_VERIFY(!window());
        QVERIFY(!texts.isEmpty());
        for (const QString &t : std::as_const(texts))
            QVERIFY2(t.contains(QLatin1String("articlefiles1.pdf")), qPrintable(t));
        QCOMPARE(readAll(m_peer.home + "/pub942/articles/files/articlefiles_942_1.pdf"), QByteArray(size, 'z'));
    }
};

QTEST_MAIN(OnScreenTest)
#include "tst_onscreen.moc"
