// The scan printer against the stand-in platform: a real state, a real platform client, the
// participants' roster and tickets scanned through the stand-in's control requests. Prints and
// announcements are captured instead of going to the desk.

#include "desk/PrintDesk.h"
#include "desk/ScanPrinter.h"
#include "desk/ScanTickets.h"
#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "host/HttpService.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformSimProcess.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzTrayClient.h"
#include "state/EventRoster.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "StateFixture.h"
#include "ui/participants/MissedScans.h"
#include "ui/shell/Translator.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

using namespace tessaly;
using tessaly::test::await;

Q_DECLARE_METATYPE(tessaly::Json)

namespace {

constexpr int kEventId = 501;

Json ticket(Json id, const char* personalization = nullptr, bool scanned = false)
{
    Json t = Json::object();
    t["id"] = std::move(id);
    if (personalization)
        t["personalization"] = personalization;
    if (scanned)
        t["scannedAt"] = "2026-01-10T09:00:00.000Z";
    return t;
}

Json person(Json id, const char* first, const char* last, Json tickets)
{
    Json p = Json::object();
    p["id"] = std::move(id);
    p["firstName"] = first;
    if (last)
        p["lastName"] = last;
    p["tickets"] = std::move(tickets);
    return p;
}

// One event whose participants each hold one ticket; 70001 and 70019 are scanned already.
Json dataSet()
{
    Json participants = Json::array({
        person(10001, "Anna", "Albers", Json::array({ticket(70001, nullptr, true)})),
        person(10002, "Ben", "Berg", Json::array({ticket(70002)})),
        person(10003, "Cara", "Colt", Json::array({ticket(70003, "Cara Colt")})),
        person(10004, "Dan", "Dorn", Json::array({ticket(70004, "  Dr. Dan Dorn  ")})),
        person(10005, "Eva", "Ernst", Json::array({ticket(70005, "   ")})),
        person(10006, "Finn", nullptr, Json::array({ticket(70006)})),
        person(10007, "Gina", "Gold", Json::array({ticket(70007)})),
        person("u-8", "Hugo", "Hahn", Json::array({ticket("t-8")})),
        person(10009, "Ida", "Imhof", Json::array({ticket(70009, "ida imhof")})),
    });
    for (int n = 10; n <= 60; ++n)
        participants.push_back(person(10000 + n, "Guest", std::to_string(n).c_str(),
            Json::array({ticket(70000 + n, nullptr, n == 19)})));
    Json event = {{"id", kEventId}, {"name", "Scan Day"}, {"startTime", "{today+1}T09:00:00+01:00"}};
    return Json {{"platform", {{"appId", 4711}}},
        {"accounts",
            Json::array({{{"username", "organiser@demo.test"}, {"password", "demo1234"},
                {"firstName", "Olivia"}, {"lastName", "Organiser"}}})},
        {"themes", Json::object()}, {"events", Json::array({event})},
        {"participants", {{std::to_string(kEventId), participants}}}};
}

QCoro::Task<EventRoster::Fetched> fetched(Json list)
{
    co_return EventRoster::Fetched {std::move(list)};
}

// A scan printer whose prints are captured instead of handed to the desk.
class CapturingPrinter : public ScanPrinter {
public:
    using ScanPrinter::ScanPrinter;
    std::function<void(const PrintRequest&)> capture;

protected:
    void startPrint(PrintRequest request) override { capture(request); }
};

} // namespace

class TstScanPrinter : public QObject {
    Q_OBJECT

    QTemporaryDir m_dataDir;
    test::PlatformSimProcess m_sim;
    test::StateFixture m_state;
    HttpService m_http;
    std::unique_ptr<PlatformClient> m_platform;
    Translator m_translator {m_state.store};
    DatabaseService m_database {m_dataDir.path()};
    CacheDatabase m_cache {m_database};
    QzTrayClient m_qz {QzTrayClient::Options {}};
    HostCommands m_commands {QString()};
    PrintDispatcher m_dispatcher {m_qz, m_commands};
    PrintDesk m_desk {m_state.store, m_dispatcher, nullptr};
    // The participants as the platform lists them, and the list the roster fetches.
    Json m_loaded;
    Json m_list;
    std::unique_ptr<EventRoster> m_roster;

