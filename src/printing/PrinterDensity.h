#pragma once

#include "host/Json.h"

#include <map>
#include <optional>
#include <QString>

// The resolution a job is rendered at. The service rasterises the PDF at the density it is
// given and hands the printer that raster: more dots than the printer has only cost time.
namespace tessaly::qz {

// Label printers print at 300 dpi, some at 203; the service sends the latter a 300 dpi raster
// anyway, and a 203 dpi render would only blur it.
inline constexpr int kLeastJobDpi = 300;
// A printer that reports no resolution gets what every job got before printers were asked.
inline constexpr int kUnreportedJobDpi = 600;

// The printers' own resolutions (dpi) in a "printers.detail" result, a list of objects
// {name, driver, connection, default, density, ...}, by printer name. A printer without a usable
// density (the service writes -1 for none; anything but a positive number of at most 9600) maps
// to nullopt; entries without a name are left out, and a result that is no list gives none.
std::map<QString, std::optional<int>> reportedDensities(const Json& detailResult);

// The resolution a job for a printer reporting `reportedDpi` is rendered at, in dpi.
int jobDpi(std::optional<int> reportedDpi);
// The same in dots per millimetre, the unit of a job whose options are in millimetres.
double jobDotsPerMm(std::optional<int> reportedDpi);

} // namespace tessaly::qz
