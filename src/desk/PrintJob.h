#pragma once

#include "host/Json.h"
#include "state/PrintRecord.h"
#include "state/PrintResult.h"

#include <optional>
#include <QMetaType>
#include <QString>

namespace tessaly {

// Where a job of the print desk stands. A job moves forward only: queued, building, sending,
// then one of the last four.
enum class PrintJobState {
    Queued, // accepted; a waiting job stays here until its turn
    Building, // the badge's PDF is being made
    Sending, // handed to the dispatcher
    Printed, // a label printer took it
    OpenedAsPdf, // it went to the PDF viewer instead
    Failed, // nothing went out (`reason` says why)
    Cancelled, // a waiting job taken off the queue before it started
};

// "print this participant's badge for this event".
struct PrintRequest {
    // Platform address, event id, participant id (taken from `participant` when null),
    // personalisation, origin and, with a scan, the ticket's id.
    PrintSubject subject;
    Json participant; // the record, as the platform sent it
    Json event; // the event's record
    Json theme; // the platform's active theme; null when none is known
};

// One job as the desk reports it.
struct PrintJob {
    int id = 0;
    PrintSubject subject;
    PrintJobState state = PrintJobState::Queued;
    std::optional<PrintResult> result; // with Printed and OpenedAsPdf
    QString reason; // with Failed

    bool ended() const
    {
        return state == PrintJobState::Printed || state == PrintJobState::OpenedAsPdf
            || state == PrintJobState::Failed || state == PrintJobState::Cancelled;
    }
};

// The desk's answer to a request.
struct PrintAnswer {
    enum class Kind {
        Started, // a job was made (`jobId`); it may wait when its origin lets it
        AskFirst, // the reprint guard asks: the caller shows the question and asks again, confirmed
        Busy, // this participant's badge is under way already: nothing started
    };
    Kind kind = Kind::Busy;
    int jobId = 0;
    std::optional<PrintSummary> last; // with AskFirst: the participant's prints so far
};

} // namespace tessaly

Q_DECLARE_METATYPE(tessaly::PrintJob)
Q_DECLARE_METATYPE(tessaly::PrintSubject)
Q_DECLARE_METATYPE(tessaly::PrintSummary)
