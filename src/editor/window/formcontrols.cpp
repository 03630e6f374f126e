/*
 * Small form widgets built on Qt. FormRect paints a filled rectangle with an optional outline.
 * FormLabel passes left presses and context-menu requests on as signals. BevelButton emits Action
 * on a plain click until rows are added; after that it opens a popup menu and reports the chosen
 * row through MenuValue before Action. PictureList reorders its rows by dragging within itself and
 * reports dropped local files and the delete keys as signals.
 */
#include "formcontrols.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

FormRect::FormRect(const QColor &f, const QColor &b, QWidget *parent)
    : QWidget(parent)
    , fill(f)
    , border(b)
{ }

void FormRect::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), fill);
    // A default-constructed, invalid colour means no outline.
    if (border.isValid()) {
        p.setPen(border);
        // Shrinking the rectangle by one pixel on the right and bottom keeps a one-pixel outline
        // inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

FormLabel::FormLabel(QWidget *parent)
    : QLabel(parent)
{ }

void FormLabel::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit pressed(e->position().toPoint());
    // The base handler still runs after the signal.
    QLabel::mousePressEvent(e);
}

void FormLabel::contextMenuEvent(QContextMenuEvent *e)
{
    emit contextMenuWanted(e->globalPos());
    // Accepting the event stops it at the label, so only the signal's receiver shows a menu.
    e->accept();
}

BevelButton::BevelButton(QWidget *parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    connect(this, &QToolButton::clicked, this, [this] {
        // Once a menu exists, clicks emit nothing; Action then comes only from chooseRow.
        if (!m_menu)
            emit Action();
    });
}

void BevelButton::DeleteAllRows()
{
    if (m_menu)
        m_menu->clear();
}

void BevelButton::AddRow(const QString &text)
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        setMenu(m_menu);
        // The menu opens on press, without a separate arrow.
        setPopupMode(QToolButton::InstantPopup);
    }
    // The index is taken before the action is added, so rows number 0, 1, 2…; after DeleteAllRows
    // empties the menu, numbering starts again at 0.
    const int row = m_menu->actions().size();
    QAction *a = m_menu->addAction(text);
    connect(a, &QAction::triggered, this, [this, row] { chooseRow(row); });
}

int BevelButton::rowCount() const
{
    return m_menu ? int(m_menu->actions().size()) : 0;
}

QString BevelButton::List(int row) const
{
    // With no menu or an out-of-range row the result is an empty string.
    if (!m_menu || row < 0 || row >= m_menu->actions().size())
        return QString();
    return m_menu->actions().at(row)->text();
}

void BevelButton::chooseRow(int row)
{
    // MenuValue is set before Action so that handlers can read the chosen row.
    MenuValue = row;
    emit Action();
}

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

PictureList::PictureList(QWidget *parent)
    : QTreeWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

QStringList PictureList::mimeTypes() const
{
    return {QStringLiteral("text/plain"), QStringLiteral("text/uri-list"),
            QStringLiteral("application/x-vorna-picture-row")};
}

QMimeData *PictureList::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    auto *md = new QMimeData;
    if (items.isEmpty())
        return md;
    const int row = indexOfTopLevelItem(items.first());
    // Only the first selected item is used; its text is a 1-based tag, so row 2 gives <PIC3>.
    md->setText(QStringLiteral("<PIC%1>").arg(row + 1));
    const QString file = items.first()->data(0, Qt::UserRole).toString();
    // A row without a stored path carries no URL.
    if (!file.isEmpty())
        md->setUrls({QUrl::fromLocalFile(file)});
    md->setData(QStringLiteral("application/x-vorna-picture-row"), QByteArray::number(row));
    return md;
}

void PictureList::dragEnterEvent(QDragEnterEvent *e)
{
    // Accepts row drags and any URL drags; plain text alone is refused.
    if (e->mimeData()->hasFormat(QStringLiteral("application/x-vorna-picture-row")) || e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void PictureList::dragMoveEvent(QDragMoveEvent *e)
{
    // The base call updates the drop indicator; acceptance is then set again for the same formats
    // the enter handler takes.
    QTreeWidget::dragMoveEvent(e);
    if (e->mimeData()->hasFormat(QStringLiteral("application/x-vorna-picture-row")) || e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void PictureList::moveRow(int from, int to)
{
    // to is a gap between rows, from 0 to the count; gaps from and from+1 lie on either side of
    // the row itself, so nothing would move.
    if (from < 0 || from >= topLevelItemCount() || to < 0 || to > topLevelItemCount() || to == from || to == from + 1)
        return;
    QTreeWidgetItem *item = takeTopLevelItem(from);
    // With the row taken out, later gaps shift up one: row 1 dropped at gap 4 of five rows lands
    // at index 3.
    const int dest = to > from ? to - 1 : to;
    insertTopLevelItem(dest, item);
    setCurrentItem(item);
    emit rowMoved(from, dest);
}

void PictureList::dropEvent(QDropEvent *e)
{
    const QMimeData *md = e->mimeData();
    // A row drag from another list is not a move here; it falls through to the URL branch.
    if (e->source() == this && md->hasFormat(QStringLiteral("application/x-vorna-picture-row"))) {
        const int from = md->data(QStringLiteral("application/x-vorna-picture-row")).toInt();
        const QPoint pos = e->position().toPoint();
        QTreeWidgetItem *at = itemAt(pos);
        int to = topLevelItemCount();
        if (at) {
            to = indexOfTopLevelItem(at);
            // The lower half of a row means the gap after it; a drop below every row means the
            // end.
            if (pos.y() > visualItemRect(at).center().y())
                ++to;
        }
        // the drop moves the row itself; the drag source deletes nothing
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        moveRow(from, to);
        return;
    }
    if (md->hasUrls()) {
        QStringList paths;
        for (const QUrl &u : md->urls())
            if (u.isLocalFile())
                paths.append(u.toLocalFile());
        // Non-local URLs are skipped, so filesDropped may receive an empty list.
        e->acceptProposedAction();
        emit filesDropped(paths);
        return;
    }
    e->ignore();
}

void PictureList::keyPressEvent(QKeyEvent *e)
{
    // Both keys are taken before the tree's own key handling and reported as deleteKey.
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) {
        emit deleteKey();
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}
