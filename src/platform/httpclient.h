#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <QTimer>
#include <QUrl>

class QFile;
class QTcpSocket;

// The text fields of an HTML form post, in the order they were set. Setting
// a name again replaces its value and keeps its place.
class FormData
{
public:
    void set(const QString &name, const QString &value);
    void set(const QString &name, qint64 number) { set(name, QString::number(number)); }
    bool contains(const QString &name) const;
    QString value(const QString &name) const;
    QStringList names() const;
    const QList<QPair<QString, QString>> &fields() const { return m_fields; }
    qsizetype count() const { return m_fields.size(); }
    bool isEmpty() const { return m_fields.isEmpty(); }

    // The body of the post: name=value pairs joined by "&", each name and
    // value as UTF-8 with A-Z a-z 0-9 "-._~" as they are, a blank as "+" and
    // every other byte as %XX (so "+" travels as %2B).
    QByteArray encoded() const;
    static QByteArray encode(const QString &text);

    static constexpr const char *ContentType = "application/x-www-form-urlencoded";

private:
    QList<QPair<QString, QString>> m_fields;
};

// How one exchange ended.
struct HttpResult {
    enum class Failure {
        None,     // an HTTP answer arrived (any status; look at status)
        Network,  // no connection, a dropped connection, a short body, a proxy error, an answer
                  // that is not valid HTTP or sends more than its bounds allow besides its body,
                  // a redirect of a GET that is not followed (the text says why)
        Timeout,  // no byte for the time-out interval, or the answer too slow (the text says which)
        Tls,      // the peer's certificate, the TLS handshake or the trust settings failed
        File,     // a GET could not write its file
        TooLarge, // the answer was longer than the client takes
    };

    int status = 0;  // HTTP status, 0 when none arrived
    QByteArray body; // the page of a post or of a GET into memory; for a GET into a file, a non-success answer's
    Failure failure = Failure::None;
    int errorCode = 0;        // the socket's error number (QAbstractSocket::SocketError), 0 for none
    QString errorText;        // a clear message for the user when failure != None
    QUrl url;                 // the address asked for
    QString filePath;         // a GET's file
    qint64 bytesReceived = 0; // body bytes received

    bool ok() const { return failure == Failure::None; }
};

// A window's HTTP "socket": one exchange at a time, HTTP/1.1 over our own
// connections (kept alive per scheme, host, port and proxy). post() and get()
// drop the exchange in flight (its reply never arrives, as after abandon(),
// and its connection is closed, never reused).
//
// A request is written once: when its connection ends before the whole
// answer arrived the exchange fails and nothing is sent again (a kept-alive
// connection found closed before the request was written is replaced, which
// sends nothing twice). The proxy applies to this client only: plain http
// goes to it with the full address on the request line, https through a
// CONNECT tunnel. TLS peers are verified with the program's trust settings;
// an error ends the exchange. Posts follow no redirect, GETs follow up to
// ten (never from https to http); a redirect of a GET that is not followed
// ends the exchange with a message that says why. A GET streams a success
// answer (2xx) into its file, which is only made then; after a transport
// failure, a time-out, a bound or abandon() that file is removed. Any other
// answer to a GET into a file leaves the file as it was (or not there): its
// body is held in memory (result.body) under the in-memory bound, and the
// caller decides.
//
// Bounds: an answer held in memory is at most kMemoryReplyLimit bytes and
// must arrive whole within the deadline; a GET into a file takes at most its
// expected length (when given) or kFileLimit bytes, and once the answer has
// begun it must keep kMinimumFileRate body bytes a second over each window of
// kRateWindowMs. What is not body is bounded on its own: the status and
// header lines of one request's answers (interim ones included), the number
// of interim answers, the chunk framing against the content, and the body of
// a redirect that is followed (past a small bound its connection is closed
// and the redirect followed at once). Besides, an exchange with no byte
// moving for the time-out interval ends.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 60000;
    static constexpr int DefaultDeadlineMs = 300000;
    static constexpr qint64 kMemoryReplyLimit = 64LL * 1024 * 1024;
    static constexpr qint64 kFileLimit = 2LL * 1024 * 1024 * 1024;
    static constexpr int kRateWindowMs = 30000;
    static constexpr qint64 kMinimumFileRate = 512;
    // What a GET into a file reads from its connection at a time.
    static constexpr qint64 kFileReadBufferBytes = 1024 * 1024;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // The proxy for later exchanges: none unless the trimmed host is set and
    // port is 1-65535.
    void setProxy(const QString &host, int port);
    void clearProxy() { setProxy(QString(), 0); }
    bool hasProxy() const { return !m_proxyHost.isEmpty(); }
    QString proxyHost() const { return m_proxyHost; }
    int proxyPort() const { return m_proxyPort; }

    // An exchange with no byte moving for this long ends as timed out.
    void setTimeout(int milliseconds);
    int timeout() const { return m_idle.interval(); }
    // The idle timer (tests assert its interval and state, then call expireNow()).
    const QTimer &idleTimer() const { return m_idle; }
    // Ends the exchange in flight as timed out, as the idle timer does.
    void expireNow();
    // The timer that bounds the whole answer: single-shot with the deadline
    // for an answer held in memory, repeating every kRateWindowMs for a GET
    // into a file once its answer has begun.
    const QTimer &deadlineTimer() const { return m_deadline; }

    void post(const QUrl &url, const FormData &form);
    // Returns false (and starts nothing) when the file cannot be created;
    // errorText() then says why. expectedLength >= 0: the body must not be
    // longer (a shorter body is the caller's to judge).
    bool get(const QUrl &url, const QString &filePath, qint64 expectedLength = -1);
    // A GET whose page is kept in memory (result.body), for small pages.
    void get(const QUrl &url);
    // Drops the exchange in flight; its reply never arrives.
    void abandon();

    bool busy() const { return m_active; }
    QString errorText() const { return m_error; }

