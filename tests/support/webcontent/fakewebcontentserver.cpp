/*
 * An in-process HTTP server for tests that accepts plain or TLS connections from raw descriptors,
 * parses requests out of each connection's buffer, logs them, checks POSTs to the endpoint against
 * a fixed catalogue of form layouts, and answers each from a handler, a queue of scripted replies,
 * stored files, or a 404. The WebReply factories shape the answer: silence, a dropped connection,
 * raw bytes, a short or chunked body, a trickle, an endless stream, or a reply held back or
 * delayed. A connection's busy flag stops further pipelined requests from being parsed while a
 * reply is pending or after one that closes. Ended connections are freed in a queued call, since
 * code still on the stack may look at them. TestCertificates builds a CA and a server certificate
 * with the openssl tool, and trustInAppFolder points the program's settings at that CA.
 */
#include "fakewebcontentserver.h"

#include "appfolder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTimer>

#include <memory>

namespace {

// Joins the four parts of a frame and splits ticket replies in noteTicketReply, so both sides see
// the same parts.
const char kSeparator[] = "--'''--";

// Hands each accepted descriptor to onDescriptor instead of queueing a QTcpSocket, so the
// descriptor can be wrapped in a QSslSocket when TLS is on; onDescriptor must be set before
// listening, which the constructor does.
class WebDescriptorServer : public QTcpServer
{
public:
    std::function<void(qintptr)> onDescriptor;

protected:
    void incomingConnection(qintptr descriptor) override { onDescriptor(descriptor); }
};

// Lower-case hex of the MD5 of the UTF-8 bytes: always 32 characters.
QString md5hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Lower-case hex of the SHA-1 of the UTF-8 bytes: always 40 characters, the form isLowerHex(key,
// 40) expects.
QString sha1hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Returns -1 for any non-hex byte, so callers test a single sign.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict form decoding: '+' becomes a space, %XX a byte, unreserved characters stay, and any other
// byte is refused; the bytes must then be UTF-8. Example: "a%C3%A9+b" gives the bytes a, C3, A9,
// space, b, which decode to "aé b".
std::optional<QString> decodeComponent(const QByteArray &in, QString *error)
{
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%') {
            // Bounds are checked before reading, so "%4" at the end gives -1 and an error rather
            // than a read past the end.
            const int hi = i + 1 < in.size() ? hexValue(in.at(i + 1)) : -1;
            const int lo = i + 2 < in.size() ? hexValue(in.at(i + 2)) : -1;
            if (hi < 0 || lo < 0) {
                if (error)
                    *error = QStringLiteral("a '%' without two hex digits");
                return std::nullopt;
            }
            // Example: "%2F" gives 2*16+15 = 47, the byte '/'.
            bytes.append(char(hi * 16 + lo));
            // Skips the two digits; the loop's ++i then moves past the second.
            i += 2;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
                   || c == '_' || c == '~') {
            bytes.append(c);
        } else {
            if (error)
                *error = QStringLiteral("the byte 0x%1 travelled unencoded").arg(uchar(c), 2, 16, QLatin1Char('0'));
            return std::nullopt;
        }
    }
    // A stateless decoder takes the whole value in one call; an invalid sequence sets hasError, so
    // the value is refused instead of passing with replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError()) {
        if (error)
            *error = QStringLiteral("a value that is not UTF-8");
        return std::nullopt;
    }
    return text;
}

// Only the statuses this server sends are named; any other status goes out with the placeholder
// phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        return "Status";
    }
}

// Digits only, with no sign or spaces; with positive, also at least 1. "0" passes only when
// positive is false, "007" passes either way, and a digit run too long for a qint64 converts to 0
// and so fails the positive test.
bool isDecimal(const QString &text, bool positive)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return false;
    return !positive || text.toLongLong() >= 1;
}

// Exact length and lower-case digits only, so an upper-case digest fails.
bool isLowerHex(const QString &text, int length)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return text.size() == length && hex.match(text).hasMatch();
}

// The actions that share the list-style field layout in checkPost.
const QStringList kListActions = {QStringLiteral("sa_set_mojerubrikylist"),
                                  QStringLiteral("sa_set_sirkacontpics"),
                                  QStringLiteral("sa_set_najviacznakovuvodu"),
                                  QStringLiteral("sa_set_povedzkolkomozem"),
                                  QStringLiteral("sa_set_poslimijazyky"),
                                  QStringLiteral("sa_set_overmojurubriku"),
                                  QStringLiteral("sa_set_ziskajclanky")};

} // namespace

// ---- WebRequest / WebReply ----

