// The program as its executable composes it: Shell::run over an application
// folder that holds what a user has (the shipped resources, service.ini,
// settings.txt and the connection data file appdata.db), against a fake web
// content system over HTTPS and a real vsftpd over explicit TLS. The only
// seam is the dialog responder; everything else goes through the windows'
// controls and the menu commands: the online list, a download, an edit, a
// publish with a picture and an attachment, and a delete.
#include "app.h"
#include "appdatawriter.h"
#include "appfolder.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "ExampleWindow.h"
#include "fakewebcontentserver.h"
#include "menu.h"
#include "peer.h"
#include "servicevalues.h"
#include "shell.h"
#include "stiahniclanok.h"
#include "transfertexts.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// Login of the account the fake site accepts. It is also the second line of settings.txt, and the
// last check in wholeRoad looks for it in the settings.txt written back at quit.
const QString kLogin = QStringLiteral("jana");
// Hex MD5 digest of a fixed string. The same value goes to the server account in driveProgram and
// to the third line of settings.txt, so the program's credentials match the site's.
const QString kDigest = QString::fromLatin1(QCryptographicHash::hash("heslo", QCryptographicHash::Md5).toHex());
// Path the fake site answers its POSTs on; prepareApplicationFolder appends it to the site address
// stored in appdata.db.
const QString kEndpoint = QStringLiteral("/x/pub913/vorna/server.php");
// Tag of the reply to a POST that carries no action, the one Site::answer logs as "ticket".
const QString kTicketTag = QStringLiteral("ea25c55");
// Separator between a name and its values inside one entry of payload57.
const QString kItem = QStringLiteral("-;;'';;-");
// Separator between the entries of payload57 and between the fields of onlineRecord.
const QString kField = QStringLiteral("__'''-'''__");

// Encodes a 40 x 30 image of one colour in the given format into memory. The red and yellow images
// differ in their bytes, so the later byte comparisons tell the picture from the intro picture.
QByteArray picture(const char *format, QColor colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Creates the parent folders first. A failed QVERIFY or QCOMPARE here records the failure and
// returns from this helper only, not from its caller.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives the bytes "<missing>" when the file cannot be opened. A missing file then compares unequal
// to expected content and prints a readable value, and the isEmpty check after the save stays
// meaningful.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Copies every file, hidden ones too, under from into the same relative place under to. For
// example, from "/s/resources" and file "/s/resources/settings/service.ini" give to +
// "/settings/service.ini". Folders are created only for files, so empty folders are not copied,
// and a failed copy is reported with its destination path.
void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + src.mid(from.size());
        QDir().mkpath(QFileInfo(dst).absolutePath());
        QVERIFY2(QFile::copy(src, dst), qPrintable(dst));
    }
}

QString join(const QStringList &fields, const QString &separator)
{
    return fields.join(separator);
}

// The web content system as this test's site holds it: one online article
// (number 57, two languages, one picture, an intro picture and one
// attachment), the settings of the account, tickets, publish and delete.
class Site
{
public:
    // Set by driveProgram before the handler is installed, because answer builds every reply
    // through it. It points at a server local to driveProgram, so it is valid only during that
    // call.
    FakeWebContentServer *server = nullptr;
    // Numbers of the online articles, in list order. sa_set_ziskajclanky reads by index,
    // sa_set_poslinovyclanok appends, and sa_set_zmazclanok removes.
    QStringList online{QStringLiteral("57")};
    // Number handed out by the next sa_set_poslinovyclanok and then incremented, so the first new
    // article gets "80".
    int nextNumber = 80;
    // Every POST action in arrival order, with "ticket" for an empty action. driveProgram waits on
    // it and checks it.
    QStringList actions;

