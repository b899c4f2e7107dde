// The events screen's view model against the stand-in platform, with a real cache file.

#include "desk/PrintDesk.h"
#include "host/CredentialService.h"
#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "host/HttpService.h"
#include "host/SettingsFileService.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformSimProcess.h"
#include "state/AppStore.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzTrayClient.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "state/SettingsFiles.h"
#include "support/PrintedRecords.h"
#include "ui/events/EventListModel.h"
#include "ui/events/EventsViewModel.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Translator.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <QUrlQuery>

using namespace tessaly;
using tessaly::test::await;

// Makes Json a type that QVariant can hold, so the data tables below can have Json columns and
// QFETCH can read them back.
Q_DECLARE_METATYPE(tessaly::Json)

class TstEvents : public QObject {
    Q_OBJECT

    test::PlatformSimProcess m_sim;
    // Members are built in the order declared and destroyed in reverse. The directory therefore
    // exists before the services take its path, and it is removed only after the database and
    // settings built on it are gone.
    QTemporaryDir m_dir;
    SettingsFileService m_files {m_dir.path()};
    CredentialService m_credentials {QStringLiteral("com.quillmoor.tessaly.test-events")};
    SettingsFiles m_stored {m_files, m_credentials};
    AppStore m_store {m_stored};
    Translator m_translator {m_store};
    HttpService m_http;
    DatabaseService m_database {m_dir.path()};
    CacheDatabase m_cache {m_database};
    PrintHistory m_history {m_cache};
    // The summaries of the day's progress; nothing is printed here.
    HostCommands m_commands {QString()};
    QzTrayClient m_qz {QzTrayClient::Options {}};
    PrintDispatcher m_dispatcher {m_qz, m_commands};
    PrintDesk m_desk {m_store, m_dispatcher, &m_history};
    std::unique_ptr<PlatformClient> m_platform;
    // Declared last so that it goes first: it holds on to the store and the cache above.
    std::unique_ptr<AppShell> m_shell;

    // Gives each test a view model of its own over the shared store, cache and shell. Both
    // m_platform and m_shell are dereferenced here, so initTestCase must have succeeded. loading()
    // is already true on return, which upcomingPagesAndLoadMore checks.
    std::unique_ptr<EventsViewModel> openScreen()
    {
        auto events = std::make_unique<EventsViewModel>();
        events->use({*m_platform, m_cache, m_store, m_translator, *m_shell, &m_desk});
        return events;
    }

    // Names of the listed events, in order.
    static QStringList names(EventsViewModel& events)
    {
        // Reads through the model's role, as a view would, instead of from the records. Comparing
        // two such lists checks the order as well as the content.
        QStringList list;
        for (int row = 0; row < events.count(); ++row)
            list.append(events.events()->index(row).data(EventListModel::NameRole).toString());
        return list;
    }

    // The query parameters of the last events request, as an object of texts.
    Json lastEventsQuery()
    {
        // The last recorded request counts, so call this after the load in question has finished.
        // With no request at all the result is an empty object: value() then yields its default
        // and the comparison fails, where back() on an empty array would be undefined.
        const Json requests = m_sim.requestsTo("/events/my-events/");
        Json query = Json::object();
        if (requests.empty())
            return query;
        // The query arrives percent-encoded; decoding it turns a "%3A" in a time back into a
        // colon, so values compare as plain text. A parameter sent twice would keep its last
        // value.
        const QUrlQuery parsed(toQt(stringMember(requests.back(), "query")));
        for (const auto& [key, value] : parsed.queryItems(QUrl::FullyDecoded))
            query[toStd(key)] = toStd(value);
        return query;
    }

