/*
 * Reads answer bodies into records, and turns ids, form fields and typed addresses into the text
 * that requests are built from. Event, list, theme and configuration answers pass through
 * parseOrThrow, so bad JSON surfaces as Error; lists then go through checkedList, which throws
 * what listShapeProblem finds. The login answer is parsed separately because its failure message
 * has to carry the status. The functions share no mutable state and need no particular order of
 * calls.
 */
#include "PlatformRecords.h"

#include "host/Error.h"

#include <QUrl>

#include <cmath>

namespace tessaly {

namespace {

Json parseOrThrow(const QByteArray& body)
{
    try {
        bool tooDeep = false;
        // The depth callback reports through tooDeep, which has to be checked before value is
        // used: exceeding the limit need not make parse itself throw.
        Json value = Json::parse(body.constBegin(), body.constEnd(), jsonDepthLimit(tooDeep));
        if (tooDeep)
            throw Error(
                QStringLiteral("Invalid JSON in the platform's answer: nested more than %1 levels deep")
                    .arg(maxJsonDepth));
        return value;
    } catch (const Json::exception& e) {
        // Library exceptions become Error because readAnswer catches nothing else; a Json
        // exception let through would go unlogged.
        throw Error(
            QStringLiteral("Invalid JSON in the platform's answer: %1").arg(QString::fromUtf8(e.what())));
    }
}

// JavaScript's idea of a missing value: absent, null, false, zero or empty text.
bool isFalsy(const Json& value)
{
    // Arrays and objects are never falsy, even when empty, and neither is the text "0". Comparing
    // as double covers integers, 0.0 and -0.0 in one test.
    return value.is_null() || (value.is_boolean() && !value.get<bool>())
        || (value.is_number() && (value.get<double>() == 0.0 || std::isnan(value.get<double>())))
        || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// The kind of a JSON value, as a log line names it.
QString kindOf(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::object:
        return QStringLiteral("an object");
    case Json::value_t::array:
        return QStringLiteral("a list");
    case Json::value_t::string:
        return QStringLiteral("a text");
    case Json::value_t::boolean:
        return QStringLiteral("a boolean");
    // Covers the signed, unsigned and floating kinds that nlohmann keeps apart; parsing JSON text
    // yields no binary value.
    default:
        return QStringLiteral("a number");
    }
}

// The answer is taken by value and returned, so a whole list is moved through the check instead of
// copied.
Json checkedList(Json answer, const QString& failure)
{
    if (const std::optional<QString> problem = listShapeProblem(answer)) {
        const QString prefix = failure.isEmpty() ? QStringLiteral("Wrong shape of the platform's answer") : failure;
        throw Error(prefix + QStringLiteral(": ") + *problem);
    }
    return answer;
}

} // namespace

std::optional<QString> listShapeProblem(const Json& answer)
{
    if (!answer.is_array())
        return QStringLiteral("the answer is not a list but %1").arg(kindOf(answer));
    // The first offending element ends the search, and its position is counted from 1: [{}, 7]
    // gives "element 2 of the list is not an object but a number". An empty list passes.
    for (size_t i = 0; i < answer.size(); ++i) {
        if (!answer[i].is_object())
            return QStringLiteral("element %1 of the list is not an object but %2").arg(i + 1).arg(kindOf(answer[i]));
    }
    return std::nullopt;
}

QString appIdFromAnswer(const QByteArray& body)
{
    const Json config = parseOrThrow(body);
    // The key must be looked up with contains first, because operator[] on a const nlohmann object
    // requires it to exist. An answer that is not an object becomes null here and fails the next
    // check.
    const Json appId = config.is_object() && config.contains("appId") ? config["appId"] : Json();
    if (isFalsy(appId))
        throw Error(QStringLiteral("No appId found in platform config"));
    return idText(appId);
}

LoginResult loginResultFromAnswer(int status, const QByteArray& body)
{
    // Parsing comes before the status check, so an HTML error page sent with 502 fails as "Login
    // failed with status 502" and not with a parser message.
    const std::optional<Json> answer = parseJson(body);
    if (!answer)
        throw Error(QStringLiteral("Login failed with status %1").arg(status));

    if (status < 200 || status > 299) {
        const std::string message = stringMember(*answer, "message");
        // This message is a result and not an error: the caller can ask for the code and call
        // login again with mfaCode. It must be tested before the general message branch, which
        // would throw it as text.
        if (message == "mfa_code_missing")
            return LoginResult {{}, {}, true};
        if (!message.empty())
            throw Error(toQt(message));
        throw Error(QStringLiteral("Login failed: %1").arg(status));
    }

    std::string token = stringMember(*answer, "access_token");
    // "access_token" wins when both members are present; "token" is read only when the first is
    // empty.
    if (token.empty())
        token = stringMember(*answer, "token");
    if (token.empty())
        throw Error(QStringLiteral("No access token in login response"));
    return LoginResult {toQt(token), toQt(stringMember(*answer, "refresh_token")), false};
}

EventsPage eventsPageFromAnswer(const QByteArray& body, const std::optional<QByteArray>& amountAll)
{
    EventsPage page;
    page.data = checkedList(parseOrThrow(body), QStringLiteral("Failed to fetch events"));
    // The total stays 0 when the header is absent or is not a whole number: " 120 " gives 120,
    // "12a" gives 0. A bad header therefore does not discard the events already read.
    if (amountAll) {
        bool ok = false;
        const qint64 value = amountAll->trimmed().toLongLong(&ok, 10);
        page.total = ok ? value : 0;
    }
    return page;
}

Json recordListFromAnswer(const QByteArray& body, const QString& failure)
{
    // The failure text is used only for a wrong shape; malformed JSON keeps the message from
    // parseOrThrow.
    return checkedList(parseOrThrow(body), failure);
}

Json themeFromAnswer(const QByteArray& body)
{
    return parseOrThrow(body);
}

bool sameId(const Json& a, const Json& b)
{
    // nlohmann compares numbers across integer and floating kinds, and never a number with a text.
    return a == b;
}

QString idText(const Json& id)
{
    if (id.is_string())
        return toQt(id.get<std::string>());
    // Unsigned values are read as 64-bit unsigned, so ids above 9223372036854775807 keep their
    // digits instead of turning negative.
    if (id.is_number_integer())
        return id.is_number_unsigned() ? QString::number(id.get<std::uint64_t>()) : QString::number(id.get<std::int64_t>());
    if (id.is_number_float()) {
        const double value = id.get<double>();
        // A whole number sent as 7.0 becomes "7", matching sameId, which treats 7 and 7.0 as
        // equal. The bound lies just below 2^53, up to which a double holds each integer exactly.
        // Other values get 17 significant digits, enough to tell any two doubles apart.
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15)
            return QString::number(qint64(value));
        return QString::number(value, 'g', 17);
    }
    return toQt(dumpCompact(id));
}

