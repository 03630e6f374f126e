/*
 * Converts between a QTextDocument and RTF bytes. write walks the blocks and fragments twice:
 * first to build a colour table that starts with black, then to emit one group per fragment with
 * bold, italic, underline and colour, plus each paragraph's alignment taken from its AlignCode
 * property. read checks the size and the "{\rtf" signature, then a Reader walks the bytes with a
 * stack of group states. It decodes the text into runs of character formats and line ends with
 * their alignments, and at the end inserts all of it at the cursor within one edit block.
 */
#include "rtf.h"

#include "styleddocument.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <cctype>

namespace Rtf {

namespace {

void appendText(QByteArray &out, const QString &s)
{
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c == u'\t') {
            out += "\\tab ";
        } else if (c == 0x2028 || c == u'\n') {
            out += "\\line ";
        } else if (c >= 0x20 && c < 0x80) {
            out += char(c);
        } else if (c < 0x20) {
            // other control characters have no place in the text
        } else {
            out += "\\u";
            out += QByteArray::number(int(qint16(c)));
            out += '?';
        }
    }
}

QColor colourOf(const QTextCharFormat &f)
{
    // A fragment without an explicit foreground counts as black, which is the first table entry.
    return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor(Qt::black);
}

} // namespace

QByteArray write(const QTextDocument *doc)
{
    // The entries are stored opaque, and every lookup compares opaque values, so alpha never
    // creates a second entry for the same RGB.
    QList<QRgb> colours{qRgb(0, 0, 0)};
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QRgb c = colourOf(it.fragment().charFormat()).rgb() & 0xFFFFFF;
            if (!colours.contains(c | 0xFF000000) && !colours.contains(c))
                colours.append(c | 0xFF000000);
        }
    // The table opens with ";", which leaves RTF entry 0 as the automatic colour, so entry i of
    // colours is written as index i + 1.
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\n{\\colortbl;";
    for (QRgb c : colours)
        out += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue"
               + QByteArray::number(qBlue(c)) + ";";
    out += "}\n\\f0\\fs24\n";
    // Example: a text with black and red fragments gives colours [black, red], so red is written
    // as \cf2; a colour that is not found falls back to \cf1, which is black.
    auto colourIndex = [&](const QColor &c) {
        const QRgb v = c.rgb() | 0xFF000000;
        for (int i = 0; i < colours.size(); ++i)
            if ((colours.at(i) | 0xFF000000) == v)
                return i + 1;
        return 1;
    };
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        out += "\\pard";
        // AlignCode 1, 2 and 3 map to left, centre and right; 0 or any other value writes no
        // alignment word, which leaves the reader's default.
        switch (b.blockFormat().intProperty(StyledDocument::AlignCode)) {
        case 1:
            out += "\\ql";
            break;
        case 2:
            out += "\\qc";
            break;
        case 3:
            out += "\\qr";
            break;
        default:
            break;
        }
        // The space ends the last control word, so the text that follows cannot run into it.
        out += ' ';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            // Each fragment is its own group, so its bold, italic and underline cannot carry over
            // into the next fragment.
            out += "{";
            if (f.fontWeight() >= QFont::Bold)
                out += "\\b";
            if (f.fontItalic())
                out += "\\i";
            if (f.fontUnderline())
                out += "\\ul";
            out += "\\cf" + QByteArray::number(colourIndex(colourOf(f)));
            out += ' ';
            appendText(out, frag.text());
            out += "}";
        }
        // \par only goes between blocks, so reading the output back does not add an empty final
        // paragraph.
        if (b.next().isValid())
            out += "\\par\n";
    }
    out += "}\n";
    return out;
}

namespace {

// A copy of the top state is pushed at every "{", so a group inherits the formatting around it and
// its changes are dropped at the matching "}".
struct State {
    bool bold = false, italic = false, underline = false;
    int colour = 0;    // index into the colour table, 0 = automatic
    int uc = 1;        // characters to skip after \uN
    bool skip = false; // inside a destination whose text is not shown
    bool colourTable = false;
};

class Reader
{
public:
    // data and cursor are held by reference and must outlive the reader. startFormat is the
    // cursor's format at construction; it is used for line ends that come before any text.
    Reader(const QByteArray &d, QTextCursor &c, const ReadLimits &l)
        : data(d)
        , cursor(c)
        , limits(l)
        , startFormat(c.charFormat())
    { }