    void fault(const Json& body) { m_sim.control(QStringLiteral("fault"), body); }

private Q_SLOTS:
    // Runs once, and the order matters: the process must run before its address is used, and the
    // login needs the client. A failed QVERIFY2 returns from here, leaving the client and the
    // shell unset.
    void initTestCase()
    {
        QVERIFY2(m_sim.start({QStringLiteral("--data"), QStringLiteral(TESSALY_SCREENSHOT_DATA)}),
            qPrintable(m_sim.error()));
        m_platform = std::make_unique<PlatformClient>(m_http, m_store, m_sim.base());
        m_shell = std::make_unique<AppShell>(m_store, &m_cache);
        // The cache has to be open before the first screen loads, since a first page is saved to
        // it and a failed one is read from it.
        await(m_cache.openCacheDatabase());
        const LoginResult signedIn = await(m_platform->login(
            QStringLiteral("organiser@demo.test"), QStringLiteral("demo1234"), QStringLiteral("4711")));
        // The session's application id is also the key of the cached events, which is why the
        // tests look under "4711".
        m_store.setAuth(
            Session {signedIn.accessToken, signedIn.refreshToken, QStringLiteral("4711"), m_sim.base()});
    }

    // QtTest calls this after every test function and every data row, also after a failed one, so
    // a fault that was never used up cannot reach the next.
    void cleanup() { m_sim.control(QStringLiteral("reset")); }

    void upcomingPagesAndLoadMore()
    {
        auto events = openScreen();
        // Checks the model's signals and indexes against the item model rules for as long as it
        // lives, so it also covers the rows added by the second page. Being declared after the
        // view model, it is destroyed before it.
        QAbstractItemModelTester tester(events->events());
        QVERIFY(events->loading());
        await(events->loadFirstPage());
        QVERIFY(!events->loading());
        QCOMPARE(events->count(), 25);
        const qint64 total = events->total();
        // The data must fill more than one page of 25 but not more than two. With 26 to 50 events
        // the first page leaves something to load and a single further page completes the list, as
        // the checks below expect.
        QVERIFY2(total > 25 && total <= 50, qPrintable(QString::number(total)));
        QVERIFY(events->canLoadMore());
        QVERIFY(events->message().isEmpty());
        const Json query = lastEventsQuery();
        // An absent parameter reads as an empty text, so it fails the comparison instead of
        // throwing.
        QCOMPARE(query.value("order", ""), "asc");
        QCOMPARE(query.value("roles", ""), "2");
        QCOMPARE(query.value("limit", ""), "25");
        QCOMPARE(query.value("offset", ""), "0");
        // The expected value depends only on the date of the moment passed in, so the time that
        // has gone by since the request makes no difference within a day.
        QCOMPARE(toQt(query.value("from", "")), EventsViewModel::startOfDayUtc(QDateTime::currentDateTime()));
        // Only first pages are cached.
        QCOMPARE(await(m_cache.loadEvents(QStringLiteral("4711"))).size(), size_t(25));

        const QStringList firstPage = names(*events);
        await(events->loadNextPage());
        // The offset is the number of rows already shown.
        QCOMPARE(lastEventsQuery().value("offset", ""), "25");
        QCOMPARE(events->count(), int(total));
        // The second page must be added behind the first: the first 25 names keep their places.
        QCOMPARE(names(*events).mid(0, 25), firstPage);
        QCOMPARE(events->total(), total);
        QVERIFY(!events->canLoadMore());
        QCOMPARE(await(m_cache.loadEvents(QStringLiteral("4711"))).size(), size_t(25));

        // A failed further page changes nothing and says nothing.
        await(events->loadFirstPage());
        // Set only after the first page has been loaded again, so that it is the further page that
        // fails and 25 rows are what must remain.
        fault(Json {{"path", "/events/my-events/"}, {"status", 500}});
        await(events->loadNextPage());
        QCOMPARE(events->count(), 25);
        QVERIFY(events->message().isEmpty());
        QVERIFY(!events->loadingMore());

        // Opening an event hands the record, unchanged, to the shell.
        events->open(1);
        QCOMPARE(*m_shell->selectedEvent(), events->events()->events()[1]);
        // The shell is shared by all tests, so the event opened here is closed again.
        m_shell->backToEvents();
    }

