#include "connectiondata.h"

#include "app.h"
#include "appdatareader.h"
#include "appfolder.h"
#include "programplugins.h"
#include "servicevalues.h"
#include "texts.h"

#include <QFileInfo>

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

    // The database engine is a plugin, loaded here when a file is first read.
    QString pluginError;
    AppDataReader *reader = ProgramPlugins::get<AppDataReader>("vorna_appdata", &pluginError);
    if (!reader) {
        report(Texts::get("App.stopar_noreader", "The connection data cannot be read: its reader is missing.") + '\n'
                   + pluginError,
               true);
        return QString();
    }
    std::unique_ptr<AppDataFile> data = reader->open(path, values.dataKeyText().toLatin1());
    if (!data)
        return QString();

    const auto failed = [&data, &report]() {
        data.reset();
        report(Texts::get("App.stopar", "stopar"), true);
        return QString();
    };

    QString addressDigits;
    switch (data->digits("SELECT ae FROM adb", &addressDigits)) {
    case AppDataFile::Rows::NoResultSet:
        addressDigits.clear();
        report(Texts::get("App.stopar_nil", "stopar.nil"), false);
        break;
    case AppDataFile::Rows::Malformed:
        return failed();
    case AppDataFile::Rows::Read:
        break;
    }

    QString accountDigits;
    switch (data->digits("SELECT ae FROM adc", &accountDigits)) {
    case AppDataFile::Rows::NoResultSet:
        accountDigits.clear();
        report(Texts::get("App.stopar_nil2", "stopar.nil2"), false);
        break;
    case AppDataFile::Rows::Malformed:
        return failed();
    case AppDataFile::Rows::Read:
        break;
    }

    const std::optional<QString> account = cesticka::hijli(accountDigits, values);
    if (!account)
        return failed();
    const QStringList fields = account->split(separator);
    xs_fmeno = fields.value(0);
    xs_fheslo = fields.value(1);

    data.reset();

    const std::optional<QString> address = cesticka::hijli(addressDigits, values);
    if (!address)
        return failed();
    return *address;
}
