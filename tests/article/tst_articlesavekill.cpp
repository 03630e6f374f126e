#include "storagefixture.h"

#include "renamewatch.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <utility>

// Every sync of a file or folder the test process makes, and every folder it
// makes, seen before it happens, as renamewatch.h sees the renames.
namespace SyncWatch {
// Given the path of what is synced.
inline std::function<void(const QString &)> whileSyncing;
// Given the folder about to be made; true once it has done its work (it is
// then not called again).
inline std::function<bool(const QString &)> whileMaking;

inline void syncing(int fd)
{
    if (!whileSyncing)
        return;
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    whileSyncing(n > 0 ? QString::fromLocal8Bit(path, n) : QString());
}
} // namespace SyncWatch

extern "C" int fsync(int fd)
{
    SyncWatch::syncing(fd);
    static const auto next = RenameWatch::real<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int fdatasync(int fd)
{
    SyncWatch::syncing(fd);
    static const auto next = RenameWatch::real<int (*)(int)>("fdatasync");
    return next(fd);
}

extern "C" int mkdir(const char *path, mode_t mode) noexcept
{
    if (const auto making = std::exchange(SyncWatch::whileMaking, nullptr); making && !making(QFile::decodeName(path)))
        SyncWatch::whileMaking = making;
    static const auto next = RenameWatch::real<int (*)(const char *, mode_t)>("mkdir");
    return next(path, mode);
}

// A save stopped dead (a crash, a power cut, a kill) at each of its renames,
// and other programs writing into the article folder while it runs: in a
// child process started by the test the save is killed at the rename
// numbered in the environment; in the test itself a program working in the
// folder may write a file at each rename.
using RenameWatch::renames;
using RenameWatch::whileRenaming;

namespace {

const QString changedTitle = QStringLiteral("Changed title");

// The user's own items of the article folder, with their bytes.
const QList<std::pair<QString, QByteArray>> &userItems()
{
    static const QList<std::pair<QString, QByteArray>> items = {
        {QStringLiteral("id.txt"), QByteArray("99\nfrom the publish\n")},
        {QStringLiteral("files/articlefiles1.pdf"), QByteArray("%PDF attached")},
        {QStringLiteral("notes.txt"), QByteArray("my notes")},
        {QStringLiteral("drafts/draft1.txt"), QByteArray("a draft")},
        {QStringLiteral("PIC/sketch.txt"), QByteArray("a sketch")},
        {QStringLiteral("styles/custom.css"), QByteArray("p { color: red }")},
    };
    return items;
}

// The picture rows of the renumbering saves: row k's picture is a solid
// colour of its own, its zoom picture a darker shade of the same colour, so
// a file shows by its content which row it belongs to.
QColor rowColour(int k, bool big)
{
    return QColor::fromHsv(14 + (k - 1) * 28, 255, big ? 130 : 240);
}

// The row and kind (zoom picture or not) a picture file shows; {0, false}
// when it shows none.
std::pair<int, bool> rowOf(const QString &file)
{
    const QImage image(file);
    if (image.isNull())
        return {0, false};
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2).toHsv();
    const int k = c.hsvHue() / 28 + 1;
    if (c.hsvSaturation() < 200 || c.hsvHue() < 0 || k > 12 || std::abs(c.hsvHue() - (14 + (k - 1) * 28)) > 8)
        return {0, false};
    return {k, c.value() < 185};
}

// The user's edit of a renumbering save: "top" drags the last row to the
// top, "remove2" removes the second row.
void renumber(FakeSource &w, const QString &change)
{
    if (change == QLatin1String("top"))
        w.pictures.move(w.pictures.size() - 1, 0);
    else if (change == QLatin1String("remove2"))
        w.pictures.removeAt(1);
    w.html = QStringLiteral("<p>changed <PIC1></p>");
}

// An editor whose save stops after writing its first page, until a line
// comes on the standard input: the moment another program's list is shown.
class PausingSource : public FakeSource
{
public:
    bool pause = false;
    void storageProgress(int done, int total) override
    {
        FakeSource::storageProgress(done, total);
        if (!std::exchange(pause, false))
            return;
        std::printf("filling\n");
        std::fflush(stdout);
        char line[8];
        [[maybe_unused]] const char *read = std::fgets(line, sizeof line, stdin);
    }
};

// An editor during whose save another program makes a symbolic link (link:
// target, path) in the folder the save writes, once its first page is written.
class LinkingSource : public FakeSource
{
public:
    std::pair<QString, QString> link;
    void storageProgress(int done, int total) override
    {
        FakeSource::storageProgress(done, total);
        if (!link.second.isEmpty() && !QFileInfo(link.second).isSymLink())
            QFile::link(link.first, link.second);
    }
};

// What the editor does with an article the user opens, edits and saves:
// the folder is read back, the title and text changed, the last picture row
// and the second language's text removed, and Save chosen. Run in a child
// process; prints the number of renames the save made.
int saveInChild(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    Platform::setAppFolder(qEnvironmentVariable("VORNA_SAVE_APPFOLDER"));
    App app;
    app.xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en")};
    app.xs_sellang = QStringLiteral("sk");
    app.xs_picwidth = 400;
    app.xs_fullname = QStringLiteral("Me");
    app.xs_clankyroot = qEnvironmentVariable("VORNA_SAVE_ROOT");
    const QString folder = qEnvironmentVariable("VORNA_SAVE_FOLDER");
    PausingSource w;
    w.pause = qEnvironmentVariableIsSet("VORNA_SAVE_PAUSE");
    w.sizeTo(2);
    QString error;
    if (!ArticleFolder::readArticle(folder, w.rec, &w.pictures, &error)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(error));
        return 2;
    }
    w.rec.upic = QImage(ArticleFolder::introPicture(folder));
    w.rec.avar_artlang = 0;
    w.rec.avar_titulka[0] = changedTitle;
    const QString change = qEnvironmentVariable("VORNA_SAVE_CHANGE");
    if (change.isEmpty()) {
        w.html = QStringLiteral("<p>changed <PIC1> <PIC2_L></p>");
        w.rec.avar_maintext[1].clear();
        w.rec.avar_titulka[1].clear();
        w.rec.avar_rubrika[1].clear();
        w.rec.avar_utext[1].clear();
        w.pictures.removeLast();
    } else {
        renumber(w, change);
    }
    // Save As to a new name, or the first save of an article that has no
    // folder yet (the one read is forgotten)
    const QString saveAs = qEnvironmentVariable("VORNA_SAVE_AS");
    if (qEnvironmentVariableIsSet("VORNA_SAVE_NEW"))
        w.rec.clanokpath.clear();
    const QString target = saveAs.isEmpty() ? ModulF::cleanedFolderPath(folder) : saveAs;
    // Stopped inside its placement, at its rename numbered in the
    // environment after the record is written, until a line comes on the
    // standard input: the moment another program meets it there.
    if (const int stopAt = qEnvironmentVariableIntValue("VORNA_SAVE_PAUSE_PLACING"); stopAt > 0) {
        const QFileInfo to(target);
        const QString record = to.absolutePath() + "/." + to.fileName() + ".saving/.placing";
        RenameWatch::whileRenaming = [record, stopAt, placing = 0]() mutable {
            if (!QFileInfo::exists(record) || ++placing != stopAt)
                return;
            std::printf("placing\n");
            std::fflush(stdout);
            char line[8];
            [[maybe_unused]] const char *read = std::fgets(line, sizeof line, stdin);
        };
    }
    const bool countRemovals = qEnvironmentVariable("VORNA_SAVE_COUNT") == QLatin1String("removals");
    (countRemovals ? RenameWatch::killAtRemoval : RenameWatch::killAt) =
        qEnvironmentVariableIntValue("VORNA_SAVE_KILL_AT");
    RenameWatch::killAfter = qEnvironmentVariable("VORNA_SAVE_KILL_WHEN") == QLatin1String("after");
    renames = 0;
    RenameWatch::removals = 0;
    const bool ok = ModulF::saveArticle(w, target, &error, saveAs.isEmpty() && target != folder);
    std::printf("%d\n", countRemovals ? RenameWatch::removals.load() : renames.load());
    if (!ok || !error.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return ok ? 0 : 1;
}

} // namespace

