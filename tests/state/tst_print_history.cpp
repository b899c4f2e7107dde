// The print history on a real SQLite file of its own next to the offline cache's: its move out of
// the cache's file, the salvage of a damaged file, and its CSV export.

#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "state/PrintHistoryExport.h"
#include "support/Await.h"
#include "support/PrintedRecords.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using namespace tessaly;
using tessaly::test::await;
using tessaly::test::failureOf;

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so each own type used as
// a column in the data tables below is declared here.
Q_DECLARE_METATYPE(PrintSubject)
Q_DECLARE_METATYPE(PrintResult)
Q_DECLARE_METATYPE(Json)

namespace {
// Already in the form the history stores. summaryCountsAndLastPrint also records "
// DEMO.halvix.test/ " and expects it to be counted under this address.
const QString kPlatform = QStringLiteral("https://demo.halvix.test");

// The result of a badge taken by printers: method "qz" and no fallback. An empty list is a
// contradiction the history refuses, and recordsThatDescribeNoBadgeAreRefused passes one for that
// reason.
PrintResult toPrinters(std::vector<std::string> names)
{
    return PrintResult {"qz", std::move(names), PrintResult::Fallback::None};
}

// The result of a badge that was opened in the viewer instead: method "dialog", no printer names,
// and the reason why no printer took it.
PrintResult toViewer(PrintResult::Fallback why)
{
    return PrintResult {"dialog", {}, why};
}

// The ids are Json because the history keeps number and text apart: 42 and "42" are two
// participants, and 7 and "7" two events. Passing nullptr gives a null id, which the history
// refuses.
PrintSubject subject(Json participantId, PrintOrigin origin = PrintOrigin::Click, Json eventId = 7,
    QString platform = kPlatform)
{
    PrintSubject s;
    s.platformUrl = std::move(platform);
    s.eventId = std::move(eventId);
    s.participantId = std::move(participantId);
    s.origin = origin;
    return s;
}

// Sets an environment variable for the scope, putting the old value back at the end.
class EnvironmentGuard {
public:
    // The initializers read the old state before the body overwrites it. Whether the variable was
    // set is kept separately, because qgetenv gives an empty array both for an unset variable and
    // for an empty one.
    EnvironmentGuard(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    // A variable that didn't exist before is removed again; setting it to an empty text would
    // leave a different environment for the tests that follow.
    ~EnvironmentGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the guard, as a string literal does.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};
} // namespace

// Each test gets a new folder holding two database files, the cache's and the history's, served by
// one DatabaseService. The history is built on the cache, and opening the cache also brings the
// history's file into shape: tests call openCacheDatabase() and then find the history table
// created, moved or salvaged.
class TstPrintHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseService> m_database;
    std::unique_ptr<CacheDatabase> m_cache;
    // Last in the chain directory, service, cache, history. Destruction runs the other way round,
    // so nothing outlives what it was built on.
    std::unique_ptr<PrintHistory> m_history;

    // A new run over the same profile: new service, cache and history on the same file.
    void restart()
    {
        // The old objects go first, and each close is waited for, so the new service never meets a
        // file the old one still holds. In init() there is no service yet and the closing is
        // skipped. No clean exit is marked here, which is why cleanExitIsToldFromACrash can use a
        // bare restart as a crash.
        m_history.reset();
        m_cache.reset();
        if (m_database) {
            m_database->close(CacheDatabase::kDatabaseName).waitForFinished();
            m_database->close(PrintHistory::kDatabaseName).waitForFinished();
        }
        m_database = std::make_unique<DatabaseService>(m_dir->path());
        m_cache = std::make_unique<CacheDatabase>(*m_database);
        m_history = std::make_unique<PrintHistory>(*m_cache);
    }

    // Runs plain SQL on the history's file unless another is named. It doesn't go through
    // PrintHistory, so a test can prepare a table before the history itself opens the file.
    void execute(const QString& sql, const QString& file = PrintHistory::kDatabaseName)
    {
        await(m_database->execute(file, sql, Json::array()));
    }

    // Reads the stored rows directly, without the history's own mapping; pass the cache's name to
    // look into the other file.
    std::vector<Json> rows(const QString& sql, const QString& file = PrintHistory::kDatabaseName)
    {
        return await(m_database->select(file, sql));
    }

    // Ids of every history row, in order.
    QList<qint64> ids()
    {
        QList<qint64> list;
        for (const Json& row : rows("SELECT id FROM print_history ORDER BY id"))
            list.append(row["id"].get<qint64>());
        return list;
    }

    // The history table as older versions created it in the cache's file, with `count` rows.
    void writeOldLayout(int count)
    {
        const QString cache = CacheDatabase::kDatabaseName;
        execute("PRAGMA journal_mode=WAL", cache); // as the cache has it
        execute("CREATE TABLE events (id TEXT PRIMARY KEY, appId TEXT NOT NULL, data TEXT NOT NULL, updatedAt TEXT NOT NULL)", cache);
        // The history's own statements are reused, so the old table has the same columns in the
        // same order as the new one. historyMovesOutOfTheCacheOnce copies rows with SELECT * and
        // depends on that.
        execute(HistoryFile::schemaStatements()[0], cache);
        execute(HistoryFile::schemaStatements()[1], cache);
        execute("INSERT INTO events VALUES ('7', '4711', '{\"id\":7}', '2025-01-31T08:00:00.000Z')", cache);
        std::vector<Json> lists;
        // Ids are even, 2 to 2 * count, so a move that numbered the rows anew would be noticed.
        // Every third row is "sending": participant 3 has an unknown outcome, participant 4 was
        // sent.
        for (int i = 1; i <= count; ++i)
            lists.push_back(Json::array({i * 2, kPlatform.toStdString(), "7", std::to_string(i), "2025-01-31T08:15:00.000Z",
                i % 3 == 0 ? "sending" : "sent"}));
        await(m_database->executeEach(cache,
            "INSERT INTO print_history (id, platformUrl, eventId, participantId, printedAt, method, printerNames, "
            "origin, outcome) VALUES (?, ?, ?, ?, ?, 'qz', '[\"A\"]', 'click', ?)",
            std::move(lists)));
    }

