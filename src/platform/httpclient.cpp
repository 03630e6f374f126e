#include "httpclient.h"
#include "platformtexts.h"

#include "texts.h"
#include "tlstrust.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

// ---- FormData ----

void FormData::set(const QString &name, const QString &value)
{
    // A name already present keeps its place and only its value changes, so setting a name twice
    // leaves one field at its first position in encoded().
    for (auto &field : m_fields) {
        if (field.first == name) {
            field.second = value;
            return;
        }
    }
    // A new name goes to the end, so encoded() lists fields in the order their names were first
    // set.
    m_fields.append({name, value});
}

bool FormData::contains(const QString &name) const
{
    for (const auto &field : m_fields)
        if (field.first == name)
            return true;
    return false;
}

// An absent name gives a null QString, which reads the same as an empty value; contains() tells
// the two apart.
QString FormData::value(const QString &name) const
{
    for (const auto &field : m_fields)
        if (field.first == name)
            return field.second;
    return QString();
}

QStringList FormData::names() const
{
    QStringList out;
    out.reserve(m_fields.size());
    for (const auto &field : m_fields)
        out.append(field.first);
    return out;
}

namespace {
// Encodes the UTF-8 bytes of text: letters, digits and - . _ ~ pass through, a space becomes '+',
// and every other byte becomes %XX in upper-case hex; "a b/é" becomes "a+b%2F%C3%A9".
void appendEncoded(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Read as unsigned so bytes of multi-byte UTF-8 characters (0x80 and up) give nibbles 8 to
        // 15 instead of negative indexes into hex.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
            || b == '_' || b == '~') {
            out.append(c);
        } else if (b == ' ') {
            out.append('+');
        } else {
            // The high nibble then the low nibble: byte 0xC3 gives hex[12] and hex[3], so "%C3".
            const char escaped[3] = {'%', hex[b >> 4], hex[b & 0x0F]};
            out.append(escaped, 3);
        }
    }
}
} // namespace

QByteArray FormData::encode(const QString &text)
{
    QByteArray out;
    // Only a capacity hint: one character outside ASCII can take three UTF-8 bytes and so nine
    // escaped bytes, and the array grows past the reserve when needed.
    out.reserve(text.size() * 3);
    appendEncoded(out, text);
    return out;
}

QByteArray FormData::encoded() const
{
    // Raw lengths plus one '=' and one '&' per field, then half again for escapes; like the
    // reserve in encode() this only spares reallocations.
    qsizetype size = 0;
    for (const auto &field : m_fields)
        size += field.first.size() + field.second.size() + 2;
    QByteArray out;
    out.reserve(size + size / 2);
    for (const auto &field : m_fields) {
        // Every field appends at least '=', so out is empty only before the first field and '&'
        // falls between fields, never in front.
        if (!out.isEmpty())
            out.append('&');
        appendEncoded(out, field.first);
        out.append('=');
        appendEncoded(out, field.second);
    }
    return out;
}

// ---- HttpClient ----

