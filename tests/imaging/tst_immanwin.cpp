/*
 * Drives the picture editor window immanwin through its widgets and public fields. Each test
 * copies ImageMagick-made pictures into a fresh temporary folder, points a FakeHost row at one and
 * opens the window with openOn. It then clicks, types, drags or drops, and checks the canvas
 * picture kresba, the slot pictures, the flags and the questions asked. Questions are answered by
 * a ScriptedResponder with the buttons queued by pushButton, and it records what was shown. init
 * builds the folder, host and responder for every test. cleanup closes any window still open and
 * flushes its deletion before the host it was given goes away.
 */
#include "dialogs.h"
#include "scriptedresponder.h"
#include "fixture.h"
#include "imagingops.h"
#include "immanwin.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

class TestImmanwin : public QObject
{
    Q_OBJECT

private slots:
    // The pictures are made once for all tests; without ImageMagick no test can run.
    void initTestCase();
    void init();
    void cleanup();
    void form();
    void opening_data();
    void opening();
    void sizeModes();
    void typedSizeBeyondTheSlider();
    void moveToolFollowsCanvas();
    void turns();
    void selection_data();
    void selection();
    void clickWithoutDragDropsSelection();
    void toolButtonsLeaveTheCanvas_data();
    void toolButtonsLeaveTheCanvas();
    void crop();
    void slotSwitching();
    void slotCopiesAndRemoval();
    void closeQuestion();
    void escapeAndSecondClose();
    void drops();
    void buttonsTellWhatTheyDo_data();
    void buttonsTellWhatTheyDo();

private:
    immanwin *openOn(int row);
    // A path inside the current test's temporary folder.
    QString art(const QString &rel) const { return m_tmp->filePath(rel); }

    PictureSet m_pictures;
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<FakeHost> m_host;
    std::unique_ptr<Dialogs::ScriptedResponder> m_dialogs;
    // A QPointer, so a window that deleted itself on close reads null here.
    QPointer<immanwin> m_win;
};

void TestImmanwin::initTestCase()
{
    QVERIFY2(m_pictures.make(), "ImageMagick could not make the test pictures");
}

void TestImmanwin::init()
{
    // Fresh for every test, so no file, row or queued answer carries over; the PIC folder exists
    // even when a test places nothing in it.
    m_tmp = std::make_unique<QTemporaryDir>();
    m_host = std::make_unique<FakeHost>();
    m_dialogs = std::make_unique<Dialogs::ScriptedResponder>();
    QDir().mkpath(art("PIC"));
}

void TestImmanwin::cleanup()
{
    if (m_win) {
        // Marking it saved lets the close go through without the save question a pending change
        // raises.
        m_win->x_ulozene = true;
        m_win->close();
    }
    // The deferred deletion runs while the host and folder the window was given still exist; only
    // then are they released.
    flushDeletes();
    m_dialogs.reset();
    m_host.reset();
    m_tmp.reset();
}

immanwin *TestImmanwin::openOn(int row)
{
    // The row's file is passed as given, so an empty or missing file opens the window with no
    // picture.
    m_win = immanwin::openFromPictureList(m_host.get(), art("PIC"), m_host->rowFile(row), row);
    return m_win;
}

void TestImmanwin::form()
{
    immanwin w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Image manipulator"));
    QCOMPARE(w.size(), QSize(600, 520));
    QCOMPARE(w.minimumSize(), QSize(500, 520));
    QVERIFY(!w.isVisible());
    QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w.zobrazovac->geometry(), QRect(20, 14, 516, 472));
    for (const char *name :
         {"zobrazovac",  "bb_picpreview", "bb_zoom2preview", "bb_preview2zoom", "bb_piczoom",  "bb_zoomdelete",
          "Separator10", "bb_move",       "bb_select",       "Separator9",      "bb_crop",     "bb_rot1",
          "bb_rot2",     "StaticText1",   "Slider1",         "StaticText2",     "StaticText3", "EditField1",
          "EditField2",  "Placard1",      "Separator1",      "Separator8"})
        QVERIFY2(w.findChild<QWidget *>(QLatin1String(name)), name);
    QCOMPARE(w.bb_picpreview->geometry(), QRect(548, 14, 32, 32));
    QCOMPARE(w.bb_zoomdelete->geometry(), QRect(556, 93, 16, 12));
    QCOMPARE(w.Slider1->geometry(), QRect(551, 338, 16, 100));
    QCOMPARE(w.Slider1->orientation(), Qt::Vertical);
    QCOMPARE(w.Slider1->minimum(), 0);
    QCOMPARE(w.Slider1->maximum(), 100);
    QCOMPARE(w.Slider1->value(), 0);
    QCOMPARE(w.Slider1->pageStep(), 20);
    QCOMPARE(w.Slider1->singleStep(), 1);
    QVERIFY(w.Slider1->hasTracking());
    QCOMPARE(w.StaticText1->text(), QStringLiteral("Size:"));
    QVERIFY(w.bb_move->isCheckable());
    QVERIFY(w.bb_select->isCheckable());
    QVERIFY(w.bb_picpreview->isCheckable());
    QVERIFY(!w.bb_crop->isCheckable());
    QVERIFY(!w.bb_crop->isEnabled());
    QVERIFY(!w.bb_move->icon().isNull());
    QCOMPARE(w.bb_move->iconSize(), QSize(26, 24));
    QVERIFY(!w.bb_zoomdelete->icon().isNull());
    QVERIFY(w.acceptDrops());
    QVERIFY(w.x_ulozene);
    QVERIFY(!w.x_zmenene);
    w.show();
    // The canvas keeps its distances; the tool column follows the right edge.
    w.resize(500, 520);
    // Traced: the canvas keeps an 84-pixel right and 48-pixel bottom margin (600 - 84 = 516, 500 -
    // 84 = 416, 700 - 48 = 652), and the tool column sits 52 from the right edge, at 548 and 448.
    QCOMPARE(w.zobrazovac->size(), QSize(416, 472));
    QCOMPARE(w.bb_picpreview->pos(), QPoint(448, 14));
    w.resize(800, 700);
    QCOMPARE(w.zobrazovac->geometry(), QRect(20, 14, 716, 652));
    // Placard1 sits 22 pixels high along the bottom, 64 short of the full width: 800 - 64 = 736.
    QCOMPARE(w.Placard1->geometry(), QRect(0, 678, 736, 22));
}

