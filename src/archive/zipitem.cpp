#include "zipitem.h"
#include "archivetexts.h"

#include "archiveerror.h"
#include "texts.h"
#include "ziparchive.h"
#include "zipcodec.h"

ZipItem::~ZipItem() = default;

ZipItem::Ptr ZipItem::z_create(ZipItem *parent)
{
    Ptr node(new ZipItem);
    if (parent) {
        node->z_setParent(parent);
        node->m_compressionOptions = parent->m_compressionOptions;
        node->m_expansionOptions = parent->m_expansionOptions;
    }
    return node;
}

void ZipItem::z_setParent(ZipItem *parent)
{
    m_parent = parent->weak_from_this();
    m_archive = parent->m_archive.expired() ? parent->weak_from_this() : parent->m_archive;
}

ZipArchive *ZipItem::z_archive() const
{
    const auto root = m_archive.lock();
    return static_cast<ZipArchive *>(root.get()); // the tree owner keeps it alive
}

void ZipItem::addChild(const QString &file, ProgressMonitor *monitor)
{
    addChild(file, QString(), monitor);
}

void ZipItem::addChild(const QString &file, const QString &comment, ProgressMonitor *monitor)
{
    if (!m_directory)
        return;
    const auto archive = getArchive();
    if (!archive)
        throw ArchiveError(ArchiveError::Kind::Refused, ArchiveTexts::entryGone());
    archive->z_addFromDisk(*this, file, comment, monitor);
}

void ZipItem::addChild(const QString &file, const QString &comment, const ZipFiles::CompressionOptions &options,
                       ProgressMonitor *monitor)
{
    m_compressionOptions = options;
    addChild(file, comment, monitor);
}

QList<ZipItem::Ptr> ZipItem::getChildren() const
{
    return QList<Ptr>(m_children.begin(), m_children.end());
}

QString ZipItem::getName() const
{
    return m_name;
}

QString ZipItem::getPath() const
{
    if (m_path.isEmpty() && m_directory && !m_name.isEmpty()) {
        // A folder made by the paths of other entries: built from its nearest
        // ancestor with a path of its own, without recursion (a deep path has
        // as many levels as its name has segments).
        std::vector<const ZipItem *> chain;
        std::shared_ptr<const ZipItem> above;
        const ZipItem *node = this;
        while (node && node->m_path.isEmpty() && node->m_directory && !node->m_name.isEmpty()) {
            chain.push_back(node);
            above = node->m_parent.lock();
            node = above.get();
        }
        QString p = node ? node->getPath() : QString();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            p += (*it)->m_name + u'/';
        return p;
    }
    QString p = m_path;
    if (p.startsWith(u'/'))
        p.remove(0, 1);
    if (!p.isEmpty() && m_directory && !p.endsWith(u'/'))
        p.append(u'/');
    return p;
}

quint64 ZipItem::getCompressedSize() const
{
    if (!m_directory)
        return m_compressedSize;
    quint64 sum = 0;
    for (const auto &c : m_children)
        sum += c->getCompressedSize();
    return sum;
}

quint64 ZipItem::getUncompressedSize() const
{
    if (!m_directory)
        return m_uncompressedSize;
    quint64 sum = 0;
    for (const auto &c : m_children)
        sum += c->getUncompressedSize();
    return sum;
}

void ZipItem::deleteItem(ProgressMonitor *monitor)
{
    const auto archive = getArchive();
    if (!archive || m_deleted)
        throw ArchiveError(ArchiveError::Kind::Refused, ArchiveTexts::entryGone());
    archive->z_deleteNode(*this, monitor);
}

ZipItem::Ptr ZipItem::getParent() const
{
    return m_parent.lock();
}

std::shared_ptr<ZipArchive> ZipItem::getArchive() const
{
    return std::static_pointer_cast<ZipArchive>(m_archive.lock());
}

bool ZipItem::isInArchive() const
{
    return !m_deleted && !m_archive.expired();
}

void ZipItem::expand(const QString &folder, const ZipFiles::ExpansionOptions &options, ProgressMonitor *monitor)
{
    const auto archive = getArchive();
    if (!archive || m_deleted)
        throw ArchiveError(ArchiveError::Kind::Refused, ArchiveTexts::entryGone());
    archive->z_expand(*this, folder, options, monitor);
}

void ZipItem::expand(const QString &folder, ProgressMonitor *monitor)
{
    expand(folder, m_expansionOptions, monitor);
}

