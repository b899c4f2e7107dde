// Benchmark (run by hand, not a test): save 10,000 participants of one event through the
// offline cache and load them back. Targets on the development machine: save <= 2 s, load <= 200 ms.

#include "support/Await.h"

#include "host/DatabaseService.h"
#include "state/OfflineCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace tessaly;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // A first argument replaces the count of 10000; text that is no number turns into 0, and the
    // rounds then run on an empty array.
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    DatabaseService database(dir.path());
    CacheDatabase cache(database);
    // Awaited before any clock starts, so opening the database is not counted in round 1.
    test::await(cache.openCacheDatabase());

    // Participants shaped like the platform's, about 600 bytes each.
    Json participants = Json::array();
    // Ids rise with i and are unique, while companies repeat: i = 57 gives participant 100057,
    // company 807 (57 % 50 = 7) and type 4 (57 % 6 = 3, plus 1).
    for (int i = 0; i < count; ++i) {
        Json p = Json::object();
        p["id"] = 100000 + i;
        p["firstName"] = "Jürgen";
        p["lastName"] = "Groß-" + std::to_string(i);
        p["email"] = "participant" + std::to_string(i) + "@example.org";
        p["position"] = "Head of Product Development";
        p["profilePicture"] = "https://cdn.example.org/pictures/person-" + std::to_string(i) + ".jpg";
        p["company"] = Json{{"id", 800 + i % 50},
                            {"name", "Müller & Söhne GmbH"},
                            {"logo", "https://cdn.example.org/pictures/company.png"},
                            {"type", Json{{"id", 1 + i % 6}, {"name", "Startup"}}}};
        p["tickets"] = Json::array({Json{{"id", 700000 + i}, {"personalization", "Dr. Jürgen Groß"}}});
        p["title"] = "";
        p["registrationDate"] = "2025-01-12T10:15:00+01:00";
        p["isOrganizer"] = false;
        participants.push_back(std::move(p));
    }

    // The rounds share one database and one event: round 1 saves into a new cache, rounds 2 and 3
    // save the same ids again.
    for (int round = 1; round <= 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        test::await(cache.saveParticipants(QStringLiteral("4711"), 1001, participants));
        // restart() returns the save's time and sets the clock back to zero, so the load is
        // measured from here.
        const qint64 saveMs = clock.restart();
        const Json loaded = test::await(cache.loadParticipants(1001));
        const qint64 loadMs = clock.elapsed();
        std::printf("round %d: saved %d participants in %lld ms, loaded %zu in %lld ms\n", round, count,
                    static_cast<long long>(saveMs), loaded.size(), static_cast<long long>(loadMs));
    }
    return 0;
}
