/*
 * Reads and writes archive bytes either in memory or in a file behind the ByteStream interface,
 * throwing ArchiveError on every failure. MemoryStream works on a QByteArray that may be shared
 * with its creator and keeps a logical length apart from the buffer size, which grows ahead of
 * writes with zero-filled bytes. FileStream uses an unbuffered QFile and loops over partial reads
 * and writes. Reading past the data is a Format error, a refusal of the file system an Io error.
 */
#include "streams.h"
#include "archivetexts.h"

#include "archiveerror.h"
#include "texts.h"

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
[[noreturn]] void pastEnd()
{
    throw ArchiveError(ArchiveError::Kind::Format,
                       Texts::get("ZipArchive.dataEndsEarly", "The data ends before the expected end."));
}
} // namespace

// ---------------------------------------------------------------- ByteStream

QByteArray ByteStream::readPString()
{
    // One length byte, then that many bytes, so at most 255.
    const quint8 n = readUInt8();
    return readString(n);
}

void ByteStream::writeCString(const QByteArray &s)
{
    writeString(s);
    writeUInt8(0);
}

void ByteStream::writePString(const QByteArray &s)
{
    // Longer strings are cut to 255 bytes so the length fits in one byte.
    const QByteArray cut = s.left(255);
    writeUInt8(quint8(cut.size()));
    writeString(cut);
}

// -------------------------------------------------------------- MemoryStream

MemoryStream::MemoryStream(quint64 capacity, bool littleEndian)
    : ByteStream(littleEndian)
    , m_data(std::make_shared<QByteArray>(qsizetype(quint32(capacity)), '\0'))
{ }

// A given block is written in place, so its owner sees the changes; atEnd positions the stream for
// appending.
MemoryStream::MemoryStream(std::shared_ptr<QByteArray> block, bool atEnd, bool littleEndian)
    : ByteStream(littleEndian)
    , m_data(block ? std::move(block) : std::make_shared<QByteArray>())
{
    m_length = m_data->size();
    m_pos = atEnd ? m_length : 0;
}

MemoryStream::MemoryStream(const QByteArray &bytes, bool littleEndian)
    : MemoryStream(std::make_shared<QByteArray>(bytes), false, littleEndian)
{ }

void MemoryStream::expand(qint64 n)
{
    const qint64 needed = m_pos + n;
    if (needed > qint64(0x7FFFFFFF))
        throw ArchiveError(ArchiveError::Kind::Limit,
                           Texts::get("ZipArchive.memoryTooLarge", "A memory stream holds less than 2 GiB."));
    const qint64 size = m_data->size();
    if (size < needed) {
        // Growth to size + m_pos + n leaves room beyond the request: size 100, position 90, n 20
        // gives 210. The new bytes are zeroed because resize leaves them undefined, so skipped
        // gaps read as zeros.
        const qint64 newSize = std::min<qint64>(size + m_pos + n, 0x7FFFFFFF);
        m_data->resize(newSize);
        std::memset(m_data->data() + size, 0, size_t(newSize - size));
    }
}

void MemoryStream::readExact(char *into, qint64 n)
{
    // m_pos never passes m_length, so the difference cannot go negative.
    if (n > m_length - m_pos)
        pastEnd();
    std::memcpy(into, m_data->constData() + m_pos, size_t(n));
    m_pos += n;
}

void MemoryStream::writeExact(const char *from, qint64 n)
{
    expand(n);
    std::memcpy(m_data->data() + m_pos, from, size_t(n));
    m_pos += n;
    m_length = std::max(m_length, m_pos);
}

QByteArray MemoryStream::readString(quint64 count)
{
    if (count > quint64(std::max<qint64>(0, m_length - m_pos)))
        pastEnd();
    QByteArray out = m_data->mid(m_pos, qsizetype(count));
    m_pos += out.size();
    return out;
}

QByteArray MemoryStream::readCString()
{
    if (m_pos >= m_length)
        pastEnd();
    const char *start = m_data->constData() + m_pos;
    // The search stays within the logical length; the terminator is consumed but not returned.
    const void *zero = std::memchr(start, 0, size_t(m_length - m_pos));
    if (!zero)
        pastEnd();
    const qint64 n = static_cast<const char *>(zero) - start;
    QByteArray out(start, n);
    m_pos += n + 1;
    return out;
}

void MemoryStream::skip(quint64 count)
{
    // Skipping may extend the stream; the gap is already zero from expand.
    expand(qint64(count));
    m_pos += qint64(count);
    m_length = std::max(m_length, m_pos);
}

QByteArray MemoryStream::readAll()
{
    if (m_pos >= m_length)
        return {};
    return readString(quint64(m_length - m_pos));
}

void MemoryStream::writeString(const QByteArray &s)
{
    writeExact(s.constData(), s.size());
}

void MemoryStream::setPosition(quint64 position)
{
    if (position > quint64(m_length))
        pastEnd();
    m_pos = qint64(position);
}

QByteArray MemoryStream::getString() const
{
    // The buffer may be longer than the data, so only m_length bytes are returned.
    return m_data->left(m_length);
}