QByteArray WebRequest::header(const QByteArray &name) const
{
    // Case-insensitive, first match wins; a missing header gives an empty array, which looks the
    // same as an empty value.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// Exact, case-sensitive name, first match; an absent field gives a null QString.
QString WebRequest::field(const QString &name) const
{
    for (const auto &f : fields)
        if (f.first == name)
            return f.second;
    return QString();
}

// In arrival order with repeats kept: checkPost compares this order and counts the repeats.
QStringList WebRequest::fieldNames() const
{
    QStringList out;
    for (const auto &f : fields)
        out.append(f.first);
    return out;
}

// Sets only the body and the status.
WebReply WebReply::page(const QByteArray &body, int status)
{
    WebReply r;
    r.body = body;
    r.status = status;
    return r;
}

WebReply WebReply::notFound()
{
    return page("<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
                "<p>The requested URL was not found on this server.</p></body></html>",
                404);
}

// A fixed byte body sent as application/octet-stream; the status is left as WebReply's own.
WebReply WebReply::garbage()
{
    WebReply r;
    r.body = QByteArray("\xff\xfe\xc3(\x80garbage\xf8\x88\x80\x80\x80", 15);
    r.contentType = "application/octet-stream";
    return r;
}

// handle sees noAnswer, marks the connection busy and writes nothing: the connection stays open
// and no later request on it is read.
WebReply WebReply::silence()
{
    WebReply r;
    r.noAnswer = true;
    return r;
}

// send closes the connection without writing a byte.
WebReply WebReply::dropped()
{
    WebReply r;
    r.drop = true;
    return r;
}

// Content-Length names declaredLength, which may exceed the body; a declared length forces a close
// after the body, so with 10 bytes declared as 100 the client gets 10 bytes and then the close.
WebReply WebReply::shortBody(const QByteArray &body, qint64 declaredLength)
{
    WebReply r;
    r.body = body;
    r.declaredLength = declaredLength;
    return r;
}

// The body is "moved"; Location goes after the standard headers.
WebReply WebReply::redirect(const QByteArray &location, int status)
{
    WebReply r = page("moved", status);
    r.extraHeaders.append({"Location", location});
    return r;
}

// Written exactly as given, with no status line or headers, and the connection closes after them.
WebReply WebReply::rawBytes(const QByteArray &bytes)
{
    WebReply r;
    r.raw = bytes;
    return r;
}

// One byte per timer tick; a delay below 1 is raised to 1, so ms = 0 becomes a byte every
// millisecond.
WebReply WebReply::trickle(const QByteArray &body, int ms)
{
    WebReply r = page(body);
    r.trickleMs = qMax(1, ms);
    return r;
}

// Length framing declares 2^40 bytes, a size the stream never reaches; UntilClose sends no length
// header; Chunked sends one chunk per block. Each kind counts as special in send, so the reply
// always says Connection: close.
WebReply WebReply::endlessBody(Framing framing)
{
    WebReply r;
    r.contentType = "application/octet-stream";
    r.endless = true;
    r.chunked = framing == Framing::Chunked;
    r.noLength = framing == Framing::UntilClose;
    if (framing == Framing::Length)
        r.declaredLength = qint64(1) << 40;
    return r;
}

// ---- FakeWebContentServer ----

struct FakeWebContentServer::Connection {
    // A QPointer, so a socket deleted elsewhere reads as null.
    QPointer<QTcpSocket> socket;
    // Bytes read but not yet parsed; may hold several pipelined requests or part of one.
    QByteArray buffer;
    // Counted from 1 per accepted connection; together with the socket it tells whether a
    // Connection at the same address is still the same connection.
    int id = 0;
    // Also set after a reply that closes the connection, so nothing more is parsed from it.
    bool busy = false; // a reply is pending (delayed or withheld)
};

// A reply kept back under a name until release; the connection, id and socket are recorded so
// release can tell whether the connection is still the one that asked.
struct FakeWebContentServer::Held {
    Connection *connection = nullptr;
    int id = 0;
    QPointer<QTcpSocket> socket;
    WebReply reply;
    // Whether the request asked for Connection: close.
    bool close = false;
};

// The listening server is a child of this object and gets its descriptor callback before any
// listen can run.
FakeWebContentServer::FakeWebContentServer(QObject *parent)
    : QObject(parent)
{
    auto *server = new WebDescriptorServer;
    server->setParent(this);
    server->onDescriptor = [this](qintptr d) { onDescriptor(d); };
    m_server = server;
}

// Each socket is disconnected from this object first, so the disconnected signal from abort cannot
// reach forget and change m_connections during the loop; sockets are deleted at once, then parked
// connections and held replies are freed.
FakeWebContentServer::~FakeWebContentServer()
{
    for (Connection *c : m_connections) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
            delete c->socket.data();
        }
        delete c;
    }
    m_connections.clear();
    qDeleteAll(m_closed);
    m_closed.clear();
    qDeleteAll(m_held);
    m_held.clear();
}

