// The editor window's storage and preview methods: opening an article
// folder, saving it, the picture list's thumbnails, the intro picture,
// attachments and both previews. The work itself is done by the article
// storage library; these methods feed it the window and show the outcome.
#include "editortexts.h"
#include "ExampleWindow.h"
#include "storagetexts.h"

#include "app.h"
#include "archiveerror.h"
#include "appfolder.h"
#include "apptexts.h"
#include "articlefolder.h"
#include "bigpreview.h"
#include "dialogs.h"
#include "filetypes.h"
#include "formcontrols.h"
#include "htmlviewer.h"
#include "modulf_article.h"
#include "pictures.h"
#include "sah_editfield.h"
#include "texthelpers.h"
#include "texts.h"
#include "ziparchive.h"
#include "zipfiles.h"
#include "zipitem.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <stdexcept>

namespace {

QString filesFolder(const QString &articleFolder)
{
    return QDir(articleFolder).filePath(QStringLiteral("files"));
}

} // namespace

EditorEvents &ExampleWindow::events()
{
    static EditorEvents e;
    return e;
}

std::function<QDateTime()> &ExampleWindow::clock()
{
    static std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    return now;
}

// ------------------------------------------------------------ opening

void ExampleWindow::otvoritclanok(const QString &folder)
{
    QString chosen = folder;
    if (chosen.isEmpty()) {
        chosen = Dialogs::chooseFolder(this, AppTexts::tm_otvor_clanok(), App::instance().xs_clankyroot);
        if (chosen.isEmpty()) {
            // The window never held an article of the user's: it goes without
            // asking to save. Deferred: the caller may still hold the window.
            p_zmenene = false;
            showModifiedMark();
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
    }
    try {
        QStringList pictures;
        QString error;
        if (!ArticleFolder::readArticle(chosen, *this, &pictures, &error)) {
            // Nothing was read: the window stays as it was. One made for this
            // open never held an article of the user's and goes without
            // asking, as when the chooser is cancelled.
            Dialogs::message(this, EditorTexts::neotvorene(), error);
            if (startujem) {
                startujem = false;
                p_zmenene = false;
                showModifiedMark();
                QTimer::singleShot(0, this, &QWidget::close);
            }
            return;
        }
        setWindowFilePath(clanokpath);

        // The popup's change handler loads the selected language into the
        // form; with no language shown yet it stores nothing back.
        const QStringList langs = App::instance().xs_weblangs;
        if (!langs.isEmpty()) {
            avar_artlang = -2;
            int selected = 0;
            {
                const QSignalBlocker quiet(st_tc_jazyk_clanku_popup);
                st_tc_jazyk_clanku_popup->clear();
                for (int i = 0; i < langs.size(); ++i) {
                    st_tc_jazyk_clanku_popup->addItem(langs.at(i));
                    if (langs.at(i).compare(App::instance().xs_sellang, Qt::CaseInsensitive) == 0)
                        selected = i;
                }
                st_tc_jazyk_clanku_popup->setCurrentIndex(selected);
            }
            st_tc_jazyk_clanku_popup_Change();
            avar_artlang = selected;
        }

        const QString intro = ArticleFolder::introPicture(clanokpath);
        if (intro.isEmpty()) {
            upic = QImage();
            ImageWell1->setPixmap(Pictures::biglist());
        } else {
            makeupic(intro);
        }

        ListBox1->clear();
        for (const QString &p : std::as_const(pictures)) {
            addPictureRow(p, true);
            if (QFileInfo::exists(ArticleFolder::bigPictureOf(p))) {
                QTreeWidgetItem *row = ListBox1->topLevelItem(ListBox1->topLevelItemCount() - 1);
                row->setText(1, row->text(1) + QLatin1Char('+'));
            }
        }
        ukazobrazky();

        archive.reset();
        w_myzipfile.clear();
        const QString files = filesFolder(clanokpath);
        if (QFileInfo(files).isDir()) {
            const QString zip = QDir(files).filePath(QStringLiteral("articlefiles.zip"));
            archive = ZipFiles::openAsZipArchive(zip);
            w_myzipfile = zip;
        }
        refreshList();

        // the language change may have taken this snapshot already
        if (ur_historia.isEmpty() || ur_historia.last() != EditField2->clanok_kod)
            pushSnapshot(EditField2->clanok_kod);
        Timer1->stop();
        rychlynahlad();
        p_zmenene = false;
        showModifiedMark();
        QWidget::update();
        startujem = false;
        // What an interrupted save of an earlier version set aside is named, never touched.
        const QString leftover = ModulF::earlierSaveLeftovers(clanokpath);
        if (!leftover.isEmpty())
            Dialogs::message(this, leftover);
    } catch (const std::exception &e) {
        // A half-read record must never be saved over the folder.
        startujem = false;
        clanokpath.clear();
        archive.reset();
        w_myzipfile.clear();
        setWindowFilePath(QString());
        Dialogs::message(this, EditorTexts::neotvorene(), QString::fromUtf8(e.what()));
    }
}

// ------------------------------------------------------------ saving

bool ExampleWindow::oknoulozclanok(bool saveAs)
{
    App &app = App::instance();
    // A window opened before the site's languages were known takes them now,
    // the form going into the selected language.
    if (avar_titulka.isEmpty() && !app.xs_weblangs.isEmpty())
        fillLanguages(true);
    // Every page belongs to a language: with none known, no page could hold
    // the typed text, and the window must stay modified with its text.
    if (app.xs_weblangs.isEmpty() || avar_titulka.isEmpty()) {
        Dialogs::message(this, EditorTexts::neulozene(), StorageTexts::noLanguages());
        return false;
    }
    storeForm();
    QString target = clanokpath;
    bool moveOld = false;
    QString root = app.xs_clankyroot;
    const bool chosenByDialog = clanokpath.isEmpty() || saveAs;
    if (chosenByDialog) {
        const QString defaultRoot = Platform::appPath(QStringLiteral("articles"));
        if (root.isEmpty())
            root = defaultRoot;
        // a fresh install has no articles folder yet
        if (QDir::cleanPath(root) == QDir::cleanPath(defaultRoot) && !QFileInfo::exists(root))
            QDir().mkpath(root);
        const QString suggested = ModulF::suggestedFolderName(*this, clock()().date());
        const QString chosen =
            Dialogs::chooseSaveFile(this, AppTexts::tm_uloz_clanok(), QDir(root).filePath(suggested),
                                    FileTypes::SpecialFolder().name, ModulF::nepouzivat_diakritiku());
        if (chosen.isEmpty())
            return false;
        QString error;
        if (!ModulF::checkSaveTarget(chosen, root, &target, &error)) {
            Dialogs::message(this, EditorTexts::neulozene(), error);
            return false;
        }
    } else {
        // A folder whose name is not in the form the save dialog gives names
        // (renamed by hand, say) takes its cleaned name, unless that is taken.
        const QString cleaned = ModulF::cleanedFolderPath(clanokpath);
        const QFileInfo taken(cleaned);
        moveOld = cleaned != clanokpath && !taken.exists() && !taken.isSymLink();
        if (moveOld)
            target = cleaned;
    }
    if (textMode())
        EditField2->styled2html(false);
    QString error;
    const QString before = clanokpath;
    const QString previewBefore = quickPreviewPage();
    bool saved = false;
    {
        // A save may take seconds (a large picture is scaled down): the
        // pointer and the progress bar show that it is working.
        struct Busy {
            ExampleWindow *w;
            explicit Busy(ExampleWindow *w)
                : w(w)
            {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                w->prgProgress->setVisible(true);
                w->prgProgress->raise();
                w->storageProgress(0, 1);
            }
            ~Busy()
            {
                w->refreshPageVisibility();
                QApplication::restoreOverrideCursor();
            }
        } busy(this);
        saved = ModulF::saveArticle(*this, target, &error, moveOld);
    }
    // The save took the online number the folder holds now, and with it the
    // name of the quick-preview page.
    if (quickPreviewPage() != previewBefore) {
        QFile::remove(previewBefore);
        rychlynahlad();
    }
    if (!saved) {
        Dialogs::message(this, EditorTexts::neulozene(), error);
        return false;
    }
    if (moveOld)
        emit events().articleFolderMoved(before, clanokpath);
    setWindowFilePath(clanokpath);
    // the storage leaves the article modified when a page with text could not be written
    showModifiedMark();
    ukazobrazky();
    refreshList();
    if (!error.isEmpty())
        Dialogs::message(this, error);
    // An article saved outside the articles folder is not in the list: say
    // where the list looks.
    if (chosenByDialog
        && QFileInfo(QFileInfo(clanokpath).absolutePath()).canonicalFilePath()
               != QFileInfo(root).canonicalFilePath())
        Dialogs::message(this,
                         ModulF::fillPlaceholders(StorageTexts::savedOutsideList(),
                                                  {{QStringLiteral("1XXX1"), QDir::toNativeSeparators(root)},
                                                   {QStringLiteral("XXX"), QDir::toNativeSeparators(clanokpath)}}));
    // saved only when every page with text was written
    return !p_zmenene;
}

// ------------------------------------------------------------ previews

void ExampleWindow::rychlynahlad()
{
    QString page, error;
    if (!ModulF::rychlynahlad(*this, &page, &error)) {
        // The pane tells why instead of a box: the preview runs on every
        // stored field and would otherwise ask for a click each time.
        previewView()->setHtml(QStringLiteral("<p>") + error.toHtmlEscaped() + QStringLiteral("</p>"));
        return;
    }
    previewView()->loadFile(page);
}

QString ExampleWindow::quickPreviewPage() const
{
    return ModulF::quickPreviewPath(avar_id, cislomojhookna);
}

void ExampleWindow::ulozpreview()
{
    QString page, error;
    const bool ok = ModulF::ulozpreview(*this, &page, &error);
    if (!error.isEmpty())
        Dialogs::message(this, error);
    if (ok && !page.isEmpty())
        bigpreview::showPage(page);
}

// ------------------------------------------------------------ pictures

void ExampleWindow::ukazobrazky()
{
    try {
        const int count = ListBox1->topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem *row = ListBox1->topLevelItem(i);
            const QString path = row->data(0, Qt::UserRole).toString();
            const QImage thumb = ModulF::thumbnail(path);
            // A row whose file is gone or unreadable stays, marked: removing
            // it would give every later picture another number.
            if (thumb.isNull()) {
                row->setForeground(2, QColor(0xFF, 0, 0));
                row->setToolTip(2,
                                Texts::get("ExampleWindow.chybaobrazok", "The picture file is missing or unreadable:")
                                    + QLatin1Char(' ') + QDir::toNativeSeparators(path));
            } else {
                // the list's column shows the square the picture is drawn in
                row->setData(0, Qt::DecorationRole, QPixmap::fromImage(thumb.copy(30, 0, 50, 50)));
                row->setData(2, Qt::ForegroundRole, QVariant());
                row->setToolTip(2, QString());
            }
            storageProgress(i + 1, count);
        }
    } catch (const std::exception &e) {
        Dialogs::beep();
        Dialogs::message(this, QStringLiteral("examplewindow.ukazobrazky"), QString::fromUtf8(e.what()));
    }
}

