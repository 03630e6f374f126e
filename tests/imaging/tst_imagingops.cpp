/*
 * Checks the ModulF picture functions one at a time. Quarter turns and rotation-driven transforms
 * are compared with Qt's exact transforms and with each other. Resizing and cropping are checked
 * against worked sizes and pixels. A plasma picture is turned and cut both here and by
 * ImageMagick, and the results are compared pixel for pixel. Written JPEG and PNG files are
 * inspected with identify and by their raw header bytes, and the file-naming helpers are run over
 * a table of paths.
 */
#include "imagingops.h"
#include "magick.h"

#include <QBuffer>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ModulF;

namespace {

// A picture whose every pixel has its own colour.
QImage numbered(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, (x * 31 + y * 17) % 256));
    return img;
}

} // namespace

class TestImagingOps : public QObject
{
    Q_OBJECT

private slots:
    void quarterTurnPixelByPixel();
    void turnsByRotation_data();
    void turnsByRotation();
    void turnDropsTheMask();
    void sizes_data();
    void sizes();
    void transformScalesAndTurns();
    void crop_data();
    void crop();
    void sameAsImageMagick();
    void writtenFiles();
    void names_data();
    void names();
};

void TestImagingOps::quarterTurnPixelByPixel()
{
    const QImage pic = numbered(2, 3);
    const int w = 2, h = 3;
    const QImage cw = imgman_rotate(pic, true);
    const QImage ccw = imgman_rotate(pic, false);
    // The same as Qt's own exact quarter turns.
    QCOMPARE(cw, pic.transformed(QTransform().rotate(90)));
    QCOMPARE(ccw, pic.transformed(QTransform().rotate(-90)));
    // A large picture with an odd side is compared too, for the clockwise turn and for a half turn
    // through imgman_transform.
    const QImage large = numbered(1031, 517);
    QCOMPARE(imgman_rotate(large, true), large.transformed(QTransform().rotate(90)));
    QCOMPARE(imgman_transform(large, 180, 0, 0, 0), large.transformed(QTransform().rotate(180)));
    // A 2 x 3 picture turned either way is 3 x 2.
    QCOMPARE(cw.size(), QSize(3, 2));
    QCOMPARE(ccw.size(), QSize(3, 2));
    // An RGB32 input gains no alpha channel from turning.
    QVERIFY(!cw.hasAlphaChannel());
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            // Clockwise: new (y, x) is old (x, h-1-y); counter-clockwise: old (w-1-x, y).
            QCOMPARE(cw.pixel(y, x), pic.pixel(x, h - 1 - y));
            QCOMPARE(ccw.pixel(y, x), pic.pixel(w - 1 - x, y));
        }
    }
}

void TestImagingOps::turnsByRotation_data()
{
    QTest::addColumn<double>("rotation");
    QTest::addColumn<int>("clockwiseTurns");
    // Each row pairs a rotation in degrees with the clockwise quarter turns expected; negative
    // angles wrap, so -90 is three clockwise turns and -270 is one.
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("90") << 90.0 << 1;
    QTest::newRow("180") << 180.0 << 2;
    QTest::newRow("270") << 270.0 << 3;
    QTest::newRow("-90") << -90.0 << 3;
    QTest::newRow("-180") << -180.0 << 2;
    QTest::newRow("-270 turns like 90") << -270.0 << 1;
}