    void pastMode()
    {
        auto events = openScreen();
        await(events->loadFirstPage());
        events->togglePastMode();
        QVERIFY(events->pastMode());
        // togglePastMode() starts the load itself and returns nothing to await, so the test polls
        // for its end.
        QTRY_VERIFY(!events->loading());
        const Json query = lastEventsQuery();
        QCOMPARE(query.value("order", ""), "desc");
        QVERIFY(!query.contains("from"));
        // No lower bound: every event, latest first.
        QCOMPARE(events->count(), 25);
        // The latest event in the screenshot data; this name has to change with that data.
        QCOMPARE(names(*events).first(), QStringLiteral("Poetry Reading"));
        QVERIFY(events->canLoadMore());
    }

    // Any failure of the first page shows the cached events of this application id with a
    // notice of what failed: an answer with an error or of the wrong shape, or no answer at all
    // (offline); each mode in its own order (see cachedEventsInModeOrder).
    void fallbackToCache_data()
    {
        // Each row runs in both modes, as fallbackToCache() loops over upcoming and past. The two
        // text columns hold the same notice in each language.
        QTest::addColumn<Json>("faultBody");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        const QString offline = QStringLiteral("Offline - showing cached data");
        const QString offlineDe = QStringLiteral("Offline – gespeicherte Daten werden angezeigt");
        const QString unreadable = QStringLiteral("The platform could not be read — showing saved data");
        const QString unreadableDe
            = QStringLiteral("Die Plattform konnte nicht gelesen werden – gespeicherte Daten werden angezeigt");
        // Only an error status appears in the notice. A 503 is named in the text, while a 200 with
        // a wrong body gets the text without a number.
        QTest::newRow("server error") << Json {{"path", "/events/my-events/"}, {"status", 503}}
                                      << QStringLiteral("The platform could not be read (error 503) — showing saved data")
                                      << QStringLiteral("Die Plattform konnte nicht gelesen werden (Fehler 503) – "
                                                        "gespeicherte Daten werden angezeigt");
        // The connection is dropped without an answer, which is the one case here that counts as
        // offline.
        QTest::newRow("no connection") << Json {{"path", "/events/my-events/"}, {"drop", true}} << offline << offlineDe;
        QTest::newRow("unreadable answer") << Json {{"path", "/events/my-events/"}, {"nonJson", true}} << unreadable
                                           << unreadableDe;
        // Answers of the wrong shape with status 200 are failures too, never an empty list.
        QTest::newRow("not a list") << Json {{"path", "/events/my-events/"}, {"status", 200}, {"body", "{\"data\":[]}"}}
                                    << unreadable << unreadableDe;
        // The first record is a proper object and the second is a text. One bad record makes the
        // whole page a failure; the good one is not shown on its own.
        QTest::newRow("a record not an object")
            << Json {{"path", "/events/my-events/"}, {"status", 200}, {"body", "[{\"id\":1},\"x\"]"}} << unreadable
            << unreadableDe;
    }

    void fallbackToCache()
    {
        QFETCH(Json, faultBody);
        QFETCH(QString, english);
        QFETCH(QString, german);
        // Reads what earlier tests have left in the cache. QtTest runs the functions in the order
        // declared, so upcomingPagesAndLoadMore and pastMode must stay ahead of this one.
        const Json cached = await(m_cache.loadEvents(QStringLiteral("4711")));
        QVERIFY(!cached.empty());

        for (const bool past : {false, true}) {
            auto events = openScreen();
            if (past) {
                // Toggled and finished before the fault is set, so this load succeeds and the
                // fault is kept for the one awaited below.
                events->togglePastMode();
                QTRY_VERIFY(!events->loading());
            }
            fault(faultBody);
            await(events->loadFirstPage());
            // The expected order comes from the same function the view model offers;
            // cachedEventsInModeOrder checks that function against fixed lists.
            const Json shown = EventsViewModel::inModeOrder(cached, past, QDate::currentDate());
            QCOMPARE(events->events()->events(), shown);
            // From the cache the total is just what is shown, so nothing is left to load and
            // canLoadMore() is false.
            QCOMPARE(events->total(), qint64(shown.size()));
            QVERIFY(!shown.empty());
            // Past mode has nothing to leave out or turn round, since the cache already gives the
            // latest start first.
            if (past)
                QCOMPARE(shown, cached);
            QVERIFY(!events->canLoadMore());
            QCOMPARE(events->message(), english);
            // Switched while the notice is showing: its text must be made anew in the other
            // language. English is set again afterwards because the store is shared and later
            // tests compare English texts.
            m_store.setLanguage(QStringLiteral("de"));
            QCOMPARE(events->message(), german);
            m_store.setLanguage(QStringLiteral("en"));
        }
    }

