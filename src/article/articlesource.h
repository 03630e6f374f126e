#pragma once
#include "articlerecord.h"

#include <QString>
#include <QStringList>

// What the storage functions need of an editor window: its article record,
// the current article HTML of the shown language (the text field's, which
// the record holds only after the next store), the picture list's source
// paths (row r holds picture number r + 1) and the window's number.
// The editor window implements it; tests use a plain fake.
class ArticleSource
{
public:
    virtual ~ArticleSource() = default;

    virtual ArticleRecord &record() = 0;
    // The shown language's article HTML as the text field holds it now.
    virtual QString articleHtml() const = 0;
    // The picture list rows' source paths (absolute), in row order.
    virtual QStringList pictureSources() const = 0;
    // The window's number (cislomojhookna): 1 for the first editor of a run.
    virtual int windowNumber() const = 0;

    // Long work (saving, previews, opening, thumbnails) reports here between
    // pictures; a window repaints its progress bar. done runs from 0 to total.
    virtual void storageProgress(int done, int total)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
    }
    // After a save the window takes the rows' new sources (the folder written).
    virtual void setPictureSources(const QStringList &sources) { Q_UNUSED(sources); }
};