// Plain HTTP; the address is kept for url().
bool FakeWebContentServer::listen(const QString &address, quint16 port)
{
    m_tls = false;
    m_address = address;
    return m_server->listen(QHostAddress(address), port);
}

// Listens on the IPv4 loopback; port 0 lets the system choose a free port, which port() reports.
bool FakeWebContentServer::listenTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_tls = true;
    m_cert = certificate;
    m_key = key;
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeWebContentServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeWebContentServer::url(const QString &path) const
{
    QUrl u;
    u.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    u.setHost(m_address);
    u.setPort(port());
    u.setPath(path);
    return u;
}

// m_accountSet turns on the credential checks in checkPost; without an account the posted
// credentials are not compared.
void FakeWebContentServer::setAccount(const QString &login, const QString &passwordDigest, const QString &fullName)
{
    m_login = login;
    m_heslo = passwordDigest;
    m_fullname = fullName;
    m_accountSet = true;
}

// The last part of a frame: the MD5 hex of the login followed by the stored digest.
QString FakeWebContentServer::goodCheck() const
{
    return md5hex(m_login) + m_heslo;
}

// Flips the first character between '0' and '1', so the result differs from goodCheck in one place
// and keeps its length: "a3..." becomes "03...", "0b..." becomes "1b..."; an empty check gives
// "0".
QString FakeWebContentServer::badCheck() const
{
    QString check = goodCheck();
    if (check.isEmpty())
        return QStringLiteral("0");
    check[0] = check.at(0) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    return check;
}

// Example: frame("t", "a", "b", "c") is "t--'''--a--'''--b--'''--c" in UTF-8.
QByteArray FakeWebContentServer::frame(const QString &tag, const QString &part2, const QString &part3,
                                       const QString &check)
{
    return (tag + QLatin1String(kSeparator) + part2 + QLatin1String(kSeparator) + part3 + QLatin1String(kSeparator)
            + check)
        .toUtf8();
}

WebReply FakeWebContentServer::reply(const QString &tag, const QString &part2, const QString &part3, bool good) const
{
    return WebReply::page(frame(tag, part2, part3, good ? goodCheck() : badCheck()));
}

// Built from the log, so it is empty while logging is off and after clearLog.
QList<WebRequest> FakeWebContentServer::endpointPosts() const
{
    QList<WebRequest> out;
    for (const WebRequest &r : m_requests)
        if (r.method == "POST" && r.path == m_endpoint)
            out.append(r);
    return out;
}

// The ticket and ticket key stay; only the log and the violations are emptied.
void FakeWebContentServer::clearLog()
{
    m_requests.clear();
    m_violations.clear();
}

// An empty body is a valid empty form. Each '&' piece needs an '=': "a=1&&b=2" fails on the empty
// piece, and "a=b=c" fails because the second '=' reaches decodeComponent unencoded (byte 0x3d).
std::optional<QList<QPair<QString, QString>>> FakeWebContentServer::decodeForm(const QByteArray &body, QString *error)
{
    QList<QPair<QString, QString>> out;
    if (body.isEmpty())
        return out;
    const QList<QByteArray> pairs = body.split('&');
    for (const QByteArray &pair : pairs) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0) {
            if (error)
                *error = QStringLiteral("a pair without '='");
            return std::nullopt;
        }
        const auto name = decodeComponent(pair.left(eq), error);
        if (!name)
            return std::nullopt;
        const auto value = decodeComponent(pair.mid(eq + 1), error);
        if (!value)
            return std::nullopt;
        out.append({*name, *value});
    }
    return out;
}

