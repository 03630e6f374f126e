/*
 * Checks how ModulF turns article pictures into exported files, intro pictures and thumbnails, and
 * how saveArticle keeps picture files it has no reason to write again. Each test makes its source
 * pictures in m_src with the fixture's picture and convert helpers or with QImage. It hands them
 * to ulozfotky, saveArticle, makeupic or thumbnail, then checks the result with ImageMagick's
 * identify, with checksums or by reading pixels. Data functions give the expected sizes per row,
 * so one test body covers many shapes. setUp and tearDown run once for the class, and reset runs
 * before every test function.
 */
#include "storagefixture.h"

// Picture export, intro picture and thumbnails, checked with ImageMagick.
class TestArticlePictures : public QObject, public StorageFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { setUp(); }
    void cleanupTestCase() { tearDown(); }
    void init() { reset(); }

    // The inline picture is at most 400 wide, with its height scaled and rounded but never under
    // 1: 1000x751 gives 400x300 (300.4), 700x1900 gives 400x1086 (1085.7), and 4000x2 gives 400x1
    // (0.2). The zoom picture's expected size is given per row; for example, 1000x751 becomes
    // 800x601 (600.8 rounded).
    void exportSizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QSize>("inlineSize");
        QTest::addColumn<QSize>("bigSize");
        QTest::addColumn<QString>("written"); // identify of the inline picture
        // The format goes by the picture's mask, never by the source's name.
        QTest::newRow("401 stays") << QSize(401, 10) << "jpg" << QSize(401, 10) << QSize(401, 10) << "JPEG 100 72";
        QTest::newRow("402 scaled") << QSize(402, 10) << "jpg" << QSize(400, 10) << QSize(402, 10) << "JPEG 100 72";
        QTest::newRow("1000x751") << QSize(1000, 751) << "jpg" << QSize(400, 300) << QSize(800, 601) << "JPEG 100 72";
        QTest::newRow("big 801") << QSize(801, 900) << "jpg" << QSize(400, 449) << QSize(801, 900) << "JPEG 100 72";
        QTest::newRow("big 802x600") << QSize(802, 600) << "jpg" << QSize(400, 299) << QSize(800, 599) << "JPEG 100 72";
        QTest::newRow("big 900x1600") << QSize(900, 1600) << "jpg" << QSize(400, 711) << QSize(450, 800)
                                      << "JPEG 100 72";
        QTest::newRow("big 700x1900") << QSize(700, 1900) << "jpg" << QSize(400, 1086) << QSize(700, 1900)
                                      << "JPEG 100 72";
        QTest::newRow("png keeps alpha") << QSize(500, 300) << "png" << QSize(400, 240) << QSize(500, 300)
                                         << "PNG Blend";
        QTest::newRow("transparent gif") << QSize(30, 20) << "gif" << QSize(30, 20) << QSize(30, 20) << "PNG Blend";
        // "opaque.gif" and "opaque.png" are not real extensions. The name becomes, for example,
        // s_30x20.opaque.gif, and the value also picks which convert command below makes the
        // source.
        QTest::newRow("opaque gif") << QSize(30, 20) << "opaque.gif" << QSize(30, 20) << QSize(30, 20) << "JPEG 100 72";
        QTest::newRow("transparent bmp") << QSize(500, 30) << "bmp" << QSize(400, 24) << QSize(500, 30) << "PNG Blend";
        QTest::newRow("opaque png") << QSize(300, 20) << "opaque.png" << QSize(300, 20) << QSize(300, 20)
                                    << "JPEG 100 72";
        // A height of 0.2 would round to nothing, so this row checks the floor of 1 in both the
        // inline and the zoom picture.
        QTest::newRow("extreme side at least 1")
            << QSize(4000, 2) << "jpg" << QSize(400, 1) << QSize(800, 1) << "JPEG 100 72";
    }
    void exportSizes()
    {
        QFETCH(QSize, source);
        QFETCH(QString, ext);
        QFETCH(QSize, inlineSize);
        QFETCH(QSize, bigSize);
        QFETCH(QString, written);
        const QString size = QStringLiteral("%1x%2").arg(source.width()).arg(source.height());
        const QString name = QStringLiteral("s_%1.%2").arg(size, ext);
        // ImageMagick makes the sources that Qt is not asked to write: a fully transparent or
        // solid blue GIF, a BMP4 (which can hold alpha) of half-transparent red, and a PNG of
        // colour type 2 (RGB without alpha). The rest come from picture(), half-transparent red
        // for png and gray otherwise.
        const QString path =
            ext == "gif"          ? convert(name, {"-size", size, "xc:none"})
            : ext == "opaque.gif" ? convert(name, {"-size", size, "xc:blue"})
            : ext == "bmp"        ? convert(name, {"-size", size, "xc:#ff000080", "-define", "bmp:format=bmp4"})
            : ext == "opaque.png" ? convert(name, {"-size", size, "xc:blue", "-define", "png:color-type=2"})
                                  : picture(name, source, ext == "png" ? QColor(255, 0, 0, 128) : QColor(Qt::gray));
        // Puts a zoom picture with the same bytes beside the source, so the export has one to
        // write as PIC1_big.
        QFile::copy(path, ArticleFolder::bigPictureOf(path));
        QTemporaryDir out;
        FakeSource w;
        w.pictures = {path};
        QString error;
        QVERIFY2(ModulF::ulozfotky(w, out.path(), &error), qPrintable(error));
        // The expected format decides which two file names must exist: a PNG row must produce no
        // .jpg, and a JPEG row no .png.
        const QString outExt = written.startsWith("PNG") ? "png" : "jpg";
        const QString pic = out.filePath("PIC1." + outExt);
        const QString big = out.filePath("PIC1_big." + outExt);
        // Only the file of the picture's own format is there.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), (QStringList{"PIC1." + outExt, "PIC1_big." + outExt}));
        // One identify run for both files: size, format, quality, density, channels.
        int code = 0;
        // identify prints one line per file in argument order, so lines[0] describes the inline
        // picture and lines[1] the zoom picture. The fields are size, format, quality, x density
        // and channels.
        const QStringList lines =
            runTool(QStringLiteral("identify"),
                    {QStringLiteral("-format"), QStringLiteral("%wx%h %m %Q %x %[channels]\n"), pic, big}, &code)
                .split('\n');
        QCOMPARE(code, 0);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].section(' ', 0, 0), QStringLiteral("%1x%2").arg(inlineSize.width()).arg(inlineSize.height()));
        QCOMPARE(lines[1].section(' ', 0, 0), QStringLiteral("%1x%2").arg(bigSize.width()).arg(bigSize.height()));
        // For JPEG, fields 1 to 3 are compared as they stand, for example "JPEG 100 72". For PNG
        // only the format is kept, and "Blend" or "opaque" is appended depending on whether the
        // channels are srgba.
        const QString got = outExt == "jpg" ? lines[0].section(' ', 1, 3)
                                            : lines[0].section(' ', 1, 1)
                                                  + (lines[0].section(' ', 4, 4) == "srgba" ? " Blend" : " opaque");
        QCOMPARE(got, written);
        // A JPEG must carry srgb channels, with no alpha kept from the source.
        if (outExt == "jpg")
            QCOMPARE(lines[0].section(' ', 4, 4), QStringLiteral("srgb"));
        // FakeSource collects progress reports, and one picture gives exactly one.
        QCOMPARE(w.progress.size(), 1);
    }

    // A scanner's 12000 x 12000 PNG needs 576 MB decoded, more than Qt's
    // default limit for one picture: it is still usable, in the list, the
    // export and the check the editor makes when it is added. A file that does
    // not decode is refused with its reason.
    void largePictureUsable()
    {
        const QString path = m_src.filePath("scan.png");
        int code = 0;
        // Writes the PNG directly with zlib, row by row, so the uncompressed 12000x12000 pixels
        // are never held at once. Each scanline is filter byte 0 followed by one repeated RGB
        // colour, and IHDR declares 8 bits per sample and colour type 2.
        const QString script = QStringLiteral(
            "import sys, zlib, struct\n"
            "w = h = 12000\n"
            "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
            "c = zlib.compressobj(9)\n"
            "row = b'\\0' + bytes([200, 120, 40]) * w\n"
            "data = b''.join(c.compress(row) for _ in range(h)) + c.flush()\n"
            "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, "
            "2, 0, 0, 0))"
            " + chunk(b'IDAT', data) + chunk(b'IEND', b''))\n");
        runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}, &code);
        QCOMPARE(code, 0);
        // -ping reads only the header, so this size check does not decode the picture.
        QCOMPARE(runTool(QStringLiteral("identify"),
                         {QStringLiteral("-ping"), QStringLiteral("-format"), QStringLiteral("%wx%h %m"), path}, &code),
                 QStringLiteral("12000x12000 PNG"));
        QString why;
        QVERIFY2(ModulF::pictureUsable(path, &why), qPrintable(why));
        QVERIFY(!ModulF::thumbnail(path).isNull());
        QTemporaryDir out;
        FakeSource w;
        w.pictures = {path};
        QString error;
        QVERIFY2(ModulF::ulozfotky(w, out.path(), &error), qPrintable(error));
        // A square source fills the 400 width and gives 400x400.
        QCOMPARE(identify(out.filePath("PIC1.jpg"), "%wx%h %m"), QStringLiteral("400x400 JPEG"));

        // For both a file that does not decode and one that does not exist, the reason given must
        // contain the refused file's name.
        QVERIFY(!ModulF::pictureUsable(m_src.filePath("broken.jpg"), &why));
        QVERIFY2(why.contains("broken.jpg"), qPrintable(why));
        QVERIFY(!ModulF::pictureUsable(m_src.filePath("missing.png"), &why));
        QVERIFY2(why.contains("missing.png"), qPrintable(why));
    }

    void exifOrientationApplied()
    {
        QTemporaryDir out;
        FakeSource w;
        w.pictures = {m_src.filePath("turned.jpg")};
        QString error;
        QVERIFY2(ModulF::ulozfotky(w, out.path(), &error), qPrintable(error));
        // identify must read 20x40 with no orientation tag (Undefined), so the EXIF orientation of
        // turned.jpg is carried in the pixels and not in a tag.
        QCOMPARE(identify(out.filePath("PIC1.jpg"), "%wx%h %[orientation]"), QStringLiteral("20x40 Undefined"));
    }

    void neverIntoTheFolderOfItsSources()
    {
        QTemporaryDir out;
        const QString own = out.filePath("PIC1.jpg");
        QVERIFY(QFile::copy(m_src.filePath("blue.jpg"), own));
        FakeSource w;
        // The second source is the very file the export would write as PIC1.jpg, so a source lies
        // in the output folder.
        w.pictures = {m_src.filePath("red.jpg"), own};
        QString error;
        // The export must fail with an error and leave no file besides the copied one.
        QVERIFY(!ModulF::ulozfotky(w, out.path(), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"PIC1.jpg"});
    }

    // The picture editor and the download choose the format of the inline
    // picture and of its zoom picture each on its own. A save keeps the zoom
    // picture of the other format, and a row whose source has one beside it
    // gets it too.
    void zoomPictureInTheOtherFormat_data()
    {
        QTest::addColumn<QString>("inlineExt");
        QTest::addColumn<QString>("zoomExt");
        QTest::newRow("PIC3.png with PIC3_big.jpg") << "png"
                                                    << "jpg";
        QTest::newRow("PIC3.jpg with PIC3_big.png") << "jpg"
                                                    << "png";
    }
    void zoomPictureInTheOtherFormat()
    {
        QFETCH(QString, inlineExt);
        QFETCH(QString, zoomExt);
        // Each picture gets a half-transparent fill when it is PNG and an opaque one when it is
        // JPEG, so the two formats stay different through the save.
        const QColor half(0, 0, 255, 128);
        const QString stem = "zoom-" + zoomExt;
        const QString inlineSource =
            picture(stem + "." + inlineExt, {60, 40}, inlineExt == "png" ? half : QColor(Qt::darkGreen));
        // Named stem_big with the zoom extension beside the inline source, so the save finds it as
        // that row's zoom picture.
        picture(stem + "_big." + zoomExt, {300, 200}, zoomExt == "png" ? half : QColor(Qt::darkGreen));
        FakeSource w;
        makeArticle(w);
        // Replaces row 3 of the article that makeArticle builds.
        w.pictures[2] = inlineSource;
        const QString target = root() + "/zoom-" + inlineExt;
        QString error;
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        const QString pic = target + "/PIC/";
        // The save points the row at its copy in target/PIC, named PIC3 in the inline format,
        // while the zoom picture keeps its own format.
        QCOMPARE(w.pictures[2], pic + "PIC3." + inlineExt);
        QCOMPARE(identify(pic + "PIC3_big." + zoomExt, "%wx%h"), QStringLiteral("300x200"));

        // The picture editor saves a new zoom picture in the other format.
        const QString zoom = pic + "PIC3_big." + zoomExt;
        // QImage::save picks the format from the extension, and the fill has alpha only for a PNG
        // zoom picture.
        QImage edited(320, 240, zoomExt == "png" ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        edited.fill(zoomExt == "png" ? QColor(255, 0, 0, 100) : QColor(Qt::magenta));
        QVERIFY(edited.save(zoom));
        const QByteArray zoomSum = checksum(zoom);
        // Two rounds of opening and saving, as the editor does, must each leave the edited zoom
        // picture's bytes unchanged and keep PIC3 in its format.
        for (int save = 0; save < 2; ++save) {
            FakeSource again;
            again.sizeTo(2);
            QVERIFY(ArticleFolder::readArticle(target, again.rec, &again.pictures, &error));
            again.html = again.rec.avar_maintext.at(0);
            QCOMPARE(ArticleFolder::bigPictureOf(again.pictures[2]), zoom);
            QVERIFY2(ModulF::saveArticle(again, target, &error), qPrintable(error));
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(checksum(zoom), zoomSum);
            QVERIFY(QFileInfo(pic + "PIC3." + inlineExt).isFile());
        }
        // No zoom picture in the inline picture's format may appear beside the kept one.
        QCOMPARE(QDir(pic).entryList({"PIC3*"}, QDir::Files),
                 (QStringList{"PIC3." + inlineExt, "PIC3_big." + zoomExt}));
    }

    // A save writes again only what changed: an intro, inline and zoom
    // picture opened from the article and saved again and again keep their
    // bytes, so they lose nothing to repeated encoding.
    void unchangedPicturesKeepTheirBytes_data()
    {
        QTest::addColumn<bool>("transparent");
        QTest::newRow("JPEG intro picture") << false;
        QTest::newRow("PNG intro picture") << true;
    }
    void unchangedPicturesKeepTheirBytes()
    {
        QFETCH(bool, transparent);
        // A detailed picture: every encoding of it loses a little.
        QImage intro(120, 90, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // For the PNG case, alpha is 100 + (x+y)%156, so it runs from 100 to 255 and the mask is
        // not uniform.
        for (int y = 0; y < intro.height(); ++y)
            for (int x = 0; x < intro.width(); ++x)
                intro.setPixel(x, y,
                               qRgba((x * 37 + y * 11) % 256, (x * x + y * 5) % 256, (x * y * 3) % 256,
                                     transparent ? 100 + (x + y) % 156 : 255));
        const QString introFile = m_src.filePath(transparent ? "intro.png" : "intro.jpg");
        QVERIFY(intro.save(introFile, nullptr, 90));
        FakeSource w;
        makeArticle(w);
        // Builds the intro picture into rec.upic from the file; nullptr skips the second output
        // image.
        QVERIFY(ModulF::makeupic(introFile, &w.rec.upic, nullptr));
        const QString target = root() + (transparent ? "/kept-png" : "/kept-jpg");
        QString error;
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        const QDir pic(target + "/PIC");
        const QStringList files = pic.entryList(QDir::Files, QDir::Name);
        // These are the pictures of makeArticle plus the intro picture, whose extension follows
        // whether it is transparent.
        QCOMPARE(files, (QStringList{"PIC1.jpg", "PIC1_big.jpg", "PIC2.png", "PIC3.jpg", "PIC3_big.jpg",
                                     transparent ? "upic.png" : "upic.jpg"}));
        QHash<QString, QByteArray> sums;
        for (const QString &f : files)
            sums.insert(f, checksum(pic.filePath(f)));

        // Saved again in the same window, and opened and saved as the editor
        // does, several times.
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        // Each round reads the folder anew and rebuilds upic from the saved intro picture, as
        // opening the article does.
        for (int save = 0; save < 4; ++save) {
            FakeSource again;
            again.sizeTo(2);
            QVERIFY(ArticleFolder::readArticle(target, again.rec, &again.pictures, &error));
            again.html = again.rec.avar_maintext.at(0);
            QVERIFY(ModulF::makeupic(ArticleFolder::introPicture(target), &again.rec.upic, nullptr));
            QVERIFY2(ModulF::saveArticle(again, target, &error), qPrintable(error));
        }
        QCOMPARE(pic.entryList(QDir::Files, QDir::Name), files);
        for (const QString &f : files)
            QVERIFY2(checksum(pic.filePath(f)) == sums.value(f), qPrintable(f + " was written anew"));

        // A changed intro picture is written anew.
        FakeSource changed;
        changed.sizeTo(2);
        QVERIFY(ArticleFolder::readArticle(target, changed.rec, &changed.pictures, &error));
        changed.html = changed.rec.avar_maintext.at(0);
        QVERIFY(ModulF::makeupic(ArticleFolder::introPicture(target), &changed.rec.upic, nullptr));
        // One changed pixel makes upic differ, so the save must write it again, still at 120x90.
        changed.rec.upic.setPixel(5, 5, transparent ? qRgba(1, 2, 3, 4) : qRgb(1, 2, 3));
        QVERIFY2(ModulF::saveArticle(changed, target, &error), qPrintable(error));
        const QString upic = pic.filePath(transparent ? "upic.png" : "upic.jpg");
        QVERIFY(checksum(upic) != sums.value(QFileInfo(upic).fileName()));
        QCOMPARE(identify(upic, "%wx%h"), QStringLiteral("120x90"));
    }

    // upic is at most 135 wide, with its height scaled and rounded and no enlargement: 400x300
    // gives 135x101 (101.25), and 1000x2 gives 135x1 although 0.27 rounds to 0. well fits inside
    // 68x68 and is enlarged when smaller: 300x400 gives 51x68, 135x500 gives 18x68 (18.4), and
    // 40x20 gives 68x34.
    void introPicture_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("upic");
        QTest::addColumn<QSize>("well");
        QTest::newRow("400x300") << QSize(400, 300) << QSize(135, 101) << QSize(68, 51);
        QTest::newRow("300x400") << QSize(300, 400) << QSize(135, 180) << QSize(51, 68);
        QTest::newRow("135x500") << QSize(135, 500) << QSize(135, 500) << QSize(18, 68);
        QTest::newRow("136 wide") << QSize(136, 10) << QSize(135, 10) << QSize(68, 5);
        QTest::newRow("square") << QSize(500, 500) << QSize(135, 135) << QSize(68, 68);
        QTest::newRow("small enlarged") << QSize(40, 20) << QSize(40, 20) << QSize(68, 34);
        QTest::newRow("very wide") << QSize(1000, 2) << QSize(135, 1) << QSize(68, 1);
    }
    void introPicture()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, upic);
        QFETCH(QSize, well);
        // A palette PNG with transparency, as many tools write them.
        QImage palette(source, QImage::Format_Indexed8);
        // A single half-transparent green colour table entry fills every pixel, and both outputs
        // must keep the alpha.
        palette.setColorTable({qRgba(0, 255, 0, 128)});
        palette.fill(0);
        const QString path = m_src.filePath(QStringLiteral("u%1x%2.png").arg(source.width()).arg(source.height()));
        QVERIFY(palette.save(path));
        QImage u, wl;
        QVERIFY(ModulF::makeupic(path, &u, &wl));
        QCOMPARE(u.size(), upic);
        QCOMPARE(wl.size(), well);
        QVERIFY(u.hasAlphaChannel() && wl.hasAlphaChannel());
        // A failed makeupic must leave the output image as it was, here 1x1.
        QImage keep(1, 1, QImage::Format_RGB32);
        QVERIFY(!ModulF::makeupic(m_src.filePath("broken.jpg"), &keep, &wl));
        QCOMPARE(keep.size(), QSize(1, 1));
    }

    // The thumbnail is 80x50, and the picture is fitted into the 50x50 square starting at x 30. A
    // 400x200 source becomes 50x25, centred down to y 12 as (50-25)/2, and a 300x600 source
    // becomes 25x50 at x 30.
    void thumbnails_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRect>("drawn");
        QTest::newRow("400x200") << QSize(400, 200) << QRect(30, 12, 50, 25);
        QTest::newRow("300x600") << QSize(300, 600) << QRect(30, 0, 25, 50);
        QTest::newRow("100x100") << QSize(100, 100) << QRect(30, 0, 50, 50);
    }
    void thumbnails()
    {
        QFETCH(QSize, source);
        QFETCH(QRect, drawn);
        const QString path =
            picture(QStringLiteral("t%1x%2.jpg").arg(source.width()).arg(source.height()), source, Qt::black);
        const QImage t = ModulF::thumbnail(path);
        QCOMPARE(t.size(), QSize(80, 50));
        const QRgb fill = qRgb(254, 254, 254);
        // Column 29 lies just left of the drawn area and must be background at the area's vertical
        // middle.
        QCOMPARE(t.pixel(29, drawn.center().y()), fill);
        QVERIFY(qRed(t.pixel(drawn.center())) < 40);
        // Reads the pixel just right of the drawn area, or just above it: 400x200 reads (79, 11)
        // and 300x600 reads (55, 0). A 100x100 source touches the right and top edges, so it
        // compares (79, 0) with itself.
        QCOMPARE(t.pixel(drawn.right() + 1 < 80 ? drawn.right() + 1 : 79, drawn.top() > 0 ? drawn.top() - 1 : 0),
                 drawn.right() + 1 < 80 || drawn.top() > 0 ? fill : t.pixel(79, 0));
        QCOMPARE(ModulF::thumbnail(path).cacheKey(), t.cacheKey()); // unchanged file: cached
        // A file that does not decode and one that does not exist both give a null image.
        QVERIFY(ModulF::thumbnail(m_src.filePath("broken.jpg")).isNull());
        QVERIFY(ModulF::thumbnail(m_src.filePath("none.jpg")).isNull());
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_MAIN(TestArticlePictures)
#include "tst_articlepictures.moc"
