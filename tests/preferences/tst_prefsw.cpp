/*
 * Tests the preferences window against a fake web server reached through the proxy setting, with
 * scripted dialogs and a temporary app folder. initTestCase builds the folder, its service.ini,
 * the App object and two connection databases once. Qt Test runs init and cleanup around each test
 * function: init empties the server's log and handler, removes the saved data file and resets the
 * App's site and proxy fields, and cleanup closes any open window. The tests cover fetching the
 * site data, keyboard focus and Return, page sizes, password hashing, the close paths, proxy and
 * port saving, a settings file that cannot be written, language rows, the folder chooser and the
 * registration address.
 */
#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "httpclient.h"
#include "modulf_settings.h"
#include "prefsw.h"
#include "servicevalues.h"

#include "appdatawriter.h"
#include "fakewebcontentserver.h"
#include "windowlayout.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The address written into m_data. Its host is the site name "mysite" plus the domain from
// service.ini, so a successful download must leave exactly this in xs_adresa.
const QString kSiteAddress = QStringLiteral("http://mysite.vorna.test/galeria/functions/vorna.php");
// The path on the site's host that every download request is expected to ask for.
const char kPath[] = "/download/app_data/appdata.db";

// QByteArray::toHex gives lowercase digits, so the expected password values are lowercase hex MD5
// strings.
QString md5hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Returns an empty array when the file cannot be opened, so a missing file compares as empty
// rather than failing the test.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestPrefsw : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Made in initTestCase after service.ini exists and deleted in cleanupTestCase; the tests set
    // and read its settings fields directly.
    App *m_app = nullptr;
    // Its listening port goes into xs_proxyport in init, so requests for the site's host arrive
    // here as proxy requests.
    FakeWebContentServer m_server;
    QByteArray m_data, m_foreignData; // made once: each keyed database takes a while

    // Where a successful download must save the data, and what init removes before each test.
    QString dataFile() const { return m_dir.path() + "/resources/settings/appdata.db"; }

    // Writes a connection database to a scratch file, reads its bytes back and removes the file.
    // If writing fails, the error is only logged and the result is whatever could be read,
    // possibly empty; initTestCase rejects an empty result.
    QByteArray connectionData(const QString &address)
    {
        const QString path = m_dir.filePath("made.db");
        QString error;
        if (!AppDataWriter::writeConnectionData(path, address, "ftpuser", "ftppass", ServiceValues::current(), &error))
            qWarning() << error;
        const QByteArray bytes = readAll(path);
        QFile::remove(path);
        return bytes;
    }

    // Opens the window through prefsw::showWindow and switches it to a page: 0 is the first-run
    // page, 1 the account page and 2 the further settings.
    prefsw *openOnPage(int page)
    {
        prefsw *w = prefsw::showWindow();
        w->setPage(page);
        return w;
    }

    // Does nothing when no window exists. Otherwise it closes and deletes the window, so a test
    // that left it open does not carry it into the next one.
    static void closeWindow()
    {
        if (prefsw *w = prefsw::existing()) {
            w->close();
            delete w;
        }
    }