namespace {

// Every status line, header and blank line a request is answered with
// (interim answers included); a chunk trailer on its own.
constexpr qsizetype kHeadLimit = 64 * 1024;
// The check in consume() adds any gathered trailer text, which is empty while chunk lines are
// read.
constexpr qsizetype kLineLimit = 8 * 1024; // one chunk-size line
// Interim answers (100 Continue and the like) before the real one.
constexpr int kInterimLimit = 16;
// The chunk framing of an answer (size lines, extensions, line ends,
// trailers) may outgrow its content only by this much, plus a few bytes for
// each byte of content: an answer of tiny chunks padded with extensions
// carries no content worth its length.
constexpr qint64 kFramingAllowance = 64 * 1024;
// With 1000 bytes of content delivered, framing may reach 64 KiB plus 8000 bytes before the answer
// is refused.
constexpr qint64 kFramingPerContentByte = 8;
// The body of a redirect that is followed is read (so its connection can
// carry the next request) only up to this length; past it, or without a
// length to read it by, the connection is closed and the redirect followed.
constexpr qint64 kRedirectBodyLimit = 64 * 1024;
// Counted from zero in each begin(), across every redirect of one exchange.
constexpr int kRedirectLimit = 10;
// The most connections kept open in the pool at once; releaseSocket() evicts to stay under it.
constexpr int kIdleSocketLimit = 4;
// The shortest gap between two progress signals, except the final forced one.
constexpr int kProgressIntervalMs = 50;

// Replaces every "XXX" in the (possibly translated) text with value.
QString replaceXXX(QString text, const QString &value)
{
    return text.replace(QLatin1String("XXX"), value);
}

// Rounds up to whole seconds, so 1500 ms shows as "2" and 1 ms as "1".
QString seconds(int milliseconds)
{
    return QString::number((milliseconds + 999) / 1000);
}

// Truncates to whole mebibytes: 5.9 MiB shows as "5 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

// Why an answer was cut off: past the length the caller expected, or past
// the program's own bound.
QString tooLargeText(bool pastExpectedLength, qint64 limit)
{
    // The caller's expected length is quoted in exact bytes; the program's own bound is quoted in
    // megabytes.
    if (pastExpectedLength)
        return replaceXXX(Texts::get("HttpClient.longer_than_expected",
                                     "The file is longer than the XXX bytes expected; the download was ended."),
                          QString::number(limit));
    return replaceXXX(Texts::get("HttpClient.too_large", "The site's answer is larger than XXX; the exchange was ended."),
                      megabytes(limit));
}

QString closedBeforeAnswer()
{
    return Texts::get("HttpClient.closed_before_answer",
                      "The site closed the connection before it answered; the request was not sent again.");
}

QString closedDuringAnswer()
{
    return Texts::get("HttpClient.closed_during_answer",
                      "The site closed the connection before its whole answer arrived.");
}

QString notHttp()
{
    return Texts::get("HttpClient.not_http", "The site's answer is not a valid HTTP answer.");
}

QString headTooLarge()
{
    return replaceXXX(Texts::get("HttpClient.head_too_large",
                                 "The site sent more than XXX bytes of status and header lines; the exchange was "
                                 "ended."),
                      QString::number(kHeadLimit));
}

QString tooManyInterim()
{
    return replaceXXX(Texts::get("HttpClient.too_many_interim",
                                 "The site sent more than XXX interim answers before its answer; the exchange was "
                                 "ended."),
                      QString::number(kInterimLimit));
}

QString chunkLineTooLong()
{
    return replaceXXX(Texts::get("HttpClient.chunk_line_too_long",
                                 "The site sent a chunk size line longer than XXX bytes; the exchange was ended."),
                      QString::number(kLineLimit));
}

QString trailerTooLarge()
{
    return replaceXXX(Texts::get("HttpClient.trailer_too_large",
                                 "The site sent more than XXX bytes of trailer lines after its answer; the exchange "
                                 "was ended."),
                      QString::number(kHeadLimit));
}

QString framingTooLarge()
{
    return Texts::get("HttpClient.framing_too_large",
                      "The site's answer holds far more chunk framing than content; the exchange was ended.");
}

// An address as a message shows it: without its user name and password,
// control characters as %XX. QUrl keeps nothing of an address whose host it
// refused but its error report, which quotes the refused text (the host
// alone, or the whole address).
QString shownAddress(const QUrl &url)
{
    // A valid address is shown through QUrl itself, with the user information dropped.
    QString text;
    if (url.isValid()) {
        text = url.toString(QUrl::RemoveUserInfo);
    } else {
        // For a refused address the quoted text is cut out of the error report: it starts after
        // the source mark and ends before the scheme mark, or else before the last closing quote
        // followed by a semicolon; with neither found, source stays empty.
        const QString report = url.errorString();
        const QLatin1String mark("; source was \"");
        QString source;
        if (const qsizetype from = report.indexOf(mark); from >= 0) {
            const qsizetype start = from + mark.size();
            qsizetype end = report.indexOf(QLatin1String("\"; scheme = \""), start);
            if (end < 0)
                end = report.lastIndexOf(QLatin1String("\";"));
            if (end >= start)
                source = report.mid(start, end - start);
        }
        if (const qsizetype schemeEnd = source.indexOf(QLatin1String("://")); schemeEnd >= 0) {
            // The whole address: its user information stays out of sight.
            const qsizetype authority = schemeEnd + 3;
            qsizetype authorityEnd = source.size();
            for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
                const qsizetype at = source.indexOf(c, authority);
                if (at >= 0 && at < authorityEnd)
                    authorityEnd = at;
            }
            const qsizetype at = source.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
            if (at >= authority)
                source.remove(authority, at + 1 - authority);
            text = source;
        } else {
            // The host alone: the rest comes from the parts QUrl kept.
            text = url.scheme() + QLatin1String("://") + source;
            if (url.port() >= 0)
                text += QLatin1Char(':') + QString::number(url.port());
            text += url.path(QUrl::FullyEncoded);
            if (url.hasQuery())
                text += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
        }
    }
    QString shown;
    shown.reserve(text.size());
    // Control characters and DEL become upper-case %XX, so a newline in an address shows as "%0A"
    // and cannot break the message's lines.
    for (const QChar c : std::as_const(text)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            shown += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString tlsFailed()
{
    return Texts::get("HttpClient.tls_failed",
                      "The server's identity could not be verified; the connection was ended.");
}

QString networkFailed()
{
    return Texts::get("HttpClient.network_failed", "The connection to the server failed.");
}

// The peer has closed (or reset) an idle connection, or sent bytes nobody
// asked for: either way it cannot carry a request.
bool idleConnectionSpoilt(QTcpSocket *socket)
{
    // Checks Qt can answer first: a socket no longer connected, bytes already buffered by Qt, or a
    // TLS socket that is no longer encrypted.
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0)
        return true;
    if (auto *ssl = qobject_cast<QSslSocket *>(socket); ssl && !ssl->isEncrypted())
        return true;
#ifdef Q_OS_UNIX
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return true;
    char byte = 0;
    // Peeks one byte without blocking and without taking it: 0 means the peer closed, a positive
    // count means unasked bytes (for TLS these are encrypted records, so any record counts), and
    // -1 with EAGAIN or EWOULDBLOCK means the connection is open and quiet; any other error spoils
    // it.
    const ssize_t n = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return true; // closed by the peer
    if (n > 0)
        return true; // unasked bytes
    return errno != EAGAIN && errno != EWOULDBLOCK;
#else
    // Elsewhere only the checks through Qt above decide.
    return false;
#endif
}

bool isRedirect(int status)
{
    // Only these five are followed; 300 and 304 are read as ordinary answers.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Why a file could not be written at path, without creating it; empty when it can.
QString whyNotWritable(const QString &path)
{
    // Nothing is created or truncated here, so a refused download leaves the file system as it
    // was.
    const QFileInfo info(path);
#ifdef Q_OS_UNIX
    // On Unix an existing directory gives EISDIR, an existing file must pass access(W_OK), and a
    // missing file needs its folder writable and searchable; the errno text comes from strerror.
    int error = 0;
    if (info.exists()) {
        if (info.isDir())
            error = EISDIR;
        else if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
            error = errno;
    } else if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK | X_OK) != 0) {
        error = errno;
    }
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
#else
    // Elsewhere the same cases are judged by QFileInfo and reported with one fixed text.
    if (info.exists() ? (info.isDir() || !info.isWritable()) : !QFileInfo(info.absolutePath()).isWritable())
        return QStringLiteral("Permission denied");
    return QString();
#endif
}

} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
{
    // Registered once per process through the static initialiser so HttpResult can be carried by
    // queued signal connections.
    static const int registered = qRegisterMetaType<HttpResult>();
    Q_UNUSED(registered);
    m_idle.setObjectName(QStringLiteral("idle"));
    m_idle.setSingleShot(true);
    // The idle timer is single-shot and restarted on each read, write and request start;
    // setTimeout() changes its interval.
    m_idle.setInterval(DefaultTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, &HttpClient::expireNow);
    m_deadline.setObjectName(QStringLiteral("deadline"));
    m_deadline.setSingleShot(true);
    // The deadline fires onDeadline(); begin() decides per exchange whether it is one
    // whole-exchange shot or a repeating rate window.
    m_deadline.setInterval(DefaultDeadlineMs);
    connect(&m_deadline, &QTimer::timeout, this, &HttpClient::onDeadline);
}

HttpClient::~HttpClient()
{
    // Ends any exchange without emitting finished and removes a download file this exchange
    // created.
    drop(true);
    // Pooled sockets are disconnected first so their close during teardown does not call
    // discardIdle() on a half-destroyed client.
    for (const QPointer<QTcpSocket> &s : std::as_const(m_idleSockets)) {
        if (s) {
            s->disconnect(this);
            s->abort();
            delete s.data();
        }
    }
    m_idleSockets.clear();
}

