#include "DatabaseSalvage.h"

#include "Sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <optional>

namespace tessaly {

namespace {

enum class Step { Row, Done, Broken };

// Reads up to `limit` rows after `afterId`; a page that can't be read ends the batch as Broken
// (the rows before it are kept).
Step readBatch(sqlite3* db, const QByteArray& sql, qint64 afterId, int limit, std::vector<Json>& rows, qint64& lastId)
{
    SqliteQuery query;
    if (!query.prepare(db, sql))
        return Step::Broken;
    sqlite3_bind_int64(query.get(), 1, afterId);
    sqlite3_bind_int(query.get(), 2, limit);
    int read = 0;
    for (;;) {
        const int rc = sqlite3_step(query.get());
        if (rc == SQLITE_DONE)
            return read == limit ? Step::Row : Step::Done;
        if (rc != SQLITE_ROW)
            return Step::Broken;
        Json row = sqliteRow(query.get());
        const auto id = row.find("id");
        if (id == row.end() || !id->is_number_integer() || id->get<qint64>() <= lastId)
            return Step::Broken; // a damaged page that still parses: the order is gone
        lastId = id->get<qint64>();
        rows.push_back(std::move(row));
        ++read;
    }
}

// Whether `table` is defined; false also when the schema can't be read.
bool hasTable(sqlite3* db, const QString& table, bool& schemaReadable)
{
    SqliteQuery query;
    schemaReadable = false;
    if (!query.prepare(db, QByteArrayLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?")))
        return false;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(query.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(query.get());
    schemaReadable = rc == SQLITE_ROW || rc == SQLITE_DONE;
    return rc == SQLITE_ROW;
}

// Reads the first row with an id of at least `id` into `rows`. Broken: the pages the search
// for `id` passes through can't be read.
Step readFirstFrom(sqlite3* db, const QByteArray& sql, qint64 id, std::vector<Json>& rows, qint64& lastId)
{
    qint64 last = id - 1;
    const Step step = readBatch(db, sql, id, 1, rows, last);
    if (step != Step::Broken)
        lastId = last;
    return step;
}

void readRows(sqlite3* db, const QString& table, const QString& columns, SalvagedTable& result)
{
    const QByteArray sql
        = QStringLiteral("SELECT %1 FROM \"%2\" WHERE id > ?1 ORDER BY id LIMIT ?2").arg(columns, table).toUtf8();
    // Past damage, a search starts at an id of its own: "id > n" first goes to the page of n,
    // which for the last row of a damaged page is that page, and would miss the first row of
    // the next one.
    const QByteArray fromSql
        = QStringLiteral("SELECT %1 FROM \"%2\" WHERE id >= ?1 ORDER BY id LIMIT ?2").arg(columns, table).toUtf8();
    const QByteArray maxSql = QStringLiteral("SELECT max(id) FROM \"%1\"").arg(table).toUtf8();
    // The largest id, where the last pages can still be read: where stepping over damage ends.
    qint64 maxId = -1;
    {
        SqliteQuery query;
        if (query.prepare(db, maxSql) && sqlite3_step(query.get()) == SQLITE_ROW)
            maxId = sqlite3_column_int64(query.get(), 0);
    }
    qint64 lastId = std::numeric_limits<qint64>::min();
    int batch = 500;
    for (;;) {
        const qint64 before = lastId;
        const Step step = readBatch(db, sql, lastId, batch, result.rows, lastId);
        if (step == Step::Done)
            return;
        if (step == Step::Row) {
            batch = 500;
            continue;
        }
        if (batch > 1 && lastId == before) {
            batch = 1; // narrow down to the row the damage starts at
            continue;
        }
        if (lastId != before)
            continue; // read up to the damage: once more from there, row by row
        // The row after `lastId` can't be reached: search from further ids, one by one and then
        // in growing steps, until a search gets through again.
        ++result.unreadableRanges;
        const qint64 start = lastId == std::numeric_limits<qint64>::min() ? 0 : lastId;
        qint64 failed = start; // the last id a search from broke
        std::optional<qint64> reached;
        std::vector<Json> found;
        qint64 foundId = 0;
        for (qint64 step = 1; step < (qint64(1) << 50); step = step < 4096 ? step + 1 : step * 2) {
            const qint64 from = start + step;
            if (maxId >= 0 && from > maxId)
                break;
            std::vector<Json> probe;
            qint64 probeLast = 0;
            if (readFirstFrom(db, fromSql, from, probe, probeLast) != Step::Broken) {
                reached = from;
                found = std::move(probe);
                foundId = probeLast;
                break;
            }
            failed = from;
        }
        if (!reached)
            return;
        // After a long step the ids between the last broken search and this one are searched
        // again by halves, so that a long stretch of damage costs no readable row behind it.
        qint64 low = failed;
        while (*reached - low > 1) {
            const qint64 middle = low + (*reached - low) / 2;
            std::vector<Json> probe;
            qint64 probeLast = 0;
            if (readFirstFrom(db, fromSql, middle, probe, probeLast) != Step::Broken) {
                reached = middle;
                found = std::move(probe);
                foundId = probeLast;
            } else {
                low = middle;
            }
        }
        if (found.empty())
            return; // nothing after the damage
        result.rows.push_back(std::move(found.front()));
        lastId = foundId;
        batch = 1;
    }
}

// Reads through a read-only connection of its own; false when SQLite does not take the file
// for a database.
bool readFrom(const QString& path, const QString& table, const QString& columns, SalvagedTable& result)
{
    SqliteConnection connection;
    if (!connection.open(path, SQLITE_OPEN_READONLY))
        return false;
    bool schemaReadable = false;
    result.found = hasTable(connection.get(), table, schemaReadable);
    if (!schemaReadable)
        return false;
    if (result.found)
        readRows(connection.get(), table, columns, result);
    return true;
}

// A database header with the file's own layout unknown: the defaults SQLite writes itself.
QByteArray freshHeader(int pageSize, bool wal)
{
    QByteArray header(100, '\0');
    std::memcpy(header.data(), "SQLite format 3", 16);
    const int stored = pageSize == 65536 ? 1 : pageSize;
    header[16] = char((stored >> 8) & 0xff);
    header[17] = char(stored & 0xff);
    header[18] = header[19] = char(wal ? 2 : 1);
    header[21] = 64;
    header[22] = 32;
    header[23] = 32;
    header[27] = 1; // change counter
    header[43] = 1; // schema cookie
    header[47] = 4; // schema format
    header[59] = 1; // UTF-8
    const int version = sqlite3_libversion_number();
    for (int i = 0; i < 4; ++i)
        header[96 + i] = char((version >> (24 - 8 * i)) & 0xff);
    return header;
}

} // namespace

SalvagedTable salvageTable(const QString& path, const QString& table, const QString& columns)
{
    SalvagedTable result;
    if (!QFileInfo::exists(path))
        return result;
    if (readFrom(path, table, columns, result))
        return result;
    // The first page can't be read as a database: its header may be garbage. Read a copy with
    // each usual page size's header until one shows the table.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw DatabaseError(QStringLiteral("Cannot salvage %1: no temporary folder").arg(path));
    const QString copy = dir.filePath(QStringLiteral("salvage.db"));
    const bool wal = QFileInfo::exists(path + QLatin1String("-wal"));
    for (int pageSize : {4096, 1024, 2048, 8192, 16384, 32768, 65536, 512}) {
        QFile::remove(copy);
        QFile::remove(copy + QLatin1String("-wal"));
        QFile::remove(copy + QLatin1String("-shm"));
        if (!QFile::copy(path, copy) || (wal && !QFile::copy(path + QLatin1String("-wal"), copy + QLatin1String("-wal"))))
            throw DatabaseError(QStringLiteral("Cannot salvage %1: the file can't be copied").arg(path));
        QFile file(copy);
        if (!file.open(QIODevice::ReadWrite) || file.size() < pageSize)
            continue;
        file.write(freshHeader(pageSize, wal));
        file.close();
        SalvagedTable attempt;
        if (readFrom(copy, table, columns, attempt) && attempt.found)
            return attempt;
    }
    return result; // nothing readable: the table's rows are lost
}

} // namespace tessaly
