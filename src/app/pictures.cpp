/*
 * Serves the program's named pictures from a fixed table, reading each on its first request and
 * caching it as a QPixmap. byName finds the name's table index, and load reads the file from
 * folder(), which is the compiled-in :/pictures unless setFolder names another place. load then
 * applies the entry's variant: opaque white made transparent, or a grey-level mask taken from
 * another entry or from the picture itself. A failed read is not cached, so the next request tries
 * again, and loadCount reports how many reads an entry has had since the last clearCache. The
 * macro at the end generates one accessor per table name.
 */
#include "pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <array>
#include <mutex>

// The compiled-in pictures live in a static library: register them
// explicitly so the linker keeps them.
static void initPictureResources()
{
    // The static initializer performs the registration once, on the first call.
    static const bool done = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    Q_UNUSED(done);
}

namespace Pictures {

namespace {

struct Resource {
    const char *name;
    const char *file;
    Variant variant;
    const char *mask; // masked: the mask picture's name
};

constexpr auto Plain = Variant::Plain;
constexpr auto White = Variant::WhiteTransparent;
constexpr auto Masked = Variant::Masked;
constexpr auto Self = Variant::SelfMasked;

// Names are matched exactly, with case. For a Masked entry, the last field names another entry of
// this table, which byName loads when the picture itself is loaded.
constexpr std::array<Resource, 51> kResources{{
    // The start splash is softsplash.svg rendered once: its picture then
    // holds no text to lay out, and start-up does without the font database.
    {"softsplash", "softsplash.png", Plain, nullptr},
    {"macoslupa0", "macos-lupa0.svg", Plain, nullptr},
    {"macoslupa1", "macos-lupa1.svg", Plain, nullptr},
    {"macoslupa2", "macos-lupa2.svg", Plain, nullptr},
    {"macosresizewin", "macos-resizewin.svg", Plain, nullptr},
    {"www", "www.svg", White, nullptr},
    {"farba", "farba.svg", White, nullptr},
    {"biglist", "biglist.svg", Plain, nullptr},
    {"open", "open.svg", White, nullptr},
    {"reset", "reset.svg", White, nullptr},
    {"pref_icon_mask", "pref_icon_mask.svg", Plain, nullptr},
    {"pref_icon_pic", "pref_icon_pic.svg", Plain, nullptr},
    {"refresh_mask", "refresh_mask.svg", Plain, nullptr},
    {"refresh_pic", "refresh_pic.svg", Plain, nullptr},
    {"open_icon_mask", "open_icon_mask.svg", Plain, nullptr},
    {"open_icon_pic", "open_icon_pic.svg", Plain, nullptr},
    {"new_doc_mask", "new_doc_mask.svg", Plain, nullptr},
    {"new_doc_pic", "new_doc_pic.svg", Plain, nullptr},
    {"listok", "listok.svg", Plain, nullptr},
    {"zelenafajka", "zelena fajka.svg", Plain, nullptr},
    {"sipkaup", "sipka-up.svg", White, nullptr},
    {"sipkadown", "sipka-down.svg", White, nullptr},
    {"sipkasparuj", "sipka-sparuj.svg", White, nullptr},
    {"sipkadelete", "sipka-delete.svg", White, nullptr},
    {"pref_z2_umiestnenieclankov_pic", "pref_z2_umiestnenieclankov_pic.svg", Masked, "pref_z2_umiestnenieclankov_mask"},
    {"pref_z2_umiestnenieclankov_mask", "pref_z2_umiestnenieclankov_mask.svg", Plain, nullptr},
    {"pref_z2_menologpwd_pic", "pref_z2_menologpwd_pic.svg", Masked, "pref_z2_menologpwd_mask"},
    {"pref_z2_menologpwd_mask", "pref_z2_menologpwd_mask.svg", Plain, nullptr},
    {"pref_z2_registracia_pic", "pref_z2_registracia_pic.svg", Masked, "pref_z2_registracia_mask"},
    {"pref_z2_registracia_mask", "pref_z2_registracia_mask.svg", Plain, nullptr},
    {"pref_z2_splash_pic", "pref_z2_splash_pic.svg", Masked, "pref_z2_splash_mask"},
    {"pref_z2_splash_mask", "pref_z2_splash_mask.svg", Plain, nullptr},
    {"green_pics_pic", "green_pics_pic.svg", Masked, "green_pics_mask"},
    {"green_pics_mask", "green_pics_mask.svg", Plain, nullptr},
    {"green_zip_pic", "green_zip_pic.svg", Masked, "green_zip_mask"},
    {"green_zip_mask", "green_zip_mask.svg", Plain, nullptr},
    {"p_align_center", "p_align_center.svg", Self, nullptr},
    {"p_align_left", "p_align_left.svg", Self, nullptr},
    {"p_align_default", "p_align_default.svg", Self, nullptr},
    {"p_align_right", "p_align_right.svg", Self, nullptr},
    {"p_align_custom", "p_align_custom.svg", Self, nullptr},
    {"InspectorZoom", "InspectorZoom.svg", Plain, nullptr},
    {"InspectorPreview", "InspectorPreview.svg", Plain, nullptr},
    {"InspectorSelect", "InspectorSelect.svg", Plain, nullptr},
    {"InspectorMove", "InspectorMove.svg", Plain, nullptr},
    {"InspectorCrop", "InspectorCrop.svg", Plain, nullptr},
    {"InspectorRotateL", "InspectorRotateL.svg", Plain, nullptr},
    {"InspectorRotateR", "InspectorRotateR.svg", Plain, nullptr},
    {"refreshicon", "refresh icon.svg", White, nullptr},
    {"InspectorDelete", "InspectorDelete.svg", Plain, nullptr},
    {"InspectorSipka", "InspectorSipka.svg", Plain, nullptr},
}};

// The crop cursor is outside the table and its cache: cropcursor reads the file on every call.
constexpr const char *kCursorFile = "cropcursor.svg";
constexpr QPoint kCursorHotSpot{0, 0};

struct Cache {
    std::array<QPixmap, kResources.size()> pixmaps;
    // Counts file reads per entry, failed reads included.
    std::array<int, kResources.size()> loads{};
    QString folder;
    // Separates an explicitly set folder from the default; setting "" returns to the default.
    bool folderSet = false;
    bool cleanupRegistered = false;
};

void releaseCache();

Cache &cache()
{
    static Cache c;
    // The post routine can only be registered once an application object exists, so each call
    // retries until one does.
    if (!c.cleanupRegistered && QCoreApplication::instance()) {
        // Pixmaps must not outlive the application object.
        qAddPostRoutine(releaseCache);
        c.cleanupRegistered = true;
    }
    return c;
}

void releaseCache()
{
    Cache &c = cache();
    for (QPixmap &p : c.pixmaps)
        p = QPixmap();
    // Clearing the flag lets cache() register the routine again if a new application object
    // exists.
    c.cleanupRegistered = false;
}

int indexOf(const QString &name)
{
    for (size_t i = 0; i < kResources.size(); ++i) {
        // A linear search. An unknown name gives -1, which the public functions turn into a null
        // pixmap, an empty string, Plain or a zero count.
        if (name == QLatin1String(kResources[i].name))
            return int(i);
    }
    return -1;
}

QString filePath(const char *file)
{
    return folder() + QLatin1Char('/') + QString::fromUtf8(file);
}

// Reads a picture file: SVG drawings are rendered at their own size,
// anything else through Qt's image readers.
QImage readImage(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    // SVG is recognized by its suffix, ignoring case. A drawing that is invalid or has an empty
    // default size gives a null image.
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        const QSize size = renderer.defaultSize();
        if (size.isEmpty())
            return {};
        // The drawing is rendered on a transparent background at its default size, so any area it
        // leaves undrawn stays transparent.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        return image;
    }
    // Read in the format its suffix names: Qt would otherwise load every
    // image format plugin to ask each whether it knows the picture.
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage makeWhiteTransparent(QImage image)
{
    // The image is converted to unpremultiplied ARGB32 so that pixels can be compared and written
    // as plain QRgb. Only pure opaque white changes: qRgba(254,255,255,255) stays as it is.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == qRgba(255, 255, 255, 255))
                line[x] = qRgba(255, 255, 255, 0);
        }
    }
    return image;
}

