#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// The socket-free part of the transfer window: session tickets, the routing
// of server replies by the pending action, the article payload of a download,
// the pages written from it, the names and addresses of the article's files
// and the checks on everything the server sends that becomes a path.
namespace Transfer {

using Fields = QList<QPair<QString, QString>>;

// ---- session ticket ----

// The fields of a ticket request, in the order they are sent.
Fields ticketRequestFields(const QString &login, const QString &passwordDigest, const QString &appKey);

struct TicketState {
    QString mojlistok; // the ticket as received
    QString totochce;  // last 40 characters of the ticket + key + hex SHA-1(digest) + hex MD5(login)
    QString s1;        // field name of the ticket: hex MD5(login + digest)
    QString s2;        // field name of the token: hex MD5(key + login)
};
TicketState deriveTicket(const QString &ticket, const QString &appKey, const QString &login,
                         const QString &passwordDigest);

// ---- reply routing ----

enum class Route {
    Nothing,       // the reply does not fit the pending action
    Payload,       // a download's article payload
    DownloadError, // a server error while downloading
    UpdateResult,  // answer to the publish request of an update
    NewResult,     // answer to the publish request of a new article
    DeleteResult,  // answer to a delete request
    Ticket,        // a ticket reply
};

// An "in_get_error" tag, or an HTML page whose title holds 404.
bool isErrorTag(const QString &tag);
// Where a checked reply with tag goes while the pending action is action.
Route routeReply(const QString &action, const QString &tag, const QString &ticketTag);
// The first and second word of a pending action.
QString actionWord(const QString &action, int index);

// ---- article payload ----

inline const QString kRecordSeparator = QStringLiteral("__'''-'''__");
inline const QString kFieldSeparator = QStringLiteral("-;;'';;-");
inline const QString kListSeparator = QStringLiteral("*::*");

// The per-article arrays of one download; every reader takes the last element.
struct TransferRecord {
    QList<int> artvar_cislo;
    QStringList artvar_1rubrika, artvar_2titulka, artvar_3utext, artvar_4maintext, artvar_5klucslovo;
    QStringList artvar_datum_modif, artvar_datum_akt, artvar_datum_deaktiv, artvar_autor;
    QStringList artvar_poradiejazykov, artvar_lang, artvar_listobrazkov, artvar_listpriloh;
    QList<int> artvar_pocetobrazkov, artvar_pocetpriloh;
    QList<bool> artvar_upic;

    void clear();
    // True when every array has an element: the payload held every key.
    bool complete() const;
};

// Reads one article payload into rec (emptied first). Fails, with a reason,
// when a per-language record comes before the picture count record.
bool parsePayload(const QString &payload, TransferRecord &rec, QString *error = nullptr);

// The language codes of a language order such as ";sk;en;" (first and last
// field are never codes).
QStringList languageOrder(const QString &order);

// ---- downloaded pages ----

// Break tags and line ends of a downloaded body, unquoted, with paragraphs
// where the body has double breaks.
QString convertBody(const QString &body, const QString &eol);
// The largest picture or attachment count a payload may give: the
// attachment archive holds at most 65,535 entries, and no article has more
// pictures than that. A larger count is a damaged reply.
inline constexpr int kMaxServerCount = 65535;

// The entries of a "*::*" name list.
QStringList listEntries(const QString &list);
// The entries among the first count entries of pictureList that are
// pictures, not big copies: element n - 1 is picture n's own entry. Never
// more than the list holds.
QStringList pictureEntries(int count, const QString &pictureList);
// Whether the picture and attachment counts of rec's article are within
// kMaxServerCount and within the entries of their lists; otherwise why not.
bool countsFit(const TransferRecord &rec, QString *why = nullptr);

// The picture tags <PICn>, <PICn_P>, _L, _R, _A of the pictures among the
// first count entries of pictureList as image HTML; picture n takes the
// extension of its own entry, so the tags name the files the download saves.
QString pictureTagsToHtml(const QString &body, int count, const QString &pictureList);

// The values of one language's page, already converted.
struct PageValues {
    QString body, lead, title, author, activation, deactivation, column, subcolumn, keywords;
};
PageValues pageValues(const TransferRecord &rec, int languageIndex, const QString &eol);

// The download folder name: the number with at least three digits, a blank,
// and the cleaned title (lower-cased, cut to 235 characters).
QString downloadFolderName(const QString &numberText, const QString &title);
// A folder name without the characters that a file dialog or a file system
// reads specially (quotes, wildcards, brackets, redirections, separators,
// control characters), blanks collapsed, no blank or dot at either end.
QString plainFolderName(const QString &name);

// ---- the article's files on the site ----

// A language code that may become part of a file name.
bool isSafeLanguageCode(const QString &code);
// An attachment entry that may become one URL segment.
bool isSafeAttachmentEntry(const QString &entry);
// The extension of an attachment entry (after the last "."), or the whole entry.
QString attachmentExtension(const QString &entry);
bool isSafeExtension(const QString &extension);

// The local name of attachment k (from 1) of article number: names the upload
// gives are mapped back ("articlefiles_<N>_0.zip" to "articlefiles.zip",
// "articlefiles_<N>_<k>.<ext>" to "articlefiles<k>.<ext>"), others by position.
QString attachmentLocalName(const QString &entry, int k, int number);

// Site root + "galeria/articles/..." addresses.
QString pictureUrl(const QString &siteRoot, int number, int pictureNumber, bool png, bool big);
QString introPictureUrl(const QString &siteRoot, int number, bool png);
QString attachmentUrl(const QString &siteRoot, const QString &entry);
QString pictureFileName(int pictureNumber, bool png, bool big);

bool endsWithPng(const QString &entry);
bool isBigEntry(const QString &entry);

// ---- delete ----

// One less than the length of the unbroken run of PIC<n>.jpg/.png from n = 1
// in folder/PIC; 0 without pictures or folder.
int deletePictureValue(const QString &articleFolder);

// ---- the article a command acts on ----

// The online number of an article as its folder's id.txt holds it now (0
// when it holds none), or listed when there is no folder. A list row may be
// older than the folder: a send as new, a pairing or an unpairing changes
// id.txt before the list is scanned again, and a command on the online
// article must never act on another article's number.
int currentNumber(const QString &folder, int listed);

} // namespace Transfer
