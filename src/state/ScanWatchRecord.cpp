/*
 * Loads and saves one row per platform and event with the Auto-Print switch and the last scan
 * time. Both methods wait for the history file to open before they touch the table, so an error
 * from opening reaches their caller too.
 */
#include "ScanWatchRecord.h"

#include "HistoryFile.h"
#include "host/DatabaseService.h"

#include <QCoroFuture>

namespace tessaly {

namespace {
const QString kSelectScanWatch
    = QStringLiteral("SELECT autoPrint, lastScannedAt FROM scan_watch WHERE platformUrl = ? AND eventId = ?");
// COALESCE keeps the stored time when the new one is null: with 10:00 stored, saving 0 and null
// changes autoPrint and leaves 10:00.
const QString kWriteScanWatch = QStringLiteral(
    "INSERT INTO scan_watch (platformUrl, eventId, autoPrint, lastScannedAt) VALUES (?, ?, ?, ?) "
    "ON CONFLICT (platformUrl, eventId) DO UPDATE SET autoPrint = excluded.autoPrint, "
    "lastScannedAt = COALESCE(excluded.lastScannedAt, lastScannedAt)");
} // namespace

ScanWatchRecord::ScanWatchRecord(HistoryFile& file)
    : m_file(file)
{
}

QCoro::Task<std::optional<ScanWatchState>> ScanWatchRecord::load(QString platformUrl, Json eventId)
{
    QCoro::Task<void> opening = m_file.open();
    co_await std::move(opening);
    QFuture<std::vector<Json>> selecting = m_file.database().select(
        m_file.name(), kSelectScanWatch, HistoryFile::eventParams(platformUrl, eventId));
    const std::vector<Json> rows = co_await selecting;
    if (rows.empty())
        co_return std::nullopt;
    ScanWatchState state;
    const auto on = rows.front().find("autoPrint");
    // The switch is stored as 0 or 1; a value that is missing or no integer reads as off.
    state.autoPrint = on != rows.front().end() && on->is_number_integer() && on->get<int>() != 0;
    state.lastScannedAt = toQt(stringMember(rows.front(), "lastScannedAt"));
    co_return state;
}

QCoro::Task<void> ScanWatchRecord::save(QString platformUrl, Json eventId, ScanWatchState state)
{
    QCoro::Task<void> opening = m_file.open();
    co_await std::move(opening);
    Json params = HistoryFile::eventParams(platformUrl, eventId);
    // The order of the parameters must follow the placeholders: platform and event first, then
    // autoPrint, then the time.
    params.push_back(state.autoPrint ? 1 : 0);
    // An empty text would overwrite the stored time; only null lets it stand.
    params.push_back(state.lastScannedAt.isEmpty() ? Json(nullptr) : Json(toStd(state.lastScannedAt)));
    QFuture<ExecuteResult> writing
        = m_file.database().execute(m_file.name(), kWriteScanWatch, std::move(params));
    co_await writing;
}

} // namespace tessaly
