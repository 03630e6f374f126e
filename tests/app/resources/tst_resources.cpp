/*
 * Checks the pictures, file types and texts that the program loads from its resources. Picture
 * accessors are called through function pointers taken from data rows. Each name is expected to
 * give back one cached QPixmap, and Pictures::loadCount counts how many times it was read. The
 * picture folder, the cache and the text overrides are module-wide state, so cleanup resets the
 * folder and the overrides after every test function. File types are checked as shared objects
 * with their name, extensions and Mac type and creator codes. Text tests compare each accessor's
 * value with the default registered under its key.
 */
#include "apptexts.h"
#include "filetypes.h"
#include "pictures.h"
#include "texts.h"

#include <QTemporaryDir>
#include <QtTest>

using PictureFn = const QPixmap &(*)();
// Registering the function-pointer type lets a QTest data row carry a picture accessor, so each
// row calls the accessor itself instead of looking the picture up by name.
Q_DECLARE_METATYPE(PictureFn)

class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void everyPictureLoads_data();
    void everyPictureLoads();
    void variants_data();
    void variants();
    void maskedPictureFillsItsMaskSlot();
    void missingFileIsRetried();
    void cropCursor();
    void fileTypes_data();
    void fileTypes();
    void fileTypeFilters();
    void fileTypeMatching();
    void sharedTexts_data();
    void sharedTexts();
    void listHeadings_data();
    void listHeadings();
};

void TestResources::cleanup()
{
    // Undoes the folder set by missingFileIsRetried and the overrides set by listHeadings, so no
    // test function sees another's settings.
    Pictures::setFolder(QString());
    Texts::setOverrides({});
}

void TestResources::everyPictureLoads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<PictureFn>("accessor");
    QTest::addColumn<QSize>("size");
    // Each row is named after its picture, and the name column repeats that name so the test can
    // also reach the picture through byName and maskName.
    auto row = [](const char *name, PictureFn fn, QSize size) {
        QTest::newRow(name) << QString::fromLatin1(name) << fn << size;
    };
    using namespace Pictures;
    // Each size is the expected pixel size of the loaded picture. A mask row carries the same size
    // as its picture, which the test checks again through maskName.
    row("softsplash", softsplash, {400, 170});
    row("macoslupa0", macoslupa0, {24, 24});
    row("macoslupa1", macoslupa1, {24, 24});
    row("macoslupa2", macoslupa2, {24, 24});
    row("macosresizewin", macosresizewin, {16, 16});
    row("www", www, {16, 16});
    row("farba", farba, {16, 16});
    row("biglist", biglist, {64, 64});
    row("open", open, {16, 16});
    row("reset", reset, {16, 16});
    row("pref_icon_mask", pref_icon_mask, {32, 32});
    row("pref_icon_pic", pref_icon_pic, {32, 32});
    row("refresh_mask", refresh_mask, {32, 32});
    row("refresh_pic", refresh_pic, {32, 32});
    row("open_icon_mask", open_icon_mask, {32, 32});
    row("open_icon_pic", open_icon_pic, {32, 32});
    row("new_doc_mask", new_doc_mask, {32, 32});
    row("new_doc_pic", new_doc_pic, {32, 32});
    row("listok", listok, {20, 22});
    row("zelenafajka", zelenafajka, {16, 16});
    row("sipkaup", sipkaup, {16, 16});
    row("sipkadown", sipkadown, {16, 16});
    row("sipkasparuj", sipkasparuj, {16, 16});
    row("sipkadelete", sipkadelete, {16, 16});
    row("pref_z2_umiestnenieclankov_pic", pref_z2_umiestnenieclankov_pic, {90, 53});
    row("pref_z2_umiestnenieclankov_mask", pref_z2_umiestnenieclankov_mask, {90, 53});
    row("pref_z2_menologpwd_pic", pref_z2_menologpwd_pic, {90, 135});
    row("pref_z2_menologpwd_mask", pref_z2_menologpwd_mask, {90, 135});
    row("pref_z2_registracia_pic", pref_z2_registracia_pic, {97, 68});
    row("pref_z2_registracia_mask", pref_z2_registracia_mask, {97, 68});
    row("pref_z2_splash_pic", pref_z2_splash_pic, {187, 252});
    row("pref_z2_splash_mask", pref_z2_splash_mask, {187, 252});
    row("green_pics_pic", green_pics_pic, {22, 20});
    row("green_pics_mask", green_pics_mask, {22, 20});
    row("green_zip_pic", green_zip_pic, {22, 20});
    row("green_zip_mask", green_zip_mask, {22, 20});
    row("p_align_center", p_align_center, {16, 16});
    row("p_align_left", p_align_left, {16, 16});
    row("p_align_default", p_align_default, {16, 16});
    row("p_align_right", p_align_right, {16, 16});
    row("p_align_custom", p_align_custom, {16, 16});
    row("InspectorZoom", InspectorZoom, {24, 24});
    row("InspectorPreview", InspectorPreview, {24, 24});
    row("InspectorSelect", InspectorSelect, {24, 24});
    row("InspectorMove", InspectorMove, {24, 24});
    row("InspectorCrop", InspectorCrop, {24, 24});
    row("InspectorRotateL", InspectorRotateL, {24, 24});
    row("InspectorRotateR", InspectorRotateR, {24, 24});
    row("refreshicon", refreshicon, {16, 16});
    row("InspectorDelete", InspectorDelete, {14, 12});
    row("InspectorSipka", InspectorSipka, {14, 12});
}