void TestImagingOps::turnsByRotation()
{
    QFETCH(double, rotation);
    QFETCH(int, clockwiseTurns);
    QCOMPARE(imgman_quarterTurns(rotation), clockwiseTurns);
    const QImage pic = numbered(300, 200);
    // The expected picture applies imgman_rotate clockwise that many times, so imgman_transform
    // must agree with repeated quarter turns.
    QImage expected = pic;
    for (int i = 0; i < clockwiseTurns; ++i)
        expected = imgman_rotate(expected, true);
    const QImage got = imgman_transform(pic, rotation, 0, 0, 0);
    QCOMPARE(got.size(), expected.size());
    QCOMPARE(got, expected);
    if (clockwiseTurns == 2) {
        // Upside down at the same size.
        QCOMPARE(got.size(), QSize(300, 200));
        // A half turn maps (0,0) to the old bottom-right corner (299,199) and (299,0) to (0,199).
        QCOMPARE(got.pixel(0, 0), pic.pixel(299, 199));
        QCOMPARE(got.pixel(299, 0), pic.pixel(0, 199));
    }
    if (clockwiseTurns == 0)
        QCOMPARE(got.cacheKey(), pic.cacheKey()); // the very same picture
}

void TestImagingOps::turnDropsTheMask()
{
    QImage pic(4, 2, QImage::Format_ARGB32);
    // Fully transparent black, so a white result can only come from laying the picture over white.
    pic.fill(qRgba(0, 0, 0, 0));
    const QImage turned = imgman_rotate(pic, true);
    QVERIFY(!turned.hasAlphaChannel());
    QCOMPARE(turned.pixel(0, 0), qRgb(255, 255, 255)); // laid over white
}

void TestImagingOps::sizes_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("made");
    QTest::addColumn<QSize>("result");
    QTest::addColumn<int>("typedPercent");
    // The percent column is a slider reduction: 99 keeps 1 % (800 to 8) and 37 keeps 63 % (800 x
    // 600 to 504 x 378). A typed side keeps the aspect ratio and reports the percent it amounts
    // to: 500 of 800 is 62.5, expected as 63.
    QTest::newRow("99 % of 800x600") << QSize(800, 600) << 99 << 0 << 0 << true << QSize(8, 6) << 0;
    QTest::newRow("44 % of 100 rounds up to 57") << QSize(100, 100) << 44 << 0 << 0 << true << QSize(57, 57) << 0;
    QTest::newRow("37 % of 800x600") << QSize(800, 600) << 37 << 0 << 0 << true << QSize(504, 378) << 0;
    QTest::newRow("width 400") << QSize(800, 600) << 0 << 400 << 0 << true << QSize(400, 300) << 50;
    QTest::newRow("width 500") << QSize(800, 600) << 0 << 500 << 0 << true << QSize(500, 375) << 63;
    QTest::newRow("height 300") << QSize(800, 600) << 0 << 0 << 300 << true << QSize(400, 300) << 50;
    // Typing both sides leaves the picture unmade. So do results that are too large: 20000 x
    // 20000, or a 10 x 1000 picture widened to 200, which would be 20000 high.
    QTest::newRow("both typed") << QSize(800, 600) << 0 << 400 << 300 << false << QSize(800, 600) << 0;
    QTest::newRow("width larger") << QSize(100, 50) << 0 << 200 << 0 << true << QSize(200, 100) << 200;
    QTest::newRow("too large to make") << QSize(100, 100) << 0 << 20000 << 0 << false << QSize(100, 100) << 0;
    QTest::newRow("result too tall") << QSize(10, 1000) << 0 << 200 << 0 << false << QSize(10, 1000) << 0;
}

void TestImagingOps::sizes()
{
    QFETCH(QSize, picture);
    QFETCH(int, percent);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, made);
    QFETCH(QSize, result);
    QFETCH(int, typedPercent);
    QImage pic(picture, QImage::Format_RGB32);
    pic.fill(Qt::red);
    ResizeOutcome o;
    const QImage out = imgman_resize(pic, percent, width, height, &o);
    QCOMPARE(o.made, made);
    QCOMPARE(out.size(), result);
    // Unmade, the very input comes back, with the same cache key.
    if (!made)
        QCOMPARE(out.cacheKey(), pic.cacheKey());
    // typed and percent are only checked when a side was typed and the resize happened.
    if (made && (width > 0 || height > 0)) {
        QVERIFY(o.typed);
        QCOMPARE(o.percent, typedPercent);
    }
    if (made)
        QCOMPARE(out.format(), QImage::Format_RGB32);
}

