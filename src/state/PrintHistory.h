#pragma once

#include "host/Json.h"
#include "host/OpenOnce.h"
#include "PrintResult.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessaly {

class CacheDatabase;
class DiskWriteReporter;

// What started a print. `TestWaiting` is a print that may wait behind others (the way batches
// will print); only tests start it for now.
enum class PrintOrigin { Click, Panel, Manual, Scan, TestWaiting };

// The badge a print was for: which platform, event and participant, and what started it.
struct PrintSubject {
    QString platformUrl; // the session's platform address
    Json eventId; // as the platform sent it: number or text
    Json participantId; // as the platform sent it; "manual-…" for a manual badge
    QString personalization; // empty: none
    PrintOrigin origin = PrintOrigin::Click;
    Json ticketId; // the scanned ticket's id with PrintOrigin::Scan; else null
};

// One row of the history, as read back. Texts from a newer version pass through unchanged.
struct PrintHistoryEntry {
    QString platformUrl;
    Json eventId;
    Json participantId;
    std::optional<QString> personalization;
    QString printedAt; // ISO 8601, UTC, milliseconds, "Z"
    std::string method; // "qz" or "dialog"
    std::vector<std::string> printerNames; // with "qz": the printers that took the badge
    QString fallback; // with "dialog": "noPrinter", "unreachable" or "allFailed"; else empty
    QString origin; // "click", "panel", "manual" or "scan"
    Json ticketId; // with "scan"; else null
    // "sent" (to the print service), "opened" (in the viewer), "sending" (written before it left;
    // still so after a crash: the outcome is unknown) or "failed" (nothing went out).
    QString outcome;
};

// One row as the print desk writes it: ahead, in the state "sending", then with its outcome.
struct PrintRecord {
    PrintSubject subject;
    QString at; // ISO 8601, UTC: when the badge was handed over
    QString outcome = QStringLiteral("sending"); // "sending", "sent", "opened" or "failed"
    PrintResult result; // with "sent" and "opened"
};

// What the participants screen shows of one participant's prints at an event.
struct PrintSummary {
    int count = 0; // badges taken by a label printer
    QString lastPrintedAt; // the last of those
    std::string lastMethod;
    std::vector<std::string> lastPrinterNames;
    int openedCount = 0; // badges only opened in the PDF viewer
    QString lastOpenedAt; // the last of those
    int sendingCount = 0; // badges handed over whose outcome is unknown (a crash on the way)
    QString lastSendingAt; // the last of those
};

// Where a participant's badge stands, from their rows: printed by a label printer wins over sent
// with the outcome unknown, which wins over opened in the viewer. A failed print leaves none.
enum class PrintState { None, OpenedAsPdf, Sending, Printed };

// What each state means on the screen: the mark's translation key (with {time}), whether the
// printed filter counts the participant as printed, and whether the reprint guard asks first.
// A new state is a new row here.
struct PrintStateRule {
    PrintState state;
    const char* markKey; // null: no mark
    bool countsAsPrinted;
    bool asksBeforeReprint;
};

// What the scan watcher keeps of an event between runs.
struct ScanWatchState {
    bool autoPrint = false; // Auto-Print was on while the event's screen was open
    QString lastScannedAt; // the scan time of the last ticket it handled (as the platform sent it); empty: none
};

// What the salvage of a damaged history file kept.
struct HistorySalvage {
    qint64 rows = 0; // print history rows copied into the fresh file
    QString keptAside; // where the damaged file now is
};

// Per participant, keyed by PrintHistory::keyOf(participant id).
using PrintSummaries = std::unordered_map<std::string, PrintSummary>;

// The local record of every badge that went out: one row per badge handed to the print service
// or opened in the viewer, in the table `print_history` of a database file of its own,
// "print-history.db", next to the cache's (so a damaged cache never takes it along). Rows are
// kept per platform address and event, survive restarts and sign-out, and are never deleted by
// the program. The same file keeps what the scan watcher needs after a restart, and whether the
// last run ended cleanly.
//
// Opening it (once per run) checks the file: a damaged one has every row that can still be read
// copied into a fresh file, and is moved aside ("print-history.db.broken-<UTC time>", logged and
// told through salvage() and the salvage listener).
// Then rows that an older version kept in the cache's file move over, once.
//
// Ids keep their JSON type: 42 and "42" are different participants, as everywhere else.
//
// Writing never gets in the way of printing: recordPrint() reports a failure by its result,
// after logging a warning, and never throws.
class PrintHistory {
public:
    static inline const QString kDatabaseName = QStringLiteral("sqlite:print-history.db");

    // `cache`: its database service holds the file (in the cache's folder); older versions kept
    // the rows in its file. Made before the cache is first opened, it is opened first.
    explicit PrintHistory(CacheDatabase& cache, QString name = kDatabaseName);
    ~PrintHistory();
    PrintHistory(const PrintHistory&) = delete;
    PrintHistory& operator=(const PrintHistory&) = delete;

