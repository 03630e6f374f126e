#include "socket_command.h"

#include "ftp_functions.h"
#include "ftpstatuswindow.h"
#include "ftptexts.h"
#include "socket_data.h"
#include "tlstrust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSslConfiguration>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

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

// name below folder, as a remote path: "/" between them, an absolute name as it is
QString joinPath(const QString &folder, const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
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
    case State::ListCwdReply:
    case State::CdupReply:
        return QStringLiteral("a_list_startPASVok");
    case State::ListPwdReply:
        return QStringLiteral("a_list_polistPWD");
    case State::RnfrReply:
        return QStringLiteral("a_fmng_renameRNTO");
    case State::RntoReply:
        return QStringLiteral("a_fmng_renamed");
    case State::DeleReply:
        return QStringLiteral("a_fmng_delfile");
    case State::RmdReply:
        return QStringLiteral("a_fmng_deldir");
    case State::RetrTypeReply: // the design's names serve both directions
        return QStringLiteral("a_uldl_sendA2");
    case State::RetrPasvReply:
        return QStringLiteral("a_uldl_ULorDLaction");
    case State::RetrReply:
        return QStringLiteral("a_uldl_DLstart");
    case State::RetrEndReply:
        return QStringLiteral("a_uldl_DLend");
    case State::TidyQuitReply:
        return QStringLiteral("a_con_tidyQUIT");
    case State::SizeTypeReply:
        return QStringLiteral("a_uldl_sizeTYPE");
    case State::SizeReply:
        return QStringLiteral("a_uldl_SIZE");
    case State::ReplaceDeleReply:
        return QStringLiteral("a_fmng_replaceDELE");
    case State::LeftoverDeleReply:
        return QStringLiteral("a_fmng_leftoverDELE");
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
    if (next == State::Idle || (m_outcome != Outcome::Running && !m_tidying))
        m_deadline->stop();
    else
        m_deadline->start(m_replyTimeoutMs);
}

// ---------------------------------------------------------------- the job

bool socket_command::start(const FtpUploadJob &job)
{
    return begin(job, Task::Upload, {});
}

bool socket_command::renameRemote(const FtpUploadJob &job, const QString &remoteName, const QString &newName)
{
    return begin(job, Task::Rename, {remoteName, newName});
}

bool socket_command::deleteRemoteFile(const FtpUploadJob &job, const QString &remoteName)
{
    return begin(job, Task::DeleteFile, {remoteName});
}

bool socket_command::removeRemoteFolder(const FtpUploadJob &job, const QString &remoteName)
{
    return begin(job, Task::RemoveFolder, {remoteName});
}

bool socket_command::listRemote(const FtpUploadJob &job, const QString &listPath, bool up)
{
    m_listUp = up;
    return begin(job, Task::List, {listPath});
}

bool socket_command::listAllRemotes(const FtpUploadJob &job, const QStringList &names)
{
    return begin(job, Task::ListAll, names);
}

bool socket_command::downloadRemote(const FtpUploadJob &job, const QString &remoteName, const QString &localPath)
{
    return begin(job, Task::Download, {remoteName, localPath});
}

QString socket_command::refusedText(Task task)
{
    switch (task) {
    case Task::Upload:
        break;
    case Task::List:
    case Task::ListAll:
        return FtpTexts::err_linebreak_operation(FtpTexts::op_list());
    case Task::Rename:
        return FtpTexts::err_linebreak_operation(FtpTexts::op_rename());
    case Task::DeleteFile:
        return FtpTexts::err_linebreak_operation(FtpTexts::op_delete());
    case Task::RemoveFolder:
        return FtpTexts::err_linebreak_operation(FtpTexts::op_rmd());
    case Task::Download:
        return FtpTexts::err_linebreak_operation(FtpTexts::op_download());
    }
    return FtpTexts::err_linebreak();
}

bool socket_command::begin(const FtpUploadJob &job, Task task, const QStringList &names)
{
    if (m_outcome != Outcome::Idle)
        return false;
    m_job = job;
    m_task = task;
    const auto refuse = [this](const QString &message) {
        m_outcome = Outcome::Failed;
        m_message = message;
        emit finished(m_outcome, message);
        emit closed();
        return false;
    };
    // The message names what was refused: the upload, or the remote operation.
    const QString lineBreak = refusedText(task);
    if (ftp_functions::hasCommandBreak(job.cs_user) || ftp_functions::hasCommandBreak(job.cs_password)
        || ftp_functions::hasCommandBreak(job.cs_directory) || ftp_functions::hasCommandBreak(job.cs_adresa))
        return refuse(lineBreak);
    if (task == Task::Upload) {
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
    } else {
        for (const QString &n : names) {
            if (ftp_functions::hasCommandBreak(n))
                return refuse(lineBreak);
        }
        // A listing may name no folder (the login folder); every other operation needs its names.
        if (task != Task::List && (names.isEmpty() || std::any_of(names.begin(), names.end(), [](const QString &n) {
                                       return n.trimmed().isEmpty();
                                   })))
            return false;
    }

    if (job.cs_tls) {
        // A CA file named in the settings that cannot be used ends the job
        // before anything is sent: trusting less than the user asked for
        // would only fail later with a less helpful message.
        QString trustError;
        Platform::tlsConfiguration(&trustError);
        if (!trustError.isEmpty()) {
            // The window learns it like any failure of a running job.
            if (auto *w = dynamic_cast<FtpStatusWindow *>(job.statusokno.data()))
                w->ftpStopped(false, trustError);
            return refuse(trustError);
        }
    }

    m_outcome = Outcome::Running;
    m_remoteFiles.clear();
    switch (task) {
    case Task::Upload:
        m_localFiles = job.v_localfiles;
        break;
    case Task::List:
        v_listpath = names.value(0);
        break;
    case Task::ListAll:
        m_remoteFiles = names;
        break;
    case Task::Rename:
        m_remoteFiles = {names.at(0)};
        v_rnto_name = names.at(1);
        break;
    case Task::DeleteFile:
    case Task::RemoveFolder:
        m_remoteFiles = {names.at(0)};
        break;
    case Task::Download:
        m_remoteFiles = {names.at(0)};
        m_downloadPath = names.at(1);
        break;
    }
    connectToServer();
    return true;
}

