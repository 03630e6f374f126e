#pragma once
#include <QString>

// The rows of the articles list as the editor window needs them (links to
// other articles). The articles list sets itself as the source while it is
// open; the editor never includes the list's header.
class ArticleRowsSource
{
public:
    struct Row {
        QString folder; // folder name of the article
        QString title;
        int onlineNumber = 0; // 0: not published
    };
    virtual ~ArticleRowsSource() = default;
    // Makes the rows available before they are read: a closed articles list
    // is opened.
    virtual void reach() { }
    virtual int rowCount() const = 0;
    virtual Row row(int i) const = 0;

    // The source in use (nullptr while the articles list is closed).
    static ArticleRowsSource *current();
    static void setCurrent(ArticleRowsSource *source);
};
