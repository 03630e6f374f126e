/*
 * Links the styled QTextDocument to the ArticleHtml conversions. snapshot reads the text with CR
 * line ends, classifies each distinct character format once, and merges runs of one style; it also
 * records each block's alignment code and format name. fill resolves link addresses, cuts runs at
 * paragraph breaks and passes everything to the ArticleHtml writers. apply rebuilds a document
 * from a ReadResult, and setBlockFormat changes one block. A block's alignment code and format
 * name are stored as user properties, and the visible Qt alignment is always derived from the
 * code.
 */
#include "styleddocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace StyledDocument {

using ArticleHtml::Kind;
using ArticleHtml::Range;

Qt::Alignment visibleAlignment(int code)
{
    // Code 2 is centred and 3 is right; 0, 1 and any unknown code show left.
    switch (code) {
    case 2:
        return Qt::AlignHCenter;
    case 3:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

Kind classify(const QTextCharFormat &f, QString *value)
{
    // Weights above Medium count as bold; family names are checked only when the weight says not
    // bold.
    bool bold = f.fontWeight() > QFont::Medium;
    if (!bold && f.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList fams = f.fontFamilies().toStringList();
        for (const QString &fam : fams)
            if (fam.contains(QLatin1String("bold"), Qt::CaseInsensitive))
                bold = true;
    }
    // The order gives precedence: a bold, blue, underlined run is Bold, not Link.
    if (bold)
        return Kind::Bold;
    if (f.fontItalic())
        return Kind::Italic;
    // An unset or NoBrush foreground counts as black (0); alpha is masked off, so only RGB is
    // compared.
    QRgb rgb = 0;
    if (f.hasProperty(QTextFormat::ForegroundBrush)) {
        const QBrush b = f.foreground();
        if (b.style() != Qt::NoBrush)
            rgb = b.color().rgb() & 0xFFFFFF;
    }
    // Underline alone is not enough: underlined red is Colour, and underlined black is None.
    if (f.fontUnderline() && rgb == 0x0000FF) {
        if (value)
            *value = f.anchorHref();
        return Kind::Link;
    }
    if (rgb != 0) {
        if (value)
            *value = ArticleHtml::colourValue(QColor::fromRgb(rgb));
        return Kind::Colour;
    }
    return Kind::None;
}

QString plainText(const QTextDocument *doc)
{
    // Both separators become one CR each, so the length and every position stay equal to the
    // document's positions.
    QString t = doc->toRawText();
    for (QChar &c : t)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\r';
    return t;
}

namespace {

struct FormatClass {
    Kind kind = Kind::None;
    QString value;
    // This is the key that decides whether neighbouring pieces with the same class may merge.
    QString style; // everything a style run is told apart by
};

// Bold, italic, underline, colour, font and size of a character format, as
// one comparable text.
QString styleOf(const QTextCharFormat &f, qreal defaultSize)
{
    // An unset size falls back to the document default, so it compares equal to an explicit
    // default size.
    const qreal size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : defaultSize;
    const QRgb rgb = f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush
                         ? f.foreground().color().rgb() & 0xFFFFFF
                         : 0;
    QString key = QString::number(f.fontWeight()) + u'|' + QString::number(int(f.fontItalic()))
                  + QString::number(int(f.fontUnderline())) + u'|' + QString::number(rgb, 16) + u'|'
                  + QString::number(size) + u'|';
    if (f.hasProperty(QTextFormat::FontFamilies))
        key += f.fontFamilies().toStringList().join(u',');
    return key;
}

} // namespace

Snapshot snapshot(const QTextDocument *doc)
{
    Snapshot s;
    s.text = plainText(doc);
    s.lines.reserve(doc->blockCount());
    const qreal defaultSize = doc->defaultFont().pointSizeF();
    QHash<int, FormatClass> classes;
    // Formats are cached by their index in the document's format collection, so each distinct
    // format is classified and keyed once.
    auto classOf = [&](int formatIndex, const QTextCharFormat &f) -> const FormatClass & {
        auto known = classes.constFind(formatIndex);
        if (known == classes.constEnd()) {
            FormatClass c;
            c.kind = classify(f, &c.value);
            c.style = styleOf(f, defaultSize);
            known = classes.insert(formatIndex, c);
        }
        return *known;
    };
    // The style of the run appended last, since Range itself carries no style.
    QString lastStyle;
    auto addRun = [&](int start, int end, const FormatClass &c) {
        if (!s.runs.isEmpty()) {
            Range &last = s.runs.last();
            // For example, bold "ab" at 0..2, a plain CR at 2 and bold "cd" at 3..5 become one run
            // 0..5; a plain letter in the gap keeps them apart.
            if (last.kind == c.kind && last.value == c.value && lastStyle == c.style && last.end <= start) {
                // one style run, also across plain line ends between its pieces;
                // neighbours that differ in any style (a size) stay two runs
                bool onlyLineEnds = true;
                for (int i = last.end; i < start && onlyLineEnds; ++i)
                    onlyLineEnds = s.text[i] == u'\r';
                if (onlyLineEnds) {
                    last.end = end;
                    return;
                }
            }
        }
        s.runs.append(Range{start, end, c.kind, c.value});
        lastStyle = c.style;
    };
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        s.lines << ArticleHtml::LineFormat{bf.intProperty(AlignCode), bf.stringProperty(FormatName)};
        // The first block has no line end before it.
        if (b.position() > 0) {
            // the line end before this block carries a format of its own
            const FormatClass &cls = classOf(b.charFormatIndex(), b.charFormat());
            if (cls.kind != Kind::None)
                addRun(b.position() - 1, b.position(), cls);
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || frag.length() == 0)
                continue;
            // documents hold few distinct formats: class each one once
            const FormatClass &cls = classOf(frag.charFormatIndex(), frag.charFormat());
            if (cls.kind == Kind::None)
                continue;
            addRun(frag.position(), frag.position() + frag.length(), cls);
        }
    }
    return s;
}

