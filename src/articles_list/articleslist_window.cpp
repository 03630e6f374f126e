/*
 * Builds and runs the article list window, which shows the local article folders in two
 * interchangeable views: a flat list backed by ArticleListModel and a column tree grouped by each
 * entry's first field. getclanky rescans the article root and fills both views. It also queues
 * thumbnail loads tagged with a generation number, so results from an older scan are dropped.
 * Button, menu and toolbar actions resolve the current selection through selectedArticle and hand
 * it to the stiahniclanok transfer pages. Window size, position and view mode are stored in App
 * and restored on open.
 */
#include "articleslist_window.h"
#include "apptexts.h"

#include "app.h"
#include "appfolder.h"
#include "articlelistmodel.h"
#include "dialogs.h"
#include "ExampleWindow.h"
#include "httpclient.h"
#include "menu.h"
#include "pictures.h"
#include "prefsw.h"
#include "remclankylistbox.h"
#include "screenmetrics.h"
#include "serverprotocol.h"
#include "stiahniclanok.h"
#include "texthelpers.h"
#include "texts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace ArticlesList;

namespace {

// Item data of the tree rows: what a row is, its name and the entries it carries.
enum TreeRole { RoleKind = Qt::UserRole + 1, RoleName, RoleEntries, RoleTag };
// Stored under RoleKind. Folder rows are written by setFolderRow; tree items without RoleKind are
// never treated as articles by isTreeArticleRow.
enum TreeKind { KindFolder = 1, KindArticle = 2 };

// Splits an entry's first field into column and subcolumn. In "News -- Local", the column is
// "News" and the subcolumn is "Local".
const QString kColumnJoin = QStringLiteral(" -- ");

// Writes a folder row's name and entries, and shows the entry count in its caption, so "News" with
// three entries reads "News (3)". The child indicator is forced on for a non-empty folder, because
// its children are created only when it expands.
void setFolderRow(QTreeWidgetItem *item, const QString &name, const QStringList &entries)
{
    item->setData(0, RoleKind, KindFolder);
    item->setData(0, RoleName, name);
    item->setData(0, RoleEntries, entries);
    item->setText(0, name + QStringLiteral(" (") + QString::number(entries.size()) + QLatin1Char(')'));
    item->setChildIndicatorPolicy(entries.isEmpty() ? QTreeWidgetItem::DontShowIndicator
                                                    : QTreeWidgetItem::ShowIndicator);
}

// A picture for a toolbar item: the icon drawn into 32 x 31, its light pixels
// made transparent by the grey mask (black opaque, white transparent).
QIcon toolbarIcon(const QPixmap &pic, const QPixmap &mask)
{
    // The icon is clipped or padded to a fixed 32 x 31 transparent canvas, matching the toolbar's
    // icon size.
    QImage icon(32, 31, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.drawPixmap(0, 0, pic);
    }
    // The mask is drawn over white, so any area it leaves uncovered counts as white and becomes
    // fully transparent.
    if (!mask.isNull()) {
        QImage m(32, 31, QImage::Format_ARGB32);
        m.fill(Qt::white);
        {
            QPainter p(&m);
            p.drawPixmap(0, 0, mask);
        }
        for (int y = 0; y < 31; ++y) {
            auto *line = reinterpret_cast<QRgb *>(icon.scanLine(y));
            const auto *mline = reinterpret_cast<const QRgb *>(m.constScanLine(y));
            for (int x = 0; x < 32; ++x) {
                // Alpha scales the icon's own alpha by the mask's darkness. Mask grey 0 keeps
                // alpha 200 as 200, grey 255 gives 0, and grey 128 with alpha 255 gives 127.
                const int alpha = (255 - qGray(mline[x])) * qAlpha(line[x]) / 255;
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alpha);
            }
        }
    }
    return QIcon(QPixmap::fromImage(icon));
}

bool isReturnKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// ---- texts ----

QString articleslist_window::bt_stiahni()
{
    return Texts::get("articleslist_window.bt_stiahni", "Download");
}
QString articleslist_window::bt_posli()
{
    return Texts::get("articleslist_window.bt_posli", "Send");
}
QString articleslist_window::bt_sparuj()
{
    return Texts::get("articleslist_window.bt_sparuj", "Pair");
}
QString articleslist_window::bt_zmaz()
{
    return Texts::get("articleslist_window.bt_zmaz", "Delete");
}
QString articleslist_window::zoznam_clankov()
{
    return Texts::get("articleslist_window.zoznam_clankov", "Zoznam článkov");
}
QString articleslist_window::obnovzoznam()
{
    return Texts::get("articleslist_window.obnovzoznam", "Refresh List");
}
QString articleslist_window::rubrikyaclanky(int field)
{
    const QStringList parts =
        Texts::get("articleslist_window.rubrikyaclanky", "Columns::::Articles").split(QStringLiteral("::::"));
    // Fields are numbered from 1. The default "Columns::::Articles" gives "Columns" for 1 and
    // "Articles" for 2, and an empty string for 0, 3 or any value beyond the split count.
    return field >= 1 && field <= parts.size() ? parts.at(field - 1) : QString();
}
QString articleslist_window::mas_x_clankov_offline()
{
    return Texts::get("articleslist_window.mas_x_clankov_offline", "You have 1XXX1 articles offline");
}
QString articleslist_window::mas_1_clanok_offline()
{
    return Texts::get("articleslist_window.mas_1_clanok_offline", "You have 1 article offline");
}
QString articleslist_window::x_clankov_online()
{
    return Texts::get("articleslist_window.x_clankov_online", "--- articles online");
}
QString articleslist_window::x_clanok_online()
{
    return Texts::get("articleslist_window.x_clanok_online", "--- article online");
}

// ---- construction ----