// Returns one line per broken rule, each prefixed with the action, or "ticket request" when there
// is none.
QStringList FakeWebContentServer::checkPost(const WebRequest &r)
{
    QStringList v;
    const QString what = r.action().isEmpty() ? QStringLiteral("ticket request") : r.action();
    auto fail = [&](const QString &text) { v.append(what + QLatin1String(": ") + text); };

    if (r.method != "POST")
        fail(QStringLiteral("method %1").arg(QString::fromLatin1(r.method)));
    // Exact comparison: process still decodes a form sent as "application/x-www-form-urlencoded;
    // charset=UTF-8", but that content type is reported here.
    if (r.header("Content-Type") != "application/x-www-form-urlencoded")
        fail(QStringLiteral("content type '%1'").arg(QString::fromLatin1(r.header("Content-Type"))));
    // Without decoded fields no further rule can be checked.
    if (!r.formDecoded) {
        fail(QStringLiteral("the body is no form"));
        return v;
    }
    QStringList names = r.fieldNames();
    // A set smaller than the list means a name came twice.
    if (QSet<QString>(names.begin(), names.end()).size() != names.size())
        fail(QStringLiteral("a field name occurs twice: ") + names.join(QLatin1Char(',')));

    // The names must come in exactly this order.
    auto expectNames = [&](const QStringList &expected) {
        if (names != expected)
            fail(QStringLiteral("fields %1, expected %2")
                     .arg(names.join(QLatin1Char(',')), expected.join(QLatin1Char(','))));
    };
    // Skipped when no account was set.
    auto expectAccount = [&]() {
        if (!m_accountSet)
            return;
        if (r.field(QStringLiteral("meno")) != m_login)
            fail(QStringLiteral("meno is '%1'").arg(r.field(QStringLiteral("meno"))));
        if (r.field(QStringLiteral("heslo")) != m_heslo)
            fail(QStringLiteral("heslo differs from the account's digest"));
    };
    // The first two fields carry the ticket and its proof under digest names; returns the
    // remaining names for the caller's own check. With fewer than two fields the names come back
    // whole, so the caller's comparison fails; with no ticket issued yet, one violation is added
    // and the two fields are still skipped.
    auto checkTicketPair = [&]() -> QStringList {
        if (names.size() < 2)
            return names;
        if (m_ticket.isNull()) {
            fail(QStringLiteral("no ticket was issued before"));
            return names.mid(2);
        }
        // Both names are 32-digit digests of the joined texts.
        const QString name1 = md5hex(m_login + m_heslo);
        const QString name2 = md5hex(m_ticketKey + m_login);
        // The last 40 characters of the ticket, then the ticket key, the SHA-1 hex of the digest
        // and the MD5 hex of the login.
        const QString value2 = m_ticket.right(40) + m_ticketKey + sha1hex(m_heslo) + md5hex(m_login);
        if (r.fields.at(0).first != name1 || r.fields.at(0).second != m_ticket)
            fail(QStringLiteral("the first field is not the ticket"));
        if (r.fields.at(1).first != name2 || r.fields.at(1).second != value2)
            fail(QStringLiteral("the second field is not the ticket's proof"));
        return names.mid(2);
    };

    const QString action = r.action();
    // Exactly four fields: three fixed names, then a fourth named by the proof.
    if (action.isEmpty()) {
        // The ticket request.
        if (names.size() != 4 || names.mid(0, 3) != QStringList{"dkwo7e", "cmd3ow", "nwk4djd"}) {
            fail(QStringLiteral("fields %1, expected dkwo7e,cmd3ow,nwk4djd,<proof>").arg(names.join(QLatin1Char(','))));
            return v;
        }
        const QString key = r.field(QStringLiteral("nwk4djd"));
        if (m_accountSet) {
            if (r.field(QStringLiteral("dkwo7e")) != m_login)
                fail(QStringLiteral("dkwo7e is not the login"));
            if (r.field(QStringLiteral("cmd3ow")) != m_heslo)
                fail(QStringLiteral("cmd3ow differs from the account's digest"));
        }
        if (!isLowerHex(key, 40))
            fail(QStringLiteral("the application key is not 40 lower-case hex digits"));
        // An empty key list accepts any key of the right form.
        if (!m_keys.isEmpty() && !m_keys.contains(key))
            fail(QStringLiteral("an unknown application key"));
        const QString login = r.field(QStringLiteral("dkwo7e"));
        const QString heslo = r.field(QStringLiteral("cmd3ow"));
        // Built from the posted login and digest rather than the account's, so the proof is
        // checked even when no account is set.
        if (names.at(3) != sha1hex(login + heslo) || r.fields.at(3).second != sha1hex(login + heslo + key))
            fail(QStringLiteral("the credential proof field is wrong"));
        return v;
    }

    // sa_set_ziskajclanky also takes "no" and must carry m_language in jazyk when one is set; the
    // other list actions must send jazyk empty.
    if (kListActions.contains(action)) {
        QStringList expected{"meno", "heslo", "fullname", "jazyk", "akcia"};
        if (action == QLatin1String("sa_set_ziskajclanky"))
            expected.append(QStringLiteral("no"));
        expectNames(expected);
        expectAccount();
        // Compared only when an account is set and a non-null full name was given.
        if (m_accountSet && !m_fullname.isNull() && r.field(QStringLiteral("fullname")) != m_fullname)
            fail(QStringLiteral("fullname is '%1'").arg(r.field(QStringLiteral("fullname"))));
        const QString jazyk = r.field(QStringLiteral("jazyk"));
        if (action == QLatin1String("sa_set_ziskajclanky")) {
            if (!m_language.isNull() && jazyk != m_language)
                fail(QStringLiteral("jazyk is '%1', expected '%2'").arg(jazyk, m_language));
            if (!isDecimal(r.field(QStringLiteral("no")), false))
                fail(QStringLiteral("no is '%1'").arg(r.field(QStringLiteral("no"))));
        } else if (!jazyk.isEmpty()) {
            fail(QStringLiteral("jazyk is '%1', expected empty").arg(jazyk));
        }
    } else if (action == QLatin1String("sa_set_stiahnicelyclanok")) {
        // idclanku must be at least 1.
        expectNames({"meno", "heslo", "akcia", "idclanku"});
        expectAccount();
        if (!isDecimal(r.field(QStringLiteral("idclanku")), true))
            fail(QStringLiteral("idclanku is '%1'").arg(r.field(QStringLiteral("idclanku"))));
    } else if (action == QLatin1String("sa_set_zmazclanok")) {
        // After the ticket pair the names must be exactly these six; cislo must be at least 1,
        // while the two counts may be 0.
        const QStringList rest = checkTicketPair();
        if (rest != QStringList{"meno", "heslo", "akcia", "cislo", "pocetobrazkov", "pocetpriloh"})
            fail(QStringLiteral("fields %1").arg(names.join(QLatin1Char(','))));
        expectAccount();
        if (!isDecimal(r.field(QStringLiteral("cislo")), true))
            fail(QStringLiteral("cislo is '%1'").arg(r.field(QStringLiteral("cislo"))));
        for (const char *n : {"pocetobrazkov", "pocetpriloh"})
            if (!isDecimal(r.field(QLatin1String(n)), false))
                fail(QStringLiteral("%1 is '%2'").arg(QLatin1String(n), r.field(QLatin1String(n))));
    } else if (action == QLatin1String("sa_set_posliupdateclanku")
               || action == QLatin1String("sa_set_poslinovyclanok")) {
        // Only the first three names after the ticket pair are fixed; any fields after them are
        // free.
        const QStringList rest = checkTicketPair();
        if (rest.mid(0, 3) != QStringList{"meno", "heslo", "akcia"})
            fail(QStringLiteral("fields %1").arg(names.join(QLatin1Char(','))));
        expectAccount();
    } else {
        fail(QStringLiteral("an action outside the catalogue"));
    }
    // Runs only for requests that got this far; the ticket request and undecodable bodies return
    // earlier without it.
    if (m_extraCheck)
        v.append(m_extraCheck(r));
    return v;
}