void TestResources::everyPictureLoads()
{
    QFETCH(QString, name);
    QFETCH(PictureFn, accessor);
    QFETCH(QSize, size);
    // The accessor returns a reference, so keeping its address lets the next lines prove that a
    // second call yields the same cached object.
    const QPixmap &first = accessor();
    QVERIFY(!first.isNull());
    QCOMPARE(first.size(), size);
    // Later requests hand out the very same object, without reading again.
    const QPixmap &second = accessor();
    QCOMPARE(&second, &first);
    QCOMPARE(second.cacheKey(), first.cacheKey());
    QCOMPARE(&Pictures::byName(name), &first);
    // Only one read is expected even after the accessor and byName have both been used; a count of
    // 2 would mean the cache missed.
    QCOMPARE(Pictures::loadCount(name), 1);
    const QString mask = Pictures::maskName(name);
    // Only masked pictures have a mask name, and their mask must match the picture's size; for
    // example, pref_z2_splash_pic and its mask are both 187 by 252.
    if (!mask.isEmpty())
        QCOMPARE(Pictures::byName(mask).size(), size);
}

void TestResources::variants_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("clear");  // a pixel that must not be drawn
    QTest::addColumn<QPoint>("opaque"); // a pixel that must be drawn
    // Each row names a picture and two pixels in it: one expected to be fully transparent (alpha
    // 0) and one expected to be nearly opaque (alpha above 200). The row name says how the
    // transparency is produced.
    QTest::newRow("white transparent") << "sipkaup" << QPoint(0, 0) << QPoint(8, 10);
    QTest::newRow("white transparent, blank in file name") << "refreshicon" << QPoint(0, 15) << QPoint(8, 2);
    QTest::newRow("masked") << "pref_z2_splash_pic" << QPoint(1, 1) << QPoint(93, 126);
    QTest::newRow("masked, small") << "green_zip_pic" << QPoint(0, 0) << QPoint(11, 10);
    QTest::newRow("self-masked") << "p_align_left" << QPoint(15, 15) << QPoint(3, 3);
}

void TestResources::variants()
{
    QFETCH(QString, name);
    QFETCH(QPoint, clear);
    QFETCH(QPoint, opaque);
    // toImage gives per-pixel alpha, so qAlpha can read the transparency the picture came with.
    const QImage image = Pictures::byName(name).toImage();
    QVERIFY(!image.isNull());
    QCOMPARE(qAlpha(image.pixel(clear)), 0);
    QVERIFY(qAlpha(image.pixel(opaque)) > 200);
}