    struct Print {
        Json participantId;
        std::optional<QString> personalization;
        Json ticketId;
    };
    QStringList m_announced;
    QList<Print> m_printed;
    // What the watcher did, in order: "baseline", "poll", "announce", "print".
    QStringList m_trace;

    std::unique_ptr<CapturingPrinter> m_watcher;

    static Json event() { return Json {{"id", kEventId}}; }

    // The event's roster, its list fetched from m_list.
    std::unique_ptr<EventRoster> roster()
    {
        return std::make_unique<EventRoster>(
            EventRoster::Kind::Participants, m_cache, m_state.store, [this] { return fetched(m_list); },
            kEventId);
    }
    // The list changes as a load of the roster changes it.
    void setList(Json list)
    {
        m_list = std::move(list);
        await(m_roster->load());
    }

    std::unique_ptr<CapturingPrinter> printer(PrintHistory* history)
    {
        auto printer = std::make_unique<CapturingPrinter>(m_state.store, *m_platform, m_desk, history);
        printer->capture = [this](const PrintRequest& request) {
            const QString personalization = request.subject.personalization;
            m_printed.append(Print {request.subject.participantId,
                personalization.isEmpty() ? std::nullopt : std::optional(personalization),
                request.subject.ticketId});
            m_trace.append(QStringLiteral("print"));
        };
        return printer;
    }

    // A printer as the participants screen starts it, switched on and online, its roster holding
    // the list; waits for its baseline. The default interval is long enough that only the test
    // polls.
    ScanPrinter& start(int intervalMs = 3600 * 1000, bool waitForBaseline = true)
    {
        m_watcher = printer(nullptr);
        m_roster = roster();
        await(m_roster->load());
        connect(m_watcher.get(), &ScanPrinter::announced, this, [this](const QString& name, const Json&) {
            m_announced.append(name);
            m_trace.append(QStringLiteral("announce"));
        });
        m_watcher->setPollInterval(intervalMs);
        connect(m_watcher.get(), &ScanPrinter::baselineTaken, this,
            [this] { m_trace.append(QStringLiteral("baseline")); });
        connect(m_watcher.get(), &ScanPrinter::pollFinished, this,
            [this] { m_trace.append(QStringLiteral("poll")); });
        m_state.store.setIsOnline(true);
        m_state.store.setScanToPrint(true);
        m_watcher->start(event(), *m_roster);
        if (waitForBaseline)
            waitFor(QStringLiteral("baseline"));
        return *m_watcher;
    }

    // Waits until the trace holds `count` more entries `what` than it does now.
    bool waitFor(const QString& what, int count = 1, int timeoutMs = 10000)
    {
        const qsizetype target = m_trace.count(what) + count;
        QDeadlineTimer deadline(timeoutMs);
        while (m_trace.count(what) < target && !deadline.hasExpired())
            QTest::qWait(10);
        return m_trace.count(what) >= target;
    }