articleslist_window *articleslist_window::existing()
{
    // Returns the open window without creating one; instance() alone is not guarded by isOpen().
    return isOpen() ? instance() : nullptr;
}

articleslist_window::articleslist_window()
{
    setObjectName(QStringLiteral("articleslist_window"));
    // With WA_DeleteOnClose, closing destroys the window, so the host provider below asks
    // instance() afresh on every call instead of capturing this.
    setAttribute(Qt::WA_DeleteOnClose);
    // The transfer window reaches the list (created anew when closed) through this.
    stiahniclanok::setHostProvider([]() -> TransferHost * { return articleslist_window::instance(); });
    setWindowTitle(QStringLiteral("Zoznam clankov"));
    setMinimumSize(360, 64);
    setMaximumSize(32000, 32000);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setMenuBar(Menu::instance().createMenuBar(this));
    langsocket = new HttpClient(this);
    connect(langsocket, &HttpClient::finished, this, &articleslist_window::langsocket_Finished);
    m_thumbs = new ThumbnailLoader(this);
    // Each getclanky scan increments m_generation. A thumbnail or completion signal carrying an
    // older generation belongs to rows that were since replaced, so it is ignored.
    connect(m_thumbs, &ThumbnailLoader::ready, this, [this](int generation, int row, const QImage &image) {
        if (generation == m_generation)
            m_model->setThumbnail(row, image);
    });
    connect(m_thumbs, &ThumbnailLoader::allDone, this, [this](int generation) {
        if (generation == m_generation)
            emit thumbnailsReady();
    });
    // The controls must exist before Event_Open, which fills the model, the tree and the labels.
    buildControls();
    buildToolbar();
    bindMenuHandlers();
    Event_Open();
}

articleslist_window::~articleslist_window() = default;

void articleslist_window::buildControls()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    Placard1 = new QFrame(central);
    Placard1->setObjectName(QStringLiteral("Placard1"));
    Placard1->setFrameShape(QFrame::StyledPanel);
    Placard1->setFrameShadow(QFrame::Raised);
    auto *buttons = new QHBoxLayout(Placard1);
    buttons->setContentsMargins(3, 3, 3, 3);
    auto makeButton = [this](const char *name, const QString &caption, const QPixmap &icon) {
        auto *b = new QPushButton(caption, Placard1);
        b->setObjectName(QLatin1String(name));
        b->setIcon(QIcon(icon));
        // Every button starts disabled. clankylist_Change and artlistrubriky_Change enable them
        // once getclanky has refreshed the selection state.
        b->setEnabled(false);
        b->setMinimumWidth(70);
        return b;
    };
    abb_stiahni = makeButton("abb_stiahni", bt_stiahni(), Pictures::sipkadown());
    abb_posli = makeButton("abb_posli", bt_posli(), Pictures::sipkaup());
    abb_sparuj = makeButton("abb_sparuj", bt_sparuj(), Pictures::sipkasparuj());
    abb_zmaz = makeButton("abb_zmaz", bt_zmaz(), Pictures::sipkadelete());
    buttons->addWidget(abb_stiahni);
    buttons->addWidget(abb_posli);
    buttons->addWidget(abb_sparuj);
    buttons->addStretch(1);
    buttons->addWidget(abb_zmaz);
    layout->addWidget(Placard1);
    connect(abb_stiahni, &QPushButton::clicked, this, &articleslist_window::abb_stiahni_Action);
    connect(abb_zmaz, &QPushButton::clicked, this, &articleslist_window::abb_zmaz_Action);
    connect(abb_posli, &QPushButton::clicked, this, &articleslist_window::abb_posli_Action);
    connect(abb_sparuj, &QPushButton::clicked, this, &articleslist_window::abb_sparuj_Action);

    auto *countRow = new QHBoxLayout;
    pocetclankov = new QLabel(QStringLiteral("clanky"), central);
    pocetclankov->setObjectName(QStringLiteral("pocetclankov"));
    pocetclankov->setAlignment(Qt::AlignCenter);
    pocetclankov->setTextFormat(Qt::PlainText);
    // A narrow window shows the count line on two lines rather than cut.
    pocetclankov->setWordWrap(true);
    BevelButton1 = new QPushButton(rubrikyaclanky(1), central);
    BevelButton1->setObjectName(QStringLiteral("BevelButton1"));
    // Checked means tree mode. BevelButton1_Action reads this state and setListMode writes it
    // back.
    BevelButton1->setCheckable(true);
    BevelButton1->setMinimumWidth(70);
    countRow->addWidget(pocetclankov, 1);
    countRow->addWidget(BevelButton1);
    layout->addLayout(countRow);
    connect(BevelButton1, &QPushButton::clicked, this, &articleslist_window::BevelButton1_Action);

    // Page 0 is the flat list and page 1 is the column tree. setListMode, articleSelectedInView
    // and selectedArticle all depend on this insertion order.
    PagePanel1 = new QStackedWidget(central);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->setMinimumHeight(0);

    clankylist = new QTreeView(PagePanel1);
    clankylist->setObjectName(QStringLiteral("clankylist"));
    m_model = new ArticleListModel(clankylist);
    // The delegate receives the space left after the fixed columns: a 600 px window gives 395.
    // resizeEvent repaints the viewport so rows follow the new width.
    m_delegate = new ArticleListDelegate([this] { return width() - 205; }, clankylist);
    clankylist->setModel(m_model);
    clankylist->setItemDelegate(m_delegate);
    clankylist->setRootIsDecorated(false);
    clankylist->setItemsExpandable(false);
    clankylist->setUniformRowHeights(true);
    clankylist->setHeaderHidden(true);
    clankylist->setSelectionMode(QAbstractItemView::SingleSelection);
    clankylist->setSelectionBehavior(QAbstractItemView::SelectRows);
    clankylist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    clankylist->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clankylist->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    clankylist->setExpandsOnDoubleClick(false);
    clankylist->setMouseTracking(true);
    // Columns 0, 2, 3 and 4 keep fixed widths of 75, 30, 40 and 40 px, and column 1 takes the
    // rest. clankylist_CellClick relies on the 30 px icon column 2.
    clankylist->header()->setStretchLastSection(false);
    clankylist->header()->setSectionResizeMode(QHeaderView::Fixed);
    clankylist->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    clankylist->header()->resizeSection(0, 75);
    clankylist->header()->resizeSection(2, 30);
    clankylist->header()->resizeSection(3, 40);
    clankylist->header()->resizeSection(4, 40);
    // Key presses reach the filter through the view itself, while mouse moves and presses arrive
    // through its viewport, so both are filtered.
    clankylist->installEventFilter(this);
    clankylist->viewport()->installEventFilter(this);
    connect(clankylist, &QTreeView::doubleClicked, this, [this] { clankylist_DoubleClick(); });
    connect(clankylist->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { clankylist_Change(); });
    PagePanel1->addWidget(clankylist);

    artlistrubriky = new QTreeWidget(PagePanel1);
    artlistrubriky->setObjectName(QStringLiteral("artlistrubriky"));
    artlistrubriky->setColumnCount(1);
    artlistrubriky->setHeaderHidden(true);
    artlistrubriky->setSelectionMode(QAbstractItemView::SingleSelection);
    artlistrubriky->setEditTriggers(QAbstractItemView::NoEditTriggers);
    artlistrubriky->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    artlistrubriky->setExpandsOnDoubleClick(false);
    artlistrubriky->setUniformRowHeights(true);
    artlistrubriky->setMouseTracking(true);
    artlistrubriky->installEventFilter(this);
    artlistrubriky->viewport()->installEventFilter(this);
    // Children are built lazily on expansion. Together with the collapse handler, each reopening
    // rebuilds them from the folder's stored entries.
    connect(artlistrubriky, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem *item) { artlistrubriky_ExpandRow(item); });
    connect(artlistrubriky, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem *item) {
        // A folder's children exist only while it is open.
        qDeleteAll(item->takeChildren());
    });
    connect(artlistrubriky, &QTreeWidget::itemDoubleClicked, this, [this] { artlistrubriky_DoubleClick(); });
    connect(artlistrubriky, &QTreeWidget::itemSelectionChanged, this, [this] { artlistrubriky_Change(); });
    PagePanel1->addWidget(artlistrubriky);
    PagePanel1->setCurrentIndex(0);
    layout->addWidget(PagePanel1, 1);

    clanokinfo = new QLabel(central);
    clanokinfo->setObjectName(QStringLiteral("clanokinfo"));
    clanokinfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    clanokinfo->setTextFormat(Qt::PlainText); // page values are never markup here
    clanokinfo->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(clanokinfo);
    setCentralWidget(central);
}