    // A closed history file of `count` rows, with its log folded in.
    void writeHistoryFile(int count)
    {
        std::vector<Json> lists;
        for (int i = 1; i <= count; ++i)
            lists.push_back(Json::array({kPlatform.toStdString(), "7", std::to_string(i),
                "a personalisation long enough to fill the pages of the table", "2025-01-31T08:15:00.000Z"}));
        // Opened through the history's own file object first, because that creates the table the
        // batch below inserts into.
        await(m_history->file().open());
        await(m_database->executeEach(PrintHistory::kDatabaseName,
            "INSERT INTO print_history (platformUrl, eventId, participantId, personalization, printedAt, method, "
            "printerNames, origin, outcome) VALUES (?, ?, ?, ?, ?, 'qz', '[\"A\"]', 'click', 'sent')",
            std::move(lists)));
        // History and cache are dropped and both files closed, so that a test can overwrite bytes
        // on disk. With rows still in the log, damage to the main file could go unseen. Call
        // restart() before using m_history or m_cache again.
        m_history.reset();
        m_cache.reset();
        m_database->close(PrintHistory::kDatabaseName).waitForFinished();
        m_database->close(CacheDatabase::kDatabaseName).waitForFinished();
    }

    // Writes a badge's row as the print desk does; the failure's message, empty when written.
    QString failedRecord(PrintSubject s, PrintResult r)
    {
        return failureOf(test::recordPrinted(*m_history, std::move(s), std::move(r)));
    }
    // For tests that need the row and not the reason. They wrap it in QVERIFY, so a failed write
    // stops the test there.
    bool record(PrintSubject s, PrintResult r) { return failedRecord(std::move(s), std::move(r)).isEmpty(); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_database.reset();
        restart();
    }
    void cleanup()
    {
        // Closed on their queues, so that nothing closes them after the folder is gone.
        if (m_database) {
            m_database->close(CacheDatabase::kDatabaseName).waitForFinished();
            m_database->close(PrintHistory::kDatabaseName).waitForFinished();
        }
        m_history.reset();
        m_cache.reset();
        m_database.reset();
        m_dir.reset();
    }

    void oneRowPerBadge_data()
    {
        QTest::addColumn<PrintSubject>("printed");
        QTest::addColumn<PrintResult>("result");
        QTest::addColumn<QString>("expected"); // origin, ticket, method, printers, fallback, outcome

        // The expected text joins six fields with bars. In "click|null|qz|Brother QL-820NWB||sent"
        // the null is an absent ticket id, and the gap before "sent" means no fallback.
        QTest::newRow("click, one printer")
            << subject(42) << toPrinters({"Brother QL-820NWB"}) << "click|null|qz|Brother QL-820NWB||sent";
        QTest::newRow("panel, two printers in duplicate mode")
            << subject("p-42", PrintOrigin::Panel) << toPrinters({"Desk A", "Desk B"})
            << "panel|null|qz|Desk A,Desk B||sent";
        PrintSubject manual = subject("manual-3f2a", PrintOrigin::Manual);
        // The blanks around the name are deliberate: they must be gone in the stored row, while
        // those inside stay.
        manual.personalization = QStringLiteral("  Dr. Ada Lovelace ");
        QTest::newRow("manual badge, no printer configured")
            << manual << toViewer(PrintResult::Fallback::NoPrinter) << "manual|null|dialog||noPrinter|opened";
        PrintSubject scan = subject(42, PrintOrigin::Scan);
        scan.ticketId = "T-1001";
        QTest::newRow("scan, every printer failed") << scan << toViewer(PrintResult::Fallback::AllFailed)
                                                    << "scan|\"T-1001\"|dialog||allFailed|opened";
        PrintSubject scanNumeric = subject(42, PrintOrigin::Scan);
        scanNumeric.ticketId = 9001;
        // The ticket id is dumped as JSON, so the number appears as 9001 and the text of the row
        // before as "T-1001" with its quotes. An id stored under the wrong type would show.
        QTest::newRow("scan, service unreachable")
            << scanNumeric << toViewer(PrintResult::Fallback::Unreachable)
            << "scan|9001|dialog||unreachable|opened";
    }

