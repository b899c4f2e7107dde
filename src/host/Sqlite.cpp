/*
 * Ties SQLite's handles to owning objects and turns its results into the program's own values:
 * failures into DatabaseError, rows into JSON. open() and prepare() report failure as false, so
 * the caller should build the error with sqliteError() at once, before another call on that
 * connection replaces SQLite's last code and message.
 */
#include "Sqlite.h"

#include <cstdint>
#include <sqlite3.h>
#include <vector>

namespace tessaly {

DatabaseError sqliteError(sqlite3* db, const QString& what)
{
    // Keeps the primary code of an extended one: SQLITE_IOERR_WRITE, 778, becomes 10,
    // SQLITE_IOERR. No handle at all means SQLite could not allocate one.
    const int code = db ? sqlite3_errcode(db) & 0xff : SQLITE_NOMEM;
    QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    // The system's own reason where SQLite kept one (a failed write, a file that can't be
    // opened), so a full or read-only disk can be told from other trouble.
    const bool fileTrouble = code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN
        || code == SQLITE_READONLY || code == SQLITE_PERM;
    if (const int system = db && fileTrouble ? sqlite3_system_errno(db) : 0)
        message += QStringLiteral(" (%1)").arg(qt_error_string(system));
    return DatabaseError(
        QStringLiteral("%1: %2").arg(what, message), code == SQLITE_CORRUPT || code == SQLITE_NOTADB);
}

bool SqliteConnection::open(const QString& path, int flags)
{
    close();
    const QByteArray file = path.toUtf8();
    return sqlite3_open_v2(file.constData(), &m_db, flags, nullptr) == SQLITE_OK;
}

void SqliteConnection::close()
{
    // Does nothing on null. With statements still unfinalized, SQLite keeps the connection until
    // the last of them goes, so queries may outlive this object.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

SqliteQuery::~SqliteQuery()
{
    sqlite3_finalize(m_stmt);
}

bool SqliteQuery::prepare(sqlite3* db, const QByteArray& sql)
{
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr) == SQLITE_OK;
}

Json sqliteColumn(sqlite3_stmt* stmt, int c)
{
    switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(stmt, c);
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, c);
    case SQLITE_TEXT:
        // The byte count sets the length, so text with embedded zeros is kept whole.
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
            size_t(sqlite3_column_bytes(stmt, c)));
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
        return Json::binary_t(std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(stmt, c)));
    }
    default:
        return nullptr;
    }
}

Json sqliteRow(sqlite3_stmt* stmt)
{
    Json row = Json::object();
    const int columns = sqlite3_column_count(stmt);
    // Columns sharing a name leave one member, holding the last one's value; joins need aliases.
    for (int c = 0; c < columns; ++c)
        row[sqlite3_column_name(stmt, c)] = sqliteColumn(stmt, c);
    return row;
}

} // namespace tessaly
