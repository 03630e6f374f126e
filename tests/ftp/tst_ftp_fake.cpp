// The upload client against an in-process server, for replies a real server will not give.
#include "dialogs.h"
#include "fakeftpserver.h"
#include "ftptexts.h"
#include "recordingstatuswindow.h"
#include "scriptedresponder.h"
#include "sendqueue.h"
#include "socket_command.h"
#include "socket_data.h"
#include "trustedca.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPlainTextEdit>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

using namespace std::chrono_literals;

class TestFtpFake : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void storePreliminaryReplies_data();
    void storePreliminaryReplies();
    void splitReplies_data();
    void splitReplies();
    void protRefused();
    void pbszRefused();
    void chmodAnswers_data();
    void chmodAnswers();
    void storeRefused_data();
    void storeRefused();
    void dataClosedMidFile();
    void dataConnectionRefused();
    void replyWithoutCode();
    void refusedJobs_data();
    void refusedJobs();
    void passwordMasking_data();
    void passwordMasking();
    void serverRepeatsPassword();
    void pacedPieces();
    void windowClosesDuringJob();
    void existingFolderAndUnnamedFile();
    void nestedFoldersAndForeignPassiveHost();
    void certificateNotForThisHost_data();
    void certificateNotForThisHost();
    void replyDeadlineCountsFromTheCommand();
    void timeoutNamesTheTimeoutInForce_data();
    void timeoutNamesTheTimeoutInForce();
    void endlessMultiLineReply_data();
    void endlessMultiLineReply();
    void activeDataConnectionNeverComes_data();
    void activeDataConnectionNeverComes();
    void uploadKeepsTheRateFloor_data();
    void uploadKeepsTheRateFloor();
    void oversizedListing();
    void longListingKeepsItsTailInTheTranscript();
    void transcriptFieldIsAppended();
    void quitAnswers_data();
    void quitAnswers();
    void downloadBounds_data();
    void downloadBounds();
    void cancelDownload();
    void activeModeTurnsAwayStrangers_data();
    void activeModeTurnsAwayStrangers();
    void unannouncedDownloadIsCapped();
    void slowDownloadIsEnded_data();
    void slowDownloadIsEnded();
    void walkBounds_data();
    void walkBounds();
    void lineBreakInListedName();
    void refusedOperationIsNamed_data();
    void refusedOperationIsNamed();
    void serversThatWillNotRenameOver_data();
    void serversThatWillNotRenameOver();
    void progressCountsWhatTheServerTook();
    void unsentFilesSayWhatTheSiteKeeps_data();
    void unsentFilesSayWhatTheSiteKeeps();
    void replaceRoadKeepsAWholeCopy_data();
    void replaceRoadKeepsAWholeCopy();
    void serverGoneDuringTheTemporaryStor_data();
    void serverGoneDuringTheTemporaryStor();
    void sizeWithoutUsableAnswer_data();
    void sizeWithoutUsableAnswer();

private:
    FtpUploadJob job(FakeFtpServer &server, bool tls);
    QString file(const QString &name, int bytes);

    QList<QSslCertificate> m_ca;
    QSslCertificate m_cert;
    QSslKey m_key;
    QSslCertificate m_otherCert; // from the trusted authority, for another host
    QSslKey m_otherKey;
    QTemporaryDir m_dir;
    QTemporaryDir m_appFolder;
    RecordingStatusWindow m_window;
    // The client never shows a box: every test fails when one was shown.
    std::unique_ptr<Dialogs::ScriptedResponder> m_dialogs;
};

static bool loadPair(const QString &folder, const QString &name, QSslCertificate &cert, QSslKey &key)
{
    const auto certs = QSslCertificate::fromPath(folder + QLatin1Char('/') + name + QStringLiteral(".pem"));
    QFile k(folder + QLatin1Char('/') + name + QStringLiteral(".key"));
    if (certs.isEmpty() || !k.open(QIODevice::ReadOnly))
        return false;
    cert = certs.first();
    key = QSslKey(&k, QSsl::Ec);
    return !key.isNull();
}

void TestFtpFake::initTestCase()
{
    // the fake server's own certificate authority, made by the test fixture
    const QString folder = qEnvironmentVariable("VORNA_FTP_TEST_CA");
    QVERIFY2(!folder.isEmpty() && QFile::exists(folder + QStringLiteral("/ca.pem")),
             "the test certificate authority fixture must have run (run the tests through ctest)");
    m_ca = QSslCertificate::fromPath(folder + QStringLiteral("/ca.pem"));
    QVERIFY(!m_ca.isEmpty());
    // trusted as a user trusts a private authority: named in service.ini
    QVERIFY(m_appFolder.isValid());
    QVERIFY(useAppFolderTrusting(m_appFolder.path(), folder + QStringLiteral("/ca.pem")));
    QVERIFY(loadPair(folder, QStringLiteral("server"), m_cert, m_key));
    QVERIFY(loadPair(folder, QStringLiteral("other"), m_otherCert, m_otherKey));
}

void TestFtpFake::init()
{
    m_dialogs = std::make_unique<Dialogs::ScriptedResponder>();
}

void TestFtpFake::cleanup()
{
    QVERIFY2(m_dialogs->shown.isEmpty(), qPrintable(m_dialogs->texts().join(QLatin1Char('\n'))));
    m_dialogs.reset();
}

QString TestFtpFake::file(const QString &name, int bytes)
{
    const QString path = m_dir.path() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write");
    QByteArray data(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        data[i] = char(i * 7 + 3);
    f.write(data);
    return path;
}

FtpUploadJob TestFtpFake::job(FakeFtpServer &server, bool tls)
{
    if (tls)
        server.setTls(m_cert, m_key);
    m_window.statusTexts.clear();
    m_window.byteLines.clear();
    m_window.progressSteps = m_window.allSent = m_window.stopped = 0;
    m_window.copiesLeft.clear();
    FtpUploadJob j;
    j.cs_adresa = QStringLiteral("127.0.0.1");
    j.cs_port = server.port();
    j.cs_user = QStringLiteral("web");
    j.cs_password = QStringLiteral("s3cret");
    j.cs_directory = QStringLiteral("web/galeria/");
    j.cs_tls = tls;
    j.v_localfiles = {file(QStringLiteral("upic.jpg"), 1000), file(QStringLiteral("PIC1.jpg"), 3000)};
    j.sel_clanok_remno = 12;
    j.statusokno = &m_window;
    return j;
}

// The fake server answers at once; the client's pacing is not under test here.
static void quick(socket_command &client)
{
    client.setUploadPieceInterval(1ms);
}

// Runs the client's job to its end; the failure message comes back in *message.
static bool runToEnd(socket_command &client, QString *message = nullptr, int ms = 20000)
{
    QSignalSpy spy(&client, &socket_command::finished);
    const bool ended = client.outcome() != socket_command::Outcome::Running || spy.wait(ms);
    if (message)
        *message = client.errorMessage();
    return ended;
}

static QTimer *deadline(socket_command &client)
{
    return client.findChild<QTimer *>(QStringLiteral("replyDeadline"));
}

// Fires a timer as its time-out would.
static void fire(QTimer *timer)
{
    QVERIFY(timer && timer->isActive());
    timer->stop();
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

static const QStringList kRemotes = {QStringLiteral("articles/uphotos/upic12.jpg"),
                                     QStringLiteral("articles/photos/pic12_0.jpg")};
static const QStringList kStored = {QStringLiteral("web/galeria/articles/uphotos/upic12.jpg"),
                                    QStringLiteral("web/galeria/articles/photos/pic12_0.jpg")};

void TestFtpFake::storePreliminaryReplies_data()
{
    QTest::addColumn<QByteArray>("stor");
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("150 / 226") << QByteArray("150 Ok to send data.\r\n") << QByteArray("226 Transfer complete.\r\n");
    QTest::newRow("125 / 250") << QByteArray("125 Data connection already open; transfer starting.\r\n")
                               << QByteArray("250 Requested file action okay, completed.\r\n");
}

void TestFtpFake::storePreliminaryReplies()
{
    QFETCH(QByteArray, stor);
    QFETCH(QByteArray, end);
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("STOR", stor);
    server.setReply("STOR-END", end);
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, true)));
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent, qPrintable(client.errorMessage()));
    QCOMPARE(m_window.allSent, 1);
    QCOMPARE(server.stored().size(), 2);
    QCOMPARE(server.stored().value(kStored.at(0)).size(), 1000);
    QCOMPARE(server.stored().value(kStored.at(1)).size(), 3000);
    // the listing and both files went over protected data connections
    QCOMPARE(server.encryptedDataConnections(), 3);
}

void TestFtpFake::splitReplies_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QByteArray>("eol");
    // every way of splitting is the reply reader's own test; these run the whole exchange on top of it
    QTest::newRow("plain, 1-byte pieces") << false << 1 << QByteArray();
    QTest::newRow("TLS, bare CR") << true << 0 << QByteArray("\r");
    QTest::newRow("TLS, bare LF, 3-byte pieces") << true << 3 << QByteArray("\n");
}

static QStringList expectedCommands(bool tls)
{
    QStringList c;
    if (tls)
        c << QStringLiteral("AUTH TLS");
    c << QStringLiteral("USER web") << QStringLiteral("PASS s3cret");
    if (tls)
        c << QStringLiteral("PBSZ 0") << QStringLiteral("PROT P");
    c << QStringLiteral("PWD") << QStringLiteral("FEAT") << QStringLiteral("HELP SITE") << QStringLiteral("SYST")
      << QStringLiteral("PASV") << QStringLiteral("LIST") << QStringLiteral("PWD");
    // each file stored aside, its mode set, and renamed over its remote name
    for (const QString &remote : kStored) {
        const QString temp = socket_command::temporaryName(remote);
        c << QStringLiteral("TYPE I") << QStringLiteral("PASV") << QStringLiteral("STOR ") + temp
          << QStringLiteral("SITE CHMOD 644 ") + temp << QStringLiteral("RNFR ") + temp
          << QStringLiteral("RNTO ") + remote;
    }
    c << QStringLiteral("QUIT");
    return c;
}

void TestFtpFake::splitReplies()
{
    QFETCH(bool, tls);
    QFETCH(int, piece);
    QFETCH(QByteArray, eol);
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setSplitWrites(piece);
    server.setLineEnds(eol);
    // a multi-line greeting too, which must count as one reply
    server.setGreeting("220-Welcome\r\n220-to the\r\n220 fake server\r\n");
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, tls)));
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent,
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.commandsSent().join(QLatin1Char('|'))));
    QCOMPARE(server.commands(), expectedCommands(tls));
    QCOMPARE(server.stored().size(), 2);
    QCOMPARE(m_window.allSent, 1);
}

void TestFtpFake::protRefused()
{
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("PROT", "534 Request denied for policy reasons.\r\n");
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, true)));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(m_window.allSent, 0);
    QVERIFY(!client.errorMessage().isEmpty());
    QVERIFY(client.errorMessage().contains(QStringLiteral("refuses protected data connections")));
    QVERIFY(client.errorMessage().contains(QStringLiteral("534")));
    QVERIFY(server.stored().isEmpty());
    for (const QString &c : server.commands())
        QVERIFY2(!c.startsWith(QStringLiteral("PASV")) && !c.startsWith(QStringLiteral("STOR")), qPrintable(c));
}

void TestFtpFake::pbszRefused()
{
    // PROT P follows whatever PBSZ gets; its 200 still decides
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("PBSZ", "500 Unknown command.\r\n");
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, true)));
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent, qPrintable(client.errorMessage()));
    const QStringList c = server.commands();
    QCOMPARE(c.indexOf(QStringLiteral("PROT P")), c.indexOf(QStringLiteral("PBSZ 0")) + 1);
    QCOMPARE(server.encryptedDataConnections(), 3);
    QCOMPARE(server.stored().size(), 2);
}