void TestImmanwin::opening_data()
{
    QTest::addColumn<QStringList>("files"); // "dest=picture"
    QTest::addColumn<QString>("rowFile");
    QTest::addColumn<QString>("slot");     // "inline", "big" or "none"
    QTest::addColumn<QString>("zoomFile"); // expected obrazokzoom
    // Each row gives the files to place, the row's file, the slot expected on show, and the
    // expected obrazokzoom. That big path is derived even when its file is absent, keeps the
    // ending's case, and is empty for a name without a point.
    QTest::newRow("inline only") << QStringList{"PIC/PIC1.jpg=a.jpg"} << "PIC/PIC1.jpg"
                                 << "inline"
                                 << "PIC/PIC1_big.jpg";
    QTest::newRow("with its big version")
        << QStringList{"PIC/PIC3.jpg=b.jpg", "PIC/PIC3_big.jpg=big.jpg"} << "PIC/PIC3.jpg"
        << "big"
        << "PIC/PIC3_big.jpg";
    // The inline and the big picture each have the format their picture needs.
    QTest::newRow("PNG with a JPEG big version")
        << QStringList{"PIC/PIC3.png=alpha.png", "PIC/PIC3_big.jpg=big.jpg"} << "PIC/PIC3.png"
        << "big"
        << "PIC/PIC3_big.jpg";
    QTest::newRow("JPEG with a PNG big version")
        << QStringList{"PIC/PIC3.jpg=b.jpg", "PIC/PIC3_big.png=alpha.png"} << "PIC/PIC3.jpg"
        << "big"
        << "PIC/PIC3_big.png";
    QTest::newRow("photo.final.jpg") << QStringList{"p/photo.final.jpg=a.jpg", "p/photo.final_big.jpg=big.jpg"}
                                     << "p/photo.final.jpg"
                                     << "big"
                                     << "p/photo.final_big.jpg";
    QTest::newRow("upper-case ending") << QStringList{"p/PICTURE.JPG=a.jpg"} << "p/PICTURE.JPG"
                                       << "inline"
                                       << "p/PICTURE_big.JPG";
    QTest::newRow("name without a point") << QStringList{"p/photo=a.jpg"} << "p/photo"
                                          << "inline"
                                          << "";
    QTest::newRow("no file") << QStringList{} << ""
                             << "none"
                             << "";
    QTest::newRow("missing file") << QStringList{} << "p/gone.jpg"
                                  << "none"
                                  << "p/gone_big.jpg";
}