// Hangs an entry read from the file into this node's subtree under its path,
// making a folder node for every prefix that has none; false when it has no
// place (a path under a file entry, no name of its own). Empty path segments
// ("a///b.txt") are skipped. The work and the memory are in proportion to the
// length of the path: each level is found through the index (parent, name) ->
// first child of that name, and a folder made here keeps no path of its own.
bool ZipItem::z_addChild(const Ptr &item, ChildIndex &index)
{
    if (item->m_name.isEmpty())
        return false;
    const QString theirs = item->getPath();
    const QString mine = getPath();
    if (!theirs.startsWith(mine))
        return false;
    ZipItem *node = this;
    qsizetype matched = mine.size(); // theirs.left(matched) is node's path
    qsizetype end = theirs.size();   // the path without its trailing slashes
    while (end > 0 && theirs.at(end - 1) == u'/')
        --end;
    for (;;) {
        if (!node->m_directory || theirs.size() <= matched)
            return false;
        qsizetype from = matched;
        while (from < end && theirs.at(from) == u'/')
            ++from;
        const qsizetype to = std::max(from, end);
        if (from == to)
            return false;
        const QStringView rest = QStringView(theirs).mid(from, to - from);
        if (rest == item->m_name) {
            node->m_children.push_back(item);
            item->z_setParent(node);
            item->m_compressionOptions.bufferSize = node->m_compressionOptions.bufferSize;
            item->m_expansionOptions = node->m_expansionOptions;
            if (!index.contains({node, item->m_name}))
                index.insert({node, item->m_name}, item.get());
            return true;
        }
        const qsizetype slash = rest.indexOf(u'/');
        const QString first = rest.left(slash < 0 ? rest.size() : slash).toString();
        ZipItem *child = index.value({node, first});
        if (!child) {
            const Ptr folder = z_create(node);
            folder->m_name = first;
            folder->m_directory = true;
            node->m_children.push_back(folder);
            index.insert({node, first}, folder.get());
            child = folder.get();
        }
        if (!child->m_directory)
            return false;
        // The child's path begins with its parent's (it was placed so), so only
        // the part behind that is compared.
        QStringView own = child->m_path;
        if (own.isEmpty()) {
            // a folder made for a prefix: its parent's path, its name and "/"
            if (theirs.size() <= matched + first.size() + 1 || QStringView(theirs).mid(matched, first.size()) != first
                || theirs.at(matched + first.size()) != u'/')
                return false;
            matched += first.size() + 1;
        } else {
            if (own.startsWith(u'/'))
                own = own.mid(1);
            const bool slashAfter = !own.isEmpty() && !own.endsWith(u'/');
            const qsizetype length = own.size() + (slashAfter ? 1 : 0);
            if (theirs.size() <= length || own.size() < matched
                || QStringView(theirs).mid(matched, own.size() - matched) != own.mid(matched)
                || (slashAfter && theirs.at(own.size()) != u'/'))
                return false;
            matched = length;
        }
        node = child;
    }
}

QString ZipItem::z_cleanFileName(const QString &name) const
{
    QString n = name;
    n.replace(u'/', u':');
    // Repeat until no sibling carries the name (letter case ignored, so the
    // archive also unpacks cleanly where names are case-insensitive).
    for (;;) {
        bool taken = false;
        for (const auto &child : m_children) {
            if (child->m_name.compare(n, Qt::CaseInsensitive) == 0) {
                taken = true;
                break;
            }
        }
        if (!taken)
            return n;
        n = z_incrementName(n);
    }
}

QString ZipItem::z_incrementName(const QString &name)
{
    QString base = name;
    QString ext;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) {
        base = name.left(dot);
        ext = name.mid(dot);
    }
    qsizetype start = base.size();
    while (start > 0 && base.at(start - 1) >= u'0' && base.at(start - 1) <= u'9')
        --start;
    const bool counts = start < base.size() && (start == 0 || base.at(start - 1) == u' ');
    if (!counts)
        return base + QStringLiteral(" 1") + ext;
    // Decimal increment of the digit run, of any length, without leading zeros.
    QString digits = base.mid(start);
    while (digits.size() > 1 && digits.front() == u'0')
        digits.remove(0, 1);
    qsizetype i = digits.size() - 1;
    for (; i >= 0; --i) {
        if (digits[i] == u'9') {
            digits[i] = u'0';
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            break;
        }
    }
    if (i < 0)
        digits.prepend(u'1');
    return base.left(start) + digits + ext;
}

QDateTime ZipItem::getModified() const
{
    // Turning the DOS stamp into a local time is left until someone asks: an
    // archive of many entries opens without it.
    return m_modifiedIsDos ? ZipCodec::fromDos(m_dosTime, m_dosDate) : m_modified;
}

void ZipItem::z_tagForDeletion()
{
    for (const auto &c : m_children)
        c->z_tagForDeletion();
    m_deleted = true;
}

void ZipItem::z_untag()
{
    for (const auto &c : m_children)
        c->z_untag();
    m_deleted = false;
}

void ZipItem::z_delete()
{
    const auto keepChildren = m_children;
    for (const auto &c : keepChildren)
        c->z_delete();
    if (const auto parent = m_parent.lock()) {
        auto &siblings = parent->m_children;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (it->get() == this) {
                siblings.erase(it);
                break;
            }
        }
    }
}