QByteArray formEncode(const QList<std::pair<QString, QString>>& fields)
{
    static const char hex[] = "0123456789ABCDEF";
    auto encode = [](QByteArray& out, const QString& text) {
        for (const char c : text.toUtf8()) {
            // Plain char may be signed; without this cast a byte such as 0xC3 would be negative
            // and index outside the hex table.
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
                out.append(c);
            } else if (byte == ' ') {
                out.append('+');
            } else {
                // The two halves of the byte pick the digits: "é" is C3 A9 in UTF-8 and becomes
                // "%C3%A9".
                out.append('%');
                out.append(hex[byte >> 4]);
                out.append(hex[byte & 0x0f]);
            }
        }
    };
    QByteArray out;
    for (const auto& [name, value] : fields) {
        // Each field adds at least "=", so out is empty only before the first one, even if names
        // and values are empty.
        if (!out.isEmpty())
            out.append('&');
        encode(out, name);
        out.append('=');
        encode(out, value);
    }
    return out;
}

QString normalizePlatformUrl(const QString& text)
{
    QString address = text.trimmed();
    if (!address.startsWith(QLatin1String("http")))
        address.prepend(QLatin1String("https://"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        throw Error(QStringLiteral("Invalid URL: %1").arg(url.errorString()));
    // QUrl also accepts relative references and addresses without a host as valid, so both parts
    // are checked separately.
    if (url.scheme().isEmpty() || url.host().isEmpty())
        throw Error(QStringLiteral("Invalid URL: \"%1\"").arg(text.trimmed()));

    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1;
    if (url.port() != -1 && url.port() != defaultPort)
        origin.setPort(url.port());
    return origin.toString(QUrl::FullyEncoded);
}

} // namespace tessaly