// The id is counted before the descriptor is taken, so a refused descriptor leaves a gap in the
// ids. With TLS the peer is not asked for a certificate, any sslErrors aborts the socket, and
// readyRead fires only for decrypted data once the handshake is done.
void FakeWebContentServer::onDescriptor(qintptr descriptor)
{
    auto *c = new Connection;
    c->id = ++m_connectionCount;
    if (m_tls) {
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            delete c;
            return;
        }
        s->setLocalCertificate(m_cert);
        s->setPrivateKey(m_key);
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        c->socket = s;
        connect(s, &QSslSocket::sslErrors, s, [s](const QList<QSslError> &) { s->abort(); });
        s->startServerEncryption();
    } else {
        auto *s = new QTcpSocket(this);
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            delete c;
            return;
        }
        c->socket = s;
    }
    m_connections.append(c);
    // The lambdas hold c itself; forget removes it from m_connections before it is freed.
    connect(c->socket, &QTcpSocket::readyRead, this, [this, c] { onReadable(c); });
    connect(c->socket, &QTcpSocket::disconnected, this, [this, c] { forget(c); });
}

// A false removeOne means the connection was already forgotten, so a second disconnected does
// nothing. One queued call is posted per batch, when the parked list goes from empty to one entry,
// and it frees the whole batch.
void FakeWebContentServer::forget(Connection *c)
{
    if (!m_connections.removeOne(c))
        return;
    if (c->socket)
        c->socket->deleteLater();
    // A socket may close from inside process() or send() (disconnectFromHost
    // reports at once), which still look at the connection: it goes later.
    m_closed.append(c);
    if (m_closed.size() == 1)
        QMetaObject::invokeMethod(
            this,
            [this] {
                qDeleteAll(m_closed);
                m_closed.clear();
            },
            Qt::QueuedConnection);
}

void FakeWebContentServer::onReadable(Connection *c)
{
    if (!c->socket)
        return;
    // Everything available is read, then as many whole requests as the buffer holds are parsed.
    c->buffer.append(c->socket->readAll());
    process(c);
}