void articleslist_window::buildToolbar()
{
    // The toolbar items report to Toolbar1_Action by object name, so the names in the item table
    // are also the action names.
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setIconSize(QSize(32, 31));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, Toolbar1);
    struct Item {
        const char *name;
        QString caption;
        const QPixmap &pic;
        const QPixmap &mask;
    };
    const Item items[] = {
        {"New_Article", AppTexts::tm_novy_clanok(), Pictures::new_doc_pic(), Pictures::new_doc_mask()},
        {"Open_Article", Texts::get("App.tm_otvor_clanok", "Open Article ..."), Pictures::open_icon_pic(),
         Pictures::open_icon_mask()},
        {"Refresh_List", obnovzoznam(), Pictures::refresh_pic(), Pictures::refresh_mask()},
    };
    auto add = [this](const Item &it) {
        QAction *a = Toolbar1->addAction(toolbarIcon(it.pic, it.mask), it.caption);
        a->setObjectName(QLatin1String(it.name));
        const QString name = QLatin1String(it.name);
        // Modifiers are read when the action fires, so Refresh_List can tell whether Alt was held.
        connect(a, &QAction::triggered, this,
                [this, name] { Toolbar1_Action(name, QGuiApplication::queryKeyboardModifiers()); });
    };
    for (const Item &it : items)
        add(it);
    // The expanding spacer pushes Settings to the far end of the toolbar.
    auto *space = new QWidget(Toolbar1);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QAction *spaceAction = Toolbar1->addWidget(space);
    spaceAction->setObjectName(QStringLiteral("space1"));
    space->setObjectName(QStringLiteral("space1"));
    add(Item{"Settings", Texts::get("App.tm_editujnastavenia", "Preferences ..."), Pictures::pref_icon_pic(),
             Pictures::pref_icon_mask()});
    // The width is measured while captions are still shown under the icons. fitToolbar compares
    // against this full width later.
    m_toolbarTextWidth = Toolbar1->sizeHint().width();
}

