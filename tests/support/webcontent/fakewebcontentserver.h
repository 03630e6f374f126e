#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpSocket;
class QTcpServer;

// One request as the fake server received it.
struct WebRequest {
    int connection = 0; // the connection it came on, numbered from 1
    QByteArray method;
    QByteArray target;     // as on the request line
    bool viaProxy = false; // absolute-form target: the server acted as the proxy
    QString path;          // path of the target, percent-decoded
    QString query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<QPair<QString, QString>> fields; // the body decoded as a form (posts)
    bool formDecoded = false;

    QByteArray header(const QByteArray &name) const; // case-insensitive, "" when absent
    QString field(const QString &name) const;
    QStringList fieldNames() const;
    QString action() const { return field(QStringLiteral("akcia")); }
};

// How the fake server answers one request.
struct WebReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/html; charset=UTF-8";
    int delayMs = 0;            // wait this long before answering
    bool noAnswer = false;      // never answer (the connection stays open)
    bool drop = false;          // close the connection instead of answering
    qint64 declaredLength = -1; // a Content-Length other than the body's; the connection closes after the body
    QList<QPair<QByteArray, QByteArray>> extraHeaders; // sent after the usual ones
    bool chunked = false;                              // the body in small chunks (Transfer-Encoding: chunked)
    bool noLength = false;  // no length and no chunks: the body ends when the connection closes
    int trickleMs = 0;      // the body one byte every trickleMs milliseconds
    bool endless = false;   // body bytes for ever, as fast as the client takes them (framed as above)
    qint64 stallAfter = -1; // send only this many bytes of the body, then nothing (the connection stays)
    QByteArray raw;         // when set: these bytes as they are in place of an answer, then the connection closes
    QString heldAs;         // when set: withheld until FakeWebContentServer::release(heldAs)

    static WebReply page(const QByteArray &body, int status = 200);
    static WebReply notFound(); // a web server's 404 page without separators
    static WebReply garbage();  // bytes that are not UTF-8 and hold no separator
    static WebReply silence();  // no answer
    static WebReply dropped();  // the connection closes
    static WebReply shortBody(const QByteArray &body, qint64 declaredLength);
    static WebReply redirect(const QByteArray &location, int status = 302);
    static WebReply rawBytes(const QByteArray &bytes);
    // A hostile server: the body one byte at a time, every ms milliseconds.
    static WebReply trickle(const QByteArray &body, int ms);
    // A hostile server: a body without end, announced with a huge length,
    // sent in chunks or running until the connection closes.
    enum class Framing { Length, Chunked, UntilClose };
    static WebReply endlessBody(Framing framing);
    WebReply &after(int ms)
    {
        delayMs = ms;
        return *this;
    }
    // Sent only when the test calls release(name), at a moment it picks
    // (a delay set with after() does not apply then).
    WebReply &held(const QString &name)
    {
        heldAs = name;
        return *this;
    }
};

// An in-process stand-in for the web content system on 127.0.0.1, plain or
// TLS, HTTP/1.1 with kept-alive connections. Every post to the endpoint is
// decoded with the server's own form decoder and checked against the
// protocol's catalogue (method, content type, field names in order, values);
// what does not fit is listed in violations(). Posts are answered from a
// queue of scripted replies (or a handler), GETs from files; any reply may be
// delayed, withheld, dropped, a 404 page or broken bytes. Every request is
// logged, also those sent to it as an HTTP proxy (absolute-form targets),
// which it answers itself.
class FakeWebContentServer : public QObject
{
    Q_OBJECT
public:
    explicit FakeWebContentServer(QObject *parent = nullptr);
    ~FakeWebContentServer() override;

    // Listens on address (a loopback address: every 127.x.y.z is this machine),
    // on port (any free one when 0).
    bool listen(const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0);
    bool listenTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 port() const;
    bool isTls() const { return m_tls; }
    // scheme://address:port + path
    QUrl url(const QString &path = QStringLiteral("/")) const;
    QString endpointPath() const { return m_endpoint; }
    void setEndpointPath(const QString &path) { m_endpoint = path; }
    QUrl endpointUrl() const { return url(m_endpoint); }

    // The account the client posts with: meno, heslo (and fullname when
    // given) are checked against it, and the reply check is made from it.
    void setAccount(const QString &login, const QString &passwordDigest, const QString &fullName = QString());
    // The language an online list request must carry (unchecked when null).
    void setSelectedLanguage(const QString &code) { m_language = code; }
    // The application keys a ticket request may carry (any 40 hex digits when empty).
    void setApplicationKeys(const QStringList &keys) { m_keys = keys; }

