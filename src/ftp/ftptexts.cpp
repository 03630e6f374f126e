/*
 * Builds the user-visible texts of the FTP client. Each function looks up its key in Texts, with
 * the English text as the fallback, and puts names or numbers in at the XXX and YYY marks. named()
 * replaces every XXX with one value. filled() scans the template once for both marks, so a value
 * that holds a mark is copied as it is. err_rename and data_err_shorter replace XXX and then YYY
 * in two passes.
 */
#include "ftptexts.h"

#include "texts.h"

namespace FtpTexts {

namespace {

// Every XXX in the looked-up text takes the name; a text without XXX comes back unchanged.
QString named(const char *key, const char *english, const QString &name)
{
    return Texts::get(key, english).replace(QStringLiteral("XXX"), name);
}

// Fills both placeholders in one pass: a name that holds the other placeholder stays as it is.
QString filled(QString text, const QString &x, const QString &y)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        // Example: for "XXX to YYY" with x "a" and y "b", the result is "a to b". An x of "YYY"
        // stays literal, because only the template is scanned, never the output.
        if (text.mid(i, 3) == QLatin1String("XXX")) {
            out += x;
            i += 3;
        } else if (text.mid(i, 3) == QLatin1String("YYY")) {
            out += y;
            i += 3;
        } else {
            // Characters outside a mark are copied one at a time, so a partial "XX" at the end of
            // the text is kept as it is.
            out += text.at(i++);
        }
    }
    return out;
}

} // namespace

// The caller appends the host name directly, which is why the text ends in a blank.
QString cstr_connected()
{
    return Texts::get("socket_command.cstr_connected", "Connected to ");
}

QString err_timeout(int milliseconds)
{
    // Dividing by 1000.0 keeps fractions: 30000 shows as "30" and 1500 shows as "1.5".
    return named("socket_command.err_timeout", "The FTP server did not answer within XXX seconds.",
                 QString::number(milliseconds / 1000.0));
}

// Used when an upload is refused; the other operations use err_linebreak_operation with their op_*
// name.
QString err_linebreak()
{
    return Texts::get("socket_command.err_linebreak",
                      "The FTP upload was refused: the user name, password, base folder or a file name contains a "
                      "line break or a NUL character.");
}

QString err_linebreak_operation(const QString &operation)
{
    // The operation is one of the op_* texts, so the whole sentence follows the same translation.
    return named("socket_command.err_linebreak_operation",
                 "The FTP XXX was refused: the user name, password, base folder or a remote name contains a line "
                 "break or a NUL character.",
                 operation);
}

QString op_rename()
{
    return Texts::get("socket_command.op_rename", "rename");
}

QString op_delete()
{
    return Texts::get("socket_command.op_delete", "delete");
}

QString op_rmd()
{
    return Texts::get("socket_command.op_rmd", "folder removal");
}

QString op_list()
{
    return Texts::get("socket_command.op_list", "listing");
}

QString op_download()
{
    return Texts::get("socket_command.op_download", "download");
}

// Given when the job's online number is below 1; nothing is sent then.
QString err_noonlinenumber()
{
    return Texts::get("socket_command.err_noonlinenumber",
                      "The article has no online number yet, so its files were not sent.");
}

// cancelled() is for an upload, and cancelled_operation() for any other task.
QString cancelled()
{
    return Texts::get("socket_command.cancelled", "The upload was cancelled.");
}

QString cancelled_operation()
{
    return Texts::get("socket_command.cancelled_operation", "The FTP operation was cancelled.");
}

QString err_store(const QString &localName)
{
    // The caller adds ": " and the reason, which is either the server's line or the data
    // connection's message.
    return named("socket_command.err_store", "The file XXX could not be stored", localName);
}

QString err_line_too_long(qint64 bytes)
{
    // Integer division shows whole KB: the reader's cap of 64 * 1024 bytes shows as "64", and
    // anything under 1024 bytes shows as "0".
    return named("socket_command.err_line_too_long",
                 "The FTP server sent a line longer than XXX KB; the connection was ended.",
                 QString::number(bytes / 1024));
}