    void run()
    {
        // The outer State is the document group; the loop stops at the end of the data or once
        // that group is closed.
        stack.append(State());
        skipDepth = -1;
        while (pos < data.size() && !stack.isEmpty()) {
            const char ch = data.at(pos);
            if (ch == '{') {
                ++pos;
                // Pending text is flushed first, so it keeps the formatting that was in force
                // before the group.
                flush();
                stack.append(stack.last());
                // Example with maxDepth 3: opening a fourth nested group sets skipDepth to 4, and
                // every group from there down is skipped until that group closes.
                if (stack.size() > limits.maxDepth && skipDepth < 0)
                    skipDepth = int(stack.size());
                if (skipDepth >= 0)
                    stack.last().skip = true;
                // Only the group that holds \colortbl counts as the table, but nested groups still
                // inherit its skip flag.
                stack.last().colourTable = false;
                afterGroupOpen = true;
                continue;
            }
            if (ch == '}') {
                ++pos;
                flush();
                // Before the pop the stack still holds the closing group, so skipping ends when
                // the group that started it is closed.
                if (skipDepth >= 0 && stack.size() <= skipDepth)
                    skipDepth = -1;
                // Closing the outermost group ends the reading; any bytes after it are ignored.
                if (stack.size() == 1) {
                    stack.removeLast();
                    break; // the end of the document
                }
                stack.removeLast();
                afterGroupOpen = false;
                continue;
            }
            if (ch == '\\') {
                controlWord();
                continue;
            }
            ++pos;
            // Raw CR and LF in RTF are layout, not text; line breaks come from \par, \line and
            // similar words.
            if (ch == '\r' || ch == '\n')
                continue;
            afterGroupOpen = false;
            if (stack.last().colourTable) {
                // Each ";" closes one table entry. An entry with no colour words becomes an
                // invalid QColor, the automatic colour; e.g. "{\colortbl;\red255\green0\blue0;}"
                // gives [automatic, red].
                if (ch == ';') {
                    colours.append(hasColour ? currentColour : QColor());
                    currentColour = QColor(0, 0, 0);
                    hasColour = false;
                }
                continue;
            }
            // The state is only synced for text that will be kept, so skipped bytes never split a
            // run.
            if (!stack.last().skip && pendingSkip == 0)
                syncState();
            textByte(ch);
        }
        flush();
        // lineAlign ends up with one entry for each line end plus one for the final line, which
        // insert relies on.
        lineAlign.append(alignment);
        insert();
    }

private:
    // The text goes into the document in as few steps as its formats and
    // alignments allow: one insertion per run of one format, a new block made
    // apart only where the alignment changes (the blocks a run's line ends
    // make take the alignment of the block they follow).
    void insert()
    {
        // One block format for each alignment code, all built from the cursor's block, with the
        // format name cleared so inserted paragraphs carry no named paragraph format.
        QTextBlockFormat base = cursor.blockFormat();
        QTextBlockFormat aligned[4];
        for (int a = 0; a < 4; ++a) {
            aligned[a] = base;
            aligned[a].setProperty(StyledDocument::AlignCode, a);
            aligned[a].setProperty(StyledDocument::FormatName, QString());
            aligned[a].setAlignment(StyledDocument::visibleAlignment(a));
        }
        cursor.setBlockFormat(aligned[lineAlign.first()]);
        // the line ends after which the alignment changes
        QList<int> breaks;
        // A break is recorded at line end i - 1 when line i has a different alignment. Only those
        // line ends become separate insertBlock calls; the others stay as "\n" inside the inserted
        // text.
        for (qsizetype i = 1; i < lineAlign.size(); ++i)
            if (lineAlign[i] != lineAlign[i - 1])
                breaks.append(int(i - 1));
        qsizetype b = 0;
        for (qsizetype r = 0; r < runs.size(); ++r) {
            // A run ends where the next run starts, or at the end of the collected text.
            const int end = r + 1 < runs.size() ? runs[r + 1].start : int(out.size());
            const QTextCharFormat &f = runs[r].format < 0 ? startFormat : formats.at(runs[r].format);
            int p = runs[r].start;
            // Handles each alignment break that falls inside this run: the text before it is
            // inserted, the "\n" at that position is replaced by a new block with the next line's
            // alignment, and p moves past it.
            while (b < breaks.size() && lineEnds[breaks[b]] < end) {
                const int at = lineEnds[breaks[b]];
                if (at > p)
                    cursor.insertText(out.mid(p, at - p), f);
                cursor.insertBlock(aligned[lineAlign[breaks[b] + 1]], f);
                p = at + 1;
                ++b;
            }
            if (end > p)
                cursor.insertText(p == 0 && end == out.size() ? out : out.mid(p, end - p), f);
        }
    }

    void textByte(char ch)
    {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (stack.last().skip)
            return;
        bytes.append(ch);
    }