void TestImagingOps::transformScalesAndTurns()
{
    // A typed width acts on the turned picture: 600x800 turned is 800x600.
    const QImage pic = numbered(600, 800);
    ResizeOutcome o;
    // The 90-degree turn makes 600 x 800 into 800 x 600 before the width of 500 applies, giving
    // 500 x 375 at 63 %.
    const QImage out = imgman_transform(pic, 90, 0, 500, 0, &o);
    QCOMPARE(out.size(), QSize(500, 375));
    QVERIFY(o.typed);
    QCOMPARE(o.percent, 63);
    // Reduction wins while the slider is between 1 and 99.
    QCOMPARE(imgman_transform(pic, -90, 37, 500, 0).size(), QSize(504, 378));
    // 0 and 100 leave the size; both typed sides leave it too.
    QCOMPARE(imgman_transform(pic, 0, 100, 0, 0).cacheKey(), pic.cacheKey());
    // Both sides typed (300 and 400), so nothing is resized and the input is returned as is.
    QCOMPARE(imgman_transform(pic, 0, 0, 300, 400).cacheKey(), pic.cacheKey());
    // A transparent picture loses its transparency once resized.
    QImage masked(10, 10, QImage::Format_ARGB32);
    masked.fill(Qt::transparent);
    const QImage half = imgman_transform(masked, 0, 50, 0, 0);
    QVERIFY(!half.hasAlphaChannel());
    // Transparent pixels come out white, as in turnDropsTheMask.
    QCOMPARE(half.pixel(2, 2), qRgb(255, 255, 255));
}

void TestImagingOps::crop_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("made");
    // The picture is 40 x 24. Rectangles may reach past any edge; only an empty width or height
    // gives a null picture.
    QTest::newRow("inside") << QRect(5, 4, 10, 8) << true;
    QTest::newRow("past the right and bottom edges") << QRect(35, 20, 10, 8) << true;
    QTest::newRow("left of and above") << QRect(-3, -2, 6, 5) << true;
    QTest::newRow("no width") << QRect(5, 4, 0, 8) << false;
    QTest::newRow("no height") << QRect(5, 4, 10, 0) << false;
}

void TestImagingOps::crop()
{
    QFETCH(QRect, rect);
    QFETCH(bool, made);
    const QImage pic = numbered(40, 24);
    const QImage cut = imgman_crop(pic, rect);
    QCOMPARE(!cut.isNull(), made);
    if (!made)
        return;
    // The cut always has the rectangle's size, even where it leaves the picture.
    QCOMPARE(cut.size(), rect.size());
    QCOMPARE(cut.format(), QImage::Format_RGB32);
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = 0; x < rect.width(); ++x) {
            const QPoint src(rect.x() + x, rect.y() + y);
            // Points outside the source read white; for the rectangle at (35,20) of size 10 x 8
            // that is columns 40 to 44 and rows 24 to 27.
            const QRgb want = pic.rect().contains(src) ? pic.pixel(src) : qRgb(255, 255, 255);
            QCOMPARE(cut.pixel(x, y), want);
        }
    }
    // A masked picture gives an opaque cut.
    QImage masked(8, 8, QImage::Format_ARGB32);
    masked.fill(Qt::transparent);
    QVERIFY(!imgman_crop(masked, QRect(0, 0, 4, 4)).hasAlphaChannel());
}

