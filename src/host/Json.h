#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

namespace tessaly {

// Records, settings files and protocol messages keep their member order.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& text) { return text.toStdString(); }
inline QString toQt(const std::string& text) { return QString::fromStdString(text); }

// Compact JSON text; invalid UTF-8 inside strings is replaced rather than thrown on.
inline std::string dumpCompact(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON text with two-space indentation, the form of the settings files.
inline std::string dumpPretty(const Json& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Text nesting deeper than this is not taken as JSON: copying, printing and comparing a value
// recurse once per level, so a deep enough text from outside would overflow the stack. No
// record or message comes near it.
inline constexpr int maxJsonDepth = 512;

// A parser callback that refuses every value once an object or array opens more than
// maxJsonDepth levels deep, and then sets `tooDeep`.
inline Json::parser_callback_t jsonDepthLimit(bool& tooDeep)
{
    return [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        // The outermost object or array starts at depth 0.
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        tooDeep = tooDeep || (opens && depth >= maxJsonDepth);
        return !tooDeep;
    };
}

// Parses JSON text; nullopt when it is not valid JSON or nests deeper than maxJsonDepth.
inline std::optional<Json> parseJson(const QByteArray& text)
{
    bool tooDeep = false;
    Json value = Json::parse(text.constBegin(), text.constEnd(), jsonDepthLimit(tooDeep), false);
    if (value.is_discarded() || tooDeep)
        return std::nullopt;
    return value;
}

// A text member of an object, or `fallback` when it is missing or not a text.
inline std::string stringMember(const Json& object, const char* key, const std::string& fallback = {})
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

} // namespace tessaly
