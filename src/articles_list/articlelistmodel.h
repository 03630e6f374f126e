#pragma once
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <functional>

#include "articlerows.h"

// The rows of clankylist as a five-column table: thumbnail, folder name,
// status picture, local languages, online languages.
class ArticleListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Replaces every row in one reset.
    void setRows(QList<ArticlesList::ArticleRow> rows);
    const QList<ArticlesList::ArticleRow> &rows() const { return m_rows; }
    const ArticlesList::ArticleRow &row(int i) const { return m_rows.at(i); }
    // Changes one row and repaints it.
    void updateRow(int i, const std::function<void(ArticlesList::ArticleRow &)> &change);
    void setThumbnail(int i, const QImage &image);

private:
    QList<ArticlesList::ArticleRow> m_rows;
};

// Paints clankylist's cells: the wrapped folder name, the language cells and
// the status picture (which keeps no selection highlight).
class ArticleListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // wrapWidth gives the wrap width of the folder names (window width less 205).
    ArticleListDelegate(std::function<int()> wrapWidth, QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    std::function<int()> m_wrapWidth;
};