void HttpClient::setProxy(const QString &host, int port)
{
    const QString h = host.trimmed();
    // A blank host or a port outside 1 to 65535 turns the proxy off; because connectionKey()
    // includes the proxy, pooled connections made under the other setting are not reused.
    if (h.isEmpty() || port < 1 || port > 65535) {
        m_proxyHost.clear();
        m_proxyPort = 0;
    } else {
        m_proxyHost = h;
        m_proxyPort = port;
    }
}

void HttpClient::setTimeout(int milliseconds)
{
    // Clamped to at least 1 ms, so zero or a negative value still gives a firing timer.
    m_idle.setInterval(qMax(1, milliseconds));
}

void HttpClient::post(const QUrl &url, const FormData &form)
{
    // Any exchange in progress is dropped silently: it emits no finished signal.
    drop(true);
    m_error.clear();
    // A limit of -1 marks an exchange without a file; drop() has already deleted any earlier one.
    m_fileLimit = -1;
    begin("POST", url, form.encoded(), FormData::ContentType);
}

bool HttpClient::get(const QUrl &url, const QString &filePath, qint64 expectedLength)
{
    drop(true);
    m_error.clear();
    // The file is only made (or emptied) once a success answer begins:
    // whatever else the site answers leaves it as it was.
    if (const QString why = whyNotWritable(filePath); !why.isEmpty()) {
        // The call ends here: the reason is kept in m_error, false is returned, no exchange begins
        // and finished is not emitted.
        m_error = PlatformTexts::file_not_written().replace(QLatin1String("XXX"), filePath) + QLatin1Char(' ') + why;
        return false;
    }
    m_file = new QFile(filePath);
    m_fileOpened = false;
    // The caller's expected length lowers the bound but never raises it past kFileLimit: an
    // expected 1000 bytes allows 1000, and a negative one allows kFileLimit.
    m_fileLimit = expectedLength >= 0 ? qMin(expectedLength, kFileLimit) : kFileLimit;
    begin("GET", url, QByteArray(), QByteArray());
    return true;
}

void HttpClient::get(const QUrl &url)
{
    drop(true);
    m_error.clear();
    m_fileLimit = -1;
    begin("GET", url, QByteArray(), QByteArray());
}

void HttpClient::abandon()
{
    // Ends the exchange without emitting finished and removes any file it created.
    drop(true);
}

void HttpClient::begin(const QByteArray &method, const QUrl &url, const QByteArray &body, const QByteArray &contentType)
{
    // A fresh result, so nothing of the last exchange leaks into this one; the file path is
    // recorded up front so failure messages can name it.
    m_current = HttpResult();
    m_current.url = url;
    if (m_file)
        m_current.filePath = m_file->fileName();
    m_method = method;
    m_target = url;
    m_body = body;
    m_contentType = contentType;
    // Cleared only here, not in openConnection(), so the count spans the redirects of one
    // exchange.
    m_redirects = 0;
    m_bodyToFile = false;
    m_active = true;
    // Callbacks queued for the previous exchange compare their captured generation with this one
    // and do nothing.
    ++m_generation;
    m_progressClock.invalidate();
    m_idle.start();
    // setSingleShot(true) is needed because a previous download left the deadline repeating.
    if (m_file) {
        m_deadline.stop(); // the rate windows begin with the answer
    } else {
        m_deadline.setSingleShot(true);
        m_deadline.start(DefaultDeadlineMs);
    }
    openConnection();
}

QString HttpClient::connectionKey(const QUrl &url) const
{
    QString key =
        url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
    if (hasProxy())
        key += QStringLiteral(" via ") + m_proxyHost + QLatin1Char(':') + QString::number(m_proxyPort);
    return key;
}

QTcpSocket *HttpClient::takeIdleSocket(const QString &key)
{
    // A pooled socket leaves the pool whether it is used or thrown away.
    const QPointer<QTcpSocket> s = m_idleSockets.take(key);
    if (!s)
        return nullptr;
    if (idleConnectionSpoilt(s)) {
        // Nothing was written on it: a new connection sends the request once.
        s->disconnect(this);
        s->abort();
        s->deleteLater();
        return nullptr;
    }
    return s;
}

