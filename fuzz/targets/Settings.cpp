/*
 * Reads the input as one of the texts the application stores or accepts, chosen by the first byte,
 * and passes it to the code that makes settings, onboarding state, a session or a badge job of it.
 * For the settings files, settingsFile first reduces the bytes to an object and member then picks
 * one key.
 */
#include "badge/BadgeFormat.h"
#include "badge/BadgeInput.h"
#include "FuzzSupport.h"
#include "host/Error.h"
#include "state/BadgeSettings.h"
#include "state/OnboardingState.h"
#include "state/Session.h"

namespace tessaly::fuzz {

namespace {

// A settings file as the settings service loads it: a JSON object, else a file without keys.
Json settingsFile(const QByteArray& bytes)
{
    std::optional<Json> parsed = parseJson(bytes);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

// Returns a copy, because callers pass a temporary file object that is gone once the call's
// statement ends.
std::optional<Json> member(const Json& file, const char* key)
{
    auto it = file.find(key);
    return it == file.end() ? std::nullopt : std::optional(*it);
}

// Derives the printer settings and a badge job, then tries the job's date format and label size
// without drawing.
void useBadgeSettings(const BadgeSettings& settings)
{
    const PrinterSettings printer = printerSettingsOf(settings);
    (void)printer;
    const badge::BadgeJob job = badge::badgeJobFromSettings(settings);
    (void)badge::formatEventDate(QStringLiteral("2026-05-04T09:00:00Z"), job.input.dateFormat);
    (void)badge::badgePageSizeMm(job.input.widthMm, job.input.heightMm);
}

} // namespace

void settings(Bytes data)
{
    if (data.empty())
        return;
    const QByteArray bytes = toBytes(data.subspan(1));
    try {
        switch (data[0] % 6) {
        case 0: // "badge-settings.json"
            if (const auto stored = member(settingsFile(bytes), "badgeSettings");
                stored && stored->is_object())
                useBadgeSettings(normalizeBadgeSettings(*stored));
            break;
        case 1: // "onboarding.json"
            if (const auto stored = member(settingsFile(bytes), "onboarding"))
                (void)OnboardingState::fromJson(*stored);
            break;
        case 2: // "language.json"
            (void)member(settingsFile(bytes), "language");
            break;
        case 3: // "auth.json" of an earlier version
            if (const auto stored = member(settingsFile(bytes), "auth"))
                (void)Session::fromJson(*stored);
            break;
        case 4: // the session text kept in the credential store
            // The detour through QString replaces invalid UTF-8, so the parser gets well-formed
            // text here, unlike in the file cases.
            if (const auto parsed = parseJson(QString::fromUtf8(bytes).toUtf8()))
                (void)Session::fromJson(*parsed);
            break;
        case 5: { // a badge job file of the command-line badge maker
            const std::optional<Json> parsed = parseJson(bytes);
            if (!parsed)
                break;
            // Throws an Error for a job it refuses, a label size out of bounds included, so only
            // accepted jobs are laid out.
            const badge::BadgeJob job = badge::badgeJobFromJson(*parsed);
            layOutBadge(job.input, job.options, false);
            break;
        }
        }
    } catch (const Error&) {
    }
}

} // namespace tessaly::fuzz
