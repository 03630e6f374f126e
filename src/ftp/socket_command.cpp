#include "socket_command.h"

#include "ftp_functions.h"
#include "ftpstatuswindow.h"
#include "ftptexts.h"
#include "socket_data.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSslConfiguration>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// How much of a listing the transcript keeps: its end.
constexpr qsizetype kListingTranscriptTail = 64 * 1024;

bool isFinal(int code)
{
    return code >= 200;
}

bool isError(int code)
{
    return code >= 400;
}

bool isPositive(int code)
{
    return code >= 200 && code < 300;
}

} // namespace

socket_command::socket_command(QObject *parent)
    : QObject(parent)
    , m_deadline(new QTimer(this))
    , m_pieceInterval(ftp_functions::kUploadPieceInterval)
{
    m_deadline->setObjectName(QStringLiteral("replyDeadline"));
    m_deadline->setSingleShot(true);
    m_deadline->setTimerType(Qt::PreciseTimer);
    connect(m_deadline, &QTimer::timeout, this, &socket_command::onDeadline);
    connect(&m_ctrl, &QIODevice::readyRead, this, &socket_command::onReadyRead);
    connect(&m_ctrl, &QSslSocket::encrypted, this, &socket_command::onEncrypted);
    connect(&m_ctrl, &QAbstractSocket::errorOccurred, this, &socket_command::onSocketError);
    connect(&m_ctrl, &QAbstractSocket::disconnected, this, &socket_command::onDisconnected);
    connect(&m_ctrl, &QSslSocket::sslErrors, this, &socket_command::onSslErrors);
    // Commands are short and often follow each other at once (PWD, TYPE I):
    // they go out without waiting for the previous one's acknowledgement.
    connect(&m_ctrl, &QAbstractSocket::connected, this,
            [this] { m_ctrl.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
}

socket_command::~socket_command()
{
    if (m_outcome == Outcome::Running)
        m_outcome = Outcome::Aborted;
    m_deadline->stop();
    delete cs_data_sock.data();
    m_ctrl.abort();
}

FtpStatusWindow *socket_command::statusWindow() const
{
    if (m_outcome != Outcome::Running)
        return nullptr;
    return dynamic_cast<FtpStatusWindow *>(m_job.statusokno.data());
}

// ---------------------------------------------------------------- states

QString socket_command::stateName(State state, bool tls)
{
    switch (state) {
    case State::Idle:
        return QString();
    case State::Greeting:
        return tls ? QStringLiteral("a_con_setAUTH_TLS") : QStringLiteral("a_con_needUSER");
    case State::AuthTls:
        return QStringLiteral("a_con_needUSER");
    case State::TlsHandshake:
        return QStringLiteral("a_con_waitTLS");
    case State::UserReply:
        return QStringLiteral("a_con_needPASS");
    case State::PassReply:
        return tls ? QStringLiteral("a_con_needPBSZ") : QStringLiteral("a_con_loginPWD");
    case State::PbszReply:
        return QStringLiteral("a_con_needPROT");
    case State::ProtReply:
        return QStringLiteral("a_con_loginPWD");
    case State::PwdReply:
        return QStringLiteral("a_info_getFEAT");
    case State::FeatReply:
        return QStringLiteral("a_info_getHELP_SITE");
    case State::HelpSiteReply:
        return QStringLiteral("a_info_getSYST");
    case State::SystReply:
        return QStringLiteral("a_list_startPASV");
    case State::ListPasvReply:
        return QStringLiteral("a_list_startLIST");
    case State::ListReply:
        return QStringLiteral("a_list_polistPWD");
    case State::TypeReply:
        return QStringLiteral("a_uldl_sendA2");
    case State::StorePasvReply:
        return QStringLiteral("a_uldl_ULorDLaction");
    case State::StorReply:
        return QStringLiteral("a_uldl_ULstart");
    case State::StoreEndReply:
        return QStringLiteral("a_fmng_changeperms");
    case State::ChmodReply:
        return QStringLiteral("a_uldl_ULend");
    case State::FolderCwdReply:
        return QStringLiteral("a_fmng_MaKeDir");
    case State::MkdReply:
        return QStringLiteral("a_fmng_DirCreated");
    case State::BackCwdReply:
        return QStringLiteral("a_fmng_backFromDir");
    case State::QuitReply:
        return QStringLiteral("a_con_disconnected");
    }
    return QString();
}

QString socket_command::v_status() const
{
    return stateName(m_state, m_job.cs_tls);
}

void socket_command::send(const QString &command, State next)
{
    if (!command.isEmpty())
        f_command(command);
    m_state = next;
    if (next == State::Idle || m_outcome != Outcome::Running)
        m_deadline->stop();
    else
        m_deadline->start(m_replyTimeoutMs);
}

// ---------------------------------------------------------------- the job

bool socket_command::start(const FtpUploadJob &job)
{
    if (m_outcome != Outcome::Idle)
        return false;
    m_job = job;
    const auto refuse = [this](const QString &message) {
        m_outcome = Outcome::Failed;
        m_message = message;
        emit finished(m_outcome, message);
        return false;
    };
    if (ftp_functions::hasCommandBreak(job.cs_user) || ftp_functions::hasCommandBreak(job.cs_password)
        || ftp_functions::hasCommandBreak(job.cs_directory) || ftp_functions::hasCommandBreak(job.cs_adresa))
        return refuse(FtpTexts::err_linebreak());
    if (job.sel_clanok_remno < 1)
        return refuse(FtpTexts::err_noonlinenumber());
    if (job.v_localfiles.isEmpty())
        return false;
    // The same expansion runs again once the listing is in; checked here so
    // that nothing is sent for a queue that would be refused.
    QStringList locals, remotes;
    for (const QString &item : job.v_localfiles)
        z_localslister(item, QString(), locals, remotes);
    for (const QString &r : std::as_const(remotes)) {
        if (ftp_functions::hasCommandBreak(r))
            return refuse(FtpTexts::err_linebreak());
    }

    m_outcome = Outcome::Running;
    m_localFiles = job.v_localfiles;
    m_remoteFiles.clear();
    connectToServer();
    return true;
}

void socket_command::cancel()
{
    if (m_outcome != Outcome::Running)
        return;
    FtpStatusWindow *w = statusWindow();
    m_outcome = Outcome::Cancelled;
    m_message = FtpTexts::cancelled();
    f_transcript_update(QStringLiteral("error : ") + m_message);
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    if (m_ctrl.state() == QAbstractSocket::ConnectedState) {
        f_command(QStringLiteral("ABOR"));
        f_command(QStringLiteral("QUIT"));
        m_ctrl.disconnectFromHost();
    } else {
        m_ctrl.abort();
    }
    send(QString(), State::Idle);
    if (w)
        w->ftpStopped(true, m_message);
    emit finished(m_outcome, m_message);
}

void socket_command::abort()
{
    if (m_outcome != Outcome::Running)
        return;
    m_outcome = Outcome::Aborted;
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    m_ctrl.abort();
    send(QString(), State::Idle);
    emit finished(m_outcome, QString());
}

void socket_command::stopConnections(bool sayGoodbye)
{
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    const bool usable = m_ctrl.state() == QAbstractSocket::ConnectedState
                        && (m_ctrl.mode() == QSslSocket::UnencryptedMode || m_ctrl.isEncrypted());
    if (sayGoodbye && usable) {
        f_command(QStringLiteral("QUIT"));
        m_ctrl.disconnectFromHost();
    } else {
        m_ctrl.abort();
    }
}

void socket_command::fail(const QString &text)
{
    if (m_outcome != Outcome::Running)
        return;
    const QString message = masked(text);
    FtpStatusWindow *w = statusWindow();
    QPointer<QObject> window = m_job.statusokno;
    m_outcome = Outcome::Failed;
    m_message = message;
    f_transcript_update(QStringLiteral("error : ") + message);
    stopConnections(true);
    send(QString(), State::Idle);
    if (w && window)
        w->ftpStopped(false, message);
    emit finished(m_outcome, message);
}

void socket_command::failReply(const QString &what, const Reply &reply)
{
    fail(what + QStringLiteral(": ") + reply.line);
}

void socket_command::failStore(const Reply &reply)
{
    fail(FtpTexts::err_store(currentLocalName()) + QStringLiteral(": ") + reply.line);
}

void socket_command::allSent()
{
    if (m_outcome != Outcome::Running)
        return;
    FtpStatusWindow *w = statusWindow();
    m_outcome = Outcome::AllSent;
    if (!m_oldMode.isEmpty())
        m_message = FtpTexts::chmod_kept_mode() + m_oldMode.join(QStringLiteral(", "));
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    m_ctrl.disconnectFromHost();
    send(QString(), State::Idle);
    if (w)
        w->ftpAllSent();
    emit finished(m_outcome, m_message);
}

QString socket_command::currentLocalName() const
{
    return m_localFiles.isEmpty() ? QString() : QFileInfo(m_localFiles.last()).fileName();
}

// ---------------------------------------------------------------- transcript and commands

QString socket_command::masked(QString text) const
{
    if (!m_job.cs_password.isEmpty())
        text.replace(m_job.cs_password, QStringLiteral("*******"));
    return text;
}

void socket_command::f_transcript_update(const QString &text)
{
    // The password never shows, not even where a server repeats it.
    const QString entry = masked(text) + QLatin1Char('\n');
    m_transcript += entry;
    QWidget *field = m_job.v_ts_editfield.data();
    QTextDocument *doc = nullptr;
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        doc = plain->document();
    else if (auto *rich = qobject_cast<QTextEdit *>(field))
        doc = rich->document();
    if (!doc)
        return;
    // Appended at the end: the field never takes the whole transcript again.
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.insertText(entry);
}

void socket_command::f_command(const QString &command)
{
    m_ctrl.write(command.toUtf8() + "\r\n");
    const QString shown = masked(command);
    m_commands << shown;
    f_transcript_update(QStringLiteral("Comm: ") + shown);
}

// ---------------------------------------------------------------- replies

void socket_command::onReadyRead()
{
    const QByteArray bytes = m_ctrl.readAll();
    if (m_outcome != Outcome::Running)
        return;
    const bool ftp = m_reader.feed(bytes);
    while (m_outcome == Outcome::Running && m_reader.hasItem())
        handleReply(m_reader.takeItem());
    if (!ftp)
        fail(FtpTexts::err_garbage());
}

void socket_command::handleReply(const FtpReplyReader::Item &item)
{
    if (item.kind == FtpReplyReader::Item::Kind::StrayLine) {
        // A line without a reply code is never an answer to anything.
        if (m_job.v_ts_editfield)
            f_transcript_update(QString::fromUtf8(item.line));
        if (!item.line.trimmed().isEmpty())
            f_transcript_update(QStringLiteral("error : ") + QString::fromUtf8(item.line));
        return;
    }
    if (m_job.v_ts_editfield)
        f_transcript_update(QString::fromUtf8(item.text));
    const int code = item.code;
    m_codeRes = code;
    if (m_skipReplies > 0 && isFinal(code)) {
        // the answer to a command whose reply nobody waits for (PWD after the listing)
        --m_skipReplies;
        if (code != 421)
            return;
    }
    Reply reply;
    reply.code = code;
    reply.line = QString::fromUtf8(item.line);
    if (code == 421 && m_state != State::QuitReply) {
        failReply(FtpTexts::err_closing(), reply);
        return;
    }
    func_switch(reply);
}

void socket_command::func_switch(const Reply &reply)
{
    switch (m_state) {
    case State::Idle:
        return;
    case State::Greeting:
    case State::AuthTls:
    case State::TlsHandshake:
    case State::UserReply:
    case State::PassReply:
    case State::PbszReply:
    case State::ProtReply:
    case State::QuitReply:
        cf_connection(reply);
        return;
    case State::PwdReply:
    case State::FeatReply:
    case State::HelpSiteReply:
    case State::SystReply:
        cf_sysinfo(reply);
        return;
    case State::ListPasvReply:
    case State::ListReply:
        cf_file_list(reply);
        return;
    case State::TypeReply:
    case State::StorePasvReply:
    case State::StorReply:
    case State::StoreEndReply:
    case State::ChmodReply:
        if (cs_data_sock)
            cf_uldl_transfers(reply);
        return;
    case State::FolderCwdReply:
    case State::MkdReply:
    case State::BackCwdReply:
        cf_fmng(reply);
        return;
    }
}

void socket_command::onDeadline()
{
    if (m_outcome != Outcome::Running)
        return;
    if (m_state == State::QuitReply) {
        // Every file was confirmed before QUIT: a missing goodbye changes nothing.
        f_transcript_update(QStringLiteral("error : ") + FtpTexts::quit_unanswered());
        allSent();
        return;
    }
    fail(FtpTexts::err_timeout(m_replyTimeoutMs));
}

// ---------------------------------------------------------------- connection and login

void socket_command::connectToServer()
{
    m_userTries = 0;
    if (m_job.cs_tls) {
        QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
        cfg.addCaCertificates(m_job.extraCaCertificates);
        cfg.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // keep the session so that every data connection can resume it
        cfg.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        m_ctrl.setSslConfiguration(cfg);
        m_ctrl.setPeerVerifyName(m_job.cs_adresa);
    }
    send(QString(), State::Greeting);
    m_ctrl.connectToHost(m_job.cs_adresa, m_job.cs_port);
}

void socket_command::cf_connection(const Reply &reply)
{
    const bool tls = m_job.cs_tls;
    switch (m_state) {
    case State::Greeting:
        if (reply.code == 220) {
            f_transcript_update(FtpTexts::cstr_connected() + m_job.cs_adresa);
            if (tls) {
                send(QStringLiteral("AUTH TLS"), State::AuthTls);
            } else {
                ++m_userTries;
                sendUser();
            }
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_greeting(), reply);
        }
        return;
    case State::AuthTls:
        if (reply.code == 234) {
            f_transcript_update(FtpTexts::cstr_connected() + m_job.cs_adresa);
            ++m_userTries;
            // Whatever plain text follows the 234 is not the server's TLS.
            m_reader.clear();
            send(QString(), State::TlsHandshake);
            m_ctrl.startClientEncryption();
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_authtls(), reply);
        }
        return;
    case State::UserReply:
        if (reply.code == 331)
            send(QStringLiteral("PASS ") + m_job.cs_password, State::PassReply);
        else if (reply.code == 230) // logged in without a password
            tls ? sendPbsz() : sendPwdAfterLogin();
        else if (isFinal(reply.code))
            failReply(FtpTexts::err_login(), reply);
        return;
    case State::PassReply:
        if (reply.code == 230 || reply.code == 202)
            tls ? sendPbsz() : sendPwdAfterLogin();
        else if (isFinal(reply.code))
            failReply(FtpTexts::err_login(), reply);
        return;
    case State::PbszReply:
        // Whatever PBSZ gets, PROT P follows, and only its 200 lets the job
        // go on, so data never travels in clear.
        if (isFinal(reply.code))
            send(QStringLiteral("PROT P"), State::ProtReply);
        return;
    case State::ProtReply:
        if (reply.code == 200)
            sendPwdAfterLogin();
        else if (reply.code == 534)
            failReply(FtpTexts::err_prot(), reply);
        else if (isFinal(reply.code))
            failReply(FtpTexts::err_protother(), reply);
        return;
    case State::QuitReply:
        // Every file was confirmed before QUIT; any answer ends the job.
        if (isFinal(reply.code)) {
            if (reply.code != 221)
                f_transcript_update(QStringLiteral("error : ") + FtpTexts::quit_unanswered());
            allSent();
        }
        return;
    default:
        return;
    }
}