    // Offline, the cached events (latest start first) show as the platform would list them:
    // upcoming from today by their end (else start), soonest first; past, all, latest first.
    void cachedEventsInModeOrder_data()
    {
        // The upcoming row is the cached order turned round, without "last week" and "no dates".
        // "began yesterday" stays because it ends on 19 December, after the day taken as today, 18
        // December. An event with no dates can be listed only under past.
        QTest::addColumn<bool>("past");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("upcoming") << false
                                  << QStringList {"began yesterday", "today, no end", "today", "next year"};
        QTest::newRow("past") << true
                              << QStringList {"next year", "today", "today, no end", "began yesterday", "last week",
                                     "no dates"};
    }
    void cachedEventsInModeOrder()
    {
        QFETCH(bool, past);
        QFETCH(QStringList, names);
        // A fixed day, so the result does not depend on when the test runs. From here day(-6) is
        // 2026-12-12, the end of "last week", and day(365) is 2027-12-18.
        const QDate today(2026, 12, 18);
        const auto day = [&](int offset) { return toStd(today.addDays(offset).toString(Qt::ISODate)); };
        // As the cache gives them: latest start first, those without a start last.
        const Json cached = Json::array({
            Json {{"name", "next year"}, {"startDate", day(365)}, {"endDate", day(366)}},
            Json {{"name", "today"}, {"startTime", day(0) + "T09:00:00"}, {"endTime", day(0) + "T18:00:00"}},
            Json {{"name", "today, no end"}, {"startDate", day(0)}},
            Json {{"name", "began yesterday"}, {"startDate", day(-1)}, {"endDate", day(1)}},
            Json {{"name", "last week"}, {"startDate", day(-7)}, {"endDate", day(-6)}},
            Json {{"name", "no dates"}},
        });
        QStringList shown;
        for (const Json& event : EventsViewModel::inModeOrder(cached, past, today))
            shown.append(toQt(stringMember(event, "name")));
        QCOMPARE(shown, names);
    }