void HttpClient::openConnection()
{
    // Every per-connection parse field is reset here because a followed redirect reopens through
    // this method while m_current and m_redirects carry on.
    m_phase = Phase::Connecting;
    m_mode = BodyMode::None;
    m_head.clear();
    m_line.clear();
    m_remaining = 0;
    m_declared = -1;
    m_keepAlive = false;
    m_skipBody = false;
    m_location.clear();
    m_answerHeadBytes = 0;
    m_interimAnswers = 0;
    m_framingBytes = 0;
    m_answerBodyBytes = 0;
    m_requestWritten = false;
    m_replyStarted = false;
    m_written = 0;
    m_tlsErrors.clear();

    const QString scheme = m_target.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    const QString host = m_target.host();
    // An unsupported scheme or a missing host fails from a zero-delay timer, so finished is never
    // emitted from inside post() or get(); the captured generation makes the timer do nothing if
    // another exchange or abandon() came first.
    if ((!tls && scheme != QLatin1String("http")) || host.isEmpty()) {
        const quint64 generation = m_generation;
        const QString text = Texts::get("HttpClient.bad_address", "XXX is not an http or https address.")
                                 .replace(QLatin1String("XXX"), shownAddress(m_target));
        // Reported from the event loop, as every other ending.
        QTimer::singleShot(0, this, [this, generation, text] {
            if (m_active && generation == m_generation)
                fail(HttpResult::Failure::Network, text, int(QAbstractSocket::HostNotFoundError));
        });
        return;
    }

    const QString key = connectionKey(m_target);
    // A pooled connection is already connected, and encrypted for https, so the request is written
    // at once.
    if (QTcpSocket *reused = takeIdleSocket(key)) {
        m_socket = reused;
        m_socketKey = key;
        writeRequest();
        return;
    }

    const quint16 port = quint16(m_target.port(tls ? 443 : 80));
    QTcpSocket *s = nullptr;
    if (tls) {
        QString trustError;
        // A trust configuration that cannot be built fails the exchange before any connection is
        // made, again reported from the event loop.
        const QSslConfiguration configuration = Platform::tlsConfiguration(&trustError);
        if (!trustError.isEmpty()) {
            const quint64 generation = m_generation;
            const QString text = tlsFailed() + QLatin1Char(' ') + trustError;
            QTimer::singleShot(0, this, [this, generation, text] {
                if (m_active && generation == m_generation)
                    fail(HttpResult::Failure::Tls, text, int(QAbstractSocket::SslInvalidUserDataError));
            });
            return;
        }
        auto *ssl = new QSslSocket(this);
        ssl->setSslConfiguration(configuration);
        ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The certificate is checked against the address's host even when the connection goes
        // through a proxy.
        ssl->setPeerVerifyName(host);
        // The request waits for the handshake; the phase check keeps it from being written twice
        // on one connection.
        connect(ssl, &QSslSocket::encrypted, this, [this, ssl] {
            if (ssl == m_socket && m_phase == Phase::Connecting)
                writeRequest();
        });
        // Gathered only for the message: onSocketEnded() sees them and reports a TLS failure.
        connect(ssl, &QSslSocket::sslErrors, this, [this, ssl](const QList<QSslError> &errors) {
            if (ssl != m_socket)
                return;
            // Never ignored: the handshake fails and the socket reports an error.
            for (const QSslError &e : errors)
                m_tlsErrors.append(e.errorString());
        });
        s = ssl;
    } else {
        s = new QTcpSocket(this);
        connect(s, &QTcpSocket::connected, this, [this, s] {
            if (s == m_socket && m_phase == Phase::Connecting)
                writeRequest();
        });
    }
    // While a connection waits in the pool, bytes or a close on it spoil it.
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
        if (s == m_socket)
            onReadable();
        else
            discardIdle(s);
    });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
        if (s == m_socket)
            onSocketEnded();
        else
            discardIdle(s);
    });
    // Errors and write counts on a socket that is not the current one are ignored.
    connect(s, &QTcpSocket::errorOccurred, this, [this, s] {
        if (s == m_socket)
            onSocketError();
    });
    connect(s, &QTcpSocket::bytesWritten, this, [this, s](qint64 bytes) {
        if (s == m_socket)
            onBytesWritten(bytes);
    });

    m_socket = s;
    m_socketKey = key;
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(s);
        // Through a proxy the connection is tunnelled (CONNECT) and verified end to end.
        ssl->setProxy(hasProxy() ? QNetworkProxy(QNetworkProxy::HttpProxy, m_proxyHost, quint16(m_proxyPort))
                                 : QNetworkProxy(QNetworkProxy::NoProxy));
        ssl->connectToHostEncrypted(host, port);
    } else {
        // Plain http goes to the proxy itself, with the full address on the request line.
        s->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        if (hasProxy())
            s->connectToHost(m_proxyHost, quint16(m_proxyPort));
        else
            s->connectToHost(host, port);
    }
}