    void flush()
    {
        flushBytes();
        if (text.isEmpty())
            return;
        // All pending text was collected under textState, so one format index covers every piece
        // split off below.
        const int format = formatIndex(textState);
        // characters that would start a line of their own are line ends; the
        // document's frame bounds have no place in a text
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            // CR, LF, U+2028 and U+2029 each end a line; U+FDD0 and U+FDD1 only split the text and
            // are dropped.
            if (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
                appendRun(QStringView(text).mid(from, i - from), format);
                if (c != 0xFDD0 && c != 0xFDD1)
                    lineEnd();
                from = i + 1;
            }
        }
        appendRun(QStringView(text).mid(from), format);
        text.clear();
    }

    void appendRun(QStringView t, int format)
    {
        if (t.isEmpty())
            return;
        // Consecutive text in the same format extends the current run instead of starting a new
        // one.
        if (runs.isEmpty() || runs.last().format != format)
            runs.append(Run{int(out.size()), format});
        out += t;
        // Remembered so that a line end that follows takes the format of the text before it.
        lastFormat = format;
    }

    // The character format of a text state, each distinct one made once.
    int formatIndex(const State &st)
    {
        // \cfN names entry N of the table; entry 0 is usually the automatic colour
        const QColor c = st.colour >= 0 && st.colour < colours.size() ? colours.at(st.colour) : QColor();
        // Example: a colour index outside the table, or the automatic entry, gives black. Bold red
        // gives the key (0xFF0000 << 3) | 1.
        const QRgb rgb = c.isValid() ? c.rgb() : qRgb(0, 0, 0);
        const quint64 key =
            (quint64(rgb & 0xFFFFFF) << 3) | (st.bold ? 1 : 0) | (st.italic ? 2 : 0) | (st.underline ? 4 : 0);
        const auto known = formatKeys.constFind(key);
        if (known != formatKeys.constEnd())
            return *known;
        QTextCharFormat f;
        f.setFontWeight(st.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(st.italic);
        f.setFontUnderline(st.underline);
        f.setForeground(QColor::fromRgb(rgb));
        formats.append(f);
        formatKeys.insert(key, int(formats.size() - 1));
        return int(formats.size() - 1);
    }

    // The state the pending text was collected under.
    void textStateChanged()
    {
        // Flushed first, so the text collected so far keeps the old state and not the new one.
        flush();
        textState = stack.last();
    }

    // A line end in the format of the character before it; the line ending
    // here has the alignment in force now.
    void lineEnd()
    {
        // A line end that comes before any text has lastFormat -1, so it uses startFormat.
        if (runs.isEmpty() || runs.last().format != lastFormat)
            runs.append(Run{int(out.size()), lastFormat});
        // The alignment is taken at the line end itself, which is why the alignment words flush
        // before they change it.
        lineAlign.append(alignment);
        lineEnds.append(int(out.size()));
        out += u'\n';
    }

    void newLine()
    {
        // Line breaks inside skipped destinations add nothing.
        if (stack.last().skip)
            return;
        flush();
        lineEnd();
    }

    void controlWord()
    {
        ++pos; // the backslash
        if (pos >= data.size())
            return;
        const char c = data.at(pos);
        // A control symbol is the backslash plus one non-letter; each case below consumes exactly
        // that character and whatever follows it.
        if (!std::isalpha(uchar(c))) {
            ++pos;
            switch (c) {
            case '\'': {
                if (pos + 2 <= data.size()) {
                    bool ok = false;
                    const int v = data.mid(pos, 2).toInt(&ok, 16);
                    pos += 2;
                    if (ok) {
                        if (pendingSkip > 0) {
                            --pendingSkip;
                        } else if (!stack.last().skip) {
                            syncState();
                            bytes.append(char(v));
                        }
                    }
                }
                break;
            }
            case '*':
                // an ignorable destination: its group is skipped whole
                if (afterGroupOpen) {
                    stack.last().skip = true;
                }
                break;
            case '\\':
            case '{':
            case '}':
                if (!stack.last().skip) {
                    syncState();
                    if (pendingSkip > 0)
                        --pendingSkip;
                    else
                        bytes.append(c);
                }
                break;
            case '~':
                if (!stack.last().skip) {
                    syncState();
                    flushBytes();
                    text += QChar(0xA0);
                }
                break;
            case '\n':
            case '\r':
                newLine();
                break;
            default:
                break;
            }
            // Any symbol ends the "first in the group" position, so a destination word after it is
            // not recognised.
            afterGroupOpen = false;
            return;
        }
        const qsizetype start = pos;
        // Words are capped at 32 letters and parameters at 11 characters after the first, so
        // toLongLong cannot overflow.
        while (pos < data.size() && std::isalpha(uchar(data.at(pos))) && pos - start < 32)
            ++pos;
        const QByteArray word = data.mid(start, pos - start);
        bool hasParam = false;
        qint64 param = 0;
        if (pos < data.size() && (data.at(pos) == '-' || std::isdigit(uchar(data.at(pos))))) {
            const qsizetype ps = pos;
            ++pos;
            while (pos < data.size() && std::isdigit(uchar(data.at(pos))) && pos - ps < 11)
                ++pos;
            param = data.mid(ps, pos - ps).toLongLong();
            hasParam = true;
        }
        // One space after a control word is its delimiter and is not part of the text.
        if (pos < data.size() && data.at(pos) == ' ')
            ++pos;
        const bool first = afterGroupOpen;
        afterGroupOpen = false;
        State &st = stack.last();
        // Example: "\b" and "\b1" switch bold on, and "\b0" switches it off.
        const bool on = !hasParam || param != 0;
        // The byte count is limited to the data that remains; a negative count skips nothing.
        if (word == "bin") {
            // binary data is never text
            pos += std::max<qint64>(0, std::min<qint64>(param, data.size() - pos));
            return;
        }
        // These destinations only count when they open their group; the whole group is then
        // skipped through the state's skip flag.
        if (first
            && (word == "fonttbl" || word == "stylesheet" || word == "info" || word == "pict" || word == "object"
                || word == "header" || word == "footer" || word == "headerl" || word == "headerr" || word == "footerl"
                || word == "footerr" || word == "footnote" || word == "field" || word == "fldinst"
                || word == "listtable" || word == "listoverridetable" || word == "revtbl" || word == "rsidtbl"
                || word == "generator" || word == "xmlnstbl" || word == "themedata" || word == "colorschememapping"
                || word == "datastore" || word == "latentstyles" || word == "pgdsctbl" || word == "filetbl")) {
            st.skip = true;
            return;
        }
        // The table group is marked skip so that its text is not shown; run handles its ";"
        // separators through colourTable before the skip test.
        if (first && word == "colortbl") {
            st.colourTable = true;
            st.skip = true;
            colours.clear();
            currentColour = QColor(0, 0, 0);
            hasColour = false;
            return;
        }
        // Inside the colour table, every word other than the three colour words is ignored.
        if (st.colourTable) {
            if (word == "red") {
                currentColour.setRed(int(std::clamp<qint64>(param, 0, 255)));
                hasColour = true;
            } else if (word == "green") {
                currentColour.setGreen(int(std::clamp<qint64>(param, 0, 255)));
                hasColour = true;
            } else if (word == "blue") {
                currentColour.setBlue(int(std::clamp<qint64>(param, 0, 255)));
                hasColour = true;
            }
            return;
        }
        if (word == "ansicpg" && hasParam) {
            // Bytes already collected are decoded with the old code page before the decoder
            // changes; an unknown code page leaves the current decoder in place.
            flushBytes();
            const QByteArray name = "windows-" + QByteArray::number(param);
            QStringDecoder d(name.constData());
            if (d.isValid())
                decoder = std::move(d);
            return;
        }
        if (word == "mac") {
            QStringDecoder d("macintosh");
            if (d.isValid())
                decoder = std::move(d);
            return;
        }
        if (word == "uc") {
            st.uc = int(std::clamp<qint64>(param, 0, 10));
            return;
        }
        if (word == "u" && hasParam) {
            if (!st.skip) {
                syncState();
                flushBytes();
                qint64 v = param;
                if (v < 0)
                    v += 65536;
                if (v > 0 && v < 0x110000)
                    text += QChar(char16_t(v));
            }
            // Set even inside a skipped group, so the fallback characters there are consumed as
            // well.
            pendingSkip = st.uc;
            return;
        }
        if (word == "b") {
            st.bold = on;
            return;
        }
        if (word == "i") {
            st.italic = on;
            return;
        }
        if (word == "ul") {
            st.underline = on;
            return;
        }
        if (word == "ulnone") {
            st.underline = false;
            return;
        }
        if (word == "plain") {
            st.bold = st.italic = st.underline = false;
            st.colour = 0;
            return;
        }
        if (word == "cf") {
            // Clamped to keep the index non-negative and bounded; formatIndex maps any entry the
            // table lacks to black.
            st.colour = int(std::clamp<qint64>(param, 0, 100000));
            return;
        }
        if (word == "par" || word == "line" || word == "sect" || word == "page") {
            newLine();
            return;
        }
        if (word == "pard") {
            // Each alignment word flushes first, so line ends still pending in the text take the
            // alignment that was in force before the change.
            flush();
            alignment = 0;
            return;
        }
        if (word == "ql") {
            flush();
            alignment = 1;
            return;
        }
        if (word == "qc") {
            flush();
            alignment = 2;
            return;
        }
        if (word == "qr") {
            flush();
            alignment = 3;
            return;
        }
        if (word == "qj") {
            flush();
            // Justified text is read as left-aligned, because there is no justified code.
            alignment = 1;
            return;
        }
        // The formatting and alignment words above apply even in skipped groups, because those
        // states are dropped at "}". The words below produce text, so only visible groups use
        // them.
        if (st.skip)
            return;
        if (word == "tab") {
            syncState();
            flushBytes();
            text += u'\t';
            return;
        }
        if (word == "emdash") {
            syncState();
            flushBytes();
            text += QChar(0x2014);
            return;
        }
        if (word == "endash") {
            syncState();
            flushBytes();
            text += QChar(0x2013);
            return;
        }
        if (word == "lquote") {
            syncState();
            flushBytes();
            text += QChar(0x2018);
            return;
        }
        if (word == "rquote") {
            syncState();
            flushBytes();
            text += QChar(0x2019);
            return;
        }
        if (word == "ldblquote") {
            syncState();
            flushBytes();
            text += QChar(0x201C);
            return;
        }
        if (word == "rdblquote") {
            syncState();
            flushBytes();
            text += QChar(0x201D);
            return;
        }
        if (word == "bullet") {
            syncState();
            flushBytes();
            text += QChar(0x2022);
            return;
        }
    }

    void flushBytes()
    {
        if (bytes.isEmpty())
            return;
        // The decoder is kept from one call to the next, so a multi-byte sequence split across
        // flushes can still be decoded; without a valid decoder the bytes are read as Latin-1.
        text += decoder.isValid() ? decoder.decode(bytes) : QString::fromLatin1(bytes);
        bytes.clear();
    }

    // Text from now on is written in the group's current state.
    void syncState()
    {
        // Only the fields that make up a character format are compared; differences in skip, uc or
        // the colour-table flag never start a new run.
        const State &st = stack.last();
        if (textState.bold != st.bold || textState.italic != st.italic || textState.underline != st.underline
            || textState.colour != st.colour)
            textStateChanged();
    }

    const QByteArray &data;
    QTextCursor &cursor;
    ReadLimits limits;
    qsizetype pos = 0;
    QList<State> stack;
    State textState;
    // The depth of the first group past maxDepth, or -1 when no group is being skipped for depth.
    int skipDepth = -1;
    int pendingSkip = 0;
    // True only directly after "{", until any text, symbol or word is read.
    bool afterGroupOpen = false;
    QByteArray bytes;
    QString text; // collected in the current text state
    // what the document will hold: the text (line end \n), where each format
    // starts, where each line ends and each line's alignment
    struct Run {
        int start;
        int format; // index into formats, -1: the format found at the cursor
    };
    QString out;
    QList<Run> runs;
    QList<int> lineEnds;
    QList<int> lineAlign;
    QList<QTextCharFormat> formats;
    QHash<quint64, int> formatKeys;
    QTextCharFormat startFormat;
    int lastFormat = -1;
    // RTF text defaults to the windows-1252 code page until \ansicpg or \mac changes it.
    QStringDecoder decoder{"windows-1252"};
    QList<QColor> colours;
    QColor currentColour{0, 0, 0};
    bool hasColour = false;
    int alignment = 0;
};

} // namespace

bool read(const QByteArray &data, QTextCursor &cursor, QString *error, const ReadLimits &limits)
{
    // The size limit is checked before any parsing, so an oversized input never reaches the
    // reader.
    if (data.size() > limits.maxBytes) {
        if (error)
            *error = QStringLiteral("The file is too large.");
        return false;
    }
    // Leading spaces, tabs and line ends are allowed before the signature.
    qsizetype start = 0;
    while (start < data.size()
           && (data.at(start) == ' ' || data.at(start) == '\r' || data.at(start) == '\n' || data.at(start) == '\t'))
        ++start;
    if (!data.mid(start, 5).startsWith("{\\rtf")) {
        if (error)
            *error = QStringLiteral("The file is no RTF document.");
        return false;
    }
    const QByteArray body = data.mid(start);
    // The edit block groups the whole insertion into one undo step. Malformed or truncated RTF
    // after a valid signature still returns true with whatever text was read.
    cursor.beginEditBlock();
    Reader r(body, cursor, limits);
    r.run();
    cursor.endEditBlock();
    return true;
}

} // namespace Rtf
