// The upload client against a real vsftpd (explicit TLS, session reuse required).
#include "dialogs.h"
#include "scriptedresponder.h"
#include "ftp_functions.h"
#include "peer.h"
#include "processholding.h"
#include "recordingstatuswindow.h"
#include "socket_command.h"
#include "socket_data.h"
#include "trustedca.h"
#include "uploadqueue.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Drives the upload client against a live FTP server fixture: uploads, listings, downloads and
// remote file operations, plus endings such as a wrong password, an untrusted certificate, a
// dropped connection and a cancel.
class TestFtpVsftpd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void uploadArticle_data();
    void uploadArticle();
    void folderEntry();
    void wrongPassword();
    void vanishedFile();
    void serverBreaksOffMidFile();
    void untrustedCertificate_data();
    void untrustedCertificate();
    void cancel();
    void replaceOnlineFile_data();
    void replaceOnlineFile();
    void remoteOperation_data();
    void remoteOperation();
    void listFolder_data();
    void listFolder();
    void walkRemoteTree();
    void download_data();
    void download();

private:
    // a file (or, with bytes < 0, a folder) below the FTP user's home, owned by the user
    QByteArray remoteItem(const QString &name, int bytes);
    // A base folder under the user's home with the site's article folders.
    QString makeSite(const QString &base);
    // Writes random bytes to a local file, creating its folder, and returns the bytes for later
    // comparison.
    QByteArray writeFile(const QString &path, int bytes);
    // Builds a job for the fixture's account, with a fresh status window and edit field.
    FtpUploadJob job(const QString &base, const QStringList &files);
    // Waits for the client's finished signal, or reports an already ended client as finished.
    bool run(socket_command &client, int ms = 60000);

    FtpPeer m_peer;
    QTemporaryDir m_local;
    QTemporaryDir m_appFolder;  // its service.ini names the peer's authority
    QTemporaryDir m_bareFolder; // its service.ini names none
    // Both are replaced by each job() call, so their counters and text belong to the latest job
    // only.
    RecordingStatusWindow *m_window = nullptr;
    QPlainTextEdit *m_field = nullptr;
};

void TestFtpVsftpd::initTestCase()
{
    QVERIFY2(m_peer.load(), "the vsftpd fixture must be running");
    QVERIFY(m_local.isValid() && m_appFolder.isValid() && m_bareFolder.isValid());
}

// init() runs before every test function, so the bare service.ini that untrustedCertificate()
// switches to never carries over into the next test.
void TestFtpVsftpd::init()
{
    // The peer's authority is trusted as a user trusts a private one: named in service.ini.
    QVERIFY(useAppFolderTrusting(m_appFolder.path(), m_peer.ca));
}

// Folders and files the test makes below the user's home are given that user's uid and gid, so the
// FTP session can write into them.
static void chownToUser(const QString &path, const QString &user)
{
    const passwd *pw = getpwnam(user.toLocal8Bit().constData());
    QVERIFY(pw);
    QVERIFY(::chown(path.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) == 0);
}

// Each level of base plus "articles" is created and handed over on its own, because mkpath alone
// would leave the new parents owned by the test. For example, "tls/galeria/" gives tls,
// tls/galeria and tls/galeria/articles, then photos, uphotos and files below that. The returned
// path ends with '/' because base does.
QString TestFtpVsftpd::makeSite(const QString &base)
{
    QString dir = m_peer.home;
    for (const QString &part : QString(base + QStringLiteral("articles")).split(QLatin1Char('/'))) {
        dir += QLatin1Char('/') + part;
        QDir().mkpath(dir);
        chownToUser(dir, m_peer.user);
    }
    for (const char *sub : {"photos", "uphotos", "files"}) {
        const QString p = dir + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(p);
        chownToUser(p, m_peer.user);
    }
    return m_peer.home + QLatin1Char('/') + base;
}

QByteArray TestFtpVsftpd::remoteItem(const QString &name, int bytes)
{
    QString dir = m_peer.home;
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // For a file, the last part is its name, so the loop stops one part short. For a folder (bytes
    // < 0), every part is made. So "ops/list/pic 1.jpg" makes ops and ops/list, while
    // "ops/list/sub" with -1 also makes sub.
    for (qsizetype i = 0; i + (bytes < 0 ? 0 : 1) < parts.size(); ++i) {
        dir += QLatin1Char('/') + parts.at(i);
        QDir().mkpath(dir);
        chownToUser(dir, m_peer.user);
    }
    if (bytes < 0)
        return {};
    const QString path = m_peer.home + QLatin1Char('/') + name;
    const QByteArray data = writeFile(path, bytes);
    chownToUser(path, m_peer.user);
    return data;
}

// Returns an empty array when the file cannot be opened.
static QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray TestFtpVsftpd::writeFile(const QString &path, int bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    QFile f(path);
    // qFatal ends the whole run, not only the current test.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != bytes)
        qFatal("cannot write %s", qPrintable(path));
    return data;
}

FtpUploadJob TestFtpVsftpd::job(const QString &base, const QStringList &files)
{
    // The previous job's window and field are deleted here, so no test sees counters left from an
    // earlier job.
    delete m_window;
    delete m_field;
    m_window = new RecordingStatusWindow;
    m_field = new QPlainTextEdit;
    FtpUploadJob j;
    j.cs_adresa = m_peer.host;
    j.cs_port = m_peer.port;
    j.cs_user = m_peer.user;
    j.cs_password = m_peer.password;
    j.cs_directory = base;
    // TLS is the default; tests that want a plain connection turn it off.
    j.cs_tls = true;
    j.v_localfiles = files;
    // This number shows up in every expected remote name, as in upic57.jpg, pic57_0.jpg or
    // articlefiles_57_0.zip.
    j.sel_clanok_remno = 57;
    j.statusokno = m_window;
    j.v_ts_editfield = m_field;
    return j;
}

