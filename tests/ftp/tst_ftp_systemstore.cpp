// The upload client with nothing configured, against a vsftpd whose
// certificate authority the test fixture installed into the system's trust
// store (and removes again afterwards): the user's road on a machine whose
// administrator trusts the site's authority.
#include "dialogs.h"
#include "scriptedresponder.h"
#include "peer.h"
#include "recordingstatuswindow.h"
#include "socket_command.h"
#include "trustedca.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

// One data-driven test: an upload with no CA file named, which must succeed through the system's
// trust store alone.
class TestFtpSystemStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void uploadWithNothingConfigured_data();
    void uploadWithNothingConfigured();

private:
    FtpPeer m_peer;
    QTemporaryDir m_appFolder;
    QTemporaryDir m_local;
};

void TestFtpSystemStore::initTestCase()
{
    QVERIFY2(m_peer.load(), "the vsftpd fixture with the system-store authority must be running");
    // The fixture's settings file is named by VORNA_FTP_PEER, and its peer/system_ca value must be
    // 1.
    QSettings peer(qEnvironmentVariable("VORNA_FTP_PEER"), QSettings::IniFormat);
    QVERIFY2(peer.value(QStringLiteral("peer/system_ca")).toInt() == 1,
             "the peer's authority must be installed in the system's store");
    // a service.ini without a [tls] section: the system's store alone
    QVERIFY(m_appFolder.isValid() && m_local.isValid());
    // The CA path is empty, and service.ini holds only the [vendor] section.
    QVERIFY(useAppFolderTrusting(m_appFolder.path(), QString(), "[vendor]\ndomain = 127.0.0.1\n"));
}

void TestFtpSystemStore::uploadWithNothingConfigured_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("base");
    // Each row gets its own base folder, so the two uploads never meet on the server.
    QTest::newRow("by name") << QStringLiteral("localhost") << QStringLiteral("sys1/");
    QTest::newRow("by address") << QStringLiteral("127.0.0.1") << QStringLiteral("sys2/");
}

void TestFtpSystemStore::uploadWithNothingConfigured()
{
    QFETCH(QString, host);
    QFETCH(QString, base);
    const passwd *pw = getpwnam(m_peer.user.toLocal8Bit().constData());
    QVERIFY(pw);
    // The empty name creates the base folder itself. Each level is handed to the FTP user so the
    // server side can write into it.
    for (const char *sub : {"", "articles", "articles/uphotos"}) {
        const QString dir = m_peer.home + QLatin1Char('/') + base + QLatin1String(sub);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(::chown(dir.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) == 0);
    }
    const QString local = m_local.path() + QLatin1Char('/') + base + QStringLiteral("upic.jpg");
    QVERIFY(QDir().mkpath(QFileInfo(local).path()));
    {
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'u'));
    }

    Dialogs::ScriptedResponder dialogs;
    RecordingStatusWindow window;
    socket_command client;
    FtpUploadJob job;
    job.cs_adresa = host;
    job.cs_port = m_peer.port;
    job.cs_user = m_peer.user;
    job.cs_password = m_peer.password;
    job.cs_directory = base;
    job.v_localfiles = {local};
    // This number shows up in the stored name checked below: upic.jpg arrives as upic7.jpg.
    job.sel_clanok_remno = 7;
    job.statusokno = &window;
    QSignalSpy done(&client, &socket_command::finished);
    QVERIFY(client.start(job));
    // Waits up to 60 s for finished; the outcome is checked separately.
    QVERIFY(done.wait(60000));
    QVERIFY2(client.outcome() == socket_command::Outcome::AllSent,
             qPrintable(client.errorMessage() + QLatin1Char('\n') + client.cs_transcript()));
    QCOMPARE(window.allSent, 1);
    const QString stored = m_peer.home + QLatin1Char('/') + base + QStringLiteral("articles/uphotos/upic7.jpg");
    // cmp exits with 0 only when both files hold the same bytes.
    QCOMPARE(QProcess::execute(QStringLiteral("cmp"), {local, stored}), 0);
    // No dialog was shown, so the certificate was accepted without asking the user.
    QVERIFY(dialogs.shown.isEmpty());
}

// QTEST_MAIN is used because the signal spy waits inside an event loop.
QTEST_MAIN(TestFtpSystemStore)
#include "tst_ftp_systemstore.moc"
