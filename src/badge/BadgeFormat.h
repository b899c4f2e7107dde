#pragma once

#include "badge/Canvas.h"
#include "host/Json.h"

#include <optional>
#include <QString>
#include <QUrl>

namespace tessaly::badge {

struct BadgeInput;

// Millimetres to PDF points (72 / 25.4 points per millimetre).
inline constexpr double mmToPt(double mm)
{
    return mm * 72.0 / 25.4;
}

// Page size in millimetres: the height is given, or 1.6 × the width to the nearest millimetre.
struct PageSizeMm {
    double width = 0;
    double height = 0;
};
PageSizeMm badgePageSizeMm(double widthMm, std::optional<double> heightMm);

// The accent colour: "#rrggbb" or "#rgb" (white space around it and the "#" optional);
// anything else gives #3b82f6.
Rgb parseHexColor(const std::optional<QString>& text);

// The company-type label: the fixed label of types 1 to 6 in "en" or "de", else the type's
// own name; empty when there is none.
QString companyTypeLabel(const Json& typeId, const QString& typeName, const QString& language);

struct DateFormatOption {
    QString value;
    QString label;
};
// The date formats the settings screen offers, in order.
const QList<DateFormatOption>& dateFormatOptions();

// An ISO 8601 date or date and time as the date-format key says, in the local time zone;
// text that is not a date comes back unchanged.
QString formatEventDate(const QString& value, const QString& key);

// "First Last" as a URL slug: lower case, white space runs to "-", only a-z, 0-9 and "-".
QString profileSlug(const QString& firstName, const QString& lastName);

// "<platform origin>/users/<slug>/<id>", or empty when there is no platform address or id.
QString buildProfileUrl(const BadgeInput& input);

// The origin of a platform address ("https://" supplied when it has no scheme); nullopt when
// it does not parse.
std::optional<QUrl> normalizedPlatformOrigin(const QString& text);

// A member of a record as text: texts as they are, numbers in their shortest form; empty for
// anything else.
QString textMember(const Json& object, const char* key);

} // namespace tessaly::badge