// Lays the grey-level mask over the picture from its top left corner,
// unscaled: black keeps a pixel, white hides it, greys in between. Where
// the mask does not reach, the picture stays as it is.
QImage applyMask(QImage image, QImage mask)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    // A transparent pixel of the mask picture counts as white.
    QImage flat(mask.size(), QImage::Format_ARGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, mask);
    }
    // Only the area where the picture and the mask overlap is masked.
    const int w = std::min(image.width(), flat.width());
    const int h = std::min(image.height(), flat.height());
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const auto *m = reinterpret_cast<const QRgb *>(flat.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Example: a mask grey of 64 gives an opacity of 191, so an opaque pixel gets alpha
            // 255*191/255 = 191. Mask white (255) gives alpha 0, and mask black keeps the pixel's
            // own alpha.
            const int opacity = 255 - qGray(m[x]);
            const int alpha = qAlpha(line[x]) * opacity / 255;
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alpha);
        }
    }
    return image;
}

const QPixmap &load(int index)
{
    // Resources are registered before any read so that ":/pictures" paths resolve from the first
    // load on.
    initPictureResources();
    Cache &c = cache();
    QPixmap &slot = c.pixmaps[size_t(index)];
    if (!slot.isNull())
        return slot;
    const Resource &r = kResources[size_t(index)];
    const QImage image = readImage(filePath(r.file));
    // The count grows before the null check, so failed reads are counted as well.
    ++c.loads[size_t(index)];
    if (image.isNull())
        return slot; // not remembered: the next request reads again
    // The slot is filled before the mask step, so a self-masked picture can
    // serve as its own mask and a masked one fills its mask's slot too.
    slot = QPixmap::fromImage(image);
    switch (r.variant) {
    case Variant::Plain:
        break;
    case Variant::WhiteTransparent:
        // convertFromImage replaces the pixmap's contents in place, so a reference already handed
        // out for this slot shows the new picture.
        slot.convertFromImage(makeWhiteTransparent(image));
        break;
    case Variant::Masked:
    case Variant::SelfMasked: {
        // For a Masked entry, byName loads the mask into its own slot if it is not there yet; if
        // the mask cannot be read, the picture stays unmasked. A SelfMasked picture masks itself,
        // so its dark pixels stay and its light ones fade.
        const QPixmap &mask = r.variant == Variant::SelfMasked ? slot : byName(QString::fromLatin1(r.mask));
        if (!mask.isNull())
            slot.convertFromImage(applyMask(image, mask.toImage()));
        break;
    }
    }
    return slot;
}

