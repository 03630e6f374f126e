#pragma once
#include "articlehtml.h"

#include <QString>

class QTextDocument;

namespace FieldTest {

// Builds styled text from a compact notation:
//   [flags:text]  a run; flags: b bold, i italic, u underline, l link (underlined
//                 pure blue), f a bold family name, s size 20, #RRGGBB colour,
//                 @address (to the ':') the link address on the characters
//   {n} or {n:name} at a line start: the line's alignment code and custom format
// Anything else is plain text; "\r" ends a line.
void build(QTextDocument *doc, const QString &notation);

// The styled text of a document in the same notation, as the writer classes it
// ([b:], [i:], [l@address:], [#RRGGBB:]), runs cut at line ends.
QString describe(const QTextDocument *doc);

// The slow, step-by-step forms of the two conversions, kept to check the
// one-sweep ones against: tag insertion through taglen, then the line-end
// replacements and the cut into paragraph elements; and the reader's global
// replacements followed by its scan that rebuilds the string at each element.
QString referenceCompose(const QString &text, FieldRanges r, const QMap<QString, QString> &styleclass);
ArticleHtml::ReadResult referenceRead(const QString &html, const QStringList &formatNames);

} // namespace FieldTest
