#pragma once
#include "zipitem.h"

#include <QHash>
#include <QSet>
#include <QStringList>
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
// additions left behind, and whatever else lies between the records that no
// reader reads. Such a copy (a compaction) is made only when every kept entry
// reads intact; otherwise the write is refused, naming the entry whose deletion
// lets it be made, and the file stays byte for byte (a folder record, which
// holds nothing, whose local header is damaged is written anew instead, so
// that no advice names a folder with entries under it). A folder record (a name ending in "/")
// keeps its place, header, time and attributes through every write, also with
// entries under it.
// Opening only reads. It takes the archive's newest directory, as every other
// reader does: the one whose end record ends the file (one damaged field in it
// is borne), else the last intact end record right behind its directory, or a
// newer directory that stands complete behind that one with a damaged end
// record (its entries are kept). Damage in older directories and end records,
// or in fields that stored entries do not need, does not make it take an older
// one; a newest directory it cannot read (an intact end record whose
// directory cannot be read where it says) makes the open fail, the file
// unchanged. The directory's records must lie where it says from the start of
// the file, so an end record inside an entry's stored data (an attached
// archive) is never taken. What lies
// behind it (the remains of an addition that was broken off, appended bytes)
// and a damaged end record are set right by the next write, which first writes
// the archive anew aside (as a compaction does); what that removes that the
// user could want is reported. The open reads each byte of the file a few
// times only, however many end records it holds, and a name costs in
// proportion to its bytes.
// Every operation opens and releases its own stream on the file. A new file is
// written as a work file beside the archive under a name of this program's
// own, locked while the write runs; a write first removes such files that a
// killed write left (unlocked), and nothing else. The new file is on the disk
// before it replaces the archive, and the replacement after. Where the
// archive's name is a link, the file it names is written and replaced, and
// the link stays. Writes to one archive, of this and other programs, take
// turns: each holds a lock on the file from its check that the file is still
// what it read (the same file, as long and as old) to its end, and an open
// waits for a write under way. A write of another running program is waited
// for a few seconds at most; then the operation stops and says so, and
// nothing is changed. The archive's name must lead to a regular file (or to
// nothing yet, where the first addition makes the archive): a device, a pipe
// or a link to nothing is refused before anything opens it.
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

    // Removes every entry; the file becomes the 22-byte empty archive, written
    // beside the old one and put in its place whole.
    void deleteItem(ProgressMonitor *monitor = nullptr) override;

    quint32 getFileCount() const { return m_files; } // file headers of the last directory write
    void setCompressionOptions(const ZipFiles::CompressionOptions &options) { m_compressionOptions = options; }

    QString archiveFile() const { return m_file; }
    // Bytes the archive needs: the records its directory names, the directory
    // and the end record. The file holds more when additions left directories
    // behind (dead bytes). The whole file when a compaction would refuse to
    // drop those bytes (see compact).
    quint64 liveBytes() const;
    quint64 deadBytes() const;
    // Writes the archive anew without dead bytes when it holds any (into a new
    // file that replaces the old one only when complete); the entries stay.
    // Also makes the repair that opening found due (see Repair); returns what it
    // removed that the user could want, as a message (empty when nothing).
    // Refuses (ArchiveError, Refused) when an entry does not read intact: the
    // file then stays as it is.
    [[nodiscard]] QString compact(ProgressMonitor *monitor = nullptr);
    quint64 centralDirectoryStart() const { return m_cdStart; }
    // Entries read from the file that have no place in the tree (a path under a
    // file entry); they are kept and written back unchanged.
    QList<Ptr> unplacedEntries() const;

    static const std::array<quint32, 256> &crc32Table();
    static quint32 z_getCRC(quint32 crc, const QByteArray &bytes);

    // Largest values the ZIP fields hold: offsets and sizes stay below 4 GiB.
    static constexpr quint64 MaxOffset = 0xFFFFFFFEull;
    static constexpr quint32 MaxEntries = 0xFFFF;
    // Largest tree an archive read from a file may make: levels of one name,
    // and entries and folders in all (four for every entry it can hold).
    static constexpr int MaxFolderDepth = 1024;
    static constexpr qsizetype MaxNodes = 4 * 0x10000;

