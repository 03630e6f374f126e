/*
 * The data connection of one FTP transfer. It either connects out to the server (passive) or waits
 * for the server to connect to it (active), with TLS when asked. It then does the work of its
 * role: it sends a local file in paced pieces (Upload), gathers a listing (List), or writes a
 * download through a QSaveFile (Download). Every ending path (finishUpload, endListing,
 * endDownload, failWith, abortTransfer) sets m_done, and every handler returns early once it is
 * set, so each transfer ends at most once. A rate window fails a transfer whose bytes, once begun,
 * slow below kMinimumDownloadRate. commitDownload is meant to follow downloadFinished.
 */
#include "socket_data.h"

#include "ftp_functions.h"
#include "ftptexts.h"

#include <QSignalBlocker>
#include <QTcpServer>

#include <functional>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace {

// Active mode: hands the server's connection to its data connection.
class DataListener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    // Set by listenFor; receives the descriptor of each connection the listener accepts.
    std::function<void(qintptr)> onIncoming;

protected:
    // Every accepted descriptor goes straight to onIncoming, so none waits in the server's pending
    // queue.
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

} // namespace

// Single-shot and precise, so pieces are spaced by one interval counted from when the last piece
// left; f_file_upload_piece and onBytesWritten restart it.
upload_timer::upload_timer(socket_data *parent)
    : QTimer(parent)
    , m_parent(parent)
{
    setSingleShot(true);
    setTimerType(Qt::PreciseTimer);
    setInterval(ftp_functions::kUploadPieceInterval);
    connect(this, &QTimer::timeout, this, [this] { m_parent->f_file_upload_piece(); });
}

// With TLS, a TCP connection alone does not make the transfer ready: onReady waits for encrypted.
// m_connectionMade is set on the TCP connect either way, so a later loss counts as broken off.
socket_data::socket_data(bool tls, const QSslConfiguration &tlsConfiguration, QObject *parent)
    : QObject(parent)
    , m_tls(tls)
    , m_timer(new upload_timer(this))
    , m_rateWindow(new QTimer(this))
{
    m_rateWindow->setObjectName(QStringLiteral("rateWindow"));
    m_rateWindow->setInterval(kRateWindowMs);
    connect(m_rateWindow, &QTimer::timeout, this, &socket_data::onRateWindow);
    if (m_tls)
        m_socket.setSslConfiguration(tlsConfiguration);
    connect(&m_socket, &QAbstractSocket::connected, this, [this] {
        m_connectionMade = true;
        if (!m_tls)
            onReady();
    });
    connect(&m_socket, &QSslSocket::encrypted, this, &socket_data::onReady);
    connect(&m_socket, &QIODevice::bytesWritten, this, &socket_data::onBytesWritten);
    // Passed as 0 so that only bytesWritten adds to m_written; this call only re-checks whether
    // both buffers have drained and how much the server has taken.
    connect(&m_socket, &QSslSocket::encryptedBytesWritten, this, [this](qint64) { onBytesWritten(0); });
    connect(&m_socket, &QIODevice::readyRead, this, &socket_data::onReadyRead);
    connect(&m_socket, &QAbstractSocket::disconnected, this, &socket_data::onDisconnected);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, &socket_data::onError);
    connect(&m_socket, &QSslSocket::sslErrors, this, &socket_data::onSslErrors);
}

socket_data::~socket_data()
{
    // Marked done first, so the socket signals raised by abort() below are ignored.
    m_done = true;
    m_timer->stop();
    m_file.close();
    if (m_download.isOpen())
        m_download.cancelWriting();
    m_socket.abort();
}

void socket_data::setPieceInterval(std::chrono::milliseconds interval)
{
    m_timer->setInterval(interval);
}

void socket_data::connectTo(const QHostAddress &address, quint16 port, const QString &peerName)
{
    if (m_tls)
        m_socket.connectToHostEncrypted(address.toString(), port, peerName);
    else
        m_socket.connectToHost(address, port);
}

