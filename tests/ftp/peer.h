#pragma once
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QString>
#include <QDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

// The vsftpd that the test fixture started (see vsftpd_peer.py).
struct FtpPeer {
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
    QString home;
    QString ca;
    QString serverCert;
    QString serverKey;
    QString caKey;
    QList<QSslCertificate> caCertificates;
    // The peer's authority lies in the system's trust store (the vsftpd_sysca
    // fixture): a client trusts it with nothing configured.
    bool systemCa = false;

    // Reads the peer's description; false (and a test failure) when the fixture did not run.
    bool load()
    {
        const QString path = qEnvironmentVariable("VORNA_FTP_PEER");
        if (path.isEmpty() || !QFile::exists(path)) {
            qWarning("The vsftpd test peer is not running (no %s); run the tests through ctest.", qPrintable(path));
            return false;
        }
        QSettings s(path, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("peer"));
        host = s.value(QStringLiteral("host")).toString();
        port = quint16(s.value(QStringLiteral("port")).toUInt());
        user = s.value(QStringLiteral("user")).toString();
        password = s.value(QStringLiteral("password")).toString();
        home = s.value(QStringLiteral("home")).toString();
        ca = s.value(QStringLiteral("ca")).toString();
        serverCert = s.value(QStringLiteral("server_cert")).toString();
        serverKey = s.value(QStringLiteral("server_key")).toString();
        caKey = s.value(QStringLiteral("ca_key")).toString();
        systemCa = s.value(QStringLiteral("system_ca")).toInt() == 1;
        caCertificates = QSslCertificate::fromPath(ca);
        return port != 0 && !caCertificates.isEmpty();
    }

    // The site's FTP folders under base ("pub913/": base, articles and its
    // photos, uphotos and files) in the peer user's home, owned by that user.
    bool makeSiteFolders(const QString &base) const
    {
        const passwd *pw = getpwnam(user.toLocal8Bit().constData());
        if (!pw)
            return false;
        for (const char *sub : {"", "articles", "articles/photos", "articles/uphotos", "articles/files"}) {
            const QString dir = home + QLatin1Char('/') + base + QLatin1String(sub);
            if (!QDir().mkpath(dir) || ::chown(dir.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0)
                return false;
        }
        return true;
    }
};
