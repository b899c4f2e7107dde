#pragma once

#include "PrintJob.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

namespace tessaly {

class PrintHistory;

// The print desk's history rows on their way to the file. A row is written ahead, in the state
// "sending", before the badge leaves, then updated with the outcome. A write that fails (a full
// disk, a locked file) never stops the print: the row waits in memory and is written when
// writing works again (at the next write ahead, and on a retry timer). Every write is logged when
// it fails and told to the window's disk warning.
class HistoryJournal : public QObject {
    Q_OBJECT

public:
    // One history row on its way to the database; `version` counts its changes.
    struct PendingRecord {
        PrintRecord record;
        std::optional<qint64> rowId; // once inserted
        bool recorded = true; // false: nothing to record (no history, no ids)
        int version = 0;
        std::optional<PrintJob> job; // the job whose write-ahead row this is, until `recorded` is told
    };

    // `history` may be null: nothing is recorded.
    explicit HistoryJournal(PrintHistory* history, QObject* parent = nullptr);

    // A row in the state "sending"; with `result`, the printers it names are kept with it.
    // `job`: the job this row is written ahead for; `recorded` is told once it is in the file.
    QCoro::Task<std::shared_ptr<PendingRecord>> writeAhead(
        PrintSubject subject, std::optional<PrintResult> result = {}, std::optional<PrintJob> job = {});
    // Writes the row's changes since it was written ahead (or keeps it to write later).
    QCoro::Task<void> settle(std::shared_ptr<PendingRecord> record);
    // Tells `recorded` for the record's job, once.
    void tellRecorded(PendingRecord& record);

    // Rows waiting in memory for the database to take them.
    int unwrittenRecords() const { return int(m_unwritten.size()); }
    // How long a failed write waits before it is tried again.
    void setRetryInterval(int ms) { m_retry.setInterval(ms); }

Q_SIGNALS:
    // A job's write-ahead row is in the history file.
    void recorded(const tessaly::PrintJob& job);

private:
    QCoro::Task<void> flush();
    // How a write went: `failure` null when written. (A task's value can't be an exception_ptr.)
    struct WriteOutcome {
        std::exception_ptr failure;
    };
    // Inserts the row, or updates it once inserted; a failure is logged after `context`. Tells
    // the window's disk warning how it went.
    QCoro::Task<WriteOutcome> writeRecord(std::shared_ptr<PendingRecord> record, const char* context);
    void keepUnwritten(std::shared_ptr<PendingRecord> record);

    PrintHistory* m_history;
    std::deque<std::shared_ptr<PendingRecord>> m_unwritten; // oldest first
    bool m_flushing = false;
    QTimer m_retry;
};

} // namespace tessaly
