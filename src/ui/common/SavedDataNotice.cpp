#include "SavedDataNotice.h"

#include "platform/PlatformClient.h"

namespace tessaly {

SavedDataNotice savedDataNotice(const std::exception_ptr& failure)
{
    const std::optional<int> status = answeredStatus(failure);
    if (!status)
        return {QStringLiteral("events.offlineCached"), {}};
    if (*status == 0)
        return {QStringLiteral("events.platformUnreadableCached"), {}};
    return {QStringLiteral("events.platformErrorCached"), {{QStringLiteral("status"), *status}}};
}

} // namespace tessaly
