#pragma once

#include "DatabaseSalvage.h"
#include "Json.h"
#include "Sqlite.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tessaly {

struct ExecuteResult {
    qint64 rowsAffected = 0;
    qint64 lastInsertId = 0;
};

// SQLite databases named "sqlite:" + file name; the file lives in the base directory
// (the application configuration directory) and is created when missing.
//
// Statements are SQL text with "?" placeholders bound, in order, from a JSON array:
// null, booleans (as 0/1), integers, floating-point numbers and texts bind as themselves;
// arrays and objects bind as their compact JSON text. SQLite's failures throw DatabaseError. Files are
// created, and existing ones narrowed, to owner-only permissions (0600). Calls run on the worker pool, one
// database's statements one after another in call order.
class DatabaseService : public QObject {
    Q_OBJECT
public:
    // `baseDir` empty: the application configuration directory.
    explicit DatabaseService(QString baseDir = {}, QObject* parent = nullptr);
    ~DatabaseService() override;

    QFuture<void> load(const QString& name);
    // Rows as JSON objects keyed by column name, in column order.
    QFuture<std::vector<Json>> select(const QString& name, const QString& sql, Json params = Json::array());
    QFuture<ExecuteResult> execute(const QString& name, const QString& sql, Json params = Json::array());
    // Executes `sql` once per parameter list, in order, as one indivisible step: a single
    // transaction, so many rows cost one commit. When one fails, the rows before it stay
    // written (committed) and the call fails with that statement's error.
    QFuture<ExecuteResult> executeEach(const QString& name, const QString& sql, std::vector<Json> paramLists);
    QFuture<void> close(const QString& name);
    // Closes the database and renames its file, with its "-wal", "-shm" and "-journal"
    // companions, to "<file>.broken-<UTC time>" (yyyyMMddTHHmmssZ). The next call on `name`
    // starts a new, empty file. Result: the new path of the damaged file.
    QFuture<QString> setAside(const QString& name);
    // The rows of `table` that can still be read from the file (see salvageTable), in turn with
    // the database's other calls. `columns` is the select list, "id" among them.
    QFuture<SalvagedTable> salvage(const QString& name, const QString& table, const QString& columns);

private:
    struct Connection;
    std::shared_ptr<Connection> connectionFor(const QString& name);

    QString m_baseDir;
    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<Connection>> m_connections;
};

} // namespace tessaly
