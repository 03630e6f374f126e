// The editor window's form: its controls with their places, anchors,
// pictures and handlers, and the geometry that follows the window's size.
#include "ExampleWindow.h"

#include "app.h"
#include "formcontrols.h"
#include "menu.h"
#include "pictures.h"
#include "sah_editfield.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// frameFill and frameBorder are the fill and outline of the framed boxes, and barFill is the fill
// of the title bars. A bar is drawn with an invalid QColor() as its border.
const QColor frameFill(0xE5, 0xE5, 0xE5);
const QColor frameBorder(0x1E, 0x33, 0x10);
const QColor barFill(0x63, 0x8D, 0x4A);

// Gives a copy of base with a size in pixels rather than points, so labels keep their size in the
// form's pixel grid. Each style flag is set outright, so a bold base becomes plain unless bold is
// passed.
QFont pixelFont(const QFont &base, int px, bool bold = false, bool italic = false, bool underline = false)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

} // namespace

// Registers a control with the form's layout engine. The rect is in form coordinates, even when
// container is set. The container is only a logical parent: it drives resizing
// (setControlGeometry) and page visibility (refreshPageVisibility). The real widget parent stays
// whatever the caller gave. Page -1 means the control shows on every page of its container.
template <class W>
W *ExampleWindow::place(W *w, const char *name, QWidget *container, int page, QRect r, const char *anchors)
{
    w->setObjectName(QString::fromLatin1(name));
    auto *p = new Placed;
    p->w = w;
    p->container = container;
    p->page = page;
    p->rect = r;
    const QString a = QString::fromLatin1(anchors);
    // An empty string or "none" leaves the anchor flags as Placed sets them. Otherwise each letter
    // turns on one edge. Without L or R the control keeps its left edge, and without T or B its
    // top edge. So "T R" becomes r and t, and "R" alone becomes r and t.
    if (!a.isEmpty() && a != QLatin1String("none")) {
        p->l = a.contains(u'L');
        p->t = a.contains(u'T');
        p->r = a.contains(u'R');
        p->b = a.contains(u'B');
        if (!p->l && !p->r)
            p->l = true;
        if (!p->t && !p->b)
            p->t = true;
    }
    w->setGeometry(r);
    w->show();
    // m_placed keeps creation order, which is the order followFormSize and refreshPageVisibility
    // walk. m_byWidget gives the lookup from a widget back to its record.
    m_placed.append(p);
    m_byWidget.insert(w, p);
    return w;
}

// Must run before CreateControls, because the control builders take centralWidget() as the parent
// and need it to exist.
void ExampleWindow::Layout()
{
    showTitle(QStringLiteral("Vorna asistent"));
    setMenuBar(Menu::instance().createMenuBar(this));
    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("form"));
    form->setMinimumSize(800, 580);
    form->setMaximumSize(32000, 32000);
    form->setMouseTracking(true);
    form->installEventFilter(this);
    setCentralWidget(form);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    // The control rects are laid out for an 800×580 form, so the resize deltas are measured from
    // this size. Setting it before setFormSize means the first follow sees no change.
    m_lastFormSize = QSize(800, 580);
    setFormSize(QSize(800, 580));
}

// Part 0 must come first: part 1 sets the tab order into RadioButtonKodText and EditField2, which
// part 0 creates. Geometry following stays off until m_layoutReady is set, so no resize can move
// half-built controls.
void ExampleWindow::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
    m_layoutReady = true;
    refreshPageVisibility();
}