// Requests are taken one at a time while the connection is not busy. Parsing waits for the blank
// line and for the whole Content-Length body; until then the bytes stay buffered for the next
// readyRead. Example: a header block ending at offset 100 with Content-Length 20 needs 124 bytes,
// and those 124 are removed.
void FakeWebContentServer::process(Connection *c)
{
    while (!c->busy && c->socket) {
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Split on LF; trimmed() then drops each line's CR.
        const QList<QByteArray> lines = c->buffer.left(end).split('\n');
        WebRequest r;
        r.connection = c->id;
        // The request line is split on single spaces: method, then target; the version is not
        // read.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        r.method = requestLine.value(0);
        r.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon or with nothing before it are skipped.
            if (colon > 0)
                r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        qint64 length = 0;
        // No Content-Length means no body; a value that is not a number also gives 0.
        if (!r.header("Content-Length").isEmpty())
            length = r.header("Content-Length").toLongLong();
        // A chunked request body is only reported, never decoded; the body length still comes from
        // Content-Length.
        if (r.header("Transfer-Encoding").toLower().contains("chunked"))
            m_violations.append(QStringLiteral("a chunked request body"));
        if (c->buffer.size() < end + 4 + length)
            return;
        r.body = c->buffer.mid(end + 4, length);
        c->buffer.remove(0, end + 4 + length);

        QUrl target;
        // An absolute target is a request sent as to a proxy; a relative one gets a dummy host so
        // QUrl can split its path and query.
        if (r.target.startsWith("http://") || r.target.startsWith("https://")) {
            r.viaProxy = true;
            target = QUrl(QString::fromLatin1(r.target));
        } else {
            target = QUrl(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(r.target));
        }
        // The path is fully decoded, so the endpoint and file keys are compared with decoded
        // paths; the query stays as sent.
        r.path = target.path(QUrl::FullyDecoded);
        r.query = target.query();
        if (r.method == "POST" && r.header("Content-Type").startsWith("application/x-www-form-urlencoded")) {
            QString error;
            if (const auto fields = decodeForm(r.body, &error)) {
                r.fields = *fields;
                r.formDecoded = true;
            } else {
                m_violations.append(QStringLiteral("form body not decodable: ") + error);
            }
        }
        // handle may send, close or mark the connection busy; the loop condition checks both again
        // before the next request.
        handle(c, r);
    }
}

// The third part is taken as the ticket: frame("ok", "a", "T", "c") gives "T". A reply with fewer
// parts gives a null string, which checkTicketPair reports as no ticket issued.
void FakeWebContentServer::noteTicketReply(const WebReply &reply)
{
    const QString text = QString::fromUtf8(reply.body);
    const QStringList parts = text.split(QLatin1String(kSeparator));
    m_ticket = parts.value(2);
}

// The log, the checks, the ticket key and requestReceived all come before the answer; a receiver
// of the signal may close the connection, so the socket is checked again. The answer comes from
// the handler, then CONNECT gets 501, then endpoint POSTs take the queue's next reply, then GETs
// take a scripted file reply, then stored file bytes, and anything else gets a 404.
void FakeWebContentServer::handle(Connection *c, WebRequest r)
{
    if (m_logging)
        m_requests.append(r);
    const bool endpointPost = r.method == "POST" && r.path == m_endpoint;
    const bool ticketRequest = endpointPost && r.formDecoded && r.action().isEmpty();
    if (endpointPost)
        m_violations.append(checkPost(r));
    if (ticketRequest)
        m_ticketKey = r.field(QStringLiteral("nwk4djd"));
    emit requestReceived(r);
    if (!c->socket)
        return;

    std::optional<WebReply> answer;
    if (m_handler)
        answer = m_handler(r);
    if (!answer) {
        if (r.method == "CONNECT") {
            answer = WebReply::page("tunnels are not offered", 501);
        } else if (endpointPost) {
            if (!m_queue.isEmpty()) {
                answer = m_queue.takeFirst();
            } else {
                // An empty queue is a violation; the client still gets an error frame instead of
                // silence.
                m_violations.append(QStringLiteral("no reply scripted for ")
                                    + (r.action().isEmpty() ? QStringLiteral("a ticket request") : r.action()));
                answer = WebReply::page(
                    frame(QStringLiteral("in_get_error"), QStringLiteral("unscripted"), QString(), QString()));
            }
        } else if (r.method == "GET" && m_fileReplies.contains(r.path)) {
            answer = m_fileReplies.value(r.path);
        } else if (r.method == "GET" && m_files.contains(r.path)) {
            WebReply f = WebReply::page(m_files.value(r.path));
            f.contentType = "application/octet-stream";
            answer = f;
        } else {
            answer = WebReply::notFound();
        }
    }
    // The ticket is noted from whatever reply was chosen, the handler's included.
    if (ticketRequest)
        noteTicketReply(*answer);

    // Only the exact value "close", in any case, counts.
    const bool close = r.header("Connection").toLower() == "close";
    const WebReply reply = *answer;
    // The connection stays busy for good: no later request on it is parsed.
    if (reply.noAnswer) {
        c->busy = true;
        return;
    }
    // A reply already held under the same name is freed and replaced. The stored copy has heldAs
    // cleared, so release sends it instead of holding it again.
    if (!reply.heldAs.isEmpty()) {
        c->busy = true;
        WebReply later = reply;
        later.heldAs.clear();
        delete m_held.take(reply.heldAs);
        m_held.insert(reply.heldAs, new Held{c, c->id, c->socket, later, close});
        return;
    }
    // Busy during the wait; once the reply is sent, process resumes with any request that came
    // meanwhile.
    if (reply.delayMs > 0) {
        c->busy = true;
        QPointer<QTcpSocket> socket = c->socket;
        const int id = c->id;
        QTimer::singleShot(reply.delayMs, this, [this, c, id, socket, reply, close] {
            // The connection may have ended meanwhile, and another may live at its address.
            if (!socket || !m_connections.contains(c) || c->id != id || c->socket != socket)
                return;
            c->busy = false;
            send(c, reply, close);
            process(c);
        });
        return;
    }
    send(c, reply, close);
}