signals:
    void finished(const HttpResult &result);
    // Body bytes received so far and expected (-1: unknown).
    void progress(qint64 done, qint64 total);
    void sendProgress(qint64 done, qint64 total);

private:
    enum class Phase { Idle, Connecting, Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };
    enum class BodyMode { None, Length, Chunked, UntilClose };

    void begin(const QByteArray &method, const QUrl &url, const QByteArray &body, const QByteArray &contentType);
    void openConnection();
    void writeRequest();
    void onReadable();
    void onSocketEnded();
    void onSocketError();
    void onBytesWritten(qint64 bytes);
    void onDeadline();
    bool consume(const char *data, qint64 size);
    // The answer's head, read in steps: its status and fields, how its body
    // is framed, a redirect followed or refused, where its body goes.
    struct AnswerHead;
    bool parseHead();
    bool readAnswerHead(AnswerHead *head);
    void chooseBodyFraming(const AnswerHead &head);
    QString redirectRefusal(const QUrl &named, const QUrl &next) const; // empty when it is followed
    bool followRedirect(const AnswerHead &head);
    bool openBodyTarget(int status);
    void enterBodyPhase(qint64 length);
    bool deliver(const char *data, qint64 size);
    void complete();
    void fail(HttpResult::Failure failure, const QString &text, int code);
    void drop(bool removeFile);
    void closeFile(bool remove);
    void releaseSocket(bool reusable);
    void noteProgress(bool force);
    QString connectionKey(const QUrl &url) const;
    QTcpSocket *takeIdleSocket(const QString &key);
    void discardIdle(QTcpSocket *socket);

    // The exchange.
    bool m_active = false;
    quint64 m_generation = 0;
    QByteArray m_method;
    QUrl m_target;     // the address asked for now (after redirects)
    QByteArray m_body; // of the request
    QByteArray m_contentType;
    QByteArray m_request; // head + body, as written
    qint64 m_headBytes = 0;
    qint64 m_written = 0;
    int m_redirects = 0;
    bool m_requestWritten = false;
    bool m_replyStarted = false;
    HttpResult m_current;
    QFile *m_file = nullptr;  // a GET's file, opened only for a success answer
    bool m_fileOpened = false; // this exchange made (or emptied) the file
    bool m_bodyToFile = false; // the present answer's body goes into the file
    qint64 m_fileLimit = -1;   // -1 for an answer held in memory

    // The connection it runs on.
    QPointer<QTcpSocket> m_socket;
    QString m_socketKey;
    QHash<QString, QPointer<QTcpSocket>> m_idleSockets;
    QStringList m_tlsErrors;

    // The answer as it is read.
    Phase m_phase = Phase::Idle;
    BodyMode m_mode = BodyMode::None;
    QByteArray m_head;
    QByteArray m_line;
    qint64 m_remaining = 0;
    qint64 m_declared = -1;
    bool m_keepAlive = false;
    bool m_skipBody = false; // the body of a redirect that is followed
    QByteArray m_location;
    QByteArray m_readBuffer;
    qint64 m_answerHeadBytes = 0; // status and header lines (interim answers too) read for the request
    int m_interimAnswers = 0;
    qint64 m_framingBytes = 0;    // chunk size lines, line ends and trailers of the answer
    qint64 m_answerBodyBytes = 0; // the answer's body bytes, a skipped redirect body's too

    QTimer m_idle;
    QTimer m_deadline;
    qint64 m_windowStart = 0; // body bytes received when the present rate window began
    QElapsedTimer m_progressClock;

    QString m_proxyHost;
    int m_proxyPort = 0;
    QString m_error;
};

Q_DECLARE_METATYPE(HttpResult)
