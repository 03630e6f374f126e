// The editor window on real article folders: open, edit, save, Save As,
// failures, thumbnails and both previews, checked with ImageMagick and unzip.
#include "../../article/fakesource.h"
#include "ExampleWindow.h"
#include "closeeditors.h"

#include "app.h"
#include "bigpreview.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "dropfiles.h"
#include "formcontrols.h"
#include "modulf.h"
#include "modulf_article.h"
#include "sah_editfield.h"
#include "ziparchive.h"
#include "zipfiles.h"
#include "zipitem.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

// Drives ExampleWindow editors against real article folders under a TestAppFolder, with a
// Dialogs::ScriptedResponder answering each chooser and message box from queued paths and buttons
// and recording what was shown. init resets the App settings and empties the articles root before
// every test row, so each row starts from an empty root; cleanup closes every tracked editor and
// any big preview. Results are checked on disk with ImageMagick identify, unzip, diff and SHA-256
// sums. main switches to holdInChild when VORNA_HOLD_FOLDER is set, which lets openFailures start
// this same binary as a second program that holds an article's work folder.
class TestEditorStorage : public QObject
{
    Q_OBJECT

    TestAppFolder *m_folder = nullptr;
    // Created in initTestCase and deleted in cleanupTestCase, after the folder-dependent setup
    // that uses it.
    App *m_app = nullptr;
    // Holds the source pictures and files made in initTestCase, plus the cp -a snapshots that
    // sameTree compares against.
    QTemporaryDir m_src;
    // QPointer entries turn null when a window deletes itself, as the window made by a failed open
    // does in openFailures.
    QList<QPointer<ExampleWindow>> m_windows;

