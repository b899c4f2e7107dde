#include "PlatformClient.h"

#include "PlatformLog.h"

#include "host/Error.h"
#include "state/AppStore.h"

#include <QCoroFuture>
#include <QPointer>

namespace tessaly {

Q_LOGGING_CATEGORY(lcPlatform, "tessaly.platform")

PlatformClient::PlatformClient(HttpService& http, AppStore& store, QString apiBaseUrl, QObject* parent)
    : QObject(parent)
    , m_http(http)
    , m_store(store)
    , m_apiBaseUrl(std::move(apiBaseUrl))
{
    while (m_apiBaseUrl.endsWith(QLatin1Char('/')))
        m_apiBaseUrl.chop(1);
}

QList<HttpHeader> PlatformClient::sessionHeaders() const
{
    QList<HttpHeader> headers{
        {"Content-Type", "application/json"},
        {"language", m_store.language().toUtf8()},
    };
    if (const auto& session = m_store.auth()) {
        if (!session->appId.isEmpty())
            headers.append({"appId", session->appId.toUtf8()});
        if (!session->accessToken.isEmpty())
            headers.append({"Authorization", "Bearer " + session->accessToken.toUtf8()});
    }
    return headers;
}

HttpRequest PlatformClient::buildRequest(const QUrl& url, const FetchOptions& options) const
{
    HttpRequest request;
    request.method = options.method;
    request.url = url;
    request.body = options.body;
    request.headers = sessionHeaders();
    for (const HttpHeader& header : options.headers) {
        auto same = [&](const HttpHeader& h) { return h.first.compare(header.first, Qt::CaseInsensitive) == 0; };
        request.headers.removeIf(same);
        request.headers.append(header);
    }
    return request;
}

QCoro::Task<HttpResponse> PlatformClient::authorizedFetch(QUrl url)
{
    // Not a coroutine: the default options are made here, never as a temporary beside a
    // co_await (g++ 12 can destroy such a temporary twice).
    return authorizedFetch(std::move(url), FetchOptions());
}

QCoro::Task<HttpResponse> PlatformClient::authorizedFetch(QUrl url, FetchOptions options)
{
    // Every coroutine call below is made in a statement of its own and awaited as a named task:
    // g++ 12 can destroy temporaries of a co_await expression twice.
    QCoro::Task<HttpResponse> sending = m_http.send(buildRequest(url, options));
    HttpResponse response = co_await sending;
    if (response.status != 401)
        co_return response;

    // No suspension between the test and the recording: at most one refresh is ever under way.
    const QFuture<bool> refresh = m_refreshInFlight ? *m_refreshInFlight : startRefresh();
    const bool renewed = co_await refresh;
    if (!renewed)
        throw Error(QStringLiteral("Session expired"));
    // The repeat carries the renewed token; its answer goes to the caller whatever its status.
    QCoro::Task<HttpResponse> repeat = m_http.send(buildRequest(url, options));
    co_return co_await repeat;
}

QFuture<bool> PlatformClient::startRefresh()
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    // Recorded before the refresh runs: one that ends without suspending clears it again at once.
    m_refreshInFlight = future;
    runRefresh(promise); // runs by itself until it has settled the promise
    return future;
}

QCoro::Task<void> PlatformClient::runRefresh(std::shared_ptr<QPromise<bool>> promise)
{
    QPointer<PlatformClient> self(this);
    bool renewed = false;
    try {
        QCoro::Task<bool> refreshing = refreshSession();
        renewed = co_await refreshing;
    } catch (...) {
        qCWarning(lcPlatform).noquote() << "token refresh failed:" << errorMessage(std::current_exception());
    }
    // Cleared before the waiters resume, so a 401 that arrives after this refresh starts a new one.
    if (self)
        self->m_refreshInFlight.reset();
    promise->addResult(renewed);
    promise->finish();
}

QCoro::Task<bool> PlatformClient::refreshSession()
{
    const std::optional<Session> renewing = m_store.auth();
    if (!renewing || renewing->refreshToken.isEmpty()) {
        m_store.setAuth(std::nullopt);
        co_return false;
    }

    QPointer<PlatformClient> self(this);
    QCoro::Task<std::optional<AccessTokenGrant>> asking = refreshAccessToken(renewing->refreshToken, renewing->appId);
    const std::optional<AccessTokenGrant> grant = co_await asking;
    if (!self)
        co_return false;

    // A refresh that ends after a sign-out or a new sign-in must not undo it: it applies only
    // while the state still holds the session it renewed.
    if (m_store.auth() != renewing) {
        qCWarning(lcPlatform) << "token refresh ended after the session changed; its result is dropped";
        co_return false;
    }
    if (!grant) {
        m_store.setAuth(std::nullopt);
        co_return false;
    }
    Session renewed = *renewing;
    renewed.accessToken = grant->accessToken;
    m_store.setAuth(renewed);
    co_return true;
}

QCoro::Task<std::optional<AccessTokenGrant>> PlatformClient::refreshAccessToken(QString refreshToken, QString appId)
{
    Json body = Json::object();
    body["refresh_token"] = toStd(refreshToken);
    body["grant_type"] = "refresh_token";

    HttpRequest request;
    request.method = "POST";
    request.url = apiUrl(QStringLiteral("/oauth/token/"));
    request.headers = {{"Content-Type", "application/json"}, {"appId", appId.toUtf8()}};
    request.body = QByteArray::fromStdString(dumpCompact(body));

    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = m_http.send(std::move(request));
        response = co_await sending;
    } catch (...) {
        qCWarning(lcPlatform).noquote() << "token refresh failed:" << errorMessage(std::current_exception());
        co_return std::nullopt;
    }
    if (!response.ok()) {
        qCWarning(lcPlatform) << "token refresh refused with status" << response.status;
        co_return std::nullopt;
    }
    const std::optional<Json> answer = parseJson(response.body);
    if (!answer) {
        qCWarning(lcPlatform) << "token refresh answer is not JSON";
        co_return std::nullopt;
    }
    // Any new refresh token in the answer is ignored: the session keeps the one it had.
    co_return AccessTokenGrant{toQt(stringMember(*answer, "access_token"))};
}

QUrl PlatformClient::apiUrl(const QString& pathAndQuery) const
{
    return QUrl(m_apiBaseUrl + pathAndQuery, QUrl::StrictMode);
}

} // namespace tessaly
