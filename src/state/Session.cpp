#include "Session.h"

namespace tessaly {

Json Session::toJson() const
{
    Json json = Json::object();
    json["accessToken"] = toStd(accessToken);
    json["refreshToken"] = toStd(refreshToken);
    json["appId"] = toStd(appId);
    json["platformUrl"] = toStd(platformUrl);
    return json;
}

std::optional<Session> Session::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    return Session{
        toQt(stringMember(value, "accessToken")),
        toQt(stringMember(value, "refreshToken")),
        toQt(stringMember(value, "appId")),
        toQt(stringMember(value, "platformUrl")),
    };
}

} // namespace tessaly