void articleslist_window::fitToolbar()
{
    // Too narrow for the captions: the icons alone (each caption its tooltip)
    // rather than items hidden behind the toolbar's overflow button.
    Toolbar1->setToolButtonStyle(m_toolbarTextWidth <= width() ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

void articleslist_window::bindMenuHandlers()
{
    // Maps Menu item names to member handlers. Each handler returns bool to the menu binding, and
    // every handler here returns false.
    struct Binding {
        const char *item;
        bool (articleslist_window::*handler)();
    };
    static const Binding table[] = {
        {"SuborZoznamClankov", &articleslist_window::_SuborZoznamClankov_Action},
        {"InternetStiahni", &articleslist_window::_InternetStiahni_Action},
        {"InternetZmaz", &articleslist_window::_InternetZmaz_Action},
        {"InternetPosli", &articleslist_window::_InternetPosli_Action},
        {"InternetSparuj", &articleslist_window::_InternetSparuj_Action},
    };
    Menu &m = Menu::instance();
    for (const Binding &b : table) {
        const QString name = QLatin1String(b.item);
        // A missing menu item aborts the program, so each name in the table must already exist in
        // Menu.
        if (!m.item(name))
            qFatal("articleslist_window: no menu item %s", b.item);
        const auto handler = b.handler;
        m.bind(this, name, [this, handler] { return (this->*handler)(); });
    }
    // The menu calls this whenever it refreshes item states, which keeps Pair and Delete tied to
    // the current selection.
    m.setEnableHandler(this, [this] { Event_EnableMenuItems(); });
}

// ---- window events ----

void articleslist_window::Event_Open()
{
    Menu &m = Menu::instance();
    // The menu captions are set to the same texts as the window's buttons.
    m.setItemText(QStringLiteral("InternetStiahni"), bt_stiahni());
    m.setItemText(QStringLiteral("InternetPosli"), bt_posli());
    m.setItemText(QStringLiteral("InternetSparuj"), bt_sparuj());
    m.setItemText(QStringLiteral("InternetZmaz"), bt_zmaz());
    setWindowTitle(zoznam_clankov());
    // Geometry is restored before m_opened is set, so the resize and move handlers do not store
    // values while the window is being placed.
    setGeometry(restoredGeometry(App::instance().xs_cwin_rozmery));
    getclanky();
    // Any stored mode other than 1 falls back to the flat list.
    setListMode(App::instance().xs_cwin_listmode == 1 ? 1 : 0);
    m_opened = true;
    // Without an account the site answers nothing but its languages: the
    // user is led to the account in the preferences instead.
    if (!hasAccount()) {
        getweblangs();
        return;
    }
    // Each post abandons the one before: only the columns request is answered.
    getweblangs();
    getwebcontpicwidth();
    getwebrubriky();
}

QRect articleslist_window::restoredGeometry(const std::array<int, 4> &saved)
{
    const ScreenMetrics &screen = ScreenMetrics::instance();
    const QRect avail = screen.availableGeometry();
    const QRect full = screen.screenGeometry();
    // Width must lie strictly between 360 and the available width, otherwise it becomes 360; a
    // saved 300 gives 360. Height must exceed 450, otherwise it becomes 460, so a saved 450 also
    // gives 460.
    const int width = saved[0] > 360 && saved[0] < avail.width() ? saved[0] : 360;
    const int height = saved[1] > 450 && saved[1] < avail.height() ? saved[1] : 460;
    // The minimum top is the space the screen reserves outside the available area plus 77. With a
    // 1080 px screen and 1040 px available, that is 117, so a saved top of 50 becomes 117.
    const int lowestTop = full.height() - avail.height() + 77;
    const int top = saved[2] > avail.height() || saved[2] < lowestTop ? lowestTop : saved[2];
    const int lowestLeft = full.width() - avail.width() + 10;
    const int left = saved[3] > avail.width() || saved[3] < lowestLeft ? lowestLeft : saved[3];
    return QRect(left, top, width, height);
}

void articleslist_window::Event_CancelClose()
{
    // This can run while the application is shutting down; without App there is nowhere to store
    // the geometry.
    if (!App::exists())
        return;
    const QRect g = geometry();
    // The stored order is width, height, top, left, which is the order restoredGeometry reads
    // back.
    App::instance().xs_cwin_rozmery = {g.width(), g.height(), g.top(), g.left()};
}

void articleslist_window::closeEvent(QCloseEvent *event)
{
    // The geometry is saved on every close, and the close is always accepted.
    Event_CancelClose();
    event->accept();
}

void articleslist_window::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    fitToolbar();
    // Only the toolbar fitting runs before Event_Open completes; saving the size waits until then.
    if (!m_opened || !App::exists())
        return;
    App::instance().xs_cwin_rozmery[0] = geometry().width();
    App::instance().xs_cwin_rozmery[1] = geometry().height();
    // Row layout depends on the window width through the delegate, so rows are repainted after a
    // size change.
    clankylist->viewport()->update();
}

void articleslist_window::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (!m_opened || !App::exists())
        return;
    // Indices 2 and 3 hold top and left, as written by Event_CancelClose.
    App::instance().xs_cwin_rozmery[2] = geometry().top();
    App::instance().xs_cwin_rozmery[3] = geometry().left();
}

void articleslist_window::Event_EnableMenuItems()
{
    // Download and Send work without a selection, while Pair and Delete need an article selected
    // in whichever view is shown.
    const bool article = articleSelectedInView();
    Menu &m = Menu::instance();
    m.item(QStringLiteral("InternetStiahni"))->setEnabled(true);
    m.item(QStringLiteral("InternetPosli"))->setEnabled(true);
    m.item(QStringLiteral("InternetSparuj"))->setEnabled(article);
    m.item(QStringLiteral("InternetZmaz"))->setEnabled(article);
}

bool articleslist_window::_SuborZoznamClankov_Action()
{
    // Rereads the local folders and then refreshes the site settings; the false result is returned
    // to the menu binding.
    getclanky();
    refreshSiteSettings();
    return false;
}

// ---- rows ----

int articleslist_window::rowCount() const
{
    return m_model->rowCount();
}

const ArticleRow &articleslist_window::row(int i) const
{
    return m_model->row(i);
}

int articleslist_window::rowOfFolder(const QString &folder) const
{
    // Paths are compared in absolute form, so relative and absolute spellings of one folder match;
    // the result is -1 when no row matches.
    const QString wanted = QFileInfo(folder).absoluteFilePath();
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (QFileInfo(m_model->row(i).folder).absoluteFilePath() == wanted)
            return i;
    return -1;
}