void TestResources::maskedPictureFillsItsMaskSlot()
{
    // The zero count checked on the next line relies on clearCache having dropped the loaded
    // pictures and reset their counts, whatever earlier test functions loaded.
    Pictures::clearCache();
    QCOMPARE(Pictures::loadCount(QStringLiteral("pref_z2_splash_mask")), 0);
    const QPixmap &pic = Pictures::pref_z2_splash_pic();
    QVERIFY(!pic.isNull());
    QCOMPARE(Pictures::loadCount(QStringLiteral("pref_z2_splash_pic")), 1);
    // Loading the picture also loads its mask into the mask's own slot, so the mask count reaches
    // 1 before the mask is asked for.
    QCOMPARE(Pictures::loadCount(QStringLiteral("pref_z2_splash_mask")), 1);
    Pictures::pref_z2_splash_mask();
    // The later mask request is served from that slot and does not read the file again.
    QCOMPARE(Pictures::loadCount(QStringLiteral("pref_z2_splash_mask")), 1);

    // A self-masked picture reads its file once.
    Pictures::p_align_custom();
    QCOMPARE(Pictures::loadCount(QStringLiteral("p_align_custom")), 1);
}

void TestResources::missingFileIsRetried()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty temporary folder makes every picture file missing.
    Pictures::setFolder(dir.path());
    QVERIFY(Pictures::zelenafajka().isNull());
    QVERIFY(Pictures::zelenafajka().isNull());
    // A missing file is not cached: both requests tried to read it, so the count is 2, and a later
    // request can still succeed.
    QCOMPARE(Pictures::loadCount(QStringLiteral("zelenafajka")), 2);
    QVERIFY(Pictures::sipkadown().isNull()); // white transparent: no picture, no error

    // Put in place, the file is read at the next request (its name holds a blank).
    QCOMPARE(Pictures::fileName(QStringLiteral("zelenafajka")), QStringLiteral("zelena fajka.svg"));
    // The file is copied from the compiled-in :/pictures resources, so the test needs no picture
    // files on disk.
    QVERIFY(
        QFile::copy(QStringLiteral(":/pictures/zelena fajka.svg"), dir.filePath(QStringLiteral("zelena fajka.svg"))));
    const QPixmap &tick = Pictures::zelenafajka();
    QVERIFY(!tick.isNull());
    QCOMPARE(&Pictures::zelenafajka(), &tick);
    // The third read is the one that found the file; the repeated request just above was served
    // from the cache.
    QCOMPARE(Pictures::loadCount(QStringLiteral("zelenafajka")), 3);

    // A masked picture whose mask is missing comes unmasked.
    QVERIFY(
        QFile::copy(QStringLiteral(":/pictures/green_zip_pic.svg"), dir.filePath(QStringLiteral("green_zip_pic.svg"))));
    // The mask file for green_zip_pic was not copied, so the picture comes unmasked and its corner
    // pixel is fully opaque, whereas the "masked, small" variant row expects alpha 0 there.
    const QImage unmasked = Pictures::green_zip_pic().toImage();
    QVERIFY(!unmasked.isNull());
    QCOMPARE(qAlpha(unmasked.pixel(0, 0)), 255);
    QVERIFY(Pictures::green_zip_mask().isNull());
}

void TestResources::cropCursor()
{
    // The cursor is built from a pixmap, hence BitmapCursor, and its hot spot is the top-left
    // corner.
    const QCursor cursor = Pictures::cropcursor();
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QVERIFY(!cursor.pixmap().isNull());
    QCOMPARE(cursor.hotSpot(), QPoint(0, 0));
    // The cross sits where the selection goes: 8 right of and 9 below the hot spot.
    QVERIFY(qAlpha(cursor.pixmap().toImage().pixel(8, 9)) > 200);
}

