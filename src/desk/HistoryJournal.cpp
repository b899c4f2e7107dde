/*
 * Writes print history rows in two steps: writeAhead() inserts a row before the badge leaves and
 * settle() updates it with the outcome, both through writeRecord(). A caller and the journal share
 * one PendingRecord, so changes made to a row that waits in memory go out with its next write.
 * Rows whose write failed wait in m_unwritten until flush() takes them from the front, started by
 * the retry timer or by the next successful write ahead. Coroutines check a QPointer after
 * awaiting, since the journal may be destroyed meanwhile.
 */
#include "HistoryJournal.h"

#include "host/DiskWriteReporter.h"
#include "host/Error.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"

#include <algorithm>
#include <QLoggingCategory>
#include <QPointer>
#include <utility>

namespace tessaly {

// Defined in PrintDesk.cpp, so the journal's warnings appear in the desk's category.
Q_DECLARE_LOGGING_CATEGORY(lcDesk)

HistoryJournal::HistoryJournal(PrintHistory* history, QObject* parent)
    : QObject(parent)
    , m_history(history)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(5000);
    connect(&m_retry, &QTimer::timeout, this, [this] { flush(); });
}

QCoro::Task<std::shared_ptr<HistoryJournal::PendingRecord>> HistoryJournal::writeAhead(
    PrintSubject subject, std::optional<PrintResult> result, std::optional<PrintJob> job)
{
    auto pending = std::make_shared<PendingRecord>();
    pending->record.subject = std::move(subject);
    pending->job = std::move(job);
    if (result)
        pending->record.result = std::move(*result);
    pending->record.at = CacheDatabase::timestamp();
    // Both ids are needed to find a row again; without them the caller gets a record that settle()
    // ignores, and must tell `recorded` itself.
    pending->recorded = m_history && !pending->record.subject.eventId.is_null()
        && !pending->record.subject.participantId.is_null();
    if (!pending->recorded)
        co_return pending;
    QPointer<HistoryJournal> self(this);
    QCoro::Task<WriteOutcome> writing
        = writeRecord(pending, "print history not written (kept to write later):");
    const WriteOutcome written = co_await std::move(writing);
    const std::exception_ptr failure = written.failure;
    if (!self)
        co_return pending;
    if (failure) {
        keepUnwritten(pending);
    } else {
        tellRecorded(*pending);
        if (!m_unwritten.empty())
            flush(); // writing works again
    }
    co_return pending;
}

void HistoryJournal::tellRecorded(PendingRecord& record)
{
    // The job is taken out before the signal, so a second write of the same row, or a slot that
    // leads back here, tells nothing more.
    if (std::optional<PrintJob> job = std::exchange(record.job, std::nullopt))
        Q_EMIT recorded(*job);
}

QCoro::Task<void> HistoryJournal::settle(std::shared_ptr<PendingRecord> record)
{
    if (!record->recorded)
        co_return;
    // Still waiting in memory: written with its outcome when writing works again.
    if (std::find(m_unwritten.begin(), m_unwritten.end(), record) != m_unwritten.end())
        co_return;
    // Without a row id there is nothing to update: the row is queued, and flush() inserts it with
    // the outcome it has by then.
    if (!record->rowId) {
        keepUnwritten(std::move(record));
        co_return;
    }
    QPointer<HistoryJournal> self(this);
    QCoro::Task<WriteOutcome> writing
        = writeRecord(record, "print history not written (kept to write later):");
    const WriteOutcome written = co_await std::move(writing);
    const std::exception_ptr failure = written.failure;
    if (self && failure)
        keepUnwritten(record);
}

QCoro::Task<HistoryJournal::WriteOutcome> HistoryJournal::writeRecord(
    std::shared_ptr<PendingRecord> record, const char* context)
{
    // The history outlives the journal: nothing of the journal is touched after the write when
    // it is gone.
    QPointer<HistoryJournal> self(this);
    PrintHistory* history = m_history;
    std::exception_ptr failure;
    try {
        if (record->rowId) {
            QCoro::Task<void> updating = history->rows().update(*record->rowId, record->record);
            co_await std::move(updating);
        } else {
            QCoro::Task<qint64> inserting = history->rows().insert(record->record);
            // Kept in the shared record, so that a later write updates this row instead of
            // inserting a second one.
            record->rowId = co_await std::move(inserting);
        }
    } catch (...) {
        qCWarning(lcDesk).noquote() << context << errorMessage(std::current_exception());
        failure = std::current_exception();
    }
    // The window's disk warning: on after a failure, off again once a write works.
    DiskWriteReporter* reporter = self ? history->writeReporter() : nullptr;
    if (reporter && failure)
        reporter->reportFailure(DiskWriteReporter::kHistory, failure);
    else if (reporter)
        reporter->reportWritten(DiskWriteReporter::kHistory);
    co_return WriteOutcome {failure};
}

void HistoryJournal::keepUnwritten(std::shared_ptr<PendingRecord> record)
{
    m_unwritten.push_back(std::move(record));
    // A running timer is left alone, so that a series of failures does not keep pushing the retry
    // back.
    if (!m_retry.isActive())
        m_retry.start();
}

QCoro::Task<void> HistoryJournal::flush()
{
    // One flush at a time: a second one would write the same front row again and pop a row it had
    // not written.
    if (m_flushing || !m_history)
        co_return;
    m_flushing = true;
    QPointer<HistoryJournal> self(this);
    while (self && !m_unwritten.empty()) {
        std::shared_ptr<PendingRecord> record = m_unwritten.front();
        // Tells whether the row changes during the write. Say it is 0 here and run() adds the
        // outcome meanwhile, making it 1: the row stays in front, the next round updates it by its
        // new row id, finds 1 on both sides and removes it.
        const int version = record->version;
        QCoro::Task<WriteOutcome> writing = writeRecord(record, "print history still not written:");
        const WriteOutcome written = co_await std::move(writing);
        const std::exception_ptr failure = written.failure;
        if (!self)
            co_return;
        if (failure) {
            m_retry.start();
            break;
        }
        tellRecorded(*record);
        // Changed while it was written: once more, as an update.
        if (record->version == version)
            m_unwritten.pop_front();
    }
    m_flushing = false;
}

} // namespace tessaly
