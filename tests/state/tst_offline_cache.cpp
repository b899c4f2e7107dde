// The offline cache on a real SQLite file.

#include "support/Await.h"

#include "host/DatabaseService.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include "host/Error.h"
#include "state/OfflineCache.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tessaly;
using tessaly::test::await;
using tessaly::test::failureOf;

namespace {
// The id is Json so that tests can pass a number or a text. Without a start date the member is
// left out altogether, not set to null, which is what the ordering tests need for an event without
// a start.
Json record(Json id, const char* name, std::optional<const char*> startDate = std::nullopt)
{
    Json r = Json::object();
    r["id"] = std::move(id);
    r["name"] = name;
    if (startDate)
        r["startDate"] = *startDate;
    return r;
}

// Reduces records to their names in the order given, so one comparison checks both which records
// came back and how they are sorted. A record without a name gives an empty string and still
// counts.
QStringList names(const Json& records)
{
    QStringList result;
    for (const Json& r : records)
        result.append(QString::fromStdString(r.value("name", std::string())));
    return result;
}
} // namespace

class TstOfflineCache : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared between the directory and the cache on purpose: members are destroyed in reverse
    // order, so the cache goes before the service it was built on, and the service before the
    // folder with its file.
    std::unique_ptr<DatabaseService> m_database;
    std::unique_ptr<CacheDatabase> m_cache;

    // Reads the cache's file with plain SQL, past CacheDatabase, to see what is really stored. The
    // lambda is a coroutine, and captures would live in the lambda object instead of the
    // coroutine's frame; database and query are therefore passed as parameters.
    std::vector<Json> rows(const QString& sql)
    {
        return await([](DatabaseService& db, QString q) -> QCoro::Task<std::vector<Json>> {
            auto selecting = db.select(CacheDatabase::kDatabaseName, q, Json::array());
            co_return co_await selecting;
        }(*m_database, sql));
    }

    // The writing counterpart of rows(): it puts content into the file that the cache's own save
    // methods would not produce. The entries of params fill the question marks in order.
    void execute(const QString& sql, Json params)
    {
        await([](DatabaseService& db, QString q, Json p) -> QCoro::Task<void> {
            auto executing = db.execute(CacheDatabase::kDatabaseName, q, std::move(p));
            co_await executing;
        }(*m_database, sql, std::move(params)));
    }