void TestFtpFake::chmodAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("allSent");
    QTest::newRow("200") << QByteArray("200 SITE CHMOD command ok.\r\n") << true;
    QTest::newRow("250") << QByteArray("250 Done.\r\n") << true;
    QTest::newRow("500") << QByteArray("500 Unknown SITE command.\r\n") << true;
    QTest::newRow("502") << QByteArray("502 Not implemented.\r\n") << true;
    QTest::newRow("504") << QByteArray("504 Not implemented for that parameter.\r\n") << true;
    QTest::newRow("550") << QByteArray("550 Permission denied.\r\n") << true;
    QTest::newRow("530") << QByteArray("530 Not logged in.\r\n") << false;
    QTest::newRow("451") << QByteArray("451 Local error.\r\n") << false;
}

void TestFtpFake::chmodAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, allSent);
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("SITE", answer);
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, false)));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome() == socket_command::Outcome::AllSent, allSent);
    QCOMPARE(m_window.allSent, allSent ? 1 : 0);
    const bool unset = !answer.startsWith('2') && allSent;
    QCOMPARE(client.cs_transcript().contains(QStringLiteral("was stored but its mode was not set")), unset);
    // the end of the job says which files kept their old mode
    const QStringList oldMode = unset ? kRemotes : QStringList();
    QCOMPARE(client.filesWithOldMode(), oldMode);
    if (unset) {
        QCOMPARE(client.errorMessage(), QStringLiteral("Every file was sent, but the server did not set the mode of "
                                                       "these files, which keep their old mode: ")
                                            + kRemotes.join(QStringLiteral(", ")));
    } else {
        QCOMPARE(client.errorMessage().isEmpty(), allSent);
    }
    if (allSent)
        QCOMPARE(server.stored().size(), 2);
}

void TestFtpFake::storeRefused_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("553 to STOR") << QByteArray("STOR") << QByteArray("553 Could not create file.\r\n");
    QTest::newRow("451 after the data") << QByteArray("STOR-END")
                                        << QByteArray("451 Failure writing to local file.\r\n");
    QTest::newRow("425 to PASV") << QByteArray("PASV") << QByteArray("425 Cannot open data connection.\r\n");
}

void TestFtpFake::storeRefused()
{
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, answer);
    FakeFtpServer server;
    QVERIFY(server.listen());
    socket_command client;
    quick(client);
    FtpUploadJob j = job(server, false);
    server.setReply(verb, answer);
    if (verb == "PASV") // the listing's PASV fails first: the job ends there
        j.v_localfiles.removeLast();
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(m_window.allSent, 0);
    QCOMPARE(m_window.stopped, 1);
    QVERIFY(!client.errorMessage().isEmpty());
    const QString text = client.errorMessage();
    QVERIFY2(text.contains(QString::fromLatin1(answer.left(3))), qPrintable(text));
    if (verb != "PASV")
        QVERIFY2(text.contains(QStringLiteral("upic.jpg")), qPrintable(text));
    for (const QString &c : server.commands())
        QVERIFY2(!c.startsWith(QStringLiteral("SITE")), qPrintable(c));
}

void TestFtpFake::dataClosedMidFile()
{
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setCloseDataAfter(3000);
    socket_command client;
    quick(client);
    FtpUploadJob j = job(server, true);
    j.v_localfiles = {file(QStringLiteral("articlefiles.zip"), 9000)};
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(m_window.allSent, 0);
    QVERIFY(!client.errorMessage().isEmpty());
    QVERIFY2(client.errorMessage().contains(QStringLiteral("articlefiles.zip")), qPrintable(client.errorMessage()));
}

void TestFtpFake::dataConnectionRefused()
{
    // the passive port names a port where nobody listens
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    probe.close();
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("PASV", "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(closed / 256) + ','
                                + QByteArray::number(closed % 256) + ").\r\n");
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, false)));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(m_window.allSent, 0);
    QVERIFY(!client.errorMessage().isEmpty());
    const QString expected = QStringLiteral("socket_data - connection closed - error id: ")
                             + QString::number(int(QAbstractSocket::ConnectionRefusedError));
    QVERIFY2(client.errorMessage().startsWith(expected), qPrintable(client.errorMessage()));
    QVERIFY(server.stored().isEmpty());
}

void TestFtpFake::replyWithoutCode()
{
    // A reply line without a code is no answer: neither TLS nor the login moves on.
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("AUTH", "Proceed with negotiation.\r\n");
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, true)));
    QTRY_VERIFY_WITH_TIMEOUT(client.cs_transcript().contains(QStringLiteral("error : Proceed with negotiation.")),
                             10000);
    QCOMPARE(client.state(), socket_command::State::AuthTls);
    QCOMPARE(client.v_status(), QStringLiteral("a_con_needUSER"));
    fire(deadline(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(server.commands(), QStringList{QStringLiteral("AUTH TLS")});
}

void TestFtpFake::refusedJobs_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("message");
    QTest::newRow("user with CR LF") << "user"
                                     << "web\r\nDELE index.html" << true;
    QTest::newRow("password with LF") << "password"
                                      << "pw\nx" << true;
    QTest::newRow("folder with NUL") << "directory" << QString(QStringLiteral("web/")) + QChar(0) << true;
    QTest::newRow("folder entry with LF") << "folder"
                                          << "bad\nname" << true;
    QTest::newRow("online number 0") << "number"
                                     << "0" << true;
    QTest::newRow("online number -1") << "number"
                                      << "-1" << true;
    QTest::newRow("empty queue") << "queue"
                                 << "" << false;
}

void TestFtpFake::refusedJobs()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, message);
    FakeFtpServer server;
    QVERIFY(server.listen());
    FtpUploadJob j = job(server, false);
    if (field == QLatin1String("user"))
        j.cs_user = value;
    else if (field == QLatin1String("password"))
        j.cs_password = value;
    else if (field == QLatin1String("directory"))
        j.cs_directory = value;
    else if (field == QLatin1String("number"))
        j.sel_clanok_remno = value.toLongLong();
    else if (field == QLatin1String("queue"))
        j.v_localfiles.clear();
    else if (field == QLatin1String("folder")) {
        const QString folder = m_dir.path() + QLatin1Char('/') + value;
        QVERIFY(QDir().mkpath(folder));
        j.v_localfiles << folder;
    }
    socket_command client;
    quick(client);
    QSignalSpy ended(&client, &socket_command::finished);
    QVERIFY(!client.start(j));
    // a refused job ends at once, with its message, and never connects
    QCOMPARE(ended.size(), message ? 1 : 0);
    QCOMPARE(client.errorMessage().isEmpty(), !message);
    QCOMPARE(client.state(), socket_command::State::Idle);
    QVERIFY(!deadline(client)->isActive());
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(m_window.allSent, 0);
}

void TestFtpFake::passwordMasking_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");
    QTest::newRow("password") << "s3cret"
                              << "PASS *******";
    QTest::newRow("empty") << ""
                           << "PASS ";
}

void TestFtpFake::passwordMasking()
{
    QFETCH(QString, password);
    QFETCH(QString, shown);
    FakeFtpServer server;
    QVERIFY(server.listen());
    QPlainTextEdit field;
    FtpUploadJob j = job(server, false);
    j.cs_password = password;
    j.v_ts_editfield = &field;
    socket_command client;
    quick(client);
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::AllSent);
    QVERIFY(client.commandsSent().contains(shown));
    QVERIFY(client.cs_transcript().contains(QStringLiteral("Comm: ") + shown + QLatin1Char('\n')));
    // the server saw the real password
    QVERIFY(server.commands().contains(QStringLiteral("PASS ") + password));
    QVERIFY(field.toPlainText().contains(QStringLiteral("Comm: USER web")));
    // "Connected to" once without TLS, and the multi-line FEAT reply transcribed whole
    QCOMPARE(client.cs_transcript().count(QStringLiteral("Connected to 127.0.0.1")), 1);
    QVERIFY(client.cs_transcript().contains(QStringLiteral("211-Features:\r\n EPRT")));
    // the listing went to the transcript and was parsed
    QVERIFY(client.cs_transcript().contains(QStringLiteral("Jan  5 09:15 articles")));
    QCOMPARE(client.v_act_file_list().size(), 1);
}

void TestFtpFake::serverRepeatsPassword()
{
    // a server that repeats the password in its answer: it shows neither in the transcript nor in the message
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("PASS", "530 Login incorrect: PASS s3cret\r\n");
    QPlainTextEdit field;
    FtpUploadJob j = job(server, false);
    j.v_ts_editfield = &field;
    socket_command client;
    quick(client);
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QVERIFY(!client.errorMessage().isEmpty());
    QVERIFY2(client.errorMessage().contains(QStringLiteral("530 Login incorrect: PASS *******")),
             qPrintable(client.errorMessage()));
    for (const QString &shown : {client.errorMessage(), client.cs_transcript(), field.toPlainText(),
                                 client.errorMessage(), m_window.stopMessage})
        QVERIFY2(!shown.contains(QStringLiteral("s3cret")), qPrintable(shown));
    QVERIFY(client.cs_transcript().contains(QStringLiteral("530 Login incorrect: PASS *******")));
}

// A status window that notes when each piece of an upload had left.
class TimingStatusWindow : public RecordingStatusWindow
{
public:
    QElapsedTimer clock;
    QList<qint64> pieceTimes;
    void ftpByteCount(qint64 sent, qint64 total) override
    {
        RecordingStatusWindow::ftpByteCount(sent, total);
        pieceTimes << clock.elapsed();
    }
};

void TestFtpFake::pacedPieces()
{
    // the design's pacing, at its real interval: 100 ms after each completely sent piece
    FakeFtpServer server;
    QVERIFY(server.listen());
    socket_command client;
    TimingStatusWindow timing;
    FtpUploadJob j = job(server, false);
    j.statusokno = &timing;
    j.v_localfiles = {file(QStringLiteral("articlefiles1.pdf"), 5000), file(QStringLiteral("articlefiles2.pdf"), 0)};
    timing.clock.start();
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::AllSent);
    // one piece in flight at a time: 2048, 2048 and 904 bytes
    QCOMPARE(timing.byteLines, (QStringList{QStringLiteral("2048 B / 5000 B"), QStringLiteral("4096 B / 5000 B"),
                                            QStringLiteral("5000 B / 5000 B")}));
    // A piece never leaves sooner than the interval after the one before it.
    QCOMPARE(timing.pieceTimes.size(), 3);
    for (int i = 1; i < timing.pieceTimes.size(); ++i)
        QVERIFY2(timing.pieceTimes[i] - timing.pieceTimes[i - 1] >= 99,
                 qPrintable(QStringLiteral("%1 ms").arg(timing.pieceTimes[i] - timing.pieceTimes[i - 1])));
    QCOMPARE(server.stored().value(QStringLiteral("web/galeria/articles/files/articlefiles_12_1.pdf")).size(), 5000);
    // the empty file is stored empty
    QVERIFY(server.stored().contains(QStringLiteral("web/galeria/articles/files/articlefiles_12_2.pdf")));
    QVERIFY(server.stored().value(QStringLiteral("web/galeria/articles/files/articlefiles_12_2.pdf")).isEmpty());
}

// A status window that runs an action once, on the first status line.
class ActingStatusWindow : public RecordingStatusWindow
{
public:
    std::function<void()> onFirstStatus;
    void ftpStatusText(const QString &text) override
    {
        RecordingStatusWindow::ftpStatusText(text);
        if (onFirstStatus)
            std::exchange(onFirstStatus, {})();
    }
};

