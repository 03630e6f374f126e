/*
 * Edits one article picture in two slots, the inline picture and the big picture, by quarter
 * turns, a reduction or typed size, moving and a rectangular crop, and writes both slots as PIC
 * files into the article's picture folder. mojobrazok is the source picture being edited;
 * refreshCanvas rebuilds kresba, the picture on display, from it and the state s_rotacia,
 * s_percento, s_sirkapx and s_vyskapx, and ImmanCanvas paints kresba and hands left-button drags
 * back to the window. Switching slots and saving both go through aplikuj_zmeny, which copies
 * kresba into a slot and resets that state. uloz_vysledky writes every file through QSaveFile and
 * commits them only after all were written, while x_ulozene, asked about on close, and m_asking,
 * which blocks slot clicks, drops and a second close during a question, tie the steps together.
 */
#include "immanwin.h"
#include "screenmetrics.h"

#include "apptexts.h"
#include "dialogs.h"
#include "filetypes.h"
#include "imagingops.h"
#include "picturelisthost.h"
#include "pictures.h"
#include "texthelpers.h"
#include "texts.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <memory>
#include <vector>

namespace {

QString text_nopicfolder()
{
    return immanwin::msg_nopicfolder();
}
QString text_notsaved()
{
    // "XXX" is the placeholder that callers replace with the file's path.
    return Texts::get("immanwin.msg_notsaved", "Error: picture not saved - XXX");
}
QString text_notdeleted()
{
    return Texts::get("immanwin.msg_notdeleted", "The old picture file could not be deleted: XXX");
}
QString text_notapicture()
{
    return Texts::get("immanwin.msg_notapicture", "The file is not a picture that can be read: XXX");
}
QString text_noimage()
{
    return Texts::get("immanwin.noimage", "no image");
}
QString text_cancel()
{
    return Texts::get("immanwin.cancel", "Cancel");
}

// Design width and height of the form; controls keep their distances to the
// edges they follow.
constexpr int kDesignW = 600;
constexpr int kDesignH = 520;

// An icon drawn from a picture resource that serves as its own mask: light
// pixels transparent, dark ones opaque.
QIcon selfMaskedIcon(const QPixmap &resource, QSize size, QPoint at, bool turn180)
{
    // A null resource gives an empty icon.
    if (resource.isNull())
        return QIcon();
    // ARGB32 makes pixel() return the resource's own alpha together with its colour.
    const QImage src = resource.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage icon(size, QImage::Format_ARGB32);
    // Icon pixels that no source pixel reaches stay transparent.
    icon.fill(Qt::transparent);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // at places the resource inside the icon; a negative at.x cuts columns off its left:
            // with at (-4, 0), icon column 0 reads resource column 4.
            const int sx = x - at.x();
            const int sy = y - at.y();
            if (sx < 0 || sy < 0 || sx >= src.width() || sy >= src.height())
                continue;
            const QRgb c = src.pixel(sx, sy);
            // Opacity follows darkness, scaled by the resource's own alpha: an opaque black pixel
            // (gray 0) gives 255, white gives 0, and gray 128 gives 127 × 255 / 255 = 127.
            const int alpha = (255 - qGray(c)) * qAlpha(c) / 255;
            icon.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), alpha));
        }
    }
    // Mirroring both ways is a half turn; it comes after the placement, so a margin made by at
    // ends up on the opposite side.
    if (turn180)
        icon = icon.mirrored(true, true);
    return QIcon(QPixmap::fromImage(icon));
}

bool samePath(const QString &a, const QString &b)
{
    // An empty path never matches, not even another empty one.
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Relative paths are made absolute against the current directory before they are compared.
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

// The canvas: draws what the window's state says and hands the mouse to the window.
class ImmanCanvas : public QWidget
{
public:
    explicit ImmanCanvas(immanwin *win)
        : QWidget(win)
        , m_win(win)
    {
        // WA_OpaquePaintEvent holds because zobrazovac_Paint fills the whole rect before drawing;
        // without mouse tracking, move events arrive only while a button is held.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_win->zobrazovac_Paint(p);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // Only the left button starts a drag; zobrazovac_MouseDown decides whether the press is
        // accepted and whether the following moves are passed on through the window's m_dragging.
        if (e->button() != Qt::LeftButton) {
            e->ignore();
            return;
        }
        const QPoint pt = e->position().toPoint();
        m_win->m_dragging = m_win->zobrazovac_MouseDown(pt.x(), pt.y());
        e->setAccepted(m_win->m_dragging);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_win->m_dragging)
            return;
        const QPoint pt = e->position().toPoint();
        m_win->zobrazovac_MouseDrag(pt.x(), pt.y());
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A release of another button during a drag leaves the drag running.
        if (!m_win->m_dragging || e->button() != Qt::LeftButton)
            return;
        m_win->m_dragging = false;
        const QPoint pt = e->position().toPoint();
        m_win->zobrazovac_MouseUp(pt.x(), pt.y());
    }
    void enterEvent(QEnterEvent *) override { m_win->zobrazovac_MouseEnter(); }
    void leaveEvent(QEvent *) override { m_win->zobrazovac_MouseExit(); }
    // A new canvas size can change whether the move tool is enabled, which refreshCanvas decides.
    void resizeEvent(QResizeEvent *) override { m_win->refreshCanvas(); }

private:
    immanwin *m_win;
};

QString immanwin::msg_nopicfolder()
{
    return Texts::get("immanwin.msg_nopicfolder",
                      "Save the article first: its pictures are written into the article's folder.");
}

// ---- opening ----

