#include "updatewin.h"

#include "menu.h"

#include "app.h"
#include "apptexts.h"
#include "dialogs.h"
#include "ftp_sizetext.h"
#include "htmlviewer.h"
#include "httpclient.h"
#include "sizetexts.h"
#include "texts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

QLabel *plainLabel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Each word of the text beginning with a capital letter.
QString titleCase(const QString &text)
{
    QString out = text;
    bool start = true;
    for (QChar &c : out) {
        if (c.isSpace()) {
            start = true;
        } else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return out;
}

QString replaceFirst(QString text, const QString &what, const QString &with)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.replace(at, what.size(), with);
    return text;
}

constexpr int kDownloadHeight = 156;
// The design's places of the offer's texts and news page.
constexpr int kText1Top = 14;
constexpr int kText1Height = 19;
constexpr int kText2Top = 38;
constexpr int kText2Height = 14;
constexpr int kNewsTop = 64;
constexpr int kNewsHeight = 202;
} // namespace

QString updatewin::stiahni_instaluj()
{
    return Texts::get("updatewin.stiahni_instaluj", "Download");
}
QString updatewin::st_thereareupdates()
{
    return Texts::get("updatewin.st_thereareupdates", "New version of Vorna ...");
}
QString updatewin::st_selectfromlist()
{
    return Texts::get("updatewin.st_selectfromlist", "Version x.x.x, build yyy, size zzz");
}
QString updatewin::chbx_autoupdatescheck()
{
    return Texts::get("updatewin.chbx_autoupdatescheck", "Check for updates automaticaly");
}
QString updatewin::st_stiahujem()
{
    return Texts::get("updatewin.st_stiahujem", "Downloading XXXD1XXX of XXXD2XXX files");
}
QString updatewin::st_stiahnutych_z()
{
    return Texts::get("updatewin.st_stiahnutych_z", "Downloaded XXXD1XXX of XXXD2XXX");
}
QString updatewin::updaterError()
{
    return QStringLiteral("Updater error - Update window will close now.");
}

