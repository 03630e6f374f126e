/*
 * Drives the articles list window against an in-process fake web content server. It checks how the
 * window fetches the site's settings, languages and online article records, pairs local article
 * folders with online numbers, and reports the outcome in its count line. init() resets App's
 * fields before every test, rebuilds four article folders on disk and loads two online records.
 * answer() serves posts, checking m_special overrides before the normal per-action replies. Tests
 * wait on the event loop for the window's socket and online run to settle, then inspect logged
 * posts, files, rows and the dialogs captured by a ScriptedResponder; cleanup() fails a test whose
 * posts broke the server's protocol rules.
 */
#include "app.h"
#include "appfolder.h"
#include "articlerows.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "fixnirubriku.h"
#include "httpclient.h"
#include "priradremclanok.h"
#include "remclankylistbox.h"
#include "serverprotocol.h"
#include "stiahniclanok.h"
#include "testfiles.h"

#include "fakewebcontentserver.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QToolBar>
#include <QTreeWidget>
#include <QToolBar>
#include <QtTest>

using namespace ArticlesList;

namespace {

// The same login and password value are registered with the fake server by setAccount() and
// written into App by init(), so the window's authenticated posts match the account the server
// expects; the value is passed through as it stands and never computed here.
const QString kLogin = QStringLiteral("autor");
const QString kHeslo = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
// Field separator of an online article record. record() joins the eight fields with it, and the
// window appends each paired local folder path after another kSep, as the expected xs_remclanky[0]
// in wholeChain shows.
const QString kSep = QStringLiteral("__'''-'''__");

using TestFiles::writeFile;

// A missing or unreadable file yields the "<missing>" bytes rather than an empty array, so a
// comparison against expected content, empty content included, fails visibly instead of passing by
// accident.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Builds a preview page whose column, subcolumn and title sit between paired marker comments. The
// bare \r line breaks and the non-ASCII bytes at the end, including \xff, which is never valid
// UTF-8, let the send test prove that rewriting a column leaves every other byte as it was.
QByteArray page(const QByteArray &col, const QByteArray &sub, const QByteArray &title)
{
    return "<html>\r<!--r1//-->" + col + "<!--r1//--><!--r2//-->" + sub + "<!--r2//-->\r<!--tit//-->" + title
           + "<!--tit//-->\xc5\xbe\xff</html>";
}

// Field order is what the window parses: number, title, text start, created and changed
// timestamps, author, language list and count. For example ";sk;en;" with "003" is shown as "sk,
// en(3)" in wholeChain, and the first timestamp becomes column 2 of the list box.
QString record(const QString &number, const QString &title, const QString &langs, const QString &count)
{
    return QStringList{number,   title, "text start", "2008-05-01 12:30:00", "2009-01-02 03:04:05",
                       "author", langs, count}
        .join(kSep);
}

// Runs the event loop until done() holds (false after five seconds).
template <class F>
bool waitUntil(F done)
{
    // Polls in 1 ms steps; QTest::qWait processes events between checks, so socket replies, queued
    // signals and timers keep running while the test waits, up to 5000 ms in total.
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(1);
    }
    return true;
}

// Clicks the list's Refresh List button as a user does, with modifiers held.
void clickRefresh(articleslist_window *w, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Looks the action up by object name and clicks its toolbar widget so the modifiers reach the
    // handler, as with a real mouse; triggering the QAction would carry no modifiers. If no action
    // has that name, nothing is clicked and the caller's later waits fail instead.
    for (QAction *a : w->Toolbar1->actions())
        if (a->objectName() == QLatin1String("Refresh_List"))
            QTest::mouseClick(w->Toolbar1->widgetForAction(a), Qt::LeftButton, modifiers);
}

