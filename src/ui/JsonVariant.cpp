/*
 * Converts between Json and QVariant by writing the value as compact JSON text and parsing that
 * with the other library, inside a one-element array each way.
 */
#include "JsonVariant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QJSValue>

namespace tessaly {

QVariant variantFromJson(const Json& value)
{
    // Wrapped in an array so that scalars pass through the document form too.
    Json wrapped = Json::array({value});
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(dumpCompact(wrapped)));
    return document.array().at(0).toVariant();
}

Json jsonFromVariant(const QVariant& value)
{
    // A QJSValue is unpacked first, so that its content and not the wrapper reaches
    // QJsonValue::fromVariant.
    const QVariant plain
        = value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    const QJsonArray wrapped {QJsonValue::fromVariant(plain)};
    const std::optional<Json> parsed = parseJson(QJsonDocument(wrapped).toJson(QJsonDocument::Compact));
    if (!parsed || !parsed->is_array() || parsed->empty())
        return nullptr;
    return (*parsed)[0];
}

} // namespace tessaly
