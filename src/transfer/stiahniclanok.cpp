#include "stiahniclanok.h"
#include "screenmetrics.h"

#include "app.h"
#include "articleeditors.h"
#include "storagetexts.h"
#include "appfolder.h"
#include "apptexts.h"
#include "articlefolder.h"
#include "dialogs.h"
#include "filetypes.h"
#include "httpclient.h"
#include "menu.h"
#include "modulf_article.h"
#include "pictures.h"
#include "serverprotocol.h"
#include "servicevalues.h"
#include "socket_command.h"
#include "texthelpers.h"
#include "transferhost.h"
#include "transfertexts.h"
#include "zipfiles.h"

#include <QCheckBox>
#include <QAbstractSocket>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <utility>

#include <sys/stat.h>

using namespace Transfer;

namespace {

QPointer<stiahniclanok> &slot()
{
    static QPointer<stiahniclanok> p;
    return p;
}

std::function<TransferHost *()> &hostProvider()
{
    static std::function<TransferHost *()> provider;
    return provider;
}

ArticleEditors *&articleEditors()
{
    static ArticleEditors *editors = nullptr;
    return editors;
}

// How an article folder stands on disk, to tell whether anything changed it
// since: the folder and every item in it (symbolic links are not followed),
// each with its name, type and inode, and with its size and the times its
// bytes and its entry last changed when it is no folder. Reading and listing
// change none of these. Empty when nothing is there.
QByteArray folderState(const QString &folder)
{
    QByteArray out;
    const auto note = [&out](const QString &path, const QByteArray &name) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        out += name + '\0' + QByteArray::number(st.st_mode) + ' ' + QByteArray::number(quint64(st.st_dev)) + ' '
               + QByteArray::number(quint64(st.st_ino));
        if (!S_ISDIR(st.st_mode))
            out += ' ' + QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec))
                   + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' '
                   + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.'
                   + QByteArray::number(qint64(st.st_ctim.tv_nsec));
        out += '\n';
        return S_ISDIR(st.st_mode);
    };
    const std::function<void(const QString &, const QByteArray &)> walk = [&](const QString &dir,
                                                                              const QByteArray &prefix) {
        const QStringList names =
            QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            const QByteArray rel = prefix + QFile::encodeName(name);
            if (note(QDir(dir).filePath(name), rel))
                walk(QDir(dir).filePath(name), rel + '/');
        }
    };
    if (note(folder, QByteArray(".")))
        walk(folder, QByteArray());
    return out;
}

// The article's folder name, or its online number when it has no folder here.
QString removedText(const QString &folder, int number)
{
    const QString name = folder.isEmpty() ? QString::number(number) : QFileInfo(folder).fileName();
    return TransferTexts::clanok_vymazany().replace(QStringLiteral("XXX"),
                                                    QStringLiteral("'") + name + QLatin1Char('\''));
}

// The web delete went through, the local one did not: both said, the
// number where the text has XXX and the reason where it has 1XXX1.
QString removedFromWebOnly(int number, const QString &reason)
{
    const QString text = TransferTexts::removed_web_kept_local();
    const int at = text.indexOf(QStringLiteral("1XXX1"));
    QString before = at < 0 ? text : text.left(at);
    QString after = at < 0 ? QString() : text.mid(at + 5);
    before.replace(QStringLiteral("XXX"), QString::number(number));
    after.replace(QStringLiteral("XXX"), QString::number(number));
    return before + (at < 0 ? QString() : reason) + after;
}

QString eol()
{
    return QString::fromLatin1(ArticleFolder::lineEnd);
}

QRadioButton *radio(QWidget *page, const char *group, int index, int x, int y, int w)
{
    auto *b = new QRadioButton(page);
    b->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(group)).arg(index));
    b->setGeometry(x, y, w, 20);
    return b;
}

QPushButton *button(QWidget *page, const char *name, const QString &text, int x, int y, int w = 80)
{
    auto *b = new QPushButton(text, page);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, w, 22);
    return b;
}

int chosen(QRadioButton *const (&group)[3])
{
    for (int i = 0; i < 3; ++i) {
        if (group[i]->isChecked())
            return i;
    }
    return -1;
}

// The program's own articles folder beside it.
QString defaultArticlesRoot()
{
    return Platform::appPath(QStringLiteral("articles"));
}

// The folder in which a dialog proposes an article folder: the articles
// folder the list shows (the default one when none is set). The default
// folder is made when it is missing, as on a fresh install; a dialog would
// otherwise open beside the program.
QString proposedArticlesRoot()
{
    QString root = App::instance().xs_clankyroot;
    if (root.isEmpty())
        root = defaultArticlesRoot();
    if (QDir::cleanPath(root) == QDir::cleanPath(defaultArticlesRoot()) && !QFileInfo::exists(root))
        QDir().mkpath(root);
    return root;
}

// Whether an article folder at path is one the articles list shows.
bool inListedRoot(const QString &path)
{
    const QString root = App::instance().xs_clankyroot;
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !root.isEmpty() && !parent.isEmpty() && parent == QFileInfo(root).canonicalFilePath();
}

// Whether the file holds a picture that decodes whole (whatever its name says).
bool decodesAsPicture(const QString &file)
{
    Pictures::allowLargePictureFiles();
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

// Why a downloaded attachment cannot take the place of the local one, or ""
// when it can: it has bytes, and an archive opens as one.
QString notAnAttachment(const QString &file)
{
    if (QFileInfo(file).size() <= 0)
        return QStringLiteral("an empty file");
    if (file.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) && !ZipFiles::checkArchive(file))
        return QStringLiteral("not a ZIP archive that opens");
    return QString();
}

// Page panel coordinates are window coordinates less the panel's origin.
constexpr int kPanelX = 7;
constexpr int kPanelY = 6;

} // namespace

// ---- single instance ----

stiahniclanok *stiahniclanok::instance()
{
    if (!slot())
        slot() = new stiahniclanok;
    return slot();
}

stiahniclanok *stiahniclanok::existing()
{
    return slot();
}

