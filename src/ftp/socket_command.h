#pragma once
#include "ftpreplyreader.h"
#include "ftpuploadjob.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include <chrono>

class socket_data;
class FtpStatusWindow;

// The FTP upload client: one object per upload job. It connects to the
// server, secures the control connection with explicit TLS (AUTH TLS, PBSZ,
// PROT P) unless the job turns TLS off, logs in, lists its current remote
// folder, stores every queued file under the remote base folder with its
// remote name over a paced passive data connection, sets each file's mode
// with SITE CHMOD 644 and ends with QUIT. Each file is stored under a
// temporary name beside its remote name (temporaryName) and renamed over the
// remote name (RNFR, RNTO) only once it is complete, so the site keeps its
// earlier copy whole until the new one is; a stopped or failed upload removes
// its temporary file (DELE) while the connection still allows it. A server
// that refuses for good (550, 553) to rename onto an existing file has the
// online file deleted first and the rename asked again; one that will not
// rename that file gets it stored once more straight under its remote name
// (the temporary copy then deleted, or named in the report when the server
// keeps it); each later file of the job starts again with the temporary name
// and the rename, unless the server refused to rename (RNFR, RNTO) two files
// in a row: the rest of the job then goes straight under their names. A refusal for now (4xx) of RNFR,
// RNTO or that DELE ends the upload there: nothing more is deleted or stored
// over. From the moment the online file is deleted or stored over, its
// earlier copy counts as possibly gone: the complete temporary copy is then
// never deleted before the file is whole under its name; a job that ends
// before that keeps it and names it (where the server left it unclear
// whether a copy is there, or whole, the message says so). The same client
// carries the remote operations on the site (renameRemote, deleteRemoteFile,
// removeRemoteFolder, listRemote, listAllRemotes, downloadRemote), each in a
// session of its own, and passive or active data connections (v_active).
// A failed upload that removes its temporary file reports its end once the
// server has answered that DELE (and the QUIT after it), or the reply
// time-out has passed: a copy the server did not say it removed is named.
//
// The exchange is a table of states, each named after the reply it awaits
// (see State); send() writes a command and moves to the state that awaits
// its answer, and nothing else changes the state. The bytes of the control
// connection are framed into replies by FtpReplyReader before a state sees
// them. Every job ends with finished(outcome, message); the client never
// shows a message itself: its owner shows the message of a failed job.
// Nothing waits for ever: each reply must be complete within the reply
// time-out counted from the command that asked for it (while a data
// connection moves bytes, its silence is counted instead).
class socket_command : public QObject
{
    Q_OBJECT
public:
    // AllSent: an upload job stored every file; Done: a remote operation
    // (rename, delete, listing, download) completed.
    enum class Outcome { Idle, Running, AllSent, Failed, Cancelled, Aborted, Done };
    Q_ENUM(Outcome)

