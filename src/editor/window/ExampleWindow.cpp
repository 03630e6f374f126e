/*
 * Runs the article editor window: a settings block (title, column and subcolumn, keywords, and one
 * date row that shows either the activation or the deactivation date), a body field holding either
 * styled text or HTML code, a picture list, attachments and a preview. The texts of each language
 * live in parallel lists indexed by avar_artlang. The language popup stores the form into the
 * language shown and loads the chosen one, while a LoadGuard counter keeps the change handlers
 * quiet as fields are filled. Typing restarts Timer1; when it fires, the body goes as a snapshot
 * into ur_historia, which the menu's Undo walks back. On opening, the window takes its stored
 * size, splitter and place, then steps aside from other open editors, and moves, resizes and
 * splitter drags write those settings back.
 */
#include "ExampleWindow.h"

#include "app.h"
#include "appfolder.h"
#include "apptexts.h"
#include "dialogs.h"
#include "filetypes.h"
#include "formcontrols.h"
#include "htmlviewer.h"
#include "linkvars.h"
#include "menu.h"
#include "modulf.h"
#include "modulf_article.h"
#include "pictures.h"
#include "sah_editfield.h"
#include "screenmetrics.h"
#include "texthelpers.h"
#include "texts.h"
#include "utextwin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Holds back the change handlers while the form is filled from the record.
struct LoadGuard {
    // Binds the counter by reference and raises it for the guard's lifetime. Guards may nest,
    // because each one undoes only its own step when it goes out of scope.
    explicit LoadGuard(int &n)
        : n(n)
    {
        ++n;
    }
    ~LoadGuard() { --n; }
    int &n;
};

// Pads to at least two digits with zeros: 5 gives "05", while 123 stays "123".
QString two(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Reads the leading integer of piece and pads it to two digits. A negative value gets its sign in
// front of the padded magnitude, so -3 gives "-03".
QString twoDigits(const QString &piece)
{
    const qint64 v = ModulF::leadingInt64(piece);
    if (v < 0)
        return QLatin1Char('-') + two(-v);
    return two(v);
}

} // namespace

// ------------------------------------------------------------------- texts

#define EXW_TEXT(name, english) \
    QString ExampleWindow::name() \
    { \
        return Texts::get("ExampleWindow." #name, english); \
    }
// Each line defines a member that returns Texts::get with the key "ExampleWindow." plus the name
// and the English text. Some texts are split later on '*' or '\r' by their users.
EXW_TEXT(nastavenia_clanku, "SETTINGS of article")
EXW_TEXT(nazov_clanku, "TITLE of article")
EXW_TEXT(rubrika, "Column")
EXW_TEXT(podrubrika, "Sub-column")
EXW_TEXT(klucoveslova, "Keywords")
EXW_TEXT(rychly_nahlad_clanku, "Quick PREVIEW of article")
EXW_TEXT(datum_aktivacie, "Activation date")
EXW_TEXT(datum_deaktivacie, "Deaktivation date")
EXW_TEXT(aktualnydatumcas, "Current date and time")
EXW_TEXT(text_clanku, "TEXT of article")
EXW_TEXT(jazyk_clanku, "article LANG")
EXW_TEXT(kod_text_radio_c1, "text")
EXW_TEXT(kod_text_radio_c2, "code")
EXW_TEXT(u_text_c, "Lead")
EXW_TEXT(popup_zarovnania, "Default*Left*Center*Right")
EXW_TEXT(cxm_pridaj_obrazok, "Add picture ...")
EXW_TEXT(zarovnanieobrazkov, "Plain___P***Centered***Left___L***Right___R***Address to Picture___A")
EXW_TEXT(cxm_pridajodkaznaclanok, "Add article link ...")
EXW_TEXT(import_RTF, "Import RTF file ...")
EXW_TEXT(ulozako_RTF, "Save as RTF file ...")
EXW_TEXT(obrazky_k_clanku, "PICTURES for article")
EXW_TEXT(prilohy_k_clanku, "Article attachments")
EXW_TEXT(uvodny_obrazok, "Intro\rpicture")
EXW_TEXT(pic_nahlad, "Preview")
EXW_TEXT(predprilohouulozit, "You can't attach files to article, if is not saved. Please save it first.")
#undef EXW_TEXT

// ------------------------------------------------------------ construction

ExampleWindow::ExampleWindow()
{
    setObjectName(QStringLiteral("ExampleWindow"));
    // The window is deleted once it is closed, and the destructor then frees the entries of
    // m_placed.
    setAttribute(Qt::WA_DeleteOnClose);
    ScreenMetrics::keepOnScreen(this);
    // The controls are created before bindControls connects their signals and installs filters,
    // and before the menu handlers can reach them.
    Layout();
    CreateControls();
    bindControls();
    AddMenuHandlers();

    // the controls' open handlers
    st_tc_text_clanku->setText(text_clanku());
    st_tc_jazyk_clanku->setText(jazyk_clanku());
    RadioButtonKodText[0]->setText(kod_text_radio_c1());
    RadioButtonKodText[1]->setText(kod_text_radio_c2());
    BevelButton10->setText(u_text_c());
    BevelButton12_Open();
    // A '\r' in the text becomes a line break for the two-line label.
    st_oc_uvodny_obr->setText(uvodny_obrazok().replace(u'\r', u'\n'));
    st_oc_obrazky_k_clanku->setText(obrazky_k_clanku());
    st_rnc_rychly_nahlad_clanku->setText(rychly_nahlad_clanku());
    st_nc_nastavenia_clanku->setText(nastavenia_clanku());
    st_nc_nazov_clanku->setText(nazov_clanku());
    st_nc_rubrika->setText(rubrika());
    st_nc_podrubrika->setText(podrubrika());
    st_nc_keywords->setText(klucoveslova());
    st_nc_datum_aktivacie->setText(datum_aktivacie());
    st_nc_datum_deaktivacie->setText(datum_deaktivacie());
    // The deactivation label starts grey. The two date label handlers swap black and grey so that
    // the label in black names the date the row edits.
    QPalette grey = st_nc_datum_deaktivacie->palette();
    grey.setColor(QPalette::WindowText, QColor(0x7F, 0x7F, 0x7F));
    st_nc_datum_deaktivacie->setPalette(grey);
    // With restricted columns, typing into the two column fields is blocked. The popup arrow's
    // menu still fills them through setText.
    if (App::instance().xs_obmedzitrubriky) {
        set_rubrika->setReadOnly(true);
        set_podrubrika->setReadOnly(true);
    }
    ListBox1_Open();

    // Runs last, once every control, handler and label text is in place.
    Event_Open();
}

ExampleWindow::~ExampleWindow()
{
    qDeleteAll(m_placed);
}

void ExampleWindow::bindControls()
{
    connect(st_tc_jazyk_clanku_popup, &QComboBox::currentIndexChanged, this,
            [this] { st_tc_jazyk_clanku_popup_Change(); });
    // toggled fires for the button turned off as well as the one turned on. Only the one turned on
    // acts, so a switch runs one mode action.
    for (int i = 0; i < 2; ++i)
        connect(RadioButtonKodText[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                RadioButtonKodText_Action(i);
        });
    connect(EditField2, &QTextEdit::textChanged, this, [this] { EditField2_TextChange(); });
    // Selection changes and cursor moves both refresh which toolbar buttons are enabled.
    connect(EditField2, &QTextEdit::selectionChanged, this, [this] { EditField2_SelChange(); });
    connect(EditField2, &QTextEdit::cursorPositionChanged, this, [this] { EditField2_SelChange(); });
    // The filters on the field and its viewport restart Timer1 on key presses, hand Undo and Redo
    // keys to the menu, label PIC tags under the mouse and hold back file drops.
    EditField2->installEventFilter(this);
    EditField2->viewport()->installEventFilter(this);
    EditField2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EditField2, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        EditField2_ConstructContextualMenu()->popup(EditField2->viewport()->mapToGlobal(pos));
    });
    // Without tracking, the viewport would report mouse moves only while a button is held, and the
    // PIC label under the pointer could not follow it.
    EditField2->viewport()->setMouseTracking(true);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });

    connect(BevelButton1, &BevelButton::Action, this, [this] { BevelButton1_Action(); });
    connect(BevelButton2, &BevelButton::Action, this, [this] { BevelButton2_Action(); });
    connect(BevelButton3, &BevelButton::Action, this, [this] { BevelButton3_Action(); });
    connect(BevelButton4, &BevelButton::Action, this, [this] { BevelButton4_Action(); });
    connect(BevelButton12, &BevelButton::Action, this, [this] { BevelButton12_Action(); });
    connect(BevelButton10, &BevelButton::Action, this, [this] { BevelButton10_Action(); });

    // A change to the title or a column field marks the article modified unless the form is being
    // loaded. The filter handles Return and loss of focus for these fields.
    for (QLineEdit *e : {set_nazov, set_rubrika, set_podrubrika}) {
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (!loading())
                zmenene();
        });
    }
    connect(ef_keywords, &QLineEdit::textChanged, this, [this] {
        if (!loading())
            zmenene();
    });
    ef_keywords->installEventFilter(this);
    // Each date field stores the row on every change. Its context menu is the standard one plus a
    // "current date and time" entry; the menu deletes itself once closed.
    for (QLineEdit *e : {set_t_den, set_t_mesiac, set_t_rok, set_t_hod, set_t_min, set_t_sec}) {
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this] { datumField_TextChange(); });
        e->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(e, &QWidget::customContextMenuRequested, this, [this, e](const QPoint &pos) {
            QMenu *m = e->createStandardContextMenu();
            m->setAttribute(Qt::WA_DeleteOnClose);
            QAction *a = m->addAction(aktualnydatumcas());
            a->setObjectName(QStringLiteral("dneska"));
            connect(a, &QAction::triggered, this, [this] { datum_ContextualMenuAction(QStringLiteral("dneska")); });
            m->popup(e->mapToGlobal(pos));
        });
    }
    // The activation label offers the same current-date entry as the date fields.
    connect(st_nc_datum_aktivacie, &FormLabel::contextMenuWanted, this, [this](QPoint global) {
        auto *m = new QMenu(this);
        m->setAttribute(Qt::WA_DeleteOnClose);
        QAction *a = m->addAction(aktualnydatumcas());
        a->setObjectName(QStringLiteral("dneska"));
        connect(a, &QAction::triggered, this, [this] { datum_ContextualMenuAction(QStringLiteral("dneska")); });
        m->popup(global);
    });
    connect(st_nc_datum_aktivacie, &FormLabel::pressed, this, [this] { st_nc_datum_aktivacie_MouseDown(); });
    connect(st_nc_datum_deaktivacie, &FormLabel::pressed, this, [this] { st_nc_datum_deaktivacie_MouseDown(); });
    connect(PopupArrow1, &QToolButton::pressed, this, [this] { PopupArrow1_MouseDown(); });
    connect(ContextualMenu1, &QMenu::triggered, this,
            [this](QAction *a) { ContextualMenu1_Action(a->data().toString()); });

    connect(ListBox1, &PictureList::rowMoved, this, [this](int from, int to) { ListBox1_DropObject(from, to); });
    connect(ListBox1, &PictureList::deleteKey, this, [this] { ListBox1_KeyDown(); });
    // Only picture files pass, made absolute, so the paths compare equal to the rows already in
    // the list.
    connect(ListBox1, &PictureList::filesDropped, this, [this](const QStringList &paths) {
        QStringList pics;
        for (const QString &p : paths)
            if (isPictureFile(p))
                pics.append(QFileInfo(p).absoluteFilePath());
        Event_DropObject(pics);
    });
    connect(ListBox1, &QTreeWidget::currentItemChanged, this, [this] { ListBox1_Change(); });
    connect(ListBox1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int column) {
        ListBox1_CellClick(ListBox1->indexOfTopLevelItem(item), column);
    });
    connect(BevelButton5, &BevelButton::Action, this, [this] { BevelButton5_Action(); });
    connect(BevelButton6, &BevelButton::Action, this, [this] { BevelButton6_Action(); });
    connect(BevelButton8, &BevelButton::Action, this, [this] { BevelButton8_Action(); });
    connect(BevelButton9, &BevelButton::Action, this, [this] { BevelButton9_Action(); });
    bindAttachments();
    // Drops on the image well are accepted and handled in eventFilter.
    ImageWell1->setAcceptDrops(true);
    ImageWell1->installEventFilter(this);

    // The window itself takes drags that carry picture files (see dragEnterEvent and dropEvent).
    setAcceptDrops(true);
}

