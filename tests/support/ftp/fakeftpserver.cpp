/*
 * Plays an FTP server on local sockets for client tests. The control connection is read line by
 * line, and each command is answered from scripted replies or from built-in defaults. Data goes
 * through a passive listener or an active connection back to the client, with TLS when it is
 * turned on. Replies are queued in m_out and written by pump, which can split them into pieces,
 * swap line endings, hang up after a 421, and start TLS only once the 234 has left. Switches such
 * as hang-up points, cuts after a byte count, trickled listings and streamed RETR steer failures,
 * and uploads land in m_stored, which RNFR, RNTO, SIZE and DELE work on.
 */
#include "fakeftpserver.h"

#include <memory>

#include <sys/ioctl.h>

FakeFtpServer::FakeFtpServer(QObject *parent)
    : QObject(parent)
{
    // Each DescriptorServer hands over raw descriptors: control connections go to onNewConnection
    // and passive data connections go to onDataConnection.
    connect(&m_server, &DescriptorServer::descriptorArrived, this, &FakeFtpServer::onNewConnection);
    connect(&m_pasv, &DescriptorServer::descriptorArrived, this, &FakeFtpServer::onDataConnection);
    // With an interval of 0, pump runs once per pass of the event loop, so split pieces go out in
    // separate writes.
    m_pump.setInterval(0);
    connect(&m_pump, &QTimer::timeout, this, &FakeFtpServer::pump);
    // Once started, this timer writes m_trickle on the control connection every millisecond and
    // counts each write in m_trickled. It stops itself when the control connection is gone.
    m_trickleTimer.setInterval(1);
    m_trickleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_trickleTimer, &QTimer::timeout, this, [this] {
        if (!m_ctrl || m_ctrl->state() != QAbstractSocket::ConnectedState) {
            m_trickleTimer.stop();
            return;
        }
        m_ctrl->write(m_trickle);
        m_ctrl->flush();
        ++m_trickled;
    });
}

FakeFtpServer::~FakeFtpServer()
{
    // The sockets are deleted in the destructor body, before the members that their handlers use
    // are destroyed.
    delete m_ctrl.data();
    delete m_data.data();
}