void articleslist_window::updateRow(int i, const std::function<void(ArticleRow &)> &change)
{
    m_model->updateRow(i, change);
}

void articleslist_window::getclanky()
{
    const App &app = App::instance();
    ScanResult scan = scanArticles(app.xs_clankyroot, app.xs_weblangs, app.xs_sellang);
    // A new generation invalidates every thumbnail load still running for the previous rows.
    ++m_generation;
    const QImage placeholder = placeholderThumbnail();
    QList<QPair<int, QString>> jobs;
    for (int i = 0; i < scan.rows.size(); ++i) {
        ArticleRow &r = scan.rows[i];
        // Each row gets an image at once. With no source it gets the placeholder, with a cache hit
        // it gets the cached image (the placeholder if that image is null), and otherwise it gets
        // the placeholder and joins the load queue under its row index.
        const QString source = thumbnailSource(r.folder);
        QImage cached;
        if (source.isEmpty())
            r.thumbnail = placeholder;
        else if (ThumbnailLoader::cached(source, &cached))
            r.thumbnail = cached.isNull() ? placeholder : cached;
        else {
            r.thumbnail = placeholder;
            jobs.append({i, source});
        }
    }
    // The count is read before the rows are moved into the model.
    const int count = int(scan.rows.size());
    m_model->setRows(std::move(scan.rows));
    // The rows were replaced, so anything indexed by article number must be rebuilt.
    m_rowsByNumberValid = false;
    pocetclankov->setText(countLine(count, QString()));
    art_datas.clear();
    art_datas.reserve(scan.entries.size());
    for (const ColumnEntry &e : scan.entries)
        art_datas.append(e.text());
    // The sort is case-insensitive, and equal-ignoring-case entries are ordered case-sensitively,
    // so "abc" and "ABC" always land in one fixed order and the tree's folder order is stable.
    std::sort(art_datas.begin(), art_datas.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    // The tree is rebuilt from art_datas, so it needs the sorted list above.
    buildTreeTopRows();
    clanokinfo->clear();
    // The list's selection was reset by the new rows, so the buttons are re-evaluated.
    clankylist_Change();
    // Loads are requested only after setRows, because their row indices refer to the new model.
    m_thumbs->request(m_generation, jobs);
    if (!scan.notice.isEmpty()) {
        // The start-up's first listing comes before the list is shown: its
        // notice stands on the window the user sees (the start splash).
        QWidget *seen = isVisible() ? this : Dialogs::defaultParent(nullptr);
        Dialogs::message(seen ? seen : this, scan.notice);
    }
}

void articleslist_window::followMovedFolder(const QString &from, const QString &to)
{
    // Online marks are keyed by online number, since a rescan loses them while the numbers read
    // from the folders stay the same.
    QHash<int, QString> online;
    for (int i = 0; i < rowCount(); ++i) {
        const ArticleRow &r = row(i);
        if (r.matched && r.onlineNumber() >= 1)
            online.insert(r.onlineNumber(), r.online);
    }
    // The count line is saved before getclanky, which rewrites the label with only the local
    // count.
    const QString countOnline = m_countOnline;
    getclanky();
    // Each rescanned row whose number had an online mark gets that mark and its matched flag back.
    for (int i = 0; i < rowCount(); ++i) {
        const auto it = online.constFind(row(i).onlineNumber());
        if (it == online.constEnd())
            continue;
        const QString mark = it.value();
        updateRow(i, [&mark](ArticleRow &ar) {
            ar.online = mark;
            ar.matched = true;
        });
    }
    if (!countOnline.isNull())
        setCountLine(countOnline);
    // The online records name the local folder paired with them.
    const QString fromPath = QFileInfo(from).absoluteFilePath();
    const QString separator = QLatin1String(ServerSeparators::OnlineField);
    for (QString &record : App::instance().xs_remclanky) {
        QStringList fields = record.split(separator);
        // Only records with more than eight fields and a non-empty folder field are compared. The
        // ninth field is matched against the old folder by absolute path and replaced by the new
        // one.
        if (fields.size() > 8 && !fields.at(8).isEmpty() && QFileInfo(fields.at(8)).absoluteFilePath() == fromPath) {
            fields[8] = QFileInfo(to).absoluteFilePath();
            record = fields.join(separator);
        }
    }
}

void articleslist_window::buildTreeTopRows()
{
    // Tree items are rebuilt from scratch, so any expanded state is lost.
    artlistrubriky->clear();
    QList<QTreeWidgetItem *> order;
    QHash<QString, QStringList> entries;
    QHash<QString, QString> names;
    for (const QString &entry : art_datas) {
        const QString first = field(entry, 1);
        const int cut = first.indexOf(kColumnJoin);
        // The column is the first field up to " -- ", trimmed. Grouping uses its case-folded form,
        // so "News" and "news" share one folder, which shows the spelling seen first.
        const QString column = (cut < 0 ? first : first.left(cut)).trimmed();
        const QString key = column.toCaseFolded();
        auto it = entries.find(key);
        if (it == entries.end()) {
            entries.insert(key, {entry});
            names.insert(key, column);
            auto *item = new QTreeWidgetItem;
            // RoleName holds the fold key only until the loop below reads it back, and
            // setFolderRow then replaces it with the display name.
            item->setData(0, RoleName, key);
            order.append(item);
        } else {
            it->append(entry);
        }
    }
    // Folders appear in order of each column's first entry in the sorted list.
    for (QTreeWidgetItem *item : order) {
        const QString key = item->data(0, RoleName).toString();
        setFolderRow(item, names.value(key), entries.value(key));
    }
    artlistrubriky->addTopLevelItems(order);
}

// ---- tree ----

bool articleslist_window::isTreeArticleRow(const QTreeWidgetItem *item)
{
    // A null item, folder rows and any item without a kind all count as non-articles.
    return item && item->data(0, RoleKind).toInt() == KindArticle;
}

QString articleslist_window::treeRowTag(const QTreeWidgetItem *item)
{
    if (!item)
        return QString();
    if (isTreeArticleRow(item))
        return item->data(0, RoleTag).toString();
    // A folder's tag is all its entries joined together, so only an empty folder gives an empty
    // tag.
    return item->data(0, RoleEntries).toStringList().join(kEntrySep);
}

void articleslist_window::artlistrubriky_ExpandRow(QTreeWidgetItem *item)
{
    // Article rows have no children, and a folder that already has children was expanded before,
    // so neither is rebuilt.
    if (!item || isTreeArticleRow(item) || item->childCount() > 0)
        return;
    const QStringList entries = item->data(0, RoleEntries).toStringList();
    QList<QTreeWidgetItem *> children;
    QHash<QString, QTreeWidgetItem *> subfolders;
    QHash<QTreeWidgetItem *, QStringList> subEntries;
    for (const QString &entry : entries) {
        QStringList fields = entry.split(kFieldSep);
        const int cut = fields.at(0).indexOf(kColumnJoin);
        // The subcolumn is whatever follows " -- " in the first field. Entries without it become
        // articles directly.
        const QString sub = cut < 0 ? QString() : fields.at(0).mid(cut + kColumnJoin.size()).trimmed();
        if (!sub.isEmpty()) {
            // The first field is cleared before the entry is stored in the subfolder. When that
            // subfolder expands, the entry has no subcolumn and becomes an article row.
            fields[0].clear();
            const QString stripped = fields.join(kFieldSep);
            const QString key = sub.toCaseFolded();
            QTreeWidgetItem *folder = subfolders.value(key);
            if (!folder) {
                folder = new QTreeWidgetItem;
                folder->setData(0, RoleName, sub);
                subfolders.insert(key, folder);
                children.append(folder);
            }
            subEntries[folder].append(stripped);
            continue;
        }
        // An entry needs at least six fields to be an article: the caption comes from the fourth
        // field and the tag from the second, third, fifth and sixth.
        if (fields.size() < 6)
            continue;
        auto *article = new QTreeWidgetItem;
        article->setData(0, RoleKind, KindArticle);
        article->setText(0, fields.at(3));
        // The tag's first field is "--". The second and third fields of the entry follow, so the
        // ID and the folder read through field() by the other methods come from there.
        article->setData(0, RoleTag,
                         QStringList{QStringLiteral("--"), fields.at(1), fields.at(2), fields.at(4), fields.at(5)}.join(
                             kFieldSep));
        QFont bold = article->font(0);
        bold.setBold(true);
        article->setFont(0, bold);
        children.append(article);
    }
    // Subfolders get their names and counts only now, once all their entries are collected; the
    // hash order does not affect the children's order.
    for (auto it = subEntries.cbegin(); it != subEntries.cend(); ++it)
        setFolderRow(it.key(), it.key()->data(0, RoleName).toString(), it.value());
    item->addChildren(children);
}

QTreeWidgetItem *articleslist_window::selectedTreeItem() const
{
    const QList<QTreeWidgetItem *> sel = artlistrubriky->selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

void articleslist_window::artlistrubriky_DoubleClick()
{
    // Double-clicking an article opens it. Double-clicking a folder with entries toggles it, and
    // an empty folder is left as it is.
    QTreeWidgetItem *item = selectedTreeItem();
    if (!item)
        return;
    if (isTreeArticleRow(item)) {
        openArticle(field(treeRowTag(item), 3));
        return;
    }
    if (!treeRowTag(item).isEmpty())
        item->setExpanded(!item->isExpanded());
}

bool articleslist_window::artlistrubriky_KeyDown(int key)
{
    QTreeWidgetItem *item = selectedTreeItem();
    if (!item)
        return false;
    // Only Return or Enter on an article opens it. The true result consumes the key only when the
    // article actually opened.
    if (isTreeArticleRow(item))
        return isReturnKey(key) && openArticle(field(treeRowTag(item), 3));
    // Right arrow or Return opens a folder and Left closes it. False lets the tree handle the key
    // as well.
    if (key == Qt::Key_Right || isReturnKey(key))
        item->setExpanded(true);
    else if (key == Qt::Key_Left)
        item->setExpanded(false);
    return false;
}

void articleslist_window::artlistrubriky_Change()
{
    const bool article = isTreeArticleRow(selectedTreeItem());
    // As in the flat list, Download and Send stay enabled with no selection at all.
    abb_posli->setEnabled(true);
    abb_stiahni->setEnabled(true);
    abb_sparuj->setEnabled(article);
    abb_zmaz->setEnabled(article);
}

void articleslist_window::artlistrubriky_MouseMove(int x, int y)
{
    QTreeWidgetItem *item = artlistrubriky->itemAt(QPoint(x, y));
    // Hovering over a folder or empty space clears the info line, so it only ever describes an
    // article under the pointer.
    if (!isTreeArticleRow(item)) {
        clanokinfo->clear();
        return;
    }
    const QString tag = treeRowTag(item);
    // The info line shows the ID and the tag's fifth and sixth fields, separated by " ; ".
    clanokinfo->setText(QStringLiteral("ID: ") + field(tag, 2) + QStringLiteral(" ; ") + field(tag, 4)
                        + QStringLiteral(" ; ") + field(tag, 5));
}

void articleslist_window::BevelButton1_Action()
{
    const int mode = BevelButton1->isChecked() ? 1 : 0;
    setListMode(mode);
    // The mode is stored in App so the next Event_Open restores it.
    App::instance().xs_cwin_listmode = mode;
    // Pair and Delete work on the selection of the view shown: they follow it.
    const bool article = articleSelectedInView();
    abb_sparuj->setEnabled(article);
    abb_zmaz->setEnabled(article);
}

bool articleslist_window::articleSelectedInView() const
{
    // Page 0 asks the list and page 1 asks the tree; a folder selected in the tree does not count.
    return PagePanel1->currentIndex() == 0 ? selectedListRow() >= 0 : isTreeArticleRow(selectedTreeItem());
}

void articleslist_window::setListMode(int mode)
{
    // Any mode other than 1 shows the list. The button's check state and caption follow, with
    // caption 1 for the list and caption 2 for the tree.
    PagePanel1->setCurrentIndex(mode == 1 ? 1 : 0);
    BevelButton1->setChecked(mode == 1);
    BevelButton1->setText(rubrikyaclanky(mode == 1 ? 2 : 1));
}

// ---- list ----

int articleslist_window::selectedListRow() const
{
    const QModelIndexList rows = clankylist->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    const int r = rows.first().row();
    // The range check returns -1 for a selection that the model no longer covers.
    return r >= 0 && r < m_model->rowCount() ? r : -1;
}

bool articleslist_window::openArticle(const QString &folder)
{
    // Rejects empty paths, non-directories, names starting with a dot and hidden folders,
    // returning false without opening anything.
    if (folder.isEmpty())
        return false;
    const QFileInfo fi(folder);
    if (!fi.isDir() || fi.fileName().startsWith(u'.') || fi.isHidden())
        return false;
    const QString path = fi.absoluteFilePath();
    const QString canonical = fi.canonicalFilePath();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *editor = qobject_cast<ExampleWindow *>(w);
        if (!editor || editor->clanokpath.isEmpty())
            continue;
        const QFileInfo other(editor->clanokpath);
        // Matching on both absolute and canonical paths also catches the same folder reached
        // through a symlink or another spelling.
        if (other.absoluteFilePath() == path || (!canonical.isEmpty() && other.canonicalFilePath() == canonical)) {
            // Two editors on one folder would overwrite each other's work.
            editor->show();
            editor->raise();
            editor->activateWindow();
            return true;
        }
    }
    // Only when no open editor holds this folder is a new one created and pointed at it.
    auto *editor = new ExampleWindow;
    editor->avar_artlang = -2;
    editor->show();
    editor->otvoritclanok(path);
    return true;
}

void articleslist_window::clankylist_DoubleClick()
{
    const int r = selectedListRow();
    // List rows are opened by their name under the article root, so nothing opens while no root is
    // set.
    if (r < 0 || App::instance().xs_clankyroot.isEmpty())
        return;
    openArticle(App::instance().xs_clankyroot + QLatin1Char('/') + m_model->row(r).name);
}

bool articleslist_window::clankylist_KeyDown(int key)
{
    if (!isReturnKey(key) || selectedListRow() < 0 || App::instance().xs_clankyroot.isEmpty())
        return false;
    // The selection is read again here; it was already checked to be valid above.
    return openArticle(App::instance().xs_clankyroot + QLatin1Char('/') + m_model->row(selectedListRow()).name);
}

QUrl articleslist_window::publicPageUrl(const QString &number)
{
    QString base = ModulF::baseadresa(App::instance().xs_adresa, 0);
    const int https = base.indexOf(QStringLiteral("https://"));
    if (https >= 0)
        base.replace(https, 8, QStringLiteral("http://"));
    QUrl url(base + QStringLiteral("article.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("glang"),
                       QString::fromLatin1(QUrl::toPercentEncoding(App::instance().xs_sellang)));
    query.addQueryItem(QStringLiteral("mlang"), QStringLiteral("xx"));
    // The ID is the leading number of the row's number text, and mlang is fixed to "xx".
    query.addQueryItem(QStringLiteral("ID"), QString::number(ModulF::leadingInt(number)));
    url.setQuery(query);
    return url;
}

void articleslist_window::clankylist_CellClick(int rowIndex, int column, int x, int y)
{
    // Only clicks in column 2 with x from 7 to 23 px inside the cell count; they act as two
    // stacked icons.
    if (column != 2 || rowIndex < 0 || rowIndex >= m_model->rowCount() || x <= 6 || x >= 24)
        return;
    const ArticleRow &r = m_model->row(rowIndex);
    // Upper icon (y 9 to 23): opens the row's folder when it is an existing absolute directory.
    // Lower icon (y 27 to 41): opens the public page, only for a row with an online number above
    // 0.
    if (y > 8 && y < 24) {
        const QFileInfo fi(r.folder);
        if (!r.folder.isEmpty() && fi.isAbsolute() && fi.isDir())
            Dialogs::openInSystem(QUrl::fromLocalFile(fi.absoluteFilePath()));
    } else if (y > 26 && y < 42 && r.onlineNumber() > 0) {
        Dialogs::openInSystem(publicPageUrl(r.number));
    }
}

void articleslist_window::clankylist_Change()
{
    // Download and Send stay enabled without a selection, while Pair and Delete need a selected
    // row.
    const bool selected = selectedListRow() >= 0;
    abb_posli->setEnabled(true);
    abb_stiahni->setEnabled(true);
    abb_sparuj->setEnabled(selected);
    abb_zmaz->setEnabled(selected);
}

void articleslist_window::clankylist_MouseMove(int x, int y)
{
    const QModelIndex index = clankylist->indexAt(QPoint(x, y));
    if (!index.isValid()) {
        clanokinfo->clear();
        return;
    }
    // The index comes from indexAt on the view, so its row lies within the model.
    const ArticleRow &r = m_model->row(index.row());
    clanokinfo->setText(QStringLiteral("ID: ") + r.number + QStringLiteral(" ; ") + r.column + QStringLiteral(" ; ")
                        + r.date);
}

bool articleslist_window::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Key handlers return true only when they opened an article; that result decides whether
        // the view still sees the key.
        if (watched == clankylist)
            return clankylist_KeyDown(key);
        if (watched == artlistrubriky)
            return artlistrubriky_KeyDown(key);
    } else if (event->type() == QEvent::MouseMove) {
        // Mouse moves are forwarded to the hover handlers but never consumed.
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (watched == clankylist->viewport())
            clankylist_MouseMove(pos.x(), pos.y());
        else if (watched == artlistrubriky->viewport())
            artlistrubriky_MouseMove(pos.x(), pos.y());
    } else if (event->type() == QEvent::MouseButtonPress && watched == clankylist->viewport()) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = clankylist->indexAt(pos);
        if (index.isValid()) {
            // Click coordinates are made relative to the clicked cell's top-left corner, which is
            // what clankylist_CellClick's icon bounds expect.
            const QRect cell = clankylist->visualRect(index);
            clankylist_CellClick(index.row(), index.column(), pos.x() - cell.x(), pos.y() - cell.y());
        }
    }
    // Every event not consumed above falls through to the base filter.
    return QMainWindow::eventFilter(watched, event);
}

