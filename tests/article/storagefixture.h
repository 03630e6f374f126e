/*
 * Builds real source pictures for the picture and saving tests and checks results through external
 * tools. setUp must run first. It checks that convert, identify and unzip are on the path, creates
 * the TestAppFolder and App objects, and writes every source picture into m_src. tearDown deletes
 * those two objects. reset needs m_app through root(), and points App::instance() at two web
 * languages, a 400-pixel picture width and the articles folder. makeArticle then fills a
 * FakeSource with an article built on the pictures setUp wrote.
 */
#pragma once
#include "articlefolder.h"
#include "fakesource.h"
#include "modulf_article.h"
#include "ziparchive.h"
#include "zipfiles.h"

#include <QCryptographicHash>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

// Shared fixture of the picture and saving tests: real files, checked with
// ImageMagick and unzip.
struct StorageFixture {
    // Created in setUp and deleted in tearDown; root() dereferences it, so root and reset only
    // work after setUp.
    TestAppFolder *m_app = nullptr;
    App *m_object = nullptr;
    // Every name given to picture and convert, and each path makeArticle uses, resolves inside
    // this folder.
    QTemporaryDir m_src; // source pictures

    // A solid picture written by Qt (fast); alpha gives a half-transparent PNG.
    QString picture(const QString &name, QSize size, QColor colour)
    {
        const QString path = m_src.filePath(name);
        // Any alpha below 255 picks ARGB32 so the fill keeps its transparency; an opaque colour
        // uses RGB32. The file format follows the name's extension.
        QImage image(size, colour.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(colour);
        // A failed save only warns and the path is still returned, so the failure shows up later
        // as a missing file.
        if (!image.save(path))
            qWarning("could not write %s", qPrintable(path));
        return path;
    }
    QString convert(const QString &name, const QStringList &args)
    {
        const QString path = m_src.filePath(name);
        int code = 0;
        // The target path goes after the caller's arguments; args is copied, so the caller's list
        // stays unchanged.
        const QString out = runTool(QStringLiteral("convert"), QStringList(args) << path, &code);
        if (code != 0)
            qWarning("convert failed: %s", qPrintable(out));
        return path;
    }
    static QString identify(const QString &path, const QString &format)
    {
        int code = 0;
        const QString out = runTool(QStringLiteral("identify"), {QStringLiteral("-format"), format, path}, &code);
        // On a non-zero exit the output is prefixed, so a QCOMPARE against the expected value
        // prints why it failed.
        return code == 0 ? out : QStringLiteral("identify failed: ") + out;
    }
    static QByteArray checksum(const QString &path)
    {
        // SHA-256 over the whole file, so equal results mean byte-identical files.
        return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
    }
    static bool sameTree(const QString &a, const QString &b)
    {
        int code = 0;
        // diff -r exits with 0 only when both trees match; on a difference its listing is logged
        // as a warning.
        const QString out = runTool(QStringLiteral("diff"), {QStringLiteral("-r"), a, b}, &code);
        if (code != 0)
            qWarning("%s", qPrintable(out));
        return code == 0;
    }
    static QString snapshot(const QString &folder, const QString &where)
    {
        int code = 0;
        // cp -a keeps modes, times and links. An empty string means the copy failed.
        runTool(QStringLiteral("cp"), {QStringLiteral("-a"), folder, where}, &code);
        return code == 0 ? where : QString();
    }
    QString root() const { return m_app->path(QStringLiteral("articles")); }

    // A two-language article with three pictures (JPEG with a big copy,
    // PNG with transparency, JPEG) and an intro picture.
    void makeArticle(FakeSource &w)
    {
        // Each per-language list gets two entries, one for each of the two languages reset sets.
        w.sizeTo(2);
        w.rec.avar_artlang = 0;
        w.rec.avar_titulka = {QStringLiteral("Report, part 2."), QStringLiteral("Správa")};
        w.rec.avar_rubrika = {QStringLiteral("News--Sport"), QStringLiteral("--")};
        w.rec.avar_keywords = {QStringLiteral("a, b"), QString()};
        w.rec.avar_aktivacia = QStringLiteral("2024-05-03 10:00:00");
        w.rec.avar_id = 99;
        // The tags refer to the entries of pictures by position, so PIC1, PIC2 and PIC3 depend on
        // the order of that list.
        w.html = QStringLiteral("<p><PIC1> <PIC2_L> <PIC3_A></p>");
        w.rec.avar_maintext = {QString(), QStringLiteral("<p>druhy</p>")};
        w.pictures = {m_src.filePath("red.jpg"), m_src.filePath("alpha.png"), m_src.filePath("blue.jpg")};
        // Loaded from upic.png, which setUp writes; before setUp this is a null image.
        w.rec.upic = QImage(m_src.filePath("upic.png"));
    }

    void setUp()
    {
        // On failure QVERIFY2 returns from setUp, so a missing tool leaves m_app and m_object
        // unset.
        QVERIFY2(!QStandardPaths::findExecutable("convert").isEmpty(), "ImageMagick convert is needed");
        QVERIFY2(!QStandardPaths::findExecutable("identify").isEmpty(), "ImageMagick identify is needed");
        QVERIFY2(!QStandardPaths::findExecutable("unzip").isEmpty(), "unzip is needed");
        m_app = new TestAppFolder;
        m_object = new App;
        // The _big files are the large copies named as bigPictureOf derives them. red.jpg is 1000
        // wide, above the 400-pixel width that reset sets.
        picture("red.jpg", {1000, 751}, Qt::red);
        picture("red_big.jpg", {1600, 1200}, Qt::red);
        // A green circle on a transparent canvas gives a PNG that mixes clear and opaque pixels.
        convert("alpha.png", {"-size", "300x200", "xc:none", "-fill", "green", "-draw", "circle 100,100 150,150"});
        picture("blue.jpg", {200, 100}, Qt::blue);
        picture("blue_big.jpg", {900, 1600}, Qt::blue);
        picture("upic.png", {135, 100}, Qt::yellow);
        {
            // A camera picture turned on its side: EXIF orientation 6.
            const QString plain = convert("turned.jpg", {"-size", "40x20", "xc:red"});
            QByteArray bytes = readFile(plain);
            const QByteArray tiff = QByteArray("MM\0*\0\0\0\x08", 8) + QByteArray("\0\x01", 2)
                                    + QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray(4, '\0');
            const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
            QByteArray app1("\xFF\xE1", 2);
            // The APP1 length is two big-endian bytes that count the body plus the two length
            // bytes themselves.
            app1.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff)).append(body);
            // Inserted at offset 2, right after the start-of-image marker that begins every JPEG
            // and before the segments convert wrote.
            bytes.insert(2, app1);
            writeFile(plain, bytes);
        }
        // A fully transparent GIF and a .jpg name holding plain text cover empty and unreadable
        // inputs.
        convert("clear.gif", {"-size", "30x20", "xc:none"});
        writeFile(m_src.filePath("broken.jpg"), "this is no picture");
        // Confirms that identify reads the hand-made orientation, so a bad splice fails here and
        // not in a later test.
        QCOMPARE(identify(m_src.filePath("turned.jpg"), "%[orientation]"), QStringLiteral("RightTop"));
    }
    void tearDown()
    {
        // Deleted in the reverse order of creation.
        delete m_object;
        delete m_app;
    }
    void reset()
    {
        App &a = App::instance();
        a.xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en")};
        a.xs_sellang = QStringLiteral("sk");
        a.xs_picwidth = 400;
        a.xs_fullname = QStringLiteral("Me");
        a.xs_clankyroot = root();
    }
};
