#pragma once

#include <QString>

// What the picture editor needs of the window whose picture list opened it
// (the article editor). The editor window implements it; the picture editor
// never includes the editor's header.
//
// The object that implements this interface must also be a QObject (the
// editor window is): the picture editor watches it with a QPointer and stops
// talking to it once it is gone.
//
// Rows count from 0; row r holds picture number r + 1.
class PictureListHost
{
public:
    virtual ~PictureListHost() = default;

    // Number of rows of the picture list.
    virtual int rowCount() const = 0;
    // Absolute path of the picture file of row r (the tag of its cell 0);
    // empty for a row outside the list.
    virtual QString rowFile(int r) const = 0;
    // Points row r at another picture file (after the picture editor wrote
    // the edited picture into the article's PIC folder).
    virtual void setRowFile(int r, const QString &path) = 0;
    // Rebuilds the thumbnails of every row from the files the rows name.
    virtual void ukazobrazky() = 0;
};