private Q_SLOTS:
    // Each test starts from a first start: a new directory, no database file.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_database = std::make_unique<DatabaseService>(m_dir->path());
        m_cache = std::make_unique<CacheDatabase>(*m_database);
    }
    void cleanup()
    {
        // Users go before what they use: cache, then service, then the directory whose removal
        // deletes the database file.
        m_cache.reset();
        m_database.reset();
        m_dir.reset();
    }

    void firstStartCreatesEmptyTables()
    {
        await(m_cache->openCacheDatabase());
        QVERIFY(QFileInfo::exists(m_dir->filePath("tessaly.db")));
        QStringList tables;
        // Lists the tables from SQLite's own catalogue, so a table added to the cache's file has
        // to be added to the expected names as well.
        for (const Json& row : rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
            tables.append(QString::fromStdString(row["name"].get<std::string>()));
        // The print history keeps a file of its own.
        QCOMPARE(tables, (QStringList{"events", "participants", "platform_theme"}));
        // Nothing stored is not an error: lists come back as empty arrays, while a missing theme
        // comes back as no value.
        QCOMPARE(await(m_cache->loadEvents("4711")), Json::array());
        QCOMPARE(await(m_cache->loadParticipants(1)), Json::array());
        QVERIFY(!await(m_cache->loadTheme("4711")));
        // Opening again is harmless and keeps what is there.
        await(m_cache->openCacheDatabase());
    }

    void recordsComeBackWhole()
    {
        // "zeta" stands before "id" so that a store which sorted the members, or rebuilt the
        // record from its known columns, would give a different dump.
        const Json event = Json::parse(
            "{\"zeta\":1,\"id\":7,\"name\":\"Ünïcødé "
            "✓\",\"nested\":{\"b\":[1,2.5,null],\"a\":true},\"startDate\":\"2025-06-01T09:00:00+02:00\"}");
        await(m_cache->saveEvents("4711", Json::array({event})));
        const Json loaded = await(m_cache->loadEvents("4711"));
        QCOMPARE(loaded.size(), size_t(1));
        QCOMPARE(loaded[0].dump(), event.dump()); // member order and unknown members kept
        const std::vector<Json> stored = rows("SELECT id, appId, data, updatedAt FROM events");
        QCOMPARE(stored[0]["id"], Json("7")); // text affinity: the numeric id as its decimal text
        QCOMPARE(stored[0]["data"], Json(dumpCompact(event)));
        // Fixed width, milliseconds and a closing Z: times of this form sort as text in the order
        // of time, which savingTheSameEventTwiceKeepsOneRow relies on when it compares two of them
        // as strings.
        static const QRegularExpression iso("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$");
        QVERIFY(iso.match(QString::fromStdString(stored[0]["updatedAt"].get<std::string>())).hasMatch());

        const Json theme = Json::parse("{\"general\":{\"mainColor\":\"#0f766e\"},\"logos\":{\"logo\":\"x.png\"}}");
        await(m_cache->saveTheme("4711", theme));
        QCOMPARE(await(m_cache->loadTheme("4711"))->dump(), theme.dump());
        QVERIFY(!await(m_cache->loadTheme("other")));
    }

    void savingTheSameEventTwiceKeepsOneRow()
    {
        await(m_cache->saveEvents("4711", Json::array({record(1, "first")})));
        const std::string firstTime = rows("SELECT updatedAt FROM events")[0]["updatedAt"];
        // The times have millisecond resolution. Without the pause both saves could fall into the
        // same millisecond, and the "later than" check below would fail.
        QTest::qWait(5);
        await(m_cache->saveEvents("4711", Json::array({record(1, "second")})));
        const std::vector<Json> stored = rows("SELECT data, updatedAt FROM events");
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(names(await(m_cache->loadEvents("4711"))), QStringList{"second"});
        QVERIFY(stored[0]["updatedAt"].get<std::string>() > firstTime);
    }

    void sameEventIdOnTwoPlatformsKeepsTheLater()
    {
        // The event id alone identifies a row, whatever the platform. Saving event 5 for app-b
        // takes it away from app-a, while event 6 stays, because a save for one platform leaves
        // the other's rows alone.
        await(m_cache->saveEvents("app-a", Json::array({record(5, "of a"), record(6, "only a")})));
        await(m_cache->saveEvents("app-b", Json::array({record(5, "of b")})));
        QCOMPARE(names(await(m_cache->loadEvents("app-a"))), QStringList{"only a"});
        QCOMPARE(names(await(m_cache->loadEvents("app-b"))), QStringList{"of b"});
    }

    void eventsLatestStartFirstThoseWithoutLast()
    {
        // The event without a start is saved first and still has to come back last, so the result
        // can't merely be the order of saving.
        await(m_cache->saveEvents("4711", Json::array({record(1, "none"), record(2, "june", "2025-06-01T09:00:00+02:00"),
                                                      record(3, "december", "2025-12-01T09:00:00+01:00"),
                                                      record(4, "march", "2025-03-01T09:00:00+01:00")})));
        QCOMPARE(names(await(m_cache->loadEvents("4711"))), (QStringList{"december", "june", "march", "none"}));
    }

    // The start is `startTime`, else `startDate`, compared as a moment whatever its offset.
    void eventsOrderedByStartTimeElseStartDate()
    {
        Json onlyTime = record(1, "only time");
        onlyTime["startTime"] = "2025-09-01T09:00:00+02:00";
        Json both = record(2, "both", "2025-01-01T09:00:00+01:00");
        both["startTime"] = "2025-11-01T09:00:00+01:00"; // wins over the older startDate
        // An empty startTime counts as missing. The startDate of 1 October then places this record
        // between "both" in November and "only time" in September.
        Json emptyTime = record(3, "empty time", "2025-10-01T09:00:00+02:00");
        emptyTime["startTime"] = "";
        // 23:30 at -05:00 is 04:30 the next day in UTC: later than 01:00 at +00:00 that day.
        Json west = record(4, "west");
        west["startTime"] = "2025-05-01T23:30:00-05:00";
        Json east = record(5, "east");
        east["startTime"] = "2025-05-02T01:00:00+00:00";
        await(m_cache->saveEvents("4711", Json::array({record(6, "none"), onlyTime, east, both, emptyTime, west})));
        QCOMPARE(names(await(m_cache->loadEvents("4711"))),
            (QStringList {"both", "empty time", "only time", "west", "east", "none"}));
    }

    void participantMovesToTheEventLastSaved()
    {
        // A participant id has one row across events. Saving id 1 for "evt-b" moves that row over,
        // and "ben" remains with event 100 because nobody saved him elsewhere.
        await(m_cache->saveParticipants("4711", 100, Json::array({record(1, "anna"), record(2, "ben")})));
        await(m_cache->saveParticipants("4711", Json("evt-b"), Json::array({record(1, "anna again")})));
        QCOMPARE(names(await(m_cache->loadParticipants(100))), QStringList{"ben"});
        QCOMPARE(names(await(m_cache->loadParticipants(Json("evt-b")))), QStringList{"anna again"});
    }

    void participantsInTheOrderLastSaved()
    {
        await(m_cache->saveParticipants("4711", 42, Json::array({record(1, "a"), record(2, "b"), record(3, "c")})));
        // Saving a shorter list deletes nobody: b and c stay. The row written again goes to the
        // end, so a, b, c becomes b, c, a.
        await(m_cache->saveParticipants("4711", 42, Json::array({record(1, "a")})));
        QCOMPARE(names(await(m_cache->loadParticipants(42))), (QStringList{"b", "c", "a"}));
        // A numeric event id finds the rows whether asked for as number or as text; filtered by
        // event only, not by platform.
        QCOMPARE(await(m_cache->loadParticipants(Json("42"))).size(), size_t(3));
    }

    void dataThatIsNotJsonFailsTheLoad()
    {
        await(m_cache->saveParticipants("4711", 9, Json::array({record(1, "fine")})));
        // Written past the cache, since its save methods store dumped JSON. The row belongs to the
        // same event as the good one, so the load has to choose between a partial list and an
        // error; it gives the error.
        execute("INSERT INTO participants (id, eventId, appId, data, updatedAt) VALUES (?, ?, ?, ?, ?)",
                Json::array({"2", "9", "4711", "{not json", "2025-01-01T00:00:00.000Z"}));
        QCOMPARE(failureOf(m_cache->loadParticipants(9)), "Cached participants: stored data is not valid JSON");
        QCOMPARE(await(m_cache->loadParticipants(10)), Json::array()); // other events unaffected
    }

    void openFailureIsReportedAndRetried()
    {
        // The directory the database would live in is a file: nothing can be created there.
        QFile blocker(m_dir->filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A service and a cache of its own on the blocked path, so the members prepared by init()
        // stay out of it.
        DatabaseService database(m_dir->filePath("blocked"));
        CacheDatabase cache(database);
        QVERIFY(!failureOf(cache.openCacheDatabase()).isEmpty());
        // Loading opens the database by itself, so no explicit open is needed first. The failed
        // open above must not be remembered as done.
        QVERIFY(!failureOf(cache.loadEvents("4711")).isEmpty()); // tried again, fails again
    }

    void damagedFileIsSetAsideAndTheCacheStartsEmpty_data()
    {
        QTest::addColumn<bool>("brokenPages");
        QTest::newRow("not a database") << false;
        QTest::newRow("broken pages") << true;
    }

    void damagedFileIsSetAsideAndTheCacheStartsEmpty()
    {
        QFETCH(bool, brokenPages);
        const QString path = m_dir->filePath("tessaly.db");
        if (brokenPages) {
            // A real cache of a few hundred events, then one of its table pages overwritten.
            Json events = Json::array();
            // Enough long rows to spread the table over many pages; with a handful of events the
            // page overwritten below would not exist.
            for (int i = 0; i < 400; ++i)
                events.push_back(record(i, "An event with a name long enough to fill pages", "2025-01-01"));
            await(m_cache->saveEvents("4711", events));
            m_cache.reset();
            // Without this close, recent pages could still sit in the write-ahead log, and SQLite
            // would read the good copies there instead of the page damaged in the main file.
            m_database->close(CacheDatabase::kDatabaseName).waitForFinished(); // the log folded into the file
            m_database.reset();
            QVERIFY(QFileInfo(path).size() > 8 * 4096);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Offset 5 * 4096 = 20480, well inside the minimum of 32768 bytes checked above. The
            // first page with the file header stays intact, so the file still looks like a
            // database and the damage lies deeper.
            QVERIFY(file.seek(5 * 4096)); // a page of the events table
            file.write(QByteArray(4096, '\xa5'));
            file.close();
            m_database = std::make_unique<DatabaseService>(m_dir->path());
            m_cache = std::make_unique<CacheDatabase>(*m_database);
        } else {
            // The log is filled with junk too, to show that it is moved along with its database
            // and not left beside the fresh file.
            for (const QString& file : {path, path + "-wal"}) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(3000, 'x'));
            }
        }
        // The bytes as they are before the cache touches them, to compare with the file set aside.
        // The lambda closes its QFile on return, so no handle is open when the file is moved.
        const QByteArray damaged = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        // Has to be announced before the call that logs it. Qt Test also fails the test when an
        // announced message never comes, so this checks the warning as well.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                "cache database damaged, moved aside to .*/tessaly\\.db\\.broken-\\d{8}T\\d{6}Z "));
        // This first load finds the damage, sets the file aside and answers from a new empty
        // database, without an error to the caller.
        QCOMPARE(await(m_cache->loadEvents("4711")), Json::array());
        await(m_cache->saveEvents("4711", Json::array({record(1, "after")})));
        QCOMPARE(names(await(m_cache->loadEvents("4711"))), QStringList {"after"});

        // The wildcard also matches the log moved along with the file; the anchored expression
        // leaves just the database itself.
        const QStringList broken = QDir(m_dir->path())
                                       .entryList({"tessaly.db.broken-*"}, QDir::Files, QDir::Name)
                                       .filter(QRegularExpression("^tessaly\\.db\\.broken-\\d{8}T\\d{6}Z$"));
        QCOMPARE(broken.size(), 1);
        QFile kept(m_dir->filePath(broken.front()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        if (!brokenPages) // its log went with it
            QCOMPARE(QFileInfo(kept.fileName() + "-wal").size(), 3000);
    }

    void batchKeepsTheRowsBeforeAFailure()
    {
        // The CHECK constraint makes a chosen row fail inside SQLite: 1 and 2 are accepted, 3 is
        // refused. The table has nothing to do with the cache's own.
        execute("CREATE TABLE t (v INTEGER CHECK (v < 3))", Json::array());
        // 0 would be accepted but stands behind the failing 3. Two rows at the end therefore mean
        // that 1 and 2 were kept and the batch stopped at the failure.
        std::vector<Json> lists{Json::array({1}), Json::array({2}), Json::array({3}), Json::array({0})};
        const QString failure = failureOf([](DatabaseService& db, std::vector<Json> l) -> QCoro::Task<void> {
            auto executing = db.executeEach(CacheDatabase::kDatabaseName, "INSERT INTO t (v) VALUES (?)", std::move(l));
            co_await executing;
        }(*m_database, lists));
        QVERIFY2(failure.contains("CHECK constraint failed"), qPrintable(failure));
        QCOMPARE(rows("SELECT v FROM t ORDER BY v").size(), size_t(2));
        execute("INSERT INTO t (v) VALUES (?)", Json::array({0})); // no transaction left open
    }
};

QTEST_GUILESS_MAIN(TstOfflineCache)
#include "tst_offline_cache.moc"