void TestImmanwin::opening()
{
    QFETCH(QStringList, files);
    QFETCH(QString, rowFile);
    QFETCH(QString, slot);
    QFETCH(QString, zoomFile);
    for (const QString &f : files)
        QVERIFY(m_pictures.place(f.section('=', 1), art(f.section('=', 0, 0))));
    // An empty row file is stored as a null string, so openOn passes no file.
    m_host->rows = {rowFile.isEmpty() ? QString() : art(rowFile)};
    immanwin *w = openOn(0);
    QVERIFY(w->isVisible());
    QCOMPARE(w->obrazokzoom, zoomFile.isEmpty() ? QString() : art(zoomFile));
    // A row file that is missing still presses the inline slot, which stays empty.
    QCOMPARE(w->bb_picpreview->isChecked(), slot == "inline" || (slot == "none" && !rowFile.isEmpty()));
    QCOMPARE(w->bb_piczoom->isChecked(), slot == "big");
    QCOMPARE(!w->obrazokpicpreview.isNull(), slot == "inline");
    QCOMPARE(!w->obrazokpiczoom.isNull(), slot == "big");
    // mojobrazok holds the shown slot's picture; the turn, slider and width controls are enabled
    // only when there is one.
    QCOMPARE(!w->mojobrazok.isNull(), slot != "none");
    QCOMPARE(w->bb_rot1->isEnabled(), slot != "none");
    QCOMPARE(w->Slider1->isEnabled(), slot != "none");
    QCOMPARE(w->EditField1->isEnabled(), slot != "none");
    if (slot != "none")
        QCOMPARE(w->EditField1->text(), QString::number(w->mojobrazok.width()));
    QVERIFY(w->x_ulozene);
    // Opening asks nothing and leaves the window saved.
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestImmanwin::sizeModes()
{
    QVERIFY(m_pictures.place("w800.jpg", art("PIC/PIC1.jpg")));
    m_host->rows = {art("PIC/PIC1.jpg")};
    immanwin *w = openOn(0);
    struct Step {
        const char *what;
        int slider;        // -1: leave
        const char *typed; // width typed and confirmed, or nullptr
        QSize shown;
        int sliderAfter;
    };
    // Traced: width 500 on 800 x 600 shows 500 x 375 and moves the slider to 37, a reduction to 63
    // %; the next repaint applies 37 and shows 504 x 378. Typing 400 while the slider is at 37
    // changes nothing shown; 400.9 is taken as 400, that is 50 %.
    const Step steps[] = {
        {"slider 99", 99, nullptr, QSize(8, 6), 99},
        {"slider 100 is full size", 100, nullptr, QSize(800, 600), 100},
        {"slider back to 0", 0, nullptr, QSize(800, 600), 0},
        {"typed width 500", -1, "500", QSize(500, 375), 37},
        {"next repaint applies the reduction", -1, nullptr, QSize(504, 378), 37},
        {"typed width while the slider is at 37", -1, "400", QSize(504, 378), 37},
        {"slider to 0 again", 0, nullptr, QSize(800, 600), 0},
        {"letters give no size", -1, "abc", QSize(800, 600), 0},
        {"zero gives no size", -1, "0", QSize(800, 600), 0},
        {"a fraction is cut towards zero", -1, "400.9", QSize(400, 300), 50},
    };
    for (const Step &s : steps) {
        if (s.slider >= 0)
            w->Slider1->setValue(s.slider);
        if (s.typed) {
            w->EditField1->setText(QLatin1String(s.typed));
            QTest::keyClick(w->EditField1, Qt::Key_Return);
        }
        // A step with neither a slider move nor typing only repaints, which is when a stored
        // slider value takes effect.
        if (s.slider < 0 && !s.typed)
            w->refreshCanvas();
        QVERIFY2(w->kresba.size() == s.shown, s.what);
        QVERIFY2(w->Slider1->value() == s.sliderAfter, s.what);
        // Both fields always show the size on the canvas, even after refused input.
        QVERIFY2(w->EditField1->text() == QString::number(s.shown.width()), s.what);
        QVERIFY2(w->EditField2->text() == QString::number(s.shown.height()), s.what);
    }
    // The height field with keypad Enter.
    w->Slider1->setValue(0);
    w->EditField2->setText("300");
    // Keypad Enter confirms like Return; 300 high on 800 x 600 gives 400 x 300 and marks the
    // window changed and unsaved.
    QTest::keyClick(w->EditField2, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(w->kresba.size(), QSize(400, 300));
    QVERIFY(w->x_zmenene);
    QVERIFY(!w->x_ulozene);
}

void TestImmanwin::typedSizeBeyondTheSlider()
{
    QVERIFY(m_pictures.place("a.jpg", art("PIC/PIC1.jpg")));
    m_host->rows = {art("PIC/PIC1.jpg")};
    immanwin *w = openOn(0);
    // Counts valueChanged to see whether typed sizes reach the slider.
    QSignalSpy changes(w->Slider1, &QSlider::valueChanged);
    // Set from code, the slider clamps to 0..100 and signals only a change.
    w->Slider1->setValue(0);
    QCOMPARE(changes.count(), 0);
    w->Slider1->setValue(150);
    QCOMPARE(w->Slider1->value(), 100);
    QCOMPARE(changes.count(), 1);
    w->Slider1->setValue(0);
    changes.clear();
    // 160 on an 80-pixel side is 200 %: the slider would go to -100, stays at
    // 0 and does not signal, so both typed sides stay and the next repaint
    // shows the picture at its own size.
    w->EditField1->setText("160");
    QTest::keyClick(w->EditField1, Qt::Key_Return);
    QCOMPARE(w->kresba.size(), QSize(160, 120));
    QCOMPARE(changes.count(), 0);
    // s_sirkapx and s_vyskapx hold the typed sides.
    QCOMPARE(w->s_sirkapx, 160);
    QCOMPARE(w->s_vyskapx, 120);
    w->refreshCanvas();
    QCOMPARE(w->kresba.size(), QSize(80, 60));
    // A size that cannot be made leaves the picture and the values.
    w->Slider1->setValue(0);
    // 99999 is kept in s_sirkapx, but the picture stays 80 x 60 and the slider stays at 0.
    w->EditField1->setText("99999");
    QTest::keyClick(w->EditField1, Qt::Key_Return);
    QCOMPARE(w->kresba.size(), QSize(80, 60));
    QCOMPARE(w->s_sirkapx, 99999);
    QCOMPARE(w->Slider1->value(), 0);
}

void TestImmanwin::moveToolFollowsCanvas()
{
    immanwin w;
    QCOMPARE(w.zobrazovac->size(), QSize(516, 472));
    QImage same(516, 472, QImage::Format_RGB32);
    same.fill(Qt::red);
    w.mojobrazok = same;
    w.refreshCanvas();
    // A picture exactly the canvas size needs no panning: the move tool is disabled.
    QVERIFY(!w.bb_move->isEnabled());
    QCOMPARE(w.kresba.cacheKey(), same.cacheKey()); // shared, not copied
    QImage wider(517, 472, QImage::Format_RGB32);
    wider.fill(Qt::red);
    w.mojobrazok = wider;
    w.refreshCanvas();
    // One pixel wider than the canvas enables it.
    QVERIFY(w.bb_move->isEnabled());
    // A pan made while large stays when the picture shrinks; the tool is disabled.
    w.odstup_x = 30;
    w.Slider1->setValue(50);
    QVERIFY(!w.bb_move->isEnabled());
    QCOMPARE(w.odstup_x, 30);
    // At 50 % the 517 x 472 picture is 259 x 236. The origin is the canvas centre (258, 236) minus
    // half the picture plus the pan: 258 - 129.5 + 30 = 158.5, truncated to 158, and 236 - 118 =
    // 118.
    QCOMPARE(w.pictureOrigin(), QPoint(int(258 - 129.5 + 30), 236 - 118));
}

void TestImmanwin::turns()
{
    QVERIFY(m_pictures.place("b.jpg", art("PIC/PIC1.jpg")));
    m_host->rows = {art("PIC/PIC1.jpg")};
    immanwin *w = openOn(0);
    const QImage original = w->mojobrazok;
    // A clockwise turn of 90: the fields show the turned 40 x 60, while the slot picture stays
    // untouched.
    QTest::mouseClick(w->bb_rot2, Qt::LeftButton);
    QCOMPARE(w->s_rotacia, 90.0);
    QCOMPARE(w->EditField1->text(), QStringLiteral("40"));
    QCOMPARE(w->EditField2->text(), QStringLiteral("60"));
    QCOMPARE(w->mojobrazok.cacheKey(), original.cacheKey()); // the slot's picture is not changed
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(w->bb_rot2, Qt::LeftButton);
    QCOMPARE(w->s_rotacia, 0.0);
    QCOMPARE(w->kresba.size(), QSize(60, 40));
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(w->bb_rot1, Qt::LeftButton);
    QCOMPARE(w->s_rotacia, -270.0);
    QCOMPARE(w->kresba, ModulF::imgman_rotate(original, true));
    QTest::mouseClick(w->bb_rot1, Qt::LeftButton);
    QCOMPARE(w->s_rotacia, 0.0);
    // The turns leave the window marked changed even though they end at 0.
    QVERIFY(w->x_zmenene);
}

void TestImmanwin::selection_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QRect>("crop");
    // Canvas 516 x 472, picture 600 x 400: origin (-42, 36).
    QTest::newRow("worked example") << QPoint(100, 50) << QPoint(60, 120) << QRect(110, 23, 40, 70);
    QTest::newRow("dragged the other way") << QPoint(60, 120) << QPoint(100, 50) << QRect(110, 23, 40, 70);
    // A drag along one row gives zero height.
    QTest::newRow("straight across") << QPoint(10, 50) << QPoint(90, 50) << QRect(60, 23, 80, 0);
}

void TestImmanwin::selection()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(QRect, crop);
    QVERIFY(m_pictures.place("w600.png", art("PIC/PIC1.png")));
    m_host->rows = {art("PIC/PIC1.png")};
    immanwin *w = openOn(0);
    QCOMPARE(w->pictureOrigin(), QPoint(-42, 36));
    // No tool: the press is not taken.
    QTest::mousePress(w->zobrazovac, Qt::LeftButton, {}, press);
    QTest::mouseMove(w->zobrazovac, release);
    QTest::mouseRelease(w->zobrazovac, Qt::LeftButton, {}, release);
    QCOMPARE(w->maskbegin_x, 0);
    QVERIFY(!w->maskpic);

    // Choosing select sets tool_action; only now does a press record its start point.
    QTest::mouseClick(w->bb_select, Qt::LeftButton);
    QCOMPARE(w->tool_action, QStringLiteral("select"));
    QTest::mousePress(w->zobrazovac, Qt::LeftButton, {}, press);
    QCOMPARE(w->maskbegin_x, press.x() + 8);
    QCOMPARE(w->maskbegin_y, press.y() + 9);
    QTest::mouseMove(w->zobrazovac, release);
    QTest::mouseRelease(w->zobrazovac, Qt::LeftButton, {}, release);
    QCOMPARE(QRect(w->maskcrop_x, w->maskcrop_y, w->maskcrop_w, w->maskcrop_h), crop);
    QVERIFY(w->maskpic);
    QVERIFY(w->bb_crop->isEnabled());

    // The overlay darkens the picture outside the rectangle only.
    const QImage shot = w->zobrazovac->grab().toImage();
    const QPoint o = w->pictureOrigin();
    // The centre check needs a rectangle with an inside; a zero-height one skips it.
    if (crop.width() > 2 && crop.height() > 2) {
        const QPoint inside = o + crop.center();
        QCOMPARE(shot.pixel(inside), w->kresba.pixel(crop.center()));
    }
    // A point 20 past the rectangle's corner, in picture coordinates, must look darker on screen
    // than in kresba.
    const QPoint outsidePic(crop.right() + 20, crop.bottom() + 20);
    QVERIFY(qGray(shot.pixel(o + outsidePic)) < qGray(w->kresba.pixel(outsidePic)));
    // A repaint keeps the overlay but disables the crop.
    w->refreshCanvas();
    QVERIFY(w->maskpic);
    QVERIFY(!w->bb_crop->isEnabled());
}

