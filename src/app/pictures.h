#pragma once
#include <QCursor>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The pictures the windows draw (backdrops, icons, list-cell pictures, step
// marks) and the crop cursor. Each picture is loaded at its first request
// and then shared for the run: every later request returns the very same
// QPixmap object (callers may compare by address or cacheKey()). A picture
// that cannot be loaded gives a null pixmap, and the next request tries again.
//
// Variants: plain; white transparent (pure white pixels are not drawn);
// masked by a grey-level mask picture (black opaque, white transparent); and
// self-masked (the picture serves as its own mask).
namespace Pictures {

const QPixmap &softsplash();
const QPixmap &macoslupa0();
const QPixmap &macoslupa1();
const QPixmap &macoslupa2();
const QPixmap &macosresizewin();
const QPixmap &www();
const QPixmap &farba();
const QPixmap &biglist();
const QPixmap &open();
const QPixmap &reset();
const QPixmap &pref_icon_mask();
const QPixmap &pref_icon_pic();
const QPixmap &refresh_mask();
const QPixmap &refresh_pic();
const QPixmap &open_icon_mask();
const QPixmap &open_icon_pic();
const QPixmap &new_doc_mask();
const QPixmap &new_doc_pic();
const QPixmap &listok();
const QPixmap &zelenafajka();
const QPixmap &sipkaup();
const QPixmap &sipkadown();
const QPixmap &sipkasparuj();
const QPixmap &sipkadelete();
const QPixmap &pref_z2_umiestnenieclankov_pic();
const QPixmap &pref_z2_umiestnenieclankov_mask();
const QPixmap &pref_z2_menologpwd_pic();
const QPixmap &pref_z2_menologpwd_mask();
const QPixmap &pref_z2_registracia_pic();
const QPixmap &pref_z2_registracia_mask();
const QPixmap &pref_z2_splash_pic();
const QPixmap &pref_z2_splash_mask();
const QPixmap &green_pics_pic();
const QPixmap &green_pics_mask();
const QPixmap &green_zip_pic();
const QPixmap &green_zip_mask();
const QPixmap &p_align_center();
const QPixmap &p_align_left();
const QPixmap &p_align_default();
const QPixmap &p_align_right();
const QPixmap &p_align_custom();
const QPixmap &InspectorZoom();
const QPixmap &InspectorPreview();
const QPixmap &InspectorSelect();
const QPixmap &InspectorMove();
const QPixmap &InspectorCrop();
const QPixmap &InspectorRotateL();
const QPixmap &InspectorRotateR();
const QPixmap &refreshicon();
const QPixmap &InspectorDelete();
const QPixmap &InspectorSipka();

// The crop cursor of the picture editor's selection tool. Its hot spot is
// its top left corner; the cross is drawn 8 pixels right of and 9 below it,
// where the picture editor places the selection. Built afresh at each call.
QCursor cropcursor();

enum class Variant { Plain, WhiteTransparent, Masked, SelfMasked };

// The 51 picture names in their order of definition.
QStringList names();
// The picture of that name (exact letter case), or a null pixmap.
const QPixmap &byName(const QString &name);
// The file a picture is read from, and its variant and mask picture.
QString fileName(const QString &name);
Variant variant(const QString &name);
QString maskName(const QString &name);

// The folder the picture files are read from: the pictures compiled into
// the program unless a test points it elsewhere. Changing it empties the cache.
QString folder();
void setFolder(const QString &folder);
// Empties every cache slot (tests).
void clearCache();
// How often a picture's file has been read in this run (tests).
int loadCount(const QString &name);

// Picture files the user brings (photos, scans) may need far more memory than
// Qt's default allocation limit for one decoded picture allows: a 12000 x
// 12000 PNG needs 576 MB. Every reader of such files calls this first; it
// raises the limit once, to a bound that still refuses absurd sizes.
constexpr int pictureFileLimitMB = 1024;
void allowLargePictureFiles();

} // namespace Pictures
