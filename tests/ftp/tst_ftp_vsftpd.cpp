// The upload client against a real vsftpd (explicit TLS, session reuse required).
#include "dialogs.h"
#include "ftp_functions.h"
#include "peer.h"
#include "recordingstatuswindow.h"
#include "socket_command.h"
#include "socket_data.h"
#include "uploadqueue.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFtpVsftpd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void uploadArticle_data();
    void uploadArticle();
    void folderEntry();
    void wrongPassword();
    void vanishedFile();
    void serverBreaksOffMidFile();
    void untrustedCertificate();
    void cancel();

private:
    // A base folder under the user's home with the site's article folders.
    QString makeSite(const QString &base);
    QByteArray writeFile(const QString &path, int bytes);
    FtpUploadJob job(const QString &base, const QStringList &files);
    bool run(socket_command &client, int ms = 60000);

    FtpPeer m_peer;
    QTemporaryDir m_local;
    RecordingStatusWindow *m_window = nullptr;
    QPlainTextEdit *m_field = nullptr;
};

void TestFtpVsftpd::initTestCase()
{
    QVERIFY2(m_peer.load(), "the vsftpd fixture must be running");
    QVERIFY(m_local.isValid());
}

static void chownToUser(const QString &path, const QString &user)
{
    const passwd *pw = getpwnam(user.toLocal8Bit().constData());
    QVERIFY(pw);
    QVERIFY(::chown(path.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) == 0);
}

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

QByteArray TestFtpVsftpd::writeFile(const QString &path, int bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != bytes)
        qFatal("cannot write %s", qPrintable(path));
    return data;
}

FtpUploadJob TestFtpVsftpd::job(const QString &base, const QStringList &files)
{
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
    j.cs_tls = true;
    j.v_localfiles = files;
    j.sel_clanok_remno = 57;
    j.statusokno = m_window;
    j.v_ts_editfield = m_field;
    j.extraCaCertificates = m_peer.caCertificates;
    return j;
}

bool TestFtpVsftpd::run(socket_command &client, int ms)
{
    QSignalSpy spy(&client, &socket_command::finished);
    if (client.outcome() != socket_command::Outcome::Running)
        return spy.count() > 0 || client.outcome() != socket_command::Outcome::Idle;
    return spy.wait(ms);
}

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
    QTest::newRow("explicit TLS") << true;
    QTest::newRow("plain (xs_bezgoril)") << false;
}

void TestFtpVsftpd::uploadArticle()
{
    QFETCH(bool, tls);
    const QString base = tls ? QStringLiteral("tls/galeria/") : QStringLiteral("plain/galeria/");
    const QString remoteRoot = makeSite(base);

    // a small article: intro picture, two pictures with large copies, the archive and a loose attachment
    const QString article = m_local.path() + (tls ? QStringLiteral("/a-tls") : QStringLiteral("/a-plain"));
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
    QCOMPARE(queue.size(), files.size());

    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    FtpUploadJob j = job(base, queue);
    j.cs_tls = tls;
    QVERIFY(client.start(j));
    QVERIFY(run(client));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent,
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.cs_transcript()));
    QCOMPARE(m_window->allSent, 1);
    QCOMPARE(m_window->stopped, 0);
    QVERIFY(dialogs.shown.isEmpty());

    const QStringList remotes = {"articles/uphotos/upic57.jpg",         "articles/photos/pic57_0.jpg",
                                 "articles/photos/pic57_0_big.jpg",     "articles/photos/pic57_1.png",
                                 "articles/photos/pic57_1_big.png",     "articles/files/articlefiles_57_0.zip",
                                 "articles/files/articlefiles_57_1.pdf"};
    QStringList expected = expectedLogin(tls, m_peer.user);
    for (int i = 0; i < files.size(); ++i) {
        const QString stored = remoteRoot + remotes.at(i);
        QVERIFY2(QFile::exists(stored), qPrintable(stored));
        const int cmp =
            QProcess::execute(QStringLiteral("cmp"), {article + QLatin1Char('/') + files.at(i).first, stored});
        QVERIFY2(cmp == 0, qPrintable(stored));
        struct stat st { };
        QCOMPARE(::stat(stored.toLocal8Bit().constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0644);
        expected << QStringLiteral("TYPE I") << QStringLiteral("PASV") << QStringLiteral("STOR ") + base + remotes.at(i)
                 << QStringLiteral("SITE CHMOD 644 ") + base + remotes.at(i);
    }
    expected << QStringLiteral("QUIT");
    QCOMPARE(client.commandsSent(), expected);
    QVERIFY(!QFile::exists(remoteRoot + QStringLiteral("preview-sk.html")));

    // progress: one step per opened data connection, one after each file followed by another
    QCOMPARE(m_window->progressSteps, 2 * int(files.size()) - 1);
    QCOMPARE(m_window->statusTexts.first(), QStringLiteral("Uploading picture upic.jpg"));
    QCOMPARE(m_window->statusTexts.last(), QStringLiteral("Uploading picture articlefiles1.pdf"));
    QCOMPARE(m_window->byteLines.last(), QStringLiteral("700 B / 700 B"));
    QVERIFY(m_window->byteLines.contains(QStringLiteral("2048 B / 5000 B")));
    QVERIFY(m_window->byteLines.contains(QStringLiteral("4096 B / 5000 B")));
    QVERIFY(m_window->byteLines.contains(QStringLiteral("5000 B / 5000 B")));

    // the transcript: replies, masked commands, "Connected to" before AUTH TLS and before USER
    const QString t = client.cs_transcript();
    QCOMPARE(m_field->toPlainText(), QString(t).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QVERIFY(!t.contains(m_peer.password));
    QVERIFY(t.contains(QStringLiteral("Comm: PASS *******")));
    QCOMPARE(t.count(QStringLiteral("Connected to ") + m_peer.host), tls ? 2 : 1);
    QVERIFY(t.contains(QStringLiteral("230 Login successful.")));
    QVERIFY(t.indexOf(QStringLiteral("Comm: QUIT")) > t.indexOf(QStringLiteral("Comm: SITE CHMOD")));
}

void TestFtpVsftpd::folderEntry()
{
    const QString base = QStringLiteral("folders/galeria/");
    const QString remoteRoot = makeSite(base);
    const QString extra = m_local.path() + QStringLiteral("/extra");
    writeFile(extra + QStringLiteral("/PIC1.jpg"), 1500);
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    FtpUploadJob j = job(base, {extra});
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
    QVERIFY(c.indexOf(QStringLiteral("MKD ") + base + QStringLiteral("extra"))
            < c.indexOf(QStringLiteral("STOR ") + base + QStringLiteral("articles/photos/pic57_0.jpg")));
}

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
    QVERIFY(!client.commandsSent().contains(QStringLiteral("PBSZ 0")));
    QVERIFY(!client.cs_transcript().contains(QStringLiteral("not-the-password")));
}