void HttpClient::writeRequest()
{
    QTcpSocket *s = m_socket;
    if (!s)
        return;
    // Nagle's delay is turned off so the small request goes out at once.
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A download is written as it is read: the socket need not gather more
    // than one read's worth, whatever the line's speed against the disk's.
    s->setReadBufferSize(m_file ? kFileReadBufferBytes : 0);
    const bool tls = m_target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QByteArray target;
    if (hasProxy() && !tls) {
        target = m_target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
        if (m_target.path().isEmpty())
            target += '/';
    } else {
        target = m_target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (target.isEmpty() || target.at(0) != '/')
            target.prepend('/');
    }
    // An IPv6 host is put in brackets, and a port is added only when it differs from the scheme's
    // default, as in "h:8443".
    QByteArray host = m_target.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = tls ? 443 : 80;
    if (m_target.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(m_target.port());

    QByteArray request;
    request.reserve(160 + target.size() + m_body.size());
    request += m_method;
    request += ' ';
    request += target;
    request += " HTTP/1.1\r\nHost: ";
    request += host;
    request += "\r\n";
    // Only a POST carries a body, so only it gets a content type and length.
    if (m_method == "POST") {
        request += "Content-Type: ";
        request += m_contentType;
        request += "\r\nContent-Length: ";
        request += QByteArray::number(m_body.size());
        request += "\r\n";
    }
    // Identity encoding keeps the received body bytes equal to the content, and keep-alive asks
    // for a connection the pool can reuse.
    request += "Accept-Encoding: identity\r\nConnection: keep-alive\r\n\r\n";
    // The head's size lets onBytesWritten() count only body bytes as sent.
    m_headBytes = request.size();
    request += m_body;

    // From here on the request counts as sent: whatever happens to this
    // connection, it is never written again.
    m_requestWritten = true;
    m_phase = Phase::Head;
    m_written = 0;
    m_idle.start();
    s->write(request);
}

void HttpClient::onBytesWritten(qint64 bytes)
{
    if (!m_active)
        return;
    m_written += bytes;
    m_idle.start();
    const qint64 body = m_body.size();
    // Write counts include the head, which is subtracted and clamped: a 200-byte head, a 1000-byte
    // body and 700 bytes written report 500 of 1000.
    emit sendProgress(qBound<qint64>(0, m_written - m_headBytes, body), body);
}

void HttpClient::onReadable()
{
    QTcpSocket *s = m_socket;
    if (!m_active || !s)
        return;
    if (m_phase == Phase::Connecting)
        return; // nothing was asked yet; the request's own handler reads on
    m_idle.start();
    // One buffer is reused for every read of the client's life.
    if (m_readBuffer.size() < kFileReadBufferBytes)
        m_readBuffer.resize(kFileReadBufferBytes);
    // consume() may complete or fail the exchange, open the next connection of a redirect, or let
    // a slot on finished begin a new exchange; the loop stops as soon as any of these has
    // happened.
    const quint64 generation = m_generation;
    for (;;) {
        const qint64 n = s->read(m_readBuffer.data(), m_readBuffer.size());
        if (n <= 0)
            return;
        // The first byte of any answer starts the download's rate windows, measured from the byte
        // count at that moment.
        if (!m_replyStarted) {
            m_replyStarted = true;
            if (m_file) {
                // A download must keep moving once it has begun.
                m_windowStart = m_current.bytesReceived;
                m_deadline.setSingleShot(false);
                m_deadline.start(kRateWindowMs);
            }
        }
        // A false return means the exchange ended or moved to another connection; bytes left in
        // the socket are not read for it.
        if (!consume(m_readBuffer.constData(), n) || generation != m_generation || s != m_socket)
            return;
    }
}

bool HttpClient::consume(const char *data, qint64 size)
{
    const quint64 generation = m_generation;
    while (size > 0) {
        switch (m_phase) {
        case Phase::Idle:
        case Phase::Connecting:
        case Phase::Done:
            // Bytes after the whole answer: the connection is not kept.
            m_keepAlive = false;
            return true;
        case Phase::Head:
        case Phase::ChunkSize:
        case Phase::ChunkEnd:
        case Phase::Trailer: {
            // Takes up to and including the next newline, or everything when none is left; a
            // partial line stays in m_line until the next read completes it.
            const char *end = static_cast<const char *>(memchr(data, '\n', size_t(size)));
            const qint64 take = end ? (end - data) + 1 : size;
            m_line.append(data, take);
            data += take;
            size -= take;
            if (m_phase == Phase::Head) {
                // Blank lines, interim answers and the answer's own head, together.
                m_answerHeadBytes += take;
                if (m_answerHeadBytes > kHeadLimit) {
                    fail(HttpResult::Failure::Network, headTooLarge(), int(QAbstractSocket::UnknownSocketError));
                    return false;
                }
            } else {
                const bool trailer = m_phase == Phase::Trailer;
                // Chunk-size and chunk-end lines are bounded by kLineLimit; a trailer line plus
                // the trailer lines already gathered in m_head by kHeadLimit.
                if (m_line.size() + m_head.size() > (trailer ? kHeadLimit : kLineLimit)) {
                    fail(HttpResult::Failure::Network, trailer ? trailerTooLarge() : chunkLineTooLong(),
                         int(QAbstractSocket::UnknownSocketError));
                    return false;
                }
                // Framing bytes are weighed against content delivered so far, so early framing is
                // covered only by the fixed allowance.
                m_framingBytes += take;
                if (m_framingBytes > kFramingAllowance + kFramingPerContentByte * m_answerBodyBytes) {
                    fail(HttpResult::Failure::Network, framingTooLarge(), int(QAbstractSocket::UnknownSocketError));
                    return false;
                }
            }
            if (!end)
                break;
            QByteArray line = m_line;
            m_line.clear();
            // Any mix of CR and LF is stripped, so bare LF line ends are accepted as well.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (m_phase == Phase::Head) {
                if (!line.isEmpty()) {
                    m_head += line;
                    m_head += '\n';
                    break;
                }
                if (m_head.isEmpty())
                    break; // blank lines before a status line are skipped
                // parseHead() has set the next phase, or failed and ended the exchange.
                if (!parseHead())
                    return false;
                // An answer without a body is complete right after its head; bytes beyond it were
                // never asked for, so the connection is not pooled.
                if (m_phase == Phase::Done) {
                    if (size > 0)
                        m_keepAlive = false;
                    complete();
                    return false;
                }
            } else if (m_phase == Phase::ChunkSize) {
                // Chunk extensions after ';' are ignored; at most 15 hex digits keeps the size
                // within qint64.
                const qsizetype semicolon = line.indexOf(';');
                const QByteArray digits = (semicolon >= 0 ? line.left(semicolon) : line).trimmed();
                bool ok = !digits.isEmpty() && digits.size() <= 15;
                const qint64 chunk = ok ? digits.toLongLong(&ok, 16) : 0;
                if (!ok || chunk < 0) {
                    fail(HttpResult::Failure::Network, notHttp(), int(QAbstractSocket::UnknownSocketError));
                    return false;
                }
                // A zero-size chunk ends the content; m_head is cleared to gather trailer lines,
                // which are counted but not read.
                if (chunk == 0) {
                    m_phase = Phase::Trailer;
                    m_head.clear();
                } else {
                    m_remaining = chunk;
                    m_phase = Phase::ChunkData;
                }
            } else if (m_phase == Phase::ChunkEnd) {
                // The line after a chunk's data must be empty, else the framing is broken.
                if (!line.isEmpty()) {
                    fail(HttpResult::Failure::Network, notHttp(), int(QAbstractSocket::UnknownSocketError));
                    return false;
                }
                m_phase = Phase::ChunkSize;
            } else { // Trailer
                if (!line.isEmpty()) {
                    m_head += line;
                    m_head += '\n';
                    break;
                }
                // A blank line ends the trailer and the answer.
                m_phase = Phase::Done;
                if (size > 0)
                    m_keepAlive = false;
                complete();
                return false;
            }
            break;
        }
        case Phase::Body:
        case Phase::ChunkData: {
            // An until-close body takes every byte; otherwise no more than the rest of the
            // declared length or the current chunk.
            const qint64 take = m_mode == BodyMode::UntilClose ? size : qMin(size, m_remaining);
            // deliver() may end the exchange on a size bound, a write error or a redirect body
            // past its bound.
            if (!deliver(data, take) || generation != m_generation)
                return false;
            data += take;
            size -= take;
            if (m_mode == BodyMode::UntilClose)
                break;
            m_remaining -= take;
            // A finished chunk waits for its closing line end; a finished length-bound body
            // completes the answer.
            if (m_remaining == 0) {
                if (m_phase == Phase::ChunkData) {
                    m_phase = Phase::ChunkEnd;
                } else {
                    m_phase = Phase::Done;
                    if (size > 0)
                        m_keepAlive = false;
                    complete();
                    return false;
                }
            }
            break;
        }
        }
    }
    return true;
}

// What the status line and the header fields of an answer say.
struct HttpClient::AnswerHead {
    int status = 0;
    bool http10 = false;
    qint64 length = -1; // Content-Length, -1 when not given
    bool chunked = false;
    // Set for any Transfer-Encoding field, while chunked is true only when chunked is its last
    // coding.
    bool transferEncoding = false;
    bool close = false;
    bool keepAlive = false;
    QByteArray location;
};

namespace {

// "HTTP/1.x SSS reason": false when the line is not an HTTP/1 status line.
bool readStatusLine(const QByteArray &line, int *status, bool *http10)
{
    // Needs "HTTP/1." and one digit, a space, three status digits, then either the line's end or a
    // space: "HTTP/1.0 404 Not Found" gives 404 with http10 true, and "HTTP/1.1 200" alone is
    // accepted.
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ')
        return false;
    bool ok = false;
    *status = line.mid(9, 3).toInt(&ok);
    if (!ok || *status < 100 || *status > 999 || (line.size() > 12 && line.at(12) != ' '))
        return false;
    *http10 = line.at(7) == '0';
    return true;
}

// A Content-Length value: digits only, else -1.
qint64 contentLength(const QByteArray &value)
{
    // At most 18 digits, so the value fits qint64; a sign, inner spaces or a list such as "5, 5"
    // give -1, while "0012" gives 12.
    bool digits = !value.isEmpty() && value.size() <= 18;
    for (const char c : value)
        digits = digits && c >= '0' && c <= '9';
    return digits ? value.toLongLong() : -1;
}

} // namespace

