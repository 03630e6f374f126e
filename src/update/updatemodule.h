#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <QUrl>

#include <optional>

class updatewin;
struct HttpResult;

// The update checker: asks the vendor's update service for a newer version of
// this edition, offers it in the updates window and, once downloaded, offers
// to open the updates folder and quit.
namespace updatemodule {

// ---- module state (one set for the whole run) ----
struct State {
    bool updt_checkautomaticaly = true; // the log's flag line
    bool updt_userinvoked = false;      // the pending check was asked for by the user
    QStringList uwlb_lines;             // records of the last update response that are not blank
    QStringList programy_log;           // package lines read from the log by the last check
    QStringList lastupdate;             // fields of the last package line
    QStringList downloadedfiles;        // packages saved since the last after-download dialog
    QStringList downloaded_logline;     // package lines of this run
};
State &state();
// Back to the state at program start (tests).
void resetState();

// ---- texts ----
QString msg_noupdates();
QString msg_checkfailed();  // the exchange failed
QString msg_damagedreply(); // the reply could not be read
QString msg_offerrefused(); // the offer was refused
QString msg_downloaded_tit();
QString msg_downloaded_desc();
QString butt_extractandquit();
QString butt_showfiles();
QString msg_showfilesfailed();

// ---- places and names ----
QString updatesFolder(); // <application folder>/updates
QString logPath();       // updates/updates.log
QUrl endpointUrl();      // http://<update host>/galeria/functions/vorna_update/
QUrl newsUrl(const QString &packageId);
// "vorna_<id>_<os>-<lang>.<ext>"
QString packageFileName(const QString &packageId, const QString &language);
// The file a package is written to while it arrives; it takes the package's
// name only once it is whole.
QString partialFileName(const QString &packageFileName);
// Whether a text may become part of a file name or address: letters, digits,
// ".", "_" and "-", not "." or ".." (allowEmpty for the language).
bool isSafeNamePart(const QString &text, bool allowEmpty = false);
// Whether a package may be downloaded from url: an http or https address with a host.
bool isPackageAddress(const QString &url);

// ---- this program's version ----
QString ownVersion(); // major.minor.patch
qint32 ownBuild();

// ---- pure steps ----
struct LogContents {
    bool automatic = true;
    QStringList packageLines;
};
// Line 0 is the flag line ("false" turns automatic checks off); every later
// line that is not blank is a package line. CR, LF and CRLF end lines.
LogContents parseLog(const QByteArray &bytes);
// The records of an update response: pieces between " ||| " that are not blank.
QStringList splitResponse(const QString &body);

struct Offer {
    QString record;  // as received
    QString id;      // field 0
    QString url;     // field 2
    QString version; // field 3 before "/"
    qint32 build = 0;
    double size = 0; // field 4
};
// A record that can be offered: five fields or more, "/" in field 3, a safe
// id that gives file names within the file system's limit, and an http or
// https package address. Otherwise nullopt, with problem set to
// msg_damagedreply() or msg_offerrefused() and why to the reason.
std::optional<Offer> parseOffer(const QString &record, QString *problem = nullptr, QString *why = nullptr);
bool isNewer(const Offer &offer, const QString &ownVersion, qint32 ownBuild);
// Whether the last package line names this offer as downloaded: same version,
// no lower build, and the package file (in folder, for language) has the
// length the line records.
bool alreadyDownloaded(const Offer &offer, const QStringList &lastupdate, const QString &folder,
                       const QString &language);
// The package line of a saved package: name from the address, modification
// time, length, version and build joined by " ||| ".
QString packageLine(const QString &url, const QString &savedFile, const QString &versionField);

// ---- the check ----
// Reads the log and, when asked for or automatic checks are on, posts the
// update request (never through a proxy).
void update_1getsend(bool userinvoked);
// The reply of a check: failed (no answer, a status other than 200) or the
// response body (a blank one: nothing newer).
void updateReplyReceived(const HttpResult &result);
// Evaluates state().uwlb_lines: offers a newer package, shows the dialog for
// one already downloaded, or says that the program is up to date.
void update_2showdownload();
// After the last package of a download: closes w, rewrites the log, shows the dialog.
void updatedownloaded_msg(updatewin *w);

// The request a check posts (tests).
struct RequestFields {
    QString os, lang, name, name_full, version, build;
};
RequestFields requestFields();

} // namespace updatemodule
