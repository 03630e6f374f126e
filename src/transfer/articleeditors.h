#pragma once
#include <QString>

// What the transfer window needs of the article editor windows, which live
// in a library it does not use: the program sets an implementation when it
// wires its windows together. A local delete never removes a folder that an
// editor has open.
class ArticleEditors
{
public:
    virtual ~ArticleEditors() = default;
    // Whether an editor window has the article folder open.
    virtual bool hasOpen(const QString &folder) = 0;
    // Closes the editor windows of *folder the way the user closes them (a
    // window with unsaved changes asks whether to save them). False when a
    // window stays open. A save that moved the folder updates *folder.
    virtual bool closeEditors(QString *folder) = 0;
};