// ---- toolbar ----

bool articleslist_window::setupIncomplete()
{
    const App &app = App::instance();
    // Setup counts as incomplete when any of the three account fields is blank after trimming, no
    // article root is set, or the settings database file is missing.
    return app.xs_fullname.trimmed().isEmpty() || app.xs_login.trimmed().isEmpty() || app.xs_heslo.trimmed().isEmpty()
           || app.xs_clankyroot.isEmpty()
           || !QFileInfo::exists(Platform::appPath(QStringLiteral("resources/settings/appdata.db")));
}

void articleslist_window::Toolbar1_Action(const QString &name, Qt::KeyboardModifiers modifiers)
{
    // The four names match the object names given in buildToolbar.
    if (name == QLatin1String("New_Article")) {
        auto *editor = new ExampleWindow;
        editor->startujem = false;
        editor->show();
    } else if (name == QLatin1String("Open_Article")) {
        auto *editor = new ExampleWindow;
        editor->show();
        editor->otvoritclanok(QString());
    } else if (name == QLatin1String("Refresh_List")) {
        getclanky();
        // Alt: the local list only.
        if (!(modifiers & Qt::AltModifier))
            refreshSiteSettings();
    } else if (name == QLatin1String("Settings")) {
        prefsw *prefs = prefsw::showWindow();
        // An incomplete setup opens the preferences on page 0, and otherwise on page 1.
        prefs->setPage(setupIncomplete() ? 0 : 1);
    }
}

