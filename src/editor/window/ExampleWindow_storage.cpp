// The editor window's storage and preview methods. These bodies hold the
// window's side of the contract until the article storage fills them in.
#include "ExampleWindow.h"

#include "app.h"
#include "dialogs.h"
#include "sah_editfield.h"
#include "texts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTreeWidget>
#include "ziparchive.h"
#include "zipfiles.h"
#include "zipitem.h"
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

std::function<QDateTime()> &ExampleWindow::clock()
{
    static std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    return now;
}

void ExampleWindow::otvoritclanok(const QString &folder)
{
    QString chosen = folder;
    if (chosen.isEmpty()) {
        chosen = Dialogs::chooseFolder(this, Texts::get("App.tm_otvor_clanok", "Open Article ..."),
                                       App::instance().xs_clankyroot);
        if (chosen.isEmpty()) {
            // Deferred: the caller may still hold the window.
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
    }
    clanokpath = chosen;
    setWindowFilePath(chosen);
    startujem = false;
}

bool ExampleWindow::oknoulozclanok(bool)
{
    daj_keywords();
    return false;
}

void ExampleWindow::rychlynahlad()
{
    if (textMode())
        EditField2->styled2html(false);
    if (avar_artlang >= 0 && avar_artlang < avar_maintext.size())
        avar_maintext[avar_artlang] = EditField2->clanok_kod;
}

void ExampleWindow::ulozpreview() {}

void ExampleWindow::ukazobrazky() {}

void ExampleWindow::makeupic(const QString &file)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage read = reader.read();
    if (read.isNull())
        return;
    upic = read.width() > 135 ? read.scaledToWidth(135, Qt::SmoothTransformation) : read;
    const QImage shown = read.width() >= read.height() ? read.scaledToWidth(68, Qt::SmoothTransformation)
                                                       : read.scaledToHeight(68, Qt::SmoothTransformation);
    ImageWell1->setPixmap(QPixmap::fromImage(shown));
}

void ExampleWindow::ulozartinfo(bool refresh)
{
    if (loading())
        return;
    const int i = avar_artlang;
    if (i < 0 || i >= avar_titulka.size() || i >= avar_rubrika.size())
        return;
    avar_titulka[i] = set_nazov->text();
    setWindowTitle(avar_titulka.at(i));
    avar_rubrika[i] = set_rubrika->text() + QStringLiteral("--") + set_podrubrika->text();
    learnColumn(avar_rubrika.at(i));
    if (datumDeaktivacieshow)
        avar_deaktivacia = rowDate();
    else
        avar_aktivacia = rowDate();
    if (refresh)
        rychlynahlad();
    p_zmenene = false; // the title was just rewritten without its mark
    zmenene();
}

void ExampleWindow::ulozartinfo() { ulozartinfo(false); }

void ExampleWindow::daj_keywords()
{
    if (avar_artlang < 0 || avar_artlang >= avar_keywords.size())
        return;
    QStringList items;
    for (const QString &k : ef_keywords->text().split(u','))
        if (!k.trimmed().isEmpty())
            items.append(k.trimmed());
    avar_keywords[avar_artlang] = items.join(QStringLiteral(", "));
}

void ExampleWindow::zmenene()
{
    if (loading())
        return;
    if (!windowTitle().endsWith(QLatin1String(" *"))) {
        setWindowTitle(windowTitle() + QStringLiteral(" *"));
        p_zmenene = true;
    }
}

void ExampleWindow::aktualnydatum()
{
    const QDateTime now = clock()();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    set_t_den->setText(two(now.date().day()));
    set_t_mesiac->setText(two(now.date().month()));
    set_t_rok->setText(QString::number(now.date().year()));
    set_t_hod->setText(two(now.time().hour()));
    set_t_min->setText(two(now.time().minute()));
    set_t_sec->setText(two(now.time().second()));
    ulozartinfo();
}

void ExampleWindow::update(double fraction)
{
    prgProgress->setMaximum(1000);
    prgProgress->setValue(int(prgProgress->maximum() * fraction));
    prgProgress->repaint();
}

