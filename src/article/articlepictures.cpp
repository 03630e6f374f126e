/*
 * Writes an article's pictures into a PIC folder: the intro picture as upic, each row as PIC<n>,
 * and the big picture found beside a row's source as PIC<n>_big. A picture with an alpha channel
 * is written as PNG and any other as JPEG, and after each write the other format of the same name
 * is deleted. A picture this article already wrote at the right size is copied byte for byte
 * instead of being encoded again. Rows run on a small thread pool while the calling thread reports
 * progress. iRememberPics fills remPics/remPicsPaths before a save, and ulozfotky uses them and
 * then empties them.
 */
#include "modulf_article.h"

#include "app.h"
#include "articlefolder.h"
#include "articlesource.h"
#include "pictures.h"
#include "storageio.h"
#include "texts.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <cmath>
#include <functional>
#include <vector>

namespace ModulF {

// Decoded pictures that match remPicsPaths index by index. iRememberPics fills both lists and
// ulozfotky clears both on every return, so they serve a single save.
QList<QImage> remPics;
QStringList remPicsPaths;

namespace {

// The texts table is not made for threads: the row workers look their
// messages up one at a time.
QString text(const char *key, const char *englishDefault)
{
    // One static mutex shared by every call, so the lookups run one at a time whichever worker
    // makes them.
    static QMutex lock;
    QMutexLocker locked(&lock);
    return Texts::get(key, englishDefault);
}

// Rounds to the nearest pixel and never returns less than 1. Example: a 1000x1 picture scaled to
// 400 wide gives a height of 0.4, which rounds to 0 and is raised to 1.
int roundSide(double value)
{
    return std::max(1, int(std::lround(value)));
}

// Letter case is ignored, so a name ending in ".PNG" also counts.
bool isPng(const QString &path)
{
    return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

// Reads a picture with its orientation applied, decoded straight at the
// size that target() gives for its oriented size (the JPEG decoder then
// scales while decoding).
QImage readSized(const QString &path, const std::function<QSize(QSize)> &target, QString *error)
{
    Pictures::allowLargePictureFiles();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // reader.size() is the stored, unrotated size. With a 90° turn, target is given the transposed
    // size, and setScaledSize is given the target's answer transposed back. Example: stored
    // 3000x4000 with a turn is oriented 4000x3000; inlineSize at 400 gives 400x300, so the decoder
    // is asked for 300x400.
    QSize raw = reader.size();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize wanted;
    if (raw.isValid() && target) {
        const QSize oriented = turned ? raw.transposed() : raw;
        wanted = target(oriented);
        // The JPEG decoder scales while decoding; other formats are scaled
        // below, after their transparency has been made explicit.
        if (wanted != oriented && reader.format() == "jpeg")
            reader.setScaledSize(turned ? wanted.transposed() : wanted);
    }
    QImage image = reader.read();
    // Every picture leaves this function as ARGB32 or RGB32. sameAsFile and the painters rely on
    // that fixed pair of formats.
    if (!image.isNull()) {
        if (image.hasAlphaChannel())
            image = image.convertToFormat(QImage::Format_ARGB32);
        else if (image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_RGB32);
    }
    if (image.isNull()) {
        if (error)
            *error = text("ModulF.pictureUnreadable", "The picture could not be read:") + QLatin1Char(' ')
                     + QDir::toNativeSeparators(path) + QStringLiteral(" (") + reader.errorString() + QLatin1Char(')');
        return image;
    }
    // A JPEG that the decoder already scaled is left as it is. Any other format is scaled here: to
    // the size planned before decoding, or, when the size could not be known beforehand, to what
    // target gives for the decoded size.
    if (target) {
        const QSize finalSize = target(image.size());
        if (wanted.isValid() && image.size() != wanted)
            image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        else if (!wanted.isValid() && finalSize != image.size())
            image = image.scaled(finalSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// Writes image as PNG (with its alpha) or as JPEG (quality 100, 72 dpi,
// alpha flattened on white), replacing path atomically.
bool writePicture(QImage image, const QString &path, bool png, const QString &source, QString *error)
{
    // 2835 dots per metre is about 72 dpi. Clearing every text key keeps the source's metadata out
    // of the written file.
    image.setDotsPerMeterX(2835); // 72 dpi
    image.setDotsPerMeterY(2835);
    for (const QString &key : image.textKeys())
        image.setText(key, QString());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The picture is encoded into memory first, so the file at path is only replaced once encoding
    // has succeeded.
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, png ? "png" : "jpeg");
    if (png) {
        if (image.hasAlphaChannel() && image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
    } else {
        // JPEG has no alpha, so transparent parts are painted onto white instead of coming out in
        // an arbitrary colour.
        if (image.hasAlphaChannel()) {
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.setDotsPerMeterX(2835);
            flat.setDotsPerMeterY(2835);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, image);
            painter.end();
            image = flat;
        }
        writer.setQuality(100);
    }
    QString reason;
    // When the encoder fails, nothing is saved and the encoder's own message becomes the reason.
    const bool ok =
        writer.write(image) ? StorageIo::saveBytes(path, bytes, &reason) : (reason = writer.errorString(), false);
    if (!ok && error)
        *error = text("ModulF.pictureNotSaved", "Error: picture not saved - ") + QDir::toNativeSeparators(source)
                 + QStringLiteral(" (") + reason + QLatin1Char(')');
    return ok;
}

// Copies a file byte for byte, replacing target.
bool copyBytes(const QString &from, const QString &to, QString *error)
{
    QFile in(from);
    QSaveFile out(to);
    // The file is read in chunks of 1 MiB. An empty chunk before the end counts as a read failure.
    // Without a successful commit, QSaveFile discards its output and the target stays as it was.
    bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    ok = ok && out.commit();
    if (!ok && error)
        *error = text("ModulF.pictureNotSaved", "Error: picture not saved - ") + QDir::toNativeSeparators(from)
                 + QStringLiteral(" (") + (in.error() != QFile::NoError ? in.errorString() : out.errorString())
                 + QLatin1Char(')');
    return ok;
}

// Whether source is a picture this article wrote itself (its PIC folder,
// its own name form) that already has the size it would be written at, so
// it may be copied unchanged.
bool copyable(const QString &source, const QString &articleFolder, const QRegularExpression &name,
              const std::function<QSize(QSize)> &target)
{
    // Without an article folder there is nothing of its own to copy.
    if (articleFolder.isEmpty())
        return false;
    const QFileInfo info(source);
    if (!name.match(info.fileName()).hasMatch())
        return false;
    // Canonical paths are compared so that links and relative forms resolve to the same folder.
    // picDir is empty when PIC does not exist, which rejects the copy.
    const QString picDir = QFileInfo(QDir(articleFolder).filePath(QStringLiteral("PIC"))).canonicalFilePath();
    if (picDir.isEmpty() || info.absoluteDir().canonicalPath() != picDir)
        return false;
    QImageReader reader(source);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A picture that needs a turn must be encoded again, because a byte copy would keep it
    // unturned.
    if (!size.isValid() || reader.transformation() != QImageIOHandler::TransformationNone)
        return false;
    // The copy is allowed only when the target leaves the size unchanged.
    return target(size) == size;
}

// Whether file is a picture that shows exactly picture as it stands: an
// intro picture opened from the article and not changed since. Encoding it
// again would lose a little of it on every save.
bool sameAsFile(const QImage &picture, const QString &file)
{
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return false;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // The sizes are compared before anything is decoded, so the full decode and the pixel
    // comparison only happen for a likely match.
    if (reader.size() != picture.size() || reader.transformation() != QImageIOHandler::TransformationNone)
        return false;
    const QImage decoded = readPicture(file);
    return !decoded.isNull() && decoded.hasAlphaChannel() == picture.hasAlphaChannel()
           && decoded.convertToFormat(picture.format()) == picture;
}

// Deletes the other format of the same name (X.png after X.jpg, and the reverse), so a name is
// never present in both formats. This assumes a 4-character extension.
void removeTwin(const QString &written)
{
    const QString twin = isPng(written) ? written.left(written.size() - 4) + QStringLiteral(".jpg")
                                        : written.left(written.size() - 4) + QStringLiteral(".png");
    if (QFileInfo(twin).isFile())
        QFile::remove(twin);
}

// The work of one row. Each worker writes only to its own job. An empty error means the row was
// written.
struct RowJob {
    int number = 0;
    QString source;
    QImage remembered;
    QString error;
};

} // namespace

QImage readPicture(const QString &path, QString *error)
{
    return readSized(path, nullptr, error);
}

// The picture shrinks only when it is more than one pixel wider than picWidth, and a picWidth of 0
// or less means no limit. Example: 1200x900 at 400 becomes 400x300, while 401 wide stays as it is.
QSize inlineSize(QSize s, int picWidth)
{
    if (s.width() > picWidth + 1 && picWidth > 0)
        return QSize(picWidth, roundSide(s.height() * (double(picWidth) / s.width())));
    return s;
}

// A picture up to 801 wide is kept however tall it is. A wider one has its longer side set to 800:
// 1600x1200 becomes 800x600, and 1000x2000 uses f = 0.4 and becomes 400x800.
QSize bigSize(QSize s)
{
    if (s.width() <= 801)
        return s;
    const double f = s.height() > s.width() ? 800.0 / s.height() : 800.0 / s.width();
    return QSize(roundSide(s.width() * f), roundSide(s.height() * f));
}

bool iRememberPics(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QDir pic(QDir(folder).filePath(QStringLiteral("PIC")));
    // The number of entries in PIC, upic and _big files included, bounds the row numbers tried. A
    // gap in the numbering therefore does not end the search.
    const qsizetype count =
        pic.exists() ? pic.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size() : 0;
    if (count == 0)
        return false;
    remPics.clear();
    remPicsPaths.clear();
    for (qsizetype i = 1; i <= count; ++i) {
        for (const char *ext : {".jpg", ".png"}) {
            const QString path = pic.absoluteFilePath(QStringLiteral("PIC") + QString::number(i) + QLatin1String(ext));
            if (QFileInfo(path).isFile()) {
                remPicsPaths << path;
                remPics << readPicture(path);
            }
        }
    }
    // Returns true whenever PIC holds any entry, even if no PIC<n> file was found.
    return true;
}

bool ulozfotky(ArticleSource &w, const QString &picFolder, QString *error)
{
    const ArticleRecord &r = w.record();
    // Its destructor clears the remembered pictures on every return path, including the early
    // failures.
    struct Clear {
        ~Clear()
        {
            remPics.clear();
            remPicsPaths.clear();
        }
    } clearRemembered;
    if (picFolder.isEmpty() || !QFileInfo(picFolder).isDir()) {
        if (error)
            *error = text("ModulF.noPictureFolder", "The pictures folder does not exist:") + QLatin1Char(' ')
                     + QDir::toNativeSeparators(picFolder);
        return false;
    }
    const QDir dir(picFolder);
    // Rows are written in parallel and by number: a row's file must never be
    // one that another row is still to read.
    const QString canonicalDir = dir.canonicalPath();
    // A remembered source is exempt because its picture is already in memory, so overwriting its
    // file cannot harm the row that uses it.
    for (const QString &source : w.pictureSources())
        if (!remPicsPaths.contains(source) && QFileInfo(source).absoluteDir().canonicalPath() == canonicalDir) {
            if (error)
                *error = text("ModulF.picturesIntoOwnFolder",
                              "Pictures cannot be written into the folder they are read from:")
                         + QLatin1Char(' ') + QDir::toNativeSeparators(picFolder);
            return false;
        }

    if (!r.upic.isNull()) {
        const bool png = r.upic.hasAlphaChannel();
        const QString name = png ? QStringLiteral("upic.png") : QStringLiteral("upic.jpg");
        const QString path = dir.filePath(name);
        const QString kept =
            r.clanokpath.isEmpty() ? QString() : QDir(r.clanokpath).filePath(QStringLiteral("PIC/") + name);
        // An intro picture unchanged since it was opened is copied, or left alone when it is
        // already the target file, so it does not lose quality again.
        if (sameAsFile(r.upic, kept)) {
            const bool itself = QFileInfo(kept).canonicalFilePath() == QFileInfo(path).canonicalFilePath();
            if (!itself && !copyBytes(kept, path, error))
                return false;
        } else if (!writePicture(r.upic, path, png, path, error)) {
            return false;
        }
        removeTwin(path);
    }

    // 400 is the width used when no App instance exists.
    const int picWidth = App::exists() ? App::instance().xs_picwidth : 400;
    const QStringList sources = w.pictureSources();
    std::vector<RowJob> jobs(sources.size());
    for (qsizetype i = 0; i < sources.size(); ++i) {
        jobs[i].number = int(i + 1);
        jobs[i].source = sources.at(i);
        const qsizetype k = remPicsPaths.indexOf(sources.at(i));
        if (k >= 0 && k < remPics.size())
            jobs[i].remembered = remPics.at(k);
    }

    // Row numbers run from 1 to 999999999, with no leading zero.
    static const QRegularExpression inlineName(QStringLiteral("^PIC[1-9][0-9]{0,8}\\.(jpg|png)$"));
    static const QRegularExpression bigName(QStringLiteral("^PIC[1-9][0-9]{0,8}_big\\.(jpg|png)$"));
    const QString article = r.clanokpath;
    auto inlineTarget = [picWidth](QSize s) { return inlineSize(s, picWidth); };
    auto bigTarget = [](QSize s) { return bigSize(s); };

    // A picture with a mask (an alpha channel) is written as PNG, every other
    // one as JPEG, whatever the source's format: a transparent GIF or BMP
    // must not lose its transparency to a JPEG background. Only a picture this
    // article wrote itself at the right size is copied, in its own format.
    const auto named = [&dir](const QString &n, const QString &suffix, bool png) {
        return dir.filePath(QStringLiteral("PIC") + n + suffix
                            + (png ? QStringLiteral(".png") : QStringLiteral(".jpg")));
    };
    auto work = [&](RowJob &job) {
        const QString n = QString::number(job.number);
        const QString &source = job.source;
        // A remembered row needs no readable source file.
        if (job.remembered.isNull() && (source.isEmpty() || !QFileInfo(source).isFile())) {
            job.error = text("ModulF.pictureMissing", "The picture of row %1 is missing:").arg(job.number)
                        + QLatin1Char(' ') + QDir::toNativeSeparators(source);
            return;
        }
        QString out;
        // When the source already is this row's own file, in either format, it stays and nothing
        // is written.
        for (const bool png : {true, false}) {
            const QFileInfo own(named(n, QString(), png));
            if (own.exists() && QFileInfo(source).canonicalFilePath() == own.canonicalFilePath())
                out = own.filePath(); // the row's own file: it stays as it is
        }
        if (out.isEmpty()) {
            // A remembered picture is always encoded again from memory. Only a file read from disk
            // can be copied unchanged.
            if (job.remembered.isNull() && copyable(source, article, inlineName, inlineTarget)) {
                out = named(n, QString(), isPng(source));
                if (!copyBytes(source, out, &job.error))
                    return;
            } else {
                QImage picture = job.remembered.isNull()
                                     ? readSized(source, inlineTarget, &job.error)
                                     : job.remembered.scaled(inlineTarget(job.remembered.size()), Qt::IgnoreAspectRatio,
                                                             Qt::SmoothTransformation);
                if (picture.isNull())
                    return;
                const bool png = picture.hasAlphaChannel();
                out = named(n, QString(), png);
                if (!writePicture(picture, out, png, source, &job.error))
                    return;
            }
        }
        removeTwin(out);

        // A row without a big picture beside its source gets only the inline file.
        const QString big = ArticleFolder::bigPictureOf(source);
        if (source.isEmpty() || !QFileInfo(big).isFile())
            return;
        for (const bool png : {true, false}) {
            const QFileInfo own(named(n, QStringLiteral("_big"), png));
            if (own.exists() && QFileInfo(big).canonicalFilePath() == own.canonicalFilePath())
                return;
        }
        QString bigOut;
        if (copyable(big, article, bigName, bigTarget)) {
            bigOut = named(n, QStringLiteral("_big"), isPng(big));
            if (!copyBytes(big, bigOut, &job.error))
                return;
        } else {
            const QImage picture = readSized(big, bigTarget, &job.error);
            if (picture.isNull())
                return;
            const bool png = picture.hasAlphaChannel();
            bigOut = named(n, QStringLiteral("_big"), png);
            if (!writePicture(picture, bigOut, png, big, &job.error))
                return;
        }
        removeTwin(bigOut);
    };

    // Rows are independent: decode and encode them on a few workers, one
    // decoded picture each, and repaint the progress between rows here.
    QThreadPool pool;
    // Between 1 and 4 workers are used.
    pool.setMaxThreadCount(std::max(1, std::min(QThread::idealThreadCount(), 4)));
    // Counts finished rows. The loop takes one count per job, so progress advances on this thread
    // in the order the rows finish, and the workers never touch w.
    QSemaphore finished;
    for (RowJob &job : jobs)
        pool.start([&work, &job, &finished] {
            work(job);
            finished.release();
        });
    for (qsizetype i = 0; i < qsizetype(jobs.size()); ++i) {
        finished.acquire();
        w.storageProgress(int(i + 1), int(jobs.size()));
    }
    // Every worker refers to locals of this function, so all of them must have finished before it
    // returns.
    pool.waitForDone();
    // The first failing row in row order is reported. Files of other rows may already have been
    // written.
    for (const RowJob &job : jobs)
        if (!job.error.isEmpty()) {
            if (error)
                *error = job.error;
            return false;
        }
    return true;
}

bool makeupic(const QString &file, QImage *upic, QImage *well)
{
    if (file.isEmpty())
        return false;
    const QImage decoded = readPicture(file);
    if (decoded.isNull())
        return false;
    const int w = decoded.width();
    const int h = decoded.height();
    // The intro picture is limited to 135 wide and keeps its proportions. The well picture fits
    // its longer side to 68. Example: 300x200 gives an intro picture of 135x90 and a well picture
    // of 68x45.
    if (upic)
        *upic = w > 135
                    ? decoded.scaled(135, roundSide(h * (135.0 / w)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    : decoded;
    if (well) {
        const QSize size = h < w ? QSize(68, roundSide(h * (68.0 / w))) : QSize(roundSide(w * (68.0 / h)), 68);
        *well = decoded.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    return true;
}

namespace {

QImage thumbnailOf(const QString &path, QString *error)
{
    struct Entry {
        qint64 size;
        QDateTime modified;
        QImage thumb;
    };
    // Keyed by path. An entry counts only while the file's size and modification time are
    // unchanged. A failed read is never stored.
    static QHash<QString, Entry> cache;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return QImage();
    const auto found = cache.constFind(path);
    if (found != cache.constEnd() && found->size == info.size() && found->modified == info.lastModified())
        return found->thumb;

    int top = 0;
    // Fits the picture into 50x50 and records in top the offset that centres a wide picture
    // vertically. Example: 400x200 becomes 50x25 with top 12.
    auto fit = [&top](QSize s) {
        QSize drawn;
        if (s.height() < s.width()) {
            drawn = QSize(50, roundSide(s.height() * (50.0 / s.width())));
            top = (50 - drawn.height()) / 2;
        } else {
            drawn = QSize(roundSide(s.width() * (50.0 / s.height())), 50);
            top = 0;
        }
        return drawn;
    };
    const QImage picture = readSized(path, fit, error);
    if (picture.isNull())
        return QImage();
    // readSized calls fit with sizes planned before decoding, so fit is called again here on the
    // final size to set top for the picture actually drawn.
    fit(picture.size());
    // An 80x50 near-white card, with the picture drawn at x 30 so that it fills the right-hand 50
    // pixels.
    QImage thumb(80, 50, QImage::Format_RGB32);
    thumb.fill(QColor(254, 254, 254));
    QPainter painter(&thumb);
    painter.drawImage(30, top, picture);
    painter.end();
    cache.insert(path, Entry{info.size(), info.lastModified(), thumb});
    return thumb;
}

} // namespace

QImage thumbnail(const QString &path)
{
    return thumbnailOf(path, nullptr);
}

bool pictureUsable(const QString &path, QString *error)
{
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = text("ModulF.pictureUnreadable", "The picture could not be read:") + QLatin1Char(' ')
                     + QDir::toNativeSeparators(path);
        return false;
    }
    // Decoding through the thumbnail also fills the cache for the next thumbnail() call on the
    // same file.
    return !thumbnailOf(path, error).isNull();
}

} // namespace ModulF
