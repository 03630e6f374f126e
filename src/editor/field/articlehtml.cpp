/*
 * Converts between a field's text, which has CR line ends and attribute ranges held in
 * FieldRanges, and article HTML. The writer first flattens the parallel range lists into
 * text-ordered Range values with sortedRanges and cuts them at paragraph breaks. recordBlocks then
 * gives each paragraph element an alignment and a class, and compose emits the HTML in one pass.
 * The paragraph boundaries follow the same rule in both: one break per pair of CRs, with CR runs
 * stopped at range boundaries. The reader strips the paragraph markup first, then turns the inline
 * tags from a fixed table into ranges, a link table and per-line formats.
 */
#include "articlehtml.h"

#include <algorithm>

// Empties each range list together with its inserted flags. vc_align_align is kept; clearAll
// empties that as well.
void FieldRanges::clearRanges()
{
    vc_b_start.clear();
    vc_b_end.clear();
    vc_b_bool.clear();
    vc_i_start.clear();
    vc_i_end.clear();
    vc_i_bool.clear();
    vc_color_start.clear();
    vc_color_end.clear();
    vc_color_color.clear();
    vc_color_bool.clear();
    vc_a_start.clear();
    vc_a_end.clear();
    vc_a_link.clear();
    vc_a_bool.clear();
}