bool HttpClient::readAnswerHead(AnswerHead *head)
{
    // m_head holds the status line and field lines, each ending in '\n'; it is cleared so it can
    // later gather trailer lines.
    const QList<QByteArray> lines = m_head.split('\n');
    m_head.clear();
    if (!readStatusLine(lines.value(0), &head->status, &head->http10))
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Two lengths that disagree leave no way to tell where the body ends.
            const qint64 v = contentLength(value);
            // Repeated equal lengths pass (10 and 10); differing ones (10 and 11) make the answer
            // invalid.
            if (v < 0 || (head->length >= 0 && v != head->length))
                return false;
            head->length = v;
        } else if (name == "transfer-encoding") {
            head->transferEncoding = true;
            // Only the last coding counts: "gzip, chunked" is chunked, "chunked, gzip" is not and,
            // without a length, is read until close.
            head->chunked = value.toLower().split(',').last().trimmed() == "chunked";
        } else if (name == "connection") {
            // Tokens from every Connection field add up, so close and keep-alive may both be set;
            // close wins below.
            for (const QByteArray &token : value.toLower().split(',')) {
                head->close = head->close || token.trimmed() == "close";
                head->keepAlive = head->keepAlive || token.trimmed() == "keep-alive";
            }
        } else if (name == "location") {
            head->location = value;
        }
    }
    return true;
}

void HttpClient::chooseBodyFraming(const AnswerHead &head)
{
    // An HTTP/1.0 connection is kept only when it says keep-alive and not close; an HTTP/1.1 one
    // unless it says close.
    m_keepAlive = head.http10 ? head.keepAlive && !head.close : !head.close;
    // A transfer coding from an HTTP/1.0 server, or beside a length: the
    // answer is read by its coding, but whoever else on the way read it by
    // the other rule disagrees where the next answer begins.
    if (head.transferEncoding && (head.http10 || head.length >= 0))
        m_keepAlive = false;
    // 204 and 304 answers have no body whatever their fields say.
    if (head.status == 204 || head.status == 304) {
        m_mode = BodyMode::None;
    } else if (head.chunked) {
        m_mode = BodyMode::Chunked;
    } else if (head.length >= 0) {
        // A length of zero needs no body phase: the answer is complete after its head.
        m_mode = head.length > 0 ? BodyMode::Length : BodyMode::None;
    } else {
        // With neither chunks nor a length the body ends only when the connection closes, so that
        // connection cannot be kept.
        m_mode = BodyMode::UntilClose;
        m_keepAlive = false;
    }
    // m_declared is the length for a length-bound body, 0 for none and -1 when unknown;
    // openBodyTarget() checks it early and noteProgress() reports it as the total.
    m_declared = m_mode == BodyMode::Length ? head.length : (m_mode == BodyMode::None ? 0 : -1);
}

QString HttpClient::redirectRefusal(const QUrl &named, const QUrl &next) const
{
    // Reasons are checked in order and the first one found is returned; an empty result means the
    // redirect is followed.
    const QString scheme = next.scheme().toLower();
    // m_redirects counts redirects already followed, so ten are followed and the eleventh is
    // refused.
    if (m_redirects >= kRedirectLimit)
        return replaceXXX(Texts::get("HttpClient.redirect_too_many", "more than XXX redirects in a row."),
                          QString::number(kRedirectLimit));
    if (!named.isValid() || !next.isValid())
        return replaceXXX(Texts::get("HttpClient.redirect_bad_address",
                                     "the address it names, XXX, is not a valid address."),
                          shownAddress(named.isValid() ? next : named));
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return replaceXXX(Texts::get("HttpClient.redirect_not_http", "XXX is not an http or https address."),
                          shownAddress(next));
    // Only https to http is refused; http to https is followed.
    if (m_target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme == QLatin1String("http"))
        return Texts::get("HttpClient.redirect_less_safe", "it leads from https to plain http.");
    return QString();
}

bool HttpClient::followRedirect(const AnswerHead &head)
{
    const QUrl named = QUrl::fromEncoded(head.location);
    const QUrl next = m_target.resolved(named);
    const QString refused = redirectRefusal(named, next);
    if (!refused.isEmpty()) {
        // The refused redirect's status stays in the failure result.
        m_current.status = head.status;
        fail(HttpResult::Failure::Network,
             replaceXXX(Texts::get("HttpClient.redirect_refused", "The site's redirect (HTTP XXX) was refused: "),
                        QString::number(head.status))
                 + refused,
             int(QAbstractSocket::UnknownSocketError));
        return false;
    }
    // m_skipBody marks the answer as a redirect: openBodyTarget() is skipped, deliver() discards
    // the body and complete() reopens at m_location.
    m_skipBody = true;
    m_location = next.toEncoded();
    return true;
}

bool HttpClient::openBodyTarget(int status)
{
    m_current.status = status;
    // Only a success goes into a GET's file; any other answer (an error
    // page, a redirect that is not one) is read into memory under its bound.
    m_bodyToFile = m_file && status >= 200 && status < 300;
    const qint64 limit = m_bodyToFile ? m_fileLimit : kMemoryReplyLimit;
    // A declared length over the bound fails before any byte is stored: expected 1000 with
    // Content-Length 2000 ends at once and the file is never opened.
    if (m_declared > limit) {
        fail(HttpResult::Failure::TooLarge, tooLargeText(m_bodyToFile && m_fileLimit < kFileLimit, limit),
             int(QAbstractSocket::DatagramTooLargeError));
        return false;
    }
    if (m_bodyToFile) {
        // Truncate replaces an existing file only now; Unbuffered makes a failed write show at
        // once in deliver().
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            fail(HttpResult::Failure::File,
                 PlatformTexts::file_not_written().replace(QLatin1String("XXX"), m_current.filePath) + QLatin1Char(' ')
                     + m_file->errorString(),
                 0);
            return false;
        }
        // Marks the file as made by this exchange, so closeFile() may remove it after a failure.
        m_fileOpened = true;
    } else if (m_declared > 0) {
        m_current.body.reserve(qMin<qint64>(m_declared, 4 * 1024 * 1024)); // a promise is not taken on trust
    }
    return true;
}

