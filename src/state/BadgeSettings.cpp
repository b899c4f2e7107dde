/*
 * Builds, converts and reads badge settings, which stay a plain JSON object all the way.
 * defaultBadgeSettings makes a full record and normalizeBadgeSettings brings an older printer part
 * into the list form. The readers at the end take single values out and replace a missing or
 * wrongly typed one with a fallback, so a damaged or partial record still gives usable settings.
 * They share memberOr, which turns any failed lookup into a null value.
 */
#include "BadgeSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {

// Template, date format and printer values here equal the readers' fallbacks below, so change both
// together. The config switches differ: several are on here, yet a switch missing from a record
// reads as off.
BadgeSettings defaultBadgeSettings()
{
    BadgeSettings settings = Json::object();
    settings["templateId"] = "classic";
    Json config = Json::object();
    config["showCompanyName"] = true;
    config["showCompanyLogo"] = false;
    config["showCompanyType"] = true;
    config["showPosition"] = true;
    config["showEmail"] = false;
    config["showProfilePicture"] = true;
    config["showEventLogo"] = true;
    config["showQrCode"] = true;
    config["showEventName"] = true;
    config["showEventDate"] = true;
    settings["config"] = config;
    settings["dateFormat"] = "dd.MM.yyyy";
    Json printer = Json::object();
    printer["printerNames"] = Json::array();
    printer["printerStrategy"] = "round-robin";
    printer["labelWidth"] = 62;
    // Null is stored on purpose: printerSettingsOf turns it into no height, meaning a continuous
    // label.
    printer["labelHeight"] = nullptr;
    printer["copies"] = 1;
    printer["blackAndWhite"] = false;
    printer["rotate"] = false;
    settings["printer"] = printer;
    return settings;
}

// A printer part of {"printerName": "A"} becomes {"printerNames": ["A"], "printerStrategy":
// "round-robin"}. A record that is not an object comes back untouched.
BadgeSettings normalizeBadgeSettings(const BadgeSettings& stored)
{
    if (!stored.is_object())
        return stored;
    auto printerIt = stored.find("printer");
    // A missing or malformed printer part counts as an empty object, so the result still gets an
    // empty list and a strategy.
    const Json printer = printerIt != stored.end() && printerIt->is_object() ? *printerIt : Json::object();

    auto namesIt = printer.find("printerNames");
    const bool listTest = namesIt != printer.end() && namesIt->is_array();
    auto strategyIt = printer.find("printerStrategy");
    const bool strategyTest = strategyIt != printer.end()
        && (*strategyIt == "round-robin" || *strategyIt == "duplicate");
    // Both new members are valid, so the record is returned whole, even with a leftover
    // "printerName" in it.
    if (listTest && strategyTest)
        return stored;

    Json names = Json::array();
    // An existing list wins over the single name, even when it is empty and only the strategy
    // needed repair. An empty single name gives no printer.
    if (listTest) {
        names = *namesIt;
    } else if (auto single = printer.find("printerName");
               single != printer.end() && single->is_string() && !single->get_ref<const std::string&>().empty()) {
        names.push_back(*single);
    }
    const Json strategy = strategyTest ? *strategyIt : Json("round-robin");

    Json newPrinter = printer;
    newPrinter.erase("printerName");
    newPrinter["printerNames"] = names;
    newPrinter["printerStrategy"] = strategy;
    BadgeSettings result = stored;
    result["printer"] = newPrinter;
    return result;
}

namespace {
// Returns a reference into `object` or to `fallback`, so both must outlive the result. That is why
// the callers pass a static null and not a temporary.
const Json& memberOr(const Json& object, const char* key, const Json& fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it == object.end() ? fallback : *it;
}

// A stored number as a whole number; out-of-range or non-finite values (a hand-edited file)
// are clamped rather than converted with undefined behaviour.
int wholeNumber(const Json& value, int fallback)
{
    if (!value.is_number())
        return fallback;
    const double number = value.get<double>();
    // Checked apart because clamp lets NaN through, and converting that to int is undefined.
    if (std::isnan(number))
        return fallback;
    // The fraction is cut off: 62.9 gives 62, and 1e12 gives 2147483647.
    return int(std::clamp(number, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}
} // namespace

PrinterSettings printerSettingsOf(const BadgeSettings& settings)
{
    static const Json none;
    const Json& printer = memberOr(settings, "printer", none);
    PrinterSettings result;
    if (const Json& names = memberOr(printer, "printerNames", none); names.is_array()) {
        // Entries that are not strings are skipped; the others keep their order.
        for (const Json& name : names) {
            if (name.is_string())
                result.printerNames.push_back(name.get<std::string>());
        }
    }
    result.printerStrategy = stringMember(printer, "printerStrategy", "round-robin");
    result.labelWidth = wholeNumber(memberOr(printer, "labelWidth", none), 62);
    // Height has no default number: null, missing or non-numeric leaves it unset.
    if (const Json& height = memberOr(printer, "labelHeight", none); height.is_number())
        result.labelHeight = wholeNumber(height, 0);
    result.copies = wholeNumber(memberOr(printer, "copies", none), 1);
    const Json& bw = memberOr(printer, "blackAndWhite", none);
    // Only a JSON true switches it on; 1 or "true" counts as off.
    result.blackAndWhite = bw.is_boolean() && bw.get<bool>();
    const Json& rotate = memberOr(printer, "rotate", none);
    result.rotate = rotate.is_boolean() && rotate.get<bool>();
    return result;
}

bool badgeElementShown(const BadgeSettings& settings, const char* element)
{
    static const Json none;
    // The lookups nest without a check between them, since a missing "config" yields null and the
    // outer call then returns null as well.
    const Json& value = memberOr(memberOr(settings, "config", none), element, none);
    return value.is_boolean() && value.get<bool>();
}

std::string templateIdOf(const BadgeSettings& settings)
{
    return stringMember(settings, "templateId", "classic");
}

std::string dateFormatOf(const BadgeSettings& settings)
{
    return stringMember(settings, "dateFormat", "dd.MM.yyyy");
}

} // namespace tessaly