stiahniclanok *stiahniclanok::showWindow()
{
    stiahniclanok *w = instance();
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void stiahniclanok::setHostProvider(std::function<TransferHost *()> provider)
{
    hostProvider() = std::move(provider);
}

void stiahniclanok::setArticleEditors(ArticleEditors *editors)
{
    articleEditors() = editors;
}

TransferHost *stiahniclanok::host()
{
    return hostProvider() ? hostProvider()() : nullptr;
}

stiahniclanok::stiahniclanok()
{
    setObjectName(QStringLiteral("stiahniclanok"));
    setAttribute(Qt::WA_DeleteOnClose);
    ScreenMetrics::keepOnScreen(this);
    setWindowTitle(QStringLiteral("Stiahni clanok"));
    setFixedSize(400, 331);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    buildForm();
    // No menu bar here, but the menu's shortcuts (Quit, Close Window) work.
    Menu::instance().carryCommands(this);
    Event_Open();
}

stiahniclanok::~stiahniclanok()
{
    if (ycs)
        ycs->deleteLater();
}

void stiahniclanok::buildForm()
{
    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->setGeometry(kPanelX, kPanelY, 386, 319);
    const auto at = [](int x, int y) { return QPoint(x - kPanelX, y - kPanelY); };

    // Page 0: download.
    auto *p0 = new QWidget;
    downloadradio[0] = radio(p0, "downloadradio", 0, at(20, 15).x(), at(20, 15).y(), 357);
    downloadradio[1] = radio(p0, "downloadradio", 1, at(20, 47).x(), at(20, 47).y(), 357);
    downloadradio[2] = radio(p0, "downloadradio", 2, at(20, 223).x(), at(20, 223).y(), 357);
    StaticText1 = new QLabel(ModulF::rem_vyber_zonlineclankov(), p0);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(QRect(at(42, 73), QSize(335, 18)));
    QFont bold = StaticText1->font();
    bold.setBold(true);
    StaticText1->setFont(bold);
    ListBox1 = new QTreeWidget(p0);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(QRect(at(42, 90), QSize(335, 121)));
    ListBox1->setColumnCount(5);
    ListBox1->setRootIsDecorated(false);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setHeaderLabels(ModulF::rem_hlavicka_fields());
    for (int c = 0; c < 5; ++c)
        ListBox1->setColumnWidth(c, QList<int>{30, 200, 100, 100, 70}.at(c));
    ListBox1->setSortingEnabled(true);
    ListBox1->sortByColumn(-1, Qt::AscendingOrder);
    zmazat_lokalne = new QCheckBox(TransferTexts::t0_stiahniazmaz(), p0);
    zmazat_lokalne->setObjectName(QStringLiteral("zmazat_lokalne"));
    zmazat_lokalne->setGeometry(QRect(at(42, 246), QSize(335, 20)));
    zmazat_lokalne->setFont(bold);
    // Deleting every local article is never the default.
    zmazat_lokalne->setChecked(false);
    b1_okbutt = button(p0, "b1_okbutt", QStringLiteral("OK"), at(300, 291).x(), at(300, 291).y());
    b1_cancelbutt = button(p0, "b1_cancelbutt", AppTexts::c_butt_zatvorit(), at(204, 291).x(), at(204, 291).y());
    PagePanel1->addWidget(p0);

    // Page 1: upload.
    auto *p1 = new QWidget;
    uploadradio[0] = radio(p1, "uploadradio", 0, at(20, 14).x(), at(20, 14).y(), 360);
    uploadradio[1] = radio(p1, "uploadradio", 1, at(20, 49).x(), at(20, 49).y(), 360);
    uploadradio[2] = radio(p1, "uploadradio", 2, at(20, 84).x(), at(20, 84).y(), 360);
    upload_onlytext = new QCheckBox(p1);
    upload_onlytext->setObjectName(QStringLiteral("upload_onlytext"));
    upload_onlytext->setGeometry(QRect(at(20, 132), QSize(360, 20)));
    upload_onlytext->setChecked(true);
    uploadtoobig = new QLabel(p1);
    uploadtoobig->setObjectName(QStringLiteral("uploadtoobig"));
    uploadtoobig->setGeometry(QRect(at(20, 175), QSize(360, 53)));
    uploadtoobig->setWordWrap(true);
    uploadtoobig->setTextFormat(Qt::PlainText);
    uploadtoobig->setStyleSheet(QStringLiteral("color: #FF0000"));
    uploadtoobig->hide();
    b2_okbutt = button(p1, "b2_okbutt", QStringLiteral("OK"), at(300, 291).x(), at(300, 291).y());
    b2_cancelbutt = button(p1, "b2_cancelbutt", AppTexts::c_butt_zatvorit(), at(204, 291).x(), at(204, 291).y());
    PagePanel1->addWidget(p1);

    // Page 2: delete.
    auto *p2 = new QWidget;
    deleteradio[0] = radio(p2, "deleteradio", 0, at(20, 14).x(), at(20, 14).y(), 360);
    deleteradio[1] = radio(p2, "deleteradio", 1, at(20, 49).x(), at(20, 49).y(), 360);
    deleteradio[2] = radio(p2, "deleteradio", 2, at(20, 84).x(), at(20, 84).y(), 360);
    b3_okbutt3 = button(p2, "b3_okbutt3", QStringLiteral("OK"), at(300, 291).x(), at(300, 291).y());
    b3_cancelbutt = button(p2, "b3_cancelbutt", AppTexts::c_butt_zatvorit(), at(204, 291).x(), at(204, 291).y());
    PagePanel1->addWidget(p2);

    // Page 3 holds nothing; page 4 shows a run.
    PagePanel1->addWidget(new QWidget);
    auto *p4 = new QWidget;
    xxEditField = new QPlainTextEdit(p4);
    xxEditField->setObjectName(QStringLiteral("xxEditField"));
    xxEditField->setGeometry(QRect(at(20, 14), QSize(360, 75)));
    xxEditField->setReadOnly(true);
    xxEditField->hide();
    z4_status_dlul = new QLabel(p4);
    z4_status_dlul->setObjectName(QStringLiteral("z4_status_dlul"));
    // The status line's last line stands where the design puts it; a longer
    // status (what was not sent, which languages got no page) grows upwards
    // into the space of the hidden transcript.
    z4_status_dlul->setGeometry(QRect(at(20, 14), QSize(360, 100)));
    z4_status_dlul->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    z4_status_dlul->setWordWrap(true);
    z4_status_dlul->setAttribute(Qt::WA_TransparentForMouseEvents);
    z4_status_dlul->setTextFormat(Qt::PlainText);
    z4_progressbar = new QProgressBar(p4);
    z4_progressbar->setObjectName(QStringLiteral("z4_progressbar"));
    z4_progressbar->setGeometry(QRect(at(20, 118), QSize(360, 20)));
    z4_progressbar->setRange(0, 100);
    z4_progressbar->setValue(0);
    z4_dlbytes = new QLabel(p4);
    z4_dlbytes->setObjectName(QStringLiteral("z4_dlbytes"));
    // The byte line starts right under the bar, never on it: every new line
    // would repaint the bar's edge, and the bar, counting that as painted,
    // would leave its percentage as it first drew it.
    z4_dlbytes->setGeometry(QRect(at(20, 138), QSize(360, 20)));
    z4_todo_listbox = new QTreeWidget(p4);
    z4_todo_listbox->setObjectName(QStringLiteral("z4_todo_listbox"));
    z4_todo_listbox->setGeometry(QRect(at(20, 166), QSize(360, 100)));
    z4_todo_listbox->setColumnCount(2);
    z4_todo_listbox->setHeaderHidden(true);
    z4_todo_listbox->setRootIsDecorated(false);
    z4_todo_listbox->setColumnWidth(0, 20);
    z4_todo_listbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    z4_todo_listbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    zzaver_close = button(p4, "zzaver_close", AppTexts::tm_zatvor_okno(), at(254, 291).x(), at(254, 291).y(), 126);
    zzaver_close->hide();
    PagePanel1->addWidget(p4);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Timer1->setSingleShot(true);

    a0_ul_dl = new HttpClient(this);
    a0_ul_dl->setObjectName(QStringLiteral("a0_ul_dl"));

    for (int i = 0; i < 3; ++i) {
        connect(downloadradio[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                downloadradio_Action(i);
        });
        connect(uploadradio[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                uploadradio_Action(i);
        });
    }
    connect(ListBox1, &QTreeWidget::itemSelectionChanged, this, &stiahniclanok::ListBox1_Change);
    connect(upload_onlytext, &QCheckBox::toggled, this, &stiahniclanok::upload_onlytext_Action);
    connect(b1_okbutt, &QPushButton::clicked, this, &stiahniclanok::b1_okbutt_Action);
    connect(b2_okbutt, &QPushButton::clicked, this, &stiahniclanok::b2_okbutt_Action);
    connect(b3_okbutt3, &QPushButton::clicked, this, &stiahniclanok::b3_okbutt3_Action);
    for (QPushButton *b : {b1_cancelbutt, b2_cancelbutt, b3_cancelbutt})
        connect(b, &QPushButton::clicked, this, &stiahniclanok::closeWindow);
    connect(zzaver_close, &QPushButton::clicked, this, &stiahniclanok::zzaver_close_Action);
    connect(Timer1, &QTimer::timeout, this, &stiahniclanok::Timer1_Action);

    connect(a0_ul_dl, &HttpClient::finished, this, [this](const HttpResult &r) {
        if (!m_getFile.isEmpty()) {
            a0_ul_dl_DownloadComplete(r);
            return;
        }
        const bool answers = std::exchange(m_replyPending, false);
        if (answers && !r.ok() && mayHavePublished(r)) {
            newMayBePublished(r.errorText);
            return;
        }
        if (r.failure == HttpResult::Failure::Timeout) {
            if (answers)
                endWithoutAnswer((m_ticketAwaited ? TransferTexts::ticket_failed() : TransferTexts::no_answer_in_time())
                                     .replace(QStringLiteral("XXX"),
                                              r.errorText.isEmpty() ? TransferTexts::reply_too_late() : r.errorText));
        } else if (!r.ok()) {
            a0_ul_dl_Error(r.errorCode, r.errorText);
        } else {
            handleReply(r.body, answers, r.status);
        }
    });
    connect(a0_ul_dl, &HttpClient::progress, this, &stiahniclanok::a0_ul_dl_ReceiveProgress);
    connect(a0_ul_dl, &HttpClient::sendProgress, this,
            [this](qint64 done, qint64 total) { a0_ul_dl_SendProgress(done, qMax<qint64>(0, total - done)); });
}

void stiahniclanok::Event_Open()
{
    downloadradio[0]->setText(TransferTexts::t0_stiahniupdate());
    downloadradio[1]->setText(TransferTexts::t0_stiahninovy());
    downloadradio[2]->setText(TransferTexts::t0_stiahnivsetky());
    uploadradio[0]->setText(TransferTexts::t1_posliupdate());
    uploadradio[1]->setText(TransferTexts::t1_poslinovy());
    uploadradio[2]->setText(TransferTexts::t1_poslivsetky());
    upload_onlytext->setText(TransferTexts::t1_neposielajtxt());
    deleteradio[0]->setText(TransferTexts::t2_zmazlokalny());
    deleteradio[1]->setText(TransferTexts::t2_zmazremote());
    deleteradio[2]->setText(TransferTexts::t2_zmazoboje());

    // The online articles as the list knows them now; not refilled later.
    ListBox1->setSortingEnabled(false);
    if (TransferHost *h = host())
        h->fillOnlineList(ListBox1);
    ListBox1->setSortingEnabled(true);
    ListBox1->sortByColumn(-1, Qt::AscendingOrder);
    ListBox1->clearSelection();
    downloadradio[0]->setChecked(true);
}

// ---- openers ----

void stiahniclanok::openDownloadPage(const QString &folder, int listed)
{
    stiahniclanok *w = showWindow();
    // A run keeps its article: openers only bring the window forward.
    if (w->runInProgress) {
        Dialogs::beep();
        return;
    }
    const int number = currentNumber(folder, listed);
    w->PagePanel1->setCurrentIndex(0);
    w->setWindowTitle(TransferTexts::tit_stiahni());
    if (!folder.isEmpty() && number > 0) {
        w->sel_clanok = folder;
        w->sel_clanok_remno = number;
        w->downloadradio[0]->setEnabled(true);
        w->downloadradio[0]->setChecked(true);
        w->downloadradio_Action(0);
    } else {
        w->downloadradio[0]->setEnabled(false);
        w->downloadradio[1]->setChecked(true);
        w->downloadradio_Action(1);
    }
    w->zmazat_lokalne->setEnabled(w->downloadradio[2]->isChecked() && w->ListBox1->topLevelItemCount() > 0);
}

void stiahniclanok::openUploadPage(const QString &folder, int listed)
{
    stiahniclanok *w = showWindow();
    if (w->runInProgress) {
        Dialogs::beep();
        return;
    }
    const int number = currentNumber(folder, listed);
    w->PagePanel1->setCurrentIndex(1);
    w->setWindowTitle(TransferTexts::tit_posli());
    w->uploadtoobig->hide();
    for (QRadioButton *b : w->uploadradio) {
        b->setEnabled(true);
        b->show();
    }
    w->b2_okbutt->setEnabled(true);
    if (!folder.isEmpty()) {
        w->sel_clanok = folder;
        if (number < 1) {
            w->sel_clanok_remno = 0;
            w->uploadradio[1]->setChecked(true);
            w->uploadradio_Action(1);
        } else {
            w->sel_clanok_remno = number;
            w->uploadradio[0]->setChecked(true);
            w->uploadradio_Action(0);
        }
        const qint64 kb = ModulF::bajtynakilobajty(ModulF::velkostprilohclanku(folder));
        if (App::instance().xs_priloha_kb < kb) {
            w->uploadradio[2]->hide();
            w->uploadtoobig->setText(
                TransferTexts::posielanie_privelke().replace(QStringLiteral("XXX"),
                                                             QString::number(App::instance().xs_priloha_kb)));
            w->uploadtoobig->show();
            w->b2_okbutt->setEnabled(false);
            // Whatever the option, the texts alone can go: the box says so
            // and OK follows it.
            w->upload_onlytext->show();
            w->upload_onlytext->setChecked(true);
            w->upload_onlytext_Action();
        }
    } else {
        w->uploadradio[0]->setEnabled(false);
        w->uploadradio[1]->setEnabled(false);
        w->uploadradio[2]->setChecked(true);
        w->uploadradio_Action(2);
    }
}

void stiahniclanok::openDeletePage(const QString &folder, int listed)
{
    stiahniclanok *w = showWindow();
    if (w->runInProgress) {
        Dialogs::beep();
        return;
    }
    const int number = currentNumber(folder, listed);
    w->PagePanel1->setCurrentIndex(2);
    w->setWindowTitle(TransferTexts::tit_zmaz());
    for (QRadioButton *b : w->deleteradio)
        b->setEnabled(!folder.isEmpty());
    if (folder.isEmpty()) {
        Dialogs::message(w, TransferTexts::clanoknenajdeny());
        // Nothing may be deleted from this state: no article, no option.
        w->sel_clanok.clear();
        w->sel_clanok_remno = 0;
        for (QRadioButton *b : w->deleteradio) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
        return;
    }
    w->sel_clanok = folder;
    // A delete on the web needs the article's online number.
    w->deleteradio[1]->setEnabled(number > 0);
    w->deleteradio[2]->setEnabled(number > 0);
    if (number > 0) {
        w->sel_clanok_remno = number;
        w->deleteradio[1]->setChecked(true);
    } else {
        w->sel_clanok_remno = 0;
        w->deleteradio[0]->setChecked(true);
    }
}

// ---- option rules ----

void stiahniclanok::downloadradio_Action(int index)
{
    b1_okbutt->setEnabled(!runInProgress);
    const bool rows = ListBox1->topLevelItemCount() > 0;
    if (index == 0 || index == 1) {
        zmazat_lokalne->setEnabled(false);
        ListBox1->setEnabled(true);
        if (index == 1) {
            if (rows && ListBox1->selectedItems().isEmpty())
                ListBox1->setCurrentItem(ListBox1->topLevelItem(0));
            if (!rows)
                b1_okbutt->setEnabled(false);
        }
    } else if (rows) {
        zmazat_lokalne->setEnabled(true);
        ListBox1->setEnabled(false);
    } else {
        b1_okbutt->setEnabled(false);
    }
}

void stiahniclanok::ListBox1_Change()
{
    if (downloadradio[1]->isChecked())
        b1_okbutt->setEnabled(!runInProgress && !ListBox1->selectedItems().isEmpty());
}

bool stiahniclanok::attachmentsOverLimit() const
{
    if (sel_clanok.isEmpty())
        return false;
    const qint64 kb = ModulF::bajtynakilobajty(ModulF::velkostprilohclanku(sel_clanok));
    return App::instance().xs_priloha_kb < kb;
}

void stiahniclanok::uploadradio_Action(int index)
{
    // Attachments over the limit: every option offers the texts alone.
    if (index == 0 || index == 2 || (index == 1 && !uploadtoobig->isHidden() && attachmentsOverLimit())) {
        upload_onlytext->show();
        upload_onlytext->setChecked(true);
    } else {
        upload_onlytext->setChecked(false);
        upload_onlytext->hide();
    }
    upload_onlytext_Action();
}

void stiahniclanok::upload_onlytext_Action()
{
    if (attachmentsOverLimit())
        b2_okbutt->setEnabled(!runInProgress && upload_onlytext->isChecked());
}

// ---- progress page ----

void stiahniclanok::startSteps(const QString &first, const QString &second)
{
    z4_todo_listbox->clear();
    for (const QString &name : {first, second}) {
        if (name.isNull())
            continue;
        auto *row = new QTreeWidgetItem(z4_todo_listbox);
        row->setText(1, name);
    }
}

void stiahniclanok::setStepPicture(int row, int which)
{
    QTreeWidgetItem *item = z4_todo_listbox->topLevelItem(row);
    if (!item)
        return;
    item->setData(0, Qt::UserRole, which);
    if (which == 2)
        item->setIcon(0, QIcon(Pictures::zelenafajka()));
    else if (which == 1)
        item->setIcon(0, QIcon(Pictures::sipkadown()));
    else
        item->setIcon(0, QIcon());
}

int stiahniclanok::stepCount() const
{
    return z4_todo_listbox->topLevelItemCount();
}

void stiahniclanok::showFinished(const QString &status)
{
    const bool upload = status == TransferTexts::vsetko_poslane();
    startSteps(upload ? TransferTexts::lbstep_poslat_clanok() : TransferTexts::lbstep_stiahnut_clanok(),
               upload ? TransferTexts::lbstep_poslat_obrazky() : TransferTexts::lbstep_stiahnut_obrazky());
    setStepPicture(0, 2);
    // A step that did not run is not ticked: no files go with a text-only
    // send, nor with an article whose attachments are over the limit.
    const bool filesRan =
        !upload || (!upload_onlytext->isChecked() && m_filesNotSent.isEmpty() && m_archivesHeld.isEmpty());
    setStepPicture(1, filesRan ? 2 : 0);
    // Everything done: the bar ends full (an empty range would show it busy).
    if (z4_progressbar->maximum() <= z4_progressbar->minimum())
        z4_progressbar->setRange(0, 1);
    z4_progressbar->setValue(z4_progressbar->maximum());
    z4_status_dlul->setText(status);
    zzaver_close->show();
    runInProgress = false;
    Timer1->start();
}

void stiahniclanok::stopRun()
{
    // The run goes no further; the window can always be closed.
    runInProgress = false;
    m_ticketAwaited = false;
    m_getFile.clear();
    discardWork();
    if (PagePanel1->currentIndex() == 4)
        zzaver_close->show();
    // OK works again as far as the chosen option allows.
    const int option = chosen(downloadradio);
    if (option >= 0)
        downloadradio_Action(option);
    else
        b1_okbutt->setEnabled(true);
    ListBox1_Change();
    b2_okbutt->setEnabled(true);
    upload_onlytext_Action();
}

void stiahniclanok::showFailure(const QString &text)
{
    Timer1->stop();
    z4_status_dlul->setText(text);
    // A busy bar would say that something is still going on.
    if (z4_progressbar->maximum() <= z4_progressbar->minimum()) {
        z4_progressbar->setRange(0, 1);
        z4_progressbar->setValue(0);
    }
    zzaver_close->show();
}

void stiahniclanok::downloadStopped(const QString &text)
{
    stopRun();
    // Nothing of the article was put in place: the bar goes back to its
    // start and no step is ticked or marked as running any more.
    z4_progressbar->setValue(z4_progressbar->minimum());
    setStepPicture(0, 0);
    setStepPicture(1, 0);
    if (PagePanel1->currentIndex() == 4)
        showFailure(text);
    Dialogs::message(this, text);
}

void stiahniclanok::a0_ul_dl_ReceiveProgress(qint64 received, qint64 total)
{
    m_getTotal = total;
    // A reply whose length the server did not announce has no total to show.
    z4_dlbytes->setText(total < 0 ? QString::number(received) + QStringLiteral(" B")
                                  : QString::number(received) + QStringLiteral(" B / ") + QString::number(total)
                                        + QStringLiteral(" B"));
}

bool stiahniclanok::a0_ul_dl_SendProgress(qint64 sent, qint64 left)
{
    // A file's request sends no body: there is nothing to count until its
    // bytes come in. A body sent whole reads as its total.
    if (sent + left <= 0)
        return false;
    if (left <= 0)
        z4_dlbytes->setText(QString::number(sent) + QStringLiteral(" B / ") + QString::number(sent)
                            + QStringLiteral(" B"));
    else
        z4_dlbytes->setText(QString::number(sent) + QStringLiteral(" B (") + QString::number(left)
                            + QStringLiteral(") B"));
    return false;
}

// ---- server dialogue ----

void stiahniclanok::applyProxy()
{
    const App &app = App::instance();
    a0_ul_dl->setProxy(app.xs_proxyaddress, app.xs_proxyport);
}

bool stiahniclanok::postForm(const FormData &form)
{
    m_getFile.clear();
    m_replyPending = false;
    QString error;
    if (ServerProtocol::post(*a0_ul_dl, form, &error)) {
        m_replyPending = true;
    } else {
        QPointer<stiahniclanok> self(this);
        Dialogs::message(this, error);
        if (self)
            stopRun();
        return false;
    }
    return true;
}

void stiahniclanok::prosimlistok(bool forUpload)
{
    const App &app = App::instance();
    const ServiceValues service = ServiceValues::current();
    uvt_akciaklapka = forUpload ? service.uploadKey : service.deleteKey;
    FormData form;
    for (const auto &field : ticketRequestFields(app.xs_login, app.xs_heslo, uvt_akciaklapka))
        form.set(field.first, field.second);
    m_ticketAwaited = true;
    runInProgress = true;
    postForm(form);
}

void stiahniclanok::a0_ul_dl_Error(int code, const QString &explanation)
{
    stopRun();
    const QString text = QStringLiteral("Socked received error code ") + QString::number(code);
    // The progress page keeps saying what happened once the box is gone.
    if (PagePanel1->currentIndex() == 4)
        showFailure(explanation.isEmpty() ? text : explanation);
    Dialogs::message(this, text, explanation);
}

bool stiahniclanok::mayHavePublished(const HttpResult &result) const
{
    if (m_ticketAwaited || aakcia != QLatin1String("posielam1 clanok novy"))
        return false;
    // Only a connection that never got as far as the request is sure to
    // have published nothing.
    switch (result.failure) {
    case HttpResult::Failure::None:
    case HttpResult::Failure::Tls:
    case HttpResult::Failure::File:
        return false;
    case HttpResult::Failure::Network:
        return result.errorCode != int(QAbstractSocket::ConnectionRefusedError)
               && result.errorCode != int(QAbstractSocket::HostNotFoundError);
    case HttpResult::Failure::Timeout:
    case HttpResult::Failure::TooLarge:
        return true;
    }
    return true;
}

void stiahniclanok::newMayBePublished(const QString &reason)
{
    // Sending it as new again could publish it twice: the user is led to
    // the online list and the pairing instead.
    const QString text = ModulF::fillPlaceholders(
        TransferTexts::new_may_be_published(),
        {{QStringLiteral("1XXX1"), reason.isEmpty() ? TransferTexts::reply_too_late() : reason},
         {QStringLiteral("XXX"), QFileInfo(sel_clanok).fileName()}});
    a0_ul_dl->abandon();
    stopRun();
    Timer1->stop();
    // The texts may or may not be online: neither step is ticked.
    setStepPicture(0, 0);
    setStepPicture(1, 0);
    showFailure(text);
    Dialogs::beep();
    Dialogs::message(this, text);
}

void stiahniclanok::endWithoutAnswer(const QString &text)
{
    const bool ticket = m_ticketAwaited;
    m_replyPending = false;
    a0_ul_dl->abandon();
    stopRun();
    Dialogs::beep();
    if (ticket || PagePanel1->currentIndex() != 4) {
        Dialogs::message(this, text);
        return;
    }
    showFailure(text);
}

QString stiahniclanok::unusableReason(const ServerReply &reply, bool checkPassed, int httpStatus) const
{
    QString reason;
    if (checkPassed) {
        // A tag of the protocol is named; anything else is not repeated.
        static const QRegularExpression tagLike(QStringLiteral("^[A-Za-z0-9_]{1,40}$"));
        const QString tag = tagLike.match(reply.tag).hasMatch() ? reply.tag : QStringLiteral("?");
        reason = TransferTexts::reply_unexpected().replace(QStringLiteral("XXX"), tag);
        // The site's own error text says more.
        if (reply.tag == QLatin1String("in_get_error"))
            reason += QStringLiteral(": ") + reply.part2.left(80) + QStringLiteral(": ") + reply.payload.left(200);
    } else if (reply.check.isEmpty() && reply.part2.isEmpty() && reply.payload.isEmpty()) {
        reason = TransferTexts::reply_not_protocol();
    } else {
        reason = TransferTexts::reply_wrong_check();
    }
    if (httpStatus != 200)
        reason = QStringLiteral("HTTP %1, ").arg(httpStatus) + reason;
    return reason;
}

void stiahniclanok::a0_ul_dl_PageReceived(const QByteArray &content)
{
    handleReply(content, false, 200);
}

void stiahniclanok::handleReply(const QByteArray &content, bool answersRequest, int httpStatus)
{
    const ServerReply reply = ServerReply::parse(content);
    z4_dlbytes->clear();
    // Only one request is ever in flight: an answer that cannot be used
    // leaves nothing to wait for, so the run ends and says why.
    const bool awaited = answersRequest && (runInProgress || m_ticketAwaited);
    const auto unusable = [&](bool checkPassed) {
        if (!awaited)
            return;
        const QString reason = unusableReason(reply, checkPassed, httpStatus);
        endWithoutAnswer(m_ticketAwaited ? TransferTexts::ticket_failed().replace(QStringLiteral("XXX"), reason)
                                         : TransferTexts::no_usable_answer().replace(QStringLiteral("XXX"), reason));
    };
    if (!ModulF::removerovacka(reply.check)) {
        unusable(false);
        return;
    }
    const QString ticketTag = ServiceValues::current().ticketTag;
    const Route route = routeReply(aakcia, reply.tag, ticketTag);
    // While a ticket is awaited only the ticket reply moves the run on.
    if (m_ticketAwaited && answersRequest && route != Route::Ticket) {
        unusable(true);
        return;
    }
    switch (route) {
    case Route::Payload:
        m1_vecimasina(reply.payload);
        break;
    case Route::DownloadError:
        downloadStopped(QStringLiteral("ERROR - ") + reply.tag + QStringLiteral(": ") + reply.part2
                        + QStringLiteral(": ") + reply.payload);
        break;
    case Route::DeleteResult: {
        if (reply.item(0) == QLatin1String("DELETED")) {
            if (aakcia == QLatin1String("mazem clanoklocalremote")) {
                aakcia = QStringLiteral("mazem clanoklocal");
                QPointer<stiahniclanok> self(this);
                QString why;
                const bool removed = deleteLocalFolder(&why);
                if (!self)
                    return;
                if (!removed)
                    z4_status_dlul->setText(removedFromWebOnly(sel_clanok_remno, why));
            } else {
                z4_status_dlul->setText(removedText(QString(), sel_clanok_remno));
            }
            stopRun();
            zzaver_close->show();
        } else {
            // The site refused: the local folder stays.
            stopRun();
            zzaver_close->show();
            Dialogs::message(this, reply.payload);
        }
        break;
    }
    case Route::Ticket: {
        // Every ticket reply replaces the pair; only the one asked for
        // starts the publish or the delete, so nothing is sent twice.
        const App &app = App::instance();
        const TicketState t = deriveTicket(reply.payload, uvt_akciaklapka, app.xs_login, app.xs_heslo);
        uvt_mojlistok = t.mojlistok;
        uvt_totochce = t.totochce;
        uvt_s1 = t.s1;
        uvt_s2 = t.s2;
        if (!m_ticketAwaited) {
            if (answersRequest)
                unusable(true);
            return;
        }
        m_ticketAwaited = false;
        if (aakcia == QLatin1String("mazem clanokremote"))
            b3_mazem();
        else if (aakcia == QLatin1String("posielam1 clanok novy"))
            b2_posielam1();
        break;
    }
    case Route::UpdateResult:
        publishResult(false, reply);
        break;
    case Route::NewResult:
        publishResult(true, reply);
        break;
    case Route::Nothing:
        unusable(true);
        break;
    }
}

// ---- download ----

void stiahniclanok::b1_okbutt_Action()
{
    if (runInProgress)
        return;
    const int option = chosen(downloadradio);
    QString number;
    const bool ready = option == 0   ? prepareUpdateDownload(&number)
                       : option == 1 ? prepareNewDownload(&number)
                       : option == 2 ? prepareDownloadAll(&number)
                                     : false;
    if (ready)
        startDownload(option == 1, number);
}

bool stiahniclanok::prepareUpdateDownload(QString *number)
{
    if (sel_clanok.isEmpty()) {
        Dialogs::beep();
        Dialogs::message(this, QStringLiteral("stiahniclanok.page1.OKbutt: Article files are not available"));
        return false;
    }
    if (folderMovedAway() || !takeCurrentNumber(true))
        return false;
    // The download replaces the article: an editor that has it open
    // would otherwise save its older copy over the download.
    if (!closeEditorsFirst(&sel_clanok, EditorsGiveWayTo::Download))
        return false;
    ulozdo = sel_clanok;
    z_pocet_remclankov = -1;
    *number = QString::number(sel_clanok_remno);
    return true;
}

bool stiahniclanok::prepareNewDownload(QString *number)
{
    QTreeWidgetItem *row = ListBox1->currentItem();
    if (ListBox1->topLevelItemCount() == 0 || !row || !row->isSelected())
        return false;
    z_pocet_remclankov = -1;
    const QString root = proposedArticlesRoot();
    const QString suggested = downloadFolderName(row->text(0), row->text(1));
    QPointer<stiahniclanok> self(this);
    QString proposed = QDir(root).filePath(suggested);
    QString chosenPath, target;
    for (;;) {
        chosenPath = Dialogs::chooseSaveFile(this, AppTexts::tm_uloz_clanok(), proposed,
                                             FileTypes::SpecialFolder().name, ModulF::nepouzivat_diakritiku());
        if (!self || chosenPath.isEmpty())
            return false;
        const QFileInfo fi(chosenPath);
        const QString name = plainFolderName(ModulF::rusim_dia(fi.fileName()));
        if (name.isEmpty()) {
            Dialogs::message(this, TransferTexts::page_failed()
                                       .replace(QStringLiteral("1XXX1"), QString())
                                       .replace(QStringLiteral("XXX"), chosenPath));
            return false;
        }
        target = fi.absoluteDir().filePath(name);
        // The download makes a new folder under the plain form of the name
        // typed, which may be another item's name than the one typed: an
        // item of that name (as the file system finds it) keeps what it
        // holds, and the user chooses again.
        const QFileInfo taken(target);
        if (!taken.exists() && !taken.isSymLink())
            break;
        Dialogs::message(this, StorageTexts::targetTaken() + QLatin1Char(' ') + QDir::toNativeSeparators(target));
        if (!self)
            return false;
        proposed = chosenPath;
    }
    const QFileInfo fi(chosenPath);
    // The folder is made when the download is complete; the folder it
    // goes into (the articles root of a fresh install) is made now.
    if (!QDir().mkpath(fi.absolutePath())) {
        Dialogs::message(this, TransferTexts::page_failed()
                                   .replace(QStringLiteral("1XXX1"), QString())
                                   .replace(QStringLiteral("XXX"), target));
        return false;
    }
    ulozdo = target;
    *number = row->text(0);
    return true;
}

bool stiahniclanok::prepareDownloadAll(QString *number)
{
    const App &app = App::instance();
    if (app.xs_remclanky.isEmpty() || ListBox1->topLevelItemCount() == 0) {
        Dialogs::message(this, TransferTexts::no_online_articles());
        return false;
    }
    if (app.xs_clankyroot.isEmpty() || !QFileInfo(proposedArticlesRoot()).isDir()) {
        Dialogs::message(this, TransferTexts::no_articles_folder());
        return false;
    }
    // The run works on the records as they are now, whatever the list does meanwhile.
    m_runNumbers.clear();
    m_runTitles.clear();
    m_runPaths.clear();
    for (const QString &record : app.xs_remclanky) {
        const QStringList f = record.split(kRecordSeparator);
        m_runNumbers << f.value(0);
        m_runTitles << f.value(1);
        m_runPaths << f.value(8);
    }
    if (zmazat_lokalne->isChecked() && !deleteLocalArticles())
        return false;
    if (!closeEditorsOfRun())
        return false;
    z_pocet_remclankov = int(m_runNumbers.size()) - 1;
    const int z = z_pocet_remclankov;
    ulozdo = downloadTargetFor(m_runNumbers.at(z), m_runTitles.at(z), m_runPaths.at(z));
    if (ulozdo.isEmpty())
        return false;
    *number = m_runNumbers.at(z);
    return true;
}

bool stiahniclanok::deleteLocalArticles()
{
    const QDir root(App::instance().xs_clankyroot);
    QStringList doomed;
    for (const QFileInfo &fi : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!fi.isSymLink() && isArticleFolderInRoot(fi.absoluteFilePath()))
            doomed << fi.absoluteFilePath();
    }
    // An article with no online number, or one the run does not
    // download, exists only here: the question names them, and its
    // default button deletes nothing.
    QSet<int> online;
    for (const QString &n : std::as_const(m_runNumbers))
        online.insert(ModulF::leadingInt(n));
    QStringList onlyHere;
    for (const QString &folder : std::as_const(doomed)) {
        const int n = ArticleFolder::readOnlineNumber(folder);
        if (n <= 0 || !online.contains(n))
            onlyHere << QFileInfo(folder).fileName();
    }
    QString question =
        TransferTexts::delete_all_question().replace(QStringLiteral("XXX"), QString::number(doomed.size()));
    if (!onlyHere.isEmpty())
        question += QLatin1Char(' ')
                    + ModulF::fillPlaceholders(TransferTexts::delete_all_only_here(),
                                               {{QStringLiteral("1XXX1"), onlyHere.join(u", ")},
                                                {QStringLiteral("XXX"), QString::number(onlyHere.size())}});
    QPointer<stiahniclanok> self(this);
    const auto answer = Dialogs::question(this, question, QString(), TransferTexts::keep_article_button(), QString(),
                                          TransferTexts::delete_all_button());
    if (!self || answer != Dialogs::Alternate)
        return false;
    // No folder goes from under an open editor: each such window is
    // closed first, or nothing at all is deleted.
    for (QString &folder : doomed) {
        if (!closeEditorsFirst(&folder, EditorsGiveWayTo::Delete) || !self)
            return false;
    }
    QStringList kept;
    QString error;
    for (const QString &folder : doomed) {
        ModulF::folderKiller(folder, true, &error);
        if (QFileInfo(folder).exists())
            kept << QDir::toNativeSeparators(folder);
    }
    if (!kept.isEmpty()) {
        Dialogs::message(this, TransferTexts::not_removed().replace(QStringLiteral("XXX"), kept.join(u", ")), error);
        return false;
    }
    return true;
}