void TestFtpFake::windowClosesDuringJob()
{
    // the window closes while the first file is on its way: the client holds
    // it through a guarded pointer and goes on alone
    FakeFtpServer server;
    QVERIFY(server.listen());
    QPointer<ActingStatusWindow> window = new ActingStatusWindow;
    window->onFirstStatus = [&] { window->deleteLater(); };
    socket_command client;
    quick(client);
    FtpUploadJob j = job(server, false);
    j.statusokno = window.data();
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::AllSent);
    QVERIFY(window.isNull());
    QCOMPARE(server.stored().size(), 2);

    // the owner aborting the client stops everything without a word
    FakeFtpServer server2;
    QVERIFY(server2.listen());
    ActingStatusWindow window2;
    socket_command client2;
    quick(client2);
    QSignalSpy ended(&client2, &socket_command::finished);
    window2.onFirstStatus = [&] { QTimer::singleShot(0, &client2, [&] { client2.abort(); }); };
    FtpUploadJob j2 = job(server2, false);
    j2.statusokno = &window2;
    QVERIFY(client2.start(j2));
    QVERIFY(ended.wait(10000));
    QCOMPARE(client2.outcome(), socket_command::Outcome::Aborted);
    QCOMPARE(client2.state(), socket_command::State::Idle);
    // nothing is left running: no time-out, no pacing; the server sees the connection go
    QVERIFY(!deadline(client2)->isActive());
    for (const upload_timer *t : client2.findChildren<upload_timer *>())
        QVERIFY(!t->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(server2.controlClosed(), 10000);
    QCOMPARE(window2.allSent, 0);
    QCOMPARE(window2.stopped, 0);
    QVERIFY(server2.stored().size() < 2);
}

void TestFtpFake::existingFolderAndUnnamedFile()
{
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("CWD", "250 Directory successfully changed.\r\n");
    const QString extra = m_dir.path() + QStringLiteral("/extra");
    QVERIFY(QDir().mkpath(extra));
    QFile::copy(file(QStringLiteral("PIC1.jpg"), 1200), extra + QStringLiteral("/PIC1.jpg"));
    QPlainTextEdit field;
    socket_command client;
    quick(client);
    FtpUploadJob j = job(server, false);
    j.v_ts_editfield = &field;
    j.v_localfiles = {extra, file(QStringLiteral("notes.txt"), 10), file(QStringLiteral("upic.png"), 10)};
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent, qPrintable(client.errorMessage()));
    const QStringList c = server.commands();
    // the folder exists: back to the login folder, no MKD, and on with the next entry
    const int cwd = c.indexOf(QStringLiteral("CWD web/galeria/extra"));
    QVERIFY(cwd >= 0);
    QCOMPARE(c.value(cwd + 1), QStringLiteral("CWD /home/web"));
    for (const QString &cmd : c)
        QVERIFY2(!cmd.startsWith(QStringLiteral("MKD")) && !cmd.contains(QStringLiteral("notes")), qPrintable(cmd));
    QCOMPARE(server.stored().keys().size(), 2);
    QVERIFY(server.stored().contains(QStringLiteral("web/galeria/articles/photos/pic12_0.jpg")));
    QVERIFY(server.stored().contains(QStringLiteral("web/galeria/articles/uphotos/upic12.png")));
    // the file without a remote name is left out, with a transcript line
    QVERIFY(client.cs_transcript().contains(QStringLiteral("notes.txt has no remote name")));
}

void TestFtpFake::nestedFoldersAndForeignPassiveHost()
{
    // F holds G, which holds H, which holds PIC1.jpg: the folders are made
    // outside in, then the picture goes under its own remote name; every data
    // connection goes to the control host, whatever host the 227 names.
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setPassiveHost("10,9,8,7");
    const QString h = m_dir.path() + QStringLiteral("/F/G/H");
    QVERIFY(QDir().mkpath(h));
    QFile::copy(file(QStringLiteral("PIC1.jpg"), 700), h + QStringLiteral("/PIC1.jpg"));
    socket_command client;
    quick(client);
    FtpUploadJob j = job(server, true);
    j.v_localfiles = {m_dir.path() + QStringLiteral("/F")};
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent, qPrintable(client.errorMessage()));
    QStringList folders;
    for (const QString &c : server.commands()) {
        if (c.startsWith(QStringLiteral("CWD")) || c.startsWith(QStringLiteral("MKD"))
            || c.startsWith(QStringLiteral("RNTO")))
            folders << c;
    }
    QCOMPARE(folders, (QStringList{QStringLiteral("CWD web/galeria/F"), QStringLiteral("MKD web/galeria/F"),
                                   QStringLiteral("CWD web/galeria/F/G"), QStringLiteral("MKD web/galeria/F/G"),
                                   QStringLiteral("CWD web/galeria/F/G/H"), QStringLiteral("MKD web/galeria/F/G/H"),
                                   QStringLiteral("RNTO web/galeria/articles/photos/pic12_0.jpg")}));
    QCOMPARE(server.stored().value(QStringLiteral("web/galeria/articles/photos/pic12_0.jpg")).size(), 700);
    QCOMPARE(server.encryptedDataConnections(), 2);
    // no status and no progress step for a folder
    QCOMPARE(m_window.statusTexts, QStringList{QStringLiteral("Uploading picture PIC1.jpg")});
    QCOMPARE(m_window.progressSteps, 1);
}

void TestFtpFake::certificateNotForThisHost_data()
{
    QTest::addColumn<bool>("onData");
    QTest::newRow("control connection") << false;
    QTest::newRow("data connection") << true;
}

void TestFtpFake::certificateNotForThisHost()
{
    // a certificate from the trusted authority that does not name 127.0.0.1
    QFETCH(bool, onData);
    FakeFtpServer server;
    QVERIFY(server.listen());
    socket_command client;
    quick(client);
    FtpUploadJob j = job(server, true);
    if (onData)
        server.setDataCertificate(m_otherCert, m_otherKey);
    else
        server.setTls(m_otherCert, m_otherKey);
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(m_window.allSent, 0);
    QVERIFY(!client.errorMessage().isEmpty());
    const QString text = client.errorMessage();
    QVERIFY2(text.contains(QStringLiteral("certificate")) && text.contains(QStringLiteral("host name")),
             qPrintable(text));
    QVERIFY(server.stored().isEmpty());
    QCOMPARE(server.commands().contains(QStringLiteral("USER web")), onData);
}

void TestFtpFake::replyDeadlineCountsFromTheCommand()
{
    // A greeting that trickles in a line a millisecond and never ends: its
    // bytes do not extend the time the greeting may take.
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setGreeting("220-Welcome\r\n");
    server.setTrickle(" still coming\r\n");
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, false)));
    QTimer *timer = deadline(client);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 60000);
    // Measured from a moment when the greeting is already trickling, so a
    // slow connect on a busy machine does not count.
    QTRY_VERIFY_WITH_TIMEOUT(server.trickledLines() >= 2, 10000);
    const int before = timer->remainingTime();
    QElapsedTimer clock;
    clock.start();
    const int linesBefore = server.trickledLines();
    QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= 100 && server.trickledLines() >= linesBefore + 20, 10000);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(
        timer->remainingTime() <= before - elapsed + 20,
        qPrintable(
            QStringLiteral("%1 ms left after %2 ms, %3 before").arg(timer->remainingTime()).arg(elapsed).arg(before)));
    QCOMPARE(client.state(), socket_command::State::Greeting);
    fire(timer);
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(client.errorMessage(), QStringLiteral("The FTP server did not answer within 60 seconds."));
}

void TestFtpFake::timeoutNamesTheTimeoutInForce_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("message");
    QTest::newRow("60 s") << 60000 << "The FTP server did not answer within 60 seconds.";
    QTest::newRow("45 s") << 45000 << "The FTP server did not answer within 45 seconds.";
    QTest::newRow("1.5 s") << 1500 << "The FTP server did not answer within 1.5 seconds.";
}

void TestFtpFake::timeoutNamesTheTimeoutInForce()
{
    QFETCH(int, ms);
    QFETCH(QString, message);
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("STOR", QByteArray()); // never answers
    socket_command client;
    quick(client);
    client.setReplyTimeout(ms);
    QVERIFY(client.start(job(server, false)));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), socket_command::State::StorReply, 10000);
    QTimer *timer = deadline(client);
    QCOMPARE(timer->interval(), ms);
    QSignalSpy finished(&client, &socket_command::finished);
    fire(timer);
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    // reported once the server has answered the DELE of the temporary copy (which it does not confirm)
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    const QString end =
        message + QLatin1Char('\n') + FtpTexts::temporary_maybe_left(socket_command::temporaryName(kStored.at(0)));
    QCOMPARE(client.errorMessage(), end);
    QCOMPARE(m_window.allSent, 0);
    QCOMPARE(m_window.stopMessage, end);
}

void TestFtpFake::endlessMultiLineReply_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QString>("message");
    QByteArray multi = "220-Welcome\r\n";
    while (multi.size() < 80 * 1024)
        multi += " and on and on\r\n";
    QTest::newRow("multi-line reply past 64 KiB")
        << multi << "The FTP server sent a multi-line reply longer than 64 KB; the connection was ended.";
    QTest::newRow("line past 64 KiB") << "220 Welcome" + QByteArray(80 * 1024, '!')
                                      << "The FTP server sent a line longer than 64 KB; the connection was ended.";
}

void TestFtpFake::endlessMultiLineReply()
{
    // a reply past the reader's caps ends the job, and the message names the cap
    QFETCH(QByteArray, greeting);
    QFETCH(QString, message);
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setGreeting(greeting);
    socket_command client;
    quick(client);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client.start(job(server, false)));
    QVERIFY(runToEnd(client, nullptr, 10000));
    qInfo("%s: ended after %lld ms", QTest::currentDataTag(), clock.elapsed());
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(client.errorMessage(), message);
    QVERIFY(server.commands().isEmpty());
}

void TestFtpFake::activeDataConnectionNeverComes_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<socket_command::State>("state");
    QTest::addColumn<QByteArray>("verb");
    QTest::newRow("listing") << "list" << socket_command::State::ListReply << QByteArray("LIST");
    QTest::newRow("upload") << "upload" << socket_command::State::StoreEndReply << QByteArray("STOR");
    QTest::newRow("download") << "download" << socket_command::State::RetrEndReply << QByteArray("RETR");
}

void TestFtpFake::activeDataConnectionNeverComes()
{
    // Active mode: the server answers 150 but never connects to the client's
    // port. The message says the data connection never came, not that the
    // server did not answer.
    QFETCH(QString, what);
    QFETCH(socket_command::State, state);
    QFETCH(QByteArray, verb);
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setNoActiveDataConnection(verb);
    server.setRetrData(QByteArray(100, 'd'));
    FtpUploadJob j = job(server, false);
    j.v_active = true;
    socket_command client;
    quick(client);
    QElapsedTimer clock;
    clock.start();
    if (what == QLatin1String("list")) {
        QVERIFY(client.listRemote(j, QString()));
    } else if (what == QLatin1String("download")) {
        QVERIFY(client.downloadRemote(j, QStringLiteral("x.bin"), m_dir.path() + QStringLiteral("/never-came.bin")));
    } else {
        QVERIFY(client.start(j)); // the first listing comes; the file's data connection does not
    }
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), state, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(server.allWritten(), 10000); // the 150 has gone out
    QTimer *timer = deadline(client);
    QCOMPARE(timer->interval(), 60000);
    QSignalSpy finished(&client, &socket_command::finished);
    fire(timer);
    qInfo("%s: ended after %lld ms", QTest::currentDataTag(), clock.elapsed());
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    // an upload's end waits for the answer to the DELE of its temporary copy (not confirmed here)
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QString message =
        QStringLiteral("The FTP server did not open the data connection (active mode) within 60 seconds.");
    if (what == QLatin1String("upload"))
        message += QLatin1Char('\n') + FtpTexts::temporary_maybe_left(socket_command::temporaryName(kStored.at(0)));
    QCOMPARE(client.errorMessage(), message);
    QCOMPARE(m_window.stopped, 1);
}

void TestFtpFake::uploadKeepsTheRateFloor_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("first listing trickled")
        << "listing"
        << "The FTP server sent the folder listing too slowly (less than 512 bytes a second); the listing was ended.";
    QTest::newRow("STOR not read") << "stor"
                                   << "The file articlefiles.zip could not be stored: The server took the file too "
                                      "slowly (less than 512 bytes a second); the upload was ended.";
    // more than 512 bytes a second over the first window: it goes on, the second ends it
    QTest::newRow("STOR, one good window")
        << "good" << "The file articlefiles.zip could not be stored: The server took the file too slowly (less than "
                     "512 bytes a second); the upload was ended.";
}