void ExampleWindow::refreshList()
{
    lstArchive->clear();
    qint64 total = 0;
    if (archive) {
        for (const ZipItem::Ptr &e : archive->getChildren())
            addAttachmentRow(nullptr, e);
        total += QFileInfo(w_myzipfile).size();
    }
    // loose attachments show also while the article has no archive
    for (const QString &f : std::as_const(w_otherfiles)) {
        addLooseRow(f);
        total += QFileInfo(f).size();
    }
    const qint64 kb = (total + 1023) / 1024;
    attachtotalsize->setText(QStringLiteral("%1/%2KB").arg(kb).arg(App::instance().xs_priloha_kb));
    QPalette p = attachtotalsize->palette();
    p.setColor(QPalette::WindowText, kb > App::instance().xs_priloha_kb ? QColor(0xFF, 0, 0) : QColor(Qt::black));
    attachtotalsize->setPalette(p);
}

static const QRegularExpression &looseName()
{
    static const QRegularExpression re(QStringLiteral("^articlefiles(\\d+)\\.(swf|svg|gif|pdf|class)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString ExampleWindow::renamedLooseAttachment(const QString &path)
{
    const QFileInfo fi(path);
    const QRegularExpressionMatch m = looseName().match(fi.fileName());
    if (!m.hasMatch() || m.captured(1).toInt() < 2)
        return path;
    return fi.dir().filePath(QStringLiteral("articlefiles%1.%2").arg(m.captured(1).toInt() - 1).arg(m.captured(2)));
}

bool ExampleWindow::removeLooseAttachment(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.remove()) {
        if (error) *error = f.errorString();
        return false;
    }
    const QFileInfo fi(path);
    const QRegularExpressionMatch m = looseName().match(fi.fileName());
    if (!m.hasMatch())
        return true;
    // the later ones move down, so that the numbers stay without gaps
    QDir dir = fi.dir();
    for (int n = m.captured(1).toInt() + 1;; ++n) {
        const QStringList later = dir.entryList({QStringLiteral("articlefiles%1.*").arg(n)}, QDir::Files);
        QString next;
        for (const QString &name : later)
            if (looseName().match(name).hasMatch())
                next = name;
        if (next.isEmpty())
            break;
        const QString ext = looseName().match(next).captured(2);
        if (!dir.rename(next, QStringLiteral("articlefiles%1.%2").arg(n - 1).arg(ext))) {
            if (error) *error = QStringLiteral("articlefiles%1.%2").arg(n).arg(ext);
            return false;
        }
    }
    return true;
}

void ExampleWindow::pridavamsubory()
{
    if (clanokpath.isEmpty())
        return;
    const QDir files(QDir(clanokpath).filePath(QStringLiteral("files")));
    QDir().mkpath(files.path());
    const ZipItem::Ptr into = receivingFolder();
    try {
        for (const QString &p : std::as_const(w_pridavanesubory)) {
            const QFileInfo fi(p);
            const QString ext = fi.suffix().toLower();
            if (fi.isFile() && QStringList{QStringLiteral("swf"), QStringLiteral("svg"), QStringLiteral("gif"),
                                           QStringLiteral("pdf"), QStringLiteral("class")}
                                   .contains(ext)) {
                int n = int(w_otherfiles.size()) + 1;
                while (files.exists(QStringLiteral("articlefiles%1.%2").arg(n).arg(ext)))
                    ++n;
                const QString target = files.filePath(QStringLiteral("articlefiles%1.%2").arg(n).arg(ext));
                if (QFile::copy(p, target))
                    w_otherfiles.append(target);
                continue;
            }
            if (!archive) {
                w_myzipfile = files.filePath(QStringLiteral("articlefiles.zip"));
                archive = ZipFiles::createAsZipArchive(w_myzipfile);
            }
            prgProgress->setMaximum(0);
            (into ? into : ZipItem::Ptr(archive))->addChild(p, this);
        }
    } catch (const std::exception &e) {
        Dialogs::message(this, Texts::get("ExampleWindow.archivechyba", "The attachment archive could not be changed."),
                         QString::fromUtf8(e.what()));
    }
    w_pridavanesubory.clear();
    refreshList();
}
