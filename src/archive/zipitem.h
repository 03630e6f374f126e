#pragma once
#include "zipfiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

class ProgressMonitor;
class ZipArchive;

// One node of an archive's tree: a file entry or a directory. The root of the
// tree is the ZipArchive itself. Nodes are shared: a caller that keeps a node
// after it was deleted holds a valid, detached node (isInArchive() is false).
// Every operation that fails throws ArchiveError.
class ZipItem : public std::enable_shared_from_this<ZipItem>
{
public:
    using Ptr = std::shared_ptr<ZipItem>;

    virtual ~ZipItem();
    ZipItem(const ZipItem &) = delete;
    ZipItem &operator=(const ZipItem &) = delete;

    // Adds the file, or the folder with everything in it, under this directory
    // and writes it into the archive file. Does nothing on a file node or for a
    // file named ".DS_Store". On failure the archive file and the tree are left
    // as they were before the call.
    void addChild(const QString &file, ProgressMonitor *monitor = nullptr);
    void addChild(const QString &file, const QString &comment, ProgressMonitor *monitor);
    // Also replaces this directory's own compression options (they stay).
    void addChild(const QString &file, const QString &comment, const ZipFiles::CompressionOptions &options,
                  ProgressMonitor *monitor);

    bool isDirectory() const { return m_directory; }
    QList<Ptr> getChildren() const; // a new list; changing it does not change the tree
    virtual QString getName() const;
    QString getComment() const { return m_comment; }
    QString getPath() const; // "a/b.txt", "a/" for a directory, "" for the root
    QDateTime getModified() const;
    quint64 getCompressedSize() const;   // a directory: the sum over its children
    quint64 getUncompressedSize() const; // a directory: the sum over its children

    // Removes this node with its subtree from the tree and from the archive file
    // (the kept records move down; on failure the file stays as it was).
    // ZipArchive overrides it to remove every entry.
    virtual void deleteItem(ProgressMonitor *monitor = nullptr);

    virtual Ptr getParent() const;
    virtual std::shared_ptr<ZipArchive> getArchive() const;

    // Extracts this node (a directory with its subtree) into an existing folder.
    // Never writes outside that folder; refuses names that are empty, ".", ".."
    // or contain a separator, and entries that are compressed or encrypted.
    void expand(const QString &folder, const ZipFiles::ExpansionOptions &options, ProgressMonitor *monitor);
    void expand(const QString &folder, ProgressMonitor *monitor = nullptr);

    void setExpansionOptions(const ZipFiles::ExpansionOptions &options) { m_expansionOptions = options; }
    void getExpansionOptions(ZipFiles::ExpansionOptions &options) const { options = m_expansionOptions; }
    void getCompressionOptions(ZipFiles::CompressionOptions &options) const { options = m_compressionOptions; }

    // Details for listings and checks.
    quint32 getCRC() const { return m_crc; }
    quint64 getRelativeOffset() const { return m_relativeOffset; }
    ZipFiles::CompressionMethod getCompressionMethod() const { return m_compressionOptions.method; }
    quint16 getFlags() const { return m_flags; } // general-purpose flags of the entry's header
    bool ownsRecord() const { return m_ownsRecord; }
    bool isInArchive() const; // false once deleted (or when the archive is gone)

    // Next candidate for a duplicate name: "x.txt" -> "x 1.txt" -> "x 2.txt",
    // "a.b.txt" -> "a.b 1.txt", "report 9" -> "report 10".
    static QString z_incrementName(const QString &name);

protected:
    ZipItem() = default;
    static Ptr z_create(ZipItem *parent);

    // The first child of each name under each node, while entries are placed.
    using ChildIndex = QHash<QPair<const ZipItem *, QString>, ZipItem *>;
    // Hangs an entry read from the archive file into this node's subtree;
    // false when it has no place there (a path under a file entry).
    bool z_addChild(const Ptr &item, ChildIndex &index);
    QString z_cleanFileName(const QString &name) const;
    void z_setParent(ZipItem *parent);
    void z_tagForDeletion();
    void z_untag();
    void z_delete();
    ZipArchive *z_archive() const; // the root, or null when it is gone

    friend class ZipArchive;

    std::vector<Ptr> m_children;
    std::weak_ptr<ZipItem> m_parent;
    std::weak_ptr<ZipItem> m_archive; // the root (empty for the root itself)
    QString m_name;
    bool m_directory = false;
    QString m_path; // as stored; getPath() normalises it. Empty for a folder that
                    // only the paths of other entries make: its parent's path and its name
    quint64 m_uncompressedSize = 0;
    quint32 m_crc = 0;
    quint64 m_relativeOffset = 0;
    quint64 m_compressedSize = 0;
    QDateTime m_modified; // a new entry's; a read one's comes from m_dosTime and m_dosDate when asked
    bool m_modifiedIsDos = false;
    QString m_comment;
    ZipFiles::CompressionOptions m_compressionOptions;
    ZipFiles::ExpansionOptions m_expansionOptions;
    QByteArray m_extraData;
    bool m_deleted = false;

    // The node has a local record of its own in the archive file. Directories
    // that are only path prefixes, and folders added with their contents, own
    // none and take no part in compaction. A folder record keeps its place
    // (and its header, time and attributes) when entries are put under it.
    bool m_ownsRecord = false;
    quint16 m_flags = 0;
    quint16 m_dosTime = 0;
    quint16 m_dosDate = 0;
    // For an entry read from the file: its central directory header exactly as
    // read (name bytes, times, method, attributes); it is written back unchanged
    // apart from the offset of its local record.
    QByteArray m_rawHeader;
};