    // Every editor a test makes goes through here, so cleanup can close it.
    ExampleWindow *open()
    {
        auto *w = new ExampleWindow;
        m_windows.append(w);
        return w;
    }
    // The articles root inside the test app folder; init sets it as xs_clankyroot and empties it.
    QString root() const { return m_folder->path(QStringLiteral("articles")); }
    QString src(const char *name) const { return m_src.filePath(QString::fromLatin1(name)); }
    // Returns the tool's output for the format, e.g. "%m %wx%h" gives "JPEG 400x300"; on a
    // non-zero exit the output is prefixed, so a QCOMPARE shows the tool's own message rather than
    // a bare mismatch.
    static QString identify(const QString &path, const QString &format)
    {
        int code = 0;
        const QString out = runTool(QStringLiteral("identify"), {QStringLiteral("-format"), format, path}, &code);
        return code == 0 ? out : QStringLiteral("identify failed: ") + out;
    }
    // unzip -t tests every entry's data, so an exit code of 0 means the whole archive reads back.
    static bool zipTests(const QString &zip)
    {
        int code = 0;
        runTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip}, &code);
        return code == 0;
    }
    // diff -r exits 0 only when both trees hold the same names and bytes; its output is logged to
    // show what differs.
    static bool sameTree(const QString &a, const QString &b)
    {
        int code = 0;
        const QString out = runTool(QStringLiteral("diff"), {QStringLiteral("-r"), a, b}, &code);
        if (code != 0)
            qWarning("%s", qPrintable(out));
        return code == 0;
    }
    // Equal sums before and after a save show the archive file was not rewritten.
    static QByteArray checksum(const QString &path)
    {
        return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
    }
    // Everything in the articles root, hidden items included.
    QStringList rootItems() const
    {
        // Hidden entries are listed so that a dot-folder left beside an article makes the
        // comparison fail.
        return QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A new window holding a two-picture article in code mode, not yet saved.
    ExampleWindow *newArticle()
    {
        // Title, section and subsection are set before ulozartinfo, the call every test makes
        // after changing those fields.
        ExampleWindow *w = open();
        w->set_nazov->setText(QStringLiteral("Report, part 2."));
        w->set_rubrika->setText(QStringLiteral("News"));
        w->set_podrubrika->setText(QStringLiteral("Sport"));
        w->ulozartinfo();
        // The stray space is kept on purpose: after save and reopen the keywords read back as "a,
        // b".
        w->ef_keywords->setText(QStringLiteral("a ,b"));
        // PIC1 and PIC2_L refer to the two picture rows added next, in that order.
        w->EditField2->setText(QStringLiteral("<p><PIC1> <PIC2_L></p>"));
        // A 1000 x 751 JPEG, wider than xs_picwidth, so the save must scale it: 400 x 300 as
        // checked in saveOpenEditSave.
        w->addPictureRow(src("red.jpg"), false);
        w->addPictureRow(src("alpha.png"), false);
        // The 135 x 100 picture is saved as upic.jpg at the same size.
        w->makeupic(src("upic.png"));
        return w;
    }
    // Saves w through the save dialog into root/name.
    bool saveInto(ExampleWindow *w, const QString &name, bool saveAs, Dialogs::ScriptedResponder &responder)
    {
        // The path is queued before the call so that the responder answers the folder chooser
        // oknoulozclanok shows; with saveAs the chooser is shown even for an article already
        // saved.
        responder.pushPath(QDir(root()).filePath(name));
        return w->oknoulozclanok(saveAs);
    }

private slots:
    void initTestCase()
    {
        // Checked first so a missing tool fails with its own name instead of a puzzling comparison
        // later.
        for (const char *tool : {"convert", "identify", "unzip", "diff"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        m_folder = new TestAppFolder;
        m_app = new App;
        ModulF::loadSyntaxDefinition();
        // A fixed clock makes the date prefix of the suggested folder name the same on every run.
        ExampleWindow::clock() = [] { return QDateTime(QDate(2009, 3, 7), QTime(9, 5, 0)); };
        auto solid = [this](const char *name, QSize size, QColor c) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(c);
            QVERIFY(image.save(src(name)));
        };
        // Odd height 751 so that scaling to width 400 gives 300.4 and the rounded 300 is checked.
        solid("red.jpg", {1000, 751}, Qt::red);
        solid("red_big.jpg", {1600, 1200}, Qt::red);
        solid("upic.png", {135, 100}, Qt::yellow);
        int code = 0;
        // A green circle on a transparent 300 x 200 canvas, so alpha.png has an alpha channel that
        // the save must keep (checked with "%A").
        runTool(QStringLiteral("convert"),
                {QStringLiteral("-size"), QStringLiteral("300x200"), QStringLiteral("xc:none"), QStringLiteral("-fill"),
                 QStringLiteral("green"), QStringLiteral("-draw"), QStringLiteral("circle 100,100 150,150"),
                 src("alpha.png")},
                &code);
        QCOMPARE(code, 0);
        // 3000 bytes of text that goes into the attachment zip; the small PDF is stored beside it
        // instead.
        writeFile(src("doc.txt"), QByteArray(3000, 'd'));
        writeFile(src("slides.pdf"), "%PDF-1.4 slides");
    }

    void init()
    {
        // Reset on every row because tests change them, e.g. textModeRoundTrip turns
        // xs_displayhtml off.
        m_app->xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en")};
        m_app->xs_sellang = QStringLiteral("sk");
        m_app->xs_fullname = QStringLiteral("Me");
        m_app->xs_picwidth = 400;
        m_app->xs_displayhtml = true; // code mode: the field holds the article HTML as typed
        m_app->xs_priloha_kb = 100;
        m_app->xs_clankyroot = root();
        // Emptied and remade so that rootItems sees only the folders this row saved.
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
    }

    void cleanup()
    {
        closeEditors(m_windows);
        // ulozpreview in previews opens the big preview; deleting it keeps it from carrying into
        // the next test.
        if (bigpreview::isOpen())
            delete bigpreview::existing();
    }

    void cleanupTestCase()
    {
        delete m_app;
        delete m_folder;
    }

    // An article saved outside the articles folder is saved, and the user is
    // told that the list shows only the folders in the articles folder.
    void savedOutsideTheListIsTold()
    {
        // The responder records every message box text, so counting texts shows how many the save
        // produced.
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newArticle();
        QTemporaryDir elsewhere;
        responder.pushPath(elsewhere.filePath(QStringLiteral("report")));
        QVERIFY(w->oknoulozclanok(false));
        QCOMPARE(w->clanokpath, elsewhere.filePath(QStringLiteral("report")));
        QVERIFY(QFileInfo(w->clanokpath + "/preview-sk.html").isFile());
        QCOMPARE(responder.texts().size(), 1);
        // Both the articles root and the saved folder must be named, in native separators as shown
        // to the user.
        QVERIFY2(responder.texts().first().contains(QDir::toNativeSeparators(root()))
                     && responder.texts().first().contains(QDir::toNativeSeparators(w->clanokpath)),
                 qPrintable(responder.texts().first()));
        // inside it, nothing is said
        QVERIFY(saveInto(w, QStringLiteral("inside"), true, responder));
        // Saving inside the articles root adds no further message.
        QCOMPARE(responder.texts().size(), 1);
    }

    void saveOpenEditSave()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newArticle();
        // A new, unsaved article starts out changed.
        QVERIFY(w->p_zmenene);
        // a first save asks for the folder, suggesting the date and the cleaned title
        QVERIFY(saveInto(w, QStringLiteral("2009-03-07 Report, part 2."), false, responder));
        // The chooser's suggestion is the date plus the title lowercased, with the comma and final
        // dot dropped: "Report, part 2." becomes "report part 2"; the pushed name is cleaned the
        // same way for the folder.
        QCOMPARE(responder.shown.first().path, QDir(root()).filePath(QStringLiteral("2009-03-07 report part 2")));
        const QString folder = QDir(root()).filePath(QStringLiteral("2009-03-07 report part 2"));
        QCOMPARE(w->clanokpath, folder);
        // A successful save clears the changed flag and the " *" title mark together.
        QVERIFY(!w->p_zmenene);
        QVERIFY(!w->windowTitle().endsWith(QLatin1String(" *")));
        // red.jpg at 1000 x 751 is scaled to xs_picwidth 400, giving 400 x 300; its big copy is
        // 800 x 600; alpha.png at 300 x 200 keeps its size and alpha.
        QCOMPARE(identify(folder + "/PIC/PIC1.jpg", "%m %wx%h"), QStringLiteral("JPEG 400x300"));
        QCOMPARE(identify(folder + "/PIC/PIC2.png", "%m %wx%h %A"), QStringLiteral("PNG 300x200 True"));
        QCOMPARE(identify(folder + "/PIC/PIC1_big.jpg", "%m %wx%h"), QStringLiteral("JPEG 800x600"));
        QCOMPARE(identify(folder + "/PIC/upic.jpg", "%m %wx%h"), QStringLiteral("JPEG 135x100"));
        QVERIFY(QFileInfo(folder + "/preview-sk.html").isFile());
        // the rows now name the pictures of the folder written
        QCOMPARE(w->pictureSources(), (QStringList{folder + "/PIC/PIC1.jpg", folder + "/PIC/PIC2.png"}));
        QCOMPARE(w->ListBox1->topLevelItem(1)->text(2), QStringLiteral("PIC2.png"));

        // attachments go into the folder at once
        QVERIFY(dropFiles(w->lstArchive->viewport(), {src("doc.txt"), src("slides.pdf")}));
        const QString zip = folder + "/files/articlefiles.zip";
        QCOMPARE(w->w_myzipfile, zip);
        QVERIFY(zipTests(zip));
        QCOMPARE(w->w_otherfiles, QStringList{folder + "/files/articlefiles1.pdf"});
        // Taken so the next save can be shown not to rewrite the archive.
        const QByteArray zipSum = checksum(zip);

        // edit and save into the same folder: no dialog, attachments kept untouched
        w->set_nazov->setText(QStringLiteral("Edited"));
        w->ulozartinfo();
        w->EditField2->setText(QStringLiteral("<p><PIC2_L> <PIC1></p>"));
        QVERIFY(w->p_zmenene);
        // The count of dialogs before the second save; a save into the known folder must add none.
        const int asked = int(responder.shown.size());
        QVERIFY(w->oknoulozclanok(false));
        QCOMPARE(int(responder.shown.size()), asked);
        QCOMPARE(checksum(zip), zipSum);
        QVERIFY(QFileInfo(folder + "/files/articlefiles1.pdf").isFile());
        // No work folder or other leftover may remain beside the article.
        QCOMPARE(rootItems(), QStringList{QStringLiteral("2009-03-07 report part 2")});
        QCOMPARE(w->lstArchive->topLevelItemCount(), 2);

        // reopen in a new window
        ExampleWindow *v = open();
        // Opening a saved folder directly, with no chooser, in a second window.
        v->otvoritclanok(folder);
        QVERIFY(!v->startujem);
        QCOMPARE(v->clanokpath, folder);
        QCOMPARE(v->set_nazov->text(), QStringLiteral("Edited"));
        QCOMPARE(v->windowTitle(), QStringLiteral("Edited"));
        QVERIFY(!v->p_zmenene);
        QCOMPARE(v->set_rubrika->text(), QStringLiteral("News"));
        QCOMPARE(v->ef_keywords->text(), QStringLiteral("a, b"));
        QCOMPARE(v->EditField2->Text(), QStringLiteral("<p><PIC2_L> <PIC1></p>"));
        QCOMPARE(v->rowCount(), 2);
        // The first row, the picture with a big copy, reads "PIC1+" and is bold; the second reads
        // plain "PIC2".
        QCOMPARE(v->ListBox1->topLevelItem(0)->text(1), QStringLiteral("PIC1+"));
        QCOMPARE(v->ListBox1->topLevelItem(1)->text(1), QStringLiteral("PIC2"));
        QVERIFY(v->ListBox1->topLevelItem(0)->font(1).bold());
        QVERIFY(!v->ListBox1->topLevelItem(0)->data(0, Qt::DecorationRole).isNull());
        QCOMPARE(v->upic.size(), QSize(135, 100));
        // The archive holds the one zipped file; the PDF is kept as a separate file.
        QVERIFY(v->archive);
        QCOMPARE(v->archive->getChildren().size(), 1);
        QCOMPARE(v->w_otherfiles, QStringList{folder + "/files/articlefiles1.pdf"});
        QCOMPARE(v->lstArchive->topLevelItemCount(), 2);
        // After opening, the history holds just the loaded text.
        QCOMPARE(v->ur_historia, QStringList{QStringLiteral("<p><PIC2_L> <PIC1></p>")});
        // its quick preview shows the folder's pictures
        const QByteArray page = readFile(v->quickPreviewPage());
        QVERIFY(page.contains(QUrl::fromLocalFile(folder + "/PIC/PIC1.jpg").toEncoded()));
        QVERIFY(page.contains("Edited"));
    }

    void textModeRoundTrip()
    {
        // Set before the window is made, so the editor starts in text mode.
        m_app->xs_displayhtml = false;
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newArticle();
        QVERIFY(w->textMode());
        // The article code is set and converted to the styled text the field shows in this mode.
        w->EditField2->clanok_kod = QStringLiteral("<p>Hello <strong>bold</strong> <PIC1></p>");
        w->EditField2->html2styled();
        QVERIFY(saveInto(w, QStringLiteral("styled"), false, responder));
        const QString folder = w->clanokpath;
        QVERIFY(readFile(folder + "/preview-sk.html").contains("<strong>bold</strong>"));
        QVERIFY(readFile(folder + "/preview-sk.html").contains("PIC/PIC1.jpg"));
        ExampleWindow *v = open();
        v->otvoritclanok(folder);
        QVERIFY(v->textMode());
        // Converting back yields the code again, with the bold and the picture tag next to each
        // other as typed.
        v->EditField2->styled2html(false);
        QVERIFY2(v->EditField2->clanok_kod.contains(QLatin1String("<strong>bold</strong> <PIC1>")),
                 qPrintable(v->EditField2->clanok_kod));
        QVERIFY(!v->p_zmenene);
    }

    void saveAsNewFolder()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newArticle();
        QVERIFY(saveInto(w, QStringLiteral("first"), false, responder));
        const QString first = w->clanokpath;
        QVERIFY(dropFiles(w->lstArchive->viewport(), {src("doc.txt")}));
        const QString before = m_src.filePath(QStringLiteral("first-before"));
        QDir(before).removeRecursively();
        // A cp -a copy of the first folder, taken before Save As, that sameTree later compares
        // with the folder itself.
        QVERIFY(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), first, before}).isEmpty());
        w->set_nazov->setText(QStringLiteral("Second"));
        w->ulozartinfo();
        QVERIFY(saveInto(w, QStringLiteral("Second"), true, responder));
        // The typed name "Second" is lowercased for the folder.
        const QString second = QDir(root()).filePath(QStringLiteral("second"));
        QCOMPARE(w->clanokpath, second);
        QVERIFY(sameTree(before, first)); // the old folder stays as it was
        QCOMPARE(w->w_myzipfile, second + "/files/articlefiles.zip");
        QVERIFY(zipTests(w->w_myzipfile));
        // The archive is copied byte for byte into the new folder.
        QCOMPARE(checksum(w->w_myzipfile), checksum(first + "/files/articlefiles.zip"));
        QCOMPARE(w->pictureSources().first(), second + "/PIC/PIC1.jpg");
        // an add now goes to the new folder's archive
        QVERIFY(dropFiles(w->lstArchive->viewport(), {src("slides.pdf")}));
        QVERIFY(QFileInfo(second + "/files/articlefiles1.pdf").isFile());
        QVERIFY(!QFileInfo(first + "/files/articlefiles1.pdf").exists());
        // a taken name is refused with a message; nothing changes
        w->zmenene();
        // Cleared so that texts() holds only the refusal message.
        responder.shown.clear();
        QVERIFY(!saveInto(w, QStringLiteral("first"), true, responder));
        QCOMPARE(responder.texts(), QStringList{QStringLiteral("The article was not saved.")});
        QCOMPARE(w->clanokpath, second);
        QVERIFY(w->p_zmenene);
        QVERIFY(sameTree(before, first));
        // a cancelled dialog saves nothing
        responder.pushPath(QString());
        QVERIFY(!w->oknoulozclanok(true));
        QVERIFY(w->p_zmenene);
    }

    void failedSaveKeepsFolderAndWindow()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newArticle();
        QVERIFY(saveInto(w, QStringLiteral("kept"), false, responder));
        const QString folder = w->clanokpath;
        const QString before = m_src.filePath(QStringLiteral("kept-before"));
        QDir(before).removeRecursively();
        QVERIFY(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), folder, before}).isEmpty());
        w->set_nazov->setText(QStringLiteral("Changed"));
        w->ulozartinfo();
        w->show();
        responder.shown.clear();
        // The close prompt is answered with its default button, which starts a save.
        responder.pushButton(Dialogs::Default); // "Save" in the close prompt
        QPointer<ExampleWindow> alive = w;
        // Without this, a write past the file-size limit would kill the test process with SIGXFSZ;
        // ignored, the write fails with an error and the save fails.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // 1000 bytes are far less than the scaled pictures need, so the save runs out of room
        // partway.
        small.rlim_cur = 1000; // a full disk
        setrlimit(RLIMIT_FSIZE, &small);
        w->close();
        // The limit is restored right after the close, so later steps and cleanup write normally.
        setrlimit(RLIMIT_FSIZE, &old);
        // Runs any pending deferred delete, so a window that was closed would now be gone and
        // alive would be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive && alive->isVisible());
        // Text 0 is the close prompt; text 1 is the failure message, which must also explain.
        QCOMPARE(responder.texts().value(1), QStringLiteral("The article was not saved."));
        QVERIFY(!responder.shown.value(1).explanation.isEmpty());
        QVERIFY(w->windowTitle().endsWith(QLatin1String(" *")));
        QCOMPARE(w->clanokpath, folder);
        // The saved folder matches its snapshot byte for byte: the failed save left it untouched.
        QVERIFY(sameTree(before, folder));
        QCOMPARE(rootItems(), QStringList{QStringLiteral("kept")});
    }

    void missingPictureRow()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newArticle();
        const QString gone = m_src.filePath(QStringLiteral("gone.jpg"));
        // A row for a file that does not exist, added as the third row.
        w->addPictureRow(gone, false);
        // ukazobrazky refreshes the thumbnails, now including the missing file.
        w->ukazobrazky();
        // the row stays, marked, so later pictures keep their numbers
        QCOMPARE(w->rowCount(), 3);
        QCOMPARE(w->ListBox1->topLevelItem(2)->foreground(2).color(), QColor(0xFF, 0, 0));
        QVERIFY(w->ListBox1->topLevelItem(2)->toolTip(2).contains(QDir::toNativeSeparators(gone)));
        // The first row still gets its thumbnail although a later row is missing.
        QVERIFY(!w->ListBox1->topLevelItem(0)->data(0, Qt::DecorationRole).isNull());
        // The save is refused, so nothing is written and no folder appears.
        QVERIFY(!saveInto(w, QStringLiteral("never"), false, responder));
        QVERIFY(responder.texts().contains(QStringLiteral("The article was not saved.")));
        QVERIFY(w->clanokpath.isEmpty());
        QVERIFY(w->p_zmenene);
        QCOMPARE(rootItems(), QStringList());
    }

    // An interrupted save left a folder aside, hidden, with part of the
    // article in it (a save of an earlier version), or with the whole of it (a
    // new article's save stopped just before the article took its name, into
    // the folder the user has put a file into since; a record that cannot be
    // read, set aside by a listing): every opening of the article names it,
    // and neither the opening nor the next save touches it, until the user
    // renames it.
    void leftAsideByAnInterruptedSaveIsNamedAtOpen_data()
    {
        // Each entry is split at its first "=" into a path below the articles root and its
        // contents.
        QTest::addColumn<QStringList>("files"); // in the articles folder, "path=bytes"
        QTest::addColumn<QString>("aside");
        // Files written into .left.old and expected to stay there.
        QTest::newRow("an earlier version's save")
            << QStringList{".left.old/id.txt=1234\n", ".left.old/files/articlefiles1.pdf=%PDF attached",
                           ".left.old/notes.txt=my notes"}
            << ".left.old";
        // Files written into .left.saving, but expected under .left.saving.waiting, where the
        // opening must leave them.
        QTest::newRow("a new article's save stopped at its name")
            << QStringList{".left.saving/preview-sk.html=<html><!--tit//-->Waiting<!--tit//--></html>",
                           ".left.saving/PIC/PIC1.jpg=picture", ".left.saving/.claim=complete"}
            << ".left.saving.waiting";
        // A .placing record that does not parse, beside a half-written page.
        QTest::newRow("a record that cannot be read")
            << QStringList{".left.saving.unreadable/.placing={not a record",
                           ".left.saving.unreadable/preview-sk.html=<html>half</html>"}
            << ".left.saving.unreadable";
    }
    void leftAsideByAnInterruptedSaveIsNamedAtOpen()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, aside);
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newArticle();
        // The article itself is saved first as "left", so the folder set aside shares its name.
        QVERIFY(saveInto(w, QStringLiteral("left"), false, responder));
        const QString folder = QDir(root()).filePath(QStringLiteral("left"));
        const QString asidePath = QDir(root()).filePath(aside);
        QMap<QString, QByteArray> kept;
        for (const QString &file : std::as_const(files)) {
            const QString name = file.section(QLatin1Char('='), 0, 0);
            writeFile(QDir(root()).filePath(name), file.section(QLatin1Char('='), 1).toUtf8());
            // Maps each file to where it is expected: ".left.saving/PIC/PIC1.jpg" becomes
            // asidePath + "/PIC/PIC1.jpg".
            kept.insert(asidePath + name.mid(name.indexOf(QLatin1Char('/'))),
                        file.section(QLatin1Char('='), 1).toUtf8());
        }
        // True only when every expected file exists under the aside folder with exactly the bytes
        // written.
        const auto keptAsItWas = [&] {
            for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                if (readFile(it.key()) != it.value())
                    return false;
            return true;
        };

        // Two rounds of open then save show that the notice comes at every opening and that
        // neither step changes the aside folder.
        for (int opening = 1; opening <= 2; ++opening) {
            const int before = int(responder.texts().size());
            ExampleWindow *v = open();
            v->otvoritclanok(folder);
            QCOMPARE(v->clanokpath, folder);
            // Exactly one new message per opening, naming the aside folder.
            QVERIFY2(int(responder.texts().size()) == before + 1, qPrintable(responder.texts().join('\n')));
            QVERIFY2(responder.texts().last().contains(QDir::toNativeSeparators(asidePath)),
                     qPrintable(responder.texts().last()));
            QVERIFY(keptAsItWas());
            v->set_nazov->setText(QStringLiteral("Edited"));
            v->ulozartinfo();
            QVERIFY(v->oknoulozclanok(false));
            QVERIFY(keptAsItWas());
        }

        // once the user has renamed it, the article opens without a word
        QVERIFY(QDir().rename(asidePath, QDir(root()).filePath(QStringLiteral("rescued"))));
        const int quiet = int(responder.texts().size());
        open()->otvoritclanok(folder);
        QVERIFY2(int(responder.texts().size()) == quiet, qPrintable(responder.texts().join('\n')));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("no folder") << "missing";
        QTest::newRow("damaged archive") << "zip";
        QTest::newRow("another running program saves it") << "held";
    }

    // The open says in words why it failed. A window that read nothing
    // is left as if the open had not been asked: the one the open made goes
    // without asking to save, the files stay as they are.
    void openFailures()
    {
        QFETCH(QString, what);
        Dialogs::ScriptedResponder responder;
        const QString folder = QDir(root()).filePath(QStringLiteral("broken"));
        // A page the held folder's preview holds, compared afterwards to show it was not
        // rewritten.
        const QByteArray pageBytes = "<html><!--tit//-->Held<!--tit//--></html>";
        if (what == QLatin1String("zip"))
            writeFile(folder + "/files/articlefiles.zip", "no archive at all");
        QProcess other;
        // Closing the child's stdin ends its fgets, so it discards its work folder and exits; as a
        // scope guard this runs even when a QVERIFY returns early.
        auto release = qScopeGuard([&] {
            other.closeWriteChannel();
            other.waitForFinished(60000);
        });
        if (what == QLatin1String("held")) {
            writeFile(folder + "/preview-sk.html", pageBytes);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VORNA_HOLD_FOLDER"), folder);
            other.setProcessEnvironment(env);
            // This test binary again; the environment variable makes main run holdInChild.
            other.start(QCoreApplication::applicationFilePath(), {});
            // Waits for the child's "holding" line, printed only after its work folder exists.
            while (!other.canReadLine())
                QVERIFY(other.waitForReadyRead(60000));
            QCOMPARE(other.readLine().trimmed(), QByteArray("holding"));
        }
        ExampleWindow *w = open();
        QPointer<ExampleWindow> alive = w;
        w->show();
        // Queued for the chooser that otvoritclanok shows when given an empty path.
        responder.pushPath(folder);
        w->otvoritclanok(QString());
        QCOMPARE(responder.texts(), QStringList{QStringLiteral("The article could not be opened.")});
        QVERIFY2(!responder.shown.last().explanation.isEmpty(), "the box does not say why");
        QVERIFY(!w->startujem);
        QVERIFY(w->clanokpath.isEmpty()); // Save cannot write over the folder from a half-read record
        QVERIFY(!w->archive);
        if (what == QLatin1String("zip"))
            QCOMPARE(readFile(folder + "/files/articlefiles.zip"), QByteArray("no archive at all"));
        if (what == QLatin1String("held")) {
            // The explanation names the ".broken.saving" work folder that the child made beside
            // the article.
            QVERIFY2(responder.shown.last().explanation.contains(
                         QDir::toNativeSeparators(QDir(root()).filePath(QStringLiteral(".broken.saving")))),
                     qPrintable(responder.shown.last().explanation));
            QCOMPARE(readFile(folder + "/preview-sk.html"), pageBytes);
        }
        if (what == QLatin1String("zip"))
            return;
        QVERIFY(!w->p_zmenene);
        QVERIFY(!w->windowTitle().endsWith(QLatin1String(" *")));
        // an unscripted question (save before closing?) would end the test
        QCoreApplication::sendPostedEvents();
        // The failed open deletes the window it made; running deferred deletes lets alive turn
        // null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(alive.isNull(), "the window the open made stays");
        // Still only the one message: the window went without a save prompt.
        QCOMPARE(responder.texts().size(), 1);
    }

    void previews()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newArticle();
        // rychlynahlad writes the quick preview page, named per window by cislomojhookna.
        w->rychlynahlad();
        const QString quick = w->quickPreviewPage();
        QCOMPARE(QFileInfo(quick).fileName(), QStringLiteral("_rpreview-0-%1.html").arg(w->cislomojhookna));
        // Before any save the page refers to the source picture in m_src.
        QVERIFY(readFile(quick).contains(QUrl::fromLocalFile(src("red.jpg")).toEncoded()));
        // the final preview writes a folder of its own and leaves the article as it was
        w->ulozpreview();
        // The final preview writes into a data folder named after cislomojhookna, with its own
        // scaled pictures.
        const QString data = m_folder->path(QStringLiteral("resources/preview/data/%1-0").arg(w->cislomojhookna));
        QVERIFY(QFileInfo(data + "/preview-sk.html").isFile());
        QCOMPARE(identify(data + "/PIC/PIC1.jpg", "%m %wx%h"), QStringLiteral("JPEG 400x300"));
        QVERIFY(bigpreview::isOpen());
        // The preview does not save the article: no folder is set and it stays changed.
        QVERIFY(w->clanokpath.isEmpty());
        QVERIFY(w->p_zmenene);
        QVERIFY(responder.shown.isEmpty());
        // closing removes the window's own quick-preview page
        w->p_zmenene = false;
        w->close();
        QVERIFY(!QFile::exists(quick));
    }

    // An attachment change that does not go ends visibly: the bar stops as
    // after one that went, the box says which files of a drop went in and
    // which did not, and a change refused because another program changed
    // the archive (the user's zip tool added an entry, or only touched the
    // file) can be made again in the same window, which now lists the
    // archive as it is. A change refused while another program writes the
    // archive goes once that program is done.
    void refusedAttachmentChange_data()
    {
        QTest::addColumn<QString>("refusal");
        // add clicks BevelButton11, delete clicks BevelButton7, drop drops four files.
        QTest::addColumn<QString>("change"); // add, delete, drop
        QTest::newRow("a drop whose third file is a pipe") << "pipe" << "drop";
        QTest::newRow("an addition while another program writes the archive") << "held" << "add";
        QTest::newRow("a deletion while another program writes the archive") << "held" << "delete";
        QTest::newRow("an addition after the user's zip tool added an entry") << "entry added" << "add";
        QTest::newRow("a deletion after the user's zip tool added an entry") << "entry added" << "delete";
        QTest::newRow("an addition after the archive's time was touched") << "touched" << "add";
    }
    void refusedAttachmentChange()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, change);
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newArticle();
        // The folder name is the first 20 characters of the row's tag, e.g. "a drop whose third
        // f"; init empties the root for every row.
        QVERIFY(saveInto(w, "attachments " + QString(QTest::currentDataTag()).left(20), false, responder));
        const QString zip = w->clanokpath + "/files/articlefiles.zip";
        writeFile(src("first.txt"), "first");
        responder.pushPath(src("first.txt"));
        // BevelButton11 adds the file the chooser returns, so the archive starts with first.txt.
        QTest::mouseClick(w->BevelButton11, Qt::LeftButton);
        // Reads the entry names from the archive on disk, sorted, for comparing with the window's
        // list.
        const auto entries = [&zip] {
            QStringList names;
            for (const ZipItem::Ptr &e : ZipFiles::openAsZipArchive(zip)->getChildren())
                names << e->getName();
            names.sort();
            return names;
        };
        // The names the window's attachment list shows, sorted the same way.
        const auto listed = [w] {
            QStringList names;
            for (int i = 0; i < w->lstArchive->topLevelItemCount(); ++i)
                names << w->lstArchive->topLevelItem(i)->text(0);
            names.sort();
            return names;
        };
        QCOMPARE(entries(), QStringList{"first.txt"});
        // the message boxes shown (not the choosers)
        const auto boxes = [&responder] {
            QList<Dialogs::Request> out;
            for (const Dialogs::Request &r : std::as_const(responder.shown))
                if (r.kind == Dialogs::Kind::Message)
                    out << r;
            return out;
        };
        // The box count before the change, so each refusal adds exactly one.
        const qsizetype shown = boxes().size();

        // The descriptor holding the lock; the guard closes it if the row ends before the retry.
        int held = -1;
        const auto release = qScopeGuard([&held] {
            if (held >= 0)
                ::close(held);
        });
        if (refusal == "entry added") {
            int code = 0;
            // Python's zipfile appends an entry theirs.txt to the archive, as another zip tool
            // would.
            runTool("python3",
                    {"-c", "import sys,zipfile\nzipfile.ZipFile(sys.argv[1], 'a').writestr('theirs.txt', b'theirs')", zip},
                    &code);
            QCOMPARE(code, 0);
        } else if (refusal == "touched") {
            // Sets both access and modification time to a fixed past time, so the file changes on
            // disk only in its time.
            const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(zip).constData(), times, 0), 0);
        }
        // Taken after the outside change, so the refused change can be shown to leave these bytes.
        const QStringList before = entries();
        const QByteArray bytes = readFile(zip);
        if (refusal == "held") {
            // An exclusive flock stands for another program writing the archive until the
            // descriptor is closed.
            held = ::open(QFile::encodeName(zip).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        }
        writeFile(src("z.txt"), "zulu");
        // The same change is made twice: once to be refused, then again to show it goes.
        const auto makeChange = [&] {
            if (change == "add") {
                responder.pushPath(src("z.txt"));
                QTest::mouseClick(w->BevelButton11, Qt::LeftButton);
            } else {
                w->lstArchive->setCurrentItem(w->lstArchive->findItems("first.txt", Qt::MatchExactly).value(0));
                QVERIFY(w->lstArchive->currentItem());
                QTest::mouseClick(w->BevelButton7, Qt::LeftButton);
            }
        };
        if (change == "drop") {
            // A named pipe as the third of four dropped files: a.txt and b.txt go in before it,
            // and it and d.txt do not.
            QCOMPARE(::mkfifo(QFile::encodeName(src("pipe")).constData(), 0600), 0);
            writeFile(src("a.txt"), "alpha");
            writeFile(src("b.txt"), "bravo");
            writeFile(src("d.txt"), "delta");
            QVERIFY(dropFiles(w->lstArchive->viewport(), {src("a.txt"), src("b.txt"), src("pipe"), src("d.txt")}));
        } else {
            makeChange();
            // A QVERIFY inside the lambda returns only from the lambda, so a failure there is
            // caught here.
            if (QTest::currentTestFailed())
                return;
        }

        // the bar stopped, as after a change that went
        QCOMPARE(w->prgProgress->maximum(), 1000);
        QCOMPARE(w->prgProgress->value(), 1000);
        QCOMPARE(boxes().size(), shown + 1);
        const Dialogs::Request box = boxes().last();
        QCOMPARE(box.text, QStringLiteral("The attachment archive could not be changed."));
        QVERIFY2(!box.explanation.contains("nothing was done", Qt::CaseInsensitive), qPrintable(box.explanation));
        if (change == "drop") {
            QVERIFY2(box.explanation.contains("Added to the attachments: a.txt, b.txt.")
                         && box.explanation.contains("Not added: pipe, d.txt."),
                     qPrintable(box.explanation));
            QCOMPARE(entries(), (QStringList{"a.txt", "b.txt", "first.txt"}));
            QCOMPARE(listed(), entries());
            return;
        }
        // The refused change did not write to the archive.
        QCOMPARE(readFile(zip), bytes);
        if (refusal == "held") {
            QVERIFY2(box.explanation.contains("Another running program"), qPrintable(box.explanation));
            ::close(held);
            held = -1;
        } else {
            QVERIFY2(box.explanation.contains("was changed on disk")
                         && box.explanation.contains(
                             "The list now shows the archive as it is on disk; you can make the change again there."),
                     qPrintable(box.explanation));
            // the window lists the archive as the other program left it
            QCOMPARE(listed(), before);
        }
        // the same change in the same window now goes
        makeChange();
        // The retry succeeds without another box.
        QCOMPARE(boxes().size(), shown + 1);
        QStringList after = before;
        if (change == "add")
            after << "z.txt";
        else
            after.removeAll("first.txt");
        after.sort();
        QCOMPARE(entries(), after);
        QCOMPARE(listed(), after);
        QCOMPARE(w->prgProgress->maximum(), 1000);
    }
};