void closeAll()
{
    // Closing every top-level window, dialogs included, stops one test's windows from taking part
    // in the next.
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    // Runs deletions posted by the close handlers now, before the next test opens its own windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Test object for the site synchronisation. Its fields hold what the fake site serves; tests
// change them before the window opens, and answer() reads them at the moment each post arrives.
class TestSiteSync : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Created in initTestCase after the settings file exists and deleted in cleanupTestCase after
    // all windows are closed.
    App *m_app = nullptr;
    // Child of this object; it listens on a local port for the whole run, and init() clears its
    // request log before each test.
    FakeWebContentServer *m_server = nullptr;
    // Folder holding the article folders; makeRoot() deletes and rewrites it for every test.
    QString m_root;
    // What the fake site holds.
    QStringList m_records;
    // Payload of the column list reply: a leading word, the separator, then ";"-separated entries
    // with "__>>" between column and subcolumn. The leading word decides restriction: the
    // "obmedzeny" word used by other tests sets xs_obmedzitrubriky. With this value wholeChain
    // gets "Sport--Ski" and "News--" merged into rubriky.
    QString m_columns = QStringLiteral("sitamdavajcolenchces:::://'''//::::Sport__>>Ski;News__>>");
    // The key "allowed" is also read, by the sa_set_overmojurubriku branch of answer(), though it
    // names no action.
    QHash<QString, WebReply> m_special; // action -> reply in place of the normal one
    // Sent as the second argument of the column list reply; wholeChain shows the window storing it
    // in xs_usertype.
    int m_userType = 2;

    // Rebuilds four folders, one per pairing case: a-news has a sk page and no id.txt; b-ski has
    // sk and en pages and id.txt "57" plus a second line "7"; c-run has a sk page and id 12, a
    // number no record carries; d-en has only an en page and id 13. Deleting first removes files
    // earlier tests wrote.
    void makeRoot()
    {
        QDir(m_root).removeRecursively();
        writeFile(m_root + "/a-news/preview-sk.html", page("News", "", "Election"));
        writeFile(m_root + "/b-ski/preview-sk.html", page("Sport", "Ski", "Slalom"));
        writeFile(m_root + "/b-ski/preview-en.html", page("Sport", "Ski", "Slalom"));
        writeFile(m_root + "/b-ski/id.txt", "57\n7\n");
        writeFile(m_root + "/c-run/preview-sk.html", page("Sport", "", "Marathon"));
        writeFile(m_root + "/c-run/id.txt", "12\n");
        writeFile(m_root + "/d-en/preview-en.html", page("Sport", "", "English only"));
        writeFile(m_root + "/d-en/id.txt", "13\n");
    }

    // Replies built here carry the reply tag and account data that the window checks. Overrides in
    // m_special win over everything, which is how tests inject drops, silences and bad answers.
    // Actions not listed here get nullopt.
    std::optional<WebReply> answer(const WebRequest &r)
    {
        const QString a = r.action();
        if (m_special.contains(a))
            return m_special.value(a);
        // The reply tag paired with this action, taken from ServerActions so the frame matches
        // what the window waits for.
        const QString tag = ServerActions::replyTag(a);
        if (a == "sa_set_mojerubrikylist")
            return m_server->reply(tag, QString::number(m_userType), m_columns);
        if (a == "sa_set_sirkacontpics")
            return m_server->reply(tag, "", "500");
        if (a == "sa_set_najviacznakovuvodu")
            return m_server->reply(tag, "", "400");
        if (a == "sa_set_povedzkolkomozem")
            return m_server->reply(tag, "", "2048");
        if (a == "sa_set_poslimijazyky")
            return m_server->reply(tag, "", "sk/en");
        // Serves one record per request, indexed by the posted "no" field, followed by the total
        // count. value() returns an empty string past the end. With two records the window asks
        // for 0, 1 and 2, and the empty third reply ends the run, as wholeChain checks.
        if (a == "sa_set_ziskajclanky") {
            const int no = r.field("no").toInt();
            const QString rec = m_records.value(no);
            return m_server->reply(tag, "", rec + "___'''=-''''-='''___" + QString::number(m_records.size()));
        }
        // Answers with the fixed word unless m_special holds the key "allowed"; the send test
        // instead overrides sa_set_overmojurubriku itself with a chosen answer.
        if (a == "sa_set_overmojurubriku")
            return m_server->reply(tag, "",
                                   m_special.contains("allowed") ? QString() : "pokojnesidavajrubrikuakulenchces");
        return std::nullopt;
    }

    // Posts keep the order in which the server logged them, so callers can compare sequences such
    // as the "no" fields 0, 1, 2.
    QList<WebRequest> posts(const QString &action) const
    {
        QList<WebRequest> out;
        for (const WebRequest &r : m_server->endpointPosts())
            if (r.action() == action)
                out.append(r);
        return out;
    }

    // Returns the window once its opening chain has finished: Send enabled, no online run and the
    // socket idle. QVERIFY returns from the function it is in, so it runs inside a void lambda; on
    // failure the pointer is still returned and the failure is recorded for the test.
    articleslist_window *openAndWaitForRun()
    {
        articleslist_window *w = articleslist_window::instance();
        [&] {
            QVERIFY(waitUntil(
                [&] { return w->abb_posli->isEnabled() && !w->onlineRunActive() && !w->langsocket->busy(); }));
        }();
        return w;
    }

    // Selects the whole row of the named folder and replaces any earlier selection, as a click on
    // that row would.
    void selectListRow(articleslist_window *w, const QString &name)
    {
        const int r = w->rowOfFolder(m_root + "/" + name);
        w->clankylist->selectionModel()->select(w->clankylist->model()->index(r, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(m_dir.path() + "/app/resources/settings");
        Platform::setAppFolder(m_dir.path() + "/app");
        QFile ini(m_dir.path() + "/app/resources/settings/service.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[vendor]\ndomain = 127.0.0.1\n");
        ini.close();
        m_app = new App;
        m_root = m_dir.path() + "/articles";
        m_server = new FakeWebContentServer(this);
        QVERIFY(m_server->listen());
        m_server->setAccount(kLogin, kHeslo, "Jo");
        m_server->setHandler([this](const WebRequest &r) { return answer(r); });
    }
    // Windows close before App is deleted, so no window outlives the object whose fields it reads.
    void cleanupTestCase()
    {
        closeAll();
        delete m_app;
    }
    // Resets all shared state before each test. rubriky holds "Old--" so merges can be seen
    // keeping old entries. xs_priloha_kb is 0, which refreshFetchesMissingSettings treats as
    // settings never fetched. picwidth 400 and leadchars 300 are the values settingsBounds expects
    // to stay after an out-of-range reply. Record 57 matches b-ski and 99 matches no folder.
    void init()
    {
        App &app = App::instance();
        app.xs_login = kLogin;
        app.xs_heslo = kHeslo;
        app.xs_fullname = "Jo";
        app.xs_clankyroot = m_root;
        app.xs_weblangs = {"sk", "en"};
        app.xs_sellang = "sk";
        app.xs_adresa = m_server->endpointUrl().toString();
        app.xs_proxyaddress.clear();
        app.xs_proxyport = 0;
        app.xs_remclanky.clear();
        app.rubriky = {"Old--"};
        app.xs_usertype = 0;
        app.xs_obmedzitrubriky = false;
        app.zzvar_noarticlesmsgbox = false;
        app.xs_picwidth = 400;
        app.xs_leadchars = 300;
        app.xs_priloha_kb = 0;
        app.xs_cwin_listmode = 0;
        m_records = {record("57", "Slalom", ";sk;en;", "003"), record("99", "Only online", ";sk;", "1")};
        m_special.clear();
        m_userType = 2;
        m_columns = QStringLiteral("sitamdavajcolenchces:::://'''//::::Sport__>>Ski;News__>>");
        m_server->setSelectedLanguage("sk");
        m_server->clearLog();
        makeRoot();
    }
    // The server records every request that broke its protocol checks; a non-empty list fails the
    // test and prints each entry.
    void cleanup()
    {
        closeAll();
        QVERIFY2(m_server->violations().isEmpty(), qPrintable(m_server->violations().join('\n')));
    }

    // A start that did not reach the site leaves the site's settings unset
    // (the attachment limit 0 KB); Refresh List fetches the whole settings
    // chain then, not only the languages, and a refresh after a complete
    // chain asks only from the languages on.
    void refreshFetchesMissingSettings()
    {
        // Captures any dialog the window shows, so the test never blocks on a modal box.
        Dialogs::ScriptedResponder dialogs;
        // A dropped reply to the first step stops the opening chain before any setting arrives.
        WebReply dropped;
        dropped.drop = true;
        m_special.insert("sa_set_mojerubrikylist", dropped);
        articleslist_window *w = articleslist_window::instance();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Waits until the socket has given up on the dropped request.
        QTRY_VERIFY(!w->langsocket->busy());
        // The attachment limit still holds init()'s 0, which marks the settings as unset.
        QCOMPARE(App::instance().xs_priloha_kb, qint64(0));
        m_special.clear(); // the site is back
        m_server->clearLog();
        // The action is found by object name; the local clickRefresh below hides the helper of the
        // same name in the anonymous namespace.
        QAction *refresh = w->Toolbar1->findChild<QAction *>("Refresh_List");
        QVERIFY(refresh);
        const auto clickRefresh = [&] {
            QTest::mouseClick(w->Toolbar1->widgetForAction(refresh), Qt::LeftButton);
            // A refresh is finished only when Send is enabled again, no online run is active and
            // the socket is idle.
            QVERIFY(waitUntil([&] { return w->abb_posli->isEnabled() && !w->onlineRunActive() && !w->langsocket->busy(); }));
        };
        // The first five posts must be the complete settings chain in order, columns first and
        // languages last, before any article records.
        clickRefresh();
        QStringList asked;
        for (const WebRequest &r : m_server->endpointPosts())
            asked << r.action();
        // Only the first five posts are compared; the article record posts follow them.
        QCOMPARE(asked.mid(0, 5), (QStringList{"sa_set_mojerubrikylist", "sa_set_sirkacontpics", "sa_set_najviacznakovuvodu",
                                              "sa_set_povedzkolkomozem", "sa_set_poslimijazyky"}));
        // The values served by answer() (2048, 500, 400) have replaced init()'s values, so the
        // chain was applied.
        QCOMPARE(App::instance().xs_priloha_kb, qint64(2048));
        QCOMPARE(App::instance().xs_picwidth, 500);
        QCOMPARE(App::instance().xs_leadchars, 400);
        // everything there now: the next refresh starts at the languages
        m_server->clearLog();
        // With every setting now present, a second refresh must start at the languages step.
        clickRefresh();
        QCOMPARE(m_server->endpointPosts().value(0).action(), QString("sa_set_poslimijazyky"));
        QCOMPARE(posts("sa_set_mojerubrikylist").size(), 0);
    }

    // Runs the opening chain with the default site and checks every outcome: settings, merged
    // columns, record posts, pairing, unpairing and the count line.
    void wholeChain()
    {
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = openAndWaitForRun();
        const App &app = App::instance();
        QCOMPARE(app.xs_picwidth, 500);
        QCOMPARE(app.xs_leadchars, 400);
        QCOMPARE(app.xs_priloha_kb, qint64(2048));
        QCOMPARE(app.xs_weblangs, QStringList({"sk", "en"}));
        QCOMPARE(app.xs_usertype, 2);
        QCOMPARE(app.xs_obmedzitrubriky, false);
        // Merged and sorted: "News--" and "Sport--Ski" from the site, "Old--" kept from init().
        QCOMPARE(app.rubriky, QStringList({"News--", "Old--", "Sport--Ski"}));
        QCOMPARE(posts("sa_set_mojerubrikylist").size(), 1);
        // The languages step may be asked once or twice, so only an upper bound is checked.
        QCOMPARE(posts("sa_set_poslimijazyky").size() <= 2, true);
        QStringList nos;
        for (const WebRequest &r : posts("sa_set_ziskajclanky"))
            nos << r.field("no");
        // One post per record plus the one that receives the empty record and ends the run.
        QCOMPARE(nos, QStringList({"0", "1", "2"}));
        QCOMPARE(app.xs_remclanky.size(), 2);
        // Record 57 matches b-ski's id.txt, so the folder path is appended after kSep; record 99
        // matches no folder and is stored bare.
        QCOMPARE(app.xs_remclanky[0], record("57", "Slalom", ";sk;en;", "003") + kSep + m_root + "/b-ski");
        QCOMPARE(app.xs_remclanky[1], record("99", "Only online", ";sk;", "1"));
        const ArticleRow &ski = w->row(w->rowOfFolder(m_root + "/b-ski"));
        // ";sk;en;" with count "003" is shown as "sk, en(3)"; the leading zeros of the count are
        // dropped.
        QCOMPARE(ski.online, QString("sk, en(3)"));
        QVERIFY(ski.matched);
        QCOMPARE(ski.number, QString("57"));
        // Pairing leaves b-ski's id.txt untouched, its second line included.
        QCOMPARE(readFile(m_root + "/b-ski/id.txt"), QByteArray("57\n7\n"));
        // c-run (12) is not online: unpaired; d-en has no page in sk: kept; a-news had none.
        QCOMPARE(w->row(w->rowOfFolder(m_root + "/c-run")).number, QString("-"));
        // A complete run removes the id.txt of a folder whose number is not online and that has a
        // page in the selected language.
        QVERIFY(!QFile::exists(m_root + "/c-run/id.txt"));
        QCOMPARE(w->row(w->rowOfFolder(m_root + "/d-en")).number, QString("13"));
        QVERIFY(QFile::exists(m_root + "/d-en/id.txt"));
        QCOMPARE(w->row(w->rowOfFolder(m_root + "/a-news")).number, QString("-"));
        // 4 local folders, and 2 online records shown as "2(2)".
        QCOMPARE(w->pocetclankov->text(), QString("You have 4 articles offline / 2(2) articles online"));
        QVERIFY(w->abb_stiahni->isEnabled());
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // The site holds no records, so the first record reply is empty with a count of 0.
    void noArticlesOnline()
    {
        m_records.clear();
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = openAndWaitForRun();
        QCOMPARE(w->pocetclankov->text(), QString("You have 4 articles offline / 0(0) articles online"));
        // A single message tells the user there are no online articles and how to create and send
        // one.
        QCOMPARE(dialogs.texts().size(), 1);
        QVERIFY(dialogs.texts()[0].startsWith("You have no articles published online.\n\nYou can create new articles "
                                              "by pressing \"New Article\" icon"));
        QVERIFY(dialogs.texts()[0].contains("pressing \"Send\" button"));
        // With nothing online, b-ski's number 57 matches nothing, so the complete run unpairs it
        // too.
        QVERIFY(!QFile::exists(m_root + "/b-ski/id.txt"));
        m_server->clearLog();
        clickRefresh(w);
        // QVERIFY needs a void function, hence the lambda; waiting for the refresh's record post
        // and the end of its run.
        [&] { QVERIFY(waitUntil([&] { return !posts("sa_set_ziskajclanky").isEmpty() && !w->onlineRunActive(); })); }();
        // The refresh's empty result does not show the message again.
        QCOMPARE(dialogs.texts().size(), 1); // once per run of the program
    }

    // The count line reads as a sentence whatever the counts and whatever
    // the site said: one article is "1 article", a site not set up or not
    // usable is said as such, not as a number of articles.
    void countLine_data()
    {
        // Folders not listed are deleted before the window opens, giving the offline count.
        QTest::addColumn<QStringList>("folders"); // the local articles kept
        // "none" clears the site address, "404" makes the record request fail, and a number keeps
        // that many records.
        QTest::addColumn<QString>("site");        // "none", "404", or how many records it holds
        QTest::addColumn<QString>("line");
        const QStringList all{"a-news", "b-ski", "c-run", "d-en"};
        QTest::newRow("none offline, no site") << QStringList() << "none"
                                               << "You have 0 articles offline / no site is set up yet";
        QTest::newRow("one offline, no site") << QStringList{"b-ski"} << "none"
                                              << "You have 1 article offline / no site is set up yet";
        QTest::newRow("one offline, one online") << QStringList{"b-ski"} << "1"
                                                 << "You have 1 article offline / 1(1) article online";
        QTest::newRow("four offline, two online") << all << "2"
                                                  << "You have 4 articles offline / 2(2) articles online";
        QTest::newRow("one offline, no usable answer")
            << QStringList{"b-ski"} << "404"
            << "You have 1 article offline / no usable answer from the site (HTTP 404)";
    }
    // Trims the article folders and the site to the row's values, opens the window and compares
    // the count line word for word.
    void countLine()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, site);
        QFETCH(QString, line);
        // Only top-level article folders are listed; each folder not kept must be removed, or the
        // offline count would be wrong.
        for (const QString &name : QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!folders.contains(name))
                QVERIFY(QDir(m_root + "/" + name).removeRecursively());
        if (site == "none")
            App::instance().xs_adresa.clear();
        else if (site == "404")
            m_special.insert("sa_set_ziskajclanky", WebReply::notFound());
        else
            m_records = m_records.mid(0, site.toInt());
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = articleslist_window::instance();
        // Waits until the socket is idle and no online run is active, including runs that never
        // started because no site is set.
        QVERIFY(waitUntil([&] { return !w->langsocket->busy() && !w->onlineRunActive(); }));
        QCOMPARE(w->rowCount(), int(folders.size()));
        QCOMPARE(w->pocetclankov->text(), line);
    }

    // The column reply comes with user type "4" and false as its last argument, which fails the
    // account check in the way the "bad online check" row of failures does.
    void badColumnsCheck()
    {
        m_special.insert("sa_set_mojerubrikylist", m_server->reply("in_get_mojerubrikylist", "4", m_columns, false));
        Dialogs::ScriptedResponder dialogs;
        articleslist_window::instance();
        QVERIFY(waitUntil([&] { return !dialogs.texts().isEmpty(); }));
        // The user is told "Authorization failed: 3".
        QCOMPARE(dialogs.texts(), QStringList{"Authorization failed: 3"});
        // The user type keeps init()'s value 0, so nothing from the rejected reply was applied.
        QCOMPARE(App::instance().xs_usertype, 0);
        // At most one settings post, the opening post the rejected reply cut short.
        QCOMPARE(posts("sa_set_sirkacontpics").size() <= 1, true); // only the abandoned opening post
        // The chain stopped before any records, so no folder was unpaired.
        QVERIFY(QFile::exists(m_root + "/c-run/id.txt"));
    }

    // Every failure of the chain ends the count line's loading state: a
    // site not reached says so, an answer that cannot be used says why.
    void failures_data()
    {
        // Which post gets the bad reply; most rows break the record request, and the last two
        // break the languages and lead length steps.
        QTest::addColumn<QString>("action");
        // Selects the kind of bad reply built in failures().
        QTest::addColumn<QString>("kind");
        // Network failures read "site not reached"; answers that arrive but cannot be used give
        // the reason in brackets.
        QTest::addColumn<QString>("online"); // what the count line says of the site
        const QString list = "sa_set_ziskajclanky";
        const QString notReached = "site not reached";
        const QString notProtocol = "no usable answer from the site (not an answer of the web content system)";
        QTest::newRow("dropped") << list << "drop" << notReached;
        QTest::newRow("truncated") << list << "short" << notReached;
        QTest::newRow("time-out") << list << "silence" << notReached;
        QTest::newRow("garbage") << list << "garbage" << notProtocol;
        QTest::newRow("empty") << list << "empty" << notProtocol;
        QTest::newRow("404") << list << "404"
                             << "no usable answer from the site (HTTP 404)";
        QTest::newRow("500") << list << "500"
                             << "no usable answer from the site (HTTP 500)";
        QTest::newRow("bad online check")
            << list << "badcheck"
            << "no usable answer from the site (the answer was not made for this account)";
        QTest::newRow("site error") << list << "error"
                                    << "no usable answer from the site (unexpected answer in_get_error)";
        QTest::newRow("languages 404") << "sa_set_poslimijazyky"
                                       << "404"
                                       << "no usable answer from the site (HTTP 404)";
        QTest::newRow("lead length garbage") << "sa_set_najviacznakovuvodu"
                                             << "garbage" << notProtocol;
    }
    // Serves one bad reply to one step and checks that the window ends its loading state with the
    // row's text, keeps Download disabled and unpairs nobody.
    void failures()
    {
        QFETCH(QString, action);
        QFETCH(QString, kind);
        QFETCH(QString, online);
        // "badcheck" falls through to the final branch: a well-formed record reply whose last
        // argument false fails the account check. "short" sends the reply tag followed by a body
        // length of 4000.
        const WebReply r =
            kind == "drop"      ? WebReply::dropped()
            : kind == "short"   ? WebReply::shortBody("in_get_ziskajclanky--'''--", 4000)
            : kind == "silence" ? WebReply::silence()
            : kind == "garbage" ? WebReply::garbage()
            : kind == "empty"   ? WebReply::page(QByteArray())
            : kind == "404"     ? WebReply::notFound()
            : kind == "500"     ? WebReply::page("<html><title>500 Internal Server Error</title></html>", 500)
            : kind == "error"
                ? m_server->reply("in_get_error", "3", "not allowed")
                : m_server->reply("in_get_ziskajclanky", "", m_records[0] + "___'''=-''''-='''___2", false);
        m_special.insert(action, r);
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = articleslist_window::instance();
        // The bad reply can only take effect after its action was posted.
        QVERIFY(waitUntil([&] { return !posts(action).isEmpty(); }));
        // A silent server would only be given up on after the socket's idle timer of 60000 ms; the
        // test checks that interval and expires the timer at once instead of waiting.
        if (kind == "silence") {
            QVERIFY(waitUntil([&] { return w->langsocket->idleTimer().isActive(); }));
            QCOMPARE(w->langsocket->idleTimer().interval(), 60000);
            w->langsocket->expireNow();
        }
        // The run must end on its own for every kind of failure, once the socket is idle.
        QVERIFY(waitUntil([&] { return !w->langsocket->busy(); }));
        QVERIFY(!w->onlineRunActive());
        QCOMPARE(w->pocetclankov->text(), "You have 4 articles offline / " + online);
        // Download stays disabled because no usable records arrived.
        QVERIFY(!w->abb_stiahni->isEnabled());
        // Nobody is unpaired.
        QVERIFY(QFile::exists(m_root + "/c-run/id.txt"));
        // c-run keeps number 12 in its row as well as its id.txt.
        QCOMPARE(w->row(w->rowOfFolder(m_root + "/c-run")).number, QString("12"));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // A TLS server with a freshly made test certificate, which the window has no reason to accept.
    void untrustedTls()
    {
        const TestCertificates certs = TestCertificates::make(m_dir.path());
        QVERIFY2(certs.ok(), qPrintable(certs.error));
        FakeWebContentServer tls;
        QVERIFY(tls.listenTls(certs.certificate, certs.key));
        tls.setAccount(kLogin, kHeslo, "Jo");
        App::instance().xs_adresa = tls.endpointUrl().toString();
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = articleslist_window::instance();
        QVERIFY(waitUntil([&] { return !w->langsocket->busy(); }));
        // A failed TLS handshake is reported like any other connection failure.
        QVERIFY(w->pocetclankov->text().endsWith(" / site not reached"));
        // The server logs no post at all, so no request data was sent to it.
        QCOMPARE(tls.endpointPosts().size(), 0);
        QVERIFY(QFile::exists(m_root + "/c-run/id.txt"));
    }

    // Three empty records make the server answer every request with an empty record and a count of
    // 3.
    void repeatsEndTheRun()
    {
        m_records = {QString(), QString(), QString()};
        articleslist_window *w = articleslist_window::instance();
        // Waits for at least three record posts and an idle socket.
        QVERIFY(waitUntil([&] { return posts("sa_set_ziskajclanky").size() >= 3 && !w->langsocket->busy(); }));
        QVERIFY(!w->onlineRunActive());
        // Exactly three posts are made, and the run then stops instead of going on asking.
        QCOMPARE(posts("sa_set_ziskajclanky").size(), 3);
        // The run ended without the complete set of records, so nothing is unpaired.
        QVERIFY(QFile::exists(m_root + "/c-run/id.txt")); // an unfinished run unpairs nobody
    }

    // The record request is left unanswered so that the online run is still active when Refresh is
    // clicked.
    void refreshAbandonsRun()
    {
        m_special.insert("sa_set_ziskajclanky", WebReply::silence());
        articleslist_window *w = articleslist_window::instance();
        QVERIFY(waitUntil([&] { return !posts("sa_set_ziskajclanky").isEmpty(); }));
        QVERIFY(w->onlineRunActive());
        m_special.clear();
        m_server->clearLog();
        // Refresh with Alt held sends no request.
        clickRefresh(w, Qt::AltModifier);
        // Holds if the socket is idle or the earlier run still owns it.
        QVERIFY(!w->langsocket->busy() || w->onlineRunActive()); // Alt posts nothing
        QCOMPARE(m_server->endpointPosts().size(), 0);
        // A plain refresh drops the stalled run and starts again; with the settings complete it
        // begins at the languages.
        clickRefresh(w);
        // Three record posts (0, 1, 2) after the log was cleared, as in a complete run of two
        // records.
        QVERIFY(waitUntil([&] { return posts("sa_set_ziskajclanky").size() == 3 && !w->langsocket->busy(); }));
        QCOMPARE(posts("sa_set_poslimijazyky").size(), 1);
        QCOMPARE(posts("sa_set_mojerubrikylist").size(), 0);
        // Both records were stored, so the restarted run completed.
        QCOMPARE(App::instance().xs_remclanky.size(), 2);
    }

    // A restricted column setting, and a record request that never gets an answer, keep the online
    // run active.
    void columnCheckAbandonsRun()
    {
        m_columns = "obmedzeny:::://'''//::::";
        m_special.insert("sa_set_ziskajclanky", WebReply::silence());
        articleslist_window *w = articleslist_window::instance();
        QVERIFY(waitUntil([&] { return !posts("sa_set_ziskajclanky").isEmpty(); }));
        QVERIFY(w->onlineRunActive());
        // The "obmedzeny" word before the separator set the restriction flag.
        QVERIFY(App::instance().xs_obmedzitrubriky);
        // The column check answers with the fixed word, so the selected article can be sent.
        m_special.insert("sa_set_overmojurubriku",
                         m_server->reply("in_get_overmojurubriku", "", "pokojnesidavajrubrikuakulenchces"));
        selectListRow(w, "b-ski");
        // Send while the run is active ends the run at once, before the column check is posted.
        w->abb_posli->click();
        QVERIFY(!w->onlineRunActive());
        QVERIFY(waitUntil([&] { return stiahniclanok::isOpen(); }));
        // The transfer window opens for b-ski with the number 57 taken from its folder.
        QCOMPARE(stiahniclanok::instance()->sel_clanok_remno, 57);
        QVERIFY(QFile::exists(m_root + "/c-run/id.txt")); // the abandoned run unpairs nobody
        // The opening posted three requests back to back; one chain ran.
        QCOMPARE(posts("sa_set_mojerubrikylist").size(), 1);
        QCOMPARE(posts("sa_set_najviacznakovuvodu").size(), 1);
        QCOMPARE(posts("sa_set_ziskajclanky").size(), 1);
    }

    // Port -1 stands for the fake server's own port; a blank host or port 0 must keep the proxy
    // out.
    void proxy_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("viaProxy");
        QTest::newRow("proxy") << "127.0.0.1" << -1 << true;
        QTest::newRow("blank host") << "  " << -1 << false;
        QTest::newRow("port 0") << "127.0.0.1" << 0 << false;
    }
    // When the proxy is used, the site address points to port 9, where nothing listens, so the
    // window can only get answers through the proxy, that is the fake server.
    void proxy()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, viaProxy);
        App &app = App::instance();
        app.xs_proxyaddress = host;
        app.xs_proxyport = port < 0 ? m_server->port() : port;
        // The site itself on a port nobody serves: only the proxy can answer.
        if (viaProxy)
            app.xs_adresa = "http://127.0.0.1:9/galeria/functions/vorna.php";
        articleslist_window *w = articleslist_window::instance();
        QVERIFY(waitUntil([&] { return !w->langsocket->busy(); }));
        if (viaProxy) {
            // Every logged request must have come through the proxy, and the chain must still
            // finish.
            QVERIFY(!m_server->requests().isEmpty());
            for (const WebRequest &r : m_server->requests())
                QVERIFY(r.viaProxy);
            QVERIFY(waitUntil([&] { return w->abb_posli->isEnabled(); }));
        } else {
            for (const WebRequest &r : m_server->requests())
                QVERIFY(!r.viaProxy);
        }
        // init() also clears the proxy address; the test clears it again itself.
        app.xs_proxyaddress.clear();
    }

    // ---- tables on the reply handling ----

    void settingsBounds_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("width 100") << "in_get_sirkacontpics"
                                   << "100" << qint64(400);
        QTest::newRow("width 101") << "in_get_sirkacontpics"
                                   << "101" << qint64(101);
        QTest::newRow("width 10000") << "in_get_sirkacontpics"
                                     << "10000" << qint64(10000);
        QTest::newRow("width 10001") << "in_get_sirkacontpics"
                                     << "10001" << qint64(400);
        QTest::newRow("width abc") << "in_get_sirkacontpics"
                                   << "abc" << qint64(400);
        QTest::newRow("lead 100") << "in_get_najviacznakovuvodu"
                                  << "100" << qint64(300);
        QTest::newRow("lead 101") << "in_get_najviacznakovuvodu"
                                  << "101" << qint64(101);
        QTest::newRow("lead 1000001") << "in_get_najviacznakovuvodu"
                                      << "1000001" << qint64(300);
        QTest::newRow("limit 0") << "in_get_povedzkolkomozem"
                                 << "0" << qint64(0);
        QTest::newRow("limit -5") << "in_get_povedzkolkomozem"
                                  << "-5" << qint64(0);
        QTest::newRow("limit 1") << "in_get_povedzkolkomozem"
                                 << "1" << qint64(1);
        QTest::newRow("limit 10000001") << "in_get_povedzkolkomozem"
                                        << "10000001" << qint64(0);
    }
    // Feeds one framed settings reply to the window directly; with no site address the window
    // posts nothing, so only this reply acts. From the rows: width takes 101 to 10000 and
    // otherwise keeps 400; lead length takes 101 and keeps 300 for 100 or 1000001; the limit takes
    // 0 and 1 and is 0 for -5 and 10000001, which is also init()'s value.
    void settingsBounds()
    {
        QFETCH(QString, tag);
        QFETCH(QString, payload);
        QFETCH(qint64, expected);
        // With no site address, opening the window sends no request.
        App::instance().xs_adresa.clear(); // nothing leaves
        articleslist_window *w = articleslist_window::instance();
        w->langsocket_PageReceived(FakeWebContentServer::frame(tag, "", payload, ""));
        const App &app = App::instance();
        // Which App field the tag sets: the width, the lead length or the attachment limit.
        const qint64 value = tag.endsWith("sirkacontpics") ? app.xs_picwidth
                             : tag.endsWith("uvodu")       ? app.xs_leadchars
                                                           : app.xs_priloha_kb;
        QCOMPARE(value, expected);
    }

    void languages_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("sellang");
        QTest::addColumn<QStringList>("langs");
        QTest::addColumn<QString>("selected");
        QTest::newRow("blank selection takes the first") << "sk/en/de"
                                                         << " " << QStringList{"sk", "en", "de"} << "sk";
        QTest::newRow("unknown selection stays") << "sk/en"
                                                 << "cz" << QStringList{"sk", "en"} << "cz";
        // " sk " is trimmed to "sk" and "x_y-1" is kept, while "..", "e n" and empty entries are
        // dropped.
        QTest::newRow("invalid codes dropped") << " sk /../e n/x_y-1/"
                                               << "" << QStringList{"sk", "x_y-1"} << "sk";
        QTest::newRow("none valid keeps the old list") << "../a b"
                                                       << "sk" << QStringList{"sk", "en"} << "sk";
    }
    // Feeds a languages reply directly and checks the accepted codes, the selected language and
    // that stored records are cleared.
    void languages()
    {
        QFETCH(QString, payload);
        QFETCH(QString, sellang);
        QFETCH(QStringList, langs);
        QFETCH(QString, selected);
        App::instance().xs_adresa.clear();
        articleslist_window *w = articleslist_window::instance();
        App::instance().xs_sellang = sellang;
        // A stored record that a languages reply must clear.
        App::instance().xs_remclanky = {"old"};
        w->langsocket_PageReceived(FakeWebContentServer::frame("in_get_poslimijazyky", "", payload, ""));
        QCOMPARE(App::instance().xs_weblangs, langs);
        QCOMPARE(App::instance().xs_sellang, selected);
        QVERIFY(App::instance().xs_remclanky.isEmpty());
    }

    // The window's column merge and line breaking are called directly.
    void columnMerge()
    {
        App::instance().xs_adresa.clear();
        articleslist_window *w = articleslist_window::instance();
        App::instance().rubriky = {"Zeta--"};
        // Blank and repeated entries are dropped, inner spaces are kept (" News-- "), and the
        // result is merged with the existing "Zeta--" and sorted, the leading space putting "
        // News-- " first.
        w->zmontujrubriky("Sport__>>Ski;;  ;__>>;Sport__>>Ski; News__>> ;Alpha__>>");
        QCOMPARE(App::instance().rubriky, QStringList({" News-- ", "Alpha--", "Sport--Ski", "Zeta--"}));
        // An empty column list leaves the four columns in place.
        w->zmontujrubriky("");
        QCOMPARE(App::instance().rubriky.size(), 4);
        // 45 characters are broken into lines of 20, 20 and 5, each followed by a newline.
        QCOMPARE(articleslist_window::zlomdlhe(QString(45, 'a')),
                 QString(20, 'a') + "\n" + QString(20, 'a') + "\n" + QString(5, 'a') + "\n");
    }

    void merge_data()
    {
        QTest::addColumn<QString>("rec");
        // The count part of b-ski's online column, e.g. "sk(7)"; empty means the record did not
        // pair with b-ski.
        QTest::addColumn<QString>("mark");   // cell 4 tag of b-ski (57), "" unmatched
        // "%1" in the stored value is replaced with m_root in merge().
        QTest::addColumn<QString>("stored"); // the stored record ("" none)
        // The "no" field of the next record request: 0 for a reply that is not a record, 1 for one
        // record taken.
        QTest::addColumn<int>("no");
        const QString path = kSep + "%1/b-ski";
        QTest::newRow("sentinel") << "kdsiflgjdper"
                                  << ""
                                  << "" << 0;
        QTest::newRow("blank") << "   "
                               << ""
                               << "" << 0;
        // "057" still pairs with id 57, and count "007" shows as 7.
        QTest::newRow("leading zeros") << "057" + kSep + "T" + kSep + kSep + kSep + kSep + kSep + ";sk;" + kSep + "007"
                                       << "sk(7)"
                                       << "057" + kSep + "T" + kSep + kSep + kSep + kSep + kSep + ";sk;" + kSep + "007"
                                              + path
                                       << 1;
        // A language list of ";" with an empty count shows as "(0)".
        QTest::newRow("lone semicolon") << "57" + kSep + kSep + kSep + kSep + kSep + kSep + ";" + kSep << "(0)"
                                        << "57" + kSep + kSep + kSep + kSep + kSep + kSep + ";" + kSep + path << 1;
        // Number 0 is stored but pairs with nothing, not even a-news, whose id.txt merge() sets to
        // 0.
        QTest::newRow("number 0") << "0" + kSep + "x"
                                  << ""
                                  << "0" + kSep + "x" << 1;
        QTest::newRow("number abc") << "abc"
                                    << ""
                                    << "abc" << 1;
        // Fields after the eighth, here ones that look like paths, are dropped before b-ski's path
        // is appended.
        QTest::newRow("extra fields dropped")
            << "57" + kSep + "2" + kSep + "3" + kSep + "4" + kSep + "5" + kSep + "6" + kSep + ";en;" + kSep + "8" + kSep
                   + "/etc" + kSep + "/x"
            << "en(8)"
            << "57" + kSep + "2" + kSep + "3" + kSep + "4" + kSep + "5" + kSep + "6" + kSep + ";en;" + kSep + "8" + path
            << 1;
        // Placeholder words in a record are turned back into the double quote, apostrophe and
        // asterisk they stand for.
        QTest::newRow("quoted characters") << "5<UVODZOVKY><APOSTROF><HVIEZDICKA>"
                                           << ""
                                           << "5\"'*" << 1;
    }
    // Hands one record to the window's merge step and checks the form for the next request, the
    // stored record and b-ski's row.
    void merge()
    {
        QFETCH(QString, rec);
        QFETCH(QString, mark);
        QFETCH(QString, stored);
        QFETCH(int, no);
        App::instance().xs_adresa.clear();
        articleslist_window *w = articleslist_window::instance();
        // a-news gets id 0, so the test shows a row numbered 0 is never paired.
        writeFile(m_root + "/a-news/id.txt", "0\n"); // rows without a number never match
        // Rescans the folders so the rows know the id.txt files on disk now.
        w->getclanky();
        const FormData form = w->get_remclanky(rec, "x");
        // The form holds these six fields in this order.
        QCOMPARE(form.names(), QStringList({"meno", "heslo", "fullname", "jazyk", "akcia", "no"}));
        QCOMPARE(form.value("akcia"), QString("sa_set_ziskajclanky"));
        QCOMPARE(form.value("jazyk"), QString("sk"));
        QCOMPARE(form.value("no"), QString::number(no));
        // When nothing is stored, value(0) is empty, matching the empty expected value.
        QCOMPARE(App::instance().xs_remclanky.value(0), stored.arg(m_root));
        const ArticleRow &ski = w->row(w->rowOfFolder(m_root + "/b-ski"));
        QCOMPARE(ski.online, mark);
        QCOMPARE(ski.matched, !mark.isEmpty());
        QVERIFY(!w->row(w->rowOfFolder(m_root + "/a-news")).matched);
    }

    // Two folders share number 57; both paths are appended to the one record, c-run before b-ski.
    void twoRowsOneNumber()
    {
        App::instance().xs_adresa.clear();
        writeFile(m_root + "/c-run/id.txt", "57\n");
        articleslist_window *w = articleslist_window::instance();
        w->get_remclanky(record("57", "T", ";sk;", "1"), "x");
        QCOMPARE(App::instance().xs_remclanky[0],
                 record("57", "T", ";sk;", "1") + kSep + m_root + "/c-run" + kSep + m_root + "/b-ski");
    }

    // The same run either unpairs c-run or does not, depending on the selected language and on a
    // folder rescan during the run.
    void unpairing_data()
    {
        QTest::addColumn<QString>("sellang");
        QTest::addColumn<bool>("rescanInRun");
        QTest::addColumn<bool>("unpaired");
        QTest::newRow("complete run") << "sk" << false << true;
        QTest::newRow("rescan in the run") << "sk" << true << true;
        // No folder has a "de" page, so no folder is unpaired in that language, just as d-en was
        // kept in wholeChain.
        QTest::newRow("unknown language") << "de" << false << false;
    }
    // Checks when a run unpairs c-run, whose number 12 is not online; b-ski's id.txt must survive
    // in every row.
    void unpairing()
    {
        QFETCH(QString, sellang);
        QFETCH(bool, rescanInRun);
        QFETCH(bool, unpaired);
        m_server->setSelectedLanguage(sellang);
        App::instance().xs_sellang = sellang;
        if (rescanInRun)
            m_special.insert("sa_set_ziskajclanky", WebReply::page(QByteArray()).after(0));
        articleslist_window *w = articleslist_window::instance();
        if (rescanInRun) {
            // The run waits on its first reply while the list is rescanned.
            m_special.clear();
            // The first record request gets no answer, so the run waits for it while getclanky()
            // rescans the folders.
            m_special.insert("sa_set_ziskajclanky", WebReply::silence());
            QVERIFY(waitUntil([&] { return !posts("sa_set_ziskajclanky").isEmpty(); }));
            w->getclanky();
            m_special.clear();
            // The three record replies are given to the window by hand, with the account check
            // data the server would send: records 0 and 1, then an empty record ending the run.
            w->langsocket_PageReceived(FakeWebContentServer::frame("in_get_ziskajclanky", "",
                                                                   m_records[0] + "___'''=-''''-='''___2",
                                                                   m_server->goodCheck()));
            w->langsocket_PageReceived(FakeWebContentServer::frame("in_get_ziskajclanky", "",
                                                                   m_records[1] + "___'''=-''''-='''___2",
                                                                   m_server->goodCheck()));
            w->langsocket_PageReceived(
                FakeWebContentServer::frame("in_get_ziskajclanky", "", "___'''=-''''-='''___2", m_server->goodCheck()));
            // Drops the socket's request that was never answered, so no late reply affects the
            // result.
            w->langsocket->abandon();
        } else {
            QVERIFY(waitUntil([&] {
                return !w->onlineRunActive() && !posts("sa_set_ziskajclanky").isEmpty() && !w->langsocket->busy();
            }));
        }
        // c-run's id.txt is gone exactly when the row expects unpairing.
        QCOMPARE(QFile::exists(m_root + "/c-run/id.txt"), !unpaired);
        QVERIFY(QFile::exists(m_root + "/b-ski/id.txt"));
        m_server->setSelectedLanguage("sk");
    }

    // ---- list box, pairing, Send ----

    void listBox()
    {
        // Record 2 has a local path and record 10 has none; the date of record 10 is moved to 2007
        // to test sorting.
        App::instance().xs_remclanky = {record("2", "Second", ";sk;", "1") + kSep + "/local",
                                        record("10", "Tenth", ";en;", "2")};
        App::instance().xs_remclanky[1].replace("2008-05-01", "2007-01-09");
        QTreeWidget list;
        list.setColumnCount(5);
        // Calling it with nullptr must do nothing: the count is still 2 afterwards.
        get_remclanky_tomylistbox(&list);
        get_remclanky_tomylistbox(nullptr);
        QCOMPARE(list.topLevelItemCount(), 2);
        // Shown as d.M.yyyy, while the original timestamp is kept in UserRole for sorting.
        QCOMPARE(list.topLevelItem(0)->text(2), QString("1.5.2008 12:30:00"));
        QCOMPARE(list.topLevelItem(0)->data(2, Qt::UserRole).toString(), QString("2008-05-01 12:30:00"));
        // A record paired with a local folder is italic, one without a folder is bold.
        QVERIFY(list.topLevelItem(0)->font(1).italic());
        QVERIFY(list.topLevelItem(1)->font(1).bold());
        QCOMPARE(list.topLevelItem(1)->text(4), QString(";en;"));
        // Sorting by date puts the 2007 record first, although "9.1.2007" comes after "1.5.2008"
        // as text.
        list.sortItems(2, Qt::AscendingOrder);
        QCOMPARE(list.topLevelItem(0)->text(0), QString("10"));
        // Column 0 sorts as text, so "10" comes before "2".
        list.sortItems(0, Qt::AscendingOrder); // as text
        QCOMPARE(list.topLevelItem(0)->text(0), QString("10"));
        // A second fill appends and does not clear the list.
        get_remclanky_tomylistbox(&list);
        QCOMPARE(list.topLevelItemCount(), 4);
    }

    void pairing_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::addColumn<bool>("rescan");
        QTest::newRow("list") << false << false;
        QTest::newRow("tree") << true << false;
        QTest::newRow("after a rescan") << false << true;
    }
    // Opens the pairing dialog for a-news from the list or the tree and pairs it with record 99; a
    // rescan before OK must not stop the write.
    void pairing()
    {
        QFETCH(bool, tree);
        QFETCH(bool, rescan);
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = openAndWaitForRun();
        if (tree) {
            w->BevelButton1->click();
            // Tree items for a column carry the count of its articles.
            QTreeWidgetItem *news = w->artlistrubriky->findItems("News (1)", Qt::MatchExactly).value(0);
            QVERIFY(news);
            news->setExpanded(true);
            w->artlistrubriky->setCurrentItem(news->child(0));
        } else {
            selectListRow(w, "a-news");
        }
        w->abb_sparuj->click();
        QVERIFY(priradremclanok::isOpen());
        priradremclanok *d = priradremclanok::instance();
        // One row per stored record, with fixed column widths.
        QCOMPARE(d->ListBox1->topLevelItemCount(), 2);
        QCOMPARE(d->ListBox1->columnWidth(0), 30);
        QCOMPARE(d->ListBox1->columnWidth(1), 200);
        QCOMPARE(d->ListBox1->columnWidth(2), 100);
        QCOMPARE(d->ListBox1->columnWidth(3), 100);
        QCOMPARE(d->ListBox1->columnWidth(4), 70);
        // OK is enabled at opening; without a chosen record it writes nothing and says why.
        QVERIFY(d->PushButton1->isEnabled());
        // OK without a chosen row only gives the message and writes nothing.
        d->PushButton1->click();
        QVERIFY(priradremclanok::isOpen());
        QCOMPARE(dialogs.texts(), QStringList{"Select online article"});
        QVERIFY(!QFileInfo::exists(m_root + "/a-news/id.txt"));
        // Choosing a row fills the title and the text start, which gets "..." appended.
        d->ListBox1->setCurrentItem(d->ListBox1->topLevelItem(1)); // 99
        QCOMPARE(d->EditField1->text(), QString("Only online"));
        QCOMPARE(d->EditField2->toPlainText(), QString("text start..."));
        if (rescan)
            w->getclanky();
        // Return in the list works as OK.
        QTest::keyClick(d->ListBox1, Qt::Key_Return); // Return presses OK
        QTRY_VERIFY(!priradremclanok::isOpen());
        // id.txt holds the number alone, followed by a newline.
        QCOMPARE(readFile(m_root + "/a-news/id.txt"), QByteArray("99\n"));
        const ArticleRow &r = w->row(w->rowOfFolder(m_root + "/a-news"));
        QCOMPARE(r.number, QString("99"));
        // The row's column is read from the page: "News" with an empty subcolumn.
        QCOMPARE(r.column, QString("News -- "));
        // The only message shown is the one from the first OK.
        QCOMPARE(dialogs.shown.size(), 1);
    }

    // Pair and Delete follow the selection of the view shown, also right
    // after the view is switched.
    void viewSwitchFollowsSelection_data()
    {
        QTest::addColumn<bool>("listRow");     // a list row is selected
        QTest::addColumn<bool>("treeArticle"); // a tree article row is selected
        QTest::newRow("list row, none in the tree") << true << false;
        QTest::newRow("tree article, none in the list") << false << true;
        QTest::newRow("both") << true << true;
    }
    // Selects a row in the list, in the tree, or both, switches views and checks Pair and Delete
    // after each switch.
    void viewSwitchFollowsSelection()
    {
        QFETCH(bool, listRow);
        QFETCH(bool, treeArticle);
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = openAndWaitForRun();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (listRow) {
            const QModelIndex index = w->clankylist->model()->index(w->rowOfFolder(m_root + "/a-news"), 1);
            QTest::mouseClick(w->clankylist->viewport(), Qt::LeftButton, {}, w->clankylist->visualRect(index).center());
            QVERIFY(w->abb_zmaz->isEnabled());
        }
        // The tree has nothing selected yet, so both buttons are disabled.
        QTest::mouseClick(w->BevelButton1, Qt::LeftButton);
        QCOMPARE(w->PagePanel1->currentIndex(), 1);
        QCOMPARE(w->abb_sparuj->isEnabled(), false);
        QCOMPARE(w->abb_zmaz->isEnabled(), false);
        if (treeArticle) {
            QTreeWidgetItem *news = w->artlistrubriky->findItems("News (1)", Qt::MatchExactly).value(0);
            QVERIFY(news);
            QTest::mouseClick(w->artlistrubriky->viewport(), Qt::LeftButton, {},
                              w->artlistrubriky->visualItemRect(news).center());
            // Right arrow expands the column item so its article can be clicked.
            QTest::keyClick(w->artlistrubriky, Qt::Key_Right);
            QVERIFY(news->isExpanded());
            QTest::mouseClick(w->artlistrubriky->viewport(), Qt::LeftButton, {},
                              w->artlistrubriky->visualItemRect(news->child(0)).center());
            QVERIFY(w->abb_zmaz->isEnabled());
        }
        // Back to the list: its own selection counts.
        QTest::mouseClick(w->BevelButton1, Qt::LeftButton);
        QCOMPARE(w->PagePanel1->currentIndex(), 0);
        QCOMPARE(w->abb_sparuj->isEnabled(), listRow);
        QCOMPARE(w->abb_zmaz->isEnabled(), listRow);
        // And to the tree again.
        QTest::mouseClick(w->BevelButton1, Qt::LeftButton);
        QCOMPARE(w->abb_sparuj->isEnabled(), treeArticle);
        QCOMPARE(w->abb_zmaz->isEnabled(), treeArticle);
        // Delete opens the transfer window only when the tree has an article selected.
        QTest::mouseClick(w->abb_zmaz, Qt::LeftButton);
        QCOMPARE(stiahniclanok::isOpen(), treeArticle);
        if (treeArticle) {
            stiahniclanok *t = stiahniclanok::instance();
            QCOMPARE(t->sel_clanok, m_root + "/a-news");
            // A local folder is open for deleting, so the first delete option is enabled.
            QVERIFY(t->deleteradio[0]->isEnabled());
        }
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // The pairing dialog says why OK does nothing.
    void pairingSaysWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        const QString choose = "Select online article";
        QTest::newRow("OK before a row is chosen") << "opening" << choose;
        QTest::newRow("Return after the choice was cleared") << "cleared" << choose;
        QTest::newRow("number with a line break") << "unsafe"
                                                  << "The number of this online article holds a line break, so it "
                                                     "cannot be written into the article folder. Choose another "
                                                     "article.";
    }
    // Each row ends with OK doing nothing, one message and no id.txt written for a-news.
    void pairingSaysWhy()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        // A third record whose number holds a line break.
        m_records.append(record("66\n1", "Broken", ";sk;", "1"));
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = openAndWaitForRun();
        QCOMPARE(App::instance().xs_remclanky.size(), 3);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QModelIndex index = w->clankylist->model()->index(w->rowOfFolder(m_root + "/a-news"), 1);
        QTest::mouseClick(w->clankylist->viewport(), Qt::LeftButton, {}, w->clankylist->visualRect(index).center());
        QTest::mouseClick(w->abb_sparuj, Qt::LeftButton);
        QVERIFY(priradremclanok::isOpen());
        priradremclanok *d = priradremclanok::instance();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QTreeWidget *list = d->ListBox1;
        if (how == "cleared" || how == "unsafe") {
            // Row 1 is record 99 and row 2 the record with the line break, in the order the site
            // sent them.
            QTreeWidgetItem *row = list->topLevelItem(how == "cleared" ? 1 : 2);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
            QVERIFY(row->isSelected());
            if (how == "cleared") {
                // Ctrl-click deselects the row, which also disables OK.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                  list->visualItemRect(row).center());
                QVERIFY(list->selectedItems().isEmpty());
                QVERIFY(!d->PushButton1->isEnabled());
            }
        }
        // Return still reaches the OK handler, which names the reason.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(dialogs.texts(), QStringList{message});
        QVERIFY(priradremclanok::isOpen());
        QVERIFY(!QFileInfo::exists(m_root + "/a-news/id.txt"));
        QCOMPARE(w->row(w->rowOfFolder(m_root + "/a-news")).number, QString("-"));
    }

    // An article paired before is paired again without a question; id.txt
    // holds the chosen number alone.
    void pairingAlreadyPaired()
    {
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = openAndWaitForRun();
        selectListRow(w, "b-ski");
        // Calls the menu handler directly instead of clicking the button.
        w->_InternetSparuj_Action();
        priradremclanok *d = priradremclanok::instance();
        d->ListBox1->setCurrentItem(d->ListBox1->topLevelItem(0));
        const QString number = d->ListBox1->topLevelItem(0)->text(0);
        d->PushButton1->click();
        // b-ski's earlier id.txt had a second line; afterwards it holds only the chosen number.
        QCOMPARE(readFile(m_root + "/b-ski/id.txt"), number.toUtf8() + "\n");
        QVERIFY(dialogs.shown.isEmpty());
        // Escape closes the dialog, as Close does.
        QTest::keyClick(d->ListBox1, Qt::Key_Escape); // Escape closes, as Close does
        QTRY_VERIFY(!priradremclanok::isOpen());
    }

    void send_data()
    {
        QTest::addColumn<int>("userType");
        QTest::addColumn<QString>("restriction");
        QTest::addColumn<QString>("allowed"); // the column check's answer; "" none asked
        QTest::addColumn<bool>("menu");
        QTest::addColumn<bool>("fixDialog");
        // The two column list words: the first leaves columns free, the second restricts them.
        const QString free = "sitamdavajcolenchces:::://'''//::::";
        const QString restricted = "obmedzeny:::://'''//::::";
        // Every row runs once from the menu and once from the button.
        for (bool menu : {false, true}) {
            const QString e = menu ? " (menu)" : " (button)";
            QTest::newRow(qPrintable("free user" + e)) << 2 << free << "" << menu << false;
            // User type 4 with restricted columns skips the column check: no check is posted.
            QTest::newRow(qPrintable("type 4" + e)) << 4 << restricted << "" << menu << false;
            QTest::newRow(qPrintable("restricted, all allowed word" + e))
                << 2 << restricted << "pokojnesidavajrubrikuakulenchces" << menu << false;
            // "sport--ski" differs in case from the page's "Sport--Ski" and still counts as
            // allowed.
            QTest::newRow(qPrintable("restricted, column allowed" + e))
                << 2 << restricted << "News--;sport--ski" << menu << false;
            QTest::newRow(qPrintable("restricted, column not allowed" + e))
                << 2 << restricted << "News--;Culture--Film" << menu << true;
        }
    }
    // Sends b-ski and checks whether the column check is posted, whether the column dialog opens,
    // and that the transfer window opens on the upload page with number 57.
    void send()
    {
        QFETCH(int, userType);
        QFETCH(QString, restriction);
        QFETCH(QString, allowed);
        QFETCH(bool, menu);
        QFETCH(bool, fixDialog);
        m_userType = userType;
        m_columns = restriction;
        if (!allowed.isEmpty())
            m_special.insert("sa_set_overmojurubriku", m_server->reply("in_get_overmojurubriku", "", allowed));
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = openAndWaitForRun();
        selectListRow(w, "b-ski");
        m_server->clearLog();
        // The void cast gives both branches of the conditional the same type.
        menu ? (void)w->_InternetPosli_Action() : w->abb_posli->click();
        if (!allowed.isEmpty())
            QVERIFY(waitUntil([&] { return stiahniclanok::isOpen() || fixnirubriku::isOpen(); }));
        // The column check is posted exactly when the row gives it an answer.
        QCOMPARE(posts("sa_set_overmojurubriku").size(), allowed.isEmpty() ? 0 : 1);
        QCOMPARE(fixnirubriku::isOpen(), fixDialog);
        if (fixDialog) {
            fixnirubriku *f = fixnirubriku::instance();
            // One entry per page of b-ski, sk and en.
            QCOMPARE(f->entries.size(), 2);
            // each page's column as the page holds it, one row per language
            QStringList rows;
            for (int i = 0; i < f->PopupMenu1->count(); ++i)
                rows << f->PopupMenu1->itemText(i);
            QCOMPARE(rows, (QStringList{"Sport--Ski", "Sport--Ski"}));
            // OK stays disabled until every entry has a new column.
            QVERIFY(!f->PushButton1->isEnabled());
            const QByteArray before = readFile(m_root + "/b-ski/preview-sk.html");
            QCOMPARE(f->windowTitle(), QString("Choose article column"));
            QTest::keyClick(f->PopupMenu1, Qt::Key_Return); // OK is disabled: nothing
            QVERIFY(fixnirubriku::isOpen());
            // Escape closes the dialog without changing the page or starting the send.
            QTest::keyClick(f->PopupMenu1, Qt::Key_Escape); // Escape = Close, which changes nothing
            QTRY_VERIFY(!fixnirubriku::isOpen());
            QCOMPARE(readFile(m_root + "/b-ski/preview-sk.html"), before);
            QVERIFY(!stiahniclanok::isOpen());
            menu ? (void)w->_InternetPosli_Action() : w->abb_posli->click();
            QVERIFY(waitUntil([&] { return fixnirubriku::isOpen(); }));
            f = fixnirubriku::instance();
            // Each entry gets index 1, "Culture--Film" from the allowed list; OK is enabled only
            // after the second.
            for (int i = 0; i < 2; ++i) {
                f->PopupMenu1->setCurrentIndex(i);
                QVERIFY(!f->PushButton1->isEnabled());
                f->PopupMenu2->setCurrentIndex(1);
            }
            QVERIFY(f->PushButton1->isEnabled());
            // Changing the list selection now does not change which article is sent.
            selectListRow(w, "a-news");                     // the fixed article is sent, not the selection
            QTest::keyClick(f->PopupMenu2, Qt::Key_Return); // Return = OK
            // Both pages now carry Culture and Film, with every other byte as before.
            QCOMPARE(readFile(m_root + "/b-ski/preview-sk.html"), page("Culture", "Film", "Slalom"));
            QCOMPARE(readFile(m_root + "/b-ski/preview-en.html"), page("Culture", "Film", "Slalom"));
        }
        QVERIFY(stiahniclanok::isOpen());
        stiahniclanok *t = stiahniclanok::instance();
        QCOMPARE(t->PagePanel1->currentIndex(), 1);
        QCOMPARE(t->sel_clanok, m_root + "/b-ski");
        QCOMPARE(t->sel_clanok_remno, 57);
        // The first upload option is checked when the window opens.
        QVERIFY(t->uploadradio[0]->isChecked());
    }

    // A send as new gives a paired article another online number; the
    // transfer window closes by its own timer, the list shows the new
    // number, and a delete on the web from the same row deletes the article
    // the folder is paired with now, not the one the row showed before.
    void commandsTakeTheFolderNumber()
    {
        // Sends b-skias a new article, lets the window close itself, then deletes on the web from
        // the same row.
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = openAndWaitForRun();
        QCOMPARE(w->row(w->rowOfFolder(m_root + "/b-ski")).number, QString("57"));
        selectListRow(w, "b-ski");
        const QString ticket = "T" + QString(60, 'k');
        // Queued replies answer the next posts in order: a ticket, then the new article's answer
        // with number 90 and 7.
        m_server->enqueue(m_server->reply("ea25c55", "0", ticket));
        m_server->enqueue(
            m_server->reply("in_get_poslinovyclanok", "0", QStringList{"OK", "90", "7"}.join("-;;'';;-")));
        w->abb_posli->click();
        QTRY_VERIFY(stiahniclanok::isOpen());
        stiahniclanok *t = stiahniclanok::instance();
        QCOMPARE(t->PagePanel1->currentIndex(), 1);
        // The second upload option sends as a new article.
        t->uploadradio[1]->click();
        QVERIFY(t->uploadradio[1]->isChecked());
        t->b2_okbutt->click();
        QTRY_VERIFY(t->zzaver_close->isVisible());
        QCOMPARE(t->z4_status_dlul->text(), QString("Everything sent - you can close this window"));
        // id.txt now holds the new number and the second value from the answer.
        QCOMPARE(readFile(m_root + "/b-ski/id.txt"), QByteArray("90\n7\n"));
        // The site lists the new article beside the old one.
        m_records.prepend(record("90", "Slalom", ";sk;en;", "003"));

        // The window closes by itself after its delay.
        QCOMPARE(t->Timer1->interval(), 3000);
        // Rather than waiting 3000 ms, the test stops the timer and runs its handler directly.
        QVERIFY(t->Timer1->isActive());
        t->Timer1->stop();
        t->Timer1_Action();
        QTRY_VERIFY(!stiahniclanok::isOpen());
        // The list rescans after the window closes and shows 90; the wait then checks that number
        // is still shown once the online run is over.
        QTRY_COMPARE(w->row(w->rowOfFolder(m_root + "/b-ski")).number, QString("90"));
        QVERIFY(waitUntil([&] { return w->abb_posli->isEnabled() && !w->onlineRunActive() && !w->langsocket->busy(); }));
        QCOMPARE(w->row(w->rowOfFolder(m_root + "/b-ski")).number, QString("90"));

        selectListRow(w, "b-ski");
        m_server->enqueue(m_server->reply("ea25c55", "0", ticket));
        // Ticket, then a delete answer.
        m_server->enqueue(m_server->reply("in_get_zmazclanok", "0", "DELETED" + QString("-;;'';;-") + "x"));
        w->abb_zmaz->click();
        QVERIFY(stiahniclanok::isOpen());
        t = stiahniclanok::instance();
        QCOMPARE(t->PagePanel1->currentIndex(), 2);
        t->deleteradio[1]->click();
        QVERIFY(t->deleteradio[1]->isChecked());
        t->b3_okbutt3->click();
        QTRY_COMPARE(posts("sa_set_zmazclanok").size(), 1);
        // The delete names 90, the folder's number now, not 57.
        QCOMPARE(posts("sa_set_zmazclanok").first().field("cislo"), QString("90"));
        QTRY_VERIFY(t->zzaver_close->isVisible());
        // Deleting on the web leaves the local pages in place.
        QVERIFY(QFileInfo::exists(m_root + "/b-ski/preview-sk.html"));
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // A command that starts while the folder holds another number than the
    // list's row acts on the folder's number: the window's page opens with
    // it, and OK reads it again.
    void commandReadsTheFolderAtItsStart_data()
    {
        QTest::addColumn<int>("command"); // 0 delete on web, 1 send as update, 2 download update
        QTest::newRow("delete") << 0;
        QTest::newRow("send update") << 1;
        QTest::newRow("download update") << 2;
    }
    // Each command opens the window with the number on disk when it starts and reads the folder
    // again when OK is clicked.
    void commandReadsTheFolderAtItsStart()
    {
        QFETCH(int, command);
        Dialogs::ScriptedResponder dialogs;
        articleslist_window *w = openAndWaitForRun();
        selectListRow(w, "b-ski");
        // Paired anew behind the list's back; the row still shows 57.
        writeFile(m_root + "/b-ski/id.txt", "99\n");
        QCOMPARE(w->row(w->rowOfFolder(m_root + "/b-ski")).number, QString("57"));
        m_server->clearLog();
        // Download needs no ticket, so its first reply is silence; the others get a ticket first
        // and then silence.
        m_server->enqueue(command == 2 ? WebReply::silence() : m_server->reply("ea25c55", "0", "T" + QString(60, 'k')));
        m_server->enqueue(WebReply::silence());
        if (command == 0)
            w->abb_zmaz->click();
        else if (command == 1)
            w->abb_posli->click();
        else
            w->abb_stiahni->click();
        QTRY_VERIFY(stiahniclanok::isOpen());
        stiahniclanok *t = stiahniclanok::instance();
        // The window opened with 99 from disk, not the 57 the row shows.
        QCOMPARE(t->sel_clanok_remno, 99);
        // Paired with yet another article while the page is open.
        writeFile(m_root + "/b-ski/id.txt", "98\n");
        const QString action = command == 0 ? "sa_set_zmazclanok"
                               : command == 1 ? "sa_set_posliupdateclanku"
                                              : "sa_set_stiahnicelyclanok";
        // The download request names the article in "idclanku", the others in "cislo".
        const QString field = command == 2 ? "idclanku" : "cislo";
        if (command == 0) {
            QVERIFY(t->deleteradio[1]->isChecked());
            t->b3_okbutt3->click();
        } else if (command == 1) {
            QVERIFY(t->uploadradio[0]->isChecked());
            t->b2_okbutt->click();
        } else {
            QVERIFY(t->downloadradio[0]->isChecked());
            t->b1_okbutt->click();
        }
        QTRY_COMPARE(posts(action).size(), 1);
        // OK read id.txt again and sent 98.
        QCOMPARE(posts(action).first().field(field), QString("98"));
        QCOMPARE(dialogs.texts(), QStringList());
        // The silent reply is never answered, so the window is closed directly.
        t->closeWindow();
        QTRY_VERIFY(!stiahniclanok::isOpen());
    }

    // replaceMarkerValue() replaces the whole text between a pair of markers, spaces included, and
    // leaves every byte outside them as it was: \r, \r\n, the multi-byte sequence and \xff.
    void fixKeepsBytes()
    {
        QByteArray p = "a\r\n<!--r1//--> Sport  Extra <!--r1//-->\xc3\xa1\r<!--r2//--><!--r2//-->\xff z";
        QVERIFY(fixnirubriku::replaceMarkerValue(p, "<!--r1//-->", "News"));
        QVERIFY(fixnirubriku::replaceMarkerValue(p, "<!--r2//-->", "Sub"));
        QCOMPARE(p, QByteArray("a\r\n<!--r1//-->News<!--r1//-->\xc3\xa1\r<!--r2//-->Sub<!--r2//-->\xff z"));
        QByteArray one = "<!--r1//-->x";
        // With only one marker there is no pair; it returns false and leaves the bytes unchanged.
        QVERIFY(!fixnirubriku::replaceMarkerValue(one, "<!--r1//-->", "y"));
        QCOMPARE(one, QByteArray("<!--r1//-->x"));
    }
};

// Creates the application object the widgets need and runs every test slot in order; the moc
// include is needed because the Q_OBJECT class is in this .cpp file.
QTEST_MAIN(TestSiteSync)
#include "tst_sitesync.moc"
