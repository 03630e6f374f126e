#include "stiahniclanok.h"

#include "app.h"
#include "dialogs.h"
#include "modulf_article.h"
#include "texthelpers.h"
#include "texts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QRadioButton *radio(QWidget *page, const char *name, int index, const QString &text)
{
    auto *r = new QRadioButton(text, page);
    r->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(index));
    page->layout()->addWidget(r);
    return r;
}

QWidget *newPage(QStackedWidget *panel)
{
    auto *page = new QWidget(panel);
    new QVBoxLayout(page);
    panel->addWidget(page);
    return page;
}

} // namespace

QString stiahniclanok::tit_stiahni() { return Texts::get("stiahniclanok.tit_stiahni", "Download article"); }
QString stiahniclanok::tit_posli() { return Texts::get("stiahniclanok.tit_posli", "Send article"); }
QString stiahniclanok::tit_zmaz() { return Texts::get("stiahniclanok.tit_zmaz", "Delete article"); }

stiahniclanok::stiahniclanok()
{
    setObjectName(QStringLiteral("stiahniclanok"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Stiahni clanok"));
    setFixedSize(400, 331);
    auto *layout = new QVBoxLayout(this);
    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    layout->addWidget(PagePanel1);

    QWidget *download = newPage(PagePanel1);
    auto *downloadGroup = new QButtonGroup(this);
    downloadradio[0] = radio(download, "downloadradio", 0,
                             Texts::get("stiahniclanok.t0_stiahniupdate", "Download latest version of selected article (update)"));
    downloadradio[1] = radio(download, "downloadradio", 1, Texts::get("stiahniclanok.t0_stiahninovy", "Download new article from web:"));
    ListBox1 = new QTreeWidget(download);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setColumnCount(5);
    download->layout()->addWidget(ListBox1);
    downloadradio[2] = radio(download, "downloadradio", 2, Texts::get("stiahniclanok.t0_stiahnivsetky", "Download all articles"));
    zmazat_lokalne = new QCheckBox(Texts::get("stiahniclanok.t0_stiahniazmaz", "Delete all articles on my computer"), download);
    zmazat_lokalne->setObjectName(QStringLiteral("zmazat_lokalne"));
    zmazat_lokalne->setChecked(true);
    download->layout()->addWidget(zmazat_lokalne);
    b1_okbutt = new QPushButton(QStringLiteral("OK"), download);
    b1_okbutt->setObjectName(QStringLiteral("b1_okbutt"));
    download->layout()->addWidget(b1_okbutt);
    for (int i = 0; i < 3; ++i)
        downloadGroup->addButton(downloadradio[i], i);
    downloadradio[0]->setChecked(true);

    QWidget *upload = newPage(PagePanel1);
    auto *uploadGroup = new QButtonGroup(this);
    uploadradio[0] = radio(upload, "uploadradio", 0,
                           Texts::get("stiahniclanok.t1_posliupdate", "Send latest version of selected article (update)"));
    uploadradio[1] = radio(upload, "uploadradio", 1, Texts::get("stiahniclanok.t1_poslinovy", "Send selected article as new"));
    uploadradio[2] = radio(upload, "uploadradio", 2, Texts::get("stiahniclanok.t1_poslivsetky", "Send all articles"));
    for (int i = 0; i < 3; ++i)
        uploadGroup->addButton(uploadradio[i], i);
    upload_onlytext = new QCheckBox(Texts::get("stiahniclanok.t1_neposielajtxt", "Send only text (don't send pictures)"), upload);
    upload_onlytext->setObjectName(QStringLiteral("upload_onlytext"));
    upload_onlytext->setChecked(true);
    upload->layout()->addWidget(upload_onlytext);
    uploadtoobig = new QLabel(upload);
    uploadtoobig->setObjectName(QStringLiteral("uploadtoobig"));
    uploadtoobig->setWordWrap(true);
    uploadtoobig->setStyleSheet(QStringLiteral("color: #FF0000"));
    uploadtoobig->hide();
    upload->layout()->addWidget(uploadtoobig);
    b2_okbutt = new QPushButton(QStringLiteral("OK"), upload);
    b2_okbutt->setObjectName(QStringLiteral("b2_okbutt"));
    upload->layout()->addWidget(b2_okbutt);
    connect(uploadGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            uploadradio_Action(id);
    });
    connect(upload_onlytext, &QCheckBox::toggled, this, [this] { upload_onlytext_Action(); });

    QWidget *del = newPage(PagePanel1);
    m_deleteGroup = new QButtonGroup(this);
    deleteradio[0] = radio(del, "deleteradio", 0, Texts::get("stiahniclanok.t2_zmazlokalny", "Delete article on computer"));
    deleteradio[1] = radio(del, "deleteradio", 1, Texts::get("stiahniclanok.t2_zmazremote", "Delete article on web"));
    deleteradio[2] = radio(del, "deleteradio", 2,
                           Texts::get("stiahniclanok.t2_zmazoboje", "Delete article from both - computer and web"));
    for (int i = 0; i < 3; ++i)
        m_deleteGroup->addButton(deleteradio[i], i);
    b3_okbutt3 = new QPushButton(QStringLiteral("OK"), del);
    b3_okbutt3->setObjectName(QStringLiteral("b3_okbutt3"));
    del->layout()->addWidget(b3_okbutt3);

    newPage(PagePanel1); // 3: empty
    newPage(PagePanel1); // 4: progress
    PagePanel1->setCurrentIndex(0);
}

void stiahniclanok::uploadradio_Action(int option)
{
    // Only text for an update or a send-all run; a new article goes whole.
    const bool onlyText = option != 1;
    upload_onlytext->setVisible(onlyText);
    upload_onlytext->setChecked(onlyText);
}

void stiahniclanok::upload_onlytext_Action()
{
    if (attachmentsOverLimit(sel_clanok))
        b2_okbutt->setEnabled(upload_onlytext->isVisible() && upload_onlytext->isChecked());
}

bool stiahniclanok::attachmentsOverLimit(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    return App::instance().xs_priloha_kb < ModulF::bajtynakilobajty(ModulF::velkostprilohclanku(folder));
}

stiahniclanok *stiahniclanok::prepare(int page, const QString &title)
{
    stiahniclanok *w = showWindow();
    if (w->runInProgress) {
        Dialogs::beep();
        return nullptr;
    }
    w->PagePanel1->setCurrentIndex(page);
    w->setWindowTitle(title);
    return w;
}

stiahniclanok *stiahniclanok::openDownloadPage(const QString &folder, int number)
{
    stiahniclanok *w = prepare(0, tit_stiahni());
    if (!w)
        return instance();
    if (number > 0 && !folder.isEmpty()) {
        w->sel_clanok = folder;
        w->sel_clanok_remno = number;
        w->downloadradio[0]->setEnabled(true);
        w->downloadradio[0]->setChecked(true);
    } else {
        w->downloadradio[0]->setEnabled(false);
        w->downloadradio[1]->setChecked(true);
    }
    w->zmazat_lokalne->setEnabled(false);
    w->ListBox1->setEnabled(true);
    return w;
}

stiahniclanok *stiahniclanok::openUploadPage(const QString &folder, int number)
{
    stiahniclanok *w = prepare(1, tit_posli());
    if (!w)
        return instance();
    // Each preparation starts from a clean page, so one article's limits
    // never carry over to the next.
    w->uploadradio[0]->setEnabled(true);
    w->uploadradio[1]->setEnabled(true);
    w->uploadradio[2]->setVisible(true);
    w->uploadtoobig->hide();
    w->b2_okbutt->setEnabled(true);
    if (folder.isEmpty()) {
        w->uploadradio[0]->setEnabled(false);
        w->uploadradio[1]->setEnabled(false);
        w->uploadradio[2]->setChecked(true);
        w->uploadradio_Action(2);
        return w;
    }
    w->sel_clanok = folder;
    const int option = number > 0 ? 0 : 1;
    w->sel_clanok_remno = number > 0 ? number : 0;
    w->uploadradio[option]->setChecked(true);
    w->uploadradio_Action(option);
    if (attachmentsOverLimit(folder)) {
        w->uploadradio[2]->setVisible(false);
        w->uploadtoobig->setText(
            Texts::get("stiahniclanok.posielanie_privelke",
                       "Attachments are bigger then limit set to XXX KB. Make attachment smaller, or choose to send "
                       "only texts of article.")
                .replace(QStringLiteral("XXX"), QString::number(App::instance().xs_priloha_kb)));
        w->uploadtoobig->show();
        // Over the limit only a text-only send may go.
        w->b2_okbutt->setEnabled(w->upload_onlytext->isVisible() && w->upload_onlytext->isChecked());
    }
    return w;
}

stiahniclanok *stiahniclanok::openDeletePage(const QString &folder, int number)
{
    stiahniclanok *w = prepare(2, tit_zmaz());
    if (!w)
        return instance();
    if (folder.isEmpty()) {
        Dialogs::message(w, Texts::get("stiahniclanok.clanoknenajdeny",
                                       "Article files can't be find. Please close this window."));
        // Nothing may be deleted from this state: no article, no option.
        w->sel_clanok.clear();
        w->sel_clanok_remno = 0;
        w->m_deleteGroup->setExclusive(false);
        for (QRadioButton *r : w->deleteradio) {
            r->setChecked(false);
            r->setEnabled(false);
        }
        w->m_deleteGroup->setExclusive(true);
        return w;
    }
    w->sel_clanok = folder;
    // Deleting on the web needs an online number.
    w->deleteradio[0]->setEnabled(true);
    w->deleteradio[1]->setEnabled(number > 0);
    w->deleteradio[2]->setEnabled(number > 0);
    if (number > 0) {
        w->sel_clanok_remno = number;
        w->deleteradio[1]->setChecked(true);
    } else {
        w->sel_clanok_remno = 0;
        w->deleteradio[0]->setChecked(true);
    }
    return w;
}
