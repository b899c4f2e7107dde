#pragma once

#include "host/Json.h"
#include "PrintRecord.h"

#include <QCoroTask>
#include <QString>
#include <vector>

namespace tessaly {

class HistoryFile;

// The rows of the print history (table `print_history`): one per badge handed to the print
// service or opened in the viewer. Rows are kept per platform address and event, survive restarts
// and sign-out, and are never deleted by the program. Ids keep their JSON type: 42 and "42" are
// different participants, as everywhere else.
class HistoryRows {
public:
    explicit HistoryRows(HistoryFile& file);

    // Write ahead: inserts `record` (in any state) and gives its row id. Throws Error for a
    // subject without event or participant id, or a "sent" record on no printer, and the
    // database's error.
    QCoro::Task<qint64> insert(PrintRecord record);
    // The row `rowId` (written ahead) takes `record`'s outcome and result. Throws the database's
    // error.
    QCoro::Task<void> update(qint64 rowId, PrintRecord record);

    // Count and last print of every participant of the event with at least one row. Throws the
    // database's error.
    QCoro::Task<PrintSummaries> loadSummaries(QString platformUrl, Json eventId);
    // Every row of the event, oldest first. Throws the database's error.
    QCoro::Task<std::vector<PrintHistoryEntry>> loadEntries(QString platformUrl, Json eventId);

private:
    HistoryFile& m_file;
};

} // namespace tessaly
