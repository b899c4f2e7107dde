#pragma once

#include "PlatformRecords.h"

#include "host/Error.h"
#include "host/HttpService.h"
#include "host/Json.h"

#include <QFuture>
#include <QPromise>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace tessaly {

class AppStore;

// A failed request that the platform did answer: with a status other than 2xx (`status()`), or
// with a 2xx answer that can't be used (`status()` 0: its shape is wrong). A request that got
// no answer (no connection, a time-out) fails with a plain Error.
class PlatformAnswerError : public Error {
public:
    PlatformAnswerError(QString message, int status)
        : Error(std::move(message))
        , m_status(status)
    {
    }
    int status() const noexcept { return m_status; }

private:
    int m_status;
};

// The status of `error` when it is a PlatformAnswerError (0: an unusable 2xx answer);
// nullopt for any other failure.
std::optional<int> answeredStatus(const std::exception_ptr& error);

// What a caller of authorizedFetch may set; its headers win over the session headers.
struct FetchOptions {
    QByteArray method = "GET";
    QList<HttpHeader> headers;
    std::optional<QByteArray> body;
};

// The client of the platform API: the session layer (headers, one shared token refresh, the
// single repeat after it, sign-out when the session can't be renewed) and the platform
// operations. Every operation goes to `apiBaseUrl` except the platform configuration lookup.
// Failures are Error with the English messages the screens show.
class PlatformClient : public QObject {
    Q_OBJECT
public:
    // `apiBaseUrl`: an origin without path and without trailing slash.
    PlatformClient(HttpService& http, AppStore& store, QString apiBaseUrl, QObject* parent = nullptr);

    const QString& apiBaseUrl() const { return m_apiBaseUrl; }

    // ---- session layer ----

    // "Content-Type", "language", and while signed in "appId" and "Authorization" (each only
    // when not empty), in this order, from the state at the moment of the call.
    QList<HttpHeader> sessionHeaders() const;

    // Sends the request with the session headers. A 401 answer waits for the one token refresh
    // under way (starting it when none is) and, when it renewed the session, sends the request
    // once more with the new headers and returns that answer whatever its status. Throws
    // "Session expired" when the session could not be renewed (it is then signed out), and
    // passes failures of the HTTP client on unchanged.
    QCoro::Task<HttpResponse> authorizedFetch(QUrl url, FetchOptions options);
    QCoro::Task<HttpResponse> authorizedFetch(QUrl url);

    // Renews the access token of the state's session; signs out and yields false when that fails.
    // A renewal that ends after the session was replaced or signed out changes nothing.
    QCoro::Task<bool> refreshSession();

    // The token request alone, without touching the state. Never throws: nothing when the
    // renewal did not work.
    QCoro::Task<std::optional<AccessTokenGrant>> refreshAccessToken(QString refreshToken, QString appId);

    // True while a token refresh is under way.
    bool refreshInFlight() const { return m_refreshInFlight.has_value(); }

    // ---- operations ----

    // The application id of the platform at `platformUrl`, from its "/default.json".
    QCoro::Task<QString> fetchPlatformAppId(QString platformUrl);
    // `mfaCode` empty: no code is sent.
    QCoro::Task<LoginResult> login(QString username, QString password, QString appId, QString mfaCode = {});
    QCoro::Task<EventsPage> fetchMyEvents(EventsQuery query = {});
    // An array of participants (empty when the answer is not an array).
    QCoro::Task<Json> fetchParticipants(Json eventId);
    // The answer as sent, unchecked.
    QCoro::Task<Json> fetchActiveTheme();
    // The 50 most recently scanned tickets (empty when the answer is not an array).
    QCoro::Task<Json> fetchTickets(Json eventId);

private:
    HttpRequest buildRequest(const QUrl& url, const FetchOptions& options) const;
    QFuture<bool> startRefresh();
    QCoro::Task<void> runRefresh(std::shared_ptr<QPromise<bool>> promise);
    QUrl apiUrl(const QString& pathAndQuery) const;
    QCoro::Task<Json> fetchList(QString pathAndQuery, QString failure);

    HttpService& m_http;
    AppStore& m_store;
    QString m_apiBaseUrl;
    // The one token refresh under way, shared by every request that received 401 meanwhile.
    std::optional<QFuture<bool>> m_refreshInFlight;
};

} // namespace tessaly
