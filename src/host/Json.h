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

// Parses JSON text; nullopt when it is not valid JSON.
inline std::optional<Json> parseJson(const QByteArray& text)
{
    Json value = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (value.is_discarded())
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