void TestImmanwin::clickWithoutDragDropsSelection()
{
    QVERIFY(m_pictures.place("w600.png", art("PIC/PIC1.png")));
    m_host->rows = {art("PIC/PIC1.png")};
    immanwin *w = openOn(0);
    // The pointer over the canvas follows the tool when it enters.
    w->zobrazovac_MouseEnter();
    QCOMPARE(w->zobrazovac->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(w->bb_select, Qt::LeftButton);
    w->zobrazovac_MouseEnter();
    QCOMPARE(w->zobrazovac->cursor().shape(), Qt::BitmapCursor);
    QTest::mousePress(w->zobrazovac, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(w->zobrazovac, QPoint(60, 120));
    QTest::mouseRelease(w->zobrazovac, Qt::LeftButton, {}, QPoint(60, 120));
    QVERIFY(w->bb_crop->isEnabled());
    w->zobrazovac_MouseExit();
    QCOMPARE(w->zobrazovac->cursor().shape(), Qt::ArrowCursor);
    // A click with no drag clears the overlay and disables crop, but keeps the last rectangle's
    // values.
    QTest::mouseClick(w->zobrazovac, Qt::LeftButton, {}, QPoint(200, 200));
    QVERIFY(!w->maskpic);
    QVERIFY(!w->bb_crop->isEnabled());
    QCOMPARE(QRect(w->maskcrop_x, w->maskcrop_y, w->maskcrop_w, w->maskcrop_h), QRect(110, 23, 40, 70));
    // Choosing the move tool releases the select tool; a drag pans.
    QTest::mouseClick(w->bb_move, Qt::LeftButton);
    QCOMPARE(w->tool_action, QStringLiteral("move"));
    QVERIFY(!w->bb_select->isChecked());
    QTest::mousePress(w->zobrazovac, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(w->zobrazovac, QPoint(130, 90));
    QTest::mouseRelease(w->zobrazovac, Qt::LeftButton, {}, QPoint(130, 90));
    // The pan is the drag distance: (130 - 100, 90 - 100) = (30, -10).
    QCOMPARE(w->odstup_x, 30);
    QCOMPARE(w->odstup_y, -10);
    w->zobrazovac_MouseEnter();
    QCOMPARE(w->zobrazovac->cursor().shape(), Qt::OpenHandCursor);
    QVERIFY(w->x_ulozene); // panning is no edit
}

namespace {
// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets every event, paints included, still reach the widget.
        return false;
    }
};
} // namespace

void TestImmanwin::toolButtonsLeaveTheCanvas_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("move") << "bb_move";
    QTest::newRow("select") << "bb_select";
}