    // One row of the online list, fields joined by kField. Only "57" gets the title "Zapas"; any
    // other number gets "Novy".
    QString onlineRecord(const QString &number) const
    {
        return join({number, number == "57" ? "Zapas" : "Novy", "text start", "2008-03-05 10:20:00",
                     "2008-03-06 10:20:00", "Jana", ";sk;en;", "2"},
                    kField);
    }

    // The whole of article 57. A name repeated in several entries gives one value per language, in
    // the order ";sk;en;". The counts of one picture and one attachment match the three files
    // driveProgram registers with the server.
    QString payload57() const
    {
        return join({join({"pocetobrazkov", "1", "a.jpg*::*jpg"}, kItem), join({"pocetpriloh", "1", "articlefiles_57_1.pdf"}, kItem),
                     join({"rubrika", "Sport__>>Futbal"}, kItem), join({"rubrika", "Sport"}, kItem),
                     join({"titulka", "Zapas"}, kItem), join({"titulka", "Match"}, kItem),
                     join({"utext", "Uvod"}, kItem), join({"utext", "Lead"}, kItem),
                     join({"maintext", "Prvy<br /><br />druhy<PIC1_L>"}, kItem), join({"maintext", "One"}, kItem),
                     join({"kluc_slovo", "a_XXXKLUCSXXX_b"}, kItem), join({"kluc_slovo", "x"}, kItem),
                     join({"autor", "Jana"}, kItem), join({"cislo", "57"}, kItem),
                     join({"datum_akt", "2008-03-05 10:20:00"}, kItem),
                     join({"datum_modif", "2008-03-06 10:20:00"}, kItem), join({"datum_deaktiv", ""}, kItem),
                     join({"lang", ";sk;en;"}, kItem), join({"poradiejazykov", ";sk;en;"}, kItem),
                     join({"stand_upic", ""}, kItem)},
                    kField);
    }

    // Any request other than a POST gets no answer from here. So does a POST with an action not
    // listed below, though that action is still logged.
    std::optional<WebReply> answer(const WebRequest &r)
    {
        if (r.method != "POST")
            return std::nullopt;
        const QString a = r.action();
        // Logged before dispatch, so every POST appears in actions, including unknown ones.
        actions << (a.isEmpty() ? QStringLiteral("ticket") : a);
        const auto reply = [this](const QString &tag, const QString &part2, const QString &part3) {
            return server->reply(tag, part2, part3);
        };
        if (a.isEmpty())
            return reply(kTicketTag, "0", "T" + QString(60, 'k'));
        if (a == "sa_set_mojerubrikylist")
            return reply("in_get_mojerubrikylist", "0", "sitamdavajcolenchces:::://'''//::::Sport__>>Futbal;News__>>");
        if (a == "sa_set_sirkacontpics")
            return reply("in_get_sirkacontpics", "", "400");
        if (a == "sa_set_najviacznakovuvodu")
            return reply("in_get_najviacznakovuvodu", "", "300");
        if (a == "sa_set_povedzkolkomozem")
            return reply("in_get_povedzkolkomozem", "", "2048");
        if (a == "sa_set_poslimijazyky")
            return reply("in_get_poslimijazyky", "", "sk/en");
        // Sends row "no" when it exists, else nothing, then the separator and the count. With
        // online {"57"}, no=0 gives the record of 57 and "1"; no=1 gives only the separator and
        // "1".
        if (a == "sa_set_ziskajclanky") {
            const int no = r.field("no").toInt();
            return reply("in_get_ziskajclanky", "",
                         (no < online.size() ? onlineRecord(online.at(no)) : QString()) + "___'''=-''''-='''___"
                             + QString::number(online.size()));
        }
        if (a == "sa_set_overmojurubriku")
            return reply("in_get_overmojurubriku", "", "pokojnesidavajrubrikuakulenchces");
        if (a == "sa_set_stiahnicelyclanok")
            return reply("in_get_stiahnicelyclanok", "0", payload57());
        if (a == "sa_set_posliupdateclanku")
            return reply("in_get_posliupdateclanku", "0", "OK");
        // Registers the new number as online and returns it. The first call answers "80" and
        // leaves online as {"57","80"}.
        if (a == "sa_set_poslinovyclanok") {
            const QString number = QString::number(nextNumber++);
            online << number;
            return reply("in_get_poslinovyclanok", "0", number);
        }
        // Removes every entry equal to the request's "cislo" field. driveProgram later checks that
        // "57" is gone.
        if (a == "sa_set_zmazclanok") {
            online.removeAll(r.field("cislo"));
            return reply("in_get_zmazclanok", "0", "DELETED");
        }
        return std::nullopt;
    }
};

} // namespace

