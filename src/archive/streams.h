#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <memory>

// Typed, positioned byte streams. Strings are byte strings (QByteArray): no
// operation converts between text encodings. Positions and counts are bytes.
// Reads that run past the end of the content throw ArchiveError; nothing ever
// reads outside the stream's block or file.

class StreamReader
{
public:
    virtual ~StreamReader() = default;
    virtual QByteArray readString(quint64 count) = 0;
    virtual QByteArray readCString() = 0; // up to the first zero byte, which is consumed
    virtual QByteArray readPString() = 0; // one length byte, then that many bytes
    virtual qint8 readInt8() = 0;
    virtual qint16 readInt16() = 0;
    virtual qint32 readInt32() = 0;
    virtual qint64 readInt64() = 0;
    virtual quint8 readUInt8() = 0;
    virtual quint16 readUInt16() = 0;
    virtual quint32 readUInt32() = 0;
    virtual quint64 readUInt64() = 0;
    virtual bool eof() const = 0;
    virtual void skip(quint64 count) = 0;
    virtual QByteArray readAll() = 0;
    virtual quint64 getPosition() const = 0;
};

class StreamWriter
{
public:
    virtual ~StreamWriter() = default;
    virtual void writeString(const QByteArray &s) = 0;
    virtual void writeCString(const QByteArray &s) = 0;
    virtual void writePString(const QByteArray &s) = 0; // longer than 255 bytes: cut to 255
    virtual void writeInt8(qint8 v) = 0;
    virtual void writeInt16(qint16 v) = 0;
    virtual void writeInt32(qint32 v) = 0;
    virtual void writeInt64(qint64 v) = 0;
    virtual void writeUInt8(quint8 v) = 0;
    virtual void writeUInt16(quint16 v) = 0;
    virtual void writeUInt32(quint32 v) = 0;
    virtual void writeUInt64(quint64 v) = 0;
    virtual void flush() = 0;
    virtual void skip(quint64 count) = 0;
    virtual quint64 getPosition() const = 0;
};

// The typed family, implemented once over two raw primitives.
class ByteStream : public StreamReader, public StreamWriter
{
public:
    explicit ByteStream(bool littleEndian)
        : m_littleEndian(littleEndian)
    { }

    bool isLittleEndian() const { return m_littleEndian; }
    void setLittleEndian(bool littleEndian) { m_littleEndian = littleEndian; }

    QByteArray readPString() override;
    qint8 readInt8() override { return qint8(readValue<quint8>()); }
    qint16 readInt16() override { return qint16(readValue<quint16>()); }
    qint32 readInt32() override { return qint32(readValue<quint32>()); }
    qint64 readInt64() override { return qint64(readValue<quint64>()); }
    quint8 readUInt8() override { return readValue<quint8>(); }
    quint16 readUInt16() override { return readValue<quint16>(); }
    quint32 readUInt32() override { return readValue<quint32>(); }
    quint64 readUInt64() override { return readValue<quint64>(); }

    void writeCString(const QByteArray &s) override;
    void writePString(const QByteArray &s) override;
    void writeInt8(qint8 v) override { writeValue<quint8>(quint8(v)); }
    void writeInt16(qint16 v) override { writeValue<quint16>(quint16(v)); }
    void writeInt32(qint32 v) override { writeValue<quint32>(quint32(v)); }
    void writeInt64(qint64 v) override { writeValue<quint64>(quint64(v)); }
    void writeUInt8(quint8 v) override { writeValue<quint8>(v); }
    void writeUInt16(quint16 v) override { writeValue<quint16>(v); }
    void writeUInt32(quint32 v) override { writeValue<quint32>(v); }
    void writeUInt64(quint64 v) override { writeValue<quint64>(v); }

protected:
    // Reads exactly n bytes or throws; writes exactly n bytes or throws.
    virtual void readExact(char *into, qint64 n) = 0;
    virtual void writeExact(const char *from, qint64 n) = 0;

private:
    template <typename T>
    T readValue()
    {
        char buf[sizeof(T)];
        readExact(buf, sizeof(T));
        return m_littleEndian ? qFromLittleEndian<T>(buf) : qFromBigEndian<T>(buf);
    }
    template <typename T>
    void writeValue(T v)
    {
        char buf[sizeof(T)];
        if (m_littleEndian)
            qToLittleEndian<T>(v, buf);
        else
            qToBigEndian<T>(v, buf);
        writeExact(buf, sizeof(T));
    }
    bool m_littleEndian;
};

// A stream over a memory block. A stream built on a shared block writes into
// that same block; growth resizes it (new size = old size + position + bytes due).
class MemoryStream : public ByteStream
{
public:
    explicit MemoryStream(quint64 capacity = 0, bool littleEndian = true);
    MemoryStream(std::shared_ptr<QByteArray> block, bool atEnd, bool littleEndian = true);
    // A stream over a copy of bytes, positioned at the start.
    explicit MemoryStream(const QByteArray &bytes, bool littleEndian = true);

    QByteArray readString(quint64 count) override;
    QByteArray readCString() override;
    bool eof() const override { return m_pos >= m_length; }
    void skip(quint64 count) override;
    QByteArray readAll() override;
    quint64 getPosition() const override { return quint64(m_pos); }

    void writeString(const QByteArray &s) override;
    void flush() override { }

    quint64 getLength() const { return quint64(m_length); }
    quint64 capacity() const { return quint64(m_data->size()); }
    void setPosition(quint64 position);  // within the content
    QByteArray getString() const;        // the content, position unchanged
    void setString(const QByteArray &s); // content = s, position at its end
    std::shared_ptr<QByteArray> block() const { return m_data; }

protected:
    void readExact(char *into, qint64 n) override;
    void writeExact(const char *from, qint64 n) override;

private:
    void expand(qint64 n);
    std::shared_ptr<QByteArray> m_data;
    qint64 m_length = 0;
    qint64 m_pos = 0;
};

// A stream over a file. Sources are opened read-only and never created; the
// archive is opened read-only to read and read-write only to write.
class FileStream : public ByteStream
{
public:
    enum class Mode {
        ReadOnly,        // the file must exist; it is never created or written
        ReadWrite,       // the file must exist
        ReadWriteCreate, // a missing file is created empty
    };

    FileStream(const QString &path, Mode mode, bool littleEndian = true);
    ~FileStream() override;

    QByteArray readString(quint64 count) override;
    QByteArray readCString() override;
    bool eof() const override;
    void skip(quint64 count) override;
    QByteArray readAll() override;
    quint64 getPosition() const override;

    void writeString(const QByteArray &s) override;
    void flush() override;
    void sync(); // what was written is on the disk when it returns

    quint64 getLength() const;
    void setPosition(quint64 position);
    void truncate();                     // the file ends at the current position
    QByteArray getString();              // the whole file, position unchanged
    void setString(const QByteArray &s); // file = s, position at its end

    // Reads up to n bytes at the position; fewer only at the end of the file.
    qint64 readSome(char *into, qint64 n);
    void writeBytes(const char *from, qint64 n) { writeExact(from, n); }

    QString path() const { return m_file.fileName(); }

protected:
    void readExact(char *into, qint64 n) override;
    void writeExact(const char *from, qint64 n) override;

private:
    [[noreturn]] void fail(const QString &what) const;
    QFile m_file;
};
