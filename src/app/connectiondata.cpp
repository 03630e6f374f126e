#include "connectiondata.h"

#include "app.h"
#include "appfolder.h"
#include "servicevalues.h"
#include "texts.h"

#include <QFile>
#include <QFileInfo>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace cesticka {

std::optional<QString> hijli(const QString &digits, const ServiceValues &values)
{
    QString s = digits;
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1Char(' '));
    if (s.isEmpty())
        return QString();
    s.replace(values.separatorDigit2, values.separatorDigit1);
    const QStringList groups = s.split(values.separatorDigit1);
    const qint64 n = groups.size();
    QString result;
    result.reserve(groups.size());
    for (qint64 i = 0; i < n; ++i) {
        const QString &group = groups.at(i);
        if (group.size() > 15)
            return std::nullopt;
        qint64 number = 0; // at most 15 digits of a base up to 8: no overflow
        for (const QChar c : group) {
            const int d = c.unicode() - '0';
            if (d < 0 || d >= values.scrambleBase)
                return std::nullopt;
            number = number * values.scrambleBase + d;
        }
        const qint64 divisor = values.divisor(i, n);
        if (number % divisor != 0)
            return std::nullopt;
        const qint64 code = number / divisor;
        if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        const char32_t ucs4 = char32_t(code);
        result += QString::fromUcs4(&ucs4, 1);
    }
    return result;
}

std::optional<QString> hijli(const QString &digits)
{
    return hijli(digits, ServiceValues::current());
}

} // namespace cesticka

namespace {

class Database
{
public:
    ~Database() { close(); }
    sqlite3 *db = nullptr;
    void close()
    {
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
    }
};

enum class Rows { Read, NoResultSet, Malformed };

// Reads every row of "SELECT ae FROM <table>": each row's number in decimal
// digits without its first digit, joined in the order of the rows. A row
// must hold a whole number from 0 to 15 digits.
Rows readDigits(sqlite3 *db, const char *sql, QString *digits)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return Rows::NoResultSet;
    }
    Rows outcome = Rows::Read;
    constexpr qint64 largest = 999999999999999; // 15 digits
    while (true) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            outcome = Rows::Malformed;
            break;
        }
        qint64 value = -1;
        switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_INTEGER:
            value = sqlite3_column_int64(stmt, 0);
            break;
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, 0);
            if (std::isfinite(d) && d >= 0 && d <= double(largest) && std::floor(d) == d)
                value = qint64(d);
            break;
        }
        default:
            break;
        }
        if (value < 0 || value > largest) {
            outcome = Rows::Malformed;
            break;
        }
        digits->append(QString::number(value).mid(1));
    }
    sqlite3_finalize(stmt);
    return outcome;
}

} // namespace

QString App::stopar(QList<UserNotice> *problems)
{
    const auto report = [problems](const QString &text, bool beep) {
        if (problems)
            problems->append(UserNotice{text, beep});
    };
    const ServiceValues &values = ServiceValues::current();
    const QString separator = values.accountSeparator;

    const QString path = Platform::appPath(QStringLiteral("resources/settings/appdata.db"));
    if (!QFileInfo(path).isFile())
        return QString();

    Database data;
    const QByteArray nativePath = QFile::encodeName(path);
    if (sqlite3_open_v2(nativePath.constData(), &data.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return QString();
    const QByteArray key = values.dataKeyText().toLatin1();
    if (sqlite3_key(data.db, key.constData(), int(key.size())) != SQLITE_OK)
        return QString();
    // The key is only tried by the first statement: a wrong key or a file
    // that is no database fails here.
    if (sqlite3_exec(data.db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return QString();

    const auto failed = [&data, &report]() {
        data.close();
        report(Texts::get("App.stopar", "stopar"), true);
        return QString();
    };

    QString addressDigits;
    switch (readDigits(data.db, "SELECT ae FROM adb", &addressDigits)) {
    case Rows::NoResultSet:
        addressDigits.clear();
        report(Texts::get("App.stopar_nil", "stopar.nil"), false);
        break;
    case Rows::Malformed:
        return failed();
    case Rows::Read:
        break;
    }

    QString accountDigits;
    switch (readDigits(data.db, "SELECT ae FROM adc", &accountDigits)) {
    case Rows::NoResultSet:
        accountDigits.clear();
        report(Texts::get("App.stopar_nil2", "stopar.nil2"), false);
        break;
    case Rows::Malformed:
        return failed();
    case Rows::Read:
        break;
    }

    const std::optional<QString> account = cesticka::hijli(accountDigits, values);
    if (!account)
        return failed();
    const QStringList fields = account->split(separator);
    xs_fmeno = fields.value(0);
    xs_fheslo = fields.value(1);

    data.close();

    const std::optional<QString> address = cesticka::hijli(addressDigits, values);
    if (!address)
        return failed();
    return *address;
}
