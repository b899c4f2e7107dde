/*
 * Runs SQL against named SQLite databases and hands each result back as a future. A call looks up,
 * or makes, the connection for its name under a mutex, then puts its work on that connection's own
 * queue, where the file is opened on first use. The connection handle therefore needs no lock:
 * only jobs on its queue touch it, one after another. Errors met before the work is queued, such
 * as a bad name, come back as a failed future as well, so callers have one place to look for them.
 */
#include "DatabaseService.h"

#include "Error.h"
#include "Paths.h"
#include "SerialQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>

#include <sqlite3.h>

namespace tessaly {

namespace {

const QString kScheme = QStringLiteral("sqlite:");

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Any one of these bits on an existing file means it is open to more than its owner and has to be
// narrowed.
const QFileDevice::Permissions kGroupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
const char* const kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// The file and its companions keep personal data: readable by the owner only. SQLite gives the
// companions the main file's permissions when it creates them.
void restrictToOwner(const QString& path)
{
    // The file is made here rather than by SQLite so that it has owner-only permissions from its
    // first moment; SQLite's own default would follow the process's umask and is usually readable
    // by others.
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        // NewOnly makes the open fail if the file has appeared since the check above, so another
        // process's file is not truncated.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly))
            throw DatabaseError(
                QStringLiteral("Cannot create database %1: %2").arg(path, file.errorString()));
        return; // an empty file is an empty database
    }
    for (const QString& file : {path, path + QLatin1String("-wal"), path + QLatin1String("-shm")}) {
        // Permissions that are already owner-only, or tighter such as read-only for the owner, are
        // left as they are.
        if (QFileInfo::exists(file) && (QFile::permissions(file) & kGroupOrOthers))
            QFile::setPermissions(file, kOwnerOnly);
    }
}

// One prepared statement: construct, bind, then step until it returns false, reading a row after
// each true. To run it again, call reset() before the next bind(), since SQLite refuses to bind to
// a statement that has been stepped and not reset.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql)
        : m_db(db)
    {
        if (!m_query.prepare(db, sql.toUtf8()))
            throw sqliteError(db, QStringLiteral("Invalid statement"));
        m_stmt = m_query.get();
        // SQLite prepares blank or comment-only text without an error but yields no statement, so
        // that case needs its own check.
        if (!m_stmt)
            throw Error(QStringLiteral("Invalid statement: empty SQL"));
    }

    void bind(const Json& params)
    {
        if (!params.is_array() && !params.is_null())
            throw Error(QStringLiteral("Statement parameters must be a list"));
        // This is the highest parameter number, not the count of question marks: "a = ?1 OR b =
        // ?1" expects one value. Null `params` count as an empty list.
        const int expected = sqlite3_bind_parameter_count(m_stmt);
        const int given = params.is_array() ? int(params.size()) : 0;
        if (given != expected)
            throw Error(QStringLiteral("Statement expects %1 parameters, %2 given").arg(expected).arg(given));
        // SQLite numbers parameters from 1, JSON arrays from 0.
        for (int i = 0; i < given; ++i)
            bindOne(i + 1, params[size_t(i)]);
    }

    // Ready to bind and step again.
    void reset()
    {
        // The result is ignored because sqlite3_reset repeats the error of the last step, which
        // step() has already thrown.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    // Steps once; true while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw sqliteError(m_db, QStringLiteral("Statement failed"));
    }

    Json row() const { return sqliteRow(m_stmt); }

private:
    void bindOne(int index, const Json& value)
    {
        int rc = SQLITE_OK;
        switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            rc = sqlite3_bind_null(m_stmt, index);
            break;
        case Json::value_t::boolean:
            rc = sqlite3_bind_int(m_stmt, index, value.get<bool>() ? 1 : 0);
            break;
        case Json::value_t::number_integer:
            rc = sqlite3_bind_int64(m_stmt, index, value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            rc = sqlite3_bind_int64(m_stmt, index, std::int64_t(value.get<std::uint64_t>()));
            break;
        case Json::value_t::number_float:
            rc = sqlite3_bind_double(m_stmt, index, value.get<double>());
            break;
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            // The length is given in bytes, so a text with a NUL inside is bound whole.
            rc = sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: {
            const std::string text = dumpCompact(value);
            // `text` is gone at the end of this block while the statement is stepped later, so
            // SQLite must take its own copy (SQLITE_TRANSIENT).
            rc = sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK)
            throw sqliteError(m_db, QStringLiteral("Cannot bind parameter %1").arg(index));
    }

    sqlite3* m_db;
    SqliteQuery m_query;
    sqlite3_stmt* m_stmt = nullptr; // m_query's
};

} // namespace

