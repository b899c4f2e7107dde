#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QVariantMap>

namespace tessaly {

class QzTrayClient;

// The printers the print service reports, as the settings screen and the wizard list them.
struct DetectedPrinters {
    QStringList names;
    // Name -> dpi, for the printers that report their resolution.
    QVariantMap dpis;
};

// Connects first; nothing detected when the service can't be reached or fails. Never throws.
QCoro::Task<DetectedPrinters> detectPrinters(QzTrayClient& qz);

} // namespace tessaly