immanwin *immanwin::openFromPictureList(PictureListHost *host, const QString &picFolder, const QString &rowFile,
                                        int row)
{
    // The window has no parent and deletes itself on close (WA_DeleteOnClose); the returned
    // pointer is only good until then.
    auto *w = new immanwin;
    w->m_host = host;
    w->m_hostObject = dynamic_cast<QObject *>(host);
    // host() hands out m_host only while m_hostObject is set, so a host that is not a QObject
    // would never be used; the assertion catches that in debug builds.
    Q_ASSERT_X(!host || w->m_hostObject, "immanwin::openFromPictureList", "the host must be a QObject");
    w->m_openRow = row;
    w->m_openRowFile = rowFile;
    w->obrazkymatersky = picFolder;
    if (!rowFile.isEmpty()) {
        // The row's file is the inline slot; the big slot's path is derived from it and may be
        // empty when the name has no ".".
        w->obrazokpreview = rowFile;
        w->obrazokzoom = ModulF::bigPicturePath(rowFile);
    }
    // The big picture is shown first when its file exists, else the inline one; with neither, the
    // window opens empty. nacitajobrazok with dropped false picks the slot from the file name.
    if (!w->obrazokzoom.isEmpty() && QFileInfo(w->obrazokzoom).isFile()) {
        w->bb_piczoom->setChecked(true);
        w->bb_picpreview->setChecked(false);
        w->nacitajobrazok(w->obrazokzoom, false);
    } else if (!w->obrazokpreview.isEmpty()) {
        w->bb_piczoom->setChecked(false);
        w->bb_picpreview->setChecked(true);
        w->nacitajobrazok(w->obrazokpreview, false);
    }
    w->show();
    return w;
}

immanwin::immanwin(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    // Order matters: buildForm creates every control, layoutControls places them for the design
    // size, and Event_Open starts the window as saved and unchanged.
    setObjectName(QStringLiteral("immanwin"));
    setAttribute(Qt::WA_DeleteOnClose);
    ScreenMetrics::keepOnScreen(this);
    setWindowTitle(QStringLiteral("Image manipulator"));
    setMinimumSize(500, 520);
    setMaximumSize(32000, 32000);
    resize(kDesignW, kDesignH);
    buildForm();
    layoutControls();
    Event_Open();
}

immanwin::~immanwin() = default;

PictureListHost *immanwin::host() const
{
    // Without a QObject behind it the host is treated as absent, and every host call is skipped.
    return m_hostObject ? m_host : nullptr;
}

void immanwin::buildForm()
{
    // The buttons never take keyboard focus.
    auto button = [this](const char *name, QSize size, bool checkable) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(size);
        b->setCheckable(checkable);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto label = [this](const char *name, const QString &text, bool small) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignCenter);
        if (small) {
            QFont f = l->font();
            f.setPointSizeF(f.pointSizeF() * 0.85);
            l->setFont(f);
        }
        return l;
    };

    // In the order of the design.
    Slider1 = new QSlider(Qt::Vertical, this);
    // The slider holds the reduction in percent; imgman_transform reduces only for 1..99, so both
    // 0 and 100 leave the size as it is.
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setRange(0, 100);
    Slider1->setValue(0);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(20);
    Slider1->setTracking(true);
    // The reduction grows downwards, towards the "-" label.
    Slider1->setInvertedAppearance(true);
    Slider1->setInvertedControls(true);
    bb_move = button("bb_move", QSize(32, 32), true);
    zobrazovac = new ImmanCanvas(this);
    zobrazovac->setObjectName(QStringLiteral("zobrazovac"));
    EditField1 = new QLineEdit(this);
    EditField1->setObjectName(QStringLiteral("EditField1"));
    bb_rot2 = button("bb_rot2", QSize(32, 32), false);
    StaticText1 = label("StaticText1", QStringLiteral("Size:"), true);
    // Separators 1 to 8 become the small crop marks around the canvas's corners; 9 and 10 are the
    // horizontal rules between button groups.
    for (int i = 1; i <= 8; ++i) {
        Separator[i] = new QFrame(this);
        Separator[i]->setObjectName(QStringLiteral("Separator%1").arg(i));
        Separator[i]->setFrameShape(QFrame::Box);
    }
    StaticText2 = label("StaticText2", QStringLiteral("+"), false);
    StaticText3 = label("StaticText3", QStringLiteral("-"), false);
    EditField2 = new QLineEdit(this);
    EditField2->setObjectName(QStringLiteral("EditField2"));
    bb_rot1 = button("bb_rot1", QSize(32, 32), false);
    bb_crop = button("bb_crop", QSize(32, 32), false);
    // Crop becomes available only when a select drag ends with a real rectangle
    // (zobrazovac_MouseUp).
    bb_crop->setEnabled(false);
    bb_select = button("bb_select", QSize(32, 32), true);
    Separator[9] = new QFrame(this);
    Separator[9]->setObjectName(QStringLiteral("Separator9"));
    Separator[9]->setFrameShape(QFrame::HLine);
    Placard1 = new QFrame(this);
    Placard1->setObjectName(QStringLiteral("Placard1"));
    Placard1->setFrameShape(QFrame::StyledPanel);
    bb_piczoom = button("bb_piczoom", QSize(32, 32), true);
    bb_picpreview = button("bb_picpreview", QSize(32, 32), true);
    Separator[10] = new QFrame(this);
    Separator[10]->setObjectName(QStringLiteral("Separator10"));
    Separator[10]->setFrameShape(QFrame::HLine);
    bb_zoom2preview = button("bb_zoom2preview", QSize(16, 12), false);
    bb_preview2zoom = button("bb_preview2zoom", QSize(16, 12), false);
    bb_zoomdelete = button("bb_zoomdelete", QSize(16, 12), false);

    for (QLineEdit *f : {EditField1, EditField2}) {
        QFont font = f->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        f->setFont(font);
    }

    setToolIcons();
    setSlotIcons();

    // The buttons show icons only: each says what it does when pointed at.
    const std::pair<QToolButton *, QString> tips[] = {
        {bb_picpreview, Texts::get("immanwin.tip_picpreview", "Inline picture")},
        {bb_piczoom, Texts::get("immanwin.tip_piczoom", "Big picture")},
        {bb_zoom2preview, Texts::get("immanwin.tip_zoom2preview", "Copy the big picture into the inline picture")},
        {bb_preview2zoom, Texts::get("immanwin.tip_preview2zoom", "Copy the inline picture into the big picture")},
        {bb_zoomdelete, Texts::get("immanwin.tip_zoomdelete", "Remove the big picture")},
        {bb_move, Texts::get("immanwin.tip_move", "Move tool")},
        {bb_select, Texts::get("immanwin.tip_select", "Select tool")},
        {bb_crop, Texts::get("immanwin.tip_crop", "Crop")},
        {bb_rot1, Texts::get("immanwin.tip_rot1", "Turn a quarter turn counter-clockwise")},
        {bb_rot2, Texts::get("immanwin.tip_rot2", "Turn a quarter turn clockwise")},
    };
    for (const auto &[b, tip] : tips)
        b->setToolTip(tip);

    // Select and the two slot buttons go through stickyClicked so that they stay down; bb_move is
    // connected directly, so a click on it while pressed releases it.
    connect(Slider1, &QSlider::valueChanged, this, [this] { Slider1_ValueChanged(); });
    connect(EditField1, &QLineEdit::returnPressed, this, [this] { EditField1_KeyDown(); });
    connect(EditField2, &QLineEdit::returnPressed, this, [this] { EditField2_KeyDown(); });
    connect(bb_rot1, &QToolButton::clicked, this, [this] { bb_rot1_Action(); });
    connect(bb_rot2, &QToolButton::clicked, this, [this] { bb_rot2_Action(); });
    connect(bb_move, &QToolButton::clicked, this, [this] { bb_move_Action(); });
    connect(bb_select, &QToolButton::clicked, this, [this] { stickyClicked(bb_select, &immanwin::bb_select_Action); });
    connect(bb_crop, &QToolButton::clicked, this, [this] { bb_crop_Action(); });
    connect(bb_picpreview, &QToolButton::clicked, this,
            [this] { stickyClicked(bb_picpreview, &immanwin::bb_picpreview_Action); });
    connect(bb_piczoom, &QToolButton::clicked, this,
            [this] { stickyClicked(bb_piczoom, &immanwin::bb_piczoom_Action); });
    connect(bb_zoom2preview, &QToolButton::clicked, this, [this] { bb_zoom2preview_Action(); });
    connect(bb_preview2zoom, &QToolButton::clicked, this, [this] { bb_preview2zoom_Action(); });
    connect(bb_zoomdelete, &QToolButton::clicked, this, [this] { bb_zoomdelete_Action(); });
    // A right click on the big-slot button opens the "no image" menu.
    bb_piczoom->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bb_piczoom, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { bb_piczoom_ConstructContextualMenu(pos); });
}