bool socket_data::listenFor(const QHostAddress &address, quint16 port, const QHostAddress &server,
                            const QString &peerName)
{
    // The listener is made once and kept; later calls only update the expected server and peer
    // name and listen again.
    if (!m_listener) {
        auto *listener = new DataListener(this);
        listener->onIncoming = [this](qintptr descriptor) {
            // Once the transfer has ended, or its socket already holds a connection, any further
            // connection is closed at once.
            if (m_done || m_socket.state() != QAbstractSocket::UnconnectedState) {
                turnAway(descriptor);
                return;
            }
            m_socket.setSocketDescriptor(descriptor);
            // The v4-mapped comparison lets an IPv4 server match when it arrives on a dual-stack
            // listener.
            const bool fromServer = m_socket.peerAddress().isEqual(m_server, QHostAddress::ConvertV4MappedToIPv4);
            if (!fromServer) {
                // Not the server: this connection alone is closed, without a
                // word to the transfer, which goes on waiting for the server's.
                const QSignalBlocker quiet(&m_socket);
                // Signals are blocked, so no error or disconnect reaches the handlers, and the
                // socket is free again for the server's own connection.
                m_socket.abort();
                return;
            }
            // From here no further connection is accepted.
            m_listener->close();
            m_connectionMade = true;
            emit activity();
            if (m_tls) {
                // The accepted socket carries no host name, so the name to verify is set before
                // the client side of the handshake starts.
                m_socket.setPeerVerifyName(m_peerName);
                m_socket.startClientEncryption();
            } else {
                onReady();
            }
        };
        m_listener = listener;
    }
    m_server = server;
    m_peerName = peerName;
    return m_listener->listen(address, port);
}

void socket_data::turnAway(qintptr descriptor)
{
    // The stranger socket exists only to close the descriptor.
    QTcpSocket stranger;
    stranger.setSocketDescriptor(descriptor);
    stranger.abort();
}

bool socket_data::openDownloadFile(const QString &path, QString *error)
{
    m_download.setFileName(path);
    if (!m_download.open(QIODevice::WriteOnly)) {
        if (error)
            *error = m_download.errorString();
        return false;
    }
    // Counts and buffer start afresh for each download file.
    m_received = 0;
    v_filedatabuffer.clear();
    return true;
}

bool socket_data::flushDownload()
{
    if (v_filedatabuffer.isEmpty())
        return true;
    // A short write fails the whole transfer; failWith also cancels the save file.
    if (m_download.write(v_filedatabuffer) != v_filedatabuffer.size()) {
        failWith(FtpTexts::data_err_write(m_download.fileName()) + m_download.errorString());
        return false;
    }
    v_filedatabuffer.clear();
    return true;
}

void socket_data::setAnnouncedSize(qint64 bytes)
{
    m_announced = bytes;
    // A negative announced size leaves the size unchecked. A size above the cap fails at once,
    // before any byte is kept.
    if (m_announced > kMaxDownloadBytes)
        failWith(FtpTexts::data_err_too_large(kMaxDownloadBytes));
}

void socket_data::f_file_download(const QByteArray &data)
{
    if (m_done || !m_download.isOpen())
        return;
    if (!data.isEmpty())
        keepRate();
    m_received += data.size();
    // Checked before the bytes are kept. For example, with 1000 bytes announced and 900 received,
    // a piece of 200 brings the count to 1100 and fails the transfer, and that piece is dropped.
    if (m_announced >= 0 && m_received > m_announced) {
        failWith(FtpTexts::data_err_larger(m_announced));
        return;
    }
    if (m_received > kMaxDownloadBytes) {
        failWith(FtpTexts::data_err_too_large(kMaxDownloadBytes));
        return;
    }
    v_filedatabuffer += data;
    // Bytes are gathered in memory and written out only once more than kWriteBytes are waiting.
    if (v_filedatabuffer.size() > kWriteBytes)
        flushDownload();
}

// The count that the rate window measures, which is different for each role.
qint64 socket_data::bytesMoved() const
{
    switch (m_role) {
    case Role::Download:
        return m_received;
    case Role::List:
        return m_listingBytes;
    case Role::Upload:
        return m_sent;
    case Role::None:
        break;
    }
    return 0;
}

void socket_data::keepRate()
{
    // A transfer must keep moving once its bytes have begun.
    if (m_rateWindow->isActive())
        return;
    // The first window counts from the bytes moved so far; a running window is not restarted.
    m_windowStart = bytesMoved();
    m_rateWindow->start();
}

void socket_data::onRateWindow()
{
    if (m_done || m_role == Role::None) {
        m_rateWindow->stop();
        return;
    }
    // Multiplied before dividing, to keep integer precision: say 1000 bytes per second over a 5000
    // ms window needs 5000 bytes.
    const qint64 needed = kMinimumDownloadRate * m_rateWindow->interval() / 1000;
    if (bytesMoved() - m_windowStart >= needed) {
        // The window was met, so the next one counts from here; a short window fails the transfer
        // with its role's message.
        m_windowStart = bytesMoved();
        return;
    }
    if (m_role == Role::Upload)
        failWith(FtpTexts::data_err_upload_too_slow(kMinimumDownloadRate));
    else if (m_role == Role::List)
        failWith(FtpTexts::data_err_listing_too_slow(kMinimumDownloadRate));
    else
        failWith(FtpTexts::data_err_too_slow(kMinimumDownloadRate));
}

