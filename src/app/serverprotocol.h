#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "httpclient.h"

// The web content system's request and reply frame, shared by the articles
// list and the transfer window.

// Separators of the replies and of their payloads.
namespace ServerSeparators {
inline constexpr const char Part[] = "--'''--";                     // between the four parts of a reply
inline constexpr const char Item[] = "-;;'';;-";                    // items of a transfer window payload
inline constexpr const char OnlineCount[] = "___'''=-''''-='''___"; // online record, then the total
inline constexpr const char OnlineField[] = "__'''-'''__";          // fields of an online record
inline constexpr const char Restriction[] = ":::://'''//::::";      // restriction keyword, then the columns
inline constexpr const char ColumnEntry[] = ";";                    // entries of the user's columns
inline constexpr const char ColumnJoin[] = "__>>";                  // column and subcolumn of an entry
inline constexpr const char Languages[] = "/";                      // web language codes
} // namespace ServerSeparators

// Action names and reply tags.
namespace ServerActions {
inline constexpr const char Prefix[] = "sa_set_";
inline constexpr const char TagPrefix[] = "in_get_";
inline constexpr const char ErrorTag[] = "in_get_error";

inline constexpr const char MojeRubrikyList[] = "sa_set_mojerubrikylist";
inline constexpr const char SirkaContPics[] = "sa_set_sirkacontpics";
inline constexpr const char NajviacZnakovUvodu[] = "sa_set_najviacznakovuvodu";
inline constexpr const char PovedzKolkoMozem[] = "sa_set_povedzkolkomozem";
inline constexpr const char PosliMiJazyky[] = "sa_set_poslimijazyky";
inline constexpr const char OverMojuRubriku[] = "sa_set_overmojurubriku";
inline constexpr const char ZiskajClanky[] = "sa_set_ziskajclanky";
inline constexpr const char StiahniCelyClanok[] = "sa_set_stiahnicelyclanok";
inline constexpr const char PosliUpdateClanku[] = "sa_set_posliupdateclanku";
inline constexpr const char PosliNovyClanok[] = "sa_set_poslinovyclanok";
inline constexpr const char ZmazClanok[] = "sa_set_zmazclanok";

// "in_get_" + the action without "sa_set_".
QString replyTag(const QString &action);
} // namespace ServerActions

// One reply of the web content system, cut into its four parts.
struct ServerReply {
    QString tag;     // part 1
    QString part2;   // user type, or the error description
    QString payload; // part 3
    QString check;   // part 4, exactly as received

    // The content as UTF-8 cut on the part separator: the text before the
    // first, between the first and second, between the second and third, and
    // after the third up to a fourth separator (text after it belongs to no
    // part). A missing part is empty; no part is trimmed.
    static ServerReply parse(const QByteArray &content);
    static ServerReply parse(const QString &content);

    // True when the check equals the current account's reply check value.
    bool passesCheck() const;
    // Part 3 cut on the item separator (a missing item reads as empty).
    QStringList items() const;
    QString item(int index) const;
};

namespace ModulF {
// The reply check value: the lower-case hex MD5 of login followed by the
// stored password digest exactly as stored.
QString replyCheckValue(const QString &login, const QString &passwordDigest);
// True when check equals the value for the current App.xs_login and App.xs_heslo
// (computed anew at every call; compared exactly).
bool removerovacka(const QString &check);
bool removerovacka(const QString &check, const QString &login, const QString &passwordDigest);
} // namespace ModulF

// The ticket pair that opens every publish and delete request of a run.
struct TicketPair {
    QString name1, value1;
    QString name2, value2;
    bool isSet() const { return !name1.isEmpty() && !name2.isEmpty(); }
};

namespace ServerProtocol {

// A request of the articles list window: meno, heslo, fullname, jazyk, akcia;
// the action's own fields are set by the caller after these.
FormData listRequest(const QString &action, const QString &jazyk = QString());
// A request of the transfer window: the ticket pair when set, meno, heslo, akcia.
FormData transferRequest(const QString &action, const TicketPair &ticket = TicketPair());

// Posts form to App.xs_adresa on client, with the proxy of the current
// settings set (or cleared) first. Sends nothing and returns false with a
// reason when the address does not lie on the vendor's domain.
bool post(HttpClient &client, const FormData &form, QString *error = nullptr);

} // namespace ServerProtocol
