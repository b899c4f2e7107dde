/*
 * Chooses the text shown after a failed load, depending on whether saved data is on screen and how
 * the platform answered.
 */
#include "SavedDataNotice.h"

#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "ui/shell/Translator.h"

namespace tessaly {

SavedDataNotice savedDataNotice(const std::exception_ptr& failure)
{
    const std::optional<int> status = answeredStatus(failure);
    // No status at all is reported as being offline.
    if (!status)
        return {QStringLiteral("events.offlineCached"), {}};
    if (*status == 0)
        return {QStringLiteral("events.platformUnreadableCached"), {}};
    // A status of 503, for example, is handed to the translation as `status`.
    return {QStringLiteral("events.platformErrorCached"), {{QStringLiteral("status"), *status}}};
}

QString rosterMessage(const EventRoster::Failure& failure, const Translator& translator)
{
    if (!failure.error)
        return {};
    // With no saved data to show, the failure's own text is used.
    if (!failure.cached)
        return errorMessage(failure.error);
    const SavedDataNotice notice = savedDataNotice(failure.error);
    return translator.text(notice.key, notice.values);
}

} // namespace tessaly