void stiahniclanok::startDownload(bool chosenFolder, const QString &number)
{
    m_noPage.clear();
    // An article saved where the list does not look is not lost from sight:
    // the end of the run says where the list looks.
    m_savedOutside = chosenFolder && !inListedRoot(ulozdo) ? ulozdo : QString();
    // What the download may replace is noted as it is now: a change made
    // to it while the run goes on (a save, another program) stops the run.
    m_requestedStates.clear();
    noteRequestedState(ulozdo);
    for (int i = 0; i <= z_pocet_remclankov && i < m_runNumbers.size(); ++i)
        noteRequestedState(downloadTargetFor(m_runNumbers.at(i), m_runTitles.at(i), m_runPaths.at(i)));
    startSteps(TransferTexts::lbstep_stiahnut_clanok(), TransferTexts::lbstep_stiahnut_obrazky());
    z4_status_dlul->setText(TransferTexts::stahujem_clanok() + QLatin1Char(' ') + number);
    zzaver_close->hide();
    PagePanel1->setCurrentIndex(4);
    aakcia = QStringLiteral("stahujem1 clanok");
    runInProgress = true;
    b1_okbutt->setEnabled(false);
    postDownloadRequest(number);
}

void stiahniclanok::postDownloadRequest(const QString &number)
{
    FormData form = ServerProtocol::transferRequest(QString::fromLatin1(ServerActions::StiahniCelyClanok));
    form.set(QStringLiteral("idclanku"), number);
    postForm(form);
}