void ExampleWindow::_CreateControls0()
{
    QWidget *form = centralWidget();
    const QFont sys = font();
    // Each builder passes form as the real parent, and the container argument only chains the
    // control for layout and pages.
    auto rect = [&](const char *name, QWidget *in, int page, QRect r, const char *anc, bool bar) {
        return place(new FormRect(bar ? barFill : frameFill, bar ? QColor() : frameBorder, form), name, in, page, r,
                     anc);
    };
    auto label = [&](const char *name, QWidget *in, int page, QRect r, const char *anc, const QFont &f,
                     Qt::Alignment al) {
        auto *l = place(new QLabel(form), name, in, page, r, anc);
        l->setFont(f);
        l->setAlignment(al | Qt::AlignVCenter);
        return l;
    };
    // Pictures placed with page -1 and anchored "L T" stay where they are and show on every page.
    auto canvas = [&](const char *name, QWidget *in, QRect r, const QPixmap &pic) {
        auto *l = place(new QLabel(form), name, in, -1, r, "L T");
        l->setPixmap(pic);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    auto bevel = [&](const char *name, QWidget *in, int page, QRect r, const char *anc) {
        return place(new BevelButton(form), name, in, page, r, anc);
    };

    // text block
    Rectangle3 = rect("Rectangle3", nullptr, -1, {270, 5, 529, 272}, "L T R", false);
    // PagePanel1 is the paged container of the text block. Its current page starts at 0, so its
    // page-0 children show first.
    PagePanel1 = place(new QWidget(form), "PagePanel1", Rectangle3, -1, {273, 31, 523, 242}, "L T R B");
    m_pageOf.insert(PagePanel1, 0);
    BevelButton10 = bevel("BevelButton10", PagePanel1, 0, {607, 35, 50, 22}, "T R");
    BevelButton10->setFont(pixelFont(sys, 11));
    BevelButton12 = bevel("BevelButton12", PagePanel1, 0, {407, 35, 30, 22}, "none");
    BevelButton12->setIcon(Pictures::p_align_default());
    BevelButton12->setEnabled(false);
    BevelButton4 = bevel("BevelButton4", PagePanel1, 0, {366, 35, 33, 22}, "L T");
    BevelButton4->setIcon(Pictures::www());
    BevelButton4->setEnabled(false);
    BevelButton3 = bevel("BevelButton3", PagePanel1, 0, {336, 35, 22, 22}, "L T");
    BevelButton3->setIcon(Pictures::farba());
    BevelButton3->setEnabled(false);
    BevelButton2 = bevel("BevelButton2", PagePanel1, 0, {306, 35, 22, 22}, "L T");
    BevelButton2->setText(QStringLiteral("i"));
    BevelButton2->setFont(pixelFont(sys, 11, false, true));
    BevelButton2->setEnabled(false);
    BevelButton1 = bevel("BevelButton1", PagePanel1, 0, {276, 35, 22, 22}, "L T");
    BevelButton1->setText(QStringLiteral("B"));
    BevelButton1->setFont(pixelFont(sys, 11, true));
    BevelButton1->setEnabled(false);
    // Both radio buttons share one object name. The "controlIndex" property is what tells them
    // apart. Index 1 sits on the right at x 733, and index 0 sits left of it.
    RadioButtonKodText[1] =
        place(new QRadioButton(form), "RadioButtonKodText", PagePanel1, 0, {733, 35, 60, 20}, "T R");
    RadioButtonKodText[0] =
        place(new QRadioButton(form), "RadioButtonKodText", PagePanel1, 0, {672, 35, 60, 20}, "T R");
    for (int i = 0; i < 2; ++i) {
        RadioButtonKodText[i]->setProperty("controlIndex", i);
        RadioButtonKodText[i]->setFont(pixelFont(sys, 10));
    }
    // Anchored on all four sides, so the text field takes up all the growth of its panel in both
    // directions.
    EditField2 = place(new sah_editfield(form), "EditField2", PagePanel1, 0, {276, 61, 517, 208}, "L T R B");
    {
        // The text view's size is 12 points, as the field gives its styled
        // text; the field's own font must not differ from it, or text typed
        // before the first conversion would change size at the next.
        QFont f = sys;
        f.setPointSize(12);
        EditField2->setFont(f);
    }
    EditField2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EditField2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EditField2->setTabChangesFocus(true);
    // The bar is created after its frame and lies one pixel inside it, so it paints over the
    // frame's top edge.
    Rectangle5 = rect("Rectangle5", Rectangle3, -1, {271, 6, 527, 22}, "L T R", true);
    st_tc_text_clanku =
        label("st_tc_text_clanku", Rectangle5, -1, {300, 7, 281, 20}, "L T", pixelFont(sys, 14, true), Qt::AlignLeft);
    Canvas2 = canvas("Canvas2", Rectangle5, {274, 6, 20, 22}, Pictures::listok());
    st_tc_jazyk_clanku_popup =
        place(new QComboBox(form), "st_tc_jazyk_clanku_popup", Rectangle5, -1, {720, 6, 70, 20}, "T R");
    st_tc_jazyk_clanku =
        label("st_tc_jazyk_clanku", Rectangle5, -1, {590, 7, 121, 20}, "T R", pixelFont(sys, 14, true), Qt::AlignRight);
    xystf = label("xystf", Rectangle3, -1, {532, 35, 63, 20}, "T R", pixelFont(sys, 10), Qt::AlignRight);
    // A 2000 ms single-shot timer. Each start() gives one timeout, not a repeating tick.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
    Timer1->setSingleShot(true);

    // pictures and attachments block
    Rectangle1 = rect("Rectangle1", nullptr, -1, {1, 194, 265, 380}, "L T B", false);
    pp_picfiles = place(new QWidget(form), "pp_picfiles", Rectangle1, -1, {4, 219, 259, 352}, "L T B");
    m_pageOf.insert(pp_picfiles, 0);
    // Placard1 is on page 0 of pp_picfiles and Placard2 on page 1. Their buttons use page -1, so
    // they show or hide with their placard.
    Placard1 = place(new FormRect(frameFill.darker(105), frameBorder.lighter(250), form), "Placard1", pp_picfiles, 0,
                     {8, 239, 110, 63}, "L T");
    BevelButton5 = bevel("BevelButton5", Placard1, -1, {21, 253, 35, 35}, "L T");
    BevelButton5->setText(QStringLiteral("+"));
    BevelButton5->setFont(pixelFont(sys, 18, true));
    BevelButton6 = bevel("BevelButton6", Placard1, -1, {69, 253, 35, 35}, "L T");
    BevelButton6->setText(QStringLiteral("-"));
    BevelButton6->setFont(pixelFont(sys, 18, true));
    // Column use matches the pictures code: column 0 holds the file path as UserRole data, column
    // 1 the PIC label, column 2 the file name (stretched), and column 3 the clickable icon.
    ListBox1 = place(new PictureList(form), "ListBox1", pp_picfiles, 0, {8, 300, 250, 262}, "L T B");
    ListBox1->setColumnCount(4);
    ListBox1->setRootIsDecorated(false);
    ListBox1->setUniformRowHeights(true);
    ListBox1->setIconSize(QSize(50, 46));
    ListBox1->setFont(pixelFont(sys, 10));
    ListBox1->setFocusPolicy(Qt::ClickFocus);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ListBox1->header()->setStretchLastSection(false);
    ListBox1->header()->resizeSection(0, 55);
    ListBox1->header()->resizeSection(1, 65);
    ListBox1->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    ListBox1->header()->resizeSection(3, 30);
    ImageWell1 = place(new QLabel(form), "ImageWell1", pp_picfiles, 0, {190, 230, 68, 68}, "L T");
    ImageWell1->setFrameShape(QFrame::StyledPanel);
    ImageWell1->setAlignment(Qt::AlignCenter);
    ImageWell1->setPixmap(Pictures::biglist());
    BevelButton8 = bevel("BevelButton8", pp_picfiles, 0, {138, 267, 22, 22}, "L T");
    BevelButton8->setIcon(Pictures::open());
    BevelButton9 = bevel("BevelButton9", pp_picfiles, 0, {163, 267, 22, 22}, "L T");
    BevelButton9->setIcon(Pictures::reset());
    st_oc_uvodny_obr =
        label("st_oc_uvodny_obr", pp_picfiles, 0, {128, 231, 55, 35}, "L T", pixelFont(sys, 10), Qt::AlignRight);
    // Page-1 twin of Placard1, a few pixels higher. Only one of the two is visible at a time, so
    // they can overlap.
    Placard2 = place(new FormRect(frameFill.darker(105), frameBorder.lighter(250), form), "Placard2", pp_picfiles, 1,
                     {8, 230, 110, 63}, "L T");
    BevelButton11 = bevel("BevelButton11", Placard2, -1, {21, 244, 35, 35}, "L T");
    BevelButton11->setText(QStringLiteral("+"));
    BevelButton11->setFont(pixelFont(sys, 18, true));
    BevelButton7 = bevel("BevelButton7", Placard2, -1, {69, 244, 35, 35}, "L T");
    BevelButton7->setText(QStringLiteral("-"));
    BevelButton7->setFont(pixelFont(sys, 18, true));
    lstArchive = place(new QTreeWidget(form), "lstArchive", pp_picfiles, 1, {8, 291, 250, 271}, "L T R B");
    lstArchive->setColumnCount(2);
    lstArchive->setHeaderHidden(true);
    lstArchive->setUniformRowHeights(true);
    lstArchive->setSelectionMode(QAbstractItemView::SingleSelection);
    lstArchive->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lstArchive->header()->setStretchLastSection(false);
    lstArchive->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lstArchive->header()->resizeSection(1, 24);
    // The range is 0..1000, so a caller gives progress in thousandths of the whole.
    prgProgress = place(new QProgressBar(form), "prgProgress", pp_picfiles, 1, {124, 264, 128, 20}, "L T");
    prgProgress->setRange(0, 1000);
    prgProgress->setValue(0);
    prgProgress->setTextVisible(false);
    attachtotalsize =
        label("attachtotalsize", pp_picfiles, 1, {126, 235, 128, 20}, "L T", pixelFont(sys, 10), Qt::AlignLeft);
    Rectangle2 = rect("Rectangle2", Rectangle1, -1, {2, 195, 263, 22}, "L T", true);
    st_oc_obrazky_k_clanku = label("st_oc_obrazky_k_clanku", Rectangle2, -1, {31, 196, 220, 20}, "L T",
                                   pixelFont(sys, 14, true), Qt::AlignLeft);
    Canvas4 = canvas("Canvas4", Rectangle2, {5, 195, 20, 22}, Pictures::listok());
    files_icon_canvas = place(new FormLabel(form), "files_icon_canvas", Rectangle2, -1, {241, 196, 22, 20}, "none");
    files_icon_canvas->setPixmap(Pictures::green_zip_pic());
    files_icon_canvas->setAlignment(Qt::AlignCenter);
}

void ExampleWindow::_CreateControls1()
{
    QWidget *form = centralWidget();
    const QFont sys = font();
    // This part's builders take no page: everything here uses page -1 and shows regardless of the
    // paged panels.
    auto rect = [&](const char *name, QWidget *in, QRect r, const char *anc, bool bar) {
        return place(new FormRect(bar ? barFill : frameFill, bar ? QColor() : frameBorder, form), name, in, -1, r, anc);
    };
    auto label = [&](const char *name, QWidget *in, QRect r, const QFont &f, Qt::Alignment al) {
        auto *l = place(new FormLabel(form), name, in, -1, r, "L T");
        l->setFont(f);
        l->setAlignment(al | Qt::AlignVCenter);
        return l;
    };
    auto canvas = [&](const char *name, QWidget *in, QRect r) {
        auto *l = place(new QLabel(form), name, in, -1, r, "L T");
        l->setPixmap(Pictures::listok());
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    // Every field goes into Rectangle12 with fixed geometry. A positive maxLen both caps the
    // length and allows only digits. For maxLen 2 the pattern is [0-9]{0,2}, so "7" and "07" are
    // accepted and "7a" is not. A maxLen of 0 leaves free text with no validator.
    auto edit = [&](const char *name, QRect r, int px, int maxLen) {
        auto *e = place(new QLineEdit(form), name, Rectangle12, -1, r, "none");
        e->setFont(pixelFont(sys, px));
        e->setAcceptDrops(false);
        e->setTextMargins(0, 0, 0, 0);
        if (maxLen > 0) {
            e->setMaxLength(maxLen);
            e->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxLen)), e));
        }
        return e;
    };
    // Draws the fixed "." and ":" marks between the date and time fields in the frame's border
    // color.
    auto separatorText = [&](const char *name, QRect r, const char *text) {
        auto *l = label(name, Rectangle12, r, pixelFont(sys, 10, true), Qt::AlignHCenter);
        l->setText(QString::fromLatin1(text));
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, frameBorder);
        l->setPalette(p);
        return l;
    };

    // quick-preview header
    Rectangle10 = rect("Rectangle10", nullptr, {270, 291, 529, 24}, "L T R", false);
    Rectangle11 = rect("Rectangle11", Rectangle10, {271, 292, 527, 22}, "L T R", true);
    Canvas1 = canvas("Canvas1", Rectangle11, {274, 292, 20, 22});
    st_rnc_rychly_nahlad_clanku =
        label("st_rnc_rychly_nahlad_clanku", Rectangle11, {300, 293, 300, 20}, pixelFont(sys, 14, true), Qt::AlignLeft);

    // settings block
    Rectangle12 = rect("Rectangle12", nullptr, {1, 5, 265, 184}, "L T", false);
    Rectangle13 = rect("Rectangle13", Rectangle12, {2, 6, 263, 22}, "L T", true);
    st_nc_nastavenia_clanku =
        label("st_nc_nastavenia_clanku", Rectangle13, {31, 7, 233, 20}, pixelFont(sys, 14, true), Qt::AlignLeft);
    Canvas6 = canvas("Canvas6", Rectangle13, {5, 6, 20, 22});
    set_nazov = edit("set_nazov", {8, 49, 250, 22}, 11, 0);
    st_nc_nazov_clanku = label("st_nc_nazov_clanku", Rectangle12, {7, 31, 233, 16}, pixelFont(sys, 11), Qt::AlignLeft);
    set_rubrika = edit("set_rubrika", {8, 93, 106, 20}, 10, 0);
    set_podrubrika = edit("set_podrubrika", {135, 93, 106, 20}, 10, 0);
    StaticText12 = label("StaticText12", Rectangle12, {114, 94, 22, 16}, pixelFont(sys, 10), Qt::AlignHCenter);
    StaticText12->setText(QStringLiteral("->"));
    // A 10×10 arrow button that is skipped by keyboard focus, so tabbing from set_podrubrika goes
    // on to the date fields.
    PopupArrow1 = place(new QToolButton(form), "PopupArrow1", Rectangle12, -1, {248, 98, 10, 10}, "none");
    PopupArrow1->setArrowType(Qt::DownArrow);
    PopupArrow1->setAutoRaise(true);
    PopupArrow1->setFocusPolicy(Qt::NoFocus);
    st_nc_keywords = label("st_nc_keywords", Rectangle12, {8, 165, 88, 16}, pixelFont(sys, 10), Qt::AlignRight);
    st_nc_podrubrika = label("st_nc_podrubrika", Rectangle12, {134, 77, 104, 16}, pixelFont(sys, 10), Qt::AlignLeft);
    // The date and time fields are limited to 2 digits each, except set_t_rok, which takes 4.
    set_t_den = edit("set_t_den", {8, 135, 28, 20}, 10, 2);
    st_nc_datum_aktivacie = label("st_nc_datum_aktivacie", Rectangle12, {8, 119, 120, 16},
                                  pixelFont(sys, 10, false, false, true), Qt::AlignLeft);
    StaticText16 = separatorText("StaticText16", {36, 137, 10, 16}, ".");
    set_t_mesiac = edit("set_t_mesiac", {46, 135, 28, 20}, 10, 2);
    StaticText17 = separatorText("StaticText17", {75, 137, 10, 16}, ".");
    set_t_rok = edit("set_t_rok", {83, 135, 50, 20}, 10, 4);
    set_t_hod = edit("set_t_hod", {151, 135, 28, 20}, 10, 2);
    StaticText18 = separatorText("StaticText18", {181, 136, 10, 16}, ":");
    set_t_min = edit("set_t_min", {191, 135, 28, 20}, 10, 2);
    StaticText19 = separatorText("StaticText19", {220, 136, 10, 16}, ":");
    set_t_sec = edit("set_t_sec", {230, 135, 28, 20}, 10, 2);
    st_nc_rubrika = label("st_nc_rubrika", Rectangle12, {7, 77, 106, 16}, pixelFont(sys, 10), Qt::AlignLeft);
    st_nc_datum_deaktivacie = label("st_nc_datum_deaktivacie", Rectangle12, {138, 119, 120, 16},
                                    pixelFont(sys, 10, false, false, true), Qt::AlignRight);
    ContextualMenu1 = new QMenu(this);
    ContextualMenu1->setObjectName(QStringLiteral("ContextualMenu1"));
    ef_keywords = edit("ef_keywords", {98, 162, 160, 20}, 10, 0);

    // Anchored left and right with no top, so the line stretches with the window width and never
    // moves vertically.
    Separator1 = place(new QFrame(form), "Separator1", nullptr, -1, {502, 282, 64, 4}, "L R");
    static_cast<QFrame *>(Separator1)->setFrameShape(QFrame::HLine);
    static_cast<QFrame *>(Separator1)->setFrameShadow(QFrame::Sunken);
    // The quick-preview pane: its web view is made when the first preview is
    // shown, so that a new window never waits for the web engine.
    HTMLViewer1 = place(new QWidget(form), "HTMLViewer1", nullptr, -1, {270, 315, 529, 259}, "L T R B");
    HTMLViewer1->setAutoFillBackground(true);
    {
        QPalette white = HTMLViewer1->palette();
        white.setColor(QPalette::Window, Qt::white);
        HTMLViewer1->setPalette(white);
    }

    // Tab order runs through the settings fields in reading order, then through the radio buttons
    // from right ([1]) to left ([0]), and ends in the text field.
    QWidget::setTabOrder(set_nazov, set_rubrika);
    QWidget::setTabOrder(set_rubrika, set_podrubrika);
    QWidget::setTabOrder(set_podrubrika, set_t_den);
    QWidget::setTabOrder(set_t_den, set_t_mesiac);
    QWidget::setTabOrder(set_t_mesiac, set_t_rok);
    QWidget::setTabOrder(set_t_rok, set_t_hod);
    QWidget::setTabOrder(set_t_hod, set_t_min);
    QWidget::setTabOrder(set_t_min, set_t_sec);
    QWidget::setTabOrder(set_t_sec, ef_keywords);
    QWidget::setTabOrder(ef_keywords, RadioButtonKodText[1]);
    QWidget::setTabOrder(RadioButtonKodText[1], RadioButtonKodText[0]);
    QWidget::setTabOrder(RadioButtonKodText[0], EditField2);
}

