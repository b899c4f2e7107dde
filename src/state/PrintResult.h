#pragma once

#include "host/Json.h"

#include <string>
#include <vector>

namespace tessaly {

// What became of one badge: "qz" with the printers that took it, or "dialog" when the PDF was
// handed to the system viewer. A dispatch that got nothing out fails instead of returning one,
// so holding a result means a badge went out.
struct PrintResult {
    // Why a badge went to the viewer.
    enum class Fallback { None, NoPrinter, Unreachable, AllFailed };

    std::string method;
    std::vector<std::string> printerNames;
    Fallback fallback = Fallback::None; // with "dialog" only; not part of the record
    // Printers whose job was sent but never answered (no answer in time, or the connection
    // dropped while it was in flight): it may or may not have printed. The badge also went on to
    // the next printer or the viewer, so these are never in `printerNames`.
    std::vector<std::string> outcomeUnknownPrinterNames {};

    // {"method":"qz","printerNames":[...]} or {"method":"dialog"}, with
    // "outcomeUnknownPrinterNames":[...] when there are any.
    Json toJson() const;
    bool operator==(const PrintResult& other) const
    {
        return method == other.method && printerNames == other.printerNames
            && outcomeUnknownPrinterNames == other.outcomeUnknownPrinterNames;
    }
};

} // namespace tessaly
