#pragma once

#include "state/PrintHistory.h"

#include <QCoroTask>

namespace tessaly::test {

// The row the print desk writes for a badge whose dispatch returned `result`: "sent" when a label
// printer took it, else "opened" in the viewer.
inline PrintRecord printedRecord(PrintSubject subject, PrintResult result)
{
    PrintRecord record;
    record.subject = std::move(subject);
    record.outcome = result.method == "qz" ? QStringLiteral("sent") : QStringLiteral("opened");
    record.result = std::move(result);
    return record;
}

// Writes that row, as the desk does; its row id. Throws as HistoryRows::insert does.
inline QCoro::Task<qint64> recordPrinted(PrintHistory& history, PrintSubject subject, PrintResult result)
{
    return history.rows().insert(printedRecord(std::move(subject), std::move(result)));
}

} // namespace tessaly::test