updatewin::updatewin()
{
    setObjectName(QStringLiteral("updatewin"));
    setAttribute(Qt::WA_DeleteOnClose);
    // No menu bar here, but the menu's shortcuts (Quit, Close Window) work.
    Menu::instance().carryCommands(this);
    setWindowTitle(QStringLiteral("Vorna Updates"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    StaticText1 = plainLabel(this, "StaticText1");
    QFont bold = StaticText1->font();
    bold.setBold(true);
    StaticText1->setFont(bold);
    StaticText1->setWordWrap(true);
    StaticText1->setText(st_thereareupdates());
    StaticText2 = plainLabel(this, "StaticText2");
    QFont small = StaticText2->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    StaticText2->setFont(small);
    StaticText2->setWordWrap(true);
    StaticText2->setText(st_selectfromlist());
    HTMLViewer1 = new HtmlViewer(this);
    HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    // The news page is shown as it came, without anything it would fetch itself.
    HTMLViewer1->blockExternalResources();
    HTMLViewer1->bindEditMenu();
    CheckBox1 = new QCheckBox(chbx_autoupdatescheck(), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(updatemodule::state().updt_checkautomaticaly);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    StaticText3 = plainLabel(this, "StaticText3");
    StaticText3->hide();
    PushButton2 = new QPushButton(AppTexts::c_butt_zatvorit(), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton2->setAutoDefault(false);
    PushButton1 = new QPushButton(stiahni_instaluj(), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setDefault(true);
    connect(PushButton1, &QPushButton::clicked, this, &updatewin::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &updatewin::PushButton2_Action);
    // Escape closes the window also while the news page holds the focus: the
    // page takes the keys it is given, Escape included.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("escapeShortcut"));
    connect(escape, &QShortcut::activated, this, &updatewin::PushButton2_Action);

    HTTPSocket1 = new HttpClient(this);
    HTTPSocket1->setObjectName(QStringLiteral("HTTPSocket1"));
    connect(HTTPSocket1, &HttpClient::progress, this, &updatewin::HTTPSocket1_ReceiveProgress);
    connect(HTTPSocket1, &HttpClient::finished, this, &updatewin::HTTPSocket1_DownloadComplete);
    newsSocket = new HttpClient(this);
    newsSocket->setObjectName(QStringLiteral("newsSocket"));
    connect(newsSocket, &HttpClient::finished, this, &updatewin::newsArrived);

    StaticText1->setGeometry(20, 14, 410, 19);
    StaticText2->setGeometry(20, 38, 410, 14);
    HTMLViewer1->setGeometry(20, 64, 410, 202);
    CheckBox1->setGeometry(20, 274, 332, 20);
    ProgressBar1->setGeometry(20, 290, 410, 20);
    StaticText3->setGeometry(20, 300, 410, 20);
    PushButton2->setGeometry(217, 304, 80, 20);
    PushButton1->setGeometry(310, 304, 120, 20);
    resize(450, 350);
}

updatewin::~updatewin() = default;

void updatewin::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Texts, news page and progress bar keep their distances to the left and
    // right edges; the buttons keep theirs to the right and lower edges.
    const int w = width();
    const int h = height();
    const int textWidth = qMax(0, w - 40);
    StaticText1->setGeometry(20, StaticText1->y(), textWidth, StaticText1->height());
    StaticText2->setGeometry(20, StaticText2->y(), textWidth, StaticText2->height());
    HTMLViewer1->setGeometry(20, HTMLViewer1->y(), textWidth, HTMLViewer1->height());
    ProgressBar1->setGeometry(20, ProgressBar1->y(), textWidth, ProgressBar1->height());
    StaticText3->setGeometry(20, StaticText3->y(), textWidth, StaticText3->height());
    if (riadkovnastiahnutie == 0) {
        PushButton2->move(w - 233, h - 46);
        PushButton1->move(w - 140, h - 46);
        fitTexts();
    }
}

void updatewin::fitTexts()
{
    // The offer's two texts are shown whole: a text that needs more lines
    // than its place pushes the ones below down, and the news page gives up
    // the height (its lower edge stays).
    const int textWidth = StaticText1->width();
    const int h1 = qMax(kText1Height, StaticText1->heightForWidth(textWidth));
    StaticText1->setGeometry(20, kText1Top, textWidth, h1);
    const int top2 = kText1Top + h1 + (kText2Top - kText1Top - kText1Height);
    const int h2 = qMax(kText2Height, StaticText2->heightForWidth(textWidth));
    StaticText2->setGeometry(20, top2, textWidth, h2);
    const int top3 = top2 + h2 + (kNewsTop - kText2Top - kText2Height);
    HTMLViewer1->setGeometry(20, top3, textWidth, qMax(0, kNewsTop + kNewsHeight - top3));
}

void updatewin::showOffer(const updatemodule::Offer &offer)
{
    newsSocket->get(updatemodule::newsUrl(offer.id));
    lines.append(offer.record);
    StaticText1->setText(replaceFirst(st_thereareupdates(), QStringLiteral("..."), titleCase(offer.id)));
    QString second = st_selectfromlist();
    second = replaceFirst(second, QStringLiteral("x.x.x"), offer.version);
    second = replaceFirst(second, QStringLiteral("yyy"), QString::number(offer.build));
    second = replaceFirst(second, QStringLiteral("zzz"), ModulF::sizeFormatModifier(offer.size));
    StaticText2->setText(second);
    if (riadkovnastiahnutie == 0)
        fitTexts();
}

void updatewin::newsArrived(const HttpResult &result)
{
    if (!result.ok() || result.status != 200)
        return; // the news page is only news; the offer stands without it
    HTMLViewer1->setHtml(QString::fromUtf8(result.body), QUrl(QStringLiteral("about:blank")));
}

void updatewin::PushButton1_Action()
{
    if (!PushButton1->isEnabled())
        return;
    PushButton1->setEnabled(false);
    HTMLViewer1->hide();
    ProgressBar1->show();
    StaticText3->show();
    ProgressBar1->move(20, 64);
    StaticText3->move(20, 84);
    riadkovnastiahnutie = 1;
    setFixedSize(width(), kDownloadHeight);
    getmyupdates();
}

void updatewin::PushButton2_Action()
{
    close();
}

void updatewin::reject()
{
    // Escape: the one close path.
    close();
}

void updatewin::getmyupdates()
{
    QDir().mkpath(updatemodule::updatesFolder());
    if (activeline < 0 || riadkovnastiahnutie < 1 || activeline >= riadkovnastiahnutie || activeline >= lines.size()) {
        fail(QString());
        return;
    }
    StaticText2->setText(
        replaceFirst(replaceFirst(st_stiahujem(), QStringLiteral("XXXD1XXX"), QString::number(activeline + 1)),
                     QStringLiteral("XXXD2XXX"), QString::number(riadkovnastiahnutie)));
    line_cols = lines.at(activeline).split(QStringLiteral(" --- "));
    const auto offer = updatemodule::parseOffer(lines.at(activeline));
    const QString language = App::exists() ? App::instance().xs_sellang : QString();
    if (!offer || !updatemodule::isSafeNamePart(language, true)) {
        fail(QString());
        return;
    }
    packageFile = QDir(updatemodule::updatesFolder()).filePath(updatemodule::packageFileName(offer->id, language));
    // The package arrives beside its final name: an earlier package of that
    // name stays whole until the new one is, whatever ends the download.
    partialFile = updatemodule::partialFileName(packageFile);
    QFile::remove(partialFile); // left by a download that was cut off
    if (App::exists())
        HTTPSocket1->setProxy(App::instance().xs_proxyaddress, App::instance().xs_proxyport);
    if (!HTTPSocket1->get(QUrl(offer->url), partialFile,
                          offer->size >= 0 && offer->size < 9e15 ? qint64(offer->size) : -1))
        fail(HTTPSocket1->errorText());
}

void updatewin::HTTPSocket1_ReceiveProgress(qint64 received, qint64 total)
{
    QString text =
        replaceFirst(st_stiahnutych_z(), QStringLiteral("XXXD1XXX"), ftp_functions::sizeFormatModifier(received));
    text = replaceFirst(text, QStringLiteral("XXXD2XXX"),
                        total >= 0 ? ftp_functions::sizeFormatModifier(total) : QStringLiteral("?"));
    StaticText3->setText(text);
    if (total < 0) {
        ProgressBar1->setRange(0, 0); // unknown size: a busy bar, no percentage
        return;
    }
    // The bar counts in bytes while they fit its range, else in kilobytes.
    const qint64 unit = total > std::numeric_limits<int>::max() ? 1024 : 1;
    ProgressBar1->setRange(0, int(total / unit));
    ProgressBar1->setValue(int(qMin(received, total) / unit));
}

void updatewin::HTTPSocket1_DownloadComplete(const HttpResult &result)
{
    const auto offer = updatemodule::parseOffer(lines.value(activeline));
    const qint64 length = QFileInfo(partialFile).size();
    QString problem;
    if (!result.ok())
        problem = result.errorText;
    else if (result.status != 200)
        problem = Texts::get("updatewin.msg_status", "The server answered with status XXX.")
                      .replace(QLatin1String("XXX"), QString::number(result.status));
    else if (!offer || double(length) != offer->size)
        problem = Texts::get("updatewin.msg_length", "The package does not have the size the update service gave.");
    // Whole: it takes the package's name, replacing an earlier package only now.
    if (problem.isEmpty()
        && std::rename(QFile::encodeName(partialFile).constData(), QFile::encodeName(packageFile).constData()) != 0)
        problem = Texts::get("updatewin.msg_notplaced", "The package could not be put in the updates folder.")
                  + QLatin1Char(' ') + QString::fromLocal8Bit(std::strerror(errno));
    if (!problem.isEmpty()) {
        QFile::remove(partialFile);
        fail(problem);
        return;
    }
    updatemodule::State &s = updatemodule::state();
    s.downloadedfiles.append(packageFile);
    s.downloaded_logline.append(updatemodule::packageLine(result.url.toString(), packageFile, line_cols.value(3)));
    ++activeline;
    if (activeline < riadkovnastiahnutie)
        getmyupdates();
    else
        updatemodule::updatedownloaded_msg(this);
}

void updatewin::fail(const QString &explanation)
{
    Dialogs::message(this, updaterError(), explanation);
    close();
}

void updatewin::closeEvent(QCloseEvent *event)
{
    // Every way of closing ends here: a download under way ends with the
    // window and leaves no partial package behind.
    if (HTTPSocket1->busy()) {
        HTTPSocket1->abandon();
        QFile::remove(partialFile);
    }
    newsSocket->abandon();
    // Not QDialog::closeEvent: it would route the close through reject() again.
    event->accept();
}