void HttpClient::enterBodyPhase(qint64 length)
{
    // Chooses where consume() goes next, from the framing chooseBodyFraming() set.
    switch (m_mode) {
    case BodyMode::None:
        m_phase = Phase::Done;
        break;
    case BodyMode::Length:
        m_remaining = length;
        m_phase = Phase::Body;
        break;
    case BodyMode::Chunked:
        m_phase = Phase::ChunkSize;
        break;
    case BodyMode::UntilClose:
        m_phase = Phase::Body;
        break;
    }
    // A redirect with Content-Length 100000 is past kRedirectBodyLimit, so the answer ends here
    // and its connection is dropped; a chunked redirect body is read and bounded in deliver()
    // instead.
    if (m_skipBody && (m_mode == BodyMode::UntilClose || (m_mode == BodyMode::Length && length > kRedirectBodyLimit))) {
        // A body read to its close, or longer than a redirect needs: not read at all.
        m_keepAlive = false;
        m_phase = Phase::Done;
    }
}

bool HttpClient::parseHead()
{
    AnswerHead head;
    if (!readAnswerHead(&head)) {
        fail(HttpResult::Failure::Network, notHttp(), int(QAbstractSocket::UnknownSocketError));
        return false;
    }
    // Interim answers leave the phase at Head, and their bytes keep counting against kHeadLimit.
    if (head.status < 200) {
        // An interim answer (100 Continue and the like); the real one follows.
        if (++m_interimAnswers > kInterimLimit) {
            fail(HttpResult::Failure::Network, tooManyInterim(), int(QAbstractSocket::UnknownSocketError));
            return false;
        }
        m_phase = Phase::Head;
        return true;
    }
    chooseBodyFraming(head);
    // A final answer starts as not a redirect; followRedirect() may set it.
    m_skipBody = false;
    // A GET follows a redirect, or ends saying why it did not.
    if (m_method == "GET" && isRedirect(head.status) && !head.location.isEmpty() && !followRedirect(head))
        return false;
    if (!m_skipBody && !openBodyTarget(head.status))
        return false;
    enterBodyPhase(head.length);
    return true;
}

bool HttpClient::deliver(const char *data, qint64 size)
{
    if (size <= 0)
        return true;
    // Counts every body byte of this answer, kept or discarded, for the framing allowance in
    // consume().
    m_answerBodyBytes += size;
    if (m_skipBody) {
        if (m_answerBodyBytes > kRedirectBodyLimit) {
            // A redirect's body past its bound: the connection is closed and the redirect followed.
            m_keepAlive = false;
            m_phase = Phase::Done;
            complete();
            return false;
        }
        return true;
    }
    // bytesReceived counts only kept content, so a skipped redirect body never shows in progress.
    m_current.bytesReceived += size;
    if (m_bodyToFile) {
        // Checked before writing, so the file never holds more than its limit.
        if (m_current.bytesReceived > m_fileLimit) {
            fail(HttpResult::Failure::TooLarge, tooLargeText(m_fileLimit < kFileLimit, m_fileLimit),
                 int(QAbstractSocket::DatagramTooLargeError));
            return false;
        }
        // A short write fails the exchange, and fail() removes the partly written file.
        if (m_file->write(data, size) != size) {
            fail(HttpResult::Failure::File,
                 PlatformTexts::file_not_written().replace(QLatin1String("XXX"), m_current.filePath) + QLatin1Char(' ')
                     + m_file->errorString(),
                 0);
            return false;
        }
    } else {
        if (m_current.bytesReceived > kMemoryReplyLimit) {
            fail(HttpResult::Failure::TooLarge, tooLargeText(false, kMemoryReplyLimit),
                 int(QAbstractSocket::DatagramTooLargeError));
            return false;
        }
        m_current.body.append(data, size);
    }
    noteProgress(false);
    return true;
}

void HttpClient::noteProgress(bool force)
{
    // Progress is for eyes: a few times a second is enough, and the last one always comes.
    if (!force && m_progressClock.isValid() && m_progressClock.elapsed() < kProgressIntervalMs)
        return;
    m_progressClock.start();
    // A total is known only for a length-bound body; chunked and until-close answers report -1.
    emit progress(m_current.bytesReceived, m_mode == BodyMode::Length ? m_declared : -1);
}

void HttpClient::complete()
{
    QTcpSocket *s = m_socket;
    // Kept for the pool only with keep-alive, a body not read to close, a live connection and no
    // unread bytes.
    const bool reusable = m_keepAlive && m_mode != BodyMode::UntilClose && s
                          && s->state() == QAbstractSocket::ConnectedState && s->bytesAvailable() == 0;
    // The same method and body go to the new address; no finished signal is emitted for the
    // redirect itself.
    if (m_skipBody) {
        // A redirect of a GET: the same request goes to the new address.
        releaseSocket(reusable);
        m_target = QUrl::fromEncoded(m_location);
        ++m_redirects;
        openConnection();
        return;
    }
    m_phase = Phase::Done;
    // Data not yet on disk means a failure, and fail() removes the file.
    if (m_bodyToFile && !m_file->flush()) {
        fail(HttpResult::Failure::File,
             PlatformTexts::file_not_written().replace(QLatin1String("XXX"), m_current.filePath), 0);
        return;
    }
    m_idle.stop();
    m_deadline.stop();
    noteProgress(true);
    // The result is copied and the state reset before the signal, so a slot on finished may begin
    // a new exchange at once.
    HttpResult result = m_current;
    result.failure = HttpResult::Failure::None;
    releaseSocket(reusable);
    // A completed download's file is kept.
    closeFile(false);
    m_active = false;
    m_phase = Phase::Idle;
    ++m_generation;
    m_current = HttpResult();
    emit finished(result);
}