    // The states of the exchange; each waits for one reply (or event).
    enum class State {
        Idle,           // no job yet, or the job has ended
        Greeting,       // the server's greeting, 220, after the TCP connection is made
        AuthTls,        // 234 to AUTH TLS
        TlsHandshake,   // no reply: the control connection's TLS handshake
        UserReply,      // 331 to USER (230: logged in without a password)
        PassReply,      // 230 (or 202) to PASS
        PbszReply,      // any final answer to PBSZ 0 (PROT P decides)
        ProtReply,      // 200 to PROT P (534: protected data refused)
        PwdReply,       // any final answer to PWD after the login (257 names the login folder)
        FeatReply,      // any final answer to FEAT
        HelpSiteReply,  // any final answer to HELP SITE
        SystReply,      // any final answer to SYST
        ListPasvReply,  // 227 to the listing's PASV
        ListReply,      // 226 (or 250) that ends LIST, together with the end of the listing data
        TypeReply,      // 200 to TYPE I before a file
        StorePasvReply, // 227 to the file's PASV
        StorReply,      // 150 (or 125) to STOR: the file's bytes may go
        StoreEndReply,  // 226 (or 250) once the file's bytes are sent
        ChmodReply,     // 2xx to SITE CHMOD 644 (500, 502, 504, 550: mode not set)
        // (an upload's RNFR and RNTO of the temporary file await RnfrReply and RntoReply below)
        SizeTypeReply,     // any final answer to TYPE I before the online files are sized
        SizeReply,         // 213 (the file is online) or 550 (it is not) to SIZE of a queued file's remote name;
                           // any other answer, or none, leaves it not known
        ReplaceDeleReply,  // 250 to DELE of the online file that a rename would not replace
        LeftoverDeleReply, // any final answer to DELE of a temporary copy that was stored again under its own name
        FolderCwdReply,    // 550 (missing) or 250 (exists) to CWD of a folder entry
        MkdReply,          // 257 to MKD of a folder entry
        BackCwdReply,      // 2xx to CWD back to the login folder after an existing folder
        QuitReply,         // 221 to QUIT; every file is confirmed by then
        // remote operations
        ListCwdReply,  // 250 to CWD into the folder to list (v_listpath)
        CdupReply,     // 2xx to CDUP before a listing
        ListPwdReply,  // 257 to PWD after a listing: the folder just listed
        RnfrReply,     // 350 to RNFR
        RntoReply,     // 250 to RNTO
        DeleReply,     // 250 to DELE
        RmdReply,      // 250 to RMD
        RetrTypeReply, // 200 to TYPE I before a download
        RetrPasvReply, // 227 to the download's PASV (200 to PORT in active mode)
        RetrReply,     // 150 (or 125) to RETR: the file's bytes come
        RetrEndReply,  // 226 (or 250) with the end of the file's data
        TidyQuitReply, // 221 to QUIT after DELE of a stopped upload's temporary file (the job has ended);
                       // the final answer before it is DELE's when as many came as were owed (2xx: removed)
    };
    Q_ENUM(State)

    static constexpr int kReplyTimeoutMs = 60000;

    explicit socket_command(QObject *parent = nullptr);
    ~socket_command() override;

    // Checks and starts the job. Returns false, without connecting, when the
    // job is refused: a CR, LF or NUL in the user name, password, base
    // folder, host or a remote name, or an online number below 1 (the job
    // then ends at once with finished(Failed, message)), a certificate
    // authority file named in service.ini that cannot be used (finished and
    // the window's ftpStopped both carry the message), or an empty queue
    // (nothing to send: no finished signal). With TLS the server is verified
    // against the system's trust store plus that file (Platform::tlsConfiguration).
    bool start(const FtpUploadJob &job);

    // Remote operations on the site. Each runs a session of its own with
    // the account of job (host, port, user, password, TLS, active mode,
    // transcript field, window; its queue and online number are not used):
    // it connects and logs in as start() does, does the one thing, says QUIT
    // and ends with finished(Done, "") or finished(Failed, message). Each
    // returns false, like start(), when the job is refused before connecting
    // (a CR, LF or NUL in a name, an empty name, a client already used).
    //
    // RNFR remoteName, RNTO newName (names as the server takes them, from
    // the login folder; the base folder is not put in front).
    bool renameRemote(const FtpUploadJob &job, const QString &remoteName, const QString &newName);
    // DELE remoteName.
    bool deleteRemoteFile(const FtpUploadJob &job, const QString &remoteName);
    // RMD remoteName.
    bool removeRemoteFolder(const FtpUploadJob &job, const QString &remoteName);
    // Lists a remote folder: with up, the folder above the login folder
    // (CDUP); otherwise listPath (CWD into it first), or the login folder when
    // listPath is blank. Afterwards v_act_file_list() holds the records and
    // v_act_path() the folder that was listed (the server's PWD).
    bool listRemote(const FtpUploadJob &job, const QString &listPath, bool up = false);
    // Walks remote folder trees: names are files, or folders when they end
    // in "/", below the login folder. Afterwards v_remotefiles() holds every
    // entry found, as full paths (folders with a trailing "/"), the last found
    // first. Links are entries, never followed. The server sets neither the
    // time nor the memory of a walk: it fails, naming the bound, after
    // kMaxWalkListings listings, at a path longer than kMaxWalkPath
    // characters, or when what it holds (its entries, the commands sent and
    // the transcript) would take more than kMaxWalkBytes.
    bool listAllRemotes(const FtpUploadJob &job, const QStringList &names);
    // Downloads cs_directory + remoteName in binary mode into localPath,
    // written through a QSaveFile: the file appears only complete (and as
    // long as the server announced, when it did); a failed download leaves
    // whatever was at localPath untouched.
    bool downloadRemote(const FtpUploadJob &job, const QString &remoteName, const QString &localPath);