// Qt toggles a checkable button before clicked is emitted, so isChecked already holds the new
// state here: a click on a pressed slot button arrives unchecked, is pressed again and returns; a
// click on an unpressed one arrives checked and runs the action.
void immanwin::stickyClicked(QToolButton *button, void (immanwin::*action)())
{
    // While a question of this window is open, slot clicks are ignored.
    if (m_asking && (button == bb_picpreview || button == bb_piczoom)) {
        // The toggle Qt just made is undone, so the button looks as it did before the click.
        button->setChecked(!button->isChecked());
        return;
    }
    // A sticky button stays down: a click on a pressed one leaves it pressed.
    if (!button->isChecked()) {
        button->setChecked(true);
        // A click on the slot already shown does nothing.
        if (button == bb_picpreview || button == bb_piczoom)
            return;
    }
    (this->*action)();
}

void immanwin::setToolIcons()
{
    // offset becomes a transparent left margin: the counter-clockwise icon is 24 + 3 = 27 wide,
    // with the resource starting at column 3.
    struct Icon {
        QToolButton *button;
        const QPixmap &(*picture)();
        QSize size;
        int offset;
    };
    const Icon icons[] = {
        {bb_move, Pictures::InspectorMove, QSize(26, 24), 0},
        {bb_select, Pictures::InspectorSelect, QSize(24, 24), 2},
        {bb_crop, Pictures::InspectorCrop, QSize(24, 24), 2},
        {bb_rot1, Pictures::InspectorRotateL, QSize(24, 24), 3},
        {bb_rot2, Pictures::InspectorRotateR, QSize(24, 24), 2},
    };
    for (const Icon &i : icons) {
        // The horizontal offset is kept as a transparent margin left of the picture.
        const QSize padded(i.size.width() + i.offset, i.size.height());
        i.button->setIcon(selfMaskedIcon(i.picture(), padded, QPoint(i.offset, 0), false));
        i.button->setIconSize(padded);
    }
}

void immanwin::setSlotIcons()
{
    // The same arrow resource serves both copy buttons: one drawn as is, the other turned half
    // around to point the other way.
    struct Icon {
        QToolButton *button;
        const QPixmap &(*picture)();
        QSize size;
        QPoint at;
        bool turn;
    };
    const Icon icons[] = {
        {bb_picpreview, Pictures::InspectorPreview, QSize(24, 24), QPoint(0, 0), false},
        {bb_piczoom, Pictures::InspectorZoom, QSize(24, 24), QPoint(0, 0), false},
        {bb_zoom2preview, Pictures::InspectorSipka, QSize(14, 12), QPoint(-4, 0), false},
        {bb_preview2zoom, Pictures::InspectorSipka, QSize(14, 12), QPoint(-3, 0), true},
        {bb_zoomdelete, Pictures::InspectorDelete, QSize(14, 12), QPoint(-3, 0), true},
    };
    for (const Icon &i : icons) {
        // The icon size equals the drawn size, so Qt does not scale the drawn picture.
        i.button->setIcon(selfMaskedIcon(i.picture(), i.size, i.at, i.turn));
        i.button->setIconSize(i.size);
    }
}