void TestFtpFake::uploadKeepsTheRateFloor()
{
    // The listing and every STOR keep the downloads' floor: once their bytes
    // have begun, 512 bytes a second over each 30-second window.
    QFETCH(QString, what);
    QFETCH(QString, message);
    FakeFtpServer server;
    QVERIFY(server.listen());
    QByteArray listing;
    while (listing.size() < 64 * 1024)
        listing += "-rw-r--r-- 1 web web 10 Jan  5 09:15 x.jpg\r\n";
    server.setListing(listing);
    if (what == QLatin1String("listing"))
        server.setListingTrickle(true);
    else if (what == QLatin1String("stor"))
        server.setStorReadLimit(4096);
    socket_command client;
    if (what == QLatin1String("good"))
        quick(client); // the design's pacing elsewhere: a window at most sees its first pieces
    FtpUploadJob j = job(server, false);
    j.v_localfiles = {file(QStringLiteral("articlefiles.zip"), 4 * 1024 * 1024)};
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client.start(j));
    // The window of the transfer in question: the listing's, or the STOR's
    // once the server has taken its first bytes (the listing's connection
    // may still be there, on its way out).
    const qint64 taken = what == QLatin1String("good") ? 512 * 30 : what == QLatin1String("stor") ? 1 : 0;
    const auto windowOf = [&client, taken]() -> QTimer * {
        for (socket_data *data : client.findChildren<socket_data *>()) {
            auto *window = data->findChild<QTimer *>(QStringLiteral("rateWindow"));
            if (window && window->isActive() && data->poslane() >= taken)
                return window;
        }
        return nullptr;
    };
    QTimer *rate = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((rate = windowOf()), 10000);
    QCOMPARE(rate->interval(), 30000);
    QVERIFY(!rate->isSingleShot());
    if (what == QLatin1String("good")) {
        QVERIFY(QMetaObject::invokeMethod(rate, "timeout")); // a repeating timer goes on
        QCOMPARE(client.outcome(), socket_command::Outcome::Running);
        QVERIFY(rate->isActive());
    }
    QSignalSpy finished(&client, &socket_command::finished);
    QVERIFY(QMetaObject::invokeMethod(rate, "timeout"));
    qInfo("%s: ended after %lld ms", QTest::currentDataTag(), clock.elapsed());
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    // An upload's end waits for the answer to the DELE of its temporary
    // copy; whether this server has ended the broken-off STOR before that
    // DELE comes is its own affair: unless it said done, the copy is named.
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    const QString temp =
        socket_command::temporaryName(QStringLiteral("web/galeria/articles/files/articlefiles_12_0.zip"));
    const QString named = message + QLatin1Char('\n') + FtpTexts::temporary_maybe_left(temp);
    QVERIFY2(client.errorMessage() == message || (what != QLatin1String("listing") && client.errorMessage() == named),
             qPrintable(client.errorMessage()));
    QCOMPARE(m_window.stopped, 1);
    QCOMPARE(m_window.stopMessage, client.errorMessage());
    QCOMPARE(m_window.allSent, 0);
}

static QByteArray listingOf(qint64 bytes)
{
    QByteArray listing;
    for (int i = 0; listing.size() < bytes; ++i)
        listing += "-rw-r--r-- 1 web web 10 Jan  5 09:15 file" + QByteArray::number(i) + "\r\n";
    return listing;
}

void TestFtpFake::oversizedListing()
{
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setListing(listingOf(socket_data::kMaxListingBytes + 1));
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, false)));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(client.errorMessage(),
             QStringLiteral("The FTP server sent a listing of the remote folder larger than 4194304 bytes."));
    QVERIFY(server.stored().isEmpty());
    QVERIFY(client.cs_transcript().size() < 64 * 1024);
}

void TestFtpFake::longListingKeepsItsTailInTheTranscript()
{
    FakeFtpServer server;
    QVERIFY(server.listen());
    const QByteArray listing = listingOf(200 * 1024);
    server.setListing(listing);
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, false)));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::AllSent);
    // the whole listing is read, the transcript keeps its last 64 KiB
    QCOMPARE(client.v_act_file_list().size(), listing.count('\n'));
    const QString t = client.cs_transcript();
    QVERIFY(t.size() < 80 * 1024);
    QVERIFY(
        t.contains(QStringLiteral("(the first %1 bytes of the listing are left out)").arg(listing.size() - 64 * 1024)));
    const QByteArray lastLine = listing.mid(listing.lastIndexOf('\n', listing.size() - 2) + 1).trimmed();
    QVERIFY(t.contains(QString::fromUtf8(lastLine)));
    QVERIFY(!t.contains(QStringLiteral(" file0\r")));
}

void TestFtpFake::transcriptFieldIsAppended()
{
    // the field takes each entry at its end; it is never given the whole transcript again
    FakeFtpServer server;
    QVERIFY(server.listen());
    QPlainTextEdit field;
    int changes = 0;
    int removed = 0;
    connect(field.document(), &QTextDocument::contentsChange, this, [&](int, int charsRemoved, int) {
        ++changes;
        removed += charsRemoved;
    });
    FtpUploadJob j = job(server, true);
    j.v_ts_editfield = &field;
    socket_command client;
    quick(client);
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::AllSent);
    QVERIFY(changes > 20);
    QCOMPARE(removed, 0);
    QCOMPARE(field.toPlainText(),
             QString(client.cs_transcript()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TestFtpFake::quitAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("221") << "221";
    QTest::newRow("500") << "500";
    QTest::newRow("silence") << "silence";
    QTest::newRow("hang-up") << "hang-up";
}

void TestFtpFake::quitAnswers()
{
    // every file was stored and confirmed before QUIT: its answer cannot undo that
    QFETCH(QString, answer);
    FakeFtpServer server;
    QVERIFY(server.listen());
    if (answer == QLatin1String("221"))
        server.setReply("QUIT", "221 Goodbye.\r\n");
    else if (answer == QLatin1String("500"))
        server.setReply("QUIT", "500 What?\r\n");
    else if (answer == QLatin1String("silence"))
        server.setReply("QUIT", QByteArray());
    else
        server.setHangUpOn("QUIT");
    socket_command client;
    quick(client);
    QVERIFY(client.start(job(server, false)));
    if (answer == QLatin1String("silence")) {
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), socket_command::State::QuitReply, 10000);
        fire(deadline(client));
    }
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent, qPrintable(client.errorMessage()));
    QCOMPARE(m_window.allSent, 1);
    QCOMPARE(m_window.stopped, 0);
    QCOMPARE(server.stored().size(), 2);
    QCOMPARE(client.cs_transcript().contains(QStringLiteral("did not answer QUIT as expected")),
             answer != QLatin1String("221"));
}

void TestFtpFake::downloadBounds_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("retrReply"); // "" : the server's own, naming the true size
    QTest::addColumn<int>("bytes");            // what the data connection brings
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("message");
    QTest::newRow("the announced size") << true << QByteArray() << 70000 << true << QString();
    QTest::newRow("no size announced") << false << QByteArray("150 Here it comes.\r\n") << 30000 << true << QString();
    QTest::newRow("more than announced") << true
                                         << QByteArray(
                                                "150 Opening BINARY mode data connection for x (1000 bytes).\r\n")
                                         << 30000 << false
                                         << QStringLiteral("The server sent more than the 1000 bytes it announced.");
    QTest::newRow("fewer than announced")
        << false << QByteArray("150 Opening BINARY mode data connection for x (40000 bytes).\r\n") << 30000 << false
        << QStringLiteral("The server sent 30000 of the 40000 bytes it announced.");
    QTest::newRow("refused") << true << QByteArray("550 Failed to open file.\r\n") << 10 << false
                             << QStringLiteral("550 Failed to open file.");
    QTest::newRow("announced beyond the cap")
        << false << QByteArray("150 Opening BINARY mode data connection for x (3000000000 bytes).\r\n") << 10 << false
        << QStringLiteral("The file is larger than 2048 MB; the download was ended.");
}

void TestFtpFake::downloadBounds()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, retrReply);
    QFETCH(int, bytes);
    QFETCH(bool, done);
    QFETCH(QString, message);
    FakeFtpServer server;
    QVERIFY(server.listen());
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        data[i] = char(i * 13 + 5);
    server.setRetrData(data);
    if (!retrReply.isEmpty())
        server.setReply("RETR", retrReply);
    const QString local = m_dir.path() + QStringLiteral("/download-") + QString::fromLatin1(QTest::currentDataTag());
    {
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("before");
    }
    socket_command client;
    QVERIFY(client.downloadRemote(job(server, tls), QStringLiteral("x.bin"), local));
    QVERIFY(runToEnd(client));
    QCOMPARE(client.outcome(), done ? socket_command::Outcome::Done : socket_command::Outcome::Failed);
    QVERIFY(server.commands().contains(QStringLiteral("RETR web/galeria/x.bin")));
    QFile f(local);
    QVERIFY(f.open(QIODevice::ReadOnly));
    if (done) {
        QVERIFY(f.readAll() == data);
        QCOMPARE(server.commands().last(), QStringLiteral("QUIT"));
        return;
    }
    // a failed download leaves the file that was there, and no side file
    QCOMPARE(f.readAll(), QByteArray("before"));
    QVERIFY2(client.errorMessage().contains(message), qPrintable(client.errorMessage()));
    QVERIFY(
        client.errorMessage().startsWith(QStringLiteral("The remote file web/galeria/x.bin could not be downloaded")));
    QCOMPARE(QDir(m_dir.path()).entryList({QFileInfo(local).fileName() + QLatin1Char('*')}, QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(local).fileName()});
    QCOMPARE(m_window.stopped, 1);
}

void TestFtpFake::cancelDownload()
{
    // the server never answers RETR: the user gives up
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("RETR", QByteArray());
    const QString local = m_dir.path() + QStringLiteral("/cancelled.bin");
    {
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("before");
    }
    socket_command client;
    QVERIFY(client.downloadRemote(job(server, true), QStringLiteral("x.bin"), local));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), socket_command::State::RetrReply, 10000);
    client.cancel();
    QCOMPARE(client.outcome(), socket_command::Outcome::Cancelled);
    QCOMPARE(client.errorMessage(), QStringLiteral("The FTP operation was cancelled."));
    QCOMPARE(m_window.stopped, 1);
    QVERIFY(!deadline(client)->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(server.commands().contains(QStringLiteral("QUIT")), 10000);
    QVERIFY(server.commands().contains(QStringLiteral("ABOR")));
    QFile f(local);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("before"));
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("cancelled.bin*")}, QDir::Files | QDir::Hidden).size(), 1);
}

// The peak memory of this process so far (the kernel's VmHWM), in MB.
static qint64 peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

void TestFtpFake::activeModeTurnsAwayStrangers_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QByteArray>("retrReply"); // "" : the server's own, naming the size
    QTest::addColumn<bool>("tls");
    QTest::newRow("listing") << "list" << QByteArray() << false;
    QTest::newRow("listing, TLS") << "list" << QByteArray() << true;
    QTest::newRow("download with its size") << "download" << QByteArray() << false;
    QTest::newRow("download without a size") << "download" << QByteArray("150 Here it comes.\r\n") << false;
}

void TestFtpFake::activeModeTurnsAwayStrangers()
{
    // In active mode a connection from another address than the server's is
    // closed on its own; the transfer goes on waiting for the server's.
    QFETCH(QString, what);
    QFETCH(QByteArray, retrReply);
    QFETCH(bool, tls);
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setForeignDataConnectionFirst(QHostAddress(QStringLiteral("127.0.0.2")));
    const QByteArray data(100, 'd');
    server.setRetrData(data);
    if (!retrReply.isEmpty())
        server.setReply("RETR", retrReply);
    FtpUploadJob j = job(server, tls);
    j.v_active = true;
    socket_command client;
    const QString local = m_dir.path() + QStringLiteral("/active-") + QString::fromLatin1(QTest::currentDataTag());
    if (what == QLatin1String("list"))
        QVERIFY(client.listRemote(j, QString()));
    else
        QVERIFY(client.downloadRemote(j, QStringLiteral("x.bin"), local));
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::Done, qPrintable(client.errorMessage()));
    QCOMPARE(server.foreignClosed(), 1);
    QVERIFY(server.commands().filter(QStringLiteral("PORT ")).size() == 1);
    if (what == QLatin1String("list")) {
        QCOMPARE(client.v_act_file_list().size(), 1);
        QCOMPARE(client.v_act_file_list().first().split(QStringLiteral("/::/::/")).value(3), QStringLiteral("articles"));
    } else {
        QFile f(local);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), data);
    }
}

