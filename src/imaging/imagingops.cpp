/*
 * Editor picture operations: reading a file into a 32-bit picture, quarter turns, resizing by a
 * reduction percent or one typed side, cropping onto white, writing PNG or JPEG, and the naming
 * rules of big pictures and numbered pictures. imgman_transform finds the quarter turns first,
 * computes the new size on the turned dimensions, scales the unturned picture and only then turns
 * it through turn32. opaque lays transparency over white, so turned, resized and cropped results
 * are RGB32. When a step fails, the input picture comes back and the outcome is reset.
 */
#include "imagingops.h"

#include "pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace ModulF {

namespace {

// A new picture; a large one gets memory the kernel may back with huge
// pages, which makes first touching its pixels several times cheaper.
QImage newPicture(QSize size, QImage::Format format)
{
    // Row length rounded up to whole 32-bit words, in bytes: width 1001 at 32 bits gives (32032 +
    // 31) / 32 = 1001 words, 4004 bytes.
    const qsizetype bpl = ((qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
    const qsizetype bytes = bpl * size.height();
    constexpr qsizetype kHuge = 2 * 1024 * 1024;
    // Below four huge pages (8 MiB) the plain allocation is used: 1500x1500 RGB32 is 9,000,000
    // bytes and takes the aligned path.
    if (bytes < 4 * kHuge || size.isEmpty())
        return QImage(size, format);
    // aligned_alloc needs a size that is a multiple of the alignment: 9,000,000 rounds up to five
    // pages, 10,485,760 bytes.
    const qsizetype alloc = (bytes + kHuge - 1) / kHuge * kHuge;
    void *p = std::aligned_alloc(kHuge, size_t(alloc));
    // A null picture on allocation failure; every caller checks isNull.
    if (!p)
        return QImage();
#ifdef __linux__
    madvise(p, size_t(alloc), MADV_HUGEPAGE);
#endif
    // The picture uses the buffer in place and calls std::free on it once its last copy is
    // released.
    return QImage(
        static_cast<uchar *>(p), size.width(), size.height(), bpl, format, [](void *d) { std::free(d); }, p);
}

// Quarter turns (1 clockwise, 2 half, 3 counter-clockwise) of a 32-bit
// picture, tile by tile so that both pictures stay in the cache.
QImage turn32(const QImage &src, int turns)
{
    // Reads and writes four bytes per pixel, so callers pass the output of opaque.
    const int W = src.width();
    const int H = src.height();
    QImage dst = newPicture(turns == 2 ? src.size() : src.size().transposed(), src.format());
    if (dst.isNull())
        return dst;
    // A 64x64 tile of 4-byte pixels is 16 KiB in each picture.
    constexpr int T = 64;
    // Strides in pixels, not bytes, to index the quint32 pointers.
    const qsizetype sbpl = src.bytesPerLine() / 4;
    const qsizetype dbpl = dst.bytesPerLine() / 4;
    const quint32 *s0 = reinterpret_cast<const quint32 *>(src.constBits());
    quint32 *d0 = reinterpret_cast<quint32 *>(dst.bits());
    for (int ty = 0; ty < H; ty += T) {
        const int ye = std::min(H, ty + T);
        for (int tx = 0; tx < W; tx += T) {
            const int xe = std::min(W, tx + T);
            for (int y = ty; y < ye; ++y) {
                const quint32 *s = s0 + y * sbpl;
                if (turns == 1) {
                    // old (x, y) -> new (H-1-y, x)
                    for (int x = tx; x < xe; ++x)
                        d0[x * dbpl + (H - 1 - y)] = s[x];
                } else if (turns == 3) {
                    // old (x, y) -> new (y, W-1-x)
                    for (int x = tx; x < xe; ++x)
                        d0[(W - 1 - x) * dbpl + y] = s[x];
                } else {
                    // Half turn: row y becomes row H-1-y, written right to left.
                    quint32 *d = d0 + (H - 1 - y) * dbpl;
                    for (int x = tx; x < xe; ++x)
                        d[W - 1 - x] = s[x];
                }
            }
        }
    }
    // On a quarter turn the horizontal and vertical resolutions trade places.
    dst.setDotsPerMeterX(turns == 2 ? src.dotsPerMeterX() : src.dotsPerMeterY());
    dst.setDotsPerMeterY(turns == 2 ? src.dotsPerMeterY() : src.dotsPerMeterX());
    return dst;
}

// An opaque 32-bit copy: a transparent picture is laid over white, an opaque
// one only changes its pixel format (no copy when it is RGB32 already).
QImage opaque(const QImage &pic)
{
    if (pic.isNull() || pic.format() == QImage::Format_RGB32)
        return pic;
    if (!pic.hasAlphaChannel())
        return pic.convertToFormat(QImage::Format_RGB32);
    // Filling white before painting is what makes transparent pixels white.
    QImage out(pic.size(), QImage::Format_RGB32);
    if (out.isNull())
        return QImage();
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, pic);
    p.end();
    // The new picture has default resolution, so the source's is copied.
    out.setDotsPerMeterX(pic.dotsPerMeterX());
    out.setDotsPerMeterY(pic.dotsPerMeterY());
    return out;
}

bool canMake(int w, int h)
{
    return w >= 1 && h >= 1 && w <= kImgmanMaxSide && h <= kImgmanMaxSide;
}

// Ceil of a product computed in double precision, clamped into int range.
int ceilSide(double v)
{
    const double c = std::ceil(v);
    // The negated tests also catch NaN, which becomes the maximum and then fails canMake.
    if (!(c < 2147483647.0))
        return 2147483647;
    if (!(c > -2147483647.0))
        return -2147483647;
    return int(c);
}

QImage scaledTo(const QImage &pic, int w, int h)
{
    if (pic.width() == w && pic.height() == h)
        return opaque(pic);
    return opaque(pic.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// Example: 200 passes two tests and gives 2; -100 gives -1, mapped to 3. Anything above 269 gives
// 3, since there is no fourth test.
int imgman_quarterTurns(double rotation)
{
    // Three tests each way, as the repaint makes them: >89, >179, >269 turn
    // clockwise, <-89, <-179, <-269 counter-clockwise.
    int turns = 0;
    if (rotation > 89)
        ++turns;
    if (rotation > 179)
        ++turns;
    if (rotation > 269)
        ++turns;
    if (rotation < -89)
        --turns;
    if (rotation < -179)
        --turns;
    if (rotation < -269)
        --turns;
    return ((turns % 4) + 4) % 4;
}

QImage imgman_rotate(const QImage &pic, bool clockwise)
{
    if (pic.isNull())
        return pic;
    const QImage src = opaque(pic);
    if (src.isNull())
        return pic;
    const QImage out = turn32(src, clockwise ? 1 : 3);
    return out.isNull() ? pic : out;
}

// percent is a reduction: for 1000x600, 25 gives 0.75 and 750x450. With no sides, 0 keeps the size
// and over 100 gives negative sides that canMake rejects. Width 500 alone gives height 300 and
// percent 50. Both sides typed, a percent of 1 or more with a side, or a negative percent without
// one leave the default outcome, with made false.
ResizeOutcome imgman_resizeSize(QSize pic, int percent, int width, int height)
{
    ResizeOutcome o;
    const double W = pic.width();
    const double H = pic.height();
    if (W < 1 || H < 1)
        return o;
    if (percent >= 0 && width < 1 && height < 1) {
        const double f = (100.0 - percent) / 100.0;
        o.width = ceilSide(f * W);
        o.height = ceilSide(f * H);
        o.percent = percent;
        o.made = canMake(o.width, o.height);
        return o;
    }
    if (percent < 1 && (width > 0 || height > 0)) {
        if (width > 0 && height > 0)
            return o;
        o.typed = true;
        if (width <= 0) {
            o.height = height;
            o.width = ceilSide((height / H) * W);
            o.percent = ceilSide((height / H) * 100.0);
        } else {
            o.width = width;
            o.height = ceilSide((width / W) * H);
            o.percent = ceilSide((width / W) * 100.0);
        }
        o.made = canMake(o.width, o.height);
        if (!o.made)
            o.typed = false;
    }
    return o;
}

QImage imgman_resize(const QImage &pic, int percent, int width, int height, ResizeOutcome *outcome)
{
    const ResizeOutcome o = imgman_resizeSize(pic.size(), percent, width, height);
    if (outcome)
        *outcome = o;
    if (!o.made)
        return pic;
    QImage out = scaledTo(pic, o.width, o.height);
    // A failed scale resets the outcome so the caller does not see a resize that never happened.
    if (out.isNull()) {
        if (outcome)
            *outcome = ResizeOutcome();
        return pic;
    }
    return out;
}

QImage imgman_transform(const QImage &pic, double rotation, int percent, int width, int height, ResizeOutcome *outcome)
{
    if (outcome)
        *outcome = ResizeOutcome();
    if (pic.isNull())
        return pic;
    const int turns = imgman_quarterTurns(rotation);
    const bool swap = turns % 2 == 1;
    const QSize turned = swap ? pic.size().transposed() : pic.size();

    // The repaint's order: the reduction when 0 < percent < 100 and not both
    // typed sides are set; then the typed side while percent < 1.
    ResizeOutcome o;
    // Unlike imgman_resizeSize, percent 0 without typed sides resizes nothing here. Example:
    // 1000x600 turned once is 600x1000; percent 50 gives 300x500, so the picture is scaled to
    // 500x300 and turns into 300x500.
    if (percent > 0 && percent < 100 && (width < 1 || height < 1))
        o = imgman_resizeSize(turned, percent, 0, 0);
    else if (percent < 1 && (width > 0 || height > 0))
        o = imgman_resizeSize(turned, 0, width, height);

    QImage out = pic;
    if (o.made) {
        // Scale the unturned picture to the size that turns into the result.
        const QSize target = swap ? QSize(o.height, o.width) : QSize(o.width, o.height);
        QImage scaled = scaledTo(pic, target.width(), target.height());
        if (scaled.isNull())
            o = ResizeOutcome();
        else
            out = scaled;
    }
    // A failed turn keeps the scaled, unturned picture and the outcome still reports the resize.
    if (turns != 0) {
        QImage t = opaque(out);
        if (!t.isNull())
            t = turn32(t, turns);
        if (!t.isNull())
            out = t;
    }
    if (outcome)
        *outcome = o;
    return out;
}

QImage imgman_crop(const QImage &pic, const QRect &rect)
{
    // The rect's size must pass canMake; the rect need not lie inside the picture.
    if (pic.isNull() || !canMake(rect.width(), rect.height()))
        return QImage();
    // Plain copy only for RGB32 with the rect wholly inside; otherwise parts outside the picture
    // stay white.
    if (!pic.hasAlphaChannel() && pic.format() == QImage::Format_RGB32 && pic.rect().contains(rect))
        return pic.copy(rect);
    QImage out(rect.size(), QImage::Format_RGB32);
    if (out.isNull())
        return QImage();
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(QPoint(-rect.x(), -rect.y()), pic);
    p.end();
    return out;
}

QImage readEditorPicture(const QString &path, QString *error)
{
    Pictures::allowLargePictureFiles();
    QImageReader reader(path);
    // Pixels are kept as stored; no orientation tag is applied.
    reader.setAutoTransform(false);
    QImage img;
    // The reader fills a picture of the right size and format in place.
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    // Only a header within twice the side limit gets the picture prepared here; otherwise the
    // reader allocates on its own.
    if (size.isValid() && format != QImage::Format_Invalid && size.width() <= kImgmanMaxSide * 2
        && size.height() <= kImgmanMaxSide * 2)
        img = newPicture(size, format);
    if (!reader.read(&img) || img.isNull()) {
        if (error)
            *error = reader.errorString();
        return QImage();
    }
    // Only ARGB32 and RGB32 leave here.
    if (img.hasAlphaChannel()) {
        if (img.format() != QImage::Format_ARGB32)
            img = img.convertToFormat(QImage::Format_ARGB32);
    } else if (img.format() != QImage::Format_RGB32) {
        img = img.convertToFormat(QImage::Format_RGB32);
    }
    return img;
}

QString pictureExtension(const QImage &pic)
{
    // The extension follows the same test writePicture uses to pick its format.
    return hasMask(pic) ? QStringLiteral(".png") : QStringLiteral(".jpg");
}

bool writePicture(const QImage &pic, QIODevice *device, QString *error)
{
    if (hasMask(pic)) {
        QImageWriter w(device, "png");
        if (w.write(pic))
            return true;
        if (error)
            *error = w.errorString();
        return false;
    }
    // 72 dots per inch, stored by the JPEG writer as JFIF density unit 1.
    QImage out = pic;
    out.setDotsPerMeterX(2835);
    out.setDotsPerMeterY(2835);
    QImageWriter w(device, "jpeg");
    w.setQuality(100);
    if (w.write(out))
        return true;
    if (error)
        *error = w.errorString();
    return false;
}

// Example: PIC3.png gives PIC3_big.png when that file exists, else PIC3_big.jpg or PIC3_big.png if
// one exists, else PIC3_big.png. A name without a dot gives an empty string; a.b.png gives
// a.b_big.png.
QString bigPicturePath(const QString &path)
{
    const QFileInfo fi(path);
    QStringList parts = fi.fileName().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return QString();
    parts[parts.size() - 2] += QStringLiteral("_big");
    const QString big = fi.dir().filePath(parts.join(QLatin1Char('.')));
    // The inline and the big picture are each saved in the format their own
    // picture needs: PIC3.png may have PIC3_big.jpg.
    if (!QFileInfo(big).isFile())
        for (const char *ext : {"jpg", "png"}) {
            // Only the last part, the extension, changes; the stem keeps its _big.
            parts.last() = QLatin1String(ext);
            const QString other = fi.dir().filePath(parts.join(QLatin1Char('.')));
            if (QFileInfo(other).isFile())
                return other;
        }
    return big;
}

bool isBigPictureName(const QString &fileName)
{
    // The part before the last dot, any letter case, must end in _big.
    const QStringList parts = QFileInfo(fileName).fileName().split(QLatin1Char('.'));
    return parts.size() >= 2 && parts.at(parts.size() - 2).endsWith(QStringLiteral("_big"), Qt::CaseInsensitive);
}

std::optional<int> picNumberOf(const QString &fileName)
{
    // Bare file name only, PIC in capitals, and a number from 1 to 999999999 without leading
    // zeros, so toInt always fits.
    static const QRegularExpression re(QStringLiteral("^PIC([1-9][0-9]{0,8})(_big)?\\.[A-Za-z]+$"));
    const auto m = re.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

} // namespace ModulF