class TestArticleSaveKill : public QObject, public StorageFixture
{
    Q_OBJECT

    // Runs the child's save on folder, killed at rename killAt (0: never);
    // gives the number of renames it made, or -1 when it was killed.
    int runSave(const QString &folder, int killAt)
    {
        return RenameWatch::runChild({{QStringLiteral("VORNA_SAVE_CHILD"), QStringLiteral("1")},
                                      {QStringLiteral("VORNA_SAVE_APPFOLDER"), m_app->dir.path()},
                                      {QStringLiteral("VORNA_SAVE_ROOT"), root()},
                                      {QStringLiteral("VORNA_SAVE_FOLDER"), folder},
                                      {QStringLiteral("VORNA_SAVE_KILL_AT"), QString::number(killAt)}});
    }

    // Starts the child's save of folder, which stops once it is writing its
    // files; true once it says so.
    bool startPausedSave(QProcess &child, const QString &folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VORNA_SAVE_CHILD", "1");
        env.insert("VORNA_SAVE_APPFOLDER", m_app->dir.path());
        env.insert("VORNA_SAVE_ROOT", root());
        env.insert("VORNA_SAVE_FOLDER", folder);
        env.insert("VORNA_SAVE_PAUSE", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        while (!child.canReadLine())
            if (!child.waitForReadyRead(60000))
                return false;
        return child.readLine().trimmed() == "filling";
    }

    // Starts the child's renumbering save (change) of folder, which stops at
    // the rename numbered stopAt of its placement; true once it says so.
    bool startPlacingSave(QProcess &child, const QString &folder, const QString &change, int stopAt)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VORNA_SAVE_CHILD", "1");
        env.insert("VORNA_SAVE_APPFOLDER", m_app->dir.path());
        env.insert("VORNA_SAVE_ROOT", root());
        env.insert("VORNA_SAVE_FOLDER", folder);
        env.insert("VORNA_SAVE_CHANGE", change);
        env.insert("VORNA_SAVE_PAUSE_PLACING", QString::number(stopAt));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        while (!child.canReadLine())
            if (!child.waitForReadyRead(60000))
                return false;
        return child.readLine().trimmed() == "placing";
    }

    // Runs the child's renumbering save (change) of folder, killed at its
    // rename or file removal (counted) numbered killAt.
    int runRenumber(const QString &folder, const QString &change, const QString &counted, int killAt)
    {
        return RenameWatch::runChild({{QStringLiteral("VORNA_SAVE_CHILD"), QStringLiteral("1")},
                                      {QStringLiteral("VORNA_SAVE_APPFOLDER"), m_app->dir.path()},
                                      {QStringLiteral("VORNA_SAVE_ROOT"), root()},
                                      {QStringLiteral("VORNA_SAVE_FOLDER"), folder},
                                      {QStringLiteral("VORNA_SAVE_CHANGE"), change},
                                      {QStringLiteral("VORNA_SAVE_COUNT"), counted},
                                      {QStringLiteral("VORNA_SAVE_KILL_AT"), QString::number(killAt)}});
    }

    // A fresh articles folder holding a two-row article in root/source and
    // an empty folder root/copy (made in the save chooser); then the child's
    // first save of a new article into root/copy, killed at its rename (with
    // counted "removals": its file removal) numbered killAt, 0 for never.
    // Gives the number it made, -1 once killed, -4 when the folders could
    // not be made.
    int saveNewIntoEmptyCopy(int killAt, const QString &counted = QString())
    {
        const QString folder = root() + "/source";
        const QString target = root() + "/copy";
        const QString pristine = m_app->path("pristine-rows-2");
        if (!QFileInfo::exists(pristine)) {
            makeRowsArticle(pristine, 2);
            if (QTest::currentTestFailed())
                return -4;
        }
        emptyRoot();
        if (snapshot(pristine, folder) != folder || !QDir().mkdir(target))
            return -4;
        QList<std::pair<QString, QString>> vars{{"VORNA_SAVE_CHILD", "1"},   {"VORNA_SAVE_APPFOLDER", m_app->dir.path()},
                                                {"VORNA_SAVE_ROOT", root()}, {"VORNA_SAVE_FOLDER", folder},
                                                {"VORNA_SAVE_AS", target},   {"VORNA_SAVE_NEW", "1"},
                                                {"VORNA_SAVE_KILL_AT", QString::number(killAt)}};
        if (!counted.isEmpty())
            vars.append({QStringLiteral("VORNA_SAVE_COUNT"), counted});
        return RenameWatch::runChild(vars);
    }

    // Saves an article of rows picture rows (each with its zoom picture)
    // into folder. Row 3 of the variant "masked 3" has a mask (the article
    // holds it as a PNG); the last row of "no zoom 6" has no zoom picture.
    void makeRowsArticle(const QString &folder, int rows, const QString &variant = QString())
    {
        FakeSource w;
        makeArticle(w);
        w.pictures.clear();
        const QString prefix = variant.isEmpty() ? QStringLiteral("row") : QString(variant).remove(' ') + "-row";
        for (int k = 1; k <= rows; ++k) {
            const QString name = prefix + QString::number(k);
            if (!(variant == "no zoom 6" && k == rows))
                picture(name + "_big.jpg", {96, 72}, rowColour(k, true));
            QColor colour = rowColour(k, false);
            if (variant == "masked 3" && k == 3)
                colour.setAlpha(200);
            w.pictures << picture(name + (colour.alpha() < 255 ? ".png" : ".jpg"), {64, 48}, colour);
        }
        QString error;
        QVERIFY2(ModulF::saveArticle(w, folder, &error), qPrintable(error));
    }

