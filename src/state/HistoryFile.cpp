/*
 * Opens the print history database and leaves it ready for use, whatever state the file was in.
 * openFile loads and checks the file; if it is damaged, salvageIfDamaged reads out the rows and
 * swaps in a fresh file, and openFile puts the rows back once the tables exist. Then
 * moveOverFromCache brings in history still held in the cache's file, and the run is marked as
 * running. The steps depend on each other and each is awaited before the next. Inserts that ignore
 * known ids make the copying repeatable.
 */
#include "HistoryFile.h"

#include "DatabaseChecks.h"
#include "host/DatabaseService.h"
#include "host/Error.h"
#include "PrintRecord.h"

#include <QCoroFuture>
#include <QLoggingCategory>

namespace tessaly {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace {

const QString kHistoryTable = QStringLiteral("print_history");
// Both the salvage and the move read these columns, and values are bound by position, so
// kMoveInsert must list the same twelve in the same order.
const QString kHistoryColumns = QStringLiteral(
    "id, platformUrl, eventId, participantId, personalization, printedAt, method, printerNames, fallback, "
    "origin, ticketId, outcome");
// OR IGNORE skips a row whose id is already there, which lets an interrupted move be repeated.
const QString kMoveInsert = QStringLiteral(
    "INSERT OR IGNORE INTO print_history (id, platformUrl, eventId, participantId, personalization, printedAt, "
    "method, printerNames, fallback, origin, ticketId, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kDropOld = QStringLiteral("DROP TABLE IF EXISTS print_history");
// What a damaged file's salvage copies, table by table.
const std::pair<QString, QString> kSalvagedTables[] = {
    {kHistoryTable, kHistoryColumns},
    {QStringLiteral("scan_watch"), QStringLiteral("id, platformUrl, eventId, autoPrint, lastScannedAt")},
    {QStringLiteral("run_state"), QStringLiteral("id, key, value")},
};

// A read row's values, in column order, as insert parameters.
Json valuesOf(const Json& row)
{
    Json values = Json::array();
    // Names are dropped and only the position counts, so a row must hold its members in the order
    // the columns were asked for.
    for (const auto& [key, value] : row.items())
        values.push_back(value);
    return values;
}

} // namespace

// m_runState is built from m_name because the parameter has been moved from; m_name must therefore
// be declared before it.
HistoryFile::HistoryFile(DatabaseService& database, QString name, QString cacheName)
    : m_database(database)
    , m_name(std::move(name))
    , m_cacheName(std::move(cacheName))
    , m_runState(database, m_name)
{
}

// Run at every opening, so each statement must do nothing when its table or index exists. A new
// column here does not reach existing tables, and it must also be added to kSalvagedTables or a
// salvage loses its values.
const QStringList& HistoryFile::schemaStatements()
{
    static const QStringList statements = {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS print_history (id INTEGER PRIMARY KEY, platformUrl TEXT NOT NULL, "
            "eventId TEXT NOT NULL, participantId TEXT NOT NULL, personalization TEXT, "
            "printedAt TEXT NOT NULL, method TEXT NOT NULL, printerNames TEXT NOT NULL, fallback TEXT, "
            "origin TEXT NOT NULL, ticketId TEXT, outcome TEXT NOT NULL)"),
        // The screen reads an event's rows grouped by participant.
        QStringLiteral("CREATE INDEX IF NOT EXISTS print_history_event "
                       "ON print_history (platformUrl, eventId, participantId)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS scan_watch (id INTEGER PRIMARY KEY, platformUrl TEXT NOT NULL, "
                       "eventId TEXT NOT NULL, autoPrint INTEGER NOT NULL, lastScannedAt TEXT, "
                       "UNIQUE (platformUrl, eventId))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS run_state (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, "
                       "value TEXT NOT NULL)"),
    };
    return statements;
}

// Values for two placeholders, bound by position: a query must name the platform first and the
// event second. Both go through the key functions, so lookups have to use the same form as the
// stored rows.
Json HistoryFile::eventParams(const QString& platformUrl, const Json& eventId)
{
    return Json::array({toStd(platformKeyOf(platformUrl)), historyKeyOf(eventId)});
}

QCoro::Task<void> HistoryFile::open()
{
    // The lambda holds `this`, so the object must stay alive until the opening has finished.
    return m_opening.run([this] { return openFile(); });
}

QCoro::Task<void> HistoryFile::openFile()
{
    DatabaseService& database = m_database;
    QFuture<void> loading = database.load(m_name);
    co_await loading;
    // Comes before the settings and the tables, since it may replace the file and both have to go
    // into the one that stays.
    QCoro::Task<std::vector<Salvaged>> checking = salvageIfDamaged();
    std::vector<Salvaged> salvaged = co_await std::move(checking);
    QCoro::Task<void> settings = useWriteAheadLog(database, m_name, QStringLiteral("print history"));
    co_await std::move(settings);
    for (const QString& statement : schemaStatements()) {
        QFuture<ExecuteResult> created = database.execute(m_name, statement, Json::array());
        co_await created;
    }
    for (Salvaged& table : salvaged) {
        if (table.rows.empty())
            continue;
        // The tables were created just above, and the salvaged rows go in with their old ids,
        // before anything else writes to the fresh file.
        QFuture<ExecuteResult> copying = database.executeEach(m_name, table.insert, std::move(table.rows));
        co_await copying;
    }
    // Told only once the rows are in the fresh file.
    if (m_salvage && m_salvageListener)
        m_salvageListener(*m_salvage);
    // Needs print_history to exist. Salvaged rows are already in, so where an id occurs in both,
    // the salvaged row stays.
    QCoro::Task<void> moving = moveOverFromCache();
    co_await std::move(moving);
    // Last, when run_state exists and has its salvaged rows back; an opening that failed earlier
    // never gets here.
    QCoro::Task<void> marking = m_runState.markRunning();
    co_await std::move(marking);
}

// Returns the rows with their insert statements instead of writing them, because the fresh file
// has no tables yet. An empty result means the file was sound; a damaged one gives an entry per
// table, possibly without rows.
QCoro::Task<std::vector<HistoryFile::Salvaged>> HistoryFile::salvageIfDamaged()
{
    DatabaseService& database = m_database;
    QCoro::Task<QString> checking = quickCheckDamage(database, m_name);
    const QString damage = co_await std::move(checking);
    std::vector<Salvaged> salvaged;
    if (damage.isEmpty())
        co_return salvaged;
    // Unlike the cache, these rows exist nowhere else: every row that can be read is copied
    // into a fresh file, and the damaged one is kept aside.
    size_t rows = 0;
    qint64 historyRows = 0;
    for (const auto& [table, columns] : kSalvagedTables) {
        QFuture<SalvagedTable> reading = database.salvage(m_name, table, columns);
        SalvagedTable read = co_await reading;
        // One placeholder per column: scan_watch has five columns and so four commas, giving "?, "
        // four times and a final "?".
        Salvaged kept {QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                           .arg(table, columns, QStringLiteral("?, ").repeated(int(columns.count(QLatin1Char(',')))) + QLatin1Char('?')),
            {}};
        for (const Json& row : read.rows)
            kept.rows.push_back(valuesOf(row));
        rows += kept.rows.size();
        // The listener is told the number of prints only; the log line below counts the rows of
        // all three tables.
        if (table == kHistoryTable)
            historyRows = qint64(kept.rows.size());
        salvaged.push_back(std::move(kept));
    }
    // Only after the loop, since the tables are read from the file under this name.
    QFuture<QString> movingAside = database.setAside(m_name);
    const QString brokenFile = co_await movingAside;
    qCWarning(lcStore).noquote() << "print history damaged, moved aside to" << brokenFile << "-" << rows
                                 << "rows copied into a fresh file:" << damage.left(300);
    // Kept for openFile, which passes it to the listener later.
    m_salvage = HistorySalvage {historyRows, brokenFile};
    // The name now stands for a new file, which has to be loaded before openFile can go on with
    // it.
    QFuture<void> reopening = database.load(m_name);
    co_await reopening;
    co_return salvaged;
}

QCoro::Task<void> HistoryFile::moveOverFromCache()
{
    // Older versions kept the history in the cache's file. Its rows are copied with their ids
    // (a second copy after a crash half-way adds nothing), and the old table is dropped only
    // once they are in: the move happens once, and nothing is lost or doubled on the way.
    DatabaseService& database = m_database;
    QFuture<SalvagedTable> reading = database.salvage(m_cacheName, kHistoryTable, kHistoryColumns);
    SalvagedTable old = co_await reading;
    // The usual case once the move is done: the old table is gone and there is nothing to copy.
    if (!old.found)
        co_return;
    std::vector<Json> rows;
    rows.reserve(old.rows.size());
    for (const Json& row : old.rows)
        rows.push_back(valuesOf(row));
    // Counted now, because the rows are moved into the insert before the log line needs the
    // number.
    const size_t count = rows.size();
    // An empty old table skips the copy but is still dropped. A failed copy throws out of the
    // opening before the drop, so the old rows stay where they are.
    if (!rows.empty()) {
        QFuture<ExecuteResult> copying = database.executeEach(m_name, kMoveInsert, std::move(rows));
        co_await copying;
    }
    // The rows are already copied, so a failed drop is only logged and the opening goes on.
    try {
        QFuture<ExecuteResult> dropping = database.execute(m_cacheName, kDropOld, Json::array());
        co_await dropping;
        qCInfo(lcStore).noquote() << "print history moved out of the cache database:" << count << "rows";
    } catch (...) {
        // Copied again (and ignored) at the next start.
        qCWarning(lcStore).noquote() << "old print history table not dropped:" << errorMessage(std::current_exception());
    }
}

} // namespace tessaly