void immanwin::layoutControls()
{
    // right(left) keeps a control's design distance to the right edge: with w = 700, right(548) =
    // 700 − 52 = 648; bottom() does the same for the bottom edge.
    const int w = width();
    const int h = height();
    // Right-hand controls keep their distance to the right edge; the
    // bottom ones to the bottom edge.
    auto right = [w](int left) { return w - (kDesignW - left); };
    auto bottom = [h](int top) { return h - (kDesignH - top); };
    // The canvas keeps 20 px left, 64 px right for the tool column, 14 px above and 34 px below.
    zobrazovac->setGeometry(20, 14, w - 20 - 64, h - 14 - 34);
    bb_picpreview->move(right(548), 14);
    bb_zoom2preview->move(right(547), 48);
    bb_preview2zoom->move(right(565), 48);
    bb_piczoom->move(right(548), 62);
    bb_zoomdelete->move(right(556), 93);
    Separator[10]->setGeometry(right(548), 108, 32, 4);
    bb_move->move(right(548), 116);
    bb_select->move(right(548), 153);
    Separator[9]->setGeometry(right(548), 189, 32, 4);
    bb_crop->move(right(548), 198);
    bb_rot1->move(right(548), 235);
    bb_rot2->move(right(548), 272);
    StaticText1->setGeometry(right(540), 316, 56, 18);
    Slider1->setGeometry(right(551), 338, 16, 100);
    StaticText2->setGeometry(right(572), 338, 19, 20);
    StaticText3->setGeometry(right(572), 418, 19, 20);
    EditField1->setGeometry(right(548), 447, 32, 22);
    EditField2->setGeometry(right(548), 474, 32, 22);
    // At h = 620, bottom(498) = 598, so the 22 px placard reaches exactly the bottom edge.
    Placard1->setGeometry(0, bottom(498), w - 64, 22);
    // Crop marks just outside the canvas's corners.
    Separator[4]->setGeometry(16, 14, 4, 1);
    Separator[7]->setGeometry(20, 10, 1, 4);
    Separator[2]->setGeometry(right(536), 14, 4, 1);
    Separator[8]->setGeometry(right(535), 10, 1, 4);
    Separator[3]->setGeometry(16, bottom(485), 4, 1);
    Separator[5]->setGeometry(20, bottom(486), 1, 4);
    Separator[1]->setGeometry(right(536), bottom(483), 4, 1);
    Separator[6]->setGeometry(right(535), bottom(486), 1, 4);
}

void immanwin::resizeEvent(QResizeEvent *event)
{
    // Qt's handler first, then every control is placed again for the new size.
    QWidget::resizeEvent(event);
    layoutControls();
}

void immanwin::Event_Open()
{
    // Drops are accepted from here on; droppedPictureFile filters what is taken.
    setAcceptDrops(true);
    x_ulozene = true;
    x_zmenene = false;
}

// ---- loading ----

void immanwin::nacitajobrazok(const QString &file, bool dropped)
{
    // An empty path leaves picture and canvas untouched.
    if (file.isEmpty())
        return;
    QString error;
    const QImage pic = ModulF::readEditorPicture(file, &error);
    // The source is replaced even when the read failed, so a failed read leaves the canvas empty.
    mojobrazok = pic;
    if (pic.isNull()) {
        // A file that is there but does not decode is worth a word; a slot
        // whose file does not exist simply shows nothing.
        if (QFileInfo(file).isFile()) {
            Dialogs::message(this, text_notapicture().replace(QStringLiteral("XXX"), QDir::toNativeSeparators(file)),
                             error);
        }
    } else {
        kresba = mojobrazok;
        // A dropped file goes into the slot whose button is pressed and marks the window unsaved;
        // with neither pressed it is only shown. A file opened by path picks its slot by its
        // "_big" name.
        if (dropped) {
            if (bb_picpreview->isChecked()) {
                obrazokpicpreview = pic;
                obrazokpreview = file;
            } else if (bb_piczoom->isChecked()) {
                obrazokpiczoom = pic;
                obrazokzoom = file;
            }
            x_ulozene = false;
        } else if (ModulF::isBigPictureName(file)) {
            obrazokpiczoom = pic;
        } else {
            obrazokpicpreview = pic;
        }
        // These fields show the source size; refreshCanvas then shows the display size.
        EditField1->setText(QString::number(pic.width()));
        EditField2->setText(QString::number(pic.height()));
    }
    refreshCanvas();
}

void immanwin::zmenene()
{
    // x_zmenene means changes not yet applied to a slot; x_ulozene false means changes not yet
    // written.
    x_ulozene = false;
    x_zmenene = true;
}

// ---- display ----

QPoint immanwin::pictureOrigin() const
{
    // One conversion towards zero, here and wherever the origin is used.
    const double x = zobrazovac->width() / 2.0 - kresba.width() / 2.0 + odstup_x;
    const double y = zobrazovac->height() / 2.0 - kresba.height() / 2.0 + odstup_y;
    return QPoint(int(x), int(y));
}

void immanwin::refreshCanvas()
{
    // Re-entry guard: the Slider1->setValue below emits valueChanged, whose handler calls back
    // into refreshCanvas.
    if (m_inRefresh)
        return;
    m_inRefresh = true;
    QWidget *const controls[] = {bb_move,    bb_select,  bb_crop,     bb_rot1,     bb_rot2,    Slider1,
                                 EditField1, EditField2, StaticText1, StaticText2, StaticText3};
    // Without a picture all editing controls are off; the slot buttons stay usable.
    if (mojobrazok.isNull()) {
        for (QWidget *c : controls)
            c->setEnabled(false);
        zobrazovac->update();
        m_inRefresh = false;
        return;
    }
    for (QWidget *c : controls)
        c->setEnabled(true);

    // The display picture is rebuilt only when the source or a transform value changed; a new
    // source has a new cacheKey.
    const CacheKey key{mojobrazok.cacheKey(), s_rotacia, s_percento, s_sirkapx, s_vyskapx};
    if (!m_kresbaKey || !(*m_kresbaKey == key) || kresba.isNull()) {
        ModulF::ResizeOutcome outcome;
        // The old display picture goes first: no two large pictures at once.
        kresba = QImage();
        // With a typed side, outcome tells its result: e.g. a width of 400 typed for an 800 × 600
        // picture gives 400 × 300 at 50 percent, and the slider is set to 100 − 50 = 50.
        kresba = ModulF::imgman_transform(mojobrazok, s_rotacia, s_percento, s_sirkapx, s_vyskapx, &outcome);
        m_kresbaKey = key;
        if (outcome.typed) {
            // A typed side is consumed: the slider takes the equivalent
            // reduction, and its change turns the state into reduction mode.
            s_sirkapx = outcome.width;
            s_vyskapx = outcome.height;
            s_percento = 0;
            Slider1->setValue(100 - outcome.percent);
        }
    }

    // Moving is possible only when the display picture is wider or taller than the canvas.
    bb_move->setEnabled(zobrazovac->width() < kresba.width() || zobrazovac->height() < kresba.height());
    // Callers set nemenithodnotuslideru around their own Slider1->setValue; each refresh ends
    // that.
    nemenithodnotuslideru = false;
    EditField1->setText(QString::number(kresba.width()));
    EditField2->setText(QString::number(kresba.height()));
    // Any new display picture ends a pending crop: the selection was measured on the previous one.
    bb_crop->setEnabled(false);
    zobrazovac->update();
    m_inRefresh = false;
}