void ExampleWindow::AddMenuHandlers()
{
    Menu &m = Menu::instance();
    // Maps the menu's item names to this window's handlers. Each name must exist in the menu: a
    // debug build asserts, and any build stops with qFatal.
    const QList<std::pair<const char *, bool (ExampleWindow::*)()>> table = {
        {"FontBold", &ExampleWindow::_FontBold_Action},
        {"FontItalic", &ExampleWindow::_FontItalic_Action},
        {"FontFarba", &ExampleWindow::_fontFarba_Action},
        {"FontLinka", &ExampleWindow::_fontLinka_Action},
        {"FormatujBezformatovania", &ExampleWindow::_FormatujBezformatovania_Action},
        {"EditUndo", &ExampleWindow::_EditUndo_Action},
        {"SuborUlozClanok", &ExampleWindow::_SuborUlozClanok_Action},
        {"SuborUlozClanokako", &ExampleWindow::_SuborUlozClanokako_Action},
        {"ViewRychlyNahlad", &ExampleWindow::_ViewRychlyNahlad_Action},
        {"NahladVyslednyNahlad", &ExampleWindow::_NahladVyslednyNahlad_Action},
    };
    for (const auto &[name, fn] : table) {
        Q_ASSERT_X(m.item(QString::fromLatin1(name)), "ExampleWindow", name);
        if (!m.item(QString::fromLatin1(name)))
            qFatal("ExampleWindow: no menu item %s", name);
        // The member pointer is copied into the lambda, so the binding does not refer to the
        // table, which is local to this function.
        m.bind(this, QString::fromLatin1(name), [this, fn = fn] { return (this->*fn)(); });
    }
    m.setEnableHandler(this, [this] { Event_EnableMenuItems(); });
}

// ------------------------------------------------------------- window events