// ---- commands ----

SelectedArticle articleslist_window::selectedArticle() const
{
    SelectedArticle a;
    QString number;
    QString folder;
    // The folder and number come from the view shown: model fields in list mode, tag fields in
    // tree mode. With nothing selected in that view, a default SelectedArticle is returned.
    if (PagePanel1->currentIndex() == 0) {
        const int r = selectedListRow();
        if (r < 0)
            return a;
        number = m_model->row(r).number;
        folder = m_model->row(r).folder;
    } else {
        QTreeWidgetItem *item = selectedTreeItem();
        if (!isTreeArticleRow(item))
            return a;
        const QString tag = treeRowTag(item);
        number = field(tag, 2);
        folder = field(tag, 3);
    }
    // A relative or empty folder is left out, and the number is clamped so it is never negative.
    if (!folder.isEmpty() && QFileInfo(folder).isAbsolute())
        a.folder = QFileInfo(folder).absoluteFilePath();
    a.number = qMax(0, ModulF::leadingInt(number));
    return a;
}

void articleslist_window::abb_stiahni_Action()
{
    const SelectedArticle a = selectedArticle();
    // The download page is opened even when no article is selected.
    stiahniclanok::openDownloadPage(a.folder, a.number);
}

void articleslist_window::abb_zmaz_Action()
{
    const SelectedArticle a = selectedArticle();
    stiahniclanok::openDeletePage(a.folder, a.number);
}