// The state behind one database name. Queued jobs hold it by shared_ptr, so it outlives its
// removal from the map until the last of them has run. The path stays after the handle is closed,
// which lets open() start again on the same name.
struct DatabaseService::Connection {
    QString path;
    SqliteConnection db;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>();

    // Runs on the connection's queue only.
    sqlite3* open()
    {
        if (db)
            return db.get();
        paths::ensureDir(QFileInfo(path).absolutePath());
        restrictToOwner(path);
        // NOMUTEX turns off SQLite's own locking of the connection; the queue takes its place by
        // running one job at a time.
        if (!db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)) {
            // The error is built before close(), because its text is read from the handle.
            DatabaseError error = sqliteError(db.get(), QStringLiteral("Cannot open database %1").arg(path));
            db.close();
            throw error;
        }
        // Waits up to 5000 ms for a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(db.get(), 5000);
        return db.get();
    }
};

DatabaseService::DatabaseService(QString baseDir, QObject* parent)
    : QObject(parent)
    , m_baseDir(std::move(baseDir))
{
}

DatabaseService::~DatabaseService() = default;

// Throws on a name without the scheme or with nothing after it. No file is touched here; that
// waits for open() on the queue.
std::shared_ptr<DatabaseService::Connection> DatabaseService::connectionFor(const QString& name)
{
    if (!name.startsWith(kScheme) || name.size() == kScheme.size())
        throw Error(QStringLiteral("Invalid database name \"%1\": expected \"sqlite:\" followed by a file name").arg(name));
    std::lock_guard lock(m_mutex);
    // The slot is found and filled under one lock, so two threads asking for a new name share one
    // connection and one queue; with two queues the call order would be lost.
    auto& slot = m_connections[name];
    if (!slot) {
        slot = std::make_shared<Connection>();
        const QString base = m_baseDir.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
            : m_baseDir;
        // "sqlite:app.db" becomes "app.db" inside the base directory.
        slot->path = QDir(base).absoluteFilePath(name.mid(kScheme.size()));
    }
    return slot;
}

namespace {
template <typename T>
QFuture<T> failed(const std::exception_ptr& error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}
} // namespace

QFuture<void> DatabaseService::load(const QString& name)
{
    try {
        auto connection = connectionFor(name);
        return connection->queue->run([connection] { connection->open(); });
    } catch (...) {
        return failed<void>(std::current_exception());
    }
}

QFuture<std::vector<Json>> DatabaseService::select(const QString& name, const QString& sql, Json params)
{
    try {
        auto connection = connectionFor(name);
        return connection->queue->run([connection, sql, params = std::move(params)] {
            Statement statement(connection->open(), sql);
            statement.bind(params);
            std::vector<Json> rows;
            while (statement.step())
                rows.push_back(statement.row());
            return rows;
        });
    } catch (...) {
        return failed<std::vector<Json>>(std::current_exception());
    }
}

QFuture<ExecuteResult> DatabaseService::execute(const QString& name, const QString& sql, Json params)
{
    try {
        auto connection = connectionFor(name);
        return connection->queue->run([connection, sql, params = std::move(params)] {
            sqlite3* db = connection->open();
            Statement statement(db, sql);
            statement.bind(params);
            // Steps to the end even if the statement returns rows, which are dropped: a statement
            // has finished its work only once it reports done.
            while (statement.step()) {
            }
            // Both values belong to the connection, so they are read before the next job can
            // change them. After an UPDATE or DELETE the id is still that of an earlier INSERT.
            return ExecuteResult{sqlite3_changes64(db), sqlite3_last_insert_rowid(db)};
        });
    } catch (...) {
        return failed<ExecuteResult>(std::current_exception());
    }
}