void TestResources::fileTypes_data()
{
    // Each row carries a pointer to its FileType so the test can check that byName returns that
    // very object.
    QTest::addColumn<const FileTypes::FileType *>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extensions");
    QTest::addColumn<QString>("macType");
    QTest::addColumn<QString>("macCreator");
    using namespace FileTypes;
    // SpecialFolder and SpecialAny have no extensions: they are matched by the kind of entry, as
    // fileTypeMatching shows. SpecialAnyQTpic lists ten extensions.
    QTest::newRow("ImageJpeg") << &ImageJpeg() << "image/jpeg"
                               << ".jpeg;.jpg;.jpe"
                               << "JPEG"
                               << "????";
    QTest::newRow("SpecialFolder") << &SpecialFolder() << "special/folder"
                                   << ""
                                   << "fold"
                                   << "MACS";
    QTest::newRow("ImagePng") << &ImagePng() << "image/png"
                              << ".png"
                              << "PNGf"
                              << "????";
    QTest::newRow("SpecialAnyQTpic") << &SpecialAnyQTpic() << "special/anyqtpic"
                                     << ".jpeg;.jpg;.png;.tif;.tiff;.pic;.bmp;.gif;.psd;.pdf"
                                     << "????"
                                     << "????";
    QTest::newRow("TextRtf") << &TextRtf() << "text/rtf"
                             << ".rtf"
                             << "????"
                             << "????";
    QTest::newRow("SpecialAny") << &SpecialAny() << "special/any"
                                << ""
                                << "????"
                                << "????";
}

void TestResources::fileTypes()
{
    QFETCH(const FileTypes::FileType *, type);
    QFETCH(QString, name);
    QFETCH(QString, extensions);
    QFETCH(QString, macType);
    QFETCH(QString, macCreator);
    QCOMPARE(type->name, name);
    QCOMPARE(type->extensions, extensions);
    QCOMPARE(type->macType, macType);
    QCOMPARE(type->macCreator, macCreator);
    QCOMPARE(FileTypes::byName(name), type); // the same object on every call
}

void TestResources::fileTypeFilters()
{
    using namespace FileTypes;
    // There are six types in all, the same six listed in fileTypes_data.
    QCOMPARE(all().size(), 6);
    // join builds a semicolon-separated list of type names.
    QCOMPARE(join(ImageJpeg(), ImagePng()), QStringLiteral("image/jpeg;image/png"));
    QCOMPARE(SpecialAnyQTpic().extensionList().size(), 10);
    // dialogFilter turns the names into a file-dialog filter and gathers each type's extensions as
    // wildcards, in order: .jpeg;.jpg;.jpe followed by .png gives *.jpeg *.jpg *.jpe *.png.
    QCOMPARE(dialogFilter(join(ImageJpeg(), ImagePng())),
             QStringLiteral("image/jpeg;image/png (*.jpeg *.jpg *.jpe *.png)"));
    QCOMPARE(dialogFilter(TextRtf().name), QStringLiteral("text/rtf (*.rtf)"));
    // A type without extensions gives no filter, and a list made only of such types gives none
    // either.
    QCOMPARE(dialogFilter(SpecialFolder().name), QString());
    QCOMPARE(dialogFilter(join(SpecialFolder(), SpecialAny())), QString());
    // parse keeps known names in order, ignores case (TEXT/RTF matches text/rtf), and drops
    // unknown names such as nonsense.
    QCOMPARE(parse(QStringLiteral("image/png;nonsense;TEXT/RTF")), (QList<const FileType *>{&ImagePng(), &TextRtf()}));
}

void TestResources::fileTypeMatching()
{
    using namespace FileTypes;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto touch = [&dir](const QString &name) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("photo.JPG"));
    touch(QStringLiteral("scan.tiff"));
    touch(QStringLiteral("notes.txt"));
    // A directory named like a PNG file checks that matching looks at the kind of entry, not only
    // at the suffix.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    const QFileInfo jpg(dir.filePath(QStringLiteral("photo.JPG")));
    const QFileInfo tiff(dir.filePath(QStringLiteral("scan.tiff")));
    const QFileInfo txt(dir.filePath(QStringLiteral("notes.txt")));
    const QFileInfo folder(dir.filePath(QStringLiteral("folder.png")));

    // photo.JPG matches even though its extension is upper case, so matching ignores case.
    QVERIFY(ImageJpeg().matches(jpg));
    QVERIFY(!ImagePng().matches(folder));
    QVERIFY(SpecialAnyQTpic().matches(tiff));
    QVERIFY(!SpecialAnyQTpic().matches(txt));
    QVERIFY(SpecialAny().matches(txt));
    // SpecialAny takes any file but no folder, and SpecialFolder takes the reverse; joined, the
    // two accept both.
    QVERIFY(!SpecialAny().matches(folder));
    QVERIFY(SpecialFolder().matches(folder));
    QVERIFY(!SpecialFolder().matches(txt));
    const QString drops = join(SpecialFolder(), SpecialAny());
    QVERIFY(accepts(drops, folder));
    QVERIFY(accepts(drops, txt));
    QVERIFY(!accepts(join(ImageJpeg(), ImagePng()), txt));
}

