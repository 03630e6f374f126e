#pragma once
#include <QByteArray>
#include <QString>

class QTextCursor;
class QTextDocument;

// RTF for the article field's styled text: bold, italic, underline, text
// colour, paragraph alignment and line ends. The reader is defensive: it
// takes what it knows and skips the rest (pictures, objects, binary data,
// ignorable destinations), never reads past its limits, and never fails
// on malformed input.
namespace Rtf {

// The whole document as one RTF document (ASCII; other characters as \uN).
QByteArray write(const QTextDocument *doc);

struct ReadLimits {
    qint64 maxBytes = 64ll * 1024 * 1024; // larger input is refused
    int maxDepth = 200;                   // groups nested deeper are skipped whole
};

// Reads one RTF document and inserts its text at the cursor (new lines as
// new blocks with their alignment). Returns false with a reason when the
// data is no RTF at all or is over the size limit; nothing is inserted then.
bool read(const QByteArray &data, QTextCursor &cursor, QString *error = nullptr, const ReadLimits &limits = {});

} // namespace Rtf