bool FakeFtpServer::listen()
{
    // Port 0 lets the system pick a free port.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool FakeFtpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

qint64 FakeFtpServer::storReceived() const
{
    // Counts bytes at three stages: those already in m_storData, those in the socket's buffer, and
    // those still in the kernel's receive queue (FIONREAD). For example, 100 + 20 + 5 gives 125.
    int queued = 0;
    if (m_data && m_data->socketDescriptor() >= 0)
        ::ioctl(int(m_data->socketDescriptor()), FIONREAD, &queued);
    return m_storData.size() + (m_data ? m_data->bytesAvailable() : 0) + queued;
}

void FakeFtpServer::setTls(const QSslCertificate &cert, const QSslKey &key)
{
    m_cert = cert;
    m_key = key;
    m_tls = true;
}

void FakeFtpServer::onNewConnection(qintptr descriptor)
{
    // Each new control connection replaces m_ctrl; the earlier one is not closed here.
    auto *sock = new QSslSocket(this);
    sock->setSocketDescriptor(descriptor);
    sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_ctrl = sock;
    ++m_connections;
    connect(sock, &QIODevice::readyRead, this, &FakeFtpServer::onControlData);
    reply(m_greeting);
    if (!m_trickle.isEmpty())
        m_trickleTimer.start();
}

void FakeFtpServer::reply(const QByteArray &replyText)
{
    // An empty reply is scripted silence. m_muted is set while a hang-up-after command is
    // answered, and m_silent is set after a data cut.
    if (replyText.isEmpty() || m_muted || m_silent)
        return; // silence
    // After a 421, pump disconnects once the queue has drained.
    if (replyText.startsWith("421"))
        m_hungUp = true;
    QByteArray text = replyText;
    if (!m_eol.isEmpty())
        text.replace("\r\n", m_eol);
    if (m_split <= 0) {
        m_out << text;
    } else {
        // With m_split 3, "220 Hi\r\n" becomes "220", " Hi" and "\r\n", and each piece goes out on
        // its own pump pass.
        for (qsizetype i = 0; i < text.size(); i += m_split)
            m_out << text.mid(i, m_split);
    }
    // While the timer runs, new text only joins the queue, so replies keep their order.
    if (!m_pump.isActive()) {
        pump();
        if (!m_out.isEmpty())
            m_pump.start();
    }
}

void FakeFtpServer::startTlsWhenSent()
{
    // Bytes still queued must go out in clear text; pump starts the handshake once m_out is empty.
    m_tlsPending = true;
    if (m_out.isEmpty())
        pump();
}

void FakeFtpServer::pump()
{
    if (m_out.isEmpty() && m_tlsPending && m_ctrl) {
        // the 234 has gone out whole: the handshake may start
        m_tlsPending = false;
        m_ctrl->setLocalCertificate(m_cert);
        m_ctrl->setPrivateKey(m_key);
        m_ctrl->startServerEncryption();
    }
    if (m_out.isEmpty() || !m_ctrl) {
        m_pump.stop();
        if (m_hungUp && m_ctrl)
            m_ctrl->disconnectFromHost();
        return;
    }
    m_ctrl->write(m_out.takeFirst());
    m_ctrl->flush();
    // Without splitting, the whole queue is written at once. With splitting, one piece is written
    // per tick.
    if (m_split <= 0) {
        while (!m_out.isEmpty())
            m_ctrl->write(m_out.takeFirst());
    }
    // While TLS is pending the timer keeps running, so the next pass reaches the handshake at the
    // top.
    if (m_out.isEmpty() && !m_tlsPending) {
        m_pump.stop();
        if (m_hungUp)
            m_ctrl->disconnectFromHost();
    }
}

void FakeFtpServer::onControlData()
{
    // Bytes arriving now are the client's handshake, so they are left for startServerEncryption to
    // read.
    if (m_tlsPending)
        return; // the client's handshake: left for the TLS layer
    m_rx += m_ctrl->readAll();
    int i;
    // A partial line stays in m_rx until its CRLF arrives.
    while ((i = m_rx.indexOf("\r\n")) >= 0) {
        const QByteArray line = m_rx.left(i);
        m_rx.remove(0, i + 2);
        handleCommand(line);
    }
}

void FakeFtpServer::handleCommand(const QByteArray &line)
{
    // Every line is recorded, even after a hang-up, so tests can see what the client sent.
    m_commands << QString::fromUtf8(line);
    if (m_hungUp)
        return;
    // m_gone is set by a cut upload, and from then on any command aborts the control connection.
    if (m_gone) {
        if (m_ctrl)
            m_ctrl->abort();
        return;
    }
    const int sp = line.indexOf(' ');
    const QByteArray verb = (sp < 0 ? line : line.left(sp)).toUpper();
    const QByteArray arg = sp < 0 ? QByteArray() : line.mid(sp + 1);
    // Matches either the verb or the whole line, then closes the connection without a reply. With
    // m_storInPlace, the target is still recorded as an empty file.
    if (!m_hangUpOn.isEmpty() && (verb == m_hangUpOn || line == m_hangUpOn)) {
        // a STOR taken, and the server gone before it answered
        if (m_storInPlace && verb == "STOR")
            m_stored.insert(QString::fromUtf8(arg), QByteArray());
        if (m_ctrl)
            m_ctrl->disconnectFromHost();
        return;
    }
    // The command is carried out in full, state included, but its reply is muted before the
    // disconnect.
    const bool hangUpAfter = !m_hangUpAfter.isEmpty() && (verb == m_hangUpAfter || line == m_hangUpAfter);
    m_muted = hangUpAfter;
    answer(line, verb, arg);
    m_muted = false;
    if (hangUpAfter && m_ctrl)
        m_ctrl->disconnectFromHost();
}

qsizetype FakeFtpServer::repliesInTurnLeft() const
{
    qsizetype left = 0;
    for (const QList<QByteArray> &replies : m_inTurn)
        left += replies.size();
    return left;
}

void FakeFtpServer::answer(const QByteArray &line, const QByteArray &verb, const QByteArray &arg)
{
    // A match on the full line is preferred over a match on the verb. m_inTurn, keyed by the full
    // line, gives successive replies: {"550 …", "213 5"} answers 550 first and 213 the next time.
    bool scripted = m_replies.contains(line) || m_replies.contains(verb);
    QByteArray scriptedReply = m_replies.contains(line) ? m_replies.value(line) : m_replies.value(verb);
    if (auto turn = m_inTurn.find(line); turn != m_inTurn.end() && !turn->isEmpty()) {
        scripted = true;
        scriptedReply = turn->takeFirst();
    }

    if (verb == "PORT" && !scripted) {
        const QList<QByteArray> n = arg.split(',');
        if (n.size() != 6) {
            reply("501 Illegal PORT command.\r\n");
            return;
        }
        m_active = true;
        m_portHost = QHostAddress(QString::fromLatin1(n.mid(0, 4).join('.')));
        m_portPort = quint16(n.at(4).toInt() * 256 + n.at(5).toInt());
        delete m_data.data();
        reply("200 PORT command successful.\r\n");
        return;
    }
    if (m_tree && !scripted && (verb == "CWD" || verb == "CDUP" || verb == "PWD")) {
        if (verb == "PWD") {
            reply("257 \"" + m_cwd.toUtf8() + "\" is the current directory\r\n");
            return;
        }
        if (verb == "CWD") {
            const QString to = QString::fromUtf8(arg);
            m_cwd = to.startsWith(QLatin1Char('/')) ? to : m_cwd + QLatin1Char('/') + to;
        } else {
            // Trims at the last slash, but never below one character: "/a/b" becomes "/a", and
            // "/a" becomes "/" because qMax(0, 1) is 1.
            m_cwd.truncate(qMax<qsizetype>(m_cwd.lastIndexOf(QLatin1Char('/')), 1));
        }
        reply("250 Directory successfully changed.\r\n");
        return;
    }
    if (verb == "PASV") {
        m_active = false;
        if (scripted) {
            reply(scriptedReply);
            return;
        }
        openPassive();
        // The port is split into a high and a low byte, so 1025 becomes 4,1.
        const quint16 p = m_pasv.serverPort();
        reply("227 Entering Passive Mode (" + m_pasvHost + ',' + QByteArray::number(p / 256) + ','
              + QByteArray::number(p % 256) + ").\r\n");
        return;
    }
    if (verb == "STOR") {
        m_storPath = QString::fromUtf8(arg);
        m_storData.clear();
        m_storAborted = false;
        const QByteArray r = scripted ? scriptedReply : QByteArray("150 Ok to send data.\r\n");
        reply(r);
        // Only a 1xx preliminary reply opens a transfer.
        if (r.startsWith('1')) {
            if (m_storInPlace)
                m_stored.insert(m_storPath, QByteArray());
            m_pending = Pending::Stor;
            // When m_noActiveData names this verb, the server never connects back.
            if (m_active && m_noActiveData != verb)
                connectActive();
        }
        return;
    }
    if (verb == "LIST" || verb == "RETR") {
        const bool list = verb == "LIST";
        const QByteArray normal = list ? QByteArray("150 Here comes the directory listing.\r\n")
                                       : "150 Opening BINARY mode data connection for " + arg + " ("
                                             + QByteArray::number(m_streamBytes >= 0 ? m_streamBytes : m_retrData.size())
                                             + " bytes).\r\n";
        if (list && m_tree)
            m_listing = m_tree(m_cwd);
        const QByteArray r = scripted ? scriptedReply : normal;
        reply(r);
        if (r.startsWith('1')) {
            m_pending = list ? Pending::List : Pending::Retr;
            if (m_active && m_noActiveData == verb)
                ; // the client waits for a connection that never comes
            else if (m_active)
                connectActive();
            else if (m_data && (!m_tls || !m_protP || m_data->isEncrypted()))
                sendOutgoing(m_data);
        }
        return;
    }
    if (scripted) {
        reply(scriptedReply);
        // A scripted 234 to AUTH still starts TLS, and a scripted 200 to PROT still turns data
        // protection on.
        if (verb == "AUTH" && scriptedReply.startsWith("234"))
            startTlsWhenSent();
        if (verb == "PROT" && scriptedReply.startsWith("200"))
            m_protP = true;
        return;
    }
    if (verb == "AUTH") {
        if (!m_tls) {
            reply("502 Not implemented.\r\n");
            return;
        }
        reply("234 Proceed with negotiation.\r\n");
        startTlsWhenSent();
    } else if (verb == "USER") {
        reply("331 Please specify the password.\r\n");
    } else if (verb == "PASS") {
        reply("230 Login successful.\r\n");
    } else if (verb == "PBSZ") {
        reply("200 PBSZ set to 0.\r\n");
    } else if (verb == "PROT") {
        // Only the argument P turns data protection on.
        m_protP = arg == "P";
        reply("200 PROT now Private.\r\n");
    } else if (verb == "PWD") {
        reply("257 \"/home/web\" is the current directory\r\n");
    } else if (verb == "FEAT") {
        reply("211-Features:\r\n EPRT\r\n PASV\r\n UTF8\r\n211 End\r\n");
    } else if (verb == "HELP") {
        reply("214-The following commands are recognized.\r\n SITE CHMOD\r\n214 Help OK.\r\n");
    } else if (verb == "SYST") {
        reply("215 UNIX Type: L8\r\n");
    } else if (verb == "TYPE") {
        reply("200 Switching to Binary mode.\r\n");
    } else if (verb == "SITE") {
        reply("200 SITE CHMOD command ok.\r\n");
    } else if (verb == "CWD") {
        reply("550 Failed to change directory.\r\n");
    } else if (verb == "MKD") {
        reply("257 \"" + arg + "\" created\r\n");
    } else if (verb == "RNFR") {
        m_renameFrom = QString::fromUtf8(arg);
        // RNFR succeeds only for names that are in m_stored.
        reply(m_stored.contains(m_renameFrom) ? "350 Ready for RNTO.\r\n" : "550 RNFR command failed.\r\n");
    } else if (verb == "RNTO") {
        if (!m_stored.contains(m_renameFrom)) {
            reply("503 RNFR required first.\r\n");
        } else if (m_renameOntoExistingRefused && m_stored.contains(QString::fromUtf8(arg))) {
            reply("550 Cannot create a file when that file already exists.\r\n");
        } else {
            // take moves the content to the new name, replacing any file there unless
            // m_renameOntoExistingRefused is set.
            m_stored.insert(QString::fromUtf8(arg), m_stored.take(m_renameFrom));
            reply("250 Rename successful.\r\n");
        }
        // Cleared after every RNTO, so each rename needs its own RNFR.
        m_renameFrom.clear();
    } else if (verb == "SIZE") {
        const auto it = m_stored.constFind(QString::fromUtf8(arg));
        reply(it == m_stored.constEnd() ? QByteArray("550 Could not get file size.\r\n")
                                        : "213 " + QByteArray::number(it->size()) + "\r\n");
    } else if (verb == "DELE") {
        reply(m_stored.remove(QString::fromUtf8(arg)) ? "250 Delete operation successful.\r\n"
                                                      : "550 Delete operation failed.\r\n");
    } else if (verb == "ABOR") {
        reply("225 No transfer to ABOR.\r\n");
    } else if (verb == "QUIT") {
        reply("221 Goodbye.\r\n");
        if (m_ctrl)
            m_ctrl->disconnectFromHost();
    } else {
        reply("500 Unknown command.\r\n");
    }
}

void FakeFtpServer::openPassive()
{
    // Each PASV closes the old listener and opens a new one on a fresh port, at the control
    // server's address.
    m_pasv.close();
    m_pasv.listen(m_server.serverAddress(), 0);
}

void FakeFtpServer::onDataConnection(qintptr descriptor)
{
    auto *sock = new QSslSocket(this);
    sock->setSocketDescriptor(descriptor);
    adoptData(sock);
}

void FakeFtpServer::connectActive()
{
    const auto connectFromHere = [this] {
        auto *sock = new QSslSocket(this);
        connect(sock, &QAbstractSocket::connected, this, [this, sock] { adoptData(sock); });
        sock->connectToHost(m_portHost, m_portPort);
    };
    if (m_foreignFrom.isNull()) {
        connectFromHere();
        return;
    }
    // a stranger first: the client must close it and go on waiting
    auto *stranger = new QTcpSocket(this);
    stranger->bind(m_foreignFrom, 0);
    // A socket bound to m_foreignFrom connects first. The real connection is made only after the
    // client drops that socket, and m_foreignClosed counts these drops.
    connect(stranger, &QAbstractSocket::disconnected, this, [this, stranger, connectFromHere] {
        ++m_foreignClosed;
        stranger->deleteLater();
        connectFromHere();
    });
    stranger->connectToHost(m_portHost, m_portPort);
}

void FakeFtpServer::sendOutgoing(QSslSocket *sock)
{
    if (m_pending == Pending::List && m_listingTrickle) {
        auto left = std::make_shared<QByteArray>(outgoing());
        // Earlier timeout handlers are removed so that an older listing does not keep feeding as
        // well.
        m_listingTimer.disconnect();
        m_listingTimer.setInterval(1);
        // Sends one byte per millisecond and stops when this socket is no longer the data
        // connection.
        connect(&m_listingTimer, &QTimer::timeout, sock, [this, sock, left] {
            if (sock != m_data || sock->state() != QAbstractSocket::ConnectedState) {
                m_listingTimer.stop();
                return;
            }
            sock->write(left->left(1));
            sock->flush();
            left->remove(0, 1);
            if (left->isEmpty()) {
                m_listingTimer.stop();
                sock->disconnectFromHost();
            }
        });
        m_listingTimer.start();
        return;
    }
    if (m_pending == Pending::Retr && m_streamBytes >= 0) {
        // Data is written in pieces and refilled on each bytesWritten.
        m_streamed = 0;
        connect(sock, &QIODevice::bytesWritten, this, [this, sock] { pumpStream(sock); });
        pumpStream(sock);
        return;
    }
    sock->write(outgoing());
    sock->disconnectFromHost();
}

void FakeFtpServer::pumpStream(QSslSocket *sock)
{
    // A 1 MiB pattern, built once and reused for every streamed transfer.
    static const QByteArray piece = [] {
        QByteArray p(1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < p.size(); ++i)
            p[i] = char(i * 31 + 7);
        return p;
    }();
    if (sock != m_data || sock->state() != QAbstractSocket::ConnectedState || m_streamed >= m_streamBytes)
        return;
    // Keeps at most about four pieces waiting. A stream of 3 MiB + 10 bytes is written as three 1
    // MiB pieces and then 10 bytes.
    while (m_streamed < m_streamBytes && sock->bytesToWrite() < 4 * piece.size()) {
        const qint64 n = qMin<qint64>(piece.size(), m_streamBytes - m_streamed);
        sock->write(piece.constData(), n);
        m_streamed += n;
    }
    // With m_streamStall set, the connection stays open after the last byte.
    if (m_streamed >= m_streamBytes && !m_streamStall)
        sock->disconnectFromHost();
}

void FakeFtpServer::adoptData(QSslSocket *sock)
{
    {
        sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The old socket is deleted after m_data is replaced, so its disconnected handler sees
        // that sock is not m_data and does nothing.
        QSslSocket *old = m_data.data();
        m_data = sock;
        delete old;
        connect(sock, &QIODevice::readyRead, this, [this, sock] {
            // With a read limit, no more than the limit is taken. A read buffer size of 1 stops Qt
            // from pulling more, so the remaining bytes stay in the kernel queue, where
            // storReceived still counts them.
            if (m_pending == Pending::Stor && m_storReadLimit >= 0) {
                // What the server still takes; once it takes nothing, the bytes stay in the network.
                const qint64 room = m_storReadLimit - m_storData.size();
                if (room <= 0) {
                    sock->setReadBufferSize(1);
                    return;
                }
                m_storData += sock->read(room);
                return;
            }
            const QByteArray d = sock->readAll();
            if (m_pending != Pending::Stor || m_storAborted)
                return;
            m_storData += d;
            // In place, m_stored grows as bytes arrive, so a partial file is visible.
            if (m_storInPlace)
                m_stored.insert(m_storPath, m_storData);
            // After m_goneAfter bytes, the data connection is aborted at once and the control
            // connection one millisecond later. From then on m_gone makes every command abort.
            if (m_goneAfter >= 0 && m_storData.size() >= m_goneAfter) {
                m_gone = true;
                m_storAborted = true;
                m_pending = Pending::None;
                sock->abort();
                QTimer::singleShot(1, this, [this] {
                    if (m_ctrl)
                        m_ctrl->abort();
                });
                return;
            }
            // After m_closeDataAfter bytes, the data connection is cut and a 426 is sent.
            // m_silentAfterCut can mute every reply after that.
            if (m_closeDataAfter >= 0 && m_storData.size() >= m_closeDataAfter) {
                m_storAborted = true;
                sock->abort();
                m_pending = Pending::None;
                m_silent = m_silentAfterCut;
                reply("426 Failure reading network stream.\r\n");
            }
        });
        connect(sock, &QAbstractSocket::disconnected, this, [this, sock] {
            if (sock != m_data)
                return;
            // Closing the data connection ends the transfer: STOR is finished, and LIST or RETR
            // gets a 226.
            if (m_pending == Pending::Stor && !m_storAborted) {
                finishStor();
            } else if (m_pending == Pending::List || m_pending == Pending::Retr) {
                m_pending = Pending::None;
                reply("226 Transfer complete.\r\n");
            }
        });
        connect(sock, &QSslSocket::encrypted, this, [this, sock] {
            ++m_encryptedData;
            if (m_pending == Pending::List || m_pending == Pending::Retr)
                sendOutgoing(sock);
        });
        // Under PROT P the server handshakes on the data connection, using m_dataCert when it is
        // set. Sending then waits for the encrypted signal.
        if (m_tls && m_protP) {
            sock->setLocalCertificate(m_dataCert.isNull() ? m_cert : m_dataCert);
            sock->setPrivateKey(m_dataCert.isNull() ? m_key : m_dataKey);
            sock->startServerEncryption();
        } else if (m_pending == Pending::List || m_pending == Pending::Retr) {
            sendOutgoing(sock);
        }
    }
}

void FakeFtpServer::finishStor()
{
    // Bytes still buffered are read before the file is recorded.
    if (m_data && m_data->isOpen())
        m_storData += m_data->readAll();
    m_stored.insert(m_storPath, m_storData);
    m_pending = Pending::None;
    // "STOR-END" stands for the end of an upload: hang up instead of sending the final reply. A
    // scripted "STOR-END" reply replaces the default 226.
    if (m_hangUpAfter == "STOR-END") {
        if (m_ctrl)
            m_ctrl->disconnectFromHost();
        return;
    }
    const QByteArray done = m_replies.value("STOR-END", "226 Transfer complete.\r\n");
    reply(done);
}
