/*
 * Converts a session to and from JSON under the same four keys, so what toJson writes fromJson
 * reads back. Only the application id is also accepted as a number, and it is written back as
 * text.
 */
#include "Session.h"

#include <cmath>
#include <cstdint>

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

namespace {
// Earlier versions could store the application id as a JSON number; its digits are the id.
std::string idText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_number_integer() || it->is_number_unsigned())
        return it->dump();
    if (it->is_number_float()) {
        const double number = it->get<double>();
        // Below 1e15 a whole double converts exactly, so 42.0 gives "42"; 42.5 goes to the dump
        // below.
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
            return std::to_string(std::int64_t(number));
        return it->dump();
    }
    return stringMember(object, key);
}
} // namespace

std::optional<Session> Session::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // Filled by position, so the order must match the members of Session.
    return Session{
        toQt(stringMember(value, "accessToken")),
        toQt(stringMember(value, "refreshToken")),
        toQt(idText(value, "appId")),
        toQt(stringMember(value, "platformUrl")),
    };
}

} // namespace tessaly
