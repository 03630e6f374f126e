/*
 * Presents the article list as a flat five-column table and paints its cells. The model keeps
 * ArticleRow values in m_rows: column 0 gives the thumbnail as decoration, column 1 the name,
 * column 3 the languages and column 4 cell4Text, and UserRole gives the row's record in any
 * column. The delegate paints from the model's row directly rather than from the roles; it draws
 * column 2 as a status picture and wraps the name to the width its callback gives.
 */
#include "articlelistmodel.h"

#include "app.h"
#include "pictures.h"

#include <QApplication>
#include <QPainter>

using ArticlesList::ArticleRow;

int ArticleListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ArticleListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant ArticleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const ArticleRow &r = m_rows.at(index.row());
    // Columns 0 and 2 have no display text: column 0 gives its thumbnail as decoration, and column
    // 2 is drawn only by the delegate.
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 1:
            return r.name;
        case 3:
            return r.languages;
        case 4:
            return r.cell4Text();
        default:
            return QVariant();
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0)
        return r.thumbnail;
    if (role == Qt::UserRole)
        return r.record();
    return QVariant();
}

void ArticleListModel::setRows(QList<ArticleRow> rows)
{
    // Resetting around the swap makes attached views drop every index they hold.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ArticleListModel::updateRow(int i, const std::function<void(ArticleRow &)> &change)
{
    if (i < 0 || i >= m_rows.size())
        return;
    change(m_rows[i]);
    // Every column of the row is announced, since change may alter any field.
    emit dataChanged(index(i, 0), index(i, 4));
}

void ArticleListModel::setThumbnail(int i, const QImage &image)
{
    if (i < 0 || i >= m_rows.size())
        return;
    m_rows[i].thumbnail = image;
    // Only the thumbnail cell's decoration is announced, so views repaint just that cell.
    emit dataChanged(index(i, 0), index(i, 0), {Qt::DecorationRole});
}

ArticleListDelegate::ArticleListDelegate(std::function<int()> wrapWidth, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_wrapWidth(std::move(wrapWidth))
{ }

QSize ArticleListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every cell asks for the same size whatever it holds; longer text wraps and is clipped in
    // paint.
    return QSize(40, 50);
}

void ArticleListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ArticleListModel *>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const ArticleRow &r = model->row(index.row());
    const QRect cell = option.rect;
    painter->save();
    // The clip keeps text out of neighbouring cells, since a name's wrap width can be wider than
    // its cell.
    painter->setClipRect(cell);
    if (index.column() == 2) {
        // The status picture stands on the plain background, never highlighted.
        painter->fillRect(cell, option.palette.base());
        // A row that is not online (number 0 or less) gets macoslupa0; an online row gets
        // macoslupa2 when the articles root is set and macoslupa1 when it is not.
        const bool online = r.onlineNumber() > 0;
        const bool rootSet = !App::instance().xs_clankyroot.isEmpty();
        const QPixmap &pic = !online   ? Pictures::macoslupa0()
                             : rootSet ? Pictures::macoslupa2()
                                       : Pictures::macoslupa1();
        painter->drawPixmap(cell.topLeft(), pic);
        painter->restore();
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Text and icon are cleared so the style draws only the background and selection; the content
    // is drawn by hand below.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // With AlignTop, a line's baseline lies one ascent below its rectangle's top, so top + 15 -
    // ascent puts the name's first baseline 15 pixels into the cell; for example, an ascent of 12
    // starts the rectangle 3 pixels down.
    const int ascent = painter->fontMetrics().ascent();
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    switch (index.column()) {
    case 0:
        if (!r.thumbnail.isNull())
            painter->drawImage(cell.topLeft(), r.thumbnail);
        break;
    case 1: {
        // The callback's width, or the cell's width without one, is used, but never less than 10.
        const int width = qMax(10, m_wrapWidth ? m_wrapWidth() : cell.width());
        painter->drawText(QRect(cell.left() + 2, cell.top() + 15 - ascent, width, cell.height()), flags, r.name);
        break;
    }
    case 3:
        painter->drawText(QRect(cell.left(), cell.top() + 10 - ascent, 40, cell.height()), flags, r.languages);
        break;
    case 4:
        painter->drawText(QRect(cell.left(), cell.top() + 10 - ascent, 35, cell.height()), flags, r.online);
        // An unmatched row also gets cell4Text centred vertically over the whole cell.
        if (!r.matched)
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, r.cell4Text());
        break;
    default:
        break;
    }
    painter->restore();
}
