/*
 * Text conversions shared by the application: leading numbers, hexadecimal, SQL and local
 * date-times, server quoting, site addresses, folder names, kilobytes and HTML leads. scanNumber
 * does the single parse of a leading number that leadingNumber, leadingInt64 and leadingInt build
 * on, so all three agree on what a number is. rusim_dia strips accents, runs two iconv passes
 * inside a C.UTF-8 locale scope and then filters the result into a folder name.
 */
#include "texthelpers.h"

#include "app.h"
#include "texts.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <limits>
#include <locale.h>
#include <optional>

namespace ModulF {

namespace {

bool isAsciiDigit(QChar c)
{
    // Only '0' to '9', unlike QChar::isDigit, so leadingInt64 can subtract '0' from each digit it
    // sees.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Where the leading number of a text lies.
struct NumberSpan {
    qsizetype signPos = -1; // position of the sign, -1 when none
    qsizetype intStart = 0; // first digit of the whole part
    qsizetype intEnd = 0;   // one past its last digit
    qsizetype end = 0;      // one past the last character of the number
    bool negative = false;
    bool found = false;
};

// Example: "  -12.5abc" gives signPos 2, intStart 3, intEnd 5 and end 7. A point counts only with
// a digit after it, so "12." ends at 2; a bare sign finds nothing.
NumberSpan scanNumber(QStringView text)
{
    NumberSpan s;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        s.negative = text[i] == QLatin1Char('-');
        s.signPos = i;
        ++i;
    }
    s.intStart = i;
    while (i < n && isAsciiDigit(text[i]))
        ++i;
    s.intEnd = i;
    bool digits = s.intEnd > s.intStart;
    if (i + 1 < n && text[i] == QLatin1Char('.') && isAsciiDigit(text[i + 1])) {
        ++i;
        while (i < n && isAsciiDigit(text[i]))
            ++i;
        digits = true;
    }
    s.found = digits;
    s.end = digits ? i : start;
    return s;
}

} // namespace

double leadingNumber(QStringView text)
{
    const NumberSpan s = scanNumber(text);
    if (!s.found)
        return 0.0;
    const qsizetype from = s.signPos >= 0 ? s.signPos : s.intStart;
    bool ok = false;
    const double v = text.mid(from, s.end - from).toDouble(&ok); // always the C locale
    return ok ? v : 0.0;
}

qint64 leadingInt64(QStringView text)
{
    const NumberSpan s = scanNumber(text);
    // A fraction alone such as ".5" gives 0, and the fraction is never read, so "-7.9" gives -7.
    if (!s.found || s.intEnd == s.intStart)
        return 0;
    // Accumulate with clamping instead of overflowing.
    const qint64 limit = std::numeric_limits<qint64>::max();
    qint64 v = 0;
    for (qsizetype i = s.intStart; i < s.intEnd; ++i) {
        const int d = text[i].unicode() - '0';
        // v > (limit - d) / 10 means v * 10 + d would exceed the maximum, tested without
        // overflowing; the value then stays at the maximum.
        if (v > (limit - d) / 10) {
            v = limit;
            break;
        }
        v = v * 10 + d;
    }
    if (s.negative)
        return v == limit ? std::numeric_limits<qint64>::min() : -v;
    return v;
}

int leadingInt(QStringView text)
{
    return int(
        std::clamp<qint64>(leadingInt64(text), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString hexabyte(int value)
{
    // Through quint32, -1 prints as "ffffffff"; values above 255 give more digits, e.g. 300 gives
    // "12c".
    QString s = QString::number(quint32(value), 16);
    while (s.size() < 2)
        s.prepend(QLatin1Char('0'));
    return s;
}

QString doEnhex(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes)
        out += hexabyte(quint8(b));
    return out.toLower();
}

QString prevedSQLaSK(const QString &dateTime, bool toLocal)
{
    // Example: toLocal true turns "2008-05-07 09:30:00" into "7.5.2008 09:30:00", dropping leading
    // zeros; toLocal false pads each field to two digits and turns it back.
    const QChar mark = toLocal ? QLatin1Char('-') : QLatin1Char('.');
    if (!dateTime.contains(mark))
        return dateTime;
    const QStringList words = dateTime.split(QLatin1Char(' '));
    // A missing time gives an empty part, so the result then ends in a space; a missing date field
    // becomes 0 or "00".
    const QString datePart = words.value(0);
    const QString timePart = words.value(1);
    const QStringList fields = datePart.split(mark);
    QString f[3];
    for (int k = 0; k < 3; ++k) {
        const qint64 number = leadingInt64(fields.value(k));
        f[k] = toLocal ? QString::number(number) : QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
    }
    const QChar join = toLocal ? QLatin1Char('.') : QLatin1Char('-');
    return f[2] + join + f[1] + join + f[0] + QLatin1Char(' ') + timePart;
}

QString uprav(const QString &text, bool quote)
{
    static const QString dq = QStringLiteral("\"");
    static const QString ap = QStringLiteral("'");
    static const QString as = QStringLiteral("*");
    static const QString tdq = QStringLiteral("<UVODZOVKY>");
    static const QString tap = QStringLiteral("<APOSTROF>");
    static const QString tas = QStringLiteral("<HVIEZDICKA>");
    QString s = text;
    // No token contains any of the three characters, so a later replacement never rewrites the
    // output of an earlier one.
    if (quote)
        s.replace(dq, tdq).replace(ap, tap).replace(as, tas);
    else
        s.replace(tdq, dq).replace(tap, ap).replace(tas, as);
    return s;
}

double prevedSQLcasdocisla(const QString &dateTime)
{
    QString s = dateTime;
    // Removing the separators leaves the digits in year-to-second order, so numbers of date-times
    // in the same form sort as the date-times do.
    s.remove(QLatin1Char('-')).remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    return leadingNumber(s);
}

QString baseadresa(const QString &address, int mode)
{
    const QStringList parts = address.split(QLatin1Char('/'));
    const qsizetype last = parts.size() - 1;
    if (mode == 1)
        return parts.value(2); // the host, with its port when the address has one
    QString result;
    if (mode == 2) {
        if (parts.value(2).contains(QLatin1String("www"), Qt::CaseInsensitive))
            return QStringLiteral("web/galeria/");
        // The fourth part is never copied; it only selects "Sites/" when it holds '~'. The last
        // two parts are always left out.
        for (qsizetype k = 3; k <= last - 2; ++k) {
            if (k == 3) {
                if (parts.at(k).contains(QLatin1Char('~')))
                    result = QStringLiteral("Sites/");
                continue;
            }
            result += parts.at(k) + QLatin1Char('/');
        }
        return result;
    }
    for (qsizetype k = 0; k <= last - 2; ++k)
        result += parts.at(k) + QLatin1Char('/');
    return result;
}

namespace {

// Converts bytes with glibc's iconv, transliterating what the target lacks
// (a character without a transliteration becomes "?"). Runs under the
// C.UTF-8 locale when it is there so that the result does not depend on
// the user's locale.
std::optional<QByteArray> iconvConvert(const char *from, const char *to, const QByteArray &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out;
    QByteArray buf(4096, Qt::Uninitialized);
    QByteArray input = in;
    char *inPtr = input.data();
    size_t inLeft = size_t(input.size());
    while (true) {
        char *outPtr = buf.data();
        size_t outLeft = size_t(buf.size());
        // With no input left, a null input pointer makes iconv write out any pending shift state.
        const size_t r = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
        out.append(buf.constData(), buf.size() - qsizetype(outLeft));
        if (r != size_t(-1)) {
            if (inLeft == 0)
                break;
            continue;
        }
        // E2BIG only means the 4096-byte buffer filled; its bytes were already appended, so the
        // next pass reuses it.
        if (errno == E2BIG)
            continue;
        if (errno == EILSEQ || errno == EINVAL) {
            // An unconvertible or cut-off sequence: skip one byte and mark it.
            out.append('?');
            ++inPtr;
            --inLeft;
            if (inLeft == 0)
                break;
            continue;
        }
        // Any other error ends the loop, returning the bytes converted so far.
        break;
    }
    iconv_close(cd);
    return out;
}

// Switches only the calling thread's locale through uselocale for the object's lifetime and
// restores the previous one; without C.UTF-8 nothing changes. Copying is deleted so the locale is
// freed once.
class CtypeUtf8Scope
{
public:
    CtypeUtf8Scope()
    {
        m_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~CtypeUtf8Scope()
    {
        if (m_locale) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    CtypeUtf8Scope(const CtypeUtf8Scope &) = delete;
    CtypeUtf8Scope &operator=(const CtypeUtf8Scope &) = delete;

private:
    locale_t m_locale = static_cast<locale_t>(nullptr);
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

QString fallbackFolderName()
{
    // Two calls within the same second give the same name.
    return QStringLiteral("article-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace

QString rusim_dia(const QString &text, QString *problem)
{
    QString s = text;
    s.remove(QStringLiteral("<br />"), Qt::CaseInsensitive);
    s.remove(QStringLiteral("<br>"), Qt::CaseInsensitive);
    for (const QChar c : {QLatin1Char('.'), QLatin1Char(','), QLatin1Char(':'), QLatin1Char('/'), QLatin1Char('\\')})
        s.remove(c);
    s = s.trimmed();

    // Accented letters lose their accents first, so that they keep their
    // base letter whatever the converters know.
    QString plain;
    plain.reserve(s.size());
    // Form D splits "é" into "e" and a combining accent; dropping the mark categories keeps "e".
    for (const QChar c : s.normalized(QString::NormalizationForm_D)) {
        const auto cat = c.category();
        if (cat != QChar::Mark_NonSpacing && cat != QChar::Mark_SpacingCombining && cat != QChar::Mark_Enclosing)
            plain.append(c);
    }

    QString result;
    {
        CtypeUtf8Scope scope;
        // If either conversion cannot be opened, the fallback name is returned and problem, when
        // given, receives the matching message.
        const auto roman = iconvConvert("UTF-8", "MACINTOSH//TRANSLIT", plain.toUtf8());
        if (!roman) {
            if (problem)
                *problem = Texts::get("ModulF.c1nil", "c1nil");
            return fallbackFolderName();
        }
        const auto ascii = iconvConvert("MACINTOSH", "US-ASCII//TRANSLIT", *roman);
        if (!ascii) {
            if (problem)
                *problem = Texts::get("ModulF.c2nil", "c2nil");
            return fallbackFolderName();
        }
        result = QString::fromLatin1(*ascii);
    }
    result = result.toLower();
    // This drops characters iconv could not transliterate and any question marks of the original
    // text alike.
    result.remove(QLatin1Char('?'));

    // A folder name: no control characters, nothing outside US-ASCII, no path separators.
    QString clean;
    clean.reserve(result.size());
    for (const QChar c : result) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7F || u == '/' || u == '\\')
            continue;
        clean.append(c);
    }
    clean.truncate(200);
    const QString trimmed = clean.trimmed();
    // Only this check uses the trimmed copy; otherwise the untrimmed clean text is returned.
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return fallbackFolderName();
    return clean;
}

qint64 bajtynakilobajty(qint64 bytes)
{
    // 0 gives 0, -1500 gives -1.
    if (bytes <= 0)
        return bytes / 1024; // truncation towards zero rounds a negative count up
    // Rounds up without overflowing near the maximum: 1024 gives 1, 1025 gives 2.
    return (bytes - 1) / 1024 + 1;
}

QString rusimHTMLznacky(const QString &html)
{
    // Each match runs from '<' to the nearest '>' with no angle bracket between, so "<p>Hi</p>"
    // gives "Hi" and a lone "<" stays.
    static const QRegularExpression tag(QStringLiteral("<[\\/\\!]*?[^<>]*?>"));
    QString s = html;
    s.remove(tag);
    return s;
}

QString priprav_uvodnytextakalead(const QString &body, int leadChars)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QString cleaned = rusimHTMLznacky(body);
    cleaned.replace(lineEnd, QStringLiteral(" "));
    const QString dots = QStringLiteral("...");
    // The length test uses the raw body with its tags, and text already ending in "..." is never
    // cut. With leadChars 10, "Hello world again" gives "Hello w...".
    if (!cleaned.endsWith(dots) && body.size() > leadChars) {
        if (leadChars <= 3)
            return dots;
        return cleaned.left(leadChars - 3) + dots;
    }
    return cleaned;
}

QString priprav_uvodnytextakalead(const QString &body)
{
    return priprav_uvodnytextakalead(body, App::exists() ? App::instance().xs_leadchars : 300);
}

// Example: with ("1XXX1","A") listed before ("XXX","B"), "1XXX1 XXX" gives "A B"; empty
// placeholders are skipped since they would match everywhere without advancing.
QString fillPlaceholders(const QString &text, const QList<QPair<QString, QString>> &values)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool filled = false;
        for (const auto &[placeholder, value] : values) {
            if (!placeholder.isEmpty() && QStringView(text).mid(i).startsWith(placeholder)) {
                out += value;
                i += placeholder.size();
                filled = true;
                break;
            }
        }
        if (!filled)
            out += text.at(i++);
    }
    return out;
}

} // namespace ModulF
