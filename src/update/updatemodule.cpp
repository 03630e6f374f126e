/*
 * Runs the update check in three stages that hand over through the one State from state().
 * update_1getsend reads the updates log, removes partial packages left by earlier runs and posts
 * the request with a one-use HttpClient. The reply reaches updateReplyReceived, which waits out
 * any open question box and keeps only the reply's non-blank records. update_2showdownload then
 * turns the first record into an Offer and decides between the message that the program is up to
 * date, the updates window, or the downloaded dialog. After the window saves its last package,
 * updatedownloaded_msg rewrites the log and shows that dialog; g_dialogOpen keeps two such dialogs
 * from stacking.
 */
#include "updatemodule.h"
#include "updatetexts.h"

#include "app.h"
#include "appfolder.h"
#include "apptexts.h"
#include "dialogs.h"
#include "httpclient.h"
#include "servicevalues.h"
#include "sizetexts.h"
#include "texthelpers.h"
#include "texts.h"
#include "updatewin.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

#ifndef VORNA_VERSION_MAJOR
// Without a version from the build, ownVersion() gives "0.0.0" and ownBuild() gives 0, so every
// offer whose version text differs counts as newer.
#define VORNA_VERSION_MAJOR 0
#endif
#ifndef VORNA_VERSION_MINOR
#define VORNA_VERSION_MINOR 0
#endif
#ifndef VORNA_VERSION_PATCH
#define VORNA_VERSION_PATCH 0
#endif
#ifndef VORNA_VERSION_BUILD
#define VORNA_VERSION_BUILD 0
#endif