void immanwin::zobrazovac_Paint(QPainter &p)
{
    // The whole canvas is painted here, as WA_OpaquePaintEvent requires.
    p.fillRect(zobrazovac->rect(), palette().color(QPalette::Window));
    if (mojobrazok.isNull() || kresba.isNull())
        return;
    const QPoint o = pictureOrigin();
    p.drawImage(o, kresba);
    if (tool_action == QLatin1String("select") && maskpic) {
        // The picture outside the selection is darkened, the selection left clear.
        const QRect pic(o, kresba.size());
        // The selection is clipped to the picture; with none left, the whole picture is shaded.
        const QRect sel = QRect(o.x() + maskcrop_x, o.y() + maskcrop_y, maskcrop_w, maskcrop_h) & pic;
        const QColor shade(0, 0, 0, 130);
        if (sel.isEmpty()) {
            p.fillRect(pic, shade);
        } else {
            // Four bands around the selection: with the picture at (10, 10) sized 100 × 80 and the
            // selection at (30, 20) sized 40 × 30, the bands are above rows 10–19, below rows
            // 50–89, left columns 10–29 and right columns 70–109.
            p.fillRect(QRect(pic.left(), pic.top(), pic.width(), sel.top() - pic.top()), shade);
            p.fillRect(QRect(pic.left(), sel.bottom() + 1, pic.width(), pic.bottom() - sel.bottom()), shade);
            p.fillRect(QRect(pic.left(), sel.top(), sel.left() - pic.left(), sel.height()), shade);
            p.fillRect(QRect(sel.right() + 1, sel.top(), pic.right() - sel.right(), sel.height()), shade);
        }
    }
}

void immanwin::Slider1_ValueChanged()
{
    // A slider change drops the selection and any typed side: the slider's percentage becomes the
    // only size rule.
    maskpic = false;
    s_percento = Slider1->value();
    s_sirkapx = 0;
    s_vyskapx = 0;
    zmenene();
    // Set during a programmatic setValue, the caller repaints itself.
    if (!nemenithodnotuslideru)
        refreshCanvas();
}

void immanwin::EditField1_KeyDown()
{
    // A typed width carries no height; imgman_resizeSize computes the height in proportion.
    typedSize(ModulF::leadingInt(EditField1->text()), 0);
}

void immanwin::EditField2_KeyDown()
{
    typedSize(0, ModulF::leadingInt(EditField2->text()));
}

// A typed width or height (the other 0) sizes the picture instead of the slider.
void immanwin::typedSize(int width, int height)
{
    s_sirkapx = width;
    s_vyskapx = height;
    // The slider move that refreshCanvas makes for the typed side must not repaint again.
    nemenithodnotuslideru = true;
    maskpic = false;
    zmenene();
    refreshCanvas();
}

void immanwin::bb_rot2_Action()
{
    // A step of 90 with a wrap at 360 keeps s_rotacia among −270..270, the range imgman_transform
    // accepts.
    s_rotacia += 90;
    maskpic = false;
    if (s_rotacia == 360)
        s_rotacia = 0;
    zmenene();
    refreshCanvas();
}

void immanwin::bb_rot1_Action()
{
    // From −270, one more counter-clockwise turn gives −360, which becomes 0.
    s_rotacia -= 90;
    maskpic = false;
    if (s_rotacia == -360)
        s_rotacia = 0;
    zmenene();
    refreshCanvas();
}

// ---- tools ----

// Choosing a tool drops the selection without repainting the canvas: what is
// drawn stays until the next drag or repaint.
void immanwin::bb_move_Action()
{
    maskpic = false;
    // tool_action changes only when the button ends up pressed; releasing it keeps the tool it
    // had.
    if (bb_move->isChecked()) {
        tool_action = QStringLiteral("move");
        bb_select->setChecked(false);
        bb_crop->setEnabled(false);
    }
}

void immanwin::bb_select_Action()
{
    maskpic = false;
    if (bb_select->isChecked()) {
        tool_action = QStringLiteral("select");
        bb_move->setChecked(false);
    }
}

void immanwin::bb_crop_Action()
{
    // Marking a change afterwards makes the next slot switch or save commit the cropped picture.
    orezat_obrazok();
    zmenene();
    bb_crop->setEnabled(false);
}

void immanwin::zobrazovac_MouseEnter()
{
    if (tool_action == QLatin1String("move"))
        zobrazovac->setCursor(Qt::OpenHandCursor);
    else if (tool_action == QLatin1String("select"))
        zobrazovac->setCursor(Pictures::cropcursor());
    else
        zobrazovac->setCursor(Qt::ArrowCursor);
}

void immanwin::zobrazovac_MouseExit()
{
    zobrazovac->setCursor(Qt::ArrowCursor);
}

// Returns whether a drag starts; with no picture or no tool chosen nothing happens.
bool immanwin::zobrazovac_MouseDown(int x, int y)
{
    if (mojobrazok.isNull())
        return false;
    if (tool_action == QLatin1String("move")) {
        // The grab point is kept relative to the offset: with odstup_x 10 and a press at 100,
        // maskbegin_x is 90; a drag to 130 then gives odstup_x 40, a shift of 30.
        maskbegin_x = x - odstup_x;
        maskbegin_y = y - odstup_y;
        return true;
    }
    if (tool_action == QLatin1String("select")) {
        // The crop cursor's cross lies 8 right of and 9 below its hot spot.
        maskbegin_x = x + 8;
        maskbegin_y = y + 9;
        return true;
    }
    return false;
}