void TestFtpFake::unannouncedDownloadIsCapped()
{
    // A download whose size the server does not announce ends at 2 GiB, as a
    // file fetched over HTTP does; the server here would send 8 MiB more.
    FakeFtpServer server;
    QVERIFY(server.listen());
    const qint64 cap = 2LL * 1024 * 1024 * 1024;
    server.setRetrStream(cap + 8 * 1024 * 1024);
    server.setReply("RETR", "150 Here it comes.\r\n");
    const QString local = m_dir.path() + QStringLiteral("/capped.bin");
    {
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("before");
    }
    socket_command client;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client.downloadRemote(job(server, false), QStringLiteral("x.bin"), local));
    QVERIFY(runToEnd(client, nullptr, 170000));
    qInfo("the capped download ended after %lld ms, %lld bytes sent by the server; peak memory %lld MB",
          clock.elapsed(), server.streamed(), peakMegabytes());
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(client.errorMessage(), QStringLiteral("The remote file web/galeria/x.bin could not be downloaded: "
                                                   "The file is larger than 2048 MB; the download was ended."));
    QFile f(local);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("before"));
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("capped.bin*")}, QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(m_window.stopped, 1);
}

void TestFtpFake::slowDownloadIsEnded_data()
{
    QTest::addColumn<QByteArray>("retrReply");
    QTest::addColumn<qint64>("bytes"); // sent before the server falls silent
    QTest::addColumn<int>("windows");          // rate windows passed before the end
    QTest::newRow("a trickle, no size announced") << QByteArray("150 Here it comes.\r\n") << qint64(100) << 1;
    QTest::newRow("a trickle, size announced")
        << QByteArray("150 Opening BINARY mode data connection for x (100000 bytes).\r\n") << qint64(100) << 1;
    // more than 512 bytes a second over the first window: it goes on, the second ends it
    QTest::newRow("one good window") << QByteArray("150 Here it comes.\r\n") << qint64(30000) << 2;
}

void TestFtpFake::slowDownloadIsEnded()
{
    // Once a download's bytes have begun, it must keep 512 bytes a second
    // over each 30-second window.
    QFETCH(QByteArray, retrReply);
    QFETCH(qint64, bytes);
    QFETCH(int, windows);
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setRetrStream(bytes, true);
    server.setReply("RETR", retrReply);
    const QString local = m_dir.path() + QStringLiteral("/slow.bin");
    QFile::remove(local);
    socket_command client;
    QVERIFY(client.downloadRemote(job(server, false), QStringLiteral("x.bin"), local));
    QTimer *rate = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((rate = client.findChild<QTimer *>(QStringLiteral("rateWindow")))
                                 && rate->isActive(),
                             10000);
    QCOMPARE(rate->interval(), 30000);
    QVERIFY(!rate->isSingleShot());
    if (windows == 2) {
        // every byte is in
        auto *data = client.findChild<socket_data *>();
        QVERIFY(data);
        QTRY_COMPARE_WITH_TIMEOUT(data->received(), bytes, 10000);
        QVERIFY(QMetaObject::invokeMethod(rate, "timeout")); // a repeating timer goes on
        QCOMPARE(client.outcome(), socket_command::Outcome::Running);
        QVERIFY(rate->isActive());
    }
    QVERIFY(QMetaObject::invokeMethod(rate, "timeout"));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(client.errorMessage(),
             QStringLiteral("The remote file web/galeria/x.bin could not be downloaded: The server sent the file too "
                            "slowly (less than 512 bytes a second); the download was ended."));
    QVERIFY(!QFile::exists(local));
    QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("slow.bin*")}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestFtpFake::walkBounds_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("files");      // files in each folder
    QTest::addColumn<bool>("endless");   // each folder holds one more (up to 200 deep)
    QTest::addColumn<QString>("tree");   // "": as the columns say; "wide": 26 one-character folders
                                         // in each folder, 3 deep; "padded": one one-character folder
                                         // in each, endlessly, each listing padded to 100 KB
    QTest::addColumn<QString>("message");
    const QString pathBound =
        QStringLiteral("The remote folders were not all listed: a remote path is longer than 4096 characters.");
    const QString memoryBound = QStringLiteral("The remote folders were not all listed: the names found, the "
                                               "commands and the transcript take more than 16 MB.");
    QTest::newRow("endlessly deep tree") << QStringLiteral("/home/web") << 1 << true << QString() << pathBound;
    QTest::newRow("long login folder") << QLatin1Char('/') + QString(5000, QLatin1Char('q')) << 50 << false
                                       << QString() << pathBound;
    QTest::newRow("many files under a long path")
        << QLatin1Char('/') + QString(4000, QLatin1Char('p')) << 2200 << false << QString() << memoryBound;
    QTest::newRow("many one-character folders")
        << QStringLiteral("/home/web") << 0 << false << "wide"
        << QStringLiteral("The remote folders were not all listed: the walk stopped after 1000 listings.");
    QTest::newRow("long listings fill the transcript")
        << QStringLiteral("/home/web") << 0 << false << "padded" << memoryBound;
}

void TestFtpFake::walkBounds()
{
    // The server sets neither the time nor the memory of a walk of its
    // folders: paths and what the walk holds are bounded.
    QFETCH(QString, root);
    QFETCH(int, files);
    QFETCH(bool, endless);
    QFETCH(QString, tree);
    QFETCH(QString, message);
    FakeFtpServer server;
    QVERIFY(server.listen());
    const QString deeper = QStringLiteral("a-folder-with-a-name-of-fifty-characters-012345678");
    server.setTree(root, [&](const QString &folder) {
        QByteArray listing;
        if (tree == QLatin1String("wide")) {
            if (folder.count(QLatin1Char('/')) - root.count(QLatin1Char('/')) < 4) {
                for (char c = 'a'; c <= 'z'; ++c)
                    listing += QByteArray("drwxr-xr-x 2 web web 4096 Jan  5 09:15 ") + c + "\r\n";
            }
            return listing;
        }
        if (tree == QLatin1String("padded")) {
            listing += "drwxr-xr-x 2 web web 4096 Jan  5 09:15 d\r\n";
            while (listing.size() < 100 * 1024)
                listing += "total 0 (no entry, only bytes that the transcript keeps)\r\n";
            return listing;
        }
        if (endless && folder.count(deeper) < 200)
            listing += "drwxr-xr-x 2 web web 4096 Jan  5 09:15 " + deeper.toUtf8() + "\r\n";
        for (int i = 0; i < files; ++i)
            listing += "-rw-r--r-- 1 web web 10 Jan  5 09:15 f" + QByteArray::number(i).rightJustified(4, '0')
                       + ".jpg\r\n";
        return listing;
    });
    socket_command client;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client.listAllRemotes(job(server, false), {QStringLiteral("tree/")}));
    QVERIFY(runToEnd(client, nullptr, 120000));
    qInfo("%s: the walk ended after %lld ms and %lld listings; peak memory %lld MB", QTest::currentDataTag(),
          clock.elapsed(), qint64(server.commands().count(QStringLiteral("LIST"))), peakMegabytes());
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(client.errorMessage(), message);
    QCOMPARE(m_window.stopped, 1);
    for (const QString &path : client.v_remotefiles())
        QVERIFY(path.size() <= 4096);
}

void TestFtpFake::lineBreakInListedName()
{
    // a bare CR inside a name is no line end: that entry is left out, and no
    // phantom entry is made of the rest of its name
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setListing("-rw-r--r-- 1 web web 5 Jan  5 09:15 evil\r-rw-r--r-- 1 web web 1 Jan  5 09:15 phantom.jpg\r\n"
                      "-rw-r--r-- 1 web web 5 Jan  5 09:15 also\n-rw-r--r-- 1 web web 1 Jan  5 09:15 ghost.jpg\r\n"
                      "-rw-r--r-- 1 web web 2 Jan  5 09:15 ok.jpg\r\n");
    socket_command client;
    QVERIFY(client.listRemote(job(server, false), QString()));
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::Done, qPrintable(client.errorMessage()));
    QStringList names;
    for (const QString &record : client.v_act_file_list())
        names << record.split(QStringLiteral("/::/::/")).value(3);
    QCOMPARE(names, QStringList{QStringLiteral("ok.jpg")});
}

void TestFtpFake::refusedOperationIsNamed_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("shown");
    QTest::newRow("rename") << "rename"
                            << "rename";
    QTest::newRow("delete") << "delete"
                            << "delete";
    QTest::newRow("remove folder") << "rmd"
                                   << "folder removal";
    QTest::newRow("list") << "list"
                          << "listing";
    QTest::newRow("walk") << "walk"
                          << "listing";
    QTest::newRow("download") << "download"
                              << "download";
}

void TestFtpFake::refusedOperationIsNamed()
{
    // a remote operation refused before connecting says which operation it was
    QFETCH(QString, operation);
    QFETCH(QString, shown);
    FakeFtpServer server;
    QVERIFY(server.listen());
    const FtpUploadJob j = job(server, false);
    const QString bad = QStringLiteral("x\r\nDELE index.html");
    socket_command client;
    QSignalSpy ended(&client, &socket_command::finished);
    bool started = true;
    if (operation == QLatin1String("rename"))
        started = client.renameRemote(j, QStringLiteral("a.jpg"), bad);
    else if (operation == QLatin1String("delete"))
        started = client.deleteRemoteFile(j, bad);
    else if (operation == QLatin1String("rmd"))
        started = client.removeRemoteFolder(j, QStringLiteral("old") + QChar(0));
    else if (operation == QLatin1String("list"))
        started = client.listRemote(j, bad);
    else if (operation == QLatin1String("walk"))
        started = client.listAllRemotes(j, {bad});
    else
        started = client.downloadRemote(j, bad, m_dir.path() + QStringLiteral("/never.bin"));
    QVERIFY(!started);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(client.errorMessage(), QStringLiteral("The FTP %1 was refused: the user name, password, base folder or a "
                                                   "remote name contains a line break or a NUL character.")
                                        .arg(shown));
    QCOMPARE(server.connectionCount(), 0);
}

static QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Five files' remote paths: kStored and three more pictures.
static const QStringList kFiveStored = kStored
                                       + QStringList{QStringLiteral("web/galeria/articles/photos/pic12_1.jpg"),
                                                     QStringLiteral("web/galeria/articles/photos/pic12_2.jpg"),
                                                     QStringLiteral("web/galeria/articles/photos/pic12_3.jpg")};