void ExampleWindow::Event_Open()
{
    App &app = App::instance();
    // While startujem is set, a language switch or mode toggle does not build a quick preview.
    startujem = true;
    {
        // the current date is the new article's activation date; filling the row stores nothing yet
        LoadGuard guard(m_loading);
        aktualnydatum();
    }
    // the fields' change handling marks the new article modified
    zmenene();
    // Each window takes the next number from the application's shared counter.
    ++app.oknono;
    cislomojhookna = app.oknono;

    const QRect avail = ScreenMetrics::instance().availableGeometry();
    const QRect screen = ScreenMetrics::instance().screenGeometry();
    // A stored width is used only when it is above 700 and below the available width, and a stored
    // height only when it is above 500 and below the available height. For example, a stored width
    // of 650 is ignored. The result is then raised to at least 800 by 580.
    QSize s = formSize();
    if (app.xs_defwinwidth > 700 && app.xs_defwinwidth < avail.width())
        s.setWidth(app.xs_defwinwidth);
    if (app.xs_defwinheight > 500 && app.xs_defwinheight < avail.height())
        s.setHeight(app.xs_defwinheight);
    s = s.expandedTo(QSize(800, 580));
    setFormSize(s);

    // Restores the splitter only when the first three stored values are plausible. Rectangle3 gets
    // the stored height, Rectangle10 the stored top, and the viewer sits below Rectangle10 with
    // the stored combined height less Rectangle10's own height, which is how Event_MouseDrag saves
    // it.
    if (app.xs_defspliter1 > 100 && app.xs_defspliter2 > 120 && app.xs_defspliter3 > 100) {
        // When Rectangle3 is not registered in m_byWidget, its rectangle starts empty and only the
        // height is set.
        QRect r3 = m_byWidget.value(Rectangle3) ? Rectangle3->geometry() : QRect();
        r3.setHeight(app.xs_defspliter1);
        setControlGeometry(Rectangle3, r3);
        QRect r10 = Rectangle10->geometry();
        r10.moveTop(app.xs_defspliter2);
        setControlGeometry(Rectangle10, r10);
        QRect hv = HTMLViewer1->geometry();
        hv.moveTop(r10.top() + r10.height());
        hv.setHeight(app.xs_defspliter3 - r10.height());
        setControlGeometry(HTMLViewer1, hv);
        QRect sep = Separator1->geometry();
        sep.moveTop(app.xs_defspliter4);
        setControlGeometry(Separator1, sep);
    }

    // A stored left is dropped when it lies within the screen's reserved width plus 10, or when
    // the window would pass the area's right edge; the window is then centred. For example, an
    // area width of 1920 and W of 1000 give a left of floor(960 - 500) = 460. The top is handled
    // the same way with a margin of 20.
    const int W = s.width(), H = s.height();
    int left = app.xs_defwinleft, top = app.xs_defwintop;
    if (left < (screen.width() - avail.width()) + 10 || avail.width() < left + W)
        left = int(std::floor(avail.width() / 2.0 - W / 2.0));
    if (top < (screen.height() - avail.height()) + 20 || avail.height() < top + H)
        top = int(std::floor(avail.height() / 2.0 - H / 2.0));
    // A window opened where another editor stands would hide it: it steps
    // down and to the right, or only one of the two where the screen has no
    // room for the other. With room for neither, a new row begins at the
    // area's left edge, its title bars one step below those of the row
    // before, each window shortened to end at the area's bottom while it
    // keeps half the area's height; past that it starts again at the area's
    // top left corner. A step is taken only where the frame has room for it,
    // title bar included. A place is taken where an editor was given or has
    // its place near it (moved up past the screen's top, say, an editor's
    // frame stands far from where it shows), or where the window would cover
    // the left end of an editor's title bar: each editor keeps that much of
    // its title bar in sight.
    const QMargins frame = ScreenMetrics::expectedFrame(this);
    // The client size is bounded so that client plus frame fit the area, and the frame is then
    // added back. For example, an area height of 1040 with frame margins of 30 on top and 8 at the
    // bottom bounds a client height of 1200 to 1002, so framed is 1040 tall.
    const QSize framed = QSize(W, H).boundedTo(avail.size().shrunkBy(frame)).grownBy(frame);
    // Where the window stands with its own area at place: the frame around
    // it, the whole kept within the area.
    const auto shownAt = [&](const QPoint &place, int height) {
        return ScreenMetrics::movedInto(QRect(place - QPoint(frame.left(), frame.top()), QSize(framed.width(), height)),
                                        avail);
    };
    const auto editorAt = [&](const QPoint &place, int height) {
        const QRect shown = shownAt(place, height);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *editor = qobject_cast<ExampleWindow *>(w);
            if (!editor || editor == this || !editor->isVisible())
                continue;
            // Distances are Manhattan lengths, so an editor 10 pixels right and 10 pixels down of
            // place counts as 20 away.
            if ((editor->m_place - place).manhattanLength() < cascadeStep
                || (editor->pos() - place).manhattanLength() < cascadeStep)
                return true;
            const QMargins m = ScreenMetrics::expectedFrame(editor);
            // The left end of the editor's title bar: half a step wide, as tall as its top frame
            // margin, starting at its frame's top-left corner.
            const QRect titleEnd(editor->geometry().topLeft() - QPoint(m.left(), m.top()),
                                 QSize(cascadeStep / 2, m.top()));
            if (shown.intersects(titleEnd))
                return true;
        }
        return false;
    };
    QPoint place(left, top);
    int height = framed.height(); // that of the frame, less in a lower row
    bool wrapped = false;
    // Each pass moves right and down by one step where the frame still fits. When neither step
    // fits, it tries a new row, then a single wrap to the top-left corner.
    while (editorAt(place, height)) {
        const bool right = place.x() + cascadeStep + framed.width() <= avail.x() + avail.width();
        const bool down = place.y() + cascadeStep + framed.height() <= avail.y() + avail.height();
        if (right)
            place.rx() += cascadeStep;
        if (down)
            place.ry() += cascadeStep;
        if (right || down)
            continue;
        // A new row begins one step below the current frame's top, and only when it leaves at
        // least half the area's height. For example, with an area of 0 to 1000 and a step of 30, a
        // frame top of 400 gives a row at 430 with 570 of height, while a frame top of 500 would
        // leave 470 and wrap instead.
        const int rowTop = shownAt(place, height).top() + cascadeStep;
        if (avail.y() + avail.height() - rowTop >= avail.height() / 2) {
            place = QPoint(avail.x() + frame.left(), rowTop + frame.top());
            height = avail.y() + avail.height() - rowTop;
            continue;
        }
        if (wrapped)
            break; // every place is taken: the window stays where it is
        wrapped = true;
        // The wrap starts over with the full frame height; the wrapped flag ends the loop if that
        // start is taken as well.
        place = avail.topLeft();
        height = framed.height();
    }
    if (height < framed.height()) {
        // The client height is the row height less the frame's top and bottom. The minimum is
        // lowered so that the shorter window is allowed, never above the size hint: for example, a
        // row of 570 with a 30 and 8 frame gives a client of 532.
        const int client = height - frame.top() - frame.bottom();
        setMinimumHeight(qMin(client, minimumSizeHint().height()));
        resize(width(), client);
    }
    // Later editors compare against m_place, the place asked for, and not only against where the
    // window manager put it.
    m_place = place;
    move(place);

    // Code mode opens with a plain 10-point black character format in the field. Checking the
    // radio button runs RadioButtonKodText_Action before poprvomnahrati is set here, so that
    // handler takes its syntax branch rather than converting the text.
    if (app.xs_displayhtml) {
        RadioButtonKodText[1]->setChecked(true);
        QTextCharFormat plain;
        plain.setFontWeight(QFont::Normal);
        plain.setFontItalic(false);
        plain.setFontUnderline(false);
        plain.setForeground(Qt::black);
        plain.setFontPointSize(10);
        EditField2->setCurrentCharFormat(plain);
    } else {
        RadioButtonKodText[0]->setChecked(true);
    }
    // From here on, a mode toggle converts the field's text between styled text and HTML.
    poprvomnahrati = true;

    {
        // The popup is emptied with its signals blocked, so no language switch runs on an empty
        // popup.
        const QSignalBlocker quiet(st_tc_jazyk_clanku_popup);
        st_tc_jazyk_clanku_popup->clear();
    }
    fillLanguages(false);

    // Attachments are hidden when the allowed size is below 1.
    if (app.xs_priloha_kb < 1) {
        m_byWidget.value(files_icon_canvas)->hidden = true;
        refreshPageVisibility();
    }
    // The first thing a user types is the title, never a switch of the view.
    set_nazov->setFocus(Qt::OtherFocusReason);
}

// Refills the language popup and loads the selected language. With no web languages, nothing
// changes.
void ExampleWindow::fillLanguages(bool intoSelected)
{
    const App &app = App::instance();
    if (app.xs_weblangs.isEmpty())
        return;
    int sel = 0;
    {
        const QSignalBlocker quiet(st_tc_jazyk_clanku_popup);
        st_tc_jazyk_clanku_popup->clear();
        const int n = int(app.xs_weblangs.size());
        // Each per-language list is padded with empty strings to the number of languages, so any
        // popup index is valid in all five lists.
        for (QStringList *a : {&avar_rubrika, &avar_titulka, &avar_utext, &avar_maintext, &avar_keywords})
            while (a->size() < n)
                a->append(QString());
        for (int i = 0; i < n; ++i) {
            // an empty keyword list shows as nothing, in the field and the preview
            avar_keywords[i].clear();
            // The selected language is the one equal to xs_sellang; it is the first language when
            // none matches.
            if (app.xs_weblangs.at(i) == app.xs_sellang)
                sel = i;
            st_tc_jazyk_clanku_popup->addItem(app.xs_weblangs.at(i));
        }
        st_tc_jazyk_clanku_popup->setCurrentIndex(sel);
    }
    // With intoSelected, the form shown so far is stored into the selected language; otherwise it
    // goes into the language avar_artlang names.
    if (intoSelected)
        avar_artlang = sel;
    // The popup was filled with its signals blocked, so the switch is run once by hand.
    st_tc_jazyk_clanku_popup_Change();
    avar_artlang = sel;
}

