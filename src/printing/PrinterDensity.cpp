/*
 * Turns the densities in a printer detail result into whole dpi values, and a reported value or
 * its absence into the resolution a job is rendered at, in dpi or in dots per millimetre.
 */
#include "PrinterDensity.h"

#include <algorithm>
#include <cmath>

namespace tessaly::qz {

namespace {

// Beyond any printer made: a number this large is not a resolution.
constexpr double kMostPlausibleDpi = 9600;

std::optional<int> usableDpi(const Json& entry)
{
    const auto density = entry.find("density");
    if (density == entry.end() || !density->is_number())
        return std::nullopt;
    const double dpi = density->get<double>();
    // Tested before rounding, so lround never meets a value outside int's range, and 0.6 is
    // refused although it would round to 1.
    if (!std::isfinite(dpi) || dpi < 1 || dpi > kMostPlausibleDpi)
        return std::nullopt;
    return int(std::lround(dpi));
}

} // namespace

std::map<QString, std::optional<int>> reportedDensities(const Json& detailResult)
{
    std::map<QString, std::optional<int>> densities;
    if (!detailResult.is_array())
        return densities;
    for (const Json& entry : detailResult) {
        if (!entry.is_object())
            continue;
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string())
            continue;
        // When two entries share a name the later one wins, even if its density is unusable.
        densities[toQt(name->get<std::string>())] = usableDpi(entry);
    }
    return densities;
}

int jobDpi(std::optional<int> reportedDpi)
{
    if (!reportedDpi)
        return kUnreportedJobDpi;
    return std::max(*reportedDpi, kLeastJobDpi);
}

double jobDotsPerMm(std::optional<int> reportedDpi)
{
    // 300 dpi comes to about 11.81 dots per millimetre.
    return jobDpi(reportedDpi) / 25.4;
}

} // namespace tessaly::qz
