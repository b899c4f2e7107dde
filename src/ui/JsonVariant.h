#pragma once

#include "host/Json.h"

#include <QVariant>

namespace tessaly {

// A JSON value for QML: objects become QVariantMap, arrays QVariantList, numbers int/double.
// For display only; records stay Json wherever they are kept or sent on.
QVariant toVariant(const Json& value);

} // namespace tessaly