void socket_command::onEncrypted()
{
    if (m_outcome == Outcome::Running && m_state == State::TlsHandshake)
        sendUser();
}

void socket_command::sendUser()
{
    send(QStringLiteral("USER ") + m_job.cs_user, State::UserReply);
}

void socket_command::sendPbsz()
{
    send(QStringLiteral("PBSZ 0"), State::PbszReply);
}

void socket_command::sendPwdAfterLogin()
{
    send(QStringLiteral("PWD"), State::PwdReply);
}

void socket_command::cf_sysinfo(const Reply &reply)
{
    // The answers to PWD, FEAT, HELP SITE and SYST are only transcribed;
    // whatever their code, the next question follows.
    if (!isFinal(reply.code))
        return;
    switch (m_state) {
    case State::PwdReply:
        if (reply.code == 257) {
            const int a = reply.line.indexOf(QLatin1Char('"'));
            const int b = a >= 0 ? reply.line.indexOf(QLatin1Char('"'), a + 1) : -1;
            if (b > a)
                m_loginFolder = reply.line.mid(a + 1, b - a - 1);
        }
        send(QStringLiteral("FEAT"), State::FeatReply);
        return;
    case State::FeatReply:
        send(QStringLiteral("HELP SITE"), State::HelpSiteReply);
        return;
    case State::HelpSiteReply:
        send(QStringLiteral("SYST"), State::SystReply);
        return;
    case State::SystReply:
        startListing();
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- listing

void socket_command::newDataSocket()
{
    if (cs_data_sock) {
        cs_data_sock->abortTransfer();
        cs_data_sock->deleteLater();
    }
    const QSslConfiguration cfg = m_job.cs_tls ? m_ctrl.sslConfiguration() : QSslConfiguration();
    auto *d = new socket_data(m_job.cs_tls, cfg, this);
    d->setPieceInterval(m_pieceInterval);
    cs_data_sock = d;
    connect(d, &socket_data::activity, this, [this, d] {
        // While the data connection moves bytes, its silence is what counts.
        if (d == cs_data_sock && (m_state == State::ListReply || m_state == State::StoreEndReply))
            m_deadline->start(m_replyTimeoutMs);
    });
    connect(d, &socket_data::uploadFinished, this, [this, d] {
        // The answer that ends the file has its own time from the last byte.
        if (d == cs_data_sock && m_state == State::StoreEndReply)
            m_deadline->start(m_replyTimeoutMs);
    });
    connect(d, &socket_data::progress, this, [this, d](qint64 sent, qint64 total) {
        if (d != cs_data_sock)
            return;
        if (FtpStatusWindow *w = statusWindow())
            w->ftpByteCount(sent, total);
    });
    connect(d, &socket_data::listingReceived, this, [this, d](const QByteArray &text) {
        if (d != cs_data_sock || m_outcome != Outcome::Running)
            return;
        if (!text.trimmed().isEmpty()) {
            // The transcript keeps the end of a long listing only.
            if (text.size() > kListingTranscriptTail) {
                const qsizetype cut = text.size() - kListingTranscriptTail;
                f_transcript_update(FtpTexts::listing_left_out(cut));
                f_transcript_update(QString::fromUtf8(text.mid(cut)));
            } else {
                f_transcript_update(QString::fromUtf8(text));
            }
        }
        m_actFileList = ftp_functions::f_file_list_maker(text);
        m_listDataDone = true;
        endListingWhenComplete();
    });
    connect(d, &socket_data::failed, this, [this, d](const QString &message) {
        if (d != cs_data_sock)
            return;
        if (d->role() == socket_data::Role::Upload)
            fail(FtpTexts::err_store(currentLocalName()) + QStringLiteral(": ") + message);
        else
            fail(message);
    });
}

bool socket_command::connectDataSocket(const Reply &reply)
{
    const int port = ftp_functions::forData_getListPort(reply.line);
    if (port <= 0) {
        failReply(FtpTexts::forData_getListPort(), reply);
        return false;
    }
    // The data connection goes to the control connection's server whatever
    // address the reply names.
    cs_data_sock->connectTo(m_ctrl.peerAddress(), quint16(port), m_job.cs_adresa);
    return true;
}

void socket_command::startListing()
{
    newDataSocket();
    m_listReplyDone = false;
    m_listDataDone = false;
    send(QStringLiteral("PASV"), State::ListPasvReply);
}

void socket_command::cf_file_list(const Reply &reply)
{
    switch (m_state) {
    case State::ListPasvReply:
        if (reply.code == 227) {
            if (!cs_data_sock || !connectDataSocket(reply))
                return;
            cs_data_sock->setRole(socket_data::Role::List);
            send(QStringLiteral("LIST"), State::ListReply);
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_pasv(), reply);
        }
        return;
    case State::ListReply:
        if (reply.code == 226 || reply.code == 250) {
            m_listReplyDone = true;
            endListingWhenComplete();
        } else if (isError(reply.code)) {
            failReply(FtpTexts::err_list(), reply);
        }
        return;
    default:
        return;
    }
}

void socket_command::endListingWhenComplete()
{
    // The listing is over once the server has confirmed it and closed the data connection.
    if (!m_listReplyDone || !m_listDataDone || m_state != State::ListReply)
        return;
    // Nothing waits for this answer: the first entry's command follows at once.
    send(QStringLiteral("PWD"), State::Idle);
    ++m_skipReplies;
    if (!z_listalllocals())
        return;
    startNextEntry();
}

// ---------------------------------------------------------------- upload queue

void socket_command::z_localslister(const QString &item, const QString &prefix, QStringList &locals,
                                    QStringList &remotes)
{
    const QFileInfo fi(item);
    if (fi.isDir() && !fi.isSymLink()) {
        locals << item;
        remotes << prefix + fi.fileName();
        const QStringList entries =
            QDir(item).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QString &e : entries)
            z_localslister(fi.filePath() + QLatin1Char('/') + e, prefix + fi.fileName() + QLatin1Char('/'), locals,
                           remotes);
        return;
    }
    const QString remote = ftp_functions::remoteFileName(fi.fileName(), m_job.sel_clanok_remno);
    if (remote.isEmpty())
        return; // not a file of the site's layout: left out
    locals << item;
    remotes << remote;
}

