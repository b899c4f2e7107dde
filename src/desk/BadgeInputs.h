#pragma once

#include "badge/BadgeInput.h"
#include "PrintJob.h"

#include <optional>
#include <QString>

namespace tessaly {

class AppStore;

// What one badge shows besides the stored settings: whose it is, the event, its colour and logo
// (as already resolved; no colour: the builder's default) and the personalisation.
struct BadgeSubject {
    Json participant = Json::object();
    Json event;
    std::optional<QString> mainColor;
    QString logo;
    QString personalization;
};

// The one assembly of a badge's input, for the print desk and the preview alike: `subject` with
// the store's badge settings, the sign-in's platform address and the language.
badge::BadgeJob badgeJobOf(const AppStore& store, BadgeSubject subject);

// The print desk's request for `participant` of `event` (a scan's ticket id is kept only with
// PrintOrigin::Scan).
PrintRequest printRequestOf(const QString& platformUrl, const Json& event, const Json& theme,
    Json participant, PrintOrigin origin, std::optional<QString> personalization = std::nullopt,
    Json ticketId = nullptr);

} // namespace tessaly
