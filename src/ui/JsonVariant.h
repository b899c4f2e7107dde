#pragma once

#include "host/Json.h"

#include <QVariant>

namespace tessaly {

// Platform records cross into QML as plain JS values (objects become maps, arrays lists) and
// come back the same way. Whole numbers survive the round trip as whole numbers.
QVariant variantFromJson(const Json& value);
// A QML value (a map, list, QJSValue or scalar) as JSON; null for anything it cannot hold.
Json jsonFromVariant(const QVariant& value);

} // namespace tessaly
