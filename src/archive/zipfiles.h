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
// A missing or 0-byte file gives an empty archive and nothing is created;
// a file that is not a ZIP archive, or a damaged one, throws ArchiveError (Format)
// and is left untouched.
std::shared_ptr<ZipArchive> openAsZipArchive(const QString &file);

// Deletes the file when it exists and returns an empty archive on it; the file
// is written by the first addition.
std::shared_ptr<ZipArchive> createAsZipArchive(const QString &file);

} // namespace ZipFiles
