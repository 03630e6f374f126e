/*
 * Tests the client's request builders and reply parser, partly against a local fake server. One
 * App is created for the whole run inside a temporary app folder, and its login fields feed the
 * builders; tests that change those fields put them back. Replies are split at the "--'''--"
 * separator into four parts, and the last part is a check compared against a login digest.
 * useVendorDomain rewrites service.ini so the allowed server domain can be switched between tests.
 * Posts go through HttpClient, and a QSignalSpy waits on its finished signal.
 */
#include "app.h"
#include "appfolder.h"
#include "serverprotocol.h"
#include "servicevalues.h"

#include "fakewebcontentserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// These are the account every test starts from and returns to.
const QString kLogin = QStringLiteral("autor");
const QString kHeslo = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");

// Returns the lower-case hex MD5 of the UTF-8 text; the reply check expects exactly this form, as
// the "upper case" row in check_data shows.
QString md5hex(const QString &t)
{
    return QString::fromLatin1(QCryptographicHash::hash(t.toUtf8(), QCryptographicHash::Md5).toHex());
}
} // namespace

class TestServerProtocol : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    App *m_app = nullptr;

    void useVendorDomain(const QByteArray &domain)
    {
        QFile f(m_dir.path() + "/resources/settings/service.ini");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file holds only a vendor section with the domain key, and Truncate drops whatever it
        // held before.
        f.write("[vendor]\ndomain = " + domain + "\n");
        f.flush(); // else closing the file writes it and stamps it now
        // A distinct time stamp, so that the service values are read again.
        static int n = 0;
        // Each call stamps the file one second later than the call before, so two calls within the
        // same second still get different times; n is static and keeps growing across all tests.
        f.setFileTime(QDateTime::currentDateTime().addSecs(++n), QFileDevice::FileModificationTime);
    }

