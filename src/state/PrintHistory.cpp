#include "PrintHistory.h"

#include "DatabaseChecks.h"
#include "host/DatabaseService.h"
#include "host/Error.h"
#include "OfflineCache.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QtConcurrent>
#include <QUrl>

namespace tessaly {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace {

// Ids (event, participant, ticket) are stored as their compact JSON text, so that 42 and "42"
// stay apart; printer names as a JSON array. Inserts and reads name their columns: a table
// from a newer version may carry more.
const QString kInsert = QStringLiteral(
    "INSERT INTO print_history (platformUrl, eventId, participantId, personalization, printedAt, method, "
    "printerNames, fallback, origin, ticketId, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// One row per participant and outcome; with a single max() SQLite takes the other bare columns
// from the row holding the maximum, so they describe the participant's last print of that outcome.
const QString kSelectSummaries = QStringLiteral(
    "SELECT participantId, outcome, COUNT(*) AS printCount, MAX(id) AS lastId, printedAt, method, "
    "printerNames FROM print_history WHERE platformUrl = ? AND eventId = ? GROUP BY participantId, outcome ORDER BY lastId");

const QString kUpdateOutcome = QStringLiteral(
    "UPDATE print_history SET method = ?, printerNames = ?, fallback = ?, outcome = ? WHERE id = ?");

const QString kHistoryTable = QStringLiteral("print_history");
const QString kHistoryColumns = QStringLiteral(
    "id, platformUrl, eventId, participantId, personalization, printedAt, method, printerNames, fallback, "
    "origin, ticketId, outcome");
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
const QString kSelectRunState = QStringLiteral("SELECT value FROM run_state WHERE key = ?");
const QString kWriteRunState = QStringLiteral(
    "INSERT INTO run_state (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
const QString kSelectScanWatch = QStringLiteral(
    "SELECT autoPrint, lastScannedAt FROM scan_watch WHERE platformUrl = ? AND eventId = ?");
const QString kWriteScanWatch = QStringLiteral(
    "INSERT INTO scan_watch (platformUrl, eventId, autoPrint, lastScannedAt) VALUES (?, ?, ?, ?) "
    "ON CONFLICT (platformUrl, eventId) DO UPDATE SET autoPrint = excluded.autoPrint, "
    "lastScannedAt = COALESCE(excluded.lastScannedAt, lastScannedAt)");

const QString kSelectEntries = QStringLiteral(
    "SELECT platformUrl, eventId, participantId, personalization, printedAt, method, printerNames, fallback, "
    "origin, ticketId, outcome FROM print_history WHERE platformUrl = ? AND eventId = ? ORDER BY id");

QString fallbackText(PrintResult::Fallback fallback)
{
    switch (fallback) {
    case PrintResult::Fallback::NoPrinter:
        return QStringLiteral("noPrinter");
    case PrintResult::Fallback::Unreachable:
        return QStringLiteral("unreachable");
    case PrintResult::Fallback::AllFailed:
        return QStringLiteral("allFailed");
    case PrintResult::Fallback::None:
        break;
    }
    return {};
}

QString textColumn(const Json& row, const char* name)
{
    return toQt(stringMember(row, name));
}

// A stored JSON text back as its value; null when missing or not JSON.
Json jsonColumn(const Json& row, const char* name)
{
    const std::string text = stringMember(row, name);
    if (text.empty())
        return nullptr;
    std::optional<Json> value = parseJson(QByteArray::fromStdString(text));
    return value ? std::move(*value) : Json(nullptr);
}

std::vector<std::string> namesColumn(const Json& row, const char* name)
{
    std::vector<std::string> names;
    const Json list = jsonColumn(row, name);
    if (list.is_array()) {
        for (const Json& entry : list) {
            if (entry.is_string())
                names.push_back(entry.get<std::string>());
        }
    }
    return names;
}

Json keyParams(const QString& platformUrl, const Json& eventId)
{
    return Json::array({toStd(PrintHistory::platformKey(platformUrl)), PrintHistory::keyOf(eventId)});
}

// The row for one badge; throws Error when the subject or result does not describe one.
Json rowOf(const PrintSubject& subject, const PrintResult& result)
{
    if (subject.eventId.is_null() || subject.participantId.is_null())
        throw Error(QStringLiteral("no event or participant id"));
    const bool sent = result.method == "qz";
    if (sent && result.printerNames.empty())
        throw Error(QStringLiteral("the print service took the badge on no printer"));
    if (!sent && result.method != "dialog")
        throw Error(QStringLiteral("unknown print method \"%1\"").arg(toQt(result.method)));
    const QString personalization = subject.personalization.trimmed();
    const bool scan = subject.origin == PrintOrigin::Scan;
    return Json::array({
        toStd(PrintHistory::platformKey(subject.platformUrl)),
        PrintHistory::keyOf(subject.eventId),
        PrintHistory::keyOf(subject.participantId),
        personalization.isEmpty() ? Json(nullptr) : Json(toStd(personalization)),
        toStd(CacheDatabase::timestamp()),
        result.method,
        sent ? dumpCompact(Json(result.printerNames)) : std::string("[]"),
        sent ? Json(nullptr) : Json(toStd(fallbackText(result.fallback))),
        toStd(PrintHistory::originText(subject.origin)),
        scan && !subject.ticketId.is_null() ? Json(PrintHistory::keyOf(subject.ticketId)) : Json(nullptr),
        sent ? "sent" : "opened",
    });
}

// The method, printer names, fallback and outcome columns of `record`.
Json outcomeColumns(const PrintRecord& record)
{
    const bool sent = record.outcome == QLatin1String("sent");
    const bool opened = record.outcome == QLatin1String("opened");
    if (sent && record.result.printerNames.empty())
        throw Error(QStringLiteral("the print service took the badge on no printer"));
    // A badge whose outcome is unknown keeps the printers it went to, where they are known.
    const bool onPrinters = sent
        || (record.outcome == QLatin1String("sending") && record.result.method == "qz"
            && !record.result.printerNames.empty());
    return Json::array({
        onPrinters ? std::string("qz") : opened ? std::string("dialog") : std::string(),
        onPrinters ? dumpCompact(Json(record.result.printerNames)) : std::string("[]"),
        opened ? Json(toStd(fallbackText(record.result.fallback))) : Json(nullptr),
        toStd(record.outcome),
    });
}

Json recordRowOf(const PrintRecord& record)
{
    if (record.subject.eventId.is_null() || record.subject.participantId.is_null())
        throw Error(QStringLiteral("no event or participant id"));
    const PrintSubject& subject = record.subject;
    const QString personalization = subject.personalization.trimmed();
    const bool scan = subject.origin == PrintOrigin::Scan;
    const Json outcome = outcomeColumns(record);
    return Json::array({
        toStd(PrintHistory::platformKey(subject.platformUrl)),
        PrintHistory::keyOf(subject.eventId),
        PrintHistory::keyOf(subject.participantId),
        personalization.isEmpty() ? Json(nullptr) : Json(toStd(personalization)),
        toStd(record.at.isEmpty() ? CacheDatabase::timestamp() : record.at),
        outcome[0],
        outcome[1],
        outcome[2],
        toStd(PrintHistory::originText(subject.origin)),
        scan && !subject.ticketId.is_null() ? Json(PrintHistory::keyOf(subject.ticketId)) : Json(nullptr),
        outcome[3],
    });
}

PrintSummaries summariesOf(const std::vector<Json>& rows)
{
    PrintSummaries summaries;
    summaries.reserve(rows.size());
    for (const Json& row : rows) {
        const auto countColumn = row.find("printCount");
        const int count
            = countColumn != row.end() && countColumn->is_number_integer() ? countColumn->get<int>() : 0;
        // An outcome this version does not know (a newer version's) counts as sent.
        const std::string outcome = stringMember(row, "outcome");
        if (outcome == "failed")
            continue;
        PrintSummary& summary = summaries[stringMember(row, "participantId")];
        if (outcome == "sending") {
            summary.sendingCount = count;
            summary.lastSendingAt = textColumn(row, "printedAt");
            continue;
        }
        const bool opened = outcome == "opened";
        if (!opened) {
            summary.count += count;
            summary.lastPrintedAt = textColumn(row, "printedAt");
            summary.lastMethod = stringMember(row, "method");
            summary.lastPrinterNames = namesColumn(row, "printerNames");
        } else {
            summary.openedCount = count;
            summary.lastOpenedAt = textColumn(row, "printedAt");
        }
    }
    return summaries;
}

std::vector<PrintHistoryEntry> entriesOf(const std::vector<Json>& rows)
{
    std::vector<PrintHistoryEntry> entries;
    entries.reserve(rows.size());
    for (const Json& row : rows) {
        PrintHistoryEntry entry;
        entry.platformUrl = textColumn(row, "platformUrl");
        entry.eventId = jsonColumn(row, "eventId");
        entry.participantId = jsonColumn(row, "participantId");
        const auto personalization = row.find("personalization");
        if (personalization != row.end() && personalization->is_string())
            entry.personalization = toQt(personalization->get<std::string>());
        entry.printedAt = textColumn(row, "printedAt");
        entry.method = stringMember(row, "method");
        entry.printerNames = namesColumn(row, "printerNames");
        entry.fallback = textColumn(row, "fallback");
        entry.origin = textColumn(row, "origin");
        entry.ticketId = jsonColumn(row, "ticketId");
        entry.outcome = textColumn(row, "outcome");
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

PrintHistory::PrintHistory(CacheDatabase& cache, QString name)
    : m_cache(cache)
    , m_name(std::move(name))
{
    // Opened before the cache checks its own file: rows an older version kept there move out
    // before a damaged cache file is moved aside.
    m_cache.setHistory(this);
}

PrintHistory::~PrintHistory()
{
    if (m_cache.history() == this)
        m_cache.setHistory(nullptr);
}

const QStringList& PrintHistory::schemaStatements()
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

QCoro::Task<void> PrintHistory::openHistoryDatabase()
{
    return m_opening.run([this] { return openFile(); });
}

QCoro::Task<void> PrintHistory::openFile()
{
    DatabaseService& database = m_cache.database();
    QFuture<void> loading = database.load(m_name);
    co_await loading;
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
        QFuture<ExecuteResult> copying = database.executeEach(m_name, table.insert, std::move(table.rows));
        co_await copying;
    }
    // Told only once the rows are in the fresh file.
    if (m_salvage && m_salvageListener)
        m_salvageListener(*m_salvage);
    QCoro::Task<void> moving = moveOverFromCache();
    co_await std::move(moving);
    QCoro::Task<void> marking = markRunning();
    co_await std::move(marking);
}

QCoro::Task<std::vector<PrintHistory::Salvaged>> PrintHistory::salvageIfDamaged()
{
    DatabaseService& database = m_cache.database();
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
        Salvaged kept {QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                           .arg(table, columns, QStringLiteral("?, ").repeated(int(columns.count(QLatin1Char(',')))) + QLatin1Char('?')),
            {}};
        for (const Json& row : read.rows) {
            Json values = Json::array();
            for (const auto& [key, value] : row.items())
                values.push_back(value);
            kept.rows.push_back(std::move(values));
        }
        rows += kept.rows.size();
        if (table == kHistoryTable)
            historyRows = qint64(kept.rows.size());
        salvaged.push_back(std::move(kept));
    }
    QFuture<QString> movingAside = database.setAside(m_name);
    const QString brokenFile = co_await movingAside;
    qCWarning(lcStore).noquote() << "print history damaged, moved aside to" << brokenFile << "-" << rows
                                 << "rows copied into a fresh file:" << damage.left(300);
    m_salvage = HistorySalvage {historyRows, brokenFile};
    QFuture<void> reopening = database.load(m_name);
    co_await reopening;
    co_return salvaged;
}

QCoro::Task<void> PrintHistory::moveOverFromCache()
{
    // Older versions kept the history in the cache's file. Its rows are copied with their ids
    // (a second copy after a crash half-way adds nothing), and the old table is dropped only
    // once they are in: the move happens once, and nothing is lost or doubled on the way.
    DatabaseService& database = m_cache.database();
    QFuture<SalvagedTable> reading = database.salvage(m_cache.name(), kHistoryTable, kHistoryColumns);
    SalvagedTable old = co_await reading;
    if (!old.found)
        co_return;
    std::vector<Json> rows;
    rows.reserve(old.rows.size());
    for (const Json& row : old.rows) {
        Json values = Json::array();
        for (const auto& [key, value] : row.items())
            values.push_back(value);
        rows.push_back(std::move(values));
    }
    const size_t count = rows.size();
    if (!rows.empty()) {
        QFuture<ExecuteResult> copying = database.executeEach(m_name, kMoveInsert, std::move(rows));
        co_await copying;
    }
    try {
        QFuture<ExecuteResult> dropping = database.execute(m_cache.name(), kDropOld, Json::array());
        co_await dropping;
        qCInfo(lcStore).noquote() << "print history moved out of the cache database:" << count << "rows";
    } catch (...) {
        // Copied again (and ignored) at the next start.
        qCWarning(lcStore).noquote() << "old print history table not dropped:" << errorMessage(std::current_exception());
    }
}

QCoro::Task<void> PrintHistory::markRunning()
{
    DatabaseService& database = m_cache.database();
    QFuture<std::vector<Json>> reading = database.select(m_name, kSelectRunState, Json::array({"stop"}));
    const std::vector<Json> rows = co_await reading;
    m_uncleanStop = !rows.empty() && stringMember(rows.front(), "value") == "running";
    QFuture<ExecuteResult> writing = database.execute(m_name, kWriteRunState, Json::array({"stop", "running"}));
    co_await writing;
}

void PrintHistory::markCleanExit()
{
    if (!m_opening.isDone())
        return;
    QFuture<ExecuteResult> writing = m_cache.database().execute(m_name, kWriteRunState, Json::array({"stop", "clean"}));
    writing.waitForFinished();
}

QCoro::Task<std::optional<ScanWatchState>> PrintHistory::loadScanWatch(QString platformUrl, Json eventId)
{
    QCoro::Task<void> opening = openHistoryDatabase();
    co_await std::move(opening);
    QFuture<std::vector<Json>> selecting
        = m_cache.database().select(m_name, kSelectScanWatch, keyParams(platformUrl, eventId));
    const std::vector<Json> rows = co_await selecting;
    if (rows.empty())
        co_return std::nullopt;
    ScanWatchState state;
    const auto on = rows.front().find("autoPrint");
    state.autoPrint = on != rows.front().end() && on->is_number_integer() && on->get<int>() != 0;
    state.lastScannedAt = textColumn(rows.front(), "lastScannedAt");
    co_return state;
}

QCoro::Task<void> PrintHistory::saveScanWatch(QString platformUrl, Json eventId, ScanWatchState state)
{
    QCoro::Task<void> opening = openHistoryDatabase();
    co_await std::move(opening);
    Json params = keyParams(platformUrl, eventId);
    params.push_back(state.autoPrint ? 1 : 0);
    params.push_back(state.lastScannedAt.isEmpty() ? Json(nullptr) : Json(toStd(state.lastScannedAt)));
    QFuture<ExecuteResult> writing = m_cache.database().execute(m_name, kWriteScanWatch, std::move(params));
    co_await writing;
}

std::string PrintHistory::keyOf(const Json& participantId)
{
    return dumpCompact(participantId);
}

const PrintSummary* PrintHistory::find(const PrintSummaries& summaries, const Json& participantId)
{
    const auto it = summaries.find(keyOf(participantId));
    return it == summaries.end() ? nullptr : &it->second;
}

QString PrintHistory::platformKey(const QString& platformUrl)
{
    // The origin the platform client talks to, so that the ways of typing one address meet.
    QString address = platformUrl.trimmed();
    if (!address.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        address.prepend(QLatin1String("https://"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return platformUrl.trimmed();
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443
        : url.scheme() == QLatin1String("http")                    ? 80
                                                                   : -1;
    if (url.port() != -1 && url.port() != defaultPort)
        origin.setPort(url.port());
    return origin.toString(QUrl::FullyEncoded);
}

QString PrintHistory::originText(PrintOrigin origin)
{
    switch (origin) {
    case PrintOrigin::Click:
        return QStringLiteral("click");
    case PrintOrigin::Panel:
        return QStringLiteral("panel");
    case PrintOrigin::Manual:
        return QStringLiteral("manual");
    case PrintOrigin::Scan:
        return QStringLiteral("scan");
    case PrintOrigin::TestWaiting:
        return QStringLiteral("test-waiting");
    }
    return {};
}

PrintState PrintHistory::stateOf(const PrintSummary* summary)
{
    if (!summary)
        return PrintState::None;
    if (summary->count > 0)
        return PrintState::Printed;
    if (summary->sendingCount > 0)
        return PrintState::Sending;
    if (summary->openedCount > 0)
        return PrintState::OpenedAsPdf;
    return PrintState::None;
}

const PrintStateRule& PrintHistory::ruleOf(PrintState state)
{
    static const PrintStateRule rules[] = {
        {PrintState::None, nullptr, false, false},
        {PrintState::OpenedAsPdf, "printHistory.openedAt", false, true},
        {PrintState::Sending, "printHistory.sentUnknown", true, true},
        {PrintState::Printed, "printHistory.printedAt", true, true},
    };
    for (const PrintStateRule& rule : rules) {
        if (rule.state == state)
            return rule;
    }
    return rules[0];
}

QString PrintHistory::markTimeOf(const PrintSummary& summary)
{
    switch (stateOf(&summary)) {
    case PrintState::Printed:
        return summary.lastPrintedAt;
    case PrintState::OpenedAsPdf:
        return summary.lastOpenedAt;
    case PrintState::Sending:
        return summary.lastSendingAt;
    case PrintState::None:
        break;
    }
    return {};
}

QCoro::Task<bool> PrintHistory::recordPrint(PrintSubject subject, PrintResult result)
{
    try {
        Json row = rowOf(subject, result);
        QCoro::Task<void> opening = openHistoryDatabase();
        co_await std::move(opening);
        QFuture<ExecuteResult> inserting
            = m_cache.database().execute(m_name, kInsert, std::move(row));
        co_await inserting;
        co_return true;
    } catch (...) {
        qCWarning(lcStore).noquote() << "print history not written:"
                                     << errorMessage(std::current_exception());
    }
    co_return false;
}

DiskWriteReporter* PrintHistory::writeReporter() const
{
    return m_cache.writeReporter();
}

QCoro::Task<qint64> PrintHistory::insertRecord(PrintRecord record)
{
    Json row = recordRowOf(record);
    QCoro::Task<void> opening = openHistoryDatabase();
    co_await std::move(opening);
    QFuture<ExecuteResult> inserting = m_cache.database().execute(m_name, kInsert, std::move(row));
    const ExecuteResult result = co_await inserting;
    co_return result.lastInsertId;
}

QCoro::Task<void> PrintHistory::updateRecord(qint64 rowId, PrintRecord record)
{
    Json params = outcomeColumns(record);
    params.push_back(rowId);
    QCoro::Task<void> opening = openHistoryDatabase();
    co_await std::move(opening);
    QFuture<ExecuteResult> updating = m_cache.database().execute(m_name, kUpdateOutcome, std::move(params));
    co_await updating;
}

QCoro::Task<PrintSummaries> PrintHistory::loadSummaries(QString platformUrl, Json eventId)
{
    QCoro::Task<void> opening = openHistoryDatabase();
    co_await std::move(opening);
    QFuture<std::vector<Json>> selecting
        = m_cache.database().select(m_name, kSelectSummaries, keyParams(platformUrl, eventId));
    std::vector<Json> rows = co_await selecting;
    // Thousands of rows: read off the interface thread.
    QFuture<PrintSummaries> reading = QtConcurrent::run(summariesOf, std::move(rows));
    co_return co_await reading;
}

QCoro::Task<std::vector<PrintHistoryEntry>> PrintHistory::loadEntries(QString platformUrl, Json eventId)
{
    QCoro::Task<void> opening = openHistoryDatabase();
    co_await std::move(opening);
    QFuture<std::vector<Json>> selecting
        = m_cache.database().select(m_name, kSelectEntries, keyParams(platformUrl, eventId));
    std::vector<Json> rows = co_await selecting;
    QFuture<std::vector<PrintHistoryEntry>> reading = QtConcurrent::run(entriesOf, std::move(rows));
    co_return co_await reading;
}

} // namespace tessaly
