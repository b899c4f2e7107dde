#pragma once

#include "host/Json.h"

#include <QString>

#include <optional>

namespace tessaly {

// Who is signed in to which platform.
struct Session {
    QString accessToken;
    QString refreshToken;
    QString appId;
    // The platform address as the user typed it, trimmed.
    QString platformUrl;

    friend bool operator==(const Session&, const Session&) = default;

    // Members in the order above.
    Json toJson() const;
    // A session from a JSON object; nullopt when `value` is not an object. Missing or
    // non-text members read as empty texts, except a numeric `appId`, which reads as its digits.
    static std::optional<Session> fromJson(const Json& value);
};

} // namespace tessaly
