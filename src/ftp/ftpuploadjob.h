#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// One FTP upload job: what the transfer window hands the client.
struct FtpUploadJob {
    QString cs_adresa;    // FTP host name or address; also the TLS peer name
    QString cs_directory; // remote base folder, put directly in front of every remote name
    QString cs_user;
    QString cs_password;
    quint16 cs_port = 21;
    bool cs_tls = true; // explicit TLS on control and data connections
    // Active mode: the server connects to a port of ours (PORT, see
    // ftp_functions::forData_setActPort) in place of passive mode (PASV).
    bool v_active = false;

    // The hidden transcript field (a QPlainTextEdit or QTextEdit); may be null.
    QPointer<QWidget> v_ts_editfield;
    // The local files (or folders) to send, the first to be sent first.
    QStringList v_localfiles;
    // The article's online number; the remote names carry it. Below 1 the job is refused.
    qint64 sel_clanok_remno = 0;
    // The article is online already, so the site may hold earlier copies of
    // its files: the client asks (SIZE) which, to say what a stopped upload
    // leaves. False for an article sent as new, whose number is fresh.
    bool v_update = false;
    // The window that receives status, progress and the end of the job: a
    // QObject that implements FtpStatusWindow; may be null.
    QPointer<QObject> statusokno;
};