void ExampleWindow::Event_EnableMenuItems()
{
    for (QAction *a : {MenuItems::AppleAbout(), MenuItems::ViewRychlyNahlad(), MenuItems::NahladVyslednyNahlad(),
                       MenuItems::FontBold(), MenuItems::FontItalic(), MenuItems::FontFarba(), MenuItems::FontLinka()})
        a->setEnabled(true);
    // Undo is available when there is an older snapshot to go back to, or typing since the newest
    // snapshot that Undo can throw away; this matches what _EditUndo_Action accepts.
    MenuItems::EditUndo()->setEnabled(ur_historia.size() > 1 || (m_editedSinceSnapshot && !ur_historia.isEmpty()));
}

void ExampleWindow::Event_Resized()
{
    const QSize s = formSize();
    // The size becomes the default for the next window, as read in Event_Open.
    App::instance().xs_defwinwidth = s.width();
    App::instance().xs_defwinheight = s.height();
}

void ExampleWindow::Event_Moved()
{
    App::instance().xs_defwinleft = x();
    App::instance().xs_defwintop = y();
}

void ExampleWindow::moveEvent(QMoveEvent *e)
{
    QMainWindow::moveEvent(e);
    // Moves made while the window is built or still hidden are not stored. The move in Event_Open
    // runs before the window is shown, so it leaves the stored place as it was.
    if (m_layoutReady && isVisible())
        Event_Moved();
}

bool ExampleWindow::Event_CancelClose(bool appQuitting)
{
    // Returns true when the window must stay open. With unsaved changes the user is asked: Save
    // keeps the window open only when saving fails, Cancel keeps it open, and Don't Save lets it
    // close.
    bool keepOpen = false;
    if (p_zmenene) {
        const Dialogs::Answer a =
            Dialogs::guardQuestion(this, ModulF::dial_ulozitzmenytxt(), ModulF::dial_explanation(),
                                   ModulF::dial_savebutt(), QApplication::translate("QPlatformTheme", "Cancel"),
                                   ModulF::dial_dontsavebutt());
        if (a == Dialogs::Default)
            keepOpen = !oknoulozclanok(false);
        else if (a == Dialogs::Cancel)
            keepOpen = true;
    }
    if (!keepOpen && !appQuitting) {
        int open = 0;
        // Counts visible windows other than menus, tooltips and popups. A count of 1 or less means
        // this window is the last one, so the hook runs, but only when the application is not
        // quitting.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isWindow() && w->isVisible() && !qobject_cast<QMenu *>(w) && w->windowType() != Qt::ToolTip
                && w->windowType() != Qt::Popup)
                ++open;
        if (open <= 1 && App::exists() && !App::instance().xs_clankyroot.isNull() && lastWindowHook())
            lastWindowHook()();
    }
    // the quick-preview page goes in every case; the next quick preview writes it again
    QFile::remove(quickPreviewPage());
    return keepOpen;
}

std::function<void()> &ExampleWindow::lastWindowHook()
{
    // One hook shared by every editor window; it is empty until set, which is why callers test it
    // before calling.
    static std::function<void()> hook;
    return hook;
}

void ExampleWindow::closeEvent(QCloseEvent *e)
{
    // A close that was already agreed is accepted without asking again.
    if (m_closing) {
        e->accept();
        return;
    }
    if (Event_CancelClose(App::exists() && App::instance().quitRequested())) {
        e->ignore();
        return;
    }
    // Once the close is agreed, the preview, the typing timer and the highlighting stop, so none
    // of them acts on a window that is going away.
    m_closing = true;
    HTMLViewer1_Close();
    Timer1->stop();
    EditField2->stopHighlighting();
    e->accept();
}

void ExampleWindow::HTMLViewer1_Error(int errorNumber, const QString &errorMessage)
{
    // Shown as "Error N: message".
    Dialogs::message(this,
                     QStringLiteral("Error ") + QString::number(errorNumber) + QStringLiteral(": ") + errorMessage);
}

void ExampleWindow::HTMLViewer1_Close()
{
    if (m_previewView)
        m_previewView->stop();
}

HtmlViewer *ExampleWindow::previewView()
{
    // The viewer is created on first use, inside the HTMLViewer1 placeholder with a layout of zero
    // margins that it fills; later calls return the same viewer.
    if (m_previewView)
        return m_previewView;
    m_previewView = new HtmlViewer(HTMLViewer1);
    m_previewView->setObjectName(QStringLiteral("previewView"));
    auto *fill = new QVBoxLayout(HTMLViewer1);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_previewView);
    // a page that could not be loaded, or crashed, is told; a load that a newer
    // preview cut off is no error and the viewer does not report it
    connect(m_previewView, &HtmlViewer::loadFailed, this,
            [this](int code, const QString &text) { HTMLViewer1_Error(code, text); });
    connect(m_previewView, &HtmlViewer::renderProcessEnded, this,
            [this](int code) { HTMLViewer1_Error(code, QStringLiteral("render process ended")); });
    m_previewView->bindEditMenu();
    m_previewView->show();
    return m_previewView;
}

// -------------------------------------------------------------- splitter

bool ExampleWindow::inSplitterBand(int x, int y) const
{
    // The band lies in Rectangle3's columns, strictly below its bottom and above the row just over
    // Rectangle10. For example, Rectangle3 at y 10 with height 300 and Rectangle10 at y 320 give a
    // band of y 311 to 318.
    const QRect r3 = Rectangle3->geometry();
    return x >= r3.x() && x < r3.x() + r3.width() && y > r3.y() + r3.height() && y < Rectangle10->y() - 1;
}

bool ExampleWindow::Event_MouseDown(int x, int y)
{
    // A new press always clears the stop that an earlier drag may have set.
    spltt_stopper = false;
    if (!inSplitterBand(x, y))
        return false;
    // Records where the press lies relative to each moving piece, so the pieces keep their offsets
    // from the pointer while dragging; the viewer's bottom, spltt_spodok_hv, stays fixed.
    spltt_pamataj = Rectangle3->y() + Rectangle3->height();
    spltt_pridavok_ef = y - spltt_pamataj;
    spltt_pridavok_hv = y - Rectangle10->y();
    spltt_spodok_hv = Rectangle10->y() + Rectangle10->height() + HTMLViewer1->height();
    spltt_separator = y - Separator1->y();
    return true;
}

void ExampleWindow::Event_MouseDrag(int, int y)
{
    // Moves the pieces while the body is over 89 tall and Rectangle10 plus the viewer are over 69.
    // For example, a press at y 315 with Rectangle3's bottom at 310 gives an offset of 5, so
    // dragging to 400 makes Rectangle3 end at 395. The viewer's height is whatever is left above
    // its fixed bottom.
    if (Rectangle3->height() > 89 && Rectangle10->height() + HTMLViewer1->height() > 69 && !spltt_stopper) {
        QRect r3 = Rectangle3->geometry();
        r3.setHeight((y - spltt_pridavok_ef) - r3.y());
        setControlGeometry(Rectangle3, r3);
        QRect r10 = Rectangle10->geometry();
        r10.moveTop(y - spltt_pridavok_hv);
        setControlGeometry(Rectangle10, r10);
        QRect hv = HTMLViewer1->geometry();
        hv.moveTop(r10.y() + r10.height());
        hv.setHeight((spltt_spodok_hv - (y - spltt_pridavok_hv)) - r10.height());
        setControlGeometry(HTMLViewer1, hv);
        QRect sep = Separator1->geometry();
        sep.moveTop(y - spltt_separator);
        setControlGeometry(Separator1, sep);
    } else {
        // Past a limit, the sizes are pushed back to at least 90 and 70, and the stop holds the
        // rest of this drag still until the next press.
        if (Rectangle3->height() < 90) {
            QRect r3 = Rectangle3->geometry();
            r3.setHeight(90);
            setControlGeometry(Rectangle3, r3);
        }
        if (Rectangle10->height() + HTMLViewer1->height() < 70) {
            QRect hv = HTMLViewer1->geometry();
            hv.setHeight(70 - Rectangle10->height());
            setControlGeometry(HTMLViewer1, hv);
        }
        spltt_stopper = true;
    }
    App &app = App::instance();
    // Every step of the drag writes the splitter into the application's settings, where Event_Open
    // reads it.
    app.xs_defspliter1 = Rectangle3->height();
    app.xs_defspliter2 = Rectangle10->y();
    app.xs_defspliter3 = Rectangle10->height() + HTMLViewer1->height();
    app.xs_defspliter4 = Separator1->y();
}