private:
    ZipArchive() = default;
    friend class ZipItem;

    struct Counts {
        quint64 entries = 0;
        quint64 recordBytes = 0;
        quint64 headerBytes = 0;
    };

    struct Found;
    struct EndRecord;
    static EndRecord z_endRecordAt(const char *p, quint64 at);
    enum class Fit {
        None,   // the records are not where the directory says
        Listed, // a record begins where the first entry says, but not all hold together
        Apart,  // every record is where the directory says, with foreign bytes between
        Whole,  // every record is where the directory says, with nothing foreign between
    };
    // What the next write has to set right before anything else (opening only reads).
    struct Repair {
        bool needed = false;
        bool damagedEnd = false;         // the end record is written anew
        quint64 tailBytes = 0;           // bytes behind the end record
        bool unfinishedAddition = false; // they begin as an addition's record
        bool foreignBytes = false;       // they hold bytes no addition writes
        QStringList completeEntries;     // complete records among them of files not in the archive
        QStringList copiedEntries;       // complete records among them that copy entries of the archive
    };
    // What the open has learned about the file so far, so that no part of it is
    // read or walked more than a few times however many end records it holds.
    struct Scan;

    static std::shared_ptr<ZipArchive> z_read(const QString &file);
    void z_open();
    // Where an end record is looked at: the last bytes of the file, further
    // back, or behind the directory taken (what an addition left there).
    enum class Look { AtEnd, Before, Behind };
    bool z_tryEndRecord(FileStream &in, const EndRecord &end, quint64 length, Look look, Found &found);
    enum class Parsed { Directory, NotADirectory, Unsupported };
    Parsed z_parseDirectory(FileStream &in, quint64 start, quint64 endAt, quint64 firstRead, std::vector<Ptr> &items);
    quint64 z_headersEnd(FileStream &in, quint64 start, quint64 length) const;
    qint64 z_directoryBefore(quint64 to) const;
    bool z_onlyOldDirectories(FileStream &in, quint64 from, quint64 to) const;
    Fit z_holdsTogether(FileStream &in, const std::vector<Ptr> &items, quint64 start) const;
    bool z_shifted(FileStream &in, const EndRecord &end, quint64 start, const std::vector<Ptr> &items) const;
    void z_take(FileStream &in, Found &found, quint64 length);
    // The steps of reading what lies behind the end record taken.
    struct Tail;
    bool z_readTail(FileStream &in, quint64 from, quint64 to, const std::vector<Ptr> &listed, Found &newer);
    bool z_tailNewerDirectory(Tail &tail, quint64 pos, Found &newer);
    std::optional<quint64> z_tailRecord(Tail &tail, quint64 pos, const QByteArray &h);
    static std::optional<quint64> z_tailCentralHeader(quint64 pos, const QByteArray &h);
    std::optional<quint64> z_tailEndRecord(quint64 pos, const QByteArray &h);
    quint64 z_tailForeign(Tail &tail, quint64 pos);
    QString z_repairReason() const;
    QString z_repairReport() const;
    QString z_repair(ZipProgress *progress);
    void z_repairBeforeChange(ProgressMonitor *monitor);
    bool z_repairWithDeletion() const;
    bool z_beforeDeletion(ProgressMonitor *monitor);
    void z_removeLeftovers() const;
    void z_checkAppendable() const;
    quint64 z_fileLength() const;
    bool z_viewCurrent() const;
    QByteArray z_directoryDigest(FileStream &in) const;
    void z_parse(FileStream &in);
    void z_checkUnchanged() const;
    quint64 z_measure(std::vector<ZipItem *> &kept, std::vector<quint64> &lengths, bool *moves) const;
    // Where a kept record's data lies in it and the sum that its copy checks.
    struct CopyCheck {
        quint64 dataFrom = 0;
        quint64 dataLength = 0;
        bool crc = false;
        quint32 expected = 0;
        QByteArray anew; // a folder record written anew instead (see z_folderRecordAnew)
    };
    std::vector<CopyCheck> z_checkCompactable(const std::vector<ZipItem *> &kept) const;
    QByteArray z_folderRecordAnew(FileStream &in, const ZipItem &item) const;
    Ptr z_readFileHeader(StreamReader &reader, const QByteArray &block, quint64 headerStart);

    void z_addFromDisk(ZipItem &target, const QString &file, const QString &comment, ProgressMonitor *monitor);
    void z_addNode(ZipItem &parent, const QString &path, const QString &comment, FileStream &out, ZipProgress *progress,
                   Ptr &topmost, QSet<QString> *siblingNames);
    void z_writeFileRecord(ZipItem &item, FileStream &out, FileStream *source, ZipProgress *progress);
    void z_writeFileHeaders(const QByteArray &onDisk = QByteArray());
    QString z_createWorkFile(int *fd) const;
    void z_undoAdd(ZipItem &target, const Ptr &added, bool targetOwned, quint64 oldStart, quint64 oldAppend, bool fresh,
                   const QString &work);
    QByteArray z_directoryBytes(); // central directory and end record for m_cdStart
    void z_writeFileHeader(QByteArray &out, ZipItem &item);
    void z_writeOwnHeader(QByteArray &out, const ZipItem &item);
    QByteArray z_compact(ZipProgress *progress, bool aside = false);
    QByteArray z_compactIntoCopy(const std::vector<ZipItem *> &items, const std::vector<quint64> &lengths,
                                 ZipProgress *progress);
    quint64 z_recordLength(FileStream &in, const ZipItem &item, quint64 limit) const;
    std::optional<quint64> z_descriptorBefore(FileStream &in, const ZipItem &item, quint64 dataAt, quint64 size,
                                              quint64 limit) const;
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
        qint64 modified = 0; // ns since the epoch
    };
    static StatInfo z_stat(const QString &path, bool follow);
    static StatInfo z_statOpen(int fd);
    static bool z_sameFile(const StatInfo &a, const StatInfo &b);
    void z_noteSeen(const StatInfo &st);
    bool z_isArchiveFile(const StatInfo &theirs) const;
    void z_ensureInArchive(const ZipItem &node) const;
    quint16 z_bufferSize(const ZipItem &node) const;

    QString m_file;
    quint64 m_cdStart = 0;
    quint64 m_appendAt = 0; // end of the last end record: where an addition writes
    StatInfo m_seen;        // the file as it was read or last written here (not ok: there was none)
    QByteArray m_seenDirectory; // z_directoryDigest of that file
    Repair m_repair;
    quint32 m_files = 0;
    quint32 m_emptyDirectories = 0;
    quint32 m_directories = 0;
    quint32 m_folderHeaders = 0; // headers of folder records with entries under them
    std::vector<Ptr> m_unplaced;
    Scan *m_scan = nullptr; // while the file is opened
    StatInfo m_self;        // the archive file's identity while an addition runs
    StatInfo m_selfWork;    // the new file an addition to an empty archive writes
};
