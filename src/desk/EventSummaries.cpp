/*
 * Keeps print summaries in memory by event and, within an event, by participant. keep stores a
 * whole set for an event, note and noteFailure then update single participants, and find hands out
 * a set only once keep has been called for its event. The pointers returned lead into the stored
 * maps, so one to a participant's summary must not be held across a keep for the same event.
 */
#include "EventSummaries.h"

#include "state/OfflineCache.h"

namespace tessaly {

std::string EventSummaries::eventKey(const QString& platformUrl, const Json& eventId)
{
    return toStd(platformKeyOf(platformUrl)) + '\n' + historyKeyOf(eventId);
}

const PrintSummaries* EventSummaries::find(const QString& platformUrl, const Json& eventId) const
{
    const auto it = m_events.find(eventKey(platformUrl, eventId));
    // summaryOf can create an event's entry without setting read, so an entry alone does not mean
    // its summaries were loaded.
    return it != m_events.end() && it->second.read ? &it->second.summaries : nullptr;
}

void EventSummaries::keep(const QString& platformUrl, const Json& eventId, PrintSummaries summaries)
{
    EventPrints& prints = m_events[eventKey(platformUrl, eventId)];
    prints.read = true;
    // Replaces the event's earlier summaries, with no merging of what was noted before.
    prints.summaries = std::move(summaries);
}

PrintSummary* EventSummaries::summaryOf(const PrintSubject& subject)
{
    // Checked before the lookup, because operator[] would create an entry.
    if (subject.participantId.is_null())
        return nullptr;
    EventPrints& prints = m_events[eventKey(subject.platformUrl, subject.eventId)];
    return &prints.summaries[historyKeyOf(subject.participantId)];
}

const PrintSummary* EventSummaries::noteFailure(const PrintSubject& subject)
{
    PrintSummary* summary = summaryOf(subject);
    if (summary) {
        // The counts stay as they are; the flag holds until note clears it.
        summary->lastFailed = true;
        summary->lastFailedAt = CacheDatabase::timestamp();
    }
    return summary;
}

const PrintSummary* EventSummaries::note(const PrintSubject& subject, const PrintResult& result)
{
    PrintSummary* found = summaryOf(subject);
    if (!found)
        return nullptr;
    PrintSummary& summary = *found;
    summary.lastFailed = false;
    const QString now = CacheDatabase::timestamp();
    // Counted apart from the method below, and once per result: a "qz" result with two such
    // printers adds one to sendingCount and one to count.
    if (!result.outcomeUnknownPrinterNames.empty()) {
        ++summary.sendingCount;
        summary.lastSendingAt = now;
    }
    if (result.method == "qz") {
        ++summary.count;
        summary.lastPrintedAt = now;
        summary.lastMethod = result.method;
        summary.lastPrinterNames = result.printerNames;
    } else {
        // Every method other than "qz" counts as opened and leaves the last printed time and
        // printers alone.
        ++summary.openedCount;
        summary.lastOpenedAt = now;
    }
    return &summary;
}

} // namespace tessaly