namespace updatemodule {

namespace {
// The spaces belong to the separator: "a|||b" stays one piece. It joins the records of a reply and
// also the fields of a log package line.
const QString kRecordSeparator = QStringLiteral(" ||| ");
// Splits one offer record into its fields; updatewin splits line_cols on the same " --- " text, so
// the two must stay equal.
const QString kFieldSeparator = QStringLiteral(" --- ");
// The trailing slash matters, because newsUrl appends the encoded "<id>_news.php" directly after
// this path.
const char kEndpointPath[] = "/galeria/functions/vorna_update/";
// The longest file name the file systems in use take, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;

// True while a downloaded-updates dialog is open: a reply arriving meanwhile
// must not open a second one on top.
bool g_dialogOpen = false;

// A text of only spaces, tabs or line ends counts as blank.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Tries "\r\n" before "\r" and "\n", so a CRLF ending gives one break, not an extra empty line;
// "a\r\nb" splits into "a" and "b", and a final "\n" leaves one trailing empty string.
QStringList splitLines(const QString &text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return text.split(lineEnd);
}

// The build part of a version field: the text between the first "/" and the
// next one (or the end).
QString buildText(const QString &versionField)
{
    const QStringList parts = versionField.split(QLatin1Char('/'));
    // value(1) gives an empty string when there is no slash; "2.1.0/345/x" gives "345".
    return parts.value(1);
}

// The downloaded-updates dialog; returns true when the user chose Extract Now and Quit.
bool showDownloadedDialog()
{
    // Set only while the question waits: a check reply handled meanwhile finds it true and is
    // dropped in updateReplyReceived.
    g_dialogOpen = true;
    const Dialogs::Answer a =
        Dialogs::guardQuestion(nullptr, msg_downloaded_tit(), msg_downloaded_desc(), butt_extractandquit(),
                               AppTexts::c_butt_zatvorit(), butt_showfiles());
    g_dialogOpen = false;
    const QUrl folder = QUrl::fromLocalFile(updatesFolder());
    // Alternate is Show Files: the folder is opened and the program keeps running.
    if (a == Dialogs::Alternate) {
        if (!Dialogs::openInSystem(folder))
            Dialogs::message(nullptr, msg_showfilesfailed());
        return false;
    }
    // Default is Extract Now and Quit; any other answer, Close included, returns false.
    if (a == Dialogs::Default) {
        // Packages are never launched from here: the folder holding them is
        // shown, and the user installs them after the program has quit.
        Dialogs::openInSystem(folder);
        return true;
    }
    return false;
}

void quitApplication()
{
    // With no App object nothing is asked to quit.
    if (App::exists())
        App::instance().requestQuit();
}
} // namespace

State &state()
{
    // A function-local static, built on the first call and shared by every caller for the whole
    // run.
    static State s;
    return s;
}

void resetState()
{
    state() = State();
    // g_dialogOpen lives outside State, so it has to be cleared separately.
    g_dialogOpen = false;
}

// ---- texts ----

QString msg_noupdates()
{
    // Each text here is looked up through Texts::get by its key, with the English text passed
    // alongside.
    return Texts::get("updatemodule.msg_noupdates", "Your Vorna software is up to date");
}
QString msg_checkfailed()
{
    return Texts::get("updatemodule.msg_checkfailed",
                      "The update service could not be reached, so no update check was made. Please try again later.");
}
QString msg_damagedreply()
{
    return Texts::get("updatemodule.msg_damagedreply",
                      "The update service sent a damaged reply, so no update check was made. Please try again later.");
}
QString msg_offerrefused()
{
    return Texts::get("updatemodule.msg_offerrefused",
                      "The update service offered a package that this program does not accept.");
}
QString msg_downloaded_tit()
{
    return Texts::get("updatemodule.msg_downloaded_tit", "Updates has been successfully downloaded.");
}
QString msg_downloaded_desc()
{
    return Texts::get("updatemodule.msg_downloaded_desc",
                      "They can be found in \"updates\" directory.\rYou can extract them now, quit and replace old "
                      "application with new one, or extract them later.");
}
QString butt_extractandquit()
{
    return Texts::get("updatemodule.butt_extractandquit", "Extract Now and Quit");
}
QString butt_showfiles()
{
    return Texts::get("updatemodule.butt_showfiles", "Show Files");
}
QString msg_showfilesfailed()
{
    // Not looked up by key, so it appears in this English wording whatever the selected language.
    return QStringLiteral("The AppleEvent could not be sent.");
}

// ---- places and names ----

QString updatesFolder()
{
    return Platform::appPath(QStringLiteral("updates"));
}

QString logPath()
{
    return Platform::appPath(QStringLiteral("updates/updates.log"));
}

QUrl endpointUrl()
{
    QUrl u;
    u.setScheme(QStringLiteral("http"));
    u.setHost(ServiceValues::current().updateHost);
    if (ServiceValues::current().updatePort != 80)
        u.setPort(ServiceValues::current().updatePort);
    u.setPath(QLatin1String(kEndpointPath));
    return u;
}

QUrl newsUrl(const QString &packageId)
{
    // Percent-encoding turns "/" into "%2F", so an id cannot leave the endpoint's folder.
    // StrictMode makes a bad result an invalid QUrl instead of a repaired one; id "pro" gives
    // ".../vorna_update/pro_news.php".
    const QByteArray encoded = QUrl::toPercentEncoding(packageId + QStringLiteral("_news.php"));
    return QUrl(endpointUrl().toString(QUrl::FullyEncoded) + QString::fromLatin1(encoded), QUrl::StrictMode);
}

QString packageFileName(const QString &packageId, const QString &language)
{
    const ServiceValues &v = ServiceValues::current();
    // For instance id "pro", os "mac", language "en" and extension "zip" give
    // "vorna_pro_mac-en.zip".
    return QStringLiteral("vorna_") + packageId + QLatin1Char('_') + v.updateOs + QLatin1Char('-') + language
           + QLatin1Char('.') + v.updatePackageExt;
}

QString partialFileName(const QString &packageFileName)
{
    // update_1getsend passes "*" as id and language to get the glob for leftover partial files.
    return packageFileName + QStringLiteral(".part");
}

bool isSafeNamePart(const QString &text, bool allowEmpty)
{
    // parseOffer uses the default false for ids; updatewin passes true for the language, which is
    // empty without an App.
    if (text.isEmpty())
        return allowEmpty;
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // "." and ".." are refused separately because the character class alone matches them; "..."
    // passes.
    return text != QLatin1String(".") && text != QLatin1String("..") && safe.match(text).hasMatch();
}

bool isPackageAddress(const QString &url)
{
    // An address without a host, such as "http:/x", is refused. The scheme is lowercased first, so
    // "HTTPS" is accepted.
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    // A package may come from a download host of its own.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString ownVersion()
{
    return QStringLiteral("%1.%2.%3").arg(VORNA_VERSION_MAJOR).arg(VORNA_VERSION_MINOR).arg(VORNA_VERSION_PATCH);
}

qint32 ownBuild()
{
    return VORNA_VERSION_BUILD;
}

// ---- pure steps ----

LogContents parseLog(const QByteArray &bytes)
{
    LogContents out;
    // Empty bytes give one empty line: automatic stays true and there are no package lines.
    const QStringList lines = splitLines(QString::fromUtf8(bytes));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            // Only the exact text "false" turns checks off; "False" or "false " leaves them on.
            if (lines.at(0) == QLatin1String("false"))
                out.automatic = false;
            continue;
        }
        // Blank lines are dropped and the others are kept untrimmed.
        if (!isBlank(lines.at(i)))
            out.packageLines.append(lines.at(i));
    }
    return out;
}