void immanwin::zobrazovac_MouseDrag(int x, int y)
{
    if (tool_action == QLatin1String("move")) {
        odstup_x = x - maskbegin_x;
        odstup_y = y - maskbegin_y;
        zobrazovac->update();
        return;
    }
    if (tool_action != QLatin1String("select"))
        return;
    const int xs = x + 8;
    const int ys = y + 9;
    // Two corners in any order give one rectangle: a start (50, 60) and a shifted end (30, 100)
    // give left 30, top 60, size 20 × 40.
    const int left = qMin(maskbegin_x, xs);
    const int top = qMin(maskbegin_y, ys);
    const int w = qAbs(xs - maskbegin_x);
    const int h = qAbs(ys - maskbegin_y);
    // Canvas coordinates become picture coordinates by subtracting the same origin pictureOrigin
    // computes.
    maskcrop_x = int(left - (zobrazovac->width() / 2.0 - kresba.width() / 2.0 + odstup_x));
    maskcrop_y = int(top - (zobrazovac->height() / 2.0 - kresba.height() / 2.0 + odstup_y));
    maskcrop_w = w;
    maskcrop_h = h;
    maskpic = true;
    zobrazovac->update();
}

void immanwin::zobrazovac_MouseUp(int x, int y)
{
    if (tool_action != QLatin1String("select"))
        return;
    // A release at the start point is a click, not a selection: the shade goes and crop stays off.
    if (x + 8 == maskbegin_x && y + 9 == maskbegin_y) {
        maskpic = false;
        bb_crop->setEnabled(false);
        zobrazovac->update();
    } else {
        bb_crop->setEnabled(true);
    }
}

void immanwin::orezat_obrazok()
{
    // The crop is taken from the display picture, already turned and scaled, so it becomes the new
    // source and the transform state starts over; parts of the rect outside the picture come out
    // white.
    const QImage cut = ModulF::imgman_crop(kresba, QRect(maskcrop_x, maskcrop_y, maskcrop_w, maskcrop_h));
    if (!cut.isNull()) {
        mojobrazok = cut;
        kresba = mojobrazok;
    }
    s_percento = 100;
    s_rotacia = 0.0;
    s_sirkapx = 0;
    s_vyskapx = 0;
    odstup_x = 0;
    odstup_y = 0;
    // Slider1->setValue(0) runs Slider1_ValueChanged, which sets s_percento to 0 and marks a
    // change, but repaints only in the refreshCanvas below.
    nemenithodnotuslideru = true;
    Slider1->setValue(0);
    EditField1->setText(QString::number(kresba.width()));
    EditField2->setText(QString::number(kresba.height()));
    maskpic = false;
    refreshCanvas();
}

// ---- slots ----

void immanwin::bb_picpreview_Action()
{
    // The inline slot is shown; the big slot is the one left.
    showSlot(bb_picpreview, obrazokpicpreview, obrazokpreview, bb_piczoom, obrazokpiczoom);
}

void immanwin::bb_piczoom_Action()
{
    showSlot(bb_piczoom, obrazokpiczoom, obrazokzoom, bb_picpreview, obrazokpicpreview);
}

// Shows the slot of button own: the other slot keeps the changes made to the
// picture shown so far; the slot's picture, else its file, else no picture.
void immanwin::showSlot(QAbstractButton *own, const QImage &picture, const QString &file, QAbstractButton *other,
                        QImage &otherPicture)
{
    if (m_asking)
        return;
    maskpic = false;
    if (!own->isChecked())
        return;
    // The slot being left, which held the picture shown so far, is offered the changes (a
    // question, unless nothing changed).
    aplikuj_zmeny(otherPicture, false);
    other->setChecked(false);
    if (!picture.isNull()) {
        mojobrazok = picture;
        kresba = mojobrazok;
        refreshCanvas();
    } else if (!file.isEmpty()) {
        nacitajobrazok(file, false);
    } else {
        mojobrazok = QImage();
        // After a removal of the big picture, showing an empty slot marks the window unsaved.
        if (x_zmazanezoom)
            x_ulozene = false;
        refreshCanvas();
    }
}

void immanwin::bb_zoom2preview_Action()
{
    // Picture and path are copied, and the buttons change without emitting clicked, so the canvas
    // keeps what it showed until a slot button is clicked.
    if (m_asking)
        return;
    obrazokpicpreview = obrazokpiczoom;
    obrazokpreview = obrazokzoom;
    bb_piczoom->setChecked(false);
    bb_picpreview->setChecked(true);
}

void immanwin::bb_preview2zoom_Action()
{
    if (m_asking)
        return;
    obrazokpiczoom = obrazokpicpreview;
    obrazokzoom = obrazokpreview;
    bb_piczoom->setChecked(true);
    bb_picpreview->setChecked(false);
}

void immanwin::bb_zoomdelete_Action()
{
    if (m_asking)
        return;
    // An explicit removal: the next save deletes the big picture's files.
    obrazokpiczoom = QImage();
    obrazokzoom.clear();
    mojobrazok = QImage();
    // The removal shows nothing on the canvas, whichever slot is pressed; x_zmazanezoom lets
    // showSlot mark the window unsaved.
    x_zmazanezoom = true;
    refreshCanvas();
}

QMenu *immanwin::bb_piczoom_ConstructContextualMenu(const QPoint &pos)
{
    // The menu deletes itself when closed; popup returns at once, and the choice arrives through
    // triggered.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("bb_piczoom_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *noImage = menu->addAction(text_noimage());
    noImage->setObjectName(QStringLiteral("noimage"));
    connect(menu, &QMenu::triggered, this, [this](QAction *a) { bb_piczoom_ContextualMenuAction(a); });
    menu->popup(bb_piczoom->mapToGlobal(pos));
    return menu;
}

void immanwin::bb_piczoom_ContextualMenuAction(QAction *hitItem)
{
    // Only the "no image" item counts, and not while a question is open.
    if (!hitItem || hitItem->objectName() != QLatin1String("noimage") || m_asking)
        return;
    // The big slot is emptied without a repaint and without marking the window unsaved; a later
    // save deletes both big files.
    obrazokpiczoom = QImage();
    obrazokzoom.clear();
}