const QPixmap &nullPixmap()
{
    // Unknown names get this shared null pixmap, so the reference returned is never left dangling.
    static const QPixmap none;
    return none;
}

} // namespace

QStringList names()
{
    QStringList list;
    for (const Resource &r : kResources)
        list.append(QString::fromLatin1(r.name));
    return list;
}

const QPixmap &byName(const QString &name)
{
    const int i = indexOf(name);
    // The result refers into the cache. clearCache and setFolder assign a null pixmap to that same
    // object, so a reference kept by a caller turns null and is refilled only by the next request.
    return i < 0 ? nullPixmap() : load(i);
}

QString fileName(const QString &name)
{
    const int i = indexOf(name);
    return i < 0 ? QString() : QString::fromUtf8(kResources[size_t(i)].file);
}

Variant variant(const QString &name)
{
    const int i = indexOf(name);
    return i < 0 ? Variant::Plain : kResources[size_t(i)].variant;
}

QString maskName(const QString &name)
{
    const int i = indexOf(name);
    if (i < 0)
        return {};
    const Resource &r = kResources[size_t(i)];
    // A self-masked entry names itself as its mask; an entry with no mask gives "".
    if (r.variant == Variant::SelfMasked)
        return name;
    return r.mask ? QString::fromLatin1(r.mask) : QString();
}

QString folder()
{
    const Cache &c = cache();
    // ":/pictures" is the compiled-in resource folder registered by initPictureResources.
    return c.folderSet ? c.folder : QStringLiteral(":/pictures");
}

