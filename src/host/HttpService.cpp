#include "HttpService.h"

#include "Error.h"
#include "Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <QCoroSignal>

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
    if (!file.open(QIODevice::WriteOnly)) {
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

    QNetworkReply* reply = request.body
        ? m_network->sendCustomRequest(networkRequest, request.method, *request.body)
        : m_network->sendCustomRequest(networkRequest, request.method);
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