void ExampleWindow::makeupic(const QString &file)
{
    QImage well;
    if (!ModulF::makeupic(file, &upic, &well))
        return;
    ImageWell1->setPixmap(QPixmap::fromImage(well));
}
// ------------------------------------------------------------ form to record

void ExampleWindow::ulozartinfo(bool refresh)
{
    if (loading())
        return;
    const int i = avar_artlang;
    if (i < 0 || i >= avar_titulka.size() || i >= avar_rubrika.size())
        return;
    avar_titulka[i] = set_nazov->text();
    showTitle(avar_titulka.at(i));
    avar_rubrika[i] = set_rubrika->text() + QStringLiteral("--") + set_podrubrika->text();
    learnColumn(avar_rubrika.at(i));
    if (datumDeaktivacieshow)
        avar_deaktivacia = rowDate();
    else
        avar_aktivacia = rowDate();
    if (refresh)
        rychlynahlad();
    zmenene();
}

void ExampleWindow::ulozartinfo()
{
    ulozartinfo(false);
}

// The title, column and subcolumn fields count when Return is pressed or the
// focus leaves them, and neither happens for a save by its shortcut: every
// save stores them first, so what the user sees is what is written. The date
// fields store at each change already.
void ExampleWindow::storeForm()
{
    if (loading())
        return;
    if (settingsFieldsChanged())
        ulozartinfo(false);
    daj_keywords();
}