QString err_reply_too_long(qint64 bytes)
{
    return named("socket_command.err_reply_too_long",
                 "The FTP server sent a multi-line reply longer than XXX KB; the connection was ended.",
                 QString::number(bytes / 1024));
}

QString err_no_data_connection(int milliseconds)
{
    // Given only in active mode, when the server never connected to our port before the reply
    // time-out ran out.
    return named("socket_command.err_no_data_connection",
                 "The FTP server did not open the data connection (active mode) within XXX seconds.",
                 QString::number(milliseconds / 1000.0));
}

QString err_closing()
{
    return Texts::get("socket_command.err_closing", "The FTP server is closing the connection");
}

QString err_greeting()
{
    return Texts::get("socket_command.err_greeting", "The FTP server did not accept the connection");
}

QString err_authtls()
{
    return Texts::get("socket_command.err_authtls", "The FTP server refused AUTH TLS");
}

QString err_login()
{
    return Texts::get("socket_command.err_login", "The FTP server refused the login");
}

QString err_prot()
{
    // A 534 answer to PROT P gets this text; any other final refusal gets err_protother().
    return Texts::get("socket_command.err_prot",
                      "The FTP server refuses protected data connections, so no file was sent");
}

QString err_protother()
{
    return Texts::get("socket_command.err_protother", "The FTP server refused PROT P");
}

QString err_pasv()
{
    return Texts::get("socket_command.err_pasv", "The FTP server refused a passive data connection");
}

QString err_list()
{
    return Texts::get("socket_command.err_list", "The remote folder could not be listed");
}

QString err_listing_too_large(qint64 bytes)
{
    // The limit is shown in bytes, unscaled, unlike the KB and MB texts.
    return named("socket_command.err_listing_too_large",
                 "The FTP server sent a listing of the remote folder larger than XXX bytes.", QString::number(bytes));
}

QString listing_left_out(qint64 bytes)
{
    // The number counts the bytes dropped from the start of the listing, not the kept tail.
    return named("socket_command.listing_left_out", "(the first XXX bytes of the listing are left out)",
                 QString::number(bytes));
}

QString err_open(const QString &path)
{
    return named("socket_command.err_open", "The file XXX could not be opened", path);
}

QString chmod_not_set(const QString &remoteName)
{
    // Ends in ": " so that the server's answer line follows directly.
    return named("socket_command.chmod_not_set", "The file XXX was stored but its mode was not set: ", remoteName);
}

QString chmod_kept_mode()
{
    // The caller appends the remote names, joined with ", ".
    return Texts::get("socket_command.chmod_kept_mode",
                      "Every file was sent, but the server did not set the mode of these files, which keep their "
                      "old mode: ");
}

QString quit_unanswered()
{
    // Only transcribed: every file was already confirmed, so the job still ends as sent.
    return Texts::get("socket_command.quit_unanswered",
                      "The server did not answer QUIT as expected; every file had been stored.");
}

QString err_chmod()
{
    return Texts::get("socket_command.err_chmod", "The FTP server refused SITE CHMOD");
}

QString err_truncated(const QString &localName)
{
    // Given when the server confirmed the STOR before the data connection had taken every byte;
    // the server's line follows.
    return named("socket_command.err_truncated", "The server ended the transfer of XXX before the whole file was sent",
                 localName);
}

QString err_cwd()
{
    return Texts::get("socket_command.err_cwd", "The remote folder could not be checked");
}

QString err_mkd()
{
    return Texts::get("socket_command.err_mkd", "The remote folder could not be created");
}

QString err_closed()
{
    return Texts::get("socket_command.err_closed", "The FTP server closed the connection.");
}

QString err_connection(const QString &host)
{
    // The socket's error string follows the ": " directly.
    return named("socket_command.err_connection", "The connection to the FTP server XXX failed: ", host);
}

QString err_tls()
{
    // Ends in ":" because the caller puts each TLS error on its own line after it.
    return Texts::get("socket_command.err_tls", "The FTP server's certificate was not accepted:");
}

QString no_remote_name(const QString &localName)
{
    // Given for a local file whose name gives no remote name; the file is left out of the queue.
    return named("socket_command.no_remote_name", "XXX has no remote name and is not sent", localName);
}