// Choosing a tool drops the selection but does not repaint the canvas: what
// is drawn stays until the next drag or repaint.
void TestImmanwin::toolButtonsLeaveTheCanvas()
{
    QFETCH(QString, button);
    QVERIFY(m_pictures.place("w600.png", art("PIC/PIC1.png")));
    m_host->rows = {art("PIC/PIC1.png")};
    immanwin *w = openOn(0);
    // The window must be exposed so that paint events really arrive.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A picture wider than the canvas: the move tool is there to choose.
    QVERIFY(w->bb_move->isEnabled());
    QTest::mouseClick(w->bb_select, Qt::LeftButton);
    PaintCounter paints;
    w->zobrazovac->installEventFilter(&paints);
    QTest::mousePress(w->zobrazovac, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(w->zobrazovac, QPoint(60, 120));
    QTest::mouseRelease(w->zobrazovac, Qt::LeftButton, {}, QPoint(60, 120));
    QVERIFY(w->maskpic);
    QTRY_VERIFY(paints.count > 0); // the drag drew the overlay
    // Pending events run before the count is zeroed, so paints left over from the drag are not
    // counted against the tool click.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    paints.count = 0;

    QToolButton *tool = w->findChild<QToolButton *>(button);
    QVERIFY(tool);
    QTest::mouseClick(tool, Qt::LeftButton);
    QCOMPARE(w->tool_action, button == "bb_move" ? QStringLiteral("move") : QStringLiteral("select"));
    QVERIFY(!w->maskpic);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(paints.count, 0);
    w->zobrazovac->removeEventFilter(&paints);
}

void TestImmanwin::crop()
{
    QVERIFY(m_pictures.place("w600.png", art("PIC/PIC1.png")));
    m_host->rows = {art("PIC/PIC1.png")};
    immanwin *w = openOn(0);
    // The canvas picture before any cut, at its full 600 x 400 since the slider is at 0.
    const QImage shown = w->kresba;
    // Out of the picture: the rest stays white.
    w->maskcrop_x = 590;
    w->maskcrop_y = 390;
    w->maskcrop_w = 20;
    w->maskcrop_h = 15;
    w->bb_crop->setEnabled(true);
    QTest::mouseClick(w->bb_crop, Qt::LeftButton);
    QCOMPARE(w->mojobrazok.size(), QSize(20, 15));
    QCOMPARE(w->mojobrazok.pixel(0, 0), shown.pixel(590, 390));
    QCOMPARE(w->mojobrazok.pixel(19, 14), qRgb(255, 255, 255));
    // After a cut the canvas shows the new picture itself.
    QCOMPARE(w->kresba.cacheKey(), w->mojobrazok.cacheKey());
    QVERIFY(!w->bb_crop->isEnabled());
    QVERIFY(w->x_zmenene);
    QCOMPARE(w->EditField1->text(), QStringLiteral("20"));
    QCOMPARE(w->obrazokpicpreview.size(), QSize(600, 400)); // the slot until applied

    // With a turn pending the cut is of the turned picture, and the turn is reset.
    QTest::mouseClick(w->bb_rot2, Qt::LeftButton);
    const QImage turned = w->kresba;
    // The picture is now turned to 400 x 600; the cut takes its pixels from (2, 1).
    w->maskcrop_x = 2;
    w->maskcrop_y = 1;
    w->maskcrop_w = 10;
    w->maskcrop_h = 18;
    w->bb_crop->setEnabled(true);
    QTest::mouseClick(w->bb_crop, Qt::LeftButton);
    QCOMPARE(w->s_rotacia, 0.0);
    QCOMPARE(w->mojobrazok, turned.copy(2, 1, 10, 18));
    // A cut also puts the slider back to 0.
    QCOMPARE(w->Slider1->value(), 0);

    // A rectangle without height leaves the picture but resets the view.
    const qint64 before = w->mojobrazok.cacheKey();
    w->odstup_x = 12;
    w->maskcrop_h = 0;
    w->bb_crop->setEnabled(true);
    QTest::mouseClick(w->bb_crop, Qt::LeftButton);
    QCOMPARE(w->mojobrazok.cacheKey(), before);
    QCOMPARE(w->odstup_x, 0);
}

void TestImmanwin::slotSwitching()
{
    QVERIFY(m_pictures.place("b.jpg", art("PIC/PIC3.jpg")));
    QVERIFY(m_pictures.place("big.jpg", art("PIC/PIC3_big.jpg")));
    // Rows 0 and 1 name files never placed; only row 2 has an inline and a big picture.
    m_host->rows = {art("PIC/PIC1.jpg"), art("PIC/PIC2.jpg"), art("PIC/PIC3.jpg")};
    immanwin *w = openOn(2);
    // With a big file present the big slot opens, and the inline slot is not read yet.
    QVERIFY(w->bb_piczoom->isChecked());
    QVERIFY(w->obrazokpicpreview.isNull());

    // A click on the slot already shown does nothing.
    QTest::mouseClick(w->bb_rot2, Qt::LeftButton);
    QTest::mouseClick(w->bb_piczoom, Qt::LeftButton);
    QVERIFY(w->bb_piczoom->isChecked());
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(w->s_rotacia, 90.0);

    // Leaving the big slot with a pending turn asks; Apply keeps it in the big slot.
    m_dialogs->pushButton(Dialogs::Default);
    QTest::mouseClick(w->bb_picpreview, Qt::LeftButton);
    QCOMPARE(m_dialogs->texts(), QStringList{"Do you want to apply changes?"});
    QCOMPARE(m_dialogs->shown.last().buttons.at(0), QStringLiteral("Apply"));
    QCOMPARE(m_dialogs->shown.last().parent.data(), static_cast<QWidget *>(w));
    // it guards unsaved work: the caution icon, modal to its window
    QCOMPARE(m_dialogs->shown.last().icon, Dialogs::Icon::Caution);
    QCOMPARE(m_dialogs->shown.last().modality, Qt::WindowModal);
    // Applied, the turn stays in the big slot: 160 x 120 became 120 x 160.
    QCOMPARE(w->obrazokpiczoom.size(), QSize(120, 160));
    QVERIFY(w->bb_picpreview->isChecked());
    QVERIFY(!w->bb_piczoom->isChecked());
    QCOMPARE(w->mojobrazok.size(), QSize(60, 40)); // read from its file
    QCOMPARE(w->s_rotacia, 0.0);
    QVERIFY(!w->x_zmenene);

    // Cancel drops the change; the other slot shows untransformed, from memory.
    QTest::mouseClick(w->bb_rot1, Qt::LeftButton);
    m_dialogs->pushButton(Dialogs::Cancel);
    QTest::mouseClick(w->bb_piczoom, Qt::LeftButton);
    // Cancel leaves the inline slot at 60 x 40 and shows the big slot as stored, 120 x 160.
    QCOMPARE(w->obrazokpicpreview.size(), QSize(60, 40));
    QCOMPARE(w->mojobrazok.size(), QSize(120, 160));
    QCOMPARE(w->kresba.size(), QSize(120, 160));
    // No pending change: no question.
    const int asked = int(m_dialogs->shown.size());
    QTest::mouseClick(w->bb_picpreview, Qt::LeftButton);
    QCOMPARE(int(m_dialogs->shown.size()), asked);
}

void TestImmanwin::slotCopiesAndRemoval()
{
    QVERIFY(m_pictures.place("b.jpg", art("PIC/PIC3.jpg")));
    m_host->rows = {art("PIC/PIC1.jpg"), art("PIC/PIC2.jpg"), art("PIC/PIC3.jpg")};
    immanwin *w = openOn(2);
    QVERIFY(w->bb_picpreview->isChecked());
    // No big file: the big slot stays empty and the canvas is cleared.
    QTest::mouseClick(w->bb_piczoom, Qt::LeftButton);
    QVERIFY(w->mojobrazok.isNull());
    QVERIFY(!w->bb_rot1->isEnabled());
    // An empty slot asks nothing and stays saved.
    QVERIFY(w->x_ulozene);
    // Copy inline to big: both slots hold the picture, nothing redrawn or marked.
    QTest::mouseClick(w->bb_picpreview, Qt::LeftButton);
    QTest::mouseClick(w->bb_preview2zoom, Qt::LeftButton);
    // Copying shares the picture (same cache key) and the path, and switches to the big slot.
    QCOMPARE(w->obrazokpiczoom.cacheKey(), w->obrazokpicpreview.cacheKey());
    QCOMPARE(w->obrazokzoom, art("PIC/PIC3.jpg"));
    QVERIFY(w->bb_piczoom->isChecked());
    QVERIFY(!w->bb_picpreview->isChecked());
    QVERIFY(w->x_ulozene);
    QTest::mouseClick(w->bb_zoom2preview, Qt::LeftButton);
    QVERIFY(w->bb_picpreview->isChecked());
    // Removing the big picture while the inline slot shows empties the canvas only.
    QTest::mouseClick(w->bb_zoomdelete, Qt::LeftButton);
    QVERIFY(w->mojobrazok.isNull());
    QVERIFY(!w->obrazokpicpreview.isNull());
    QVERIFY(w->obrazokpiczoom.isNull());
    QVERIFY(w->obrazokzoom.isEmpty());
    // x_zmazanezoom records the removal while the window stays saved.
    QVERIFY(w->x_zmazanezoom);
    QVERIFY(w->x_ulozene);
    // Pressing on the empty canvas is not taken, whatever tool.
    QTest::mouseClick(w->bb_move, Qt::LeftButton);
    // zobrazovac_MouseDown returns whether it takes the press.
    QVERIFY(!w->zobrazovac_MouseDown(5, 5));
    // Back on the big slot, now without picture or file: unsaved.
    QTest::mouseClick(w->bb_piczoom, Qt::LeftButton);
    QVERIFY(w->mojobrazok.isNull());
    QVERIFY(!w->x_ulozene);

    // The context menu's "no image" empties the big slot and leaves the canvas.
    QTest::mouseClick(w->bb_picpreview, Qt::LeftButton);
    QTest::mouseClick(w->bb_preview2zoom, Qt::LeftButton);
    // The big picture is put on the canvas by hand, so it can be seen that the menu's action
    // leaves the canvas alone.
    w->mojobrazok = w->obrazokpiczoom;
    QMenu *menu = w->bb_piczoom_ConstructContextualMenu(QPoint(4, 4));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("no image"));
    menu->actions().first()->trigger();
    menu->close();
    QVERIFY(w->obrazokpiczoom.isNull());
    QVERIFY(w->obrazokzoom.isEmpty());
    QVERIFY(!w->mojobrazok.isNull());
}

