/*
 * Drives the articles list window and its scanning code through Qt Test, against a throwaway
 * articles folder inside a temporary directory. Each test starts from init, which resets the App
 * settings and rebuilds three standard articles. Each ends in cleanup, which closes every
 * top-level window, so the next window() call finds no list open and builds one with its own first
 * listing. Helpers in the anonymous namespace write files, build pages with the marker comments
 * the scanner reads, snapshot whole folder trees byte by byte and make two-colour JPEGs, so a test
 * can compare disk state before and after a listing. A ScriptedResponder per test records dialog
 * texts, kinds, URLs and beeps in place of real dialogs, and a fixed 1920 by 1080 screen is
 * installed before App is built so window geometry is predictable.
 */
#include "app.h"
#include "appfolder.h"
#include "articlefolder.h"
#include "articlerows.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "ExampleWindow.h"
#include "menu.h"
#include "modulf_settings.h"
#include "prefsw.h"
#include "screenmetrics.h"
#include "stiahniclanok.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ArticlesList;

namespace {

// Gives ScreenMetrics constant rectangles so geometry results can be computed exactly; the usable
// area starts 25 pixels down and measures 1900 by 1000, and geometry_data derives its lowest top
// and left from these numbers.
class FixedScreen final : public ScreenMetrics
{
public:
    QRect screen{0, 0, 1920, 1080};
    QRect avail{0, 25, 1900, 1000};
    QRect availableGeometry() const override { return avail; }
    QRect screenGeometry() const override { return screen; }
};

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A failed open yields the bytes "unreadable" rather than an empty array, so a missing file
    // never compares equal to an expected empty content such as the empty claim file in
    // usersClaimFileStays.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are created first, so callers can write deep paths such as a/PIC/upic.jpg
    // into folders that do not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failing QVERIFY in a void helper returns from the helper only; the test is marked failed,
    // but the caller keeps running until its own next check.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every item under top (paths inside it) with its bytes; links, folders and
// other kinds of file by what they are (a FIFO is never opened).
QMap<QString, QByteArray> itemsUnder(const QString &top)
{
    QMap<QString, QByteArray> out;
    // QDir::System is needed to list FIFOs and dangling links; without
    // QDirIterator::FollowSymlinks a linked folder is listed once as its link and not descended
    // into, so nothing outside top is read through it.
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo item(it.next());
        // Keys are paths relative to top, so two snapshots of the same tree compare equal with
        // QMap's operator==; a link records its target text, never the bytes it points at.
        out.insert(QDir(top).relativeFilePath(item.filePath()), item.isSymLink() ? "-> " + item.symLinkTarget().toUtf8()
                                                                : item.isDir()   ? QByteArray("folder")
                                                                : item.isFile()  ? readBytes(item.filePath())
                                                                                 : QByteArray("special"));
    }
    return out;
}

QByteArray page(const QByteArray &col, const QByteArray &sub, const QByteArray &title, const QByteArray &date)
{
    // The scanner reads column, sub-column, title and date, each between a pair of identical
    // marker comments; page("Sport", "Ski", ...) puts Sport between the first pair and Ski between
    // the second.
    return "<html><!--r1//-->" + col + "<!--r1//--><!--r2//-->" + sub + "<!--r2//--><!--tit//-->" + title
           + "<!--tit//--><!--da//-->" + date + "<!--da//--></html>";
}

// A JPEG made by ImageMagick: the top half red, the bottom half blue.
void makeJpeg(const QString &path, int w, int h)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess p;
    // Heights split as h/2 red rows over h - h/2 blue rows, so an odd height gives the extra row
    // to blue: h = 9 makes 4 red and 5 blue rows.
    p.start(QStringLiteral("convert"),
            {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(w).arg(h / 2), QStringLiteral("xc:#ff0000"),
             QStringLiteral("-size"), QStringLiteral("%1x%2").arg(w).arg(h - h / 2), QStringLiteral("xc:#0000ff"),
             QStringLiteral("-append"), QStringLiteral("-quality"), QStringLiteral("100"), path});
    // Quality 100 keeps colours close to pure red and blue for the near() checks; a missing
    // convert tool fails the test after ten seconds at most.
    QVERIFY2(p.waitForFinished(10000) && p.exitCode() == 0, "ImageMagick convert is needed");
}

void closeAll()
{
    // a new article is marked modified from its opening: its close asks, answered "Don't Save"
    Dialogs::ScriptedResponder dontSave;
    // One Alternate answer is queued for each visible modified editor before anything closes, so
    // each save question finds its answer in turn.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<ExampleWindow *>(w); e && e->isVisible() && e->p_zmenene)
            dontSave.pushButton(Dialogs::Alternate);
    // Every top-level widget is closed, whatever it is, so windows and state set up by one test do
    // not reach the next.
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    // Runs pending deferred deletions at once, so objects scheduled for deletion by these closes
    // are destroyed before the next test builds its windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int editorCount()
{
    // Only visible editors count, so a closed editor not yet deleted, still among the top-level
    // widgets, is left out.
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<ExampleWindow *>(w) && w->isVisible())
            ++n;
    return n;
}

bool near(QRgb a, QColor b)
{
    // Each channel may differ by up to 39, which absorbs JPEG smoothing near colour edges; for
    // example 230, 20, 15 counts as red.
    return qAbs(qRed(a) - b.red()) < 40 && qAbs(qGreen(a) - b.green()) < 40 && qAbs(qBlue(a) - b.blue()) < 40;
}

} // namespace

