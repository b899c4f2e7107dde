// The event roster over a real cache file, with fetches that answer after a while or fail.

#include "host/CredentialService.h"
#include "host/DatabaseService.h"
#include "host/Error.h"
#include "host/SettingsFileService.h"
#include "state/AppStore.h"
#include "state/EventRoster.h"
#include "state/OfflineCache.h"
#include "state/SettingsFiles.h"
#include "support/Await.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <QUuid>

using namespace tessaly;
using tessaly::test::await;

namespace {

using Fetched = EventRoster::Fetched;

// The answer after `ms`; thrown as the platform's failure when `fail`.
QCoro::Task<Fetched> answerAfter(int ms, Fetched fetched, bool fail = false)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    if (fail)
        throw Error(QStringLiteral("Failed to fetch: offline"));
    co_return fetched;
}

Json people(std::initializer_list<const char*> names)
{
    Json list = Json::array();
    int id = 0;
    for (const char* name : names)
        list.push_back(Json {{"id", ++id}, {"name", name}});
    return list;
}

} // namespace

class TestEventRoster : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SettingsFileService m_files {m_dir.path()};
    CredentialService m_credentials {
        QStringLiteral("com.quillmoor.tessaly.test.") + QUuid::createUuid().toString(QUuid::Id128)};
    SettingsFiles m_stored {m_files, m_credentials};
    AppStore m_store {m_stored};
    DatabaseService m_database {m_dir.path()};
    CacheDatabase m_cache {m_database};

private Q_SLOTS:
    void initTestCase()
    {
        m_store.setAuth(
            Session {QStringLiteral("a"), {}, QStringLiteral("4711"), QStringLiteral("demo.example")});
        await(m_cache.openCacheDatabase());
    }

    // While the platform is asked, the cached copy shows (refreshing); the answer replaces it and
    // is cached with its theme.
    void cachedCopyWhileTheFreshListComes()
    {
        const QDateTime beforeSave = QDateTime::currentDateTimeUtc();
        await(m_cache.saveParticipants(QStringLiteral("4711"), 7, people({"old"})));
        await(m_cache.saveTheme(QStringLiteral("4711"), Json {{"t", "old"}}));
        const QDateTime saved = QDateTime::currentDateTimeUtc();
        EventRoster roster(
            EventRoster::Kind::Participants, m_cache, m_store,
            [] {
                return answerAfter(300, Fetched {people({"new"}), Json {{"t", "new"}}});
            },
            7);
        QSignalSpy replaced(&roster, &EventRoster::listReplaced);
        QCoro::Task<void> loading = roster.load();
        QTRY_VERIFY(roster.refreshing());
        QCOMPARE(roster.list(), people({"old"}));
        QCOMPARE(roster.theme(), (Json {{"t", "old"}}));
        // The list is as old as its save; the fresh one as its arrival.
        QVERIFY(roster.listTime() >= beforeSave.addMSecs(-1) && roster.listTime() <= saved);
        await(std::move(loading));
        QVERIFY(roster.listTime() > saved);
        QVERIFY(!roster.loading() && !roster.refreshing() && roster.hasList());
        QCOMPARE(roster.list(), people({"new"}));
        QCOMPARE(roster.theme(), (Json {{"t", "new"}}));
        QCOMPARE(replaced.count(), 2);
        QCOMPARE(replaced[0][0].toBool(), false);
        QCOMPARE(replaced[1][0].toBool(), true);
        QVERIFY(!roster.failure().error);
        QCOMPARE(await(m_cache.loadParticipants(7)), people({"new"}));
        QCOMPARE(await(m_cache.loadTheme(QStringLiteral("4711"))), std::optional(Json {{"t", "new"}}));
    }

    // A failed fetch shows the cached copy and says so; when the cache can't be read either, the
    // list stays as it was and the failure is told as it is.
    void failureFallsBackToTheCache_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("cached copy") << true;
        QTest::newRow("cache unreadable") << false;
    }
    void failureFallsBackToTheCache()
    {
        QFETCH(bool, readable);
        await(m_cache.saveParticipants(QStringLiteral("4711"), 8, people({"kept"})));
        // A cache whose folder is a file: nothing opens.
        QFile blocker(m_dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DatabaseService unusable {blocker.fileName()};
        CacheDatabase broken {unusable};
        EventRoster roster(
            EventRoster::Kind::Participants, readable ? m_cache : broken, m_store,
            [] { return answerAfter(10, {}, true); }, 8);
        QSignalSpy kept(&roster, &EventRoster::listKept);
        await(roster.load());
        QVERIFY(roster.failure().error);
        QCOMPARE(errorMessage(roster.failure().error), QStringLiteral("Failed to fetch: offline"));
        QCOMPARE(roster.failure().cached, readable);
        QCOMPARE(roster.list(), readable ? people({"kept"}) : Json::array());
        QCOMPARE(kept.count(), readable ? 0 : 1);
        // When the list shown was saved; unknown when none could be read.
        QCOMPARE(roster.listTime().isValid(), readable);
        QVERIFY(roster.listTime() <= QDateTime::currentDateTimeUtc());
        QVERIFY(roster.hasList() && !roster.loading());
    }

    // Events: a load superseded by another changes nothing when it ends, not even the cache.
    // Participants: a load whose roster is gone still writes the cache.
    void lateAnswers()
    {
        int call = 0;
        EventRoster events(EventRoster::Kind::Events, m_cache, m_store, [&call] {
            return ++call == 1 ? answerAfter(300, Fetched {people({"first"}), std::nullopt, 1})
                               : answerAfter(10, Fetched {people({"second"}), std::nullopt, 1});
        });
        QCoro::Task<void> first = events.load();
        await(events.load());
        await(std::move(first));
        QCOMPARE(events.list(), people({"second"}));
        QCOMPARE(await(m_cache.loadEvents(QStringLiteral("4711"))), people({"second"}));

        auto roster = std::make_unique<EventRoster>(
            EventRoster::Kind::Participants, m_cache, m_store,
            [] {
                return answerAfter(100, Fetched {people({"after"}), Json::object()});
            },
            10);
        QCoro::Task<void> loading = roster->load();
        roster.reset();
        QTRY_COMPARE(await(m_cache.loadParticipants(10)), people({"after"}));
    }
};

QTEST_GUILESS_MAIN(TestEventRoster)
#include "tst_event_roster.moc"