void TestImmanwin::closeQuestion()
{
    QVERIFY(m_pictures.place("b.jpg", art("PIC/PIC3.jpg")));
    // The file's bytes are kept to show later that nothing was written.
    const QByteArray before = magick::bytes(art("PIC/PIC3.jpg"));
    m_host->rows = {art("PIC/PIC1.jpg"), art("PIC/PIC2.jpg"), art("PIC/PIC3.jpg")};
    immanwin *w = openOn(2);
    QTest::mouseClick(w->bb_rot2, Qt::LeftButton);
    // Cancel keeps the window and the pending turn; a second close asks again.
    for (int i = 0; i < 2; ++i) {
        m_dialogs->pushButton(Dialogs::Cancel);
        // close returns false and the window stays open.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QCOMPARE(w->s_rotacia, 90.0);
    }
    QCOMPARE(m_dialogs->texts(), QStringList(2, "Do you want to save changes before closing?"));
    const Dialogs::Request &q = m_dialogs->shown.last();
    QCOMPARE(q.explanation, QStringLiteral("If you don't save, your changes will be lost."));
    QCOMPARE(q.icon, Dialogs::Icon::Caution);
    QCOMPARE(q.modality, Qt::WindowModal);
    QCOMPARE(q.buttons, (QStringList{"Save", "Cancel", "Don't Save"}));
    QCOMPARE(q.parent.data(), static_cast<QWidget *>(w));
    // Don't Save: closed, nothing written, the editor not told.
    m_dialogs->pushButton(Dialogs::Alternate);
    QVERIFY(w->close());
    flushDeletes();
    QVERIFY(!m_win);
    QCOMPARE(magick::bytes(art("PIC/PIC3.jpg")), before);
    // Neither a thumbnail refresh nor a row change reached the host.
    QCOMPARE(m_host->thumbnails, 0);
    QVERIFY(m_host->setCalls.isEmpty());

    // Closing every window, as a quit does, asks the same question.
    w = openOn(2);
    QTest::mouseClick(w->bb_rot2, Qt::LeftButton);
    m_dialogs->pushButton(Dialogs::Cancel);
    // closeAllWindows goes through the same close, so Cancel keeps the window.
    QApplication::closeAllWindows();
    QVERIFY(w->isVisible());
    QCOMPARE(m_dialogs->texts().last(), QStringLiteral("Do you want to save changes before closing?"));
}