// The menu commands run the matching button actions and return false to the menu binding.
bool articleslist_window::_InternetStiahni_Action()
{
    abb_stiahni_Action();
    return false;
}

bool articleslist_window::_InternetZmaz_Action()
{
    abb_zmaz_Action();
    return false;
}

bool articleslist_window::_InternetPosli_Action()
{
    abb_posli_Action();
    return false;
}

void articleslist_window::butta_posliclanok()
{
    // Sends the article selected in the view shown; the overload below takes an explicit folder
    // and number.
    const SelectedArticle a = selectedArticle();
    butta_posliclanok(a.folder, a.number);
}

void articleslist_window::butta_posliclanok(const QString &folder, int number)
{
    stiahniclanok::openUploadPage(folder, number);
}

// ---- what the transfer window asks of the list ----

void articleslist_window::refreshArticles()
{
    // Called by the transfer window: a local rescan followed by a site settings refresh, like
    // Refresh_List without Alt.
    getclanky();
    refreshSiteSettings();
}

void articleslist_window::fillOnlineList(QTreeWidget *list)
{
    // Fills the given widget with the online articles through the namespace helper.
    ArticlesList::get_remclanky_tomylistbox(list);
}

int articleslist_window::articleRowCount()
{
    return rowCount();
}

QString articleslist_window::articleRowRecord(int i)
{
    // Out-of-range indices give an empty record instead of reaching the model.
    return i >= 0 && i < rowCount() ? row(i).record() : QString();
}
