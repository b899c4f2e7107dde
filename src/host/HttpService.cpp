#include "HttpService.h"

#include "Error.h"
#include "Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <QCoroSignal>

#include <algorithm>
#include <cstring>

namespace tessaly {

Q_LOGGING_CATEGORY(lcHttp, "tessaly.http")

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

PersistentCookieJar::PersistentCookieJar(QString path, QObject* parent)
    : QNetworkCookieJar(parent)
    , m_path(std::move(path))
{
}

void PersistentCookieJar::load()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QList<QNetworkCookie> cookies;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) {
            if (!cookie.isSessionCookie() && cookie.expirationDate() > now)
                cookies.append(cookie);
        }
    }
    setAllCookies(cookies);
}

void PersistentCookieJar::save() const
{
    try {
        paths::ensureDir(QFileInfo(m_path).absolutePath());
    } catch (const Error& e) {
        qCWarning(lcHttp) << "cookie jar not saved:" << e.message();
        return;
    }
    QSaveFile file(m_path);
    // Unbuffered: a full disk must fail the write, not leave an empty file behind a "successful" commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCWarning(lcHttp) << "cookie jar not saved:" << file.errorString();
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie& cookie : allCookies()) {
        if (cookie.isSessionCookie() || cookie.expirationDate() <= now)
            continue;
        file.write(cookie.toRawForm(QNetworkCookie::Full));
        file.write("\n");
    }
    if (!file.commit())
        qCWarning(lcHttp) << "cookie jar not saved:" << file.errorString();
}

namespace {

// A request body that can be read through once. Qt's HTTP layer quietly sends a request again
// when the connection drops after the request was written (a kept-alive connection the server
// closed meanwhile, or the server going away before it answered); for that it rewinds the body.
// This body refuses to rewind once it has been read, so the attempt ends the call with an error
// instead: a login, a code or a refresh token is never sent twice by one call.
class SendOnceBody : public QIODevice {
public:
    SendOnceBody(QByteArray data, QObject* parent)
        : QIODevice(parent)
        , m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; } // a known size: no buffering copy first
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override
    {
        if (m_read && pos < this->pos())
            return false;
        return QIODevice::seek(pos);
    }
    // Asked for only to send the request again (also an empty body, which is never read).
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        m_read = true;
        const qint64 n = std::min(maxSize, m_data.size() - pos());
        if (n <= 0)
            return 0;
        std::memcpy(data, m_data.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    bool m_read = false;
};

bool isSafeMethod(const QByteArray& method)
{
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

} // namespace

HttpService::HttpService(QString cookieJarPath, QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // Redirects are followed only after the allow-list has seen their target.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    if (!cookieJarPath.isEmpty()) {
        m_cookies = new PersistentCookieJar(std::move(cookieJarPath), this);
        m_cookies->load();
        m_network->setCookieJar(m_cookies);
        m_cookies->setParent(this); // setCookieJar reparented it to the manager; the service owns it
    }
}

HttpService::~HttpService() = default;

std::optional<QString> HttpService::refusalReason(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty()) {
        if (scheme == QLatin1String("https"))
            return std::nullopt;
        if (scheme == QLatin1String("http") && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            return std::nullopt;
    }
    return QStringLiteral("Request refused: only https:// addresses and http://localhost are allowed, not \"%1\"")
        .arg(url.toDisplayString());
}

void HttpService::saveCookies() const
{
    if (m_cookies)
        m_cookies->save();
}

QCoro::Task<HttpResponse> HttpService::send(HttpRequest request)
{
    if (auto reason = refusalReason(request.url))
        throw Error(*reason);

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    // Only the safe methods without a body may be repeated by the network layer on its own.
    QNetworkReply* reply = nullptr;
    if (request.body || !isSafeMethod(request.method)) {
        auto* body = new SendOnceBody(request.body.value_or(QByteArray()), nullptr);
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        reply = m_network->sendCustomRequest(networkRequest, request.method, body);
        body->setParent(reply);
    } else {
        reply = m_network->sendCustomRequest(networkRequest, request.method);
    }
    QPointer<QNetworkReply> guard(reply);

    enum class Abort { None, Idle, TooLarge };
    auto abort = std::make_shared<Abort>(Abort::None);

    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (refusalReason(target)) {
            qCWarning(lcHttp) << "redirect refused:" << target.toDisplayString();
            reply->abort();
        } else {
            Q_EMIT reply->redirectAllowed();
        }
    });

    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, reply, [reply, abort] {
        *abort = Abort::Idle;
        reply->abort();
    });
    idle->start(m_idleTimeout);
    const qint64 maxBody = m_maxBodySize;
    auto restart = [idle] { idle->start(); };
    connect(reply, &QNetworkReply::uploadProgress, idle, restart);
    connect(reply, &QNetworkReply::metaDataChanged, idle, restart);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, idle, abort, maxBody](qint64 received, qint64) {
        idle->start();
        if (received > maxBody && *abort == Abort::None) {
            *abort = Abort::TooLarge;
            reply->abort();
        }
    });

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });
    const int timeoutSeconds = int(m_idleTimeout.count() / 1000);
    switch (*abort) {
    case Abort::Idle:
        throw Error(QStringLiteral("Request timed out: no answer from %1 for %2 seconds")
                        .arg(request.url.host())
                        .arg(timeoutSeconds));
    case Abort::TooLarge:
        throw Error(QStringLiteral("Response from %1 is larger than %2 MB")
                        .arg(request.url.host())
                        .arg(maxBody / (1024 * 1024)));
    case Abort::None:
        break;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::ContentReSendError) {
        // A redirect that keeps the method (307, 308) would send the body a second time, too.
        if (status.isValid())
            throw Error(QStringLiteral("Network error: %1 answered %2, asking for the request to be sent again "
                                       "elsewhere; it was not sent again")
                            .arg(request.url.host())
                            .arg(status.toInt()));
        throw Error(QStringLiteral("Network error: the connection to %1 closed before the answer arrived "
                                   "(the request was not sent again)")
                        .arg(request.url.host()));
    }
    if (!status.isValid()) {
        // No HTTP answer at all: connection refused, DNS failure, TLS failure, dropped connection.
        throw Error(QStringLiteral("Network error: %1").arg(reply->errorString()));
    }
    // Transport (< 200) and protocol (3xx) failures after the status line: the answer is incomplete.
    // Qt reports a plain HTTP 400 answer as ProtocolInvalidOperationError; that one is an answer.
    const int code = int(reply->error());
    if (code != QNetworkReply::NoError && code != QNetworkReply::ProtocolInvalidOperationError
        && (code < 200 || (code >= 300 && code < 400)))
        throw Error(QStringLiteral("Network error: %1").arg(reply->errorString()));

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    co_return response;
}

} // namespace tessaly