    // Each row of pictures shows the picture of the row expected at its
    // place, and its zoom picture that picture's zoom picture.
    static void checkRows(const QStringList &pictures, const QList<int> &expected, const QString &when)
    {
        QStringList shown;
        for (const QString &file : pictures) {
            const auto [row, big] = rowOf(file);
            const auto [zoomRow, zoomBig] = rowOf(ArticleFolder::bigPictureOf(file));
            shown << QString::number(row) + (big ? "?" : "") + "/" + QString::number(zoomRow) + (zoomBig ? "" : "?");
        }
        QStringList wanted;
        for (const int k : expected) // -k: row k without a zoom picture
            wanted << (k > 0 ? QString::number(k) + "/" + QString::number(k) : QString::number(-k) + "/0?");
        QVERIFY2(shown == wanted, qPrintable(when + ": rows " + shown.join(' ') + ", wanted " + wanted.join(' ')));
    }

    // A file made immutable while the test needs it, released at the end.
    struct Immutable {
        QString path;
        bool set(bool on)
        {
            int code = 0;
            runTool("chattr", {on ? "+i" : "-i", path}, &code);
            return code == 0;
        }
        ~Immutable() { set(false); }
    };

    // The article of folder opened as the editor opens it into w, with the
    // title changed and the rows edited by change (see renumber; "" keeps
    // them and the text).
    void openToChange(const QString &folder, FakeSource &w, const QString &change)
    {
        w.sizeTo(2);
        QString error;
        QVERIFY2(ArticleFolder::readArticle(folder, w.rec, &w.pictures, &error), qPrintable(error));
        w.rec.upic = QImage(ArticleFolder::introPicture(folder));
        w.rec.avar_artlang = 0;
        w.rec.avar_titulka[0] = changedTitle;
        if (change.isEmpty())
            w.html = QStringLiteral("<p><PIC1></p>");
        else
            renumber(w, change);
    }

    // The hidden items of the articles folder.
    // The articles folder, emptied of what earlier tests left there.
    void emptyRoot() const
    {
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
    }

    QStringList hiddenItems() const
    {
        return QDir(root())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression("^\\."));
    }

    // The article opened as the editor opens it: its rows must be those of
    // the earlier version or all of the saved one; then saved as it is.
    // Gives whether it was the saved one.
    bool openAndSaveAgain(const QString &folder, const QList<int> &before, const QList<int> &after, const QString &when)
    {
        FakeSource back;
        back.sizeTo(2);
        QString error;
        if (!ArticleFolder::readArticle(folder, back.rec, &back.pictures, &error)) {
            QTest::qFail(qPrintable(when + ": " + error), __FILE__, __LINE__);
            return false;
        }
        const bool saved = back.rec.avar_titulka.at(0) == changedTitle;
        checkRows(back.pictures, saved ? after : before, when + ", opened");
        back.rec.upic = QImage(ArticleFolder::introPicture(folder));
        back.rec.avar_artlang = 0;
        back.html = QStringLiteral("<p><PIC1></p>");
        if (!ModulF::saveArticle(back, folder, &error))
            QTest::qFail(qPrintable(when + ": " + error), __FILE__, __LINE__);
        checkRows(back.pictures, saved ? after : before, when + ", saved again");
        FakeSource again;
        again.sizeTo(2);
        ArticleFolder::readArticle(folder, again.rec, &again.pictures, &error);
        checkRows(again.pictures, saved ? after : before, when + ", opened after saving again");
        return saved;
    }

    // The articles folder as the list sees it: the article under its old or
    // its new name, opening whole.
    void checkOpensWhole(const QString &oldName, const QString &newName, const QByteArray &zipSum, const QString &when)
    {
        const QStringList visible = QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(visible == QStringList{oldName} || visible == QStringList{newName},
                 qPrintable(when + ": the list shows " + visible.join(", ")));
        const QString folder = root() + '/' + visible.first();
        FakeSource back;
        back.sizeTo(2);
        QString error;
        QVERIFY2(ArticleFolder::readArticle(folder, back.rec, &back.pictures, &error), qPrintable(when + error));
        QCOMPARE(back.rec.avar_id, 99);
        QVERIFY2(back.rec.avar_titulka.at(0) == changedTitle || back.rec.avar_titulka.at(0) == "Report, part 2.",
                 qPrintable(when + ": title " + back.rec.avar_titulka.at(0)));
        QVERIFY2(back.pictures.size() >= 2, qPrintable(when));
        for (const QString &picture : std::as_const(back.pictures))
            QVERIFY2(!QImage(picture).isNull(), qPrintable(when + ": " + picture));
        QVERIFY2(checksum(folder + "/files/articlefiles.zip") == zipSum, qPrintable(when));
        for (const auto &[item, bytes] : userItems())
            QVERIFY2(readFile(folder + '/' + item) == bytes, qPrintable(when + ": " + item));
    }