QString stiahniclanok::downloadTargetFor(const QString &number, const QString &title, const QString &pairedPath)
{
    const QString root = App::instance().xs_clankyroot;
    const int n = ModulF::leadingInt(number);
    // The paired folder only when it is an article folder of the articles
    // folder that carries this very number.
    if (!pairedPath.trimmed().isEmpty()) {
        const QFileInfo fi(pairedPath.trimmed());
        if (fi.isDir() && !fi.isSymLink() && isArticleFolderInRoot(fi.absoluteFilePath())
            && ArticleFolder::readOnlineNumber(fi.absoluteFilePath()) == n && n > 0)
            return fi.absoluteFilePath();
    }
    if (root.isEmpty()) {
        Dialogs::message(this, TransferTexts::no_articles_folder());
        stopRun();
        return QString();
    }
    const QString base = downloadFolderName(number, title);
    for (int k = 1; k < 1000; ++k) {
        const QString path = QDir(root).filePath(k == 1 ? base : base + QLatin1Char(' ') + QString::number(k));
        const QFileInfo fi(path);
        // Only the article of this very number is downloaded over; any other
        // item of the name (another article, a folder of the user's, a file,
        // a link) keeps what it holds, and the download takes a new name.
        // A new folder is made when the download is complete.
        if ((!fi.exists() && !fi.isSymLink())
            || (n > 0 && isArticleFolderInRoot(path) && ArticleFolder::readOnlineNumber(path) == n))
            return path;
    }
    Dialogs::message(this, StorageTexts::targetTaken() + QLatin1Char(' ')
                               + QDir::toNativeSeparators(QDir(root).filePath(base)));
    stopRun();
    return QString();
}