bool ExampleWindow::settingsFieldsChanged() const
{
    const int i = avar_artlang;
    return i >= 0 && i < avar_titulka.size() && i < avar_rubrika.size()
           && (avar_titulka.at(i) != set_nazov->text()
               || avar_rubrika.at(i) != set_rubrika->text() + QStringLiteral("--") + set_podrubrika->text());
}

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
    p_zmenene = true;
    showModifiedMark();
}

// The modified state lives in p_zmenene alone; the title's " *" only shows
// it. A title that itself ends in " *" keeps those characters.
void ExampleWindow::showTitle(const QString &title)
{
    m_plainTitle = title;
    showModifiedMark();
}

void ExampleWindow::showModifiedMark()
{
    setWindowTitle(p_zmenene ? m_plainTitle + QStringLiteral(" *") : m_plainTitle);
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
    // Without an archive nothing is listed and the size label keeps its text.
    if (!archive)
        return;
    qint64 total = 0;
    for (const ZipItem::Ptr &e : archive->getChildren())
        addAttachmentRow(nullptr, e);
    total += ZipFiles::liveBytes(w_myzipfile); // what stays once the archive is compacted
    // an entry whose file is gone is dropped
    for (qsizetype i = 0; i < w_otherfiles.size();) {
        const QString f = w_otherfiles.at(i);
        if (f.isEmpty() || !QFileInfo(f).isFile()) {
            w_otherfiles.removeAt(i);
            continue;
        }
        addLooseRow(f);
        total += QFileInfo(f).size();
        ++i;
    }
    const qint64 kb = (total + 1023) / 1024;
    attachtotalsize->setText(QStringLiteral("%1/%2KB").arg(kb).arg(App::instance().xs_priloha_kb));
    QPalette p = attachtotalsize->palette();
    p.setColor(QPalette::WindowText, kb > App::instance().xs_priloha_kb ? QColor(0xFF, 0, 0) : QColor(Qt::black));
    attachtotalsize->setPalette(p);
}