void MemoryStream::setString(const QByteArray &s)
{
    *m_data = s;
    m_length = m_pos = s.size();
}

// ---------------------------------------------------------------- FileStream

FileStream::FileStream(const QString &path, Mode mode, bool littleEndian)
    : ByteStream(littleEndian)
    , m_file(path)
{
    if (path.isEmpty())
        throw ArchiveError(ArchiveError::Kind::NoFile, ArchiveTexts::noFile());
    // Unbuffered, so each read and write goes to the file at once; ExistingOnly makes the first
    // two modes fail on a missing file.
    QIODevice::OpenMode flags = QIODevice::Unbuffered;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= QIODevice::ReadOnly | QIODevice::ExistingOnly;
        break;
    case Mode::ReadWrite:
        flags |= QIODevice::ReadWrite | QIODevice::ExistingOnly;
        break;
    case Mode::ReadWriteCreate:
        flags |= QIODevice::ReadWrite;
        break;
    }
    if (!m_file.open(flags))
        throw ArchiveError(ArchiveError::Kind::Io, ArchiveTexts::cannotOpen().arg(path, m_file.errorString()));
}

FileStream::~FileStream() = default;

// what gets the file name for %1 and the device's error text for %2.
void FileStream::fail(const QString &what) const
{
    throw ArchiveError(ArchiveError::Kind::Io, what.arg(m_file.fileName(), m_file.errorString()));
}

qint64 FileStream::readSome(char *into, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        // read may return fewer bytes than asked; 0 means end of file, so readSome can return less
        // than n.
        const qint64 got = m_file.read(into + done, n - done);
        if (got < 0)
            fail(Texts::get("ZipArchive.cannotRead", "The file %1 could not be read: %2"));
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void FileStream::readExact(char *into, qint64 n)
{
    // A short read is a Format error: the file ended, the system did not refuse.
    if (readSome(into, n) != n)
        throw ArchiveError(ArchiveError::Kind::Format,
                           Texts::get("ZipArchive.fileEndsEarly", "The file %1 ends earlier than expected.")
                               .arg(m_file.fileName()));
}

void FileStream::writeExact(const char *from, qint64 n)
{
    // Checked first so a read-only file gets its own message, not a generic write failure.
    if (!m_file.isWritable())
        throw ArchiveError(ArchiveError::Kind::Io,
                           Texts::get("ZipArchive.readOnly", "The file %1 is open for reading only.")
                               .arg(m_file.fileName()));
    qint64 done = 0;
    while (done < n) {
        const qint64 put = m_file.write(from + done, n - done);
        if (put <= 0)
            fail(ArchiveTexts::cannotWrite());
        done += put;
    }
}

QByteArray FileStream::readString(quint64 count)
{
    QByteArray out(qsizetype(count), Qt::Uninitialized);
    readExact(out.data(), out.size());
    return out;
}

QByteArray FileStream::readCString()
{
    QByteArray out;
    for (;;) {
        // Byte by byte until the zero, which is consumed but not returned.
        const quint8 b = readUInt8();
        if (b == 0)
            return out;
        out.append(char(b));
    }
}

bool FileStream::eof() const
{
    return m_file.pos() >= m_file.size();
}

void FileStream::skip(quint64 count)
{
    setPosition(getPosition() + count);
}

QByteArray FileStream::readAll()
{
    const qint64 rest = m_file.size() - m_file.pos();
    return rest > 0 ? readString(quint64(rest)) : QByteArray();
}

quint64 FileStream::getPosition() const
{
    return quint64(m_file.pos());
}

void FileStream::writeString(const QByteArray &s)
{
    writeExact(s.constData(), s.size());
}

void FileStream::flush()
{
    if (!m_file.flush())
        fail(ArchiveTexts::cannotWrite());
}

void FileStream::sync()
{
    flush();
    if (::fsync(m_file.handle()) != 0) {
        // errno is saved before the message is built, since those calls may change it.
        const int error = errno;
        throw ArchiveError(ArchiveError::Kind::Io,
                           ArchiveTexts::cannotWrite().arg(m_file.fileName(), QString::fromLocal8Bit(strerror(error))));
    }
}

quint64 FileStream::getLength() const
{
    return quint64(m_file.size());
}

void FileStream::setPosition(quint64 position)
{
    if (!m_file.seek(qint64(position)))
        fail(Texts::get("ZipArchive.cannotSeek", "The file %1 could not be positioned: %2"));
}

void FileStream::truncate()
{
    // Cuts the file at the current position, dropping everything after it.
    if (!m_file.resize(m_file.pos()))
        fail(ArchiveTexts::cannotWrite());
}

QByteArray FileStream::getString()
{
    // The position is restored, so reading the whole file leaves the stream where it was.
    const quint64 keep = getPosition();
    setPosition(0);
    QByteArray all = readString(getLength());
    setPosition(keep);
    return all;
}

void FileStream::setString(const QByteArray &s)
{
    setPosition(0);
    writeString(s);
    // Truncation after the write removes any older, longer content.
    truncate();
}