    // Scans the ticket now; gives its scan time.
    QString scan(const Json& ticketId)
    {
        const Json answer
            = m_sim.control(QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", ticketId}});
        if (answer.value("id", Json()) != ticketId)
            qFatal("scan refused: %s", answer.dump().c_str());
        // Scan times have millisecond precision: keep the order of two scans unambiguous.
        QTest::qWait(3);
        return toQt(stringMember(answer, "scannedAt"));
    }

    // One run's history file in `folder`, open.
    struct Run {
        std::unique_ptr<DatabaseService> database;
        std::unique_ptr<CacheDatabase> cache;
        std::unique_ptr<PrintHistory> history;
    };
    static Run openRun(const QString& folder)
    {
        Run run;
        run.database = std::make_unique<DatabaseService>(folder);
        run.cache = std::make_unique<CacheDatabase>(*run.database);
        run.history = std::make_unique<PrintHistory>(*run.cache);
        await(run.history->openHistoryDatabase());
        return run;
    }

    // The screen opens: the printer starts with the roster, whose list then comes in.
    void open(ScanPrinter& printer, int intervalMs = 3600 * 1000)
    {
        printer.setPollInterval(intervalMs);
        m_roster = roster();
        printer.start(event(), *m_roster);
        await(m_roster->load());
    }

    // The event's record once it holds Auto-Print on and `mark` (any mark when empty).
    bool recordHolds(PrintHistory& history, const QString& mark = {})
    {
        const std::optional<ScanWatchState> kept = await(history.loadScanWatch(m_sim.base(), kEventId));
        return kept && kept->autoPrint && !kept->lastScannedAt.isEmpty()
            && (mark.isEmpty() || kept->lastScannedAt == mark);
    }
    QString recordedMark(PrintHistory& history)
    {
        const std::optional<ScanWatchState> kept = await(history.loadScanWatch(m_sim.base(), kEventId));
        return kept ? kept->lastScannedAt : QString();
    }

    // A run with Auto-Print on whose baseline is taken and written, stopped without a clean exit
    // (unless `cleanExit`). `during` runs before it stops, with the watcher and the history.
    void runAndStop(const QString& folder, bool cleanExit,
        const std::function<void(ScanPrinter&, PrintHistory&)>& during = {})
    {
        Run run = openRun(folder);
        auto watcher = printer(run.history.get());
        QSignalSpy baseline(watcher.get(), &ScanPrinter::baselineTaken);
        m_state.store.setIsOnline(true);
        m_state.store.setScanToPrint(true);
        open(*watcher);
        QVERIFY(baseline.count() > 0 || baseline.wait(10000));
        // Scans the stand-in keeps from earlier tests count as handled by the baseline.
        // Written once the record was read and the baseline is in, in either order.
        QTRY_VERIFY_WITH_TIMEOUT(recordHolds(*run.history), 10000);
        if (during)
            during(*watcher, *run.history);
        if (cleanExit)
            run.history->markCleanExit();
        watcher.reset();
        run = {};
        m_state.store.setScanToPrint(false); // a new start: Auto-Print is off
        m_printed.clear();
    }

    void fault(Json rule)
    {
        rule["path"] = "/events/" + std::to_string(kEventId) + "/tickets/";
        QCOMPARE(m_sim.control(QStringLiteral("fault"), rule).value("ok", false), true);
    }

    int ticketRequests() { return m_sim.count("/events/" + std::to_string(kEventId) + "/tickets/admin/"); }

    // The printed participants' ids as JSON texts, in the order the prints started.
    QStringList printedIds() const
    {
        QStringList ids;
        for (const Print& print : m_printed)
            ids.append(toQt(print.participantId.dump()));
        return ids;
    }

    // The loaded list without the participant `id`.
    static Json without(Json list, const Json& id)
    {
        list.erase(std::remove_if(
                       list.begin(), list.end(), [&](const Json& p) { return p.value("id", Json()) == id; }),
            list.end());
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The watcher's progress lines are info output; QT_LOGGING_RULES can bring them back.
        QLoggingCategory::setFilterRules(QStringLiteral("tessaly.*.info=false"));
        QVERIFY(m_dataDir.isValid());
        const QString dataFile = m_dataDir.filePath(QStringLiteral("scan-data.json"));
        QFile file(dataFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(dataSet().dump()));
        file.close();
        QVERIFY2(m_sim.start({QStringLiteral("--data"), dataFile}), qPrintable(m_sim.error()));
        m_platform = std::make_unique<PlatformClient>(m_http, m_state.store, m_sim.base());
        const LoginResult signedIn = await(m_platform->login(
            QStringLiteral("organiser@demo.test"), QStringLiteral("demo1234"), QStringLiteral("4711")));
        m_state.store.setAuth(
            Session {signedIn.accessToken, signedIn.refreshToken, QStringLiteral("4711"), m_sim.base()});
        m_loaded = await(m_platform->fetchParticipants(kEventId));
        QCOMPARE(m_loaded.size(), size_t(60));
    }

    void init()
    {
        m_list = m_loaded;
        m_announced.clear();
        m_printed.clear();
        m_trace.clear();
    }

    void cleanup()
    {
        m_watcher.reset();
        m_roster.reset();
        m_state.store.setScanToPrint(false);
        m_state.store.setIsOnline(true);
        // Answers still held back by a fault of this test land before the next one starts.
        QTest::qWait(50);
        m_sim.control(QStringLiteral("reset"));
    }

    void baselineIsNeverPrinted()
    {
        ScanPrinter& watcher = start();
        QVERIFY(watcher.running());
        QVERIFY(watcher.hasBaseline());
        await(watcher.pollScans());
        await(watcher.pollScans());
        QCOMPARE(m_trace, QStringList({"baseline", "poll", "poll"}));
        QVERIFY(m_printed.isEmpty());
        QVERIFY(m_announced.isEmpty());
    }

    void newScanMatchedAndPrintedOnce_data()
    {
        QTest::addColumn<Json>("ticketId");
        QTest::addColumn<Json>("list");
        QTest::addColumn<QStringList>("announced");
        QTest::addColumn<Json>("printedId");
        QTest::addColumn<QString>("personalization"); // null: none

        const Json& all = m_loaded;
        QTest::newRow("personalisation equal to the name")
            << Json(70003) << all << QStringList {"Cara Colt"} << Json(10003) << QString();
        QTest::newRow("personalisation different, trimmed") << Json(70004) << all << QStringList {"Dan Dorn"}
                                                            << Json(10004) << QStringLiteral("Dr. Dan Dorn");
        QTest::newRow("personalisation of blanks")
            << Json(70005) << all << QStringList {"Eva Ernst"} << Json(10005) << QString();
        QTest::newRow("personalisation differing in case only")
            << Json(70009) << all << QStringList {"Ida Imhof"} << Json(10009) << QStringLiteral("ida imhof");
        QTest::newRow("no last name")
            << Json(70006) << all << QStringList {"Finn"} << Json(10006) << QString();

        // The participant's own id against the ticket's user id, with no ticket list to go by.
        Json byUser = all;
        byUser[7].erase("tickets");
        QTest::newRow("by user id, text ids")
            << Json("t-8") << byUser << QStringList {"Hugo Hahn"} << Json("u-8") << QString();

        // Another participant listed first holding the same ticket wins.
        Json twice = all;
        twice.insert(twice.begin(), person(10099, "Zoe", "Zink", Json::array({ticket(70010)})));
        QTest::newRow("first holder in list order")
            << Json(70010) << twice << QStringList {"Zoe Zink"} << Json(10099) << QString();

        // The same digits as text are not the same identifier.
        Json texts = all;
        texts[1]["id"] = "10002";
        texts[1]["tickets"][0]["id"] = "70002";
        QTest::newRow("text ids never equal number ids")
            << Json(70002) << texts << QStringList() << Json() << QString();

        QTest::newRow("not in the loaded list")
            << Json(70007) << without(all, 10007) << QStringList() << Json() << QString();
        QTest::newRow("empty list while loading")
            << Json(70011) << Json::array() << QStringList() << Json() << QString();
    }

    void newScanMatchedAndPrintedOnce()
    {
        QFETCH(Json, ticketId);
        QFETCH(Json, list);
        QFETCH(QStringList, announced);
        QFETCH(Json, printedId);
        QFETCH(QString, personalization);

        ScanPrinter& watcher = start();
        setList(list);
        scan(ticketId);
        await(watcher.pollScans());
        QCOMPARE(m_announced, announced);
        if (printedId.is_null()) {
            QVERIFY(m_printed.isEmpty());
        } else {
            QCOMPARE(m_printed.size(), 1);
            COMPARE_JSON(m_printed[0].participantId, printedId);
            COMPARE_JSON(m_printed[0].ticketId, ticketId);
            QCOMPARE(m_printed[0].personalization.has_value(), !personalization.isNull());
            if (!personalization.isNull())
                QCOMPARE(*m_printed[0].personalization, personalization);
            QCOMPARE(m_trace, QStringList({"baseline", "announce", "print", "poll"}));
        }

        // Seen once, whether printed or dropped: the next poll leaves it alone.
        m_list = m_loaded;
        await(watcher.pollScans());
        QCOMPARE(m_announced, announced);
        QCOMPARE(m_printed.size(), printedId.is_null() ? 0 : 1);
    }

    void twoScansInOnePollPrintLaterFirst()
    {
        ScanPrinter& watcher = start();
        scan(70012);
        scan(70013);
        await(watcher.pollScans());
        QCOMPARE(m_announced, QStringList({"Guest 13", "Guest 12"}));
        QCOMPARE(printedIds(), QStringList({"10013", "10012"}));
        QCOMPARE(m_trace, QStringList({"baseline", "announce", "print", "announce", "print", "poll"}));
    }

    // The poll under way when the switch goes off still prints what it finds.
    void switchedOffDuringAPoll()
    {
        ScanPrinter& watcher = start();
        scan(70014);
        fault({{"delayMs", 400}});
        QCoro::Task<void> polling = watcher.pollScans();
        QTest::qWait(100);
        m_state.store.setScanToPrint(false);
        QVERIFY(!watcher.running());
        await(std::move(polling));
        QCOMPARE(printedIds(), QStringList({"10014"}));
        QCOMPARE(m_announced, QStringList({"Guest 14"}));
    }

    // Offline stops the timer; back online takes a fresh baseline, so what was scanned
    // meanwhile is never printed, and a scan after that is.
    void offlineStopsAndOnlineRestartsWithAFreshBaseline()
    {
        ScanPrinter& watcher = start(100);
        QSignalSpy running(&watcher, &ScanPrinter::runningChanged);
        QVERIFY(waitFor(QStringLiteral("poll")));

        m_state.store.setIsOnline(false);
        QVERIFY(!watcher.running());
        QCOMPARE(running.count(), 1);
        scan(70015);
        QTest::qWait(300);
        const int whileOffline = m_trace.count(QStringLiteral("poll"));
        QTest::qWait(300);
        QCOMPARE(m_trace.count(QStringLiteral("poll")), whileOffline);

        const int baselines = m_trace.count(QStringLiteral("baseline"));
        m_state.store.setIsOnline(true);
        QVERIFY(watcher.running());
        QCOMPARE(running.count(), 2);
        QVERIFY(waitFor(QStringLiteral("baseline")));
        QCOMPARE(m_trace.count(QStringLiteral("baseline")), baselines + 1);
        QVERIFY(waitFor(QStringLiteral("poll"), 2));
        QVERIFY(m_printed.isEmpty());

        scan(70016);
        QTRY_COMPARE_WITH_TIMEOUT(printedIds(), QStringList({"10016"}), 5000);
    }

    // A failed baseline is asked for again at the next tick, one request at a time, and no poll
    // runs before one is in: tickets scanned before the start never print.
    void failedBaselineIsRetriedBeforeAnyPoll()
    {
        scan(70017);
        fault({{"status", 503}});
        fault({{"nonJson", true}});
        // The third baseline is slow: ticks meanwhile must not send another.
        fault({{"delayMs", 500}});
        ScanPrinter& watcher = start(100, false);
        QVERIFY(watcher.running());
        QVERIFY(!watcher.hasBaseline());
        QVERIFY(waitFor(QStringLiteral("baseline"), 1, 5000));
        QVERIFY(watcher.hasBaseline());
        QVERIFY(waitFor(QStringLiteral("poll"), 3));
        QCOMPARE(m_trace.first(), QStringLiteral("baseline"));
        QVERIFY(m_printed.isEmpty());

        // Every tickets request was one of three baselines or one of the polls seen to end.
        m_watcher->stop();
        QTest::qWait(300);
        QCOMPARE(ticketRequests(), 3 + int(m_trace.count(QStringLiteral("poll"))));
    }

    // A baseline asked for before a restart answers after the new one: it is dropped and
    // doesn't make the new round forget the scan it printed.
    void lateBaselineDoesNotResetSeenTickets()
    {
        fault({{"delayMs", 800}});
        ScanPrinter& watcher = start(100, false);
        QTest::qWait(50);
        m_state.store.setScanToPrint(false);
        m_state.store.setScanToPrint(true);
        QVERIFY(watcher.running());
        QVERIFY(waitFor(QStringLiteral("baseline")));
        scan(70018);
        QTRY_COMPARE_WITH_TIMEOUT(printedIds(), QStringList({"10018"}), 5000);
        // Past the late answer and a few polls more.
        QTest::qWait(1000);
        QVERIFY(waitFor(QStringLiteral("poll"), 2));
        QCOMPARE(m_trace.count(QStringLiteral("baseline")), 1);
        QCOMPARE(printedIds(), QStringList({"10018"}));
    }

    // Slow answers let polls overlap; each of them sees the scan, one prints it.
    void overlappingPollsPrintOnce()
    {
        start(100);
        fault({{"delayMs", 450}, {"count", 4}});
        scan(70020);
        QTRY_COMPARE_WITH_TIMEOUT(printedIds(), QStringList({"10020"}), 5000);
        QTest::qWait(1000);
        QVERIFY(waitFor(QStringLiteral("poll"), 2));
        QCOMPARE(printedIds(), QStringList({"10020"}));
        QCOMPARE(m_announced, QStringList({"Guest 20"}));
    }

    // An expired access token is renewed on the way; the poll prints as usual.
    void expiredTokenRenewedDuringAPoll()
    {
        ScanPrinter& watcher = start();
        scan(70021);
        m_sim.control(QStringLiteral("expire-tokens"));
        await(watcher.pollScans());
        QCOMPARE(printedIds(), QStringList({"10021"}));
    }

    void garbageAnswerPrintsNothing_data()
    {
        QTest::addColumn<Json>("rule");
        QTest::addColumn<int>("nextTicket");
        const std::string scanned = "2026-01-11T09:00:00.000Z";
        const Json odd = Json::array(
            {1, "text", nullptr, Json::array(), {{"id", nullptr}, {"scannedAt", scanned}, {"userId", 10002}},
                {{"scannedAt", scanned}, {"userId", 10002}},
                {{"id", {{"a", 1}}}, {"scannedAt", scanned}, {"userId", 10002}},
                {{"id", true}, {"scannedAt", scanned}, {"userId", 10002}},
                {{"id", 70002}, {"scannedAt", 12345}}, {{"id", 70002}, {"scannedAt", ""}},
                {{"id", 99999}, {"scannedAt", scanned}, {"userId", {{"id", 10002}}}, {"personalization", 5}},
                {{"id", 99998}, {"scannedAt", scanned}, {"userId", nullptr}}});
        QTest::newRow("not JSON") << Json {{"nonJson", true}} << 70022;
        QTest::newRow("an object") << Json {{"body", "{\"results\":[{\"id\":70002}]}"}} << 70023;
        QTest::newRow("odd tickets") << Json {{"body", odd.dump()}} << 70024;
        QTest::newRow("server error") << Json {{"status", 500}} << 70025;
        QTest::newRow("dropped mid-answer") << Json {{"drop", true}} << 70026;
        QTest::newRow("nested too deep")
            << Json {{"body", std::string(600, '[') + std::string(600, ']')}} << 70027;
    }

    void garbageAnswerPrintsNothing()
    {
        QFETCH(Json, rule);
        QFETCH(int, nextTicket);
        ScanPrinter& watcher = start();
        fault(rule);
        await(watcher.pollScans());
        QVERIFY(m_printed.isEmpty());
        QVERIFY(m_announced.isEmpty());
        QCOMPARE(m_trace, QStringList({"baseline", "poll"}));

        // Still watching afterwards.
        scan(nextTicket);
        await(watcher.pollScans());
        QCOMPARE(printedIds(), QStringList({QString::number(nextTicket - 70000 + 10000)}));
    }

    // An answer of the wrong shape is a failed poll: the scan it may hold is not taken as seen,
    // and the next poll prints it.
    void wrongShapeLeavesTheScanToTheNextPoll_data()
    {
        QTest::addColumn<QString>("body"); // "%1": the scanned ticket
        QTest::addColumn<int>("ticketId");
        QTest::newRow("an object holding the ticket") << "{\"results\":[%1]}" << 70028;
        QTest::newRow("null") << "null" << 70029;
        QTest::newRow("the ticket beside a number") << "[%1,7]" << 70030;
    }

    void wrongShapeLeavesTheScanToTheNextPoll()
    {
        QFETCH(QString, body);
        QFETCH(int, ticketId);
        ScanPrinter& watcher = start();
        const Json scanned
            = m_sim.control(QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", ticketId}});
        fault({{"status", 200}, {"body", body.arg(toQt(scanned.dump())).toStdString()}});
        await(watcher.pollScans());
        QVERIFY(m_printed.isEmpty());
        QVERIFY(watcher.running());
        QVERIFY(watcher.hasBaseline());

        await(watcher.pollScans());
        QCOMPARE(printedIds(), QStringList({QString::number(ticketId - 70000 + 10000)}));
    }

    // A poll asked for while the baseline is under way waits for it instead of polling.
    void noPollBeforeTheBaseline()
    {
        fault({{"delayMs", 300}});
        ScanPrinter& watcher = start(3600 * 1000, false);
        await(watcher.pollScans());
        QVERIFY(waitFor(QStringLiteral("baseline")));
        QCOMPARE(m_trace, QStringList({"baseline"}));
        QCOMPARE(ticketRequests(), 1);
        QVERIFY(m_printed.isEmpty());
    }

    void fullName_data()
    {
        QTest::addColumn<Json>("participant");
        QTest::addColumn<QString>("name");
        QTest::newRow("both") << Json {{"firstName", "Anna"}, {"lastName", "Albers"}}
                              << QStringLiteral("Anna Albers");
        QTest::newRow("first only") << Json {{"firstName", "Finn"}} << QStringLiteral("Finn");
        QTest::newRow("last only") << Json {{"lastName", "Berg"}} << QStringLiteral("Berg");
        QTest::newRow("blanks kept inside")
            << Json {{"firstName", " Ana "}, {"lastName", " María "}} << QStringLiteral("Ana   María");
        QTest::newRow("neither") << Json::object() << QString();
        QTest::newRow("not texts") << Json {{"firstName", 7}, {"lastName", nullptr}} << QString();
    }

    // After a stop without a clean exit while Auto-Print was on, opening the event offers the
    // tickets scanned since the last one handled; nothing prints before the answer, which is
    // given once. A clean exit offers nothing.
    void scansMissedInACrashAreOffered_data()
    {
        QTest::addColumn<bool>("cleanExit");
        QTest::addColumn<QString>("answer"); // "skip", "all" or "rows"
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("skip") << false << "skip" << QStringList();
        QTest::newRow("print all") << false << "all" << QStringList {"10003", "10004", "10006"};
        QTest::newRow("print selected") << false << "rows" << QStringList {"10003", "10006"};
        QTest::newRow("clean exit") << true << "" << QStringList();
    }
    void scansMissedInACrashAreOffered()
    {
        QFETCH(bool, cleanExit);
        QFETCH(QString, answer);
        QFETCH(QStringList, printed);
        QTemporaryDir profile;
        runAndStop(profile.path(), cleanExit);
        scan(70003);
        scan(70004);
        scan(70006);

        // The next start: the event opens, its list comes in.
        Run run = openRun(profile.path());
        QCOMPARE(run.history->uncleanStop(), !cleanExit);
        auto after = printer(run.history.get());
        MissedScans offer;
        offer.use({*after, m_translator});
        const auto open = [&] {
            this->open(*after);
        };
        open();
        if (cleanExit) {
            QTest::qWait(500);
            QVERIFY(!offer.offered());
            QVERIFY(m_printed.isEmpty());
            return;
        }
        QTRY_VERIFY(offer.offered());
        QVERIFY(m_printed.isEmpty()); // nothing without the click
        QVERIFY2(offer.message().contains(
                     QRegularExpression("^Auto-Print was on when Tessaly stopped\\. 3 tickets were scanned "
                                        "since \\d{1,2}:\\d{2}( [AP]M)?\\.$")),
            qPrintable(offer.message()));
        QCOMPARE(offer.printLabel(), QStringLiteral("Print 3 badges"));
        QStringList names;
        for (const QVariant& row : offer.scans())
            names.append(row.toMap().value(QStringLiteral("name")).toString());
        QCOMPARE(names, (QStringList {"Cara Colt", "Dan Dorn", "Finn"}));

        if (answer == QLatin1String("skip"))
            offer.skip();
        else if (answer == QLatin1String("all"))
            offer.printAll();
        else
            offer.printRows({2, 0});
        QVERIFY(!offer.offered());
        QCOMPARE(printedIds(), printed);

        // Answered once: opening the event again offers nothing.
        after->stop();
        QTest::qWait(200);
        open();
        QTest::qWait(500);
        QVERIFY(!offer.offered());
        QCOMPARE(printedIds(), printed);
    }

    // The mark moves past a ticket only once its print is recorded or it is known to match
    // nobody, and never past an older ticket still on its way: the poll lists the latest scan
    // first, so its prints start latest first.
    void markWaitsForEveryTicketOfAPoll()
    {
        QTemporaryDir profile;
        Run run = openRun(profile.path());
        auto printing = printer(run.history.get());
        ScanPrinter& watcher = *printing;
        QSignalSpy baseline(&watcher, &ScanPrinter::baselineTaken);
        m_state.store.setScanToPrint(true);
        open(watcher);
        QVERIFY(baseline.count() > 0 || baseline.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(recordHolds(*run.history), 10000);
        const QString before = recordedMark(*run.history);

        setList(without(m_loaded, 10034)); // 70034 belongs to nobody in the list
        scan(70031);
        const QString nobody = scan(70034);
        scan(70032);
        const QString third = scan(70033);
        await(watcher.pollScans());
        QCOMPARE(printedIds(), QStringList({"10033", "10032", "10031"}));

        // Each step: the ticket whose print is recorded, and the mark written after it.
        const QList<std::pair<Json, QString>> steps = {
            {70033, before}, // the latest: the three before it are still on their way
            {70031, nobody}, // the oldest, then 70034, known to match nobody
            {70032, third}, // the last on its way: up to the latest
        };
        for (const auto& [ticketId, mark] : steps) {
            watcher.printSettled(ticketId);
            QCOMPARE(watcher.mark(), mark);
            QTRY_COMPARE_WITH_TIMEOUT(recordedMark(*run.history), mark, 5000);
        }
    }

    // After a stop with Auto-Print on, the offer covers every ticket scanned from the stop until
    // Auto-Print is switched on again or the offer is answered; it grows while it is shown. A
    // ticket whose print the history holds is not offered; nothing prints twice.
    void scansAfterTheRestartJoinTheOffer_data()
    {
        QTest::addColumn<bool>("autoPrintEnds"); // else the answer ends it
        QTest::newRow("Auto-Print switched on") << true;
        QTest::newRow("answered") << false;
    }
    void scansAfterTheRestartJoinTheOffer()
    {
        QFETCH(bool, autoPrintEnds);
        QTemporaryDir profile;
        // Before the stop: 70035's print was recorded (a row written ahead) but the mark had not
        // moved past it yet.
        runAndStop(profile.path(), false, [this](ScanPrinter& watcher, PrintHistory& history) {
            scan(70035);
            await(watcher.pollScans());
            PrintRecord row;
            row.subject = {m_sim.base(), kEventId, 10035, {}, PrintOrigin::Scan, 70035};
            row.at = QStringLiteral("2026-01-10T09:00:00.000Z");
            await(history.insertRecord(row));
        });
        scan(70036); // while stopped

        Run run = openRun(profile.path());
        auto printing = printer(run.history.get());
        ScanPrinter& after = *printing;
        MissedScans offer;
        offer.use({after, m_translator});
        open(after, 100);
        QTRY_COMPARE_WITH_TIMEOUT(offer.count(), 1, 5000);
        const auto names = [&] {
            QStringList list;
            for (const QVariant& row : offer.scans())
                list.append(row.toMap().value(QStringLiteral("name")).toString());
            return list;
        };
        QCOMPARE(names(), QStringList({"Guest 36"}));

        scan(70037); // after the restart, while the offer is shown
        QTRY_COMPARE_WITH_TIMEOUT(offer.count(), 2, 5000);
        QCOMPARE(offer.printLabel(), QStringLiteral("Print 2 badges"));
        QVERIFY(m_printed.isEmpty());

        if (autoPrintEnds) {
            // Scanned just before the switch: it joins, by the next look or by the baseline.
            scan(70038);
            QSignalSpy baseline(&after, &ScanPrinter::baselineTaken);
            m_state.store.setScanToPrint(true);
            QVERIFY(baseline.wait(10000));
            QTRY_COMPARE_WITH_TIMEOUT(offer.count(), 3, 5000);
            // From now on Auto-Print prints; the offer no longer grows.
            scan(70039);
            QTRY_COMPARE_WITH_TIMEOUT(printedIds(), QStringList({"10039"}), 5000);
            QTest::qWait(400);
            QCOMPARE(offer.count(), 3);
            offer.printAll();
            QCOMPARE(printedIds(), QStringList({"10039", "10036", "10037", "10038"}));
        } else {
            offer.printAll();
            QCOMPARE(printedIds(), QStringList({"10036", "10037"}));
            // Answered: a ticket scanned now is not offered, and Auto-Print's baseline takes it.
            scan(70040);
            QTest::qWait(400);
            QVERIFY(!offer.offered());
            QSignalSpy baseline(&after, &ScanPrinter::baselineTaken);
            m_state.store.setScanToPrint(true);
            QVERIFY(baseline.wait(10000));
            QTest::qWait(300);
            QVERIFY(!offer.offered());
            QCOMPARE(printedIds(), QStringList({"10036", "10037"}));
        }
        QVERIFY(!after.missedPending());
    }

    void fullName()
    {
        QFETCH(Json, participant);
        QFETCH(QString, name);
        QCOMPARE(scan::fullName(participant), name);
    }
};

QTEST_GUILESS_MAIN(TstScanPrinter)
#include "tst_scanprinter.moc"