private slots:
    void initTestCase() { setUp(); }
    void cleanupTestCase() { tearDown(); }
    void init() { reset(); }

    void saveKilledAtEachRename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("own folder") << "killed";
        QTest::newRow("own folder under its cleaned name") << "Killed, Twice";
    }
    void saveKilledAtEachRename()
    {
        QFETCH(QString, name);
        const QString newName = QFileInfo(ModulF::cleanedFolderPath(root() + '/' + name)).fileName();
        const QString pristine = m_app->path("pristine-" + newName);
        {
            FakeSource w;
            makeArticle(w);
            QString error;
            QVERIFY2(ModulF::saveArticle(w, root() + "/made", &error), qPrintable(error));
            QDir().mkpath(root() + "/made/files");
            auto zip = ZipFiles::createAsZipArchive(root() + "/made/files/articlefiles.zip");
            writeFile(m_src.filePath("doc.txt"), "attached text");
            zip->addChild(m_src.filePath("doc.txt"));
        }
        for (const auto &[item, bytes] : userItems())
            writeFile(root() + "/made/" + item, bytes);
        QVERIFY(QDir().rename(root() + "/made", pristine));
        const QByteArray zipSum = checksum(pristine + "/files/articlefiles.zip");
        const auto fresh = [&] {
            emptyRoot();
            return snapshot(pristine, root() + '/' + name) == root() + '/' + name;
        };

        QVERIFY(fresh());
        const int count = runSave(root() + '/' + name, 0);
        QVERIFY2(count > 0, qPrintable(QString::number(count)));
        qInfo("the save renames %d times", count);
        checkOpensWhole(newName, newName, zipSum, "saved");
        QCOMPARE(readArticleTitle(root() + '/' + newName), changedTitle);
        QVERIFY(!QFileInfo::exists(root() + '/' + newName + "/preview-en.html"));
        QVERIFY(!QFileInfo::exists(root() + '/' + newName + "/PIC/PIC3.jpg"));
        QVERIFY(!QFileInfo::exists(root() + '/' + newName + "/PIC/PIC3_big.jpg"));

        for (int at = 1; at <= count; ++at) {
            QVERIFY(fresh());
            QCOMPARE(runSave(root() + '/' + name, at), -1);
            checkOpensWhole(name, newName, zipSum, "killed at rename " + QString::number(at));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A save that renumbers the pictures (a row dragged to the top, a row
    // removed from a long list) stopped dead at each of its renames and
    // file removals: the article opens (after a listing, or straight away)
    // with the rows of the earlier version or, once the save started
    // putting its files in place, with all of the saved ones, each picture
    // in its row with its zoom picture, and a normal save afterwards keeps
    // them so. No work folder stays behind.
    void renumberingSaveKilledAnywhere_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<QString>("counted");
        const QList<int> top{6, 1, 2, 3, 4, 5};
        const QList<int> second{1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        QTest::newRow("last of 6 rows to the top, killed at each rename") << 6 << "top" << top << "renames";
        QTest::newRow("row 2 of 12 removed, killed at each rename") << 12 << "remove2" << second << "renames";
        QTest::newRow("last of 6 rows to the top, killed at each removal") << 6 << "top" << top << "removals";
        QTest::newRow("row 2 of 12 removed, killed at each removal") << 12 << "remove2" << second << "removals";
    }
    void renumberingSaveKilledAnywhere()
    {
        QFETCH(int, rows);
        QFETCH(QString, change);
        QFETCH(QList<int>, after);
        QFETCH(QString, counted);
        const QString folder = root() + "/renumbered";
        const QString pristine = m_app->path("pristine-rows-" + QString::number(rows));
        if (!QFileInfo::exists(pristine)) {
            makeRowsArticle(pristine, rows);
            if (QTest::currentTestFailed())
                return;
        }
        QList<int> before;
        for (int k = 1; k <= rows; ++k)
            before << k;
        const auto fresh = [&] {
            emptyRoot();
            return snapshot(pristine, folder) == folder;
        };
        QVERIFY(fresh());
        const int count = runRenumber(folder, change, counted, 0);
        QVERIFY2(count > 0, qPrintable(QString::number(count)));
        qInfo("the save makes %d %s", count, qPrintable(counted));
        QVERIFY(openAndSaveAgain(folder, before, after, "saved"));

        bool placing = false;
        for (int at = 1; at <= count; ++at) {
            const QString when = "killed at " + counted + " " + QString::number(at);
            QVERIFY(fresh());
            QCOMPARE(runRenumber(folder, change, counted, at), -1);
            // Every other time the articles list is shown first: it finishes
            // the save (or removes what never started) before the article opens.
            if (at % 2) {
                QCOMPARE(ModulF::finishInterruptedWork(root()), QString());
                QVERIFY2(hiddenItems().isEmpty(), qPrintable(when + ", listed: " + hiddenItems().join(", ")));
            }
            const bool saved = openAndSaveAgain(folder, before, after, when);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(saved || !placing, qPrintable(when + ": a save that was putting its files in place was undone"));
            placing = saved;
            QVERIFY2(hiddenItems().isEmpty(), qPrintable(when + ": " + hiddenItems().join(", ")));
        }
    }

    // A Save As to a new name, and the first save of a new article, stopped
    // dead at each of its renames and file removals, then the articles list
    // shown: once its folder was complete, the saved article is there under
    // its new name and opens with what was saved; no hidden folder and no
    // claim file stays behind, and the article it came from is unchanged.
    // Saved into an empty folder the user made in the save chooser, it is
    // stopped at and just after each of its renames and removals: that
    // folder is never gone, and holds nothing until it holds the article.
    void newFolderSaveKilledAnywhere_data()
    {
        QTest::addColumn<bool>("firstSave");
        QTest::addColumn<QString>("counted"); // "": at and just after each rename and removal
        QTest::addColumn<bool>("emptyFolder");
        for (const bool first : {false, true})
            for (const char *counted : {"renames", "removals"})
                QTest::addRow("%s, killed at each of its %s", first ? "first save" : "Save As", counted)
                    << first << counted << false;
        for (const bool first : {false, true})
            QTest::addRow("%s into an empty folder, killed at and after each step", first ? "first save" : "Save As")
                << first << QString() << true;
    }
    void newFolderSaveKilledAnywhere()
    {
        QFETCH(bool, firstSave);
        QFETCH(QString, counted);
        QFETCH(bool, emptyFolder);
        const QString folder = root() + "/source";
        const QString target = root() + "/copy";
        const QString pristine = m_app->path("pristine-rows-2");
        if (!QFileInfo::exists(pristine)) {
            makeRowsArticle(pristine, 2);
            if (QTest::currentTestFailed())
                return;
        }
        const auto fresh = [&] {
            emptyRoot();
            return snapshot(pristine, folder) == folder && (!emptyFolder || QDir().mkdir(target));
        };
        const auto run = [&](const QString &steps, bool after, int killAt) {
            QList<std::pair<QString, QString>> vars{{"VORNA_SAVE_CHILD", "1"},
                                                    {"VORNA_SAVE_APPFOLDER", m_app->dir.path()},
                                                    {"VORNA_SAVE_ROOT", root()},
                                                    {"VORNA_SAVE_FOLDER", folder},
                                                    {"VORNA_SAVE_AS", target},
                                                    {"VORNA_SAVE_COUNT", steps},
                                                    {"VORNA_SAVE_KILL_WHEN", after ? "after" : "at"},
                                                    {"VORNA_SAVE_KILL_AT", QString::number(killAt)}};
            if (firstSave)
                vars.append({QStringLiteral("VORNA_SAVE_NEW"), QStringLiteral("1")});
            return RenameWatch::runChild(vars);
        };
        const QStringList sweeps = counted.isEmpty() ? QStringList{"renames", "removals"} : QStringList{counted};
        for (const QString &steps : sweeps) {
            for (const bool after : {false, true}) {
                if (after && !emptyFolder)
                    continue;
                QVERIFY(fresh());
                const int count = run(steps, after, 0);
                QVERIFY2(count > 0, qPrintable(QString::number(count)));
                bool complete = false;
                for (int at = 1; at <= count; ++at) {
                    const QString when =
                        "killed " + QString(after ? "after " : "at ") + steps + " " + QString::number(at);
                    QVERIFY(fresh());
                    QCOMPARE(run(steps, after, at), -1);
                    QCOMPARE(ModulF::finishInterruptedWork(root()), QString());
                    QVERIFY2(hiddenItems().isEmpty(), qPrintable(when + ": " + hiddenItems().join(", ")));
                    QVERIFY2(!QFileInfo::exists(target + "/.claim"), qPrintable(when));
                    QCOMPARE(readArticleTitle(folder), QStringLiteral("Report, part 2."));
                    if (emptyFolder)
                        QVERIFY2(QFileInfo(target).isDir(), qPrintable(when + ": the folder chosen is gone"));
                    const bool there = QFileInfo(target).isDir()
                                       && (!emptyFolder
                                           || !QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                    | QDir::NoDotAndDotDot));
                    QVERIFY2(there || !complete, qPrintable(when + ": the saved article is gone"));
                    complete = there;
                    if (there)
                        QVERIFY2(readArticleTitle(target) == changedTitle, qPrintable(when));
                }
                QVERIFY2(complete, qPrintable("the save killed at its last " + steps + " is lost"));
            }
        }
    }

    // A Save As, and the first save of a new article into an empty folder:
    // the work folder is marked complete (its claim says so, and a listing
    // after a stop gives it the article's name) only once every folder and
    // file of it is on disk, its names included; nothing of it is synced
    // after the mark.
    void completeMarkFollowsTheSync_data()
    {
        QTest::addColumn<bool>("firstSave");
        QTest::newRow("Save As") << false;
        QTest::newRow("first save into an empty folder") << true;
    }
    void completeMarkFollowsTheSync()
    {
        QFETCH(bool, firstSave);
        emptyRoot();
        const QString folder = root() + "/source";
        makeRowsArticle(folder, 2);
        writeFile(folder + "/files/articlefiles1.pdf", "%PDF attached");
        const QString target = root() + "/copy";
        if (firstSave)
            QVERIFY(QDir().mkdir(target));
        FakeSource w;
        openToChange(folder, w, QString());
        if (firstSave)
            w.rec.clanokpath.clear();
        const QString work = QFileInfo(root()).canonicalFilePath() + "/.copy.saving";
        QStringList before, after; // synced before and after the mark, as paths inside work
        SyncWatch::whileSyncing = [&](const QString &path) {
            if (path != work && !path.startsWith(work + '/'))
                return;
            const QString inside = path.mid(work.size());
            if (inside != "/.claim")
                (readFile(work + "/.claim").startsWith("complete") ? after : before) << inside;
        };
        QString error;
        const bool saved = ModulF::saveArticle(w, target, &error);
        SyncWatch::whileSyncing = nullptr;
        QVERIFY2(saved, qPrintable(error));
        QVERIFY2(after.isEmpty(), qPrintable("synced after the mark: " + after.join(", ")));
        QStringList items{""};
        for (QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            items << '/' + QDir(target).relativeFilePath(it.next());
        QVERIFY(items.contains("/PIC") && items.contains("/files/articlefiles1.pdf") != firstSave);
        for (const QString &item : std::as_const(items))
            QVERIFY2(before.contains(item), qPrintable("not synced before the mark: " + item));
    }

    // A rename of the save is refused (a page of the article made immutable,
    // or held by another program on a share): the save says so; once the
    // user has removed the cause, saving again in the same window, or
    // opening the article again, gives every picture its row and zoom
    // picture.
    void failedRenameFinishedLater_data()
    {
        QTest::addColumn<bool>("sameWindow");
        QTest::newRow("saved again in the same window") << true;
        QTest::newRow("opened again") << false;
    }
    void failedRenameFinishedLater()
    {
        QFETCH(bool, sameWindow);
        QVERIFY2(!QStandardPaths::findExecutable("chattr").isEmpty(), "chattr is needed");
        emptyRoot();
        const QString folder = root() + "/held";
        makeRowsArticle(folder, 6);
        FakeSource w;
        openToChange(folder, w, "top");
        if (QTest::currentTestFailed())
            return;
        QString error;
        const QString page = folder + "/preview-sk.html";
        Immutable held{page};
        QVERIFY2(held.set(true), "chattr +i failed");
        QVERIFY(!ModulF::saveArticle(w, folder, &error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(page)), qPrintable(error));
        QVERIFY(held.set(false));

        const QList<int> after{6, 1, 2, 3, 4, 5};
        if (sameWindow) {
            QVERIFY2(ModulF::saveArticle(w, folder, &error), qPrintable(error));
            checkRows(w.pictures, after, "the window after saving again");
        }
        FakeSource back;
        back.sizeTo(2);
        QVERIFY2(ArticleFolder::readArticle(folder, back.rec, &back.pictures, &error), qPrintable(error));
        QCOMPARE(back.rec.avar_titulka.at(0), changedTitle);
        checkRows(back.pictures, after, "opened");
        QVERIFY2(hiddenItems().isEmpty(), qPrintable(hiddenItems().join(", ")));
    }

    // A save removes row 2 of 6 and cannot delete a file the article no
    // longer has (made immutable, or held by another program on a share):
    // it says so, and the file is never read back as a row or a zoom
    // picture, whether it is released before the article opens again or
    // still held then (the opening names it; a listing leaves the record as
    // it is and says nothing the save said). It goes at the next chance; the
    // rows stay as saved through the next save.
    void droppedFileNeverComesBack_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<bool>("released");
        const struct {
            const char *variant, *dropped;
            QList<int> after;
        } cases[] = {{"", "PIC6.jpg", {1, 3, 4, 5, 6}},
                     {"no zoom 6", "PIC5_big.jpg", {1, 3, 4, 5, -6}},
                     {"masked 3", "PIC3.png", {1, 3, 4, 5, 6}}};
        for (const auto &c : cases) {
            QTest::addRow("%s, released before opening", c.dropped) << c.variant << c.dropped << c.after << true;
            QTest::addRow("%s, still held at opening", c.dropped) << c.variant << c.dropped << c.after << false;
        }
    }
    void droppedFileNeverComesBack()
    {
        QFETCH(QString, variant);
        QFETCH(QString, dropped);
        QFETCH(QList<int>, after);
        QFETCH(bool, released);
        QVERIFY2(!QStandardPaths::findExecutable("chattr").isEmpty(), "chattr is needed");
        emptyRoot();
        const QString folder = root() + "/dropped";
        makeRowsArticle(folder, 6, variant);
        const QString file = folder + "/PIC/" + dropped;
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        const QString named = QDir::toNativeSeparators(file);
        FakeSource w;
        openToChange(folder, w, "remove2");
        Immutable held{file};
        QVERIFY2(held.set(true), "chattr +i failed");
        QString error;
        QVERIFY2(ModulF::saveArticle(w, folder, &error), qPrintable(error));
        QVERIFY2(error.contains(named), qPrintable(error));
        if (released)
            QVERIFY(held.set(false));

        FakeSource back;
        openToChange(folder, back, QString());
        checkRows(back.pictures, after, "opened");
        QCOMPARE(back.rec.avar_titulka.at(0), changedTitle);
        if (released) {
            QVERIFY(!QFileInfo::exists(file));
        } else {
            const QString leftover = ModulF::earlierSaveLeftovers(folder);
            QVERIFY2(leftover.contains(named), qPrintable(leftover));
            const QString record = root() + "/.dropped.saving/.placing";
            const auto written = stamp(record);
            QVERIFY2(written.first != 0, qPrintable(hiddenItems().join(", ")));
            for (int listing = 1; listing <= 2; ++listing) {
                QStringList synced;
                SyncWatch::whileSyncing = [&synced](const QString &path) { synced << path; };
                const QString listed = ModulF::finishInterruptedWork(root());
                SyncWatch::whileSyncing = nullptr;
                QVERIFY2(!listed.contains(named), qPrintable(listed));
                QVERIFY2(stamp(record) == written, "the listing wrote the record again");
                // it moved nothing, so it syncs nothing
                QVERIFY2(synced.isEmpty(), qPrintable("the listing synced " + synced.join(", ")));
            }
        }
        QVERIFY2(ModulF::saveArticle(back, folder, &error), qPrintable(error));
        QVERIFY2(released != error.contains(named), qPrintable(error));
        checkRows(back.pictures, after, "saved again");
        if (!released)
            QVERIFY(held.set(false));
        FakeSource again;
        openToChange(folder, again, QString());
        checkRows(again.pictures, after, "opened after saving again");
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY2(hiddenItems().isEmpty(), qPrintable(hiddenItems().join(", ")));
    }

    // A file a save left behind is deleted only while it is proved to be
    // that file: a copy put under its name (size and time kept) is another
    // one, even when it was given the inode the file freed; a record that
    // names no birth time (of an earlier version, which knows only size and
    // time, or of the last one, which adds device and inode) proves
    // nothing. A listing, an opening and the next save keep it; such a
    // record still keeps it out of the rows.
    void unprovedLeftFileIsKept_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a copy under its name") << "copy";
        QTest::newRow("a copy given the inode the file freed") << "freed inode";
        QTest::newRow("a record of the earlier version") << "earlier";
        QTest::newRow("a record of the last version") << "last";
    }
    void unprovedLeftFileIsKept()
    {
        QFETCH(QString, how);
        QVERIFY2(!QStandardPaths::findExecutable("chattr").isEmpty(), "chattr is needed");
        emptyRoot();
        const QString folder = root() + "/dropped";
        makeRowsArticle(folder, 6);
        const QString file = folder + "/PIC/PIC6.jpg";
        const QByteArray bytes = readFile(file);
        FakeSource w;
        openToChange(folder, w, "remove2");
        {
            Immutable held{file};
            QVERIFY2(held.set(true), "chattr +i failed");
            QString error;
            QVERIFY2(ModulF::saveArticle(w, folder, &error), qPrintable(error));
            QVERIFY2(error.contains(QDir::toNativeSeparators(file)), qPrintable(error));
        }
        QFile record(root() + "/.dropped.saving/.placing");
        QVERIFY2(record.open(QIODevice::ReadWrite), qPrintable(hiddenItems().join(", ")));
        QJsonObject o = QJsonDocument::fromJson(record.readAll()).object();
        QJsonObject left = o.value("left").toObject();
        QCOMPARE(left.keys(), QStringList{"PIC/PIC6.jpg"});
        int code = 0;
        if (how == "copy") {
            runTool("cp", {"-p", file, file + ".copy"}, &code);
            QCOMPARE(code, 0);
            QCOMPARE(::rename(QFile::encodeName(file + ".copy").constData(), QFile::encodeName(file).constData()), 0);
        } else if (how == "freed inode") {
            // the file goes, and a copy kept elsewhere comes back under its
            // name with its times (as cp -p makes it) once it gets the inode
            // the file had (the copies given another one are held aside
            // until then, so that the next copy gets the next free one)
            const QString kept = m_app->path("kept-PIC6.jpg");
            runTool("cp", {"-p", file, kept}, &code);
            QCOMPARE(code, 0);
            struct stat times { };
            QCOMPARE(::stat(QFile::encodeName(kept).constData(), &times), 0);
            const timespec keptTimes[2] = {times.st_atim, times.st_mtim};
            const QString inode = left.value("PIC/PIC6.jpg").toString().section(':', 3, 3);
            const QByteArray path = QFile::encodeName(file);
            QVERIFY(QFile::remove(file));
            bool reused = false;
            QStringList aside;
            for (int attempt = 0; attempt < 200 && !reused; ++attempt) {
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                QVERIFY(fd >= 0);
                const bool copied = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size()
                                    && ::futimens(fd, keptTimes) == 0;
                ::close(fd);
                QVERIFY(copied);
                reused = QString::number(stamp(file).first) == inode;
                if (!reused) {
                    aside << folder + "/PIC/aside" + QString::number(attempt);
                    QVERIFY(QFile::rename(file, aside.last()));
                }
            }
            for (const QString &path : std::as_const(aside))
                QFile::remove(path);
            if (!reused)
                QSKIP("the file system gave the copy another inode each time");
        } else {
            // what the program wrote before birth times were recorded
            for (const QString &key : left.keys())
                left.insert(key, left.value(key).toString().section(':', 0, how == "earlier" ? 1 : 3));
            o.insert("left", left);
            record.resize(0);
            record.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }
        record.close();
        ModulF::finishInterruptedWork(root());
        QCOMPARE(readFile(file), bytes);
        FakeSource back;
        openToChange(folder, back, QString());
        QCOMPARE(readFile(file), bytes);
        // not proved to be the row the save dropped, nor to be another one
        const bool unproven = how == "earlier" || how == "last";
        // nor said not to be deleted: nothing tried to delete it
        const QString named = QDir::toNativeSeparators(file);
        if (unproven) {
            checkRows(back.pictures, {1, 3, 4, 5, 6}, "opened");
            const QString leftover = ModulF::earlierSaveLeftovers(folder);
            QVERIFY2(!leftover.contains(named), qPrintable(leftover));
        }
        QString error;
        QVERIFY2(ModulF::saveArticle(back, folder, &error), qPrintable(error));
        QVERIFY2(!error.contains(named), qPrintable(error));
        QCOMPARE(readFile(file), bytes);
        if (unproven) {
            checkRows(back.pictures, {1, 3, 4, 5, 6}, "saved again");
            FakeSource again;
            openToChange(folder, again, QString());
            checkRows(again.pictures, {1, 3, 4, 5, 6}, "opened after saving again");
        }
    }

    // A program working in the article folder (its working directory, or a
    // file it keeps open there) writes files while the save runs: they are
    // in the saved folder afterwards.
    void filesWrittenDuringTheSaveStay()
    {
        FakeSource w;
        makeArticle(w);
        const QString target = root() + "/busy";
        QString error;
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        const int folderFd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_DIRECTORY);
        const int picFd = ::open(QFile::encodeName(target + "/PIC").constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(folderFd >= 0 && picFd >= 0);
        QStringList written;
        whileRenaming = [&] {
            const QByteArray name = "late" + QByteArray::number(written.size() + 1) + ".txt";
            for (const int dir : {folderFd, picFd}) {
                const int fd = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    [[maybe_unused]] const auto n = ::write(fd, name.constData(), size_t(name.size()));
                    ::close(fd);
                }
            }
            written << QString::fromLatin1(name);
        };
        w.rec.avar_titulka[0] = changedTitle;
        const bool ok = ModulF::saveArticle(w, target, &error);
        whileRenaming = nullptr;
        ::close(folderFd);
        ::close(picFd);
        QVERIFY2(ok, qPrintable(error));
        QVERIFY(!written.isEmpty());
        for (const QString &name : std::as_const(written)) {
            QCOMPARE(readFile(target + '/' + name), name.toLatin1());
            QCOMPARE(readFile(target + "/PIC/" + name), name.toLatin1());
        }
    }

    // Another program puts a link to a file outside the articles folder
    // where the save writes its record: the save is refused and writes
    // nothing through the link; the article stays as it was, the save's
    // work folder goes, and saving again goes through.
    void recordIsNeverWrittenThroughALink()
    {
        emptyRoot();
        LinkingSource w;
        makeArticle(w);
        const QString target = root() + "/linked";
        QString error;
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        const QString outside = m_app->path("outside.txt");
        writeFile(outside, "not the program's");
        const QString record = root() + "/.linked.saving/.placing";
        w.link = {outside, record};
        w.rec.avar_titulka[0] = changedTitle;
        const bool ok = ModulF::saveArticle(w, target, &error);
        w.link = {};
        QCOMPARE(readFile(outside), QByteArray("not the program's"));
        QVERIFY2(!ok && error.contains(QDir::toNativeSeparators(record)), qPrintable(error));
        QCOMPARE(readArticleTitle(target), QStringLiteral("Report, part 2."));
        QVERIFY2(hiddenItems().isEmpty(), qPrintable(hiddenItems().join(", ")));
        QVERIFY2(ModulF::saveArticle(w, target, &error), qPrintable(error));
        QCOMPARE(readArticleTitle(target), changedTitle);
    }

    // A first save into an empty folder stopped at the removal of its claim,
    // after its folder took the article's name: the claim left in the
    // article is the program's own. Once the user has given that file a
    // second name (ln), in a folder that is no article or in another
    // article, neither name goes: not at the listings, not at the opening.
    void linkedClaimStays_data()
    {
        QTest::addColumn<QString>("other");
        QTest::newRow("in a folder that is no article") << "photos/.claim";
        QTest::newRow("in another article") << "source/.claim";
    }
    void linkedClaimStays()
    {
        QFETCH(QString, other);
        const QString folder = root() + "/source";
        const QString target = root() + "/copy";
        const auto save = [this](int killAt) { return saveNewIntoEmptyCopy(killAt, QStringLiteral("removals")); };
        const int count = save(0);
        QVERIFY2(count > 0, qPrintable(QString::number(count)));
        const QString claim = target + "/.claim";
        int at = 1;
        for (; at <= count; ++at) {
            QCOMPARE(save(at), -1);
            if (QFileInfo::exists(claim))
                break;
        }
        QVERIFY2(at <= count, "no stop left the claim in the article");
        QVERIFY(readFile(claim).startsWith("complete"));
        const QByteArray said = readFile(claim);
        const QString linked = root() + '/' + other;
        QVERIFY(QDir().mkpath(QFileInfo(linked).path()));
        QCOMPARE(::link(QFile::encodeName(claim).constData(), QFile::encodeName(linked).constData()), 0);

        for (int listing = 1; listing <= 2; ++listing) {
            QCOMPARE(ModulF::finishInterruptedWork(root()), QString());
            FakeSource opened;
            opened.sizeTo(2);
            QString error;
            QVERIFY2(ArticleFolder::readArticle(target, opened.rec, &opened.pictures, &error), qPrintable(error));
            QVERIFY2(ArticleFolder::readArticle(folder, opened.rec, &opened.pictures, &error), qPrintable(error));
            QCOMPARE(readFile(claim), said);
            QCOMPARE(readFile(linked), said);
        }
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(claim).constData(), &st), 0);
        QCOMPARE(st.st_nlink, nlink_t(2));
    }


    // A first save into an empty folder the user made is stopped dead at the
    // rename that gives its work folder the article's name; the user then
    // puts a file of their own into that folder and opens it. The complete
    // work folder is set aside as it is, and every opening names it, until
    // the user moves it.
    void newArticleSetAsideIsNamedAtEveryOpen()
    {
        const QString folder = root() + "/source";
        const QString target = root() + "/copy";
        const auto save = [this](int killAt) { return saveNewIntoEmptyCopy(killAt); };
        const int count = save(0);
        QVERIFY2(count > 0, qPrintable(QString::number(count)));
        QCOMPARE(save(count), -1);
        // stopped at its last rename, the one of its work folder
        QCOMPARE(hiddenItems(), QStringList{".copy.saving"});
        QVERIFY(readFile(root() + "/.copy.saving/.claim").startsWith("complete"));
        QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        writeFile(target + "/notes.txt", "my notes");

        const QString aside = root() + "/.copy.saving.waiting";
        for (int opening = 1; opening <= 2; ++opening) {
            FakeSource opened;
            opened.sizeTo(2);
            QString error;
            QVERIFY2(ArticleFolder::readArticle(target, opened.rec, &opened.pictures, &error), qPrintable(error));
            const QString leftover = ModulF::earlierSaveLeftovers(target);
            QVERIFY2(leftover.contains(QDir::toNativeSeparators(aside)), qPrintable(leftover));
            // why the name could not be taken, and how to get the article back
            QVERIFY2(leftover.contains("the folder " + QDir::toNativeSeparators(target) + " already holds other files")
                         && leftover.contains("rename that folder or move it elsewhere")
                         && leftover.contains("a leading dot hides it in file managers"),
                     qPrintable(leftover));
            QCOMPARE(hiddenItems(), QStringList{".copy.saving.waiting"});
            QCOMPARE(readFile(target + "/notes.txt"), QByteArray("my notes"));
        }
        QVERIFY(QDir().rename(aside, root() + "/copy-saved"));
        QCOMPARE(ModulF::earlierSaveLeftovers(target), QString());
        QCOMPARE(readArticleTitle(root() + "/copy-saved"), changedTitle);
    }

    // Two programs on one articles folder: the articles list of the second
    // one is shown while the first one's save is writing its work folder.
    // The folder stays, and the save goes through. A work folder whose
    // program was stopped dead goes at the next listing.
    void listingOfAnotherProgramDuringASave()
    {
        emptyRoot();
        const QString folder = root() + "/both";
        {
            FakeSource w;
            makeArticle(w);
            QString error;
            QVERIFY2(ModulF::saveArticle(w, folder, &error), qPrintable(error));
        }
        QProcess first;
        QVERIFY(startPausedSave(first, folder));
        QCOMPARE(hiddenItems(), QStringList{".both.saving"});
        QCOMPARE(ModulF::finishInterruptedWork(root()), QString());
        QCOMPARE(hiddenItems(), QStringList{".both.saving"});
        first.write("\n");
        first.closeWriteChannel();
        QVERIFY(first.waitForFinished(60000));
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
                 first.readAllStandardError().constData());
        QCOMPARE(readArticleTitle(folder), changedTitle);
        QVERIFY2(hiddenItems().isEmpty(), qPrintable(hiddenItems().join(", ")));

        QProcess stopped;
        QVERIFY(startPausedSave(stopped, folder));
        stopped.kill();
        QVERIFY(stopped.waitForFinished(60000));
        QCOMPARE(hiddenItems(), QStringList{".both.saving"});
        QCOMPARE(ModulF::finishInterruptedWork(root()), QString());
        QVERIFY2(hiddenItems().isEmpty(), qPrintable(hiddenItems().join(", ")));
    }

    // Two programs on one article: the first one is putting its save in
    // place (stopped at a rename of its placement) when the second one
    // opens the article, saves it, or downloads it. The second one waits a
    // moment, then stops with a message naming the other program's work; it
    // reads nothing halfway, promises nothing, changes nothing. The first
    // one's save then goes through whole: every row with its picture and
    // zoom picture, nothing left over.
    void placementOfAnotherProgram_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("stopped at its first rename") << 1;
        QTest::newRow("stopped at its sixth rename") << 6;
        QTest::newRow("stopped at its twelfth rename") << 12;
    }
    void placementOfAnotherProgram()
    {
        QFETCH(int, stopAt);
        const QString folder = root() + "/renumbered";
        const QString pristine = m_app->path("pristine-rows-6");
        freshRowsArticle(pristine, folder);
        if (QTest::currentTestFailed())
            return;
        // the second program's editor had the article open already
        FakeSource mine;
        openToChange(folder, mine, "remove2");
        QProcess first;
        QVERIFY(startPlacingSave(first, folder, "top", stopAt));
        auto resume = qScopeGuard([&] { letGo(first); });
        const QString work = QDir::toNativeSeparators(root() + "/.renumbered.saving");

        FakeSource opened;
        opened.sizeTo(2);
        QString error;
        QVERIFY2(!ArticleFolder::readArticle(folder, opened.rec, &opened.pictures, &error),
                 "the article was read while another program put its save in place");
        QVERIFY2(error.contains(work), qPrintable(error));
        const QString leftover = ModulF::earlierSaveLeftovers(folder);
        QVERIFY2(!leftover.contains(work), qPrintable(leftover));
        QVERIFY2(!ModulF::saveArticle(mine, folder, &error), "the second save went ahead");
        QVERIFY2(error.contains(work), qPrintable(error));
        QString download;
        QVERIFY(ModulF::makeWorkFolder(folder, "downloading", &download));
        writeFile(download + "/preview-sk.html", readFile(pristine + "/preview-sk.html"));
        QVERIFY2(!ModulF::replaceFolder(download, folder, &error), "the download went ahead");
        QVERIFY2(error.contains(work), qPrintable(error));
        QVERIFY(ModulF::discardWorkFolder(download));

        resume.dismiss();
        letFirstFinish(first);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(openAndSaveAgain(folder, {1, 2, 3, 4, 5, 6}, {6, 1, 2, 3, 4, 5}, "the first program's save"));
        QVERIFY2(hiddenItems().isEmpty(), qPrintable(hiddenItems().join(", ")));
    }

    // The second program's save has finished what earlier saves left and
    // is about to write its own work folder when the first one starts its
    // renumbering save and stops inside its placement: the second save
    // waits a moment before putting anything in place, then stops with a
    // message naming the first one's work and changes nothing; the first
    // one's save then goes through whole.
    void placementStartedDuringTheSave()
    {
        const QString folder = root() + "/renumbered";
        const QString pristine = m_app->path("pristine-rows-6");
        freshRowsArticle(pristine, folder);
        if (QTest::currentTestFailed())
            return;
        FakeSource mine;
        openToChange(folder, mine, "remove2");
        QProcess first;
        bool started = false;
        SyncWatch::whileMaking = [&](const QString &path) {
            if (!path.endsWith("/.renumbered.saving"))
                return false;
            started = startPlacingSave(first, folder, "top", 1);
            return true;
        };
        auto resume = qScopeGuard([&] {
            SyncWatch::whileMaking = nullptr;
            letGo(first);
        });
        QString error;
        const bool saved = ModulF::saveArticle(mine, folder, &error);
        QVERIFY2(started, "the first program did not start placing");
        QVERIFY2(!saved, "the second save went ahead");
        const QString work = QDir::toNativeSeparators(root() + "/.renumbered.saving");
        QVERIFY2(error.contains(work), qPrintable(error));

        resume.dismiss();
        letFirstFinish(first);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(openAndSaveAgain(folder, {1, 2, 3, 4, 5, 6}, {6, 1, 2, 3, 4, 5}, "the first program's save"));
    }

