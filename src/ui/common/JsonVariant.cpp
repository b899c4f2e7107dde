/*
 * Converts between the program's JSON and Qt's variants. Towards QML it walks the value
 * recursively; back from QML it goes through Qt's JSON text, which is then parsed again.
 */
#include "JsonVariant.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariantList>
#include <QVariantMap>

namespace tessaly {

QVariant toVariant(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(toQt(it.key()), toVariant(it.value()));
        return map;
    }
    case Json::value_t::array: {
        QVariantList list;
        for (const Json& element : value)
            list.append(toVariant(element));
        return list;
    }
    case Json::value_t::string:
        return toQt(value.get<std::string>());
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        // Signed and unsigned stay apart because an unsigned value above the signed 64-bit maximum
        // would not survive as qint64.
        return QVariant::fromValue(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue(value.get<quint64>());
    case Json::value_t::number_float:
        return value.get<double>();
    // Null lands here and becomes an invalid QVariant.
    default:
        return {};
    }
}

Json jsonFromVariant(const QVariant& value)
{
    // A QJSValue is unwrapped first, so that what follows sees plain Qt types.
    const QVariant plain
        = value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    // Wrapped in an array so that scalars pass through the document form too.
    const QJsonArray wrapped {QJsonValue::fromVariant(plain)};
    // For example, 7 is written as "[7]", parsed to a one-element array and returned below as 7.
    const std::optional<Json> parsed = parseJson(QJsonDocument(wrapped).toJson(QJsonDocument::Compact));
    if (!parsed || !parsed->is_array() || parsed->empty())
        return nullptr;
    return (*parsed)[0];
}

} // namespace tessaly
