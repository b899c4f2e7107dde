// The platform operations of PlatformClient: paths, queries, bodies and their failure messages.

#include "PlatformClient.h"

#include "host/Error.h"
#include "PlatformLog.h"

namespace tessaly {

namespace {

// Reads a 2xx answer with `read`; an answer that can't be used is logged with the request before
// its failure goes to the caller, who treats it like any failed request.
template <typename Read>
auto readAnswer(const QUrl& url, const HttpResponse& response, Read read)
{
    // Only Error is caught here, so an exception of another type passes through without being
    // logged or converted.
    try {
        return read();
    } catch (const Error& e) {
        // The path is logged without its query. Without noquote, Qt would put each logged text in
        // quotation marks.
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("answer of GET %1 (%2) not used: %3")
                   .arg(url.path(), QString::number(response.status), e.message());
        // The original 2xx status survives only in the log line; the caller gets 0 from
        // answeredStatus.
        throw PlatformAnswerError(e.message(), 0);
    }
}

} // namespace

// The type of a stored exception can be examined only by throwing it again, so the catch clauses
// do the sorting. A PlatformAnswerError with 404 yields 404, a plain Error falls into the empty
// handler and yields nullopt, and a null pointer throws nothing and ends there too.
std::optional<int> answeredStatus(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const PlatformAnswerError& e) {
        return e.status();
    } catch (...) {
    }
    return std::nullopt;
}

namespace {

// A record identifier as one path segment: a text id can't reach another path.
QString idSegment(const Json& id)
{
    // Percent encoding turns "/" into "%2F" and "?" into "%3F", so the id "a/b?c" stays one
    // segment, "a%2Fb%3Fc". The encoded bytes are plain ASCII, so reading them as Latin-1 loses
    // nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(idText(id)));
}

} // namespace

QCoro::Task<QString> PlatformClient::fetchPlatformAppId(QString platformUrl)
{
    // The normalized origin has no trailing slash, so the path can simply be appended. Unusable
    // text throws here, before a request is sent.
    const QString origin = normalizePlatformUrl(platformUrl);
    const QString address = origin + QStringLiteral("/default.json");

    // This request goes straight to m_http, so the platform at the typed address gets no session
    // headers from here and a 401 starts no token refresh.
    HttpRequest request;
    request.url = QUrl(address, QUrl::StrictMode);
    QCoro::Task<HttpResponse> sending = m_http.send(std::move(request));
    const HttpResponse response = co_await sending;
    if (!response.ok())
        throw Error(QStringLiteral("Failed to fetch platform config from %1 (%2)").arg(address).arg(response.status));

    co_return appIdFromAnswer(response.body);
}

// Login bypasses authorizedFetch: a 401 here is an answer about the credentials and must not start
// a token refresh or end a session.
QCoro::Task<LoginResult> PlatformClient::login(QString username, QString password, QString appId, QString mfaCode)
{
    Json body = Json::object();
    body["username"] = toStd(username);
    body["password"] = toStd(password);
    body["parameters"] = Json::object();
    if (!mfaCode.isEmpty())
        body["mfa_code"] = toStd(mfaCode);

    HttpRequest request;
    request.method = "POST";
    request.url = apiUrl(QStringLiteral("/login/"));
    // The application id comes from the argument, so login does not depend on a signed-in session
    // in the store.
    request.headers = {{"Content-Type", "application/json"}, {"appId", appId.toUtf8()}};
    request.body = QByteArray::fromStdString(dumpCompact(body));
    QCoro::Task<HttpResponse> sending = m_http.send(std::move(request));
    const HttpResponse response = co_await sending;

    // The status is passed on instead of being checked first, because a failed status can still
    // carry a usable result, the request for a multi-factor code.
    co_return loginResultFromAnswer(response.status, response.body);
}

// Filters that are unset or empty are left out, while limit and offset are sent with each query.
// With roles "a,b" and the defaults, the query text is "roles=a%2Cb&limit=25&offset=0".
QCoro::Task<EventsPage> PlatformClient::fetchMyEvents(EventsQuery query)
{
    QList<std::pair<QString, QString>> fields;
    if (query.from && !query.from->isEmpty())
        fields.append({QStringLiteral("from"), *query.from});
    if (query.roles && !query.roles->isEmpty())
        fields.append({QStringLiteral("roles"), *query.roles});
    if (query.order && !query.order->isEmpty())
        fields.append({QStringLiteral("order"), *query.order});
    fields.append({QStringLiteral("limit"), QString::number(query.limit)});
    fields.append({QStringLiteral("offset"), QString::number(query.offset)});

    // Form encoding matters for the date-time filter: a zone such as "+02:00" becomes
    // "%2B02%3A00", whereas a bare "+" would be read as a blank by a form decoder.
    const QUrl url = apiUrl(QStringLiteral("/events/my-events/?") + QString::fromLatin1(formEncode(fields)));
    QCoro::Task<HttpResponse> fetching = authorizedFetch(url);
    const HttpResponse response = co_await fetching;
    // A second 401 ends up here as well, since authorizedFetch returns the repeated answer
    // whatever its status.
    if (!response.ok())
        throw PlatformAnswerError(QStringLiteral("Failed to fetch events: %1").arg(response.status), response.status);

    // readAnswer runs the lambda before it returns, so capturing the local response by reference
    // is enough.
    co_return readAnswer(url, response, [&] { return eventsPageFromAnswer(response.body, response.header("amount-all")); });
}

// The text in failure begins both kinds of message: "Failed to fetch tickets: 404" for a refused
// request and "Failed to fetch tickets: the answer is not a list but null" for a wrong shape. Both
// parameters are taken by value so that they outlive the suspension at co_await.
QCoro::Task<Json> PlatformClient::fetchList(QString pathAndQuery, QString failure)
{
    const QUrl url = apiUrl(pathAndQuery);
    QCoro::Task<HttpResponse> fetching = authorizedFetch(url);
    const HttpResponse response = co_await fetching;
    if (!response.ok())
        throw PlatformAnswerError(QStringLiteral("%1: %2").arg(failure).arg(response.status), response.status);
    co_return readAnswer(url, response, [&] { return recordListFromAnswer(response.body, failure); });
}

QCoro::Task<Json> PlatformClient::fetchParticipants(Json eventId)
{
    return fetchList(QStringLiteral("/events/%1/users/admin/").arg(idSegment(eventId)),
                     QStringLiteral("Failed to fetch participants"));
}

QCoro::Task<Json> PlatformClient::fetchTickets(Json eventId)
{
    // Order and limit are part of the query, so the platform chooses the tickets; nothing is
    // sorted or cut after the answer arrives.
    return fetchList(
        QStringLiteral("/events/%1/tickets/admin/?sort=scannedAt&order=desc&limit=50").arg(idSegment(eventId)),
        QStringLiteral("Failed to fetch tickets"));
}

QCoro::Task<Json> PlatformClient::fetchActiveTheme()
{
    const QUrl url = apiUrl(QStringLiteral("/platforms/themes/active"));
    QCoro::Task<HttpResponse> fetching = authorizedFetch(url);
    const HttpResponse response = co_await fetching;
    if (!response.ok())
        throw PlatformAnswerError(QStringLiteral("Failed to fetch theme: %1").arg(response.status), response.status);
    // Only malformed or too deeply nested JSON fails here; a theme of an unexpected shape reaches
    // the caller.
    co_return readAnswer(url, response, [&] { return themeFromAnswer(response.body); });
}

} // namespace tessaly