    // The user cancels (Escape in the transfer window): the running transfer
    // stops at once (its data connection is closed, no further piece is read,
    // the local file is closed), ABOR and QUIT are sent, and the job ends
    // with finished(Cancelled, message) and the window's ftpStopped(true,
    // message) before this returns. A file that was being stored never
    // reaches its remote name: when its temporary file may be on the server,
    // DELE of it goes before QUIT (unless it is complete and the online file
    // may be gone: then it stays, see unsentFiles()), and the client stays
    // connected until the server has answered QUIT (tidyingUp(), then
    // closed()); should the server not confirm that DELE, the window's
    // ftpCopyLeft and errorMessage() name the copy then. Does nothing when no job runs.
    void cancel();
    // The owner goes away (its window closes): everything stops at once and
    // nothing is reported to the window any more.
    void abort();
    // The owner lets go of the client: one that is still removing a stopped
    // upload's temporary file goes on alone (it leaves its parent) and
    // deletes itself once done; any other is aborted and deleted.
    void release();
    // After a stopped or failed upload: DELE of its temporary file and QUIT
    // are on their way and their answers awaited (bounded by the reply
    // time-out). Abort and release, meanwhile, leave the window untold.
    bool tidyingUp() const { return m_tidying; }

    // The temporary name under which a file is stored before it is renamed
    // over remoteName: in the same remote folder, and outside the site's
    // naming of article files (upic<n>, pic<n>_<k>, articlefiles_<n>_<k>), so
    // nothing takes it for an article's file; always the same for one remote
    // name, so a leftover of a broken upload is replaced by the next one.
    static QString temporaryName(const QString &remoteName);

    // A file of the upload's queue that has not reached the site (yet).
    struct UnsentFile {
        // What the site holds under the file's remote name:
        // EarlierKept: its earlier copy, whole (the job never touched it);
        // Missing: nothing;
        // Unknown: whatever it had (the server has not told; the job never touched it);
        // MaybeGone: the earlier copy was being deleted or stored over, and
        //   may be gone or incomplete;
        // Unconfirmed: the new copy was being renamed into place and the
        //   server did not confirm it (either copy may be there);
        // NewOnline: the new copy, whole (the job ended before it was done
        //   with the file).
        enum class Online { EarlierKept, Missing, Unknown, MaybeGone, Unconfirmed, NewOnline };
        QString localName;    // the local file's name
        Online online;        // what the site holds under its remote name
        QString leftBehind;   // an unfinished copy that stays on the server (its path), "" for none
        QString completeCopy; // a complete new copy that stays on the server under another name (its path), "" for none
    };
    // The files of an upload job not sent, the next to be sent first: while
    // the job runs, those that would stay unsent if it were stopped now;
    // afterwards, those it left unsent. Whether a file had an earlier copy is
    // learnt by SIZE before the first file is sent (unless the job says the
    // article has none); where the server has not told, it is Unknown.
    QList<UnsentFile> unsentFiles() const;

    // How long a reply may take from the command that asked for it (and how
    // long a data connection may stay silent); 60 s unless a test shortens it.
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
    int replyTimeout() const { return m_replyTimeoutMs; }
    // The pause between the pieces of an upload (the design's pacing unless
    // a test shortens it).
    void setUploadPieceInterval(std::chrono::milliseconds interval) { m_pieceInterval = interval; }

