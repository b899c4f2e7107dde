/*
 * Gathers the data for drawing a badge and for asking the print desk to print one. badgeJobOf
 * starts from the stored settings and lays the subject over them, while printRequestOf works from
 * its arguments alone.
 */
#include "BadgeInputs.h"

#include "state/AppStore.h"

namespace tessaly {

badge::BadgeJob badgeJobOf(const AppStore& store, BadgeSubject subject)
{
    badge::BadgeJob job = badge::badgeJobFromSettings(store.badgeSettings());
    job.input.participant = std::move(subject.participant);
    job.input.event = std::move(subject.event);
    // Without a colour in the subject, the one badgeJobFromSettings left in the job stands.
    if (subject.mainColor)
        job.input.mainColor = std::move(subject.mainColor);
    job.input.logo = std::move(subject.logo);
    job.input.platformUrl = store.auth() ? store.auth()->platformUrl : QString();
    job.input.personalization = std::move(subject.personalization);
    job.input.language = store.language();
    return job;
}

PrintRequest printRequestOf(const QString& platformUrl, const Json& event, const Json& theme,
    Json participant, PrintOrigin origin, std::optional<QString> personalization, Json ticketId)
{
    // A record that is no object, or has no id, gives null; EventSummaries keeps no summary for a
    // null participant id.
    const auto idOf = [](const Json& record) {
        return record.is_object() ? record.value("id", Json()) : Json();
    };
    PrintRequest request;
    request.subject.platformUrl = platformUrl;
    request.subject.eventId = idOf(event);
    // Must be read before participant is moved into the request below.
    request.subject.participantId = idOf(participant);
    request.subject.personalization = personalization.value_or(QString());
    request.subject.origin = origin;
    request.subject.ticketId = origin == PrintOrigin::Scan ? std::move(ticketId) : Json();
    request.participant = std::move(participant);
    request.event = event;
    request.theme = theme;
    return request;
}

} // namespace tessaly
