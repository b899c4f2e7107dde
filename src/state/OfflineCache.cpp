/*
 * Keeps platform records as JSON text in SQLite tables and gives them back as JSON. Every load and
 * save first awaits openCacheDatabase(), which runs openFile() through m_opening: load the file,
 * let the print history open, check for damage, set the log mode, create the tables. Saves then
 * build their rows and pass the running write to reportedWrite(); reads go through loadRecords()
 * for the records or latestSave() for the time of the last save. Coroutine parameters are taken by
 * value because the caller's own objects may be gone when a suspended call resumes.
 */
#include "OfflineCache.h"

#include "DatabaseChecks.h"
#include "host/DatabaseService.h"
#include "host/DiskWriteReporter.h"
#include "host/Error.h"
#include "HistoryFile.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QLoggingCategory>

namespace tessaly {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace {

// The three tables, created in this order on every open.
const char* const kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS events (id TEXT PRIMARY KEY, appId TEXT NOT NULL, data TEXT NOT NULL, "
    "updatedAt TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS participants (id TEXT PRIMARY KEY, eventId TEXT NOT NULL, appId TEXT NOT NULL, "
    "data TEXT NOT NULL, updatedAt TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS platform_theme (appId TEXT PRIMARY KEY, data TEXT NOT NULL, updatedAt TEXT NOT NULL)",
};

// Statement texts live outside the coroutines: g++ 12 mishandles temporaries in an expression
// that holds a co_await (it rejects some, destroys others twice). For the same reason every
// awaited call is made in a statement of its own and awaited by name.
const QString kInsertEvent
    = QStringLiteral("INSERT OR REPLACE INTO events (id, appId, data, updatedAt) VALUES (?, ?, ?, ?)");
// The id alone decides which row is replaced, so saving a participant under another event moves it
// there.
const QString kInsertParticipant = QStringLiteral(
    "INSERT OR REPLACE INTO participants (id, eventId, appId, data, updatedAt) VALUES (?, ?, ?, ?, ?)");
const QString kInsertTheme
    = QStringLiteral("INSERT OR REPLACE INTO platform_theme (appId, data, updatedAt) VALUES (?, ?, ?)");

const QString kSelectTheme = QStringLiteral("SELECT data FROM platform_theme WHERE appId = ?");
const QString kTheme = QStringLiteral("theme");

// Gives null for a record that is not an object or has no id; otherwise the id keeps its JSON
// type.
Json idOf(const Json& record)
{
    if (record.is_object()) {
        auto it = record.find("id");
        if (it != record.end())
            return *it;
    }
    return nullptr;
}

// Anything but an array is refused, null and a single object included, before a row is written.
// The list is returned by value, which lets the saves loop over it directly: the loop keeps the
// temporary alive.
std::vector<Json> asList(const Json& records)
{
    if (records.is_array())
        return std::vector<Json>(records.begin(), records.end());
    throw Error(QStringLiteral("Cache: records to save must be a list"));
}

} // namespace

CacheDatabase::CacheDatabase(DatabaseService& database, QString name)
    : m_database(database)
    , m_name(std::move(name))
{
}

// The fixed width and the common zone make the order of the texts the order of the times, which
// MAX(updatedAt) relies on: T09:59:59.999Z sorts before T10:00:00.000Z. latestSave() parses the
// same format, so the two must change together.
QString CacheDatabase::timestamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Hands on the task of m_opening and is no coroutine itself. The lambda captures this, so the
// cache must stay alive until the opening has ended.
QCoro::Task<void> CacheDatabase::openCacheDatabase()
{
    return m_opening.run([this] { return openFile(); });
}

QCoro::Task<void> CacheDatabase::openFile()
{
    QFuture<void> loading = m_database.load(m_name);
    co_await loading;
    // This has to come before the damage check: setAsideIfDamaged() may move the file away, and
    // rows that older versions kept in it would go along.
    if (m_history) {
        try {
            QCoro::Task<void> history = m_history->open();
            co_await std::move(history);
        } catch (...) {
            // The history's own callers still learn of the failure, since each HistoryRows call
            // opens the file itself.
            qCWarning(lcStore).noquote() << "print history not opened:" << errorMessage(std::current_exception());
        }
    }
    QCoro::Task<void> checking = setAsideIfDamaged();
    co_await std::move(checking);
    // The log mode and the tables come after the check so that they apply to the file that stays
    // in use, which may be a fresh one.
    QCoro::Task<void> settings = useWriteAheadLog(m_database, m_name, QStringLiteral("cache database"));
    co_await std::move(settings);
    // Should a statement fail, the database stays counted as open: later calls don't repeat them.
    m_opening.keepAfterFailure();
    // IF NOT EXISTS leaves the tables of earlier runs untouched, so changing a column in
    // kCreateTables does not change a file that already has that table.
    for (const char* statement : kCreateTables) {
        QFuture<ExecuteResult> created = m_database.execute(m_name, QString::fromLatin1(statement), Json::array());
        co_await created;
    }
}

QCoro::Task<void> CacheDatabase::setAsideIfDamaged()
{
    // The cache holds only copies of platform answers: a damaged file is moved aside and the
    // cache starts empty, instead of failing every call from now on. Broken pages deep in a table
    // would otherwise only show when a screen reads them, so every page is checked once here.
    QCoro::Task<QString> checking = quickCheckDamage(m_database, m_name);
    const QString damage = co_await std::move(checking);
    if (damage.isEmpty())
        co_return;
    QFuture<QString> movingAside = m_database.setAside(m_name);
    const QString brokenFile = co_await movingAside;
    qCWarning(lcStore).noquote() << "cache database damaged, moved aside to" << brokenFile
                                 << "- starting with an empty cache:" << damage.left(300);
    // The file must be loaded again under the same name, because openFile() goes on to run its
    // statements against it.
    QFuture<void> reopening = m_database.load(m_name);
    co_await reopening;
}

QCoro::Task<void> CacheDatabase::saveEvents(QString appId, Json events)
{
    QCoro::Task<void> opening = openCacheDatabase();
    co_await opening;
    // One time serves the whole list, so all rows of a save carry the same updatedAt.
    const std::string now = toStd(timestamp());
    std::vector<Json> rows;
    for (const Json& event : asList(events))
        rows.push_back(Json::array({idOf(event), toStd(appId), dumpCompact(event), now}));
    // An empty list writes nothing: the rows cached earlier stay and eventsSavedAt() does not
    // move. Nor does a shorter list remove anything: with events 1 and 2 cached, saving 2 and 3
    // leaves 1, 2 and 3.
    if (rows.empty())
        co_return;
    QFuture<ExecuteResult> saving = m_database.executeEach(m_name, kInsertEvent, std::move(rows));
    QCoro::Task<void> writing = reportedWrite(std::move(saving));
    co_await writing;
}

// The sort keys work in turn: readable dates first, latest first among them, then texts that are
// no date, then missing starts, with an empty text counting as missing. julianday() takes the
// offset into account, so T09:00Z comes before T10:00+02:00, which is 08:00 in UTC, though
// comparing the texts would put them the other way round.
QCoro::Task<Json> CacheDatabase::loadEvents(QString appId)
{
    // Latest start first, as the platform lists them: `startTime`, else `startDate`, compared as
    // moments (the offsets differ); a start that is no date after those that are, by its text;
    // events without a start last.
    return loadRecords(QStringLiteral("SELECT data FROM (SELECT data, COALESCE(NULLIF(json_extract(data, '$.startTime'), ''), "
                                      "NULLIF(json_extract(data, '$.startDate'), '')) AS start FROM events WHERE appId = ?) "
                                      "ORDER BY julianday(start) IS NULL, julianday(start) DESC, start IS NULL, start DESC"),
        Json::array({toStd(appId)}), QStringLiteral("events"));
}

QCoro::Task<void> CacheDatabase::saveParticipants(QString appId, Json eventId, Json participants)
{
    QCoro::Task<void> opening = openCacheDatabase();
    co_await opening;
    const std::string now = toStd(timestamp());
    std::vector<Json> rows;
    for (const Json& participant : asList(participants))
        rows.push_back(Json::array({idOf(participant), eventId, toStd(appId), dumpCompact(participant), now}));
    if (rows.empty())
        co_return;
    QFuture<ExecuteResult> saving = m_database.executeEach(m_name, kInsertParticipant, std::move(rows));
    QCoro::Task<void> writing = reportedWrite(std::move(saving));
    co_await writing;
}

// The query names no order, so the rows come as SQLite scans the table. INSERT OR REPLACE removes
// the old row and adds a new one at the end: after saving A, B and then A again, the list reads B,
// A.
QCoro::Task<Json> CacheDatabase::loadParticipants(Json eventId)
{
    return loadRecords(QStringLiteral("SELECT data FROM participants WHERE eventId = ?"), Json::array({eventId}),
                       QStringLiteral("participants"));
}

QCoro::Task<void> CacheDatabase::saveTheme(QString appId, Json theme)
{
    QCoro::Task<void> opening = openCacheDatabase();
    co_await opening;
    // The values follow the placeholders of kInsertTheme. The application id is the table's
    // primary key, so a new theme takes the place of the old one.
    Json params = Json::array({toStd(appId), dumpCompact(theme), toStd(timestamp())});
    QFuture<ExecuteResult> saving = m_database.execute(m_name, kInsertTheme, std::move(params));
    QCoro::Task<void> writing = reportedWrite(std::move(saving));
    co_await writing;
}

// Reports only how the write itself went. A failed open or a refused list is thrown earlier, in
// the save, and does not reach the reporter.
QCoro::Task<void> CacheDatabase::reportedWrite(QFuture<ExecuteResult> write)
{
    // The reporter is looked up after the write: it may be set or gone meanwhile.
    try {
        co_await write;
    } catch (...) {
        // m_reporter is a QPointer and turns null when the reporter is destroyed, so this test
        // also covers one that went away during the write.
        if (m_reporter)
            m_reporter->reportFailure(DiskWriteReporter::kCache, std::current_exception());
        throw;
    }
    if (m_reporter)
        m_reporter->reportWritten(DiskWriteReporter::kCache);
}

QCoro::Task<std::optional<Json>> CacheDatabase::loadTheme(QString appId)
{
    Json params = Json::array();
    params.push_back(toStd(appId));
    QCoro::Task<Json> loading = loadRecords(kSelectTheme, std::move(params), kTheme);
    // At most one record can come back, as appId is the table's primary key; an empty array means
    // that nothing is cached.
    const Json themes = co_await loading;
    if (themes.empty())
        co_return std::nullopt;
    co_return themes.front();
}

// The newest row decides, so rows left from earlier saves do not make the answer older.
QCoro::Task<QDateTime> CacheDatabase::eventsSavedAt(QString appId)
{
    return latestSave(QStringLiteral("SELECT MAX(updatedAt) AS savedAt FROM events WHERE appId = ?"),
        Json::array({toStd(appId)}));
}

QCoro::Task<QDateTime> CacheDatabase::participantsSavedAt(Json eventId)
{
    return latestSave(QStringLiteral("SELECT MAX(updatedAt) AS savedAt FROM participants WHERE eventId = ?"),
        Json::array({eventId}));
}

QCoro::Task<QDateTime> CacheDatabase::latestSave(QString sql, Json params)
{
    QCoro::Task<void> opening = openCacheDatabase();
    co_await opening;
    QFuture<std::vector<Json>> selecting = m_database.select(m_name, sql, std::move(params));
    const std::vector<Json> rows = co_await selecting;
    if (rows.empty())
        co_return QDateTime();
    // MAX over no rows still gives one row, with null in savedAt. This test, not the one for an
    // empty result, is therefore what yields the invalid date while nothing is cached.
    const auto savedAt = rows.front().find("savedAt");
    if (savedAt == rows.front().end() || !savedAt->is_string())
        co_return QDateTime();
    co_return QDateTime::fromString(QString::fromStdString(savedAt->get<std::string>()), Qt::ISODateWithMs);
}

// Gives a JSON array of the stored records in the order of the query, empty when nothing matches.
// The statement must name its column "data"; `what` only serves the error text.
QCoro::Task<Json> CacheDatabase::loadRecords(QString sql, Json params, QString what)
{
    QCoro::Task<void> opening = openCacheDatabase();
    co_await opening;
    QFuture<std::vector<Json>> selecting = m_database.select(m_name, sql, std::move(params));
    const std::vector<Json> rows = co_await selecting;
    Json records = Json::array();
    for (const Json& row : rows) {
        const auto data = row.find("data");
        std::optional<Json> record;
        if (data != row.end() && data->is_string())
            record = parseJson(QByteArray::fromStdString(data->get<std::string>()));
        // One unreadable record fails the whole load, so a caller does not take a shortened list
        // for the complete one.
        if (!record)
            throw Error(QStringLiteral("Cached %1: stored data is not valid JSON").arg(what));
        records.push_back(std::move(*record));
    }
    co_return records;
}

} // namespace tessaly