bool socket_command::z_listalllocals()
{
    QStringList locals, remotes;
    for (const QString &item : std::as_const(m_localFiles))
        z_localslister(item, QString(), locals, remotes);
    for (const QString &r : std::as_const(remotes)) {
        if (ftp_functions::hasCommandBreak(r)) {
            fail(FtpTexts::err_linebreak());
            return false;
        }
    }
    for (const QString &item : std::as_const(m_localFiles)) {
        if (!locals.contains(item) && !QFileInfo(item).isDir())
            f_transcript_update(QStringLiteral("error : ") + FtpTexts::no_remote_name(QFileInfo(item).fileName()));
    }
    // The last element is handled first.
    m_localFiles.clear();
    m_remoteFiles.clear();
    for (qsizetype i = locals.size() - 1; i >= 0; --i) {
        m_localFiles << locals.at(i);
        m_remoteFiles << remotes.at(i);
    }
    return true;
}

// ---------------------------------------------------------------- transfers

void socket_command::startNextEntry()
{
    if (m_localFiles.isEmpty() || m_remoteFiles.size() != m_localFiles.size()) {
        send(QStringLiteral("QUIT"), State::QuitReply);
        return;
    }
    if (QFileInfo(m_localFiles.last()).isDir()) {
        send(QStringLiteral("CWD ") + m_job.cs_directory + m_remoteFiles.last(), State::FolderCwdReply);
        return;
    }
    // The local file is opened before anything is asked of the server.
    newDataSocket();
    QString error;
    if (!cs_data_sock->openLocalFile(m_localFiles.last(), &error)) {
        fail(FtpTexts::err_open(m_localFiles.last()) + QStringLiteral(": ") + error);
        return;
    }
    send(QStringLiteral("TYPE I"), State::TypeReply);
}

