#pragma once
#include <QByteArray>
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
class QNetworkAccessManager;
class QNetworkReply;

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
        None,    // an HTTP answer arrived (any status; look at status)
        Network, // no connection, a dropped connection, a short body, a proxy error
        Timeout, // no byte for the time-out interval
        Tls,     // the peer's certificate or the TLS handshake failed
        File,    // a GET could not write its file
    };

    int status = 0;  // HTTP status, 0 when none arrived
    QByteArray body; // the page of a post (empty for a GET)
    Failure failure = Failure::None;
    int errorCode = 0;        // the network layer's error number, 0 for none
    QString errorText;        // a clear message for the user when failure != None
    QUrl url;                 // the address asked for
    QString filePath;         // a GET's file
    qint64 bytesReceived = 0; // body bytes received

    bool ok() const { return failure == Failure::None; }
};

// A window's HTTP "socket": one exchange at a time. post() and get() drop
// the exchange in flight (its reply never arrives, as after abandon()). The
// proxy applies to this client only. TLS peers are verified; an error ends
// the exchange. Posts follow no redirect. A GET streams into its file; after
// a transport failure, a time-out or abandon() that file is removed, after an
// HTTP answer of any status it holds the body and the caller decides.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 60000;
    // What a GET into a file may hold in memory before it is written.
    static constexpr qint64 kFileReadBufferBytes = 4 * 1024 * 1024;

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

    void post(const QUrl &url, const FormData &form);
    // Returns false (and starts nothing) when the file cannot be created;
    // errorText() then says why.
    bool get(const QUrl &url, const QString &filePath);
    // A GET whose page is kept in memory (result.body), for small pages.
    void get(const QUrl &url);
    // Drops the exchange in flight; its reply never arrives.
    void abandon();

    bool busy() const { return !m_reply.isNull(); }
    QString errorText() const { return m_error; }
    QNetworkAccessManager *manager() const { return m_nam; }

signals:
    void finished(const HttpResult &result);
    // Body bytes received so far and expected (-1: unknown).
    void progress(qint64 done, qint64 total);
    void sendProgress(qint64 done, qint64 total);

private:
    void start(QNetworkReply *reply);
    void drop(bool removeFile);
    void onReadyRead();
    void onFinished();
    void finishWith(HttpResult result);
    void applyProxy();

    QNetworkAccessManager *m_nam = nullptr;
    QPointer<QNetworkReply> m_reply;
    QFile *m_file = nullptr;
    QTimer m_idle;
    HttpResult m_current;
    QString m_proxyHost;
    int m_proxyPort = 0;
    QString m_tlsError;
    QString m_error;
    bool m_writeFailed = false;
    bool m_destroying = false;
};

Q_DECLARE_METATYPE(HttpResult)
