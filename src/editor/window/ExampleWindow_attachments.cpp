// The attachments page: the archive entries and loose attachment files of
// the article, and the switch between the pictures and attachments pages.
#include "editortexts.h"
#include "ExampleWindow.h"

#include "app.h"
#include "archiveerror.h"
#include "dialogs.h"
#include "formcontrols.h"
#include "pictures.h"
#include "texts.h"
#include "ziparchive.h"
#include "zipitem.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QTreeWidget>
#include <QUrl>

// Lets a ZipItem::Ptr be held in a QVariant, so each archive row carries its own entry and
// attachmentEntry can read it back.
Q_DECLARE_METATYPE(ZipItem::Ptr)

namespace {
// Archive rows store the ZipItem::Ptr under tagRole and loose rows store the absolute path string,
// so the same role is read as an entry on one kind of row and as a path on the other.
const int tagRole = Qt::UserRole;        // column 0: the entry (archive rows) or the file's path
// Loose rows store an empty string here; BevelButton7_Action tells archive rows from loose rows by
// whether this value is empty.
const int zippedRole = Qt::UserRole + 1; // column 1: "zipped" on archive rows
} // namespace

// Folder entries get a child indicator but no children yet; lstArchive_ExpandRow fills them in
// when the row is opened, so the archive is not walked all at once.
void ExampleWindow::addAttachmentRow(QTreeWidgetItem *parent, const ZipItem::Ptr &entry)
{
    auto *row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(lstArchive);
    row->setText(0, entry->getName());
    row->setData(0, tagRole, QVariant::fromValue(entry));
    row->setData(1, zippedRole, QStringLiteral("zipped"));
    row->setData(1, Qt::DecorationRole, Pictures::green_zip_pic());
    row->setSizeHint(0, QSize(-1, 23));
    if (entry->isDirectory())
        row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

void ExampleWindow::addLooseRow(const QString &path)
{
    auto *row = new QTreeWidgetItem(lstArchive);
    row->setText(0, QFileInfo(path).fileName());
    row->setData(0, tagRole, path);
    row->setData(1, zippedRole, QString());
    row->setSizeHint(0, QSize(-1, 23));
}

// A null row gives a null pointer. So does a loose row, whose tag holds a path string rather than
// an entry.
ZipItem::Ptr ExampleWindow::attachmentEntry(const QTreeWidgetItem *row)
{
    return row ? row->data(0, tagRole).value<ZipItem::Ptr>() : ZipItem::Ptr();
}

// Example: a selected file row inside folder "docs" gives the "docs" entry, while a file with no
// parent falls through to the archive root. A current row that is not selected counts as no
// selection.
ZipItem::Ptr ExampleWindow::receivingFolder() const
{
    if (!archive)
        return nullptr;
    const QTreeWidgetItem *cur = lstArchive->currentItem();
    if (cur && cur->isSelected()) {
        if (const ZipItem::Ptr e = attachmentEntry(cur)) {
            if (e->isDirectory())
                return e;
            if (ZipItem::Ptr parent = e->getParent())
                return parent;
        }
    }
    return archive;
}

// A row that already has children is skipped, so expanding it again does not add duplicates; the
// collapse handler empties the row so the folder is read anew on the next expansion.
void ExampleWindow::lstArchive_ExpandRow(QTreeWidgetItem *row)
{
    if (!row || row->childCount() > 0)
        return;
    const ZipItem::Ptr e = attachmentEntry(row);
    if (!e || !e->isDirectory())
        return;
    for (const ZipItem::Ptr &child : e->getChildren())
        addAttachmentRow(row, child);
}

// Adding needs a saved article folder (clanokpath); without one the user is only told to save
// first. The chosen file reaches pridavamsubory through w_pridavanesubory.
void ExampleWindow::BevelButton11_Action()
{
    if (clanokpath.isEmpty()) {
        Dialogs::message(this, predprilohouulozit());
        return;
    }
    const QString f = Dialogs::chooseOpenFile(this, QString());
    // a cancelled chooser leaves an empty entry
    w_pridavanesubory = QStringList{f.isEmpty() ? QString() : QFileInfo(f).absoluteFilePath()};
    pridavamsubory();
}

// Paths that no longer exist are skipped; pridavamsubory runs even if none remain.
void ExampleWindow::lstArchive_DropObject(const QStringList &paths)
{
    w_pridavanesubory.clear();
    for (const QString &p : paths)
        if (QFileInfo::exists(p))
            w_pridavanesubory.append(QFileInfo(p).absoluteFilePath());
    pridavamsubory();
}

// With no row selected the whole archive is removed after a confirmation. An archive row removes
// its entry, and a loose row deletes its file. The list is rebuilt afterwards in every case that
// changes something.
void ExampleWindow::BevelButton7_Action()
{
    if (lstArchive->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *cur = lstArchive->currentItem();
    if (cur && !cur->isSelected())
        cur = nullptr;
    const bool archiveRow = cur && !cur->data(1, zippedRole).toString().isEmpty();
    if (!cur || archiveRow) {
        if (!cur) {
            // with no row selected the whole archive would go: ask first
            const Dialogs::Answer a =
                Dialogs::question(this,
                                  Texts::get("ExampleWindow.zmazatvsetkyprilohy",
                                             "Remove every file of the attachment archive?"),
                                  QString(), Texts::get("ExampleWindow.zmazatvsetky", "Remove All"),
                                  Texts::get("ExampleWindow.nezmazat", "Cancel"));
            if (a != Dialogs::Default)
                return;
        }
        if (!archive)
            return;
        // A maximum of 0 puts the bar into busy mode while the archive changes; on failure
        // archiveChangeRefused stops it.
        prgProgress->setMaximum(0);
        const ZipItem::Ptr item = cur ? attachmentEntry(cur) : ZipItem::Ptr(archive);
        try {
            if (item)
                item->deleteItem(this);
        } catch (const std::exception &e) {
            archiveChangeRefused(e);
            return;
        }
        refreshList();
        return;
    }
    // The path is matched by exact string; if it is not in w_otherfiles, nothing is removed, but
    // the list is still refreshed.
    const QString path = cur->data(0, tagRole).toString();
    for (int i = 0; i < w_otherfiles.size(); ++i) {
        if (w_otherfiles.at(i) != path)
            continue;
        QString error;
        if (!removeLooseAttachment(path, &error)) {
            Dialogs::message(this, Texts::get("ExampleWindow.prilohachyba", "The attachment could not be removed."),
                             error);
            return;
        }
        w_otherfiles.removeAt(i);
        // the later loose attachments moved one number down
        for (int k = i; k < w_otherfiles.size(); ++k)
            w_otherfiles[k] = renamedLooseAttachment(w_otherfiles.at(k));
        break;
    }
    refreshList();
}

// Switches pp_picfiles between page 0 (pictures) and page 1 (attachments). The icon shows the page
// it would switch to, and the caption names the page now shown.
void ExampleWindow::files_icon_canvas_MouseDown()
{
    if (m_attachmentsPage) {
        m_attachmentsPage = false;
        showPage(pp_picfiles, 0);
        files_icon_canvas->setPixmap(Pictures::green_zip_pic());
        st_oc_obrazky_k_clanku->setText(obrazky_k_clanku());
        return;
    }
    m_attachmentsPage = true;
    showPage(pp_picfiles, 1);
    files_icon_canvas->setPixmap(Pictures::green_pics_pic());
    st_oc_obrazky_k_clanku->setText(prilohy_k_clanku());
    // Attachments need clanokpath, so entering the page with an unsaved article starts a save-as.
    if (clanokpath.isEmpty()) {
        Dialogs::message(this, predprilohouulozit());
        oknoulozclanok(true);
    }
}

void ExampleWindow::bindAttachments()
{
    connect(lstArchive, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *row) { lstArchive_ExpandRow(row); });
    connect(lstArchive, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem *row) {
        // a folder shows its entries again when it is next opened
        qDeleteAll(row->takeChildren());
    });
    connect(BevelButton11, &BevelButton::Action, this, [this] { BevelButton11_Action(); });
    connect(BevelButton7, &BevelButton::Action, this, [this] { BevelButton7_Action(); });
    connect(files_icon_canvas, &FormLabel::pressed, this, [this] { files_icon_canvas_MouseDown(); });
    lstArchive->setAcceptDrops(true);
    lstArchive->viewport()->setAcceptDrops(true);
    // Drag events go to the viewport, not to the tree widget itself, so both accept drops and the
    // filter sits on the viewport.
    lstArchive->viewport()->installEventFilter(this);
}

// Drag events that carry URLs are consumed by returning true; all other events pass on.
bool ExampleWindow::attachmentsDropFilter(QEvent *event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::DragEnter && t != QEvent::DragMove && t != QEvent::Drop)
        return false;
    auto *de = static_cast<QDropEvent *>(event);
    if (!de->mimeData()->hasUrls())
        return false;
    // The event is accepted on DragEnter and DragMove as well as on Drop, since otherwise the drop
    // would not be delivered; on Drop, only local files are forwarded.
    de->acceptProposedAction();
    if (t == QEvent::Drop) {
        QStringList paths;
        for (const QUrl &u : de->mimeData()->urls())
            if (u.isLocalFile())
                paths.append(u.toLocalFile());
        lstArchive_DropObject(paths);
    }
    return true;
}
