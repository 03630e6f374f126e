/*
 * Turns the records cached in App::instance().xs_remclanky into tree widget rows, one per record,
 * splitting each record at ServerSeparators::OnlineField. The filler stores a numeric sort key
 * once per row for each date column, so that RemArticleItem can sort those columns by time.
 * rem_hlavicka_listboxu supplies the headings from Texts, split at double underscores.
 */
#include "remclankylistbox.h"

#include "app.h"
#include "serverprotocol.h"
#include "texthelpers.h"
#include "texts.h"

#include <QTreeWidget>

namespace ArticlesList {

namespace {
// The sort key of a date cell, computed once per row.
constexpr int SortKeyRole = Qt::UserRole + 10;
} // namespace

// Columns 2 and 3 compare the numbers stored under SortKeyRole, so dates sort by time and not by
// their displayed text; a row without a key reads as 0. An item that sits in no tree compares by
// column 0.
bool RemArticleItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *tree = treeWidget();
    const int column = tree ? tree->sortColumn() : 0;
    if (column == 2 || column == 3)
        return data(column, SortKeyRole).toDouble() < other.data(column, SortKeyRole).toDouble();
    return text(column) < other.text(column);
}

QStringList rem_hlavicka_listboxu()
{
    return Texts::get("ModulF.rem_hlavicka_listboxu", "ID__Title of article__Activation__Changed__Languages")
        .split(QStringLiteral("__"));
}

void get_remclanky_tomylistbox(QTreeWidget *list)
{
    if (!list)
        return;
    const QStringList records = App::instance().xs_remclanky;
    QList<QTreeWidgetItem *> rows;
    rows.reserve(records.size());
    for (const QString &record : records) {
        // Fields used: 0 number, 1 title, 2 kept under the title's UserRole, 3 and 4 SQL times
        // shown converted with the raw value kept, 6 languages, 8 the local-folder marker; a
        // missing field reads as "".
        const QStringList f = record.split(QLatin1String(ServerSeparators::OnlineField));
        auto *item = new RemArticleItem;
        item->setText(0, f.value(0));
        item->setText(1, f.value(1));
        item->setData(1, Qt::UserRole, f.value(2));
        item->setText(2, ModulF::prevedSQLaSK(f.value(3), true));
        item->setData(2, Qt::UserRole, f.value(3));
        item->setData(2, SortKeyRole, ModulF::prevedSQLcasdocisla(f.value(3)));
        item->setText(3, ModulF::prevedSQLaSK(f.value(4), true));
        item->setData(3, Qt::UserRole, f.value(4));
        item->setData(3, SortKeyRole, ModulF::prevedSQLcasdocisla(f.value(4)));
        item->setText(4, f.value(6));
        QFont font = item->font(1);
        const bool local = !f.value(8).trimmed().isEmpty();
        font.setItalic(local);
        font.setBold(!local);
        item->setFont(1, font);
        rows.append(item);
    }
    list->addTopLevelItems(rows);
}

} // namespace ArticlesList