QFuture<ExecuteResult> DatabaseService::executeEach(const QString& name, const QString& sql,
                                                   std::vector<Json> paramLists)
{
    try {
        auto connection = connectionFor(name);
        return connection->queue->run([connection, sql, paramLists = std::move(paramLists)] {
            sqlite3* db = connection->open();
            Statement statement(db, sql);
            // Inside a transaction someone else opened, the rows simply join it.
            const bool ownTransaction = sqlite3_get_autocommit(db) != 0;
            auto run = [db](const char* command) {
                if (sqlite3_exec(db, command, nullptr, nullptr, nullptr) != SQLITE_OK)
                    throw sqliteError(db, QStringLiteral("Statement failed"));
            };
            if (ownTransaction)
                run("BEGIN");
            ExecuteResult result;
            try {
                for (const Json& params : paramLists) {
                    // Needed from the second round on; on the first it does nothing.
                    statement.reset();
                    statement.bind(params);
                    while (statement.step()) {
                    }
                    // Summed over the rounds: three single-row inserts give 3, while the id is
                    // that of the last one. An empty list leaves both at 0.
                    result.rowsAffected += sqlite3_changes64(db);
                    result.lastInsertId = sqlite3_last_insert_rowid(db);
                }
            } catch (...) {
                // Keep what was written before the failing row, as row-by-row execution would.
                if (ownTransaction && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                // The caller gets the failing row's error, whatever became of the COMMIT. If row 3
                // of 5 fails, rows 1 and 2 are committed and rows 4 and 5 are not tried.
                throw;
            }
            if (ownTransaction) {
                if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                    // Taken before the ROLLBACK, which would replace the connection's error
                    // message.
                    DatabaseError error = sqliteError(db, QStringLiteral("Statement failed"));
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw error;
                }
            }
            return result;
        });
    } catch (...) {
        return failed<ExecuteResult>(std::current_exception());
    }
}

QFuture<QString> DatabaseService::setAside(const QString& name)
{
    try {
        auto connection = connectionFor(name);
        return connection->queue->run([connection] {
            const QString stamp
                = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
            QString target = QStringLiteral("%1.broken-%2").arg(connection->path, stamp);
            // A second database set aside within the same second gets "-2" at the end, the next
            // "-3", so an earlier copy is not overwritten.
            for (int n = 2; QFileInfo::exists(target); ++n)
                target = QStringLiteral("%1.broken-%2-%3").arg(connection->path, stamp).arg(n);
            if (!QFile::rename(connection->path, target))
                throw DatabaseError(
                    QStringLiteral("Cannot move damaged database %1 aside").arg(connection->path));
            // Companions follow under the new name, so the copy can still be examined as it was.
            for (const char* suffix : kCompanionSuffixes) {
                const QString companion = connection->path + QLatin1String(suffix);
                if (QFileInfo::exists(companion) && !QFile::rename(companion, target + QLatin1String(suffix)))
                    QFile::remove(companion); // never let it meet the new database
            }
            // Closed only now: on closing SQLite removes the log files it finds under the old name.
            connection->db.close();
            return target;
        });
    } catch (...) {
        return failed<QString>(std::current_exception());
    }
}

QFuture<SalvagedTable> DatabaseService::salvage(const QString& name, const QString& table, const QString& columns)
{
    try {
        auto connection = connectionFor(name);
        // Only the path is used, not open(), so a damaged file is read without this connection and
        // a missing one is not created.
        return connection->queue->run(
            [connection, table, columns] { return salvageTable(connection->path, table, columns); });
    } catch (...) {
        return failed<SalvagedTable>(std::current_exception());
    }
}

QFuture<void> DatabaseService::close(const QString& name)
{
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_connections.find(name);
        if (it == m_connections.end())
            return QtFuture::makeReadyFuture();
        connection = it->second;
        // Taken out of the map first, so a later call on this name gets a fresh connection, while
        // jobs already queued on the old one run before its handle is closed.
        m_connections.erase(it);
    }
    return connection->queue->run([connection] {
        connection->db.close();
    });
}

} // namespace tessaly