void socket_data::endDownload()
{
    // Bytes still buffered in the socket are taken first; if that or the flush fails, failWith has
    // already ended the transfer.
    f_file_download(m_socket.readAll());
    if (m_done || !flushDownload())
        return;
    m_rateWindow->stop();
    m_done = true;
    m_downloadEnded = true;
    // The local side closes only if the server has not already closed.
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.disconnectFromHost();
    emit downloadFinished();
}

bool socket_data::commitDownload(QString *error)
{
    // Valid only after endDownload; a transfer that failed or was aborted has no file left to
    // commit.
    if (!m_downloadEnded || !m_download.isOpen()) {
        if (error)
            *error = FtpTexts::data_err_closed();
        return false;
    }
    if (m_announced >= 0 && m_received != m_announced) {
        // Fewer bytes than announced discards the file, so the target stays as it was.
        m_download.cancelWriting();
        if (error)
            *error = FtpTexts::data_err_shorter(m_received, m_announced);
        return false;
    }
    if (!m_download.commit()) {
        if (error)
            *error = FtpTexts::data_err_write(m_download.fileName()) + m_download.errorString();
        return false;
    }
    return true;
}

bool socket_data::openLocalFile(const QString &path, QString *error)
{
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    // m_total, the file's size, is the total that progress reports against.
    m_total = m_file.size();
    m_sent = 0;
    m_written = 0;
    return true;
}

void socket_data::f_file_upload()
{
    // Only permits the upload; if the connection is not ready yet, onReady sends the first piece.
    m_uploadAllowed = true;
    if (m_ready)
        f_file_upload_piece();
}

void socket_data::onReady()
{
    m_ready = true;
    emit activity();
    if (m_role == Role::Upload && m_uploadAllowed)
        f_file_upload_piece();
}

qint64 socket_data::queuedInKernel() const
{
#ifdef Q_OS_LINUX
    // What the server's side has not acknowledged yet (for TLS, bytes of the
    // records, a little more than the file's own).
    int queued = 0;
    const qintptr fd = m_socket.socketDescriptor();
    // On Linux, SIOCOUTQ gives the bytes still in the kernel's send queue, so not yet
    // acknowledged. On other systems this is 0, so all written bytes count as taken.
    if (fd >= 0 && ::ioctl(int(fd), SIOCOUTQ, &queued) == 0 && queued > 0)
        return queued;
#endif
    return 0;
}

void socket_data::updateTaken()
{
    // What the server has taken: what went to the network, less what still
    // waits in our send queue.
    const qint64 taken = qBound(qint64(0), m_written - queuedInKernel(), m_written);
    if (taken <= m_sent)
        return;
    m_sent = taken;
    emit progress(m_sent, m_total);
    emit activity();
}

void socket_data::f_file_upload_piece()
{
    if (m_done || m_role != Role::Upload || !m_file.isOpen() || !m_ready)
        return;
    if (m_socket.bytesToWrite() > 0 || m_socket.encryptedBytesToWrite() > 0)
        return; // a piece is still on its way; its completion asks again
    updateTaken();
    // An empty file is at its end at once: with 0 sent and 0 written, it finishes without writing
    // anything.
    if (m_lastPieceRead || m_file.atEnd()) {
        // The file ends once the server has taken all of it; until then the
        // pacing timer looks again.
        if (m_sent < m_written) {
            m_timer->start();
            return;
        }
        finishUpload();
        return;
    }
    const QByteArray piece = m_file.read(ftp_functions::kUploadPieceBytes);
    // An empty read with an error fails the transfer; an empty read without one means the file
    // ended exactly at a piece boundary, and the upload finishes below.
    if (piece.isEmpty() && m_file.error() != QFileDevice::NoError) {
        failWith(FtpTexts::data_err_read(m_file.fileName()) + m_file.errorString());
        return;
    }
    if (m_file.atEnd())
        m_lastPieceRead = true;
    if (!piece.isEmpty()) {
        keepRate();
        m_socket.write(piece);
    } else
        finishUpload();
}

void socket_data::onBytesWritten(qint64 bytes)
{
    if (m_done || m_role != Role::Upload)
        return;
    if (bytes > 0)
        m_written += bytes;
    updateTaken();
    // Both the plain and the encrypted buffers must be empty before the piece counts as gone.
    if (m_socket.bytesToWrite() == 0 && m_socket.encryptedBytesToWrite() == 0) {
        // The piece has left completely: the last one ends the file once the
        // server has taken it all, any other is followed by the next one
        // after the pacing interval.
        if (m_lastPieceRead && m_sent >= m_written)
            finishUpload();
        else if (!m_timer->isActive())
            m_timer->start();
    }
}