void TestFtpFake::serversThatWillNotRenameOver_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("files");
    // the commands naming each file ({temp} its temporary copy, {live} its remote name), in order
    QTest::addColumn<QStringList>("roads");
    // the message of the end ({temp N} the temporary copy of file N); the
    // temporary copies it names stay on the server, no other
    QTest::addColumn<QString>("says");
    const QString aside = QStringLiteral("STOR {temp}|SITE CHMOD 644 {temp}|RNFR {temp}");
    const QString renamed = aside + QStringLiteral("|RNTO {live}");
    const QString direct = QStringLiteral("|STOR {live}|SITE CHMOD 644 {live}|DELE {temp}");
    const QString straight = QStringLiteral("STOR {live}|SITE CHMOD 644 {live}");
    const QString deletedFirst = renamed + QStringLiteral("|DELE {live}|RNFR {temp}|RNTO {live}");
    // IIS and other Windows servers: no rename onto a name that holds a file
    QTest::newRow("RNTO refused onto an existing file")
        << "windows" << true << 2 << QStringList{deletedFirst, deletedFirst} << QString();
    // renames refused altogether, whether the files are online or not: one refusal a file
    QTest::newRow("every RNFR refused, files online")
        << "no RNFR" << true << 2 << QStringList{aside + direct, aside + direct} << QString();
    QTest::newRow("every RNFR refused, new files")
        << "no RNFR" << false << 2 << QStringList{aside + direct, aside + direct} << QString();
    const QString noRnto = renamed + QStringLiteral("|DELE {live}") + direct;
    QTest::newRow("every RNTO refused, new files")
        << "no RNTO" << false << 2 << QStringList{noRnto, noRnto} << QString();
    // a refusal for one file leaves the next one on the rename road
    QTest::newRow("the first file's RNFR refused")
        << "first RNFR" << true << 2 << QStringList{aside + direct, renamed} << QString();
    QTest::newRow("the first file's online copy not deleted")
        << "first DELE" << true << 2 << QStringList{renamed + QStringLiteral("|DELE {live}") + direct, deletedFirst}
        << QString();
    // two files in a row refused: the rest go straight, each stored once
    QTest::newRow("every RNFR refused, four files")
        << "no RNFR" << true << 4 << QStringList{aside + direct, aside + direct, straight, straight} << QString();
    QTest::newRow("every RNTO refused, four new files")
        << "no RNTO" << false << 4 << QStringList{noRnto, noRnto, straight, straight} << QString();
    // the copies the server will not delete are named
    const QString noDele = renamed + QStringLiteral("|DELE {live}") + direct;
    QTest::newRow("every DELE refused, RNTO refused onto an existing file")
        << "windows, no DELE" << true << 2 << QStringList{noDele, noDele}
        << FtpTexts::spares_left() + QStringLiteral("{temp 0}, {temp 1}");
    // a refused DELE is no refused rename: every file goes the rename road
    QTest::newRow("every DELE refused, RNTO refused onto an existing file, four files")
        << "windows, no DELE" << true << 4 << QStringList{noDele, noDele, noDele, noDele}
        << FtpTexts::spares_left() + QStringLiteral("{temp 0}, {temp 1}, {temp 2}, {temp 3}");
    QTest::newRow("the second and third files' online copies not deleted, five files")
        << "second and third DELE" << true << 5 << QStringList{deletedFirst, noDele, noDele, deletedFirst, deletedFirst}
        << QString();
    // the mode the server keeps is that of the copy under the name: each file named once
    QTest::newRow("every RNFR refused, no mode set")
        << "no RNFR, no SITE CHMOD" << true << 2 << QStringList{aside + direct, aside + direct}
        << FtpTexts::chmod_kept_mode() + kRemotes.join(QStringLiteral(", "));
}

void TestFtpFake::serversThatWillNotRenameOver()
{
    // Every file ends whole under its own name, and no temporary copy stays
    // but those the message names.
    QFETCH(QString, server);
    QFETCH(bool, online);
    QFETCH(int, files);
    QFETCH(QStringList, roads);
    QFETCH(QString, says);
    const QStringList stored = kFiveStored.mid(0, files);
    FakeFtpServer fake;
    QVERIFY(fake.listen());
    const QString firstTemp = socket_command::temporaryName(kStored.at(0));
    if (server == QLatin1String("windows"))
        fake.setRenameOntoExistingRefused(true);
    else if (server.startsWith(QLatin1String("no RNFR")))
        fake.setReply("RNFR", "550 Permission denied.\r\n");
    else if (server == QLatin1String("no RNTO"))
        fake.setReply("RNTO", "553 Rename not allowed.\r\n");
    else if (server == QLatin1String("first RNFR"))
        fake.setReply("RNFR " + firstTemp.toUtf8(), "550 Permission denied.\r\n");
    else if (server == QLatin1String("windows, no DELE")) {
        fake.setRenameOntoExistingRefused(true);
        fake.setReply("DELE", "550 Permission denied.\r\n");
    } else if (server == QLatin1String("second and third DELE")) {
        fake.setRenameOntoExistingRefused(true);
        fake.setReply("DELE " + stored.at(1).toUtf8(), "550 Permission denied.\r\n");
        fake.setReply("DELE " + stored.at(2).toUtf8(), "550 Permission denied.\r\n");
    } else {
        // another account's file in a shared folder
        fake.setRenameOntoExistingRefused(true);
        fake.setReply("DELE " + kStored.at(0).toUtf8(), "550 Permission denied.\r\n");
    }
    if (server.endsWith(QLatin1String("no SITE CHMOD")))
        fake.setReply("SITE", "550 Permission denied.\r\n");
    if (online) {
        for (const QString &name : stored)
            fake.putFile(name, "the earlier copy");
    }
    socket_command client;
    quick(client);
    FtpUploadJob j = job(fake, false);
    j.v_update = online;
    for (int i = 2; i < files; ++i)
        j.v_localfiles << file(QStringLiteral("PIC%1.jpg").arg(i), 1000 + i);
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent,
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.commandsSent().join(QLatin1Char('|'))));
    QCOMPARE(m_window.allSent, 1);
    QCOMPARE(m_window.stopped, 0);
    for (int i = 0; i < stored.size(); ++i)
        QCOMPARE(fake.stored().value(stored.at(i)), contentOf(j.v_localfiles.at(i)));
    for (int i = 0; i < stored.size(); ++i) {
        const QString live = stored.at(i);
        const QString temp = socket_command::temporaryName(live);
        QStringList seen;
        for (const QString &c : fake.commands()) {
            if ((c.endsWith(QLatin1Char(' ') + live) || c.endsWith(QLatin1Char(' ') + temp))
                && !c.startsWith(QLatin1String("SIZE ")))
                seen << QString(c).replace(temp, QStringLiteral("{temp}")).replace(live, QStringLiteral("{live}"));
        }
        QCOMPARE(seen.join(QLatin1Char('|')), roads.at(i));
    }
    // the end names every copy that stays
    QString expected = says;
    QStringList staying = stored;
    for (int i = 0; i < stored.size(); ++i) {
        const QString tag = QStringLiteral("{temp %1}").arg(i);
        const QString temp = socket_command::temporaryName(stored.at(i));
        if (expected.contains(tag)) {
            staying << temp;
            QCOMPARE(fake.stored().value(temp), contentOf(j.v_localfiles.at(i)));
        }
        expected.replace(tag, temp);
    }
    QCOMPARE(client.errorMessage(), expected);
    QStringList held = fake.stored().keys();
    held.sort();
    staying.sort();
    QCOMPARE(held, staying);
}

void TestFtpFake::progressCountsWhatTheServerTook()
{
    // A server that has stopped reading: what waits in our own send queue
    // is not sent, and the byte count never runs ahead of the server.
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setStorReadLimit(16 * 1024);
    socket_command client;
    quick(client);
    FtpUploadJob j = job(server, false);
    const int size = 6 * 1024 * 1024;
    j.v_localfiles = {file(QStringLiteral("articlefiles.zip"), size)};
    QVERIFY(client.start(j));
    QTRY_VERIFY_WITH_TIMEOUT(uploadSendQueue(&client) > 64 * 1024, 20000);
    QVERIFY(m_window.lastSent > 0);
    QVERIFY2(m_window.lastSent <= server.storReceived(),
             qPrintable(
                 QStringLiteral("counted %1, the server has %2").arg(m_window.lastSent).arg(server.storReceived())));
    QVERIFY(m_window.lastSent < size);
    client.cancel();
    QCOMPARE(client.outcome(), socket_command::Outcome::Cancelled);
}

void TestFtpFake::unsentFilesSayWhatTheSiteKeeps_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("size"); // the answer to SIZE, when not the normal one
    // per unsent file: K kept, M missing, ? not known, L left behind too
    QTest::addColumn<QString>("expected");
    QTest::newRow("update, stopped") << true << "cancel" << QByteArray() << "M K";
    QTest::newRow("update, connection lost") << true << "lost" << QByteArray() << "LM K";
    QTest::newRow("update, SIZE not offered") << true << "cancel" << QByteArray("502 Not implemented.\r\n") << "? ?";
    QTest::newRow("sent as new, stopped") << false << "cancel" << QByteArray() << "M M";
}

void TestFtpFake::unsentFilesSayWhatTheSiteKeeps()
{
    // The site had the picture but not the intro picture; the upload stops
    // while the intro picture is on its way.
    QFETCH(bool, update);
    QFETCH(QString, ending);
    QFETCH(QByteArray, size);
    QFETCH(QString, expected);
    FakeFtpServer server;
    QVERIFY(server.listen());
    if (!size.isEmpty())
        server.setReply("SIZE", size);
    server.putFile(kStored.at(1), "the earlier copy");
    server.setStorReadLimit(0);
    socket_command client;
    quick(client);
    FtpUploadJob j = job(server, false);
    j.v_update = update;
    // more than the server's host takes unread: the picture is still on its way
    j.v_localfiles[0] = file(QStringLiteral("upic.jpg"), 6 * 1024 * 1024);
    QVERIFY(client.start(j));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), socket_command::State::StoreEndReply, 10000);
    // asked only of an update's files; a server that does not offer SIZE is asked once
    QCOMPARE(server.commands().filter(QStringLiteral("SIZE ")).size(), update ? (size.isEmpty() ? 2 : 1) : 0);
    if (ending == QLatin1String("lost")) {
        QTRY_VERIFY_WITH_TIMEOUT(uploadSendQueue(&client) > 0, 10000);
        // the control connection goes away: nothing can remove the temporary copy
        server.dropControl();
        QVERIFY(runToEnd(client));
        QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
        QVERIFY2(client.errorMessage().contains(socket_command::temporaryName(kStored.at(0))),
                 qPrintable(client.errorMessage()));
    } else {
        client.cancel();
        QCOMPARE(client.outcome(), socket_command::Outcome::Cancelled);
    }
    QStringList got;
    for (const socket_command::UnsentFile &f : client.unsentFiles())
        got << (f.leftBehind.isEmpty() ? QString() : QStringLiteral("L"))
                   + (f.online == socket_command::UnsentFile::Online::EarlierKept ? "K"
                      : f.online == socket_command::UnsentFile::Online::Missing   ? "M"
                                                                                  : "?");
    QCOMPARE(got.join(QLatin1Char(' ')), expected);
    QCOMPARE(client.unsentFiles().at(0).localName, QStringLiteral("upic.jpg"));
}

// A file's line as the tests write it: K kept, M missing, ? not known,
// G may be gone, U not confirmed, N the new copy online.
static QString onlineCode(socket_command::UnsentFile::Online online)
{
    using Online = socket_command::UnsentFile::Online;
    switch (online) {
    case Online::EarlierKept:
        return QStringLiteral("K");
    case Online::Missing:
        return QStringLiteral("M");
    case Online::Unknown:
        return QStringLiteral("?");
    case Online::MaybeGone:
        return QStringLiteral("G");
    case Online::Unconfirmed:
        return QStringLiteral("U");
    case Online::NewOnline:
        return QStringLiteral("N");
    }
    return QString();
}

