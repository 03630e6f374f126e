#include "socket_command.h"

#include "dialogs.h"
#include "ftp_functions.h"
#include "ftpstatuswindow.h"
#include "socket_data.h"
#include "texts.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSslConfiguration>
#include <QTextEdit>

namespace {

QString eol()
{
    return QStringLiteral("\n");
}

bool isFinal(int code)
{
    return code >= 200;
}

bool isError(int code)
{
    return code >= 400;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

socket_command::socket_command(QObject *parent)
    : QObject(parent)
{
    m_watch.setSingleShot(true);
    m_crWait.setSingleShot(true);
    m_crWait.setInterval(kBareCrWaitMs);
    connect(&m_crWait, &QTimer::timeout, this, [this] {
        if (m_outcome == Outcome::Running && m_rx.endsWith('\r'))
            takeLines(true);
    });
    connect(&m_watch, &QTimer::timeout, this, [this] {
        fail(Texts::get("socket_command.err_timeout", "The FTP server did not answer within 60 seconds."));
    });
    connect(&m_ctrl, &QIODevice::readyRead, this, &socket_command::onReadyRead);
    connect(&m_ctrl, &QSslSocket::encrypted, this, &socket_command::onEncrypted);
    connect(&m_ctrl, &QAbstractSocket::errorOccurred, this, &socket_command::onSocketError);
    connect(&m_ctrl, &QAbstractSocket::disconnected, this, &socket_command::onDisconnected);
    connect(&m_ctrl, &QSslSocket::sslErrors, this, &socket_command::onSslErrors);
    connect(&m_ctrl, &QAbstractSocket::connected, this, &socket_command::watch);
}

socket_command::~socket_command()
{
    if (m_outcome == Outcome::Running)
        m_outcome = Outcome::Aborted;
    m_watch.stop();
    delete cs_data_sock.data();
    m_ctrl.abort();
}

FtpStatusWindow *socket_command::statusWindow() const
{
    if (m_outcome != Outcome::Running)
        return nullptr;
    return dynamic_cast<FtpStatusWindow *>(m_job.statusokno.data());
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
        Dialogs::message(qobject_cast<QWidget *>(m_job.statusokno.data()), message);
        emit finished(m_outcome, message);
        return false;
    };
    const QString injected = Texts::get(
        "socket_command.err_linebreak",
        "The FTP upload was refused: the user name, password, base folder or a file name contains a line break or a NUL character.");
    if (ftp_functions::hasCommandBreak(job.cs_user) || ftp_functions::hasCommandBreak(job.cs_password)
        || ftp_functions::hasCommandBreak(job.cs_directory) || ftp_functions::hasCommandBreak(job.cs_adresa))
        return refuse(injected);
    if (job.sel_clanok_remno < 1)
        return refuse(Texts::get("socket_command.err_noonlinenumber",
                                 "The article has no online number yet, so its files were not sent."));
    if (job.v_localfiles.isEmpty())
        return false;
    // The same expansion runs again once the listing is in; checked here so
    // that nothing is sent for a queue that would be refused.
    QStringList locals, remotes;
    for (const QString &item : job.v_localfiles)
        z_localslister(item, QString(), locals, remotes);
    for (const QString &r : std::as_const(remotes)) {
        if (ftp_functions::hasCommandBreak(r))
            return refuse(injected);
    }

    m_outcome = Outcome::Running;
    m_localFiles = job.v_localfiles;
    m_remoteFiles.clear();
    cf_connection(QStringLiteral("a_con_connect"), Reply());
    return true;
}

void socket_command::cancel()
{
    if (m_outcome != Outcome::Running)
        return;
    FtpStatusWindow *w = statusWindow();
    m_outcome = Outcome::Cancelled;
    m_message = Texts::get("socket_command.cancelled", "The upload was cancelled.");
    f_transcript_update(QStringLiteral("error : ") + m_message);
    m_watch.stop();
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    if (m_ctrl.state() == QAbstractSocket::ConnectedState) {
        f_command(QStringLiteral("ABOR"));
        f_command(QStringLiteral("QUIT"));
        m_ctrl.disconnectFromHost();
    } else {
        m_ctrl.abort();
    }
    m_status.clear();
    if (w)
        w->ftpStopped(true, m_message);
    emit finished(m_outcome, m_message);
}

void socket_command::abort()
{
    if (m_outcome != Outcome::Running)
        return;
    m_outcome = Outcome::Aborted;
    m_watch.stop();
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    m_ctrl.abort();
    m_status.clear();
    emit finished(m_outcome, QString());
}

void socket_command::watch()
{
    if (m_outcome == Outcome::Running)
        m_watch.start(m_replyTimeoutMs);
}

void socket_command::stopConnections(bool sayGoodbye)
{
    m_watch.stop();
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
    m_status.clear();
    m_codeExp = 0;
    Dialogs::message(qobject_cast<QWidget *>(window.data()), message);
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
    fail(Texts::get("socket_command.err_store", "The file XXX could not be stored")
             .replace(QStringLiteral("XXX"), currentLocalName())
         + QStringLiteral(": ") + reply.line);
}

void socket_command::allSent()
{
    if (m_outcome != Outcome::Running)
        return;
    FtpStatusWindow *w = statusWindow();
    m_outcome = Outcome::AllSent;
    m_watch.stop();
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    m_ctrl.disconnectFromHost();
    m_codeExp = 0;
    m_status.clear();
    if (w)
        w->ftpAllSent();
    emit finished(m_outcome, QString());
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
    m_transcript += masked(text) + eol();
    QWidget *field = m_job.v_ts_editfield.data();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        plain->setPlainText(m_transcript);
    else if (auto *rich = qobject_cast<QTextEdit *>(field))
        rich->setPlainText(m_transcript);
}

void socket_command::f_command(const QString &command)
{
    m_ctrl.write(command.toUtf8() + "\r\n");
    const QString shown = masked(command);
    m_commands << shown;
    f_transcript_update(QStringLiteral("Comm: ") + shown);
    watch();
}

// ---------------------------------------------------------------- reply reader

void socket_command::onReadyRead()
{
    m_rx += m_ctrl.readAll();
    if (m_outcome != Outcome::Running)
        return;
    watch();
    m_crWait.stop();
    takeLines(false);
}

void socket_command::takeLines(bool finalCrEndsLine)
{
    while (m_outcome == Outcome::Running) {
        int end = -1;
        int len = 0;
        for (int i = 0; i < m_rx.size(); ++i) {
            if (m_rx.at(i) == '\n') {
                end = i;
                len = 1;
                break;
            }
            if (m_rx.at(i) == '\r') {
                if (i + 1 >= m_rx.size() && !finalCrEndsLine) {
                    // A CR LF may be split across reads: wait a moment for
                    // the LF. A server that ends its lines with a bare CR
                    // sends nothing more, and the CR alone ends the line.
                    m_crWait.start();
                    break;
                }
                end = i;
                len = i + 1 < m_rx.size() && m_rx.at(i + 1) == '\n' ? 2 : 1;
                break;
            }
        }
        if (end < 0)
            break;
        const QByteArray raw = m_rx.left(end + len);
        const QByteArray line = m_rx.left(end);
        m_rx.remove(0, end + len);
        processLine(line, raw);
    }
    if (m_outcome == Outcome::Running && m_rx.size() > 65536)
        fail(Texts::get("socket_command.err_garbage", "The FTP server sent a reply that is not FTP."));
}

void socket_command::processLine(const QByteArray &line, const QByteArray &raw)
{
    const bool hasCode = line.size() >= 3 && isDigit(line.at(0)) && isDigit(line.at(1)) && isDigit(line.at(2))
                         && (line.size() == 3 || line.at(3) == ' ' || line.at(3) == '-');
    if (!m_multiCode.isEmpty()) {
        m_replyRaw += raw;
        if (hasCode && line.startsWith(m_multiCode) && (line.size() == 3 || line.at(3) == ' ')) {
            const QByteArray whole = m_replyRaw;
            m_multiCode.clear();
            m_replyRaw.clear();
            handleReply(line.left(3).toInt(), line, whole);
        }
        return;
    }
    if (!hasCode) {
        // A line without a reply code is never an answer to anything.
        if (m_job.v_ts_editfield)
            f_transcript_update(QString::fromUtf8(line));
        if (!line.trimmed().isEmpty())
            f_transcript_update(QStringLiteral("error : ") + QString::fromUtf8(line));
        return;
    }
    if (line.size() > 3 && line.at(3) == '-') {
        m_multiCode = line.left(3);
        m_replyRaw = raw;
        return;
    }
    handleReply(line.left(3).toInt(), line, raw);
}

void socket_command::handleReply(int code, const QByteArray &line, const QByteArray &raw)
{
    if (m_job.v_ts_editfield) {
        QByteArray text = raw;
        while (text.endsWith('\n') || text.endsWith('\r'))
            text.chop(1);
        f_transcript_update(QString::fromUtf8(text));
    }
    m_codeRes = code;
    if (m_skipReplies > 0 && isFinal(code)) {
        // the answer to a command whose reply nobody waits for (PWD after the listing)
        --m_skipReplies;
        if (code != 421)
            return;
    }
    Reply reply;
    reply.code = code;
    reply.line = QString::fromUtf8(line);
    if (code == 421) {
        failReply(Texts::get("socket_command.err_closing", "The FTP server is closing the connection"), reply);
        return;
    }
    func_switch(reply);
}

void socket_command::func_switch(const Reply &reply)
{
    const QString state = m_status;
    const QString group = state.section(QLatin1Char('_'), 1, 1);
    if (group == QLatin1String("con"))
        cf_connection(state, reply);
    else if (group == QLatin1String("info"))
        cf_sysinfo(state, reply);
    else if (group == QLatin1String("list"))
        cf_file_list(state, reply);
    else if (group == QLatin1String("uldl")) {
        if (cs_data_sock)
            cf_uldl_transfers(state, reply);
    } else if (group == QLatin1String("fmng"))
        cf_fmng(state, reply);
    else if (!state.trimmed().isEmpty())
        f_transcript_update(QStringLiteral("error : ") + reply.line);
}

// ---------------------------------------------------------------- connection and login

void socket_command::cf_connection(const QString &state, const Reply &reply)
{
    const bool tls = m_job.cs_tls;
    if (state == QLatin1String("a_con_connect")) {
        m_userTries = 0;
        if (tls) {
            QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
            cfg.addCaCertificates(m_job.extraCaCertificates);
            cfg.setPeerVerifyMode(QSslSocket::VerifyPeer);
            // keep the session so that every data connection can resume it
            cfg.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
            m_ctrl.setSslConfiguration(cfg);
            m_ctrl.setPeerVerifyName(m_job.cs_adresa);
        }
        m_codeExp = 220;
        m_status = tls ? QStringLiteral("a_con_setAUTH_TLS") : QStringLiteral("a_con_needUSER");
        m_ctrl.connectToHost(m_job.cs_adresa, m_job.cs_port);
        watch();
        return;
    }
    if (state == QLatin1String("a_con_setAUTH_TLS")) {
        // the greeting
        if (reply.code == 220) {
            f_transcript_update(Texts::get("socket_command.cstr_connected", "Connected to ") + m_job.cs_adresa);
            f_command(QStringLiteral("AUTH TLS"));
            m_codeExp = 234;
            m_status = QStringLiteral("a_con_needUSER");
        } else if (isFinal(reply.code)) {
            failReply(Texts::get("socket_command.err_greeting", "The FTP server did not accept the connection"),
                      reply);
        }
        return;
    }
    if (state == QLatin1String("a_con_needUSER")) {
        if (reply.code == m_codeExp) {
            f_transcript_update(Texts::get("socket_command.cstr_connected", "Connected to ") + m_job.cs_adresa);
            ++m_userTries;
            if (tls) {
                m_status = QStringLiteral("a_con_waitTLS");
                m_rx.clear();
                m_ctrl.startClientEncryption();
                watch();
            } else {
                sendUser();
            }
        } else if (isFinal(reply.code)) {
            if (tls)
                failReply(Texts::get("socket_command.err_authtls", "The FTP server refused AUTH TLS"), reply);
            else
                failReply(Texts::get("socket_command.err_greeting", "The FTP server did not accept the connection"),
                          reply);
        }
        return;
    }
    if (state == QLatin1String("a_con_needPASS")) {
        if (reply.code == 331) {
            f_command(QStringLiteral("PASS ") + m_job.cs_password);
            m_codeExp = 230;
            m_status = tls ? QStringLiteral("a_con_needPBSZ") : QStringLiteral("a_con_loginPWD");
        } else if (reply.code == 230) {
            // logged in without a password
            if (tls)
                sendPbsz();
            else
                sendPwdAfterLogin();
        } else if (isFinal(reply.code)) {
            failReply(Texts::get("socket_command.err_login", "The FTP server refused the login"), reply);
        }
        return;
    }
    if (state == QLatin1String("a_con_needPBSZ")) {
        if (reply.code == 230 || reply.code == 202)
            sendPbsz();
        else if (isFinal(reply.code))
            failReply(Texts::get("socket_command.err_login", "The FTP server refused the login"), reply);
        return;
    }
    if (state == QLatin1String("a_con_needPROT")) {
        // The answer to PBSZ, whatever it is: PROT P follows, and only its
        // 200 lets the job go on, so data never travels in clear.
        if (isFinal(reply.code)) {
            f_command(QStringLiteral("PROT P"));
            m_codeExp = 200;
            m_status = QStringLiteral("a_con_loginPWD");
        }
        return;
    }
    if (state == QLatin1String("a_con_loginPWD")) {
        if (tls) {
            // the answer to PROT P
            if (reply.code == 200)
                sendPwdAfterLogin();
            else if (reply.code == 534)
                failReply(Texts::get("socket_command.err_prot",
                                     "The FTP server refuses protected data connections, so no file was sent"),
                          reply);
            else if (isFinal(reply.code))
                failReply(Texts::get("socket_command.err_protother", "The FTP server refused PROT P"), reply);
        } else {
            // the answer to PASS
            if (reply.code == 230 || reply.code == 202)
                sendPwdAfterLogin();
            else if (isFinal(reply.code))
                failReply(Texts::get("socket_command.err_login", "The FTP server refused the login"), reply);
        }
        return;
    }
    if (state == QLatin1String("a_con_needQUIT")) {
        f_command(QStringLiteral("QUIT"));
        m_codeExp = 221;
        m_status = QStringLiteral("a_con_disconnected");
        return;
    }
    if (state == QLatin1String("a_con_disconnected")) {
        // Every file was confirmed by the server before QUIT; any answer ends the job.
        if (isFinal(reply.code))
            allSent();
        return;
    }
}

void socket_command::onEncrypted()
{
    if (m_outcome == Outcome::Running && m_status == QLatin1String("a_con_waitTLS"))
        sendUser();
}

void socket_command::sendUser()
{
    f_command(QStringLiteral("USER ") + m_job.cs_user);
    m_codeExp = 331;
    m_status = QStringLiteral("a_con_needPASS");
}

void socket_command::sendPbsz()
{
    f_command(QStringLiteral("PBSZ 0"));
    m_codeExp = 200;
    m_status = QStringLiteral("a_con_needPROT");
}

void socket_command::sendPwdAfterLogin()
{
    f_command(QStringLiteral("PWD"));
    m_codeExp = 257;
    m_status = QStringLiteral("a_info_getFEAT");
}

void socket_command::cf_sysinfo(const QString &state, const Reply &reply)
{
    // The answers to PWD, FEAT and HELP SITE are only transcribed; whatever
    // their code, the next question follows.
    if (!isFinal(reply.code))
        return;
    if (state == QLatin1String("a_info_getFEAT")) {
        if (reply.code == 257) {
            const int a = reply.line.indexOf(QLatin1Char('"'));
            const int b = a >= 0 ? reply.line.indexOf(QLatin1Char('"'), a + 1) : -1;
            if (b > a)
                m_loginFolder = reply.line.mid(a + 1, b - a - 1);
        }
        f_command(QStringLiteral("FEAT"));
        m_codeExp = 211;
        m_status = QStringLiteral("a_info_getHELP_SITE");
    } else if (state == QLatin1String("a_info_getHELP_SITE")) {
        f_command(QStringLiteral("HELP SITE"));
        m_codeExp = 214;
        m_status = QStringLiteral("a_info_getSYST");
    } else if (state == QLatin1String("a_info_getSYST")) {
        f_command(QStringLiteral("SYST"));
        m_codeExp = 215;
        m_status = QStringLiteral("a_list_startPASV");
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
    cs_data_sock = d;
    connect(d, &socket_data::activity, this, &socket_command::watch);
    connect(d, &socket_data::progress, this, [this, d](qint64 sent, qint64 total) {
        if (d != cs_data_sock)
            return;
        if (FtpStatusWindow *w = statusWindow())
            w->ftpByteCount(sent, total);
    });
    connect(d, &socket_data::listingReceived, this, [this, d](const QByteArray &text) {
        if (d != cs_data_sock || m_outcome != Outcome::Running)
            return;
        if (!text.trimmed().isEmpty())
            f_transcript_update(QString::fromUtf8(text));
        m_actFileList = ftp_functions::f_file_list_maker(text);
        m_listDataDone = true;
        endListingWhenComplete();
    });
    connect(d, &socket_data::failed, this, [this, d](const QString &message) {
        if (d != cs_data_sock)
            return;
        if (d->role() == socket_data::Role::Upload)
            fail(Texts::get("socket_command.err_store", "The file XXX could not be stored")
                     .replace(QStringLiteral("XXX"), currentLocalName())
                 + QStringLiteral(": ") + message);
        else
            fail(message);
    });
}

bool socket_command::connectDataSocket(const Reply &reply)
{
    const int port = ftp_functions::forData_getListPort(reply.line);
    if (port <= 0) {
        failReply(Texts::get("ftp_functions.forData_getListPort",
                             "The FTP server's passive-mode reply names no usable port"),
                  reply);
        return false;
    }
    // The data connection goes to the control connection's server whatever
    // address the reply names.
    cs_data_sock->connectTo(m_ctrl.peerAddress(), quint16(port), m_job.cs_adresa);
    return true;
}

void socket_command::cf_file_list(const QString &state, const Reply &reply)
{
    if (state == QLatin1String("a_list_startPASV")) {
        // the answer to SYST (or a direct call)
        if (!m_listPath.trimmed().isEmpty()) {
            f_command(QStringLiteral("CWD ") + m_listPath);
            m_status = QStringLiteral("a_list_startPASVok");
            return;
        }
        cf_file_list(QStringLiteral("a_list_startPASVok"), Reply());
        return;
    }
    if (state == QLatin1String("a_list_startPASVok")) {
        newDataSocket();
        m_listReplyDone = false;
        m_listDataDone = false;
        f_command(QStringLiteral("PASV"));
        m_codeExp = 227;
        m_status = QStringLiteral("a_list_startLIST");
        return;
    }
    if (state == QLatin1String("a_list_startLIST")) {
        if (reply.code == 227) {
            if (!cs_data_sock || !connectDataSocket(reply))
                return;
            cs_data_sock->setRole(socket_data::Role::List);
            f_command(QStringLiteral("LIST"));
            m_listPath.clear();
            m_codeExp = 226;
            m_status = QStringLiteral("a_list_polistPWD");
        } else if (isFinal(reply.code)) {
            failReply(Texts::get("socket_command.err_pasv", "The FTP server refused a passive data connection"),
                      reply);
        }
        return;
    }
    if (state == QLatin1String("a_list_polistPWD")) {
        if (reply.code == 226 || reply.code == 250) {
            m_listReplyDone = true;
            endListingWhenComplete();
        } else if (isError(reply.code)) {
            failReply(Texts::get("socket_command.err_list", "The remote folder could not be listed"), reply);
        }
        return;
    }
}

void socket_command::endListingWhenComplete()
{
    // The listing is over once the server has confirmed it and closed the data connection.
    if (!m_listReplyDone || !m_listDataDone || m_status != QLatin1String("a_list_polistPWD"))
        return;
    f_command(QStringLiteral("PWD"));
    ++m_skipReplies;
    m_status.clear();
    if (!z_listalllocals())
        return;
    cf_uldl_transfers(QStringLiteral("a_uldl_sendTYPE"), Reply());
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
            fail(Texts::get(
                "socket_command.err_linebreak",
                "The FTP upload was refused: the user name, password, base folder or a file name contains a line break or a NUL character."));
            return false;
        }
    }
    for (const QString &item : std::as_const(m_localFiles)) {
        if (!locals.contains(item) && !QFileInfo(item).isDir())
            f_transcript_update(QStringLiteral("error : ") + QFileInfo(item).fileName()
                                + QStringLiteral(" has no remote name and is not sent"));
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
    if (m_localFiles.isEmpty())
        cf_connection(QStringLiteral("a_con_needQUIT"), Reply());
    else if (QFileInfo(m_localFiles.last()).isDir())
        cf_fmng(QStringLiteral("a_fmng_checkDir"), Reply());
    else
        cf_uldl_transfers(QStringLiteral("a_uldl_sendTYPE"), Reply());
}

void socket_command::cf_uldl_transfers(const QString &state, const Reply &reply)
{
    if (state == QLatin1String("a_uldl_sendTYPE")) {
        if (m_localFiles.isEmpty() || m_remoteFiles.size() != m_localFiles.size()) {
            cf_connection(QStringLiteral("a_con_needQUIT"), Reply());
            return;
        }
        if (QFileInfo(m_localFiles.last()).isDir()) {
            cf_fmng(QStringLiteral("a_fmng_checkDir"), Reply());
            return;
        }
        // The local file is opened before anything is asked of the server.
        newDataSocket();
        QString error;
        if (!cs_data_sock->openLocalFile(m_localFiles.last(), &error)) {
            fail(Texts::get("socket_command.err_open", "The file XXX could not be opened")
                     .replace(QStringLiteral("XXX"), m_localFiles.last())
                 + QStringLiteral(": ") + error);
            return;
        }
        f_command(QStringLiteral("TYPE I"));
        m_codeExp = 200;
        m_status = QStringLiteral("a_uldl_sendA2");
        return;
    }
    if (state == QLatin1String("a_uldl_sendA2")) {
        if (reply.code == 200) {
            f_command(QStringLiteral("PASV"));
            m_codeExp = 227;
            m_status = QStringLiteral("a_uldl_ULorDLaction");
        } else if (isFinal(reply.code)) {
            failStore(reply);
        }
        return;
    }
    if (state == QLatin1String("a_uldl_ULorDLaction")) {
        if (reply.code == 227) {
            if (!connectDataSocket(reply))
                return;
            cs_data_sock->setRole(socket_data::Role::Upload);
            if (FtpStatusWindow *w = statusWindow()) {
                w->ftpStatusText(Texts::get("stiahniclanok.posielam_obrazok", "Uploading picture")
                                 + QLatin1Char(' ') + currentLocalName());
                w->ftpProgressStep();
            }
            f_command(QStringLiteral("STOR ") + m_job.cs_directory + m_remoteFiles.last());
            m_codeExp = 150;
            m_status = QStringLiteral("a_uldl_ULstart");
        } else if (isFinal(reply.code)) {
            failStore(reply);
        }
        return;
    }
    if (state == QLatin1String("a_uldl_ULstart")) {
        if (reply.code == 150 || reply.code == 125) {
            cs_data_sock->f_file_upload();
            m_codeExp = 226;
            m_status = QStringLiteral("a_fmng_changeperms");
        } else if (isFinal(reply.code)) {
            failStore(reply);
        }
        return;
    }
    if (state == QLatin1String("a_uldl_ULend")) {
        // the answer to SITE CHMOD 644
        if (reply.code >= 200 && reply.code < 300) {
            finishFile();
        } else if (reply.code == 500 || reply.code == 502 || reply.code == 504 || reply.code == 550) {
            f_transcript_update(Texts::get("socket_command.chmod_not_set",
                                           "The file XXX was stored but its mode was not set: ")
                                    .replace(QStringLiteral("XXX"), m_remoteFiles.value(m_remoteFiles.size() - 1))
                                + reply.line);
            finishFile();
        } else if (isFinal(reply.code)) {
            failReply(Texts::get("socket_command.err_chmod", "The FTP server refused SITE CHMOD"), reply);
        }
        return;
    }
}

void socket_command::finishFile()
{
    if (!m_remoteFiles.isEmpty() && !m_localFiles.isEmpty()) {
        m_remoteFiles.removeLast();
        m_localFiles.removeLast();
    }
    m_codeExp = 0;
    m_status.clear();
    if (!m_localFiles.isEmpty()) {
        if (FtpStatusWindow *w = statusWindow()) {
            w->ftpStatusText(Texts::get("stiahniclanok.posielam_obrazok", "Uploading picture") + QLatin1Char(' ')
                             + currentLocalName());
            w->ftpProgressStep();
        }
    }
    startNextEntry();
}

// ---------------------------------------------------------------- folders and modes

void socket_command::cf_fmng(const QString &state, const Reply &reply)
{
    if (state == QLatin1String("a_fmng_changeperms")) {
        // the answer that ends the file's transfer
        if (reply.code == 226 || reply.code == 250) {
            if (!cs_data_sock || !cs_data_sock->uploadComplete()) {
                fail(Texts::get("socket_command.err_truncated",
                                "The server ended the transfer of XXX before the whole file was sent")
                         .replace(QStringLiteral("XXX"), currentLocalName())
                     + QStringLiteral(": ") + reply.line);
                return;
            }
            if (!m_remoteFiles.isEmpty()) {
                f_command(QStringLiteral("SITE CHMOD 644 ") + m_job.cs_directory + m_remoteFiles.last());
                m_codeExp = 200;
                m_status = QStringLiteral("a_uldl_ULend");
            }
        } else if (isFinal(reply.code)) {
            failStore(reply);
        }
        return;
    }
    if (state == QLatin1String("a_fmng_checkDir")) {
        f_command(QStringLiteral("CWD ") + m_job.cs_directory + m_remoteFiles.last());
        m_codeExp = 550;
        m_status = QStringLiteral("a_fmng_MaKeDir");
        return;
    }
    if (state == QLatin1String("a_fmng_MaKeDir")) {
        if (reply.code == 550) {
            f_command(QStringLiteral("MKD ") + m_job.cs_directory + m_remoteFiles.last());
            m_codeExp = 257;
            m_status = QStringLiteral("a_fmng_DirCreated");
        } else if (reply.code == 250) {
            // The folder exists and is now the current one: back to where the login left us.
            f_command(QStringLiteral("CWD ")
                      + (m_loginFolder.isEmpty() ? QStringLiteral("/") : m_loginFolder));
            m_codeExp = 250;
            m_status = QStringLiteral("a_fmng_backFromDir");
        } else if (isFinal(reply.code)) {
            failReply(Texts::get("socket_command.err_cwd", "The remote folder could not be checked"), reply);
        }
        return;
    }
    if (state == QLatin1String("a_fmng_backFromDir") || state == QLatin1String("a_fmng_DirCreated")) {
        const bool ok = state == QLatin1String("a_fmng_DirCreated") ? reply.code == 257
                                                                     : (reply.code >= 200 && reply.code < 300);
        if (ok) {
            m_status.clear();
            if (!m_remoteFiles.isEmpty() && !m_localFiles.isEmpty()) {
                m_remoteFiles.removeLast();
                m_localFiles.removeLast();
            }
            startNextEntry();
        } else if (isFinal(reply.code)) {
            failReply(Texts::get("socket_command.err_mkd", "The remote folder could not be created"), reply);
        }
        return;
    }
}

// ---------------------------------------------------------------- socket events

void socket_command::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_outcome != Outcome::Running)
        return;
    if (m_status == QLatin1String("a_con_disconnected") && error == QAbstractSocket::RemoteHostClosedError) {
        allSent();
        return;
    }
    if (error == QAbstractSocket::SslHandshakeFailedError && !m_ctrl.sslHandshakeErrors().isEmpty())
        return; // reported by onSslErrors
    if (error == QAbstractSocket::RemoteHostClosedError) {
        fail(Texts::get("socket_command.err_closed", "The FTP server closed the connection."));
        return;
    }
    fail(Texts::get("socket_command.err_connection", "The connection to the FTP server XXX failed: ")
             .replace(QStringLiteral("XXX"), m_job.cs_adresa)
         + m_ctrl.errorString());
}

void socket_command::onDisconnected()
{
    if (m_outcome != Outcome::Running)
        return;
    if (m_status == QLatin1String("a_con_disconnected"))
        allSent();
    else
        fail(Texts::get("socket_command.err_closed", "The FTP server closed the connection."));
}

void socket_command::onSslErrors(const QList<QSslError> &errors)
{
    if (m_outcome != Outcome::Running)
        return;
    QStringList lines;
    for (const QSslError &e : errors)
        lines << e.errorString();
    fail(Texts::get("socket_command.err_tls", "The FTP server's certificate was not accepted:") + QLatin1Char('\n')
         + lines.join(QLatin1Char('\n')));
}
