/*
 * Drives the picture window through scripted steps in a temporary article folder, then checks
 * which files it rewrote, left alone or removed, and what it told a fake picture list. save_data
 * describes each case as string columns: pictures to place, list rows, the opening row, steps,
 * expectations and the one row update the list should get. save() builds a fresh folder per row,
 * records each file's bytes first, replays the steps, then checks the expectations and the
 * FakeHost's counters. Files expected to be rewritten are gathered across rows and checked by a
 * single ImageMagick identify run in writtenFilesByIdentify. That slot must come after save, as Qt
 * Test runs slots in declaration order.
 */
#include "dialogs.h"
#include "scriptedresponder.h"
#include "fixture.h"
#include "immanwin.h"

#include <QAction>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QToolButton>
#include <QtTest>
#include <unistd.h>

// Saving: what lands in the article's PIC folder, what the picture list is
// told, and what a failed save keeps.
class TestImmanwinSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void save_data();
    void save();
    // One run of identify over every file the rows above wrote.
    void writtenFilesByIdentify();

private:
    PictureSet m_pictures;
    // Each row's QTemporaryDir is kept here for the life of the test object, so the files listed
    // in m_written still exist when writtenFilesByIdentify runs.
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
    // Both lists grow together in save(), so entry i of m_writtenWant describes the file at entry
    // i of m_written.
    QStringList m_written;     // files to identify
    QStringList m_writtenWant; // what identify must say of each
};

void TestImmanwinSave::initTestCase()
{
    // Every row places its pictures from m_pictures, so nothing else can run if they cannot be
    // made.
    QVERIFY2(m_pictures.make(), "ImageMagick could not make the test pictures");
}

namespace {

// Makes a folder unwritable, also for root (immutable attribute); undone on destruction.
class ReadOnlyFolder
{
public:
    // m_dir is stored before anything can fail, so the destructor restores the folder's
    // permissions even after a failed lock. Write permission alone does not stop root, so under an
    // effective uid of 0 the folder is also made immutable. Lock fails if either step fails.
    bool lock(const QString &dir)
    {
        m_dir = dir;
        if (!QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup))
            return false;
        if (::geteuid() == 0) {
            // Only a zero exit code from chattr counts, so the destructor runs chattr -i only when
            // +i really took.
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), dir}) == 0;
            return m_immutable;
        }
        return true;
    }
    // The immutable flag is cleared first because permissions of an immutable folder cannot be
    // changed. Owner rwx is then restored so the temporary folder can later be removed.
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_dir});
        // An empty m_dir means lock was never called, so there is nothing to undo.
        if (!m_dir.isEmpty())
            QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QString m_dir;
    bool m_immutable = false;
};

} // namespace