void socket_command::cancel()
{
    if (m_outcome != Outcome::Running)
        return;
    if (m_task == Task::Upload && m_state == State::QuitReply) {
        // Every file is in place already: only the goodbye is cut short.
        allSent();
        return;
    }
    FtpStatusWindow *w = statusWindow();
    m_outcome = Outcome::Cancelled;
    m_message = m_task == Task::Upload ? FtpTexts::cancelled() : FtpTexts::cancelled_operation();
    f_transcript_update(QStringLiteral("error : ") + m_message);
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    if (m_ctrl.state() == QAbstractSocket::ConnectedState) {
        f_command(QStringLiteral("ABOR"));
        if (!tidyUp()) {
            f_command(QStringLiteral("QUIT"));
            m_ctrl.disconnectFromHost();
        }
    } else {
        tidyUp(); // notes what stays on the server
        m_ctrl.abort();
    }
    // The files' lines cannot say where a copy of unknown state may be: the message does.
    if (!m_uncertainCopy.isEmpty())
        m_message += QLatin1Char('\n') + m_uncertainCopy;
    if (!m_sparesLeft.isEmpty())
        m_message += QLatin1Char('\n') + sparesSentence();
    if (!m_tidying)
        send(QString(), State::Idle);
    if (w)
        w->ftpStopped(true, m_message);
    emit finished(m_outcome, m_message);
    if (!m_tidying)
        emit closed();
}

void socket_command::abort()
{
    if (m_tidying) {
        m_job.statusokno = nullptr; // nothing more for the window
        m_ctrl.abort();
        endTidy();
        return;
    }
    if (m_outcome != Outcome::Running)
        return;
    m_outcome = Outcome::Aborted;
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    m_ctrl.abort();
    send(QString(), State::Idle);
    emit finished(m_outcome, QString());
    emit closed();
}

void socket_command::release()
{
    if (m_tidying) {
        m_job.statusokno = nullptr; // nothing more for the window
        setParent(nullptr);
        m_deleteWhenClosed = true;
        return;
    }
    abort();
    deleteLater();
}