// The counts never run past the entries the payload lists (countsFit has
// refused a payload whose counts do not fit).
int stiahniclanok::pictureCount() const
{
    if (rec.artvar_pocetobrazkov.isEmpty() || rec.artvar_listobrazkov.isEmpty())
        return 0;
    return int(qMin<qsizetype>(qBound(0, rec.artvar_pocetobrazkov.last(), kMaxServerCount),
                               listEntries(rec.artvar_listobrazkov.last()).size()));
}

int stiahniclanok::attachmentCount() const
{
    if (rec.artvar_pocetpriloh.isEmpty() || rec.artvar_listpriloh.isEmpty())
        return 0;
    return int(qMin<qsizetype>(qBound(0, rec.artvar_pocetpriloh.last(), kMaxServerCount),
                               listEntries(rec.artvar_listpriloh.last()).size()));
}

bool stiahniclanok::introPictureDue() const
{
    return !rec.artvar_upic.isEmpty() && rec.artvar_upic.last();
}

void stiahniclanok::m1_vecimasina(const QString &payload)
{
    QString error;
    if (!parsePayload(payload, rec, &error) || !rec.complete()) {
        downloadStopped(QStringLiteral("stiahniclanok.error"));
        return;
    }
    // A count beyond what the payload lists, or beyond what an article can
    // hold, is a damaged reply: nothing is written or fetched.
    if (!countsFit(rec, &error)) {
        downloadStopped(TransferTexts::damaged_payload().replace(QStringLiteral("XXX"), error));
        return;
    }
    // Everything the server names that becomes part of a path is checked first.
    QString unsafe;
    for (const QString &code : languageOrder(rec.artvar_poradiejazykov.last())) {
        if (!isSafeLanguageCode(code))
            unsafe = code;
    }
    const QStringList files = rec.artvar_listpriloh.last().split(kListSeparator);
    for (int k = 0; k < attachmentCount() && unsafe.isEmpty(); ++k) {
        const QString entry = files.value(k);
        if (!isSafeAttachmentEntry(entry) || !isSafeExtension(attachmentExtension(entry)))
            unsafe = entry.isEmpty() ? QStringLiteral("\"\"") : entry;
    }
    if (!unsafe.isEmpty()) {
        downloadStopped(TransferTexts::unsafe_name().replace(QStringLiteral("XXX"), unsafe));
        return;
    }

    z4_progressbar->setMaximum(pictureCount() + attachmentCount() + 1 + (introPictureDue() ? 1 : 0));
    z4_progressbar->setValue(1);
    if (ulozdo.isEmpty()) {
        stopRun();
        return;
    }
    if (stoppedForAnEditor() || stoppedForAChange())
        return;
    if (!beginWork(&error)) {
        downloadStopped(error);
        return;
    }
    if (!writePages(&error)) {
        downloadStopped(error);
        return;
    }
    setStepPicture(0, 2);
    if (stepCount() > 1)
        setStepPicture(1, 1);
    startFileChain();
}