bool TestFtpVsftpd::run(socket_command &client, int ms)
{
    QSignalSpy spy(&client, &socket_command::finished);
    // A client that is no longer running has nothing left to emit, as when start() already failed
    // and returned false. Waiting would only run into the timeout, so such a client counts as
    // finished unless it never left Idle.
    if (client.outcome() != socket_command::Outcome::Running)
        return spy.count() > 0 || client.outcome() != socket_command::Outcome::Idle;
    return spy.wait(ms);
}

// The commands expected before any transfer. With TLS, AUTH TLS comes before USER, and PBSZ 0 and
// PROT P follow PASS. The password is masked as commandsSent() reports it, and the list ends with
// a listing (PASV, LIST) and a PWD.
static QStringList expectedLogin(bool tls, const QString &user)
{
    QStringList c;
    if (tls)
        c << QStringLiteral("AUTH TLS");
    c << QStringLiteral("USER ") + user << QStringLiteral("PASS *******");
    if (tls)
        c << QStringLiteral("PBSZ 0") << QStringLiteral("PROT P");
    c << QStringLiteral("PWD") << QStringLiteral("FEAT") << QStringLiteral("HELP SITE") << QStringLiteral("SYST")
      << QStringLiteral("PASV") << QStringLiteral("LIST") << QStringLiteral("PWD");
    return c;
}

void TestFtpVsftpd::uploadArticle_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("active");
    QTest::newRow("explicit TLS") << true << false;
    QTest::newRow("plain (xs_bezgoril)") << false << false;
    QTest::newRow("explicit TLS, active mode") << true << true;
    QTest::newRow("plain, active mode") << false << true;
}