private slots:
    void initTestCase()
    {
        // useVendorDomain writes service.ini into this folder, so the folder must exist first.
        QVERIFY(QDir().mkpath(m_dir.path() + "/resources/settings"));
        Platform::setAppFolder(m_dir.path());
        // One App serves every test, and cleanupTestCase deletes it.
        m_app = new App;
        m_app->xs_login = kLogin;
        m_app->xs_heslo = kHeslo;
        m_app->xs_fullname = QString::fromUtf8("Ján Autor");
    }
    void cleanupTestCase() { delete m_app; }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("parts");
        // A reply splits into tag, a second part, payload and check; the parts keep their blanks
        // and line ends, and any missing part is empty.
        QTest::newRow("four parts") << QByteArray("in_get_x--'''--2--'''--load--'''--chk")
                                    << QStringList{"in_get_x", "2", "load", "chk"};
        // Only the first four parts are kept, and everything after the fourth separator is
        // dropped.
        QTest::newRow("fourth separator drops the rest")
            << QByteArray("t--'''--a--'''--b--'''--chk--'''--tail--'''--more") << QStringList{"t", "a", "b", "chk"};
        QTest::newRow("untrimmed") << QByteArray(" t --'''-- a\r\n--'''--\nb --'''--chk \n")
                                   << QStringList{" t ", " a\r\n", "\nb ", "chk \n"};
        QTest::newRow("two separators") << QByteArray("t--'''--a--'''--b") << QStringList{"t", "a", "b", ""};
        QTest::newRow("no separator") << QByteArray("<html>404</html>") << QStringList{"<html>404</html>", "", "", ""};
        QTest::newRow("empty") << QByteArray() << QStringList{"", "", "", ""};
        QTest::newRow("empty parts") << QByteArray("--'''----'''----'''--") << QStringList{"", "", "", ""};
        QTest::newRow("utf8") << QByteArray("t--'''--\xc5\xbe--'''--\xe2\x82\xac--'''--c")
                              << QStringList{"t", QString::fromUtf8("ž"), QString::fromUtf8("€"), "c"};
        // A separator needs two dashes on each side, so "-'''--" and "--'''-" do not split.
        QTest::newRow("six dashes are no separator")
            << QByteArray("a-'''--b--'''-c") << QStringList{"a-'''--b--'''-c", "", "", ""};
    }
    void parse()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, parts);
        const ServerReply r = ServerReply::parse(content);
        // The braces keep QCOMPARE from reading the list's commas as separate macro arguments.
        QCOMPARE((QStringList{r.tag, r.part2, r.payload, r.check}), parts);
    }

    void items()
    {
        // The payload "OK-;;'';;-42" holds two items split at "-;;'';;-"; any index out of range,
        // negative included, gives an empty string.
        const ServerReply r = ServerReply::parse(QByteArray("t--'''----'''--OK-;;'';;-42--'''--c"));
        QCOMPARE(r.item(0), QString("OK"));
        QCOMPARE(r.item(1), QString("42"));
        QCOMPARE(r.item(2), QString());
        QCOMPARE(r.item(-1), QString());
    }

    void check_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("heslo");
        QTest::addColumn<QString>("check");
        QTest::addColumn<bool>("passes");
        // A passing check is the hex MD5 of the login followed by the stored password value as it
        // is. It is compared exactly, with no trimming and no case folding.
        const QString good = md5hex(kLogin) + kHeslo;
        QTest::newRow("good") << kLogin << kHeslo << good << true;
        QTest::newRow("line end after") << kLogin << kHeslo << good + "\n" << false;
        QTest::newRow("blank after") << kLogin << kHeslo << good + " " << false;
        QTest::newRow("blank before") << kLogin << kHeslo << " " + good << false;
        QTest::newRow("upper case") << kLogin << kHeslo << good.toUpper() << false;
        QTest::newRow("digest only") << kLogin << kHeslo << md5hex(kLogin) << false;
        QTest::newRow("empty") << kLogin << kHeslo << "" << false;
        // An empty password leaves only the digest, which passes here; the same digest fails in
        // the "digest only" row because kHeslo is set there.
        QTest::newRow("empty password digest") << kLogin << "" << md5hex(kLogin) << true;
        QTest::newRow("blank login") << "" << kHeslo << md5hex("") + kHeslo << true;
        QTest::newRow("non-ascii login") << QString::fromUtf8("Žofia") << kHeslo
                                         << md5hex(QString::fromUtf8("Žofia")) + kHeslo << true;
        QTest::newRow("other account") << "someone" << kHeslo << good << false;
    }
    void check()
    {
        QFETCH(QString, login);
        QFETCH(QString, heslo);
        QFETCH(QString, check);
        QFETCH(bool, passes);
        m_app->xs_login = login;
        m_app->xs_heslo = heslo;
        // The check is tested both directly through removerovacka and as the fourth part of a
        // parsed reply, and both must give the same result.
        QCOMPARE(ModulF::removerovacka(check), passes);
        const QByteArray reply = "in_get_x--'''----'''----'''--" + check.toUtf8() + "--'''--after";
        QCOMPARE(ServerReply::parse(reply).passesCheck(), passes);
        // Puts the shared App's account back for later rows and tests.
        m_app->xs_login = kLogin;
        m_app->xs_heslo = kHeslo;
    }

    void replyTags()
    {
        QCOMPARE(ServerActions::replyTag(ServerActions::ZiskajClanky), QString("in_get_ziskajclanky"));
        // A reply tag swaps the action's "sa_set_" prefix for "in_get_".
        QCOMPARE(ServerActions::replyTag("sa_set_poslimijazyky"), QString("in_get_poslimijazyky"));
    }

    void builders()
    {
        // listRequest sets meno, heslo, fullname, jazyk and akcia in that order, and a later set
        // call appends its field, as "no" shows.
        FormData list = ServerProtocol::listRequest(ServerActions::ZiskajClanky, "sk");
        list.set("no", qint64(3));
        QCOMPARE(list.names(), (QStringList{"meno", "heslo", "fullname", "jazyk", "akcia", "no"}));
        QCOMPARE(list.value("jazyk"), QString("sk"));
        QCOMPARE(list.value("fullname"), QString::fromUtf8("Ján Autor"));

        QCOMPARE(ServerProtocol::transferRequest(ServerActions::StiahniCelyClanok).names(),
                 (QStringList{"meno", "heslo", "akcia"}));
        TicketPair t{"n1", "v1", "n2", "v2"};
        // The ticket pair's two names come first, ahead of meno, heslo and akcia.
        QCOMPARE(ServerProtocol::transferRequest(ServerActions::ZmazClanok, t).names(),
                 (QStringList{"n1", "n2", "meno", "heslo", "akcia"}));
    }

    // The builders' requests meet the fake server's catalogue; requests that
    // differ from it are reported.
    void catalogue()
    {
        // Points the vendor domain at the loopback address so that posts to the fake server are
        // allowed.
        useVendorDomain("127.0.0.1");
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setAccount(kLogin, kHeslo, QString::fromUtf8("Ján Autor"));
        server.setSelectedLanguage("sk");
        m_app->xs_adresa = server.endpointUrl().toString();
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);

        // Each exchange queues one canned reply, posts the form and waits up to five seconds for
        // finished, so exchanges run strictly one after another.
        auto exchange = [&](const FormData &form, const WebReply &reply) {
            server.enqueue(reply);
            QString error;
            QVERIFY2(ServerProtocol::post(client, form, &error), qPrintable(error));
            QVERIFY(done.wait(5000));
        };
        for (const char *action :
             {ServerActions::MojeRubrikyList, ServerActions::SirkaContPics, ServerActions::NajviacZnakovUvodu,
              ServerActions::PovedzKolkoMozem, ServerActions::PosliMiJazyky, ServerActions::OverMojuRubriku})
            exchange(ServerProtocol::listRequest(action), server.reply(ServerActions::replyTag(action), "", "", true));
        FormData online = ServerProtocol::listRequest(ServerActions::ZiskajClanky, "sk");
        online.set("no", qint64(0));
        // The payload of the ZiskajClanky reply is read back unchanged from the last finished
        // result.
        exchange(online, server.reply("in_get_ziskajclanky", "", "rec___'''=-''''-='''___1", true));
        QCOMPARE(ServerReply::parse(resultOf(done)).payload, QString("rec___'''=-''''-='''___1"));
        FormData download = ServerProtocol::transferRequest(ServerActions::StiahniCelyClanok);
        download.set("idclanku", qint64(12));
        exchange(download, server.reply("in_get_stiahnicelyclanok", "", "", true));

        // A ticket, then a delete that carries its pair.
        const QString key = ServiceValues::current().deleteKey;
        FormData ticket;
        const QString proofName =
            QString::fromLatin1(QCryptographicHash::hash((kLogin + kHeslo).toUtf8(), QCryptographicHash::Sha1).toHex());
        ticket.set("dkwo7e", kLogin);
        ticket.set("cmd3ow", kHeslo);
        ticket.set("nwk4djd", key);
        ticket.set(proofName,
                   QString::fromLatin1(
                       QCryptographicHash::hash((kLogin + kHeslo + key).toUtf8(), QCryptographicHash::Sha1).toHex()));
        // The issued ticket is 61 characters long: "T", fifty x's and ten digits.
        const QString issued = "T" + QString(50, 'x') + "0123456789";
        exchange(ticket, server.reply(ServiceValues::current().ticketTag, "", issued, true));
        TicketPair pair;
        pair.name1 = md5hex(kLogin + kHeslo);
        pair.value1 = issued;
        pair.name2 = md5hex(key + kLogin);
        // value2 joins the ticket's last 40 characters, the delete key, the SHA-1 of the password
        // and the MD5 of the login, in that order.
        pair.value2 = issued.right(40) + key
                      + QString::fromLatin1(QCryptographicHash::hash(kHeslo.toUtf8(), QCryptographicHash::Sha1).toHex())
                      + md5hex(kLogin);
        FormData del = ServerProtocol::transferRequest(ServerActions::ZmazClanok, pair);
        del.set("cislo", qint64(5));
        del.set("pocetobrazkov", qint64(2));
        del.set("pocetpriloh", qint64(0));
        exchange(del, server.reply("in_get_zmazclanok", "", "DELETED", true));
        QVERIFY2(server.violations().isEmpty(), qPrintable(server.violations().join('\n')));
        // Ten posts are expected: six list requests, ZiskajClanky, the download, the ticket and
        // the delete.
        QCOMPARE(server.endpointPosts().size(), 10);

        // What the catalogue catches.
        FormData wrongOrder;
        // Setting heslo before meno reverses the builders' order, and the server reports it as
        // "fields heslo,meno".
        wrongOrder.set("heslo", kHeslo);
        wrongOrder.set("meno", kLogin);
        wrongOrder.set("fullname", QString::fromUtf8("Ján Autor"));
        wrongOrder.set("jazyk", "");
        wrongOrder.set("akcia", ServerActions::PosliMiJazyky);
        exchange(wrongOrder, server.reply("in_get_poslimijazyky", "", "sk", true));
        FormData badPair =
            ServerProtocol::transferRequest(ServerActions::PosliNovyClanok, TicketPair{"a", "b", "c", "d"});
        exchange(badPair, server.reply("in_get_poslinovyclanok", "", "OK", true));
        FormData wrongLanguage = ServerProtocol::listRequest(ServerActions::ZiskajClanky, "en");
        // "no" must be a number and jazyk must match the server's selected language "sk", so each
        // of these fields draws a violation.
        wrongLanguage.set("no", "x");
        exchange(wrongLanguage, server.reply("in_get_ziskajclanky", "", "", true));
        const QString all = server.violations().join('\n');
        QVERIFY2(all.contains("fields heslo,meno"), qPrintable(all));
        QVERIFY2(all.contains("ticket"), qPrintable(all));
        QVERIFY2(all.contains("jazyk is 'en'"), qPrintable(all));
        QVERIFY2(all.contains("no is 'x'"), qPrintable(all));
    }

    void postUsesCurrentProxyAndVendorAddress()
    {
        useVendorDomain("127.0.0.1");
        FakeWebContentServer server;
        QVERIFY(server.listen());
        server.setHandler([&](const WebRequest &) -> std::optional<WebReply> { return WebReply::page("x"); });
        HttpClient client;
        QSignalSpy done(&client, &HttpClient::finished);
        m_app->xs_adresa = server.endpointUrl().toString();

        // Blanks around the proxy address are ignored, so this post goes through the proxy at the
        // fake server's own port.
        m_app->xs_proxyaddress = " 127.0.0.1 ";
        m_app->xs_proxyport = server.port();
        QVERIFY(ServerProtocol::post(client, FormData()));
        QVERIFY(done.wait(5000));
        QVERIFY(server.requests().last().viaProxy);

        m_app->xs_proxyaddress = ""; // removed by the user
        QVERIFY(ServerProtocol::post(client, FormData()));
        QVERIFY(done.wait(5000));
        QVERIFY(!server.requests().last().viaProxy);

        m_app->xs_proxyaddress = "127.0.0.1";
        // A port of 0 counts as no proxy.
        m_app->xs_proxyport = 0;
        QVERIFY(ServerProtocol::post(client, FormData()));
        QVERIFY(done.wait(5000));
        QVERIFY(!server.requests().last().viaProxy);
        QCOMPARE(server.requests().size(), 3);

        // A foreign address gets nothing.
        useVendorDomain("vorna.example");
        // With a domain that does not match the endpoint, post refuses at once, fills in the error
        // and leaves the client idle.
        QString error;
        QVERIFY(!ServerProtocol::post(client, FormData(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!client.busy());
        // A non-HTTP scheme is refused, and so is an empty address.
        m_app->xs_adresa = "ftp://127.0.0.1/x";
        QVERIFY(!ServerProtocol::post(client, FormData()));
        m_app->xs_adresa.clear();
        QVERIFY(!ServerProtocol::post(client, FormData()));
        // One more post that may go: the server sees it as the fourth request,
        // so none of the refused ones reached it.
        useVendorDomain("127.0.0.1");
        m_app->xs_adresa = server.endpointUrl().toString();
        QVERIFY(ServerProtocol::post(client, FormData()));
        QVERIFY(done.wait(5000));
        QCOMPARE(server.requests().size(), 4);
        m_app->xs_adresa.clear();
        m_app->xs_proxyaddress.clear();
    }

private:
    static QByteArray resultOf(QSignalSpy &spy)
    {
        // Reads the body of the last HttpResult emitted by finished, or returns empty if nothing
        // was emitted.
        return spy.isEmpty() ? QByteArray() : spy.last().at(0).value<HttpResult>().body;
    }
};

QTEST_MAIN(TestServerProtocol)
#include "tst_serverprotocol.moc"