// What the site received, for failure messages.
QString requestLog(const FakeWebContentServer &server)
{
    // One entry per request: method, path and, when present, the action, joined by ", ".
    QStringList out;
    for (const WebRequest &r : server.requests())
        out << QString::fromLatin1(r.method) + " " + r.path + (r.action().isEmpty() ? QString() : " " + r.action());
    return out.join(", ");
}

// Each dialog the responder saw, as its text plus " / " and its explanation when there is one,
// joined by " || ".
QString shownLog(const Dialogs::ScriptedResponder &dialogs)
{
    QStringList out;
    for (const Dialogs::Request &r : dialogs.shown)
        out << r.text + (r.explanation.isEmpty() ? QString() : " / " + r.explanation);
    return out.join(" || ");
}

class EndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Application folder under the temporary folder; resources are copied into it in initTestCase.
    QString m_app;
    // Folder of local articles; it is the fourth line of settings.txt, and the download goes into
    // its "zapas" subfolder.
    QString m_articles;
    // The vsftpd account; initTestCase requires it on port 21.
    FtpPeer m_peer;
    // Certificate and key of the fake HTTPS site; their CA is made trusted through service.ini.
    TestCertificates m_certs;

    // The application folder a user has after installing and setting up.
    void prepareApplicationFolder(quint16 sitePort)
    {
        // Needs the site's port, so it runs only after listenTls has succeeded.
        const QString settings = m_app + "/resources/settings";
        QByteArray ini = readAll(settings + "/service.ini");
        // One file holds both CAs, the site's and the FTP peer's, so a single ca_file entry covers
        // HTTPS and FTP over TLS.
        QFile caFile(m_dir.filePath("trusted.pem"));
        QVERIFY(caFile.open(QIODevice::WriteOnly));
        caFile.write(m_certs.ca.toPem());
        caFile.write(readAll(m_peer.ca));
        caFile.close();
        // The [vendor] and [tls] sections are appended to the shipped ini.
        ini += "\n[vendor]\ndomain = 127.0.0.1\n[tls]\nca_file = " + caFile.fileName().toUtf8() + "\n";
        writeFile(settings + "/service.ini", ini);
        const QString address = QStringLiteral("https://127.0.0.1:%1%2").arg(sitePort).arg(kEndpoint);
        QString error;
        // ServiceValues are read from the ini just rewritten, so the ini must be written before
        // this call.
        QVERIFY2(AppDataWriter::writeConnectionData(settings + "/appdata.db", address, m_peer.user, m_peer.password,
                                                    ServiceValues::fromFile(settings + "/service.ini"), &error),
                 qPrintable(error));
        // Lines: name, login, digest, articles folder, then the language values. The "400" and
        // "300" equal what the site answers for sa_set_sirkacontpics and
        // sa_set_najviacznakovuvodu. The file ends with a newline.
        writeFile(settings + "/settings.txt",
                  QStringList{"Jana Kovac", kLogin, kDigest, m_articles, "sk/en", "sk", "styled", "400", "", "", "",
                              "", "", "300"}
                          .join('\n')
                          .toUtf8()
                      + "\n");
    }

    // Runs inside the program's own event loop and walks the stages in order: start, online list,
    // download, edit and save, publish, delete. Each QTRY waits while events keep being processed.
    void driveProgram(Site &site)
    {
        // Records what the program shows in texts and shown; paths queued with pushPath are given
        // when the program asks for a path. After each stage, empty texts means no dialog
        // appeared.
        Dialogs::ScriptedResponder dialogs;
        FakeWebContentServer server;
        QVERIFY(server.listenTls(m_certs.certificate, m_certs.key));
        server.setEndpointPath(kEndpoint);
        server.setAccount(kLogin, kDigest, "Jana Kovac");
        // Set before the handler can run, since answer replies through site.server.
        site.server = &server;
        server.setHandler([&site](const WebRequest &r) { return site.answer(r); });
        // Files the download fetches: picture 0, the intro picture and attachment 1 of article 57.
        const QString files = "/x/pub913/galeria/articles/";
        const QByteArray pic = picture("JPEG", Qt::red), upic = picture("JPEG", Qt::yellow);
        server.setFile(files + "photos/pic57_0.jpg", pic);
        server.setFile(files + "uphotos/upic57.jpg", upic);
        server.setFile(files + "files/articlefiles_57_1.pdf", "%PDF-1.4 attachment");
        prepareApplicationFolder(server.port());

        // The start splash leads on to the articles list, which fetches the
        // site's settings and its online list by itself.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() || articleslist_window::existing(), 10000);
        if (QWidget *splash = QApplication::activeModalWidget())
            QTest::mouseClick(splash, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(articleslist_window::existing(), 10000);
        articleslist_window *list = articleslist_window::existing();
        // Waits until the online list was requested and the online run has finished. The failure
        // message shows the actions, the article count label and the dialogs.
        QTRY_VERIFY2_WITH_TIMEOUT(site.actions.contains("sa_set_ziskajclanky") && !list->onlineRunActive(),
                                  qPrintable(site.actions.join(' ') + " | " + list->pocetclankov->text() + " | "
                                             + dialogs.texts().join('\n')),
                                  20000);
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(shownLog(dialogs)));
        // One remote article, matching the single entry in site.online.
        QCOMPARE(App::instance().xs_remclanky.size(), 1);

        // Download the online article as a new local article.
        list->abb_stiahni->click();
        QTRY_VERIFY(stiahniclanok::existing());
        stiahniclanok *t = stiahniclanok::existing();
        t->downloadradio[1]->click();
        QTRY_COMPARE(t->ListBox1->topLevelItemCount(), 1);
        t->ListBox1->setCurrentItem(t->ListBox1->topLevelItem(0));
        const QString folder = m_articles + "/zapas";
        // Queued before the click, so the responder answers the path request with the article's
        // folder.
        dialogs.pushPath(folder);
        t->b1_okbutt->click();
        QTRY_VERIFY2_WITH_TIMEOUT(t->zzaver_close->isVisible(),
                                  qPrintable(t->z4_status_dlul->text() + " | " + requestLog(server) + " | "
                                             + shownLog(dialogs)),
                                  20000);
        QVERIFY2(t->z4_status_dlul->text() == TransferTexts::vsetko_stiahnute(),
                 qPrintable(t->z4_status_dlul->text() + " | " + requestLog(server) + " | " + dialogs.texts().join('\n')));
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(shownLog(dialogs)));
        // Local names differ from the site's: pic57_0.jpg becomes PIC/PIC1.jpg, upic57.jpg becomes
        // PIC/upic.jpg and articlefiles_57_1.pdf becomes files/articlefiles1.pdf.
        QCOMPARE(readAll(folder + "/PIC/PIC1.jpg"), pic);
        QCOMPARE(readAll(folder + "/PIC/upic.jpg"), upic);
        QCOMPARE(readAll(folder + "/files/articlefiles1.pdf"), QByteArray("%PDF-1.4 attachment"));
        QVERIFY(readAll(folder + "/preview-sk.html").contains("<!--tit//-->Zapas<!--tit//-->"));
        QCOMPARE(readAll(folder + "/id.txt").trimmed(), QByteArray("57"));
        t->zzaver_close->click();
        QTRY_VERIFY(!stiahniclanok::existing());

        // Edit the title in an editor and save it: the article opens with a
        // double click on its row, as a user opens it.
        QTRY_VERIFY(list->rowOfFolder(folder) >= 0);
        {
            // Scrolled into view first so visualRect gives a point inside the viewport. The row is
            // clicked once, then double-clicked.
            const QModelIndex cell = list->clankylist->model()->index(list->rowOfFolder(folder), 0);
            list->clankylist->scrollTo(cell);
            const QPoint at = list->clankylist->visualRect(cell).center();
            QTest::mouseClick(list->clankylist->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->clankylist->viewport(), Qt::LeftButton, {}, at);
        }
        ExampleWindow *editor = nullptr;
        // visibleEditor yields nullptr for zero or several visible editors, so this waits for
        // exactly one.
        QTRY_VERIFY_WITH_TIMEOUT((editor = visibleEditor()) != nullptr, 10000);
        QCOMPARE(editor->set_nazov->text(), QStringLiteral("Zapas"));
        // Key events go to the active window, so typing waits until the editor is active.
        QVERIFY(QTest::qWaitForWindowActive(editor));
        editor->set_nazov->setFocus();
        editor->set_nazov->selectAll();
        QTest::keyClicks(editor->set_nazov, "Zapas opraveny");
        QTest::keyClick(editor->set_nazov, Qt::Key_Return);
        // Return after the new title marks the document as changed, shown as " *" in the title.
        QVERIFY(editor->windowTitle().endsWith(" *"));
        QTest::keyClick(editor->set_nazov, Qt::Key_S, Qt::ControlModifier); // File > Save
        QTRY_VERIFY(readAll(folder + "/preview-sk.html").contains("<!--tit//-->Zapas opraveny<!--tit//-->"));
        // Saving keeps the downloaded picture in place.
        QCOMPARE(readAll(folder + "/PIC/PIC1.jpg").isEmpty(), false);
        editor->close();
        QTRY_VERIFY(articleslist_window::existing());

        // Publish it as an update, with its picture, intro picture and attachment.
        list = articleslist_window::existing();
        QTRY_VERIFY(list->rowOfFolder(folder) >= 0);
        const int row = list->rowOfFolder(folder);
        list->clankylist->selectionModel()->select(list->clankylist->model()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list->abb_posli->click();
        QTRY_VERIFY(stiahniclanok::existing());
        t = stiahniclanok::existing();
        // Unchecked so the picture, intro picture and attachment are sent along with the text.
        t->upload_onlytext->setChecked(false);
        t->b2_okbutt->click();
        // Longer wait than the other stages: this stage sends files over FTP as well as the
        // update.
        QTRY_VERIFY_WITH_TIMEOUT(t->zzaver_close->isVisible(), 60000);
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(shownLog(dialogs)));
        QCOMPARE(t->z4_status_dlul->text(), TransferTexts::vsetko_poslane());
        QVERIFY(site.actions.contains("sa_set_posliupdateclanku"));
        // The FTP base pub913/ below the peer's home. Each uploaded file gets the site's name for
        // article 57 and must equal the local file's bytes.
        const QString remote = m_peer.home + "/pub913/articles/";
        QCOMPARE(readAll(remote + "photos/pic57_0.jpg"), readAll(folder + "/PIC/PIC1.jpg"));
        QCOMPARE(readAll(remote + "uphotos/upic57.jpg"), readAll(folder + "/PIC/upic.jpg"));
        QCOMPARE(readAll(remote + "files/articlefiles_57_1.pdf"), readAll(folder + "/files/articlefiles1.pdf"));
        t->zzaver_close->click();
        QTRY_VERIFY(!stiahniclanok::existing());

        // Delete it online.
        list->clankylist->selectionModel()->select(list->clankylist->model()->index(list->rowOfFolder(folder), 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list->abb_zmaz->click();
        QTRY_VERIFY(stiahniclanok::existing());
        t = stiahniclanok::existing();
        t->b3_okbutt3->click();
        QTRY_VERIFY_WITH_TIMEOUT(t->zzaver_close->isVisible(), 20000);
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(shownLog(dialogs)));
        QVERIFY(site.actions.contains("sa_set_zmazclanok"));
        // Site::answer removed "57" when it handled sa_set_zmazclanok.
        QVERIFY(!site.online.contains("57"));
        t->zzaver_close->click();

        // Any rule the fake server found broken during the whole run fails the test here.
        QVERIFY2(server.violations().isEmpty(), qPrintable(server.violations().join('\n')));
    }

    // The one editor window on screen, or nullptr.
    static ExampleWindow *visibleEditor()
    {
        // Returns the single visible ExampleWindow. A second visible one makes the result nullptr,
        // as does none.
        ExampleWindow *found = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<ExampleWindow *>(w); e && e->isVisible()) {
                if (found)
                    return nullptr;
                found = e;
            }
        return found;
    }