bool stiahniclanok::writePages(QString *error)
{
    QString styleError;
    ModulF::kopirujdo(m_work, &styleError);
    const QDir templates(ArticleFolder::templateFolder());
    if (!QFileInfo(templates.path()).isDir()) {
        *error = QStringLiteral("stiahniclanok.nilobjectexception");
        return false;
    }
    const QStringList weblangs = App::instance().xs_weblangs;
    const QStringList codes = languageOrder(rec.artvar_poradiejazykov.last());
    QString lastTemplate;
    QStringList failures;
    if (!styleError.isEmpty())
        failures << styleError;
    for (int i = 0; i < codes.size(); ++i) {
        const QString lang = codes.at(i);
        QString chosenTemplate;
        if (QFileInfo::exists(templates.filePath(QStringLiteral("preview-") + lang + QStringLiteral(".html")))) {
            chosenTemplate = templates.filePath(QStringLiteral("preview-") + lang + QStringLiteral(".html"));
        } else if (QFileInfo::exists(templates.filePath(QStringLiteral("preview.html")))) {
            chosenTemplate = templates.filePath(QStringLiteral("preview.html"));
        } else {
            for (const QString &code : weblangs) {
                const QString path = templates.filePath(QStringLiteral("preview-") + code + QStringLiteral(".html"));
                if (isSafeLanguageCode(code) && QFileInfo::exists(path)) {
                    chosenTemplate = path;
                    break;
                }
            }
        }
        if (chosenTemplate.isEmpty())
            chosenTemplate = lastTemplate;
        if (chosenTemplate.isEmpty()) {
            // Only the first language can find none (later ones reuse the last).
            *error = QStringLiteral("stiahniclanok.nilobjectexception");
            return false;
        }
        lastTemplate = chosenTemplate;
        QFile in(chosenTemplate);
        if (!in.open(QIODevice::ReadOnly)) {
            // That language gets no page; the others and the files go on.
            m_noPage << (z_pocet_remclankov >= 0 ? QString::number(rec.artvar_cislo.last()) + QLatin1Char(' ') + lang
                                                 : lang);
            continue;
        }
        const QByteArray pageTemplate = in.readAll();
        in.close();

        const Transfer::PageValues v = pageValues(rec, i, eol());
        ArticleFolder::PageValues values;
        values.text = v.body;
        values.lead = v.lead;
        values.title = v.title;
        values.author = v.author;
        values.activation = v.activation;
        values.deactivation = v.deactivation;
        values.column = v.column;
        values.subcolumn = v.subcolumn;
        values.keywords = v.keywords;
        const QString pagePath = QDir(m_work).filePath(ArticleFolder::pageFileName(lang));
        QSaveFile page(pagePath);
        if (!page.open(QIODevice::WriteOnly) || page.write(ArticleFolder::fillTemplate(pageTemplate, values)) < 0
            || !page.commit()) {
            failures << TransferTexts::page_failed()
                            .replace(QStringLiteral("1XXX1"), page.errorString())
                            .replace(QStringLiteral("XXX"), pagePath);
        }
        QString idError;
        if (!ArticleFolder::writeOnlineNumber(m_work, rec.artvar_cislo.last(), QString(), &idError))
            failures << idError;
    }
    if (!failures.isEmpty()) {
        *error = failures.join(QLatin1Char('\n'));
        return false;
    }
    return true;
}

bool stiahniclanok::resetTempFolder(const QString &name)
{
    const QString path = QDir(m_work).filePath(name);
    // What an interrupted download left behind is never taken for this article's files.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        ModulF::folderKiller(path, true);
    if (QFileInfo(path).exists() || !QDir().mkpath(path)) {
        failChain(name, QStringLiteral("the folder cannot be made"));
        return false;
    }
    return true;
}

void stiahniclanok::startFileChain()
{
    if (pictureCount() > 0 || introPictureDue()) {
        aakcia = QStringLiteral("stahujem1 obrazok");
        alast_dl_pic = 0;
        alast_dl_picartno = 0;
        if (!resetTempFolder(QStringLiteral("tPIC")))
            return;
        if (pictureCount() > 0)
            requestPicture(false);
        else
            requestIntroPicture();
        return;
    }
    if (attachmentCount() > 0) {
        aakcia = QStringLiteral("stahujem1 prilohu");
        alast_dl_file = 0;
        alast_dl_fileartno = 0;
        if (!resetTempFolder(QStringLiteral("tfiles")))
            return;
        requestAttachment();
        return;
    }
    vsetkostiahnute();
}

bool stiahniclanok::getInto(const QString &url, const QString &file)
{
    if (!isVendorAddress(App::instance().xs_adresa)) {
        failChain(QFileInfo(file).fileName(), QStringLiteral("the site address is not on the vendor's domain"));
        return false;
    }
    applyProxy();
    m_getFile = file;
    m_getTotal = -1;
    if (!a0_ul_dl->get(QUrl(url), file)) {
        const QString reason = a0_ul_dl->errorText();
        failChain(QFileInfo(file).fileName(), reason);
        return false;
    }
    return true;
}

// The next picture entry: a large version keeps its picture's number.
void stiahniclanok::requestPicture(bool)
{
    const QStringList entries = rec.artvar_listobrazkov.last().split(kListSeparator);
    ++alast_dl_pic;
    const QString entry = entries.value(alast_dl_pic - 1);
    const bool big = alast_dl_pic > 1 && isBigEntry(entry);
    if (!big)
        ++alast_dl_picartno;
    const bool png = endsWithPng(entry);
    const QString root = ModulF::baseadresa(App::instance().xs_adresa, 0);
    z4_status_dlul->setText(TransferTexts::stahujem_obrazok() + QLatin1Char(' ') + QString::number(alast_dl_pic));
    getInto(pictureUrl(root, rec.artvar_cislo.last(), alast_dl_picartno, png, big),
            QDir(m_work).filePath(QStringLiteral("tPIC/") + pictureFileName(alast_dl_picartno, png, big)));
}

void stiahniclanok::requestIntroPicture()
{
    const bool png = rec.artvar_listobrazkov.last().split(kListSeparator).last() == QLatin1String("png");
    rec.artvar_upic.last() = false;
    const QString root = ModulF::baseadresa(App::instance().xs_adresa, 0);
    z4_status_dlul->setText(TransferTexts::stahujem_obrazok() + QLatin1Char(' ') + QString::number(alast_dl_pic));
    getInto(introPictureUrl(root, rec.artvar_cislo.last(), png),
            QDir(m_work).filePath(png ? QStringLiteral("tPIC/upic.png") : QStringLiteral("tPIC/upic.jpg")));
}

void stiahniclanok::requestAttachment()
{
    ++alast_dl_file;
    alast_dl_fileartno = alast_dl_file;
    const QString entry = rec.artvar_listpriloh.last().split(kListSeparator).value(alast_dl_file - 1);
    const QString root = ModulF::baseadresa(App::instance().xs_adresa, 0);
    z4_status_dlul->setText(TransferTexts::stahujem_prilohu() + QLatin1Char(' ') + QString::number(alast_dl_file));
    getInto(attachmentUrl(root, entry),
            QDir(m_work).filePath(QStringLiteral("tfiles/")
                                  + attachmentLocalName(entry, alast_dl_fileartno, rec.artvar_cislo.last())));
}

