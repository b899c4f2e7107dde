// Benchmark (run by hand, not a test): what writing the history ahead costs a print. Each print
// writes its row twice on the real history file: inserted as "sending" before the badge leaves,
// then updated with its outcome. The figure is both writes together, as the median over the
// prints, on a history that already holds ROWS rows.
//
//     build/bin/bench_history [PRINTS] [ROWS]

#include "host/DatabaseService.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "support/Await.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace tessaly;

namespace {
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int prints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int existing = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20000;
    const QString platform = QStringLiteral("https://demo.halvix.test");
    QTemporaryDir dir;
    DatabaseService database(dir.path());
    CacheDatabase cache(database);
    PrintHistory history(cache);
    test::await(cache.openCacheDatabase());
    std::vector<Json> rows;
    for (int i = 0; i < existing; ++i)
        rows.push_back(Json::array({toStd(platform), historyKeyOf(i % 50), historyKeyOf(i),
            toStd(CacheDatabase::timestamp())}));
    if (!rows.empty())
        test::await(database.executeEach(PrintHistory::kDatabaseName,
            QStringLiteral("INSERT INTO print_history (platformUrl, eventId, participantId, printedAt, method, "
                           "printerNames, origin, outcome) VALUES (?, ?, ?, ?, 'qz', '[\"Desk 1\"]', 'click', 'sent')"),
            std::move(rows)));

    std::vector<double> ahead, outcome, total;
    for (int i = 0; i < prints; ++i) {
        PrintRecord record;
        record.subject = PrintSubject {platform, 7, 900000 + i};
        record.at = CacheDatabase::timestamp();
        QElapsedTimer clock;
        clock.start();
        const qint64 row = test::await(history.rows().insert(record));
        const double inserted = double(clock.nsecsElapsed()) / 1e6;
        record.outcome = QStringLiteral("sent");
        record.result = PrintResult {"qz", {"Desk 1"}};
        test::await(history.rows().update(row, record));
        const double both = double(clock.nsecsElapsed()) / 1e6;
        ahead.push_back(inserted);
        outcome.push_back(both - inserted);
        total.push_back(both);
    }
    std::printf("history write-ahead: %.3f ms per print\n", median(total));
    std::printf("  (%d prints on %d rows: insert \"sending\" %.3f ms, outcome update %.3f ms, slowest print %.3f ms)\n",
        prints, existing, median(ahead), median(outcome), *std::max_element(total.begin(), total.end()));
    return 0;
}