void socket_command::cf_uldl_transfers(const Reply &reply)
{
    switch (m_state) {
    case State::TypeReply:
        if (reply.code == 200)
            send(QStringLiteral("PASV"), State::StorePasvReply);
        else if (isFinal(reply.code))
            failStore(reply);
        return;
    case State::StorePasvReply:
        if (reply.code == 227) {
            if (!connectDataSocket(reply))
                return;
            cs_data_sock->setRole(socket_data::Role::Upload);
            if (FtpStatusWindow *w = statusWindow()) {
                w->ftpStatusText(FtpTexts::posielam_obrazok() + QLatin1Char(' ') + currentLocalName());
                w->ftpProgressStep();
            }
            send(QStringLiteral("STOR ") + m_job.cs_directory + m_remoteFiles.last(), State::StorReply);
        } else if (isFinal(reply.code)) {
            failStore(reply);
        }
        return;
    case State::StorReply:
        if (reply.code == 150 || reply.code == 125) {
            cs_data_sock->f_file_upload();
            send(QString(), State::StoreEndReply);
        } else if (isFinal(reply.code)) {
            failStore(reply);
        }
        return;
    case State::StoreEndReply:
        if (reply.code == 226 || reply.code == 250) {
            if (!cs_data_sock->uploadComplete()) {
                fail(FtpTexts::err_truncated(currentLocalName()) + QStringLiteral(": ") + reply.line);
                return;
            }
            send(QStringLiteral("SITE CHMOD 644 ") + m_job.cs_directory + m_remoteFiles.last(), State::ChmodReply);
        } else if (isFinal(reply.code)) {
            failStore(reply);
        }
        return;
    case State::ChmodReply:
        if (isPositive(reply.code)) {
            finishEntry();
        } else if (reply.code == 500 || reply.code == 502 || reply.code == 504 || reply.code == 550) {
            // Stored, but the server keeps its own mode: noted for the end of the job.
            f_transcript_update(FtpTexts::chmod_not_set(m_remoteFiles.last()) + reply.line);
            m_oldMode << m_remoteFiles.last();
            finishEntry();
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_chmod(), reply);
        }
        return;
    default:
        return;
    }
}

