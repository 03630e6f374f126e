#pragma once
#include "httpclient.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <chrono>

class socket_data;
class QTcpServer;

// The pacing timer of an upload: fires once, a fixed interval after a piece
// was completely sent, and asks its connection for the next piece.
class upload_timer : public QTimer
{
    Q_OBJECT
public:
    explicit upload_timer(socket_data *parent);
    socket_data *parent() const { return m_parent; }

private:
    socket_data *m_parent;
};

// One data connection of the FTP client: a listing, the paced upload of one
// local file or the download of one remote file. Passive (it connects to the
// server's port) or active (it listens and the server connects to it); with
// TLS it is always the TLS client. It reports to its control connection by
// signals and never drives the control connection's states itself.
class socket_data : public QObject
{
    Q_OBJECT
public:
    enum class Role { None, List, Upload, Download }; // "a_list", "a_upload", "a_download"

    // A listing larger than this is not a web folder's: the connection fails.
    static constexpr qint64 kMaxListingBytes = 4 * 1024 * 1024;

    socket_data(bool tls, const QSslConfiguration &tlsConfiguration, QObject *parent = nullptr);
    ~socket_data() override;

    // Connects to the server's passive port; with TLS the connection is
    // encrypted (resuming the control connection's session) and the server
    // verified under peerName.
    void connectTo(const QHostAddress &address, quint16 port, const QString &peerName);
    // Active mode: listens on address:port for the server's connection, which
    // must come from server: a connection from another address is closed on
    // its own, and the listener goes on waiting for the server's. With TLS the
    // server's is then encrypted as in connectTo. False when the port cannot
    // be taken.
    bool listenFor(const QHostAddress &address, quint16 port, const QHostAddress &server, const QString &peerName);
    void setRole(Role role) { m_role = role; }
    // The pause after each completely sent piece (the design's pacing unless a test shortens it).
    void setPieceInterval(std::chrono::milliseconds interval);
    Role role() const { return m_role; }

    // Upload role: opens the local file before the server is asked to store
    // it. False (with the reason in *error) when it cannot be read.
    bool openLocalFile(const QString &path, QString *error);
    // The server is ready for the file (125/150): the pieces start as soon
    // as the connection is established.
    void f_file_upload();
    // Whether the server has taken every byte of the file and the
    // connection closed from this side.
    bool uploadComplete() const { return m_uploadComplete; }
    // Bytes of the file the server has taken (acknowledged), not merely
    // handed to our own network stack.
    qint64 poslane() const { return m_sent; }
    qint64 posli() const { return m_total; }

    // Download role: the file is written through a QSaveFile at path and
    // only put in place by commitDownload(). False (with the reason in
    // *error) when it cannot be created.
    bool openDownloadFile(const QString &path, QString *error);
    // The size the server announced for the download (its 150 reply): more
    // bytes than this fail the transfer, and fewer make commitDownload() fail.
    // A size above kMaxDownloadBytes fails it at once.
    void setAnnouncedSize(qint64 bytes);
    // The server has closed the connection after the whole file.
    bool downloadEnded() const { return m_downloadEnded; }
    qint64 received() const { return m_received; }
    // Puts the downloaded file in place; false (with the reason) when it is
    // shorter than announced or cannot be written.
    bool commitDownload(QString *error);
    // Received data of the download role: kept in v_filedatabuffer and
    // written to the file whenever the buffer holds more than kWriteBytes.
    void f_file_download(const QByteArray &data);
    static constexpr qsizetype kWriteBytes = 28000;
    // The bounds of a download, as for a file fetched over HTTP: at most
    // kMaxDownloadBytes (whatever the server announced or did not), and once
    // its bytes have begun, at least kMinimumDownloadRate bytes a second over
    // each window of kRateWindowMs (the repeating timer "rateWindow"). A
    // listing and a file's upload keep the same floor once their bytes have
    // begun: bytes received for a listing, bytes the server has taken for
    // an upload.
    static constexpr qint64 kMaxDownloadBytes = HttpClient::kFileLimit;
    static constexpr qint64 kMinimumDownloadRate = HttpClient::kMinimumFileRate;
    static constexpr int kRateWindowMs = HttpClient::kRateWindowMs;

    // Stops everything at once: closes the local file, stops the pacing and
    // drops the connection; a download not yet committed is discarded.
    // Emits nothing afterwards.
    void abortTransfer();

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Whether the connection was ever made (in active mode: the server's own
    // connection arrived), whatever became of it since.
    bool connectionMade() const { return m_connectionMade; }
    // The connection, once made, failed because it was closed or reset from
    // the server's side or on the way (not ended here, nor refused at a check).
    bool brokenOff() const { return m_brokenOff; }
    QSslSocket &socket() { return m_socket; }

    // The next piece (called by the pacing timer).
    void f_file_upload_piece();

signals:
    // Listing role: the server closed the connection; the whole listing.
    void listingReceived(const QByteArray &text);
    // Upload role: the last piece is out and the connection is closed.
    void uploadFinished();
    // Download role: the server closed the connection; every byte is in the
    // (not yet committed) file.
    void downloadFinished();
    // Bytes of the current file the server has taken so far.
    void progress(qint64 sent, qint64 total);
    // Any sign of life (bytes written or read).
    void activity();
    // The connection failed (certificate, refused, reset, closed before the end).
    void failed(const QString &message);

private:
    void onReady();
    void onBytesWritten(qint64 bytes);
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError> &errors);
    void finishUpload();
    // Bytes written to the connection that still wait in its send queue.
    qint64 queuedInKernel() const;
    // Brings poslane() up to what the server has taken; reports progress.
    void updateTaken();
    void endListing();
    void endDownload();
    void onIncoming();
    void onRateWindow();
    // Starts the rate windows unless they run; the bytes moved so far, by role.
    void keepRate();
    qint64 bytesMoved() const;
    static void turnAway(qintptr descriptor);
    bool flushDownload();
    void failWith(const QString &message);

    QSslSocket m_socket;
    bool m_tls;
    Role m_role = Role::None;
    bool m_ready = false; // connected (and encrypted when TLS is on)
    bool m_connectionMade = false;
    bool m_brokenOff = false;
    bool m_uploadAllowed = false;
    bool m_lastPieceRead = false;
    bool m_uploadComplete = false;
    bool m_done = false; // finished, failed or aborted: silent from now on
    QFile m_file;        // ds_binaryinput
    qint64 m_total = 0;  // posli
    qint64 m_sent = 0;   // poslane
    qint64 m_written = 0; // handed to the connection
    QByteArray m_listing;
    qint64 m_listingBytes = 0;
    upload_timer *m_timer; // ul_timer
    // download role
    QSaveFile m_download;
    QByteArray v_filedatabuffer;
    qint64 m_received = 0;
    qint64 m_announced = -1;
    QTimer *m_rateWindow;    // the minimum rate of a listing, upload or download
    qint64 m_windowStart = 0; // bytes moved when the current rate window began
    bool m_downloadEnded = false;
    // active mode
    QTcpServer *m_listener = nullptr;
    QHostAddress m_server;
    QString m_peerName;
};
