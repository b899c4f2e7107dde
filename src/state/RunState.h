#pragma once

#include <QCoroTask>
#include <QString>

namespace tessaly {

class DatabaseService;

// Whether the last run ended cleanly, kept in the history file (table `run_state`): a run notes
// itself as under way once the file is open, and as ended cleanly on the way out.
class RunState {
public:
    // `name`: the history file's database.
    RunState(DatabaseService& database, QString name);

    // Reads how the run before this one ended and notes this one as under way; the last step of
    // opening the file. Throws the database's error.
    QCoro::Task<void> markRunning();
    // Whether the run before this one ended without markCleanExit(); known once the file is open.
    bool uncleanStop() const { return m_uncleanStop; }
    // Notes that this run ends cleanly; waits for the write. Nothing when the file never opened.
    void markCleanExit();

private:
    DatabaseService& m_database;
    QString m_name;
    bool m_running = false; // this run is noted as under way
    bool m_uncleanStop = false;
};

} // namespace tessaly
