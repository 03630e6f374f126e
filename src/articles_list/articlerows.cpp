/*
 * Lists the article folders under a root and builds their thumbnails. scanArticles first lets
 * ModulF restore set-aside articles and finish interrupted work, then reads each visible
 * sub-folder. It renames old page files, reads the selected language's page markers and id.txt,
 * and yields a row and a column view entry per folder. thumbnailFromJpeg scales the upic.jpg or
 * PIC1.jpg picture that thumbnailSource picks onto a near-white 105 x 50 canvas. ThumbnailLoader
 * decodes jobs in a thread pool shared by every loader, caches results by path with file size and
 * modification time, and hands them back through queued calls. Its generation number drops results
 * of superseded requests.
 */
#include "articlerows.h"

#include "articlefolder.h"
#include "articleplacement.h"
#include "modulf_article.h"
#include "pictures.h"
#include "texthelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QThreadPool>
#include <cmath>

namespace ArticlesList {

// Skips n - 1 separators, then cuts up to the next one or to the end. For "a:/\:b:/\:c", n = 2
// gives "b" and n = 3 gives "c". n = 4 gives a null string, and n of 1 or less gives "a".
QString field(const QString &text, int n)
{
    int start = 0;
    for (int i = 1; i < n; ++i) {
        const int at = text.indexOf(kFieldSep, start);
        if (at < 0)
            return QString();
        start = at + kFieldSep.size();
    }
    const int end = text.indexOf(kFieldSep, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

int ArticleRow::onlineNumber() const
{
    return ModulF::leadingInt(number);
}

QString ArticleRow::record() const
{
    return number + kFieldSep + folder + kFieldSep + column + kFieldSep + date;
}

// Field order differs from ArticleRow::record: column leads, and title and languages sit between
// folder and date.
QString ColumnEntry::text() const
{
    return column + kFieldSep + number + kFieldSep + folder + kFieldSep + title + kFieldSep + languages + kFieldSep
           + date;
}

// For "x<!--tit//-->Hi<!--tit//-->y" and the tit marker this gives "Hi". With only one marker it
// is everything after it, and with none a null array.
QByteArray markerValue(const QByteArray &page, const QByteArray &marker)
{
    const int first = page.indexOf(marker);
    if (first < 0)
        return QByteArray();
    const int start = first + marker.size();
    const int second = page.indexOf(marker, start);
    return second < 0 ? page.mid(start) : page.mid(start, second - start);
}

QString readOnlineLine(const QString &folder)
{
    QFile f(folder + QStringLiteral("/id.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Only the first 4096 bytes are looked at, so a longer first line is cut there. Spaces are
    // kept, and an unreadable file gives a null string.
    const QByteArray bytes = f.read(4096);
    int end = 0;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
        ++end;
    return QString::fromUtf8(bytes.left(end));
}

namespace {

// Absent markers give an empty string, so a page lacking both r markers yields the column " -- ".
QString markerText(const QByteArray &page, const char *marker)
{
    return QString::fromUtf8(markerValue(page, QByteArray(marker))).trimmed();
}

} // namespace

ScanResult scanArticles(const QString &root, const QStringList &weblangs, const QString &sellang)
{
    ScanResult result;
    // An empty root yields an empty result and runs no recovery at all.
    if (root.isEmpty())
        return result;
    // Recovery runs before the listing so that restored folders are read as ordinary article
    // folders below.
    result.notice = ModulF::restoreSetAsideArticles(root);
    // what saves and downloads stopped halfway is finished (or removed) before the folders are read
    const QString unfinished = ModulF::finishInterruptedWork(root);
    if (!unfinished.isEmpty())
        result.notice += (result.notice.isEmpty() ? QString() : QStringLiteral("\n")) + unfinished;
    // Only codes accepted by isSafeLanguageCode go into file names below; the others are ignored
    // for this scan.
    QStringList codes;
    for (const QString &c : weblangs)
        if (ArticleFolder::isSafeLanguageCode(c))
            codes.append(c);
    const QDir dir(root);
    // Files and hidden entries are listed too: files are skipped in the loop, and hidden folders
    // are needed for their set-aside notices.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::IgnoreCase);
    result.rows.reserve(entries.size());
    result.entries.reserve(entries.size());
    QStringList setAside;
    // Walking the name-sorted list backwards gives rows with the last name first.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const QFileInfo &fi = entries.at(i);
        if (!fi.isDir())
            continue;
        // hidden folders (work folders, folders set aside, the user's) are left as they are; those a
        // recovery set aside are named at every listing, until the user renames, moves or deletes them
        if (fi.fileName().startsWith(u'.')) {
            // prepend during the backward walk leaves setAside in ascending name order.
            if (const QString aside = ModulF::placement::setAsideNotice(fi); !aside.isEmpty())
                setAside.prepend(aside);
            continue;
        }
        const QString folder = fi.absoluteFilePath();
        QStringList langs;
        for (const QString &code : codes) {
            const QString old = folder + QStringLiteral("/preview_") + code + QStringLiteral(".html");
            const QString page = folder + QLatin1Char('/') + ArticleFolder::pageFileName(code);
            // When both names exist, the old file stays and the new page still counts for the
            // language.
            if (QFileInfo::exists(old))
                QFile::rename(old, page); // never replaces an existing page
            if (QFileInfo::exists(page))
                langs.append(code);
        }
        ArticleRow row;
        ColumnEntry entry;
        const QString selPage = ArticleFolder::pagePath(folder, sellang);
        // With no page path or an unreadable page, column, title and date stay empty. For r1
        // "Sport" and r2 "Tennis", the column is "Sport -- Tennis".
        if (!selPage.isEmpty()) {
            QFile f(selPage);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray page = f.readAll();
                row.column = markerText(page, "<!--r1//-->") + QStringLiteral(" -- ") + markerText(page, "<!--r2//-->");
                entry.title = markerText(page, "<!--tit//-->");
                const QString date = markerText(page, "<!--da//-->");
                row.date = date.isEmpty() ? date : ModulF::prevedSQLaSK(date, false);
            }
        }
        const QString number = readOnlineLine(folder);
        // The line is kept as read, e.g. "042", but only when its leading number is at least 1.
        // Otherwise field 1 stays empty.
        if (ModulF::leadingNumber(number) >= 1)
            row.number = number;
        row.folder = folder;
        row.name = fi.fileName();
        row.languages = langs.join(QStringLiteral(", "));
        // The entry repeats the row's record fields; only the entry keeps the title.
        entry.column = row.column;
        entry.number = row.number;
        entry.folder = row.folder;
        entry.languages = row.languages;
        entry.date = row.date;
        result.rows.append(row);
        result.entries.append(entry);
    }
    // (a folder set aside by this very listing was named by it already)
    QStringList said = result.notice.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &aside : std::as_const(setAside))
        if (!said.contains(aside))
            said << aside;
    result.notice = said.join(u'\n');
    return result;
}

// ---- thumbnails ----

QString thumbnailSource(const QString &folder)
{
    // upic.jpg wins over PIC1.jpg, and only regular files count.
    const QString upic = folder + QStringLiteral("/PIC/upic.jpg");
    if (QFileInfo(upic).isFile())
        return upic;
    const QString pic1 = folder + QStringLiteral("/PIC/PIC1.jpg");
    if (QFileInfo(pic1).isFile())
        return pic1;
    return QString();
}

static QImage blankThumbnail()
{
    QImage img(kThumbWidth, kThumbHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(254, 254, 254));
    return img;
}

// Built once and then handed out as a copy. The mutex serializes the first build between threads.
QImage placeholderThumbnail()
{
    static QImage cached;
    static QMutex lock;
    QMutexLocker locker(&lock);
    if (cached.isNull()) {
        QImage img = blankThumbnail();
        QPainter p(&img);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect(60, 7, 32, 32), Pictures::biglist());
        p.end();
        cached = img;
    }
    return cached;
}

QImage thumbnailFromJpeg(const QString &path)
{
    if (path.isEmpty())
        return QImage();
    // The format is forced to JPEG, so a file with other content fails to read and yields a null
    // image.
    QImageReader reader(path, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return QImage();
    // The width becomes 105 and the height keeps the ratio: 800 x 600 gives round(78.75) = 79.
    // Drawn at x = 30 on the 105 x 50 canvas, the picture shows its top 50 rows and its left 75
    // columns.
    const int h = int(std::lround(size.height() * (double(kThumbWidth) / size.width())));
    // A very wide picture, e.g. 10000 x 20, rounds to height 0 and yields a null image.
    if (h <= 0)
        return QImage();
    // Only the top rows show; decode at the shown size.
    reader.setScaledSize(QSize(kThumbWidth, h));
    const QImage pic = reader.read();
    if (pic.isNull())
        return QImage();
    QImage img = blankThumbnail();
    QPainter p(&img);
    p.drawImage(QPoint(30, 0), pic);
    p.end();
    return img;
}

namespace {

// Size and modification time are stored with the image so that cached() can tell a changed file
// from the one decoded.
struct CacheEntry {
    qint64 size = 0;
    QDateTime modified;
    QImage image;
};

// These statics are shared by every ThumbnailLoader, so each loader sees the same cache and the
// same pool.
QMutex &cacheLock()
{
    static QMutex m;
    return m;
}

QHash<QString, CacheEntry> &cache()
{
    static QHash<QString, CacheEntry> c;
    return c;
}

QThreadPool &pool()
{
    static QThreadPool p;
    return p;
}

} // namespace

// A hit needs the same path, size and modification time. The stored image may be null, which
// reports an undecodable file without decoding it again.
bool ThumbnailLoader::cached(const QString &source, QImage *image)
{
    const QFileInfo fi(source);
    QMutexLocker locker(&cacheLock());
    const auto it = cache().constFind(source);
    if (it == cache().cend() || it->size != fi.size() || it->modified != fi.lastModified())
        return false;
    *image = it->image;
    return true;
}

void ThumbnailLoader::clearCache()
{
    QMutexLocker locker(&cacheLock());
    cache().clear();
}

ThumbnailLoader::ThumbnailLoader(QObject *parent)
    : QObject(parent)
{ }

ThumbnailLoader::~ThumbnailLoader()
{
    // No job may post to this object once it is gone.
    pool().clear();
    pool().waitForDone();
}

void ThumbnailLoader::request(int generation, const QList<QPair<int, QString>> &jobs)
{
    // The new generation is set first, so deliveries already queued from earlier requests are
    // discarded in deliver.
    m_generation = generation;
    pool().clear();
    // Each job delivers exactly once, even with a null image, so counting down from the job count
    // ends in one allDone.
    m_pending = int(jobs.size());
    if (jobs.isEmpty()) {
        emit allDone(generation);
        return;
    }
    // Jobs in batches so that the pool's queue stays short.
    constexpr int batch = 64;
    // For 150 jobs this starts three tasks of 64, 64 and 22 jobs.
    for (qsizetype start = 0; start < jobs.size(); start += batch) {
        const QList<QPair<int, QString>> part = jobs.mid(start, batch);
        pool().start([this, generation, part] {
            for (const auto &[row, source] : part) {
                const QFileInfo fi(source);
                QImage img = thumbnailFromJpeg(source);
                {
                    QMutexLocker locker(&cacheLock());
                    // Null results are cached as well, so a broken file is not decoded again until
                    // its size or time changes.
                    cache().insert(source, CacheEntry{fi.size(), fi.lastModified(), img});
                }
                // The queued call runs deliver on the loader's own thread, so m_pending and the
                // signals are only touched there.
                QMetaObject::invokeMethod(
                    this, [this, generation, row = row, img] { deliver(generation, row, img); }, Qt::QueuedConnection);
            }
        });
    }
}

void ThumbnailLoader::deliver(int generation, int row, const QImage &image)
{
    // A stale result is dropped without touching m_pending, which belongs to the current
    // generation.
    if (generation != m_generation)
        return;
    // Null images are not emitted but still count toward allDone.
    if (!image.isNull())
        emit ready(generation, row, image);
    if (--m_pending == 0)
        emit allDone(generation);
}

} // namespace ArticlesList
