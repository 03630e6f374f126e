#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstddef>

// Field codecs of the attachment ZIP format: CRC-32, DOS time stamps and the
// encoding of entry names (IBM code page 437, or UTF-8 with flag bit 11).
namespace ZipCodec {

// The 256-entry CRC-32 table of the reflected polynomial 0xEDB88320.
const std::array<quint32, 256> &crc32Table();

// Continues a CRC-32 over one more chunk; starting from 0 and passing the chunks
// of a file in order gives the CRC of the whole file.
quint32 updateCrc32(quint32 crc, const void *data, std::size_t length);
inline quint32 updateCrc32(quint32 crc, const QByteArray &bytes)
{
    return updateCrc32(crc, bytes.constData(), std::size_t(bytes.size()));
}

// The plain byte-at-a-time form, kept as the reference the fast form is checked against.
quint32 updateCrc32Bytewise(quint32 crc, const void *data, std::size_t length);

struct DosTimeStamp {
    quint16 time = 0;
    quint16 date = 0;
};

// Local date-time to DOS fields: odd seconds round down, years before 1980 are
// written as 1980 (month and day kept), years after 2107 as the last DOS moment.
// An invalid date-time stands for "now".
DosTimeStamp toDos(const QDateTime &when);
// DOS fields to a local date-time; fields out of range give an invalid date-time.
QDateTime fromDos(quint16 time, quint16 date);

// General-purpose flag bit 11: name and comment are UTF-8.
constexpr quint16 Utf8Flag = 0x0800;

bool fitsCp437(const QString &text);
QByteArray toCp437(const QString &text); // characters outside the code page become '?'
QString fromCp437(const QByteArray &bytes);

// Decodes a stored name or comment by the entry's flags.
QString decodeText(const QByteArray &bytes, quint16 flags);

} // namespace ZipCodec