// ------------------------------------------------------------------ geometry

int ExampleWindow::menuBarHeight() const
{
    // Without a menu bar the whole window is form.
    return menuBar() ? menuBar()->sizeHint().height() : 0;
}

QSize ExampleWindow::formSize() const
{
    // The form size excludes the menu bar, so the 800×580 design rects line up under it.
    return QSize(width(), height() - menuBarHeight());
}

void ExampleWindow::setFormSize(const QSize &s)
{
    // Adds the menu bar height back, so the form area itself gets the size s.
    resize(s.width(), s.height() + menuBarHeight());
    // a hidden window gets its resize event only when shown: the form follows now
    if (!testAttribute(Qt::WA_WState_Visible))
        followFormSize();
}

// Applies only the change since the last call, and only to controls with no container. Those
// cascade into their children through setControlGeometry. For example, when the form widens from
// 800 to 900, dw is 100 and Rectangle3 ("L T R") goes from width 529 to 629.
void ExampleWindow::followFormSize()
{
    if (!m_layoutReady)
        return;
    const QSize now = formSize();
    const int dw = now.width() - m_lastFormSize.width(), dh = now.height() - m_lastFormSize.height();
    m_lastFormSize = now;
    if (!dw && !dh)
        return;
    for (Placed *c : std::as_const(m_placed)) {
        if (c->container)
            continue;
        QRect r = c->rect;
        // With both edges anchored the control stretches. With only the far edge it slides. With
        // only the near edge, or none, it stays put.
        if (c->l && c->r)
            r.setWidth(r.width() + dw);
        else if (c->r)
            r.translate(dw, 0);
        if (c->t && c->b)
            r.setHeight(r.height() + dh);
        else if (c->b)
            r.translate(0, dh);
        setControlGeometry(c->w, r);
    }
}