QString err_listfolder(const QString &folder)
{
    return named("socket_command.err_listfolder", "The remote folder XXX could not be opened", folder);
}

QString err_cdup()
{
    return Texts::get("socket_command.err_cdup", "The FTP server did not go up one folder");
}

QString err_pwd()
{
    return Texts::get("socket_command.err_pwd", "The FTP server did not name its current folder");
}

QString err_rename(const QString &from, const QString &to)
{
    return Texts::get("socket_command.err_rename", "The remote file XXX could not be renamed to YYY")
        .replace(QStringLiteral("XXX"), from)
        .replace(QStringLiteral("YYY"), to);
}

QString err_replace(const QString &localName, const QString &remoteName)
{
    // filled() keeps a local name that contains "YYY" from being replaced by the remote name.
    return filled(Texts::get("socket_command.err_replace",
                             "The FTP server would not rename the complete copy of XXX to YYY"),
                  localName, remoteName);
}

QString spares_left()
{
    // The caller appends the remote paths of the copies, joined with ", ".
    return Texts::get("socket_command.spares_left",
                      "The server would not delete these complete new copies of files that are whole under their "
                      "names; they stay on the server until the next upload of the article replaces them: ");
}

QString temporary_left(const QString &remotePath)
{
    // The path may list several unfinished copies joined with ", ".
    return named("socket_command.temporary_left",
                 "The unfinished copy XXX stays on the server; the next upload of the article replaces it.",
                 remotePath);
}

QString complete_copy_left(const QString &remotePath)
{
    return named("socket_command.complete_copy_left",
                 "The complete new copy XXX stays on the server; the next upload of the article replaces it.",
                 remotePath);
}

QString complete_copy_maybe_left(const QString &remotePath)
{
    // The "maybe" texts are for a DELE whose answer never came, or was not a success.
    return named("socket_command.complete_copy_maybe_left",
                 "The complete new copy XXX may still be on the server (its deletion was not confirmed); the next "
                 "upload of the article replaces it.",
                 remotePath);
}

QString temporary_maybe_left(const QString &remotePath)
{
    return named("socket_command.temporary_maybe_left",
                 "The unfinished copy XXX may still be on the server (its deletion was not confirmed); the next "
                 "upload of the article replaces it.",
                 remotePath);
}

QString complete_copy_either(const QString &temporaryPath, const QString &remotePath)
{
    // The temporary path goes in at XXX and the remote name at YYY, because the copy is under one
    // of the two.
    return filled(Texts::get("socket_command.complete_copy_either",
                             "The complete new copy stays on the server as XXX, or as YYY if the server renamed it; "
                             "the next upload of the article replaces it."),
                  temporaryPath, remotePath);
}

QString copy_maybe_incomplete_left(const QString &remotePath)
{
    // Given when the data connection sent every byte but the server never confirmed the copy as
    // whole.
    return named("socket_command.copy_maybe_incomplete_left",
                 "The new copy XXX stays on the server and may be incomplete (the server did not confirm it); the "
                 "next upload of the article replaces it.",
                 remotePath);
}

QString err_rename_unconfirmed(const QString &localName, const QString &remoteName)
{
    return filled(Texts::get("socket_command.err_rename_unconfirmed",
                             "The FTP server did not confirm the rename of the complete copy of XXX to YYY"),
                  localName, remoteName);
}

QString size_unanswered()
{
    // The upload goes on after this text, but what it leaves online is then reported as not known.
    return Texts::get("socket_command.size_unanswered",
                      "The server gave no usable answer to SIZE: whether the files are online is not known.");
}

QString err_dele(const QString &name)
{
    return named("socket_command.err_dele", "The remote file XXX could not be deleted", name);
}

QString err_rmd(const QString &name)
{
    return named("socket_command.err_rmd", "The remote folder XXX could not be removed", name);
}

QString err_retr(const QString &name)
{
    return named("socket_command.err_retr", "The remote file XXX could not be downloaded", name);
}

QString err_download_file(const QString &path)
{
    return named("socket_command.err_download_file", "The downloaded file XXX could not be written", path);
}

