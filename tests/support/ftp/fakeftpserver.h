#pragma once
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

#include <functional>

// A listening socket that hands over raw descriptors, so that the accepted
// connections can be QSslSockets.
class DescriptorServer : public QTcpServer
{
    Q_OBJECT
signals:
    void descriptorArrived(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override { emit descriptorArrived(descriptor); }
};

// An in-process FTP server for the replies a real server will not give:
// scripted answers per command, replies written in small pieces, silence.
// It speaks enough FTP for the upload client: explicit TLS (when given a
// certificate), login, PWD/FEAT/HELP/SYST, PASV with LIST, STOR and RETR, SITE
// CHMOD, CWD/MKD, RNFR/RNTO and DELE of stored files, ABOR and QUIT; PORT for
// active mode.
class FakeFtpServer : public QObject
{
    Q_OBJECT
public:
    explicit FakeFtpServer(QObject *parent = nullptr);
    ~FakeFtpServer() override;

    bool listen();
    // On this address and port (21 where the program looks for a site's server).
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }

    // Explicit TLS on control and protected data connections.
    void setTls(const QSslCertificate &cert, const QSslKey &key);
    // A different certificate on the data connections only.
    void setDataCertificate(const QSslCertificate &cert, const QSslKey &key)
    {
        m_dataCert = cert;
        m_dataKey = key;
    }

    // The reply to a command verb ("STOR", "SITE", "PROT", ...), or to one
    // whole command line ("STOR web/a.jpg"), instead of the normal one; a
    // line's reply goes before its verb's. An empty reply means: never answer.
    // A 421 closes the control connection once it is written, as servers do.
    // For STOR a reply with a 1xx code still receives the file and ends with 226.
    void setReply(const QByteArray &verb, const QByteArray &reply) { m_replies.insert(verb, reply); }
    // This whole command line gets these replies in turn, one each time it
    // comes, before any reply set above; an empty one means: never answer.
    // After the last, it is answered as if this were not set.
    void setRepliesInTurn(const QByteArray &line, const QList<QByteArray> &replies) { m_inTurn.insert(line, replies); }
    // The replies set in turn that have not been given yet.
    qsizetype repliesInTurnLeft() const;
    void setGreeting(const QByteArray &greeting) { m_greeting = greeting; }
    // Every CR LF of the replies becomes this line end (a bare LF or CR).
    void setLineEnds(const QByteArray &eol) { m_eol = eol; }
    // Every reply is written in pieces of this many bytes, each in a pass of its own through the event loop.
    void setSplitWrites(int bytes) { m_split = bytes; }
    // After the greeting, this line is written every millisecond for as long as the connection lasts.
    void setTrickle(const QByteArray &line) { m_trickle = line; }
    int trickledLines() const { return m_trickled; }
    // The control connection breaks off at once.
    void dropControl()
    {
        if (m_ctrl)
            m_ctrl->abort();
    }
    // The server closes the control connection, without an answer, on this verb (or whole command line).
    void setHangUpOn(const QByteArray &verb) { m_hangUpOn = verb; }
    // The server carries out this command (verb or whole command line;
    // "STOR-END": a STOR whose data have all come) and closes the control
    // connection instead of answering it.
    void setHangUpAfter(const QByteArray &command) { m_hangUpAfter = command; }
    // STOR writes into the named file as the bytes come, as real servers do:
    // the file is emptied when the STOR arrives, and a broken-off STOR leaves
    // what came.
    void setStorWritesInPlace(bool inPlace) { m_storInPlace = inPlace; }
    // The data connection of a STOR is dropped after this many bytes (then
    // 426); thenSilent: no 426, and from then on nothing is answered.
    void setCloseDataAfter(qint64 bytes, bool thenSilent = false)
    {
        m_closeDataAfter = bytes;
        m_silentAfterCut = thenSilent;
    }
    // The server goes away after this many bytes of a STOR: its data
    // connection breaks off first, its control connection a millisecond later
    // (or at once should a command come first), with no answer on it.
    void setGoneDuringStorAfter(qint64 bytes) { m_goneAfter = bytes; }
    void setListing(const QByteArray &listing) { m_listing = listing; }
    // What RETR sends on the data connection (its 150 reply names this size
    // unless a reply for "RETR" is scripted).
    void setRetrData(const QByteArray &data) { m_retrData = data; }
    // The host numbers the 227 reply names (the port is always the real one).
    void setPassiveHost(const QByteArray &host) { m_pasvHost = host; }
    // RETR sends this many bytes of generated data (in pieces, as the
    // connection takes them) instead of setRetrData's, then closes; with
    // stall, it sends them and then keeps the connection open, silent.
    void setRetrStream(qint64 bytes, bool stall = false)
    {
        m_streamBytes = bytes;
        m_streamStall = stall;
    }
    // The bytes a RETR stream has handed to the network so far.
    qint64 streamed() const { return m_streamed; }
    // Active mode (PORT): before its own data connection, the server makes one
    // from this other loopback address and waits until the client has closed it.
    void setForeignDataConnectionFirst(const QHostAddress &from) { m_foreignFrom = from; }
    // Foreign data connections the client closed.
    int foreignClosed() const { return m_foreignClosed; }
    // A listing is written a byte a millisecond (and the connection closed after the last).
    void setListingTrickle(bool trickle) { m_listingTrickle = trickle; }
    // The server stops reading a STOR's data connection after this many bytes
    // (its 150 has gone; it simply takes no more).
    void setStorReadLimit(qint64 bytes) { m_storReadLimit = bytes; }
    // Active mode: this verb (LIST, STOR or RETR) is answered with 150, but
    // the server never connects to the client's port for it.
    void setNoActiveDataConnection(const QByteArray &verb) { m_noActiveData = verb; }
    // A folder tree: CWD, CDUP and PWD move through folders from root on, and
    // LIST lists the current one with listing(folder).
    void setTree(const QString &root, std::function<QByteArray(const QString &folder)> listing)
    {
        m_cwd = root;
        m_tree = std::move(listing);
    }

