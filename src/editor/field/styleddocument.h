#pragma once
#include "articlehtml.h"

#include <QTextCharFormat>

class QTextDocument;

// The one adapter between QTextDocument (every line a block) and the article
// HTML conversions. Each block keeps its alignment code and custom paragraph
// format as block properties; the visible alignment derives from the code.
namespace StyledDocument {

enum BlockProperty { AlignCode = QTextFormat::UserProperty + 1, FormatName = QTextFormat::UserProperty + 2 };

Qt::Alignment visibleAlignment(int code);

// The class a run of characters gets in the article HTML: bold (weight or a
// family name containing "bold"), else italic, else link (underlined pure
// blue), else colour (anything but black; an unset colour is black).
ArticleHtml::Kind classify(const QTextCharFormat &f, QString *value);

struct Snapshot {
    QString text;                         // line end CR
    QList<ArticleHtml::Range> runs;       // classified, neighbours of one class merged
    QList<ArticleHtml::LineFormat> lines; // one per block
};

// The document as the writer sees it. A line end has the class of its own
// format; the pieces of one style run (same class, value and style: size and
// font too) are merged, also across line ends that lie between them.
Snapshot snapshot(const QTextDocument *doc);

// The plain text of a document with CR line ends.
QString plainText(const QTextDocument *doc);

// Fills the range lists and block alignments for the writer. Link runs without
// an address of their own take it from the link table by their text (first
// row, letter case ignored), else "#"; a blank address is written "#".
void fill(const Snapshot &s, const QStringList &linkTexts, const QStringList &linkAddresses, FieldRanges &out,
          QMap<QString, QString> &styleclass);

// Replaces the document's content with styled text read from article HTML.
void apply(QTextDocument *doc, const ArticleHtml::ReadResult &r, qreal pointSize);

// Sets the paragraph format of one block.
void setBlockFormat(QTextDocument *doc, int block, int align, const QString &formatName);

} // namespace StyledDocument