    Outcome outcome() const { return m_outcome; }
    bool isRunning() const { return m_outcome == Outcome::Running; }
    QString errorMessage() const { return m_message; }

    State state() const { return m_state; }
    // The state as the design names it ("a_con_needUSER", ...); "" when idle.
    QString v_status() const;
    static QString stateName(State state, bool tls);

    QString cs_transcript() const { return m_transcript; }
    int v_code_res() const { return m_codeRes; }
    QStringList v_localfiles() const { return m_localFiles; }
    QStringList v_remotefiles() const { return m_remoteFiles; }
    QStringList v_act_file_list() const { return m_actFileList; }
    // The remote folder the last listing showed (from the server's PWD).
    QString v_act_path() const { return m_actPath; }
    // Whether the remote queue already holds v_act_path + "/" + name (as a
    // file, or as a folder with its trailing "/"); false for an empty queue.
    bool z_overduplu(const QString &name) const;
    // Remote names (below the base folder) of the stored files whose mode the server did not set.
    QStringList filesWithOldMode() const { return m_oldMode; }
    // The commands sent so far, as the transcript shows them (password masked).
    QStringList commandsSent() const { return m_commands; }

signals:
    // Emitted once when the job ends, from inside the client's own socket
    // handling: an owner that disposes of the client here uses deleteLater().
    // A failed upload's comes (with the window's ftpStopped) once the removal
    // of its temporary file is answered (see tidyingUp()); its outcome() is
    // Failed from the failure on.
    // The message explains a failure; with AllSent it is empty unless a file
    // kept its old mode.
    void finished(socket_command::Outcome outcome, const QString &message);
    // The client is done with the server: right after finished(), or once a
    // stopped upload's temporary file has been dealt with (tidyingUp()).
    void closed();

private:
    struct Reply {
        int code = 0;
        QString line; // the final line
    };

    // The one place where the state changes: writes the command (none for
    // a state that awaits an event rather than an answer) and starts the
    // reply time-out for the next state.
    void send(const QString &command, State next);

    // the handlers of the state groups
    void cf_connection(const Reply &reply);
    void cf_sysinfo(const Reply &reply);
    void cf_file_list(const Reply &reply);
    void cf_uldl_transfers(const Reply &reply);
    void cf_fmng(const Reply &reply);
    // the steps of cf_fmng
    void folderStep(const Reply &reply); // CWD and MKD of a folder entry, CWD back
    void renameStep(const Reply &reply); // RNFR and RNTO: an upload's rename into place, or renameRemote
    void uploadRntoAnswer(const Reply &reply);
    void replaceDeleStep(const Reply &reply);  // DELE of the online file that a rename would not replace
    void leftoverDeleStep(const Reply &reply); // DELE of the copy that could not be renamed
    void sizeStep(const Reply &reply);         // TYPE I and SIZE before the first file
    void remoteDeleteStep(const Reply &reply); // DELE and RMD of the remote operations
    void cf_remote(const Reply &reply);
    void func_switch(const Reply &reply);

    void f_command(const QString &command);
    void f_transcript_update(const QString &text);
    // text with every occurrence of the password replaced by asterisks
    QString masked(QString text) const;

    enum class Task { Upload, List, ListAll, Rename, DeleteFile, RemoveFolder, Download };
    bool begin(const FtpUploadJob &job, Task task, const QStringList &names);
    static QString refusedText(Task task);
    void startTask();
    void endListing();
    void z_remotelister();
    // The walk's bounds: a path no longer than kMaxWalkPath (else the job
    // fails, naming the bound), and all it holds within kMaxWalkBytes.
    bool walkFits(const QString &path);
    // Adds a found entry (its full path) to v_remotefiles, within the bounds.
    bool walkAdd(const QString &entry);
    // What the walk holds (see kMaxWalkBytes), and whether it is within the
    // bound (else the job fails, naming it).
    qint64 walkHeldBytes() const;
    bool walkWithinBound();
    void z_listallremotes();
    void startFolderListing(const QString &path);
    void complete();
    bool openDataChannel(State next);
    bool connectPassive(const Reply &reply);

