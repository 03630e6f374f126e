#pragma once

#include <QImage>
#include <QIODevice>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

// Picture operations of the picture editor, free of any window.
namespace ModulF {

// Largest side, in pixels, of a picture the editor makes; a size change
// beyond it "cannot be made" and leaves the picture as it was.
constexpr int kImgmanMaxSide = 16384;

// A quarter turn, clockwise or counter-clockwise. The result is opaque
// (a transparent picture is laid over white first).
QImage imgman_rotate(const QImage &pic, bool clockwise);

// What a size change decided: the picture's new size and, for a size typed
// as a width or a height, the percentage of the picture it comes to.
struct ResizeOutcome {
    bool made = false;  // a new picture was made
    bool typed = false; // it was made from a typed width or height
    int width = 0;
    int height = 0;
    int percent = 0; // typed: Ceil(side / picture side × 100)
};

// The size a reduction or a typed side gives, without scaling anything.
// A reduction by percent (1..99, width and height < 1) gives
// Ceil((100 − percent) / 100 × side) per side; a typed width (height 0) or
// height (width 0) with percent < 1 gives that side and the other in
// proportion, rounded up. Anything else, or a result that cannot be made
// (a side below 1 or above kImgmanMaxSide), gives made == false.
ResizeOutcome imgman_resizeSize(QSize pic, int percent, int width, int height);

// The size change itself: pic scaled to the size above (opaque, over white),
// or pic unchanged when nothing is made.
QImage imgman_resize(const QImage &pic, int percent, int width, int height, ResizeOutcome *outcome = nullptr);

// Turns by s_rotacia (a multiple of 90, −270..270) and then changes the
// size as the editor's repaint does: the reduction when 0 < percent < 100
// and not both typed sides are set, else the typed side when percent < 1.
// Scales before turning (the same size, a quarter of the work).
QImage imgman_transform(const QImage &pic, double rotation, int percent, int width, int height,
                        ResizeOutcome *outcome = nullptr);

// Number of clockwise quarter turns (0..3) that a rotation in degrees gives.
int imgman_quarterTurns(double rotation);

// The part `rect` of pic at 1:1, on a new opaque picture of the rect's
// size; where the rect lies outside pic the result stays white. A rect of
// no width or height (or larger than kImgmanMaxSide) gives a null picture.
QImage imgman_crop(const QImage &pic, const QRect &rect);

// Reads a picture file with Qt's image plugins; a null picture when the
// file cannot be read. Pictures with transparency come as ARGB32, others
// as RGB32.
QImage readEditorPicture(const QString &path, QString *error = nullptr);

// Whether a picture "has a mask": it is stored as PNG with its alpha.
inline bool hasMask(const QImage &pic)
{
    return pic.hasAlphaChannel();
}
// ".png" for a picture with a mask, else ".jpg".
QString pictureExtension(const QImage &pic);

// Writes pic as its file is written into an article: PNG with its alpha
// when it has a mask, else JPEG at quality 100 with a JFIF density of
// 72 × 72 dots per inch.
bool writePicture(const QImage &pic, QIODevice *device, QString *error = nullptr);

// The big version of a picture file: "_big" appended to the last but one of
// the name's "."-separated parts, in the same folder (photo.final.jpg gives
// photo.final_big.jpg), in the file's own format or, when that one is not
// there, as the JPEG or PNG that is. Empty for a name without ".".
QString bigPicturePath(const QString &path);
// Whether a file name's last but one "."-separated part ends in "_big".
bool isBigPictureName(const QString &fileName);

// The number written directly after "PIC" in a picture file name of an
// article ("PIC3.jpg", "PIC12.png", "PIC3_big.jpg"); nothing when the name
// is not of that form.
std::optional<int> picNumberOf(const QString &fileName);

} // namespace ModulF
