#pragma once

#include "FuzzTargets.h"
#include "host/Json.h"

#include <memory>
#include <QByteArray>

namespace tessaly::badge {
class PdfFont;
struct BadgeInput;
struct BadgeBuildOptions;
} // namespace tessaly::badge

namespace tessaly::fuzz {

inline QByteArray toBytes(Bytes data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// The two badge fonts, read once from the program's resources.
std::shared_ptr<const badge::PdfFont> regularFont();
std::shared_ptr<const badge::PdfFont> boldFont();

// Lays the badge out as the builder does, without pictures, on a PDF page; `save` also
// serialises the page. Errors are caught.
void layOutBadge(const badge::BadgeInput& input, const badge::BadgeBuildOptions& options, bool save);

} // namespace tessaly::fuzz