    // upload queue
    bool z_listalllocals();
    void z_localslister(const QString &item, const QString &prefix, QStringList &locals, QStringList &remotes);

    void onReadyRead();
    void onEncrypted();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onSslErrors(const QList<QSslError> &errors);
    void onDeadline();
    void handleReply(const FtpReplyReader::Item &item);

    void connectToServer();
    void sendUser();
    void sendPbsz();
    void sendPwdAfterLogin();
    void startListing();
    void newDataSocket();
    bool connectDataSocket(const Reply &reply);
    void endListingWhenComplete();
    void startNextEntry();
    void finishEntry();
    QString currentLocalName() const;

    // Ends the job as failed. When a temporary file is being removed
    // (tidyUp), the end is reported once the server has answered, so that
    // the message can name the copy should it stay.
    void fail(const QString &text);
    // finished(Failed, ...) and the window's ftpStopped, the message naming
    // every copy that stays on the server.
    void reportFailure();
    // After the job has ended unfinished: DELE of the temporary file that may
    // be on the server, then QUIT; false (nothing sent) when there is none or
    // the control connection cannot carry it.
    bool tidyUp();
    // The clean-up is over: with goodbye, QUIT was answered (221); the copy
    // is removed only when the answer before it, DELE's, was positive.
    void endTidy(bool goodbye = false);
    bool controlUsable() const;
    // RNFR and RNTO of the file just stored and its mode set.
    void renameIntoPlace();
    // After the file's mode: renamed into place, or (stored under its own
    // name) its leftover copy deleted.
    void putInPlace();
    QString renameRefused(const Reply &reply) const;
    // "Uploading picture" or "Uploading file" and the file in hand.
    QString announcement() const;
    // The server will not rename the stored copy into place (RNFR or RNTO
    // refused, or the DELE of the online file in the way): the file is
    // stored once more straight under its remote name (and then the copy
    // deleted); why is said should that fail too. The next file takes the
    // temporary name and the rename again.
    void storeUnderRemoteName(const QString &why);
    void startSizing();
    void sizeNext();
    // SIZE got no usable answer: this and every later file is not known,
    // and the upload goes on.
    void sizingUnanswered();
    void failReply(const QString &what, const Reply &reply);
    // text, after why the file's data connection broke off when it did
    QString afterDataBrokenOff(const QString &text) const;
    // The sentence naming m_sparesLeft, "" when there is none.
    QString sparesSentence() const;
    void failStore(const Reply &reply);
    void allSent();
    void stopConnections(bool sayGoodbye);
    FtpStatusWindow *statusWindow() const;

    FtpUploadJob m_job;
    QSslSocket m_ctrl;
    QPointer<socket_data> cs_data_sock;
    QTimer *m_deadline; // the reply time-out
    int m_replyTimeoutMs = kReplyTimeoutMs;
    std::chrono::milliseconds m_pieceInterval;
    FtpReplyReader m_reader;

