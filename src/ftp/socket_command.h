#pragma once
#include "ftpuploadjob.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

class socket_data;
class FtpStatusWindow;

// The FTP upload client: one object per upload job. It connects to the
// server, secures the control connection with explicit TLS (AUTH TLS, PBSZ,
// PROT P) unless the job turns TLS off, logs in, lists its current remote
// folder, stores every queued file under the remote base folder with its
// remote name over a paced passive data connection, sets each file's mode
// with SITE CHMOD 644 and ends with QUIT.
//
// The exchange is a state machine whose states are named "a_" + group + "_" +
// step (groups con, info, list, uldl, fmng). Replies are framed as FTP
// replies (multi-line replies by their final line) before they reach it.
// Every failure ends the job with a message; nothing waits for ever.
class socket_command : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Idle, Running, AllSent, Failed, Cancelled, Aborted };
    Q_ENUM(Outcome)

    static constexpr int kReplyTimeoutMs = 60000;
    // How long a reply line that ends in a bare CR waits for a following LF.
    static constexpr int kBareCrWaitMs = 200;

    explicit socket_command(QObject *parent = nullptr);
    ~socket_command() override;

    // Checks and starts the job. Returns false, without connecting, when the
    // job is refused: a CR, LF or NUL in the user name, password, base
    // folder, host or a remote name, an online number below 1 (a message is
    // shown for these), or an empty queue (nothing to send, no message).
    bool start(const FtpUploadJob &job);

    // The user cancels: the data connection is dropped, ABOR and QUIT are
    // sent, and the job ends as cancelled.
    void cancel();
    // The owner goes away (its window closes): everything stops at once and
    // nothing is reported to the window any more.
    void abort();

    // How long the server may stay silent (no reply, no data moving) before
    // the job ends; 60 s unless a test shortens it.
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }

    Outcome outcome() const { return m_outcome; }
    bool isRunning() const { return m_outcome == Outcome::Running; }
    QString errorMessage() const { return m_message; }

    QString cs_transcript() const { return m_transcript; }
    QString v_status() const { return m_status; }
    int v_code_exp() const { return m_codeExp; }
    int v_code_res() const { return m_codeRes; }
    QStringList v_localfiles() const { return m_localFiles; }
    QStringList v_remotefiles() const { return m_remoteFiles; }
    QStringList v_act_file_list() const { return m_actFileList; }
    // The commands sent so far, as the transcript shows them (password masked).
    QStringList commandsSent() const { return m_commands; }

signals:
    // Emitted once when the job ends, from inside the client's own socket
    // handling: an owner that disposes of the client here uses deleteLater().
    void finished(socket_command::Outcome outcome, const QString &message);

private:
    struct Reply
    {
        int code = 0;
        QString line; // the final line
    };

    // state groups
    void cf_connection(const QString &state, const Reply &reply);
    void cf_sysinfo(const QString &state, const Reply &reply);
    void cf_file_list(const QString &state, const Reply &reply);
    void cf_uldl_transfers(const QString &state, const Reply &reply);
    void cf_fmng(const QString &state, const Reply &reply);
    void func_switch(const Reply &reply);

    void f_command(const QString &command);
    void f_transcript_update(const QString &text);
    // text with every occurrence of the password replaced by asterisks
    QString masked(QString text) const;

    // upload queue
    bool z_listalllocals();
    void z_localslister(const QString &item, const QString &prefix, QStringList &locals, QStringList &remotes);

    void onReadyRead();
    void takeLines(bool finalCrEndsLine);
    void onEncrypted();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onSslErrors(const QList<QSslError> &errors);
    void processLine(const QByteArray &line, const QByteArray &raw);
    void handleReply(int code, const QByteArray &line, const QByteArray &raw);

    void sendUser();
    void sendPbsz();
    void sendPwdAfterLogin();
    void newDataSocket();
    bool connectDataSocket(const Reply &reply);
    void endListingWhenComplete();
    void finishFile();
    void startNextEntry();
    QString currentLocalName() const;

    void watch();
    void fail(const QString &text);
    void failReply(const QString &what, const Reply &reply);
    void failStore(const Reply &reply);
    void allSent();
    void stopConnections(bool sayGoodbye);
    FtpStatusWindow *statusWindow() const;

    FtpUploadJob m_job;
    QSslSocket m_ctrl;
    QPointer<socket_data> cs_data_sock;
    QTimer m_watch;
    int m_replyTimeoutMs = kReplyTimeoutMs;

    Outcome m_outcome = Outcome::Idle;
    QString m_message;
    QString m_status;   // v_status
    int m_codeExp = 0;  // v_code_exp
    int m_codeRes = 0;  // v_code_res
    int m_userTries = 0; // v_user_pokusy
    QString m_listPath; // v_listpath
    QString m_loginFolder;
    QStringList m_localFiles;  // v_localfiles
    QStringList m_remoteFiles; // v_remotefiles
    QStringList m_actFileList; // v_act_file_list
    QStringList m_commands;
    QString m_transcript;      // cs_transcript

    QByteArray m_rx;
    QTimer m_crWait; // a read that ends in CR: is an LF coming?
    QByteArray m_multiCode;
    QByteArray m_replyRaw;
    int m_skipReplies = 0;
    bool m_listReplyDone = false;
    bool m_listDataDone = false;
};
