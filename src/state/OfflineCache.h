#pragma once

#include "host/DiskWriteReporter.h"
#include "host/Json.h"
#include "host/OpenOnce.h"

#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tessaly {

class DatabaseService;
class HistoryFile;
struct ExecuteResult;

// The offline cache: the last platform answers the screens showed (events, participants, the
// theme), each record stored whole as the compact JSON text received, in one SQLite file reached
// through DatabaseService. A write-behind copy: rows are replaced by id, never expire and are
// never deleted by the program.
//
// Keys are single columns: an event by its id alone, a participant by its id alone, a theme by
// application id. Saving a record whose id is cached replaces that row, whatever application
// or event it was cached under.
class CacheDatabase {
public:
    static inline const QString kDatabaseName = QStringLiteral("sqlite:tessaly.db");

    explicit CacheDatabase(DatabaseService& database, QString name = kDatabaseName);

    // Opens the database and creates its three tables, once per run. The print history (when
    // one is set) opens first, taking out rows older versions kept in this file; its failure is
    // only logged: it never keeps the cache from opening. A file that is not a database or is damaged is moved aside ("tessaly.db.broken-<UTC time>",
    // logged) and the cache starts empty. A failed open is tried again by the next call; after a
    // failed table statement the open database is kept and the statements are not repeated.
    QCoro::Task<void> openCacheDatabase();

    // `events`: an array of event records, stored in list order under `appId`.
    QCoro::Task<void> saveEvents(QString appId, Json events);
    // The cached events of `appId`, latest `startDate` (compared as text) first, those without last.
    QCoro::Task<Json> loadEvents(QString appId);

    // `participants`: an array of participant records of the event `eventId` (number or text).
    QCoro::Task<void> saveParticipants(QString appId, Json eventId, Json participants);
    // The cached participants of `eventId` (of any application), in the order last saved.
    QCoro::Task<Json> loadParticipants(Json eventId);

    QCoro::Task<void> saveTheme(QString appId, Json theme);
    // nullopt when no theme of `appId` is cached.
    QCoro::Task<std::optional<Json>> loadTheme(QString appId);

    // When the cached events of `appId`, or the cached participants of `eventId`, were last
    // saved; invalid while none are cached.
    QCoro::Task<QDateTime> eventsSavedAt(QString appId);
    QCoro::Task<QDateTime> participantsSavedAt(Json eventId);

    // The save time as stored: ISO 8601 in UTC with milliseconds and "Z".
    static QString timestamp();

    // Where the saves report their failures and successes (none: they are not reported). The
    // print history, which shares the file, reports there too.
    void setWriteReporter(DiskWriteReporter* reporter) { m_reporter = reporter; }
    DiskWriteReporter* writeReporter() const { return m_reporter; }

    // The print history opened before this file is checked; null: none.
    void setHistory(HistoryFile* history) { m_history = history; }
    HistoryFile* history() const { return m_history; }

    // The database service of this file, which also holds the print history's, and this file's name.
    DatabaseService& database() const { return m_database; }
    const QString& name() const { return m_name; }

private:
    QCoro::Task<void> setAsideIfDamaged();
    // Loads the file, opens the history first, sets a damaged file aside, creates the tables.
    QCoro::Task<void> openFile();
    QCoro::Task<Json> loadRecords(QString sql, Json params, QString what);
    QCoro::Task<QDateTime> latestSave(QString sql, Json params);
    // Awaits a save's statements and tells the reporter how it went; a failure is thrown on.
    QCoro::Task<void> reportedWrite(QFuture<ExecuteResult> write);

    DatabaseService& m_database;
    QString m_name;
    // The open (or opening) database, shared by every caller that arrives meanwhile.
    OpenOnce m_opening;
    QPointer<DiskWriteReporter> m_reporter;
    HistoryFile* m_history = nullptr;
};

} // namespace tessaly