void TestImmanwin::escapeAndSecondClose()
{
    QVERIFY(m_pictures.place("b.jpg", art("PIC/PIC3.jpg")));
    m_host->rows = {art("PIC/PIC3.jpg")};
    // Nothing to save: Escape closes at once.
    immanwin *w = openOn(0);
    // Escape closes, and with WA_DeleteOnClose the window is gone once deferred deletes run.
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    flushDeletes();
    QVERIFY(!m_win);
    QVERIFY(m_dialogs->shown.isEmpty());

    // Escape from within the width field goes through the question.
    w = openOn(0);
    QTest::mouseClick(w->bb_rot2, Qt::LeftButton);
    m_dialogs->pushButton(Dialogs::Cancel);
    // Escape is sent to the width field, and the question still comes.
    QTest::keyClick(w->EditField1, Qt::Key_Escape);
    QVERIFY(w->isVisible());
    QCOMPARE(m_dialogs->texts().size(), 1);

    // While the question is open, another close or slot click is ignored.
    class Reentrant : public Dialogs::Responder
    {
    public:
        immanwin *win = nullptr;
        int questions = 0;
        // Tries a second close and a slot click while the question is open, then cancels.
        Dialogs::Response respond(const Dialogs::Request &) override
        {
            ++questions;
            win->close();
            win->bb_piczoom->click();
            Dialogs::Response r;
            r.button = Dialogs::Cancel;
            return r;
        }
    } reentrant;
    reentrant.win = w;
    // Swapped in for this one close; the scripted responder is put back right after.
    Dialogs::setResponder(&reentrant);
    QVERIFY(!w->close());
    Dialogs::setResponder(m_dialogs.get());
    // One question despite the nested close, and the nested slot click changed nothing.
    QCOMPARE(reentrant.questions, 1);
    QVERIFY(w->isVisible());
    QVERIFY(w->bb_picpreview->isChecked());
    QVERIFY(!w->bb_piczoom->isChecked());
}