// ------------------------------------------------------------ attachments

QString ExampleWindow::renamedLooseAttachment(const QString &path)
{
    static const QRegularExpression number(QStringLiteral("^articlefiles([0-9]+)(\\.[A-Za-z]+)$"));
    const QFileInfo fi(path);
    const QRegularExpressionMatch m = number.match(fi.fileName());
    if (!m.hasMatch() || ArticleFolder::looseExtension(fi.fileName()).isEmpty() || m.captured(1).toInt() < 2)
        return path;
    return fi.dir().filePath(QStringLiteral("articlefiles%1%2").arg(m.captured(1).toInt() - 1).arg(m.captured(2)));
}

bool ExampleWindow::removeLooseAttachment(const QString &path, QString *error)
{
    return ArticleFolder::removeLooseAttachment(path, error);
}

void ExampleWindow::pridavamsubory()
{
    // The waiting list is left as found: each caller fills it anew.
    QStringList added;
    qsizetype i = 0;
    try {
        for (; i < w_pridavanesubory.size(); ++i) {
            if (clanokpath.isEmpty())
                continue;
            const QString p = w_pridavanesubory.at(i);
            const QString files = filesFolder(clanokpath);
            if (!QFileInfo(files).isDir() && !QDir().mkpath(files))
                throw std::runtime_error(QDir::toNativeSeparators(files).toStdString());
            const QFileInfo fi(p);
            if (!p.isEmpty() && fi.isFile() && !ArticleFolder::looseExtension(fi.fileName()).isEmpty()) {
                QString looseName, error;
                if (!ArticleFolder::addLooseAttachment(clanokpath, p, &looseName, &error)) {
                    Dialogs::message(this,
                                     Texts::get("ExampleWindow.prilohanepridana", "The attachment was not added."),
                                     error);
                    continue;
                }
                w_otherfiles.append(looseName);
                added << fi.fileName();
                continue;
            }
            // the archive always belongs to the folder the article is in now
            const QString zip = QDir(files).filePath(QStringLiteral("articlefiles.zip"));
            if (!archive || w_myzipfile != zip) {
                archive = ZipFiles::openAsZipArchive(zip);
                w_myzipfile = zip;
            }
            // An empty entry (a cancelled chooser) ends the add: the list stays
            // as it was. The progress bar is not set busy for it, since no
            // report would ever end that.
            if (p.isEmpty())
                return;
            prgProgress->setMaximum(0);
            const ZipItem::Ptr into = receivingFolder();
            (into ? into : ZipItem::Ptr(archive))->addChild(p, this);
            added << fi.fileName();
        }
    } catch (const std::exception &e) {
        QStringList notAdded;
        for (qsizetype k = i; k < w_pridavanesubory.size(); ++k)
            notAdded << QFileInfo(w_pridavanesubory.at(k)).fileName();
        archiveChangeRefused(e, w_pridavanesubory.size() > 1 ? added : QStringList(),
                             w_pridavanesubory.size() > 1 ? notAdded : QStringList());
        return;
    }
    if (archive)
        refreshList();
}

void ExampleWindow::archiveChangeRefused(const std::exception &error, const QStringList &added,
                                         const QStringList &notAdded)
{
    // the bar ends as after a change that went
    if (prgProgress->maximum() <= prgProgress->minimum()) {
        prgProgress->setRange(0, 1000);
        prgProgress->setValue(1000);
    }
    QStringList lines{QString::fromUtf8(error.what())};
    if (!added.isEmpty())
        lines << ModulF::fillPlaceholders(EditorTexts::prilohypridane(),
                                          {{QStringLiteral("XXX"), added.join(QStringLiteral(", "))}});
    if (!notAdded.isEmpty())
        lines << ModulF::fillPlaceholders(EditorTexts::prilohynepridane(),
                                          {{QStringLiteral("XXX"), notAdded.join(QStringLiteral(", "))}});
    // Another program changed the file: this window takes it as it now is,
    // so that the change can be made again here.
    const auto *refusal = dynamic_cast<const ArchiveError *>(&error);
    if (refusal && refusal->kind() == ArchiveError::Kind::Changed && !w_myzipfile.isEmpty()) {
        try {
            archive = ZipFiles::openAsZipArchive(w_myzipfile);
            lines << EditorTexts::archivznovu();
        } catch (const std::exception &e) {
            lines << QString::fromUtf8(e.what());
        }
    }
    if (archive)
        refreshList();
    Dialogs::message(this, EditorTexts::archivechyba(), lines.join(QLatin1Char('\n')));
}