void TestImmanwinSave::save_data()
{
    QTest::addColumn<QStringList>("files"); // "dest=picture", relative to the temporary folder
    QTest::addColumn<QStringList>("rows");  // the picture list's files
    QTest::addColumn<int>("row");           // the row the window opens on
    // Step names are the ones the loop in save() understands. The close steps and "message:" also
    // check which dialogs appeared.
    QTest::addColumn<QStringList>("steps");
    // Each entry is "kind:arg", where jpeg and png take "file=WxH" and are also checked by
    // identify.
    QTest::addColumn<QStringList>("expect");
    QTest::addColumn<QString>("setRow"); // "r=file" the list is told, or ""

    const QStringList threeRows{"art/PIC/PIC1.jpg", "art/PIC/PIC2.jpg", "art/PIC/PIC3.jpg"};
    // The window opens on row 2 (PIC3.jpg). After rot2 and a close answered with the default
    // button, PIC1 must be byte-identical, PIC3.jpg must be a rewritten 40x60 JPEG, no PIC3.png
    // may exist, and the host must count one thumbnail update. An empty last column means no
    // setCalls at all.
    QTest::newRow("PIC3 turned") << QStringList{"art/PIC/PIC1.jpg=a.jpg", "art/PIC/PIC3.jpg=b.jpg"} << threeRows << 2
                                 << QStringList{"rot2", "close:save"}
                                 << QStringList{"same:art/PIC/PIC1.jpg", "jpeg:art/PIC/PIC3.jpg=40x60",
                                                "gone:art/PIC/PIC3.png", "closed", "thumbnails:1"}
                                 << "";
    QTest::newRow("PIC12") << QStringList{"art/PIC/PIC12.jpg=b.jpg"} << QStringList{"art/PIC/PIC12.jpg"} << 0
                           << QStringList{"rot1", "close:save"}
                           << QStringList{"jpeg:art/PIC/PIC12.jpg=40x60", "gone:art/PIC/PIC1.jpg", "closed"} << "";
    // Row 4 points outside art/PIC. The saved picture must appear as a new PIC5.jpg while
    // photos/x.jpg stays unchanged, and the list must get exactly one call setting row 4 to the
    // full path of PIC5.jpg.
    QTest::newRow("row file outside the article")
        << QStringList{"photos/x.jpg=a.jpg"}
        << QStringList{"art/PIC/PIC1.jpg", "art/PIC/PIC2.jpg", "art/PIC/PIC3.jpg", "art/PIC/PIC4.jpg", "photos/x.jpg"}
        << 4 << QStringList{"rot2", "close:save"}
        << QStringList{"jpeg:art/PIC/PIC5.jpg=60x80", "same:photos/x.jpg", "closed", "thumbnails:1"}
        << "4=art/PIC/PIC5.jpg";
    QTest::newRow("dropped file") << QStringList{"art/PIC/PIC3.jpg=b.jpg", "in/drop.png=opaque.png"} << threeRows << 2
                                  << QStringList{"drop:in/drop.png", "close:save"}
                                  << QStringList{"jpeg:art/PIC/PIC3.jpg=40x20", "same:in/drop.png", "closed"} << "";
    QTest::newRow("dropped onto an outside row")
        << QStringList{"photos/x.jpg=a.jpg", "in/drop.png=opaque.png"}
        << QStringList{"art/PIC/PIC1.jpg", "photos/x.jpg"} << 1 << QStringList{"drop:in/drop.png", "close:save"}
        << QStringList{"jpeg:art/PIC/PIC2.jpg=40x20", "same:photos/x.jpg", "closed"} << "1=art/PIC/PIC2.jpg";
    QTest::newRow("big slot alone") << QStringList{"art/PIC/PIC3.jpg=b.jpg", "art/PIC/PIC3_big.jpg=big.jpg"}
                                    << threeRows << 2 << QStringList{"rot2", "close:save"}
                                    << QStringList{"same:art/PIC/PIC3.jpg", "jpeg:art/PIC/PIC3_big.jpg=120x160",
                                                   "closed"}
                                    << "";
    QTest::newRow("big slot alone, outside row")
        << QStringList{"photos/x.jpg=a.jpg", "photos/x_big.jpg=big.jpg"}
        << QStringList{"art/PIC/PIC1.jpg", "photos/x.jpg"} << 1 << QStringList{"rot2", "close:save"}
        << QStringList{"jpeg:art/PIC/PIC2_big.jpg=120x160", "jpeg:art/PIC/PIC2.jpg=80x60", "same:photos/x.jpg",
                       "same:photos/x_big.jpg", "closed"}
        << "1=art/PIC/PIC2.jpg";
    QTest::newRow("inline gained a mask")
        << QStringList{"art/PIC/PIC3.jpg=b.jpg", "in/alpha.png=alpha.png"} << threeRows << 2
        << QStringList{"drop:in/alpha.png", "close:save"}
        << QStringList{"png:art/PIC/PIC3.png=50x30", "gone:art/PIC/PIC3.jpg", "closed"} << "2=art/PIC/PIC3.png";
    QTest::newRow("big slot emptied, then saved")
        << QStringList{"art/PIC/PIC3.jpg=b.jpg", "art/PIC/PIC3_big.jpg=big.jpg", "art/PIC/PIC3_big.png=alpha.png"}
        << threeRows << 2 << QStringList{"zoomdelete", "preview", "rot2", "close:save"}
        << QStringList{"gone:art/PIC/PIC3_big.jpg", "gone:art/PIC/PIC3_big.png", "jpeg:art/PIC/PIC3.jpg=40x60",
                       "closed"}
        << "";
    QTest::newRow("big slot emptied, nothing else")
        << QStringList{"art/PIC/PIC3.jpg=b.jpg", "art/PIC/PIC3_big.jpg=big.jpg"} << threeRows << 2
        << QStringList{"zoomdelete", "close:quiet"}
        << QStringList{"same:art/PIC/PIC3_big.jpg", "same:art/PIC/PIC3.jpg", "closed", "thumbnails:0"} << "";
    QTest::newRow("no image, then saved")
        << QStringList{"art/PIC/PIC3.jpg=b.jpg", "art/PIC/PIC3_big.jpg=big.jpg"} << threeRows << 2
        << QStringList{"rot2", "noimage", "preview", "close:save"}
        << QStringList{"gone:art/PIC/PIC3_big.jpg", "jpeg:art/PIC/PIC3.jpg=60x40", "closed"} << "";
    QTest::newRow("undecodable big file is kept")
        << QStringList{"art/PIC/PIC3.jpg=b.jpg", "art/PIC/PIC3_big.jpg=notpic.jpg"} << threeRows << 2
        << QStringList{"message:PIC3_big.jpg", "preview", "rot2", "close:save"}
        << QStringList{"same:art/PIC/PIC3_big.jpg", "jpeg:art/PIC/PIC3.jpg=40x60", "closed"} << "";
    QTest::newRow("inline copied to the big slot")
        << QStringList{"art/PIC/PIC3.jpg=b.jpg"} << threeRows << 2 << QStringList{"p2z", "rot2", "close:save"}
        << QStringList{"jpeg:art/PIC/PIC3_big.jpg=40x60", "jpeg:art/PIC/PIC3.jpg=60x40", "closed"} << "";
    // readonly comes after rot2 and before the close. The message check follows the close because
    // it searches every dialog shown so far. The window must stay open and unchanged, and both
    // files must keep their bytes.
    QTest::newRow("read-only PIC folder")
        << QStringList{"art/PIC/PIC1.jpg=a.jpg", "art/PIC/PIC3.jpg=b.jpg"} << threeRows << 2
        << QStringList{"rot2", "readonly", "close:save", "message:PIC3.jpg"}
        << QStringList{"same:art/PIC/PIC1.jpg", "same:art/PIC/PIC3.jpg", "open", "shown:40x60", "thumbnails:0"} << "";
    QTest::newRow("no PIC folder") << QStringList{"photos/x.jpg=a.jpg"} << QStringList{"photos/x.jpg"} << 0
                                   << QStringList{"nopicfolder", "rot2", "close:save", "message:Save the article first"}
                                   << QStringList{"same:photos/x.jpg", "open", "thumbnails:0"} << "";
    // killhost destroys the list's host before the close. The thumbnail and setCalls checks are
    // then skipped, and only the files are checked.
    QTest::newRow("editor closed before Save")
        << QStringList{"photos/x.jpg=a.jpg"} << QStringList{"art/PIC/PIC1.jpg", "art/PIC/PIC2.jpg", "photos/x.jpg"} << 2
        << QStringList{"rot2", "killhost", "close:save"}
        << QStringList{"jpeg:art/PIC/PIC3.jpg=60x80", "same:photos/x.jpg", "closed"} << "";
    // moverow:2>0 moves the window's row to the top after the window opened, so the expected list
    // update names row 0, not 2.
    QTest::newRow("rows moved before Save")
        << QStringList{"art/PIC/PIC1.jpg=a.jpg", "art/PIC/PIC2.jpg=b.jpg", "photos/x.jpg=big.jpg"}
        << QStringList{"art/PIC/PIC1.jpg", "art/PIC/PIC2.jpg", "photos/x.jpg"} << 2
        << QStringList{"rot2", "moverow:2>0", "close:save"}
        << QStringList{"same:art/PIC/PIC1.jpg", "same:art/PIC/PIC2.jpg", "jpeg:art/PIC/PIC3.jpg=120x160", "closed"}
        << "0=art/PIC/PIC3.jpg";
}

