#include "JsonVariant.h"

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
        return QVariant::fromValue(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue(value.get<quint64>());
    case Json::value_t::number_float:
        return value.get<double>();
    default:
        return {};
    }
}

} // namespace tessaly