// drop and raw also set busy, so nothing more is parsed from the closing connection.
void FakeWebContentServer::send(Connection *c, const WebReply &reply, bool close)
{
    QTcpSocket *s = c->socket;
    if (!s)
        return;
    if (reply.drop) {
        c->busy = true;
        s->disconnectFromHost();
        return;
    }
    if (!reply.raw.isEmpty()) {
        c->busy = true;
        s->write(reply.raw);
        s->disconnectFromHost();
        return;
    }
    // A declared length takes the place of the body's real size.
    const qint64 length = reply.declaredLength >= 0 ? reply.declaredLength : reply.body.size();
    const bool special = reply.noLength || reply.endless || reply.trickleMs > 0;
    // A declared length that may not match the body, and each special reply whose end only a close
    // can mark, force Connection: close.
    const bool closeAfter = close || reply.declaredLength >= 0 || special;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // Chunked framing wins over Content-Length; noLength sends neither, so the body ends at the
    // close.
    if (reply.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!reply.noLength)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    for (const auto &h : reply.extraHeaders)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";
    s->write(head);
    // Nothing after a closing reply is parsed.
    if (closeAfter)
        c->busy = true;
    if (reply.endless) {
        stream(c, reply.chunked);
        return;
    }
    QByteArray body = reply.body;
    if (reply.chunked) {
        // Small chunks of varying size, with an extension and a trailer, as a
        // parser must take them.
        QByteArray framed;
        // Chunk sizes run 1, 4, 7, 3, 6, 9, 5, 8, then 4 again (n becomes n % 7 + 3); the last
        // chunk may be shorter, and the extension goes on every chunk whose planned size is 4.
        for (qsizetype at = 0, n = 1; at < body.size(); at += n, n = n % 7 + 3) {
            const QByteArray part = body.mid(at, n);
            framed += QByteArray::number(part.size(), 16) + (n == 4 ? ";ext=1" : "") + "\r\n" + part + "\r\n";
        }
        framed += "0\r\nX-Trailer: 1\r\n\r\n";
        body = framed;
    }
    // Only a prefix is written, then nothing more: the headers promise bytes that never come, and
    // the connection stays busy.
    if (reply.stallAfter >= 0) {
        c->busy = true;
        s->write(body.left(reply.stallAfter));
        return;
    }
    // The timer is a child of the socket, so it stops when the socket goes; the position lives on
    // the heap and is freed when the timer is destroyed. Each tick writes one byte; the tick after
    // the last stops the timer and closes, as closeAfter is always true for a trickle.
    if (reply.trickleMs > 0) {
        auto *timer = new QTimer(s);
        auto *at = new qsizetype(0);
        connect(timer, &QTimer::destroyed, timer, [at] { delete at; });
        connect(timer, &QTimer::timeout, s, [s, timer, at, body, closeAfter] {
            if (*at >= body.size()) {
                timer->stop();
                if (closeAfter)
                    s->disconnectFromHost();
                return;
            }
            s->write(body.mid((*at)++, 1));
        });
        timer->start(reply.trickleMs);
        return;
    }
    s->write(body);
    if (closeAfter)
        s->disconnectFromHost();
}

// Blocks of 256 KiB of 'x' are written while less than 4 MiB wait to be sent, refilled on each
// bytesWritten (and encryptedBytesWritten for TLS) until the socket leaves the connected state. A
// chunked block carries the size line "40000" (262144 in hex), and the stream never sends the
// final zero chunk.
void FakeWebContentServer::stream(Connection *c, bool chunked)
{
    QTcpSocket *s = c->socket;
    QByteArray block(256 * 1024, 'x');
    if (chunked)
        block = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
    auto fill = [s, block] {
        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * 1024 * 1024)
            s->write(block);
    };
    connect(s, &QTcpSocket::bytesWritten, s, fill);
    if (auto *ssl = qobject_cast<QSslSocket *>(s))
        connect(ssl, &QSslSocket::encryptedBytesWritten, s, fill);
    fill();
}

