#include "httpclient.h"
#include "platformtexts.h"

#include "texts.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>

// ---- FormData ----

void FormData::set(const QString &name, const QString &value)
{
    for (auto &field : m_fields) {
        if (field.first == name) {
            field.second = value;
            return;
        }
    }
    m_fields.append({name, value});
}

bool FormData::contains(const QString &name) const
{
    for (const auto &field : m_fields)
        if (field.first == name)
            return true;
    return false;
}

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

QByteArray FormData::encode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
            || b == '_' || b == '~') {
            out.append(c);
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    return out;
}

QByteArray FormData::encoded() const
{
    QByteArray out;
    for (const auto &field : m_fields) {
        if (!out.isEmpty())
            out.append('&');
        out.append(encode(field.first));
        out.append('=');
        out.append(encode(field.second));
    }
    return out;
}

// ---- HttpClient ----

namespace {
bool isHttpAnswerError(QNetworkReply::NetworkError e)
{
    // Content (201-299) and server (401-499) errors stand for an HTTP status
    // that arrived with its page; they are answers, not transport failures.
    const int code = int(e);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}
} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , m_nam(new QNetworkAccessManager(this))
{
    static const int registered = qRegisterMetaType<HttpResult>();
    Q_UNUSED(registered);
    m_nam->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_idle.setSingleShot(true);
    m_idle.setInterval(DefaultTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, &HttpClient::expireNow);
}

HttpClient::~HttpClient()
{
    m_destroying = true;
    drop(true);
}

void HttpClient::setProxy(const QString &host, int port)
{
    const QString h = host.trimmed();
    if (h.isEmpty() || port < 1 || port > 65535) {
        m_proxyHost.clear();
        m_proxyPort = 0;
    } else {
        m_proxyHost = h;
        m_proxyPort = port;
    }
    applyProxy();
}

void HttpClient::applyProxy()
{
    if (m_proxyHost.isEmpty())
        m_nam->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    else
        m_nam->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, m_proxyHost, quint16(m_proxyPort)));
}

void HttpClient::setTimeout(int milliseconds)
{
    m_idle.setInterval(qMax(1, milliseconds));
}

void HttpClient::post(const QUrl &url, const FormData &form)
{
    drop(true);
    m_error.clear();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(FormData::ContentType));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    m_current = HttpResult();
    m_current.url = url;
    start(m_nam->post(request, form.encoded()));
}

bool HttpClient::get(const QUrl &url, const QString &filePath)
{
    drop(true);
    m_error.clear();
    auto *file = new QFile(filePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = PlatformTexts::file_not_written().replace(QLatin1String("XXX"), filePath) + QLatin1Char(' ')
                  + file->errorString();
        delete file;
        return false;
    }
    m_file = file;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    m_current = HttpResult();
    m_current.url = url;
    m_current.filePath = filePath;
    QNetworkReply *reply = m_nam->get(request);
    // The network thread holds back once this much waits to be written, so a
    // big file never gathers in memory when the disk is slower than the line.
    reply->setReadBufferSize(kFileReadBufferBytes);
    start(reply);
    return true;
}

void HttpClient::get(const QUrl &url)
{
    drop(true);
    m_error.clear();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    m_current = HttpResult();
    m_current.url = url;
    start(m_nam->get(request));
}

void HttpClient::start(QNetworkReply *reply)
{
    m_reply = reply;
    m_tlsError.clear();
    m_writeFailed = false;
    connect(reply, &QNetworkReply::readyRead, this, &HttpClient::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpClient::onFinished);
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError> &errors) {
        if (reply != m_reply.data())
            return;
        // Never ignored: the handshake fails and the reply finishes with an error.
        QStringList texts;
        for (const QSslError &e : errors)
            texts.append(e.errorString());
        m_tlsError = texts.join(QLatin1String("; "));
        if (m_tlsError.isEmpty())
            m_tlsError = QStringLiteral("TLS");
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 done, qint64 total) {
        m_idle.start();
        emit progress(done, total < 0 ? -1 : total);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 done, qint64 total) {
        m_idle.start();
        emit sendProgress(done, total < 0 ? -1 : total);
    });
    m_idle.start();
}

void HttpClient::abandon()
{
    drop(true);
}

void HttpClient::drop(bool removeFile)
{
    m_idle.stop();
    if (QNetworkReply *reply = m_reply.data()) {
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
        // A fresh manager: the abandoned exchange's connection must never carry
        // a later request, or its late answer would be taken for that one's.
        if (!m_destroying) {
            m_nam->deleteLater();
            m_nam = new QNetworkAccessManager(this);
            applyProxy();
        }
    }
    if (m_file) {
        m_file->close();
        if (removeFile)
            m_file->remove();
        delete m_file;
        m_file = nullptr;
    }
}

void HttpClient::expireNow()
{
    if (m_reply.isNull())
        return;
    HttpResult result = m_current;
    result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.failure = HttpResult::Failure::Timeout;
    result.errorText = Texts::get("HttpClient.timed_out", "The server did not answer within XXX seconds.")
                           .replace(QLatin1String("XXX"), QString::number((m_idle.interval() + 999) / 1000));
    result.body.clear();
    drop(true);
    finishWith(result);
}

void HttpClient::onReadyRead()
{
    if (sender() != m_reply.data())
        return;
    m_idle.start();
    if (!m_file)
        return; // a post's page is read whole when it is finished
    const QByteArray chunk = m_reply->readAll();
    m_current.bytesReceived += chunk.size();
    if (!m_writeFailed && m_file->write(chunk) != chunk.size())
        m_writeFailed = true;
}

void HttpClient::onFinished()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply || sender() != reply)
        return;
    m_idle.stop();
    HttpResult result = m_current;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (m_file) {
        const QByteArray rest = reply->readAll();
        result.bytesReceived += rest.size();
        if (!m_writeFailed && m_file->write(rest) != rest.size())
            m_writeFailed = true;
        if (!m_file->flush())
            m_writeFailed = true;
    } else {
        result.body = reply->readAll();
        result.bytesReceived = result.body.size();
    }

    if (m_writeFailed) {
        result.failure = HttpResult::Failure::File;
        result.errorText = PlatformTexts::file_not_written().replace(QLatin1String("XXX"), result.filePath);
    } else if (error == QNetworkReply::NoError) {
        result.failure = HttpResult::Failure::None;
    } else if (!m_tlsError.isEmpty() || error == QNetworkReply::SslHandshakeFailedError) {
        result.failure = HttpResult::Failure::Tls;
        result.errorText =
            Texts::get("HttpClient.tls_failed",
                       "The server's identity could not be verified; the connection was ended.")
            + QLatin1Char(' ')
            + (m_tlsError.isEmpty() || m_tlsError == QLatin1String("TLS") ? reply->errorString() : m_tlsError);
    } else if (result.status > 0 && isHttpAnswerError(error)) {
        result.failure = HttpResult::Failure::None;
    } else {
        result.failure = HttpResult::Failure::Network;
        result.errorText = Texts::get("HttpClient.network_failed", "The connection to the server failed.")
                           + QLatin1Char(' ') + reply->errorString();
    }
    if (result.failure != HttpResult::Failure::None) {
        result.errorCode = int(error);
        result.body.clear();
    }

    const bool keepFile = result.failure == HttpResult::Failure::None;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    if (m_file) {
        m_file->close();
        if (!keepFile)
            m_file->remove();
        delete m_file;
        m_file = nullptr;
    }
    finishWith(result);
}

void HttpClient::finishWith(HttpResult result)
{
    emit finished(result);
}