void TestFtpVsftpd::uploadArticle()
{
    QFETCH(bool, tls);
    QFETCH(bool, active);
    // For example, TLS with active mode gives "tls-active/galeria/", and plain passive mode gives
    // "plain/galeria/".
    const QString base = QStringLiteral("%1%2/galeria/").arg(tls ? "tls" : "plain", active ? "-active" : "");
    const QString remoteRoot = makeSite(base);

    // a small article: intro picture, two pictures with large copies, the archive and a loose attachment
    const QString article = m_local.path() + QStringLiteral("/a-%1-%2").arg(tls).arg(active);
    // Sizes of 1 and 0 bytes cover the shortest uploads. This order is paired index by index with
    // remotes below, so the queue must keep it.
    const QList<QPair<QString, int>> files = {{"PIC/upic.jpg", 3000},          {"PIC/PIC1.jpg", 2048},
                                              {"PIC/PIC1_big.jpg", 5000},      {"PIC/PIC2.png", 1},
                                              {"PIC/PIC2_big.png", 0},         {"files/articlefiles.zip", 4096},
                                              {"files/articlefiles1.pdf", 700}};
    for (const auto &f : files)
        writeFile(article + QLatin1Char('/') + f.first, f.second);
    {
        // the archive goes only when every reader can open it: an empty one
        QFile zip(article + QStringLiteral("/files/articlefiles.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    }
    writeFile(article + QStringLiteral("/preview-sk.html"), 100); // never sent
    const QStringList queue = ftp_queue::fromArticleFolder(article);
    // preview-sk.html is left out of the queue, which holds 7 files, not 8.
    QCOMPARE(queue.size(), files.size());

    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    FtpUploadJob j = job(base, queue);
    j.cs_tls = tls;
    j.v_active = active;
    QVERIFY(client.start(j));
    QVERIFY(run(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent,
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.cs_transcript()));
    QCOMPARE(m_window->allSent, 1);
    QCOMPARE(m_window->stopped, 0);
    QVERIFY(dialogs.shown.isEmpty());

    // Where each local file lands, by position. Pictures are numbered from 0 after the 57, and a
    // big copy keeps its picture's number with _big added.
    const QStringList remotes = {"articles/uphotos/upic57.jpg",         "articles/photos/pic57_0.jpg",
                                 "articles/photos/pic57_0_big.jpg",     "articles/photos/pic57_1.png",
                                 "articles/photos/pic57_1_big.png",     "articles/files/articlefiles_57_0.zip",
                                 "articles/files/articlefiles_57_1.pdf"};
    QStringList expected = expectedLogin(tls, m_peer.user);
    // Each file is checked on disk, and its six commands are added to the expected list in queue
    // order.
    for (int i = 0; i < files.size(); ++i) {
        const QString stored = remoteRoot + remotes.at(i);
        QVERIFY2(QFile::exists(stored), qPrintable(stored));
        const int cmp =
            QProcess::execute(QStringLiteral("cmp"), {article + QLatin1Char('/') + files.at(i).first, stored});
        QVERIFY2(cmp == 0, qPrintable(stored));
        struct stat st { };
        QCOMPARE(::stat(stored.toLocal8Bit().constData(), &st), 0);
        // The mode is the one SITE CHMOD 644 set on the temporary copy before the rename.
        QCOMPARE(int(st.st_mode & 0777), 0644);
        // stored aside, its mode set, renamed over its name
        const QString temp = socket_command::temporaryName(base + remotes.at(i));
        expected << QStringLiteral("TYPE I") << QStringLiteral("PASV") << QStringLiteral("STOR ") + temp
                 << QStringLiteral("SITE CHMOD 644 ") + temp << QStringLiteral("RNFR ") + temp
                 << QStringLiteral("RNTO ") + base + remotes.at(i);
        // Nothing is left under the temporary name once RNTO has moved the file.
        QVERIFY(!QFile::exists(m_peer.home + QLatin1Char('/') + temp));
    }
    expected << QStringLiteral("QUIT");
    QStringList sent = client.commandsSent();
    if (active) {
        // PORT in place of PASV, naming our own address and a port from 1024 to 1123
        for (QString &c : sent) {
            if (!c.startsWith(QStringLiteral("PORT ")))
                continue;
            const QStringList f = c.mid(5).split(QLatin1Char(','));
            QCOMPARE(f.size(), 6);
            QCOMPARE(f.mid(0, 4).join(QLatin1Char('.')), QStringLiteral("127.0.0.1"));
            const int port = f.at(4).toInt() * 256 + f.at(5).toInt();
            // 1024 to 1123 is a window of 100 ports.
            QVERIFY2(port >= 1024 && port <= 1123, qPrintable(c));
            c = QStringLiteral("PASV");
        }
    }
    QCOMPARE(sent, expected);
    QVERIFY(!QFile::exists(remoteRoot + QStringLiteral("preview-sk.html")));

    // progress: one step per opened data connection, one after each file followed by another
    QCOMPARE(m_window->progressSteps, 2 * int(files.size()) - 1);
    // Files under PIC are announced as pictures, and those under files as files.
    QCOMPARE(m_window->statusTexts.first(), QStringLiteral("Uploading picture upic.jpg"));
    QCOMPARE(m_window->statusTexts.last(), QStringLiteral("Uploading file articlefiles1.pdf"));
    QCOMPARE(m_window->byteLines.last(), QStringLiteral("700 B / 700 B"));
    // The 5000-byte big copy is reported after each 2048-byte piece: 2048, then 4096, then 5000.
    QVERIFY(m_window->byteLines.contains(QStringLiteral("2048 B / 5000 B")));
    QVERIFY(m_window->byteLines.contains(QStringLiteral("4096 B / 5000 B")));
    QVERIFY(m_window->byteLines.contains(QStringLiteral("5000 B / 5000 B")));

    // the transcript: replies, masked commands, "Connected to" before AUTH TLS and before USER
    const QString t = client.cs_transcript();
    // The edit field shows the same transcript, with CRLF turned into LF.
    QCOMPARE(m_field->toPlainText(), QString(t).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QVERIFY(!t.contains(m_peer.password));
    QVERIFY(t.contains(QStringLiteral("Comm: PASS *******")));
    QCOMPARE(t.count(QStringLiteral("Connected to ") + m_peer.host), tls ? 2 : 1);
    QVERIFY(t.contains(QStringLiteral("230 Login successful.")));
    // QUIT comes only after the last file's mode was set.
    QVERIFY(t.indexOf(QStringLiteral("Comm: QUIT")) > t.indexOf(QStringLiteral("Comm: SITE CHMOD")));
}

// A queue entry may be a folder. The client makes it on the server and enters it, and the picture
// inside is stored as articles/photos/pic57_0.jpg.
void TestFtpVsftpd::folderEntry()
{
    const QString base = QStringLiteral("folders/galeria/");
    const QString remoteRoot = makeSite(base);
    const QString extra = m_local.path() + QStringLiteral("/extra");
    writeFile(extra + QStringLiteral("/PIC1.jpg"), 1500);
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    FtpUploadJob j = job(base, {extra});
    // This upload uses a plain connection.
    j.cs_tls = false;
    QVERIFY(client.start(j));
    QVERIFY(run(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent, qPrintable(client.errorMessage()));
    QVERIFY(QFileInfo(remoteRoot + QStringLiteral("extra")).isDir());
    QCOMPARE(QProcess::execute(QStringLiteral("cmp"), {extra + QStringLiteral("/PIC1.jpg"),
                                                       remoteRoot + QStringLiteral("articles/photos/pic57_0.jpg")}),
             0);
    const QStringList c = client.commandsSent();
    QVERIFY(c.contains(QStringLiteral("CWD ") + base + QStringLiteral("extra")));
    // The folder is made before the picture is stored.
    QVERIFY(c.indexOf(QStringLiteral("MKD ") + base + QStringLiteral("extra"))
            < c.indexOf(QStringLiteral("STOR ")
                        + socket_command::temporaryName(base + QStringLiteral("articles/photos/pic57_0.jpg"))));
}

// The server refuses the password with 530. The job fails without a dialog, and the window is told
// once.
void TestFtpVsftpd::wrongPassword()
{
    const QString base = QStringLiteral("wrong/galeria/");
    makeSite(base);
    writeFile(m_local.path() + QStringLiteral("/w/PIC/upic.jpg"), 10);
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    FtpUploadJob j = job(base, {m_local.path() + QStringLiteral("/w/PIC/upic.jpg")});
    j.cs_password = QStringLiteral("not-the-password");
    QVERIFY(client.start(j));
    QVERIFY(run(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(m_window->allSent, 0);
    QCOMPARE(m_window->stopped, 1);
    QVERIFY(!client.errorMessage().isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY2(client.errorMessage().contains(QStringLiteral("530")), qPrintable(client.errorMessage()));
    QVERIFY(client.errorMessage().contains(QStringLiteral("login")));
    // Login stops at the refused password, so PBSZ is never sent.
    QVERIFY(!client.commandsSent().contains(QStringLiteral("PBSZ 0")));
    // Even the wrong password never shows in the transcript.
    QVERIFY(!client.cs_transcript().contains(QStringLiteral("not-the-password")));
}

// A queued file disappears before the upload. The first file is still stored, and the job then
// fails, naming the missing one.
void TestFtpVsftpd::vanishedFile()
{
    const QString base = QStringLiteral("vanish/galeria/");
    const QString remoteRoot = makeSite(base);
    const QString a = m_local.path() + QStringLiteral("/v");
    writeFile(a + QStringLiteral("/PIC/upic.jpg"), 1000);
    writeFile(a + QStringLiteral("/PIC/PIC1.jpg"), 1000);
    const QStringList queue = ftp_queue::fromArticleFolder(a);
    QCOMPARE(queue.size(), 2);
    // The file is removed after the queue was built, so the client meets a queued file that is
    // gone.
    QVERIFY(QFile::remove(a + QStringLiteral("/PIC/PIC1.jpg")));

    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    QVERIFY(client.start(job(base, queue)));
    QVERIFY(run(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(m_window->allSent, 0);
    QVERIFY(!client.errorMessage().isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY2(client.errorMessage().contains(QStringLiteral("PIC1.jpg")), qPrintable(client.errorMessage()));
    // The file before the missing one was stored in full.
    QVERIFY(QFile::exists(remoteRoot + QStringLiteral("articles/uphotos/upic57.jpg")));
    // No command names the missing picture's remote name, so nothing of it reached the server.
    for (const QString &c : client.commandsSent())
        QVERIFY2(!c.contains(QStringLiteral("pic57_0")), qPrintable(c));
}

void TestFtpVsftpd::serverBreaksOffMidFile()
{
    // the fixture's server writes no file beyond 24 KB: it drops the data connection mid-file
    const QString base = QStringLiteral("broken/galeria/");
    makeSite(base);
    const QString file = m_local.path() + QStringLiteral("/b/files/articlefiles.zip");
    // 40 * 1024 = 40960 bytes, which is beyond the fixture's 24 KB limit.
    writeFile(file, 40 * 1024);
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    QVERIFY(client.start(job(base, {file})));
    QVERIFY(run(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QCOMPARE(m_window->allSent, 0);
    QVERIFY(!client.errorMessage().isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY2(client.errorMessage().contains(QStringLiteral("articlefiles.zip")), qPrintable(client.errorMessage()));
    QVERIFY(!client.commandsSent().contains(QStringLiteral("SITE CHMOD 644 ") + base
                                            + QStringLiteral("articles/files/articlefiles_57_0.zip")));
}

void TestFtpVsftpd::untrustedCertificate_data()
{
    QTest::addColumn<QString>("caFile");   // what service.ini names ("" : nothing)
    QTest::addColumn<bool>("connects");    // whether the job gets as far as the server
    QTest::addColumn<QString>("expected"); // in the message
    // With nothing named and the peer's authority not in the system's store, the connection is
    // made and the TLS check fails on the issuer.
    QTest::newRow("nothing configured, authority not in the system's store")
        << QString() << true << QStringLiteral("issuer certificate");
    // A named CA file that is missing stops the job before any connection.
    QTest::newRow("a CA file that does not exist")
        << QStringLiteral("/nonexistent/vorna-ca.pem") << false << QStringLiteral("/nonexistent/vorna-ca.pem");
    // Here service.ini itself is named as the CA file; it exists but holds no certificate.
    QTest::newRow("a CA file that holds no certificate")
        << QStringLiteral("service.ini") << false << QStringLiteral("holds no certificate");
}

void TestFtpVsftpd::untrustedCertificate()
{
    QFETCH(QString, caFile);
    QFETCH(bool, connects);
    QFETCH(QString, expected);
    // The bare app folder names caFile, or nothing when caFile is empty. init() restores the
    // peer's authority before the next test.
    QVERIFY(useAppFolderTrusting(m_bareFolder.path(), caFile));
    const QString base = QStringLiteral("untrusted/galeria/");
    makeSite(base);
    writeFile(m_local.path() + QStringLiteral("/u/PIC/upic.jpg"), 10);
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    FtpUploadJob j = job(base, {m_local.path() + QStringLiteral("/u/PIC/upic.jpg")});
    // When the CA file cannot be used, start() already returns false, and run() then treats the
    // ended client as finished.
    QCOMPARE(client.start(j), connects);
    QVERIFY(run(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QVERIFY(dialogs.shown.isEmpty());
    const QString message = client.errorMessage();
    QVERIFY2(message.contains(QStringLiteral("certificate")) && message.contains(expected), qPrintable(message));
    // the window learns it too, with the same message
    QCOMPARE(m_window->stopped, 1);
    // The window's stop message is exactly the client's error message.
    QCOMPARE(m_window->stopMessage, message);
    QCOMPARE(m_window->allSent, 0);
    // the account never travels over an unverified connection
    QVERIFY(!client.commandsSent().contains(QStringLiteral("USER ") + m_peer.user));
    // Without a usable CA file, no command is sent at all.
    if (!connects)
        QVERIFY(client.commandsSent().isEmpty());
}

void TestFtpVsftpd::cancel()
{
    // Escape during a long upload: a 1 MiB attachment would take 52 s at the paced rate.
    const QString base = QStringLiteral("cancel/galeria/");
    makeSite(base);
    const QString file = m_local.path() + QStringLiteral("/c/files/articlefiles.zip");
    // 1 MiB is 512 pieces of 2048 bytes, sent one piece per 100 ms tick.
    writeFile(file, 1024 * 1024);
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    QVERIFY(client.start(job(base, {file})));
    // the first piece goes out at once ...
    QTRY_VERIFY_WITH_TIMEOUT(m_window->lastSent >= 2048, 30000);
    socket_data *data = nullptr;
    // The upload data connection is found among the client's children by its role.
    for (socket_data *d : client.findChildren<socket_data *>()) {
        if (d->role() == socket_data::Role::Upload)
            data = d;
    }
    QVERIFY(data);
    // ... the next one when the pacing timer fires
    auto *pacing = data->findChild<upload_timer *>();
    QVERIFY(pacing);
    // Waits until the timer is armed for the next piece; 100 ms is the pace.
    QTRY_VERIFY_WITH_TIMEOUT(pacing->isActive(), 30000);
    QCOMPARE(pacing->interval(), 100);
    // The timer is stopped and the next piece is sent by hand, so the second piece goes out at
    // once and the test does not depend on the timer's timing.
    pacing->stop();
    data->f_file_upload_piece();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->lastSent >= 4096, 30000);
    // The total is the whole file, 1048576 bytes.
    QCOMPARE(m_window->lastTotal, qint64(1024 * 1024));

    // The spy exists before cancel(), so a finished signal emitted within that call is counted.
    QSignalSpy finished(&client, &socket_command::finished);
    client.cancel();
    // ended before cancel() returns: outcome, message, the window told once
    QCOMPARE(finished.count(), 1);
    // The outcome also travels as the signal's first argument.
    QCOMPARE(finished.at(0).at(0).value<socket_command::Outcome>(), socket_command::Outcome::Cancelled);
    QCOMPARE(client.outcome(), socket_command::Outcome::Cancelled);
    QCOMPARE(client.errorMessage(), QStringLiteral("The upload was cancelled."));
    QCOMPARE(m_window->allSent, 0);
    QCOMPARE(m_window->stopped, 1);
    QVERIFY(m_window->cancelled);
    QCOMPARE(m_window->stopMessage, client.errorMessage());
    QVERIFY(dialogs.shown.isEmpty());
    // the file stored aside is removed before the goodbye
    const QString temp = socket_command::temporaryName(base + QStringLiteral("articles/files/articlefiles_57_0.zip"));
    const QStringList c = client.commandsSent();
    // The last three commands: the transfer is aborted, the temporary copy deleted, and then the
    // goodbye sent.
    QCOMPARE(c.mid(c.size() - 3),
             (QStringList{QStringLiteral("ABOR"), QStringLiteral("DELE ") + temp, QStringLiteral("QUIT")}));
    // Neither the mode change nor the rename reaches the temporary copy.
    QVERIFY(!c.contains(QStringLiteral("SITE CHMOD 644 ") + temp));
    QVERIFY(!c.contains(QStringLiteral("RNFR ") + temp));
    // no further piece is read or paced, the data connection is closed; only the goodbye is awaited, and not for ever
    QVERIFY(!pacing->isActive());
    QVERIFY(!data->isConnected());
    QVERIFY(client.tidyingUp());
    // The client's reply timer, found by its object name.
    auto *deadline = client.findChild<QTimer *>(QStringLiteral("replyDeadline"));
    QVERIFY(deadline->isActive());
    QCOMPARE(deadline->interval(), socket_command::kReplyTimeoutMs);
    QSignalSpy closed(&client, &socket_command::closed);
    // closed follows the server's answer to QUIT; the 221 in the transcript is checked below.
    QVERIFY(closed.wait(30000));
    QVERIFY(!client.tidyingUp());
    QVERIFY(!deadline->isActive());
    // The temporary copy is gone from the server's disk.
    QVERIFY(!QFile::exists(m_peer.home + QLatin1Char('/') + temp));
    QVERIFY(client.cs_transcript().contains(QStringLiteral("221")));
    const qint64 sent = m_window->lastSent;
    data->f_file_upload_piece(); // a late firing sends nothing
    QCOMPARE(m_window->lastSent, sent);
    QCOMPARE(m_window->stopped, 1);
    // a second cancel changes nothing
    client.cancel();
    QCOMPARE(finished.count(), 1);
}

void TestFtpVsftpd::replaceOnlineFile_data()
{
    QTest::addColumn<int>("bytes");      // of the new copy (the peer writes no file beyond 24 KB)
    QTest::addColumn<QString>("ending"); // how the upload ends
    // 20000 bytes stay under the 24 KB limit, and 40 KiB passes it. 1 MiB keeps the upload running
    // long enough to be stopped or dropped, and the refused row needs only a small file.
    QTest::newRow("complete") << 20000 << "complete";
    QTest::newRow("the server breaks off mid-file") << 40 * 1024 << "broken off";
    QTest::newRow("the user stops it") << 1024 * 1024 << "stopped";
    QTest::newRow("the server's session goes away") << 1024 * 1024 << "dropped";
    QTest::newRow("the server refuses the rename") << 5000 << "refused";
}

// A new version of an attachment over the good one online: the online file
// is the old one, byte for byte, until the new one is complete.
void TestFtpVsftpd::replaceOnlineFile()
{
    QFETCH(int, bytes);
    QFETCH(QString, ending);
    // Each row has its own base, made from the data tag: "the user stops it" gives
    // "replace/the_user_stops_it/".
    const QString base =
        QStringLiteral("replace/%1/").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    makeSite(base);
    const QString remote = base + QStringLiteral("articles/files/articlefiles_57_0.zip");
    const QString online = m_peer.home + QLatin1Char('/') + remote;
    // The path of the temporary copy on the server's disk.
    const QString temp = m_peer.home + QLatin1Char('/') + socket_command::temporaryName(remote);
    QByteArray earlier;
    // The refused row puts a keep file inside the remote name, which makes that name a non-empty
    // folder, so the rename onto it must fail. Every other row starts with a 3000-byte online
    // file.
    if (ending == QStringLiteral("refused"))
        remoteItem(remote + QStringLiteral("/keep"), 10); // a folder stands where the file would go
    else
        earlier = remoteItem(remote, 3000);
    // The local copy also lives below the row's own base name, so rows never share a file.
    const QString file = m_local.path() + QLatin1Char('/') + base + QStringLiteral("files/articlefiles.zip");
    const QByteArray data = writeFile(file, bytes);

    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    QSignalSpy closed(&client, &socket_command::closed);
    QVERIFY(client.start(job(base, {file})));
    if (ending == QStringLiteral("stopped") || ending == QStringLiteral("dropped")) {
        // partway: the new copy has begun on the server
        QTRY_VERIFY_WITH_TIMEOUT(m_window->lastSent >= 2048, 30000);
        // After 2048 bytes have been sent, the online file still has its earlier bytes.
        QCOMPARE(readAll(online), earlier);
        // The temporary copy has started to fill.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(temp).size() > 0, 30000);
        if (ending == QStringLiteral("stopped")) {
            client.cancel();
        } else {
            // The process id that processHolding() finds for the temporary copy is killed with
            // SIGKILL. This ends the server's side of the session mid-transfer.
            const int session = processHolding(temp);
            QVERIFY(session > 0);
            QCOMPARE(::kill(session, SIGKILL), 0);
        }
    }
    QVERIFY(run(client));
    QVERIFY(dialogs.shown.isEmpty());
    const QString message = client.errorMessage();
    // A complete upload replaces the online file's bytes, leaves no temporary copy and closes the
    // connection once.
    if (ending == QStringLiteral("complete")) {
        QVERIFY2(client.outcome() == socket_command::Outcome::AllSent, qPrintable(message));
        QCOMPARE(readAll(online), data);
        QVERIFY(!QFile::exists(temp));
        QCOMPARE(closed.count(), 1);
        return;
    }
    QCOMPARE(m_window->allSent, 0);
    QCOMPARE(m_window->stopped, 1);
    // Only the user's stop counts as Cancelled; every other ending is Failed.
    QCOMPARE(client.outcome(), ending == QStringLiteral("stopped") ? socket_command::Outcome::Cancelled
                                                                   : socket_command::Outcome::Failed);
    // the file was not sent: it is still in the queue, and the window was told so
    QCOMPARE(client.v_localfiles(), QStringList{file});
    if (ending == QStringLiteral("refused")) {
        QVERIFY2(message.contains(QStringLiteral("articlefiles.zip")) && message.contains(remote)
                     && message.contains(QStringLiteral("550")),
                 qPrintable(message));
        // The folder in the way is left as it was.
        QVERIFY(QFileInfo(online).isDir());
    } else {
        if (ending == QStringLiteral("broken off"))
            QVERIFY2(message.contains(QStringLiteral("articlefiles.zip")), qPrintable(message));
        // The online file still holds its earlier bytes.
        QCOMPARE(readAll(online), earlier);
    }
    // done with the server: at once, or once the unfinished copy is dealt with
    QVERIFY(closed.count() == 1 || closed.wait(30000));
    if (ending == QStringLiteral("dropped")) {
        // the unfinished copy is removed where the connection still allowed it, else the message names it
        QVERIFY2(!QFile::exists(temp) || message.contains(socket_command::temporaryName(remote)), qPrintable(message));
    } else {
        // removed before the goodbye
        QVERIFY(client.commandsSent().contains(QStringLiteral("DELE ") + socket_command::temporaryName(remote)));
        QVERIFY(!QFile::exists(temp));
    }
}

// Each row gives an operation on name (renaming it to newName for a rename), whether it should
// succeed, and the exact commands between login and QUIT. It also lists paths under the home that
// must exist, or must be gone, afterwards.
void TestFtpVsftpd::remoteOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QStringList>("commands"); // after the login, before QUIT
    QTest::addColumn<QStringList>("existAfter");
    QTest::addColumn<QStringList>("goneAfter");
    QTest::newRow("rename") << "rename"
                            << "ops/r1/old.jpg"
                            << "ops/r1/new.jpg" << true << QStringList{"RNFR ops/r1/old.jpg", "RNTO ops/r1/new.jpg"}
                            << QStringList{"ops/r1/new.jpg"} << QStringList{"ops/r1/old.jpg"};
    // After a refused RNFR, no RNTO is sent.
    QTest::newRow("rename a missing file") << "rename"
                                           << "ops/r2/missing.jpg"
                                           << "ops/r2/new.jpg" << false << QStringList{"RNFR ops/r2/missing.jpg"}
                                           << QStringList{} << QStringList{"ops/r2/new.jpg"};
    QTest::newRow("delete a file") << "delete"
                                   << "ops/d1/old.jpg" << QString() << true << QStringList{"DELE ops/d1/old.jpg"}
                                   << QStringList{"ops/d1"} << QStringList{"ops/d1/old.jpg"};
    QTest::newRow("delete a missing file") << "delete"
                                           << "ops/d2/missing.jpg" << QString() << false
                                           << QStringList{"DELE ops/d2/missing.jpg"} << QStringList{} << QStringList{};
    QTest::newRow("remove an empty folder") << "rmdir"
                                            << "ops/m1/empty" << QString() << true << QStringList{"RMD ops/m1/empty"}
                                            << QStringList{"ops/m1"} << QStringList{"ops/m1/empty"};
    // A keep.jpg inside keeps the folder from being removed.
    QTest::newRow("remove a folder that is not empty")
        << "rmdir"
        << "ops/m2/full" << QString() << false << QStringList{"RMD ops/m2/full"} << QStringList{"ops/m2/full/keep.jpg"}
        << QStringList{};
}

void TestFtpVsftpd::remoteOperation()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(QString, newName);
    QFETCH(bool, done);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, existAfter);
    QFETCH(QStringList, goneAfter);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // what the server holds before
    if (!tag.contains(QStringLiteral("missing"))) {
        if (operation == QStringLiteral("rmdir")) {
            remoteItem(name, -1);
            // A file inside makes the folder non-empty for the failing row.
            if (!done)
                remoteItem(name + QStringLiteral("/keep.jpg"), 10);
        } else {
            remoteItem(name, 100);
        }
    } else {
        remoteItem(QFileInfo(name).path(), -1);
    }

    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    // The commands name the paths exactly as given, not below the job's directory, and no files
    // are queued.
    const FtpUploadJob j = job(QStringLiteral("ignored/"), {});
    bool started = false;
    if (operation == QStringLiteral("rename"))
        started = client.renameRemote(j, name, newName);
    else if (operation == QStringLiteral("delete"))
        started = client.deleteRemoteFile(j, name);
    else
        started = client.removeRemoteFolder(j, name);
    QVERIFY(started);
    QVERIFY(run(client));
    QVERIFY2(client.outcome() == (done ? socket_command::Outcome::Done : socket_command::Outcome::Failed),
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.cs_transcript()));
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(m_window->allSent, 0); // "everything sent" belongs to uploads
    QCOMPARE(m_window->stopped, done ? 0 : 1);
    QStringList expected = expectedLogin(true, m_peer.user);
    // The login commands up to SYST. The operation follows without a listing.
    expected = expected.mid(0, expected.indexOf(QStringLiteral("PASV"))); // no listing first
    expected += commands;
    expected << QStringLiteral("QUIT");
    QCOMPARE(client.commandsSent(), expected);
    if (!done) {
        // A refused operation's message carries the 550 reply and the path.
        QVERIFY2(client.errorMessage().contains(QStringLiteral("550")), qPrintable(client.errorMessage()));
        QVERIFY2(client.errorMessage().contains(name), qPrintable(client.errorMessage()));
    }
    for (const QString &e : existAfter)
        QVERIFY2(QFileInfo::exists(m_peer.home + QLatin1Char('/') + e), qPrintable(e));
    for (const QString &g : goneAfter)
        QVERIFY2(!QFileInfo::exists(m_peer.home + QLatin1Char('/') + g), qPrintable(g));
}

void TestFtpVsftpd::listFolder_data()
{
    QTest::addColumn<QString>("listPath");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("firstCommand"); // before PASV/PORT
    QTest::addColumn<QString>("folder");       // v_act_path, below /tmp ("" : the login folder)
    QTest::newRow("CWD into v_listpath") << "ops/list" << false << false << "CWD ops/list"
                                         << "ops/list";
    QTest::newRow("CWD, active mode") << "ops/list" << false << true << "CWD ops/list"
                                      << "ops/list";
    QTest::newRow("the login folder") << "" << false << false << ""
                                      << "";
    // CDUP leaves the login folder. The fixture's home lies directly in /tmp, so the parent is
    // /tmp.
    QTest::newRow("CDUP before the listing") << "" << true << false << "CDUP"
                                             << "..";
}

void TestFtpVsftpd::listFolder()
{
    QFETCH(QString, listPath);
    QFETCH(bool, up);
    QFETCH(bool, active);
    QFETCH(QString, firstCommand);
    QFETCH(QString, folder);
    // A file with a space in its name, and a subfolder.
    remoteItem(QStringLiteral("ops/list/pic 1.jpg"), 1234);
    remoteItem(QStringLiteral("ops/list/sub"), -1);
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    FtpUploadJob j = job(QStringLiteral("ignored/"), {});
    j.v_active = active;
    QVERIFY(client.listRemote(j, listPath, up));
    QVERIFY(run(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::Done,
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.cs_transcript()));
    const QStringList c = client.commandsSent();
    const qsizetype list = c.indexOf(QStringLiteral("LIST"));
    QVERIFY(list > 0);
    // The command before LIST sets up the data connection: PORT in active mode, PASV otherwise.
    QCOMPARE(c.at(list - 1).startsWith(active ? QStringLiteral("PORT ") : QStringLiteral("PASV")), true);
    // Two commands before LIST comes the first command of the row, or the login's SYST when the
    // login folder is listed as it is.
    if (!firstCommand.isEmpty())
        QCOMPARE(c.at(list - 2), firstCommand);
    else
        QCOMPARE(c.at(list - 2), QStringLiteral("SYST"));
    // Only a PWD follows the listing before QUIT.
    QCOMPARE(c.mid(list + 1), (QStringList{QStringLiteral("PWD"), QStringLiteral("QUIT")}));
    // the folder listed, as the server names it
    const QString expectedFolder = folder == QStringLiteral("..") ? QStringLiteral("/tmp")
                                   : folder.isEmpty()             ? m_peer.home
                                                                  : m_peer.home + QLatin1Char('/') + folder;
    QCOMPARE(client.v_act_path(), expectedFolder);
    const QStringList records = client.v_act_file_list();
    // Looks for a record with at least 7 fields whose field 3 is the given name. If none matches,
    // it returns an empty list.
    const auto named = [&records](const QString &n) {
        for (const QString &r : records) {
            const QStringList f = r.split(QLatin1String(ftp_functions::kListFieldSeparator));
            if (f.size() >= 7 && f.at(3) == n)
                return f;
        }
        return QStringList();
    };
    if (folder == QStringLiteral("ops/list")) {
        QCOMPARE(records.size(), 2);
        // Fields 0 and 1 are type and size: "-" and 1234 for the file, "d" and "-" for the folder.
        QCOMPARE(named(QStringLiteral("pic 1.jpg")).mid(0, 2), (QStringList{"-", "1234"}));
        QCOMPARE(named(QStringLiteral("sub")).mid(0, 2), (QStringList{"d", "-"}));
    } else if (folder.isEmpty()) {
        QCOMPARE(named(QStringLiteral("ops")).value(0), QStringLiteral("d"));
    } else {
        // The home's own folder name appears as a folder in the listing of /tmp.
        QCOMPARE(named(QFileInfo(m_peer.home).fileName()).value(0), QStringLiteral("d"));
    }
}

void TestFtpVsftpd::walkRemoteTree()
{
    // walk/a.jpg, walk/sub1/b.jpg, walk/sub1/deep/c.jpg, walk/sub1/deep2/ (empty),
    // walk/sub2/d.jpg, walk/link -> a.jpg; and one file named on its own
    remoteItem(QStringLiteral("ops/walk/a.jpg"), 10);
    remoteItem(QStringLiteral("ops/walk/sub1/b.jpg"), 10);
    remoteItem(QStringLiteral("ops/walk/sub1/deep/c.jpg"), 10);
    remoteItem(QStringLiteral("ops/walk/sub1/deep2"), -1);
    remoteItem(QStringLiteral("ops/walk/sub2/d.jpg"), 10);
    remoteItem(QStringLiteral("ops/top.jpg"), 10);
    const QString w = m_peer.home + QStringLiteral("/ops/walk");
    // A symbolic link to a.jpg in the same folder.
    QVERIFY(QFile::link(QStringLiteral("a.jpg"), w + QStringLiteral("/link")));

    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    QVERIFY(client.listAllRemotes(job(QStringLiteral("ignored/"), {}),
                                  {QStringLiteral("ops/walk/"), QStringLiteral("ops/top.jpg")}));
    QVERIFY(run(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::Done,
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.cs_transcript()));
    QStringList found = client.v_remotefiles();
    // Folders are reported with a trailing slash and files without one, all as absolute paths.
    QStringList expected = {w + "/",
                            w + "/a.jpg",
                            w + "/link",
                            w + "/sub1/",
                            w + "/sub1/b.jpg",
                            w + "/sub1/deep/",
                            w + "/sub1/deep/c.jpg",
                            w + "/sub1/deep2/",
                            w + "/sub2/",
                            w + "/sub2/d.jpg",
                            m_peer.home + "/ops/top.jpg"};
    // each entry once: the duplicate test (z_overduplu) kept every later listing of a folder from adding it again
    QCOMPARE(found.size(), expected.size());
    // The order of the walk is not checked, only its contents.
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    // one folder per listing: a folder is listed again after each of its subfolders (CDUP)
    const QStringList c = client.commandsSent();
    // walk once, each of its 4 folders once, and the parent again after each (CDUP)
    QCOMPARE(c.count(QStringLiteral("LIST")), 1 + 4 + 4);
    QCOMPARE(c.count(QStringLiteral("CDUP")), 4);
    QVERIFY(c.contains(QStringLiteral("CWD ") + w));
    // The link is listed as an entry but never entered.
    QVERIFY(!c.contains(QStringLiteral("CWD ") + w + QStringLiteral("/link")));
    // the walk ends where it began: the duplicate test against the last folder listed
    QCOMPARE(client.v_act_path(), w);
    // a.jpg and sub1 are in the last listing, while b.jpg is only in sub1's listing.
    QVERIFY(client.z_overduplu(QStringLiteral("a.jpg")));
    QVERIFY(client.z_overduplu(QStringLiteral("sub1")));
    QVERIFY(!client.z_overduplu(QStringLiteral("b.jpg")));
}

void TestFtpVsftpd::download_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("exists");
    // 100 KiB spans several buffers; the empty file and the missing file are the edge cases.
    QTest::newRow("TLS, passive, several buffers") << true << false << 100 * 1024 << true;
    QTest::newRow("TLS, active") << true << true << 30000 << true;
    QTest::newRow("plain, passive") << false << false << 28001 << true;
    QTest::newRow("plain, active") << false << true << 5000 << true;
    QTest::newRow("empty file") << true << false << 0 << true;
    QTest::newRow("missing file") << true << false << 0 << false;
}

void TestFtpVsftpd::download()
{
    QFETCH(bool, tls);
    QFETCH(bool, active);
    QFETCH(int, bytes);
    QFETCH(bool, exists);
    // For example, "TLS, passive, several buffers" becomes "TLS_passive_several_buffers".
    const QString tag = QString::fromLatin1(QTest::currentDataTag())
                            .remove(QLatin1Char(','))
                            .replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString base = QStringLiteral("dl/%1/").arg(tag);
    // The folder exists even when the file does not, so the missing-file row fails on the file
    // alone.
    remoteItem(base, -1);
    QByteArray data;
    if (exists)
        data = remoteItem(base + QStringLiteral("x.bin"), bytes);
    // the local file that was there before: replaced only by a complete download
    const QString local = m_local.path() + QLatin1Char('/') + tag + QStringLiteral(".bin");
    {
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    FtpUploadJob j = job(base, {});
    j.cs_tls = tls;
    j.v_active = active;
    // x.bin is named relative to the job's directory, and RETR names base plus x.bin.
    QVERIFY(client.downloadRemote(j, QStringLiteral("x.bin"), local));
    QVERIFY(run(client));
    QFile f(local);
    QVERIFY(f.open(QIODevice::ReadOnly));
    if (!exists) {
        QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
        QVERIFY2(client.errorMessage().contains(base + QStringLiteral("x.bin")), qPrintable(client.errorMessage()));
        QCOMPARE(f.readAll(), QByteArray("old contents"));
        // Only one local file matches the tag, hidden files included, so a failed download leaves
        // no partial copy beside the old file.
        QCOMPARE(QDir(m_local.path()).entryList({tag + QStringLiteral("*")}, QDir::Files | QDir::Hidden).size(), 1);
        return;
    }
    QVERIFY2(client.outcome() == socket_command::Outcome::Done,
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.cs_transcript()));
    QVERIFY(f.readAll() == data);
    const QStringList c = client.commandsSent();
    const qsizetype retr = c.indexOf(QStringLiteral("RETR ") + base + QStringLiteral("x.bin"));
    QVERIFY(retr > 1);
    QCOMPARE(c.at(retr - 2), QStringLiteral("TYPE I")); // binary mode
    // A first port byte of 4 means a port from 4 * 256 = 1024 to 1279.
    QVERIFY(c.at(retr - 1).startsWith(active ? QStringLiteral("PORT 127,0,0,1,4,") : QStringLiteral("PASV")));
    QCOMPARE(c.mid(retr + 1), QStringList{QStringLiteral("QUIT")});
    QVERIFY(!c.contains(QStringLiteral("LIST")));
    QVERIFY(dialogs.shown.isEmpty());
}

// QTEST_MAIN creates the application object that the widgets and the event loop need.
QTEST_MAIN(TestFtpVsftpd)
#include "tst_ftp_vsftpd.moc"