    void oneRowPerBadge()
    {
        QFETCH(PrintSubject, printed);
        QFETCH(PrintResult, result);
        QFETCH(QString, expected);
        QVERIFY(record(printed, result));

        const std::vector<PrintHistoryEntry> entries = await(m_history->rows().loadEntries(kPlatform, 7));
        QCOMPARE(entries.size(), size_t(1));
        const PrintHistoryEntry& e = entries.front();
        QCOMPARE(e.platformUrl, kPlatform);
        QCOMPARE(e.eventId, Json(7));
        QCOMPARE(e.participantId, printed.participantId); // JSON type kept
        const QString personalization = printed.personalization.trimmed();
        // A personalization that is empty after trimming is stored as no value at all, not as an
        // empty text.
        QCOMPARE(e.personalization,
            personalization.isEmpty() ? std::nullopt : std::optional<QString>(personalization));
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                     .match(e.printedAt)
                     .hasMatch(),
            qPrintable(e.printedAt));
        QStringList printers;
        for (const auto& name : e.printerNames)
            printers << QString::fromStdString(name);
        const QStringList got = {e.origin, QString::fromStdString(dumpCompact(e.ticketId)),
            QString::fromStdString(e.method), printers.join(','), e.fallback, e.outcome};
        QCOMPARE(got.join('|'), expected);
    }

    void recordsThatDescribeNoBadgeAreRefused_data()
    {
        QTest::addColumn<PrintSubject>("printed");
        QTest::addColumn<PrintResult>("result");
        QTest::addColumn<QString>("reason");
        // The method says a printer took the badge, yet no printer is named. Stored like that, the
        // row would count as a print nobody could trace.
        QTest::newRow("print service on no printer")
            << subject(1) << toPrinters({}) << "the print service took the badge on no printer";
        QTest::newRow("no participant id") << subject(nullptr) << toPrinters({"A"}) << "no event or participant id";
        // Event and participant id share one message, so this row and the one above expect the
        // same text.
        QTest::newRow("no event id")
            << subject(1, PrintOrigin::Click, nullptr) << toPrinters({"A"}) << "no event or participant id";
    }

    void recordsThatDescribeNoBadgeAreRefused()
    {
        QFETCH(PrintSubject, printed);
        QFETCH(PrintResult, result);
        QFETCH(QString, reason);
        QCOMPARE(failedRecord(printed, result), reason);
        // Makes sure that the table exists whether or not the refused write got as far as opening
        // the file; otherwise the count below could fail on a missing table.
        await(m_cache->openCacheDatabase());
        QCOMPARE(rows("SELECT id FROM print_history").size(), size_t(0));
    }

    void summaryCountsAndLastPrint()
    {
        QVERIFY(record(subject(42), toPrinters({"A"})));
        QVERIFY(record(subject(42, PrintOrigin::Scan), toViewer(PrintResult::Fallback::Unreachable)));
        QVERIFY(record(subject(42, PrintOrigin::Panel), toPrinters({"B", "C"})));
        QVERIFY(record(subject("42"), toPrinters({"A"}))); // another participant: ids keep their type
        QVERIFY(record(subject("manual-1", PrintOrigin::Manual), toViewer(PrintResult::Fallback::NoPrinter)));
        // Other events and platforms are not counted.
        QVERIFY(record(subject(42, PrintOrigin::Click, "7"), toPrinters({"X"})));
        QVERIFY(record(subject(42, PrintOrigin::Click, 8), toPrinters({"X"})));
        QVERIFY(record(subject(42, PrintOrigin::Click, 7, "https://other.halvix.test"), toPrinters({"X"})));
        // The same platform typed another way is the same platform.
        QVERIFY(record(subject(43, PrintOrigin::Click, 7, "  DEMO.halvix.test/ "), toPrinters({"D"})));

        const std::vector<PrintHistoryEntry> entries = await(m_history->rows().loadEntries(kPlatform, 7));
        const PrintSummaries summaries = await(m_history->rows().loadSummaries(kPlatform, 7));
        // Four participants: 42, "42", "manual-1" and 43. The rows for event "7", event 8 and the
        // other platform don't count here, though each was recorded for participant 42.
        QCOMPARE(summaries.size(), size_t(4));
        const PrintSummary* numeric = findSummary(summaries, 42);
        QVERIFY(numeric);
        // Printer prints and viewer openings are counted apart: only the first are "printed".
        QCOMPARE(numeric->count, 2);
        QCOMPARE(numeric->lastMethod, std::string("qz"));
        QCOMPARE(numeric->lastPrinterNames, (std::vector<std::string> {"B", "C"}));
        // The entries come oldest first. For 42 they are 0 (printer A), 1 (viewer) and 2 (printers
        // B and C), so the last print is entry 2 and the last opening entry 1.
        QCOMPARE(numeric->lastPrintedAt, entries[2].printedAt);
        QCOMPARE(numeric->openedCount, 1);
        QCOMPARE(numeric->lastOpenedAt, entries[1].printedAt);
        QCOMPARE(int(printStateOf(numeric)), int(PrintState::Printed));
        const PrintSummary* text = findSummary(summaries, "42");
        QVERIFY(text);
        QCOMPARE(text->count, 1);
        const PrintSummary* manual = findSummary(summaries, "manual-1");
        QVERIFY(manual);
        QCOMPARE(manual->count, 0);
        QCOMPARE(manual->openedCount, 1);
        QVERIFY(manual->lastPrinterNames.empty());
        // Opened in the viewer but never printed is a state of its own, and the time shown with it
        // is that of the opening, entry 4.
        QCOMPARE(int(printStateOf(manual)), int(PrintState::OpenedAsPdf));
        QCOMPARE(markTimeOf(*manual), entries[4].printedAt);
        QCOMPARE(findSummary(summaries, 43)->lastPrinterNames, std::vector<std::string> {"D"});
        // A participant without rows has no summary, not one full of zeros; callers get a null
        // pointer.
        QVERIFY(!findSummary(summaries, 44));

        QCOMPARE(await(m_history->rows().loadSummaries("https://other.halvix.test", 7)).size(), size_t(1));
        // The text id "7" is an event of its own with one participant, recorded above; event 9 has
        // no rows and gives an empty result, not an error.
        QCOMPARE(await(m_history->rows().loadSummaries(kPlatform, "7")).size(), size_t(1));
        QVERIFY(await(m_history->rows().loadSummaries(kPlatform, 9)).empty());
    }

    // A failed attempt shows as failed unless a badge went out (or may have) before it; between a
    // failure and an opening in the viewer the last attempt decides. A failure never asks again.
    void stateFollowsTheAttempts_data()
    {
        QTest::addColumn<QStringList>("outcomes"); // oldest first
        QTest::addColumn<int>("state");
        QTest::newRow("failed") << QStringList {"failed"} << int(PrintState::Failed);
        QTest::newRow("printed, then failed") << QStringList {"sent", "failed"} << int(PrintState::Printed);
        QTest::newRow("failed, then printed") << QStringList {"failed", "sent"} << int(PrintState::Printed);
        // "sending" means the badge may have come out, so it outranks the later failure just as
        // "sent" does.
        QTest::newRow("outcome unknown, then failed")
            << QStringList {"sending", "failed"} << int(PrintState::Sending);
        // An opening in the viewer is weaker than a print: the failure after it wins here, while
        // in the last row an opening after the failure wins.
        QTest::newRow("opened, then failed") << QStringList {"opened", "failed"} << int(PrintState::Failed);
        QTest::newRow("failed, opened, failed")
            << QStringList {"failed", "opened", "failed"} << int(PrintState::Failed);
        QTest::newRow("opened, failed, opened")
            << QStringList {"opened", "failed", "opened"} << int(PrintState::OpenedAsPdf);
    }
    void stateFollowsTheAttempts()
    {
        QFETCH(QStringList, outcomes);
        QFETCH(int, state);
        // Rows are inserted with their outcome set directly, because the tests need outcomes such
        // as "sending" and "failed" in a fixed sequence. The result is chosen to match: an opening
        // has no printer, the others name one.
        for (const QString& outcome : outcomes) {
            PrintRecord attempt;
            attempt.subject = subject(42);
            attempt.outcome = outcome;
            attempt.result = outcome == QLatin1String("opened") ? toViewer(PrintResult::Fallback::NoPrinter)
                                                                : toPrinters({"A"});
            QVERIFY(await(m_history->rows().insert(attempt)) > 0);
        }
        const auto summaries = await(m_history->rows().loadSummaries(kPlatform, 7));
        const PrintSummary* summary = findSummary(summaries, 42);
        QVERIFY(summary);
        QCOMPARE(int(printStateOf(summary)), state);
        if (state == int(PrintState::Failed)) {
            QVERIFY(!summary->lastFailedAt.isEmpty());
            QCOMPARE(markTimeOf(*summary), summary->lastFailedAt);
            // The guard is switched on in this call, so the answer depends on the failed state
            // alone: trying again after a failure needs no question.
            QVERIFY(!asksBeforePrinting(true, summary, PrintOrigin::Click));
        }
    }

    void guardAsksOnlyForAnotherPrintNotStartedByAScan_data()
    {
        QTest::addColumn<bool>("guardOn");
        QTest::addColumn<bool>("printedBefore");
        QTest::addColumn<int>("origin");
        QTest::addColumn<bool>("asks");
        const std::pair<const char*, PrintOrigin> origins[] = {{"click", PrintOrigin::Click},
            {"panel", PrintOrigin::Panel}, {"manual", PrintOrigin::Manual}, {"scan", PrintOrigin::Scan}};
        // Two guard settings, two histories and four origins make 16 rows. A question is expected
        // in three of them: guard on, printed before, and started by click, panel or manual entry.
        for (const bool guardOn : {false, true}) {
            for (const bool printedBefore : {false, true}) {
                for (const auto& [name, origin] : origins) {
                    QTest::addRow("guard %s, %s, %s", guardOn ? "on" : "off",
                        printedBefore ? "printed" : "not printed", name)
                        << guardOn << printedBefore << int(origin)
                        << (guardOn && printedBefore && origin != PrintOrigin::Scan);
                }
            }
        }
    }

    void guardAsksOnlyForAnotherPrintNotStartedByAScan()
    {
        QFETCH(bool, guardOn);
        QFETCH(bool, printedBefore);
        QFETCH(int, origin);
        QFETCH(bool, asks);
        if (printedBefore)
            QVERIFY(record(subject(42), toPrinters({"A"})));
        const PrintSummaries summaries = await(m_history->rows().loadSummaries(kPlatform, 7));
        // When nothing was printed before, findSummary returns null, and that null goes straight
        // into the call: having no summary has to mean no question.
        QCOMPARE(
            asksBeforePrinting(guardOn, findSummary(summaries, 42), PrintOrigin(origin)),
            asks);
    }

    void rowsSurviveARestart()
    {
        QVERIFY(record(subject(42), toPrinters({"A"})));
        QVERIFY(record(subject(42), toPrinters({"B"})));
        restart();
        const PrintSummaries summaries = await(m_history->rows().loadSummaries(kPlatform, 7));
        QVERIFY(findSummary(summaries, 42));
        QCOMPARE(findSummary(summaries, 42)->count, 2);
        // After the restart the order of the two prints is known from the file alone, and B still
        // has to count as the later one.
        QCOMPARE(findSummary(summaries, 42)->lastPrinterNames, std::vector<std::string> {"B"});
    }

    void tableFromANewerVersionWithMoreColumns()
    {
        // Columns in another order and one this version does not know (with its default).
        execute("CREATE TABLE print_history (id INTEGER PRIMARY KEY, jobId TEXT DEFAULT 'none', outcome TEXT "
                "NOT NULL, "
                "platformUrl TEXT NOT NULL, eventId TEXT NOT NULL, participantId TEXT NOT NULL, "
                "personalization TEXT, "
                "printedAt TEXT NOT NULL, method TEXT NOT NULL, printerNames TEXT NOT NULL, fallback TEXT, "
                "origin TEXT NOT NULL, ticketId TEXT)");
        // This row is in the file before the history first opens it, so the open has to accept the
        // existing table as it is. Writing and reading must go by column name: the order differs,
        // and jobId gets its default when an insert doesn't mention it.
        execute("INSERT INTO print_history (jobId, outcome, platformUrl, eventId, participantId, printedAt, "
                "method, "
                "printerNames, origin) VALUES ('j-1', 'queued', 'https://demo.halvix.test', '7', '42', "
                "'2025-01-31T08:15:00.000Z', 'qz', '[\"A\"]', 'kiosk')");
        QVERIFY(record(subject(42), toPrinters({"B"})));

        const std::vector<PrintHistoryEntry> entries = await(m_history->rows().loadEntries(kPlatform, 7));
        QCOMPARE(entries.size(), size_t(2));
        QCOMPARE(entries[0].origin, QStringLiteral("kiosk")); // a newer version's texts pass through
        QCOMPARE(entries[0].outcome, QStringLiteral("queued"));
        QCOMPARE(entries[1].printerNames, std::vector<std::string> {"B"});
        QCOMPARE(entries[1].outcome, QStringLiteral("sent"));
        // Both rows count as prints, although "queued" is no outcome this version writes: an
        // unknown outcome on a printer is treated as a badge that went out.
        QCOMPARE(findSummary(await(m_history->rows().loadSummaries(kPlatform, 7)), 42)->count, 2);
    }

    void missingTableIsCreatedAtTheNextOpen()
    {
        await(m_cache->openCacheDatabase());
        // Dropped behind the history's back after it was opened. The table is created during an
        // open and not by a write, so the next record has to fail instead of quietly starting an
        // empty history.
        execute("DROP TABLE print_history");
        // Gone while running: the write fails, the next start creates it again.
        QVERIFY(failedRecord(subject(42), toPrinters({"A"})).contains(QLatin1String("no such table")));
        restart();
        QVERIFY(record(subject(42), toPrinters({"A"})));
        QCOMPARE(findSummary(await(m_history->rows().loadSummaries(kPlatform, 7)), 42)->count, 1);
        // The cache's own tables are untouched by the history's.
        await(m_cache->saveEvents("4711", Json::array({Json {{"id", 7}}})));
        QCOMPARE(await(m_cache->loadEvents("4711")).size(), size_t(1));
    }

    // The first start of this version moves the rows out of the cache's file, once, keeping
    // their ids; a start that crashed after copying some or all of them neither loses nor
    // doubles one.
    void historyMovesOutOfTheCacheOnce_data()
    {
        QTest::addColumn<int>("copiedBefore"); // rows already in the new file from a start that crashed
        QTest::newRow("first start") << 0;
        QTest::newRow("crashed half-way") << 60;
        QTest::newRow("crashed before the old table was dropped") << 120;
    }
    void historyMovesOutOfTheCacheOnce()
    {
        QFETCH(int, copiedBefore);
        writeOldLayout(120);
        // Recreates what a crash in the middle of the move leaves behind: the old table complete,
        // and the first copiedBefore rows already in the new file. With 60 those are the ids 2 to
        // 120, so the move has to add 122 to 240 and skip the rest.
        if (copiedBefore > 0) {
            execute(HistoryFile::schemaStatements()[0]);
            execute(QStringLiteral("ATTACH DATABASE '%1' AS old").arg(m_dir->filePath("tessaly.db")));
            execute(QStringLiteral("INSERT INTO print_history SELECT * FROM old.print_history ORDER BY id LIMIT %1").arg(copiedBefore));
            // Detached again so that this connection no longer holds the cache's file when the
            // move begins.
            execute("DETACH DATABASE old");
        }
        restart();
        await(m_cache->openCacheDatabase());
        QList<qint64> expected;
        for (int i = 1; i <= 120; ++i)
            expected.append(i * 2);
        QCOMPARE(ids(), expected);
        // The old table must be gone once its rows are across; a table still there would mean
        // another move at the next start.
        QVERIFY(rows("SELECT name FROM sqlite_master WHERE name = 'print_history'", CacheDatabase::kDatabaseName).empty());
        QCOMPARE(await(m_cache->loadEvents("4711")).size(), size_t(1)); // the cache keeps its own
        const PrintSummaries summaries = await(m_history->rows().loadSummaries(kPlatform, 7));
        QCOMPARE(findSummary(summaries, 3)->sendingCount, 1);
        QCOMPARE(findSummary(summaries, 4)->count, 1);

        // Once: new rows go on after the moved ones, and the next start moves nothing again.
        QVERIFY(record(subject(42), toPrinters({"A"})));
        restart();
        await(m_cache->openCacheDatabase());
        // The highest moved id is 120 * 2 = 240, so the new print gets 241. After one more start
        // the list must be the same, with nothing copied twice.
        expected.append(241);
        QCOMPARE(ids(), expected);
    }

    // A damaged history keeps every row that can still be read: copied into a fresh file, the
    // damaged one moved aside as the cache's is; printing goes on.
    void damagedHistoryKeepsTheReadableRows_data()
    {
        QTest::addColumn<QList<int>>("zeroedPages"); // 4 KiB pages overwritten with zeros; -1: the header
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        // An SQLite file begins with a header of 100 bytes, and just those are overwritten. The
        // pages with the rows are intact, so all 2000 have to be recovered in spite of a file that
        // no longer opens.
        QTest::newRow("header garbage") << QList<int> {-1} << 2000 << 2000;
        // How many rows share a page depends on the layout, so the result is a range: at least one
        // row lost, at most 300 of the 2000.
        QTest::newRow("a few pages zeroed") << QList<int> {20, 21, 60} << 1700 << 1999;
        QTest::newRow("header and a page") << QList<int> {-1, 40} << 1800 << 1999;
        // -2 overwrites the whole file. Nothing can be recovered, yet the history still has to
        // start again empty and accept new prints.
        QTest::newRow("all garbage") << QList<int> {-2} << 0 << 0;
    }
    void damagedHistoryKeepsTheReadableRows()
    {
        QFETCH(QList<int>, zeroedPages);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        writeHistoryFile(2000);
        const QString path = m_dir->filePath("print-history.db");
        // Makes sure that the pages named in the table above, up to 60, really lie inside the
        // file; writing past its end would damage nothing.
        QVERIFY(QFileInfo(path).size() > 100 * 4096);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            for (int page : zeroedPages) {
                if (page == -2) {
                    file.write(QByteArray(int(file.size()), 'x'));
                } else if (page == -1) {
                    file.write(QByteArray(100, '\x5a'));
                } else {
                    // Pages are counted from 0 here, so 20 starts at byte 81920.
                    QVERIFY(file.seek(qint64(page) * 4096));
                    file.write(QByteArray(4096, '\0'));
                }
            }
        }
        restart();
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^print history damaged, moved aside to .*/print-history\\.db\\.broken-\\d{8}T\\d{6}Z - \\d+ rows copied"));
        // Opening the cache is what sets off the salvage, so the warning is announced just before.
        await(m_cache->openCacheDatabase());
        const int kept = int(ids().size());
        QVERIFY2(kept >= atLeast && kept <= atMost, qPrintable(QString::number(kept)));
        if (kept > 0) {
            const std::vector<PrintHistoryEntry> entries = await(m_history->rows().loadEntries(kPlatform, 7));
            // A recovered row has to be whole, not just present: the long text must have survived
            // the copying.
            QCOMPARE(entries.front().personalization.value_or(QString()),
                QStringLiteral("a personalisation long enough to fill the pages of the table"));
        }
        // The ids written before are texts from "1" to "2000", so the summary of 4242 can come
        // only from this new print.
        QVERIFY(record(subject(4242), toPrinters({"A"})));
        QCOMPARE(findSummary(await(m_history->rows().loadSummaries(kPlatform, 7)), 4242)->count, 1);
        // SQLite answers quick_check with the single row "ok" when it finds no damage, so this
        // shows that the replacement was not built on broken pages.
        QCOMPARE(rows("PRAGMA quick_check").front()["quick_check"], Json("ok"));
        // The wildcard could also match companions such as a moved log; the anchored expression
        // counts the database files alone, and there must be exactly one.
        const QStringList broken = QDir(m_dir->path())
                                       .entryList({"print-history.db.broken-*"}, QDir::Files)
                                       .filter(QRegularExpression("^print-history\\.db\\.broken-\\d{8}T\\d{6}Z$"));
        QCOMPARE(broken.size(), 1);
    }

    // Every row that can be read on its own, by its id, is kept: the row just after a damaged
    // page too (a search for "after the last id" lands on the damaged page and used to skip it).
    void salvageKeepsEveryRowReadableOnItsOwn_data()
    {
        QTest::addColumn<QList<int>>("zeroedPages"); // 4 KiB pages overwritten with zeros
        QTest::newRow("three pages apart") << QList<int> {5, 15, 30};
        QTest::newRow("two neighbours and one near the end") << QList<int> {20, 21, 60};
        QTest::newRow("a single page") << QList<int> {40};
        // -3 stands for the last page of the file, found from its size, since its number depends
        // on how the rows were laid out.
        QTest::newRow("the last page") << QList<int> {-3};
    }
    void salvageKeepsEveryRowReadableOnItsOwn()
    {
        QFETCH(QList<int>, zeroedPages);
        const int count = 1500;
        writeHistoryFile(count);
        const QString path = m_dir->filePath("print-history.db");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            for (int page : zeroedPages) {
                QVERIFY(file.seek(page == -3 ? file.size() - 4096 : qint64(page) * 4096));
                file.write(QByteArray(4096, '\0'));
            }
        }
        // What a reader finds asking for each id in turn.
        QList<qint64> readable;
        {
            // A connection of its own, independent of the program's code, gives the expected
            // result. Each id is looked up separately, so a damaged page costs just the rows whose
            // lookup passes through it. It is opened read-only so that looking changes nothing in
            // the file.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt* query = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db, "SELECT id FROM print_history WHERE id = ?", -1, &query, nullptr), SQLITE_OK);
            for (int id = 1; id <= count; ++id) {
                sqlite3_bind_int(query, 1, id);
                // Anything but SQLITE_ROW counts as unreadable, be it an error from a damaged page
                // or no such row.
                if (sqlite3_step(query) == SQLITE_ROW)
                    readable.append(id);
                // A statement has to be reset before a new value can be bound, also after a step
                // that failed; otherwise the ids after the first damaged page would all seem lost.
                sqlite3_reset(query);
            }
            sqlite3_finalize(query);
            sqlite3_close_v2(db);
        }
        // Guards the test itself: some rows must be lost, or nothing was damaged, and more than
        // 1000 must remain, or the comparison below would say little.
        QVERIFY2(readable.size() > 1000 && readable.size() < count, qPrintable(QString::number(readable.size())));

        restart();
        std::optional<HistorySalvage> told;
        // Has to be set after restart(), which builds a new history, and before the open, during
        // which the salvage runs and reports.
        m_history->file().setSalvageListener([&told](const HistorySalvage& salvage) { told = salvage; });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^print history damaged"));
        await(m_cache->openCacheDatabase());
        // The whole lists are compared, not their sizes: the same ids must survive, none skipped
        // after a damaged page and none renumbered.
        QCOMPARE(ids(), readable);
        QVERIFY(told);
        QCOMPARE(told->rows, qint64(readable.size()));
        QVERIFY(QFileInfo(told->keptAside).isFile());
        QVERIFY(QFileInfo(told->keptAside).fileName().startsWith("print-history.db.broken-"));
        // The same result can be asked for later, by code that wasn't listening when the salvage
        // ran.
        QCOMPARE(m_history->file().salvage()->rows, told->rows);
    }

    // Whether the last run ended cleanly, as the next one reads it.
    void cleanExitIsToldFromACrash()
    {
        // The state of the last run is read from the file, so every check here follows an open. A
        // profile without an earlier run counts as cleanly ended.
        await(m_history->file().open());
        QVERIFY(!m_history->runState().uncleanStop()); // a first start
        restart(); // no clean exit: a crash
        await(m_history->file().open());
        QVERIFY(m_history->runState().uncleanStop());
        // The mark has to be made before the restart closes the file; that one call is all that
        // separates this restart from the crash above.
        m_history->runState().markCleanExit();
        restart();
        await(m_history->file().open());
        QVERIFY(!m_history->runState().uncleanStop());

        QVERIFY(!await(m_history->scanWatch().load(kPlatform, 7)));
        await(m_history->scanWatch().save(kPlatform, 7, {true, "2025-01-31T10:41:00.000Z"}));
        // Saves the switch with an empty scan time. The empty time must not overwrite the stored
        // one, or turning automatic printing off would also lose the time of the last scan.
        await(m_history->scanWatch().save(kPlatform, 7, {false, {}})); // keeps the scan time
        const std::optional<ScanWatchState> state = await(m_history->scanWatch().load(kPlatform, 7));
        QVERIFY(state && !state->autoPrint);
        QCOMPARE(state->lastScannedAt, QStringLiteral("2025-01-31T10:41:00.000Z"));
        QVERIFY(!await(m_history->scanWatch().load(kPlatform, "7"))); // another id type, another event
    }

    void failedWriteGivesTheReason_data()
    {
        QTest::addColumn<QString>("sabotage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only database") << "PRAGMA query_only = ON"
                                            << "readonly";
        // Imitates a full disk: the trigger aborts each insert with the text SQLite itself uses
        // for that case.
        QTest::newRow("disk full") << "CREATE TRIGGER full BEFORE INSERT ON print_history BEGIN "
                                      "SELECT RAISE(ABORT, 'database or disk is full'); END"
                                   << "disk is full";
    }

    void failedWriteGivesTheReason()
    {
        QFETCH(QString, sabotage);
        QFETCH(QString, reason);
        // Opened before the sabotage, because the trigger needs an existing table and because the
        // open may have to write. From here on just the recording itself can fail.
        await(m_cache->openCacheDatabase());
        execute(sabotage);
        QVERIFY(failedRecord(subject(42), toPrinters({"A"})).contains(reason));
        QVERIFY(await(m_history->rows().loadSummaries(kPlatform, 7)).empty());
    }

    void csvOfAFixture()
    {
        // Built, not parsed: this file stays free of raw strings with quotes (moc skips those).
        Json participants = Json::array();
        // Has the characters that force quoting in CSV: a comma and double quotes. The field is
        // enclosed in quotes and the inner ones are doubled.
        participants.push_back({{"id", 42}, {"firstName", "Jürgen"}, {"lastName", "Müller"},
            {"company", {{"name", "Café \"Zur Post\", GmbH"}}}});
        // The same digits as the participant before, but as text: each entry must find its name by
        // id and type. The line break in the name has to stay inside a quoted field, and a null
        // company gives an empty one.
        participants.push_back(
            {{"id", "42"}, {"firstName", "Line"}, {"lastName", "Break\nTwo"}, {"company", nullptr}});
        // A spreadsheet would read texts starting with = or - as formulas, so the export puts an
        // apostrophe before them. The empty last name must not leave a blank behind the first.
        participants.push_back({{"id", 7}, {"firstName", "=HYPERLINK(\"x\")"}, {"lastName", ""},
            {"company", {{"name", "-1 Corp"}}}});
        // Builds an entry whose members agree with each other: without printers it is a viewer
        // opening with a fallback, with printers a sent print.
        auto entry = [](Json participantId, const char* origin, std::vector<std::string> printers) {
            PrintHistoryEntry e;
            e.platformUrl = kPlatform;
            e.eventId = 7;
            e.participantId = std::move(participantId);
            e.printedAt = QStringLiteral("2025-01-31T08:15:00.000Z");
            e.origin = QString::fromLatin1(origin);
            e.method = printers.empty() ? "dialog" : "qz";
            e.printerNames = std::move(printers);
            e.fallback = e.method == "dialog" ? QStringLiteral("noPrinter") : QString();
            e.outcome = e.method == "dialog" ? QStringLiteral("opened") : QStringLiteral("sent");
            return e;
        };
        // "manual-1" is not among the participants, so its name and company stay empty and the row
        // is still exported.
        std::vector<PrintHistoryEntry> entries = {entry(42, "click", {"Desk A", "Desk B"}),
            entry("42", "scan", {}), entry(7, "panel", {"A"}), entry("manual-1", "manual", {})};
        entries[1].ticketId = "T-1";
        entries[1].personalization = QStringLiteral("Ana, \"die Große\"");

        // Lines end in CR LF, while the break inside the quoted name stays a single LF. Several
        // printers share one field, joined by a semicolon and a blank, so they don't need quoting.
        const QByteArray expected
            = "printedAt,eventId,participantId,name,company,personalization,origin,ticketId,method,printers,"
              "fallback,"
              "outcome,platformUrl\r\n"
              "2025-01-31T08:15:00.000Z,7,42,Jürgen Müller,\"Café \"\"Zur Post\"\", GmbH\",,click,,qz,Desk "
              "A; Desk B,,"
              "sent,https://demo.halvix.test\r\n"
              "2025-01-31T08:15:00.000Z,7,42,\"Line Break\nTwo\",,\"Ana, \"\"die "
              "Große\"\"\",scan,T-1,dialog,,"
              "noPrinter,opened,https://demo.halvix.test\r\n"
              "2025-01-31T08:15:00.000Z,7,7,\"'=HYPERLINK(\"\"x\"\")\",'-1 Corp,,panel,,qz,A,,sent,"
              "https://demo.halvix.test\r\n"
              "2025-01-31T08:15:00.000Z,7,manual-1,,,,manual,,dialog,,noPrinter,opened,https://"
              "demo.halvix.test\r\n";
        QCOMPARE(printHistoryCsv(entries, participants), expected);
        // Without entries the file still has its header line, so it opens as a proper table.
        QCOMPARE(printHistoryCsv({}, Json::array()),
            QByteArray("printedAt,eventId,participantId,name,company,personalization,origin,ticketId,method,"
                       "printers,"
                       "fallback,outcome,platformUrl\r\n"));
    }

    void exportSavesWhereTheCertificateGoes()
    {
        QVERIFY(record(subject(42), toPrinters({"A"})));
        QTemporaryDir home;
        // Points the home folder at a temporary one, so the export can't write into the real
        // Downloads folder. Being declared after home, the guard puts the old value back before
        // that folder is deleted.
        EnvironmentGuard guard("HOME", home.path().toLocal8Bit());
        HostCommands commands(QStringLiteral("true"));
        const Json participants = Json::array({{{"id", 42}, {"firstName", "Ada"}, {"lastName", "Lovelace"}}});

        // No Downloads folder: nothing is created, the failure is logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to save print history: .*Downloads"));
        // The failure reaches the caller as no path, not as an exception; the reason is found in
        // the log message announced above.
        QCOMPARE(
            await(exportPrintHistory(*m_history, commands, kPlatform, "ev/1", participants)), std::nullopt);

        QVERIFY(QDir(home.path()).mkdir("Downloads"));
        const auto path = await(exportPrintHistory(*m_history, commands, kPlatform, 7, participants));
        QCOMPARE(path, std::optional<QString>(home.filePath("Downloads/print-history-7.csv")));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 3); // header, one print, the empty rest after the last line break
        QVERIFY(lines[1].contains(",42,Ada Lovelace,"));
        // The export contains names of participants, so neither the group nor others may read or
        // write it.
        const auto groupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther;
        QCOMPARE(file.permissions() & groupOrOthers, QFileDevice::Permissions());
        QVERIFY(file.permissions() & QFileDevice::ReadOwner);
        // The slash, the blank and the ü each become one underscore, giving "ev_1__". The ü is two
        // bytes in UTF-8, so the replacement goes by character and not by byte.
        QCOMPARE(printHistoryFileName("ev/1 ü"), QStringLiteral("print-history-ev_1__.csv"));
    }
};

QTEST_GUILESS_MAIN(TstPrintHistory)
#include "tst_print_history.moc"
