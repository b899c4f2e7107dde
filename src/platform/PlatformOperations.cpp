// The platform operations of PlatformClient: paths, queries, bodies and their failure messages.

#include "PlatformClient.h"

#include "host/Error.h"

#include <cmath>

namespace tessaly {

namespace {

Json parseOrThrow(const QByteArray& body)
{
    try {
        return Json::parse(body.constBegin(), body.constEnd());
    } catch (const Json::exception& e) {
        throw Error(QStringLiteral("Invalid JSON in the platform's answer: %1").arg(QString::fromUtf8(e.what())));
    }
}

// JavaScript's idea of a missing value: absent, null, false, zero or empty text.
bool isFalsy(const Json& value)
{
    return value.is_null() || (value.is_boolean() && !value.get<bool>())
        || (value.is_number() && (value.get<double>() == 0.0 || std::isnan(value.get<double>())))
        || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// A record identifier as one path segment: a text id can't reach another path.
QString idSegment(const Json& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(idText(id)));
}

} // namespace

QCoro::Task<QString> PlatformClient::fetchPlatformAppId(QString platformUrl)
{
    const QString origin = normalizePlatformUrl(platformUrl);
    const QString address = origin + QStringLiteral("/default.json");

    HttpRequest request;
    request.url = QUrl(address, QUrl::StrictMode);
    QCoro::Task<HttpResponse> sending = m_http.send(std::move(request));
    const HttpResponse response = co_await sending;
    if (!response.ok())
        throw Error(QStringLiteral("Failed to fetch platform config from %1 (%2)").arg(address).arg(response.status));

    const Json config = parseOrThrow(response.body);
    const Json appId = config.is_object() && config.contains("appId") ? config["appId"] : Json();
    if (isFalsy(appId))
        throw Error(QStringLiteral("No appId found in platform config"));
    co_return idText(appId);
}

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
    request.headers = {{"Content-Type", "application/json"}, {"appId", appId.toUtf8()}};
    request.body = QByteArray::fromStdString(dumpCompact(body));
    QCoro::Task<HttpResponse> sending = m_http.send(std::move(request));
    const HttpResponse response = co_await sending;

    const std::optional<Json> answer = parseJson(response.body);
    if (!answer)
        throw Error(QStringLiteral("Login failed with status %1").arg(response.status));

    if (!response.ok()) {
        const std::string message = stringMember(*answer, "message");
        if (message == "mfa_code_missing")
            co_return LoginResult{{}, {}, true};
        if (!message.empty())
            throw Error(toQt(message));
        throw Error(QStringLiteral("Login failed: %1").arg(response.status));
    }

    std::string token = stringMember(*answer, "access_token");
    if (token.empty())
        token = stringMember(*answer, "token");
    if (token.empty())
        throw Error(QStringLiteral("No access token in login response"));
    co_return LoginResult{toQt(token), toQt(stringMember(*answer, "refresh_token")), false};
}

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

    const QUrl url = apiUrl(QStringLiteral("/events/my-events/?") + QString::fromLatin1(formEncode(fields)));
    QCoro::Task<HttpResponse> fetching = authorizedFetch(url);
    const HttpResponse response = co_await fetching;
    if (!response.ok())
        throw Error(QStringLiteral("Failed to fetch events: %1").arg(response.status));

    EventsPage page;
    Json body = parseOrThrow(response.body);
    if (body.is_array())
        page.data = std::move(body);
    if (const auto total = response.header("amount-all")) {
        bool ok = false;
        const qint64 value = total->trimmed().toLongLong(&ok, 10);
        page.total = ok ? value : 0;
    }
    co_return page;
}

QCoro::Task<Json> PlatformClient::fetchList(QString pathAndQuery, QString failure)
{
    const QUrl url = apiUrl(pathAndQuery);
    QCoro::Task<HttpResponse> fetching = authorizedFetch(url);
    const HttpResponse response = co_await fetching;
    if (!response.ok())
        throw Error(failure.arg(response.status));
    Json body = parseOrThrow(response.body);
    co_return body.is_array() ? std::move(body) : Json::array();
}

QCoro::Task<Json> PlatformClient::fetchParticipants(Json eventId)
{
    return fetchList(QStringLiteral("/events/%1/users/admin/").arg(idSegment(eventId)),
                     QStringLiteral("Failed to fetch participants: %1"));
}

QCoro::Task<Json> PlatformClient::fetchTickets(Json eventId)
{
    return fetchList(
        QStringLiteral("/events/%1/tickets/admin/?sort=scannedAt&order=desc&limit=50").arg(idSegment(eventId)),
        QStringLiteral("Failed to fetch tickets: %1"));
}

QCoro::Task<Json> PlatformClient::fetchActiveTheme()
{
    const QUrl url = apiUrl(QStringLiteral("/platforms/themes/active"));
    QCoro::Task<HttpResponse> fetching = authorizedFetch(url);
    const HttpResponse response = co_await fetching;
    if (!response.ok())
        throw Error(QStringLiteral("Failed to fetch theme: %1").arg(response.status));
    co_return parseOrThrow(response.body);
}

} // namespace tessaly
