#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookieJar>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace tessaly {

using HttpHeader = std::pair<QByteArray, QByteArray>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<HttpHeader> headers;
    std::optional<QByteArray> body;
};

struct HttpResponse {
    int status = 0;
    QList<HttpHeader> headers;
    QByteArray body;

    bool ok() const { return status >= 200 && status <= 299; }
    // Header value by case-insensitive name; nullopt when absent.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// Cookies kept across runs in a file: read when created, written by save().
class PersistentCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    explicit PersistentCookieJar(QString path, QObject* parent = nullptr);
    void load();
    void save() const;

private:
    QString m_path;
};

// The HTTP client of the platform layer. Only https:// addresses and plain http:// to the
// host "localhost" (any port) are allowed; any other address, also as a redirect target,
// is refused before anything is sent.
class HttpService : public QObject {
    Q_OBJECT
public:
    // `cookieJarPath` empty: no persistent cookies.
    explicit HttpService(QString cookieJarPath = {}, QObject* parent = nullptr);
    ~HttpService() override;

    // Why `url` may not be requested, or nullopt when it may.
    static std::optional<QString> refusalReason(const QUrl& url);

    // Sends the request and collects the whole response. Throws Error for a refused address,
    // a connection failure, a response larger than the body limit, or when no data arrives
    // for the idle time-out. Any HTTP status is a response, not an error.
    // A request with a body, or with a method other than GET, HEAD and OPTIONS, goes out at most
    // once: a connection that drops before the answer is a network error, and a 307/308 redirect
    // is not followed. Body-less GET, HEAD and OPTIONS change nothing and may be repeated on a
    // new connection, as Qt does when a kept-alive connection turns out closed.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }
    void setMaxBodySize(qint64 bytes) { m_maxBodySize = bytes; }

    // Writes the cookie jar to its file (at exit).
    void saveCookies() const;

    QNetworkAccessManager* network() const { return m_network; }

private:
    QNetworkAccessManager* m_network;
    PersistentCookieJar* m_cookies = nullptr;
    std::chrono::milliseconds m_idleTimeout = std::chrono::seconds(30);
    qint64 m_maxBodySize = 64LL * 1024 * 1024;
};

} // namespace tessaly