void TestResources::sharedTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The expected texts go through fromUtf8, so a row may hold non-ASCII text.
    auto row = [](const char *key, const QString &text, const char *expected) {
        QTest::newRow(key) << QString::fromLatin1(key) << text << QString::fromUtf8(expected);
    };
    row("App.tm_subor", AppTexts::tm_subor(), "File");
    row("App.tm_novy_clanok", AppTexts::tm_novy_clanok(), "New Article");
    row("App.tm_otvor_clanok", AppTexts::tm_otvor_clanok(), "Open Article ...");
    row("App.tm_uloz_clanok", AppTexts::tm_uloz_clanok(), "Save Article");
    row("App.tm_zatvor_okno", AppTexts::tm_zatvor_okno(), "Close Window");
    row("App.tm_editujnastavenia", AppTexts::tm_editujnastavenia(), "Preferences ...");
    row("App.tm_farba", AppTexts::tm_farba(), "Color ...");
    row("App.tm_zrusformatovania", AppTexts::tm_zrusformatovania(), "Clear formating");
    row("App.tm_about", AppTexts::tm_about(), "About this application ...");
    row("App.c_butt_zatvorit", AppTexts::c_butt_zatvorit(), "Close");
    row("ModulF.dial_ulozitzmenytxt", ModulF::dial_ulozitzmenytxt(), "Do you want to save changes before closing?");
    row("ModulF.dial_explanation", ModulF::dial_explanation(), "If you don't save, your changes will be lost.");
    row("ModulF.dial_savebutt", ModulF::dial_savebutt(), "Save");
    row("ModulF.dial_dontsavebutt", ModulF::dial_dontsavebutt(), "Don't Save");
    row("ModulF.dial_applychanges", ModulF::dial_applychanges(), "Do you want to apply changes?");
    row("ModulF.dial_applyexplanation", ModulF::dial_applyexplanation(),
        "If you don't apply, your changes will be lost.");
    row("ModulF.dial_applybutton", ModulF::dial_applybutton(), "Apply");
    row("ModulF.rem_hlavicka_listboxu", ModulF::rem_hlavicka_listboxu(),
        "ID__Title of article__Activation__Changed__Languages");
    row("ModulF.rem_vyber_zonlineclankov", ModulF::rem_vyber_zonlineclankov(), "Select online article");
    row("ModulF.nepouzivat_diakritiku", ModulF::nepouzivat_diakritiku(), "Please, don't use diacritics");
}

void TestResources::sharedTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
    // The text is registered under its key with that English default.
    QCOMPARE(Texts::knownDefaults().value(key), expected);
}

void TestResources::listHeadings_data()
{
    QTest::addColumn<QString>("translation"); // "" = none
    QTest::addColumn<QStringList>("fields");
    // The default heading text is split at "__" into exactly five fields.
    QTest::newRow("default") << QString()
                             << QStringList{"ID", "Title of article", "Activation", "Changed", "Languages"};
    // A translation with fewer fields is padded to five with empty strings, and one with more
    // fields is cut after the fifth.
    QTest::newRow("too few fields") << "Cislo__Nazov" << QStringList{"Cislo", "Nazov", "", "", ""};
    QTest::newRow("too many fields") << "a__b__c__d__e__f" << QStringList{"a", "b", "c", "d", "e"};
}

void TestResources::listHeadings()
{
    QFETCH(QString, translation);
    QFETCH(QStringList, fields);
    // A row with an empty translation sets no override, so the default text is used.
    if (!translation.isEmpty())
        Texts::setOverrides({{QStringLiteral("ModulF.rem_hlavicka_listboxu"), translation}});
    QCOMPARE(ModulF::rem_hlavicka_fields(), fields);
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
