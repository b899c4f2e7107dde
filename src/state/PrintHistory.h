#pragma once

#include "HistoryFile.h"
#include "HistoryRows.h"
#include "PrintRecord.h"
#include "PrintState.h"
#include "ScanWatchRecord.h"

#include <QString>

namespace tessaly {

class CacheDatabase;
class DiskWriteReporter;

// The local record of every badge that went out, in a database file of its own (see HistoryFile):
// the rows, the scan watcher's record of each event, and whether the last run ended cleanly.
// Every part opens the file first. Writing never gets in the way of printing: the print desk
// keeps a row that could not be written and writes it later.
class PrintHistory {
public:
    static inline const QString kDatabaseName = QStringLiteral("sqlite:print-history.db");

    // `cache`: its database service holds the file, in the cache's folder; older versions kept the
    // rows in its file. Made before the cache is first opened, it is opened first.
    explicit PrintHistory(CacheDatabase& cache, QString name = kDatabaseName);
    ~PrintHistory();
    PrintHistory(const PrintHistory&) = delete;
    PrintHistory& operator=(const PrintHistory&) = delete;

    HistoryFile& file() { return m_file; }
    HistoryRows& rows() { return m_rows; }
    ScanWatchRecord& scanWatch() { return m_scanWatch; }
    RunState& runState() { return m_file.runState(); }
    // Where failed history writes are told (the cache's, which shares the folder); null when
    // nobody listens.
    DiskWriteReporter* writeReporter() const;

private:
    CacheDatabase& m_cache;
    HistoryFile m_file;
    HistoryRows m_rows;
    ScanWatchRecord m_scanWatch;
};

} // namespace tessaly
