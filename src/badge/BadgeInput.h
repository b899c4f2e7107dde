#pragma once

#include "badge/Canvas.h"
#include "host/Json.h"
#include "state/BadgeSettings.h"

#include <map>
#include <memory>
#include <optional>
#include <QString>

namespace tessaly::badge {

class PdfFont;
class PdfImage;

// Which badge elements are switched on. A switch missing from the settings is off.
struct BadgeConfig {
    bool showProfilePicture = false;
    bool showPosition = false;
    bool showCompanyName = false;
    bool showCompanyLogo = false;
    bool showCompanyType = false;
    bool showEmail = false;
    bool showEventLogo = false;
    bool showEventName = false;
    bool showEventDate = false;
    bool showQrCode = false;

    static BadgeConfig fromSettings(const BadgeSettings& settings);
    static BadgeConfig allOn();
};

// Everything one badge is built from.
struct BadgeInput {
    Json participant = Json::object(); // platform participant record
    Json event; // platform event record; null when absent
    std::optional<QString> mainColor; // "#rrggbb" or "#rgb"
    QString logo; // event or platform logo URL; empty when absent
    BadgeConfig config;
    QString dateFormat; // key of the date formats; empty means "dd.MM.yyyy"
    double widthMm = 62;
    std::optional<double> heightMm; // nullopt: continuous label
    QString platformUrl;
    bool blackAndWhite = false;
    bool rotate = false;
    QString personalization; // empty or only white space: the participant's own name
    QString language = QStringLiteral("en");

    // A personalization of only white space would print no name at all: it counts as absent.
    bool personalized() const { return !personalization.trimmed().isEmpty(); }
};

struct BadgeBuildOptions {
    QString templateId = QStringLiteral("classic"); // "modern" or anything else (classic)
};

// The input and options as the badge settings record says, for one participant.
// Label size from the settings' "printer" member (width 62 and a continuous label when
// missing), the element switches, the date format and the template.
struct BadgeJob {
    BadgeInput input;
    BadgeBuildOptions options;
};
BadgeJob badgeJobFromSettings(const BadgeSettings& settings);

// A job from one JSON object with "participant" (required), "event", "mainColor", "logo",
// "badgeSettings" (the defaults when absent), "platformUrl", "language" and "personalization".
// Throws Error naming the first member that is missing or of the wrong kind, and for a label
// width or height outside 1 to 1000 mm.
BadgeJob badgeJobFromJson(const Json& job);

// What a template draws with.
struct BadgeDrawContext {
    BadgeCanvas* page = nullptr;
    double pageWidth = 0; // points, unrotated
    double pageHeight = 0;
    std::shared_ptr<const PdfFont> regular;
    std::shared_ptr<const PdfFont> bold;
    Rgb mainColor;
    BadgeConfig config;
    const BadgeInput* input = nullptr;
    std::map<QString, std::shared_ptr<const PdfImage>> images; // by exact URL text; loaded ones only
    std::shared_ptr<const PdfImage> qrImage;
    QString eventDate;
    QString eventName;
    bool blackAndWhite = false;
    QString language = QStringLiteral("en");

    // The embedded picture for a URL, or null.
    std::shared_ptr<const PdfImage> image(const QString& url) const;
};

} // namespace tessaly::badge
