#pragma once
#include <QTreeWidgetItem>

class QTreeWidget;

namespace ArticlesList {

// A row of an online article list box: the date columns 2 and 3 sort by
// their SQL time, the others by text.
class RemArticleItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
};

// Appends one row per record of App.xs_remclanky to list (five columns:
// number, title, activation, change, languages). Titles of articles that
// have a local folder are italic, the others bold. Nothing for nullptr.
void get_remclanky_tomylistbox(QTreeWidget *list);

// The list box headings "ID", "Title of article", "Activation", "Changed", "Languages".
QStringList rem_hlavicka_listboxu();

} // namespace ArticlesList