QStringList splitResponse(const QString &body)
{
    QStringList out;
    if (isBlank(body))
        return out;
    // Order is kept and blank pieces are skipped: "A ||| ||| B" gives "A" and "B".
    for (const QString &piece : body.split(kRecordSeparator))
        if (!isBlank(piece))
            out.append(piece);
    return out;
}

std::optional<Offer> parseOffer(const QString &record, QString *problem, QString *why)
{
    auto refuse = [&](const QString &text, const QString &reason) -> std::optional<Offer> {
        // The outputs are written only through non-null pointers, so callers may omit them.
        if (problem)
            *problem = text;
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const QStringList fields = record.split(kFieldSeparator);
    // Field 1 is never read here; fields past the fifth are ignored.
    if (fields.size() < 5)
        return refuse(msg_damagedreply(),
                      Texts::get("updatemodule.why_fewfields", "Its offer does not have the five fields it needs."));
    if (!fields.at(3).contains(QLatin1Char('/')))
        return refuse(msg_damagedreply(),
                      Texts::get("updatemodule.why_noversion", "Its offer has no version and build."));
    Offer o;
    o.record = record;
    o.id = fields.at(0);
    o.url = fields.at(2);
    o.version = fields.at(3).section(QLatin1Char('/'), 0, 0);
    o.build = ModulF::leadingInt(buildText(fields.at(3)));
    o.size = ModulF::leadingNumber(fields.at(4));
    if (!isSafeNamePart(o.id))
        return refuse(msg_offerrefused(),
                      Texts::get("updatemodule.why_unsafeid", "The package's name may not become a file name."));
    // The package is written under a name made of its id: a name past the
    // file system's limit is no offer a real service makes.
    const QString language = App::exists() ? App::instance().xs_sellang : QString();
    // The longer .part name is measured, in UTF-8 bytes rather than characters. The id check comes
    // first, so only the language can add multi-byte characters.
    if (partialFileName(packageFileName(o.id, language)).toUtf8().size() > kMaxFileNameBytes)
        return refuse(msg_damagedreply(),
                      Texts::get("updatemodule.why_longid", "The package's name is too long for a file name."));
    if (!isPackageAddress(o.url))
        return refuse(msg_offerrefused(),
                      Texts::get("updatemodule.why_address", "The package's address is not an http or https address."));
    return o;
}

bool isNewer(const Offer &offer, const QString &own, qint32 build)
{
    // Any different version text counts as newer, an older one included. Only an equal version
    // compares builds: own "2.0.0" build 10 against offer "2.0.0" build 12 is newer, and against
    // build 10 it is not.
    if (offer.version != own)
        return true;
    return build < offer.build;
}

bool alreadyDownloaded(const Offer &offer, const QStringList &lastupdate, const QString &folder,
                       const QString &language)
{
    // Also false when the log has no package line and lastupdate is empty.
    if (lastupdate.size() < 5)
        return false;
    const QDir dir(folder);
    qint64 length = 0;
    // Field 0 is used as a file name only when it is safe, so it cannot name a file outside the
    // folder.
    if (isSafeNamePart(lastupdate.at(0))) {
        const QFileInfo file(dir.filePath(lastupdate.at(0)));
        if (file.isFile())
            length = file.size();
    }
    // A length of 0 (file missing, empty or not safe to name) skips this comparison.
    if (length > 0 && double(length) != offer.size)
        return false;
    if (lastupdate.at(3) != offer.version)
        return false;
    if (ModulF::leadingNumber(lastupdate.at(4)) < double(offer.build))
        return false;
    // The package counts only when its file is whole: a download cut off
    // (the program killed, the power gone) leaves a shorter file or none.
    const QFileInfo package(dir.filePath(packageFileName(offer.id, language)));
    // Field 2 is the length packageLine recorded; a missing or zero length never counts as
    // downloaded.
    const qint64 logged = qint64(ModulF::leadingNumber(lastupdate.at(2)));
    return package.isFile() && logged > 0 && package.size() == logged;
}

QString packageLine(const QString &url, const QString &savedFile, const QString &versionField)
{
    const QFileInfo info(savedFile);
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    const QString name = slash >= 0 ? url.mid(slash + 1) : url;
    const QString stamp = info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The field order (name, time, length, version, build) is the one alreadyDownloaded reads back
    // as fields 0, 2, 3 and 4.
    return QStringList{name, stamp, QString::number(info.size()), versionField.section(QLatin1Char('/'), 0, 0),
                       buildText(versionField)}
        .join(kRecordSeparator);
}

RequestFields requestFields()
{
    const ServiceValues &v = ServiceValues::current();
    RequestFields f;
    f.os = v.updateOs;
    f.lang = App::exists() ? App::instance().xs_sellang : QString();
    f.name = v.updateName;
    f.name_full = v.updateNameFull;
    f.version = ownVersion();
    f.build = QString::number(ownBuild());
    return f;
}

// ---- the check ----

void update_1getsend(bool userinvoked)
{
    State &s = state();
    // Reset before reading, so a missing or unreadable log means automatic checks.
    s.updt_checkautomaticaly = true;
    QDir().mkpath(updatesFolder());
    // A new log starts with only the flag line "true"; QSaveFile replaces the file only on commit.
    if (!QFileInfo::exists(logPath())) {
        QSaveFile f(logPath());
        if (f.open(QIODevice::WriteOnly)) {
            f.write("true\n");
            f.commit();
        }
    }
    // A package cut off in an earlier run (the program killed, the power
    // gone) left its partial file: gone unless a download is under way now.
    const updatewin *open = updatewin::existing();
    if (!open || !open->HTTPSocket1->busy()) {
        QDir folder(updatesFolder());
        // This gives the glob "vorna_*_<os>-*.<ext>.part"; QDir::Hidden also matches hidden files.
        const QString pattern = partialFileName(packageFileName(QStringLiteral("*"), QStringLiteral("*")));
        for (const QString &name : folder.entryList({pattern}, QDir::Files | QDir::Hidden))
            folder.remove(name);
    }
    // Only the log's last package line is used; earlier checks' lines are not kept.
    s.programy_log.clear();
    QFile log(logPath());
    if (log.open(QIODevice::ReadOnly)) {
        const LogContents contents = parseLog(log.readAll());
        s.updt_checkautomaticaly = contents.automatic;
        s.programy_log = contents.packageLines;
        if (!s.programy_log.isEmpty())
            s.lastupdate = s.programy_log.constLast().split(kRecordSeparator);
    }
    // The flag is only set here, never cleared; an automatic check that starts while a user check
    // is pending is treated as asked for by the user.
    if (userinvoked)
        s.updt_userinvoked = true;
    if (!userinvoked && !s.updt_checkautomaticaly)
        return;

    const RequestFields r = requestFields();
    FormData form;
    form.set(QStringLiteral("os"), r.os);
    form.set(QStringLiteral("lang"), r.lang);
    form.set(QStringLiteral("name"), r.name);
    form.set(QStringLiteral("name_full"), r.name_full);
    form.set(QStringLiteral("version"), r.version);
    form.set(QStringLiteral("build"), r.build);
    // Each check has its own client, never with a proxy.
    auto *client = new HttpClient(QCoreApplication::instance());
    QObject::connect(client, &HttpClient::finished, client, [client](const HttpResult &result) {
        // Deleted later from the event loop, and before the reply is handled, so the client goes
        // even while a dialog from the handling stays open.
        client->deleteLater();
        updateReplyReceived(result);
    });
    client->post(endpointUrl(), form);
}

void updateReplyReceived(const HttpResult &result)
{
    State &s = state();
    if (g_dialogOpen || (App::exists() && App::instance().quitRequested())) {
        // An offer box is open: this reply is not evaluated on top of it.
        // Once Quit has begun nothing is offered any more.
        s.updt_userinvoked = false;
        return;
    }
    if (Dialogs::boxOpen()) {
        // Nothing comes up over a question waiting for the user (as an
        // editor's "Save changes?"): the reply is taken once it is answered.
        Dialogs::whenNoBoxOpen(QCoreApplication::instance(), [result] { updateReplyReceived(result); });
        return;
    }
    // Status 503, for instance, gives "The service answered with status 503." as the reason; the
    // reason is shown only to a user who asked.
    if (!result.ok() || result.status != 200) {
        if (s.updt_userinvoked) {
            const QString why = !result.ok()
                                    ? result.errorText
                                    : Texts::get("updatemodule.why_status", "The service answered with status XXX.")
                                          .replace(QLatin1String("XXX"), QString::number(result.status));
            Dialogs::message(nullptr, msg_checkfailed(), why);
        }
        s.updt_userinvoked = false;
        return;
    }
    // A blank reply has no records: nothing is newer.
    s.uwlb_lines = splitResponse(QString::fromUtf8(result.body));
    update_2showdownload();
}

void update_2showdownload()
{
    State &s = state();
    const bool userinvoked = s.updt_userinvoked;
    bool quit = false;
    std::optional<Offer> offer;
    QString problem, why;
    // Only the first record is evaluated; any later ones are ignored.
    if (!s.uwlb_lines.isEmpty())
        offer = parseOffer(s.uwlb_lines.constFirst(), &problem, &why);
    const QString language = App::exists() ? App::instance().xs_sellang : QString();

    // Branch order: a damaged or refused first record, then no record or nothing newer, then not
    // yet downloaded (the window), and last the already-downloaded dialog.
    if (!s.uwlb_lines.isEmpty() && !offer) {
        // A damaged reply or a refused offer is no answer to the question.
        if (userinvoked)
            Dialogs::message(nullptr, problem, why);
    } else if (!offer || !isNewer(*offer, ownVersion(), ownBuild())) {
        if (userinvoked)
            Dialogs::message(nullptr, msg_noupdates());
    } else if (!alreadyDownloaded(*offer, s.lastupdate, updatesFolder(), language)) {
        updatewin *w = updatewin::showWindow();
        // The checkbox mirrors the log's flag as this check read it.
        w->CheckBox1->setChecked(s.updt_checkautomaticaly);
        w->showOffer(*offer);
    } else if (!g_dialogOpen) {
        quit = showDownloadedDialog();
    }
    // Cleared in every branch before any quit, so the next check starts as automatic.
    s.updt_userinvoked = false;
    if (quit)
        quitApplication();
}

void updatedownloaded_msg(updatewin *w)
{
    State &s = state();
    // Closing runs updatewin's closeEvent, which abandons only a download still busy.
    if (w)
        w->close();
    // Only when this run saved packages. The log is rewritten as the flag line plus this run's
    // package lines, so lines from earlier runs are dropped.
    if (!s.downloaded_logline.isEmpty()) {
        QSaveFile f(logPath());
        if (f.open(QIODevice::WriteOnly)) {
            QByteArray bytes = s.updt_checkautomaticaly ? "true\n" : "false\n";
            for (const QString &line : std::as_const(s.downloaded_logline))
                bytes += line.toUtf8() + '\n';
            f.write(bytes);
            // A failed commit leaves the earlier log in place.
            if (!f.commit())
                Dialogs::message(nullptr, UpdateTexts::msg_lognotwritten() + QLatin1Char(' ') + f.errorString());
        } else {
            Dialogs::message(nullptr, UpdateTexts::msg_lognotwritten() + QLatin1Char(' ') + f.errorString());
        }
    }
    // File type and creator codes have no meaning here.
    const bool quit = showDownloadedDialog();
    // Cleared after the dialog, whatever the answer.
    s.downloadedfiles.clear();
    if (quit)
        quitApplication();
}

} // namespace updatemodule
