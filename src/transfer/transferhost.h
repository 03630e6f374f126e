#pragma once
#include <QString>

class QTreeWidget;

// What the transfer window needs of the articles list, which lives in a
// higher layer: the list registers a provider of itself when the program
// wires its windows together.
class TransferHost
{
public:
    virtual ~TransferHost() = default;
    // Rescans the local articles, then asks the site for its languages,
    // which reloads the online article list.
    virtual void refreshArticles() = 0;
    // Fills an online-article list box from the online article records.
    virtual void fillOnlineList(QTreeWidget *list) = 0;
    // Rows of the articles list: count and the article row record of row i.
    virtual int articleRowCount() = 0;
    virtual QString articleRowRecord(int row) = 0;
};