QString err_active()
{
    return Texts::get("socket_command.err_active",
                      "No local port could be opened for the FTP server's data connection (active mode).");
}

QString err_port()
{
    return Texts::get("socket_command.err_port", "The FTP server refused the active-mode data connection");
}

QString err_walk_too_long(int listings)
{
    // The number is the listing cap the walk reached.
    return named("socket_command.err_walk_too_long",
                 "The remote folders were not all listed: the walk stopped after XXX listings.",
                 QString::number(listings));
}

QString err_walk_path_too_long(qsizetype characters)
{
    return named("socket_command.err_walk_path_too_long",
                 "The remote folders were not all listed: a remote path is longer than XXX characters.",
                 QString::number(characters));
}

QString err_walk_too_much(qint64 bytes)
{
    // Integer division shows whole MB, rounded down.
    return named("socket_command.err_walk_too_much",
                 "The remote folders were not all listed: the names found, the commands and the transcript take "
                 "more than XXX MB.",
                 QString::number(bytes / (1024 * 1024)));
}

QString walk_skipped(const QString &name)
{
    // An empty name is also possible here, and the text then ends after its colon.
    return named("socket_command.walk_skipped", "A remote entry with an unusable name was left out: XXX", name);
}

QString forData_getListPort()
{
    // Its key belongs to ftp_functions, although the text is kept here with the others.
    return Texts::get("ftp_functions.forData_getListPort", "The FTP server's passive-mode reply names no usable port");
}

QString data_err_read(const QString &path)
{
    return named("socket_data.err_read", "The file XXX could not be read: ", path);
}

QString data_err_closed()
{
    return Texts::get("socket_data.err_closed", "The server closed the data connection.");
}

QString data_err_socket()
{
    // The caller appends the socket's error number.
    return Texts::get("socket_data.err_socket", "socket_data - connection closed - error id: ");
}

QString data_err_tls()
{
    return Texts::get("socket_data.err_tls", "The FTP server's certificate was not accepted on the data connection:");
}

QString data_err_write(const QString &path)
{
    return named("socket_data.err_write", "The file XXX could not be written: ", path);
}

QString data_err_larger(qint64 announced)
{
    // announced is the size the server gave in its answer to RETR.
    return named("socket_data.err_larger", "The server sent more than the XXX bytes it announced.",
                 QString::number(announced));
}

QString data_err_shorter(qint64 received, qint64 announced)
{
    return Texts::get("socket_data.err_shorter", "The server sent XXX of the YYY bytes it announced.")
        .replace(QStringLiteral("XXX"), QString::number(received))
        .replace(QStringLiteral("YYY"), QString::number(announced));
}

QString data_err_too_large(qint64 limit)
{
    // The limit shows in whole MB, rounded down.
    return named("socket_data.err_too_large", "The file is larger than XXX MB; the download was ended.",
                 QString::number(limit / (1024 * 1024)));
}

QString data_err_upload_too_slow(qint64 bytesPerSecond)
{
    // The three slowness texts differ only in what was ended: an upload here, a listing or a
    // download below.
    return named("socket_data.err_upload_too_slow",
                 "The server took the file too slowly (less than XXX bytes a second); the upload was ended.",
                 QString::number(bytesPerSecond));
}

QString data_err_listing_too_slow(qint64 bytesPerSecond)
{
    return named("socket_data.err_listing_too_slow",
                 "The FTP server sent the folder listing too slowly (less than XXX bytes a second); the listing was "
                 "ended.",
                 QString::number(bytesPerSecond));
}

QString data_err_too_slow(qint64 bytesPerSecond)
{
    return named("socket_data.err_too_slow",
                 "The server sent the file too slowly (less than XXX bytes a second); the download was ended.",
                 QString::number(bytesPerSecond));
}

QString posielam_obrazok()
{
    // Chosen for a remote name under articles/photos/ or articles/uphotos/; the caller adds a
    // blank and the local file's name.
    return Texts::get("stiahniclanok.posielam_obrazok", "Uploading picture");
}

QString posielam_subor()
{
    // The text for every other remote name.
    return Texts::get("stiahniclanok.posielam_subor", "Uploading file");
}

} // namespace FtpTexts
