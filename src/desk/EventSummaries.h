#pragma once

#include "state/PrintRecord.h"

#include <QString>
#include <string>
#include <unordered_map>

namespace tessaly {

// The print summaries of the events the desk has read from the history, kept up to date as its
// badges go out: what the marks and the reprint guard go by.
class EventSummaries {
public:
    // An event's key: its platform address and id.
    static std::string eventKey(const QString& platformUrl, const Json& eventId);

    // The event's summaries as last read and updated since; null before they were read.
    const PrintSummaries* find(const QString& platformUrl, const Json& eventId) const;
    // Keeps the event's summaries as just read from the history.
    void keep(const QString& platformUrl, const Json& eventId, PrintSummaries summaries);
    // Counts a badge that went out now for `subject`, as `result` says; the participant's summary
    // as it is now, or null for a subject without participant id.
    const PrintSummary* note(const PrintSubject& subject, const PrintResult& result);
    // Counts an attempt for `subject` that failed now (nothing went out); as note().
    const PrintSummary* noteFailure(const PrintSubject& subject);

private:
    // The participant's summary in its event's, made when missing; null without participant id.
    PrintSummary* summaryOf(const PrintSubject& subject);

    struct EventPrints {
        bool read = false;
        PrintSummaries summaries;
    };
    std::unordered_map<std::string, EventPrints> m_events;
};

} // namespace tessaly
