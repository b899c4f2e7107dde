#pragma once

#include "Error.h"
#include "Json.h"

#include <QByteArray>
#include <QString>

// SQLite's own types, so that only the files that call SQLite include its header.
struct sqlite3;
struct sqlite3_stmt;

namespace tessaly {

// A failed database call. `damaged()`: SQLite found the file not to be a database, or corrupt.
class DatabaseError : public Error {
public:
    explicit DatabaseError(QString message, bool damaged = false)
        : Error(std::move(message))
        , m_damaged(damaged)
    {
    }
    bool damaged() const noexcept { return m_damaged; }

private:
    bool m_damaged;
};

// The error of the call on `db` that just failed: "`what`: SQLite's message", with the system's
// reason where the file was the trouble.
DatabaseError sqliteError(sqlite3* db, const QString& what);

// An open connection, closed when it goes.
class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection() { close(); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens `path` with the sqlite3_open_v2 `flags`; false when SQLite does not open it (the
    // handle it made, if any, is kept for the error's message until close()).
    bool open(const QString& path, int flags);
    void close();
    sqlite3* get() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }

private:
    sqlite3* m_db = nullptr;
};

// A prepared statement, finalized when it goes.
class SqliteQuery {
public:
    SqliteQuery() = default;
    ~SqliteQuery();
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    // Prepares `sql` on `db`; false when SQLite refuses it.
    bool prepare(sqlite3* db, const QByteArray& sql);
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Column `c` of the statement's current row: integers, floating-point numbers and texts as
// themselves, blobs as binary, NULL as null.
Json sqliteColumn(sqlite3_stmt* stmt, int c);
// The current row as an object keyed by column name, in column order.
Json sqliteRow(sqlite3_stmt* stmt);

} // namespace tessaly
