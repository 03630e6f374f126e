/*
 * Supplies the vendor service's values: built-in defaults, each overridden by
 * resources/settings/service.ini only when that file's value passes its own validation, so one bad
 * entry leaves the rest alone. current() caches the result and rereads the file whenever its path
 * or modification time changes, handing callers a copy. divisor() derives a per-group divisor from
 * four integer settings, and isVendorAddress() judges site addresses against the domain the
 * current values name.
 */
#include "servicevalues.h"

#include "appfolder.h"
#include "tlstrust.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <limits>

namespace {

// The built-in values sit inside the ranges fromFile enforces: base 8 with separator digits 8 and
// 9, both at or above the base, and a modulus of 11.
ServiceValues makeDefaults()
{
    ServiceValues v;
    v.vendorDomain = QStringLiteral("vorna.example");
    v.updateHost = QStringLiteral("update.vorna.example");
    v.uploadKey = QStringLiteral("052cf0a24d66546288f462534293f668239fc6ea");
    v.deleteKey = QStringLiteral("88676fab778e7b0ee47fce8f56544f13299572b6");
    v.ticketTag = QStringLiteral("ea25c55");
    v.dataKey = -1460938527;
    // The seven character codes of the account separator, appended in order.
    const int separatorCodes[7] = {124, 126, 35, 94, 126, 124, 35};
    for (int code : separatorCodes)
        v.accountSeparator.append(QChar(code));
    v.scrambleBase = 8;
    v.separatorDigit1 = QLatin1Char('8');
    v.separatorDigit2 = QLatin1Char('9');
    v.divisorOffset = 7;
    v.divisorIndexFactor = 3;
    v.divisorCountFactor = 5;
    v.divisorModulus = 11;
    return v;
}

bool isLowerHex(const QString &s, qsizetype length)
{
    // The pattern accepts any length, even empty, so the size test alone fixes the length;
    // upper-case hex fails.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]*$"));
    return s.size() == length && hex.match(s).hasMatch();
}

// False when the key is absent, not an integer, or outside min..max; *out is then left untouched,
// so the caller's variable keeps its previous value.
bool readInt(const QHash<QString, QString> &ini, const char *key, qint64 min, qint64 max, qint64 *out)
{
    const auto it = ini.constFind(QString::fromLatin1(key));
    if (it == ini.constEnd())
        return false;
    bool ok = false;
    const qint64 v = it->toLongLong(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

qint64 ServiceValues::divisor(qint64 i, qint64 n) const
{
    // qMax covers a modulus of 0 or less set directly on the struct, since fromFile allows only 1
    // and above.
    const qint64 modulus = qMax(1, divisorModulus);
    const qint64 mixed =
        (i % modulus) * (divisorIndexFactor % modulus) + (n % modulus) * (divisorCountFactor % modulus);
    // With the defaults, i = 2 and n = 4 give 2*3 + 4*5 = 26, and 26 % 11 = 4, so the divisor is 7
    // + 4 = 11; for non-negative i and n the result lies in offset..offset+modulus-1.
    return qMax<qint64>(1, divisorOffset + mixed % modulus);
}

const ServiceValues &ServiceValues::defaults()
{
    static const ServiceValues v = makeDefaults();
    return v;
}

ServiceValues ServiceValues::fromFile(const QString &path)
{
    ServiceValues v = defaults();
    const QHash<QString, QString> ini = Platform::readIniFile(path);
    // An unreadable or empty file gives the defaults unchanged.
    if (ini.isEmpty())
        return v;

    // One or more lower-case letters, digits, points or hyphens, neither starting nor ending with
    // a point or hyphen; the value is lowered first, so "Example.ORG" is taken as "example.org",
    // while ".example.org" or an empty value is refused.
    static const QRegularExpression hostChars(QStringLiteral("^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$"));
    const QString domain = ini.value(QStringLiteral("vendor/domain")).toLower();
    if (hostChars.match(domain).hasMatch())
        v.vendorDomain = domain;
    const QString update = ini.value(QStringLiteral("vendor/update_host")).toLower();
    if (hostChars.match(update).hasMatch())
        v.updateHost = update;
    const QString up = ini.value(QStringLiteral("server/upload_key"));
    if (isLowerHex(up, 40))
        v.uploadKey = up;
    const QString del = ini.value(QStringLiteral("server/delete_key"));
    if (isLowerHex(del, 40))
        v.deleteKey = del;
    const QString tag = ini.value(QStringLiteral("server/ticket_tag"));
    if (isLowerHex(tag, 7))
        v.ticketTag = tag;

    qint64 n = 0;
    if (readInt(ini, "connection_data/key", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), &n))
        v.dataKey = qint32(n);

    const QStringList codes = ini.value(QStringLiteral("connection_data/account_separator")).split(QLatin1Char(','));
    // Exactly seven comma-separated codes are required; "1,2,3", for example, is ignored outright.
    if (codes.size() == 7) {
        QString sep;
        for (const QString &c : codes) {
            bool ok = false;
            const uint code = c.trimmed().toUInt(&ok);
            // A code that is not a number, is zero, lies beyond 0xFFFF or is a surrogate stops the
            // loop and leaves sep short, so the whole separator keeps its default.
            if (!ok || code == 0 || code > 0xFFFF || QChar::isSurrogate(char16_t(code)))
                break;
            sep.append(QChar(char16_t(code)));
        }
        if (sep.size() == 7)
            v.accountSeparator = sep;
    }

    // The base and both separators only make sense together.
    qint64 base = 0;
    const QStringList seps = ini.value(QStringLiteral("connection_data/separators")).split(QLatin1Char(','));
    if (readInt(ini, "connection_data/base", 2, 8, &base) && seps.size() == 2) {
        const QString a = seps.at(0).trimmed();
        const QString b = seps.at(1).trimmed();
        // A digit at or above the base can never be a digit of a number written in that base. With
        // base 8, "8,9" is accepted, while "7,9" or "8,8" leaves the base and both digits at their
        // defaults.
        if (a.size() == 1 && b.size() == 1 && a != b && a.at(0).isDigit() && b.at(0).isDigit()
            && a.at(0).digitValue() >= base && b.at(0).digitValue() >= base) {
            v.scrambleBase = int(base);
            v.separatorDigit1 = a.at(0);
            v.separatorDigit2 = b.at(0);
        }
    }
    // An offset of at least 1 keeps the divisor positive; the factors may be 0, but the modulus
    // must be at least 1.
    if (readInt(ini, "connection_data/divisor_offset", 1, 1000000, &n))
        v.divisorOffset = int(n);
    if (readInt(ini, "connection_data/divisor_index_factor", 0, 1000000, &n))
        v.divisorIndexFactor = int(n);
    if (readInt(ini, "connection_data/divisor_count_factor", 0, 1000000, &n))
        v.divisorCountFactor = int(n);
    if (readInt(ini, "connection_data/divisor_modulus", 1, 1000000, &n))
        v.divisorModulus = int(n);

    if (readInt(ini, "vendor/update_port", 1, 65535, &n))
        v.updatePort = int(n);

    // Names of the update service; a package name part must stay one plain word.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    // A value of 1 to 32 letters, digits, underscores or hyphens is accepted; "my pkg", with its
    // space, is refused.
    const QString os = ini.value(QStringLiteral("update/os"));
    if (word.match(os).hasMatch())
        v.updateOs = os;
    const QString name = ini.value(QStringLiteral("update/name"));
    if (word.match(name).hasMatch())
        v.updateName = name;
    const QString nameFull = ini.value(QStringLiteral("update/name_full"));
    if (!nameFull.isEmpty() && nameFull.size() <= 100)
        v.updateNameFull = nameFull;
    const QString ext = ini.value(QStringLiteral("update/package_ext"));
    if (word.match(ext).hasMatch())
        v.updatePackageExt = ext;
    return v;
}

ServiceValues ServiceValues::current()
{
    static ServiceValues cached;
    static QString cachedPath;
    static QDateTime cachedStamp;
    static bool loaded = false;
    const QString path = Platform::appPath(QStringLiteral("resources/settings/service.ini"));
    const QDateTime stamp = QFileInfo(path).lastModified();
    // loaded forces the first read; after that the file is read again only when its path or
    // modification time differs from the cached one.
    if (!loaded || path != cachedPath || stamp != cachedStamp) {
        cached = fromFile(path);
        cachedPath = path;
        cachedStamp = stamp;
        loaded = true;
    }
    return cached;
}

bool isVendorAddress(const QString &address, const QString &vendorDomain)
{
    const QString domain = vendorDomain.toLower();
    if (domain.isEmpty())
        return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

bool isVendorAddress(const QString &address)
{
    // Reads current() on each call, so an edited service.ini takes effect at the next check.
    return isVendorAddress(address, ServiceValues::current().vendorDomain);
}
