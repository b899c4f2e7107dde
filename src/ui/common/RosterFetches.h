#pragma once

#include "platform/PlatformRecords.h"
#include "state/EventRoster.h"

namespace tessaly {

class PlatformClient;

// The platform's fetches the screens hand their rosters.

// One page of the signed-in user's events.
QCoro::Task<EventRoster::Fetched> fetchEventsPage(PlatformClient& platform, EventsQuery query);
// An event's participants and the active theme, both asked at once; the first failure is the one
// thrown.
QCoro::Task<EventRoster::Fetched> fetchParticipantsAndTheme(PlatformClient& platform, Json eventId);

} // namespace tessaly
