#pragma once
#include <QString>
#include <QStringList>

#include "httpclient.h"
#include "serverprotocol.h"

// The publish request of one article folder: its texts read back from the
// folder's pages, the article-wide values, the online number, the language
// order and the counts of the files that follow by FTP.
namespace Publish {

// What the pages give a request: per listed page five fields, plus author
// and dates; newestPage is the latest modification time of the pages read
// (seconds since the epoch, 0 when none was read).
struct PageReading {
    qint64 newestPage = 0;
};

// Reads the page of every code of weblangs into form (fields "titulka_",
// "rubrika_", "utext_", "klucslova_", "clanoktext_" + code, and "autor",
// "datum_akt", "datum_deaktiv" once), every value quoted for the server.
PageReading readPageValues(const QString &folder, const QStringList &weblangs, int userType, const QString &fullName,
                           FormData &form);

// The picture HTML of a page body turned back into picture tags.
QString pictureHtmlToTags(const QString &body);

// The codes of weblangs whose five fields are in form and carry anything.
QStringList listedLanguages(const FormData &form, const QStringList &weblangs);

// Number of pictures PIC1, PIC2, ... of folder/PIC without a gap.
int gaplessPictureCount(const QString &folder);

struct Request {
    FormData form;
    QStringList listed; // the languages the request carries
    bool upic = false;  // the intro picture goes by FTP
    int fileCount = 0;  // pictures plus attachments that go by FTP (0 with texts only)
    int progressMaximum = 0;
};

struct Inputs {
    QString folder;
    QString akcia;
    TicketPair ticket;
    QString fullName;
    QStringList weblangs;
    int userType = 0;
    int onlineNumber = 0; // the number the transfer window holds for the article
    bool onlyText = false;
};

Request build(const Inputs &in);

} // namespace Publish