QString immanwin::droppedPictureFile(const QMimeData *mime)
{
    // The first URL that is a local, existing file whose lower-cased name ends in one of the
    // picture extensions; empty when there is none.
    if (!mime || !mime->hasUrls())
        return QString();
    const QStringList endings = FileTypes::SpecialAnyQTpic().extensionList();
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo fi(path);
        if (!fi.isFile())
            continue;
        const QString name = fi.fileName().toLower();
        for (const QString &e : endings) {
            if (name.endsWith(e))
                return path;
        }
    }
    return QString();
}

void immanwin::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedPictureFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void immanwin::dropEvent(QDropEvent *event)
{
    const QString file = droppedPictureFile(event->mimeData());
    // A drop during an open question is refused, since the question may still write into the
    // slots.
    if (file.isEmpty() || m_asking) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    nacitajobrazok(file, true);
}

// ---- applying and saving ----

void immanwin::aplikuj_zmeny(QImage &slot, bool commitWithoutAsking)
{
    // Only a slot that holds a picture can take changes, and only when there are any; the Default
    // answer commits them.
    if (!slot.isNull() && x_zmenene) {
        bool commit = commitWithoutAsking;
        if (!commit) {
            // While the modal question runs, slot clicks, drops and closing are ignored through
            // m_asking.
            m_asking = true;
            const Dialogs::Answer a =
                Dialogs::guardQuestion(this, ModulF::dial_applychanges(), ModulF::dial_applyexplanation(),
                                       ModulF::dial_applybutton(), text_cancel());
            m_asking = false;
            commit = a == Dialogs::Default;
        }
        if (commit && !kresba.isNull())
            slot = kresba;
    }
    // The transform state resets whatever was answered, so declined changes are dropped from the
    // display state.
    s_percento = 100;
    s_rotacia = 0;
    s_sirkapx = 0;
    s_vyskapx = 0;
    odstup_x = 0;
    odstup_y = 0;
    nemenithodnotuslideru = true;
    // If the value changes, its signal marks the window changed and unsaved; x_zmenene is cleared
    // again below, x_ulozene stays false.
    Slider1->setValue(0);
    x_zmenene = false;
}

std::optional<int> immanwin::numberInPicFolder(const QString &file) const
{
    // Only files directly in the article's picture folder count; canonical paths resolve links and
    // are empty for a folder that does not exist.
    if (file.isEmpty() || obrazkymatersky.isEmpty())
        return std::nullopt;
    const QFileInfo fi(file);
    const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
    const QString pics = QFileInfo(obrazkymatersky).canonicalFilePath();
    if (dir.isEmpty() || dir != pics)
        return std::nullopt;
    // E.g. "…/PIC3_big.jpg" in that folder gives 3; a name not of the PIC form gives nothing.
    return ModulF::picNumberOf(fi.fileName());
}

int immanwin::rowHoldingOpenedFile() const
{
    PictureListHost *h = host();
    if (!h || m_openRowFile.isEmpty())
        return -1;
    const int rows = h->rowCount();
    // The remembered row is tried first; when the rows have moved, every row is searched for the
    // opened file. −1 means no host, no file or no row naming it.
    if (m_openRow >= 0 && m_openRow < rows && samePath(h->rowFile(m_openRow), m_openRowFile))
        return m_openRow;
    for (int r = 0; r < rows; ++r) {
        if (samePath(h->rowFile(r), m_openRowFile))
            return r;
    }
    return -1;
}

int immanwin::pictureNumber() const
{
    // A slot file already in the picture folder keeps its number.
    if (auto n = numberInPicFolder(obrazokpreview))
        return *n;
    if (auto n = numberInPicFolder(obrazokzoom))
        return *n;
    const QDir pics(obrazkymatersky);
    PictureListHost *const h = host();
    // Whether another row of the list names this article's picture file m:
    // that picture must not be overwritten by this one.
    auto takenByOtherRow = [&](int m, int ownRow) {
        if (!h)
            return false;
        for (int r = 0, rows = h->rowCount(); r < rows; ++r) {
            const QString f = h->rowFile(r);
            if (r != ownRow && numberInPicFolder(f) == m && !ModulF::isBigPictureName(f))
                return true;
        }
        return false;
    };
    auto firstFree = [&](int ownRow) {
        int m = 1;
        while (takenByOtherRow(m, ownRow) || pics.exists(QStringLiteral("PIC%1.jpg").arg(m))
               || pics.exists(QStringLiteral("PIC%1.png").arg(m)) || pics.exists(QStringLiteral("PIC%1_big.jpg").arg(m))
               || pics.exists(QStringLiteral("PIC%1_big.png").arg(m)))
            ++m;
        return m;
    };
    const int r = rowHoldingOpenedFile();
    // Row index r normally gives PIC r + 1, e.g. row 2 gives PIC3, unless another row already
    // names that file; then the first number no row and no PIC file uses.
    if (r >= 0)
        return takenByOtherRow(r + 1, r) ? firstFree(r) : r + 1;
    if (m_openRow >= 0)
        return takenByOtherRow(m_openRow + 1, -1) ? firstFree(-1) : m_openRow + 1;
    // Not opened from a list: the first number that names no picture yet.
    return firstFree(-1);
}

