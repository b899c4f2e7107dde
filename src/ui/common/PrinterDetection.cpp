/*
 * Asks the print service for its printers, then for their resolutions, and returns both together
 * or nothing at all.
 */
#include "PrinterDetection.h"

#include "printing/QzTrayClient.h"

#include <map>
#include <optional>

namespace tessaly {

QCoro::Task<DetectedPrinters> detectPrinters(QzTrayClient& qz)
{
    DetectedPrinters found;
    // An unreachable service lists nothing; a failure counts the same.
    try {
        QCoro::Task<QStringList> listing = qz.listPrinters();
        found.names = co_await listing;
        QCoro::Task<std::map<QString, std::optional<int>>> reading = qz.printerDensities(found.names);
        const std::map<QString, std::optional<int>> densities = co_await reading;
        for (const auto& [name, dpi] : densities) {
            // A printer without a known resolution stays in `names` but gets no entry here.
            if (dpi)
                found.dpis.insert(name, *dpi);
        }
    } catch (...) {
        // Drops names already stored when only the resolution query failed.
        found = {};
    }
    co_return found;
}

} // namespace tessaly
