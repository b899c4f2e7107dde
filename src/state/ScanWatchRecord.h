#pragma once

#include "host/Json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace tessaly {

class HistoryFile;

// What the scan watcher keeps of an event between runs.
struct ScanWatchState {
    bool autoPrint = false; // Auto-Print was on while the event's screen was open
    QString lastScannedAt; // the scan time of the last ticket it handled (as the platform sent it); empty: none
};

// The scan watcher's record of each event, in the history file (table `scan_watch`), so that a
// restart goes on where the last run stopped.
class ScanWatchRecord {
public:
    explicit ScanWatchRecord(HistoryFile& file);

    // The record of an event; nullopt when there is none. Throws the database's error.
    QCoro::Task<std::optional<ScanWatchState>> load(QString platformUrl, Json eventId);
    // Writes it; an empty `lastScannedAt` keeps the one stored. Throws the database's error.
    QCoro::Task<void> save(QString platformUrl, Json eventId, ScanWatchState state);

private:
    HistoryFile& m_file;
};

} // namespace tessaly