// Qt Test runs initTestCase once, then init, each private slot (once per data row for slots with a
// _data twin) and cleanup, and cleanupTestCase last.
class TestArticlesList : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Created in initTestCase and deleted in cleanupTestCase; the tests reach it through
    // App::instance().
    App *m_app = nullptr;
    FixedScreen m_screen;
    // Articles folder inside the temporary directory; init points xs_clankyroot at it and
    // makeStandardRoot wipes and refills it.
    QString m_root;

    // The tests rely on instance() building a new list window, with its first listing, whenever
    // none is open, as after cleanup's closeAll.
    articleslist_window *window() { return articleslist_window::instance(); }

    // A mouse click at offset inside the list's cell (row, column), on screen.
    void clickCell(articleslist_window *w, int row, int column, QPoint offset)
    {
        // A hidden view has no on-screen geometry, so the window is shown and exposed before
        // visualRect is read.
        if (!w->isVisible()) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        const QModelIndex cell = w->clankylist->model()->index(row, column);
        w->clankylist->scrollTo(cell);
        const QRect rect = w->clankylist->visualRect(cell);
        // The offset must lie inside the cell, else the click would land on a neighbour and a case
        // could pass for the wrong reason.
        QVERIFY(rect.width() > offset.x() && rect.height() > offset.y());
        QTest::mouseClick(w->clankylist->viewport(), Qt::LeftButton, {}, rect.topLeft() + offset);
    }

    void selectListRow(articleslist_window *w, int r)
    {
        // Rows selects the whole row across all columns and ClearAndSelect drops any earlier
        // selection, so exactly one article is selected.
        w->clankylist->selectionModel()->select(w->clankylist->model()->index(r, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Three articles: News/-, Sport/Ski (online 57), Sport/- ; one with attachments.
    void makeStandardRoot()
    {
        // The list orders names from last to first, so these articles show as c-run in row 0,
        // b-ski in row 1 and a-news in row 2.
        QDir(m_root).removeRecursively();
        QDir().mkpath(m_root);
        writeFile(m_root + "/a-news/preview-sk.html", page("News", "", "Election", "1.2.2009 10:00:00"));
        writeFile(m_root + "/b-ski/preview-sk.html", page("Sport", "Ski", "Slalom", "5.3.2009 14:07:00"));
        writeFile(m_root + "/b-ski/id.txt", "57\n");
        // This date is written year first while the others use day.month.year, so both forms go
        // through the scanner.
        writeFile(m_root + "/c-run/preview-sk.html", page("Sport", "", "Marathon", "2009-04-01 08:00:00"));
        // An id.txt of "-" reads as no online number, as recordsTreeAndCountLine checks.
        writeFile(m_root + "/c-run/id.txt", "-\n");
    }

private slots:
    void initTestCase()
    {
        // Everything the program writes lands under this temporary directory, which is removed
        // when the fixture is destroyed.
        QVERIFY(m_dir.isValid());
        // The app folder and its settings folder are set up before App is constructed, so App
        // starts with them in place.
        Platform::setAppFolder(m_dir.path() + "/app");
        QDir().mkpath(m_dir.path() + "/app/resources/settings");
        // Installed before App is constructed, so the fixed screen is in place from start-up.
        ScreenMetrics::install(&m_screen);
        m_app = new App;
        m_root = m_dir.path() + "/articles";
    }
    void cleanupTestCase()
    {
        closeAll();
        // Uninstalled only after the windows are closed and before App is deleted, so no window
        // outlives the screen it reads.
        ScreenMetrics::install(nullptr);
        delete m_app;
    }
    void init()
    {
        App &app = App::instance();
        app.xs_clankyroot = m_root;
        app.xs_weblangs = {"sk", "en"};
        app.xs_sellang = "sk";
        // List mode 0 and an all-zero saved size start every test in the list view with the
        // first-start geometry, 30, 157 and 360 by 460 per geometry_data.
        app.xs_cwin_listmode = 0;
        app.xs_cwin_rozmery = {0, 0, 0, 0};
        // Attachment limit of 100 KB, that is 102400 bytes, which send_data probes at 102400 and
        // 102401.
        app.xs_priloha_kb = 100;
        app.xs_adresa = "https://www.example.org/admin/server.php";
        // Each test gets the three standard articles again, whatever the previous test changed on
        // disk.
        makeStandardRoot();
    }
    void cleanup() { closeAll(); }

    // ---- rescan ----

    void rescanRows()
    {
        // Builds its own folder: 001 with a Slovak page under the old underscore name and padded
        // fields, 002 with only an English page, 003 empty, plus two hidden folders and a plain
        // file.
        QDir(m_root).removeRecursively();
        writeFile(m_root + "/001/preview_sk.html", page(" Sport ", " ", " T1 ", "5.3.2009 14:07:00"));
        writeFile(m_root + "/001/preview-en.html", "x");
        writeFile(m_root + "/002/preview-en.html", "x");
        QDir().mkpath(m_root + "/003");
        // Names starting with a dot are not articles, so none of these becomes a row or has its
        // page renamed.
        const QStringList hidden{"/.hidden", "/.x.saving.unreadable"};
        for (const QString &folder : hidden)
            writeFile(m_root + folder + "/preview_en.html", "x");
        writeFile(m_root + "/file.txt", "not a folder");
        // Arguments are the root, the site languages in order and the selected language; file.txt
        // is no folder and yields no row.
        const ScanResult s = scanArticles(m_root, {"sk", "en"}, "sk");
        // Rows come in descending name order, so 003, 002, 001.
        QCOMPARE(s.rows.size(), 3);
        QCOMPARE(s.rows[0].name, QString("003"));
        QCOMPARE(s.rows[1].name, QString("002"));
        QCOMPARE(s.rows[2].name, QString("001"));
        for (const QString &folder : hidden) // left as they are
            QVERIFY(QFile::exists(m_root + folder + "/preview_en.html")
                    && !QFile::exists(m_root + folder + "/preview-en.html"));
        // In a visible article folder the old name preview_sk.html is renamed to preview-sk.html.
        QVERIFY(QFile::exists(m_root + "/001/preview-sk.html"));
        // Languages follow the order of the language list, sk before en, not the order of files on
        // disk.
        QCOMPARE(s.rows[2].languages, QString("sk, en"));
        QCOMPARE(s.rows[1].languages, QString("en"));
        QCOMPARE(s.rows[0].languages, QString());
        // Fields are trimmed: " Sport " becomes Sport and the blank sub-column becomes empty,
        // leaving "Sport -- " with nothing after the dashes.
        QCOMPARE(s.rows[2].column, QString("Sport -- "));
        QCOMPARE(s.entries[2].title, QString("T1"));
        // 5.3.2009 reads as day.month.year and is stored as 2009-03-05.
        QCOMPARE(s.rows[2].date, QString("2009-03-05 14:07:00"));
        QCOMPARE(s.rows[1].column, QString()); // no page in the selected language
        QCOMPARE(s.rows[1].date, QString());
        // record() and text() join the same fields with the same separator literal in different
        // orders; the expected strings are built here, not taken from the code under test.
        QCOMPARE(s.rows[2].record(),
                 QString("%1%2%3%4")
                     .arg(":/\\:" + s.rows[2].folder + ":/\\:Sport -- :/\\:", "2009-03-05 14:07:00", "", ""));
        QCOMPARE(s.entries[2].text(),
                 "Sport -- :/\\::/\\:" + s.rows[2].folder + ":/\\:T1:/\\:sk, en:/\\:2009-03-05 14:07:00");
        // An old page name never replaces a page of the new name.
        writeFile(m_root + "/002/preview_en.html", "old");
        scanArticles(m_root, {"en"}, "en");
        QVERIFY(QFile::exists(m_root + "/002/preview_en.html"));
        QCOMPARE(QFile(m_root + "/002/preview-en.html").size(), qint64(1));
        // A missing root and an empty root path both give no rows rather than an error.
        QCOMPARE(scanArticles(m_root + "/missing", {"sk"}, "sk").rows.size(), 0);
        QCOMPARE(scanArticles(QString(), {"sk"}, "sk").rows.size(), 0);
    }

    // An article whose earlier save or download (of the older version) was
    // stopped dead while its folder was set aside (hidden) shows again: the
    // list gives the folder its name back, says once which article it
    // restored, and deletes nothing of it; the work folder of that save,
    // never put in place, goes as the program's own. A folder set aside
    // beside its article is left as it is (the editor names it when the
    // article opens).
    void setAsideArticleRestored()
    {
        // d-lost exists only as its set-aside .old folder, with a half-written .saving work folder
        // beside it; b-ski has a set-aside folder while the article itself is present.
        writeFile(m_root + "/.d-lost.old/preview-sk.html", page("News", "", "Lost", ""));
        writeFile(m_root + "/.d-lost.old/id.txt", "58\n");
        writeFile(m_root + "/.d-lost.saving/preview-sk.html", "half written");
        writeFile(m_root + "/.b-ski.old/notes.txt", "part of it");
        // Collects every dialog instead of showing it; texts() holds the shown messages in order.
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = window();
        w->getclanky();
        // Exactly one message, naming the restored d-lost by its native path and never mentioning
        // b-ski.
        QCOMPARE(dialogs.texts().size(), 1);
        const QString text = dialogs.texts().first();
        QVERIFY2(text.contains(QDir::toNativeSeparators(m_root + "/d-lost")) && !text.contains("b-ski"),
                 qPrintable(text));
        QCOMPARE(dialogs.shown.first().kind, Dialogs::Kind::Message);
        // Four rows: d-lost joins the three standard articles and, sorting last name first, takes
        // row 0.
        QCOMPARE(w->rowCount(), 4);
        QCOMPARE(w->row(0).name, QString("d-lost"));
        QCOMPARE(w->row(0).number, QString("58"));
        QVERIFY(!QFileInfo::exists(m_root + "/.d-lost.old"));
        QVERIFY(!QFileInfo::exists(m_root + "/.d-lost.saving"));
        // notes.txt still holds its 10 bytes "part of it", so the folder set aside beside b-ski
        // was not touched.
        QCOMPARE(QFile(m_root + "/.b-ski.old/notes.txt").size(), qint64(10));
        QVERIFY(QFileInfo::exists(m_root + "/b-ski/id.txt"));
        // A second listing has nothing to restore: no new message and the same four rows.
        w->getclanky();
        QCOMPARE(dialogs.texts().size(), 1);
        QCOMPARE(w->rowCount(), 4);
    }

    // The older version's save set the article aside only once its work
    // folder was complete: with two folders set aside and that work folder
    // (never put in place) left, the work folder holds the last save and
    // becomes the article; the folders set aside stay as they are.
    void lastSaveOfTheOlderVersionWins()
    {
        // The newest page carries an article body between markers, so matching it after restore
        // shows the work folder's copy won over both .old pages.
        const QByteArray newest =
            page("News", "", "Newest", "")
                .replace("</html>", "<!-- partwitharticle //--><p>newest text</p><!-- partwitharticle //--></html>");
        const QList<std::pair<QString, QByteArray>> files = {
            {".art.old/preview-sk.html", page("News", "", "First", "")},
            {".art.old/id.txt", "58\n"},
            {".art.old2/preview-sk.html", page("News", "", "Second", "")},
            {".art.old2/notes.txt", "my notes"},
            {".art.saving/preview-sk.html", newest},
            {".art.saving/id.txt", "58\n"},
        };
        for (const auto &[file, bytes] : files)
            writeFile(m_root + '/' + file, bytes);
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = window();
        // Run twice: the first listing restores, and the second must say nothing more, as the
        // message count stays at one, and change nothing.
        for (int listing = 1; listing <= 2; ++listing) {
            w->getclanky();
            QCOMPARE(dialogs.texts().size(), 1);
            QVERIFY2(dialogs.texts().first().contains(QDir::toNativeSeparators(m_root + "/art")),
                     qPrintable(dialogs.texts().first()));
            QCOMPARE(w->rowCount(), 4);
            // Rows sort c-run, b-ski, art, a-news, because '-' sorts before 'r', which puts art in
            // row 2.
            QCOMPARE(w->row(2).name, QString("art"));
            QCOMPARE(w->row(2).number, QString("58"));
            QFile saved(m_root + "/art/preview-sk.html");
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), newest);
            QVERIFY(!QFileInfo::exists(m_root + "/.art.saving"));
            // Every file of the set-aside folders keeps its bytes; files of the work folder are
            // skipped, since that folder is what became the article.
            for (const auto &[file, bytes] : files) {
                QFile kept(m_root + '/' + file);
                QVERIFY2(file.startsWith(".art.saving") || (kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes),
                         qPrintable(file));
            }
        }
    }

    // The program makes no hard links: a claim file in the last save's work
    // folder that is another name of another file (another article's online
    // number, the user's notes outside the articles folder) is not its own.
    // The listing restores the article from that folder and writes nothing
    // into that file, listing after listing.
    void foreignClaimIsNeverWritten_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("another article's online number") << "b-ski/id.txt";
        // cleanPath resolves the "..", so this target lies in the temporary directory beside the
        // articles folder, not inside it.
        QTest::newRow("the user's notes outside") << "../outside/notes.txt";
    }
    void foreignClaimIsNeverWritten()
    {
        QFETCH(QString, linked);
        const QString other = QDir::cleanPath(m_root + '/' + linked);
        // b-ski/id.txt already exists from makeStandardRoot; only the outside notes file is
        // created here.
        if (!QFileInfo::exists(other))
            writeFile(other, "my notes\n");
        const QByteArray otherBytes = readBytes(other);
        const QByteArray newest =
            page("News", "", "Newest", "")
                .replace("</html>", "<!-- partwitharticle //--><p>newest text</p><!-- partwitharticle //--></html>");
        writeFile(m_root + "/.art.old/preview-sk.html", page("News", "", "First", ""));
        writeFile(m_root + "/.art.saving/preview-sk.html", newest);
        // ::link makes a hard link, so .claim and the other file share one content, and any write
        // to .claim would show up in readBytes(other).
        QCOMPARE(::link(QFile::encodeName(other).constData(), QFile::encodeName(m_root + "/.art.saving/.claim").constData()),
                 0);
        Dialogs::ScriptedResponder dialogs;
        for (int listing = 1; listing <= 2; ++listing) {
            window()->getclanky();
            QCOMPARE(readBytes(other), otherBytes);
            QCOMPARE(readBytes(m_root + "/art/preview-sk.html"), newest);
        }
        // In both data rows the other article's online number still reads 57.
        QCOMPARE(readBytes(m_root + "/b-ski/id.txt"), QByteArray("57\n"));
    }

    // A file of the user's named as the program's claim, empty or saying
    // "complete", in an article or in a folder that is no article, stays as
    // it is through listings and the article's opening.
    void usersClaimFileStays_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty, in an article") << "a-news/.claim" << QByteArray();
        QTest::newRow("saying complete, in an article") << "b-ski/.claim" << QByteArray("complete");
        // photos has no page, so it is no article; the claim file there must survive too.
        QTest::newRow("saying complete, in a folder that is no article") << "photos/.claim" << QByteArray("complete");
    }
    void usersClaimFileStays()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        const QString path = m_root + '/' + file;
        writeFile(path, bytes);
        Dialogs::ScriptedResponder dialogs;
        for (int listing = 1; listing <= 2; ++listing) {
            window()->getclanky();
            QCOMPARE(readBytes(path), bytes);
        }
        ArticleRecord r;
        QStringList pictures;
        // Reading the article with its picture list, as its opening does, also leaves the claim
        // file byte for byte.
        ArticleFolder::readArticle(QFileInfo(path).path(), r, &pictures);
        QCOMPARE(readBytes(path), bytes);
    }

    // A new article's folder, complete, waits beside an article of its name
    // (its save was stopped just before the rename): the listing says the
    // program leaves it as it is, and it does, also once the user has
    // deleted that article: the folder stays where the notice said, as it
    // was, and does not become the article. Every listing names it, until
    // the user renames it; a user's own folder of such a name is never named.
    void waitingNewArticleIsLeftAsItIs()
    {
        // A complete work folder of a new article named after the existing c-run, plus a user's
        // folder whose name only starts like a work folder.
        const QString work = m_root + "/.c-run.saving";
        writeFile(work + "/preview-sk.html", page("Sport", "", "Another marathon", ""));
        writeFile(work + "/PIC/PIC1.jpg", "picture");
        writeFile(work + "/.claim", "complete");
        writeFile(m_root + "/.photos.saving.waiting/me.jpg", "me");
        Dialogs::ScriptedResponder dialogs;
        // Building the window runs its first listing, which must produce the notice.
        window(); // the list opens, with its first listing
        QCOMPARE(dialogs.texts().size(), 1);
        // the notice names the folder that waits, once
        const QRegularExpression named("(\\S*c-run\\.saving\\S*)$");
        const QRegularExpressionMatch m = named.match(dialogs.texts().last());
        QVERIFY2(m.hasMatch(), qPrintable(dialogs.texts().last()));
        QCOMPARE(dialogs.texts().last().count("c-run.saving"), 1);
        const QString waiting = QDir::fromNativeSeparators(m.captured(1));
        // Snapshot of the waiting folder at the place the notice names; later listings must leave
        // it identical.
        const QMap<QString, QByteArray> kept = itemsUnder(waiting);
        QVERIFY2(kept.contains("preview-sk.html"), qPrintable(waiting));
        // The existing c-run keeps its own page.
        QCOMPARE(readBytes(m_root + "/c-run/preview-sk.html"), page("Sport", "", "Marathon", "2009-04-01 08:00:00"));

        for (int listing = 1; listing <= 2; ++listing) {
            window()->getclanky();
            // Each later listing repeats the notice once, so after the first and second calls
            // there are two and three texts.
            QCOMPARE(dialogs.texts().size(), 1 + listing);
            QVERIFY2(dialogs.texts().last().endsWith(QDir::toNativeSeparators(waiting))
                         && !dialogs.texts().last().contains("photos"),
                     qPrintable(dialogs.texts().last()));
        }
        // Deleting the article must not let the waiting folder take its place.
        QVERIFY(QDir(m_root + "/c-run").removeRecursively());
        for (int listing = 1; listing <= 2; ++listing) {
            const int before = int(dialogs.texts().size());
            window()->getclanky();
            QVERIFY2(!QFileInfo::exists(m_root + "/c-run"), "the waiting folder became the article");
            QCOMPARE(itemsUnder(waiting), kept);
            // Only a-news and b-ski remain as rows.
            QCOMPARE(window()->rowCount(), 2);
            QCOMPARE(dialogs.texts().size(), before + 1);
            QVERIFY2(dialogs.texts().last().endsWith(QDir::toNativeSeparators(waiting)),
                     qPrintable(dialogs.texts().last()));
        }
        // the user gives it the article's name: nothing more is said
        QVERIFY(QDir().rename(waiting, m_root + "/c-run"));
        const int before = int(dialogs.texts().size());
        window()->getclanky();
        QCOMPARE(window()->rowCount(), 3);
        QVERIFY2(dialogs.texts().size() == before, qPrintable(dialogs.texts().join('\n')));
        QCOMPARE(readBytes(m_root + "/.photos.saving.waiting/me.jpg"), QByteArray("me"));
    }

    // Hidden folders the listing finds keep their names: a user's own
    // ".<x>.old", and what an interrupted save left beside an article the
    // user deleted since (the article stays deleted, listing after listing).
    // The work folders that saves and downloads stopped before putting
    // anything in place go as the program's own.
    void hiddenFoldersKeepTheirNames_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("staying");
        QTest::addColumn<QStringList>("going");
        // For each row, the files are created, every staying path must exist after each listing
        // and no going path may exist.
        QTest::newRow("a user's folder") << QStringList{".photos.old/me.jpg"} << QStringList{".photos.old/me.jpg"}
                                         << QStringList{"photos"};
        // No visible art folder may appear: the leftovers stay hidden and the deleted article
        // stays deleted.
        QTest::newRow("leftovers of an article the user deleted")
            << QStringList{".art.old/preview-sk.html", ".art.old2/preview-sk.html", ".art.old2/id.txt"}
            << QStringList{".art.old/preview-sk.html", ".art.old2/preview-sk.html"} << QStringList{"art"};
        // The work folders vanish, c-run keeps its own page, and no gone folder is made from
        // .gone.downloading.
        QTest::newRow("work folders never put in place")
            << QStringList{".c-run.saving/preview-sk.html", ".c-run.saving2/PIC/PIC1.jpg", ".c-run.downloading/id.txt",
                           ".gone.downloading/preview-sk.html"}
            << QStringList{"c-run/preview-sk.html"}
            << QStringList{".c-run.saving", ".c-run.saving2", ".c-run.downloading", ".gone.downloading", "gone"};
    }
    void hiddenFoldersKeepTheirNames()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, staying);
        QFETCH(QStringList, going);
        for (const QString &file : std::as_const(files))
            writeFile(m_root + '/' + file, file.endsWith(".html") ? page("News", "", "Gone", "") : "bytes");
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = window();
        for (int listing = 1; listing <= 2; ++listing) {
            w->getclanky();
            // Always the three standard rows: nothing is restored.
            QCOMPARE(w->rowCount(), 3);
            for (const QString &item : std::as_const(staying))
                QVERIFY2(QFileInfo::exists(m_root + '/' + item), qPrintable(item));
            for (const QString &item : std::as_const(going))
                QVERIFY2(!QFileInfo::exists(m_root + '/' + item), qPrintable(item));
        }
        // None of these cases shows any dialog.
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join('\n')));
    }

    // A record of an interrupted save found by the listing acts only on the
    // article its work folder's name belongs to, removes only files the
    // program writes there and nothing through a symbolic link; any other
    // record is followed in nothing, and the listing names its folder.
    void recordsActOnlyInTheirOwnArticle_data()
    {
        QTest::addColumn<QString>("work");
        // JSON written as the work folder's .placing file, giving a home article, files to remove
        // and a new name.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("linked"); // a folder made a link to one outside the articles folder
        // a-news's work folder claims b-ski as home and would remove a picture reached through
        // b-ski's linked PIC folder.
        QTest::newRow("another article's record")
            << ".a-news.saving"
            << QByteArray(R"({"home":"b-ski","remove":["PIC/victim.jpg","preview-sk.html"],"renameTo":""})")
            << QStringList{".a-news.saving/preview-sk.html"} << "b-ski/PIC";
        // A work folder with no existing article whose record would rename into a user's folder
        // named other.
        QTest::newRow("a user's folder") << ".gone.saving"
                                         << QByteArray(R"({"home":"gone","remove":["keep.txt"],"renameTo":"other"})")
                                         << QStringList{"other/keep.txt"} << "";
        // Names the user's notes and id.txt for removal, files the program does not write there.
        QTest::newRow("the user's notes and the online number")
            << ".c-run.saving" << QByteArray(R"({"home":"c-run","remove":["notes.txt","id.txt"],"renameTo":""})")
            << QStringList{"c-run/notes.txt"} << "";
        // The work folder .e2.saving names a-news as its home.
        QTest::newRow("a copied leftover")
            << ".e2.saving" << QByteArray(R"({"home":"a-news","remove":["preview-en.html"],"renameTo":""})")
            << QStringList{".e2.saving/preview-sk.html", "e2/preview-sk.html", "a-news/preview-en.html"} << "";
        // The home matches, but PIC is a symbolic link, so the removal would reach outside.
        QTest::newRow("a linked picture folder")
            << ".b-ski.saving" << QByteArray(R"({"home":"b-ski","remove":["PIC/PIC1.jpg"],"renameTo":""})")
            << QStringList{} << "b-ski/PIC";
    }
    void recordsActOnlyInTheirOwnArticle()
    {
        QFETCH(QString, work);
        QFETCH(QByteArray, record);
        QFETCH(QStringList, files);
        QFETCH(QString, linked);
        // Two real JPEGs outside the articles folder, the files a followed link would delete.
        const QString outside = m_dir.path() + "/outside";
        QDir(outside).removeRecursively();
        makeJpeg(outside + "/victim.jpg", 8, 8);
        makeJpeg(outside + "/PIC1.jpg", 8, 8);
        if (!linked.isEmpty())
            QVERIFY(QFile::link(outside, m_root + '/' + linked));
        writeFile(m_root + '/' + work + "/.placing", record);
        for (const QString &file : std::as_const(files))
            writeFile(m_root + '/' + file, "mine: " + file.toUtf8());
        // every item of the articles folder and outside it, with its bytes
        const auto items = [&] {
            QMap<QString, QByteArray> out;
            for (const QString &top : {m_root, outside}) {
                const QMap<QString, QByteArray> under = itemsUnder(top);
                for (auto it = under.cbegin(); it != under.cend(); ++it)
                    out.insert(top + '/' + it.key(), it.value());
            }
            return out;
        };
        const QMap<QString, QByteArray> before = items();
        for (int listing = 1; listing <= 2; ++listing) {
            // A fresh responder per listing, so each listing must name the work folder on its own.
            Dialogs::ScriptedResponder dialogs;
            window()->getclanky();
            // Nothing anywhere changes in either listing; on failure the current paths are
            // printed.
            QVERIFY2(items() == before, qPrintable(QStringList(items().keys()).join('\n')));
            QVERIFY2(dialogs.texts().join('\n').contains(QDir::toNativeSeparators(m_root + '/' + work)),
                     qPrintable(dialogs.texts().join('\n')));
        }
    }

    // A work folder whose record or claim is no regular file of a record's
    // size (a FIFO, a link, a huge file), or that holds a link where a page
    // should be: the listing neither waits on it nor follows it, and writes
    // nothing outside it; nothing of it is placed (a page of the article the
    // record removes is held, so a placement would rewrite the record). The
    // folder is set aside like an unreadable record, or left and named.
    void strangeRecordsAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("strange");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("record a FIFO") << "fifo" << true;
        QTest::newRow("record a link to a record outside") << "linked record" << true;
        QTest::newRow("record of more than a megabyte") << "big record" << true;
        QTest::newRow("claim a link to nothing outside") << "dangling claim" << true;
        // Only this case leaves the work folder in place: the record itself is readable, the page
        // is a link.
        QTest::newRow("page a link to a file outside") << "linked page" << false;
    }
    void strangeRecordsAreNeverFollowed()
    {
        QFETCH(QString, strange);
        QFETCH(bool, setAside);
        // chattr is run below to hold the English page; without the tool the test fails here.
        QVERIFY2(!QStandardPaths::findExecutable("chattr").isEmpty(), "chattr is needed");
        const QString outside = m_dir.path() + "/outside";
        const QString work = m_root + "/.b-ski.saving";
        QDir(outside).removeRecursively();
        // A valid record that would remove b-ski's English page, also copied outside as a link
        // target.
        const QByteArray record = R"({"home":"b-ski","remove":["preview-en.html"],"renameTo":""})";
        writeFile(outside + "/record", record);
        writeFile(outside + "/page.html", "outside page");
        writeFile(m_root + "/b-ski/preview-en.html", "english page");
        writeFile(work + "/preview-sk.html", "saved page");
        // Encoded path of the record file, for mkfifo and open, which take bytes.
        const QByteArray marker = QFile::encodeName(work + "/.placing");
        if (strange == "fifo")
            QCOMPARE(::mkfifo(marker.constData(), 0600), 0);
        else if (strange == "linked record")
            QVERIFY(QFile::link(outside + "/record", work + "/.placing"));
        else if (strange == "big record")
            writeFile(work + "/.placing", record + QByteArray(2 << 20, ' '));
        else if (strange == "dangling claim")
            QVERIFY(QFile::link(outside + "/claimed", work + "/.claim"));
        else
            writeFile(work + "/.placing", record);
        // The page is swapped for a link to a file outside the articles folder.
        if (strange == "linked page")
            QVERIFY(QFile::remove(work + "/preview-sk.html")
                    && QFile::link(outside + "/page.html", work + "/preview-sk.html"));
        const QString held = m_root + "/b-ski/preview-en.html";
        // +i makes the English page immutable, so a removal or rewrite of it fails and cannot slip
        // through unseen.
        QCOMPARE(QProcess::execute("chattr", {"+i", held}), 0);
        // A writer of the FIFO gets through only when something opens it to read.
        const int fifo = strange == "fifo" ? ::open(marker.constData(), O_PATH) : -1;
        // Reopening through /proc/self/fd reaches the same FIFO even after the listing renames its
        // folder to the set-aside name.
        const QByteArray reopened = "/proc/self/fd/" + QByteArray::number(fifo);
        std::atomic<bool> read{false};
        std::thread writer;
        if (fifo >= 0)
            writer = std::thread([&] {
                // Blocks until some reader opens the FIFO, so read turns true only if something,
                // such as the listing, opened it.
                const int fd = ::open(reopened.constData(), O_WRONLY);
                read = true;
                ::close(fd);
            });
        // Runs however the test ends: a non-blocking reader releases the writer before join, which
        // would otherwise wait forever, and the immutable flag is cleared so the folder can be
        // deleted later.
        const auto release = qScopeGuard([&] {
            if (writer.joinable()) {
                const int fd = ::open(reopened.constData(), O_RDONLY | O_NONBLOCK);
                writer.join();
                ::close(fd);
            }
            ::close(fifo);
            QProcess::execute("chattr", {"-i", held});
        });
        // Snapshots of the outside folder, the article and the work folder, taken after all setup
        // so only the listing's effects can differ.
        const QMap<QString, QByteArray> outsideBefore = itemsUnder(outside);
        const QMap<QString, QByteArray> articleBefore = itemsUnder(m_root + "/b-ski");
        const QMap<QString, QByteArray> workBefore = itemsUnder(work);

        Dialogs::ScriptedResponder dialogs;
        window()->getclanky();
        // Checked right after the listing, while the writer is still blocked if the listing never
        // opened the FIFO.
        QVERIFY2(!read, "the listing opened the FIFO");
        QVERIFY2(itemsUnder(outside) == outsideBefore, qPrintable(itemsUnder(outside).keys().join(", ")));
        QVERIFY2(itemsUnder(m_root + "/b-ski") == articleBefore,
                 qPrintable(readBytes(m_root + "/b-ski/preview-sk.html")));
        // A set-aside folder gets the suffix .unreadable and must no longer exist under its old
        // name; in either case its contents stay as they were.
        const QString kept = setAside ? work + ".unreadable" : work;
        QVERIFY2(QFileInfo::exists(kept) && (!setAside || !QFileInfo::exists(work)), qPrintable(kept));
        QVERIFY(itemsUnder(kept) == workBefore);
        QVERIFY2(dialogs.texts().join('\n').contains(QDir::toNativeSeparators(kept)),
                 qPrintable(dialogs.texts().join('\n')));
    }

    void onlineNumber_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("number");
        // A null array means no id.txt at all, while the "empty" row writes an empty file.
        QTest::newRow("none") << QByteArray() << QString();
        // Only the first line counts, whatever the line ending.
        QTest::newRow("LF") << QByteArray("57\n2\n") << QString("57");
        QTest::newRow("CR only") << QByteArray("57\r2\r") << QString("57");
        QTest::newRow("CRLF") << QByteArray("57\r\n2\r\n") << QString("57");
        QTest::newRow("zero") << QByteArray("0\n") << QString();
        QTest::newRow("negative") << QByteArray("-5") << QString();
        QTest::newRow("word") << QByteArray("abc") << QString();
        QTest::newRow("empty") << QByteArray("") << QString();
        // An accepted number keeps its text as written: 042 keeps its leading zero and "12 " its
        // trailing blank.
        QTest::newRow("leading zero kept") << QByteArray("042") << QString("042");
        QTest::newRow("trailing blank kept") << QByteArray("12 \n") << QString("12 ");
    }
    void onlineNumber()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, number);
        QDir(m_root).removeRecursively();
        // A single article folder with no page; only the number is read.
        QDir().mkpath(m_root + "/art");
        if (!id.isNull())
            writeFile(m_root + "/art/id.txt", id);
        const ScanResult s = scanArticles(m_root, {"sk"}, "sk");
        QCOMPARE(s.rows.size(), 1);
        // The row and the tree entry must agree.
        QCOMPARE(s.rows[0].number, number);
        QCOMPARE(s.entries[0].number, number);
    }

    void thumbnails()
    {
        // Four folders: a has upic.jpg, b only PIC1.jpg, c a file named like a JPEG that is not
        // one, d no picture.
        QDir(m_root).removeRecursively();
        makeJpeg(m_root + "/a/PIC/upic.jpg", 135, 90);
        makeJpeg(m_root + "/b/PIC/PIC1.jpg", 210, 100);
        writeFile(m_root + "/c/PIC/upic.jpg", "no jpeg");
        QDir().mkpath(m_root + "/d");
        // Empties the thumbnail cache so this test decodes the pictures itself.
        ThumbnailLoader::clearCache();
        articleslist_window *w = window();
        if (w->rowCount() == 0 || true) {
            // thumbnailsReady reports that decoding finished; the spy is attached before
            // getclanky, so an emission during the call is caught.
            QSignalSpy ready(w, &articleslist_window::thumbnailsReady);
            w->getclanky();
            // The window's own first scan may have decoded every picture
            // already: then the rescan finds them all cached and is ready at once.
            QVERIFY(!ready.isEmpty() || ready.wait(5000));
        }
        QCOMPARE(w->rowCount(), 4);
        const QImage placeholder = placeholderThumbnail();
        // Thumbnails are 105 by 50; the placeholder is near-white at its corner.
        QCOMPARE(placeholder.size(), QSize(105, 50));
        QCOMPARE(QColor(placeholder.pixel(2, 2)), QColor(254, 254, 254));
        QVERIFY(QColor(placeholder.pixel(76, 23)) != QColor(254, 254, 254)); // the biglist icon
        // Rows come last name first: d, c, b, a.
        QCOMPARE(w->row(0).thumbnail, placeholder);
        // c's broken JPEG falls back to the placeholder, like d without a picture.
        QCOMPARE(w->row(1).thumbnail, placeholder);
        // 135 x 90 drawn 105 x 70 at x 30: red rows 0..34, blue below, near white left of 30.
        const QImage a = w->row(3).thumbnail;
        QCOMPARE(a.size(), QSize(105, 50));
        // The strip left of x 30 stays near-white.
        for (int y : {0, 10, 30})
            for (int x : {0, 15, 29})
                QCOMPARE(QColor(a.pixel(x, y)), QColor(254, 254, 254));
        // Picture pixels start at x 30; y 32 is still red and y 38 already blue, around the
        // red-blue edge at 35.
        for (int x : {31, 60, 104}) {
            QVERIFY2(near(a.pixel(x, 2), Qt::red), qPrintable(QString::number(x)));
            QVERIFY(near(a.pixel(x, 32), Qt::red));
            QVERIFY(near(a.pixel(x, 38), Qt::blue));
            QVERIFY(near(a.pixel(x, 49), Qt::blue));
        }
        // 210 x 100 from PIC1.jpg: 105 x 50, red rows 0..24.
        const QImage b = w->row(2).thumbnail;
        // 210 by 100 halves to exactly 105 by 50, so y 20 lies in the red half and y 30 in the
        // blue, around the edge at 25.
        QVERIFY(near(b.pixel(50, 20), Qt::red));
        QVERIFY(near(b.pixel(50, 30), Qt::blue));
        // A warm rescan takes every thumbnail from the cache at once.
        QSignalSpy again(w, &articleslist_window::thumbnailsReady);
        w->getclanky();
        // Exactly one emission during the call itself: nothing waits on decoding.
        QCOMPARE(again.count(), 1);
        // The cached image matches pixel for pixel.
        QCOMPARE(w->row(3).thumbnail, a);
    }

    void recordsTreeAndCountLine()
    {
        // Two columns that differ only in letter case, and a folder with no page.
        writeFile(m_root + "/d-hockey/preview-sk.html", page("Sport (SK)", "", "Hockey", ""));
        writeFile(m_root + "/e-curling/preview-sk.html", page("sport (sk)", "", "Curling", ""));
        QDir().mkpath(m_root + "/f-nopage");
        articleslist_window *w = window();
        w->getclanky();
        // Six folders give six articles, the one without a page included.
        QCOMPARE(w->pocetclankov->text(), QString("You have 6 articles offline / --- articles online"));
        QCOMPARE(w->art_datas.size(), 6);
        QStringList sorted = w->art_datas;
        // The record of the article without a page sorts first, as its empty column leaves it
        // starting with the separator.
        QVERIFY(sorted.first().startsWith(":/\\:")); // the article without a page
        QTreeWidget *t = w->artlistrubriky;
        QStringList tops;
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            tops << t->topLevelItem(i)->text(0);
        // Columns differing only in case share one top row counted 2 and spelled Sport (SK); the
        // article without a column forms the top row " (1)".
        QCOMPARE(tops, QStringList({" (1)", "News (1)", "Sport (SK) (2)", "Sport (2)"}));
        QTreeWidgetItem *sport = t->topLevelItem(3);
        const QString tag = articleslist_window::treeRowTag(sport);
        // A top row's tag holds the separator literal exactly once.
        QCOMPARE(tag.count("**#''\\\\:::://''#**"), 1);
        QVERIFY(tag.startsWith("Sport -- :/\\::/\\:" + m_root + "/c-run")); // the "-" number reads as none
        sport->setExpanded(true);
        // An article without a sub-column sits directly under the column, in bold, before the
        // sub-column rows.
        QCOMPARE(sport->childCount(), 2);
        QCOMPARE(sport->child(0)->text(0), QString("Marathon"));
        QVERIFY(sport->child(0)->font(0).bold());
        QCOMPARE(sport->child(1)->text(0), QString("Ski (1)"));
        QTreeWidgetItem *ski = sport->child(1);
        // A sub-column row's tag starts with the online number of its article.
        QVERIFY(articleslist_window::treeRowTag(ski).startsWith(":/\\:57:/\\:"));
        ski->setExpanded(true);
        QCOMPARE(ski->childCount(), 1);
        QCOMPARE(articleslist_window::treeRowTag(ski->child(0)),
                 "--:/\\:57:/\\:" + m_root + "/b-ski:/\\:sk:/\\:2009-03-05 14:07:00");
        // Collapsing removes the children, and expanding builds them again with the sub-column
        // collapsed.
        sport->setExpanded(false);
        QCOMPARE(sport->childCount(), 0);
        sport->setExpanded(true);
        QCOMPARE(sport->childCount(), 2);
        QVERIFY(!sport->child(1)->isExpanded());
        QCOMPARE(sport->child(1)->text(0), QString("Ski (1)"));
    }

    void subcolumnCounts()
    {
        QDir(m_root).removeRecursively();
        // Three Sport/Ski articles, one Sport article with no sub-column, and one with Ski as its
        // main column.
        for (const char *n : {"a", "b", "c"})
            writeFile(m_root + "/" + n + "/preview-sk.html", page("Sport", "Ski", n, ""));
        writeFile(m_root + "/d/preview-sk.html", page("Sport", "", "Alone", ""));
        writeFile(m_root + "/e/preview-sk.html", page("Ski", "", "Other column", ""));
        articleslist_window *w = window();
        w->getclanky();
        // Index 1 is Sport, whose count of 4 includes the Alone article.
        QTreeWidgetItem *sport = w->artlistrubriky->topLevelItem(1);
        QCOMPARE(sport->text(0), QString("Sport (4)"));
        sport->setExpanded(true);
        QCOMPARE(sport->child(0)->text(0), QString("Alone"));
        // The Ski sub-column counts only its three Sport articles, not the article whose main
        // column is Ski.
        QCOMPARE(sport->child(1)->text(0), QString("Ski (3)"));
        sport->child(1)->setExpanded(true);
        QCOMPARE(sport->child(1)->childCount(), 3);
    }

    // ---- tree and list handling ----

    void treeKeysAndDoubleClicks()
    {
        articleslist_window *w = window();
        // Switches to the tree view; with the standard articles News is top row 0 and Sport row 1.
        w->BevelButton1->click();
        QTreeWidget *t = w->artlistrubriky;
        QTreeWidgetItem *sport = t->topLevelItem(1);
        t->setCurrentItem(sport);
        // A double-click toggles the current folder row open and closed.
        w->artlistrubriky_DoubleClick();
        QVERIFY(sport->isExpanded());
        w->artlistrubriky_DoubleClick();
        QVERIFY(!sport->isExpanded());
        // Return expands the folder row and Left collapses it.
        QTest::keyClick(t, Qt::Key_Return);
        QVERIFY(sport->isExpanded());
        QTest::keyClick(t, Qt::Key_Left);
        QVERIFY(!sport->isExpanded());
        sport->setExpanded(true);
        t->setCurrentItem(sport->child(0)); // Marathon
        // With an article row current, delete is enabled.
        QCOMPARE(w->abb_zmaz->isEnabled(), true);
        QCOMPARE(editorCount(), 0);
        // Enter on an article row opens its editor.
        QTest::keyClick(t, Qt::Key_Enter);
        QCOMPARE(editorCount(), 1);
        w->artlistrubriky_DoubleClick();
        QCOMPARE(editorCount(), 1); // the open editor comes to the front
        ExampleWindow *e = nullptr;
        for (QWidget *x : QApplication::topLevelWidgets())
            if (auto *ew = qobject_cast<ExampleWindow *>(x))
                e = ew;
        QVERIFY(e);
        QCOMPARE(e->clanokpath, m_root + "/c-run");
        // The editor opens on language index 0, which is sk, the selected language and the first
        // of xs_weblangs.
        QCOMPARE(e->avar_artlang, 0); // the opener shows the selected language
        t->setCurrentItem(sport);
        // On a folder row delete and pair are off, while download and send stay on.
        QCOMPARE(w->abb_zmaz->isEnabled(), false);
        QCOMPARE(w->abb_sparuj->isEnabled(), false);
        QCOMPARE(w->abb_stiahni->isEnabled(), true);
        QCOMPARE(w->abb_posli->isEnabled(), true);
    }

    void listOpening()
    {
        articleslist_window *w = window();
        // clankylist_KeyDown reports whether it handled the key: false with no selection and for
        // keys other than Return.
        QCOMPARE(w->clankylist_KeyDown(Qt::Key_Return), false); // nothing selected
        selectListRow(w, 0);                                    // c-run
        QCOMPARE(w->clankylist_KeyDown(Qt::Key_A), false);
        QCOMPARE(w->clankylist_KeyDown(Qt::Key_Return), true);
        QCOMPARE(editorCount(), 1);
        // The editor for c-run is already open, so a double-click brings it forward rather than
        // opening another.
        w->clankylist_DoubleClick();
        QCOMPARE(editorCount(), 1);
        selectListRow(w, 1);
        // b-ski's folder becomes a plain file without a rescan; its row remains, but opening it
        // must create no editor.
        QDir(m_root + "/b-ski").removeRecursively();
        writeFile(m_root + "/b-ski", "now a file");
        w->clankylist_DoubleClick();
        QCOMPARE(editorCount(), 1);
    }

    void statusCell_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("opened");
        // The public page expected for b-ski, online number 57, in the selected language.
        const QString page = "http://www.example.org/article.php?glang=sk&mlang=xx&ID=57";
        // Column 2 of row 1, b-ski, holds two click spots; the other folder rows move x or y one
        // pixel past an edge of the folder spot and must open nothing.
        QTest::newRow("folder") << 1 << 7 << 9 << "folder";
        QTest::newRow("folder x 6") << 1 << 6 << 9 << "";
        QTest::newRow("folder x 24") << 1 << 24 << 9 << "";
        QTest::newRow("folder y 8") << 1 << 7 << 8 << "";
        QTest::newRow("y 24") << 1 << 7 << 24 << "";
        QTest::newRow("y 25") << 1 << 7 << 25 << "";
        QTest::newRow("y 26") << 1 << 7 << 26 << "";
        // Points in the page spot at y 27 and y 41 open the public page; y 42 is past it.
        QTest::newRow("page") << 1 << 23 << 27 << page;
        QTest::newRow("page y 41") << 1 << 10 << 41 << page;
        QTest::newRow("page y 42") << 1 << 10 << 42 << "";
        // Row 0 is c-run, not online, so its page spot opens nothing.
        QTest::newRow("page not online") << 0 << 10 << 30 << "";
    }
    void statusCell()
    {
        QFETCH(int, row);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QString, opened);
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = window();
        clickCell(w, row, 2, QPoint(x, y));
        // Column 1 clicked at the same point must add no dialog, so a count of one shows the open
        // came from column 2.
        clickCell(w, row, 1, QPoint(x, y)); // other columns never open
        if (opened.isEmpty()) {
            QCOMPARE(dialogs.shown.size(), 0);
            return;
        }
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, Dialogs::Kind::OpenInSystem);
        if (opened == "folder")
            QCOMPARE(dialogs.shown[0].url, QUrl::fromLocalFile(w->row(row).folder));
        else
            QCOMPARE(dialogs.shown[0].url.toString(), opened);
    }

    void statusCellFolderIsFile()
    {
        articleslist_window *w = window();
        QDir(m_root + "/b-ski").removeRecursively();
        // The folder becomes a file after the listing; clicking the folder spot must open nothing.
        writeFile(m_root + "/b-ski", "file");
        Dialogs::ScriptedResponder dialogs;
        clickCell(w, 1, 2, QPoint(10, 10));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void publicPage()
    {
        App::instance().xs_sellang = "s k&x";
        // "042 " becomes ID=42, and the language is percent-encoded, the blank as %20 and & as
        // %26, so it cannot start a new query item.
        QCOMPARE(articleslist_window::publicPageUrl("042 ").toString(QUrl::FullyEncoded),
                 QString("http://www.example.org/article.php?glang=s%20k%26x&mlang=xx&ID=42"));
        App::instance().xs_adresa = "https://h/https://x/admin/server.php";
        QVERIFY(articleslist_window::publicPageUrl("1").toString().startsWith("http://h/https://x/article.php?"));
    }

    void infoLines()
    {
        articleslist_window *w = window();
        w->show();
        // A fixed size keeps the row rectangles used below on screen.
        w->resize(400, 600);
        const QRect r1 = w->clankylist->visualRect(w->clankylist->model()->index(1, 1));
        // Hovering row 1 shows its online number, column and sub-column, and date.
        w->clankylist_MouseMove(r1.center().x(), r1.center().y());
        QCOMPARE(w->clanokinfo->text(), QString("ID: 57 ; Sport -- Ski ; 2009-03-05 14:07:00"));
        const QRect r2 = w->clankylist->visualRect(w->clankylist->model()->index(2, 1));
        // x 5 lies near the left edge rather than inside column 1, and row 2, a-news, still shows
        // its info, with its day.month.year date shown year first.
        w->clankylist_MouseMove(5, r2.center().y());
        QCOMPARE(w->clanokinfo->text(), QString("ID:  ; News --  ; 2009-02-01 10:00:00"));
        // With rows 50 pixels tall, y 170 lies below the third and last row, so the info line
        // clears.
        w->clankylist_MouseMove(5, 3 * 50 + 20);
        QCOMPARE(w->clanokinfo->text(), QString());
        w->BevelButton1->click();
        QTreeWidgetItem *news = w->artlistrubriky->topLevelItem(0);
        news->setExpanded(true);
        const QRect t = w->artlistrubriky->visualItemRect(news->child(0));
        w->artlistrubriky_MouseMove(t.center().x(), t.center().y());
        // In the tree an article row shows its languages where the list shows the column.
        QCOMPARE(w->clanokinfo->text(), QString("ID:  ; sk ; 2009-02-01 10:00:00"));
        const QRect f = w->artlistrubriky->visualItemRect(news);
        w->artlistrubriky_MouseMove(f.center().x(), f.center().y());
        // A folder row clears the line.
        QCOMPARE(w->clanokinfo->text(), QString());
    }

    // ---- window ----

    void geometry_data()
    {
        // Saved values are width, height, top, left: geometrySavedOnClose sets x 120, y 200, 500
        // by 600 and finds 500, 600, 200, 120 saved.
        QTest::addColumn<QList<int>>("saved");
        QTest::addColumn<QRect>("expected");
        // screen 1920 x 1080, available 1900 x 1000: lowest top 80 + 77 = 157, lowest left 20 + 10 = 30
        QTest::newRow("first start") << QList<int>{0, 0, 0, 0} << QRect(30, 157, 360, 460);
        // Sizes up to 360 by 450 give the design size 360 by 460, with the saved top 200 and left
        // 100 kept.
        QTest::newRow("360 and 450 keep the design") << QList<int>{360, 450, 200, 100} << QRect(100, 200, 360, 460);
        QTest::newRow("361 and 451 apply") << QList<int>{361, 451, 200, 100} << QRect(100, 200, 361, 451);
        // A size filling the whole available 1900 by 1000 falls back to the first-start rectangle.
        QTest::newRow("too big") << QList<int>{1900, 1000, 157, 30} << QRect(30, 157, 360, 460);
        // Top 1001 exceeds the available height 1000 and left 1901 the width 1900, so the position
        // resets to 30, 157 while the 500 by 500 size stays.
        QTest::newRow("top beyond available") << QList<int>{500, 500, 1001, 1901} << QRect(30, 157, 500, 500);
        // Top 156 and left 29 lie one short of the lowest 157 and 30, so they reset too.
        QTest::newRow("top below lowest") << QList<int>{500, 500, 156, 29} << QRect(30, 157, 500, 500);
        // Exactly at the limits, top 1000 and left 1900 are kept, though the window then reaches
        // past the screen.
        QTest::newRow("edges kept") << QList<int>{500, 500, 1000, 1900} << QRect(1900, 1000, 500, 500);
    }
    void geometry()
    {
        QFETCH(QList<int>, saved);
        QFETCH(QRect, expected);
        // Checks the computation alone, then a window built from the same saved values.
        QCOMPARE(articleslist_window::restoredGeometry({saved[0], saved[1], saved[2], saved[3]}), expected);
        App::instance().xs_cwin_rozmery = {saved[0], saved[1], saved[2], saved[3]};
        QCOMPARE(window()->geometry(), expected);
    }

    void geometrySavedOnClose()
    {
        articleslist_window *w = window();
        w->show();
        // setGeometry takes x, y, width, height, while the saved array stores width, height, top,
        // left.
        w->setGeometry(120, 200, 500, 600);
        w->close();
        // Lets the closed window be destroyed before window() builds a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(App::instance().xs_cwin_rozmery, (std::array<int, 4>{500, 600, 200, 120}));
        // The new window reopens where the old one closed.
        QCOMPARE(window()->geometry(), QRect(120, 200, 500, 600));
    }

    void viewToggleThroughLine10()
    {
        articleslist_window *w = window();
        // The list view is page 0, and the button names the other view.
        QCOMPARE(w->PagePanel1->currentIndex(), 0);
        QCOMPARE(w->BevelButton1->text(), QString("Columns"));
        w->BevelButton1->click();
        QCOMPARE(w->PagePanel1->currentIndex(), 1);
        QCOMPARE(w->BevelButton1->text(), QString("Articles"));
        QCOMPARE(App::instance().xs_cwin_listmode, 1);
        // The call with true is expected to write the settings file, whose tenth line carries the
        // list mode.
        ModulF::settingsread(true);
        QFile f(ModulF::settingsFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.size() >= 10);
        QVERIFY2(lines[9].endsWith("x1"), lines[9].constData());
        w->close();
        // Zeroed in memory, so only reading the file can bring the 1 back.
        App::instance().xs_cwin_listmode = 0;
        ModulF::settingsread(false);
        QCOMPARE(App::instance().xs_cwin_listmode, 1);
        w = window();
        QCOMPARE(w->PagePanel1->currentIndex(), 1);
        // The rebuilt window opens on the tree page with the toggle checked.
        QVERIFY(w->BevelButton1->isChecked());
        QCOMPARE(w->BevelButton1->text(), QString("Articles"));
        w->BevelButton1->click();
        QCOMPARE(w->PagePanel1->currentIndex(), 0);
        QCOMPARE(App::instance().xs_cwin_listmode, 0);
    }

    void toolbar()
    {
        articleslist_window *w = window();
        QStringList names;
        for (QAction *a : w->Toolbar1->actions())
            names << a->objectName();
        // space1 is a spacer action between Refresh List and Settings.
        QCOMPARE(names, QStringList({"New_Article", "Open_Article", "Refresh_List", "space1", "Settings"}));
        QCOMPARE(w->Toolbar1->actions()[2]->text(), QString("Refresh List"));
        // The New Article icon must offer a 32 by 31 size.
        QCOMPARE(w->Toolbar1->actions()[0]->icon().availableSizes().value(0), QSize(32, 31));
        writeFile(m_root + "/z-new/preview-sk.html", page("Z", "", "New", ""));
        // Its buttons clicked as a user clicks them: Refresh List with Alt held.
        auto button = [w](int i) { return w->Toolbar1->widgetForAction(w->Toolbar1->actions()[i]); };
        // A click with Alt held still refreshes; z-new, written after the last listing, then takes
        // row 0.
        QTest::mouseClick(button(2), Qt::LeftButton, Qt::AltModifier);
        QCOMPARE(w->rowCount(), 4);
        QCOMPARE(w->row(0).name, QString("z-new"));
        // New Article opens one editor.
        QTest::mouseClick(button(0), Qt::LeftButton);
        QCOMPARE(editorCount(), 1);
    }

    void settingsPage_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<int>("page");
        // With every setting present the preferences open on page 1; any missing one sends the
        // user to page 0.
        QTest::newRow("complete") << "" << 1;
        QTest::newRow("blank full name") << "fullname" << 0;
        QTest::newRow("login") << "login" << 0;
        QTest::newRow("password digest") << "heslo" << 0;
        QTest::newRow("articles folder") << "root" << 0;
        QTest::newRow("connection data") << "appdata" << 0;
    }
    void settingsPage()
    {
        QFETCH(QString, missing);
        QFETCH(int, page);
        App &app = App::instance();
        // A name of only blanks and a tab counts as missing.
        app.xs_fullname = missing == "fullname" ? " \t " : "Jo";
        app.xs_login = missing == "login" ? "" : "jo";
        app.xs_heslo = missing == "heslo" ? "" : "abc";
        if (missing == "root")
            app.xs_clankyroot.clear();
        const QString appdata = Platform::appPath("resources/settings/appdata.db");
        // The connection data file is removed for every row and written back with any content,
        // unless its absence is the case under test.
        QFile::remove(appdata);
        if (missing != "appdata")
            writeFile(appdata, "x");
        // The Settings action is driven directly rather than through a toolbar click.
        window()->Toolbar1_Action("Settings", Qt::NoModifier);
        QVERIFY(prefsw::isOpen());
        QCOMPARE(prefsw::instance()->PagePanel1->currentIndex(), page);
    }

    void menuEnabling()
    {
        articleslist_window *w = window();
        w->show();
        w->activateWindow();
        // Menu enabling follows the active window, so the list is made active for Qt as well.
        QApplication::setActiveWindow(w);
        Menu &m = Menu::instance();
        m.refreshEnabled();
        // With nothing selected download and send stay on, while pair and delete need a selected
        // article.
        QVERIFY(m.item("InternetStiahni")->isEnabled());
        QVERIFY(m.item("InternetPosli")->isEnabled());
        QVERIFY(!m.item("InternetSparuj")->isEnabled());
        QVERIFY(!m.item("InternetZmaz")->isEnabled());
        QCOMPARE(m.item("InternetZmaz")->text(), QString("Delete"));
        // Row 0 is c-run, and selecting it turns pair and delete on.
        selectListRow(w, 0);
        m.refreshEnabled();
        QVERIFY(m.item("InternetSparuj")->isEnabled());
        QVERIFY(m.item("InternetZmaz")->isEnabled());
        // The tree keeps its own selection, so after switching views delete turns off again.
        w->BevelButton1->click(); // the tree has nothing selected
        m.refreshEnabled();
        QVERIFY(!m.item("InternetZmaz")->isEnabled());
        // A folder row is no article, so delete stays off.
        w->artlistrubriky->setCurrentItem(w->artlistrubriky->topLevelItem(0));
        m.refreshEnabled();
        QVERIFY(!m.item("InternetZmaz")->isEnabled());
    }

    // ---- commands ----

    void commands_data()
    {
        QTest::addColumn<QString>("view");   // list / tree
        QTest::addColumn<QString>("select"); // folder name of the selected article, "folder row", or ""
        QTest::addColumn<bool>("menu");
        QTest::addColumn<QString>("command"); // download / delete
        QTest::addColumn<int>("option");      // chosen option, -1 none
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<QString>("folder"); // sel_clanok after
        QTest::addColumn<int>("number");     // sel_clanok_remno after
        QTest::addColumn<bool>("message");
        // Each case runs twice, once through the button and once through the menu item.
        const QList<bool> all{true, true, true};
        for (bool menu : {false, true}) {
            const QString e = menu ? " (menu)" : " (button)";
            // b-ski is online with number 57: download option 0 with every option on, and the
            // article replaces prev.
            QTest::newRow(qPrintable("list online download" + e))
                << "list"
                << "b-ski" << menu << "download" << 0 << all << "b-ski" << 57 << false;
            // c-run has no online number: option 0 is off, option 1 is chosen, and the earlier
            // prev with 9 stays.
            QTest::newRow(qPrintable("list offline download" + e))
                << "list"
                << "c-run" << menu << "download" << 1 << QList<bool>{false, true, true} << "prev" << 9 << false;
            QTest::newRow(qPrintable("no selection download" + e))
                << "list"
                << "" << menu << "download" << 1 << QList<bool>{false, true, true} << "prev" << 9 << false;
            QTest::newRow(qPrintable("tree online download" + e))
                << "tree"
                << "b-ski" << menu << "download" << 0 << all << "b-ski" << 57 << false;
            QTest::newRow(qPrintable("tree folder row download" + e))
                << "tree"
                << "folder row" << menu << "download" << 1 << QList<bool>{false, true, true} << "prev" << 9 << false;
            // Deleting an online article chooses option 1, replacing the option 2 set beforehand.
            QTest::newRow(qPrintable("list online delete" + e))
                << "list"
                << "b-ski" << menu << "delete" << 1 << all << "b-ski" << 57 << false;
            // Deleting an offline article allows only option 0 and takes c-run with number 0.
            QTest::newRow(qPrintable("tree offline delete" + e))
                << "tree"
                << "c-run" << menu << "delete" << 0 << QList<bool>{true, false, false} << "c-run" << 0 << false;
            // Delete with no article selected clears the article, chooses no option and shows the
            // message.
            QTest::newRow(qPrintable("no selection delete" + e))
                << "list"
                << "" << menu << "delete" << -1 << QList<bool>{false, false, false} << "" << 0 << true;
            QTest::newRow(qPrintable("tree folder row delete" + e))
                << "tree"
                << "folder row" << menu << "delete" << -1 << QList<bool>{false, false, false} << "" << 0 << true;
        }
    }
    void commands()
    {
        QFETCH(QString, view);
        QFETCH(QString, select);
        QFETCH(bool, menu);
        QFETCH(QString, command);
        QFETCH(int, option);
        QFETCH(QList<bool>, enabled);
        QFETCH(QString, folder);
        QFETCH(int, number);
        QFETCH(bool, message);
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = window();
        // An open transfer window with an earlier article and the delete option 2 chosen.
        stiahniclanok *t = stiahniclanok::instance();
        t->sel_clanok = "prev";
        t->sel_clanok_remno = 9;
        t->PagePanel1->setCurrentIndex(1);
        t->deleteradio[2]->setChecked(true);
        if (view == "tree")
            w->BevelButton1->click();
        // A selection in the hidden view plays no part.
        selectListRow(w, 1);
        if (view == "tree") {
            QTreeWidgetItem *sport = w->artlistrubriky->topLevelItem(1);
            sport->setExpanded(true);
            // Under Sport, child 0 is Marathon, c-run, and child 1 the Ski sub-column, whose
            // single article is b-ski.
            QTreeWidgetItem *item = select == "folder row" ? sport
                                    : select == "b-ski"    ? sport->child(1)
                                                           : sport->child(0);
            if (select == "b-ski") {
                item->setExpanded(true);
                item = item->child(0);
            }
            w->artlistrubriky->setCurrentItem(item);
        } else if (select.isEmpty()) {
            w->clankylist->selectionModel()->clearSelection();
        } else {
            selectListRow(w, w->rowOfFolder(m_root + "/" + select));
        }
        // The menu handlers return false; the button path goes through a real button click.
        if (command == "download" && menu)
            QCOMPARE(w->_InternetStiahni_Action(), false);
        else if (command == "download")
            w->abb_stiahni->click();
        else if (menu)
            QCOMPARE(w->_InternetZmaz_Action(), false);
        else
            w->abb_zmaz_Action();
        const bool dl = command == "download";
        // Download shows page 0 of the transfer window and delete page 2.
        QCOMPARE(t->PagePanel1->currentIndex(), dl ? 0 : 2);
        QCOMPARE(t->windowTitle(), QString(dl ? "Download article" : "Delete article"));
        const auto &radios = dl ? t->downloadradio : t->deleteradio;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(radios[i]->isChecked(), i == option);
            QCOMPARE(radios[i]->isEnabled(), enabled[i]);
        }
        if (dl) {
            QVERIFY(!t->zmazat_lokalne->isEnabled());
            QVERIFY(t->ListBox1->isEnabled());
        }
        // prev and an empty expectation stay as written; any other is the article's full path.
        const QString expectedFolder = folder == "prev" || folder.isEmpty() ? folder : m_root + "/" + folder;
        QCOMPARE(t->sel_clanok, expectedFolder);
        QCOMPARE(t->sel_clanok_remno, number);
        QCOMPARE(dialogs.texts(),
                 message ? QStringList{"Article files can't be find. Please close this window."} : QStringList{});
    }

    void commandsDuringRun()
    {
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = window();
        stiahniclanok *t = stiahniclanok::instance();
        // Page 4 with a run in progress: delete, download and send must each beep and leave the
        // window as it is, three beeps in all.
        t->PagePanel1->setCurrentIndex(4);
        t->runInProgress = true;
        selectListRow(w, 1);
        w->abb_zmaz_Action();
        w->abb_stiahni_Action();
        w->butta_posliclanok();
        QCOMPARE(t->PagePanel1->currentIndex(), 4);
        QCOMPARE(t->sel_clanok, QString());
        QCOMPARE(dialogs.beeps, 3);
    }

    void send_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<qint64>("bytes"); // attachment bytes (limit 100 KB)
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("option2Shown");
        QTest::addColumn<bool>("onlyTextShown");
        QTest::addColumn<bool>("onlyTextChecked");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<bool>("ok");
        // Online: option 0, the only-text box shown and ticked, no warning.
        QTest::newRow("online") << "b-ski" << qint64(0) << 0 << true << true << true << false << true;
        // Not online: option 1, and the only-text box is hidden.
        QTest::newRow("not online") << "c-run" << qint64(0) << 1 << true << false << false << false << true;
        // 102400 bytes is exactly 100 KB and still within the limit.
        QTest::newRow("online, 102400 bytes within")
            << "b-ski" << qint64(102400) << 0 << true << true << true << false << true;
        // One byte over hides option 2, shows the warning and ticks only-text, while OK stays
        // enabled.
        QTest::newRow("online, over the limit")
            << "b-ski" << qint64(102401) << 0 << false << true << true << true << true;
        // A new article over the limit can go with its texts: the box shows it.
        QTest::newRow("not online, over the limit")
            << "c-run" << qint64(102401) << 1 << false << true << true << true << true;
        // With no selection option 2 is chosen and options 0 and 1 are disabled.
        QTest::newRow("no selection") << "" << qint64(0) << 2 << true << true << true << false << true;
    }
    void send()
    {
        QFETCH(QString, select);
        QFETCH(qint64, bytes);
        QFETCH(int, option);
        QFETCH(bool, option2Shown);
        QFETCH(bool, onlyTextShown);
        QFETCH(bool, onlyTextChecked);
        QFETCH(bool, warning);
        QFETCH(bool, ok);
        articleslist_window *w = window();
        w->show();
        // A page left over limits by an earlier article.
        stiahniclanok *t = stiahniclanok::instance();
        // A disabled option 0 and a hidden option 2 left from before; preparing the page must
        // reset both.
        t->uploadradio[0]->setEnabled(false);
        t->uploadradio[2]->hide();
        if (!select.isEmpty()) {
            if (bytes > 0)
                writeFile(m_root + "/" + select + "/files/articlefiles.zip", QByteArray(int(bytes), 'x'));
            selectListRow(w, w->rowOfFolder(m_root + "/" + select));
        }
        w->abb_posli_Action();
        QCOMPARE(t->PagePanel1->currentIndex(), 1);
        QCOMPARE(t->windowTitle(), QString("Send article"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(t->uploadradio[i]->isChecked(), i == option);
        QCOMPARE(t->uploadradio[0]->isEnabled(), !select.isEmpty());
        QCOMPARE(t->uploadradio[1]->isEnabled(), !select.isEmpty());
        QCOMPARE(t->uploadradio[2]->isVisible(), option2Shown);
        QCOMPARE(t->upload_onlytext->isVisible(), onlyTextShown);
        QCOMPARE(t->upload_onlytext->isChecked(), onlyTextChecked);
        QCOMPARE(t->uploadtoobig->isVisible(), warning);
        if (warning)
            QCOMPARE(t->uploadtoobig->text(),
                     QString("Attachments are bigger then limit set to 100 KB. Make attachment "
                             "smaller, or choose to send only texts of article."));
        QCOMPARE(t->b2_okbutt->isEnabled(), ok);
        if (!select.isEmpty()) {
            QCOMPARE(t->sel_clanok, m_root + "/" + select);
            // Online number 57 for b-ski and 0 for c-run, whose id.txt holds "-".
            QCOMPARE(t->sel_clanok_remno, select == "b-ski" ? 57 : 0);
        }
        // The menu item prepares the same page.
        t->uploadradio[option]->setChecked(false);
        w->_InternetPosli_Action();
        QVERIFY(t->uploadradio[option]->isChecked());
    }

    void fileMenuListItem()
    {
        articleslist_window *w = window();
        writeFile(m_root + "/z-new/preview-sk.html", page("Z", "", "New", ""));
        // The File menu's list item returns false and rescans, so z-new, written after the last
        // listing, adds a fourth row.
        QCOMPARE(w->_SuborZoznamClankov_Action(), false);
        QCOMPARE(w->rowCount(), 4);
    }
};

// Builds a QApplication, which the widget tests need, and runs every slot of TestArticlesList.
QTEST_MAIN(TestArticlesList)
#include "tst_articleslist.moc"
