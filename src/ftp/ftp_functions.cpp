#include "ftp_functions.h"

#include "socket_data.h"
#include "texthelpers.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace ftp_functions {

std::optional<qint64> leadingNumberInRange(QStringView text)
{
    // The shared reader clamps a number beyond the 64-bit range to the
    // nearest limit; a limit therefore stands for "out of range".
    const qint64 v = ModulF::leadingInt64(text);
    if (v == std::numeric_limits<qint64>::max() || v == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return v;
}

int forData_getListPort(const QString &replyLine)
{
    QStringList fields;
    const int open = replyLine.indexOf(QLatin1Char('('));
    const int close = open >= 0 ? replyLine.indexOf(QLatin1Char(')'), open) : -1;
    if (open >= 0 && close > open) {
        fields = replyLine.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    } else {
        // Some servers give the six numbers without parentheses.
        static const QRegularExpression six(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
        const auto m = six.match(replyLine.mid(3));
        if (!m.hasMatch())
            return -1;
        for (int i = 1; i <= 6; ++i)
            fields << m.captured(i);
    }
    if (fields.size() < 6)
        return -1;
    const qint64 p1 = ModulF::leadingInt64(fields.at(4).trimmed());
    const qint64 p2 = ModulF::leadingInt64(fields.at(5).trimmed());
    if (p1 < 0 || p1 > 255 || p2 < 0 || p2 > 255)
        return -1;
    const int port = int(p1 * 256 + p2);
    return port > 0 ? port : -1;
}

QString portArgument(const QString &address, int port)
{
    QString a = address.trimmed();
    if (a.isEmpty() || a == QLatin1String("0.0.0.0"))
        a = QStringLiteral("127.0.0.1");
    QHostAddress parsed;
    if (!parsed.setAddress(a) || parsed.protocol() != QAbstractSocket::IPv4Protocol || port < 1 || port > 65535)
        return QString();
    return parsed.toString().replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char(',')
           + QString::number(port / 256) + QLatin1Char(',') + QString::number(port % 256);
}

QString forData_setActPort(const QHostAddress &localAddress, const QHostAddress &server, const QString &peerName,
                           socket_data &data)
{
    bool ok = false;
    const quint32 v4 = localAddress.toIPv4Address(&ok);
    if (!ok)
        return QString();
    const QHostAddress local(v4);
    const int first = int(QRandomGenerator::global()->bounded(100));
    for (int i = 0; i < 100; ++i) {
        const int port = 1024 + (first + i) % 100;
        if (data.listenFor(local, quint16(port), server, peerName))
            return portArgument(local.toString(), port);
    }
    return QString();
}

qint64 announcedSize(const QString &replyLine)
{
    static const QRegularExpression bytes(QStringLiteral("\\((\\d+) bytes\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto m = bytes.match(replyLine);
    if (!m.hasMatch())
        return -1;
    const auto n = leadingNumberInRange(m.capturedView(1));
    return n ? *n : -1;
}

QString quotedPath(const QString &replyLine)
{
    const qsizetype a = replyLine.indexOf(QLatin1Char('"'));
    if (a < 0)
        return QString();
    QString out;
    for (qsizetype i = a + 1; i < replyLine.size(); ++i) {
        if (replyLine.at(i) != QLatin1Char('"')) {
            out += replyLine.at(i);
        } else if (i + 1 < replyLine.size() && replyLine.at(i + 1) == QLatin1Char('"')) {
            out += QLatin1Char('"');
            ++i;
        } else {
            return out;
        }
    }
    return QString();
}

bool hasCommandBreak(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    }
    return false;
}

QString a_orezmeno(const QString &name, const QString &extension)
{
    QString rest = name;
    rest.remove(QStringLiteral("articlefiles"));
    if (!extension.isEmpty())
        rest.remove(extension);
    const std::optional<qint64> k = leadingNumberInRange(rest);
    return k ? QString::number(*k) : QString();
}

QString remoteFileName(const QString &localName, qint64 n)
{
    const QString num = QString::number(n);
    const auto endsWith = [&](const char *lit) { return localName.endsWith(QLatin1String(lit)); };

    // 1: the intro picture; whatever stands between "upic" and the extension is ignored.
    if (localName.startsWith(QLatin1String("upic")) && (endsWith(".jpg") || endsWith(".png")))
        return QStringLiteral("articles/uphotos/upic") + num
               + (endsWith(".png") ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    // 2: a picture or its large copy, numbered from 0 on the site.
    if (localName.startsWith(QLatin1String("PIC")) && (endsWith(".jpg") || endsWith(".png"))) {
        QString ending;
        for (const char *e : {"_big.png", "_big.jpg", ".png", ".jpg"}) {
            if (endsWith(e)) {
                ending = QLatin1String(e);
                break;
            }
        }
        QString rest = localName;
        rest.remove(QStringLiteral("PIC"));
        rest.remove(ending);
        const std::optional<qint64> k = leadingNumberInRange(rest);
        if (!k)
            return QString();
        return QStringLiteral("articles/photos/pic") + num + QLatin1Char('_') + QString::number(*k - 1) + ending;
    }
    // 3: the attachment archive is attachment 0.
    if (localName == QLatin1String("articlefiles.zip"))
        return QStringLiteral("articles/files/articlefiles_") + num + QStringLiteral("_0.zip");
    // 4: numbered attachments keep their own number.
    if (localName.startsWith(QLatin1String("articlefiles"))) {
        for (const char *e : {".swf", ".svg", ".gif", ".pdf", ".class"}) {
            if (endsWith(e)) {
                const QString ext = QLatin1String(e);
                const QString k = a_orezmeno(localName, ext);
                if (k.isEmpty())
                    return QString();
                return QStringLiteral("articles/files/articlefiles_") + num + QLatin1Char('_') + k + ext;
            }
        }
    }
    return QString();
}

QString byteLine(qint64 sent, qint64 total)
{
    return QString::number(sent) + QStringLiteral(" B / ") + QString::number(total) + QStringLiteral(" B");
}

namespace {

QString recordFromLine(const QString &line)
{
    static const char *const months[] = {" Jan ", " Feb ", " Mar ", " Apr ", " May ", " Jun ",
                                         " Jul ", " Aug ", " Sep ", " Oct ", " Nov ", " Dec "};
    int datePos = -1;
    for (const char *m : months) {
        datePos = line.indexOf(QLatin1String(m));
        if (datePos >= 0)
            break;
    }
    if (datePos < 0)
        return QString(); // numeric or foreign dates: not a listing line we can read

    QString date;
    QString name;
    const int colon = line.indexOf(QLatin1Char(':'), datePos);
    if (colon >= 0) {
        date = line.mid(datePos, colon + 3 - datePos);
        name = line.mid(colon + 4);
    } else {
        date = line.mid(datePos, 13);
        name = line.mid(datePos + 13);
    }
    int lead = 0;
    while (lead < name.size() && name.at(lead) == QLatin1Char(' '))
        ++lead;
    name = name.mid(lead);

    const QChar kind = line.at(0);
    QString size = QStringLiteral("-");
    if (kind == QLatin1Char('-')) {
        int end = datePos - 1;
        while (end > 0 && line.at(end) == QLatin1Char(' '))
            --end;
        int start = end;
        while (start > 0 && line.at(start - 1) != QLatin1Char(' '))
            --start;
        size = QString::number(ModulF::leadingInt64(line.mid(start, end - start + 1)));
    }

    QString rest = line.mid(10).trimmed();
    int blank = rest.indexOf(QLatin1Char(' '));
    rest = blank >= 0 ? rest.mid(blank).trimmed() : QString(); // drop the link count
    blank = rest.indexOf(QLatin1Char(' '));
    const QString owner = (blank >= 0 ? rest.left(blank) : rest).trimmed();
    rest = blank >= 0 ? rest.mid(blank).trimmed() : QString();
    blank = rest.indexOf(QLatin1Char(' '));
    const QString group = (blank >= 0 ? rest.left(blank) : rest).trimmed();

    const QString sep = QLatin1String(kListFieldSeparator);
    return QString(kind) + sep + size + sep + line.mid(1, 9) + sep + name + sep + date + sep + owner + sep + group
           + sep;
}

} // namespace

QString listingLineEnd(const QString &text)
{
    qsizetype crlf = 0, lf = 0, cr = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        } else if (text.at(i) == QLatin1Char('\n')) {
            ++lf;
        }
    }
    // A tie goes to the line end the listing itself ends with, then to CR LF, LF, CR.
    const QString crlfText = QStringLiteral("\r\n"), lfText = QStringLiteral("\n"), crText = QStringLiteral("\r");
    const qsizetype most = std::max({crlf, lf, cr});
    QStringList tied;
    if (crlf == most)
        tied << crlfText;
    if (lf == most)
        tied << lfText;
    if (cr == most)
        tied << crText;
    if (tied.size() > 1) {
        const QString last = text.endsWith(crlfText) ? crlfText
                             : text.endsWith(lfText) ? lfText
                             : text.endsWith(crText) ? crText
                                                     : QString();
        if (tied.contains(last))
            return last;
    }
    return tied.first();
}

QStringList f_file_list_maker(const QByteArray &listing)
{
    QStringList records;
    const QString text = QString::fromUtf8(listing);
    if (text.trimmed().isEmpty())
        return records;
    // The listing's own line end is the one that ends most of its lines: a
    // name may hold a CR, an LF or a CR LF, but one such name cannot turn
    // the whole listing's line end into another. A CR or LF left inside a
    // line after that belongs to a name; such an entry is left out, since
    // the rest of its name would be read as a line of its own (an entry the
    // folder does not hold).
    const QString eol = listingLineEnd(text);
    // The whole listing has arrived when this runs (the server closed the data
    // connection), so a last line without its line end is complete too.
    // A bare LF or CR ends a line only where it is not half of a CR LF.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool crlf = text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n');
        const bool afterCr = i > 0 && text.at(i - 1) == QLatin1Char('\r') && text.at(i) == QLatin1Char('\n');
        bool ends = false;
        if (eol.size() == 2)
            ends = crlf;
        else if (eol == QLatin1String("\n"))
            ends = text.at(i) == QLatin1Char('\n') && !afterCr;
        else
            ends = text.at(i) == QLatin1Char('\r') && !crlf;
        if (!ends)
            continue;
        lines << text.mid(start, i - start);
        start = i + eol.size();
        i = start - 1;
    }
    lines << text.mid(start);
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1String("total")))
            continue;
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            continue;
        const QString record = recordFromLine(line);
        if (!record.isEmpty())
            records << record;
    }
    return records;
}

} // namespace ftp_functions