void TestFtpFake::replaceRoadKeepsAWholeCopy_data()
{
    // The site holds both files. {live} is the remote path of the file the
    // upload ends in, {temp} its temporary copy; {first live} and {first temp}
    // those of the first file.
    QTest::addColumn<bool>("windows"); // RNTO onto an existing file refused (550)
    // command (verb or whole line) | reply ("" never answered); a whole line
    // listed more than once gets its replies in turn, then the normal one
    QTest::addColumn<QStringList>("replies");
    // the server goes away on this command, or after carrying it out ("done: ")
    QTest::addColumn<QString>("hangUpOn");
    // a STOR's data cut after this many bytes: its connection dropped, or, on a stop, no more read
    QTest::addColumn<qint64>("cutAfter");
    QTest::addColumn<QString>("ending"); // run, or at the state: deadline, stop
    QTest::addColumn<socket_command::State>("at");
    QTest::addColumn<int>("inHand");         // the file the upload ends in
    QTest::addColumn<QString>("outcome");    // failed, stopped
    QTest::addColumn<QString>("line");       // see onlineCode
    QTest::addColumn<QString>("complete");   // the complete copy named, "" none
    QTest::addColumn<QString>("unfinished"); // the unfinished copy named, "" none
    QTest::addColumn<QString>("liveHolds");  // earlier, new, empty, part, none
    QTest::addColumn<QString>("tempHolds");  // new, part, some (whole or not), none
    QTest::addColumn<QStringList>("neverSent");
    QTest::addColumn<QString>("says"); // a sentence of the message, "" none asked for

    using S = socket_command::State;
    const QString delTemp = QStringLiteral("DELE {temp}");
    const QString delLive = QStringLiteral("DELE {live}");
    const QString storLive = QStringLiteral("STOR {live}");
    const QStringList noRename = {QStringLiteral("RNFR|550 Permission denied.\r\n")};
    const QString live = QStringLiteral("{live}");
    const QString temp = QStringLiteral("{temp}");

    // after a refusal for good the online file is deleted: once DELE is sent, the complete copy stays
    QTest::newRow("DELE of the online file never answered")
        << true << QStringList{QStringLiteral("DELE {live}|")} << QString() << qint64(-1) << "deadline"
        << S::ReplaceDeleReply << 0 << "failed"
        << "G"
        << "{temp}"
        << ""
        << "earlier"
        << "new" << QStringList{delTemp} << QString();
    QTest::newRow("the connection drops at DELE of the online file")
        << true << QStringList() << "DELE {live}" << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "G"
        << "{temp}"
        << ""
        << "earlier"
        << "new" << QStringList{delTemp} << QString();
    QTest::newRow("stopped while DELE of the online file is awaited")
        << true << QStringList{QStringLiteral("DELE {live}|")} << QString() << qint64(-1) << "stop"
        << S::ReplaceDeleReply << 0 << "stopped"
        << "G"
        << "{temp}"
        << ""
        << "earlier"
        << "new" << QStringList{delTemp} << QString();
    QTest::newRow("RNTO refused twice, no room for the file under its name")
        << false
        << QStringList{QStringLiteral("RNTO|550 Rename not allowed.\r\n"),
                       QStringLiteral("STOR {live}|452 Insufficient storage space.\r\n")}
        << QString() << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "M"
        << "{temp}"
        << ""
        << "none"
        << "new" << QStringList{delTemp} << QString();
    // the server said it had no such file, then would neither rename, delete
    // nor store over it: what the name holds is not known to be gone
    QTest::newRow("SIZE said missing, RNTO, DELE and STOR of the online file refused")
        << false
        << QStringList{QStringLiteral("SIZE {live}|550 Could not get file size.\r\n"),
                       QStringLiteral("RNTO|550 Permission denied.\r\n"),
                       QStringLiteral("DELE {live}|550 Permission denied.\r\n"),
                       QStringLiteral("STOR {live}|550 Permission denied.\r\n")}
        << QString() << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "?"
        << ""
        << ""
        << "earlier"
        << "none" << QStringList() << QString();
    // a refusal for now, or no answer a rename has: the online file is left alone
    for (const char *code :
         {"450 Requested file action not taken.", "451 Local error in processing.", "452 Insufficient storage space."})
        QTest::newRow(qPrintable(QStringLiteral("RNTO answered %1").arg(QLatin1String(code).left(3))))
            << false << QStringList{QStringLiteral("RNTO|%1\r\n").arg(QLatin1String(code))} << QString() << qint64(-1)
            << "run" << S::Idle << 0 << "failed"
            << "K"
            << ""
            << ""
            << "earlier"
            << "none" << QStringList{delLive} << QString();
    QTest::newRow("RNTO answered 350") << false << QStringList{QStringLiteral("RNTO|350 Ready.\r\n")} << QString()
                                       << qint64(-1) << "run" << S::Idle << 0 << "failed"
                                       << "U"
                                       << ""
                                       << ""
                                       << "earlier"
                                       << "none" << QStringList{delLive} << QString();
    // stored straight over the online file: servers empty it as they take the STOR
    QTest::newRow("no renames, the connection drops as the STOR over the file is taken")
        << false << noRename << "STOR {live}" << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "G"
        << "{temp}"
        << ""
        << "empty"
        << "new" << QStringList{delTemp} << QString();
    // a refusal for good is the file's own: the next one is stored aside
    // again, and a break in its STOR leaves its online copy as it was
    QTest::newRow("no renames, the next file's STOR cut midway")
        << false << noRename << QString() << qint64(2000) << "run" << S::Idle << 1 << "failed"
        << "K"
        << ""
        << ""
        << "earlier"
        << "none" << QStringList{storLive} << QString();
    const QStringList firstNoRename = {QStringLiteral("RNFR {first temp}|550 Permission denied.\r\n")};
    const QStringList firstNoDele = {QStringLiteral("DELE {first live}|550 Permission denied.\r\n")};
    QTest::newRow("the first file's RNFR refused, the next file's STOR cut")
        << false << firstNoRename << QString() << qint64(4096) << "run" << S::Idle << 1 << "failed"
        << "K"
        << ""
        << ""
        << "earlier"
        << "none" << QStringList{storLive} << QString();
    QTest::newRow("the first file's RNFR refused, stopped during the next file's STOR")
        << false << firstNoRename << QString() << qint64(4096) << "stop" << S::StoreEndReply << 1 << "stopped"
        << "K"
        << ""
        << ""
        << "earlier"
        << "none" << QStringList{storLive} << QString();
    QTest::newRow("the first file's online copy not deleted, the next file's STOR cut")
        << true << firstNoDele << QString() << qint64(4096) << "run" << S::Idle << 1 << "failed"
        << "K"
        << ""
        << ""
        << "earlier"
        << "none" << QStringList{storLive} << QString();
    QTest::newRow("the first file's online copy not deleted, stopped during the next file's STOR")
        << true << firstNoDele << QString() << qint64(4096) << "stop" << S::StoreEndReply << 1 << "stopped"
        << "K"
        << ""
        << ""
        << "earlier"
        << "none" << QStringList{storLive} << QString();
    QTest::newRow("no renames, the connection drops at SITE CHMOD of the file under its name")
        << false << noRename << "SITE CHMOD 644 {live}" << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "N"
        << "{temp}"
        << ""
        << "new"
        << "new" << QStringList() << QString();
    // DELE of the spare copy unanswered: it may be gone
    QTest::newRow("no renames, the connection drops at DELE of the copy")
        << false << noRename << delTemp << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "N"
        << ""
        << ""
        << "new"
        << "new" << QStringList() << FtpTexts::complete_copy_maybe_left(temp);
    QTest::newRow("no renames, the server deletes the copy and drops before its answer")
        << false << noRename << "done: " + delTemp << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "N"
        << ""
        << ""
        << "new"
        << "none" << QStringList() << FtpTexts::complete_copy_maybe_left(temp);
    // a refusal for now of RNFR or of DELE of the online file: the upload
    // ends there, and a break in a later file's STOR cannot cost its online copy
    QTest::newRow("RNFR answered 450, then a STOR is cut")
        << false << QStringList{QStringLiteral("RNFR {temp}|450 Busy.\r\n")} << QString() << qint64(4096) << "run"
        << S::Idle << 0 << "failed"
        << "K"
        << ""
        << ""
        << "earlier"
        << "none" << QStringList{delLive}
        << FtpTexts::err_replace(QStringLiteral("upic.jpg"), live) + QStringLiteral(": 450 Busy.");
    QTest::newRow("DELE of the online file answered 450, then a STOR is cut")
        << true << QStringList{QStringLiteral("DELE {live}|450 Busy.\r\n")} << QString() << qint64(4096) << "run"
        << S::Idle << 0 << "failed"
        << "K"
        << ""
        << ""
        << "earlier"
        << "none" << QStringList() << FtpTexts::err_dele(live) + QStringLiteral(": 450 Busy.");
    // the online file deleted, the rename into place unanswered: the copy is under one name or the other
    const QStringList renameUnanswered = {
        QStringLiteral("RNTO {live}|550 Cannot create a file when that file already exists.\r\n"),
        QStringLiteral("RNTO {live}|")};
    QTest::newRow("RNTO after DELE of the online file never answered")
        << true << renameUnanswered << QString() << qint64(-1) << "deadline" << S::RntoReply << 0 << "failed"
        << "U"
        << ""
        << ""
        << "none"
        << "new" << QStringList{delTemp} << FtpTexts::complete_copy_either(temp, live);
    QTest::newRow("stopped while RNTO after DELE of the online file is awaited")
        << true << renameUnanswered << QString() << qint64(-1) << "stop" << S::RntoReply << 0 << "stopped"
        << "U"
        << ""
        << ""
        << "none"
        << "new" << QStringList{delTemp} << FtpTexts::complete_copy_either(temp, live);
    // the server took every byte of the copy and never confirmed it
    QTest::newRow("the connection drops after the copy's data, before its 226")
        << false << QStringList() << "done: STOR-END" << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "K"
        << ""
        << ""
        << "earlier"
        << "new" << QStringList() << FtpTexts::copy_maybe_incomplete_left(temp);
    // the copy is complete once the server has it whole
    QTest::newRow("the connection drops at SITE CHMOD of the complete copy")
        << false << QStringList() << "SITE CHMOD 644 {temp}" << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "K"
        << "{temp}"
        << ""
        << "earlier"
        << "new" << QStringList() << QString();
    // a copy whose removal the server did not confirm is named
    QTest::newRow("the temporary STOR cut (426), its DELE refused")
        << false << QStringList{QStringLiteral("DELE {temp}|550 Permission denied.\r\n")} << QString() << qint64(4096)
        << "run" << S::Idle << 1 << "failed"
        << "K"
        << ""
        << ""
        << "earlier"
        << "part" << QStringList() << FtpTexts::temporary_maybe_left(temp);
    QTest::newRow("the server falls silent after cutting the temporary STOR")
        << false << QStringList() << QString() << qint64(4096) << "deadline" << S::StoreEndReply << 1 << "failed"
        << "K"
        << ""
        << ""
        << "earlier"
        << "part" << QStringList() << FtpTexts::temporary_maybe_left(temp);
    QTest::newRow("stopped during the temporary STOR, its DELE refused")
        << false << QStringList{QStringLiteral("DELE {temp}|550 Permission denied.\r\n")} << QString() << qint64(4096)
        << "stop" << S::StoreEndReply << 1 << "stopped"
        << "K"
        << ""
        << ""
        << "earlier"
        << "some" << QStringList() << FtpTexts::temporary_maybe_left(temp);
    // only DELE's own answer proves the copy gone, never ABOR's before it
    QTest::newRow("stopped during the temporary STOR, its DELE never answered")
        << false << QStringList{QStringLiteral("DELE {temp}|")} << QString() << qint64(4096) << "stop"
        << S::StoreEndReply << 1 << "stopped"
        << "K"
        << ""
        << ""
        << "earlier"
        << "some" << QStringList() << FtpTexts::temporary_maybe_left(temp);
    QTest::newRow("421 and a hang-up in answer to RNFR")
        << false
        << QStringList{QStringLiteral("RNFR {temp}|421 Service not available, closing control connection.\r\n")}
        << QString() << qint64(-1) << "run" << S::Idle << 0 << "failed"
        << "K"
        << ""
        << ""
        << "earlier"
        << "new" << QStringList{QStringLiteral("RNTO {live}")} << FtpTexts::complete_copy_maybe_left(temp);
}