void socket_command::finishEntry()
{
    const bool wasFile = !m_localFiles.isEmpty() && !QFileInfo(m_localFiles.last()).isDir();
    if (!m_remoteFiles.isEmpty() && !m_localFiles.isEmpty()) {
        m_remoteFiles.removeLast();
        m_localFiles.removeLast();
    }
    if (wasFile && !m_localFiles.isEmpty()) {
        if (FtpStatusWindow *w = statusWindow()) {
            w->ftpStatusText(FtpTexts::posielam_obrazok() + QLatin1Char(' ') + currentLocalName());
            w->ftpProgressStep();
        }
    }
    startNextEntry();
}

// ---------------------------------------------------------------- folders

void socket_command::cf_fmng(const Reply &reply)
{
    switch (m_state) {
    case State::FolderCwdReply:
        if (reply.code == 550) {
            send(QStringLiteral("MKD ") + m_job.cs_directory + m_remoteFiles.last(), State::MkdReply);
        } else if (reply.code == 250) {
            // The folder exists and is now the current one: back to where the login left us.
            send(QStringLiteral("CWD ") + (m_loginFolder.isEmpty() ? QStringLiteral("/") : m_loginFolder),
                 State::BackCwdReply);
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_cwd(), reply);
        }
        return;
    case State::MkdReply:
        if (reply.code == 257)
            finishEntry();
        else if (isFinal(reply.code))
            failReply(FtpTexts::err_mkd(), reply);
        return;
    case State::BackCwdReply:
        if (isPositive(reply.code))
            finishEntry();
        else if (isFinal(reply.code))
            failReply(FtpTexts::err_cwd(), reply);
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- socket events

void socket_command::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_outcome != Outcome::Running)
        return;
    if (m_state == State::QuitReply) {
        // Every file was confirmed before QUIT: a connection closed without goodbye changes nothing.
        f_transcript_update(QStringLiteral("error : ") + FtpTexts::quit_unanswered());
        allSent();
        return;
    }
    if (error == QAbstractSocket::SslHandshakeFailedError && !m_ctrl.sslHandshakeErrors().isEmpty())
        return; // reported by onSslErrors
    if (error == QAbstractSocket::RemoteHostClosedError) {
        fail(FtpTexts::err_closed());
        return;
    }
    fail(FtpTexts::err_connection(m_job.cs_adresa) + m_ctrl.errorString());
}

void socket_command::onDisconnected()
{
    if (m_outcome != Outcome::Running)
        return;
    if (m_state == State::QuitReply) {
        f_transcript_update(QStringLiteral("error : ") + FtpTexts::quit_unanswered());
        allSent();
    } else {
        fail(FtpTexts::err_closed());
    }
}

void socket_command::onSslErrors(const QList<QSslError> &errors)
{
    if (m_outcome != Outcome::Running)
        return;
    QStringList lines;
    for (const QSslError &e : errors)
        lines << e.errorString();
    fail(FtpTexts::err_tls() + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}
