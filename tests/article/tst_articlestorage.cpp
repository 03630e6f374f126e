/*
 * Tests how an article is saved to real folders through ModulF: the choice of save target, a full
 * round trip with pictures, attachments and previews, keeping the user's own items, failed and
 * interrupted saves, and the preview pages. TestArticleStorage gets its folders and helpers from
 * StorageFixture. setUp runs once before all tests, reset runs before each test function and data
 * row, and tearDown runs once at the end. Two local helpers write and read files by raw byte paths
 * with POSIX calls, so names that are not valid text in any encoding can be tested. Most tests
 * save once, change the FakeSource, save again, and compare the folder with expected files or a
 * snapshot.
 */
#include "storagefixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files whose names are bytes, whatever encoding they are in.
void writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    // Creates each parent directory in turn, so "/a/b/f" makes "/a" and then "/a/b". The search
    // starts at index 1 so the leading slash of an absolute path is not taken as a directory, and
    // mkdir failing on a directory that already exists is ignored.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    // O_TRUNC makes an existing file end up holding exactly these bytes.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // On failure, the raw path is the message, and the check returns from this helper only.
    QVERIFY2(fd >= 0, path.constData());
    // A single write call must write every byte; a short write fails the comparison.
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// Reads at most 4096 bytes in one read call, which is enough for the short contents these tests
// write.
QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    // A missing file returns a marker text that no expected content equals, so the comparison
    // shows a readable value.
    if (fd < 0)
        return "(missing)";
    QByteArray bytes(4096, '\0');
    const ssize_t n = ::read(fd, bytes.data(), size_t(bytes.size()));
    ::close(fd);
    // A failed read returns -1; clamping it to 0 gives an empty result instead of a negative
    // length.
    return bytes.left(qMax<ssize_t>(n, 0));
}

} // namespace

