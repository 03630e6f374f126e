#pragma once
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The intermediate form between the field's styled text and the article HTML:
// one group of parallel range lists per attribute and one alignment per block.
// Start and end are 0-based character indexes, end exclusive.
struct FieldRanges {
    QList<int> vc_b_start, vc_b_end;
    QList<bool> vc_b_bool;
    QList<int> vc_i_start, vc_i_end;
    QList<bool> vc_i_bool;
    QList<int> vc_color_start, vc_color_end;
    QStringList vc_color_color;
    QList<bool> vc_color_bool;
    QList<int> vc_a_start, vc_a_end;
    QStringList vc_a_link;
    QList<bool> vc_a_bool;
    QList<int> vc_align_align;

    void clearRanges();
    void clearAll()
    {
        clearRanges();
        vc_align_align.clear();
    }
};

namespace ArticleHtml {

enum class Kind : quint8 { None, Bold, Italic, Colour, Link };

struct Range {
    int start = 0;
    int end = 0;
    Kind kind = Kind::None;
    QString value; // colour value or link address
};

// The paragraph format of one line of styled text: the alignment code
// (0 default, 1 left, 2 centre, 3 right) and a custom format name ("" = none).
struct LineFormat {
    int align = 0;
    QString format;
    bool operator==(const LineFormat &o) const { return align == o.align && format == o.format; }
};

inline constexpr QStringView kFormatPrefix = u"vornapformat_";

QString colourValue(const QColor &c);        // "#RRGGBB", upper case
QColor parseColour(const QString &value);    // lenient reader of "#RRGGBB"
QString safeAddress(const QString &address); // keeps an address inside its quotes
QString opener(Kind kind, const QString &value);
QString closer(Kind kind);
QString paragraphOpener(int align, const QString &cssClass);

// The ranges of all four kinds in text order (empty ranges left out).
QList<Range> sortedRanges(const FieldRanges &r);
// Appends ranges to the lists of their kind.
void appendRange(FieldRanges &r, const Range &range);

// Cuts ranges (in text order) at every paragraph break (two or more line ends
// in a row): a range closes before the line ends and opens again after them,
// so no inline tag encloses a break between paragraph elements.
QList<Range> cutAtParagraphBreaks(const QString &text, const QList<Range> &ranges);

// One alignment and optional class per paragraph element the writer will
// make. The text is cut into paragraph elements at pairs of line ends that
// no inline tag separates; each element takes the format of its first
// non-empty line (an empty element takes the default).
void recordBlocks(const QString &text, const QList<Range> &ranges, const QList<LineFormat> &lines, QList<int> &align,
                  QMap<QString, QString> &styleclass);

QString styleClassKey(int block);

// 1 plus the length of the tags of inserted ranges that stand before p (openers)
// and before q (closers).
int taglen(const FieldRanges &r, int p, int q);

// The article HTML of text with the recorded ranges, blocks and custom classes,
// built in one sweep. Sets every inserted flag.
QString compose(const QString &text, FieldRanges &r, const QMap<QString, QString> &styleclass);

struct ReadResult {
    QString text;                         // line end CR
    FieldRanges ranges;                   // values as written in the HTML
    QList<LineFormat> lines;              // one per line of text
    QStringList linkTexts, linkAddresses; // link table, in text order
    QMap<QString, QString> styleclass;    // "*element*" -> class as written
};

// Reads article HTML. formatNames are the known custom paragraph formats.
ReadResult read(const QString &html, const QStringList &formatNames);

} // namespace ArticleHtml