namespace ArticleHtml {

namespace {
constexpr QChar CR(u'\r');
const QString kStrongOpen = QStringLiteral("<strong>");
const QString kStrongClose = QStringLiteral("</strong>");
const QString kEmOpen = QStringLiteral("<em>");
const QString kEmClose = QStringLiteral("</em>");
const QString kFontClose = QStringLiteral("</font>");
const QString kAClose = QStringLiteral("</a>");

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A pair of characters read as a hexadecimal number by its leading digits.
int hexPair(QStringView s)
{
    int v = 0;
    for (QChar c : s) {
        const int d = hexDigit(c);
        if (d < 0)
            break;
        v = v * 16 + d;
    }
    return v;
}

bool startsWithAt(const QString &s, qsizetype at, QLatin1StringView what)
{
    return QStringView(s).mid(at).startsWith(what, Qt::CaseInsensitive);
}
} // namespace

// Each channel becomes two upper-case hex digits. Red 200 gives (200>>4)&15 = 12 -> 'C' and 200&15
// = 8 -> '8', so (200,16,5) becomes "#C81005".
QString colourValue(const QColor &c)
{
    static const char digits[] = "0123456789ABCDEF";
    QString s(7, u'#');
    const int ch[3] = {c.red(), c.green(), c.blue()};
    for (int i = 0; i < 3; ++i) {
        s[1 + 2 * i] = QLatin1Char(digits[(ch[i] >> 4) & 15]);
        s[2 + 2 * i] = QLatin1Char(digits[ch[i] & 15]);
    }
    return s;
}

// Only the first '#' is removed, wherever it stands. The rest is read as three two-character
// slices, and short or missing slices give 0. So "#FF8" gives (255, 8, 0).
QColor parseColour(const QString &value)
{
    QString v = value;
    const qsizetype hash = v.indexOf(u'#');
    if (hash >= 0)
        v.remove(hash, 1);
    const QStringView s(v);
    return QColor(hexPair(s.mid(0, 2)), hexPair(s.mid(2, 2)), hexPair(s.mid(4, 2)));
}

// Percent-encodes double quotes, CR and LF, so an address cannot end the href attribute or split a
// line; for example a"b becomes a%22b. An address with none of these is returned as it is.
QString safeAddress(const QString &address)
{
    if (!address.contains(u'"') && !address.contains(u'\r') && !address.contains(u'\n'))
        return address;
    QString a = address;
    a.replace(u'"', QLatin1String("%22"));
    a.replace(u'\r', QLatin1String("%0D"));
    a.replace(u'\n', QLatin1String("%0A"));
    return a;
}

// Writes the same text as opener() but appends it in place, with no temporary string. The colour
// value goes in as given; only link addresses pass through safeAddress.
static void appendOpener(QString &out, Kind kind, const QString &value)
{
    switch (kind) {
    case Kind::Bold:
        out += kStrongOpen;
        break;
    case Kind::Italic:
        out += kEmOpen;
        break;
    case Kind::Colour:
        out += QLatin1String("<font color=\"");
        out += value;
        out += QLatin1String("\">");
        break;
    case Kind::Link:
        out += QLatin1String("<a href=\"");
        out += safeAddress(value);
        out += QLatin1String("\" target=\"_new\">");
        break;
    case Kind::None:
        break;
    }
}

static void appendCloser(QString &out, Kind kind)
{
    switch (kind) {
    case Kind::Bold:
        out += kStrongClose;
        break;
    case Kind::Italic:
        out += kEmClose;
        break;
    case Kind::Colour:
        out += kFontClose;
        break;
    case Kind::Link:
        out += kAClose;
        break;
    case Kind::None:
        break;
    }
}

QString opener(Kind kind, const QString &value)
{
    switch (kind) {
    case Kind::Bold:
        return kStrongOpen;
    case Kind::Italic:
        return kEmOpen;
    case Kind::Colour:
        return QLatin1String("<font color=\"") + value + QLatin1String("\">");
    case Kind::Link:
        return QLatin1String("<a href=\"") + safeAddress(value) + QLatin1String("\" target=\"_new\">");
    case Kind::None:
        break;
    }
    return QString();
}

QString closer(Kind kind)
{
    switch (kind) {
    case Kind::Bold:
        return kStrongClose;
    case Kind::Italic:
        return kEmClose;
    case Kind::Colour:
        return kFontClose;
    case Kind::Link:
        return kAClose;
    case Kind::None:
        break;
    }
    return QString();
}

// A non-empty class wins over the alignment. Alignment 0, or any code outside 1..3, gives a bare
// <p>.
QString paragraphOpener(int align, const QString &cssClass)
{
    auto cls = [](const QString &c) { return QLatin1String("<p class=\"") + c + QLatin1String("\">"); };
    if (!cssClass.isEmpty())
        return cls(cssClass);
    switch (align) {
    case 1:
        return cls(QStringLiteral("p_align_left"));
    case 2:
        return cls(QStringLiteral("p_align_center"));
    case 3:
        return cls(QStringLiteral("p_align_right"));
    default:
        return QStringLiteral("<p>");
    }
}

// Block 3 gives "*3*". The writer and the reader key the styleclass maps this way.
QString styleClassKey(int block)
{
    return QLatin1Char('*') + QString::number(block) + QLatin1Char('*');
}

// Start and end are paired by index up to the shorter list, ranges with end <= start are skipped,
// and a missing value reads as "". The inserted flags play no part here.
QList<Range> sortedRanges(const FieldRanges &r)
{
    QList<Range> out;
    out.reserve(r.vc_b_start.size() + r.vc_i_start.size() + r.vc_color_start.size() + r.vc_a_start.size());
    auto add = [&](const QList<int> &s, const QList<int> &e, const QStringList *v, Kind k) {
        for (qsizetype i = 0; i < s.size() && i < e.size(); ++i) {
            if (e[i] <= s[i])
                continue;
            out.append(Range{s[i], e[i], k, v && i < v->size() ? v->at(i) : QString()});
        }
    };
    add(r.vc_b_start, r.vc_b_end, nullptr, Kind::Bold);
    add(r.vc_i_start, r.vc_i_end, nullptr, Kind::Italic);
    add(r.vc_color_start, r.vc_color_end, &r.vc_color_color, Kind::Colour);
    add(r.vc_a_start, r.vc_a_end, &r.vc_a_link, Kind::Link);
    // A stable sort keeps the order Bold, Italic, Colour, Link for ranges that start at the same
    // place.
    std::stable_sort(out.begin(), out.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
    return out;
}

// New ranges get the inserted flag false, so taglen ignores them until compose sets every flag.
void appendRange(FieldRanges &r, const Range &x)
{
    switch (x.kind) {
    case Kind::Bold:
        r.vc_b_start << x.start;
        r.vc_b_end << x.end;
        r.vc_b_bool << false;
        break;
    case Kind::Italic:
        r.vc_i_start << x.start;
        r.vc_i_end << x.end;
        r.vc_i_bool << false;
        break;
    case Kind::Colour:
        r.vc_color_start << x.start;
        r.vc_color_end << x.end;
        r.vc_color_color << x.value;
        r.vc_color_bool << false;
        break;
    case Kind::Link:
        r.vc_a_start << x.start;
        r.vc_a_end << x.end;
        r.vc_a_link << x.value;
        r.vc_a_bool << false;
        break;
    case Kind::None:
        break;
    }
}

// Each range is first clipped to [0, text size). A single CR never cuts. For "ab\r\rcd" with range
// 0..6, the run at 2 has length 2, so the range becomes 0..2 and 4..6.
QList<Range> cutAtParagraphBreaks(const QString &text, const QList<Range> &ranges)
{
    QList<Range> out;
    out.reserve(ranges.size());
    const int n = int(text.size());
    for (const Range &x : ranges) {
        int from = std::max(0, x.start);
        const int end = std::min(x.end, n);
        int p = from;
        while (p < end) {
            if (text[p] != CR) {
                ++p;
                continue;
            }
            // The run is measured to its end even past the range end. A run that straddles the end
            // therefore moves from beyond end, and no tail piece is added.
            int q = p + 1;
            while (q < n && text[q] == CR)
                ++q; // the whole run, also past the range
            if (q - p >= 2) {
                if (p > from)
                    out.append(Range{from, p, x.kind, x.value});
                from = q;
            }
            p = q;
        }
        if (end > from)
            out.append(Range{from, end, x.kind, x.value});
    }
    return out;
}

namespace {
// Walks the text the way the writer cuts it into paragraph elements: a run of
// line ends that no tag interrupts makes one break per pair; an odd line end
// left after a pair is dropped, a lone one is a line break.
// visit(kind, pos): kind 0 = piece break before pos (pos = where the next piece's
// text resumes), used by both the recorder and the writer.
struct Boundaries {
    const QList<Range> &ranges;
    qsizetype next = 0; // first range whose start is not yet passed
    // Index of the range currently open, or -1. Only one open range is tracked, the last one
    // started.
    qsizetype open = -1;
    // The first range boundary after position p (ranges handled up to p).
    int after(int p) const
    {
        // INT_MAX when no range boundary lies ahead, so that CR runs and text copies are not
        // limited.
        int b = INT_MAX;
        if (open >= 0 && ranges[open].end > p)
            b = ranges[open].end;
        if (next < ranges.size())
            b = std::min(b, ranges[next].start);
        return b;
    }
};

// text[p] must be CR. The result counts the CRs from p up to limit, with a minimum of 1. For
// "\r\r\rx" at 0 with no limit it gives 3; a range boundary at 2 gives 2.
int runLength(const QString &text, int p, int limit)
{
    const int n = int(text.size());
    int j = p + 1;
    while (j < n && j < limit && text[j] == CR)
        ++j;
    return j - p;
}
} // namespace

// Piece i's alignment goes to align[i] and its class to styleclass under styleClassKey(i). Both
// outputs are cleared first.
void recordBlocks(const QString &text, const QList<Range> &ranges, const QList<LineFormat> &lines, QList<int> &align,
                  QMap<QString, QString> &styleclass)
{
    align.clear();
    styleclass.clear();
    const int n = int(text.size());
    // piece starts and ends
    QList<int> starts{0}, ends;
    Boundaries bd{ranges};
    int p = 0;
    while (p < n) {
        // advance range bookkeeping to p
        while (bd.open >= 0 && ranges[bd.open].end <= p)
            bd.open = -1;
        // Every range that started at or before p is passed. One that is still open past p becomes
        // the tracked open range.
        while (bd.next < ranges.size() && ranges[bd.next].start <= p) {
            if (ranges[bd.next].end > p)
                bd.open = bd.next;
            ++bd.next;
        }
        if (text[p] != CR) {
            ++p;
            continue;
        }
        const int k = runLength(text, p, bd.after(p));
        // A run of k CRs makes k/2 breaks. Break b ends a piece at p+2b, and the next piece starts
        // at p+2b+2, except after the last break, where it starts at p+k so that an odd CR is
        // swallowed. At p=5, k=3 gives end 5, start 8; k=4 gives ends 5,7 and starts 7,9; k=1
        // gives no break.
        for (int b = 0; b < k / 2; ++b) {
            ends << p + 2 * b;
            starts << (b + 1 == k / 2 ? p + k : p + 2 * b + 2);
        }
        p += k;
    }
    ends << n;
    // line index of a position
    QList<int> lineStarts{0};
    for (int i = 0; i < n; ++i)
        if (text[i] == CR)
            lineStarts << i + 1;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        int q = starts[i];
        const int e = ends[i];
        // Leading CRs are skipped, so a piece takes the format of its first non-empty line. If it
        // has none, or lines is too short, it keeps the default format.
        while (q < e && text[q] == CR)
            ++q;
        LineFormat f;
        if (q < e) {
            const auto line = std::upper_bound(lineStarts.begin(), lineStarts.end(), q) - lineStarts.begin() - 1;
            if (line < lines.size())
                f = lines[line];
        }
        align << f.align;
        if (!f.format.isEmpty())
            styleclass.insert(styleClassKey(int(i)), kFormatPrefix.toString() + f.format);
    }
}

// Only ranges already flagged as inserted count. A missing start or end reads as 0. Example: one
// inserted bold range 2..5 with p=4 and q=6 gives 1 + 8 + 9 = 18.
int taglen(const FieldRanges &r, int p, int q)
{
    int total = 1;
    auto count = [&](const QList<int> &s, const QList<int> &e, const QList<bool> &f, const QStringList *v, Kind k) {
        for (qsizetype i = 0; i < f.size(); ++i) {
            if (!f[i])
                continue;
            const QString value = v && i < v->size() ? v->at(i) : QString();
            if (s.value(i) < p)
                total += int(opener(k, value).size());
            if (e.value(i) < q)
                total += int(closer(k).size());
        }
    };
    count(r.vc_b_start, r.vc_b_end, r.vc_b_bool, nullptr, Kind::Bold);
    count(r.vc_i_start, r.vc_i_end, r.vc_i_bool, nullptr, Kind::Italic);
    count(r.vc_color_start, r.vc_color_end, r.vc_color_bool, &r.vc_color_color, Kind::Colour);
    count(r.vc_a_start, r.vc_a_end, r.vc_a_bool, &r.vc_a_link, Kind::Link);
    return total;
}

// Emits the HTML piece by piece, using the same run rule and boundary limit as recordBlocks. Piece
// i takes vc_align_align[i] (0 when missing) and the class stored under styleClassKey(i). For
// "ab\r\rcd" with no ranges the result is "<p>ab</p>\r\r<p>cd</p>".
QString compose(const QString &text, FieldRanges &r, const QMap<QString, QString> &styleclass)
{
    const QList<Range> ranges = sortedRanges(r);
    const int n = int(text.size());
    auto pieceOpener = [&](int i) {
        return paragraphOpener(r.vc_align_align.value(i, 0), styleclass.value(styleClassKey(i)));
    };
    QString out;
    out.reserve(n + n / 8 + ranges.size() * 24 + 64);
    int piece = 0;
    out += pieceOpener(0);
    Boundaries bd{ranges};
    int p = 0;
    for (;;) {
        // Closing before opening keeps tags balanced when one range ends where the next begins.
        if (bd.open >= 0 && ranges[bd.open].end == p) {
            appendCloser(out, ranges[bd.open].kind);
            bd.open = -1;
        }
        while (bd.next < ranges.size() && ranges[bd.next].start == p) {
            const Range &x = ranges[bd.next];
            appendOpener(out, x.kind, x.value);
            bd.open = bd.next++;
        }
        // The break comes after the opener and closer handling, so tags that end at the text's end
        // are still written before the final </p>.
        if (p >= n)
            break;
        const int limit = bd.after(p);
        // Plain text is copied in chunks that stop at the next CR or range boundary, so each tag
        // lands exactly at its position.
        if (text[p] != CR) {
            int q = p + 1;
            while (q < n && q < limit && text[q] != CR)
                ++q;
            out += QStringView(text).mid(p, q - p);
            p = q;
            continue;
        }
        // Each pair of CRs closes the paragraph and opens the next piece. A lone CR becomes a line
        // break, and an odd CR left after pairs is dropped. "a\rb" gives "<p>a<br />\rb</p>".
        const int k = runLength(text, p, limit);
        for (int b = 0; b < k / 2; ++b) {
            out += QLatin1String("</p>\r\r");
            out += pieceOpener(++piece);
        }
        if (k == 1)
            out += QLatin1String("<br />\r");
        p += k;
    }
    out += QLatin1String("</p>");
    // From here on, every range counts as written for taglen.
    std::fill(r.vc_b_bool.begin(), r.vc_b_bool.end(), true);
    std::fill(r.vc_i_bool.begin(), r.vc_i_bool.end(), true);
    std::fill(r.vc_color_bool.begin(), r.vc_color_bool.end(), true);
    std::fill(r.vc_a_bool.begin(), r.vc_a_bool.end(), true);
    return out;
}

// ---------------------------------------------------------------- reader

namespace {

// Forward-only search with memory: queries come with growing start positions.
struct Finder {
    const QString &text;
    QString needle;
    Qt::CaseSensitivity cs;
    qsizetype lastFrom = -1, lastHit = -2;
    // lastHit -2 means no search has been made yet. If from has not moved back and has not passed
    // the last hit, the previous result is still the first match at or after from, and a miss
    // stays a miss. A smaller from triggers a fresh search.
    qsizetype find(qsizetype from)
    {
        if (lastHit != -2 && from >= lastFrom && (lastHit == -1 || from <= lastHit)) {
            lastFrom = from;
            return lastHit;
        }
        lastFrom = from;
        lastHit = text.indexOf(needle, from, cs);
        return lastHit;
    }
};

// The text without paragraph tags, one LineFormat per CR-separated line, and the classes of
// recognised elements.
struct PhaseA {
    QString text;
    QList<ArticleHtml::LineFormat> lines;
    QMap<QString, QString> styleclass;
};

// A line takes the format of the element in which its first content appears, or the default
// outside elements. "<br />\r" counts as a line end. element numbers each <p> or class tag that
// has a closing quote. The final endLine makes the number of lines equal the number of CRs plus
// one.
PhaseA paragraphMarkupOff(const QString &w, const QStringList &formatNames)
{
    PhaseA a;
    a.text.reserve(w.size());
    const qsizetype n = w.size();
    bool inEl = false;
    LineFormat el;
    bool lineSet = false;
    LineFormat line;
    int element = -1;
    // Only the first call per line counts. Later content on the same line cannot change its
    // format.
    auto setLine = [&] {
        if (!lineSet) {
            line = inEl ? el : LineFormat{};
            lineSet = true;
        }
    };
    auto endLine = [&] {
        setLine();
        a.lines << line;
        lineSet = false;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = w[i];
        if (c == CR) {
            endLine();
            a.text += CR;
            ++i;
            continue;
        }
        if (c != u'<') {
            qsizetype j = i + 1;
            while (j < n && w[j] != CR && w[j] != u'<')
                ++j;
            setLine();
            a.text += QStringView(w).mid(i, j - i);
            i = j;
            continue;
        }
        if (startsWithAt(w, i, QLatin1String("<br />\r"))) {
            endLine();
            a.text += CR;
            i += 7;
            continue;
        }
        // Leaving an element fixes the current line's format even if the line is still empty, so
        // an empty paragraph keeps its own format.
        if (startsWithAt(w, i, QLatin1String("</p>"))) {
            if (inEl)
                setLine();
            inEl = false;
            i += 4;
            continue;
        }
        if (startsWithAt(w, i, QLatin1String("<p>"))) {
            inEl = true;
            el = LineFormat{};
            ++element;
            i += 3;
            continue;
        }
        // The trimmed class is matched case-insensitively against the three alignment names.
        // Failing that, one kFormatPrefix is removed and the rest is matched against formatNames,
        // and the trimmed class is stored under the element's key.
        if (startsWithAt(w, i, QLatin1String("<p class=\""))) {
            const qsizetype vs = i + 10;
            const qsizetype q = w.indexOf(u'"', vs);
            if (q >= 0) {
                const QString cls = w.mid(vs, q - vs);
                const QString t = cls.trimmed();
                ++element;
                inEl = true;
                el = LineFormat{};
                bool exact = false;
                if (t.compare(QLatin1String("p_align_left"), Qt::CaseInsensitive) == 0)
                    el.align = 1;
                else if (t.compare(QLatin1String("p_align_center"), Qt::CaseInsensitive) == 0)
                    el.align = 2;
                else if (t.compare(QLatin1String("p_align_right"), Qt::CaseInsensitive) == 0)
                    el.align = 3;
                if (el.align != 0) {
                    exact = cls.size() == t.size();
                } else {
                    QString rest = t;
                    const qsizetype pre = rest.indexOf(kFormatPrefix, 0, Qt::CaseInsensitive);
                    if (pre >= 0)
                        rest.remove(pre, kFormatPrefix.size());
                    for (const QString &name : formatNames) {
                        if (name.compare(rest, Qt::CaseInsensitive) == 0) {
                            el.format = name;
                            a.styleclass.insert(styleClassKey(element), t);
                            exact = cls.size() == t.size();
                            break;
                        }
                    }
                }
                // The tag is removed only when the class matched with no surrounding spaces and
                // the quote is directly followed by '>'. Otherwise the '<' falls through as text,
                // though the element count and format have already been set.
                if (exact && q + 1 < n && w[q + 1] == u'>') {
                    i = q + 2;
                    continue;
                }
            }
        }
        setLine();
        a.text += c;
        ++i;
    }
    endLine();
    return a;
}

// One inline tag form: the opening prefix, the marker in front of an attribute value (if any), and
// its closing tag.
struct Opening {
    QLatin1StringView open;
    QLatin1StringView attr; // empty: none
    QLatin1StringView close;
    Kind kind;
};

} // namespace

ReadResult read(const QString &html, const QStringList &formatNames)
{
    ReadResult res;
    QString w = html;
    // the field holds CR line ends only; other line ends (LF, CRLF and the
    // Unicode line and paragraph separators, which the styled text would
    // otherwise treat as line ends of its own) read as CR
    if (w.contains(u'\n')) {
        w.replace(QLatin1String("\r\n"), QLatin1String("\r"));
        w.replace(u'\n', u'\r');
    }
    w.replace(QChar::LineSeparator, u'\r');
    w.replace(QChar::ParagraphSeparator, u'\r');
    // U+FDD0 and U+FDD1 are no characters of any text (the styled text would
    // take them for frame bounds and start a line at each): they are dropped
    w.remove(QChar(0xFDD0));
    w.remove(QChar(0xFDD1));
    // "<br>" in any case becomes "<br />", so a following CR is taken as a line end.
    w.replace(QLatin1String("<br>"), QLatin1String("<br />"), Qt::CaseInsensitive);
    PhaseA a = paragraphMarkupOff(w, formatNames);
    res.styleclass = std::move(a.styleclass);
    const QString &s = a.text;
    const qsizetype n = s.size();

    // The first entry whose opening matches wins. The range ends at the first matching closer
    // after the opening tag, and the text in between is copied as it stands, so tags inside it
    // remain text.
    static const Opening openings[] = {
        {QLatin1StringView("<a "), QLatin1StringView("href=\""), QLatin1StringView("</a>"), Kind::Link},
        {QLatin1StringView("<font "), QLatin1StringView("color=\""), QLatin1StringView("</font>"), Kind::Colour},
        {QLatin1StringView("<span "), QLatin1StringView("style=\"color: "), QLatin1StringView("</span>"), Kind::Colour},
        {QLatin1StringView("<b>"), QLatin1StringView(), QLatin1StringView("</b>"), Kind::Bold},
        {QLatin1StringView("<strong>"), QLatin1StringView(), QLatin1StringView("</strong>"), Kind::Bold},
        {QLatin1StringView("<i>"), QLatin1StringView(), QLatin1StringView("</i>"), Kind::Italic},
        {QLatin1StringView("<em>"), QLatin1StringView(), QLatin1StringView("</em>"), Kind::Italic},
    };
    std::vector<Finder> closers;
    for (const Opening &o : openings)
        closers.push_back(Finder{s, QString(o.close), Qt::CaseInsensitive});
    Finder gt{s, QStringLiteral(">"), Qt::CaseSensitive};
    Finder quote{s, QStringLiteral("\""), Qt::CaseSensitive};

    // Lines of phase A whose line end sits inside a removed tag merge with the line before.
    QList<bool> dropLine(a.lines.size(), false);
    int lineA = 0;
    // lineA follows the phase-A line of the current position. A CR inside a removed tag no longer
    // separates lines in out, so the line after it is marked to merge with the one before.
    auto removed = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k)
            if (s[k] == CR)
                dropLine[++lineA] = true;
    };
    auto copied = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k)
            if (s[k] == CR)
                ++lineA;
    };

    QString &out = res.text;
    out.reserve(n);
    qsizetype i = 0;
    for (;;) {
        const qsizetype j = s.indexOf(u'<', i);
        if (j < 0) {
            copied(i, n);
            out += QStringView(s).mid(i);
            break;
        }
        copied(i, j);
        out += QStringView(s).mid(i, j - i);
        bool converted = false;
        for (size_t o = 0; o < std::size(openings) && !converted; ++o) {
            const Opening &op = openings[o];
            if (!QStringView(s).mid(j).startsWith(op.open, Qt::CaseInsensitive))
                continue;
            qsizetype textStart;
            QString value;
            // The attribute is searched only between the prefix and the first '>', and its value
            // runs to the next quote. A blank value, or any missing '>' or quote, leaves the loop,
            // and the '<' is then copied as text.
            if (!op.attr.isEmpty()) {
                const qsizetype g = gt.find(j);
                if (g < 0)
                    break;
                const qsizetype from = j + op.open.size();
                if (from >= g)
                    break;
                const qsizetype at = QStringView(s).mid(from, g - from).indexOf(op.attr, 0, Qt::CaseInsensitive);
                if (at < 0)
                    break;
                const qsizetype vs = from + at + op.attr.size();
                const qsizetype vq = quote.find(vs);
                if (vq < 0)
                    break;
                value = s.mid(vs, vq - vs);
                if (value.trimmed().isEmpty())
                    break;
                const qsizetype tagEnd = gt.find(vq + 1);
                if (tagEnd < 0)
                    break;
                textStart = tagEnd + 1;
            } else {
                textStart = j + op.open.size();
            }
            const qsizetype close = closers[o].find(textStart);
            if (close < 0)
                break;
            removed(j, textStart);
            const int start = int(out.size());
            copied(textStart, close);
            out += QStringView(s).mid(textStart, close - textStart);
            removed(close, close + op.close.size());
            // Empty inner text makes no range, but a link still gets a table entry, with an empty
            // text.
            if (out.size() > start) {
                appendRange(res.ranges, Range{start, int(out.size()), op.kind, value});
            }
            if (op.kind == Kind::Link) {
                res.linkTexts << out.mid(start);
                res.linkAddresses << value;
            }
            i = close + op.close.size();
            converted = true;
        }
        if (!converted) {
            out += u'<';
            i = j + 1;
        }
    }
    // Only the lines whose line end survived are kept, so res.lines matches the lines of res.text.
    res.lines.reserve(a.lines.size());
    for (qsizetype k = 0; k < a.lines.size(); ++k)
        if (!dropLine[k])
            res.lines << a.lines[k];
    return res;
}

} // namespace ArticleHtml
