#pragma once
#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

class ZipArchive;

// The article held by one editor window: the texts of every web language,
// the values of the article as a whole, its folder, intro picture and
// attachments, the undo history and the modified flag. The editor window
// derives from it; the storage functions read and write it through
// ArticleSource::record().
struct ArticleRecord {
    // One entry per web language, in the order of App::xs_weblangs.
    QStringList avar_titulka;  // title
    QStringList avar_rubrika;  // column + "--" + subcolumn
    QStringList avar_utext;    // lead
    QStringList avar_maintext; // article HTML with picture tags
    QStringList avar_keywords; // keywords joined by ", "

    // Index of the language shown in the form; -2 while none is shown.
    qint32 avar_artlang = 0;

    // One per article.
    QString avar_aktivacia;   // YYYY-MM-DD hh:mm:ss
    QString avar_deaktivacia; // same form, may be empty
    qint32 avar_id = 0;       // online number, 0 = not published
    QString avar_autor;

    QString clanokpath;                  // absolute article folder; empty = never saved or opened
    QImage upic;                         // intro picture; null = none
    std::shared_ptr<ZipArchive> archive; // files/articlefiles.zip of clanokpath, or none
    QString w_myzipfile;                 // the archive's file; empty = none
    QStringList w_otherfiles;            // loose attachments (absolute paths), in list order
    QStringList w_pridavanesubory;       // files and folders waiting to be attached
    QStringList ur_historia;             // undo snapshots of the shown language, oldest first
    bool p_zmenene = false;              // changed since opened or saved
};
