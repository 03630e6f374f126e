#pragma once
#include <QString>
#include <QtGlobal>
#include <memory>

class ZipArchive;

// Option types of the attachment archive and the two ways to get an archive.
namespace ZipFiles {

enum class CompressionMethod : qint32 {
    Stored = 0,  // ZIP method 0
    Deflate = 1, // ZIP method 8
    Other = 2,   // any other ZIP method (only produced by reading)
};

enum class DeflateLevel : qint32 { Maximum = 0, Normal = 1, Fast = 2, SuperFast = 3 };

struct CompressionOptions {
    CompressionMethod method = CompressionMethod::Stored;
    DeflateLevel level = DeflateLevel::Normal;
    quint16 bufferSize = 32768; // chunk size of the CRC, copy and compaction passes (at least 1)
};

struct ExpansionOptions {
    bool reserved1 = false;       // carried along, not read
    bool replaceExisting = false; // extraction writes over an existing file of the same name
    bool reserved3 = false;       // carried along, not read
};

// Opens the archive file (its entries are read from the central directory).
// Opening only reads: the file is never changed by it, and a read-only file
// opens. A missing or 0-byte file gives an empty archive and nothing is created;
// a file that is not a ZIP archive, or a damaged one, throws ArchiveError (Format).
// A file that ends in the remains of an addition that was killed, or in other
// bytes behind its end record, or whose end record is damaged, is repaired by
// the next write (see ZipArchive::compact): when that repair removes something
// the user could want, an addition or deletion throws ArchiveError (Repaired)
// saying what, and is not made.
std::shared_ptr<ZipArchive> openAsZipArchive(const QString &file);

// True when every ZIP reader can read the file as it is: a ZIP archive whose
// intact end record ends the file. Otherwise *error (when given) says why.
// Reads only; a missing or empty file fails.
bool checkArchive(const QString &file, QString *error = nullptr);

// Bytes of the file that a compaction keeps (see ZipArchive::liveBytes); a
// file that cannot be read, or that a compaction would leave as it is, counts
// whole, a missing one 0. Reads only.
qint64 liveBytes(const QString &file);

// Makes the archive file ready to be sent: repairs it when it needs it and
// compacts it when it holds dead bytes (through the archive object this
// program already has open on it, so that object stays in step), then checks
// it. False, with the reason in *error, when it cannot be sent (a file that
// cannot be repaired is left as it is). A file every reader reads that cannot
// be compacted (a read-only folder, or bytes a compaction would lose) is sent
// as it is. True when it can be
// sent; *error then tells what the repair removed that the user could want
// (empty when nothing).
bool prepareForUpload(const QString &file, QString *error = nullptr);

// Deletes the file when it exists and returns an empty archive on it; the file
// is written by the first addition.
std::shared_ptr<ZipArchive> createAsZipArchive(const QString &file);

} // namespace ZipFiles