void socket_data::finishUpload()
{
    if (m_done)
        return;
    // Set first, so the disconnect that follows is not taken as a broken connection;
    // uploadFinished is emitted once.
    m_done = true;
    m_timer->stop();
    m_rateWindow->stop();
    m_file.close();
    m_uploadComplete = true;
    // disconnectFromHost closes only after any bytes still queued have been written.
    m_socket.disconnectFromHost();
    emit uploadFinished();
}

void socket_data::onReadyRead()
{
    // Read before the m_done check, so bytes that arrive after the end are drained and dropped.
    const QByteArray data = m_socket.readAll();
    if (m_done)
        return;
    emit activity();
    if (m_role == Role::Download) {
        f_file_download(data);
        return;
    }
    // A storing connection gets no data from a server; whatever comes is dropped.
    if (m_role == Role::List) {
        if (!data.isEmpty())
            keepRate();
        m_listing += data;
        m_listingBytes += data.size();
        if (m_listing.size() > kMaxListingBytes) {
            // The buffer is freed before failing, so an oversized listing is not kept.
            m_listing.clear();
            failWith(FtpTexts::err_listing_too_large(kMaxListingBytes));
        }
    }
}

void socket_data::endListing()
{
    m_listing += m_socket.readAll();
    if (m_listing.size() > kMaxListingBytes) {
        m_listing.clear();
        failWith(FtpTexts::err_listing_too_large(kMaxListingBytes));
        return;
    }
    // Done before emitting, so the disconnect that follows is ignored.
    m_done = true;
    m_rateWindow->stop();
    // A TLS server that has said close_notify waits for ours before it closes.
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.disconnectFromHost();
    emit listingReceived(m_listing);
}

void socket_data::onDisconnected()
{
    if (m_done)
        return;
    // For a listing or a download, the server closing the connection is the normal end of the
    // data.
    if (m_role == Role::List) {
        endListing();
        return;
    }
    if (m_role == Role::Download) {
        endDownload();
        return;
    }
    if (m_role == Role::Upload && !m_uploadComplete) {
        // A broken connection counts as broken off only if a connection had been made at all.
        m_brokenOff = m_connectionMade;
        failWith(FtpTexts::data_err_closed());
    }
}

void socket_data::onError(QAbstractSocket::SocketError error)
{
    if (m_done)
        return;
    // The server closing a listing connection is its normal end.
    if (error == QAbstractSocket::RemoteHostClosedError && m_role == Role::List) {
        endListing();
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError && m_role == Role::Download) {
        endDownload();
        return;
    }
    // A handshake failure that has certificate errors is reported once, by onSslErrors.
    if (error == QAbstractSocket::SslHandshakeFailedError && m_socket.sslHandshakeErrors().size() > 0)
        return; // reported by onSslErrors
    // A failed handshake never carried data, so it does not count as broken off.
    m_brokenOff = m_connectionMade && error != QAbstractSocket::SslHandshakeFailedError;
    if (error == QAbstractSocket::RemoteHostClosedError)
        failWith(FtpTexts::data_err_closed());
    else
        failWith(FtpTexts::data_err_socket() + QString::number(int(error)) + QStringLiteral(" (")
                 + m_socket.errorString() + QLatin1Char(')'));
}

void socket_data::onSslErrors(const QList<QSslError> &errors)
{
    if (m_done)
        return;
    QStringList lines;
    for (const QSslError &e : errors)
        lines << e.errorString();
    failWith(FtpTexts::data_err_tls() + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}

void socket_data::failWith(const QString &message)
{
    // Only the first failure is reported; later ones find m_done already set.
    if (m_done)
        return;
    m_done = true;
    m_timer->stop();
    m_rateWindow->stop();
    m_file.close();
    if (m_download.isOpen())
        m_download.cancelWriting();
    m_socket.abort();
    emit failed(message);
}

void socket_data::abortTransfer()
{
    // Emits nothing. A download whose data has fully arrived is not discarded, so commitDownload
    // can still succeed.
    m_done = true;
    m_timer->stop();
    m_rateWindow->stop();
    m_file.close();
    if (m_download.isOpen() && !m_downloadEnded)
        m_download.cancelWriting();
    if (m_listener)
        m_listener->close();
    m_socket.abort();
}