    QString goodCheck() const;
    QString badCheck() const;
    static QByteArray frame(const QString &tag, const QString &part2, const QString &part3, const QString &check);
    // A four-part reply with a good or bad check.
    WebReply reply(const QString &tag, const QString &part2, const QString &part3, bool goodCheck = true) const;

    // Replies to endpoint posts, taken in order. With the queue empty a post
    // is a violation and gets an "in_get_error" reply.
    void enqueue(const WebReply &reply) { m_queue.append(reply); }
    qsizetype queued() const { return m_queue.size(); }
    // Consulted first for every request; nullopt falls through to the queue or files.
    using Handler = std::function<std::optional<WebReply>(const WebRequest &)>;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Further checks of endpoint posts (for example the fields of a publish
    // request); the texts returned are added to the violations.
    using Check = std::function<QStringList(const WebRequest &)>;
    void setExtraCheck(Check check) { m_extraCheck = std::move(check); }

    // Files served to GETs by path ("/galeria/articles/photos/a.jpg").
    void setFile(const QString &path, const QByteArray &content) { m_files.insert(path, content); }
    void setFileReply(const QString &path, const WebReply &reply) { m_fileReplies.insert(path, reply); }

    const QList<WebRequest> &requests() const { return m_requests; }
    QList<WebRequest> endpointPosts() const;
    QStringList violations() const { return m_violations; }
    void clearLog();
    // Whether requests() keeps the requests (on by default; a benchmark turns
    // it off so that the log does not grow with thousands of requests).
    void setLogging(bool on) { m_logging = on; }
    int connectionCount() const { return m_connectionCount; }
    // Closes every connection now (a server ending its kept-alive connections).
    void closeConnections();
    // Sends the reply held under name now (see WebReply::held). False when
    // none is held under it or its connection has ended meanwhile.
    bool release(const QString &name);

    // The server's own decoder of application/x-www-form-urlencoded bodies.
    static std::optional<QList<QPair<QString, QString>>> decodeForm(const QByteArray &body, QString *error = nullptr);
    // The catalogue check of one endpoint post (what violations() collects).
    QStringList checkPost(const WebRequest &request);

signals:
    void requestReceived(const WebRequest &request);

private:
    struct Connection;
    void onDescriptor(qintptr descriptor);
    void onReadable(Connection *c);
    void process(Connection *c);
    void handle(Connection *c, WebRequest request);
    void send(Connection *c, const WebReply &reply, bool close);
    void stream(Connection *c, bool chunked);
    void forget(Connection *c);
    void noteTicketReply(const WebReply &reply);

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    QString m_address = QStringLiteral("127.0.0.1");
    QSslCertificate m_cert;
    QSslKey m_key;
    QString m_endpoint = QStringLiteral("/galeria/functions/vorna.php");
    QString m_login, m_heslo, m_fullname;
    bool m_accountSet = false;
    QString m_language;
    QStringList m_keys;
    QString m_ticket;    // part 3 of the last ticket reply served
    QString m_ticketKey; // the key of the last ticket request
    bool m_pendingTicket = false;
    QList<WebReply> m_queue;
    Handler m_handler;
    Check m_extraCheck;
    QHash<QString, QByteArray> m_files;
    QHash<QString, WebReply> m_fileReplies;
    QList<WebRequest> m_requests;
    bool m_logging = true;
    QStringList m_violations;
    QList<Connection *> m_connections;
    QList<Connection *> m_closed; // deleted at the next turn of events
    struct Held;
    QHash<QString, Held *> m_held;
    int m_connectionCount = 0;
};

// Test certificates made with openssl: a certificate authority and a server
// certificate signed by it for 127.0.0.1 and localhost.
struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate certificate;
    QSslKey key;
    QString error; // why they could not be made; empty on success
    bool ok() const { return error.isEmpty(); }

    // Makes them in folder (which must exist). Fails (with error set) when
    // openssl is missing.
    static TestCertificates make(const QString &folder);
};

// Trusts ca the way a user does: writes it beside the program's settings and
// names it as ca_file in the [tls] section of
// <app folder>/resources/settings/service.ini (the other sections of that
// file stay). Returns false when the files cannot be written.
bool trustInAppFolder(const QSslCertificate &ca);
