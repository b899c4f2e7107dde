/*
 * Keeps one row, "stop", that tells a clean exit from a crash. markRunning reads what the last run
 * left and then overwrites it with "running"; markCleanExit changes that to "clean".
 */
#include "RunState.h"

#include "host/DatabaseService.h"

#include <QCoroFuture>

namespace tessaly {

namespace {
const QString kSelectRunState = QStringLiteral("SELECT value FROM run_state WHERE key = ?");
const QString kWriteRunState = QStringLiteral(
    "INSERT INTO run_state (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
} // namespace

RunState::RunState(DatabaseService& database, QString name)
    : m_database(database)
    , m_name(std::move(name))
{
}

QCoro::Task<void> RunState::markRunning()
{
    QFuture<std::vector<Json>> reading = m_database.select(m_name, kSelectRunState, Json::array({"stop"}));
    const std::vector<Json> rows = co_await reading;
    // Must be read before the write below replaces it. No row, as on a first run, does not count
    // as unclean.
    m_uncleanStop = !rows.empty() && stringMember(rows.front(), "value") == "running";
    QFuture<ExecuteResult> writing = m_database.execute(m_name, kWriteRunState, Json::array({"stop", "running"}));
    co_await writing;
    // Set after the write succeeded; if it throws, markCleanExit writes nothing.
    m_running = true;
}

void RunState::markCleanExit()
{
    if (!m_running)
        return;
    QFuture<ExecuteResult> writing = m_database.execute(m_name, kWriteRunState, Json::array({"stop", "clean"}));
    writing.waitForFinished();
}

} // namespace tessaly