void stiahniclanok::a0_ul_dl_DownloadComplete(const HttpResult &result)
{
    const QString file = m_getFile;
    m_getFile.clear();
    z4_dlbytes->clear();
    // A file counts only when it came whole: no transport failure, status
    // 200, and as many bytes as announced.
    const bool whole = result.ok() && result.status == 200 && (m_getTotal < 0 || result.bytesReceived == m_getTotal);
    if (!whole) {
        QString reason = result.ok() ? QStringLiteral("HTTP %1").arg(result.status) : result.errorText;
        if (result.ok() && result.status == 200)
            reason = QStringLiteral("%1 of %2 bytes").arg(result.bytesReceived).arg(m_getTotal);
        QFile::remove(file);
        failChain(result.url.toString(), reason);
        return;
    }
    // Nor does a file that is not what it claims: a picture that does not
    // decode (a web server's page answered with 200), an attachment without
    // a single byte, an archive that does not open.
    const QString notWhatItClaims = actionWord(aakcia, 1) == QLatin1String("obrazok")
                                        ? (decodesAsPicture(file) ? QString() : QStringLiteral("not a picture"))
                                        : notAnAttachment(file);
    if (!notWhatItClaims.isEmpty()) {
        QFile::remove(file);
        failChain(result.url.toString(), notWhatItClaims);
        return;
    }
    z4_progressbar->setValue(z4_progressbar->value() + 1);

    if (actionWord(aakcia, 1) == QLatin1String("obrazok")) {
        if (alast_dl_pic < pictureCount()) {
            requestPicture(false);
            return;
        }
        if (introPictureDue()) {
            requestIntroPicture();
            return;
        }
        if (!finishPhase(QStringLiteral("tPIC"), QStringLiteral("PIC")))
            return;
        setStepPicture(1, 2);
        if (attachmentCount() > 0) {
            aakcia = QStringLiteral("stahujem1 prilohu");
            alast_dl_file = 0;
            alast_dl_fileartno = 0;
            if (resetTempFolder(QStringLiteral("tfiles")))
                requestAttachment();
            return;
        }
        vsetkostiahnute();
        return;
    }
    if (actionWord(aakcia, 1) == QLatin1String("prilohu")) {
        if (alast_dl_file < attachmentCount()) {
            setStepPicture(1, 2);
            requestAttachment();
            return;
        }
        if (!finishPhase(QStringLiteral("tfiles"), QStringLiteral("files")))
            return;
        vsetkostiahnute();
    }
}

// Inside the work folder the downloaded files take the place of the copied ones.
bool stiahniclanok::finishPhase(const QString &tempName, const QString &finalName)
{
    const QDir dir(m_work);
    const QString temp = dir.filePath(tempName);
    const QString final = dir.filePath(finalName);
    if (QFileInfo(final).exists() || QFileInfo(final).isSymLink())
        ModulF::folderKiller(final, true);
    if (QFileInfo(final).exists() || !QDir().rename(temp, final)) {
        failChain(finalName, TransferTexts::swap_failed().replace(QStringLiteral("XXX"), final));
        return false;
    }
    return true;
}

void stiahniclanok::failChain(const QString &file, const QString &reason)
{
    // The work folder goes; the article stays exactly as it was. The status
    // line keeps saying what failed once the box is gone, and the bar stops
    // where the run stopped.
    a0_ul_dl->abandon();
    stopRun();
    const QString text = ModulF::fillPlaceholders(TransferTexts::file_failed(),
                                                  {{QStringLiteral("1XXX1"), reason}, {QStringLiteral("XXX"), file}});
    if (PagePanel1->currentIndex() == 4)
        showFailure(text);
    Dialogs::message(this, text);
}

bool stiahniclanok::beginWork(QString *error)
{
    discardWork();
    QString work;
    if (!ModulF::makeWorkFolder(ulozdo, QStringLiteral("downloading"), &work)) {
        *error = TransferTexts::page_failed()
                     .replace(QStringLiteral("1XXX1"), QString())
                     .replace(QStringLiteral("XXX"), work);
        return false;
    }
    // The download writes only its own files here; once everything has come
    // they are put into the article's folder one at a time, and nothing of
    // that folder leaves it.
    m_work = work;
    return true;
}

bool stiahniclanok::stoppedForAnEditor()
{
    // An editor opened on the article meanwhile keeps it: the download would
    // change the article under it, and its next save would put the older
    // copy back.
    ArticleEditors *editors = articleEditors();
    if (!editors || !editors->hasOpen(ulozdo))
        return false;
    downloadStopped(
        TransferTexts::opened_while_downloading().replace(QStringLiteral("XXX"), QFileInfo(ulozdo).fileName()));
    return true;
}

bool stiahniclanok::stoppedForAChange()
{
    // Whatever changed the article since the user asked for the download (an
    // editor opened and closed again, another program) made a version the
    // download would put out of the way.
    const QByteArray requested = m_requestedStates.value(ulozdo);
    if (folderState(ulozdo) == requested)
        return false;
    // The name of a new folder was taken meanwhile.
    downloadStopped(
        requested.isEmpty()
            ? StorageTexts::targetTaken() + QLatin1Char(' ') + QDir::toNativeSeparators(ulozdo)
            : TransferTexts::changed_while_downloading().replace(QStringLiteral("XXX"), QFileInfo(ulozdo).fileName()));
    return true;
}

void stiahniclanok::noteRequestedState(const QString &folder)
{
    if (!folder.isEmpty() && !m_requestedStates.contains(folder))
        m_requestedStates.insert(folder, folderState(folder));
}

bool stiahniclanok::commitWork()
{
    // The pictures and attachments took their time: an editor may have
    // opened the article since its text came, or a save changed it.
    if (stoppedForAnEditor() || stoppedForAChange())
        return false;
    QString error;
    // A folder that did not exist when the download was asked for is a new
    // one: the work folder takes its name only while nothing has it (the
    // check and the rename are one step), never going into an item that
    // appeared since the check above.
    if (m_requestedStates.value(ulozdo).isEmpty()) {
        if (!ModulF::placeNewFolder(m_work, ulozdo, &error)) {
            downloadStopped(error);
            return false;
        }
    } else if (!ModulF::replaceFolder(m_work, ulozdo, &error, languageOrder(rec.artvar_poradiejazykov.last()))) {
        failChain(QFileInfo(ulozdo).fileName(), error);
        return false;
    }
    m_work.clear();
    if (!error.isEmpty()) {
        QPointer<stiahniclanok> self(this);
        Dialogs::message(this, error);
        return !self.isNull();
    }
    return true;
}

void stiahniclanok::discardWork()
{
    if (m_work.isEmpty())
        return;
    // one whose placement started is finished later, never thrown away
    ModulF::discardWorkFolder(m_work);
    m_work.clear();
}

void stiahniclanok::vsetkostiahnute()
{
    if (!m_work.isEmpty() && !commitWork())
        return;
    z4_status_dlul->setText(TransferTexts::clanok_stiahnuty());
    if (z_pocet_remclankov > 0) {
        const int k = --z_pocet_remclankov;
        if (k >= m_runNumbers.size()) {
            Dialogs::beep();
            Dialogs::message(this, QStringLiteral("stiahniclanok.b1_okbutt: ubound(z_pocet_remclankov) je maly"));
            stopRun();
            return;
        }
        ulozdo = downloadTargetFor(m_runNumbers.at(k), m_runTitles.at(k), m_runPaths.at(k));
        if (ulozdo.isEmpty())
            return;
        noteRequestedState(ulozdo);
        startSteps(TransferTexts::lbstep_stiahnut_clanok(), TransferTexts::lbstep_stiahnut_obrazky());
        z4_status_dlul->setText(TransferTexts::stahujem_clanok() + QLatin1Char(' ') + m_runNumbers.at(k));
        aakcia = QStringLiteral("stahujem1 clanok");
        postDownloadRequest(m_runNumbers.at(k));
        return;
    }
    showFinished(TransferTexts::vsetko_stiahnute());
    QString status = TransferTexts::vsetko_stiahnute();
    if (!m_noPage.isEmpty()) {
        // A page is missing: the window stays open and says which.
        status += QLatin1Char('\n')
                  + TransferTexts::languages_without_page().replace(QStringLiteral("XXX"),
                                                                    m_noPage.join(QStringLiteral(", ")));
    }
    if (!m_savedOutside.isEmpty()) {
        const QString root = App::instance().xs_clankyroot;
        status += QLatin1Char('\n')
                  + (root.isEmpty() ? TransferTexts::no_articles_folder()
                                    : ModulF::fillPlaceholders(
                                          StorageTexts::savedOutsideList(),
                                          {{QStringLiteral("1XXX1"), QDir::toNativeSeparators(root)},
                                           {QStringLiteral("XXX"), QDir::toNativeSeparators(m_savedOutside)}}));
    }
    if (status != TransferTexts::vsetko_stiahnute()) {
        Timer1->stop();
        z4_status_dlul->setText(status);
    }
}

// ---- delete ----