    Outcome m_outcome = Outcome::Idle;
    State m_state = State::Idle;
    QString m_message;
    int m_codeRes = 0;   // v_code_res
    int m_userTries = 0; // v_user_pokusy
    QString m_loginFolder;
    QStringList m_localFiles;  // v_localfiles
    QStringList m_remoteFiles; // v_remotefiles
    QStringList m_actFileList; // v_act_file_list
    QStringList m_oldMode;
    QString m_tempName;          // below the base folder: the temporary copy of the file in hand, "" for none
    bool m_tempComplete = false; // that copy was stored whole
    QString m_leftBehind;        // unfinished copies a stopped or failed upload leaves on the server (full paths)
    QString m_keptCopy;          // the complete copy a stopped or failed upload leaves on the server (full path)
    QString m_uncertainCopy;     // the sentence naming a copy that may be on the server, or may be whole ("" for none)
    QString m_renameRefusal; // why the file in hand is stored again under its remote name
    bool m_renameRetried = false; // the online file was deleted so that the rename could go again
    bool m_storeDirect = false;   // the file in hand, refused its rename, goes straight under its remote name
    bool m_renameRefused = false; // the server refused to rename the file in hand (RNFR, RNTO)
    int m_refusedRun = 0;         // files in a row the server would not rename into place
    bool m_liveMayStand = false;  // the server refused to delete the online file of the file in hand
    // complete copies of files now whole under their names that the server would not delete (full paths)
    QStringList m_sparesLeft;
    // The file's data connection broke off from the server's side: why
    // ("" when it did not). Whether the server itself is still there shows on
    // the control connection (the STOR's answer, or its close) before
    // anything more is asked of it.
    QString m_dataBrokenOff;
    // What the remote name of the file in hand holds as far as the job has touched it.
    enum class Earlier {
        Untouched, // as before the job (see m_onlineBefore)
        MaybeGone, // DELE or STOR over it sent, and not (yet) answered as refused
        Gone,      // DELE of it answered as done
        Partial,   // the server took the STOR over it (1xx): an unfinished new copy
        NewWhole,  // the new copy is whole under it
    };
    Earlier m_earlier = Earlier::Untouched;
    Earlier m_earlierBeforeStor = Earlier::Untouched; // what a refused STOR over it leaves
    bool m_rntoOpen = false;                          // RNTO of the file in hand sent and not answered
    QSet<QString> m_onlineBefore; // remote names that held a file before the job (SIZE)
    QSet<QString> m_sized;        // remote names whose SIZE was answered either way
    qsizetype m_sizeIndex = 0;
    int m_lateSizeAnswers = 0; // SIZE commands whose answer may still come
    bool m_tidying = false;  // see tidyingUp()
    QString m_tidyCopy;              // the copy whose DELE the clean-up sent (full path)
    bool m_tidyCopyComplete = false; // that copy was complete
    int m_tidyLastAnswer = 0;        // the last final answer during the clean-up
    int m_tidyAnswers = 0;           // final answers during the clean-up, QUIT's not counted
    int m_tidyAnswersBefore = 0;     // final answers owed when the clean-up's DELE went
    int m_answersOwed = 0;           // commands sent whose final answer has not come
    bool m_failurePending = false;   // the job failed; its end is reported once the clean-up is over
    bool m_ctrlLost = false; // the control connection failed or was closed by the server
    bool m_deleteWhenClosed = false;
    qint64 m_queueBytes = 0; // the bytes of every file of the queue
    qint64 m_doneBytes = 0;  // the bytes of the files stored so far
    QStringList m_commands;
    QString m_transcript; // cs_transcript

    int m_skipReplies = 0;
    bool m_listReplyDone = false;
    bool m_listDataDone = false;

    Task m_task = Task::Upload;
    QString v_listpath;
    bool m_listUp = false; // CDUP before the next listing
    QString v_rnto_name;
    QString m_actPath;         // v_act_path
    QStringList z_remotefiles; // the remote lister's tree roots still to walk
    int m_listings = 0;        // listings of the running walk
    QString m_downloadPath;
    QString m_opName;    // the remote name a rename, delete or download works on
    int m_walkDepth = 0; // folders below the root of the tree being walked
    // A walk lists each folder once and its parent again after it: this
    // many listings cover some 500 folders, and take minutes on a real line.
    static constexpr int kMaxWalkListings = 1000;
    QSet<QString> m_walkSeen; // every entry of v_remotefiles during a walk
    qint64 m_walkBytes = 0;   // what the walk's entries take
    qint64 m_commandBytes = 0; // what commandsSent() takes
    static constexpr qsizetype kMaxWalkPath = 4096;
    static constexpr qint64 kMaxWalkBytes = 16LL * 1024 * 1024;
    static constexpr qint64 kWalkEntryOverhead = 64; // a list slot and a set node
};
