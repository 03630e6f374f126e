#include "app.h"
#include "appfolder.h"
#include "articlesource.h"
#include "dialogs.h"
#include "fakeftpserver.h"
#include "fakewebcontentserver.h"
#include "ftptexts.h"
#include "ftpuploadjob.h"
#include "modulf_article.h"
#include "peer.h"
#include "processholding.h"
#include "publishrequest.h"
#include "scriptedresponder.h"
#include "sendqueue.h"
#include "socket_command.h"
#include "stiahniclanok.h"
#include "transferhost.h"
#include "transfertestsupport.h"
#include "transfertexts.h"
#include "ziparchive.h"
#include "zipfiles.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <signal.h>
#include <unistd.h>

namespace {

using namespace TransferTest;
const QString kTicketTag = QStringLiteral("ea25c55");
// A site whose FTP server is the in-process one, on port 21 of a loopback address of its own.
const QString kFakeFtpSite = QStringLiteral("127.0.0.7");

QByteArray page(const QString &title, const QString &body, const QString &extra = QString())
{
    return QString("<html><!--tit//-->" + title
                   + "<!--tit//--><!--r1//--> Sport <!--r1//--><!--r2//-->Futbal<!--r2//-->"
                     "<!--au//-->Autor<!--au//--><!--da//-->5.3.2009 14:07:00<!--da//--><!--ddea//--><!--ddea//-->"
                     "<!--intro//--><!-- Uvod //--><!--intro//--><!--keywords//-->a, b,,<!--keywords//-->"
                     "<!-- partwitharticle //-->"
                   + body + "<!-- partwitharticle //-->" + extra + "</html>")
        .toUtf8();
}

class RowsHost : public TransferHost
{
public:
    void refreshArticles() override { ++refreshes; }
    void fillOnlineList(QTreeWidget *) override { }
    int articleRowCount() override { return int(rows.size()); }
    QString articleRowRecord(int row) override { return rows.value(row); }
    QStringList rows;
    int refreshes = 0;
};

// An editor window as the storage sees it: its record, text and picture rows.
class RowsSource : public ArticleSource
{
public:
    ArticleRecord rec;
    QString html;
    QStringList pictures;
    ArticleRecord &record() override { return rec; }
    QString articleHtml() const override { return html; }
    QStringList pictureSources() const override { return pictures; }
    int windowNumber() const override { return 1; }
    void setPictureSources(const QStringList &sources) override { pictures = sources; }
};

// A file made immutable while the test needs it, released at the end.
struct Immutable {
    QString path;
    bool set(bool on) { return QProcess::execute("chattr", {on ? "+i" : "-i", path}) == 0; }
    ~Immutable() { set(false); }
};

QString rowRecord(int number, const QString &folder)
{
    return QStringList{number > 0 ? QString::number(number) : QString(), folder, "Sport -- Futbal", "2009-03-05"}.join(
        ":/\\:");
}

} // namespace

class PublishTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<App> m_app;
    FakeWebContentServer *m_server = nullptr;
    RowsHost m_host;
    QString m_root;
    QString m_siteAddress;

    stiahniclanok *window() { return stiahniclanok::existing(); }

    std::unique_ptr<FakeFtpServer> m_ftp;
    QByteArray m_serviceIni;

    void writeServiceIni(const QByteArray &content)
    {
        const QString path = m_dir.filePath("resources/settings/service.ini");
        writeFile(path, content);
        // a new time, so that the program reads it again however soon it was written before
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite)
            || !f.setFileTime(QDateTime::currentDateTime().addSecs(m_serviceIniWrites++),
                              QFileDevice::FileModificationTime))
            qFatal("service.ini cannot be dated");
    }
    int m_serviceIniWrites = 1;

    // The site under base (its folder on the FTP server too), with an FTP
    // server that answers what a real one will not; plain FTP.
    FakeFtpServer *fakeFtpSite(const QString &base)
    {
        delete m_server;
        m_server = startSite(this, m_root, "/x/" + base + "vorna/server.php", "Jana Kovac", kFakeFtpSite);
        writeServiceIni("[vendor]\ndomain = " + kFakeFtpSite.toUtf8() + "\n");
        App &app = App::instance();
        app.xs_fmeno = "web";
        app.xs_fheslo = "s3cret";
        app.xs_bezgoril = true;
        app.xs_priloha_kb = 10000;
        m_ftp = std::make_unique<FakeFtpServer>();
        if (!m_ftp->listen(QHostAddress(kFakeFtpSite), 21))
            qFatal("the fake FTP server cannot listen on port 21 of %s", qPrintable(kFakeFtpSite));
        return m_ftp.get();
    }

    // Sends the article in folder (as an update of number, or as new when
    // number is 0, the site then giving it newNumber) with its files.
    stiahniclanok *sendWithFiles(const QString &folder, int number, int newNumber = 0)
    {
        script({number > 0 ? QStringLiteral("OK")
                           : QStringList{"OK", QString::number(newNumber), "y"}.join("-;;'';;-")},
               number > 0);
        stiahniclanok::openUploadPage(folder, number);
        stiahniclanok *w = window();
        w->upload_onlytext->setChecked(false);
        w->b2_okbutt->click();
        return w;
    }

    QString makeArticle(const QString &name, int number, const QString &title = QStringLiteral("Nadpis"))
    {
        const QString folder = m_root + "/" + name;
        writeFile(folder + "/preview-sk.html",
                  page(title, "Text<img src='PIC/PIC1.jpg' align='left' alt='picture' class='img_left' />"));
        if (number > 0)
            writeFile(folder + "/id.txt", QByteArray::number(number) + "\n");
        return folder;
    }

    // The ticket reply, then one reply per publish request.
    void script(const QStringList &publishReplies, bool update = true)
    {
        m_server->enqueue(m_server->reply(kTicketTag, "0", "T" + QString(60, 'k')));
        for (const QString &r : publishReplies)
            m_server->enqueue(m_server->reply(update ? "in_get_posliupdateclanku" : "in_get_poslinovyclanok", "0", r));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The FTP peer's private authority is trusted as a user trusts one:
        // named in service.ini; a peer whose authority lies in the system's
        // store needs nothing configured.
        FtpPeer peer;
        QVERIFY2(peer.load(), "the vsftpd fixture must be running");
        // The program looks for the site's FTP server on port 21 of the site's
        // host: the site listens on the peer's own loopback address.
        QCOMPARE(peer.port, quint16(21));
        m_siteAddress = peer.host;
        m_serviceIni = "[vendor]\ndomain = " + peer.host.toUtf8() + "\n"
                       + (peer.systemCa ? QByteArray() : "[tls]\nca_file = " + peer.ca.toUtf8() + "\n");
        writeServiceIni(m_serviceIni);
        Platform::setAppFolder(m_dir.path());
        m_app = std::make_unique<App>();
        stiahniclanok::setHostProvider([this] { return &m_host; });
    }

    void init()
    {
        m_root = m_dir.filePath("articles");
        m_server = startSite(this, m_root, "/x/pub913/vorna/server.php", "Jana Kovac", m_siteAddress);
        App &app = App::instance();
        app.xs_weblangs = {"sk", "en"};
        app.xs_usertype = 0;
        app.xs_priloha_kb = 100;
        app.xs_bezgoril = false;
        m_host.rows.clear();
        m_host.refreshes = 0;
    }

    void cleanup()
    {
        if (window()) {
            // an upload a failed test left running is stopped first: closing would ask
            if (window()->ycs && window()->ycs->isRunning())
                QTest::keyClick(window(), Qt::Key_Escape);
            window()->closeWindow();
            QTRY_VERIFY(!window());
        }
        if (m_ftp) {
            m_ftp.reset();
            writeServiceIni(m_serviceIni);
        }
        delete m_server;
        m_server = nullptr;
    }

    // What the pages give the request.
    void pageValues_data()
    {
        QTest::addColumn<QByteArray>("sk");
        QTest::addColumn<int>("userType");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        const QByteArray normal = page("Title \"x\" + & = *",
                                       "<div align='center'><img src='PIC/PIC3.png' border='0' alt='picture' /></div>");
        QTest::newRow("title quoted") << normal << 0 << "titulka_sk"
                                      << "Title <UVODZOVKY>x<UVODZOVKY> + & = <HVIEZDICKA>";
        QTest::newRow("column") << normal << 0 << "rubrika_sk"
                                << "Sport__>>Futbal";
        QTest::newRow("lead comment") << normal << 0 << "utext_sk"
                                      << "Uvod";
        QTest::newRow("keywords") << normal << 0 << "klucslova_sk"
                                  << "a ,;,  b";
        QTest::newRow("date") << normal << 0 << "datum_akt"
                              << "2009-03-05 14:07:00";
        QTest::newRow("picture tag") << normal << 0 << "clanoktext_sk"
                                     << "<PIC3>";
        QTest::newRow("picture number 0")
            << page("T", "<div align='center'><img src='PIC/PIC0.jpg' border='0' alt='picture' /></div>") << 0
            << "clanoktext_sk"
            << "<PIC0>";
        QTest::newRow("picture with another extension")
            << page("T", "<img src='PIC/PIC2.gif' alt='picture' class='plain' />|<span "
                         "class=\"picture_path\">PIC/PIC12.jpg<!-- picture_address //--></span>")
            << 0 << "clanoktext_sk"
            << "<PIC2.gif<APOSTROF> alt=<APOSTROF>picture<APOSTROF> class=<APOSTROF>plain<APOSTROF> />|<PIC12_A>";
        QTest::newRow("author from settings") << normal << 0 << "autor"
                                              << "Jana Kovac";
        QTest::newRow("author of user type 4") << normal << 4 << "autor"
                                               << "Autor";
        QTest::newRow("marker once") << QByteArray("<!--tit//--> rest ") << 0 << "titulka_sk"
                                     << "rest";
        QTest::newRow("no column markers") << QByteArray("x") << 0 << "rubrika_sk"
                                           << "__>>";
        QTest::newRow("keywords of commas") << QByteArray("<!--keywords//-->,,<!--keywords//-->") << 0 << "klucslova_sk"
                                            << " ,;, ";
    }
    void pageValues()
    {
        QFETCH(QByteArray, sk);
        QFETCH(int, userType);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QTemporaryDir folder;
        writeFile(folder.filePath("preview-sk.html"), sk);
        FormData form;
        form.set("autor", QString());
        form.set("datum_akt", QString());
        form.set("datum_deaktiv", QString());
        Publish::readPageValues(folder.path(), {"en", "sk"}, userType, "Jana Kovac", form);
        QCOMPARE(form.value(field), value);
        QVERIFY(!form.contains("titulka_en"));
    }

    void listedLanguages()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath("preview-sk.html"), page("A", "b"));
        writeFile(folder.filePath("preview-en.html"), "<!--tit//--> <p> </p> <!--tit//-->");
        writeFile(folder.filePath("preview-de.html"), page("C", "d"));
        App::instance().xs_weblangs = {"sk", "en", "de"};
        Publish::Inputs in;
        in.folder = folder.path();
        in.akcia = "sa_set_poslinovyclanok";
        in.weblangs = {"sk", "en", "de"};
        const Publish::Request r = Publish::build(in);
        QCOMPARE(r.listed, (QStringList{"sk", "de"}));
        QCOMPARE(r.form.value("poradiejazykov"), QString("sk; de"));
        QCOMPARE(r.form.value("lang"), QString(";sk;de;"));
        QVERIFY(r.form.contains("titulka_en"));
    }

    void counts()
    {
        QTemporaryDir folder;
        for (const char *f : {"PIC/PIC1.jpg", "PIC/PIC1_big.jpg", "PIC/PIC2.png", "PIC/PIC4.jpg", "PIC/upic.jpg",
                              "files/articlefiles.zip", "files/articlefiles1.pdf"})
            writeFile(folder.filePath(f), "x");
        writeFile(folder.filePath("id.txt"), "  42\n");
        Publish::Inputs in;
        in.folder = folder.path();
        in.akcia = "sa_set_posliupdateclanku";
        in.onlineNumber = 42;
        Publish::Request r = Publish::build(in);
        QCOMPARE(r.form.value("pocetobrazkov"), QString("2"));
        QCOMPARE(r.form.value("pocetpriloh"), QString("2"));
        QCOMPARE(r.form.value("upic"), QString("true"));
        QCOMPARE(r.form.value("cislo"), QString("42"));
        QCOMPARE(r.fileCount, 4);
        // The bar: pictures less one, plus the attachments.
        QCOMPARE(r.progressMaximum, 3);
        writeFile(folder.filePath("PIC/upic.png"), "x");
        QCOMPARE(Publish::build(in).progressMaximum, 4);
        in.onlyText = true;
        QCOMPARE(Publish::build(in).progressMaximum, 1);
        QFile::remove(folder.filePath("PIC/upic.png"));
        QCOMPARE(Publish::build(in).progressMaximum, 0);
        in.onlyText = false;
        in.onlineNumber = 41;
        in.onlyText = true;
        r = Publish::build(in);
        QCOMPARE(r.form.value("cislo"), QString("0"));
        QCOMPARE(r.form.value("upic"), QString());
        QCOMPARE(r.form.value("pocetobrazkov"), QString());
        QCOMPARE(r.fileCount, 0);
        QVERIFY(!r.upic);
    }

    // One article, only its texts: ticket, publish request, finished state.
    void updateOnlyText()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57, "A + B & \"C\"");
        script({"OK"});
        stiahniclanok::openUploadPage(folder, 57);
        stiahniclanok *w = window();
        QVERIFY(w->uploadradio[0]->isChecked());
        QVERIFY(w->upload_onlytext->isChecked());
        w->b2_okbutt->click();
        QVERIFY(!w->b2_okbutt->isEnabled());
        w->b2_okbutt->click(); // a second OK asks for no second ticket
        QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_poslane());
        QVERIFY(dialogs.texts().isEmpty());
        QVERIFY2(m_server->violations().isEmpty(), qPrintable(m_server->violations().join('\n')));
        const QList<WebRequest> posts = m_server->endpointPosts();
        QCOMPARE(posts.size(), 2);
        const WebRequest &p = posts[1];
        QCOMPARE(p.action(), QString("sa_set_posliupdateclanku"));
        QCOMPARE(p.fieldNames().mid(2),
                 (QStringList{"meno", "heslo", "akcia", "autor", "datum_akt", "datum_deaktiv", "titulka_sk",
                              "rubrika_sk", "utext_sk", "klucslova_sk", "clanoktext_sk", "cislo", "datum_modif",
                              "poradiejazykov", "lang", "upic", "pocetobrazkov", "pocetpriloh"}));
        QCOMPARE(p.field("titulka_sk"), QString("A + B & <UVODZOVKY>C<UVODZOVKY>"));
        QVERIFY(p.body.contains("A+%2B+B+%26"));
        QCOMPARE(p.field("clanoktext_sk"), QString("Text<PIC1_L>"));
        QCOMPARE(p.field("cislo"), QString("57"));
        QCOMPARE(w->stepCount(), 2);
        // The texts went; no FTP connection was made, so the files' step is not ticked.
        QCOMPARE(w->z4_todo_listbox->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 2);
        QCOMPARE(w->z4_todo_listbox->topLevelItem(1)->text(1), TransferTexts::lbstep_poslat_obrazky());
        QCOMPARE(w->z4_todo_listbox->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 0);
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(w->Timer1->isActive());
    }

    // Send all: rows taken at the start, last row first, one ticket for all.
    void sendAll()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString a = makeArticle("a", 12), b = makeArticle("b", 0), c = makeArticle("c", 7);
        m_host.rows = {rowRecord(12, a), rowRecord(0, b), rowRecord(7, c)};
        m_server->enqueue(m_server->reply(kTicketTag, "0", "T" + QString(60, 'k')));
        m_server->enqueue(m_server->reply("in_get_posliupdateclanku", "0", "OK"));
        m_server->enqueue(
            m_server->reply("in_get_poslinovyclanok", "0", QStringList{"OK", "88", "x"}.join("-;;'';;-")));
        m_server->enqueue(m_server->reply("in_get_posliupdateclanku", "0", "OK"));
        stiahniclanok::openUploadPage(QString(), 0);
        stiahniclanok *w = window();
        QVERIFY(w->uploadradio[2]->isChecked());
        w->b2_okbutt->click();
        m_host.rows.clear(); // a rescan meanwhile changes nothing
        QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_poslane());
        QVERIFY2(m_server->violations().isEmpty(), qPrintable(m_server->violations().join('\n')));
        const QList<WebRequest> posts = m_server->endpointPosts();
        QCOMPARE(posts.size(), 4);
        QCOMPARE(posts[1].field("cislo"), QString("7"));
        QCOMPARE(posts[2].action(), QString("sa_set_poslinovyclanok"));
        QCOMPARE(posts[3].field("cislo"), QString("12"));
        QCOMPARE(posts[1].fields.mid(0, 2), posts[3].fields.mid(0, 2));
        QCOMPARE(readAll(b + "/id.txt"), QByteArray("88\nx\n"));
    }

    // A new article, texts only: "Everything sent" with the bar full.
    void newArticleEndsFull()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("novy", 0);
        script({QStringList{"OK", "90", "y"}.join("-;;'';;-")}, false);
        stiahniclanok::openUploadPage(folder, 0);
        stiahniclanok *w = window();
        QVERIFY(w->uploadradio[1]->isChecked());
        w->b2_okbutt->click();
        QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_poslane());
        QVERIFY(w->z4_progressbar->maximum() > 0);
        QCOMPARE(w->z4_progressbar->value(), w->z4_progressbar->maximum());
        QVERIFY(dialogs.texts().isEmpty());
    }

    // The site gave the new article its number but the folder cannot keep
    // it: nothing goes by FTP, and the user learns the number to pair the
    // article with, so that no second online article is made.
    void numberNotStored()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("novy", 0);
        writeFile(folder + "/PIC/PIC1.jpg", "x");
        // id.txt cannot be written: a folder holds its name.
        QVERIFY(QDir().mkpath(folder + "/id.txt"));
        script({QStringList{"OK", "90", "y"}.join("-;;'';;-")}, false);
        stiahniclanok::openUploadPage(folder, 0);
        stiahniclanok *w = window();
        QVERIFY(w->uploadradio[1]->isChecked());
        QVERIFY(!w->upload_onlytext->isChecked());
        w->b2_okbutt->click();
        QTRY_COMPARE(dialogs.texts().size(), 1);
        const QString text = dialogs.texts().first();
        QVERIFY2(text.contains("online article 90") && text.contains("Pair") && text.contains("novy"),
                 qPrintable(text));
        QVERIFY(w->ycs.isNull());
        QVERIFY(!w->running());
        QCOMPARE(w->z4_status_dlul->text(), text);
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(!w->Timer1->isActive());
        QCOMPARE(m_server->endpointPosts().size(), 2);
        QVERIFY2(m_server->violations().isEmpty(), qPrintable(m_server->violations().join('\n')));
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("answer");
        QTest::newRow("update refused") << true << "NOT ALLOWED";
        QTest::newRow("new refused") << false << "NOT ALLOWED";
        QTest::newRow("new without number") << false << "OK";
    }
    void refusals()
    {
        QFETCH(bool, update);
        QFETCH(QString, answer);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", update ? 57 : 0);
        writeFile(folder + "/PIC/PIC1.jpg", "x");
        script({answer}, update);
        stiahniclanok::openUploadPage(folder, update ? 57 : 0);
        stiahniclanok *w = window();
        w->upload_onlytext->setChecked(false);
        w->b2_okbutt->click();
        QTRY_COMPARE(dialogs.texts().size(), 1);
        QCOMPARE(dialogs.texts().first(), answer);
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(!w->Timer1->isActive());
        QVERIFY(!QFileInfo::exists(folder + "/id.txt") || update);
        QVERIFY(w->b2_okbutt->isEnabled());
    }

    // The whole article to vsftpd: texts to the fake server, files by FTP.
    void endToEnd_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("wrongPassword");
        QTest::newRow("TLS") << false << false;
        QTest::newRow("plain FTP") << true << false;
        QTest::newRow("wrong password") << false << true;
    }
    void endToEnd()
    {
        QFETCH(bool, plain);
        QFETCH(bool, wrongPassword);
        FtpPeer peer;
        QVERIFY2(peer.load(), "the vsftpd fixture must be running");
        Dialogs::ScriptedResponder dialogs;
        const int number = plain ? 914 : 913;
        const QString base = QStringLiteral("pub%1/").arg(number);
        m_server->setEndpointPath("/x/" + base + "vorna/server.php");
        App &app = App::instance();
        app.xs_adresa = m_server->endpointUrl().toString();
        app.xs_fmeno = peer.user;
        app.xs_fheslo = wrongPassword ? "wrong" : peer.password;
        app.xs_bezgoril = plain;
        QVERIFY(peer.makeSiteFolders(base));
        const QString folder = makeArticle("clanok", number);
        const QMap<QString, QString> files{{"PIC/upic.jpg", "articles/uphotos/upic%1.jpg"},
                                           {"PIC/PIC1.jpg", "articles/photos/pic%1_0.jpg"},
                                           {"PIC/PIC1_big.jpg", "articles/photos/pic%1_0_big.jpg"},
                                           {"files/articlefiles.zip", "articles/files/articlefiles_%1_0.zip"},
                                           {"files/articlefiles1.pdf", "articles/files/articlefiles_%1_1.pdf"}};
        for (auto it = files.begin(); it != files.end(); ++it)
            writeFile(folder + "/" + it.key(), QByteArray(3000, 'a' + char(it.key().size() % 20)));
        // only an archive every reader can open is sent
        ZipFiles::createAsZipArchive(folder + "/files/articlefiles.zip")->addChild(folder + "/files/articlefiles1.pdf");
        script({"OK"});
        stiahniclanok::openUploadPage(folder, number);
        stiahniclanok *w = window();
        w->upload_onlytext->setChecked(false);
        w->b2_okbutt->click();
        if (wrongPassword) {
            QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts().size(), 1, 20000);
            QVERIFY(w->zzaver_close->isVisible());
            QVERIFY(!w->running());
            // The texts are online: their step is ticked and the status
            // names every file the site did not get.
            QCOMPARE(w->z4_todo_listbox->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 2);
            QVERIFY(w->z4_todo_listbox->topLevelItem(1)->data(0, Qt::UserRole).toInt() != 2);
            const QString status = w->z4_status_dlul->text();
            QVERIFY2(status.contains("texts of clanok are online"), qPrintable(status));
            for (const char *name : {"upic.jpg", "PIC1.jpg", "PIC1_big.jpg", "articlefiles.zip", "articlefiles1.pdf"})
                QVERIFY2(status.contains(QLatin1String(name)), qPrintable(status));
            QVERIFY(!w->Timer1->isActive());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(w->z4_status_dlul->text(), TransferTexts::vsetko_poslane(), 30000);
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join('\n')));
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString remote = peer.home + "/" + base + it.value().arg(number);
            QCOMPARE(readAll(remote), readAll(folder + "/" + it.key()));
            QCOMPARE(QFile::permissions(remote) & 0x0fff,
                     QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther));
        }
        QCOMPARE(w->z4_progressbar->value(), w->z4_progressbar->maximum());
        QVERIFY(!w->xxEditField->toPlainText().contains(peer.password));
        QVERIFY(w->xxEditField->toPlainText().contains("STOR"));
    }

    // Escape during an FTP upload stops it; closing the window asks first.
    // Whatever ends it, the online article keeps its earlier file whole, and
    // the bar has followed the bytes, not the files.
    void stopUpload_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("number"); // of the online article, each row its own site folder
        QTest::newRow("Escape") << "Escape" << 915;
        QTest::newRow("closing the window") << "closing" << 916;
        QTest::newRow("the server's session goes away") << "dropped" << 917;
    }
    void stopUpload()
    {
        QFETCH(QString, ending);
        QFETCH(int, number);
        FtpPeer peer;
        QVERIFY2(peer.load(), "the vsftpd fixture must be running");
        Dialogs::ScriptedResponder dialogs;
        const QString base = QStringLiteral("pub%1/").arg(number);
        m_server->setEndpointPath("/x/" + base + "vorna/server.php");
        App &app = App::instance();
        app.xs_adresa = m_server->endpointUrl().toString();
        app.xs_fmeno = peer.user;
        app.xs_fheslo = peer.password;
        app.xs_bezgoril = false;
        app.xs_priloha_kb = 10000;
        QVERIFY(peer.makeSiteFolders(base));
        const QString folder = makeArticle("velky", number);
        // two small pictures, then an attachment that takes about a minute at the paced 20 KB/s
        writeFile(folder + "/PIC/upic.jpg", QByteArray(3000, 'u'));
        writeFile(folder + "/PIC/PIC1.jpg", QByteArray(3000, 'p'));
        const qint64 big = 1200 * 1024;
        writeFile(folder + "/files/articlefiles1.pdf", QByteArray(big, 'z'));
        // the good copy the site has from an earlier send
        const QString remoteName = base + QStringLiteral("articles/files/articlefiles_%1_1.pdf").arg(number);
        const QString remote = peer.home + "/" + remoteName;
        const QByteArray earlier(77777, 'e');
        writeFile(remote, earlier);
        const passwd *pw = getpwnam(peer.user.toLocal8Bit().constData());
        QVERIFY(pw && ::chown(remote.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) == 0);
        const QString temp = peer.home + "/" + socket_command::temporaryName(remoteName);

        script({"OK"});
        stiahniclanok::openUploadPage(folder, number);
        stiahniclanok *w = window();
        w->upload_onlytext->setChecked(false);
        w->b2_okbutt->click();
        // the attachment partway: the bar shows the share of all the bytes
        QTRY_VERIFY_WITH_TIMEOUT(w->z4_dlbytes->text().endsWith(QStringLiteral(" B / %1 B").arg(big)), 30000);
        const qint64 sent = w->z4_dlbytes->text().section(QLatin1Char(' '), 0, 0).toLongLong();
        QVERIFY(sent > 0 && sent < big / 10);
        const double bar = double(w->z4_progressbar->value()) / w->z4_progressbar->maximum();
        const double bytes = double(6000 + sent) / double(6000 + big);
        QVERIFY2(qAbs(bar - bytes) < 0.01, qPrintable(QStringLiteral("bar %1, bytes %2").arg(bar).arg(bytes)));
        QVERIFY(w->running());
        QCOMPARE(readAll(remote), earlier);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(temp).size() > 0, 20000);

        if (ending == "closing") {
            // the question says what stopping leaves online
            dialogs.pushButton(Dialogs::Cancel);
            w->closeWindow();
            QCOMPARE(dialogs.shown.size(), 1);
            QCOMPARE(dialogs.shown[0].kind, Dialogs::Kind::Question);
            const QString question = dialogs.texts().at(0);
            QVERIFY2(question.contains("articlefiles1.pdf: the online article keeps its earlier copy.")
                         && !question.contains("upic.jpg"),
                     qPrintable(question));
            QVERIFY(window());
            QVERIFY(w->running());
            dialogs.pushButton(Dialogs::Default);
            w->closeWindow();
            QTRY_VERIFY(!window());
        } else {
            if (ending == "Escape") {
                QTest::keyClick(w, Qt::Key_Escape);
            } else {
                const int session = processHolding(temp);
                QVERIFY(session > 0);
                QCOMPARE(::kill(session, SIGKILL), 0);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 20000);
            QVERIFY(window());
            const QString status = w->z4_status_dlul->text();
            QVERIFY2(status.contains("articlefiles1.pdf: the online article keeps its earlier copy.")
                         && !status.contains("upic.jpg"),
                     qPrintable(status));
            QVERIFY(w->zzaver_close->isVisible());
            QVERIFY(w->z4_todo_listbox->topLevelItem(1)->data(0, Qt::UserRole).toInt() != 2);
            if (ending == "Escape") {
                QVERIFY2(status.contains("stopped"), qPrintable(status));
                QVERIFY(dialogs.texts().isEmpty());
            } else {
                QCOMPARE(dialogs.texts().size(), 1);
            }
        }
        // The online file is the earlier one, byte for byte; the pictures before it went.
        QTRY_VERIFY_WITH_TIMEOUT(processHolding(temp) == 0 || !QFile::exists(temp), 20000);
        QCOMPARE(readAll(remote), earlier);
        QCOMPARE(readAll(peer.home + "/" + base + QStringLiteral("articles/photos/pic%1_0.jpg").arg(number)),
                 QByteArray(3000, 'p'));
        // a stopped upload's unfinished copy is removed from the server
        if (ending != "dropped")
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(temp), 20000);
    }

    // The server refuses to put a stored copy in place: said, named, never counted as sent.
    void refusedRename()
    {
        FtpPeer peer;
        QVERIFY2(peer.load(), "the vsftpd fixture must be running");
        Dialogs::ScriptedResponder dialogs;
        const int number = 925;
        const QString base = QStringLiteral("pub%1/").arg(number);
        m_server->setEndpointPath("/x/" + base + "vorna/server.php");
        App &app = App::instance();
        app.xs_adresa = m_server->endpointUrl().toString();
        app.xs_fmeno = peer.user;
        app.xs_fheslo = peer.password;
        app.xs_bezgoril = false;
        QVERIFY(peer.makeSiteFolders(base));
        const QString folder = makeArticle("clanok", number);
        writeFile(folder + "/PIC/upic.jpg", QByteArray(3000, 'u'));
        writeFile(folder + "/PIC/PIC1.jpg", QByteArray(3000, 'p'));
        // a folder stands where the picture would go: the server cannot rename over it
        const QString remoteName = base + QStringLiteral("articles/photos/pic%1_0.jpg").arg(number);
        QVERIFY(QDir().mkpath(peer.home + "/" + remoteName + "/keep"));
        script({"OK"});
        stiahniclanok::openUploadPage(folder, number);
        stiahniclanok *w = window();
        w->upload_onlytext->setChecked(false);
        w->b2_okbutt->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts().size(), 1, 30000);
        const QString message = dialogs.texts().at(0);
        QVERIFY2(message.contains("PIC1.jpg") && message.contains(remoteName) && message.contains("550"),
                 qPrintable(message));
        QVERIFY(!w->running());
        const QString status = w->z4_status_dlul->text();
        QVERIFY2(!status.startsWith(TransferTexts::vsetko_poslane()) && status.contains("PIC1.jpg")
                     && !status.contains("upic.jpg"),
                 qPrintable(status));
        QVERIFY(w->z4_todo_listbox->topLevelItem(1)->data(0, Qt::UserRole).toInt() != 2);
        QVERIFY(!w->Timer1->isActive());
        QCOMPARE(readAll(peer.home + "/" + base + QStringLiteral("articles/uphotos/upic%1.jpg").arg(number)),
                 QByteArray(3000, 'u'));
        QVERIFY(QFileInfo(peer.home + "/" + remoteName).isDir());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(peer.home + "/" + socket_command::temporaryName(remoteName)), 20000);
    }

    // What a stopped upload says, file by file, is what the site has: the
    // earlier copy an update's file keeps, a file missing online (always,
    // for an article sent as new), an unfinished copy the lost connection
    // could not remove. The server's folder name is no placeholder.
    void stopTexts_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("ending");
        QTest::newRow("update, stopped") << true << "Escape";
        QTest::newRow("update, connection lost") << true << "lost";
        QTest::newRow("sent as new, stopped") << false << "Escape";
        QTest::newRow("sent as new, connection lost") << false << "lost";
        // the server cuts the attachment's data, or the user stops it, and it
        // will not remove the unfinished copy
        QTest::newRow("update, cut, removal refused") << true << "cut";
        QTest::newRow("update, stopped, removal refused") << true << "Escape, removal refused";
    }
    void stopTexts()
    {
        QFETCH(bool, update);
        QFETCH(QString, ending);
        const int number = 931;
        const QString base = QStringLiteral("XXX931/");
        FakeFtpServer *ftp = fakeFtpSite(base);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", update ? number : 0);
        writeFile(folder + "/PIC/upic.jpg", QByteArray(3000, 'u'));
        writeFile(folder + "/files/articlefiles1.pdf", QByteArray(100 * 1024, 'a'));
        writeFile(folder + "/files/articlefiles2.pdf", QByteArray(3000, 'b'));
        const QString remote1 = base + QStringLiteral("articles/files/articlefiles_%1_1.pdf").arg(number);
        const QString remote2 = base + QStringLiteral("articles/files/articlefiles_%1_2.pdf").arg(number);
        if (update)
            ftp->putFile(remote1, "the earlier copy");
        // the intro picture goes whole; of the first attachment the server takes only the start
        const QString temp1 = socket_command::temporaryName(remote1);
        if (ending == "cut")
            ftp->setCloseDataAfter(4096);
        else
            ftp->setStorReadLimit(4096);
        if (ending.endsWith("removal refused") || ending == "cut")
            ftp->setReply("DELE " + temp1.toUtf8(), "550 Permission denied.\r\n");
        stiahniclanok *w = sendWithFiles(folder, update ? number : 0, number);
        // an attachment is announced as a file
        QTRY_COMPARE_WITH_TIMEOUT(w->z4_status_dlul->text(), QStringLiteral("Uploading file articlefiles1.pdf"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ftp->storReceived() >= 4096, 20000);
        if (ending == "cut") {
            // the box at the end names the copy the server kept
            QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 20000);
            QCOMPARE(dialogs.texts().size(), 1);
            QVERIFY2(dialogs.texts().first().contains(FtpTexts::temporary_maybe_left(temp1)),
                     qPrintable(dialogs.texts().first()));
        } else if (ending == "lost") {
            ftp->dropControl();
            QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 20000);
            QCOMPARE(dialogs.texts().size(), 1);
        } else {
            QTest::keyClick(w, Qt::Key_Escape);
            QVERIFY(!w->running());
            QVERIFY(dialogs.texts().isEmpty());
        }
        // what the server's answer to DELE left, once it has come
        const QString copyLeft =
            ending == "Escape, removal refused" ? "\n" + FtpTexts::temporary_maybe_left(temp1) : QString();
        if (!copyLeft.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(w->z4_status_dlul->text().endsWith(copyLeft), 20000);
        QStringList lines;
        if (ending == "lost")
            lines << "articlefiles1.pdf: an unfinished copy stays on the server as "
                         + socket_command::temporaryName(remote1) + "; the next send of the article replaces it.";
        lines << (update ? QStringLiteral("articlefiles1.pdf: the online article keeps its earlier copy.")
                         : QStringLiteral("articlefiles1.pdf: missing online; send the article again to send it."))
              << QStringLiteral("articlefiles2.pdf: missing online; send the article again to send it.");
        const QString status = w->z4_status_dlul->text();
        QVERIFY2(status.contains("texts of clanok are online") && status.endsWith("\n" + lines.join('\n') + copyLeft)
                     && !status.contains("upic.jpg"),
                 qPrintable(status));
        QVERIFY(w->zzaver_close->isVisible());
        // the site holds what the status says
        QCOMPARE(ftp->stored().value(remote1), update ? QByteArray("the earlier copy") : QByteArray());
        QVERIFY(!ftp->stored().contains(remote2));
        QCOMPARE(ftp->stored().value(base + QStringLiteral("articles/uphotos/upic%1.jpg").arg(number)),
                 QByteArray(3000, 'u'));
    }

    // Stopped while the client waits for the answer to QUIT, every file in
    // place: the upload ended as sent, and closing the window asks nothing.
    void stopDuringGoodbye_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("closing the window") << "closing";
    }
    void stopDuringGoodbye()
    {
        QFETCH(QString, ending);
        const int number = 932;
        const QString base = QStringLiteral("pub932/");
        FakeFtpServer *ftp = fakeFtpSite(base);
        ftp->setReply("QUIT", QByteArray()); // never answered
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", number);
        writeFile(folder + "/PIC/upic.jpg", QByteArray(3000, 'u'));
        stiahniclanok *w = sendWithFiles(folder, number);
        QTRY_VERIFY_WITH_TIMEOUT(ftp->commands().contains(QStringLiteral("QUIT")), 20000);
        QVERIFY(w->running());
        if (ending == "Escape") {
            QTest::keyClick(w, Qt::Key_Escape);
            QCOMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_poslane());
            QCOMPARE(w->z4_todo_listbox->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 2);
            QVERIFY(w->Timer1->isActive());
        } else {
            dialogs.pushButton(Dialogs::Cancel); // were it asked, the upload would go on
            w->closeWindow();
            QTRY_VERIFY(!window());
        }
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.texts().join('\n')));
        QCOMPARE(ftp->stored().value(base + QStringLiteral("articles/uphotos/upic%1.jpg").arg(number)),
                 QByteArray(3000, 'u'));
    }

    // A server that will neither rename nor delete: every file goes whole
    // under its name, and the copies it kept are named where the upload ends.
    void sentWithCopiesLeftOnTheServer()
    {
        const int number = 933;
        const QString base = QStringLiteral("pub933/");
        FakeFtpServer *ftp = fakeFtpSite(base);
        ftp->setReply("RNFR", "550 Permission denied.\r\n");
        ftp->setReply("DELE", "550 Permission denied.\r\n");
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", number);
        writeFile(folder + "/PIC/upic.jpg", QByteArray(3000, 'u'));
        stiahniclanok *w = sendWithFiles(folder, number);
        QTRY_VERIFY_WITH_TIMEOUT(w->zzaver_close->isVisible(), 20000);
        const QString live = base + QStringLiteral("articles/uphotos/upic%1.jpg").arg(number);
        const QString temp = socket_command::temporaryName(live);
        QCOMPARE(ftp->stored().value(live), QByteArray(3000, 'u'));
        QCOMPARE(ftp->stored().value(temp), QByteArray(3000, 'u'));
        QCOMPARE(w->z4_status_dlul->text(),
                 TransferTexts::vsetko_poslane() + QLatin1Char('\n') + FtpTexts::spares_left() + temp);
        QVERIFY(!w->Timer1->isActive());
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.texts().join('\n')));
    }

    // An archive that cannot go (another running program writes it, or it is
    // damaged) stays at home and the rest of the article goes: the box says
    // so, without saying that nothing was done, and the end names the
    // archive among the files not sent, never "Everything sent".
    void archiveThatCannotGoStaysHome_data()
    {
        QTest::addColumn<bool>("held"); // another running program holds it; else it is damaged
        QTest::newRow("another running program writes it") << true;
        QTest::newRow("damaged") << false;
    }
    void archiveThatCannotGoStaysHome()
    {
        QFETCH(bool, held);
        const int number = 935;
        const QString base = QStringLiteral("pub935/");
        FakeFtpServer *ftp = fakeFtpSite(base);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("s archivom", number);
        writeFile(folder + "/PIC/PIC1.jpg", QByteArray(2000, 'p'));
        writeFile(folder + "/files/articlefiles1.pdf", QByteArray(1000, 'd'));
        const QString zip = folder + "/files/articlefiles.zip";
        if (held) {
            writeFile(m_dir.filePath("inside.txt"), "inside");
            ZipFiles::createAsZipArchive(zip)->addChild(m_dir.filePath("inside.txt"));
        } else {
            writeFile(zip, "PK\x03\x04 not an archive");
        }
        const QByteArray before = readAll(zip);
        // held as another program holds it while it writes
        const int fd = held ? ::open(QFile::encodeName(zip).constData(), O_RDONLY | O_CLOEXEC) : -1;
        const auto release = qScopeGuard([fd] {
            if (fd >= 0)
                ::close(fd);
        });
        if (held)
            QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
        stiahniclanok *w = sendWithFiles(folder, number);
        QTRY_VERIFY_WITH_TIMEOUT(w->zzaver_close->isVisible(), 20000);

        QCOMPARE(dialogs.shown.size(), 1);
        const Dialogs::Request box = dialogs.shown.first();
        QCOMPARE(box.text, TransferTexts::archive_stays_home().replace("XXX", QDir::toNativeSeparators(zip)));
        QVERIFY2(box.explanation.contains(QDir::toNativeSeparators(zip)), qPrintable(box.explanation));
        QVERIFY2(!(box.text + box.explanation).contains("nothing was done", Qt::CaseInsensitive),
                 qPrintable(box.explanation));
        // the rest went; the archive did not
        const QStringList stored = ftp->stored().keys();
        QVERIFY2(stored.contains(base + QStringLiteral("articles/photos/pic%1_0.jpg").arg(number)),
                 qPrintable(stored.join(", ")));
        QCOMPARE(stored.filter(QRegularExpression("\\.pdf$")).size(), 1);
        QVERIFY2(stored.filter(QRegularExpression("\\.zip$")).isEmpty(), qPrintable(stored.join(", ")));
        const QString status = w->z4_status_dlul->text();
        QVERIFY2(!status.contains(TransferTexts::vsetko_poslane()), qPrintable(status));
        QVERIFY2(status.contains(TransferTexts::unsent_unknown().replace("XXX", "articlefiles.zip")), qPrintable(status));
        QVERIFY2(status.contains("s archivom"), qPrintable(status));
        QVERIFY(!w->Timer1->isActive());
        QCOMPARE(readAll(zip), before);
    }

    // The stop question asked while a picture is on its way, and answered
    // after the picture went: by then it names only what is still unsent.
    void stopQuestionFollowsTheUpload()
    {
        const int number = 933;
        const QString base = QStringLiteral("pub933/");
        FakeFtpServer *ftp = fakeFtpSite(base);
        const QString folder = makeArticle("clanok", number);
        writeFile(folder + "/PIC/PIC1.jpg", QByteArray(30 * 1024, 'p'));
        writeFile(folder + "/files/articlefiles1.pdf", QByteArray(200 * 1024, 'a'));
        const QString picture = base + QStringLiteral("articles/photos/pic%1_0.jpg").arg(number);
        // the picture goes whole; the attachment only starts
        ftp->setStorReadLimit(64 * 1024);
        stiahniclanok *w = nullptr;
        {
            Dialogs::ScriptedResponder dialogs;
            w = sendWithFiles(folder, number);
            QTRY_COMPARE_WITH_TIMEOUT(w->z4_status_dlul->text(), QStringLiteral("Uploading picture PIC1.jpg"), 20000);
        }
        // the question is the real box, answered when the picture is online
        QString first, later;
        bool pictureWent = false;
        QTimer::singleShot(0, this, [&] {
            QMessageBox *box = nullptr;
            if (!QTest::qWaitFor(
                    [&] { return (box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) != nullptr; },
                    5000))
                return;
            first = box->text();
            pictureWent = QTest::qWaitFor([&] { return ftp->stored().contains(picture); }, 20000);
            if (QTest::qWaitFor([&] { return !box->text().contains("PIC1.jpg"); }, 5000))
                later = box->text();
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == TransferTexts::cancel_upload_button())
                    b->click();
            }
        });
        w->closeWindow();
        QTRY_VERIFY(!window());
        QVERIFY2(first.contains("PIC1.jpg") && first.contains("articlefiles1.pdf"), qPrintable(first));
        QVERIFY(pictureWent);
        QVERIFY2(!later.contains("PIC1.jpg") && later.contains("articlefiles1.pdf"), qPrintable(later));
    }

    // A server that takes the file slowly: the byte count and the bar show
    // what it has taken, not what waits in our own send queue, and the
    // percentage beside the bar moves with them.
    void slowServerIsShownAsItIs()
    {
        const int number = 934;
        const QString base = QStringLiteral("pub934/");
        FakeFtpServer *ftp = fakeFtpSite(base);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", number);
        const qint64 size = 400 * 1024;
        writeFile(folder + "/PIC/upic.jpg", QByteArray(size, 'u'));
        ftp->setStorReadLimit(48 * 1024);
        stiahniclanok *w = sendWithFiles(folder, number);
        QTRY_VERIFY_WITH_TIMEOUT(uploadSendQueue(w) > 16 * 1024, 60000);
        const qint64 counted = w->z4_dlbytes->text().section(QLatin1Char(' '), 0, 0).toLongLong();
        QVERIFY2(counted > 0 && counted <= ftp->storReceived(),
                 qPrintable(QStringLiteral("counted %1, the server has %2").arg(counted).arg(ftp->storReceived())));
        QProgressBar *bar = w->z4_progressbar;
        QVERIFY(bar->value() < bar->maximum());
        QCOMPARE(bar->value(), int(counted * bar->maximum() / size));
        QVERIFY(bar->value() * 100 / bar->maximum() >= 10);
        QCOMPARE(bar->text(), QStringLiteral("%1%").arg(bar->value() * 100 / bar->maximum()));
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->running());
    }

    // A save removed row 2 of 6 (and the intro picture, or put a PNG one in
    // place of the JPEG) but could not delete a file the article no longer
    // has (held by another program): the send leaves it at home, and the
    // site gets the article's pictures as it shows them.
    void droppedPictureStaysHome_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QStringList>("sent");
        // rows 1 to 4 with their zoom pictures, and row 5
        QStringList shown;
        for (int k = 1; k <= 4; ++k)
            shown << QStringLiteral("PIC%1.jpg").arg(k) << QStringLiteral("PIC%1_big.jpg").arg(k);
        shown << "PIC5.jpg";
        QTest::newRow("a sixth picture") << ""
                                         << "PIC6.jpg" << shown + QStringList{"PIC5_big.jpg"};
        QTest::newRow("the zoom picture of the old row 5") << "no zoom 6"
                                                           << "PIC5_big.jpg" << shown;
        // the PNG row's zoom picture is a JPEG, which the upload never sends
        QTest::newRow("the other format of row 3")
            << "masked 3"
            << "PIC3.png" << QStringList{"PIC1.jpg", "PIC1_big.jpg", "PIC2.png", "PIC3.jpg",    "PIC3_big.jpg",
                                         "PIC4.jpg", "PIC4_big.jpg", "PIC5.jpg", "PIC5_big.jpg"};
        QTest::newRow("the intro picture taken out") << "intro out"
                                                     << "upic.jpg" << shown + QStringList{"PIC5_big.jpg"};
        QTest::newRow("the JPEG intro picture after a PNG one came")
            << "intro png"
            << "upic.jpg" << shown + QStringList{"PIC5_big.jpg", "upic.png"};
    }
    void droppedPictureStaysHome()
    {
        QFETCH(QString, variant);
        QFETCH(QString, dropped);
        QFETCH(QStringList, sent);
        QVERIFY2(!QStandardPaths::findExecutable("chattr").isEmpty(), "chattr is needed");
        // the page templates the save fills
        QVERIFY(QDir().mkpath(m_dir.filePath("resources/preview")));
        QCOMPARE(QProcess::execute("cp", {"-rT", VORNA_SOURCE_DIR "/resources/preview/source",
                                          m_dir.filePath("resources/preview/source")}),
                 0);
        const int number = 941;
        const QString base = QStringLiteral("pub941/");
        FakeFtpServer *ftp = fakeFtpSite(base);
        Dialogs::ScriptedResponder dialogs;
        App::instance().xs_picwidth = 400;
        QTemporaryDir sources;
        RowsSource w;
        for (QStringList *list :
             {&w.rec.avar_titulka, &w.rec.avar_rubrika, &w.rec.avar_utext, &w.rec.avar_maintext, &w.rec.avar_keywords})
            list->resize(2);
        w.rec.avar_artlang = 0;
        w.rec.avar_titulka[0] = "Nadpis";
        w.rec.avar_rubrika[0] = "Sport--Futbal";
        w.rec.avar_id = number;
        w.html = "<p><PIC1></p>";
        if (variant.startsWith("intro")) {
            w.rec.upic = QImage(90, 60, QImage::Format_RGB32);
            w.rec.upic.fill(Qt::darkCyan);
        }
        for (int k = 1; k <= 6; ++k) {
            const QColor colour = QColor::fromHsv(k * 40, 255, 240, variant == "masked 3" && k == 3 ? 200 : 255);
            const QString name = sources.filePath("row" + QString::number(k));
            if (!(variant == "no zoom 6" && k == 6))
                QVERIFY(QImage(96, 72, QImage::Format_RGB32).save(name + "_big.jpg"));
            QImage image(64, 48, colour.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            image.fill(colour);
            w.pictures << name + (colour.alpha() < 255 ? ".png" : ".jpg");
            QVERIFY(image.save(w.pictures.last()));
        }
        const QString folder = m_root + "/clanok";
        QString error;
        QVERIFY2(ModulF::saveArticle(w, folder, &error), qPrintable(error));
        const QString file = folder + "/PIC/" + dropped;
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        w.pictures.removeAt(1);
        if (variant == "intro out") {
            w.rec.upic = QImage();
        } else if (variant == "intro png") {
            w.rec.upic = QImage(90, 60, QImage::Format_ARGB32);
            w.rec.upic.fill(QColor(0, 128, 128, 200));
        }
        // the bar's maximum while the site takes the texts
        int barWhileTexts = -1;
        connect(m_server, &FakeWebContentServer::requestReceived, this, [&](const WebRequest &request) {
            if (!request.field("pocetobrazkov").isEmpty() && window())
                barWhileTexts = window()->z4_progressbar->maximum();
        });
        {
            Immutable held{file};
            QVERIFY2(held.set(true), "chattr +i failed");
            QVERIFY2(ModulF::saveArticle(w, folder, &error), qPrintable(error));
            QVERIFY2(error.contains(dropped), qPrintable(error));
            stiahniclanok *sender = sendWithFiles(folder, number);
            QTRY_COMPARE_WITH_TIMEOUT(sender->z4_status_dlul->text(), TransferTexts::vsetko_poslane(), 20000);
        }
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join('\n')));
        QVERIFY(QFileInfo(file).isFile());
        // the site names of the files sent
        QStringList wanted;
        static const QRegularExpression own("^PIC([0-9]+)(_big)?(\\.jpg|\\.png)$");
        for (const QString &name : std::as_const(sent)) {
            if (name.startsWith("upic.")) {
                wanted << QStringLiteral("%1articles/uphotos/upic%2%3").arg(base).arg(number).arg(name.mid(4));
                continue;
            }
            const QRegularExpressionMatch m = own.match(name);
            wanted << QStringLiteral("%1articles/photos/pic%2_%3%4%5")
                          .arg(base)
                          .arg(number)
                          .arg(m.captured(1).toInt() - 1)
                          .arg(m.captured(2), m.captured(3));
        }
        QStringList got = ftp->stored().keys();
        wanted.sort();
        got.sort();
        QCOMPARE(got, wanted);
        // the site is told the five rows the article shows, not the dropped
        // one, and of an intro picture only when the article has one
        QString told, toldIntro;
        for (const WebRequest &request : m_server->requests())
            if (!request.field("pocetobrazkov").isEmpty()) {
                told = request.field("pocetobrazkov");
                toldIntro = request.field("upic");
            }
        QCOMPARE(told, QString("5"));
        QCOMPARE(toldIntro, QString(variant == "intro png" ? "true" : "false"));
        // the bar counts the five rows less one; an intro picture kept in
        // one format adds nothing
        QCOMPARE(barWhileTexts, 4);
    }

    // Attachments over the limit: texts published, no connection, named at the end.
    void overLimit()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("velky", 57);
        writeFile(folder + "/PIC/PIC1.jpg", "x");
        writeFile(folder + "/files/articlefiles.zip", QByteArray(2049, 'z'));
        App::instance().xs_priloha_kb = 2;
        App::instance().xs_fmeno = "nobody";
        m_host.rows = {rowRecord(57, folder)};
        script({"OK"});
        stiahniclanok::openUploadPage(QString(), 0);
        stiahniclanok *w = window();
        w->upload_onlytext->setChecked(false);
        w->b2_okbutt->click();
        QTRY_VERIFY(w->zzaver_close->isVisible());
        QVERIFY(w->z4_status_dlul->text().startsWith(TransferTexts::vsetko_poslane()));
        QVERIFY(w->z4_status_dlul->text().contains("velky"));
        QVERIFY(!w->Timer1->isActive());
    }
};

QTEST_MAIN(PublishTest)
#include "tst_publish.moc"