private:
    // The six-row article at folder in an otherwise empty articles folder
    // (pristine keeps a copy between rows).
    void freshRowsArticle(const QString &pristine, const QString &folder)
    {
        if (!QFileInfo::exists(pristine)) {
            makeRowsArticle(pristine, 6);
            if (QTest::currentTestFailed())
                return;
        }
        emptyRoot();
        QCOMPARE(snapshot(pristine, folder), folder);
    }
    // Lets the stopped program go on; true once it has ended.
    static bool letGo(QProcess &first)
    {
        first.write("\n");
        first.closeWriteChannel();
        return first.waitForFinished(60000);
    }
    // Lets the stopped program go on: it must end well and leave nothing hidden.
    void letFirstFinish(QProcess &first)
    {
        QVERIFY(letGo(first));
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
                 first.readAllStandardError().constData());
        QVERIFY2(hiddenItems().isEmpty(), qPrintable(hiddenItems().join(", ")));
    }
    // The inode and modification time of path ({0, 0} without it): a file
    // replaced since has other ones.
    static std::pair<qint64, qint64> stamp(const QString &path)
    {
        struct stat st { };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {0, 0};
        return {qint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    static QString readArticleTitle(const QString &folder)
    {
        ArticleRecord r;
        QStringList pictures;
        ArticleFolder::readArticle(folder, r, &pictures);
        return r.avar_titulka.value(0);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("VORNA_SAVE_CHILD"))
        return saveInChild(argc, argv);
    QGuiApplication application(argc, argv);
    TestArticleSaveKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_articlesavekill.moc"