private slots:
    // The settings folder, the app folder and service.ini must exist before App is made and before
    // connectionData uses ServiceValues::current().
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(m_dir.path() + "/resources/settings"));
        Platform::setAppFolder(m_dir.path());
        QFile ini(m_dir.path() + "/resources/settings/service.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[vendor]\ndomain = vorna.test\n");
        ini.close();
        m_app = new App;
        QVERIFY(m_server.listen());
        // One database holds the site's own address. The other holds an address on another host,
        // which the "foreign address inside" case serves.
        m_data = connectionData(kSiteAddress);
        m_foreignData = connectionData("http://evil.example/x.php");
        QVERIFY(!m_data.isEmpty() && !m_foreignData.isEmpty());
    }
    void cleanupTestCase()
    {
        closeWindow();
        delete m_app;
    }
    void init()
    {
        m_server.clearLog();
        m_server.setHandler(nullptr);
        QFile::remove(dataFile());
        App &a = *m_app;
        a.xs_adresa.clear();
        a.xs_fmeno.clear();
        a.xs_fheslo.clear();
        // The fake server stands in for the site through the proxy setting.
        a.xs_proxyaddress = "127.0.0.1";
        // The port changes with each run of the server, so it is set in every init.
        a.xs_proxyport = m_server.port();
        a.xs_clankyroot.clear();
    }
    void cleanup() { closeWindow(); }

    // Each page at the window's own size shows every text whole, the first
    // run's introduction to its last line; the window lies within the screen.
    void textsShownWhole_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("first run") << 0;
        QTest::newRow("account") << 1;
        QTest::newRow("more settings") << 2;
    }
    // Besides the clipping and screen checks, each visible direct child of the window must lie
    // fully inside the window's rectangle; a failure names the child.
    void textsShownWhole()
    {
        QFETCH(int, page);
        prefsw *w = openOnPage(page);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(WindowLayout::clippedLabels(w), QStringList());
        QCOMPARE(WindowLayout::outsideScreen(w), QString());
        for (QWidget *c : w->findChildren<QWidget *>())
            if (c->isVisibleTo(w) && c->parentWidget() == w)
                QVERIFY2(w->rect().contains(c->geometry()), qPrintable(c->objectName()));
        // On the first-run page the introduction must end with its last sentence and the address
        // field must begin at or below the introduction's bottom edge.
        if (page == 0) {
            QVERIFY(w->StaticText2->text().endsWith("where you want to publish your articles:"));
            // The address field follows the introduction.
            QVERIFY(w->adresa->mapTo(w, QPoint(0, 0)).y()
                    >= w->StaticText2->mapTo(w, QPoint(0, w->StaticText2->height())).y());
        }
    }

    void download_data()
    {
        QTest::addColumn<QString>("siteName");
        // Each row pairs a site name with the server's reply. Names holding a slash, a hash or an
        // inner blank, and names of only blanks, must fail before any request is made; " MySite "
        // must still reach the host mysite.vorna.test.
        QTest::addColumn<int>("reply"); // 0 data, 1 placeholder, 2 404, 3 empty, 4 truncated, 5 foreign address
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("asked"); // whether a request reached the server
        QTest::newRow("success") << " MySite " << 0 << true << true;
        QTest::newRow("placeholder") << "mysite" << 1 << false << true;
        QTest::newRow("404") << "mysite" << 2 << false << true;
        QTest::newRow("empty") << "mysite" << 3 << false << true;
        QTest::newRow("truncated") << "mysite" << 4 << false << true;
        QTest::newRow("foreign address inside") << "mysite" << 5 << false << true;
        QTest::newRow("slash") << "my/site" << 0 << false << false;
        QTest::newRow("hash") << "mysite#x" << 0 << false << false;
        QTest::newRow("blank inside") << "my site" << 0 << false << false;
        QTest::newRow("empty name") << "  " << 0 << false << false;
    }
    // Runs one download from the first-run page. It then checks the single message shown, whether
    // the data file exists, the page reached, the OK button, the languages signal and the settings
    // read from the data.
    void download()
    {
        QFETCH(QString, siteName);
        QFETCH(int, reply);
        QFETCH(bool, saved);
        QFETCH(bool, asked);
        const QByteArray data = m_data;
        WebReply answer;
        switch (reply) {
        case 0:
            answer = WebReply::page(data);
            break;
        case 1:
            // The placeholder page wrapped in blanks and line breaks must still count as "no data"
            // and not be saved.
            answer = WebReply::page("  \r\n" + prefsw::placeholderPage().toUtf8() + "\r \n");
            break;
        case 2:
            answer = WebReply::notFound();
            break;
        case 3:
            answer = WebReply::page("");
            break;
        case 4:
            // Sends half the body while declaring the full length, so the transfer ends short.
            answer = WebReply::shortBody(data.left(data.size() / 2), data.size());
            break;
        case 5:
            answer = WebReply::page(m_foreignData);
            break;
        }
        // The reply is captured by value, so the handler keeps serving it after this switch's
        // scope ends.
        m_server.setHandler([answer](const WebRequest &) -> std::optional<WebReply> { return answer; });
        Dialogs::ScriptedResponder r;
        QSignalSpy languages(&prefsw::events(), &PrefsEvents::languagesRequested);
        prefsw *w = openOnPage(0);
        w->budis->hide();
        w->adresa->setText(siteName);
        w->BevelButton1->click();
        if (asked) {
            QVERIFY(!w->BevelButton1->isEnabled()); // no second download while one runs
            // The download runs asynchronously; its end shows up as the first scripted message.
            QTRY_VERIFY_WITH_TIMEOUT(!r.texts().isEmpty(), 5000);
            QCOMPARE(m_server.requests().size(), 1);
            const WebRequest req = m_server.requests().first();
            QVERIFY(req.viaProxy);
            // The target is an absolute URL because the request goes through the proxy.
            QCOMPARE(QString::fromLatin1(req.target), QString("http://mysite.vorna.test") + kPath);
        }
        // A blank name is told as missing: nothing was tried.
        const QString failure = siteName.trimmed().isEmpty() ? prefsw::z1_chybanazov() : prefsw::z1_nedalosastiahnut();
        // Exactly one message: success, a missing name for blank input, or a failed download for
        // everything else.
        QCOMPARE(r.texts(), QStringList{saved ? prefsw::z1_stiahlosa() : failure});
        QCOMPARE(QFile::exists(dataFile()), saved);
        // No partial file may remain after either success or failure.
        QVERIFY(!QFile::exists(dataFile() + ".part"));
        QCOMPARE(m_server.requests().size(), asked ? 1 : 0);
        QCOMPARE(w->PagePanel1->currentIndex(), saved ? 1 : 0);
        QCOMPARE(w->budis->isVisible(), saved);
        QVERIFY(w->BevelButton1->isEnabled());
        QCOMPARE(languages.size(), saved ? 1 : 0);
        if (saved) {
            // The mask 0x0777 keeps the owner, group and other permission bits, so only owner read
            // and write may be set.
            QCOMPARE(int(QFile::permissions(dataFile()) & 0x0777), int(QFileDevice::ReadUser | QFileDevice::WriteUser));
            QVERIFY(readAll(dataFile()) == data);
            QCOMPARE(m_app->xs_adresa, kSiteAddress);
            QCOMPARE(m_app->xs_fmeno, QString("ftpuser"));
            // A successful download also points the articles folder at the app folder's
            // "articles".
            QCOMPARE(m_app->xs_clankyroot, Platform::appPath("articles"));
        } else {
            QVERIFY(m_app->xs_adresa.isEmpty());
            QVERIFY(m_app->xs_fheslo.isEmpty());
        }
    }

    // The site-name page: Return in the field continues, as the Continue
    // button does; a blank name is told as missing and asks the server nothing.
    void siteNameByKeyboard_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<bool>("asked");
        QTest::newRow("name, Return") << "mysite" << true << true;
        QTest::newRow("nothing, Return") << "" << true << false;
        QTest::newRow("blanks, Continue") << "   " << false << false;
    }
    // Types into the site-name field and continues by Return or by the Continue button. The window
    // must stay open on page 0 either way.
    void siteNameByKeyboard()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byReturn);
        QFETCH(bool, asked);
        m_server.setHandler([](const WebRequest &) -> std::optional<WebReply> { return WebReply::notFound(); });
        Dialogs::ScriptedResponder r;
        prefsw *w = openOnPage(0);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::mouseClick(w->adresa, Qt::LeftButton);
        QTest::keyClicks(w->adresa, typed);
        if (byReturn)
            QTest::keyClick(w->adresa, Qt::Key_Return);
        else
            QTest::mouseClick(w->BevelButton1, Qt::LeftButton);
        if (asked) {
            QTRY_VERIFY_WITH_TIMEOUT(!r.texts().isEmpty(), 5000);
            QCOMPARE(r.texts(), QStringList{prefsw::z1_nedalosastiahnut()});
            QCOMPARE(m_server.requests().size(), 1);
        } else {
            QCOMPARE(r.texts(), QStringList{prefsw::z1_chybanazov()});
            QVERIFY(m_server.requests().isEmpty());
        }
        QVERIFY(w->isVisible()); // Return never closes the window here
        QCOMPARE(w->PagePanel1->currentIndex(), 0);
    }

    // A user who opens the window and types without clicking anywhere types
    // into the page's first field that takes typing: on the first run the
    // site name, which Return then fetches; on the account page the full name.
    void typingGoesToFirstField_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("field");
        QTest::newRow("first run: site name") << 0 << "adresa";
        QTest::newRow("account: full name") << 1 << "tk_plnemeno";
    }
    // Checks which widget has focus as soon as the window is active, then types into it. On page 0
    // it also continues with Return and checks that exactly one request for the typed site was
    // made.
    void typingGoesToFirstField()
    {
        QFETCH(int, page);
        QFETCH(QString, field);
        m_server.setHandler([](const WebRequest &) -> std::optional<WebReply> { return WebReply::notFound(); });
        Dialogs::ScriptedResponder r;
        prefsw *w = openOnPage(page);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), field);
        QTest::keyClicks(focused, "mysite");
        QCOMPARE(w->findChild<QLineEdit *>(field)->text(), QString("mysite"));
        // Return on the account page is not part of this check.
        if (page != 0)
            return;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!r.texts().isEmpty(), 5000);
        QCOMPARE(r.texts(), QStringList{prefsw::z1_nedalosastiahnut()});
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(QString::fromLatin1(m_server.requests().first().target), QString("http://mysite.vorna.test") + kPath);
    }

    // Any existing data file, here a single byte, lets Continue move to page 1 without checking
    // the name, which here is invalid, and without any request.
    void dataPresentAsksNothing()
    {
        QFile f(dataFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        Dialogs::ScriptedResponder r;
        prefsw *w = openOnPage(0);
        QVERIFY(!w->budis->isVisible());
        w->adresa->setText("wrong / name");
        w->BevelButton1->click();
        QCOMPARE(w->PagePanel1->currentIndex(), 1);
        QVERIFY(w->budis->isVisible());
        // A request of our own, answered: anything the page had asked would
        // have reached the server first.
        m_server.setFile("/barrier.txt", "barrier");
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.get(m_server.url("/barrier.txt"));
        QVERIFY(done.wait(5000));
        // Only the barrier request may be logged, so the page asked the server nothing.
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(m_server.requests().first().path, QString("/barrier.txt"));
        QVERIFY(r.texts().isEmpty());
    }

    // Checks that Continue and Back move between pages 1 and 2 and that OK is shown on both. It
    // also checks the window sizes per page and the first page's fixed contents.
    void pageRule()
    {
        prefsw *w = openOnPage(1);
        QVERIFY(w->budis->isVisible());
        w->BevelButton2->click();
        QCOMPARE(w->PagePanel1->currentIndex(), 2);
        QVERIFY(w->budis->isVisible());
        w->BevelButton3->click();
        QCOMPARE(w->PagePanel1->currentIndex(), 1);
        QCOMPARE(w->size(), QSize(440, 354));
        w->setPage(0);
        QVERIFY(!w->budis->isVisible());
        // The first-run page is as tall as its introduction needs, no taller.
        const int extra = qMax(0, w->StaticText2->heightForWidth(217) - 208);
        QCOMPARE(w->size(), QSize(440, 354 + extra));
        QCOMPARE(w->StaticText2->height(), 208 + extra);
        w->setPage(1);
        QCOMPARE(w->size(), QSize(440, 354));
        w->setPage(0);
        // Nine line breaks, so ten lines of introduction.
        QCOMPARE(w->StaticText2->text().count('\n'), 9);
        // The text-format popup has two entries, the second being HTML; proxyRoundTrip picks it
        // and expects xs_displayhtml.
        QCOMPARE(w->dp3_preftxtform_popup->count(), 2);
        QCOMPARE(w->dp3_preftxtform_popup->itemText(1), QString("HTML"));
    }

    void password_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        const QString old = md5hex("old");
        QTest::newRow("untouched") << old << "" << old;
        QTest::newRow("typed") << old << "secret" << md5hex("secret");
        // The expected hash is taken over the UTF-8 bytes of the typed text, here the euro sign
        // and c with caron.
        QTest::newRow("non-ascii") << old << QString::fromUtf8("heslo€č") << md5hex("heslo\xe2\x82\xac\xc4\x8d");
        QTest::newRow("none stored, none typed") << ""
                                                 << ""
                                                 << "";
    }
    // The password field opens empty. Leaving it empty keeps the stored hash; typing stores the
    // MD5 of what was typed, and nothing stored with nothing typed stays empty.
    void password()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        m_app->xs_heslo = stored;
        prefsw *w = openOnPage(1);
        QVERIFY(w->tk_heslo->text().isEmpty());
        QCOMPARE(w->tk_heslo->echoMode(), QLineEdit::Password);
        // "(unchanged)" only where a password is stored
        QCOMPARE(w->tk_heslo->placeholderText(), stored.isEmpty() ? QString() : prefsw::z2_heslo_nezmenene());
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::mouseClick(w->tk_heslo, Qt::LeftButton);
        // typed key by key; each key event carries its character (also those
        // beyond ASCII, as a keyboard layout or input method gives them)
        for (const QChar c : typed) {
            // Key code 0 with only the text set mimics a character delivered by a layout or input
            // method, not a mapped key.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w->tk_heslo, &press);
            QApplication::sendEvent(w->tk_heslo, &release);
        }
        QTest::mouseClick(w->budis, Qt::LeftButton);
        QCOMPARE(m_app->xs_heslo, expected);
    }

    // OK, Close, Escape and the close box each close through one path, once.
    void closePaths_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("OK") << 0;
        QTest::newRow("Close") << 1;
        QTest::newRow("Escape") << 2;
        QTest::newRow("close box") << 3;
        QTest::newRow("Return") << 4;
    }
    // Each way of closing must emit reloadListRequested exactly once and leave no window behind.
    // Only OK and Return keep the name typed into the field.
    void closePaths()
    {
        QFETCH(int, how);
        QSignalSpy reload(&prefsw::events(), &PrefsEvents::reloadListRequested);
        m_app->xs_fullname = "Before";
        QPointer<prefsw> w = openOnPage(1);
        QVERIFY(prefsw::existing());
        w->tk_plnemeno->setText("After");
        switch (how) {
        case 0:
            w->budis->click();
            break;
        case 1:
            w->zavriet->click();
            break;
        case 2:
            QTest::keyClick(w, Qt::Key_Escape);
            break;
        case 3:
            w->close();
            break;
        case 4:
            QTest::keyClick(w, Qt::Key_Return);
            break;
        }
        // The window goes away by itself, so the guarded pointer is polled until it turns null.
        QTRY_VERIFY(!w);
        QCOMPARE(reload.size(), 1);
        QVERIFY(!prefsw::existing());
        QCOMPARE(m_app->xs_fullname, QString(how == 0 || how == 4 ? "After" : "Before"));
    }

    // A blank stored address and a port of 0 show as empty fields. Saving trims the address and
    // writes it with the port on the next line. Emptying both fields later clears the address but
    // keeps port 3128.
    void proxyRoundTrip()
    {
        m_app->xs_proxyaddress = "  ";
        m_app->xs_proxyport = 0;
        prefsw *w = openOnPage(2);
        QVERIFY(w->dp3_proxyaddress->text().isEmpty());
        QVERIFY(w->dp3_proxyport->text().isEmpty());
        w->dp3_proxyaddress->setText("  proxy.example  ");
        w->dp3_proxyport->setText("3128");
        w->dp3_preftxtform_popup->setCurrentIndex(1);
        w->budis->click();
        QCOMPARE(m_app->xs_proxyaddress, QString("proxy.example"));
        QCOMPARE(m_app->xs_proxyport, 3128);
        QVERIFY(m_app->xs_displayhtml);
        QVERIFY(readAll(ModulF::settingsFilePath()).contains("proxy.example\n3128"));

        QTRY_VERIFY(!prefsw::existing());
        w = openOnPage(2);
        QCOMPARE(w->dp3_proxyaddress->text(), QString("proxy.example"));
        QCOMPARE(w->dp3_proxyport->text(), QString("3128"));
        QCOMPARE(w->dp3_preftxtform_popup->currentIndex(), 1);
        w->dp3_proxyaddress->clear(); // clears the proxy
        w->dp3_proxyport->clear();    // keeps the port
        w->budis->click();
        QVERIFY(m_app->xs_proxyaddress.isEmpty());
        QCOMPARE(m_app->xs_proxyport, 3128);
        QVERIFY(!readAll(ModulF::settingsFilePath()).contains("proxy.example"));
    }

    // A port typed into the field is stored only when it is a port number
    // above 0; otherwise OK keeps the stored port.
    void proxyPortTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("emptied") << "" << 3128;
        QTest::newRow("0") << "0" << 3128;
        QTest::newRow("negative") << "-8080" << 3128;
        QTest::newRow("no number") << "port" << 3128;
        QTest::newRow("beyond the port numbers") << "70000" << 3128;
        QTest::newRow("another port") << "8080" << 8080;
        QTest::newRow("number with text after it") << "8081 (office)" << 8081;
    }
    // Ctrl+A then Backspace empties the field before typing, and Return acts as OK. The stored
    // port must also be what the settings file holds after the address.
    void proxyPortTyped()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        m_app->xs_proxyaddress = "proxy.example";
        m_app->xs_proxyport = 3128;
        prefsw *w = openOnPage(2);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->dp3_proxyport->text(), QString("3128"));
        QTest::mouseClick(w->dp3_proxyport, Qt::LeftButton);
        QTest::keyClick(w->dp3_proxyport, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w->dp3_proxyport, Qt::Key_Backspace);
        QTest::keyClicks(w->dp3_proxyport, typed);
        QCOMPARE(w->dp3_proxyport->text(), typed);
        QTest::keyClick(w, Qt::Key_Return); // OK
        QTRY_VERIFY(!prefsw::existing());
        QCOMPARE(m_app->xs_proxyport, stored);
        QVERIFY(readAll(ModulF::settingsFilePath()).contains("proxy.example\n" + QByteArray::number(stored)));
    }

    // The directory is removed before the checks, so a failing check does not leave it in place of
    // the settings file for later tests.
    void settingsWriteFails()
    {
        // A folder in the place of the settings file cannot be replaced, also not by root.
        const QString file = ModulF::settingsFilePath();
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file));
        m_app->xs_login = "before";
        Dialogs::ScriptedResponder r;
        prefsw *w = openOnPage(1);
        w->tk_login->setText("typed");
        w->budis->click();
        QVERIFY(QDir().rmdir(file));
        QCOMPARE(r.texts(), QStringList{prefsw::msg_nastavenianeulozene()});
        QCOMPARE(m_app->xs_login, QString("typed")); // the old file was not read back over it
    }

    // A selected language not in the list, or an empty one, selects the first row. With no
    // languages the popup has no current row, and OK stores an empty selection.
    void languageRows_data()
    {
        QTest::addColumn<QStringList>("langs");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("chosen");
        QTest::newRow("selected found") << QStringList{"sk", "en", "de"} << "en" << 1;
        QTest::newRow("not found") << QStringList{"sk", "en", "de"} << "fr" << 0;
        QTest::newRow("empty selected") << QStringList{"sk", "en"} << "" << 0;
        QTest::newRow("no languages") << QStringList{} << "sk" << -1;
    }
    void languageRows()
    {
        QFETCH(QStringList, langs);
        QFETCH(QString, selected);
        QFETCH(int, chosen);
        m_app->xs_weblangs = langs;
        m_app->xs_sellang = selected;
        prefsw *w = openOnPage(1);
        QCOMPARE(w->langpopup->count(), langs.size());
        QCOMPARE(w->langpopup->currentIndex(), chosen);
        w->budis->click();
        QCOMPARE(m_app->xs_sellang, chosen < 0 ? QString() : langs.at(chosen));
    }

    // An empty chosen path counts as cancelled and keeps the field. A folder that does not exist
    // beeps once and keeps the field, and a valid choice replaces the text with the cursor at its
    // end. OK stores the last valid choice.
    void folderChooser()
    {
        m_app->xs_clankyroot = m_dir.path();
        Dialogs::ScriptedResponder r;
        prefsw *w = openOnPage(1);
        QVERIFY(w->asc_adresa->isReadOnly());
        QCOMPARE(w->asc_adresa->text(), m_dir.path());
        r.pushPath(""); // cancelled
        w->asc_browse->click();
        QCOMPARE(w->asc_adresa->text(), m_dir.path());
        // The chooser is opened in the folder the field currently shows.
        QCOMPARE(r.shown.last().path, m_dir.path()); // starts in the current folder
        const QString chosen = m_dir.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(chosen));
        r.pushPath(chosen);
        w->asc_browse->click();
        QCOMPARE(w->asc_adresa->text(), chosen);
        QCOMPARE(w->asc_adresa->cursorPosition(), chosen.size());
        r.pushPath(m_dir.path() + "/missing");
        w->asc_browse->click();
        QCOMPARE(w->asc_adresa->text(), chosen);
        QCOMPARE(r.beeps, 1);
        w->budis->click();
        QCOMPARE(m_app->xs_clankyroot, chosen);
    }

    // The registration address replaces the site script's name with registration.php and adds
    // glang, encoded, and mlang=xx. An empty address, a file URL or a javascript URL yields an
    // empty URL.
    void registration()
    {
        QCOMPARE(prefsw::registrationUrl(kSiteAddress, "en").toString(),
                 QString("http://mysite.vorna.test/galeria/functions/registration.php?glang=en&mlang=xx"));
        QCOMPARE(prefsw::registrationUrl(kSiteAddress, "a&b").toString(QUrl::FullyEncoded),
                 QString("http://mysite.vorna.test/galeria/functions/registration.php?glang=a%26b&mlang=xx"));
        QVERIFY(prefsw::registrationUrl("", "en").isEmpty());
        QVERIFY(prefsw::registrationUrl("file:///etc/x", "en").isEmpty());
        QVERIFY(prefsw::registrationUrl("javascript:alert(1)", "en").isEmpty());
    }
};

// Qt Test's own main creates the application object and runs every private slot of TestPrefsw in
// order.
QTEST_MAIN(TestPrefsw)
#include "tst_prefsw.moc"