    QStringList commands() const { return m_commands; }
    // Control connections accepted so far.
    int connectionCount() const { return m_connections; }
    // Every reply so far has been handed to the network.
    bool allWritten() const { return m_out.isEmpty(); }
    // The control connection is gone (closed by either side).
    bool controlClosed() const
    {
        return m_connections > 0 && (!m_ctrl || m_ctrl->state() != QAbstractSocket::ConnectedState);
    }
    // The files stored so far, by the path STOR named, as RNTO renamed and DELE removed them.
    QHash<QString, QByteArray> stored() const { return m_stored; }
    // A file the server holds from before (SIZE tells its size).
    void putFile(const QString &path, const QByteArray &data) { m_stored.insert(path, data); }
    // RNTO onto a name that holds a file is refused (550), as Windows servers do.
    void setRenameOntoExistingRefused(bool refused) { m_renameOntoExistingRefused = refused; }
    // The bytes of the running STOR that reached the server: taken, or waiting
    // in its own receive queue.
    qint64 storReceived() const;
    // Received data connections that were encrypted.
    int encryptedDataConnections() const { return m_encryptedData; }

private:
    void onNewConnection(qintptr descriptor);
    void onControlData();
    void handleCommand(const QByteArray &line);
    void answer(const QByteArray &line, const QByteArray &verb, const QByteArray &arg);
    void reply(const QByteArray &text);
    void pump();
    void startTlsWhenSent();
    void openPassive();
    void onDataConnection(qintptr descriptor);
    void finishStor();
    void adoptData(QSslSocket *sock);
    void sendOutgoing(QSslSocket *sock);
    void pumpStream(QSslSocket *sock);
    void connectActive();

    DescriptorServer m_server;
    DescriptorServer m_pasv;
    QPointer<QSslSocket> m_ctrl;
    QPointer<QSslSocket> m_data;
    QByteArray m_rx;
    QList<QByteArray> m_out;
    QTimer m_pump;
    QHash<QByteArray, QByteArray> m_replies;
    QByteArray m_greeting = "220 Fake FTP ready.\r\n";
    int m_split = 0;
    QByteArray m_eol;
    QByteArray m_pasvHost = "127,0,0,1";
    qint64 m_closeDataAfter = -1;
    qint64 m_goneAfter = -1;
    bool m_gone = false;
    bool m_silentAfterCut = false;
    bool m_silent = false; // nothing more is answered
    bool m_hungUp = false; // a 421 has gone: nothing more is carried out
    QByteArray m_listing = "total 1\r\ndrwxr-xr-x 2 web web 4096 Jan  5 09:15 articles\r\n";
    QSslCertificate m_cert;
    QSslKey m_key;
    QSslCertificate m_dataCert;
    QSslKey m_dataKey;
    bool m_tls = false;
    bool m_protP = false;
    bool m_tlsPending = false;
    enum class Pending { None, List, Stor, Retr } m_pending = Pending::None;
    QByteArray m_retrData;
    // what a listing or download sends, once the data connection is ready
    QByteArray outgoing() const { return m_pending == Pending::List ? m_listing : m_retrData; }
    QString m_storPath;
    QByteArray m_storData;
    bool m_storAborted = false;
    QStringList m_commands;
    QHash<QString, QByteArray> m_stored;
    QString m_renameFrom;
    bool m_renameOntoExistingRefused = false;
    int m_encryptedData = 0;
    int m_connections = 0;
    QByteArray m_trickle;
    QTimer m_trickleTimer;
    int m_trickled = 0;
    QByteArray m_hangUpOn;
    QByteArray m_hangUpAfter;
    bool m_muted = false; // the command in hand is carried out unanswered
    QHash<QByteArray, QList<QByteArray>> m_inTurn;
    qint64 m_streamBytes = -1;
    bool m_streamStall = false;
    qint64 m_streamed = 0;
    // active mode
    bool m_active = false;
    QHostAddress m_portHost;
    quint16 m_portPort = 0;
    QHostAddress m_foreignFrom;
    int m_foreignClosed = 0;
    bool m_listingTrickle = false;
    QTimer m_listingTimer;
    qint64 m_storReadLimit = -1;
    bool m_storInPlace = false;
    QByteArray m_noActiveData;
    // folder tree
    QString m_cwd;
    std::function<QByteArray(const QString &)> m_tree;
};
