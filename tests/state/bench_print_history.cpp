// Benchmark (run by hand, not a test): the print history of an event with 10,000 participants
// and 10,000 history rows (plus as many rows of another event). Times, as medians over the
// rounds: loading the event's summaries (the query on the database's queue, reading its rows
// on the worker pool), and the query alone; looking up every participant's mark and counting the
// printed and not printed ones (what the screen's list and filter do on the interface thread);
// loading the rows and making the CSV of an export; a print's write-ahead record (the row
// inserted as "sending" before the badge leaves, then updated with its outcome).
//
//     build/bin/bench_print_history [PARTICIPANTS] [ROUNDS]

#include "host/DatabaseService.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "state/PrintHistoryExport.h"
#include "support/Await.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace tessaly;

namespace {
const QString kPlatform = QStringLiteral("https://demo.halvix.test");
// The summaries' query alone, as PrintHistory runs it.
const QString kSummaryQuery = QStringLiteral(
    "SELECT participantId, outcome, COUNT(*) AS printCount, MAX(id) AS lastId, printedAt, method, "
    "printerNames FROM print_history WHERE platformUrl = ? AND eventId = ? GROUP BY participantId, outcome "
    "ORDER BY lastId");

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    QTemporaryDir dir;
    DatabaseService database(dir.path());
    CacheDatabase cache(database);
    PrintHistory history(cache);
    test::await(cache.openCacheDatabase());

    Json participants = Json::array();
    for (int i = 0; i < count; ++i) {
        participants.push_back(Json {{"id", 100000 + i}, {"firstName", "Jürgen"},
            {"lastName", "Groß-" + std::to_string(i)}, {"company", Json {{"name", "Müller & Söhne GmbH"}}}});
    }

    // As many rows as participants: the first 60 % printed once, the next 20 % twice; the same
    // again for a second event, so that the index has to pick the event's rows.
    const QString insert = QStringLiteral(
        "INSERT INTO print_history (platformUrl, eventId, participantId, personalization, printedAt, method, "
        "printerNames, fallback, origin, ticketId, outcome) VALUES (?, ?, ?, NULL, ?, 'qz', '[\"Desk 1\"]', "
        "NULL, "
        "'click', NULL, 'sent')");
    for (const int event : {1001, 1002}) {
        std::vector<Json> rows;
        for (int i = 0; i < count; ++i) {
            const int participant = i < count * 6 / 10 ? i : count * 6 / 10 + (i - count * 6 / 10) / 2;
            rows.push_back(Json::array({toStd(kPlatform), historyKeyOf(event),
                historyKeyOf(100000 + participant), toStd(CacheDatabase::timestamp())}));
        }
        test::await(database.executeEach(PrintHistory::kDatabaseName, insert, std::move(rows)));
    }

    std::vector<double> load, query, marks, exportCsv, writeAhead, outcome;
    size_t summaries = 0;
    int printed = 0;
    size_t csvBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const PrintSummaries loaded = test::await(history.rows().loadSummaries(kPlatform, 1001));
        load.push_back(ms(clock));
        summaries = loaded.size();

        clock.restart();
        test::await(database.select(
            PrintHistory::kDatabaseName, kSummaryQuery, Json::array({toStd(kPlatform), "1001"})));
        query.push_back(ms(clock));

        clock.restart();
        printed = 0;
        for (const Json& participant : participants) {
            if (findSummary(loaded, participant["id"]))
                ++printed;
        }
        marks.push_back(ms(clock));

        clock.restart();
        const std::vector<PrintHistoryEntry> entries = test::await(history.rows().loadEntries(kPlatform, 1001));
        csvBytes = size_t(printHistoryCsv(entries, participants).size());
        exportCsv.push_back(ms(clock));

        // One print's record, as the print desk writes it, 20 times a round.
        for (int i = 0; i < 20; ++i) {
            PrintRecord record;
            record.subject = PrintSubject {kPlatform, 1001, 100000 + i};
            record.at = CacheDatabase::timestamp();
            clock.restart();
            const qint64 row = test::await(history.rows().insert(record));
            writeAhead.push_back(ms(clock));
            record.outcome = QStringLiteral("sent");
            record.result = PrintResult {"qz", {"Desk 1"}};
            clock.restart();
            test::await(history.rows().update(row, record));
            outcome.push_back(ms(clock));
        }
    }
    std::printf("%d participants, %d history rows of the event (%d in all), %d rounds\n", count, count,
        2 * count, rounds);
    std::printf(
        "load summaries:          median %.2f ms (%zu participants printed)\n", median(load), summaries);
    std::printf("  of which the query:    median %.2f ms\n", median(query));
    std::printf("marks and filter counts: median %.2f ms (%d printed, %d not printed)\n", median(marks),
        printed, count - printed);
    std::printf("export rows as CSV:      median %.2f ms (%zu bytes)\n", median(exportCsv), csvBytes);
    std::printf("record a print:          median %.2f ms written ahead, %.2f ms the outcome (max %.2f, %.2f)\n",
        median(writeAhead), median(outcome), *std::max_element(writeAhead.begin(), writeAhead.end()),
        *std::max_element(outcome.begin(), outcome.end()));
    return 0;
}