void TestFtpVsftpd::vanishedFile()
{
    const QString base = QStringLiteral("vanish/galeria/");
    const QString remoteRoot = makeSite(base);
    const QString a = m_local.path() + QStringLiteral("/v");
    writeFile(a + QStringLiteral("/PIC/upic.jpg"), 1000);
    writeFile(a + QStringLiteral("/PIC/PIC1.jpg"), 1000);
    const QStringList queue = ftp_queue::fromArticleFolder(a);
    QCOMPARE(queue.size(), 2);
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
    QVERIFY(QFile::exists(remoteRoot + QStringLiteral("articles/uphotos/upic57.jpg")));
    for (const QString &c : client.commandsSent())
        QVERIFY2(!c.contains(QStringLiteral("pic57_0")), qPrintable(c));
}

void TestFtpVsftpd::serverBreaksOffMidFile()
{
    // the fixture's server writes no file beyond 24 KB: it drops the data connection mid-file
    const QString base = QStringLiteral("broken/galeria/");
    makeSite(base);
    const QString file = m_local.path() + QStringLiteral("/b/files/articlefiles.zip");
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

void TestFtpVsftpd::untrustedCertificate()
{
    const QString base = QStringLiteral("untrusted/galeria/");
    makeSite(base);
    writeFile(m_local.path() + QStringLiteral("/u/PIC/upic.jpg"), 10);
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    FtpUploadJob j = job(base, {m_local.path() + QStringLiteral("/u/PIC/upic.jpg")});
    j.extraCaCertificates.clear();
    QVERIFY(client.start(j));
    QVERIFY(run(client));
    QCOMPARE(client.outcome(), socket_command::Outcome::Failed);
    QVERIFY(!client.errorMessage().isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY2(client.errorMessage().contains(QStringLiteral("certificate")), qPrintable(client.errorMessage()));
    // the account never travels over an unverified connection
    QVERIFY(!client.commandsSent().contains(QStringLiteral("USER ") + m_peer.user));
}

void TestFtpVsftpd::cancel()
{
    const QString base = QStringLiteral("cancel/galeria/");
    const QString remoteRoot = makeSite(base);
    const QString file = m_local.path() + QStringLiteral("/c/files/articlefiles.zip");
    writeFile(file, 20 * 1024);
    Dialogs::ScriptedResponder dialogs;
    socket_command client;
    QVERIFY(client.start(job(base, {file})));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->lastSent >= 4096, 30000);
    client.cancel();
    QCOMPARE(client.outcome(), socket_command::Outcome::Cancelled);
    QCOMPARE(m_window->allSent, 0);
    QCOMPARE(m_window->stopped, 1);
    QVERIFY(m_window->cancelled);
    QVERIFY(dialogs.shown.isEmpty());
    const QStringList c = client.commandsSent();
    QCOMPARE(c.mid(c.size() - 2), (QStringList{QStringLiteral("ABOR"), QStringLiteral("QUIT")}));
    QVERIFY(
        !c.contains(QStringLiteral("SITE CHMOD 644 ") + base + QStringLiteral("articles/files/articlefiles_57_0.zip")));
    // no further piece goes out after the cancel: nothing is left to pace
    for (const upload_timer *t : client.findChildren<upload_timer *>())
        QVERIFY(!t->isActive());
    QVERIFY(!client.findChild<QTimer *>(QStringLiteral("replyDeadline"))->isActive());
    Q_UNUSED(remoteRoot);
}

QTEST_MAIN(TestFtpVsftpd)
#include "tst_ftp_vsftpd.moc"