// Moves a control and drags its logical children along. Each child is first shifted by the
// parent's move, then stretched or slid by the parent's size change according to its own anchors.
// Recursion follows the container chain. A widget never passed through place is just moved.
void ExampleWindow::setControlGeometry(QWidget *w, const QRect &nr)
{
    Placed *p = m_byWidget.value(w);
    if (!p) {
        w->setGeometry(nr);
        return;
    }
    const QRect old = p->rect;
    const int dx = nr.x() - old.x(), dy = nr.y() - old.y();
    const int dw = nr.width() - old.width(), dh = nr.height() - old.height();
    p->rect = nr;
    w->setGeometry(nr);
    // If nothing changed, the children need no visit.
    if (!dx && !dy && !dw && !dh)
        return;
    for (Placed *c : std::as_const(m_placed)) {
        if (c->container != w)
            continue;
        // Example: Rectangle3 widens by 100, so PagePanel1 ("L T R B") gets dx 0 and width
        // 523+100. BevelButton10 ("T R") inside it then slides right by 100.
        QRect r = c->rect.translated(dx, dy);
        if (c->l && c->r)
            r.setWidth(r.width() + dw);
        else if (c->r)
            r.translate(dw, 0);
        if (c->t && c->b)
            r.setHeight(r.height() + dh);
        else if (c->b)
            r.translate(0, dh);
        setControlGeometry(c->w, r);
    }
}

void ExampleWindow::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    // Controls are not followed until both creation parts have run.
    if (!m_layoutReady)
        return;
    followFormSize();
    // The window's own handler runs after all controls have their new geometry.
    Event_Resized();
}

// Switches the page a paged container shows and recomputes visibility for all controls.
void ExampleWindow::showPage(QWidget *panel, int page)
{
    m_pageOf.insert(panel, page);
    refreshPageVisibility();
}

// A control is visible only if neither it nor any logical ancestor is hidden. Every level of the
// chain with a page of 0 or more must also match its container's current page (0 if none was set).
// For example, BevelButton11 (page -1) lies in Placard2 (page 1) in pp_picfiles. While pp_picfiles
// shows page 0, Placard2's mismatch hides both.
void ExampleWindow::refreshPageVisibility()
{
    for (Placed *p : std::as_const(m_placed)) {
        bool visible = !p->hidden;
        for (Placed *q = p; visible && q; q = q->container ? m_byWidget.value(q->container) : nullptr) {
            if (q->container && q->page >= 0 && m_pageOf.value(q->container, 0) != q->page)
                visible = false;
            if (q != p && q->hidden)
                visible = false;
        }
        p->w->setVisible(visible);
    }
}