void TestFtpFake::replaceRoadKeepsAWholeCopy()
{
    // Whatever the server answers, the site never ends without a whole copy
    // of a file it had, and each unsent file's line says what it holds.
    QFETCH(bool, windows);
    QFETCH(QStringList, replies);
    QFETCH(QString, hangUpOn);
    QFETCH(qint64, cutAfter);
    QFETCH(QString, ending);
    QFETCH(socket_command::State, at);
    QFETCH(int, inHand);
    QFETCH(QString, outcome);
    QFETCH(QString, line);
    QFETCH(QString, complete);
    QFETCH(QString, unfinished);
    QFETCH(QString, liveHolds);
    QFETCH(QString, tempHolds);
    QFETCH(QStringList, neverSent);
    QFETCH(QString, says);
    const QString live = kStored.at(inHand);
    const QString temp = socket_command::temporaryName(live);
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("{live}"), live)
            .replace(QStringLiteral("{temp}"), temp)
            .replace(QStringLiteral("{first live}"), kStored.at(0))
            .replace(QStringLiteral("{first temp}"), socket_command::temporaryName(kStored.at(0)));
    };

    FakeFtpServer fake;
    QVERIFY(fake.listen());
    fake.setStorWritesInPlace(true);
    fake.setRenameOntoExistingRefused(windows);
    QHash<QByteArray, QList<QByteArray>> inTurn;
    for (const QString &r : std::as_const(replies)) {
        const qsizetype bar = r.indexOf(QLatin1Char('|'));
        inTurn[fill(r.left(bar)).toUtf8()] << r.mid(bar + 1).toUtf8();
    }
    for (auto it = inTurn.cbegin(); it != inTurn.cend(); ++it) {
        if (it->size() == 1)
            fake.setReply(it.key(), it->first());
        else
            fake.setRepliesInTurn(it.key(), *it);
    }
    if (hangUpOn.startsWith(QLatin1String("done: ")))
        fake.setHangUpAfter(fill(hangUpOn.mid(6)).toUtf8());
    else if (!hangUpOn.isEmpty())
        fake.setHangUpOn(fill(hangUpOn).toUtf8());
    // a deadline after a cut: the server answers nothing more once it has cut the data connection
    const bool silentAfterCut = cutAfter >= 0 && ending == QLatin1String("deadline");
    if (cutAfter >= 0 && ending == QLatin1String("stop"))
        fake.setStorReadLimit(cutAfter);
    else if (cutAfter >= 0)
        fake.setCloseDataAfter(cutAfter, silentAfterCut);
    for (const QString &name : kStored)
        fake.putFile(name, "the earlier copy");
    socket_command client;
    quick(client);
    QSignalSpy closed(&client, &socket_command::closed);
    // what the files' lines say when the end is reported (the window's end message)
    QList<socket_command::UnsentFile> unsentAtEnd;
    connect(&client, &socket_command::finished, this, [&] { unsentAtEnd = client.unsentFiles(); });
    FtpUploadJob j = job(fake, false);
    j.v_update = true;
    // the picture in several pieces, so that a cut leaves part of it
    j.v_localfiles[1] = file(QStringLiteral("PIC1.jpg"), 20000);
    const QString cutText = FtpTexts::err_store(QFileInfo(j.v_localfiles.at(inHand)).fileName());
    QVERIFY(client.start(j));
    if (ending != QLatin1String("run")) {
        // (the replies in turn all given, and the file in hand the one the
        // upload ends in: the state is the one they end in)
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == at && fake.repliesInTurnLeft() == 0
                                     && client.unsentFiles().size() == kStored.size() - inHand
                                     && (!silentAfterCut || client.cs_transcript().contains(cutText)),
                                 10000);
        if (ending == QLatin1String("deadline"))
            fire(deadline(client));
        else
            client.cancel();
    }
    if (silentAfterCut) {
        // the clean-up waits for the server no longer than any reply
        QVERIFY(client.tidyingUp());
        QCOMPARE(deadline(client)->interval(), client.replyTimeout());
        fire(deadline(client));
    }
    QVERIFY(runToEnd(client));
    const QString sent = fake.commands().join(QLatin1Char('|'));
    QCOMPARE(client.outcome(), outcome == QLatin1String("stopped") ? socket_command::Outcome::Cancelled
                                                                   : socket_command::Outcome::Failed);
    // done with the server (a stopped upload's DELE and QUIT answered)
    QVERIFY(closed.count() == 1 || closed.wait(10000));

    const QList<socket_command::UnsentFile> unsent = client.unsentFiles();
    QCOMPARE(unsent.size(), kStored.size() - inHand);
    const socket_command::UnsentFile f = unsent.first();
    QCOMPARE(f.localName, QFileInfo(j.v_localfiles.at(inHand)).fileName());
    QVERIFY2(onlineCode(f.online) == line, qPrintable(onlineCode(f.online) + QStringLiteral(" | ") + sent));
    QCOMPARE(f.completeCopy, fill(complete));
    QCOMPARE(f.leftBehind, fill(unfinished));
    // what the site holds
    const QByteArray newCopy = contentOf(j.v_localfiles.at(inHand));
    const QHash<QString, QByteArray> site = fake.stored();
    if (liveHolds == QLatin1String("earlier"))
        QCOMPARE(site.value(live), QByteArray("the earlier copy"));
    else if (liveHolds == QLatin1String("new"))
        QCOMPARE(site.value(live), newCopy);
    else if (liveHolds == QLatin1String("empty"))
        QCOMPARE(site.value(live), QByteArray(""));
    else if (liveHolds == QLatin1String("part"))
        QVERIFY(site.contains(live) && !site.value(live).isEmpty() && newCopy.startsWith(site.value(live))
                && site.value(live) != newCopy);
    else
        QVERIFY2(!site.contains(live), qPrintable(sent));
    if (tempHolds == QLatin1String("new"))
        QVERIFY2(site.value(temp) == newCopy, qPrintable(sent));
    else if (tempHolds == QLatin1String("some"))
        QVERIFY2(site.contains(temp), qPrintable(sent));
    else if (tempHolds == QLatin1String("part"))
        QVERIFY2(site.contains(temp) && !site.value(temp).isEmpty() && newCopy.startsWith(site.value(temp))
                     && site.value(temp) != newCopy,
                 qPrintable(sent));
    else
        QVERIFY2(!site.contains(temp), qPrintable(sent));
    for (const QString &c : std::as_const(neverSent))
        QVERIFY2(!fake.commands().contains(fill(c)), qPrintable(sent));
    // the files before it are sent whole, those after it untouched
    for (int i = 0; i < kStored.size(); ++i) {
        if (i < inHand)
            QVERIFY2(site.value(kStored.at(i)) == contentOf(j.v_localfiles.at(i)), qPrintable(sent));
        else if (i > inHand)
            QVERIFY2(site.value(kStored.at(i)) == "the earlier copy", qPrintable(sent));
    }
    for (qsizetype i = 1; i < unsent.size(); ++i)
        QCOMPARE(onlineCode(unsent.at(i).online), QStringLiteral("K"));
    // the message names what stays, each sentence once
    const QString message = client.errorMessage();
    if (!f.completeCopy.isEmpty() && outcome == QLatin1String("failed"))
        QVERIFY2(message.contains(f.completeCopy), qPrintable(message));
    if (!f.leftBehind.isEmpty())
        QVERIFY2(message.contains(f.leftBehind), qPrintable(message));
    if (!says.isEmpty())
        QVERIFY2(message.contains(fill(says)), qPrintable(message));
    const QStringList sentences = message.split(QLatin1Char('\n'));
    QCOMPARE(QSet<QString>(sentences.begin(), sentences.end()).size(), sentences.size());
    // the window is told the same (a stop at once, and then what its clean-up left), and the
    // files' lines at the end say it too
    QCOMPARE(m_window.stopped, 1);
    QCOMPARE((QStringList{m_window.stopMessage} + m_window.copiesLeft).join(QLatin1Char('\n')), message);
    QCOMPARE(unsentAtEnd.size(), unsent.size());
    QCOMPARE(unsentAtEnd.first().completeCopy, f.completeCopy);
    QCOMPARE(unsentAtEnd.first().leftBehind, f.leftBehind);
}

void TestFtpFake::serverGoneDuringTheTemporaryStor_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void TestFtpFake::serverGoneDuringTheTemporaryStor()
{
    // The server goes away while the temporary copy comes: the close of the
    // data connection is seen before that of the control connection. The
    // unfinished copy stays, and the message and the file's line name it.
    QFETCH(bool, tls);
    FakeFtpServer fake;
    QVERIFY(fake.listen());
    fake.setStorWritesInPlace(true);
    fake.setGoneDuringStorAfter(4096);
    for (const QString &name : kStored)
        fake.putFile(name, "the earlier copy");
    socket_command client;
    quick(client);
    QSignalSpy closed(&client, &socket_command::closed);
    FtpUploadJob j = job(fake, tls);
    j.v_update = true;
    j.v_localfiles[0] = file(QStringLiteral("upic.jpg"), 20000);
    QVERIFY(client.start(j));
    QVERIFY(runToEnd(client));
    QVERIFY(closed.count() == 1 || closed.wait(10000));
    const QString sent = fake.commands().join(QLatin1Char('|'));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(m_window.stopped, 1);
    const QString temp = socket_command::temporaryName(kStored.at(0));
    const QByteArray part = fake.stored().value(temp);
    QVERIFY2(!part.isEmpty() && contentOf(j.v_localfiles.at(0)).startsWith(part)
                 && part.size() < contentOf(j.v_localfiles.at(0)).size(),
             qPrintable(sent));
    QCOMPARE(fake.stored().value(kStored.at(0)), QByteArray("the earlier copy"));
    const QString message = client.errorMessage();
    QVERIFY2(message.startsWith(FtpTexts::err_store(QStringLiteral("upic.jpg"))), qPrintable(message));
    QVERIFY2(message.contains(FtpTexts::temporary_left(temp)), qPrintable(message + QLatin1Char('\n') + sent));
    const QList<socket_command::UnsentFile> unsent = client.unsentFiles();
    QCOMPARE(unsent.size(), 2);
    QCOMPARE(unsent.at(0).leftBehind, temp);
    QCOMPARE(onlineCode(unsent.at(0).online), QStringLiteral("K"));
    QCOMPARE(onlineCode(unsent.at(1).online), QStringLiteral("K"));
}

void TestFtpFake::sizeWithoutUsableAnswer_data()
{
    QTest::addColumn<QByteArray>("size"); // the answer to SIZE ("" never answered)
    QTest::newRow("never answered") << QByteArray();
    QTest::newRow("a line without a code") << QByteArray("File size follows\r\n");
    QTest::newRow("a preliminary answer") << QByteArray("150 Wait.\r\n");
    QTest::newRow("a preliminary answer, then the size") << QByteArray("110 Wait.\r\n213 16\r\n");
}

void TestFtpFake::sizeWithoutUsableAnswer()
{
    // SIZE only tells what is online: without a usable answer the files go all the same.
    QFETCH(QByteArray, size);
    FakeFtpServer server;
    QVERIFY(server.listen());
    server.setReply("SIZE", size);
    for (const QString &name : kStored)
        server.putFile(name, "the earlier copy");
    socket_command client;
    quick(client);
    FtpUploadJob j = job(server, false);
    j.v_update = true;
    QVERIFY(client.start(j));
    if (size.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), socket_command::State::SizeReply, 10000);
        QCOMPARE(deadline(client)->interval(), client.replyTimeout());
        // meanwhile the files' lines say nothing is known
        QCOMPARE(onlineCode(client.unsentFiles().first().online), QStringLiteral("?"));
        fire(deadline(client));
    }
    QVERIFY(runToEnd(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent,
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.commandsSent().join(QLatin1Char('|'))));
    QCOMPARE(m_window.allSent, 1);
    for (int i = 0; i < kStored.size(); ++i)
        QCOMPARE(server.stored().value(kStored.at(i)), contentOf(j.v_localfiles.at(i)));
    // asked once: after an answer out of step, the next ones could belong to another file
    QCOMPARE(client.commandsSent().filter(QStringLiteral("SIZE ")).size(), 1);
    QVERIFY(client.cs_transcript().contains(FtpTexts::size_unanswered()));
}

QTEST_MAIN(TestFtpFake)
#include "tst_ftp_fake.moc"