void ExampleWindow::Event_MouseMove(int x, int y)
{
    // The resize cursor shows only over the band that a press would drag.
    centralWidget()->setCursor(inSplitterBand(x, y) ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void ExampleWindow::Event_MouseEnter()
{
    centralWidget()->setCursor(Qt::ArrowCursor);
}

void ExampleWindow::Event_MouseExit()
{
    centralWidget()->setCursor(Qt::ArrowCursor);
}

// ------------------------------------------------------------------ drops

static QStringList droppedPictures(const QMimeData *md)
{
    // Empty for null data or data without URLs; otherwise the local files that isPictureFile
    // accepts, as absolute paths.
    QStringList out;
    if (!md || !md->hasUrls())
        return out;
    for (const QUrl &u : md->urls())
        if (u.isLocalFile() && ExampleWindow::isPictureFile(u.toLocalFile()))
            out.append(QFileInfo(u.toLocalFile()).absoluteFilePath());
    return out;
}

int ExampleWindow::Event_DropObject(const QStringList &files)
{
    // Returns the number of pictures added. Rows already in the list are skipped, and files that
    // cannot be used are gathered with their reasons into one message.
    int added = 0;
    QStringList refused; // files that cannot be read, with their reasons
    try {
        for (const QString &f : files) {
            // rows dragged from this window's own list are no new pictures
            bool known = false;
            // Compared with the path each row keeps under Qt::UserRole, exactly as stored.
            for (int i = 0; i < ListBox1->topLevelItemCount(); ++i)
                if (ListBox1->topLevelItem(i)->data(0, Qt::UserRole).toString() == f)
                    known = true;
            if (known)
                continue;
            QString reason;
            if (!ModulF::pictureUsable(f, &reason)) {
                refused << reason;
                continue;
            }
            addPictureRow(QFileInfo(f).absoluteFilePath(), true);
            ++added;
        }
        // The pictures are refreshed even when nothing was added; the article is marked modified
        // only when something was.
        ukazobrazky();
        if (added > 0)
            zmenene();
        if (!refused.isEmpty())
            Dialogs::message(this, refused.join(QLatin1Char('\n')));
    } catch (...) {
        // Any exception in the drop is caught and shown as a beep and a message naming the
        // handler.
        Dialogs::beep();
        Dialogs::message(this, QStringLiteral("examplewindow.dropobject"));
    }
    return added;
}

bool ExampleWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    // Drives the splitter: a left press in the band starts a drag, moves with the left button held
    // drag, and other moves only set the cursor. Returning false lets the central widget still see
    // every event.
    if (watched == centralWidget()) {
        auto *me = static_cast<QMouseEvent *>(event);
        switch (t) {
        case QEvent::MouseButtonPress:
            if (me->button() == Qt::LeftButton)
                m_dragging = Event_MouseDown(me->position().toPoint().x(), me->position().toPoint().y());
            break;
        case QEvent::MouseMove:
            if (m_dragging && (me->buttons() & Qt::LeftButton))
                Event_MouseDrag(me->position().toPoint().x(), me->position().toPoint().y());
            else
                Event_MouseMove(me->position().toPoint().x(), me->position().toPoint().y());
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        case QEvent::Enter:
            Event_MouseEnter();
            break;
        case QEvent::Leave:
            Event_MouseExit();
            break;
        default:
            break;
        }
        return false;
    }
    if (watched == EditField2) {
        if (t == QEvent::ShortcutOverride) {
            // the field keeps no undo of its own: the menu's Undo takes the key
            auto *ke = static_cast<QKeyEvent *>(event);
            if (ke->matches(QKeySequence::Undo) || ke->matches(QKeySequence::Redo)) {
                ke->ignore();
                return true;
            }
        } else if (t == QEvent::KeyPress) {
            // Each key press restarts Timer1, so a snapshot is taken only after typing pauses.
            EditField2_KeyDown();
        }
        return false;
    }
    if (watched == EditField2->viewport()) {
        if (t == QEvent::MouseMove) {
            auto *me = static_cast<QMouseEvent *>(event);
            EditField2_MouseMove(me->position().toPoint().x(), me->position().toPoint().y());
        } else if (t == QEvent::DragEnter || t == QEvent::DragMove || t == QEvent::Drop) {
            // files are never text for the field; a row of the pictures list brings its tag
            auto *de = static_cast<QDropEvent *>(event);
            // Drops that carry a picture row's format pass to the field; other URL drops are held
            // back.
            if (de->mimeData()->hasUrls()
                && !de->mimeData()->hasFormat(QStringLiteral("application/x-vorna-picture-row"))) {
                event->ignore();
                return true;
            }
        }
        return false;
    }
    if (watched == lstArchive->viewport())
        return attachmentsDropFilter(event);
    if (watched == ImageWell1) {
        if (t == QEvent::DragEnter || t == QEvent::DragMove) {
            auto *de = static_cast<QDropEvent *>(event);
            // The well accepts a drag or drop only when it carries at least one picture file.
            if (!droppedPictures(de->mimeData()).isEmpty()) {
                de->acceptProposedAction();
                return true;
            }
        } else if (t == QEvent::Drop) {
            auto *de = static_cast<QDropEvent *>(event);
            const QStringList files = droppedPictures(de->mimeData());
            if (!files.isEmpty()) {
                de->acceptProposedAction();
                ImageWell1_DropObject(files);
                return true;
            }
        }
        return false;
    }
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (edit) {
        if (t == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            // Return in any filtered line edit except the keywords runs settingsField_KeyDown, the
            // date fields included.
            if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && edit != ef_keywords)
                settingsField_KeyDown();
        } else if (t == QEvent::FocusOut) {
            // every loss of focus stores, also to another window or a popup
            if (edit == ef_keywords)
                ef_keywords_LostFocus();
            else if (edit == set_nazov || edit == set_rubrika || edit == set_podrubrika)
                settingsField_LostFocus();
            else if (edit != set_t_rok)
                datumField_LostFocus(edit);
        }
    }
    // Events of the line edits are not consumed and still reach the fields.
    return QMainWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------ language switch

bool ExampleWindow::languageShown() const
{
    // True when the language index is valid in all five per-language lists.
    const int i = avar_artlang;
    return i >= 0 && i < avar_titulka.size() && i < avar_rubrika.size() && i < avar_maintext.size()
           && i < avar_utext.size() && i < avar_keywords.size();
}

void ExampleWindow::learnColumn(const QString &pair)
{
    // Nothing is learnt while the list of known columns is empty.
    QStringList &known = App::instance().rubriky;
    if (known.isEmpty())
        return;
    // A column already known in any letter case is not added again.
    for (const QString &k : std::as_const(known))
        if (k.compare(pair, Qt::CaseInsensitive) == 0)
            return;
    const QString trimmed = pair.trimmed();
    // Blank pairs and "--", which is what an empty column and subcolumn store as, are not learnt.
    if (trimmed.isEmpty() || trimmed == QLatin1String("--"))
        return;
    known.append(pair);
}

QString ExampleWindow::rowDate() const
{
    // Builds "year-month-day hour:min:sec" from the six fields exactly as they are typed.
    return set_t_rok->text() + u'-' + set_t_mesiac->text() + u'-' + set_t_den->text() + u' ' + set_t_hod->text() + u':'
           + set_t_min->text() + u':' + set_t_sec->text();
}

void ExampleWindow::showDate(const QString &stored)
{
    // the whole value is read before any field changes
    const QStringList parts = stored.split(u' ');
    const QStringList d = parts.value(0).split(u'-');
    const QStringList t = parts.value(1).split(u':');
    // The year shows as a plain number without padding; every other part is padded to two digits,
    // and parts missing after the split read as empty text.
    const QString den = twoDigits(d.value(2)), mesiac = twoDigits(d.value(1)),
                  rok = QString::number(ModulF::leadingInt64(d.value(0))), hod = twoDigits(t.value(0)),
                  min = twoDigits(t.value(1)), sec = twoDigits(t.value(2));
    set_t_den->setText(den);
    set_t_mesiac->setText(mesiac);
    set_t_rok->setText(rok);
    set_t_hod->setText(hod);
    set_t_min->setText(min);
    set_t_sec->setText(sec);
}

void ExampleWindow::st_tc_jazyk_clanku_popup_Change()
{
    // Loading the language's texts into the form is a change of the article.
    const auto switchLanguage = [this]() -> bool {
        // The guard covers both storing and loading, so the change handlers of the fields being
        // filled stay quiet.
        LoadGuard guard(m_loading);
        // store the form into the language shown so far
        if (avar_artlang != -2) {
            if (!languageShown()) {
                Dialogs::beep();
            } else {
                const int i = avar_artlang;
                daj_keywords();
                avar_titulka[i] = set_nazov->text();
                // The column and subcolumn are kept as one value joined by "--", such as
                // "News--Local".
                avar_rubrika[i] = set_rubrika->text() + QStringLiteral("--") + set_podrubrika->text();
                learnColumn(avar_rubrika[i]);
                // The date row goes into whichever of the two dates it currently shows.
                if (datumDeaktivacieshow)
                    avar_deaktivacia = rowDate();
                else
                    avar_aktivacia = rowDate();
                // In text mode the styled text is first turned into HTML, so clanok_kod holds the
                // current body.
                if (textMode())
                    EditField2->styled2html(false);
                avar_maintext[i] = EditField2->clanok_kod;
            }
        }
        // load the selected language
        const int n = st_tc_jazyk_clanku_popup->currentIndex();
        // A selection outside the lists returns false: the form is stored but nothing is loaded,
        // and the article is not marked modified.
        if (n < 0 || n >= avar_titulka.size() || n >= avar_rubrika.size() || n >= avar_maintext.size()
            || n >= avar_utext.size() || n >= avar_keywords.size())
            return false;
        set_nazov->setText(avar_titulka.at(n));
        showTitle(set_nazov->text());
        // "News--Local" splits into "News" and "Local"; a value without "--" gives an empty
        // subcolumn.
        const QStringList pair = avar_rubrika.at(n).split(QStringLiteral("--"));
        set_rubrika->setText(pair.value(0));
        set_podrubrika->setText(pair.value(1));
        showDate(datumDeaktivacieshow ? avar_deaktivacia : avar_aktivacia);
        ef_keywords->setText(avar_keywords.at(n));
        // Timer1 stops so that no snapshot of the previous language's body lands in the fresh
        // history. That history then starts with the loaded body as its only entry.
        Timer1->stop();
        loadBody(avar_maintext.at(n));
        ur_historia.clear();
        pushSnapshot(EditField2->clanok_kod);
        avar_artlang = n;
        ModulF::read_rpreview(st_tc_jazyk_clanku_popup->currentText());
        if (!startujem)
            rychlynahlad();
        return true;
    };
    if (switchLanguage())
        zmenene();
}

void ExampleWindow::loadBody(const QString &html)
{
    // Text mode builds styled text from the HTML. Code mode sets the HTML as plain text and reads
    // it back, so clanok_kod matches Text() and later colour-only changes are not taken as edits.
    EditField2->clanok_kod = html;
    if (textMode()) {
        EditField2->html2styled();
    } else {
        EditField2->setText(html);
        EditField2->clanok_kod = EditField2->Text();
        // A colouring pass starts only when the field has a syntax definition.
        if (EditField2->Syntax())
            EditField2->startThreadedHighlight();
    }
    m_editedSinceSnapshot = false;
}

// ------------------------------------------------------------------ modes

bool ExampleWindow::textMode() const
{
    return RadioButtonKodText[0]->isChecked();
}

bool ExampleWindow::codeMode() const
{
    return RadioButtonKodText[1]->isChecked();
}

void ExampleWindow::RadioButtonKodText_Action(int index)
{
    // After the first load, a switch converts the field: into text, highlighting stops and the
    // HTML becomes styled text; into code, the styled text becomes HTML.
    if (poprvomnahrati) {
        if (index == 0) {
            EditField2->stopHighlighting();
            EditField2->html2styled();
        } else {
            EditField2->styled2html(true);
        }
        // the field's text was replaced in the new mode
        zmenene();
    } else if (RadioButtonKodText[1]->isChecked()) {
        // Before the first load, choosing code only gives the field its syntax definition.
        EditField2->mojasyntaxdefinicia = ModulF::myxmldef;
        EditField2->setSyntax(EditField2->mojasyntaxdefinicia);
    }
    if (!startujem)
        rychlynahlad();
}

void ExampleWindow::EditField2_TextChange()
{
    // Fields filled under a LoadGuard are no edit.
    if (loading())
        return;
    if (codeMode()) {
        const QString t = EditField2->Text();
        // colours and other format-only changes are no edit
        if (t == EditField2->clanok_kod)
            return;
        // The new text is remembered for the next comparison. The field's key listener restarts,
        // so colouring waits until typing pauses.
        EditField2->clanok_kod = t;
        if (EditField2->keyListener())
            EditField2->resetKeyListener();
    } else if (!textMode()) {
        return;
    }
    // Marks typing since the newest snapshot, which Undo discards first.
    m_editedSinceSnapshot = true;
    zmenene();
}

// ---------------------------------------------------- text field events, undo

void ExampleWindow::EditField2_SelChange()
{
    const bool sel = EditField2->textCursor().hasSelection();
    const bool text = textMode();
    // Bold, italic, colour and link need a selection. The paragraph button also works without one
    // in text mode.
    for (BevelButton *b : {BevelButton1, BevelButton2, BevelButton3, BevelButton4})
        b->setEnabled(sel);
    BevelButton12->setEnabled(sel || text);
}

QString ExampleWindow::picLabelAt(const QString &t, int p)
{
    // Takes the 15 characters around p starting at p - 8, padding with spaces on the left near the
    // start of the text so p keeps its place in the window. For example, "ab<PIC12>cd" with p 5
    // gives "   ab<PIC12>c", where "<PIC" is found at index 5 (i = 6), its two following
    // characters are "12", and the result is "PIC12".
    int start = p - 8; // 0-based start of the 15 characters around the pointer
    QString w;
    if (start < 0) {
        w = QString(-start, u' ') + t.mid(0, 15 + start);
    } else {
        w = t.mid(start, 15);
    }
    const int i = int(w.indexOf(QLatin1String("<PIC"))) + 1;
    if (i < 1)
        return QString();
    const QString d = w.mid(i + 3, 2);
    const qint64 n = ModulF::leadingInt64(d);
    // Only a tag that starts within the window's first eight characters, which lie before the
    // pointer, gives a label.
    if (i <= 8 && i > d.size() - 1)
        return QStringLiteral("PIC") + QString::number(n);
    return QString();
}

void ExampleWindow::EditField2_MouseMove(int x, int y)
{
    const int p = EditField2->cursorForPosition(QPoint(x, y)).position();
    xystf->setText(picLabelAt(EditField2->Text(), p));
}

bool ExampleWindow::EditField2_KeyDown()
{
    // Restarting rather than only starting pushes the snapshot back to the last key press; the
    // return value is always false.
    Timer1->stop();
    Timer1->start();
    return false;
}

void ExampleWindow::pushSnapshot(const QString &html)
{
    // Appends the snapshot, then drops the oldest ones while there are more than undoMaxEntries or
    // more than undoMaxBytes bytes, counted at two bytes per character (a 1000-character snapshot
    // counts 2000). The newest snapshot is always kept.
    ur_historia.append(html);
    qint64 bytes = 0;
    for (const QString &s : std::as_const(ur_historia))
        bytes += s.size() * qint64(sizeof(QChar));
    while (ur_historia.size() > 1 && (ur_historia.size() > undoMaxEntries || bytes > undoMaxBytes)) {
        bytes -= ur_historia.first().size() * qint64(sizeof(QChar));
        ur_historia.removeFirst();
    }
}

void ExampleWindow::Timer1_Action()
{
    Timer1->stop();
    // Text mode stores the HTML made from the styled text; code mode stores the field's text as it
    // is.
    if (textMode()) {
        EditField2->styled2html(false);
        pushSnapshot(EditField2->clanok_kod);
    } else {
        pushSnapshot(EditField2->Text());
    }
    m_editedSinceSnapshot = false;
}

// Replaces the field's text by t in one edit: only the part that differs changes.
void ExampleWindow::replaceFieldText(const QString &t)
{
    const QString old = EditField2->Text();
    // Finds the common prefix, then the common suffix, limited so it never overlaps the prefix.
    // For example, old "abcXdef" and new "abcYYdef" give a prefix of 3 and a suffix of 3, so only
    // "X" is replaced by "YY".
    int pre = 0;
    const int maxPre = int(std::min(old.size(), t.size()));
    while (pre < maxPre && old.at(pre) == t.at(pre))
        ++pre;
    int suf = 0;
    while (suf < maxPre - pre && old.at(old.size() - 1 - suf) == t.at(t.size() - 1 - suf))
        ++suf;
    // Replacing text can scroll the field, so the scroll position is taken before the edit and set
    // back after it.
    const int scroll = EditField2->verticalScrollBar()->value();
    QTextCursor c(EditField2->document());
    c.beginEditBlock();
    c.setPosition(pre);
    c.setPosition(int(old.size()) - suf, QTextCursor::KeepAnchor);
    QString mid = t.mid(pre, t.size() - suf - pre);
    // Text() uses CR line ends, while inserted text needs '\n' to make new lines.
    mid.replace(u'\r', u'\n');
    c.insertText(mid);
    c.endEditBlock();
    EditField2->verticalScrollBar()->setValue(scroll);
}

bool ExampleWindow::_EditUndo_Action()
{
    if (ur_historia.isEmpty())
        return false;
    QString target;
    // With typing since the newest snapshot, Undo returns to that snapshot and keeps it. Otherwise
    // it drops the newest snapshot and returns to the one before, which needs at least two.
    if (m_editedSinceSnapshot) {
        // the typing since the newest snapshot goes first
        target = ur_historia.last();
    } else {
        if (ur_historia.size() < 2)
            return false;
        ur_historia.removeLast();
        target = ur_historia.last();
    }
    // Timer1 stops so the typing that Undo discards is not saved as a snapshot afterwards.
    Timer1->stop();
    if (textMode()) {
        EditField2->clanok_kod = target;
        EditField2->html2styled();
    } else {
        // Code mode replaces only the part that differs and reads the result back into clanok_kod.
        replaceFieldText(target);
        EditField2->clanok_kod = EditField2->Text();
    }
    m_editedSinceSnapshot = false;
    rychlynahlad();
    return false;
}

// --------------------------------------------------------------- toolbar

QString ExampleWindow::colourText(const QColor &c)
{
    // Gives "#RRGGBB" in upper-case hex: QColor(255, 128, 0) becomes "#FF8000".
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

void ExampleWindow::vlozTagy(const QString &open, const QString &close)
{
    // The closing tag goes in at the selection's end first, so the start position stays valid.
    // Putting "<em>" at 4 first would move an end of 9 to 13.
    QTextCursor sel = EditField2->textCursor();
    const int s = sel.selectionStart(), e = sel.selectionEnd();
    const int scroll = EditField2->verticalScrollBar()->value();
    QTextCursor c(EditField2->document());
    c.beginEditBlock();
    c.setPosition(e);
    c.insertText(close);
    c.setPosition(s);
    c.insertText(open);
    c.endEditBlock();
    EditField2->verticalScrollBar()->setValue(scroll);
}

void ExampleWindow::BevelButton1_Action()
{
    // Text mode formats the selection and refreshes the preview; code mode wraps the selection in
    // tags.
    if (textMode()) {
        EditField2->urobBold();
        rychlynahlad();
    } else if (codeMode()) {
        vlozTagy(QStringLiteral("<strong>"), QStringLiteral("</strong>"));
    }
}

void ExampleWindow::BevelButton2_Action()
{
    if (textMode()) {
        EditField2->urobItalic();
        rychlynahlad();
    } else if (codeMode()) {
        vlozTagy(QStringLiteral("<em>"), QStringLiteral("</em>"));
    }
}

void ExampleWindow::BevelButton3_Action()
{
    if (textMode()) {
        EditField2->urobFarbu();
        rychlynahlad();
    } else if (codeMode()) {
        // The dialog starts at black; cancelling it inserts nothing.
        const std::optional<QColor> c = Dialogs::chooseColour(this, QColor(0, 0, 0), QStringLiteral("Color"));
        if (!c)
            return;
        vlozTagy(QStringLiteral("<font color=\"") + colourText(*c) + QStringLiteral("\">"), QStringLiteral("</font>"));
    }
}

void ExampleWindow::BevelButton4_Action()
{
    urobLinku();
}

void ExampleWindow::BevelButton12_Open()
{
    BevelButton12->DeleteAllRows();
    // The first rows are the '*'-separated alignment names (default, left, centre, right). Each
    // custom paragraph format follows, prefixed with '*', so its row index is 4 or more.
    const QStringList rows = popup_zarovnania().split(u'*');
    if (rows.isEmpty())
        return;
    for (const QString &r : rows)
        BevelButton12->AddRow(r);
    for (const QString &name : std::as_const(App::instance().vornapformaty))
        BevelButton12->AddRow(QStringLiteral("*") + name);
}

void ExampleWindow::BevelButton12_Action()
{
    // A negative value means no row was chosen.
    const int v = BevelButton12->MenuValue;
    if (v < 0)
        return;
    static const char *const classes[] = {"", "p_align_left", "p_align_center", "p_align_right"};
    if (textMode()) {
        // Rows 0 to 3 set an alignment. A custom row applies its format by name, with its '*'
        // removed.
        if (v <= 3) {
            const QPixmap *icons[] = {&Pictures::p_align_default(), &Pictures::p_align_left(),
                                      &Pictures::p_align_center(), &Pictures::p_align_right()};
            BevelButton12->setIcon(*icons[v]);
            EditField2->urobParagraph(v, QString());
        } else {
            BevelButton12->setIcon(Pictures::p_align_custom());
            EditField2->urobParagraph(0, BevelButton12->List(v).remove(u'*'));
        }
    } else if (codeMode()) {
        QString open;
        // Rows 1 to 3 use their p_align class. A custom row "*intro" becomes class
        // "vornapformat_intro".
        if (v == 0)
            open = QStringLiteral("<p>");
        else if (v <= 3)
            open = QStringLiteral("<p class=\"%1\">").arg(QLatin1String(classes[v]));
        else
            open = QStringLiteral("<p class=\"") + BevelButton12->List(v).replace(u'*', QLatin1String("vornapformat_"))
                   + QStringLiteral("\">");
        vlozTagy(open, QStringLiteral("</p>"));
    }
}

void ExampleWindow::BevelButton10_Action()
{
    // Opens the lead editor with a link back to this window and fills it with the shown language's
    // lead when the index is valid.
    utextwin *d = utextwin::showWindow();
    d->matka = this;
    if (avar_artlang >= 0 && avar_artlang < avar_utext.size())
        d->EditField1->setPlainText(avar_utext.at(avar_artlang));
}

void ExampleWindow::urobLinku()
{
    // The relative link address is cleared before the link dialog opens, and the dialog gets a
    // link back to this window.
    EditField2->relativelinkadresa.clear();
    linkvars *d = linkvars::showWindow();
    d->okno = this;
}

// ------------------------------------------------------------ settings block

// Return and the loss of focus store the title, column and subcolumn
// fields; the article is modified only when they now hold something else
// (the focus leaves the title of a just opened article at the first click).
void ExampleWindow::settingsField_KeyDown()
{
    // Stores with an argument of true when a field changed. With nothing changed, Return only
    // refreshes the preview, and not while the form is loading.
    if (settingsFieldsChanged())
        ulozartinfo(true);
    else if (!loading())
        rychlynahlad();
}

void ExampleWindow::settingsField_LostFocus()
{
    if (settingsFieldsChanged())
        ulozartinfo();
}

void ExampleWindow::ef_keywords_LostFocus()
{
    daj_keywords();
}

void ExampleWindow::datumField_TextChange()
{
    // Each change of a date field stores the row and marks the article modified, except while
    // fields are filled under a LoadGuard.
    if (loading())
        return;
    ulozartinfo(false);
    zmenene();
}

void ExampleWindow::datumField_LostFocus(QLineEdit *field)
{
    // Pads the field when it loses focus: "7" becomes "07". The text is set only when it differs,
    // because setText runs the change handler, which stores and marks the article modified.
    const QString f = twoDigits(field->text());
    if (f != field->text())
        field->setText(f);
}

void ExampleWindow::PopupArrow1_MouseDown()
{
    ContextualMenu1->clear();
    const QStringList &known = App::instance().rubriky;
    if (known.isEmpty())
        return;
    // Shows the first "--" as " -> ", so "News--Local" reads "News -> Local". '&' is doubled so it
    // does not act as a mnemonic, while the action's data keeps the text without doubling.
    for (const QString &entry : known) {
        QString text = entry;
        const int at = int(text.indexOf(QLatin1String("--")));
        if (at >= 0)
            text.replace(at, 2, QStringLiteral(" -> "));
        QAction *a = ContextualMenu1->addAction(QString(text).replace(u'&', QLatin1String("&&")));
        a->setData(text);
    }
    ContextualMenu1->popup(QCursor::pos());
}

void ExampleWindow::ContextualMenu1_Action(const QString &item)
{
    // The column is the text before the first "->", and the subcolumn the text up to a second
    // "->"; both are trimmed. Text without "->" is all column, with an empty subcolumn.
    const int at = int(item.indexOf(QLatin1String("->")));
    QString column = at < 0 ? item : item.left(at);
    QString sub;
    if (at >= 0) {
        sub = item.mid(at + 2);
        const int next = int(sub.indexOf(QLatin1String("->")));
        if (next >= 0)
            sub = sub.left(next);
    }
    set_rubrika->setText(column.trimmed());
    set_podrubrika->setText(sub.trimmed());
    // the column already shown changes nothing
    if (settingsFieldsChanged())
        ulozartinfo(true);
}

void ExampleWindow::st_nc_datum_aktivacie_MouseDown()
{
    // Does nothing when the row already shows the activation date. Otherwise the row goes into the
    // deactivation date, and the activation date is shown quietly under a guard.
    if (!datumDeaktivacieshow)
        return;
    const QString left = rowDate();
    avar_deaktivacia = left;
    datumDeaktivacieshow = false;
    {
        LoadGuard guard(m_loading);
        showDate(avar_aktivacia);
    }
    // The row is read back into the activation date, so that date holds the row as the fields now
    // show it.
    if (languageShown())
        avar_aktivacia = rowDate();
    // a row whose fields changed is a change of the article
    if (rowDate() != left)
        zmenene();
    // Black marks the date the row now edits; the other label turns grey.
    QPalette black = st_nc_datum_aktivacie->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    st_nc_datum_aktivacie->setPalette(black);
    QPalette grey = st_nc_datum_deaktivacie->palette();
    grey.setColor(QPalette::WindowText, QColor(0x7F, 0x7F, 0x7F));
    st_nc_datum_deaktivacie->setPalette(grey);
}

void ExampleWindow::st_nc_datum_deaktivacie_MouseDown()
{
    // The mirror of the activation handler: the row goes into the activation date, and the
    // deactivation date is shown.
    if (datumDeaktivacieshow)
        return;
    const QString left = rowDate();
    avar_aktivacia = left;
    datumDeaktivacieshow = true;
    {
        LoadGuard guard(m_loading);
        showDate(avar_deaktivacia);
    }
    if (languageShown())
        avar_deaktivacia = rowDate();
    if (rowDate() != left)
        zmenene();
    QPalette black = st_nc_datum_deaktivacie->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    st_nc_datum_deaktivacie->setPalette(black);
    QPalette grey = st_nc_datum_aktivacie->palette();
    grey.setColor(QPalette::WindowText, QColor(0x7F, 0x7F, 0x7F));
    st_nc_datum_aktivacie->setPalette(grey);
}

void ExampleWindow::datum_ContextualMenuAction(const QString &itemName)
{
    // "dneska" is the name both date context menus give their current-date entry.
    if (itemName == QLatin1String("dneska"))
        aktualnydatum();
}

// ------------------------------------------------------------ menu commands

bool ExampleWindow::_FontBold_Action()
{
    // Menu commands run the same code as the toolbar buttons and always return false.
    BevelButton1_Action();
    return false;
}

bool ExampleWindow::_FontItalic_Action()
{
    BevelButton2_Action();
    return false;
}

bool ExampleWindow::_fontFarba_Action()
{
    BevelButton3_Action();
    return false;
}

bool ExampleWindow::_fontLinka_Action()
{
    urobLinku();
    return false;
}

bool ExampleWindow::_FormatujBezformatovania_Action()
{
    EditField2->urobBezFormatu();
    return false;
}

bool ExampleWindow::_SuborUlozClanok_Action()
{
    oknoulozclanok(false);
    return false;
}

bool ExampleWindow::_SuborUlozClanokako_Action()
{
    oknoulozclanok(true);
    return false;
}

bool ExampleWindow::_ViewRychlyNahlad_Action()
{
    rychlynahlad();
    return false;
}

bool ExampleWindow::_NahladVyslednyNahlad_Action()
{
    ulozpreview();
    return false;
}

// -------------------------------------------------------------- drag and drop

void ExampleWindow::dragEnterEvent(QDragEnterEvent *e)
{
    // The window accepts a drag only when it carries at least one picture file.
    if (!droppedPictures(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void ExampleWindow::dropEvent(QDropEvent *e)
{
    const QStringList files = droppedPictures(e->mimeData());
    if (files.isEmpty())
        return;
    e->acceptProposedAction();
    Event_DropObject(files);
}

// ------------------------------------------------------- article source

QString ExampleWindow::articleHtml() const
{
    // Text mode first turns the styled text into HTML, so the returned clanok_kod is current; code
    // mode returns the field's text.
    if (textMode()) {
        EditField2->styled2html(false);
        return EditField2->clanok_kod;
    }
    return EditField2->Text();
}

QStringList ExampleWindow::pictureSources() const
{
    QStringList out;
    // The picture paths stored in each row under Qt::UserRole, in list order.
    for (int i = 0; i < ListBox1->topLevelItemCount(); ++i)
        out.append(ListBox1->topLevelItem(i)->data(0, Qt::UserRole).toString());
    return out;
}

void ExampleWindow::setPictureSources(const QStringList &sources)
{
    // Only rows that have a matching source are set; extra rows or extra sources are left alone.
    for (int i = 0; i < ListBox1->topLevelItemCount() && i < sources.size(); ++i)
        setRowFile(i, sources.at(i));
}

void ExampleWindow::storageProgress(int done, int total)
{
    // The maximum is at least 1, because a bar with a range of 0 to 0 shows a busy indicator
    // rather than progress.
    prgProgress->setMaximum(total > 0 ? total : 1);
    prgProgress->setValue(done);
    // Drawn at once, without waiting for the event loop.
    prgProgress->repaint();
}