QString socket_command::temporaryName(const QString &remoteName)
{
    // named after the file alone, so that the base folder in front changes nothing
    const qsizetype cut = remoteName.lastIndexOf(QLatin1Char('/')) + 1;
    const QByteArray tag =
        QCryptographicHash::hash(remoteName.mid(cut).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString folder = remoteName.left(cut);
    return folder + QStringLiteral("upload-") + QString::fromLatin1(tag) + QStringLiteral(".part");
}

bool socket_command::controlUsable() const
{
    return !m_ctrlLost && m_ctrl.state() == QAbstractSocket::ConnectedState
           && (m_ctrl.mode() == QSslSocket::UnencryptedMode || m_ctrl.isEncrypted());
}

bool socket_command::tidyUp()
{
    if (m_task != Task::Upload)
        return false;
    QStringList unfinished;
    QString kept;
    QString uncertain;
    QString toDelete;
    if (!m_tempName.isEmpty()) {
        const QString temp = m_job.cs_directory + m_tempName;
        // Once the earlier copy may be gone, the complete new copy may be the
        // only whole one: it stays until the file is whole under its name.
        const bool earlierMayBeGone =
            m_earlier == Earlier::MaybeGone || m_earlier == Earlier::Gone || m_earlier == Earlier::Partial;
        if (m_tempComplete && (earlierMayBeGone || !controlUsable())) {
            if (m_state == State::LeftoverDeleReply) {
                // The file is whole under its name; this spare copy's DELE
                // went unanswered, so it may be gone already.
                uncertain = FtpTexts::complete_copy_maybe_left(temp);
            } else if (!m_rntoOpen) {
                kept = temp;
            } else if (m_earlier == Earlier::Gone) {
                // The online file is deleted and the rename into place was
                // never confirmed: the complete copy is under one of the names.
                uncertain = FtpTexts::complete_copy_either(temp, m_job.cs_directory + m_remoteFiles.last());
            }
            // Otherwise not named: the remote name holds a whole copy either
            // way, and the next upload replaces the temporary one.
        } else if (controlUsable()) {
            toDelete = temp;
        } else if (cs_data_sock && cs_data_sock->uploadComplete()) {
            // The server took every byte but never said the copy was whole.
            uncertain = FtpTexts::copy_maybe_incomplete_left(temp);
        } else {
            unfinished << temp;
        }
    }
    // The server took a STOR over the online file and it never ended whole:
    // what stands under the name is an unfinished copy, named and left alone.
    if (m_earlier == Earlier::Partial && !m_remoteFiles.isEmpty())
        unfinished << m_job.cs_directory + m_remoteFiles.last();
    m_leftBehind = unfinished.join(QStringLiteral(", "));
    m_keptCopy = kept;
    m_uncertainCopy = uncertain;
    if (toDelete.isEmpty())
        return false;
    // The server reads this after it has ended the interrupted STOR. The
    // copy counts as removed only once the server has said so (endTidy).
    m_tidying = true;
    m_tidyCopy = toDelete;
    m_tidyCopyComplete = m_tempComplete;
    m_tidyLastAnswer = 0;
    m_tidyAnswers = 0;
    // The answers still owed come first (the interrupted command's, ABOR's):
    // the one after them is DELE's.
    m_tidyAnswersBefore = m_answersOwed;
    f_command(QStringLiteral("DELE ") + toDelete);
    send(QStringLiteral("QUIT"), State::TidyQuitReply);
    return true;
}

void socket_command::endTidy(bool goodbye)
{
    if (!m_tidying)
        return;
    m_tidying = false;
    m_deadline->stop();
    if (m_ctrl.state() != QAbstractSocket::UnconnectedState)
        m_ctrl.disconnectFromHost();
    send(QString(), State::Idle);
    // DELE's answer comes after those owed before it and is the last before
    // QUIT's: unless exactly that many came and the last said done, the
    // copy may still be there (an answer of ABOR's proves nothing of it).
    const bool removed =
        goodbye && m_tidyAnswers == m_tidyAnswersBefore + 1 && isPositive(m_tidyLastAnswer);
    if (!m_tidyCopy.isEmpty() && !removed) {
        m_uncertainCopy = m_tidyCopyComplete ? FtpTexts::complete_copy_maybe_left(m_tidyCopy)
                                             : FtpTexts::temporary_maybe_left(m_tidyCopy);
        if (!m_failurePending) {
            // A stop was reported at once: what it said is added to.
            m_message += QLatin1Char('\n') + m_uncertainCopy;
            if (auto *w = dynamic_cast<FtpStatusWindow *>(m_job.statusokno.data()))
                w->ftpCopyLeft(m_uncertainCopy);
        }
    }
    m_tidyCopy.clear();
    if (m_failurePending) {
        m_failurePending = false;
        reportFailure();
    }
    emit closed();
    if (m_deleteWhenClosed)
        deleteLater();
}

void socket_command::stopConnections(bool sayGoodbye)
{
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    if (sayGoodbye && controlUsable()) {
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
    // A file stored again because the server would not rename it: why it came to that.
    m_message = masked(m_renameRefusal.isEmpty() ? text : m_renameRefusal + QLatin1Char('\n') + text);
    m_outcome = Outcome::Failed;
    f_transcript_update(QStringLiteral("error : ") + m_message);
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    if (tidyUp()) {
        // Whether the server removed the temporary copy is known once it
        // has answered: the end is reported then (endTidy).
        m_failurePending = true;
        return;
    }
    stopConnections(true);
    send(QString(), State::Idle);
    reportFailure();
    emit closed();
}

void socket_command::reportFailure()
{
    if (!m_leftBehind.isEmpty())
        m_message += QLatin1Char('\n') + FtpTexts::temporary_left(m_leftBehind);
    if (!m_keptCopy.isEmpty())
        m_message += QLatin1Char('\n') + FtpTexts::complete_copy_left(m_keptCopy);
    if (!m_uncertainCopy.isEmpty())
        m_message += QLatin1Char('\n') + m_uncertainCopy;
    if (!m_sparesLeft.isEmpty())
        m_message += QLatin1Char('\n') + sparesSentence();
    // (the window unless the owner has let go of the client)
    if (auto *w = dynamic_cast<FtpStatusWindow *>(m_job.statusokno.data()))
        w->ftpStopped(false, m_message);
    emit finished(m_outcome, m_message);
}

void socket_command::failReply(const QString &what, const Reply &reply)
{
    fail(what + QStringLiteral(": ") + reply.line);
}

QString socket_command::renameRefused(const Reply &reply) const
{
    return FtpTexts::err_replace(currentLocalName(), m_job.cs_directory + m_remoteFiles.last()) + QStringLiteral(": ")
           + reply.line;
}

QString socket_command::afterDataBrokenOff(const QString &text) const
{
    return m_dataBrokenOff.isEmpty() ? text : m_dataBrokenOff + QLatin1Char('\n') + text;
}

QString socket_command::sparesSentence() const
{
    return m_sparesLeft.isEmpty() ? QString() : FtpTexts::spares_left() + m_sparesLeft.join(QStringLiteral(", "));
}

void socket_command::failStore(const Reply &reply)
{
    fail(FtpTexts::err_store(currentLocalName()) + QStringLiteral(": ") + reply.line);
}

void socket_command::allSent()
{
    if (m_outcome != Outcome::Running)
        return;
    FtpStatusWindow *w = m_task == Task::Upload ? statusWindow() : nullptr;
    m_outcome = m_task == Task::Upload ? Outcome::AllSent : Outcome::Done;
    QStringList notes;
    if (!m_oldMode.isEmpty())
        notes << FtpTexts::chmod_kept_mode() + m_oldMode.join(QStringLiteral(", "));
    if (!m_sparesLeft.isEmpty())
        notes << sparesSentence();
    m_message = notes.join(QLatin1Char('\n'));
    if (cs_data_sock)
        cs_data_sock->abortTransfer();
    m_ctrl.disconnectFromHost();
    send(QString(), State::Idle);
    if (w)
        w->ftpAllSent();
    emit finished(m_outcome, m_message);
    emit closed();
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
    ++m_answersOwed;
    const QString shown = masked(command);
    m_commands << shown;
    m_commandBytes += shown.size() * qint64(sizeof(QChar)) + kWalkEntryOverhead;
    f_transcript_update(QStringLiteral("Comm: ") + shown);
}

// ---------------------------------------------------------------- replies

void socket_command::onReadyRead()
{
    const QByteArray bytes = m_ctrl.readAll();
    if (m_tidying) {
        // Only transcribed; the goodbye (or the server closing) ends it.
        m_reader.feed(bytes);
        while (m_tidying && m_reader.hasItem()) {
            const FtpReplyReader::Item item = m_reader.takeItem();
            if (m_job.v_ts_editfield)
                f_transcript_update(
                    QString::fromUtf8(item.kind == FtpReplyReader::Item::Kind::StrayLine ? item.line : item.text));
            if (item.kind == FtpReplyReader::Item::Kind::StrayLine || !isFinal(item.code))
                continue;
            if (item.code == 221) {
                endTidy(true);
            } else if (item.code == 421) {
                endTidy();
            } else {
                ++m_tidyAnswers;
                m_tidyLastAnswer = item.code;
            }
        }
        return;
    }
    if (m_outcome != Outcome::Running)
        return;
    const bool ftp = m_reader.feed(bytes);
    while (m_outcome == Outcome::Running && m_reader.hasItem())
        handleReply(m_reader.takeItem());
    if (!ftp)
        fail(m_reader.fault() == FtpReplyReader::Fault::LineTooLong
                 ? FtpTexts::err_line_too_long(FtpReplyReader::kMaxLineBytes)
                 : FtpTexts::err_reply_too_long(FtpReplyReader::kMaxReplyBytes));
}

void socket_command::handleReply(const FtpReplyReader::Item &item)
{
    if (item.kind == FtpReplyReader::Item::Kind::StrayLine) {
        // A line without a reply code is never an answer to anything.
        if (m_job.v_ts_editfield)
            f_transcript_update(QString::fromUtf8(item.line));
        if (!item.line.trimmed().isEmpty()) {
            f_transcript_update(QStringLiteral("error : ") + QString::fromUtf8(item.line));
            // SIZE only tells what is online: a stray answer leaves it not known
            if (m_state == State::SizeReply)
                sizingUnanswered();
        }
        return;
    }
    if (m_job.v_ts_editfield)
        f_transcript_update(QString::fromUtf8(item.text));
    const int code = item.code;
    m_codeRes = code;
    if (isFinal(code) && m_answersOwed > 0)
        --m_answersOwed;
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
    case State::ListCwdReply:
    case State::CdupReply:
    case State::ListPwdReply:
        cf_file_list(reply);
        return;
    case State::RnfrReply:
    case State::RntoReply:
    case State::DeleReply:
    case State::RmdReply:
    case State::ReplaceDeleReply:
    case State::LeftoverDeleReply:
    case State::SizeTypeReply:
    case State::SizeReply:
        cf_fmng(reply);
        return;
    case State::RetrTypeReply:
    case State::RetrPasvReply:
    case State::RetrReply:
    case State::RetrEndReply:
        if (cs_data_sock)
            cf_uldl_transfers(reply);
        return;
    case State::TidyQuitReply:
        return;
    }
}

void socket_command::onDeadline()
{
    if (m_tidying) {
        m_ctrl.abort();
        endTidy();
        return;
    }
    if (m_outcome != Outcome::Running)
        return;
    if (m_state == State::QuitReply) {
        // Every file was confirmed before QUIT: a missing goodbye changes nothing.
        f_transcript_update(QStringLiteral("error : ") + FtpTexts::quit_unanswered());
        allSent();
        return;
    }
    if (m_state == State::SizeReply) {
        // What is online stays not known; the upload goes on.
        sizingUnanswered();
        return;
    }
    const bool awaitsData = m_state == State::ListReply || m_state == State::StorReply
                            || m_state == State::StoreEndReply || m_state == State::RetrReply
                            || m_state == State::RetrEndReply;
    if (m_job.v_active && awaitsData && cs_data_sock && !cs_data_sock->connectionMade()) {
        // Active mode: the server was to connect to us, and never did.
        fail(FtpTexts::err_no_data_connection(m_replyTimeoutMs));
        return;
    }
    fail(afterDataBrokenOff(FtpTexts::err_timeout(m_replyTimeoutMs)));
}

// ---------------------------------------------------------------- connection and login

void socket_command::connectToServer()
{
    m_userTries = 0;
    if (m_job.cs_tls) {
        // The program's one trust: the system's store, plus the CA file a
        // user may name in service.ini (checked when the job started).
        QSslConfiguration cfg = Platform::tlsConfiguration();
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
        startTask();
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
    m_dataBrokenOff.clear();
    d->setPieceInterval(m_pieceInterval);
    cs_data_sock = d;
    connect(d, &socket_data::activity, this, [this, d] {
        // While the data connection moves bytes, its silence is what counts.
        if (d == cs_data_sock
            && (m_state == State::ListReply || m_state == State::StoreEndReply || m_state == State::RetrEndReply))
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
        if (FtpStatusWindow *w = statusWindow()) {
            w->ftpByteCount(sent, total);
            w->ftpQueueBytes(m_doneBytes + sent, qMax(m_queueBytes, m_doneBytes + sent));
        }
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
    connect(d, &socket_data::downloadFinished, this, [this, d] {
        if (d != cs_data_sock || m_outcome != Outcome::Running)
            return;
        m_listDataDone = true;
        endListingWhenComplete();
    });
    connect(d, &socket_data::failed, this, [this, d](const QString &message) {
        if (d != cs_data_sock)
            return;
        if (d->role() == socket_data::Role::Upload) {
            const QString text = FtpTexts::err_store(currentLocalName()) + QStringLiteral(": ") + message;
            if (d->brokenOff() && (m_state == State::StorReply || m_state == State::StoreEndReply) && controlUsable()) {
                // The server may have gone with it, its close not seen yet:
                // a DELE of the unfinished copy now could go nowhere. The
                // STOR's answer, or the control connection's close, tells.
                f_transcript_update(QStringLiteral("error : ") + text);
                m_dataBrokenOff = text;
                return;
            }
            fail(text);
        } else if (d->role() == socket_data::Role::Download)
            fail(FtpTexts::err_retr(m_opName) + QStringLiteral(": ") + message);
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

bool socket_command::openDataChannel(State next)
{
    if (!m_job.v_active) {
        send(QStringLiteral("PASV"), next);
        return true;
    }
    // Active mode: the server connects to a port of ours.
    const QString argument =
        ftp_functions::forData_setActPort(m_ctrl.localAddress(), m_ctrl.peerAddress(), m_job.cs_adresa, *cs_data_sock);
    if (argument.isEmpty()) {
        fail(FtpTexts::err_active());
        return false;
    }
    send(QStringLiteral("PORT ") + argument, next);
    return true;
}

bool socket_command::connectPassive(const Reply &reply)
{
    // In active mode the server connects (once it has the command that needs the data).
    return m_job.v_active || connectDataSocket(reply);
}

static bool dataChannelOpen(bool active, int code)
{
    return active ? code == 200 : code == 227;
}

void socket_command::startListing()
{
    newDataSocket();
    m_listReplyDone = false;
    m_listDataDone = false;
    openDataChannel(State::ListPasvReply);
}

void socket_command::startFolderListing(const QString &path)
{
    v_listpath = path;
    if (v_listpath.trimmed().isEmpty())
        startListing();
    else
        send(QStringLiteral("CWD ") + v_listpath, State::ListCwdReply);
}

void socket_command::startTask()
{
    switch (m_task) {
    case Task::Upload:
        startListing();
        return;
    case Task::List:
        if (m_listUp)
            send(QStringLiteral("CDUP"), State::CdupReply);
        else
            startFolderListing(v_listpath);
        return;
    case Task::ListAll:
        m_actPath = m_loginFolder;
        z_listallremotes();
        return;
    case Task::Rename:
        // RNFR takes its name off the remote queue.
        m_opName = m_remoteFiles.takeLast();
        send(QStringLiteral("RNFR ") + m_opName, State::RnfrReply);
        return;
    case Task::DeleteFile:
        m_opName = m_remoteFiles.last();
        send(QStringLiteral("DELE ") + m_opName, State::DeleReply);
        return;
    case Task::RemoveFolder:
        m_opName = m_remoteFiles.last();
        send(QStringLiteral("RMD ") + m_opName, State::RmdReply);
        return;
    case Task::Download: {
        m_opName = m_job.cs_directory + m_remoteFiles.last();
        // The local file is made ready before anything is asked of the server.
        newDataSocket();
        QString error;
        if (!cs_data_sock->openDownloadFile(m_downloadPath, &error)) {
            fail(FtpTexts::err_download_file(m_downloadPath) + QStringLiteral(": ") + error);
            return;
        }
        send(QStringLiteral("TYPE I"), State::RetrTypeReply);
        return;
    }
    }
}

void socket_command::complete()
{
    send(QStringLiteral("QUIT"), State::QuitReply);
}

void socket_command::cf_file_list(const Reply &reply)
{
    switch (m_state) {
    case State::ListCwdReply:
        if (isPositive(reply.code))
            startListing();
        else if (isFinal(reply.code))
            failReply(FtpTexts::err_listfolder(v_listpath), reply);
        return;
    case State::CdupReply:
        if (isPositive(reply.code)) {
            if (m_task == Task::ListAll)
                --m_walkDepth;
            startListing();
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_cdup(), reply);
        }
        return;
    case State::ListPasvReply:
        if (dataChannelOpen(m_job.v_active, reply.code)) {
            if (!cs_data_sock || !connectPassive(reply))
                return;
            cs_data_sock->setRole(socket_data::Role::List);
            v_listpath.clear();
            send(QStringLiteral("LIST"), State::ListReply);
        } else if (isFinal(reply.code)) {
            failReply(m_job.v_active ? FtpTexts::err_port() : FtpTexts::err_pasv(), reply);
        }
        return;
    case State::ListPwdReply:
        if (reply.code == 257) {
            m_actPath = ftp_functions::quotedPath(reply.line);
            if (m_task == Task::ListAll) {
                if (walkFits(m_actPath))
                    z_remotelister();
            }
            else
                complete();
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_pwd(), reply);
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
    // A transfer is over once the server has confirmed it and closed the data connection.
    if (!m_listReplyDone || !m_listDataDone)
        return;
    if (m_state == State::RetrEndReply) {
        QString error = FtpTexts::data_err_closed();
        if (!cs_data_sock || !cs_data_sock->commitDownload(&error)) {
            fail(FtpTexts::err_retr(m_opName) + QStringLiteral(": ") + error);
            return;
        }
        complete();
        return;
    }
    if (m_state != State::ListReply)
        return;
    if (m_task != Task::Upload) {
        // which folder was listed: the server's own name for it
        send(QStringLiteral("PWD"), State::ListPwdReply);
        return;
    }
    // Nothing waits for this answer: the first entry's command follows at once.
    send(QStringLiteral("PWD"), State::Idle);
    ++m_skipReplies;
    if (!z_listalllocals())
        return;
    startSizing();
}

void socket_command::startSizing()
{
    m_onlineBefore.clear();
    m_sized.clear();
    if (!m_job.v_update) {
        startNextEntry();
        return;
    }
    // Which files have an earlier copy online: one short answer each.
    m_sizeIndex = m_remoteFiles.size();
    send(QStringLiteral("TYPE I"), State::SizeTypeReply);
}

void socket_command::sizingUnanswered()
{
    f_transcript_update(QStringLiteral("error : ") + FtpTexts::size_unanswered());
    // Its answer may still come, and is then not taken for the next command's.
    ++m_lateSizeAnswers;
    startNextEntry();
}

void socket_command::sizeNext()
{
    while (--m_sizeIndex >= 0) {
        if (m_sizeIndex < m_localFiles.size() && !QFileInfo(m_localFiles.at(m_sizeIndex)).isDir()) {
            send(QStringLiteral("SIZE ") + m_job.cs_directory + m_remoteFiles.at(m_sizeIndex), State::SizeReply);
            return;
        }
    }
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
    m_queueBytes = 0;
    m_doneBytes = 0;
    for (qsizetype i = locals.size() - 1; i >= 0; --i) {
        m_localFiles << locals.at(i);
        m_remoteFiles << remotes.at(i);
        const QFileInfo fi(locals.at(i));
        if (!fi.isDir())
            m_queueBytes += fi.size();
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
        if (m_lateSizeAnswers > 0 && (reply.code == 213 || reply.code == 550)) {
            --m_lateSizeAnswers; // the answer to a SIZE that had been given up
            return;
        }
        if (reply.code == 200)
            openDataChannel(State::StorePasvReply);
        else if (isFinal(reply.code))
            failStore(reply);
        return;
    case State::StorePasvReply:
        if (dataChannelOpen(m_job.v_active, reply.code)) {
            if (!connectPassive(reply))
                return;
            cs_data_sock->setRole(socket_data::Role::Upload);
            if (FtpStatusWindow *w = statusWindow()) {
                w->ftpStatusText(announcement());
                w->ftpProgressStep();
            }
            if (m_storeDirect) {
                // Servers empty the online file as they take the STOR: from
                // now on its earlier copy may be gone.
                m_earlierBeforeStor = m_earlier;
                m_earlier = Earlier::MaybeGone;
                send(QStringLiteral("STOR ") + m_job.cs_directory + m_remoteFiles.last(), State::StorReply);
            } else {
                // stored aside until it is complete
                m_tempName = temporaryName(m_remoteFiles.last());
                m_tempComplete = false;
                send(QStringLiteral("STOR ") + m_job.cs_directory + m_tempName, State::StorReply);
            }
        } else if (isFinal(reply.code)) {
            failStore(reply);
        }
        return;
    case State::StorReply:
        if (reply.code == 150 || reply.code == 125) {
            // The online file is being overwritten: until it is whole, it is an unfinished copy.
            if (m_storeDirect)
                m_earlier = Earlier::Partial;
            if (m_dataBrokenOff.isEmpty())
                cs_data_sock->f_file_upload();
            send(QString(), State::StoreEndReply);
        } else if (isFinal(reply.code)) {
            // refused: the server has not touched the file
            if (m_storeDirect)
                m_earlier = m_earlierBeforeStor;
            failStore(reply);
        }
        return;
    case State::StoreEndReply:
        if (reply.code == 226 || reply.code == 250) {
            if (!cs_data_sock->uploadComplete()) {
                fail(FtpTexts::err_truncated(currentLocalName()) + QStringLiteral(": ") + reply.line);
                return;
            }
            if (m_storeDirect) {
                // Whole under its name; what remains is the copy that could not be renamed.
                m_earlier = Earlier::NewWhole;
                send(QStringLiteral("SITE CHMOD 644 ") + m_job.cs_directory + m_remoteFiles.last(), State::ChmodReply);
                return;
            }
            m_tempComplete = true;
            // the mode first, so that the file appears under its name readable
            send(QStringLiteral("SITE CHMOD 644 ") + m_job.cs_directory + m_tempName, State::ChmodReply);
        } else if (isFinal(reply.code)) {
            failStore(reply);
        }
        return;
    case State::ChmodReply:
        if (isPositive(reply.code)) {
            putInPlace();
        } else if (reply.code == 500 || reply.code == 502 || reply.code == 504 || reply.code == 550) {
            // Stored, but the server keeps its own mode: noted for the end of the job.
            f_transcript_update(FtpTexts::chmod_not_set(m_remoteFiles.last()) + reply.line);
            m_oldMode << m_remoteFiles.last();
            putInPlace();
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_chmod(), reply);
        }
        return;
    case State::RetrTypeReply:
        if (reply.code == 200)
            openDataChannel(State::RetrPasvReply);
        else if (isFinal(reply.code))
            failReply(FtpTexts::err_retr(m_opName), reply);
        return;
    case State::RetrPasvReply:
        if (dataChannelOpen(m_job.v_active, reply.code)) {
            if (!connectPassive(reply))
                return;
            cs_data_sock->setRole(socket_data::Role::Download);
            m_listReplyDone = false;
            m_listDataDone = false;
            send(QStringLiteral("RETR ") + m_opName, State::RetrReply);
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_retr(m_opName), reply);
        }
        return;
    case State::RetrReply:
        if (reply.code == 150 || reply.code == 125) {
            cs_data_sock->setAnnouncedSize(ftp_functions::announcedSize(reply.line));
            if (m_outcome != Outcome::Running)
                return; // announced beyond what a download may be
            send(QString(), State::RetrEndReply);
            // the data may all have come before this answer
            endListingWhenComplete();
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_retr(m_opName), reply);
        }
        return;
    case State::RetrEndReply:
        if (reply.code == 226 || reply.code == 250) {
            m_listReplyDone = true;
            endListingWhenComplete();
        } else if (isFinal(reply.code)) {
            failReply(FtpTexts::err_retr(m_opName), reply);
        }
        return;
    default:
        return;
    }
}

void socket_command::putInPlace()
{
    if (!m_storeDirect) {
        renameIntoPlace();
        return;
    }
    // Stored under its own name: a copy that could not be renamed goes.
    if (m_tempName.isEmpty()) {
        finishEntry();
        return;
    }
    send(QStringLiteral("DELE ") + m_job.cs_directory + m_tempName, State::LeftoverDeleReply);
}

void socket_command::renameIntoPlace()
{
    // Over the earlier copy in one step where the server replaces an existing file.
    m_opName = m_job.cs_directory + m_tempName;
    v_rnto_name = m_job.cs_directory + m_remoteFiles.last();
    send(QStringLiteral("RNFR ") + m_opName, State::RnfrReply);
}

void socket_command::storeUnderRemoteName(const QString &why)
{
    // The complete copy (m_tempName) stays until the file is whole under its
    // name. Only this file goes straight there: the next one is stored aside
    // and renamed again, so that a break in its STOR leaves its online copy.
    f_transcript_update(QStringLiteral("error : ") + why);
    m_renameRefusal = why;
    m_storeDirect = true;
    // A refused rename; a refused DELE of the online file that stood in the
    // rename's way is none, unless the name held no file before the job (the
    // rename was then refused for another reason).
    const QString remote = m_remoteFiles.last();
    const bool heldNothing = !m_onlineBefore.contains(remote) && (!m_job.v_update || m_sized.contains(remote));
    m_renameRefused = m_state != State::ReplaceDeleReply || heldNothing;
    // The mode that counts is the one of the copy stored under the name.
    m_oldMode.removeAll(m_remoteFiles.last());
    startNextEntry();
}

QString socket_command::announcement() const
{
    const QString remote = m_remoteFiles.isEmpty() ? QString() : m_remoteFiles.last();
    const bool picture =
        remote.startsWith(QLatin1String("articles/photos/")) || remote.startsWith(QLatin1String("articles/uphotos/"));
    return (picture ? FtpTexts::posielam_obrazok() : FtpTexts::posielam_subor()) + QLatin1Char(' ')
           + currentLocalName();
}

QList<socket_command::UnsentFile> socket_command::unsentFiles() const
{
    QList<UnsentFile> files;
    if (m_task != Task::Upload || m_outcome == Outcome::AllSent)
        return files;
    for (qsizetype i = m_localFiles.size() - 1; i >= 0; --i) {
        if (QFileInfo(m_localFiles.at(i)).isDir())
            continue;
        const QString remote = m_remoteFiles.value(i);
        const bool inHand = i == m_localFiles.size() - 1;
        UnsentFile f;
        f.localName = QFileInfo(m_localFiles.at(i)).fileName();
        // Only the file in hand has been touched on the server.
        const Earlier earlier = inHand ? m_earlier : Earlier::Untouched;
        if (inHand && m_rntoOpen)
            f.online = UnsentFile::Online::Unconfirmed;
        else if (earlier == Earlier::NewWhole)
            f.online = UnsentFile::Online::NewOnline;
        else if (earlier == Earlier::MaybeGone || earlier == Earlier::Partial)
            f.online = UnsentFile::Online::MaybeGone;
        else if (earlier == Earlier::Gone)
            f.online = UnsentFile::Online::Missing;
        else if (m_onlineBefore.contains(remote))
            f.online = UnsentFile::Online::EarlierKept;
        else if (inHand && m_liveMayStand)
            f.online = UnsentFile::Online::Unknown; // the server would not delete what the name holds
        else if (!m_job.v_update)
            f.online = UnsentFile::Online::Missing;
        else
            f.online = m_sized.contains(remote) ? UnsentFile::Online::Missing : UnsentFile::Online::Unknown;
        if (inHand) {
            f.leftBehind = m_leftBehind;
            f.completeCopy = m_keptCopy;
        }
        files << f;
    }
    return files;
}

void socket_command::finishEntry()
{
    const bool wasFile = !m_localFiles.isEmpty() && !QFileInfo(m_localFiles.last()).isDir();
    if (wasFile && cs_data_sock)
        m_doneBytes += cs_data_sock->posli();
    if (!m_remoteFiles.isEmpty() && !m_localFiles.isEmpty()) {
        m_remoteFiles.removeLast();
        m_localFiles.removeLast();
    }
    // A server that would not rename two files in a row renames nothing:
    // the rest go straight under their names, each stored once. A DELE it
    // refused (of the online file or of a spare copy) says nothing of renames.
    if (wasFile && m_refusedRun < 2)
        m_refusedRun = m_renameRefused ? m_refusedRun + 1 : 0;
    m_renameRefused = false;
    m_renameRefusal.clear();
    m_renameRetried = false;
    m_storeDirect = m_refusedRun >= 2;
    m_liveMayStand = false;
    m_rntoOpen = false;
    m_earlier = Earlier::Untouched;
    m_tempName.clear();
    m_tempComplete = false;
    if (wasFile && !m_localFiles.isEmpty()) {
        if (FtpStatusWindow *w = statusWindow()) {
            w->ftpStatusText(announcement());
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
    case State::MkdReply:
    case State::BackCwdReply:
        folderStep(reply);
        return;
    case State::RnfrReply:
    case State::RntoReply:
        renameStep(reply);
        return;
    case State::ReplaceDeleReply:
        replaceDeleStep(reply);
        return;
    case State::LeftoverDeleReply:
        leftoverDeleStep(reply);
        return;
    case State::SizeTypeReply:
    case State::SizeReply:
        sizeStep(reply);
        return;
    case State::DeleReply:
    case State::RmdReply:
        remoteDeleteStep(reply);
        return;
    default:
        return;
    }
}

void socket_command::folderStep(const Reply &reply)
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

void socket_command::renameStep(const Reply &reply)
{
    if (m_state == State::RntoReply) {
        if (m_task == Task::Upload)
            uploadRntoAnswer(reply);
        else if (isPositive(reply.code))
            complete();
        else if (isFinal(reply.code))
            failReply(FtpTexts::err_rename(m_opName, v_rnto_name), reply);
        return;
    }
    if (reply.code == 350) {
        if (m_task == Task::Upload)
            m_rntoOpen = true;
        send(QStringLiteral("RNTO ") + v_rnto_name, State::RntoReply);
    } else if (isError(reply.code) && reply.code < 500 && m_task == Task::Upload) {
        // Refused for now (busy): nothing was renamed, and the online file
        // is left as it is.
        m_renameRefusal.clear();
        fail(renameRefused(reply));
    } else if (isFinal(reply.code) && m_task == Task::Upload) {
        // This server renames nothing.
        storeUnderRemoteName(renameRefused(reply));
    } else if (isFinal(reply.code)) {
        failReply(FtpTexts::err_rename(m_opName, v_rnto_name), reply);
    }
}

void socket_command::uploadRntoAnswer(const Reply &reply)
{
    if (isPositive(reply.code)) {
        // The new copy is the online file now.
        m_rntoOpen = false;
        m_tempName.clear();
        m_tempComplete = false;
        finishEntry();
        return;
    }
    if (!isError(reply.code)) {
        // A preliminary or intermediate answer ends no rename: whether the
        // server renamed the copy is not known.
        fail(FtpTexts::err_rename_unconfirmed(currentLocalName(), v_rnto_name) + QStringLiteral(": ") + reply.line);
        return;
    }
    m_rntoOpen = false;
    if (reply.code == 550 || reply.code == 553) {
        if (!m_renameRetried) {
            // Refused for good onto an existing file, as many servers do:
            // the online file goes first, then the rename again.
            m_renameRetried = true;
            m_renameRefusal = renameRefused(reply);
            m_earlier = Earlier::MaybeGone;
            send(QStringLiteral("DELE ") + v_rnto_name, State::ReplaceDeleReply);
        } else {
            storeUnderRemoteName(renameRefused(reply));
        }
        return;
    }
    if (reply.code < 500) {
        // Refused for now (busy, no room): the online file is left as it is.
        m_renameRefusal.clear();
        fail(renameRefused(reply));
        return;
    }
    // This server renames nothing.
    storeUnderRemoteName(renameRefused(reply));
}

void socket_command::replaceDeleStep(const Reply &reply)
{
    if (!isFinal(reply.code))
        return;
    if (isPositive(reply.code)) {
        m_earlier = Earlier::Gone;
        renameIntoPlace();
        return;
    }
    if (isError(reply.code) && reply.code < 500) {
        // Refused for now: the online file is left as it is, and the upload
        // ends here rather than store over it.
        m_earlier = Earlier::Untouched;
        fail(FtpTexts::err_dele(v_rnto_name) + QStringLiteral(": ") + reply.line);
        return;
    }
    // Refused: the online file stays as it was. Nothing to remove there, or
    // it cannot be: the name takes no rename, and what it held is not known
    // to be gone.
    if (isError(reply.code)) {
        m_earlier = Earlier::Untouched;
        m_liveMayStand = true;
    }
    storeUnderRemoteName(m_renameRefusal);
}

void socket_command::leftoverDeleStep(const Reply &reply)
{
    if (!isFinal(reply.code))
        return;
    if (!isPositive(reply.code)) {
        f_transcript_update(QStringLiteral("error : ") + FtpTexts::complete_copy_left(m_job.cs_directory + m_tempName));
        m_sparesLeft << m_job.cs_directory + m_tempName;
    }
    m_tempName.clear();
    m_tempComplete = false;
    finishEntry();
}

void socket_command::sizeStep(const Reply &reply)
{
    if (m_state == State::SizeTypeReply) {
        if (isFinal(reply.code))
            sizeNext();
        return;
    }
    if (!isFinal(reply.code)) {
        // not an answer SIZE has: what is online stays not known
        sizingUnanswered();
        return;
    }
    if (reply.code == 213)
        m_onlineBefore.insert(m_remoteFiles.value(m_sizeIndex));
    if (reply.code == 213 || reply.code == 550)
        m_sized.insert(m_remoteFiles.value(m_sizeIndex));
    if (reply.code == 500 || reply.code == 502)
        startNextEntry(); // not offered: nothing more to learn
    else
        sizeNext();
}

void socket_command::remoteDeleteStep(const Reply &reply)
{
    if (isPositive(reply.code))
        complete();
    else if (isFinal(reply.code))
        failReply(m_state == State::DeleReply ? FtpTexts::err_dele(m_opName) : FtpTexts::err_rmd(m_opName), reply);
}

// ---------------------------------------------------------------- the remote lister

bool socket_command::z_overduplu(const QString &name) const
{
    const QString path = joinPath(m_actPath, name);
    return m_walkSeen.contains(path) || m_walkSeen.contains(path + QLatin1Char('/'));
}

bool socket_command::walkFits(const QString &path)
{
    if (path.size() > kMaxWalkPath) {
        fail(FtpTexts::err_walk_path_too_long(kMaxWalkPath));
        return false;
    }
    return true;
}

qint64 socket_command::walkHeldBytes() const
{
    // The entries found (each in the list and in the duplicate set), the
    // trees still to walk, the commands sent and the transcript (twice when
    // a field shows it), besides the folder names in hand.
    qint64 bytes = m_walkBytes + m_commandBytes;
    for (const QString &root : z_remotefiles)
        bytes += root.size() * qint64(sizeof(QChar)) + kWalkEntryOverhead;
    bytes += (m_actPath.size() + v_listpath.size()) * qint64(sizeof(QChar));
    bytes += m_transcript.size() * qint64(sizeof(QChar)) * (m_job.v_ts_editfield ? 2 : 1);
    return bytes;
}

bool socket_command::walkWithinBound()
{
    if (walkHeldBytes() > kMaxWalkBytes) {
        fail(FtpTexts::err_walk_too_much(kMaxWalkBytes));
        return false;
    }
    return true;
}

bool socket_command::walkAdd(const QString &entry)
{
    if (!walkFits(entry))
        return false;
    m_walkBytes += entry.size() * qint64(sizeof(QChar)) + kWalkEntryOverhead;
    if (!walkWithinBound())
        return false;
    m_walkSeen.insert(entry);
    m_remoteFiles.prepend(entry);
    return true;
}

void socket_command::z_listallremotes()
{
    // The queue's names, below the login folder: files are entries at once,
    // folders (a trailing "/") are the roots of the trees to walk.
    for (const QString &e : std::as_const(m_remoteFiles))
        z_remotefiles.prepend(e);
    m_remoteFiles.clear();
    m_walkSeen.clear();
    m_walkBytes = 0;
    QStringList folders;
    for (const QString &e : std::as_const(z_remotefiles)) {
        if (e.endsWith(QLatin1Char('/'))) {
            folders << joinPath(m_actPath, e.chopped(1));
            if (!walkFits(folders.last() + QLatin1Char('/')))
                return;
        } else if (!walkAdd(joinPath(m_actPath, e))) {
            return;
        }
    }
    z_remotefiles = folders;
    m_listings = 0;
    if (z_remotefiles.isEmpty()) {
        complete();
        return;
    }
    m_walkDepth = 0;
    if (!walkAdd(z_remotefiles.last() + QLatin1Char('/')))
        return;
    startFolderListing(z_remotefiles.last());
}

void socket_command::z_remotelister()
{
    if (++m_listings > kMaxWalkListings) {
        fail(FtpTexts::err_walk_too_long(kMaxWalkListings));
        return;
    }
    if (!walkWithinBound())
        return;
    QString next;
    for (const QString &record : std::as_const(m_actFileList)) {
        const QStringList f = record.split(QLatin1String(ftp_functions::kListFieldSeparator));
        if (f.size() < 7)
            continue;
        QString name = f.at(3);
        if (f.at(0) == QLatin1String("l")) {
            // a link is an entry under its own name; it is never followed
            const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow > 0)
                name.truncate(arrow);
        }
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || ftp_functions::hasCommandBreak(name)) {
            f_transcript_update(QStringLiteral("error : ") + FtpTexts::walk_skipped(name));
            continue;
        }
        if (z_overduplu(name))
            continue;
        if (f.at(0) == QLatin1String("d")) {
            // one folder at a time; the others wait for the next listing of this folder
            if (next.isEmpty()) {
                next = joinPath(m_actPath, name);
                if (!walkAdd(next + QLatin1Char('/')))
                    return;
            }
        } else if (!walkAdd(joinPath(m_actPath, name))) {
            return;
        }
    }
    if (!next.isEmpty()) {
        ++m_walkDepth;
        startFolderListing(next);
        return;
    }
    if (m_walkDepth > 0) {
        // this folder is done: up again, and its parent is listed once more
        send(QStringLiteral("CDUP"), State::CdupReply);
        return;
    }
    // the root of this tree is done
    if (!z_remotefiles.isEmpty())
        z_remotefiles.removeLast();
    if (z_remotefiles.isEmpty()) {
        complete();
        return;
    }
    if (!walkAdd(z_remotefiles.last() + QLatin1Char('/')))
        return;
    startFolderListing(z_remotefiles.last());
}

// ---------------------------------------------------------------- socket events

void socket_command::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_tidying) {
        m_ctrl.abort();
        endTidy();
        return;
    }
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
    // The control connection is gone: nothing more goes over it.
    m_ctrlLost = true;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        fail(afterDataBrokenOff(FtpTexts::err_closed()));
        return;
    }
    fail(afterDataBrokenOff(FtpTexts::err_connection(m_job.cs_adresa) + m_ctrl.errorString()));
}

void socket_command::onDisconnected()
{
    if (m_tidying) {
        endTidy();
        return;
    }
    if (m_outcome != Outcome::Running)
        return;
    if (m_state == State::QuitReply) {
        f_transcript_update(QStringLiteral("error : ") + FtpTexts::quit_unanswered());
        allSent();
    } else {
        m_ctrlLost = true;
        fail(afterDataBrokenOff(FtpTexts::err_closed()));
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
