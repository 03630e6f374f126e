#pragma once
#include "zipitem.h"

#include <QSet>
#include <array>
#include <optional>

class FileStream;
class StreamReader;
class ZipProgress;

// An attachment archive: the ZIP file (stored entries, central directory,
// CRC-32) bound to the root of its tree. An addition writes its records after
// the last end record and a new directory after them, so the old directory stays
// valid until the new one is complete (a process killed half way leaves the old
// archive readable; an addition to an empty archive writes a new file that
// replaces it when complete). A failed addition is taken back. A deletion that
// has to move records writes the compacted archive to a new file that replaces
// the old one only when complete; that also drops the directories that
// additions left behind.
// Opening repairs what a killed addition leaves: bytes behind the last valid
// end record are cut off (only they; the archive in front stays untouched), so
// that every ZIP reader finds the end record at the end of the file.
// Every operation opens and releases its own stream on the file.
class ZipArchive : public ZipItem
{
public:
    // Opens (reads) the archive file; see ZipFiles::openAsZipArchive.
    static std::shared_ptr<ZipArchive> open(const QString &file);
    // See ZipFiles::checkArchive and ZipFiles::prepareForUpload.
    static bool check(const QString &file, QString *error);
    static bool prepareForUpload(const QString &file, QString *error);
    static qint64 liveBytesOf(const QString &file);

    QString getName() const override; // the archive file's name
    Ptr getParent() const override { return nullptr; }
    std::shared_ptr<ZipArchive> getArchive() const override;

    // Removes every entry; the file becomes the 22-byte empty archive.
    void deleteItem(ProgressMonitor *monitor = nullptr) override;

    quint32 getFileCount() const { return m_files; } // file headers of the last directory write
    void setCompressionOptions(const ZipFiles::CompressionOptions &options) { m_compressionOptions = options; }

    QString archiveFile() const { return m_file; }
    // Bytes the archive needs: the records its directory names, the directory
    // and the end record. The file holds more when additions left directories
    // behind (dead bytes).
    quint64 liveBytes() const;
    quint64 deadBytes() const;
    // Writes the archive anew without dead bytes when it holds any (into a new
    // file that replaces the old one only when complete); the entries stay.
    void compact(ProgressMonitor *monitor = nullptr);
    quint64 centralDirectoryStart() const { return m_cdStart; }
    // Entries read from the file that have no place in the tree (a path under a
    // file entry); they are kept and written back unchanged.
    QList<Ptr> unplacedEntries() const;

    static const std::array<quint32, 256> &crc32Table();
    static quint32 z_getCRC(quint32 crc, const QByteArray &bytes);

    // Largest values the ZIP fields hold: offsets and sizes stay below 4 GiB.
    static constexpr quint64 MaxOffset = 0xFFFFFFFEull;
    static constexpr quint32 MaxEntries = 0xFFFF;

private:
    ZipArchive() = default;
    friend class ZipItem;

    struct Counts {
        quint64 entries = 0;
        quint64 recordBytes = 0;
        quint64 headerBytes = 0;
    };

    static std::shared_ptr<ZipArchive> z_read(const QString &file, bool repair);
    void z_open(bool repair);
    void z_cutTail(quint64 length);
    quint64 z_fileLength() const;
    void z_checkUnchanged() const;
    quint64 z_measure(std::vector<ZipItem *> &kept, std::vector<quint64> &lengths, bool *moves) const;
    bool z_readDirectory(FileStream &in, qint64 endAt, quint16 count, quint32 cdSize, quint32 cdOffset);
    Ptr z_readFileHeader(StreamReader &reader, const QByteArray &block, quint64 headerStart);

    void z_addFromDisk(ZipItem &target, const QString &file, const QString &comment, ProgressMonitor *monitor);
    void z_addNode(ZipItem &parent, const QString &path, const QString &comment, FileStream &out, ZipProgress *progress,
                   Ptr &topmost, QSet<QString> *siblingNames);
    void z_writeFileRecord(ZipItem &item, FileStream &out, FileStream *source, ZipProgress *progress);
    void z_writeFileHeaders();
    QString z_createWorkFile() const;
    void z_undoAdd(ZipItem &target, const Ptr &added, bool targetOwned, quint64 oldStart, quint64 oldAppend, bool fresh,
                   const QString &work);
    QByteArray z_directoryBytes(); // central directory and end record for m_cdStart
    void z_writeFileHeader(QByteArray &out, ZipItem &item);
    void z_compact(ZipProgress *progress);
    void z_compactIntoCopy(const std::vector<ZipItem *> &items, const std::vector<quint64> &lengths,
                           ZipProgress *progress);
    quint64 z_recordLength(FileStream &in, const ZipItem &item, quint64 limit) const;
    void z_collateItems(ZipItem &node, std::vector<ZipItem *> &items) const;
    void z_deleteNode(ZipItem &node, ProgressMonitor *monitor);
    void z_expand(ZipItem &node, const QString &folder, const ZipFiles::ExpansionOptions &options,
                  ProgressMonitor *monitor);
    void z_expandInto(ZipItem &node, const QString &folder, const ZipFiles::ExpansionOptions &options, FileStream &in,
                      ZipProgress *progress);
    void z_writeFile(QIODevice &out, ZipItem &item, FileStream &in, ZipProgress *progress);

    Counts z_headerCounts() const;
    void z_countHeaders(const ZipItem &node, Counts &counts) const;
    struct StatInfo {
        bool ok = false;
        bool isFile = false;
        bool isDir = false;
        quint64 size = 0;
        quint64 dev = 0;
        quint64 ino = 0;
    };
    static StatInfo z_stat(const QString &path, bool follow);
    bool z_isArchiveFile(const StatInfo &theirs) const;
    void z_ensureInArchive(const ZipItem &node) const;
    quint16 z_bufferSize(const ZipItem &node) const;

    QString m_file;
    quint64 m_cdStart = 0;
    quint64 m_appendAt = 0; // end of the last end record: where an addition writes
    quint32 m_files = 0;
    quint32 m_emptyDirectories = 0;
    quint32 m_directories = 0;
    std::vector<Ptr> m_unplaced;
    StatInfo m_self;     // the archive file's identity while an addition runs
    StatInfo m_selfWork; // the new file an addition to an empty archive writes
};