private slots:
    void initTestCase()
    {
        // Everything below needs the temporary folder, the FTP peer on port 21 and the generated
        // certificates.
        QVERIFY(m_dir.isValid());
        QVERIFY(m_peer.load());
        QCOMPARE(m_peer.port, quint16(21));
        QVERIFY(QDir().mkpath(m_dir.filePath("certs")));
        m_certs = TestCertificates::make(m_dir.filePath("certs"));
        QVERIFY2(m_certs.ok(), qPrintable(m_certs.error));
        // The FTP base folder of the site address below: pub913/.
        QVERIFY(m_peer.makeSiteFolders("pub913/"));
        m_app = m_dir.filePath("app");
        m_articles = m_dir.filePath("articles");
        // The shipped resources come from the source tree given by VORNA_SOURCE_DIR.
        copyTree(QStringLiteral(VORNA_SOURCE_DIR "/resources"), m_app + "/resources");
    }

    void wholeRoad()
    {
        // Has to be set before Shell::run, which runs the program on this folder.
        Platform::setAppFolder(m_app);
        // Statics because qAddPreRoutine takes a plain function, so the lambda cannot capture. s
        // lives on this stack frame while Shell::run runs.
        static EndToEnd *self = nullptr;
        static Site *site = nullptr;
        Site s;
        self = this;
        site = &s;
        // Runs once the program's QApplication exists: the driver waits for
        // the windows inside the program's own event loop and quits through
        // the menu when done (or when a check failed).
        qAddPreRoutine([] {
            // Delayed to the first turn of the event loop, so driveProgram starts once Shell::run
            // is processing events.
            QTimer::singleShot(0, qApp, [] {
                self->driveProgram(*site);
                // Transfer windows left open by a check that returned early are closed, then
                // filequit is triggered so Shell::run returns.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *t = qobject_cast<stiahniclanok *>(w))
                        t->close();
                Menu::instance().item(QStringLiteral("filequit"))->trigger();
            });
        });
        // argv needs writable strings; argc stays 1 with no extra arguments.
        char arg0[] = "vorna-scribe";
        char *argv[] = {arg0, nullptr};
        int argc = 1;
        // Returns when the program quits through the menu; 0 is the expected exit status.
        const int status = Shell::run(argc, argv);
        QCOMPARE(status, 0);
        // The settings written back at quit name the same account.
        QVERIFY(readAll(m_app + "/resources/settings/settings.txt").contains(kLogin.toUtf8()));
    }
};

// QTEST_APPLESS_MAIN creates no QApplication, leaving Shell::run to create the program's own.
QTEST_APPLESS_MAIN(EndToEnd)
#include "tst_endtoend.moc"