void HttpClient::onSocketEnded()
{
    QTcpSocket *s = m_socket;
    if (!m_active || !s)
        return;
    // What arrived before the close is read first.
    if (s->bytesAvailable() > 0) {
        onReadable();
        if (!m_active || s != m_socket)
            return;
    }
    // An answer read until close ends normally here.
    if (m_phase == Phase::Body && m_mode == BodyMode::UntilClose) {
        m_phase = Phase::Done;
        m_keepAlive = false;
        complete();
        return;
    }
    const QAbstractSocket::SocketError error = s->error();
    // A close Qt reports with no known error is given the remote-close code.
    const int code =
        error == QAbstractSocket::UnknownSocketError ? int(QAbstractSocket::RemoteHostClosedError) : int(error);
    // Collected certificate errors or a failed handshake make a TLS failure; the others are told
    // apart by how far the exchange got: before the request, after it but before any answer, or
    // during the answer.
    if (!m_tlsErrors.isEmpty() || error == QAbstractSocket::SslHandshakeFailedError) {
        fail(HttpResult::Failure::Tls,
             tlsFailed() + QLatin1Char(' ')
                 + (m_tlsErrors.isEmpty() ? s->errorString() : m_tlsErrors.join(QLatin1String("; "))),
             int(QAbstractSocket::SslHandshakeFailedError));
    } else if (!m_requestWritten) {
        fail(HttpResult::Failure::Network, networkFailed() + QLatin1Char(' ') + s->errorString(), code);
    } else if (!m_replyStarted) {
        fail(HttpResult::Failure::Network, closedBeforeAnswer(), code);
    } else {
        fail(HttpResult::Failure::Network, closedDuringAnswer(), code);
    }
}

void HttpClient::onSocketError()
{
    // A socket may report both an error and a disconnection; once fail() has run, m_active is
    // false and the second call does nothing.
    onSocketEnded();
}

void HttpClient::onDeadline()
{
    if (!m_active)
        return;
    if (m_file) {
        // One rate window of a download has passed.
        const qint64 needed = kMinimumFileRate * kRateWindowMs / 1000;
        // Enough arrived: the next window is measured from here, and the timer keeps repeating.
        if (m_current.bytesReceived - m_windowStart >= needed) {
            m_windowStart = m_current.bytesReceived;
            return;
        }
        // Too slow while the head was still arriving.
        if (m_phase == Phase::Head) {
            // The answer began, but its status and header lines did not end.
            fail(HttpResult::Failure::Timeout,
                 replaceXXX(Texts::get("HttpClient.head_too_slow",
                                       "The site did not send the header lines of its answer within XXX seconds; "
                                       "the download was ended."),
                            seconds(kRateWindowMs)),
                 int(QAbstractSocket::SocketTimeoutError));
            return;
        }
        // Too slow while an answer that is not a success was being read into memory.
        if (!m_bodyToFile) {
            fail(HttpResult::Failure::Timeout,
                 replaceXXX(Texts::get("HttpClient.answer_too_slow",
                                       "The site sent its answer too slowly (less than XXX bytes a second); the "
                                       "download was ended."),
                            QString::number(kMinimumFileRate)),
                 int(QAbstractSocket::SocketTimeoutError));
            return;
        }
        fail(HttpResult::Failure::Timeout,
             replaceXXX(Texts::get("HttpClient.too_slow",
                                   "The site sent the file too slowly (less than XXX bytes a second); the download "
                                   "was ended."),
                        QString::number(kMinimumFileRate)),
             int(QAbstractSocket::SocketTimeoutError));
        return;
    }
    // A memory exchange ran past its whole deadline; the interval is shown rounded up to seconds.
    fail(HttpResult::Failure::Timeout,
         replaceXXX(Texts::get("HttpClient.deadline",
                               "The site did not send its whole answer within XXX seconds; the exchange was ended."),
                    seconds(m_deadline.interval())),
         int(QAbstractSocket::SocketTimeoutError));
}

void HttpClient::expireNow()
{
    if (!m_active)
        return;
    // Reached only after a whole idle interval passed with no read, no write and no new request.
    fail(HttpResult::Failure::Timeout,
         replaceXXX(Texts::get("HttpClient.timed_out", "The site did not answer within XXX seconds."),
                    seconds(m_idle.interval())),
         int(QAbstractSocket::SocketTimeoutError));
}

void HttpClient::fail(HttpResult::Failure failure, const QString &text, int code)
{
    // At most one ending per exchange: after complete() or an earlier fail(), this returns at
    // once.
    if (!m_active)
        return;
    HttpResult result = m_current;
    result.failure = failure;
    result.errorText = text;
    result.errorCode = code;
    // A failed exchange never hands out a partial body; its address, status and byte count stay in
    // the result.
    result.body.clear();
    // The connection is closed instead of pooled, and a file this exchange created is removed.
    drop(true);
    m_current = HttpResult();
    emit finished(result);
}

void HttpClient::releaseSocket(bool reusable)
{
    // m_socket is cleared first, so further signals from s are routed to discardIdle().
    QPointer<QTcpSocket> s = m_socket;
    m_socket = nullptr;
    if (!s)
        return;
    if (reusable) {
        // A socket already pooled under the same key is replaced and closed.
        if (const QPointer<QTcpSocket> old = m_idleSockets.take(m_socketKey); old && old != s) {
            old->disconnect(this);
            old->abort();
            old->deleteLater();
        }
        // The pool is trimmed below its limit by evicting whichever entry the container lists
        // first.
        while (m_idleSockets.size() >= kIdleSocketLimit) {
            const QPointer<QTcpSocket> old = m_idleSockets.take(m_idleSockets.constBegin().key());
            if (old) {
                old->disconnect(this);
                old->abort();
                old->deleteLater();
            }
        }
        m_idleSockets.insert(m_socketKey, s);
        return;
    }
    // A connection that cannot be kept is aborted now and deleted from the event loop, since this
    // may run inside one of its own signals.
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void HttpClient::discardIdle(QTcpSocket *s)
{
    // A socket no longer in the pool is left alone.
    for (auto it = m_idleSockets.begin(); it != m_idleSockets.end(); ++it) {
        if (it.value() == s) {
            m_idleSockets.erase(it);
            s->disconnect(this);
            s->abort();
            s->deleteLater();
            return;
        }
    }
}

void HttpClient::closeFile(bool remove)
{
    if (!m_file)
        return;
    m_file->close();
    // Only a file this exchange made is removed; one it never opened is the user's.
    if (remove && m_fileOpened)
        m_file->remove();
    // The file object is deleted and the flags reset, so the next get() starts with none.
    delete m_file;
    m_file = nullptr;
    m_fileOpened = false;
    m_bodyToFile = false;
}

void HttpClient::drop(bool removeFile)
{
    m_idle.stop();
    m_deadline.stop();
    // Advancing the generation makes pending zero-delay callbacks of the dropped exchange do
    // nothing.
    ++m_generation;
    // The exchange's connection is never used again: a late answer on it
    // would be taken for the next request's.
    if (m_active)
        releaseSocket(false);
    m_active = false;
    m_phase = Phase::Idle;
    // A removal asked for here only takes effect for a file this exchange opened.
    closeFile(removeFile);
}