bool immanwin::uloz_vysledky()
{
    // Without an existing picture folder nothing is written.
    if (obrazkymatersky.isEmpty() || !QFileInfo(obrazkymatersky).isDir()) {
        Dialogs::message(this, text_nopicfolder());
        return false;
    }
    if (bb_picpreview->isChecked() || bb_piczoom->isChecked()) {
        QImage &shown = bb_picpreview->isChecked() ? obrazokpicpreview : obrazokpiczoom;
        const bool hadChange = x_zmenene;
        // The shown slot takes the pending changes without a question.
        aplikuj_zmeny(shown, true);
        // The canvas goes on showing the committed picture (the window stays
        // open when a write fails).
        if (hadChange && !shown.isNull() && !mojobrazok.isNull())
            mojobrazok = shown;
        refreshCanvas();
    }

    const QDir pics(obrazkymatersky);
    const int n = pictureNumber();
    PictureListHost *const h = host();
    const int row = rowHoldingOpenedFile();
    // Whether file is already this article's PIC n file of the given kind, inline or big.
    auto isStored = [&](const QString &file, bool big) {
        return numberInPicFolder(file) == n && ModulF::isBigPictureName(file) == big;
    };

    QImage inlinePic = obrazokpicpreview;
    QImage bigPic = obrazokpiczoom;
    // A row that does not name this article's own picture file yet is
    // pointed at the written one, so the next article save exports the
    // edit; both versions must then lie in the PIC folder.
    const bool rowNeedsFile = row >= 0 && !isStored(h->rowFile(row), false);
    // A slot never loaded has only its path, so it is read from disk to copy it into the folder;
    // the big picture is read only with an inline one, when its file exists and is not already
    // stored as PIC n_big.
    if (rowNeedsFile) {
        if (inlinePic.isNull() && !obrazokpreview.isEmpty())
            inlinePic = ModulF::readEditorPicture(obrazokpreview);
        if (!inlinePic.isNull() && bigPic.isNull() && !obrazokzoom.isEmpty() && QFileInfo(obrazokzoom).isFile()
            && !isStored(obrazokzoom, true))
            bigPic = ModulF::readEditorPicture(obrazokzoom);
    }

    struct Job {
        QString path;
        QImage picture;
    };
    std::vector<Job> jobs;
    QStringList deletions;
    auto pictureFile = [&](const QString &suffix, const QString &ext) {
        // With n = 3, suffix "_big" and ".png" this gives PIC3_big.png in the picture folder.
        return pics.filePath(QStringLiteral("PIC%1%2%3").arg(n).arg(suffix, ext));
    };
    auto otherExt = [](const QString &ext) {
        return ext == QLatin1String(".png") ? QStringLiteral(".jpg") : QStringLiteral(".png");
    };
    QString inlinePath, bigPath;
    if (!inlinePic.isNull()) {
        const QString ext = ModulF::pictureExtension(inlinePic);
        inlinePath = pictureFile(QString(), ext);
        jobs.push_back({inlinePath, inlinePic});
        // Writing one format queues the same name in the other format for deletion, so one file
        // per slot remains.
        deletions << pictureFile(QString(), otherExt(ext));
    }
    if (!bigPic.isNull()) {
        const QString ext = ModulF::pictureExtension(bigPic);
        bigPath = pictureFile(QStringLiteral("_big"), ext);
        jobs.push_back({bigPath, bigPic});
        deletions << pictureFile(QStringLiteral("_big"), otherExt(ext));
    } else if (obrazokpiczoom.isNull() && obrazokzoom.isEmpty()) {
        deletions << pictureFile(QStringLiteral("_big"), QStringLiteral(".jpg"))
                  << pictureFile(QStringLiteral("_big"), QStringLiteral(".png"));
    }

    auto report = [this](const QString &path, const QString &error) {
        Dialogs::message(this, text_notsaved().replace(QStringLiteral("XXX"), QDir::toNativeSeparators(path)), error);
    };
    // Every file is written to its temporary first; only when all of them
    // are complete do they replace the old files.
    std::vector<std::unique_ptr<QSaveFile>> files;
    for (const Job &job : jobs) {
        auto f = std::make_unique<QSaveFile>(job.path);
        QString error;
        // A failure while opening or writing cancels every file written so far: the old files stay
        // as they were.
        if (!f->open(QIODevice::WriteOnly)) {
            report(job.path, f->errorString());
            for (auto &g : files)
                g->cancelWriting();
            return false;
        }
        if (!ModulF::writePicture(job.picture, f.get(), &error)) {
            f->cancelWriting();
            for (auto &g : files)
                g->cancelWriting();
            report(job.path, error.isEmpty() ? f->errorString() : error);
            return false;
        }
        files.push_back(std::move(f));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // A commit replaces the old file; files committed before a failing one stay replaced, and
        // the later ones are cancelled.
        if (!files[i]->commit()) {
            report(jobs[i].path, files[i]->errorString());
            for (size_t j = i + 1; j < files.size(); ++j)
                files[j]->cancelWriting();
            return false;
        }
    }
    // The slot paths now name the written files.
    if (!inlinePath.isEmpty())
        obrazokpreview = inlinePath;
    if (!bigPath.isEmpty())
        obrazokzoom = bigPath;

    bool ok = true;
    // Each failed deletion is reported on its own; the written files stay, but the window is not
    // marked saved.
    for (const QString &d : deletions) {
        if (QFileInfo::exists(d) && !QFile::remove(d)) {
            Dialogs::message(this, text_notdeleted().replace(QStringLiteral("XXX"), QDir::toNativeSeparators(d)));
            ok = false;
        }
    }
    // The host's row is pointed at the written inline file when it names another.
    if (h && row >= 0 && !inlinePath.isEmpty() && !samePath(h->rowFile(row), inlinePath))
        h->setRowFile(row, inlinePath);
    if (ok)
        x_ulozene = true;
    return ok;
}

bool immanwin::Event_CancelClose()
{
    // Returns true when the close must be cancelled; a saved window closes without a question.
    if (x_ulozene)
        return false;
    m_asking = true;
    const Dialogs::Answer a =
        Dialogs::guardQuestion(this, ModulF::dial_ulozitzmenytxt(), ModulF::dial_explanation(), ModulF::dial_savebutt(),
                               text_cancel(), ModulF::dial_dontsavebutt());
    m_asking = false;
    // Cancel keeps the window open, Alternate closes without saving, and Default saves first; a
    // failed save keeps it open.
    if (a == Dialogs::Cancel)
        return true;
    if (a == Dialogs::Alternate)
        return false;
    if (!uloz_vysledky())
        return true;
    // After a successful save the host's ukazobrazky is called.
    if (PictureListHost *h = host())
        h->ukazobrazky();
    return false;
}

void immanwin::closeEvent(QCloseEvent *event)
{
    // While a question of this window is open, a second close waits for it.
    if (m_asking || Event_CancelClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void immanwin::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape goes through close(), and so through closeEvent and its question about unsaved
        // changes.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