// Saving, Save As, failed saves and the previews, on real folders.
class TestArticleStorage : public QObject, public StorageFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { setUp(); }
    void cleanupTestCase() { tearDown(); }
    // Runs before every test function and every data row, so each row starts from freshly reset
    // fixture state.
    void init() { reset(); }

    void saveTargets_data()
    {
        QTest::addColumn<QString>("chosen");
        // Both paths are relative to the application folder.
        QTest::addColumn<QString>("target"); // "" = refused
        // Cleaning drops the comma and the trailing full stop and lowercases the title, keeping
        // the date prefix.
        QTest::newRow("cleaned") << "articles/2024-05-03 Report, part 2."
                                 << "articles/2024-05-03 report part 2";
        QTest::newRow("root refused") << "articles"
                                      << "";
        // In this row the articles root is articles/sub/deeper, so articles/sub lies above the
        // root.
        QTest::newRow("above root refused") << "articles/sub"
                                            << "";
        QTest::newRow("taken refused") << "articles/taken"
                                       << "";
        // An existing empty folder is accepted as the target, unlike "taken", which holds a file.
        QTest::newRow("empty folder taken") << "articles/empty"
                                            << "articles/empty";
    }
    void saveTargets()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, target);
        // "taken" gets one file and "empty" stays empty, so the two rows differ only in content.
        writeFile(m_app->path("articles/taken/x"), "x");
        QDir().mkpath(m_app->path("articles/empty"));
        QString got, error;
        QDir().mkpath(m_app->path("articles/sub/deeper"));
        // Only the "above root refused" row uses the deeper root; every other row uses the
        // fixture's root.
        const QString articlesRoot =
            QTest::currentDataTag() == QByteArray("above root refused") ? m_app->path("articles/sub/deeper") : root();
        // On success, got holds the cleaned absolute path; on refusal, error holds a reason.
        const bool ok = ModulF::checkSaveTarget(m_app->path(chosen), articlesRoot, &got, &error);
        QCOMPARE(ok, !target.isEmpty());
        if (ok)
            QCOMPARE(got, m_app->path(target));
        else
            QVERIFY(!error.isEmpty());
        // These suggestedFolderName checks do not depend on the row, so every row repeats them.
        ArticleRecord r;
        r.avar_titulka = {QStringLiteral("Report, part 2.")};
        QCOMPARE(ModulF::suggestedFolderName(r, QDate(2024, 5, 3)), QStringLiteral("2024-05-03 report part 2"));
        // With avar_artlang set to -2, no title text is used, and only the date and a trailing
        // space remain.
        r.avar_artlang = -2;
        QCOMPARE(ModulF::suggestedFolderName(r, QDate(2024, 5, 3)), QStringLiteral("2024-05-03 "));
    }

    void saveRoundTrip()
    {
        FakeSource w;
        // makeArticle gives w an id of 99 and three picture rows, as the checks below show.
        makeArticle(w);
        const QString target = root() + "/round";
        QString error;
        // The first save into a new folder sets clanokpath and rewrites each picture row to its
        // saved PIC file.
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        QCOMPARE(w.rec.clanokpath, target);
        // Files are numbered by row; the second row keeps PNG, and the other rows become JPEG.
        QCOMPARE(w.pictures,
                 (QStringList{target + "/PIC/PIC1.jpg", target + "/PIC/PIC2.png", target + "/PIC/PIC3.jpg"}));
        // "%wx%h" yields width x height. The big copies keep their own sizes, while upic, the
        // intro picture, is scaled to 135x100.
        QCOMPARE(identify(target + "/PIC/PIC1_big.jpg", "%wx%h"), QStringLiteral("800x600"));
        // "srgba" shows that the PNG keeps its alpha channel.
        QCOMPARE(identify(target + "/PIC/PIC2.png", "%m %[channels]"), QStringLiteral("PNG srgba"));
        QCOMPARE(identify(target + "/PIC/upic.jpg", "%wx%h"), QStringLiteral("135x100"));
        QCOMPARE(identify(target + "/PIC/PIC3_big.jpg", "%wx%h"), QStringLiteral("450x800"));
        QVERIFY(QFileInfo(target + "/preview-sk.html").isFile());
        QVERIFY(QFileInfo(target + "/preview-en.html").isFile());
        // id.txt holds the article id followed by a newline.
        QCOMPARE(readFile(target + "/id.txt"), QByteArray("99\n"));

        // Reopen.
        ArticleRecord back;
        QStringList pictures;
        // Reads the record and the picture paths back from the folder alone.
        QVERIFY(ArticleFolder::readArticle(target, back, &pictures, &error));
        QCOMPARE(back.avar_titulka, w.rec.avar_titulka);
        QCOMPARE(back.avar_maintext.at(0), w.html);
        QCOMPARE(back.avar_maintext.at(1), QStringLiteral("<p>druhy</p>"));
        // The category is stored in a form like "News--Sport".
        QCOMPARE(back.avar_rubrika.at(0), QStringLiteral("News--Sport"));
        QCOMPARE(back.avar_aktivacia, w.rec.avar_aktivacia);
        QCOMPARE(back.avar_id, 99);
        QCOMPARE(pictures, w.pictures);

        // Attachments: an archive and a loose file survive a save unchanged.
        writeFile(m_src.filePath("doc.txt"), "attached text");
        QDir().mkpath(target + "/files");
        {
            // The block ends the archive object's life before the file is checksummed.
            auto zip = ZipFiles::createAsZipArchive(target + "/files/articlefiles.zip");
            zip->addChild(m_src.filePath("doc.txt"));
        }
        writeFile(target + "/files/articlefiles1.pdf", "%PDF");
        // Checksums are taken before the second save, to prove that the save leaves these files
        // unchanged.
        const QByteArray zipSum = checksum(target + "/files/articlefiles.zip");
        const QByteArray picSum = checksum(target + "/PIC/PIC1.jpg");
        const QByteArray bigSum = checksum(target + "/PIC/PIC1_big.jpg");
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        QCOMPARE(checksum(target + "/files/articlefiles.zip"), zipSum);
        QCOMPARE(checksum(target + "/PIC/PIC1.jpg"), picSum); // copied, not encoded again
        QCOMPARE(checksum(target + "/PIC/PIC1_big.jpg"), bigSum);
        int code = 0;
        // "unzip -t" tests every entry; exit code 0 means the archive is intact.
        runTool("unzip", {"-t", target + "/files/articlefiles.zip"}, &code);
        QCOMPARE(code, 0);
        // The save scans files/: loose files go into w_otherfiles, and the archive goes into
        // w_myzipfile.
        QCOMPARE(w.rec.w_otherfiles, QStringList{target + "/files/articlefiles1.pdf"});
        QVERIFY(w.rec.archive);
        QCOMPARE(w.rec.w_myzipfile, target + "/files/articlefiles.zip");
        // The filter matches any entry containing "round", such as a work folder, so only the
        // target itself may remain.
        QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter("round"),
                 QStringList{"round"}); // no work folder left

        // Reordered rows: each big picture travels with its row.
        w.pictures = {w.pictures[2], w.pictures[1], w.pictures[0]};
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        // After the rows are reversed, number 1 holds the former third row's big picture
        // (450x800), and number 3 holds the former first row's (800x600).
        QCOMPARE(identify(target + "/PIC/PIC1_big.jpg", "%wx%h"), QStringLiteral("450x800"));
        QCOMPARE(identify(target + "/PIC/PIC3_big.jpg", "%wx%h"), QStringLiteral("800x600"));
        // PIC1.jpg now holds the former third row's small picture, 200x100.
        QCOMPARE(identify(target + "/PIC/PIC1.jpg", "%wx%h"), QStringLiteral("200x100"));

        // Twin formats: a row that becomes PNG leaves no JPEG of its number.
        w.pictures[0] = m_src.filePath("alpha.png");
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        QVERIFY(QFileInfo(target + "/PIC/PIC1.png").isFile());
        // Both the JPEG and its big twin of number 1 go when row 1 becomes PNG.
        QVERIFY(!QFileInfo::exists(target + "/PIC/PIC1.jpg"));
        QVERIFY(!QFileInfo::exists(target + "/PIC/PIC1_big.jpg"));
        QVERIFY(readFile(target + "/preview-sk.html").contains("PIC/PIC1.png"));

        // A transparent GIF keeps its transparency: written as PNG, named so
        // by the page and by the row, whatever its source's name.
        w.pictures[2] = m_src.filePath("clear.gif");
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        QCOMPARE(identify(target + "/PIC/PIC3.png", "%m %[channels]"), QStringLiteral("PNG srgba"));
        QVERIFY(!QFileInfo::exists(target + "/PIC/PIC3.jpg"));
        // The row is rewritten to the .png name, not to the name of the GIF source.
        QCOMPARE(w.pictures[2], target + "/PIC/PIC3.png");
        QVERIFY(readFile(target + "/preview-sk.html").contains("<span class=\"picture_path\">PIC/PIC3.png<"));
        w.pictures[2] = m_src.filePath("red.jpg"); // the row's picture before
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        QVERIFY(QFileInfo(target + "/PIC/PIC3.jpg").isFile());
        QVERIFY(!QFileInfo::exists(target + "/PIC/PIC3.png"));

        // Save As: the old folder stays as it was; the new one gets its attachments.
        const QString before = snapshot(target, m_app->path("round-before"));
        QVERIFY(!before.isEmpty());
        const QString copy = root() + "/copy";
        // Saving into a new folder carries the archive over from the old one and moves clanokpath
        // and the zip field to the new folder.
        QVERIFY2(ModulF::saveArticle(w, copy, &error), qPrintable(error));
        QVERIFY(sameTree(before, target));
        QCOMPARE(checksum(copy + "/files/articlefiles.zip"), zipSum);
        QCOMPARE(w.rec.clanokpath, copy);
        QCOMPARE(w.rec.w_myzipfile, copy + "/files/articlefiles.zip");
        QVERIFY(w.pictures[0].startsWith(copy + "/PIC/"));

        // A folder renamed outside the program opens and saves under its new name.
        const QString renamed = root() + "/renamed";
        // The rename happens outside ModulF; a fresh FakeSource then reads the folder under its
        // new name.
        QVERIFY(QDir().rename(copy, renamed));
        FakeSource again;
        again.sizeTo(2);
        QVERIFY(ArticleFolder::readArticle(renamed, again.rec, &again.pictures, &error));
        // The editor text is taken from the text that was read back, as a reopened window would
        // hold it.
        again.html = again.rec.avar_maintext.at(0);
        QVERIFY2(ModulF::saveArticle(again, renamed, &error), qPrintable(error));
        // Reading the folder fills three rows from its pictures, and the save rewrites them under
        // the new folder.
        QCOMPARE(again.pictures.size(), 3);
        QVERIFY(again.pictures[2].startsWith(renamed + "/PIC/PIC3"));
        QCOMPARE(checksum(renamed + "/files/articlefiles.zip"), zipSum);
        // Pages from the old and the renamed folder must match in text, lead and title, so the
        // page content does not depend on the folder's name.
        const auto was = ArticleFolder::readPage(target + "/preview-sk.html");
        const auto now = ArticleFolder::readPage(renamed + "/preview-sk.html");
        QVERIFY(was && now);
        QCOMPARE(now->text, was->text);
        QCOMPARE(now->lead, was->lead);
        QCOMPARE(now->title, was->title);

        // The articles root is never a target, even when it is empty.
        App::instance().xs_clankyroot = m_app->path("emptyroot");
        QDir().mkpath(m_app->path("emptyroot"));
        QVERIFY(!ModulF::saveArticle(w, m_app->path("emptyroot"), &error));
        // The refused save leaves the root folder in place.
        QVERIFY(QFileInfo(m_app->path("emptyroot")).isDir());
        App::instance().xs_clankyroot = root();

        // Save As onto a folder that holds something is refused.
        QVERIFY(!ModulF::saveArticle(w, target, &error));
        QVERIFY(!error.isEmpty());
        // A refused save leaves clanokpath where it was.
        QCOMPARE(w.rec.clanokpath, copy);
    }

    // Additions leave the directories before them behind; the save drops
    // them, and the size counted against the upload limit never counts them.
    void saveCompactsArchive()
    {
        FakeSource w;
        makeArticle(w);
        const QString target = root() + "/compact";
        QString error;
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        QDir().mkpath(target + "/files");
        const QString zip = target + "/files/articlefiles.zip";
        w.rec.w_myzipfile = zip;
        // Creates the archive anew, and each addChild below adds one text file to it.
        w.rec.archive = ZipFiles::createAsZipArchive(zip);
        for (const char *n : {"one.txt", "two.txt", "six.txt"}) {
            writeFile(m_src.filePath(n), "some attached text");
            w.rec.archive->addChild(m_src.filePath(n));
        }
        writeFile(target + "/files/articlefiles1.pdf", "%PDF");
        // Expected size of the compacted archive, assuming each entry is stored uncompressed with
        // no extra fields: per entry a 30-byte local header, a 7-byte name and 18 bytes of data,
        // then a 46-byte central entry plus the name, and a 22-byte end record. That gives 165 +
        // 159 + 22 = 346.
        const qint64 live = 3 * (30 + 7 + 18) + 3 * (46 + 7) + 22;
        // Before the save, the file is larger than that because of the stale directories.
        QVERIFY(QFileInfo(zip).size() > live);
        // The counted size is the archive's live size plus the 4 bytes of the loose "%PDF" file.
        QCOMPARE(ModulF::velkostprilohclanku(target), live + 4);

        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        // After the save, the file shrinks to exactly the live size, and the counted size stays
        // the same.
        QCOMPARE(QFileInfo(zip).size(), live);
        QCOMPARE(ModulF::velkostprilohclanku(target), live + 4);
        int code = 0;
        const QString out = runTool("unzip", {"-t", zip}, &code);
        QVERIFY2(code == 0, qPrintable(out));
        // The window's new archive object adds behind the compacted file.
        writeFile(m_src.filePath("ten.txt"), "ten");
        // Adding to the same archive object after the compaction must still leave a valid archive.
        w.rec.archive->addChild(m_src.filePath("ten.txt"));
        runTool("unzip", {"-t", zip}, &code);
        QCOMPARE(code, 0);
    }

    // Whatever the user keeps in the article folder stays through a save,
    // whatever its name; what the user removed in the editor goes. An item
    // standing where the save writes a file of its own stops the save.
    void savesKeepUserItems_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<bool>("refused");
        QTest::newRow("style sheet of the user's") << QByteArray("styles/custom.css") << false;
        QTest::newRow("layered original") << QByteArray("PIC/PIC1.xcf") << false;
        QTest::newRow("intro picture original") << QByteArray("PIC/upic.psd") << false;
        QTest::newRow("big picture original") << QByteArray("PIC/PIC7_big.tiff") << false;
        QTest::newRow("other picture type") << QByteArray("PIC/PIC9.jpeg") << false;
        QTest::newRow("folder of originals") << QByteArray("PIC/PIC1.originals/raw.cr2") << false;
        // These names are raw bytes that are not UTF-8, so writeRaw writes them by byte path.
        QTest::newRow("name not UTF-8") << QByteArray("notes-\xff\xfe.txt") << false;
        QTest::newRow("Latin-1 name in PIC") << QByteArray("PIC/\xe9t\xe9.jpg") << false;
        QTest::newRow("folder name not UTF-8") << QByteArray("drafts/\xff/draft.txt") << false;
        // A folder stands where the save writes its own style sheet, so this row expects a
        // refusal.
        QTest::newRow("folder where a style sheet goes") << QByteArray("styles/index.css/mine.txt") << true;
    }
    void savesKeepUserItems()
    {
        QFETCH(QByteArray, item);
        QFETCH(bool, refused);
        FakeSource w;
        makeArticle(w);
        // The static counter gives each row its own target folder: own1, own2 and so on.
        static int round = 0;
        const QString target = root() + "/own" + QString::number(++round);
        QString error;
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        // The target is encoded to local 8-bit bytes, and the item is appended unchanged, so names
        // that are not UTF-8 stay as given.
        const QByteArray path = QFile::encodeName(target) + '/' + item;
        if (refused)
            QVERIFY(QFile::remove(target + "/styles/index.css"));
        writeRaw(path, "the user's own bytes");
        const QString before = snapshot(target, m_app->path("own-before"));
        QVERIFY(!before.isEmpty());

        // The third picture row is removed in the editor.
        w.pictures.removeLast();
        // The text now refers only to PIC1 and PIC2_L, matching the two rows that remain.
        w.html = QStringLiteral("<p><PIC1> <PIC2_L></p>");
        const bool ok = ModulF::saveArticle(w, target, &error);
        // The user's item must survive byte for byte, whether the save succeeds or is refused.
        QCOMPARE(readRaw(path), QByteArray("the user's own bytes"));
        if (refused) {
            QVERIFY(!ok);
            // The error names the blocking path in native separators, and the folder stays exactly
            // as it was in the snapshot.
            QVERIFY2(error.contains(QDir::toNativeSeparators(target + "/styles/index.css")), qPrintable(error));
            QVERIFY(sameTree(before, target));
        } else {
            QVERIFY2(ok && error.isEmpty(), qPrintable(error));
            QVERIFY(QFileInfo(target + "/PIC/PIC2.png").isFile());
            // The removed row's picture and its big copy are deleted.
            QVERIFY(!QFileInfo::exists(target + "/PIC/PIC3.jpg"));
            QVERIFY(!QFileInfo::exists(target + "/PIC/PIC3_big.jpg"));
            QVERIFY(QFileInfo(target + "/styles/index.css").isFile());
        }
        // Qt cannot name every item here: the system's tool removes them.
        int code = 0;
        runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), before, target}, &code);
        QCOMPARE(code, 0);
    }

    void failedSavesKeepTheOldFolder_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("undecodable picture") << "broken";
        QTest::newRow("missing picture") << "missing";
        QTest::newRow("full disk") << "full";
    }
    void failedSavesKeepTheOldFolder()
    {
        QFETCH(QString, failure);
        FakeSource w;
        makeArticle(w);
        const QString target = root() + "/keep-" + failure;
        QString error;
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        // A loose attachment is added before the snapshot, so the comparison also covers files/.
        writeFile(target + "/files/articlefiles1.pdf", "%PDF");
        const QString before = snapshot(target, m_app->path("before-" + failure));
        QVERIFY(!before.isEmpty());
        // These edits must not reach the folder, because the save is expected to fail.
        w.rec.avar_titulka[0] = QStringLiteral("Changed");
        w.html = QStringLiteral("<p>new</p>");
        QString named;
        // "broken" points the row at a file that cannot be decoded, and "missing" points it at a
        // file that does not exist. Both paths must appear in the error.
        if (failure == "broken") {
            w.pictures[1] = named = m_src.filePath("broken.jpg");
        } else if (failure == "missing") {
            w.pictures[1] = named = m_src.filePath("gone.jpg");
        } else {
            w.pictures = {m_src.filePath("red.jpg"), m_src.filePath("blue.jpg")};
            QFile::remove(target + "/PIC/PIC1.jpg"); // forces encoding
            QVERIFY(QFile::copy(before + "/PIC/PIC1.jpg", target + "/PIC/PIC1.jpg"));
            w.pictures[0] = m_src.filePath("red.jpg");
        }
        bool ok;
        if (failure == "full") {
            // With SIGXFSZ ignored, a write past the file size limit fails with an error instead
            // of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            // Caps every file the process writes at 1000 bytes, so encoding a picture fails. The
            // old limit is put back right after the save.
            small.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &small);
            ok = ModulF::saveArticle(w, target, &error);
            setrlimit(RLIMIT_FSIZE, &old);
        } else {
            ok = ModulF::saveArticle(w, target, &error);
        }
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        if (!named.isEmpty())
            QVERIFY2(error.contains(QDir::toNativeSeparators(named)), qPrintable(error));
        // After any failure, the folder must match the snapshot exactly, and clanokpath is
        // unchanged.
        QVERIFY(sameTree(before, target));
        QCOMPARE(w.rec.clanokpath, target);
        // No work folder may remain; the filter matches names containing ".keep-".
        const QStringList leftovers =
            QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".keep-");
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));
    }

    void firstSaveFailureLeavesNothing()
    {
        FakeSource w;
        makeArticle(w);
        w.pictures[0] = m_src.filePath("broken.jpg");
        QString error;
        // A save that fails into a new folder creates nothing and leaves clanokpath empty.
        QVERIFY(!ModulF::saveArticle(w, root() + "/never", &error));
        QVERIFY(w.rec.clanokpath.isEmpty());
        QVERIFY(
            QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter("never").isEmpty());
    }

    void leftoverWorkFolderIsNotDeleted()
    {
        FakeSource w;
        makeArticle(w);
        const QString target = root() + "/left";
        // A folder under the work folder's name that holds only a user's file is left intact, and
        // the save still succeeds.
        writeFile(root() + "/.left.saving/mine.txt", "someone's");
        QString error;
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        QCOMPARE(readFile(root() + "/.left.saving/mine.txt"), QByteArray("someone's"));
    }

    // The record of an interrupted save that cannot be read keeps no save
    // of the article from going through: its work folder is set aside under
    // a name the program leaves alone, said once, by the save or the listing
    // that found it.
    void unreadableRecordIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("listedFirst");
        QTest::newRow("truncated") << QByteArray(R"({"home":"art","remove":["PIC/PIC3.jpg")") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // The explicit length keeps the embedded zero bytes.
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 17) << false;
        QTest::newRow("truncated, found by the listing") << QByteArray(R"({"home":"art")") << true;
    }
    void unreadableRecordIsSetAside()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, listedFirst);
        // Every row uses the same names, so folders from earlier rows are removed first.
        for (const char *name : {"art", ".art.saving", ".art.saving.unreadable"})
            QDir(root() + '/' + name).removeRecursively();
        FakeSource w;
        makeArticle(w);
        const QString target = root() + "/art";
        QString error;
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        // A record file and a page in the work folder make it look like an interrupted save.
        writeFile(root() + "/.art.saving/.placing", record);
        writeFile(root() + "/.art.saving/preview-sk.html", "waiting page");
        const QString aside = QDir::toNativeSeparators(root() + "/.art.saving.unreadable");
        if (listedFirst) {
            // The listing handles interrupted work under the root and returns a notice naming the
            // folder it set aside.
            const QString notice = ModulF::finishInterruptedWork(root());
            QVERIFY2(notice.contains(aside), qPrintable(notice));
        }
        w.rec.avar_titulka[0] = QStringLiteral("Changed");
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        // The notice is given once: by the listing if it ran first, otherwise by this save.
        QVERIFY2(listedFirst ? error.isEmpty() : error.contains(aside), qPrintable(error));
        ArticleRecord back;
        QVERIFY(ArticleFolder::readArticle(target, back, nullptr));
        QCOMPARE(back.avar_titulka.value(0), QStringLiteral("Changed"));
        // The save completes and no work folder remains.
        QVERIFY(!QFileInfo::exists(root() + "/.art.saving"));
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        QCOMPARE(error, QString());
        // A later save and listing give no further notice about the set-aside folder.
        QCOMPARE(ModulF::finishInterruptedWork(root()), QString());
        // The set-aside folder keeps the record and the page unchanged.
        QCOMPARE(readFile(aside + "/.placing"), record);
        QCOMPARE(readFile(aside + "/preview-sk.html"), QByteArray("waiting page"));
    }

    void finalPreview()
    {
        const QString data = m_app->path("resources/preview/data");
        // A file named "1-1" takes that name, so the second preview for number 1 skips to 1-2.
        writeFile(data + "/1-1", "a file takes the name");
        FakeSource w;
        makeArticle(w);
        w.rec.clanokpath = QStringLiteral("/kept/folder");
        QString page, error;
        QVERIFY2(ModulF::ulozpreview(w, &page, &error), qPrintable(error));
        // Preview folders are named "<number>-<n>"; the first free n is used.
        QCOMPARE(page, data + "/1-0/preview-sk.html");
        // Making a preview leaves the article's folder path unchanged.
        QCOMPARE(w.rec.clanokpath, QStringLiteral("/kept/folder"));
        QVERIFY(ModulF::ulozpreview(w, &page, &error));
        QCOMPARE(page, data + "/1-2/preview-sk.html");
        w.number = 2;
        QVERIFY(ModulF::ulozpreview(w, &page, &error));
        QCOMPARE(page, data + "/2-0/preview-sk.html");
        // The preview folder gets its own PIC copies.
        QVERIFY(QFileInfo(data + "/2-0/PIC/PIC2.png").isFile());

        // The quick preview page of this window.
        ModulF::read_rpreview(QStringLiteral("sk"));
        QString qp;
        QVERIFY2(ModulF::rychlynahlad(w, &qp, &error), qPrintable(error));
        // The quick preview's file name carries the article id 99 and the window number 2.
        QCOMPARE(qp, m_app->path("resources/preview/source/_rpreview-99-2.html"));
        QVERIFY(readFile(qp).contains("<!--tit//-->Report, part 2.<!--tit//-->"));

        // With the app folder pointed at a folder that does not exist, the preview fails with the
        // literal error "error/chyba"; the fixture's folder is restored after.
        Platform::setAppFolder(m_app->path("nowhere"));
        QVERIFY(!ModulF::ulozpreview(w, &page, &error));
        QCOMPARE(error, QStringLiteral("error/chyba"));
        Platform::setAppFolder(m_app->dir.path());
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestArticleStorage)
#include "tst_articlestorage.moc"
