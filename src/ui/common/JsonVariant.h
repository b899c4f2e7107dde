#pragma once

#include "host/Json.h"

#include <QVariant>

namespace tessaly {

// A JSON value for QML: objects become QVariantMap, arrays QVariantList, numbers int/double.
// For display only; records stay Json wherever they are kept or sent on.
QVariant toVariant(const Json& value);
// A QML value (a map, list, QJSValue or scalar) as JSON; null for anything it cannot hold.
// Whole numbers come back as whole numbers.
Json jsonFromVariant(const QVariant& value);

} // namespace tessaly
