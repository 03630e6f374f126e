#pragma once
#include <QString>

// The texts of the FTP upload client, each key defined once here. A text
// that names something takes it as its argument (the design's texts mark
// the place with "XXX").
namespace FtpTexts {

// "socket_command.*"
QString cstr_connected();              // "Connected to "
QString err_timeout(int milliseconds); // names the time-out in force
QString err_linebreak();
// A remote operation refused before connecting, naming the operation (one of the op_* texts).
QString err_linebreak_operation(const QString &operation);
QString op_rename();
QString op_delete();
QString op_rmd();
QString op_list();
QString op_download();
QString err_noonlinenumber();
QString cancelled();
QString cancelled_operation();               // a remote operation (listing, download, ...)
QString err_store(const QString &localName); // followed by ": " + the reason
QString err_line_too_long(qint64 bytes);   // a control line past the reply reader's line cap
QString err_reply_too_long(qint64 bytes);  // a multi-line reply past the reply reader's reply cap
QString err_no_data_connection(int milliseconds); // active mode: the server never connected
QString err_closing();
QString err_greeting();
QString err_authtls();
QString err_login();
QString err_prot();
QString err_protother();
QString err_pasv();
QString err_list();
QString err_listing_too_large(qint64 bytes);
QString listing_left_out(qint64 bytes);
QString err_open(const QString &path);            // followed by ": " + the reason
QString chmod_not_set(const QString &remoteName); // followed by the server's answer
QString chmod_kept_mode();                        // followed by the remote names
QString quit_unanswered();
QString err_chmod();
QString err_truncated(const QString &localName);
QString err_cwd();
QString err_mkd();
QString err_closed();
QString err_connection(const QString &host); // followed by the socket's reason
QString err_tls();
QString no_remote_name(const QString &localName);
QString err_listfolder(const QString &folder); // followed by ": " + the server's answer
QString err_cdup();
QString err_pwd();
QString err_rename(const QString &from, const QString &to);
// The uploaded copy of a local file could not be renamed to its remote name.
QString err_replace(const QString &localName, const QString &remoteName); // followed by ": " + the answer
// A failed upload whose unfinished copies (temporary, or under the remote name) stay on the server.
QString temporary_left(const QString &remotePath);
// Complete temporary copies of files then stored under their names, which
// the server would not delete; followed by their remote paths.
QString spares_left();
// A failed upload whose complete temporary copy stays on the server.
QString complete_copy_left(const QString &remotePath);
// A complete temporary copy whose DELE went unanswered (or was not answered as done).
QString complete_copy_maybe_left(const QString &remotePath);
// An unfinished temporary copy whose DELE was not answered as done.
QString temporary_maybe_left(const QString &remotePath);
// The online file deleted and the rename of the complete copy onto it not
// confirmed: the copy is under one name or the other.
QString complete_copy_either(const QString &temporaryPath, const QString &remotePath);
// A temporary copy the server took every byte of without confirming it.
QString copy_maybe_incomplete_left(const QString &remotePath);
// RNTO answered with neither a success nor a refusal; followed by ": " + the answer.
QString err_rename_unconfirmed(const QString &localName, const QString &remoteName);
// SIZE unanswered, or answered with no reply code.
QString size_unanswered();
QString err_dele(const QString &name);
QString err_rmd(const QString &name);
QString err_retr(const QString &name);
QString err_download_file(const QString &path); // followed by ": " + the reason
QString err_active();
QString err_port();
QString err_walk_too_long(int listings);
QString err_walk_path_too_long(qsizetype characters);
QString err_walk_too_much(qint64 bytes);
QString walk_skipped(const QString &name);

// "ftp_functions.*"
QString forData_getListPort();

// "socket_data.*"
QString data_err_read(const QString &path); // followed by the reason
QString data_err_closed();
QString data_err_socket(); // followed by the error number
QString data_err_tls();
QString data_err_write(const QString &path); // followed by the reason
QString data_err_larger(qint64 announced);
QString data_err_shorter(qint64 received, qint64 announced);
QString data_err_too_large(qint64 limit);
QString data_err_too_slow(qint64 bytesPerSecond);         // a download
QString data_err_upload_too_slow(qint64 bytesPerSecond);  // a STOR
QString data_err_listing_too_slow(qint64 bytesPerSecond); // a listing

// "stiahniclanok.posielam_obrazok": the status line of the file being sent
// ("Uploading picture"); the transfer window shows the same text.
QString posielam_obrazok();
// "stiahniclanok.posielam_subor": the same for an attachment ("Uploading file").
QString posielam_subor();

} // namespace FtpTexts