bool FakeWebContentServer::release(const QString &name)
{
    // The unique_ptr frees the Held on every return.
    const std::unique_ptr<Held> h(m_held.take(name));
    if (!h)
        return false;
    Connection *c = h->connection;
    // The connection may have ended meanwhile, and another may live at its address.
    if (!h->socket || !m_connections.contains(c) || c->id != h->id || c->socket != h->socket)
        return false;
    c->busy = false;
    send(c, h->reply, h->close);
    process(c);
    return true;
}

void FakeWebContentServer::closeConnections()
{
    // A copy, since disconnectFromHost may emit disconnected at once and forget removes entries
    // from m_connections.
    const QList<Connection *> all = m_connections;
    for (Connection *c : all)
        if (c->socket)
            c->socket->disconnectFromHost();
}

// ---- test certificates ----

TestCertificates TestCertificates::make(const QString &folder)
{
    TestCertificates out;
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        out.error = QStringLiteral("openssl is not installed");
        return out;
    }
    const QDir dir(folder);
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(openssl, args);
        // Waits at most 30 seconds; merged channels put openssl's error text into the message.
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            out.error = QStringLiteral("openssl %1 failed: %2").arg(args.value(0), QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    };
    const QString caKey = dir.filePath(QStringLiteral("ca.key")), caCrt = dir.filePath(QStringLiteral("ca.crt"));
    const QString key = dir.filePath(QStringLiteral("server.key")), csr = dir.filePath(QStringLiteral("server.csr"));
    const QString crt = dir.filePath(QStringLiteral("server.crt")), ext = dir.filePath(QStringLiteral("server.ext"));
    {
        // The scope closes the extension file before openssl reads it.
        QFile f(ext);
        if (!f.open(QIODevice::WriteOnly)) {
            out.error = QStringLiteral("cannot write ") + ext;
            return out;
        }
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    }
    if (!run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
              "-subj", "/CN=Vorna Test CA", "-keyout", caKey, "-out", caCrt})
        || !run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
                 "-keyout", key, "-out", csr})
        || !run({"x509", "-req", "-in", csr, "-CA", caCrt, "-CAkey", caKey, "-CAcreateserial", "-days", "2", "-extfile",
                 ext, "-out", crt}))
        return out;
    auto readAll = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    out.ca = QSslCertificate(readAll(caCrt), QSsl::Pem);
    out.certificate = QSslCertificate(readAll(crt), QSsl::Pem);
    // The key type must be Ec to match the key openssl generated.
    out.key = QSslKey(readAll(key), QSsl::Ec, QSsl::Pem);
    if (out.ca.isNull() || out.certificate.isNull() || out.key.isNull())
        out.error = QStringLiteral("the certificates made by openssl could not be read");
    return out;
}

// Writes the CA as test-ca.pem beside service.ini in the application folder's resources/settings,
// then rewrites service.ini with a [tls] section naming that file. Returns false when a write
// fails.
bool trustInAppFolder(const QSslCertificate &ca)
{
    const QString settings = Platform::appPath(QStringLiteral("resources/settings"));
    if (!QDir().mkpath(settings))
        return false;
    QFile pem(settings + QStringLiteral("/test-ca.pem"));
    if (!pem.open(QIODevice::WriteOnly | QIODevice::Truncate) || pem.write(ca.toPem()) < 0)
        return false;
    pem.close();
    // The file's other sections stay; an earlier [tls] section goes.
    QFile ini(settings + QStringLiteral("/service.ini"));
    const QDateTime before = QFileInfo(ini).lastModified();
    QByteArray kept;
    if (ini.open(QIODevice::ReadOnly)) {
        bool inTls = false;
        // Blank lines are dropped along with every line of an earlier [tls] section; other
        // sections keep their lines.
        for (const QByteArray &line : ini.readAll().split('\n')) {
            const QByteArray t = line.trimmed();
            // Section names are compared trimmed and in any case, so "[ TLS ]" also counts.
            if (t.startsWith('[') && t.endsWith(']'))
                inTls = t.mid(1, t.size() - 2).trimmed().toLower() == "tls";
            if (!inTls && !t.isEmpty())
                kept += line + '\n';
        }
        ini.close();
    }
    kept += "[tls]\nca_file = test-ca.pem\n";
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate) || ini.write(kept) != kept.size())
        return false;
    ini.close();
    // The program reads the file again when its time changes; a rewrite
    // within the same millisecond must count as a change too.
    if (before.isValid() && QFileInfo(ini).lastModified() <= before) {
        // Example: if the old time was 10:00:00.500 and the rewrite kept it, the file is stamped
        // 10:00:01.500.
        if (!ini.open(QIODevice::ReadWrite) || !ini.setFileTime(before.addSecs(1), QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}