void TestImagingOps::sameAsImageMagick()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.png"));
    // A seeded plasma written as 8-bit PNG24 gives an opaque picture with varied pixels, so any
    // shift or swap shows.
    QVERIFY(magick::convert({QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-size"),
                             QStringLiteral("37x23"), QStringLiteral("plasma:"), QStringLiteral("-depth"),
                             QStringLiteral("8"), QStringLiteral("PNG24:") + in}));
    const QImage pic = readEditorPicture(in);
    QVERIFY(!pic.isNull());
    QCOMPARE(pic.size(), QSize(37, 23));

    struct Case {
        QStringList magickArgs;
        QImage ours;
    };
    // Each case pairs ImageMagick arguments with our result for the same operation; +repage drops
    // the page offset ImageMagick keeps after -crop, so the reference is a plain picture.
    const QList<Case> cases = {
        {{QStringLiteral("-rotate"), QStringLiteral("90")}, imgman_rotate(pic, true)},
        {{QStringLiteral("-rotate"), QStringLiteral("-90")}, imgman_rotate(pic, false)},
        {{QStringLiteral("-rotate"), QStringLiteral("180")}, imgman_transform(pic, 180, 0, 0, 0)},
        {{QStringLiteral("-crop"), QStringLiteral("10x8+5+4"), QStringLiteral("+repage")},
         imgman_crop(pic, QRect(5, 4, 10, 8))},
        {{QStringLiteral("-rotate"), QStringLiteral("90"), QStringLiteral("-crop"), QStringLiteral("7x9+3+11"),
          QStringLiteral("+repage")},
         imgman_crop(imgman_transform(pic, 90, 0, 0, 0), QRect(3, 11, 7, 9))},
    };
    // ImageMagick makes every reference in one run.
    QStringList args{in};
    // Each group clones the input, applies its case, writes refN.png and deletes the clone, so
    // every case starts from the original; null: takes the image left at the end.
    for (int i = 0; i < cases.size(); ++i)
        args << QStringLiteral("(") << QStringLiteral("+clone") << cases[i].magickArgs << QStringLiteral("-write")
             << QStringLiteral("PNG24:") + dir.filePath(QStringLiteral("ref%1.png").arg(i)) << QStringLiteral("+delete")
             << QStringLiteral(")");
    args << QStringLiteral("null:");
    QVERIFY(magick::convert(args));
    for (int i = 0; i < cases.size(); ++i) {
        const QImage ref = readEditorPicture(dir.filePath(QStringLiteral("ref%1.png").arg(i)));
        QVERIFY(!ref.isNull());
        // Converted to RGB32 so pixel values compare directly with the reference as read.
        const QImage mine = cases[i].ours.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(mine.size(), ref.size());
        int differing = 0;
        for (int y = 0; y < ref.height(); ++y)
            for (int x = 0; x < ref.width(); ++x)
                differing += (mine.pixel(x, y) != ref.pixel(x, y));
        QCOMPARE(differing, 0);
    }
    // And ImageMagick's own count of differing pixels for the quarter turn.
    const QString ours = dir.filePath(QStringLiteral("ours0.png"));
    QVERIFY(cases[0].ours.save(ours, "png"));
    // compare's AE count must also be 0; -1 would mean the tool failed or printed no number.
    QCOMPARE(magick::differingPixels(ours, dir.filePath(QStringLiteral("ref0.png"))), 0LL);
}

