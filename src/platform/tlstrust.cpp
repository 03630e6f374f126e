#include "tlstrust.h"

#include "appfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslSocket>

namespace Platform {

QHash<QString, QString> readIniFile(const QString &path)
{
    QHash<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QString text = QString::fromUtf8(f.readAll());
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QString section;
    for (const QString &raw : text.split(lineEnd)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        out.insert(section + QLatin1Char('/') + line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return out;
}

namespace {

// The certificates of the named file, read again whenever its path, size or
// time changes.
struct CaFileCache {
    QString path;
    QDateTime time;
    qint64 size = -1;
    QList<QSslCertificate> certificates;
};

QString caFileSetting()
{
    const QString iniPath = appPath(QStringLiteral("resources/settings/service.ini"));
    const QString value = readIniFile(iniPath).value(QStringLiteral("tls/ca_file"));
    if (value.isEmpty() || QDir::isAbsolutePath(value))
        return value;
    return QFileInfo(iniPath).absolutePath() + QLatin1Char('/') + value;
}

} // namespace

QSslConfiguration tlsConfiguration(QString *error)
{
    // The settings file is a few lines: read it every time, so that a change
    // counts at once; the certificate files are kept while they stay the same.
    const QString caPath = caFileSetting();
    QList<QSslCertificate> certificates;
    if (!caPath.isEmpty()) {
        static QMutex mutex;
        static CaFileCache cache;
        QMutexLocker lock(&mutex);
        const QFileInfo ca(caPath);
        const QDateTime time = ca.exists() ? ca.lastModified() : QDateTime();
        const qint64 size = ca.exists() ? ca.size() : -1;
        if (cache.path != caPath || cache.time != time || cache.size != size) {
            cache.path = caPath;
            cache.time = time;
            cache.size = size;
            cache.certificates = QSslCertificate::fromPath(caPath, QSsl::Pem);
            if (cache.certificates.isEmpty())
                cache.certificates = QSslCertificate::fromPath(caPath, QSsl::Der);
        }
        certificates = cache.certificates;
    }

    QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
    cfg.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!certificates.isEmpty()) {
        // Naming CA certificates turns off Qt's on-demand loading of the
        // system's roots, so the system's store is added here explicitly.
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        cfg.setCaCertificates(system + certificates);
    }
    if (error) {
        *error = !caPath.isEmpty() && certificates.isEmpty()
            ? QStringLiteral("The certificate authority file named in service.ini (%1) could not be read or holds no certificate.")
                  .arg(QDir::toNativeSeparators(caPath))
            : QString();
    }
    return cfg;
}

} // namespace Platform