    // The statements that create the tables and the index.
    static const QStringList& schemaStatements();

    // Opens the file once per run (see above); every call below opens it first. A failed open
    // is tried again by the next call. Throws the database's error.
    QCoro::Task<void> openHistoryDatabase();
    // Whether the run before this one ended without markCleanExit(); known once open.
    bool uncleanStop() const { return m_uncleanStop; }
    // Notes that this run ends cleanly; waits for the write. Nothing when the file never opened.
    void markCleanExit();
    // What opening the file salvaged; nullopt when it was not damaged (or not open yet).
    const std::optional<HistorySalvage>& salvage() const { return m_salvage; }
    // Called (on the thread that opens it) once a damaged file has been salvaged; null: nobody.
    void setSalvageListener(std::function<void(const HistorySalvage&)> listener) { m_salvageListener = std::move(listener); }

    // The scan watcher's record of an event; nullopt when there is none. Throws the database's error.
    QCoro::Task<std::optional<ScanWatchState>> loadScanWatch(QString platformUrl, Json eventId);
    // Writes it; an empty `lastScannedAt` keeps the one stored. Throws the database's error.
    QCoro::Task<void> saveScanWatch(QString platformUrl, Json eventId, ScanWatchState state);

    // Records one badge that went out, as the dispatcher reported it. Call it only with the
    // result of a dispatch that returned: a dispatch that failed everywhere throws instead of
    // returning a result, and leaves nothing to record. False (after a warning in the log) when
    // the row was not written: a result that reports nothing going out, a subject without
    // event or participant id, a database that refuses the write.
    QCoro::Task<bool> recordPrint(PrintSubject subject, PrintResult result);

    // Write ahead: inserts `record` (in any state) and gives its row id. Throws Error for a
    // subject without event or participant id, and the database's error.
    QCoro::Task<qint64> insertRecord(PrintRecord record);
    // The row `rowId` (written ahead) takes `record`'s outcome and result. Throws the database's
    // error.
    QCoro::Task<void> updateRecord(qint64 rowId, PrintRecord record);

    // Count and last print of every participant of the event with at least one row. Throws the
    // database's error.
    QCoro::Task<PrintSummaries> loadSummaries(QString platformUrl, Json eventId);

    // Every row of the event, oldest first. Throws the database's error.
    QCoro::Task<std::vector<PrintHistoryEntry>> loadEntries(QString platformUrl, Json eventId);

    // The key of a participant id in PrintSummaries (and its stored form): its compact JSON.
    static std::string keyOf(const Json& participantId);
    // The summary of `participantId`, or null when the participant has no print.
    static const PrintSummary* find(const PrintSummaries& summaries, const Json& participantId);
    // The platform address as rows are keyed: its origin (scheme, host, a port other than the
    // scheme's own), "https://" when typed without a scheme; the trimmed text when it is no
    // address at all.
    static QString platformKey(const QString& platformUrl);

    static QString originText(PrintOrigin origin);

    // The state of a participant's badge (`summary`: theirs, null when they have no row), and
    // that state's rule.
    static PrintState stateOf(const PrintSummary* summary);
    static const PrintStateRule& ruleOf(PrintState state);
    // The time the mark of `summary`'s state shows (ISO 8601; empty: none).
    static QString markTimeOf(const PrintSummary& summary);

    // Whether printing asks first ("Print again?"): with the reprint guard on, for a participant
    // whose state asks (`last`: their summary, null when none). A scan never asks: the entrance
    // must not wait for an answer.
    static bool asksBeforePrinting(bool askBeforeReprint, const PrintSummary* last, PrintOrigin origin)
    {
        return askBeforeReprint && ruleOf(stateOf(last)).asksBeforeReprint && origin != PrintOrigin::Scan;
    }

    // Where failed history writes are told; null when nobody listens.
    DiskWriteReporter* writeReporter() const;

    const QString& name() const { return m_name; }

private:
    // A damaged file's readable rows of one table, as insert parameters.
    struct Salvaged {
        QString insert;
        std::vector<Json> rows;
    };
    // Loads the file (salvaging a damaged one), creates the tables, moves old rows over from
    // the cache's file and marks the run as under way.
    QCoro::Task<void> openFile();
    QCoro::Task<std::vector<Salvaged>> salvageIfDamaged();
    QCoro::Task<void> moveOverFromCache();
    QCoro::Task<void> markRunning();

    CacheDatabase& m_cache;
    QString m_name;
    OpenOnce m_opening;
    bool m_uncleanStop = false;
    std::optional<HistorySalvage> m_salvage;
    std::function<void(const HistorySalvage&)> m_salvageListener;
};

} // namespace tessaly