void TestImmanwinSave::save()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, rows);
    QFETCH(int, row);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expect);
    QFETCH(QString, setRow);

    // The folder is owned by m_folders rather than this function, so it outlives the row.
    m_folders.push_back(std::make_unique<QTemporaryDir>());
    QTemporaryDir &tmp = *m_folders.back();
    auto at = [&tmp](const QString &rel) { return tmp.filePath(rel); };
    // art/PIC is created even for rows whose files all lie elsewhere. The "nopicfolder" row
    // removes it below, before the window opens.
    QDir().mkpath(at("art/PIC"));
    for (const QString &f : files)
        QVERIFY(m_pictures.place(f.section('=', 1), at(f.section('=', 0, 0))));
    if (steps.contains("nopicfolder"))
        QVERIFY(QDir(at("art/PIC")).removeRecursively());
    // Keyed by the path relative to the row's folder. It is read by "same" and by the
    // changed-bytes check for jpeg and png.
    QHash<QString, QByteArray> before;
    for (const QString &f : files)
        before.insert(f.section('=', 0, 0), magick::bytes(at(f.section('=', 0, 0))));

    // The host is held by unique_ptr so killhost can destroy it mid-row. fake keeps a raw pointer
    // for moverow.
    auto host = std::make_unique<FakeHost>();
    for (const QString &r : rows)
        host->rows << at(r);
    Dialogs::ScriptedResponder dialogs;
    // QPointer turns null once the window is deleted, which the "closed" expectation relies on.
    QPointer<immanwin> w = immanwin::openFromPictureList(host.get(), at("art/PIC"), host->rowFile(row), row);
    FakeHost *const fake = host.get();
    // Declared in the function, so any lock is undone when the row ends, before its folder is
    // removed.
    ReadOnlyFolder readOnly;

    for (const QString &step : steps) {
        // Everything after the first ':' is kept, e.g. "2>0" for "moverow:2>0". It is empty for
        // plain steps.
        const QString arg = step.section(':', 1);
        if (step == "rot2") {
            QTest::mouseClick(w->bb_rot2, Qt::LeftButton);
        } else if (step == "rot1") {
            QTest::mouseClick(w->bb_rot1, Qt::LeftButton);
        } else if (step == "preview") {
            dialogs.pushButton(Dialogs::Default); // apply a pending change
            QTest::mouseClick(w->bb_picpreview, Qt::LeftButton);
        } else if (step == "zoomdelete") {
            QTest::mouseClick(w->bb_zoomdelete, Qt::LeftButton);
        } else if (step == "p2z") {
            QTest::mouseClick(w->bb_preview2zoom, Qt::LeftButton);
        } else if (step == "noimage") {
            // The context menu is built directly, and its first action is triggered as a click
            // would.
            QMenu *menu = w->bb_piczoom_ConstructContextualMenu(QPoint(2, 2));
            menu->actions().first()->trigger();
            menu->close();
        } else if (step.startsWith("drop:")) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(at(arg))});
            // The window gets the same enter-then-drop sequence a real drag produces.
            QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &enter);
            QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &drop);
            QVERIFY2(!w->x_ulozene, "the drop was not taken");
        } else if (step == "readonly") {
            QVERIFY2(readOnly.lock(at("art/PIC")), "cannot make the PIC folder read-only");
        } else if (step == "nopicfolder") {
        } else if (step == "killhost") {
            host.reset();
        } else if (step.startsWith("moverow:")) {
            const int from = arg.section('>', 0, 0).toInt();
            const int to = arg.section('>', 1).toInt();
            // QList::move shifts the rows between: from 2 to 0 makes the old rows 0 and 1 become 1
            // and 2.
            fake->rows.move(from, to);
        } else if (step == "close:save") {
            // The count before closing picks out the first dialog raised by this close, not an
            // earlier message. The default answer is queued first so that question gets it.
            const int asked = int(dialogs.shown.size());
            dialogs.pushButton(Dialogs::Default);
            w->close();
            QVERIFY2(dialogs.shown.size() > asked, qPrintable(dialogs.texts().join(" | ")));
            QCOMPARE(dialogs.shown.at(asked).text, QStringLiteral("Do you want to save changes before closing?"));
        } else if (step == "close:quiet") {
            // A quiet close must succeed and raise no dialog at all.
            const int asked = int(dialogs.shown.size());
            QVERIFY(w->close());
            QCOMPARE(int(dialogs.shown.size()), asked);
        } else if (step.startsWith("message:")) {
            // Every dialog shown so far in the row is searched, not only the last one.
            bool found = false;
            for (const Dialogs::Request &r : dialogs.shown)
                found = found || (r.kind == Dialogs::Kind::Message && r.text.contains(arg));
            QVERIFY2(found, qPrintable(dialogs.texts().join(" | ")));
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    // Read before flushDeletes, so it reflects the window exactly as the steps left it.
    const bool stillOpen = w && w->isVisible();
    flushDeletes();

    QStringList identifyFiles;
    QStringList identifyWant;
    for (const QString &e : expect) {
        const QString what = e.section(':', 0, 0);
        const QString arg = e.section(':', 1);
        if (what == "same") {
            QVERIFY2(magick::bytes(at(arg)) == before.value(arg), qPrintable(e));
        } else if (what == "gone") {
            QVERIFY2(!QFile::exists(at(arg)), qPrintable(e));
        } else if (what == "jpeg" || what == "png") {
            const QString file = arg.section('=', 0, 0);
            QVERIFY2(QFile::exists(at(file)), qPrintable(e));
            // Files that existed before must have new bytes; newly created files only need to
            // exist.
            if (before.contains(file))
                QVERIFY2(magick::bytes(at(file)) != before.value(file), qPrintable(e));
            identifyFiles << at(file);
            // For example, "jpeg:art/PIC/PIC3.jpg=40x60" expects "40x60 JPEG 100 72 72
            // PixelsPerInch False": size, format, quality, resolution, units and alpha. PNGs are
            // compared on size, format and alpha only.
            identifyWant << (what == "jpeg" ? QStringLiteral("%1 JPEG 100 72 72 PixelsPerInch False")
                                            : QStringLiteral("%1 PNG True"))
                                .arg(arg.section('=', 1));
        } else if (what == "open") {
            QVERIFY(stillOpen);
        } else if (what == "shown") {
            // After a failed save the canvas shows the committed picture, unchanged by a repaint.
            QVERIFY(w);
            QCOMPARE(QStringLiteral("%1x%2").arg(w->kresba.width()).arg(w->kresba.height()), arg);
            QCOMPARE(w->kresba.cacheKey(), w->mojobrazok.cacheKey());
            QCOMPARE(w->s_rotacia, 0.0);
            QVERIFY(!w->nemenithodnotuslideru);
        } else if (what == "closed") {
            QVERIFY(!stillOpen);
            QVERIFY(!w);
        } else if (what == "thumbnails") {
            // When the host was destroyed, the count is read as 0.
            QCOMPARE(host ? host->thumbnails : 0, arg.toInt());
        } else {
            QFAIL(qPrintable("unknown expectation " + e));
        }
    }
    // These are reached only when every expectation passed, so a failed row adds nothing to the
    // identify run.
    m_written << identifyFiles;
    m_writtenWant << identifyWant;
    // With the host destroyed there is no record of calls to check.
    if (host) {
        if (setRow.isEmpty()) {
            QVERIFY(host->setCalls.isEmpty());
        } else {
            QCOMPARE(host->setCalls.size(), 1);
            QCOMPARE(host->setCalls.first().first, setRow.section('=', 0, 0).toInt());
            QCOMPARE(host->setCalls.first().second, at(setRow.section('=', 1)));
        }
    }
    // Rows that expect "open" leave the window alive. It is closed and its deletion flushed here,
    // after x_ulozene is set, so no window outlives its row.
    if (w) {
        w->x_ulozene = true;
        w->close();
        flushDeletes();
    }
}

void TestImmanwinSave::writtenFilesByIdentify()
{
    // An empty list would mean no row produced a file to check.
    QVERIFY(!m_written.isEmpty());
    const QString out =
        QString::fromUtf8(magick::run("identify", QStringList{"-format", "%i %wx%h %m %Q %x %y %U %A\\n"} + m_written));
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // identify keeps the argument order, so line i must describe m_written entry i.
    QCOMPARE(lines.size(), m_written.size());
    for (int i = 0; i < lines.size(); ++i) {
        QStringList fields = lines.at(i).trimmed().split(' ');
        QCOMPARE(fields.first(), m_written.at(i));
        fields.removeFirst();
        if (m_writtenWant.at(i).contains(" PNG "))
            fields = QStringList{fields.at(0), fields.at(1), fields.last()};
        QCOMPARE(fields.join(' '), m_writtenWant.at(i));
    }
}

// Creates the application object and runs the slots in declaration order.
QTEST_MAIN(TestImmanwinSave)
#include "tst_immanwin_save.moc"