void TestImmanwin::drops()
{
    QVERIFY(m_pictures.place("b.jpg", art("PIC/PIC3.jpg")));
    QVERIFY(m_pictures.place("alpha.png", art("in/alpha.png")));
    QVERIFY(m_pictures.place("notpic.jpg", art("in/broken.jpg")));
    QFile text(art("in/notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("notes");
    text.close();
    m_host->rows = {art("PIC/PIC3.jpg")};
    immanwin *w = openOn(0);
    // Sends a drag enter and, only if it was accepted, the drop; returns whether the window
    // accepted the drag.
    auto drop = [w](const QStringList &files) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &f : files)
            urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropEvent(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &dropEvent);
        return true;
    };
    // Something that is no picture file is refused.
    QVERIFY(!drop({art("in/notes.txt")}));
    QVERIFY(w->x_ulozene);
    QCOMPARE(w->obrazokpreview, art("PIC/PIC3.jpg"));

    // The first picture file of the drag replaces the shown slot's picture.
    QVERIFY(drop({art("in/notes.txt"), art("in/alpha.png"), art("PIC/PIC3.jpg")}));
    QCOMPARE(w->obrazokpreview, art("in/alpha.png"));
    QCOMPARE(w->obrazokpicpreview.size(), QSize(50, 30));
    QVERIFY(w->obrazokpicpreview.hasAlphaChannel());
    QVERIFY(!w->x_ulozene);

    // A picture file that does not decode: a message naming it, a blank canvas,
    // the slot keeps its picture.
    QVERIFY(drop({art("in/broken.jpg")}));
    // One message, and it names the file.
    QCOMPARE(m_dialogs->texts().size(), 1);
    QVERIFY(m_dialogs->texts().first().contains(QStringLiteral("broken.jpg")));
    QVERIFY(w->mojobrazok.isNull());
    QCOMPARE(w->obrazokpicpreview.size(), QSize(50, 30));
    QCOMPARE(w->obrazokpreview, art("in/alpha.png"));
}

QTEST_MAIN(TestImmanwin)
#include "tst_immanwin.moc"

// The tool buttons show icons only: pointing at one tells what it does.
void TestImmanwin::buttonsTellWhatTheyDo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tip");
    // Each row pairs a button's object name with its expected tool tip.
    QTest::newRow("inline slot") << "bb_picpreview"
                                 << "Inline picture";
    QTest::newRow("big slot") << "bb_piczoom"
                              << "Big picture";
    QTest::newRow("copy big to inline") << "bb_zoom2preview"
                                        << "Copy the big picture into the inline picture";
    QTest::newRow("copy inline to big") << "bb_preview2zoom"
                                        << "Copy the inline picture into the big picture";
    QTest::newRow("remove big") << "bb_zoomdelete"
                                << "Remove the big picture";
    QTest::newRow("move") << "bb_move"
                          << "Move tool";
    QTest::newRow("select") << "bb_select"
                            << "Select tool";
    QTest::newRow("crop") << "bb_crop"
                          << "Crop";
    QTest::newRow("turn left") << "bb_rot1"
                               << "Turn a quarter turn counter-clockwise";
    QTest::newRow("turn right") << "bb_rot2"
                                << "Turn a quarter turn clockwise";
}

void TestImmanwin::buttonsTellWhatTheyDo()
{
    QFETCH(QString, button);
    QFETCH(QString, tip);
    // rows is empty here, so rowFile(0) is an empty string and the window opens without a picture.
    immanwin *w = openOn(0);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *b = w->findChild<QToolButton *>(button);
    QVERIFY(b);
    // Either no text or the icon-only style, so the tool tip is the only description.
    QVERIFY(b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly);
    // the pointer rests on the button: the tool tip event the hover timer sends
    const QPoint at = b->rect().center();
    QTest::mouseMove(b, at);
    QHelpEvent help(QEvent::ToolTip, at, b->mapToGlobal(at));
    QApplication::sendEvent(b, &help);
    // QTRY_VERIFY waits, since the tip may appear after the event returns.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), tip);
    QToolTip::hideText();
}