bool stiahniclanok::isArticleFolderInRoot(const QString &folder) const
{
    const QString root = App::instance().xs_clankyroot;
    if (root.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo fi(folder);
    if (fi.isSymLink() || !fi.isDir())
        return false;
    const QString parent = QFileInfo(fi.absolutePath()).canonicalFilePath();
    if (parent.isEmpty() || parent != QFileInfo(root).canonicalFilePath())
        return false;
    const QDir dir(folder);
    return dir.exists(QStringLiteral("id.txt"))
           || !dir.entryList({QStringLiteral("preview-*.html"), QStringLiteral("preview_*.html")}, QDir::Files)
                   .isEmpty();
}

bool stiahniclanok::deleteLocalFolder(QString *why)
{
    z4_todo_listbox->clear();
    z4_status_dlul->setText(TransferTexts::mazem_clanok() + QStringLiteral(" '") + QFileInfo(sel_clanok).fileName()
                            + QLatin1Char('\''));
    // A refusal stays on the status line once its box is gone.
    const auto refuse = [&](const QString &reason, const QString &detail) {
        z4_status_dlul->setText(reason);
        if (why)
            *why = reason;
        Dialogs::message(this, reason, detail);
        return false;
    };
    if (!isArticleFolderInRoot(sel_clanok))
        return refuse(TransferTexts::not_in_articles_folder().replace(QStringLiteral("XXX"), sel_clanok), QString());
    // An editor opened meanwhile keeps its folder.
    if (ArticleEditors *editors = articleEditors(); editors && editors->hasOpen(sel_clanok))
        return refuse(TransferTexts::still_open_in_editor().replace(QStringLiteral("XXX"),
                                                                    QFileInfo(sel_clanok).fileName()),
                      QString());
    QString error;
    ModulF::folderKiller(sel_clanok, true, &error);
    if (QFileInfo(sel_clanok).exists())
        return refuse(TransferTexts::not_removed().replace(QStringLiteral("XXX"), sel_clanok), error);
    z4_status_dlul->setText(removedText(sel_clanok, sel_clanok_remno));
    zzaver_close->show();
    return true;
}

bool stiahniclanok::takeCurrentNumber(bool required)
{
    // The folder may have been paired anew, sent as new or unpaired since the
    // page opened: the number is the one it holds now.
    sel_clanok_remno = currentNumber(sel_clanok, sel_clanok_remno);
    if (!required || sel_clanok_remno >= 1)
        return true;
    Dialogs::beep();
    Dialogs::message(this, TransferTexts::not_paired().replace(QStringLiteral("XXX"), QFileInfo(sel_clanok).fileName()));
    return false;
}

bool stiahniclanok::folderMovedAway()
{
    if (sel_clanok.isEmpty() || QFileInfo(sel_clanok).isDir())
        return false;
    Dialogs::beep();
    Dialogs::message(this,
                     TransferTexts::folder_moved().replace(QStringLiteral("XXX"), QFileInfo(sel_clanok).fileName()));
    return true;
}

bool stiahniclanok::closeEditorsFirst(QString *folder, EditorsGiveWayTo what)
{
    ArticleEditors *editors = articleEditors();
    if (!editors || folder->isEmpty() || !editors->hasOpen(*folder))
        return true;
    const bool download = what == EditorsGiveWayTo::Download;
    QPointer<stiahniclanok> self(this);
    const auto answer =
        Dialogs::question(this,
                          (download ? TransferTexts::open_in_editor_download() : TransferTexts::open_in_editor())
                              .replace(QStringLiteral("XXX"), QFileInfo(*folder).fileName()),
                          QString(),
                          download ? TransferTexts::close_editor_download_button()
                                   : TransferTexts::close_editor_button(),
                          download ? TransferTexts::keep_editor_button() : TransferTexts::keep_article_button());
    if (!self || answer != Dialogs::Default)
        return false;
    QString closedFolder = *folder;
    const bool closed = editors->closeEditors(&closedFolder);
    if (!self || !closed)
        return false;
    *folder = closedFolder;
    return true;
}

bool stiahniclanok::closeEditorsOfRun()
{
    for (qsizetype i = 0; i < m_runNumbers.size(); ++i) {
        const QString target = downloadTargetFor(m_runNumbers.at(i), m_runTitles.at(i), m_runPaths.at(i));
        QString folder = target;
        if (!closeEditorsFirst(&folder, EditorsGiveWayTo::Download))
            return false;
        // A save at the close gave the folder its cleaned name: the run finds it there.
        if (folder != target)
            m_runPaths[i] = folder;
    }
    return true;
}

void stiahniclanok::b3_okbutt3_Action()
{
    if (runInProgress)
        return;
    if (folderMovedAway())
        return;
    const int option = chosen(deleteradio);
    // Nothing is deleted on the web either while the local delete that
    // follows could not take place.
    if ((option == 0 || option == 2) && !closeEditorsFirst(&sel_clanok, EditorsGiveWayTo::Delete))
        return;
    if (option == 1 || option == 2) {
        if (!takeCurrentNumber(true))
            return;
        aakcia = QStringLiteral("mazem clanokremote");
        prosimlistok(false);
        return;
    }
    if (option != 0 || sel_clanok.isEmpty())
        return;
    aakcia = QStringLiteral("mazem clanoklocal");
    PagePanel1->setCurrentIndex(4);
    QPointer<stiahniclanok> self(this);
    deleteLocalFolder();
    if (!self)
        return;
    zzaver_close->show();
    if (z4_status_dlul->text() == removedText(sel_clanok, sel_clanok_remno))
        Timer1->start();
}

void stiahniclanok::b3_mazem()
{
    const int option = chosen(deleteradio);
    z4_todo_listbox->clear();
    PagePanel1->setCurrentIndex(4);
    if (option == 0) {
        if (!sel_clanok.isEmpty()) {
            aakcia = QStringLiteral("mazem clanoklocal");
            deleteLocalFolder();
        }
        stopRun();
        return;
    }
    if (option == 2 && sel_clanok.isEmpty()) {
        stopRun();
        return;
    }
    const int pictures = sel_clanok.isEmpty() ? 0 : deletePictureValue(sel_clanok);
    const int attachments = sel_clanok.isEmpty() ? -1 : ModulF::pocetprilohclanku(sel_clanok);
    ::TicketPair pair;
    pair.name1 = uvt_s1;
    pair.value1 = uvt_mojlistok;
    pair.name2 = uvt_s2;
    pair.value2 = uvt_totochce;
    FormData form = ServerProtocol::transferRequest(QString::fromLatin1(ServerActions::ZmazClanok), pair);
    form.set(QStringLiteral("cislo"), QString::number(sel_clanok_remno));
    form.set(QStringLiteral("pocetobrazkov"), QString::number(pictures));
    form.set(QStringLiteral("pocetpriloh"), QString::number(attachments));
    aakcia = option == 2 ? QStringLiteral("mazem clanoklocalremote") : QStringLiteral("mazem clanokremote");
    z4_status_dlul->setText(TransferTexts::mazem_clanok() + QLatin1Char(' ') + QString::number(sel_clanok_remno));
    runInProgress = true;
    postForm(form);
}

// ---- closing ----

void stiahniclanok::zzaver_close_Action()
{
    closeWindow();
}

void stiahniclanok::Timer1_Action()
{
    closeWindow();
}

void stiahniclanok::closeWindow()
{
    close();
}

bool stiahniclanok::Event_CancelClose()
{
    // From the download page, and after a run however the window closes
    // (Close, its own timer, the close box, Escape), the list is scanned
    // again: a run may have changed an article's online number, and the
    // list's rows must not keep the old one. The send and delete pages
    // closed without a run changed nothing.
    const int page = PagePanel1->currentIndex();
    if (page == 0 || page == 4) {
        if (TransferHost *h = host())
            h->refreshArticles();
    }
    return false;
}

bool stiahniclanok::uploading() const
{
    return ycs && ycs->isRunning();
}

void stiahniclanok::closeEvent(QCloseEvent *event)
{
    // An upload in progress is stopped only when the user says so.
    const auto leavesFilesUnsent = [this] { return uploading() && !ycs->unsentFiles().isEmpty(); };
    if (leavesFilesUnsent()) {
        QPointer<stiahniclanok> self(this);
        // Says what stopping would leave, file by file, as it stands while
        // the question is shown; once the upload has ended there is nothing
        // left to stop, and the question goes away by itself.
        const auto question = [self, leavesFilesUnsent] {
            return self && leavesFilesUnsent()
                       ? ModulF::fillPlaceholders(TransferTexts::cancel_upload_question(),
                                                  {{QStringLiteral("XXX"), self->unsentFilesText()}})
                       : QString();
        };
        const auto answer = Dialogs::liveQuestion(this, question, QString(), TransferTexts::cancel_upload_button(),
                                                  TransferTexts::go_on_uploading_button());
        if (!self)
            return;
        // Going on with an upload that ended meanwhile keeps nothing open:
        // the window closes as the user asked.
        if (answer != Dialogs::Default && leavesFilesUnsent()) {
            event->ignore();
            return;
        }
    }
    // Stopped; with every file in place and only the goodbye awaited, it ends as sent.
    if (uploading())
        ycs->cancel();
    Event_CancelClose();
    // Nothing of a run outlives the window: the exchange in flight and the
    // FTP upload end with it, silently.
    Timer1->stop();
    m_getFile.clear();
    a0_ul_dl->abandon();
    discardWork();
    if (ycs) {
        // A stopped upload's unfinished copy is still being removed from the server: that goes on alone.
        ycs->release();
        ycs = nullptr;
    }
    event->accept();
}

namespace {
// The button of the page shown among one button per page (null where a page
// has none), when it can be pressed.
QPushButton *pageButton(int page, std::initializer_list<QPushButton *> perPage)
{
    QPushButton *b = page >= 0 && page < int(perPage.size()) ? perPage.begin()[page] : nullptr;
    return b && b->isVisible() && b->isEnabled() ? b : nullptr;
}
} // namespace

QPushButton *stiahniclanok::defaultButton() const
{
    return pageButton(PagePanel1->currentIndex(), {b1_okbutt, b2_okbutt, b3_okbutt3, nullptr, zzaver_close});
}

QPushButton *stiahniclanok::cancelButton() const
{
    return pageButton(PagePanel1->currentIndex(), {b1_cancelbutt, b2_cancelbutt, b3_cancelbutt, nullptr, zzaver_close});
}

void stiahniclanok::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        xxEditField->setHidden(!xxEditField->isHidden());
        event->accept();
        return;
    }
    // The cancel key stops an upload in progress; otherwise it is the page's cancel button.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        if (uploading()) {
            ycs->cancel();
            return;
        }
        if (QPushButton *b = cancelButton())
            b->click();
        else
            Dialogs::beep();
        return;
    }
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        if (QPushButton *b = defaultButton())
            b->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
