#pragma once

#include "host/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// How badges look and how they are printed. Held as the JSON object that is stored, members
// in their stored order: a record written by an older version may lack members, and it is
// used as it is. Readers apply their own fallbacks through the accessors below.
using BadgeSettings = Json;

// templateId, config (ten element switches), dateFormat, printer.
BadgeSettings defaultBadgeSettings();

// Converts the older single-printer form ("printerName") to "printerNames" + "printerStrategy";
// every other member is kept exactly as stored. Not written back by itself.
BadgeSettings normalizeBadgeSettings(const BadgeSettings& stored);

// The printing part of a badge settings record, with each reader's fallback applied.
struct PrinterSettings {
    std::vector<std::string> printerNames;
    std::string printerStrategy = "round-robin";
    int labelWidth = 62;
    std::optional<int> labelHeight; // nullopt: continuous label
    int copies = 1;
    bool blackAndWhite = false;
    bool rotate = false;
};

// Reads the "printer" member with fallbacks: width 62, height none, copies 1,
// strategy "round-robin", no printers, both switches off.
PrinterSettings printerSettingsOf(const BadgeSettings& settings);

// One element switch of "config" (e.g. "showQrCode"); a missing switch is off.
bool badgeElementShown(const BadgeSettings& settings, const char* element);

// "templateId" or "classic"; "dateFormat" or "dd.MM.yyyy".
std::string templateIdOf(const BadgeSettings& settings);
std::string dateFormatOf(const BadgeSettings& settings);

} // namespace tessaly
