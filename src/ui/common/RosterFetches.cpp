/*
 * Adapts platform requests to the result type the rosters take; failures pass to the caller as
 * exceptions.
 */
#include "RosterFetches.h"

#include "platform/PlatformClient.h"

namespace tessaly {

QCoro::Task<EventRoster::Fetched> fetchEventsPage(PlatformClient& platform, EventsQuery query)
{
    QCoro::Task<EventsPage> fetch = platform.fetchMyEvents(std::move(query));
    EventsPage page = co_await std::move(fetch);
    co_return EventRoster::Fetched {std::move(page.data), std::nullopt, page.total};
}

QCoro::Task<EventRoster::Fetched> fetchParticipantsAndTheme(PlatformClient& platform, Json eventId)
{
    // A QCoro task starts running when it is called, so both requests are under way before the
    // first await.
    QCoro::Task<Json> participantsRequest = platform.fetchParticipants(std::move(eventId));
    QCoro::Task<Json> themeRequest = platform.fetchActiveTheme();
    EventRoster::Fetched fetched;
    std::exception_ptr failed;
    // Catching here lets the theme request be awaited as well before the error leaves.
    try {
        fetched.list = co_await std::move(participantsRequest);
    } catch (...) {
        failed = std::current_exception();
    }
    try {
        fetched.theme = co_await std::move(themeRequest);
    } catch (...) {
        // The participants' error wins if both fail; a theme error alone still fails the whole
        // fetch.
        if (!failed)
            failed = std::current_exception();
    }
    if (failed)
        std::rethrow_exception(failed);
    co_return fetched;
}

} // namespace tessaly