// Another running program that saves an article: it has made its work
// folder beside the article and fills it, until a line comes on its
// standard input.
int holdInChild(int argc, char **argv)
{
    // Run as a separate process when VORNA_HOLD_FOLDER is set; exits 1 if the work folder cannot
    // be made.
    QCoreApplication application(argc, argv);
    QString work;
    if (!ModulF::makeWorkFolder(qEnvironmentVariable("VORNA_HOLD_FOLDER"), QStringLiteral("saving"), &work))
        return 1;
    // Flushed at once because stdout is a pipe here; the parent waits for this line.
    std::printf("holding\n");
    std::fflush(stdout);
    char line[8];
    // Blocks until a line or end of input arrives, i.e. until the parent closes the write channel.
    [[maybe_unused]] const char *read = std::fgets(line, sizeof line, stdin);
    // The exit code reports whether the work folder was removed.
    return ModulF::discardWorkFolder(work) ? 0 : 1;
}

int main(int argc, char **argv)
{
    // Checked before any application object exists, so the child takes none of the test setup.
    if (qEnvironmentVariableIsSet("VORNA_HOLD_FOLDER"))
        return holdInChild(argc, argv);
    QApplication application(argc, argv);
    // A fixed DPI keeps widget and picture sizes the same on every machine.
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestEditorStorage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_editorstorage.moc"
