#pragma once

#include "host/Json.h"
#include "PrintResult.h"

#include <optional>
#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessaly {

// What started a print. `Batch` is a print that waits behind others (batches will start it).
enum class PrintOrigin { Click, Panel, Manual, Scan, Batch };

// The badge a print was for: which platform, event and participant, and what started it.
struct PrintSubject {
    QString platformUrl; // the session's platform address
    Json eventId; // as the platform sent it: number or text
    Json participantId; // as the platform sent it; "manual-…" for a manual badge
    QString personalization; // empty: none
    PrintOrigin origin = PrintOrigin::Click;
    Json ticketId; // the scanned ticket's id with PrintOrigin::Scan; else null
};

// One row of the history, as read back. Texts from a newer version pass through unchanged.
struct PrintHistoryEntry {
    QString platformUrl;
    Json eventId;
    Json participantId;
    std::optional<QString> personalization;
    QString printedAt; // ISO 8601, UTC, milliseconds, "Z"
    std::string method; // "qz" or "dialog"
    std::vector<std::string> printerNames; // with "qz": the printers that took the badge
    QString fallback; // with "dialog": "noPrinter", "unreachable" or "allFailed"; else empty
    QString origin; // "click", "panel", "manual", "scan" or "batch"
    Json ticketId; // with "scan"; else null
    // "sent" (to the print service), "opened" (in the viewer), "sending" (written before it left;
    // still so after a crash: the outcome is unknown) or "failed" (nothing went out).
    QString outcome;
};

// One row as the print desk writes it: ahead, in the state "sending", then with its outcome.
struct PrintRecord {
    PrintSubject subject;
    QString at; // ISO 8601, UTC: when the badge was handed over
    QString outcome = QStringLiteral("sending"); // "sending", "sent", "opened" or "failed"
    PrintResult result; // with "sent" and "opened"
};

// What the participants screen shows of one participant's prints at an event.
struct PrintSummary {
    int count = 0; // badges taken by a label printer
    QString lastPrintedAt; // the last of those
    std::string lastMethod;
    std::vector<std::string> lastPrinterNames;
    int openedCount = 0; // badges only opened in the PDF viewer
    QString lastOpenedAt; // the last of those
    int sendingCount = 0; // badges handed over whose outcome is unknown (a crash on the way)
    QString lastSendingAt; // the last of those
    bool lastFailed = false; // the participant's last attempt failed: nothing went out
    QString lastFailedAt; // the last failed attempt
};

// Per participant, keyed by historyKeyOf(participant id).
using PrintSummaries = std::unordered_map<std::string, PrintSummary>;

// The key of an id (event, participant, ticket) in PrintSummaries, and its stored form: its
// compact JSON, so that 42 and "42" stay apart.
std::string historyKeyOf(const Json& id);
// The summary of `participantId`, or null when the participant has no print.
const PrintSummary* findSummary(const PrintSummaries& summaries, const Json& participantId);
// The platform address as rows are keyed: its origin (scheme, host, a port other than the
// scheme's own), "https://" when typed without a scheme; the trimmed text when it is no address
// at all.
QString platformKeyOf(const QString& platformUrl);
// The origin as a row stores it.
QString originText(PrintOrigin origin);

} // namespace tessaly