    // An event happening today has its tag and, once its participants are cached, the day's
    // progress: those whose badge counts as printed (not one only opened as PDF) of all cached.
    void todaysEventShowsProgress()
    {
        // Kept so it can be put back at the end; later tests need the session of "4711". The
        // changed application id keeps the three made-up events apart from the cached page those
        // tests read.
        const Session session = *m_store.auth();
        Session other = session;
        other.appId = QStringLiteral("today-app");
        m_store.setAuth(other);
        // The view model is given no date and judges "today" by the clock, so these events are
        // placed around the real date.
        const QDate today = QDate::currentDate();
        const auto day = [&](int offset) { return toStd(today.addDays(offset).toString(Qt::ISODate)); };
        await(m_cache.saveEvents(other.appId,
            Json::array({
                Json {{"id", 9101}, {"name", "Today"}, {"startDate", day(0)}, {"endDate", day(0)}},
                Json {{"id", 9102}, {"name", "Around today"}, {"startDate", day(-1)}, {"endDate", day(1)}},
                Json {{"id", 9103}, {"name", "Tomorrow"}, {"startDate", day(1)}},
            })));
        // Only event 9101 gets a list of participants, so it is the only one that can show
        // progress.
        await(m_cache.saveParticipants(
            other.appId, 9101, Json::array({Json {{"id", 1}}, Json {{"id", 2}}, Json {{"id", 3}}})));
        // Of the three prints recorded, one counts: participant 1 was printed through "qz",
        // participant 2 has only a "dialog" result, and 99 is not among the cached 1, 2 and 3. The
        // figures are therefore 1 of 3.
        await(test::recordPrinted(m_history, PrintSubject {other.platformUrl, 9101, 1}, PrintResult {"qz", {"Desk 2"}}));
        await(test::recordPrinted(m_history, PrintSubject {other.platformUrl, 9101, 2}, PrintResult {"dialog", {}}));
        // A print of someone not in the cached list is not counted.
        await(test::recordPrinted(m_history, PrintSubject {other.platformUrl, 9101, 99}, PrintResult {"qz", {"Desk 2"}}));

        // Dropping the connection makes the screen fall back to the cache, so the events saved
        // above are listed and not those of the platform.
        fault(Json {{"path", "/events/my-events/"}, {"drop", true}});
        auto events = openScreen();
        await(events->loadFirstPage());
        QCOMPARE(names(*events), QStringList({"Around today", "Today", "Tomorrow"}));
        const auto role = [&](int row, int role) { return events->events()->index(row).data(role).toInt(); };
        QCOMPARE(role(0, EventListModel::TodayRole), 1);
        QCOMPARE(role(1, EventListModel::TodayRole), 1);
        QCOMPARE(role(2, EventListModel::TodayRole), 0);
        // Polled, because the figures may come in after the list itself has loaded. Once the
        // participant count is there, the printed count must be there too, so it is compared
        // without waiting.
        QTRY_COMPARE(role(1, EventListModel::ParticipantCountRole), 3);
        QCOMPARE(role(1, EventListModel::PrintedCountRole), 1);
        // No cached list (or not today): no figure.
        QCOMPARE(role(0, EventListModel::ParticipantCountRole), -1);
        QCOMPARE(role(2, EventListModel::ParticipantCountRole), -1);
        m_store.setAuth(session);
    }

    // Nothing cached for this application id: an empty list with the notice.
    void fallbackWithNothingCached()
    {
        const Session session = *m_store.auth();
        Session other = session;
        // No events were ever saved under this id, so the fallback finds none. The notice must
        // still appear, or the empty list would look like a real answer.
        other.appId = QStringLiteral("no-such-app");
        m_store.setAuth(other);
        fault(Json {{"path", "/events/my-events/"}, {"status", 500}});
        auto events = openScreen();
        await(events->loadFirstPage());
        QCOMPARE(events->count(), 0);
        QCOMPARE(events->total(), 0);
        QCOMPARE(events->message(), QStringLiteral("The platform could not be read (error 500) — showing saved data"));
        m_store.setAuth(session);
    }

    // Switching modes while a first page loads drops that page: only the page of the mode
    // now chosen is shown and cached. A "Load more" page that arrives after the switch is
    // dropped as well.
    void switchingModesAbandonsLoads()
    {
        auto events = openScreen();
        await(events->loadFirstPage());
        const QStringList upcoming = names(*events);

        // Holds the further page back for 400 ms, long enough for the mode to change while it is
        // under way. loadMore() only starts the load, where loadNextPage() could be awaited.
        fault(Json {{"path", "/events/my-events/"}, {"delayMs", 400}});
        events->loadMore();
        QVERIFY(events->loadingMore());
        events->togglePastMode();
        // The flag goes down with the switch itself, not when the late answer comes in.
        QVERIFY(!events->loadingMore());
        QTRY_VERIFY(!events->loading());
        const QStringList past = names(*events);
        // The two modes must list different names, or the comparison after the wait could not tell
        // a late page from the right one.
        QVERIFY(past != upcoming);
        QTest::qWait(600); // the late page has arrived by now
        QCOMPARE(names(*events), past);

        // The upcoming page is asked for first but answered last. The past page ends the loading;
        // after 600 ms the 400 ms answer has arrived too and must have changed neither the list
        // nor the cache.
        fault(Json {{"path", "/events/my-events/"}, {"delayMs", 400}});
        events->togglePastMode(); // upcoming, delayed
        events->togglePastMode(); // past again, answered at once
        QTRY_VERIFY(!events->loading());
        QTest::qWait(600);
        QVERIFY(events->pastMode());
        QCOMPARE(names(*events), past);
        // The cache must hold the names of the past page. If the late upcoming page had been saved
        // over it, some of them would be missing.
        QStringList cachedNames;
        for (const Json& event : await(m_cache.loadEvents(QStringLiteral("4711"))))
            cachedNames.append(toQt(stringMember(event, "name")));
        for (const QString& name : past)
            QVERIFY(cachedNames.contains(name));
        QVERIFY(events->message().isEmpty());
    }