void setFolder(const QString &f)
{
    Cache &c = cache();
    c.folder = f;
    // Any change of folder, the return to the default included, empties the cache and the load
    // counts, so pictures are read again from the new place.
    c.folderSet = !f.isEmpty();
    clearCache();
}

void clearCache()
{
    Cache &c = cache();
    for (QPixmap &p : c.pixmaps)
        p = QPixmap();
    // Unlike releaseCache, this also resets the load counts.
    c.loads.fill(0);
}

int loadCount(const QString &name)
{
    const int i = indexOf(name);
    return i < 0 ? 0 : cache().loads[size_t(i)];
}

QCursor cropcursor()
{
    initPictureResources();
    // The cursor is read on every call and is not cached. A missing or unreadable file gives the
    // cross cursor, and the hot spot is the top left pixel.
    const QImage image = readImage(filePath(kCursorFile));
    if (image.isNull())
        return QCursor(Qt::CrossCursor);
    return QCursor(QPixmap::fromImage(image), kCursorHotSpot.x(), kCursorHotSpot.y());
}

// Each use defines a function named after a table entry that returns byName of that same name,
// which #name turns into the string.
#define VORNA_PICTURE(name) \
    const QPixmap &name() \
    { \
        return byName(QStringLiteral(#name)); \
    }
VORNA_PICTURE(softsplash)
VORNA_PICTURE(macoslupa0)
VORNA_PICTURE(macoslupa1)
VORNA_PICTURE(macoslupa2)
VORNA_PICTURE(macosresizewin)
VORNA_PICTURE(www)
VORNA_PICTURE(farba)
VORNA_PICTURE(biglist)
VORNA_PICTURE(open)
VORNA_PICTURE(reset)
VORNA_PICTURE(pref_icon_mask)
VORNA_PICTURE(pref_icon_pic)
VORNA_PICTURE(refresh_mask)
VORNA_PICTURE(refresh_pic)
VORNA_PICTURE(open_icon_mask)
VORNA_PICTURE(open_icon_pic)
VORNA_PICTURE(new_doc_mask)
VORNA_PICTURE(new_doc_pic)
VORNA_PICTURE(listok)
VORNA_PICTURE(zelenafajka)
VORNA_PICTURE(sipkaup)
VORNA_PICTURE(sipkadown)
VORNA_PICTURE(sipkasparuj)
VORNA_PICTURE(sipkadelete)
VORNA_PICTURE(pref_z2_umiestnenieclankov_pic)
VORNA_PICTURE(pref_z2_umiestnenieclankov_mask)
VORNA_PICTURE(pref_z2_menologpwd_pic)
VORNA_PICTURE(pref_z2_menologpwd_mask)
VORNA_PICTURE(pref_z2_registracia_pic)
VORNA_PICTURE(pref_z2_registracia_mask)
VORNA_PICTURE(pref_z2_splash_pic)
VORNA_PICTURE(pref_z2_splash_mask)
VORNA_PICTURE(green_pics_pic)
VORNA_PICTURE(green_pics_mask)
VORNA_PICTURE(green_zip_pic)
VORNA_PICTURE(green_zip_mask)
VORNA_PICTURE(p_align_center)
VORNA_PICTURE(p_align_left)
VORNA_PICTURE(p_align_default)
VORNA_PICTURE(p_align_right)
VORNA_PICTURE(p_align_custom)
VORNA_PICTURE(InspectorZoom)
VORNA_PICTURE(InspectorPreview)
VORNA_PICTURE(InspectorSelect)
VORNA_PICTURE(InspectorMove)
VORNA_PICTURE(InspectorCrop)
VORNA_PICTURE(InspectorRotateL)
VORNA_PICTURE(InspectorRotateR)
VORNA_PICTURE(refreshicon)
VORNA_PICTURE(InspectorDelete)
VORNA_PICTURE(InspectorSipka)
#undef VORNA_PICTURE

void allowLargePictureFiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The limit is only ever raised, so a larger limit set earlier stays. call_once makes the
        // check run once per run of the program.
        if (QImageReader::allocationLimit() < pictureFileLimitMB)
            QImageReader::setAllocationLimit(pictureFileLimitMB);
    });
}

} // namespace Pictures
