#include "app.h"
#include "articleeditors.h"
#include "articlefolder.h"
#include "appfolder.h"
#include "ExampleWindow.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "fakewebcontentserver.h"
#include "httpclient.h"
#include "stiahniclanok.h"
#include "storagetexts.h"
#include "texthelpers.h"
#include "transferhost.h"
#include "transferlogic.h"
#include "transfertestsupport.h"
#include "transfertexts.h"

#include "renamewatch.h"
#include "sah_editfield.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace Transfer;

namespace {

using namespace TransferTest;

QByteArray picture(const char *format, QColor colour)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A ZIP archive of one file, made by Python's zipfile.
QByteArray zipOf(const QString &name, const QByteArray &content)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(f.fileName()));
    f.close();
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    zip.start("python3", {"-m", "zipfile", "-c", "out.zip", name});
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
        qFatal("python3 -m zipfile failed: %s", zip.readAllStandardError().constData());
    QFile out(dir.filePath("out.zip"));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

QString record(const QStringList &fields)
{
    return fields.join(kFieldSeparator);
}

// A whole article of one language: every key of the payload, the records
// given taking the place of the default record of their key.
QString payloadWith(const QList<QStringList> &records)
{
    const QList<QStringList> defaults{
        {"pocetobrazkov", "0", ""}, {"pocetpriloh", "0", ""}, {"rubrika", "Sport"},   {"titulka", "T"},
        {"utext", "Uvod"},          {"maintext", "Text"},     {"kluc_slovo", ""},     {"autor", "Jana"},
        {"cislo", "57"},            {"datum_akt", ""},        {"datum_modif", ""},    {"datum_deaktiv", ""},
        {"lang", ";sk;"},           {"poradiejazykov", ";sk;"}, {"stand_upic", "x"},
    };
    QStringList out;
    for (const QStringList &d : defaults) {
        QStringList chosen = d;
        for (const QStringList &r : records)
            if (r.value(0) == d.value(0))
                chosen = r;
        out << record(chosen);
    }
    return out.join(kRecordSeparator);
}

// An article of two languages with three picture entries, an intro picture
// and one attachment.
QString payload57()
{
    return QStringList{
        record({"pocetobrazkov", "3", "a.jpg*::*a_big.jpg*::*b.png*::*jpg"}),
        record({"pocetpriloh", "1", "articlefiles_57_1.pdf"}),
        record({"rubrika", "Sport__>>Futbal"}),
        record({"rubrika", "Sport"}),
        record({"titulka", "Zapas <UVODZOVKY>A<UVODZOVKY>"}),
        record({"titulka", "Match"}),
        record({"utext", "Uvod"}),
        record({"utext", "Lead"}),
        record({"maintext", "Prvy<br /><br />druhy<PIC1_L>"}),
        record({"maintext", "One\ntwo"}),
        record({"kluc_slovo", "a_XXXKLUCSXXX_b"}),
        record({"kluc_slovo", "x"}),
        record({"autor", "Jana"}),
        record({"cislo", "57"}),
        record({"datum_akt", "2008-03-05 10:20:00"}),
        record({"datum_modif", "2008-03-06 10:20:00"}),
        record({"datum_deaktiv", ""}),
        record({"lang", ";sk;en;"}),
        record({"poradiejazykov", ";sk;en;"}),
        record({"stand_upic", ""}),
    }
        .join(kRecordSeparator);
}

const char *kTemplate = "<html><!--tit//--><!-- V_ARTICLETITLE //--><!--tit//-->"
                        "<!--r1//--><!-- V_COLUMN //--><!--r1//--><!--r2//--><!-- V_SUBCOLUMN //--><!--r2//-->"
                        "<!--au//--><!-- V_AUTHOR //--><!--au//--><!--da//--><!-- V_ADATE //--><!--da//-->"
                        "<!--ddea//--><!-- V_DEADATE //--><!--ddea//--><!--intro//-->---V_ACTICLEINTRO---<!--intro//-->"
                        "<!--keywords//--><!-- V_KEYWORDS //--><!--keywords//-->"
                        "<!-- partwitharticle //--><!-- V_ARTICLETEXT //--><!-- partwitharticle //--></html>";

// Answers the save chooser with a path and notes what it proposed and
// whether the proposed folder existed when it was shown (a file dialog
// opens beside the program when it does not); messages are noted too.
class SaveChooser final : public Dialogs::Responder
{
public:
    explicit SaveChooser(const QString &answer) : m_answer(answer) { Dialogs::setResponder(this); }
    ~SaveChooser() override { Dialogs::setResponder(nullptr); }
    SaveChooser(const SaveChooser &) = delete;
    SaveChooser &operator=(const SaveChooser &) = delete;
    Dialogs::Response respond(const Dialogs::Request &r) override
    {
        Dialogs::Response out;
        if (r.kind == Dialogs::Kind::SaveFile) {
            proposed << r.path;
            folderExisted = QFileInfo(QFileInfo(r.path).absolutePath()).isDir();
            out.path = m_answer;
        } else if (r.kind == Dialogs::Kind::Message) {
            texts << r.text;
        } else if (r.kind != Dialogs::Kind::Beep) {
            qFatal("an unexpected question: %s", qPrintable(r.text));
        }
        return out;
    }
    QStringList proposed, texts;
    bool folderExisted = false;

private:
    QString m_answer;
};

class FakeHost : public TransferHost
{
public:
    void refreshArticles() override { ++refreshes; }
    void fillOnlineList(QTreeWidget *list) override
    {
        for (const QString &r : App::instance().xs_remclanky) {
            const QStringList f = r.split(kRecordSeparator);
            auto *row = new QTreeWidgetItem(list);
            row->setText(0, f.value(0));
            row->setText(1, f.value(1));
            row->setText(2, f.value(3));
            row->setData(2, Qt::UserRole, f.value(3));
        }
    }
    int articleRowCount() override { return 0; }
    QString articleRowRecord(int) override { return QString(); }
    int refreshes = 0;
};

// The editor windows: an article folder opens in one when the test says so.
class FakeEditors final : public ArticleEditors
{
public:
    FakeEditors() { stiahniclanok::setArticleEditors(this); }
    ~FakeEditors() override { stiahniclanok::setArticleEditors(nullptr); }
    FakeEditors(const FakeEditors &) = delete;
    FakeEditors &operator=(const FakeEditors &) = delete;
    bool hasOpen(const QString &folder) override
    {
        return !open.isEmpty() && QFileInfo(folder).absoluteFilePath() == QFileInfo(open).absoluteFilePath();
    }
    bool closeEditors(QString *) override { return false; }
    QString open;
};

} // namespace

class TransferWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<App> m_app;
    FakeWebContentServer *m_server = nullptr;
    FakeHost m_host;
    QString m_root;

    stiahniclanok *window() { return stiahniclanok::existing(); }

    // One more exchange with the site, waited for to its end: what was sent
    // or delivered before it has arrived by then.
    void roundTrip()
    {
        m_server->setFile("/barrier.txt", "barrier");
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        client.get(m_server->url("/barrier.txt"));
        QVERIFY(done.wait(10000));
    }

    void serveArticle57Files()
    {
        m_server->setFile("/galeria/articles/photos/pic57_0.jpg", picture("JPEG", Qt::red));
        m_server->setFile("/galeria/articles/photos/pic57_0_big.jpg", picture("JPEG", Qt::green));
        m_server->setFile("/galeria/articles/photos/pic57_1.png", picture("PNG", Qt::blue));
        m_server->setFile("/galeria/articles/uphotos/upic57.jpg", picture("JPEG", Qt::yellow));
        m_server->setFile("/galeria/articles/files/articlefiles_57_1.pdf", "%PDF-1.4 test");
    }

    // "Download all" over two online articles: 58 comes first (a new
    // folder), then 57 into folder.
    void listTwoForDownloadAll(const QString &folder)
    {
        App::instance().xs_remclanky = {
            QStringList{"57", "Zapas", "", "2008-01-01 00:00:00", "", "", ";sk;", "1", folder}.join(kRecordSeparator),
            QStringList{"58", "Druhy", "", "2008-01-02 00:00:00", "", "", ";sk;", "1", ""}.join(kRecordSeparator),
        };
        m_server->enqueue(
            m_server->reply("in_get_stiahnicelyclanok", "0", payloadWith({{"titulka", "Druhy"}, {"cislo", "58"}})));
    }

    QString makeArticle(const QString &name, int number)
    {
        const QString folder = m_root + "/" + name;
        writeFile(folder + "/preview-sk.html", "<html>old</html>");
        writeFile(folder + "/PIC/PIC1.jpg", "old picture");
        writeFile(folder + "/id.txt", QByteArray::number(number) + "\n");
        return folder;
    }

    // Every file under root (hidden ones too) with its bytes; folders as "/".
    static QMap<QString, QByteArray> snapshot(const QString &root)
    {
        QMap<QString, QByteArray> out;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(root).relativeFilePath(path);
            out.insert(rel, it.fileInfo().isDir() ? QByteArray("/") : readAll(path));
        }
        return out;
    }

    // The article folder as the earlier version left it, with the user's
    // own items: notes, drafts, a style, an attachment, a sketch and a
    // layered original among the pictures.
    static void makeEarlierVersion(const QString &folder)
    {
        writeFile(folder + "/preview-sk.html",
                  QByteArray(kTemplate).replace("<!-- V_ARTICLETITLE //-->", "Stary clanok"));
        writeFile(folder + "/id.txt", "57\n");
        for (const char *name : {"PIC1.jpg", "PIC1_big.jpg", "PIC2.jpg", "PIC3.jpg", "upic.jpg"})
            writeFile(folder + "/PIC/" + name, picture("JPEG", Qt::gray));
        writeFile(folder + "/files/articlefiles1.pdf", "%PDF old attachment");
        for (const auto &[item, bytes] : userItems())
            writeFile(folder + '/' + item, bytes);
    }
    static const QList<std::pair<QString, QByteArray>> &userItems()
    {
        static const QList<std::pair<QString, QByteArray>> items = {
            {"notes.txt", "my notes"},      {"drafts/draft1.txt", "a draft"},
            {"styles/custom.css", "p { }"}, {"files/readme.txt", "about the attachments"},
            {"PIC/sketch.txt", "a sketch"}, {"PIC/PIC1.xcf", "layers"},
        };
        return items;
    }

    // Runs the download of the newer version (withFiles: its pictures and
    // attachment too) into folder in a child process killed at rename killAt
    // (0: never); gives the number of renames it made, -1 when it was killed.
    int runDownload(const QString &folder, bool withFiles, int killAt)
    {
        // the child's own temporary folders go with ours
        QDir().mkpath(m_dir.filePath("tmp"));
        return RenameWatch::runChild({{"VORNA_DOWNLOAD_CHILD", folder},
                                      {"VORNA_DOWNLOAD_FILES", withFiles ? "1" : "0"},
                                      {"VORNA_DOWNLOAD_KILL_AT", QString::number(killAt)},
                                      {"TMPDIR", m_dir.filePath("tmp")}});
    }

    // What the user's road does in the child: "Download latest version
    // (update)" of the selected article, against a site of its own.
    int downloadInChild(const QString &folder)
    {
        initTestCase();
        init();
        Dialogs::ScriptedResponder dialogs;
        const bool withFiles = qEnvironmentVariable("VORNA_DOWNLOAD_FILES") == "1";
        if (withFiles)
            serveArticle57Files();
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0",
                                          withFiles ? payload57() : payloadWith({{"titulka", "Novy clanok"}})));
        stiahniclanok::openDownloadPage(folder, 57);
        RenameWatch::renames = 0;
        RenameWatch::killAt = qEnvironmentVariableIntValue("VORNA_DOWNLOAD_KILL_AT");
        window()->b1_okbutt->click();
        const bool done = QTest::qWaitFor(
            [&] {
                return window()->z4_status_dlul->text() == TransferTexts::vsetko_stiahnute()
                       || !dialogs.texts().isEmpty();
            },
            30000);
        const int renames = RenameWatch::renames;
        if (!done || !dialogs.texts().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(dialogs.texts().join('\n')));
            return 1;
        }
        std::printf("%d\n", renames);
        return 0;
    }

    // The articles folder as the list shows it: the article under its name,
    // opening whole with its online number, a picture for every row, its
    // attachment and every item of the user's.
    void checkOpensWhole(const QString &folder, const QString &newTitle, const QString &when)
    {
        const QStringList visible = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(visible == QStringList{QFileInfo(folder).fileName()},
                 qPrintable(when + ": the list shows " + visible.join(", ")));
        ArticleRecord r;
        QStringList pictures;
        QString error;
        QVERIFY2(ArticleFolder::readArticle(folder, r, &pictures, &error), qPrintable(when + error));
        QCOMPARE(r.avar_id, 57);
        QVERIFY2(r.avar_titulka.value(0) == "Stary clanok" || r.avar_titulka.value(0) == newTitle,
                 qPrintable(when + ": title " + r.avar_titulka.value(0)));
        // the newer version of text only has neither pictures nor an attachment
        const bool textOnly = r.avar_titulka.value(0) == "Novy clanok";
        QVERIFY2(textOnly == pictures.isEmpty(), qPrintable(when));
        for (const QString &p : std::as_const(pictures))
            QVERIFY2(!QImage(p).isNull(), qPrintable(when + ": " + p));
        const QByteArray attachment = readAll(folder + "/files/articlefiles1.pdf");
        QVERIFY2(textOnly ? !QFileInfo::exists(folder + "/files/articlefiles1.pdf")
                          : attachment == "%PDF old attachment" || attachment == "%PDF-1.4 test",
                 qPrintable(when));
        for (const auto &[item, bytes] : userItems())
            QVERIFY2(readAll(folder + '/' + item) == bytes, qPrintable(when + ": " + item));
    }

    friend int main(int, char **);

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeFile(m_dir.filePath("resources/settings/service.ini"), "[vendor]\ndomain = 127.0.0.1\n");
        writeFile(m_dir.filePath("resources/preview/source/preview-sk.html"), kTemplate);
        writeFile(m_dir.filePath("resources/preview/source/preview-en.html"), kTemplate);
        writeFile(m_dir.filePath("resources/preview/source/styles/a.css"), "p{}");
        Platform::setAppFolder(m_dir.path());
        m_app = std::make_unique<App>();
        stiahniclanok::setHostProvider([this] { return &m_host; });
    }

    void init()
    {
        m_root = m_dir.filePath("articles");
        m_server = startSite(this, m_root, "/vorna/server.php");
        App &app = App::instance();
        app.xs_weblangs = {"sk", "en"};
        app.xs_remclanky.clear();
        m_host.refreshes = 0;
    }

    void cleanup()
    {
        if (window()) {
            window()->closeWindow();
            QTRY_VERIFY(!window());
        }
        delete m_server;
        m_server = nullptr;
    }

    // An update of a local article: pages, id.txt, pictures, intro picture
    // and attachment, every request as the site expects it.
    void downloadUpdate()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("moj clanok", 57);
        serveArticle57Files();
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()));

        stiahniclanok::openDownloadPage(folder, 57);
        stiahniclanok *w = window();
        QVERIFY(w->downloadradio[0]->isChecked());
        w->b1_okbutt->click();
        QCOMPARE(w->PagePanel1->currentIndex(), 4);
        QCOMPARE(w->aakcia, QString("stahujem1 clanok"));
        QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_stiahnute());
        QVERIFY(dialogs.texts().isEmpty());
        QVERIFY2(m_server->violations().isEmpty(), qPrintable(m_server->violations().join('\n')));

        const QList<WebRequest> posts = m_server->endpointPosts();
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].fieldNames(), (QStringList{"meno", "heslo", "akcia", "idclanku"}));
        QCOMPARE(posts[0].field("idclanku"), QString("57"));
        QStringList gets;
        for (const WebRequest &r : m_server->requests())
            if (r.method == "GET")
                gets << r.path;
        QCOMPARE(gets, (QStringList{"/galeria/articles/photos/pic57_0.jpg", "/galeria/articles/photos/pic57_0_big.jpg",
                                    "/galeria/articles/photos/pic57_1.png", "/galeria/articles/uphotos/upic57.jpg",
                                    "/galeria/articles/files/articlefiles_57_1.pdf"}));

        QCOMPARE(readAll(folder + "/PIC/PIC1.jpg"), picture("JPEG", Qt::red));
        QCOMPARE(readAll(folder + "/PIC/PIC1_big.jpg"), picture("JPEG", Qt::green));
        QCOMPARE(readAll(folder + "/PIC/PIC2.png"), picture("PNG", Qt::blue));
        QCOMPARE(readAll(folder + "/PIC/upic.jpg"), picture("JPEG", Qt::yellow));
        QCOMPARE(readAll(folder + "/files/articlefiles1.pdf"), QByteArray("%PDF-1.4 test"));
        QVERIFY(!QFileInfo::exists(folder + "/tPIC"));
        QVERIFY(!QFileInfo::exists(folder + "/tfiles"));
        QVERIFY(!QFileInfo::exists(folder + "/PIC.replaced"));
        QProcess identify;
        identify.start("identify", {"-format", "%m %wx%h", folder + "/PIC/PIC2.png"});
        QVERIFY(identify.waitForFinished(10000));
        QCOMPARE(identify.readAllStandardOutput().trimmed(), QByteArray("PNG 8x6"));

        QCOMPARE(readAll(folder + "/id.txt"), QByteArray("57\n"));
        const QString sk = QString::fromUtf8(readAll(folder + "/preview-sk.html"));
        QVERIFY2(sk.contains("<!--tit//-->Zapas \"A\"<!--tit//-->"), qPrintable(sk));
        QVERIFY(sk.contains("<!--r1//-->Sport<!--r1//--><!--r2//-->Futbal<!--r2//-->"));
        QVERIFY(sk.contains("<!--keywords//-->a, b<!--keywords//-->"));
        QVERIFY(sk.contains("<p>Prvy</p>\n\n<p>druhy<img src='PIC/PIC1.jpg' align='left'"));
        const QString en = QString::fromUtf8(readAll(folder + "/preview-en.html"));
        QVERIFY(en.contains("One<br />\ntwo"));
        QVERIFY(QFileInfo::exists(folder + "/styles/a.css"));

        QCOMPARE(w->z4_progressbar->maximum(), 3 + 1 + 1 + 1);
        QCOMPARE(w->z4_progressbar->value(), w->z4_progressbar->maximum());
        QVERIFY(w->zzaver_close->isVisible());
        QCOMPARE(w->Timer1->interval(), 3000);
        QVERIFY(w->Timer1->isActive());
        QVERIFY(w->Timer1->isSingleShot());
        // The timer closes the window and, as Close does, refreshes the list:
        // it runs now (its interval shortened), on its own.
        QSignalSpy fired(w->Timer1, &QTimer::timeout);
        w->Timer1->setInterval(1);
        QTRY_VERIFY(!window());
        QCOMPARE(fired.size(), 1);
        QCOMPARE(m_host.refreshes, 1);
    }

    // A download that fails anywhere leaves the article exactly as it was:
    // pages, pictures, attachments and id.txt, and nothing beside it.
    void brokenFileKeepsOldPictures_data()
    {
        QTest::addColumn<QString>("path");
        // 0 404, 1 short body, 2 dropped, 3 500, 4 time-out, 5 a web page with 200,
        // 6 a JPEG start and then garbage with 200, 7 an empty body with 200
        QTest::addColumn<int>("kind");
        const QString third = "/galeria/articles/photos/pic57_1.png";
        QTest::newRow("404") << third << 0;
        QTest::newRow("short body") << third << 1;
        QTest::newRow("dropped") << third << 2;
        QTest::newRow("500") << third << 3;
        QTest::newRow("time-out") << third << 4;
        QTest::newRow("first picture 404") << "/galeria/articles/photos/pic57_0.jpg" << 0;
        QTest::newRow("intro picture 500") << "/galeria/articles/uphotos/upic57.jpg" << 3;
        QTest::newRow("attachment 404") << "/galeria/articles/files/articlefiles_57_1.pdf" << 0;
        QTest::newRow("attachment time-out") << "/galeria/articles/files/articlefiles_57_1.pdf" << 4;
        QTest::newRow("picture is a web page") << third << 5;
        QTest::newRow("first picture is a web page") << "/galeria/articles/photos/pic57_0.jpg" << 5;
        QTest::newRow("big picture does not decode") << "/galeria/articles/photos/pic57_0_big.jpg" << 6;
        QTest::newRow("intro picture is a web page") << "/galeria/articles/uphotos/upic57.jpg" << 5;
        QTest::newRow("picture empty") << third << 7;
        QTest::newRow("attachment empty") << "/galeria/articles/files/articlefiles_57_1.pdf" << 7;
    }
    void brokenFileKeepsOldPictures()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        writeFile(folder + "/preview-sk.html", "<html>my local edits</html>");
        writeFile(folder + "/preview-de.html", "<html>de</html>");
        writeFile(folder + "/files/articlefiles1.pdf", "old attachment");
        writeFile(folder + "/styles/a.css", "old style");
        const QMap<QString, QByteArray> before = snapshot(m_root);
        serveArticle57Files();
        m_server->setFileReply(path, kind == 0   ? WebReply::notFound()
                                     : kind == 1 ? WebReply::shortBody(picture("PNG", Qt::blue), 5000)
                                     : kind == 2 ? WebReply::dropped()
                                     : kind == 3 ? WebReply::page("<html>500</html>", 500)
                                     : kind == 4 ? WebReply::silence()
                                     : kind == 5 ? WebReply::page("<html><body>Moved away</body></html>")
                                     : kind == 6 ? WebReply::page(picture("JPEG", Qt::red).left(40) + QByteArray(600, 'x'))
                                                 : WebReply::page(QByteArray()));
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()));
        stiahniclanok::openDownloadPage(folder, 57);
        stiahniclanok *w = window();
        w->b1_okbutt->click();
        if (kind == 4) {
            QTRY_VERIFY(std::any_of(m_server->requests().begin(), m_server->requests().end(),
                                    [&](const WebRequest &r) { return r.path == path; }));
            QCOMPARE(w->a0_ul_dl->idleTimer().interval(), 60000);
            w->a0_ul_dl->expireNow();
        }
        QTRY_COMPARE(dialogs.texts().size(), 1);
        const QString name = path.mid(path.lastIndexOf('/') + 1);
        QVERIFY2(dialogs.texts().first().contains(name), qPrintable(dialogs.texts().first()));
        if (kind == 4)
            QVERIFY2(dialogs.texts().first().contains("did not answer"), qPrintable(dialogs.texts().first()));
        QCOMPARE(snapshot(m_root), before);
        QVERIFY(w->z4_status_dlul->text() != TransferTexts::vsetko_stiahnute());
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(!w->running());
        // The status line says what failed, as the box did, and the bar
        // stopped short of its end, no longer busy.
        QCOMPARE(w->z4_status_dlul->text(), dialogs.texts().first());
        QVERIFY(w->z4_progressbar->maximum() > w->z4_progressbar->minimum());
        QVERIFY(w->z4_progressbar->value() < w->z4_progressbar->maximum());
        QVERIFY(!w->Timer1->isActive());
    }

    // The site answers 200 with bytes that are not what the file claims:
    // the attachments archive does not open, a picture does not decode. The
    // local one stays, the window says which file and that it was kept, and
    // it never says everything was downloaded. An archive that opens takes
    // the local one's place.
    void notWhatItClaimsKeepsTheLocalOne_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("garbage");
        const QString archive = "/galeria/articles/files/articlefiles_57_0.zip";
        const QString picture = "/galeria/articles/photos/pic57_0.jpg";
        QTest::newRow("archive is garbage") << archive << true;
        QTest::newRow("picture is garbage") << picture << true;
        QTest::newRow("both open") << archive << false;
    }
    void notWhatItClaimsKeepsTheLocalOne()
    {
        QFETCH(QString, path);
        QFETCH(bool, garbage);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        writeFile(folder + "/PIC/PIC1.jpg", picture("JPEG", Qt::gray));
        const QByteArray localZip = zipOf("local.txt", "the local attachment");
        const QByteArray onlineZip = zipOf("online.txt", "the online attachment");
        writeFile(folder + "/files/articlefiles.zip", localZip);
        const QMap<QString, QByteArray> before = snapshot(m_root);
        m_server->setFile("/galeria/articles/photos/pic57_0.jpg", picture("JPEG", Qt::red));
        m_server->setFile("/galeria/articles/files/articlefiles_57_0.zip", onlineZip);
        if (garbage)
            m_server->setFileReply(path, WebReply::garbage());
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0",
                                          payloadWith({{"pocetobrazkov", "1", "a.jpg"},
                                                       {"pocetpriloh", "1", "articlefiles_57_0.zip"}})));
        stiahniclanok::openDownloadPage(folder, 57);
        stiahniclanok *w = window();
        w->b1_okbutt->click();
        if (!garbage) {
            QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_stiahnute());
            QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join('\n')));
            QCOMPARE(readAll(folder + "/files/articlefiles.zip"), onlineZip);
            QCOMPARE(readAll(folder + "/PIC/PIC1.jpg"), picture("JPEG", Qt::red));
            return;
        }
        QTRY_COMPARE(dialogs.texts().size(), 1);
        const QString text = dialogs.texts().first();
        QVERIFY2(text.contains(path.mid(path.lastIndexOf('/') + 1)), qPrintable(text));
        QVERIFY2(text.contains("kept"), qPrintable(text));
        QCOMPARE(snapshot(m_root), before);
        QCOMPARE(w->z4_status_dlul->text(), text);
        QVERIFY(!w->z4_status_dlul->text().contains(TransferTexts::vsetko_stiahnute()));
        QVERIFY(!w->running());
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(!w->Timer1->isActive());
    }

    // The user opens the article in an editor while its download request is
    // on its way: the download stops, and the window no longer reads as if
    // it were still downloading the article.
    void openedInEditorMeanwhile()
    {
        Dialogs::ScriptedResponder dialogs;
        FakeEditors editors;
        const QString folder = makeArticle("clanok", 57);
        const QMap<QString, QByteArray> before = snapshot(m_root);
        serveArticle57Files();
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()).held("payload"));
        stiahniclanok::openDownloadPage(folder, 57);
        stiahniclanok *w = window();
        w->b1_okbutt->click();
        QCOMPARE(w->z4_status_dlul->text(), TransferTexts::stahujem_clanok() + " 57");
        editors.open = folder;
        QTRY_COMPARE(m_server->endpointPosts().size(), 1);
        roundTrip();
        QVERIFY(m_server->release("payload"));
        QTRY_COMPARE(dialogs.texts().size(), 1);
        const QString text = dialogs.texts().first();
        QCOMPARE(text, TransferTexts::opened_while_downloading().replace("XXX", "clanok"));
        QCOMPARE(snapshot(m_root), before);
        QCOMPARE(m_server->endpointPosts().size(), 1);
        QVERIFY(std::none_of(m_server->requests().begin(), m_server->requests().end(),
                             [](const WebRequest &r) { return r.path.startsWith("/galeria/articles/"); }));
        // The status line says why it stopped, the bar holds nothing of the
        // article, no step is ticked or running, and Close is there.
        QCOMPARE(w->z4_status_dlul->text(), text);
        QCOMPARE(w->z4_progressbar->value(), w->z4_progressbar->minimum());
        QVERIFY(w->z4_progressbar->maximum() > w->z4_progressbar->minimum());
        for (int row = 0; row < w->z4_todo_listbox->topLevelItemCount(); ++row)
            QCOMPARE(w->z4_todo_listbox->topLevelItem(row)->data(0, Qt::UserRole).toInt(), 0);
        QVERIFY(!w->running());
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(!w->Timer1->isActive());
    }

    // The user opens the article in an editor while its pictures or its
    // attachment are still coming: nothing of the download goes into it,
    // every file stays byte for byte, and the window says why as it does
    // when the editor opened before the text came. "Download all" has put
    // the article before it in place and stops at it.
    void openedInEditorWhileFilesCome_data()
    {
        QTest::addColumn<QString>("held"); // the file whose reply waits while the editor opens
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("all");
        const QString photos = "/galeria/articles/photos/";
        const QString attachment = "/galeria/articles/files/articlefiles_57_1.pdf";
        const QByteArray pdf = "%PDF-1.4 test";
        QTest::newRow("a picture") << photos + "pic57_0_big.jpg" << picture("JPEG", Qt::green) << false;
        QTest::newRow("the intro picture") << "/galeria/articles/uphotos/upic57.jpg" << picture("JPEG", Qt::yellow)
                                           << false;
        QTest::newRow("the attachment") << attachment << pdf << false;
        QTest::newRow("download all, a picture") << photos + "pic57_1.png" << picture("PNG", Qt::blue) << true;
        QTest::newRow("download all, the attachment") << attachment << pdf << true;
    }
    void openedInEditorWhileFilesCome()
    {
        QFETCH(QString, held);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, all);
        Dialogs::ScriptedResponder dialogs;
        FakeEditors editors;
        const QString folder = makeArticle("clanok", 57);
        writeFile(folder + "/files/articlefiles1.pdf", "old attachment");
        const QMap<QString, QByteArray> before = snapshot(m_root);
        serveArticle57Files();
        m_server->setFileReply(held, WebReply::page(bytes).held("file"));
        if (all)
            listTwoForDownloadAll(folder);
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()));
        stiahniclanok::openDownloadPage(all ? QString() : folder, all ? 0 : 57);
        stiahniclanok *w = window();
        w->downloadradio[all ? 2 : 0]->setChecked(true);
        w->b1_okbutt->click();
        QTRY_VERIFY(std::any_of(m_server->requests().begin(), m_server->requests().end(),
                                [&](const WebRequest &r) { return r.path == held; }));
        roundTrip();
        editors.open = folder;
        QVERIFY(m_server->release("file"));
        QTRY_COMPARE(dialogs.texts().size(), 1);
        const QString text = dialogs.texts().first();
        QCOMPARE(text, TransferTexts::opened_while_downloading().replace("XXX", "clanok"));
        QCOMPARE(w->z4_status_dlul->text(), text);
        QVERIFY(!w->running());
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(!w->Timer1->isActive());
        QMap<QString, QByteArray> after = snapshot(m_root);
        if (all) {
            // the article before it in the run is in place whole
            const QStringList others = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter("058");
            QCOMPARE(others.size(), 1);
            QCOMPARE(ArticleFolder::readOnlineNumber(m_root + '/' + others.first()), 58);
            after.removeIf([&](const auto &item) {
                return item.key() == others.first() || item.key().startsWith(others.first() + '/');
            });
        }
        QCOMPARE(after, before);
    }

    // While the download runs (its text or a picture still to come), the
    // article is changed on disk: an editor opened on it, a line typed and
    // saved with Ctrl+S and the editor closed, or another program writes one
    // of its files. Nothing of the download goes into it; the saved article
    // stays byte for byte, and the window says why. "Download all" has put
    // the article before it in place and stops at it. An editor that only
    // opened and closed it changed nothing: the download goes in.
    void changedWhileFilesCome_data()
    {
        QTest::addColumn<int>("change"); // 0 saved in an editor, 1 another program, 2 only opened in an editor
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("beforeText"); // the change comes before the article's text
        QTest::newRow("saved in an editor") << 0 << false << false;
        QTest::newRow("another program") << 1 << false << false;
        QTest::newRow("another program, before the text") << 1 << false << true;
        QTest::newRow("download all, saved in an editor") << 0 << true << false;
        QTest::newRow("download all, another program") << 1 << true << false;
        QTest::newRow("only opened in an editor") << 2 << false << false;
    }
    void changedWhileFilesCome()
    {
        QFETCH(int, change);
        QFETCH(bool, all);
        QFETCH(bool, beforeText);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = m_root + "/clanok";
        makeEarlierVersion(folder);
        serveArticle57Files();
        const QString held = "/galeria/articles/photos/pic57_0_big.jpg";
        if (!beforeText)
            m_server->setFileReply(held, WebReply::page(picture("JPEG", Qt::green)).held("file"));
        if (all)
            listTwoForDownloadAll(folder);
        WebReply article = m_server->reply("in_get_stiahnicelyclanok", "0", payload57());
        if (beforeText)
            article.held("file");
        m_server->enqueue(article);
        stiahniclanok::openDownloadPage(all ? QString() : folder, all ? 0 : 57);
        stiahniclanok *w = window();
        w->downloadradio[all ? 2 : 0]->setChecked(true);
        w->b1_okbutt->click();
        if (beforeText)
            QTRY_COMPARE(m_server->endpointPosts().size(), 1);
        else
            QTRY_VERIFY(std::any_of(m_server->requests().begin(), m_server->requests().end(),
                                    [&](const WebRequest &r) { return r.path == held; }));
        roundTrip();
        const QString page = folder + "/preview-sk.html";
        if (change == 1) {
            writeFile(page, readAll(page) + "<p>A saved line</p>");
        } else {
            App::instance().xs_displayhtml = false;
            auto *editor = new ExampleWindow;
            editor->show();
            editor->otvoritclanok(folder);
            editor->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(editor));
            if (change == 0) {
                QTest::mouseClick(editor->EditField2->viewport(), Qt::LeftButton);
                QTest::keyClick(editor->EditField2, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClicks(editor->EditField2, "A saved line");
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
            }
            QVERIFY(editor->close());
        }
        QCOMPARE(readAll(page).contains("A saved line"), change != 2);
        const QMap<QString, QByteArray> before = snapshot(folder);
        QVERIFY(m_server->release("file"));
        if (change == 2) {
            QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_stiahnute());
            QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join('\n')));
            QCOMPARE(readAll(folder + "/PIC/PIC1_big.jpg"), picture("JPEG", Qt::green));
            return;
        }
        QTRY_COMPARE(dialogs.texts().size(), 1);
        const QString text = dialogs.texts().first();
        QCOMPARE(text, TransferTexts::changed_while_downloading().replace("XXX", "clanok"));
        QCOMPARE(w->z4_status_dlul->text(), text);
        QVERIFY(!w->running());
        QVERIFY(w->zzaver_close->isVisible());
        QCOMPARE(snapshot(folder), before);
        if (beforeText)
            QVERIFY(std::none_of(m_server->requests().begin(), m_server->requests().end(),
                                 [](const WebRequest &r) { return r.path.startsWith("/galeria/articles/"); }));
        // nothing of the download is left beside it; the article before it
        // in the run is in place
        const QStringList items = QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(items, all ? QStringList({"058 druhy", "clanok"}) : QStringList{"clanok"});
        if (all)
            QCOMPARE(ArticleFolder::readOnlineNumber(m_root + "/058 druhy"), 58);
    }

    // The page names exactly the picture files the download saved, big
    // copies in another format than their pictures included.
    void pagesNameTheSavedPictures()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("velke", 57);
        const QString p =
            payloadWith({{"pocetobrazkov", "5", "a.jpg*::*a_big.png*::*b.jpg*::*b_big.png*::*c.png"},
                         {"maintext", "<PIC1_P><PIC2_L><PIC3><PIC3_A>"}});
        const QString photos = "/galeria/articles/photos/";
        m_server->setFile(photos + "pic57_0.jpg", picture("JPEG", Qt::red));
        m_server->setFile(photos + "pic57_0_big.png", picture("PNG", Qt::red));
        m_server->setFile(photos + "pic57_1.jpg", picture("JPEG", Qt::green));
        m_server->setFile(photos + "pic57_1_big.png", picture("PNG", Qt::green));
        m_server->setFile(photos + "pic57_2.png", picture("PNG", Qt::blue));
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", p));
        stiahniclanok::openDownloadPage(folder, 57);
        window()->b1_okbutt->click();
        QTRY_COMPARE(window()->z4_status_dlul->text(), TransferTexts::vsetko_stiahnute());
        QVERIFY(dialogs.texts().isEmpty());
        const QStringList saved = QDir(folder + "/PIC").entryList(QDir::Files, QDir::Name);
        QCOMPARE(saved, (QStringList{"PIC1.jpg", "PIC1_big.png", "PIC2.jpg", "PIC2_big.png", "PIC3.png"}));
        const QString page = QString::fromUtf8(readAll(folder + "/preview-sk.html"));
        static const QRegularExpression named("PIC/(PIC[0-9]+[^'<]*)");
        QStringList inPage;
        for (auto it = named.globalMatch(page); it.hasNext();)
            inPage << it.next().captured(1);
        QCOMPARE(inPage, (QStringList{"PIC1.jpg", "PIC2.jpg", "PIC3.png", "PIC3.png"}));
        for (const QString &name : inPage)
            QVERIFY2(saved.contains(name), qPrintable(name));
    }

    // A count no article can hold, or past the names the payload lists, is a
    // damaged reply: nothing is written or fetched, and it ends at once.
    void damagedCounts_data()
    {
        QTest::addColumn<QString>("pictures");
        QTest::addColumn<QString>("attachments");
        QTest::newRow("INT_MAX pictures") << "2147483647"
                                          << "0";
        QTest::newRow("INT_MAX attachments") << "0"
                                             << "2147483647";
        QTest::newRow("pictures past the list") << "4"
                                                << "0";
        QTest::newRow("negative pictures") << "-3"
                                           << "0";
    }
    void damagedCounts()
    {
        QFETCH(QString, pictures);
        QFETCH(QString, attachments);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("poskodeny", 57);
        const QMap<QString, QByteArray> before = snapshot(m_root);
        const QString p = payloadWith({{"pocetobrazkov", pictures, "a.jpg*::*b.png"},
                                       {"pocetpriloh", attachments, "articlefiles_57_1.pdf"},
                                       {"maintext", "<PIC1><PIC2>"}});
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", p));
        stiahniclanok::openDownloadPage(folder, 57);
        window()->b1_okbutt->click();
        QTRY_COMPARE(dialogs.texts().size(), 1);
        QVERIFY2(dialogs.texts().first().contains("damaged"), qPrintable(dialogs.texts().first()));
        QVERIFY(!window()->running());
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(snapshot(m_root), before);
    }

    // A payload without one of its keys ends the download with the error
    // message: no page is written with an empty title, author or date, and
    // nothing is fetched.
    void missingKey_data()
    {
        QTest::addColumn<QString>("key");
        for (const char *key : {"pocetobrazkov", "pocetpriloh", "rubrika", "titulka", "utext", "maintext",
                                "kluc_slovo", "autor", "cislo", "datum_akt", "datum_modif", "datum_deaktiv", "lang",
                                "poradiejazykov", "stand_upic"})
            QTest::newRow(key) << QString(key);
    }
    void missingKey()
    {
        QFETCH(QString, key);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("bez kluca", 57);
        const QMap<QString, QByteArray> before = snapshot(m_root);
        QStringList records = payload57().split(kRecordSeparator);
        records.removeIf([&](const QString &r) { return r.split(kFieldSeparator).value(0) == key; });
        QCOMPARE(records.size() < payload57().split(kRecordSeparator).size(), true);
        serveArticle57Files();
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", records.join(kRecordSeparator)));
        stiahniclanok::openDownloadPage(folder, 57);
        window()->b1_okbutt->click();
        QTRY_COMPARE(dialogs.texts(), QStringList{"stiahniclanok.error"});
        QVERIFY(!window()->running());
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(snapshot(m_root), before);
    }

    // A language whose template cannot be read gets no new page (the one it
    // had stays), the others and the files go on, and the end of the run
    // names it; no template at all
    // for the first language, or no template folder, ends the download.
    void pageTemplates_data()
    {
        QTest::addColumn<int>("kind"); // 0 second unreadable, 1 first unreadable, 2 none for the first, 3 no folder
        QTest::addColumn<bool>("olderNames"); // the article's pages are named preview_<code>.html
        QTest::newRow("second language unreadable") << 0 << false;
        QTest::newRow("first language unreadable") << 1 << false;
        QTest::newRow("second language unreadable, pages of older names") << 0 << true;
        QTest::newRow("first language unreadable, pages of older names") << 1 << true;
        QTest::newRow("no template for the first language") << 2 << false;
        QTest::newRow("no template folder") << 3 << false;
    }
    void pageTemplates()
    {
        QFETCH(int, kind);
        QFETCH(bool, olderNames);
        Dialogs::ScriptedResponder dialogs;
        const QString source = m_dir.filePath("resources/preview/source");
        const QString kept = m_dir.filePath("resources/preview/kept");
        QVERIFY(QDir().rename(source, kept));
        auto restore = qScopeGuard([&] {
            QDir(source).removeRecursively();
            QDir().rename(kept, source);
        });
        if (kind != 3) {
            writeFile(source + "/styles/a.css", "p{}");
            if (kind == 0 || kind == 1) {
                writeFile(source + (kind == 0 ? "/preview-sk.html" : "/preview-en.html"), kTemplate);
                // A template that cannot be read (a folder of its name).
                QDir().mkpath(source + (kind == 0 ? "/preview-en.html" : "/preview-sk.html"));
            }
        }
        const QString folder = makeArticle("sablony", 57);
        writeFile(folder + "/preview-en.html", "<html>old</html>");
        const QString pageName = olderNames ? "/preview_" : "/preview-";
        if (olderNames) {
            for (const char *code : {"sk", "en"})
                QVERIFY(QDir().rename(folder + "/preview-" + code + ".html", folder + pageName + code + ".html"));
        }
        const QMap<QString, QByteArray> before = snapshot(m_root);
        serveArticle57Files();
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()));
        stiahniclanok::openDownloadPage(folder, 57);
        stiahniclanok *w = window();
        w->b1_okbutt->click();
        if (kind >= 2) {
            QTRY_COMPARE(dialogs.texts(), QStringList{"stiahniclanok.nilobjectexception"});
            QVERIFY(!w->running());
            QCOMPARE(m_server->requests().size(), 1); // no file was asked for
            QCOMPARE(snapshot(m_root), before);
            return;
        }
        QTRY_VERIFY(w->z4_status_dlul->text().startsWith(TransferTexts::vsetko_stiahnute()));
        const QString missing = kind == 0 ? "en" : "sk";
        const QString written = kind == 0 ? "sk" : "en";
        QVERIFY2(w->z4_status_dlul->text().contains("No page was written for these languages (no page template): "
                                                    + missing),
                 qPrintable(w->z4_status_dlul->text()));
        QVERIFY(!w->Timer1->isActive());
        QVERIFY(dialogs.texts().isEmpty());
        QVERIFY(readAll(folder + "/preview-" + written + ".html").contains("<!--tit//-->"));
        // the language that got no page keeps the one it had
        QCOMPARE(readAll(folder + pageName + missing + ".html"), QByteArray("<html>old</html>"));
        // the written page replaces the one of the older name
        QCOMPARE(QFileInfo::exists(folder + "/preview_" + written + ".html"), false);
        QCOMPARE(readAll(folder + "/PIC/PIC2.png"), picture("PNG", Qt::blue));
        QCOMPARE(readAll(folder + "/files/articlefiles1.pdf"), QByteArray("%PDF-1.4 test"));
    }

    // The proposed folder of a title with double quotes holds none.
    void proposedFolderName()
    {
        Dialogs::ScriptedResponder dialogs;
        App::instance().xs_remclanky = {
            QStringList{"57", "Obrazky a \"prilohy\"", "", "2008-01-01 00:00:00", "", "", ";sk;", "1", ""}.join(
                kRecordSeparator)};
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *w = window();
        dialogs.script.append(Dialogs::Response{}); // cancelled
        w->b1_okbutt->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, Dialogs::Kind::SaveFile);
        QCOMPARE(dialogs.shown[0].path, m_root + "/057 obrazky a prilohy");
        QVERIFY(m_server->requests().isEmpty());
    }

    // On a first run the default articles folder does not exist yet: the
    // save dialog proposes the new article's folder in it, made by then. An
    // article saved elsewhere ends with where the articles list looks.
    void firstDownloadInTheArticlesFolder_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("as proposed") << false;
        QTest::newRow("elsewhere") << true;
    }
    void firstDownloadInTheArticlesFolder()
    {
        QFETCH(bool, elsewhere);
        QTemporaryDir other;
        QVERIFY(QDir(m_root).removeRecursively());
        QCOMPARE(App::instance().xs_clankyroot, Platform::appPath("articles"));
        const QString target = (elsewhere ? other.path() : m_root) + "/057 zapas";
        SaveChooser dialogs(target);
        App::instance().xs_remclanky = {
            QStringList{"57", "Zapas", "", "2008-01-01 00:00:00", "", "", ";sk;", "1", ""}.join(kRecordSeparator)};
        serveArticle57Files();
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()));
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *w = window();
        QVERIFY(w->downloadradio[1]->isChecked());
        w->b1_okbutt->click();
        QCOMPARE(dialogs.proposed, QStringList{m_root + "/057 zapas"});
        QVERIFY(dialogs.folderExisted);
        QTRY_VERIFY(w->zzaver_close->isVisible());
        QVERIFY2(dialogs.texts.isEmpty(), qPrintable(dialogs.texts.join('\n')));
        QVERIFY(QFileInfo(target + "/preview-sk.html").isFile());
        const QString status = w->z4_status_dlul->text();
        QVERIFY(status.startsWith(TransferTexts::vsetko_stiahnute()));
        if (elsewhere) {
            QVERIFY2(status.contains("The article was saved in " + target
                                     + ". The articles list shows only the article folders in " + m_root),
                     qPrintable(status));
            QVERIFY(!w->Timer1->isActive());
        } else {
            QCOMPARE(status, TransferTexts::vsetko_stiahnute());
            QVERIFY(w->Timer1->isActive());
        }
    }

    // An articles folder whose path holds the texts' placeholder: the end
    // of a download saved elsewhere names both folders as they are.
    void savedOutsideNamesBothFolders()
    {
        QTemporaryDir other;
        const QString root = m_dir.filePath("XXX articles 1XXX1");
        QVERIFY(QDir().mkpath(root));
        App::instance().xs_clankyroot = root;
        const QString target = other.path() + "/057 zapas";
        SaveChooser dialogs(target);
        App::instance().xs_remclanky = {
            QStringList{"57", "Zapas", "", "2008-01-01 00:00:00", "", "", ";sk;", "1", ""}.join(kRecordSeparator)};
        serveArticle57Files();
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()));
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *w = window();
        w->b1_okbutt->click();
        QTRY_VERIFY(w->zzaver_close->isVisible());
        QVERIFY2(dialogs.texts.isEmpty(), qPrintable(dialogs.texts.join('\n')));
        const QString status = w->z4_status_dlul->text();
        QVERIFY2(status.endsWith("\nThe article was saved in " + target
                                 + ". The articles list shows only the article folders in " + root
                                 + "; move the article there, or choose its folder as the articles folder in the "
                                   "preferences."),
                 qPrintable(status));
        QDir(root).removeRecursively();
    }

    // A new article's folder appears only when all of it has arrived.
    void newFolderOnlyWhenComplete()
    {
        Dialogs::ScriptedResponder dialogs;
        App::instance().xs_remclanky = {
            QStringList{"57", "Zapas", "", "2008-01-01 00:00:00", "", "", ";sk;", "1", ""}.join(kRecordSeparator)};
        serveArticle57Files();
        m_server->setFileReply("/galeria/articles/files/articlefiles_57_1.pdf", WebReply::notFound());
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()));
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *w = window();
        QVERIFY(w->downloadradio[1]->isChecked());
        dialogs.script.append(Dialogs::Response{});
        dialogs.script.last().path = m_root + "/057 zapas";
        w->b1_okbutt->click();
        QTRY_COMPARE(dialogs.texts().size(), 1);
        QCOMPARE(snapshot(m_root), (QMap<QString, QByteArray>{}));
        QVERIFY(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // "Download new article from web" into a name an article has: the name
    // typed is made plain (diacritics go) and is then an article's name, or
    // is one as typed. The article stays byte for byte; a box says the name
    // is taken and the chooser comes again: cancelled, nothing is asked of
    // the site; given a free name, the download goes there. A folder of that
    // name that another program makes while the pictures come keeps what it
    // holds too: the download stops with the same box and leaves nothing.
    void newDownloadNeverGoesIntoAnItemOfItsName_data()
    {
        QTest::addColumn<QString>("existing"); // the article folder there, and its online number
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("again"); // the name given when asked again ("": cancelled)
        // Another program makes a folder of that name: 0 never, 1 while the
        // pictures come, 2 just as the download gives its folder the name.
        QTest::addColumn<int>("appears");
        QTest::newRow("plain form of the typed name") << "061 ine" << 61 << "061 íne"
                                                      << "" << 0;
        QTest::newRow("the name of an article") << "057 zapas" << 57 << "057 zapas"
                                                << "" << 0;
        QTest::newRow("chosen again") << "057 zapas" << 57 << "057 zapas."
                                      << "057 zápas novy" << 0;
        QTest::newRow("chosen again, appears meanwhile") << "061 ine" << 61 << "061 íne"
                                                         << "057 zapas novy" << 1;
        QTest::newRow("chosen again, appears as it is named") << "061 ine" << 61 << "061 íne"
                                                              << "057 zapas novy" << 2;
    }
    void newDownloadNeverGoesIntoAnItemOfItsName()
    {
        QFETCH(QString, existing);
        QFETCH(int, number);
        QFETCH(QString, typed);
        QFETCH(QString, again);
        QFETCH(int, appears);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = m_root + "/" + existing;
        makeEarlierVersion(folder);
        writeFile(folder + "/id.txt", QByteArray::number(number) + "\n");
        const QMap<QString, QByteArray> before = snapshot(folder);
        App::instance().xs_remclanky = {
            QStringList{"57", "Zapas", "", "2008-01-01 00:00:00", "", "", ";sk;", "1", ""}.join(kRecordSeparator)};
        serveArticle57Files();
        const QString held = "/galeria/articles/photos/pic57_0_big.jpg";
        if (appears == 1)
            m_server->setFileReply(held, WebReply::page(picture("JPEG", Qt::green)).held("file"));
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()));
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *w = window();
        QVERIFY(w->downloadradio[1]->isChecked());
        dialogs.pushPath(m_root + "/" + typed);
        dialogs.pushPath(again.isEmpty() ? QString() : m_root + "/" + again);
        w->b1_okbutt->click();
        const QString taken = StorageTexts::targetTaken() + " " + folder;
        QVERIFY2(dialogs.shown.size() >= 3, qPrintable(dialogs.texts().join('\n')));
        QCOMPARE(dialogs.shown[0].kind, Dialogs::Kind::SaveFile);
        QCOMPARE(dialogs.shown[1].kind, Dialogs::Kind::Message);
        QCOMPARE(dialogs.shown[1].text, taken);
        QCOMPARE(dialogs.shown[2].kind, Dialogs::Kind::SaveFile);
        QCOMPARE(dialogs.shown[2].path, m_root + "/" + typed);
        if (again.isEmpty()) {
            QCOMPARE(dialogs.shown.size(), 3);
            QVERIFY(!w->running());
            QVERIFY(m_server->requests().isEmpty());
            QCOMPARE(snapshot(folder), before);
            QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{existing});
            return;
        }
        const QString target = m_root + "/" + plainFolderName(ModulF::rusim_dia(again));
        const auto makeOther = [&] {
            writeFile(target + "/preview-sk.html", "<html>another program's article</html>");
            writeFile(target + "/id.txt", "12\n");
        };
        const auto stopWatching = qScopeGuard([] { RenameWatch::whileRenaming = nullptr; });
        if (appears == 2) {
            // at the rename of a complete work folder
            RenameWatch::whileRenaming = [&] {
                const QDir root(m_root);
                for (const QString &work : root.entryList({".*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
                    if (readAll(root.filePath(work + "/.claim")).startsWith("complete") && !QFileInfo::exists(target))
                        makeOther();
            };
        }
        if (appears > 0) {
            if (appears == 1) {
                QTRY_VERIFY(std::any_of(m_server->requests().begin(), m_server->requests().end(),
                                        [&](const WebRequest &r) { return r.path == held; }));
                roundTrip();
                makeOther();
                QVERIFY(m_server->release("file"));
            }
            QTRY_COMPARE(dialogs.texts().size(), 2);
            QCOMPARE(dialogs.texts().at(1), StorageTexts::targetTaken() + " " + target);
            QVERIFY(!w->running());
            QCOMPARE(snapshot(target),
                     (QMap<QString, QByteArray>{{"id.txt", "12\n"},
                                                {"preview-sk.html", "<html>another program's article</html>"}}));
            QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     (QStringList{QFileInfo(target).fileName(), existing}));
        } else {
            QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_stiahnute());
            QCOMPARE(dialogs.texts(), QStringList{taken});
            QCOMPARE(ArticleFolder::readOnlineNumber(target), 57);
            QVERIFY(QFileInfo(target + "/preview-sk.html").isFile());
        }
        QCOMPARE(snapshot(folder), before);
    }

    // "Download all" beside a folder of the user's that has the name the
    // download would take (not an article: no page, no online number, but a
    // photo of the user's under a picture's name): the folder keeps all of
    // it, and the article takes a new name.
    void downloadAllBesideAFolderOfTheName()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString mine = m_root + "/058 druhy";
        writeFile(mine + "/PIC/PIC1.jpg", picture("JPEG", Qt::gray));
        writeFile(mine + "/notes.txt", "my notes");
        const QMap<QString, QByteArray> before = snapshot(mine);
        App::instance().xs_remclanky = {
            QStringList{"58", "Druhy", "", "2008-01-02 00:00:00", "", "", ";sk;", "1", ""}.join(kRecordSeparator)};
        m_server->enqueue(
            m_server->reply("in_get_stiahnicelyclanok", "0", payloadWith({{"titulka", "Druhy"}, {"cislo", "58"}})));
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *w = window();
        w->downloadradio[2]->setChecked(true);
        QVERIFY(!w->zmazat_lokalne->isChecked());
        w->b1_okbutt->click();
        QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_stiahnute());
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join('\n')));
        QCOMPARE(snapshot(mine), before);
        QCOMPARE(ArticleFolder::readOnlineNumber(m_root + "/058 druhy 2"), 58);
    }

    // Names from the server that would leave the article folder are refused.
    void unsafeNamesRefused_data()
    {
        QTest::addColumn<QString>("languages");
        QTest::addColumn<QString>("attachment");
        QTest::newRow("attachment path") << ";sk;"
                                         << "../../evil.pdf";
        QTest::newRow("language path") << ";../x;"
                                       << "a.pdf";
        QTest::newRow("odd extension") << ";sk;"
                                       << "a.p/df";
    }
    void unsafeNamesRefused()
    {
        QFETCH(QString, languages);
        QFETCH(QString, attachment);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 5);
        const QString p =
            payloadWith({{"pocetpriloh", "1", attachment}, {"cislo", "5"}, {"poradiejazykov", languages}});
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", p));
        // Nothing anywhere under the test's folder changes, inside the
        // article folder or outside it.
        const QMap<QString, QByteArray> before = snapshot(m_dir.path());
        stiahniclanok::openDownloadPage(folder, 5);
        window()->b1_okbutt->click();
        QTRY_COMPARE(dialogs.texts().size(), 1);
        QVERIFY2(dialogs.texts().first().contains("cannot be used as a file name"), qPrintable(dialogs.texts().first()));
        QCOMPARE(m_server->requests().size(), 1);
        roundTrip();
        QCOMPARE(snapshot(m_dir.path()), before);
    }

    // A stray reply that fails the check is dropped; a server error answering
    // the download is shown.
    void replyCheckAndErrors()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        m_server->enqueue(m_server->reply("in_get_error", "7", "no article"));
        stiahniclanok::openDownloadPage(folder, 57);
        window()->b1_okbutt->click();
        // Not the answer to the request in flight: dropped without a word.
        window()->a0_ul_dl_PageReceived(
            FakeWebContentServer::frame("in_get_error", "7", "other", m_server->badCheck()));
        QVERIFY(dialogs.texts().isEmpty());
        QVERIFY(window()->running());
        QTRY_COMPARE(dialogs.texts(), QStringList{"ERROR - in_get_error: 7: no article"});
        QVERIFY(!window()->running());
        QVERIFY(window()->zzaver_close->isVisible());
    }

    // Download all: records copied at the start, the delete question, article folders only.
    void downloadAll()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString paired = makeArticle("paired", 2);
        writeFile(m_root + "/not an article/notes.txt", "keep");
        writeFile(m_root + "/loose.txt", "keep");
        App::instance().xs_remclanky = {
            QStringList{"1", "One", "", "2008-01-01 00:00:00", "", "", ";sk;", "1", ""}.join(kRecordSeparator),
            QStringList{"2", "Two", "", "2008-01-02 00:00:00", "", "", ";sk;", "1", paired}.join(kRecordSeparator),
            QStringList{"3", "Three", "", "2008-01-03 00:00:00", "", "", ";sk;", "1", "  "}.join(kRecordSeparator),
        };
        for (int n : {3, 2, 1}) {
            const QString p = payloadWith({{"titulka", "T" + QString::number(n)}, {"cislo", QString::number(n)}});
            m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", p));
        }
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *w = window();
        QVERIFY(!w->downloadradio[0]->isEnabled());
        QCOMPARE(w->ListBox1->topLevelItemCount(), 3);
        w->downloadradio[2]->setChecked(true);
        QVERIFY(w->zmazat_lokalne->isEnabled());
        QVERIFY(!w->zmazat_lokalne->isChecked());
        w->zmazat_lokalne->setChecked(true);
        dialogs.pushButton(Dialogs::Alternate); // Delete and Download
        w->b1_okbutt->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(dialogs.shown[0].text.contains("1")); // one article folder
        // The list is refreshed meanwhile: the run goes on with its copy.
        App::instance().xs_remclanky.clear();
        QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_stiahnute());
        QStringList ids;
        for (const WebRequest &r : m_server->endpointPosts())
            ids << r.field("idclanku");
        QCOMPARE(ids, (QStringList{"3", "2", "1"}));
        QVERIFY(QFileInfo::exists(m_root + "/003 three/preview-sk.html"));
        QVERIFY(QFileInfo::exists(m_root + "/002 two/preview-sk.html")); // the paired folder was deleted first
        QVERIFY(QFileInfo::exists(m_root + "/001 one/id.txt"));
        QCOMPARE(readAll(m_root + "/not an article/notes.txt"), QByteArray("keep"));
        QCOMPARE(readAll(m_root + "/loose.txt"), QByteArray("keep"));
    }

    // The question before "Download all" deletes the local articles names
    // those that exist only on this computer (never sent, or no longer
    // online) and how many; its default button deletes nothing.
    void deleteAllNamesTheArticlesOnlyHere_data()
    {
        // the local articles a<n>, b<n>, ... with their online numbers n, 0 for one never sent
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QString>("onlyHere"); // what the question adds, "" for nothing
        QTest::newRow("all online") << QList<int>{1, 2} << QString();
        QTest::newRow("two never sent") << QList<int>{1, 0, 2, 0}
                                        << "Articles that exist only on this computer (never sent, or no longer "
                                           "online) would be gone for good (2): b0, d0";
        QTest::newRow("one no longer online") << QList<int>{1, 9}
                                              << "Articles that exist only on this computer (never sent, or no "
                                                 "longer online) would be gone for good (1): b9";
    }
    void deleteAllNamesTheArticlesOnlyHere()
    {
        QFETCH(QList<int>, numbers);
        QFETCH(QString, onlyHere);
        Dialogs::ScriptedResponder dialogs;
        for (int i = 0; i < numbers.size(); ++i)
            makeArticle(QChar(u'a' + i) + QString::number(numbers[i]), numbers[i]);
        App::instance().xs_remclanky = {
            QStringList{"1", "One", "", "2008-01-01 00:00:00", "", "", ";sk;", "1", ""}.join(kRecordSeparator),
            QStringList{"2", "Two", "", "2008-01-02 00:00:00", "", "", ";sk;", "1", ""}.join(kRecordSeparator),
        };
        const QMap<QString, QByteArray> before = snapshot(m_root);
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *w = window();
        w->downloadradio[2]->setChecked(true);
        w->zmazat_lokalne->setChecked(true);
        dialogs.pushButton(Dialogs::Default); // the user accepts the default
        w->b1_okbutt->click();
        QCOMPARE(dialogs.shown.size(), 1);
        const Dialogs::Request &asked = dialogs.shown.first();
        QCOMPARE(asked.kind, Dialogs::Kind::Question);
        const QString question =
            "Delete all " + QString::number(numbers.size()) + " article folders on this computer before downloading?";
        QCOMPARE(asked.text, onlyHere.isEmpty() ? question : question + ' ' + onlyHere);
        QCOMPARE(asked.buttons,
                 (QStringList{TransferTexts::keep_article_button(), QString(), TransferTexts::delete_all_button()}));
        // nothing deleted, nothing downloaded; the page stays for another choice
        QCOMPARE(snapshot(m_root), before);
        roundTrip();
        QVERIFY(m_server->endpointPosts().isEmpty());
        QCOMPARE(w->PagePanel1->currentIndex(), 0);
        QVERIFY(!w->running());
    }

    // Deleting on the computer, on the web and on both.
    void deleteLocal()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("mazany", 0);
        stiahniclanok::openDeletePage(folder, 0);
        stiahniclanok *w = window();
        QVERIFY(w->deleteradio[0]->isChecked());
        QVERIFY(!w->deleteradio[1]->isEnabled());
        w->b3_okbutt3->click();
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(w->z4_status_dlul->text(), QString("Article 'mazany' successfully removed"));
        QCOMPARE(w->PagePanel1->currentIndex(), 4);
        QVERIFY(w->Timer1->isActive());
        QVERIFY(m_server->requests().isEmpty());
    }

    void deleteOutsideRootRefused()
    {
        Dialogs::ScriptedResponder dialogs;
        QTemporaryDir elsewhere;
        writeFile(elsewhere.filePath("x/id.txt"), "4\n");
        stiahniclanok::openDeletePage(elsewhere.filePath("x"), 0);
        window()->deleteradio[0]->setChecked(true);
        window()->b3_okbutt3->click();
        QCOMPARE(dialogs.texts().size(), 1);
        QVERIFY(QFileInfo::exists(elsewhere.filePath("x/id.txt")));
        // A link inside the article folder is removed as a link, its target stays.
        const QString folder = makeArticle("s odkazom", 0);
        QVERIFY(QFile::link(elsewhere.filePath("x"), folder + "/link"));
        window()->closeWindow();
        QTRY_VERIFY(!window());
        stiahniclanok::openDeletePage(folder, 0);
        window()->b3_okbutt3->click();
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(elsewhere.filePath("x/id.txt")));
    }

    void deleteOnWeb_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("folderGone");
        QTest::newRow("web") << 1 << "DELETED" << false;
        QTest::newRow("both") << 2 << "DELETED" << true;
        QTest::newRow("both refused") << 2 << "NOTFOUND" << false;
    }
    void deleteOnWeb()
    {
        QFETCH(int, option);
        QFETCH(QString, answer);
        QFETCH(bool, folderGone);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("na webe", 41);
        writeFile(folder + "/PIC/PIC2.png", "p");
        writeFile(folder + "/files/articlefiles1.pdf", "f");
        const QString ticket = "TICKET-" + QString(50, 'x');
        m_server->enqueue(m_server->reply("ea25c55", "0", ticket));
        m_server->enqueue(m_server->reply("in_get_zmazclanok", "0", answer + kFieldSeparator + "detail"));
        stiahniclanok::openDeletePage(folder, 41);
        stiahniclanok *w = window();
        w->deleteradio[option]->setChecked(true);
        w->b3_okbutt3->click();
        QCOMPARE(w->aakcia, QString("mazem clanokremote"));
        QTRY_COMPARE(m_server->endpointPosts().size(), 2);
        QTRY_VERIFY(w->zzaver_close->isVisible());
        QVERIFY2(m_server->violations().isEmpty(), qPrintable(m_server->violations().join('\n')));
        const WebRequest del = m_server->endpointPosts().at(1);
        // The ticket's field names for this account and the delete key.
        const QString s1 = QStringLiteral("3fb5a30afc4615c036eb383757736920");
        const QString s2 = QStringLiteral("c92b0e9d611f4916527bc3295e0c0771");
        QCOMPARE(del.fieldNames().mid(0, 2), (QStringList{s1, s2}));
        QCOMPARE(del.field(s1), ticket);
        QCOMPARE(del.field("cislo"), QString("41"));
        QCOMPARE(del.field("pocetobrazkov"), QString("1"));
        QCOMPARE(del.field("pocetpriloh"), QString("1"));
        QCOMPARE(QFileInfo::exists(folder), !folderGone);
        if (answer == "DELETED") {
            QCOMPARE(w->z4_status_dlul->text(), QString(option == 1 ? "Article '41' successfully removed"
                                                                    : "Article 'na webe' successfully removed"));
            QVERIFY(dialogs.texts().isEmpty());
        } else {
            QCOMPARE(dialogs.texts().size(), 1);
        }
        QVERIFY(!w->Timer1->isActive());
        // No digest, ticket or key reaches what the window shows.
        const QString shown =
            dialogs.texts().join('\n') + w->z4_status_dlul->text() + w->z4_dlbytes->text() + w->windowTitle();
        for (const QString &secret : {kDigest, ticket, w->uvt_akciaklapka, w->uvt_totochce})
            QVERIFY(!shown.contains(secret));
        // A second confirmation changes nothing.
        w->a0_ul_dl_PageReceived(
            FakeWebContentServer::frame("in_get_zmazclanok", "0", "DELETED", m_server->goodCheck()));
        QCOMPARE(m_server->endpointPosts().size(), 2);
    }

    // Option rules of the download and upload pages.
    void optionRules()
    {
        Dialogs::ScriptedResponder dialogs;
        App::instance().xs_remclanky = {
            QStringList{"1", "One", "", "2008-01-02 00:00:00"}.join(kRecordSeparator),
            QStringList{"2", "Two", "", "2008-01-01 00:00:00"}.join(kRecordSeparator),
            QStringList{"3", "Three", "", "2008-01-02 00:00:00"}.join(kRecordSeparator),
        };
        stiahniclanok::openDownloadPage(QString(), 0);
        stiahniclanok *w = window();
        QVERIFY(w->downloadradio[1]->isChecked());
        QVERIFY(w->ListBox1->currentItem() == w->ListBox1->topLevelItem(0));
        QVERIFY(w->b1_okbutt->isEnabled());
        w->ListBox1->clearSelection();
        QVERIFY(!w->b1_okbutt->isEnabled());
        // Activation sorts by the date tags; equal dates keep a stable order.
        w->ListBox1->sortByColumn(2, Qt::AscendingOrder);
        QCOMPARE(w->ListBox1->topLevelItem(0)->text(0), QString("2"));
        w->closeWindow();
        QTRY_VERIFY(!window());
        QCOMPARE(m_host.refreshes, 1); // closed from the download page

        const QString folder = makeArticle("s prilohou", 8);
        writeFile(folder + "/files/articlefiles.zip", QByteArray(3000, 'z'));
        App::instance().xs_priloha_kb = 2;
        stiahniclanok::openUploadPage(folder, 8);
        w = window();
        QVERIFY(w->uploadradio[0]->isChecked());
        QVERIFY(w->uploadtoobig->isVisible());
        QVERIFY(w->uploadtoobig->text().contains("2 KB"));
        QVERIFY(!w->uploadradio[2]->isVisible());
        QVERIFY(w->upload_onlytext->isChecked());
        QVERIFY(w->b2_okbutt->isEnabled());
        w->upload_onlytext->setChecked(false);
        QVERIFY(!w->b2_okbutt->isEnabled());
        // Over the limit every option keeps the texts-only box shown and checked.
        w->uploadradio[1]->setChecked(true);
        QVERIFY(w->upload_onlytext->isVisible());
        QVERIFY(w->upload_onlytext->isChecked());
        QVERIFY(w->b2_okbutt->isEnabled());
        w->uploadradio[0]->setChecked(true);
        QVERIFY(w->upload_onlytext->isChecked());
        QVERIFY(w->b2_okbutt->isEnabled());
        w->closeWindow();
        QTRY_VERIFY(!window());
        QCOMPARE(m_host.refreshes, 1); // not from the upload page
    }

    // A new article whose attachments exceed the limit can be sent: its
    // texts alone, OK enabled with the texts-only box shown and checked.
    void newArticleOverLimit()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = m_root + "/novy velky";
        writeFile(folder + "/preview-sk.html", "<!--tit//-->Nadpis<!--tit//-->");
        writeFile(folder + "/PIC/PIC1.jpg", "x");
        writeFile(folder + "/files/articlefiles.zip", QByteArray(3000, 'z'));
        App::instance().xs_priloha_kb = 2;
        m_server->enqueue(m_server->reply("ea25c55", "0", "T" + QString(60, 'k')));
        m_server->enqueue(
            m_server->reply("in_get_poslinovyclanok", "0", QStringList{"OK", "77", ""}.join(kFieldSeparator)));
        stiahniclanok::openUploadPage(folder, 0);
        stiahniclanok *w = window();
        QVERIFY(w->uploadradio[1]->isChecked());
        QVERIFY(w->uploadtoobig->isVisible());
        QVERIFY(w->upload_onlytext->isVisible());
        QVERIFY(w->upload_onlytext->isChecked());
        QVERIFY(w->b2_okbutt->isEnabled());
        w->b2_okbutt->click();
        QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_poslane());
        const WebRequest publish = m_server->endpointPosts().at(1);
        QCOMPARE(publish.action(), QString("sa_set_poslinovyclanok"));
        QCOMPARE(publish.field("pocetpriloh"), QString());
        QCOMPARE(publish.field("upic"), QString());
        QVERIFY(dialogs.texts().isEmpty());
        QCOMPARE(readAll(folder + "/id.txt"), QByteArray("77\n"));
    }

    // Closing in the middle of a download writes nothing more.
    void closedMidDownload()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("zatvorene", 57);
        serveArticle57Files();
        m_server->setFileReply("/galeria/articles/photos/pic57_0_big.jpg", WebReply::silence());
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payload57()));
        stiahniclanok::openDownloadPage(folder, 57);
        window()->b1_okbutt->click();
        QTRY_COMPARE(m_server->requests().size(), 3);
        window()->closeWindow();
        QTRY_VERIFY(!window());
        roundTrip();
        QCOMPARE(readAll(folder + "/PIC/PIC1.jpg"), QByteArray("old picture"));
        QVERIFY(dialogs.texts().isEmpty());
    }

    // Every answer to a publish, a delete or a download that cannot be used
    // ends the run: a beep, the reason on the status line, Close shown.
    void unusableAnswersEndTheRun_data()
    {
        QTest::addColumn<int>("operation"); // 0 download, 1 publish, 2 delete
        QTest::addColumn<int>("kind");      // 0 404, 1 500, 2 garbage, 3 bad check, 4 other tag
        QTest::addColumn<QString>("detail");
        const char *ops[] = {"download", "publish", "delete"};
        for (int op = 0; op < 3; ++op) {
            QTest::addRow("%s 404", ops[op]) << op << 0 << "HTTP 404";
            QTest::addRow("%s 500", ops[op]) << op << 1 << "HTTP 500";
            QTest::addRow("%s garbage", ops[op]) << op << 2 << "not an answer";
            QTest::addRow("%s bad check", ops[op]) << op << 3 << "not made for this account";
            QTest::addRow("%s other tag", ops[op]) << op << 4 << "unexpected answer in_get_ziskajclanky";
            if (op != 0)
                QTest::addRow("%s site error", ops[op]) << op << 5 << "unexpected answer in_get_error: 3: not allowed";
        }
    }
    void unusableAnswersEndTheRun()
    {
        QFETCH(int, operation);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        writeFile(folder + "/preview-sk.html", "<!--tit//-->Nadpis<!--tit//-->");
        const WebReply answer = kind == 0 ? WebReply::notFound()
                                : kind == 1
                                    ? WebReply::page("<html><title>500 Internal Server Error</title></html>", 500)
                                : kind == 2 ? WebReply::garbage()
                                : kind == 3 ? m_server->reply("in_get_stiahnicelyclanok", "0", payload57(), false)
                                : kind == 4 ? m_server->reply("in_get_ziskajclanky", "0", "x")
                                            : m_server->reply("in_get_error", "3", "not allowed");
        if (operation != 0)
            m_server->enqueue(m_server->reply("ea25c55", "0", "T" + QString(60, 'k')));
        m_server->enqueue(answer);
        if (operation == 0) {
            stiahniclanok::openDownloadPage(folder, 57);
            window()->b1_okbutt->click();
        } else if (operation == 1) {
            stiahniclanok::openUploadPage(folder, 57);
            window()->b2_okbutt->click();
        } else {
            stiahniclanok::openDeletePage(folder, 57);
            window()->deleteradio[1]->setChecked(true);
            window()->b3_okbutt3->click();
        }
        stiahniclanok *w = window();
        QTRY_VERIFY(!w->running());
        QCOMPARE(w->PagePanel1->currentIndex(), 4);
        QVERIFY2(w->z4_status_dlul->text().contains("no usable answer"), qPrintable(w->z4_status_dlul->text()));
        QVERIFY2(w->z4_status_dlul->text().contains(detail), qPrintable(w->z4_status_dlul->text()));
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(!w->Timer1->isActive());
        QCOMPARE(dialogs.beeps, 1);
        QVERIFY(dialogs.texts().isEmpty());
        QCOMPARE(readAll(folder + "/PIC/PIC1.jpg"), QByteArray("old picture"));
        QVERIFY(QFileInfo::exists(folder));
        // Close ends it.
        w->zzaver_close->click();
        QTRY_VERIFY(!window());
    }

    // A connection that breaks before the answer is whole: the box names the
    // socket error, and once it is gone the progress page still says what
    // happened, with the bar no longer busy.
    void connectionErrorEndsTheRun_data()
    {
        QTest::addColumn<int>("operation"); // 0 download, 1 publish, 2 delete
        QTest::addColumn<int>("kind");      // 0 truncated, 1 dropped, 2 not an HTTP answer
        const char *ops[] = {"download", "publish", "delete"};
        for (int op = 0; op < 3; ++op) {
            QTest::addRow("%s truncated", ops[op]) << op << 0;
            QTest::addRow("%s dropped", ops[op]) << op << 1;
            QTest::addRow("%s not given", ops[op]) << op << 2;
        }
    }
    void connectionErrorEndsTheRun()
    {
        QFETCH(int, operation);
        QFETCH(int, kind);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        writeFile(folder + "/preview-sk.html", "<!--tit//-->Nadpis<!--tit//-->");
        if (operation != 0)
            m_server->enqueue(m_server->reply("ea25c55", "0", "T" + QString(60, 'k')));
        m_server->enqueue(kind == 0   ? WebReply::shortBody("in_get_stiahnicelyclanok--'''--0", 5000)
                          : kind == 1 ? WebReply::dropped()
                                      : WebReply::rawBytes("SSH-2.0-OpenSSH_9.2\r\n"));
        QPushButton *ok = nullptr;
        if (operation == 0) {
            stiahniclanok::openDownloadPage(folder, 57);
            ok = window()->b1_okbutt;
        } else if (operation == 1) {
            stiahniclanok::openUploadPage(folder, 57);
            ok = window()->b2_okbutt;
        } else {
            stiahniclanok::openDeletePage(folder, 57);
            QTest::mouseClick(window()->deleteradio[1], Qt::LeftButton, {},
                              QPoint(8, window()->deleteradio[1]->height() / 2));
            ok = window()->b3_okbutt3;
        }
        stiahniclanok *w = window();
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE(dialogs.shown.size(), 1);
        QVERIFY(!w->running());
        QVERIFY2(dialogs.shown[0].text.startsWith("Socked received error code "), qPrintable(dialogs.shown[0].text));
        QCOMPARE(w->PagePanel1->currentIndex(), 4);
        const QString status = w->z4_status_dlul->text();
        for (const char *busy : {"Downloading article", "Uploading article", "Erasing article"})
            QVERIFY2(!status.startsWith(QLatin1String(busy)), qPrintable(status));
        QVERIFY(!dialogs.shown[0].explanation.isEmpty());
        QCOMPARE(status, dialogs.shown[0].explanation);
        QVERIFY2(w->z4_progressbar->maximum() > w->z4_progressbar->minimum(),
                 qPrintable(QString::number(w->z4_progressbar->maximum())));
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(!w->Timer1->isActive());
        QVERIFY(QFileInfo::exists(folder));
        QCOMPARE(readAll(folder + "/PIC/PIC1.jpg"), QByteArray("old picture"));
    }

    // Deleting from both: the web delete went through, the folder is no
    // article folder of the articles folder and stays; the status says both.
    void deleteBothLocalRefused()
    {
        Dialogs::ScriptedResponder dialogs;
        QTemporaryDir elsewhere;
        const QString folder = elsewhere.filePath("mimo");
        writeFile(folder + "/id.txt", "41\n");
        writeFile(folder + "/preview-sk.html", "<html/>");
        m_server->enqueue(m_server->reply("ea25c55", "0", "T" + QString(60, 'k')));
        m_server->enqueue(m_server->reply("in_get_zmazclanok", "0", "DELETED" + kFieldSeparator + "detail"));
        stiahniclanok::openDeletePage(folder, 41);
        stiahniclanok *w = window();
        QTest::mouseClick(w->deleteradio[2], Qt::LeftButton, {}, QPoint(8, w->deleteradio[2]->height() / 2));
        QVERIFY(w->deleteradio[2]->isChecked());
        QTest::mouseClick(w->b3_okbutt3, Qt::LeftButton);
        QTRY_VERIFY(w->zzaver_close->isVisible());
        QTRY_VERIFY(!w->running());
        const QString why = TransferTexts::not_in_articles_folder().replace("XXX", folder);
        QCOMPARE(dialogs.texts(), QStringList{why});
        QCOMPARE(w->z4_status_dlul->text(),
                 "Article 41 was removed from the web; its folder on this computer stayed. " + why);
        QVERIFY(QFileInfo::exists(folder + "/id.txt"));
        QVERIFY(!w->Timer1->isActive());
    }

    // A run that stops leaves the download page's OK as its option allows:
    // nothing to download from an empty online list.
    void stoppedRunKeepsOptionRules_data()
    {
        QTest::addColumn<int>("option");
        QTest::newRow("one online article") << 1;
        QTest::newRow("all online articles") << 2;
    }
    void stoppedRunKeepsOptionRules()
    {
        QFETCH(int, option);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        stiahniclanok::openDownloadPage(folder, 57);
        stiahniclanok *w = window();
        QTest::mouseClick(w->downloadradio[option], Qt::LeftButton, {},
                          QPoint(8, w->downloadradio[option]->height() / 2));
        QVERIFY(w->downloadradio[option]->isChecked());
        QCOMPARE(w->ListBox1->topLevelItemCount(), 0);
        QVERIFY(!w->b1_okbutt->isEnabled());
        // The socket reports an error while this page is shown.
        w->a0_ul_dl_Error(1, "The connection to the server was closed before it answered.");
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(w->PagePanel1->currentIndex(), 0);
        QVERIFY(!w->b1_okbutt->isEnabled());
        QTest::keyClick(w, Qt::Key_Return); // OK stays out of reach
        QVERIFY(!w->running());
        QCOMPARE(m_server->endpointPosts().size(), 0);
    }

    // A reply that never comes: the time-out says so.
    void noAnswerInTime()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        m_server->enqueue(WebReply::silence());
        stiahniclanok::openDownloadPage(folder, 57);
        stiahniclanok *w = window();
        w->b1_okbutt->click();
        QTRY_COMPARE(m_server->endpointPosts().size(), 1);
        QCOMPARE(w->a0_ul_dl->idleTimer().interval(), 60000);
        QVERIFY(w->a0_ul_dl->idleTimer().isActive());
        w->a0_ul_dl->expireNow();
        QTRY_VERIFY(!w->running());
        QVERIFY2(w->z4_status_dlul->text().startsWith("The site did not answer in time"),
                 qPrintable(w->z4_status_dlul->text()));
        QVERIFY(!w->z4_status_dlul->text().contains("Socked"));
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(dialogs.texts().isEmpty());
    }

    // A ticket reply that cannot be used ends the run with the reason; OK
    // works again and asks for a new ticket.
    void ticketRefused_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<int>("kind"); // 0 bad check, 1 in_get_error, 2 404
        for (bool upload : {true, false}) {
            const char *page = upload ? "upload" : "delete";
            QTest::addRow("%s bad check", page) << upload << 0;
            QTest::addRow("%s error tag", page) << upload << 1;
            QTest::addRow("%s 404", page) << upload << 2;
        }
    }
    void ticketRefused()
    {
        QFETCH(bool, upload);
        QFETCH(int, kind);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        writeFile(folder + "/preview-sk.html", "<!--tit//-->Nadpis<!--tit//-->");
        m_server->enqueue(kind == 0   ? m_server->reply("ea25c55", "0", "T" + QString(60, 'k'), false)
                          : kind == 1 ? m_server->reply("in_get_error", "1", "no ticket")
                                      : WebReply::notFound());
        if (upload)
            stiahniclanok::openUploadPage(folder, 57);
        else
            stiahniclanok::openDeletePage(folder, 57);
        stiahniclanok *w = window();
        QPushButton *ok = upload ? w->b2_okbutt : w->b3_okbutt3;
        const int page = w->PagePanel1->currentIndex();
        ok->click();
        QTRY_COMPARE(dialogs.texts().size(), 1);
        QVERIFY2(dialogs.texts().first().contains("no session ticket"), qPrintable(dialogs.texts().first()));
        QVERIFY(!w->running());
        QCOMPARE(w->PagePanel1->currentIndex(), page);
        QVERIFY(ok->isEnabled());
        QVERIFY(w->uvt_mojlistok.isEmpty());
        // OK again: a new ticket request goes out.
        m_server->enqueue(m_server->reply("ea25c55", "0", "T" + QString(60, 'k')));
        m_server->enqueue(WebReply::silence());
        ok->click();
        QTRY_COMPARE(m_server->endpointPosts().size(), 3);
        QCOMPARE(m_server->endpointPosts().at(1).fieldNames().first(), QString("dkwo7e"));
        QCOMPARE(w->PagePanel1->currentIndex(), 4);
    }

    // A second ticket reply while a publish or delete answer is awaited
    // replaces the pair and sends nothing again.
    void secondTicketReplacesThePair_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("totochce");
        const QString ticket = QString(40, 'q');
        const QString tail = QStringLiteral("ed059864899c0c0c6cc41fab5b019763790b4bcf9439aec52eb100234ad0d3bf4471b575");
        QTest::newRow("publish") << true << ticket + "052cf0a24d66546288f462534293f668239fc6ea" + tail;
        QTest::newRow("delete") << false << ticket + "88676fab778e7b0ee47fce8f56544f13299572b6" + tail;
    }
    void secondTicketReplacesThePair()
    {
        QFETCH(bool, upload);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        writeFile(folder + "/preview-sk.html", "<!--tit//-->Nadpis<!--tit//-->");
        m_server->enqueue(m_server->reply("ea25c55", "0", "FIRST" + QString(60, 'k')));
        m_server->enqueue(WebReply::silence());
        if (upload) {
            stiahniclanok::openUploadPage(folder, 57);
            window()->b2_okbutt->click();
        } else {
            stiahniclanok::openDeletePage(folder, 57);
            window()->b3_okbutt3->click();
        }
        stiahniclanok *w = window();
        QTRY_COMPARE(m_server->endpointPosts().size(), 2);
        QVERIFY(w->running());
        const QString second = "SECOND" + QString(60, 'q');
        w->a0_ul_dl_PageReceived(FakeWebContentServer::frame("ea25c55", "0", second, m_server->goodCheck()));
        QCOMPARE(w->uvt_mojlistok, second);
        QFETCH(QString, totochce);
        QCOMPARE(w->uvt_totochce, totochce);
        QVERIFY(w->running());
        roundTrip();
        QCOMPARE(m_server->endpointPosts().size(), 2);
        QVERIFY(dialogs.texts().isEmpty());
    }

    // Return presses the page's default button, Escape its cancel button.
    void returnAndEscape_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("key");
        QTest::newRow("download Return") << 0 << int(Qt::Key_Return);
        QTest::newRow("download Enter") << 0 << int(Qt::Key_Enter);
        QTest::newRow("download Escape") << 0 << int(Qt::Key_Escape);
        QTest::newRow("upload Return") << 1 << int(Qt::Key_Return);
        QTest::newRow("upload Escape") << 1 << int(Qt::Key_Escape);
        QTest::newRow("delete Return") << 2 << int(Qt::Key_Return);
        QTest::newRow("delete Escape") << 2 << int(Qt::Key_Escape);
        QTest::newRow("finished Return") << 4 << int(Qt::Key_Return);
        QTest::newRow("finished Escape") << 4 << int(Qt::Key_Escape);
    }
    void returnAndEscape()
    {
        QFETCH(int, page);
        QFETCH(int, key);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("klavesy", 57);
        writeFile(folder + "/preview-sk.html", "<!--tit//-->Nadpis<!--tit//-->");
        m_server->enqueue(page == 0 ? WebReply::silence() : m_server->reply("ea25c55", "0", "T" + QString(60, 'k')));
        m_server->enqueue(WebReply::silence());
        if (page == 0 || page == 4)
            stiahniclanok::openDownloadPage(folder, 57);
        else if (page == 1)
            stiahniclanok::openUploadPage(folder, 57);
        else
            stiahniclanok::openDeletePage(folder, 57);
        stiahniclanok *w = window();
        if (page == 4) {
            // A finished local delete shows Close.
            w->closeWindow();
            QTRY_VERIFY(!window());
            stiahniclanok::openDeletePage(folder, 0);
            w = window();
            w->deleteradio[0]->setChecked(true);
            w->b3_okbutt3->click();
            QVERIFY(w->zzaver_close->isVisible());
            w->Timer1->stop();
        }
        const int refreshes = m_host.refreshes;
        QWidget *target = w->focusWidget() ? w->focusWidget() : w;
        QTest::keyClick(target, Qt::Key(key));
        if (key == Qt::Key_Escape || page == 4) {
            QTRY_VERIFY(!window());
            QCOMPARE(m_host.refreshes - refreshes, page == 0 || page == 4 ? 1 : 0);
            return;
        }
        QVERIFY(window());
        QTRY_VERIFY(m_server->endpointPosts().size() >= 1);
        QVERIFY(w->running());
        if (page == 0)
            QCOMPARE(m_server->endpointPosts().first().action(), QString("sa_set_stiahnicelyclanok"));
        else
            QCOMPARE(m_server->endpointPosts().first().fieldNames().first(), QString("dkwo7e"));
    }

    // The window was opened before a save gave the article's folder another
    // name: every command on that article says so and does nothing.
    void folderMovedUnderTheWindow_data()
    {
        QTest::addColumn<int>("page"); // 0 download, 1 upload, 2 delete
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("number");
        QTest::newRow("send as update") << 1 << 0 << 57;
        QTest::newRow("send as new") << 1 << 1 << 0;
        QTest::newRow("send as new, paired") << 1 << 1 << 57;
        QTest::newRow("download update") << 0 << 0 << 57;
        QTest::newRow("delete on computer") << 2 << 0 << 57;
        QTest::newRow("delete on the web") << 2 << 1 << 57;
    }
    void folderMovedUnderTheWindow()
    {
        QFETCH(int, page);
        QFETCH(int, option);
        QFETCH(int, number);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("2009-03-07 Report", number);
        if (number < 1)
            QFile::remove(folder + "/id.txt");
        QRadioButton *radio = nullptr;
        QPushButton *ok = nullptr;
        if (page == 0) {
            stiahniclanok::openDownloadPage(folder, number);
            radio = window()->downloadradio[option];
            ok = window()->b1_okbutt;
        } else if (page == 1) {
            stiahniclanok::openUploadPage(folder, number);
            radio = window()->uploadradio[option];
            ok = window()->b2_okbutt;
        } else {
            stiahniclanok::openDeletePage(folder, number);
            radio = window()->deleteradio[option];
            ok = window()->b3_okbutt3;
        }
        stiahniclanok *w = window();
        radio->setChecked(true);
        // the editor's save gives the folder its cleaned name meanwhile
        QVERIFY(QDir().rename(folder, m_root + "/2009-03-07 report"));
        ok->click();
        QCOMPARE(dialogs.texts().size(), 1);
        const QString text = dialogs.texts().first();
        QCOMPARE(text, TransferTexts::folder_moved().replace("XXX", "2009-03-07 Report"));
        QVERIFY2(text.contains("renamed or moved") && text.contains("choose the article again in the articles list"),
                 qPrintable(text));
        QCOMPARE(dialogs.beeps, 1);
        QCOMPARE(w->PagePanel1->currentIndex(), page);
        QVERIFY(!w->running());
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(QFileInfo(m_root + "/2009-03-07 report/PIC/PIC1.jpg").isFile());
    }

    // The connection of a "Send as new" ended after the request had left:
    // the site may have published the article, so the user is sent to the
    // online list and the pairing, never to a second "Send as new". An
    // update that breaks says what broke, as before.
    void sentAsNewConnectionLost_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("kind"); // 0 dropped after the request, 1 no answer, 2 cut-off answer
        QTest::newRow("new, dropped") << false << 0;
        QTest::newRow("new, no answer") << false << 1;
        QTest::newRow("new, cut off") << false << 2;
        QTest::newRow("update, dropped") << true << 0;
    }
    void sentAsNewConnectionLost()
    {
        QFETCH(bool, update);
        QFETCH(int, kind);
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("novy clanok", update ? 57 : 0);
        if (!update)
            QFile::remove(folder + "/id.txt");
        writeFile(folder + "/preview-sk.html", "<!--tit//-->Nadpis<!--tit//-->");
        m_server->enqueue(m_server->reply("ea25c55", "0", "T" + QString(60, 'k')));
        m_server->enqueue(kind == 0   ? WebReply::dropped()
                          : kind == 1 ? WebReply::silence()
                                      : WebReply::shortBody("in_get_poslinovyclanok--'''--0", 5000));
        stiahniclanok::openUploadPage(folder, update ? 57 : 0);
        stiahniclanok *w = window();
        QCOMPARE(w->uploadradio[update ? 0 : 1]->isChecked(), true);
        w->b2_okbutt->click();
        if (kind == 1) {
            QTRY_COMPARE(m_server->endpointPosts().size(), 2);
            QTRY_VERIFY(w->a0_ul_dl->idleTimer().isActive());
            QCOMPARE(w->a0_ul_dl->idleTimer().interval(), 60000);
            w->a0_ul_dl->expireNow();
        }
        QTRY_COMPARE(dialogs.texts().size(), 1);
        QCOMPARE(m_server->endpointPosts().size(), 2);
        QCOMPARE(m_server->endpointPosts().at(1).action(),
                 update ? QString("sa_set_posliupdateclanku") : QString("sa_set_poslinovyclanok"));
        const QString text = dialogs.texts().first();
        QVERIFY(!w->running());
        QCOMPARE(w->PagePanel1->currentIndex(), 4);
        QVERIFY(w->zzaver_close->isVisible());
        QVERIFY(!w->Timer1->isActive());
        if (update) {
            QVERIFY2(text.startsWith("Socked received error code "), qPrintable(text));
            return;
        }
        QVERIFY2(text.startsWith("The connection ended after the article novy clanok was sent ("), qPrintable(text));
        QVERIFY2(text.contains("the site may have published it") && text.contains("pair the article with it (Pair)")
                     && text.contains("Do not send it as new again"),
                 qPrintable(text));
        QCOMPARE(w->z4_status_dlul->text(), text);
        for (int row = 0; row < w->stepCount(); ++row)
            QCOMPARE(w->z4_todo_listbox->topLevelItem(row)->data(0, Qt::UserRole).toInt(), 0);
        QVERIFY(!QFileInfo::exists(folder + "/id.txt"));
    }

    // "Download latest version (update)" into the article's folder stopped
    // dead (a crash, a power cut, a kill) at each of its renames leaves the
    // article whole under its name. A finished one brings the new version
    // and removes only the program's files it no longer has.
    void downloadKilledAtEachRename_data()
    {
        QTest::addColumn<bool>("withFiles");
        QTest::addColumn<QString>("newTitle");
        QTest::newRow("pictures and an attachment") << true << "Zapas \"A\"";
        QTest::newRow("text only") << false << "Novy clanok";
    }
    void downloadKilledAtEachRename()
    {
        QFETCH(bool, withFiles);
        QFETCH(QString, newTitle);
        const QString folder = m_root + "/clanok";
        const auto fresh = [&] {
            QDir(m_root).removeRecursively();
            makeEarlierVersion(folder);
        };
        fresh();
        const int count = runDownload(folder, withFiles, 0);
        QVERIFY2(count > 0, qPrintable(QString::number(count)));
        qInfo("the download renames %d times", count);
        checkOpensWhole(folder, newTitle, "downloaded");
        QCOMPARE(ArticleFolder::readOnlineNumber(folder), 57);
        QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"clanok"});
        const QStringList pic = QDir(folder + "/PIC").entryList(QDir::Files, QDir::Name);
        if (withFiles) {
            QCOMPARE(pic, (QStringList{"PIC1.jpg", "PIC1.xcf", "PIC1_big.jpg", "PIC2.png", "sketch.txt", "upic.jpg"}));
            QCOMPARE(readAll(folder + "/PIC/PIC1.jpg"), picture("JPEG", Qt::red));
            QCOMPARE(readAll(folder + "/files/articlefiles1.pdf"), QByteArray("%PDF-1.4 test"));
        } else {
            // the online version has none of the program's pictures and attachments: only the user's stay
            QCOMPARE(pic, (QStringList{"PIC1.xcf", "sketch.txt"}));
            QVERIFY(!QFileInfo::exists(folder + "/files/articlefiles1.pdf"));
        }

        for (int at = 1; at <= count; ++at) {
            fresh();
            QCOMPARE(runDownload(folder, withFiles, at), -1);
            checkOpensWhole(folder, newTitle, "killed at rename " + QString::number(at));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The online version lost a language, its pictures and its attachment:
    // after "Download latest version (update)" the program's own files of
    // the folder are those of the online version (no page of that language,
    // no picture or attachment of the program's names), and only the user's
    // own files stay, so the next Send publishes none of them again. The
    // language it kept keeps its page when its template cannot be read: a
    // page the download did not write is not one the online version lacks.
    void downloadOfAVersionThatLostALanguageAndItsPictures_data()
    {
        QTest::addColumn<bool>("keptTemplateReadable");
        QTest::newRow("templates readable") << true;
        QTest::newRow("kept language's template unreadable") << false;
    }
    void downloadOfAVersionThatLostALanguageAndItsPictures()
    {
        QFETCH(bool, keptTemplateReadable);
        Dialogs::ScriptedResponder dialogs;
        const QString skTemplate = m_dir.filePath("resources/preview/source/preview-sk.html");
        auto restore = qScopeGuard([&] {
            QDir().rmdir(skTemplate);
            writeFile(skTemplate, kTemplate);
        });
        if (!keptTemplateReadable) {
            // a template that cannot be read (a folder of its name)
            QVERIFY(QFile::remove(skTemplate));
            QVERIFY(QDir().mkdir(skTemplate));
        }
        const QString folder = m_root + "/clanok";
        makeEarlierVersion(folder);
        writeFile(folder + "/preview-en.html",
                  QByteArray(kTemplate).replace("<!-- V_ARTICLETITLE //-->", "Old article"));
        const QByteArray skPage = readAll(folder + "/preview-sk.html");
        m_server->enqueue(m_server->reply("in_get_stiahnicelyclanok", "0", payloadWith({{"titulka", "Novy clanok"}})));
        stiahniclanok::openDownloadPage(folder, 57);
        window()->b1_okbutt->click();
        const QString status =
            TransferTexts::vsetko_stiahnute()
            + (keptTemplateReadable ? QString() : '\n' + TransferTexts::languages_without_page().replace("XXX", "sk"));
        QTRY_COMPARE(window()->z4_status_dlul->text(), status);
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join('\n')));

        QVERIFY(!QFileInfo::exists(folder + "/preview-en.html"));
        if (!keptTemplateReadable)
            QCOMPARE(readAll(folder + "/preview-sk.html"), skPage);
        QCOMPARE(QDir(folder + "/PIC").entryList(QDir::Files, QDir::Name), (QStringList{"PIC1.xcf", "sketch.txt"}));
        QCOMPARE(QDir(folder + "/files").entryList(QDir::Files, QDir::Name), QStringList{"readme.txt"});
        for (const auto &[item, bytes] : userItems())
            QCOMPARE(readAll(folder + '/' + item), bytes);
        ArticleRecord r;
        QStringList pictures;
        QVERIFY(ArticleFolder::readArticle(folder, r, &pictures));
        QCOMPARE(r.avar_titulka, (QStringList{keptTemplateReadable ? "Novy clanok" : "Stary clanok", QString()}));
        QVERIFY(pictures.isEmpty());
        QVERIFY(ArticleFolder::introPicture(folder).isEmpty());
        QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"clanok"});
    }

    // The byte line: bytes come in of a total (when the server announced
    // one), a body goes out with what is left of it; a request without a
    // body leaves the line as it was.
    void byteLines_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("other"); // the total received, or the bytes left to send
        QTest::addColumn<QString>("line");
        QTest::newRow("received of a total") << true << qint64(1500) << qint64(4000) << "1500 B / 4000 B";
        QTest::newRow("received, no total") << true << qint64(1500) << qint64(-1) << "1500 B";
        QTest::newRow("empty file") << true << qint64(0) << qint64(0) << "0 B / 0 B";
        QTest::newRow("sending") << false << qint64(2048) << qint64(952) << "2048 B (952) B";
        QTest::newRow("sent whole") << false << qint64(91) << qint64(0) << "91 B / 91 B";
        QTest::newRow("no body") << false << qint64(0) << qint64(0) << "before";
    }
    void byteLines()
    {
        QFETCH(bool, receive);
        QFETCH(qint64, done);
        QFETCH(qint64, other);
        QFETCH(QString, line);
        stiahniclanok *w = stiahniclanok::instance();
        w->z4_dlbytes->setText("before");
        if (receive)
            w->a0_ul_dl_ReceiveProgress(done, other);
        else
            QVERIFY(!w->a0_ul_dl_SendProgress(done, other));
        QCOMPARE(w->z4_dlbytes->text(), line);
    }

    // What the byte line reads while a download waits: the request sent
    // whole while its answer is awaited, nothing made up while a file's
    // bytes are awaited.
    void byteLinesOfADownload()
    {
        Dialogs::ScriptedResponder dialogs;
        const QString folder = makeArticle("clanok", 57);
        const QString path = "/galeria/articles/photos/pic57_0.jpg";
        m_server->setFileReply(path, WebReply::page(picture("JPEG", Qt::red)).held("file"));
        m_server->enqueue(
            m_server->reply("in_get_stiahnicelyclanok", "0", payloadWith({{"pocetobrazkov", "1", "a.jpg"}}))
                .held("payload"));
        stiahniclanok::openDownloadPage(folder, 57);
        stiahniclanok *w = window();
        w->b1_okbutt->click();
        QTRY_COMPARE(m_server->endpointPosts().size(), 1);
        roundTrip();
        const QString sent = QString::number(m_server->endpointPosts().first().body.size());
        QCOMPARE(w->z4_dlbytes->text(), sent + " B / " + sent + " B");
        QVERIFY(m_server->release("payload"));
        QTRY_VERIFY(std::any_of(m_server->requests().begin(), m_server->requests().end(),
                                [&](const WebRequest &r) { return r.path == path; }));
        roundTrip();
        QCOMPARE(w->z4_dlbytes->text(), QString());
        QVERIFY(m_server->release("file"));
        QTRY_COMPARE(w->z4_status_dlul->text(), TransferTexts::vsetko_stiahnute());
        QVERIFY(dialogs.texts().isEmpty());
    }

    void transcriptKeys()
    {
        stiahniclanok *w = stiahniclanok::instance();
        QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!w->xxEditField->isHidden());
        QTest::keyClick(w, Qt::Key_Enter, Qt::ControlModifier);
        QVERIFY(w->xxEditField->isHidden());
    }
};

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TransferWindowTest test;
    // a download run for the test above, killed or not
    if (qEnvironmentVariableIsSet("VORNA_DOWNLOAD_CHILD"))
        return test.downloadInChild(qEnvironmentVariable("VORNA_DOWNLOAD_CHILD"));
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_stiahniclanok.moc"