    void startOfTodayInUtc_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("from");
        // 00:30 on 6 May at two hours ahead belongs to a day that began at 00:00 local time, which
        // is 22:00 on 5 May in UTC. Taking the UTC date of the moment would give the same day here
        // but the wrong hour.
        QTest::newRow("two hours ahead") << QByteArray("UTC+02:00") << "2027-05-06T00:30:00"
                                         << "2027-05-05T22:00:00.000Z";
        // At 23:59 it is already 7 May in UTC, yet the local day is 6 May and began at 05:00 UTC.
        QTest::newRow("behind UTC") << QByteArray("UTC-05:00") << "2027-05-06T23:59:00"
                                    << "2027-05-06T05:00:00.000Z";
        QTest::newRow("UTC") << QByteArray("UTC") << "2027-01-01T12:00:00"
                             << "2027-01-01T00:00:00.000Z";
    }

    void startOfTodayInUtc()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, local);
        QFETCH(QString, from);
        // Only the date and the clock time are taken from the parsed value; the zone comes from
        // the row, so the zone of the machine has no influence.
        const QDateTime parsed = QDateTime::fromString(local, Qt::ISODate);
        const QDateTime now(parsed.date(), parsed.time(), QTimeZone(zone));
        QCOMPARE(EventsViewModel::startOfDayUtc(now), from);
        QCOMPARE(EventsViewModel::queryFor(false, 0, now).from, std::optional<QString>(from));
        // Past mode has no lower bound on any page, and the offset is passed on as given.
        QVERIFY(!EventsViewModel::queryFor(true, 25, now).from.has_value());
        QCOMPARE(EventsViewModel::queryFor(true, 25, now).offset, 25);
    }

    // Dates follow the system's locale (not the interface language): short format, local day.
    void eventDates_data()
    {
        QTest::addColumn<Json>("event");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("dates");
        const Json sameDay {
            {"startTime", "2027-05-06T09:00:00+02:00"}, {"endTime", "2027-05-06T18:00:00+02:00"}};
        // A single day shows one date.
        QTest::newRow("en_US, one day") << sameDay << "en_US"
                                        << "5/6/27";
        QTest::newRow("de_DE, one day") << sameDay << "de_DE"
                                        << "06.05.27";
        QTest::newRow("de_DE, two days")
            << Json {{"startDate", "2027-05-06"}, {"endDate", "2027-05-07"}} << "de_DE"
            << "06.05.27 - 07.05.27";
        QTest::newRow("dates without times")
            << Json {{"startDate", "2027-12-31"}, {"endDate", "2028-01-01"}} << "en_US"
            << "12/31/27 - 1/1/28";
        // Each end is chosen separately. The start has a time member, so its 1999 date is ignored;
        // the end has only a date, which is used.
        QTest::newRow("time members win") << Json {{"startTime", "2027-05-06T09:00:00Z"},
            {"startDate", "1999-01-01"}, {"endDate", "2027-05-07"}}
                                          << "en_US"
                                          << "5/6/27 - 5/7/27";
        // An end that cannot be read is treated as missing, so the start stands alone.
        QTest::newRow("unreadable end") << Json {{"startDate", "2027-05-06"}, {"endDate", "soon"}} << "en_US"
                                        << "5/6/27";
    }

    void eventDates()
    {
        QFETCH(Json, event);
        QFETCH(QString, locale);
        QFETCH(QString, dates);
        // The locale is passed in, so the expected texts do not depend on the system's settings.
        QCOMPARE(EventListModel::formatDates(event, QLocale(locale)), dates);
    }
};

// Supplies main(). The moc file is included after it because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(TstEvents)
#include "tst_events.moc"