void fill(const Snapshot &s, const QStringList &linkTexts, const QStringList &linkAddresses, FieldRanges &out,
          QMap<QString, QString> &styleclass)
{
    // Earlier content of out is discarded first.
    out.clearAll();
    QHash<QString, QString> table;
    // Only rows present in both lists count, and for texts equal up to case the first row wins.
    for (qsizetype i = 0; i < linkTexts.size() && i < linkAddresses.size(); ++i) {
        const QString key = linkTexts[i].toCaseFolded();
        if (!table.contains(key))
            table.insert(key, linkAddresses[i]);
    }
    QList<Range> resolved;
    resolved.reserve(s.runs.size());
    for (Range r : s.runs) {
        if (r.kind == Kind::Link && r.value.isEmpty())
            r.value = table.value(s.text.mid(r.start, r.end - r.start).toCaseFolded(), QStringLiteral("#"));
        // a blank address would not read back as a link: it stands for no address
        if (r.kind == Kind::Link && r.value.trimmed().isEmpty())
            r.value = QStringLiteral("#");
        resolved.append(r);
    }
    // a run that reaches over a paragraph break is written as two, one in each
    // paragraph element
    const QList<Range> runs = ArticleHtml::cutAtParagraphBreaks(s.text, resolved);
    for (const Range &r : runs)
        ArticleHtml::appendRange(out, r);
    // Block alignments and the styleclass map are derived from the same cut runs.
    ArticleHtml::recordBlocks(s.text, runs, s.lines, out.vc_align_align, styleclass);
}

// Starts from an empty format, unlike setBlockFormat, which keeps the block's other properties.
static QTextBlockFormat blockFormatFor(int align, const QString &formatName)
{
    QTextBlockFormat bf;
    bf.setProperty(AlignCode, align);
    bf.setProperty(FormatName, formatName);
    bf.setAlignment(visibleAlignment(align));
    return bf;
}

void setBlockFormat(QTextDocument *doc, int block, int align, const QString &formatName)
{
    QTextBlock b = doc->findBlockByNumber(block);
    // A block number out of range does nothing.
    if (!b.isValid())
        return;
    QTextCursor c(b);
    QTextBlockFormat bf = b.blockFormat();
    bf.setProperty(AlignCode, align);
    bf.setProperty(FormatName, formatName);
    bf.setAlignment(visibleAlignment(align));
    c.setBlockFormat(bf);
}

void apply(QTextDocument *doc, const ArticleHtml::ReadResult &r, qreal pointSize)
{
    QTextCharFormat base;
    base.setFontPointSize(pointSize);
    // one format object per class and value, so the document finds it again cheaply
    QHash<QString, QTextCharFormat> cache;
    auto makeFormat = [&](const Range &x) {
        QTextCharFormat f = base;
        switch (x.kind) {
        case Kind::Bold:
            f.setFontWeight(QFont::Bold);
            break;
        case Kind::Italic:
            f.setFontItalic(true);
            break;
        case Kind::Colour:
            f.setForeground(ArticleHtml::parseColour(x.value));
            break;
        case Kind::Link:
            f.setFontUnderline(true);
            f.setForeground(QColor(0, 0, 255));
            f.setAnchor(true);
            f.setAnchorHref(x.value);
            break;
        case Kind::None:
            break;
        }
        return f;
    };
    auto formatFor = [&](const Range &x) {
        // The key joins the kind and the value, so two runs of the same colour share one format
        // object.
        const QString key = QString::number(int(x.kind)) + x.value;
        auto it = cache.constFind(key);
        if (it == cache.constEnd())
            it = cache.insert(key, makeFormat(x));
        return *it;
    };
    const QList<Range> ranges = ArticleHtml::sortedRanges(r.ranges);
    const QString &t = r.text;
    const int n = int(t.size());

    // The old content goes, and the rebuild forms one edit block.
    doc->clear();
    QTextCursor c(doc);
    c.beginEditBlock();
    // the whole text at once (CR starts a block), then the formats over it
    c.setBlockCharFormat(base);
    c.insertText(t, base);
    for (int line = 0; line < r.lines.size(); ++line) {
        const ArticleHtml::LineFormat &lf = r.lines[line];
        // Lines with code 0 and no format keep a plain block format; paragraphAlignment reads 0
        // for them all the same.
        if (lf.align == 0 && lf.format.isEmpty())
            continue;
        const QTextBlock b = doc->findBlockByNumber(line);
        // Line entries beyond the last block are ignored.
        if (!b.isValid())
            break;
        QTextCursor bc(b);
        bc.setBlockFormat(blockFormatFor(lf.align, lf.format));
    }
    for (const Range &x : ranges) {
        // Ranges are clamped to the text length; for example, with n=10 a range 8..14 becomes
        // 8..10. setCharFormat replaces the whole format, so where ranges overlap the later one in
        // sorted order wins, still at the base size.
        c.setPosition(std::min(x.start, n));
        c.setPosition(std::min(x.end, n), QTextCursor::KeepAnchor);
        c.setCharFormat(formatFor(x));
    }
    c.endEditBlock();
}

} // namespace StyledDocument
