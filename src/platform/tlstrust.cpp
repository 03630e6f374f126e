/*
 * Builds the program's TLS configuration from the system roots plus an optional CA file named in
 * the settings ini, and caches the parsed setting and certificates between calls. tlsConfiguration
 * rereads the ini only when its path or modification time changes. It rereads the CA file only
 * when that file's time or size changes, or when nothing was loaded and no error was recorded. One
 * static mutex serializes every call, so all threads share the cache.
 */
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

// Lines before any section header go under an empty section, giving keys such as "/key". A later
// duplicate key overwrites the earlier one. A line with no "=", or with "=" as its first
// character, is skipped.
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
        // Example: "Ca_File = my.pem" under "[TLS]" is stored as tls/ca_file with the value
        // my.pem.
        out.insert(section + QLatin1Char('/') + line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return out;
}

namespace {

struct TrustCache {
    QString iniPath;
    QDateTime iniTime;
    QString caPath;
    QDateTime caTime;
    qint64 caSize = -1;
    QList<QSslCertificate> certificates;
    // the system's roots plus certificates; reading the system's store takes
    // a tenth of a second or more, so it is read once per CA file version
    QList<QSslCertificate> combined;
    QString error;
    bool valid = false;
};

QString caFileSetting(const QString &iniPath)
{
    const QString value = readIniFile(iniPath).value(QStringLiteral("tls/ca_file"));
    if (value.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(value))
        return value;
    return QFileInfo(iniPath).absolutePath() + QLatin1Char('/') + value;
}

} // namespace

QSslConfiguration tlsConfiguration(QString *error)
{
    static QMutex mutex;
    static TrustCache cache;
    QMutexLocker lock(&mutex);

    const QString iniPath = appPath(QStringLiteral("resources/settings/service.ini"));
    const QFileInfo ini(iniPath);
    // A missing ini gives a null time, so the file appearing or vanishing also counts as a change.
    const QDateTime iniTime = ini.exists() ? ini.lastModified() : QDateTime();
    if (!cache.valid || cache.iniPath != iniPath || cache.iniTime != iniTime) {
        // A reset clears the certificates and the error as well, so the CA block below reloads the
        // file even if the file itself is unchanged.
        cache = TrustCache();
        cache.iniPath = iniPath;
        cache.iniTime = iniTime;
        // With no ini, or no ca_file value, the CA path stays empty: the CA block is skipped, and
        // no error is reported.
        cache.caPath = ini.exists() ? caFileSetting(iniPath) : QString();
        cache.valid = true;
    }
    if (!cache.caPath.isEmpty()) {
        const QFileInfo ca(cache.caPath);
        const QDateTime caTime = ca.exists() ? ca.lastModified() : QDateTime();
        const qint64 caSize = ca.exists() ? ca.size() : -1;
        // The third test catches the state right after a reset: no certificates and no error yet.
        // A file that was read and failed keeps its error, so it is not reread until its time or
        // size changes.
        if (cache.caTime != caTime || cache.caSize != caSize || (cache.certificates.isEmpty() && cache.error.isEmpty())) {
            cache.caTime = caTime;
            cache.caSize = caSize;
            // PEM is tried first; the file is read as DER only when PEM yields no certificate.
            cache.certificates = QSslCertificate::fromPath(cache.caPath, QSsl::Pem);
            if (cache.certificates.isEmpty())
                cache.certificates = QSslCertificate::fromPath(cache.caPath, QSsl::Der);
            // combined stays empty when the file gave nothing, and the configuration then keeps
            // Qt's default CA handling.
            cache.combined = cache.certificates.isEmpty()
                ? QList<QSslCertificate>()
                : QSslConfiguration::systemCaCertificates() + cache.certificates;
            cache.error = cache.certificates.isEmpty()
                ? QStringLiteral("The certificate authority file named in service.ini (%1) could not be read or holds no certificate.")
                      .arg(QDir::toNativeSeparators(cache.caPath))
                : QString();
        }
    }

    QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
    cfg.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!cache.certificates.isEmpty()) {
        // Naming CA certificates turns off Qt's on-demand loading of the
        // system's roots, so the system's store is added here explicitly.
        cfg.setCaCertificates(cache.combined);
    }
    // A successful load leaves the error empty, so a caller's earlier message is cleared.
    if (error)
        *error = cache.error;
    return cfg;
}

} // namespace Platform
