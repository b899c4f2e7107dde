#pragma once

#include "host/Json.h"
#include "host/OpenOnce.h"
#include "RunState.h"

#include <functional>
#include <optional>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <vector>

namespace tessaly {

class DatabaseService;

// What the salvage of a damaged history file kept.
struct HistorySalvage {
    qint64 rows = 0; // print history rows copied into the fresh file
    QString keptAside; // where the damaged file now is
};

// The print history's database file, "print-history.db", next to the cache's (so that a damaged
// cache never takes it along), and opening it once per run.
//
// Opening checks the file: a damaged one has every row that can still be read copied into a
// fresh file, and is moved aside ("print-history.db.broken-<UTC time>", logged and told through
// salvage() and the salvage listener). Then rows that an older version kept in the cache's file
// move over, once, and the run is noted as under way (runState()).
class HistoryFile {
public:
    // `database` holds the file (in the cache's folder); `cacheName`: the cache's database, where
    // older versions kept the rows.
    HistoryFile(DatabaseService& database, QString name, QString cacheName);
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    // The statements that create the tables and the index.
    static const QStringList& schemaStatements();
    // The (platform, event) key of rows and records, as statement parameters.
    static Json eventParams(const QString& platformUrl, const Json& eventId);

    // Opens the file once per run (see above); every read and write of the history opens it
    // first. A failed open is tried again by the next call. Throws the database's error.
    QCoro::Task<void> open();

    // What opening the file salvaged; nullopt when it was not damaged (or not open yet).
    const std::optional<HistorySalvage>& salvage() const { return m_salvage; }
    // Called (on the thread that opens it) once a damaged file has been salvaged; null: nobody.
    void setSalvageListener(std::function<void(const HistorySalvage&)> listener)
    {
        m_salvageListener = std::move(listener);
    }

    RunState& runState() { return m_runState; }
    DatabaseService& database() const { return m_database; }
    const QString& name() const { return m_name; }

private:
    // A damaged file's readable rows of one table, as insert parameters.
    struct Salvaged {
        QString insert;
        std::vector<Json> rows;
    };
    QCoro::Task<void> openFile();
    QCoro::Task<std::vector<Salvaged>> salvageIfDamaged();
    QCoro::Task<void> moveOverFromCache();

    DatabaseService& m_database;
    QString m_name;
    QString m_cacheName;
    OpenOnce m_opening;
    RunState m_runState;
    std::optional<HistorySalvage> m_salvage;
    std::function<void(const HistorySalvage&)> m_salvageListener;
};

} // namespace tessaly
