#pragma once

#include "host/Json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tessaly {

// Platform records (events, participants, tickets, the theme) are the JSON values the platform
// sent, held whole and in their member order. These are the few records of our own around them.

struct LoginResult {
    QString accessToken;
    // Empty when the platform issued none.
    QString refreshToken;
    // The platform asks for a multi-factor code; both tokens are then empty.
    bool mfaRequired = false;
};

struct EventsQuery {
    std::optional<QString> from;  // ISO 8601 date-time
    std::optional<QString> roles;
    std::optional<QString> order; // "asc" or "desc"
    int limit = 25;
    int offset = 0;
};

struct EventsPage {
    Json data = Json::array(); // always an array of events
    qint64 total = 0;          // how many events match the query in all
};

// What a token renewal yields: the new access token (empty when the platform sent none).
struct AccessTokenGrant {
    QString accessToken;
};

// The platform's answers read into records, each as its operation reads it. They throw Error
// with the message the operation fails with. A list answer of the wrong shape (not a list, or an
// element that is not an object) is a failure like any other: an empty list in its place would
// report a failure as success.

// "appId" of a platform's "default.json"; "No appId found in platform config" when it is
// missing or null, false, zero or empty.
QString appIdFromAnswer(const QByteArray& body);
// The login answer of any status: tokens, the request for a multi-factor code, or the
// platform's message as the error.
LoginResult loginResultFromAnswer(int status, const QByteArray& body);
// The events of one page and the total from the "amount-all" header.
EventsPage eventsPageFromAnswer(const QByteArray& body, const std::optional<QByteArray>& amountAll);
// A list of records (participants, tickets). `failure` begins the message of an answer of the
// wrong shape ("Failed to fetch participants").
Json recordListFromAnswer(const QByteArray& body, const QString& failure = {});
// What is wrong with the shape of a list answer ("the answer is not a list but an object",
// "element 3 of the list is not an object but a number"); nullopt when it is a list of objects.
std::optional<QString> listShapeProblem(const Json& answer);
// The active theme: the JSON value as sent.
Json themeFromAnswer(const QByteArray& body);

// Identifiers are compared exactly, JSON type included: the number 7 never equals the text "7".
bool sameId(const Json& a, const Json& b);

// An identifier as text: a text as is, an integer in decimal, anything else as compact JSON.
QString idText(const Json& id);

// Form encoding of HTML forms: letters, digits and "*-._" stay, a blank becomes "+", every
// other byte of the UTF-8 text is percent-encoded with upper-case digits ("a:b" -> "a%3Ab").
QByteArray formEncode(const QList<std::pair<QString, QString>>& fields);

// The origin of a platform address as typed: trimmed, "https://" put in front unless it begins
// with "http", then scheme, host and any non-default port. Throws Error for text that is no address.
QString normalizePlatformUrl(const QString& text);

} // namespace tessaly
