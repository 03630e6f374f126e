#include "storagefixture.h"

#include "renamewatch.h"

#include <QGuiApplication>
#include <cstdio>
#include <fcntl.h>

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
    FakeSource w;
    w.sizeTo(2);
    QString error;
    if (!ArticleFolder::readArticle(folder, w.rec, &w.pictures, &error)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(error));
        return 2;
    }
    w.rec.upic = QImage(ArticleFolder::introPicture(folder));
    w.rec.avar_artlang = 0;
    w.rec.avar_titulka[0] = changedTitle;
    w.html = QStringLiteral("<p>changed <PIC1> <PIC2_L></p>");
    w.rec.avar_maintext[1].clear();
    w.rec.avar_titulka[1].clear();
    w.rec.avar_rubrika[1].clear();
    w.rec.avar_utext[1].clear();
    w.pictures.removeLast();
    const QString target = ModulF::cleanedFolderPath(folder);
    RenameWatch::killAt = qEnvironmentVariableIntValue("VORNA_SAVE_KILL_AT");
    renames = 0;
    const bool ok = ModulF::saveArticle(w, target, &error, target != folder);
    std::printf("%d\n", renames.load());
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
            QDir(root()).removeRecursively();
            QDir().mkpath(root());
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

private:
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