void TestImagingOps::writtenFiles()
{
    QTemporaryDir dir;
    const QString jpg = dir.filePath(QStringLiteral("PIC1.jpg"));
    const QString png = dir.filePath(QStringLiteral("PIC1.png"));
    const QImage opaque = numbered(30, 20);
    QImage masked(30, 20, QImage::Format_ARGB32);
    masked.fill(qRgba(10, 20, 30, 100));
    // pictureExtension picks .png only for the picture with alpha.
    QCOMPARE(pictureExtension(opaque), QStringLiteral(".jpg"));
    QCOMPARE(pictureExtension(masked), QStringLiteral(".png"));
    for (const auto &[path, pic] : {std::pair{jpg, opaque}, std::pair{png, masked}}) {
        // Written through QSaveFile, so the file only takes its name on commit.
        QSaveFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(writePicture(pic, &f));
        QVERIFY(f.commit());
    }
    // identify reads back the format, quality 100, a 72 x 72 resolution in pixels per inch and no
    // alpha for the JPEG; the PNG keeps its alpha.
    QCOMPARE(magick::identify(QStringLiteral("%m %Q %x %y %U %A"), jpg),
             QStringLiteral("JPEG 100 72 72 PixelsPerInch False"));
    QCOMPARE(magick::identify(QStringLiteral("%m %wx%h %A"), png), QStringLiteral("PNG 30x20 True"));
    // The JFIF header itself: version, density unit 1, 72 x 72.
    const QByteArray head = magick::bytes(jpg).left(20);
    // In the JFIF APP0 segment the identifier starts at byte 6, the density unit is byte 13, and
    // the two densities are big-endian 16-bit values at bytes 14 and 16.
    QCOMPARE(head.mid(6, 5), QByteArray("JFIF\0", 5));
    QCOMPARE(int(head.at(13)), 1);
    QCOMPARE((uchar(head.at(14)) << 8) | uchar(head.at(15)), 72);
    QCOMPARE((uchar(head.at(16)) << 8) | uchar(head.at(17)), 72);
    // Read back: transparency comes as ARGB32, the rest as RGB32.
    QCOMPARE(readEditorPicture(png).format(), QImage::Format_ARGB32);
    QCOMPARE(readEditorPicture(jpg).format(), QImage::Format_RGB32);
    QString error;
    // A missing file gives a null picture and fills the error text.
    QVERIFY(readEditorPicture(dir.filePath(QStringLiteral("missing.jpg")), &error).isNull());
    QVERIFY(!error.isEmpty());
}

void TestImagingOps::names_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("big");
    QTest::addColumn<bool>("isBig");
    QTest::addColumn<int>("number"); // 0: none
    // Each row gives the big name ("_big" before the last extension, empty with no point), whether
    // the name counts as big, and the PIC number, 0 when there is none.
    QTest::newRow("PIC3.jpg") << "/a/PIC/PIC3.jpg"
                              << "/a/PIC/PIC3_big.jpg" << false << 3;
    QTest::newRow("PIC12.png") << "/a/PIC/PIC12.png"
                               << "/a/PIC/PIC12_big.png" << false << 12;
    QTest::newRow("PIC3_big.jpg") << "/a/PIC/PIC3_big.jpg"
                                  << "/a/PIC/PIC3_big_big.jpg" << true << 3;
    QTest::newRow("photo.final.jpg") << "/p/photo.final.jpg"
                                     << "/p/photo.final_big.jpg" << false << 0;
    QTest::newRow("a.b.png") << "/p/a.b.png"
                             << "/p/a.b_big.png" << false << 0;
    QTest::newRow("no point") << "/p/photo"
                              << "" << false << 0;
    // PIC2_BIG counts as big whatever its case yet yields no number, while PIC3_big still yields
    // 3.
    QTest::newRow("PIC2_BIG.png") << "/p/PIC2_BIG.png"
                                  << "/p/PIC2_BIG_big.png" << true << 0;
    QTest::newRow("PIC without digit") << "/p/PICx.jpg"
                                       << "/p/PICx_big.jpg" << false << 0;
    QTest::newRow("PIC3copy") << "/p/PIC3copy.jpg"
                              << "/p/PIC3copy_big.jpg" << false << 0;
    QTest::newRow("upic") << "/p/upic.jpg"
                          << "/p/upic_big.jpg" << false << 0;
}

void TestImagingOps::names()
{
    QFETCH(QString, file);
    QFETCH(QString, big);
    QFETCH(bool, isBig);
    QFETCH(int, number);
    QCOMPARE(bigPicturePath(file), big);
    QCOMPARE(isBigPictureName(file), isBig);
    // picNumberOf takes the bare file name and returns an optional, read as 0 when empty.
    const auto n = picNumberOf(QFileInfo(file).fileName());
    QCOMPARE(n.value_or(0), number);
}

QTEST_MAIN(TestImagingOps)
#include "tst_imagingops.moc"
