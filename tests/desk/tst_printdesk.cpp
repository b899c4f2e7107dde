// The print desk on its own, against the stand-in print service and a real history file: one
// job per participant at a time, the reprint guard's decision, waiting jobs behind single prints,
// and each outcome's states and history row.

#include "desk/PrintDesk.h"
#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "printing/PdfPageSize.h"
#include "printing/PrintDispatcher.h"
#include "printing/PrintingFixture.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "support/OpenerScript.h"
#include "support/PrintedRecords.h"
#include "ui/StateFixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tessaly;
using tessaly::test::await;

Q_DECLARE_METATYPE(tessaly::PrintOrigin)

namespace {
const QString kPlatform = QStringLiteral("https://demo.halvix.test");
using Kind = PrintAnswer::Kind;
} // namespace

class TstPrintDesk : public QObject {
    Q_OBJECT

    test::StateFixture m_state;
    OpenerScript m_opener;
    HostCommands m_commands {m_opener.program()};
    HostCommands m_brokenViewer {QStringLiteral("/nonexistent/tessaly-opener")};
    std::unique_ptr<sim::PrintSimServer> m_sim;
    std::unique_ptr<QzTrayClient> m_qz;
    std::unique_ptr<PrintDispatcher> m_dispatcher;
    DatabaseService m_database {m_state.dir.path()};
    CacheDatabase m_cache {m_database};
    PrintHistory m_history {m_cache};
    std::unique_ptr<PrintDesk> m_desk;
    std::vector<PrintJob> m_log; // every jobChanged, in order
    int m_event = 8000;

    void makeDesk(PrintDispatcher& dispatcher)
    {
        m_log.clear();
        m_desk = std::make_unique<PrintDesk>(m_state.store, dispatcher, &m_history);
        connect(m_desk.get(), &PrintDesk::jobChanged, this, [this](const PrintJob& job) { m_log.push_back(job); });
    }

    PrintRequest request(Json participantId, PrintOrigin origin, Json ticketId = nullptr) const
    {
        PrintRequest request;
        request.subject.platformUrl = kPlatform;
        request.subject.origin = origin;
        request.subject.ticketId = std::move(ticketId);
        request.participant = Json {{"id", std::move(participantId)}, {"firstName", "Ada"}, {"lastName", "Quell"}};
        request.event = Json {{"id", m_event}, {"name", "Event"}};
        return request;
    }

    PrintAnswer ask(PrintRequest printRequest, bool confirmed = false)
    {
        return await(m_desk->request(std::move(printRequest), confirmed));
    }

    PrintSubject subject(Json participantId) const
    {
        return PrintSubject {kPlatform, m_event, std::move(participantId)};
    }

    // The states `jobId` went through, in order (as numbers, which Qt Test can print).
    QList<int> statesOf(int jobId) const
    {
        QList<int> states;
        for (const PrintJob& job : m_log) {
            if (job.id == jobId)
                states.append(int(job.state));
        }
        return states;
    }
    static QList<int> states(std::initializer_list<PrintJobState> list)
    {
        QList<int> numbers;
        for (PrintJobState state : list)
            numbers.append(int(state));
        return numbers;
    }

    // Where in the log `jobId` first reached `state`; -1 when it did not.
    qsizetype logIndex(int jobId, PrintJobState state) const
    {
        for (size_t i = 0; i < m_log.size(); ++i) {
            if (m_log[i].id == jobId && m_log[i].state == state)
                return qsizetype(i);
        }
        return -1;
    }

    bool ended(int jobId, int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                return std::any_of(
                    m_log.begin(), m_log.end(), [&](const PrintJob& job) { return job.id == jobId && job.ended(); });
            },
            timeoutMs);
    }

    std::vector<PrintHistoryEntry> rows() { return await(m_history.rows().loadEntries(kPlatform, m_event)); }

private Q_SLOTS:
    void initTestCase()
    {
        sim::PrintSimOptions options;
        options.printers = {QStringLiteral("Desk 1"), QStringLiteral("Desk 2")};
        m_sim = test::startSim(options);
        QzTrayClient::Options client = test::clientOptions({m_sim->endpoint()});
        client.retries = 0;
        m_qz = std::make_unique<QzTrayClient>(client);
        m_dispatcher = std::make_unique<PrintDispatcher>(*m_qz, m_commands);
        await(m_cache.openCacheDatabase());
    }

    void init()
    {
        ++m_event;
        m_state.store.setAskBeforeReprint(false);
        m_state.setPrinter({{"printerNames", Json::array({"Desk 1"})}, {"printerStrategy", "round-robin"}});
        makeDesk(*m_dispatcher);
    }

    void cleanup()
    {
        // Nothing left half-way for the next test.
        QVERIFY(QTest::qWaitFor([&] { return !m_desk || m_desk->jobsUnderWay() == 0; }, 20000));
    }

    // A click and a scan for the same person at the same moment make one job; someone else is
    // not held up by it, and once it ended the person is free again.
    void oneJobPerParticipant()
    {
        const qsizetype before = m_sim->jobs().size();
        QSignalSpy printing(m_desk.get(), &PrintDesk::printingChanged);
        const PrintAnswer click = ask(request(1, PrintOrigin::Click));
        const PrintAnswer scan = ask(request(1, PrintOrigin::Scan, 77));
        const PrintAnswer panel = ask(request(1, PrintOrigin::Panel));
        const PrintAnswer other = ask(request(2, PrintOrigin::Click));
        QCOMPARE(int(click.kind), int(Kind::Started));
        QCOMPARE(int(scan.kind), int(Kind::Busy));
        QCOMPARE(int(panel.kind), int(Kind::Busy));
        QCOMPARE(int(other.kind), int(Kind::Started));
        QVERIFY(m_desk->isPrinting(subject(1)));
        // 1 and "1" are different people.
        QVERIFY(!m_desk->isPrinting(subject("1")));
        QCOMPARE(m_desk->participantsPrinting(kPlatform, m_event).size(), size_t(2));

        QVERIFY(ended(click.jobId));
        QVERIFY(ended(other.jobId));
        QCOMPARE(m_sim->jobs().size(), before + 2);
        QVERIFY(!m_desk->isPrinting(subject(1)));
        QCOMPARE(printing.count(), 4); // on and off for each of the two
        QCOMPARE(rows().size(), size_t(2));
        QCOMPARE(int(ask(request(1, PrintOrigin::Scan, 78)).kind), int(Kind::Started));
    }

    // With the guard on, a double click prints once and asks nothing; a click after that print
    // ended is a reprint and asks; confirmed, it prints.
    void doubleClickWithTheGuardOn()
    {
        m_state.store.setAskBeforeReprint(true);
        const qsizetype before = m_sim->jobs().size();
        const PrintAnswer first = ask(request(5, PrintOrigin::Click));
        const PrintAnswer second = ask(request(5, PrintOrigin::Click));
        QCOMPARE(int(first.kind), int(Kind::Started));
        QCOMPARE(int(second.kind), int(Kind::Busy));
        QVERIFY(ended(first.jobId));
        QCOMPARE(m_sim->jobs().size(), before + 1);

        const PrintAnswer again = ask(request(5, PrintOrigin::Click));
        QCOMPARE(int(again.kind), int(Kind::AskFirst));
        QVERIFY(again.last);
        QCOMPARE(again.last->count, 1);
        QCOMPARE(again.last->lastPrinterNames, std::vector<std::string> {"Desk 1"});
        // Asking holds no place: the person is not under way.
        QVERIFY(!m_desk->isPrinting(subject(5)));
        const PrintAnswer confirmed = ask(request(5, PrintOrigin::Click), true);
        QCOMPARE(int(confirmed.kind), int(Kind::Started));
        QVERIFY(ended(confirmed.jobId));
        QCOMPARE(m_sim->jobs().size(), before + 2);
        QCOMPARE(rows().size(), size_t(2));
    }

    // The guard's decision: it asks only when on, for a badge printed or opened as PDF before,
    // and never for a scan.
    void guardTable_data()
    {
        QTest::addColumn<bool>("guard");
        QTest::addColumn<QString>("before");
        QTest::addColumn<PrintOrigin>("origin");
        QTest::addColumn<bool>("asks");
        for (const bool guard : {false, true}) {
            for (const char* before : {"nothing", "printed", "opened"}) {
                for (const PrintOrigin origin : {PrintOrigin::Click, PrintOrigin::Panel, PrintOrigin::Scan}) {
                    const bool asks
                        = guard && QLatin1String(before) != QLatin1String("nothing") && origin != PrintOrigin::Scan;
                    QTest::addRow("guard %s, %s before, %s", guard ? "on" : "off", before,
                        qPrintable(originText(origin)))
                        << guard << QString::fromLatin1(before) << origin << asks;
                }
            }
        }
    }
    void guardTable()
    {
        QFETCH(bool, guard);
        QFETCH(QString, before);
        QFETCH(PrintOrigin, origin);
        QFETCH(bool, asks);
        if (before == QLatin1String("printed"))
            QVERIFY(await(test::recordPrinted(m_history, subject(9), PrintResult {"qz", {"Desk 2"}})));
        else if (before == QLatin1String("opened"))
            QVERIFY(await(test::recordPrinted(
                m_history, subject(9), PrintResult {"dialog", {}, PrintResult::Fallback::Unreachable})));
        m_state.store.setAskBeforeReprint(guard);

        // The desk reads the event's history itself before it decides.
        const PrintAnswer answer = ask(request(9, origin, origin == PrintOrigin::Scan ? Json(3) : Json()));
        QCOMPARE(int(answer.kind), int(asks ? Kind::AskFirst : Kind::Started));
        if (asks) {
            QCOMPARE(int(printStateOf(&*answer.last)),
                int(before == QLatin1String("printed") ? PrintState::Printed : PrintState::OpenedAsPdf));
            QCOMPARE(m_desk->jobsUnderWay(), 0);
            return;
        }
        QVERIFY(ended(answer.jobId));
        QCOMPARE(rows().size(), size_t(before == QLatin1String("nothing") ? 1 : 2));
    }

    // Twenty waiting jobs and a scan: the scan starts at once and goes out before every waiting job
    // not yet started; waiting jobs run one at a time on one printer; a waiting job can be taken off
    // the queue.
    void waitingJobsGiveWayToSingles()
    {
        const qsizetype before = m_sim->jobs().size();
        std::vector<int> waiting;
        for (int i = 0; i < 20; ++i) {
            const PrintAnswer answer = ask(request(100 + i, PrintOrigin::Batch));
            QCOMPARE(int(answer.kind), int(Kind::Started));
            waiting.push_back(answer.jobId);
        }
        QCOMPARE(int(m_desk->job(waiting[1])->state), int(PrintJobState::Queued));
        const PrintAnswer scan = ask(request(500, PrintOrigin::Scan, 42));
        QCOMPARE(int(scan.kind), int(Kind::Started));
        QVERIFY(m_desk->job(scan.jobId)->state != PrintJobState::Queued);
        // The last one is taken off the queue: cancelled, its person free again.
        QVERIFY(m_desk->cancel(waiting.back()));
        QVERIFY(!m_desk->cancel(waiting.back()));
        QVERIFY(!m_desk->cancel(scan.jobId)); // a single never waits
        QCOMPARE(statesOf(waiting.back()), states({PrintJobState::Queued, PrintJobState::Cancelled}));
        QVERIFY(!m_desk->isPrinting(subject(119)));

        for (size_t i = 0; i + 1 < waiting.size(); ++i)
            QVERIFY(ended(waiting[i], 60000));
        QCOMPARE(m_sim->jobs().size(), before + 20);
        // The scan went out before the second waiting job even started.
        QVERIFY(logIndex(scan.jobId, PrintJobState::Printed) >= 0);
        QVERIFY(logIndex(scan.jobId, PrintJobState::Sending) < logIndex(waiting[1], PrintJobState::Building));
        QVERIFY(logIndex(scan.jobId, PrintJobState::Printed) < logIndex(waiting[1], PrintJobState::Building));
        // One printer: one waiting job under way at a time.
        int running = 0;
        int most = 0;
        for (const PrintJob& job : m_log) {
            if (job.subject.origin != PrintOrigin::Batch)
                continue;
            if (job.state == PrintJobState::Building)
                most = std::max(most, ++running);
            else if (job.ended() && job.state != PrintJobState::Cancelled)
                --running;
        }
        QCOMPARE(most, 1);
        QCOMPARE(rows().size(), size_t(20));
    }

    // The row is committed in the state "sending" before the badge leaves: while the print service
    // holds the job, the history already shows it ("Sent - outcome unknown", counted as printed,
    // the guard asks); the outcome replaces it.
    void rowWrittenBeforeTheBadgeLeaves()
    {
        sim::PrintSimOptions options;
        options.printers = {QStringLiteral("Slow")};
        options.jobDelayMs = 1500;
        const std::unique_ptr<sim::PrintSimServer> slow = test::startSim(options);
        QzTrayClient::Options client = test::clientOptions({slow->endpoint()});
        client.retries = 0;
        QzTrayClient qz(client);
        PrintDispatcher dispatcher(qz, m_commands);
        m_state.setPrinter({{"printerNames", Json::array({"Slow"})}});
        makeDesk(dispatcher);
        bool printCall = false;
        connect(slow.get(), &sim::PrintSimServer::messageReceived, this,
            [&](const Json& message) { printCall = printCall || stringMember(message, "call") == "print"; });
        // Told once, when the row is in and before the badge leaves.
        QList<bool> toldAfterPrintCall;
        connect(m_desk.get(), &PrintDesk::recorded, this, [&](const PrintJob&) { toldAfterPrintCall.append(printCall); });

        const PrintAnswer answer = ask(request(71, PrintOrigin::Click));
        QTRY_VERIFY_WITH_TIMEOUT(printCall, 20000);
        QCOMPARE(toldAfterPrintCall, QList<bool>({false}));
        std::vector<PrintHistoryEntry> written = rows();
        QCOMPARE(written.size(), size_t(1));
        QCOMPARE(written[0].outcome, QStringLiteral("sending"));
        QCOMPARE(written[0].origin, QStringLiteral("click"));
        const PrintSummaries summaries = await(m_history.rows().loadSummaries(kPlatform, m_event));
        const PrintSummary* pending = findSummary(summaries, 71);
        QVERIFY(pending);
        const PrintState state = printStateOf(pending);
        QCOMPARE(int(state), int(PrintState::Sending));
        QVERIFY(printStateRule(state).countsAsPrinted);
        QVERIFY(printStateRule(state).asksBeforeReprint);

        QVERIFY(ended(answer.jobId));
        written = rows();
        QCOMPARE(written.size(), size_t(1));
        QCOMPARE(written[0].outcome, QStringLiteral("sent"));
        QCOMPARE(written[0].printerNames, std::vector<std::string> {"Slow"});
        QCOMPARE(toldAfterPrintCall.size(), 1);
        makeDesk(*m_dispatcher);
    }

    // A history that refuses the write does not stop the badge; the row waits in memory and is
    // written, with its outcome, once writing works again.
    void unwrittenRowWaitsInMemory()
    {
        const qsizetype before = m_sim->jobs().size();
        await(m_database.execute(m_history.file().name(), QStringLiteral("ALTER TABLE print_history RENAME TO away")));
        m_desk->setRetryInterval(100);
        QSignalSpy recorded(m_desk.get(), &PrintDesk::recorded);
        const PrintAnswer answer = ask(request(81, PrintOrigin::Scan, 5081));
        QVERIFY(ended(answer.jobId));
        QCOMPARE(statesOf(answer.jobId).last(), int(PrintJobState::Printed));
        QCOMPARE(m_sim->jobs().size(), before + 1);
        QCOMPARE(m_desk->unwrittenRecords(), 1);
        QCOMPARE(recorded.count(), 0); // not in the file yet

        await(m_database.execute(m_history.file().name(), QStringLiteral("ALTER TABLE away RENAME TO print_history")));
        QTRY_COMPARE_WITH_TIMEOUT(m_desk->unwrittenRecords(), 0, 10000);
        QCOMPARE(recorded.count(), 1);
        COMPARE_JSON(recorded.at(0).at(0).value<PrintJob>().subject.ticketId, Json(5081));
        const std::vector<PrintHistoryEntry> written = rows();
        QCOMPARE(written.size(), size_t(1));
        QCOMPARE(written[0].outcome, QStringLiteral("sent"));
        COMPARE_JSON(written[0].participantId, Json(81));
    }

    // Each job is named in the system's queue after its badge: the name it shows (the
    // personalisation, when there is one), the event and the desk's job number.
    void jobsAreNamedAfterTheBadge()
    {
        const qsizetype before = m_sim->jobs().size();
        const PrintAnswer own = ask(request(31, PrintOrigin::Click));
        PrintRequest personal = request(32, PrintOrigin::Scan, 90);
        personal.subject.personalization = QStringLiteral("Grace Ho");
        const PrintAnswer scan = ask(personal);
        QVERIFY(ended(own.jobId));
        QVERIFY(ended(scan.jobId));
        QCOMPARE(m_sim->jobs().size(), before + 2);
        QStringList names;
        for (qsizetype i = before; i < m_sim->jobs().size(); ++i)
            names.append(toQt(m_sim->jobs()[i].options["jobName"].get<std::string>()));
        names.sort();
        QCOMPARE(names,
            QStringList({QStringLiteral("Badge \u2013 Ada Quell \u2013 Event \u2013 #%1").arg(own.jobId),
                QStringLiteral("Badge \u2013 Grace Ho \u2013 Event \u2013 #%1").arg(scan.jobId)}));
    }

    // A rotated badge goes out as a viewer shows it: its page turned, the label's sides swapped.
    void rotatedBadgeGoesOutAsShown_data()
    {
        QTest::addColumn<Json>("height");
        QTest::addColumn<Json>("size");
        QTest::newRow("fixed 62 x 100") << Json(100) << Json {{"width", 100}, {"height", 62}};
        // The built page's length: the badge's content needs more than 1.6 x 62 mm.
        QTest::newRow("continuous 62") << Json() << Json();
    }
    void rotatedBadgeGoesOutAsShown()
    {
        QFETCH(Json, height);
        QFETCH(Json, size);
        m_state.setPrinter({{"labelWidth", 62}, {"labelHeight", height}, {"rotate", true}});
        const qsizetype before = m_sim->jobs().size();
        const PrintAnswer answer = ask(request(41, PrintOrigin::Click));
        QVERIFY(ended(answer.jobId));
        m_state.setPrinter({{"rotate", false}});
        QCOMPARE(m_sim->jobs().size(), before + 1);
        const sim::TakenJob& job = m_sim->jobs().last();
        const std::optional<PageSizeMm> page = firstPageSizeMm(job.pdf);
        QVERIFY(page);
        QCOMPARE(page->rotate, 90);
        const Json sent = job.options["size"];
        if (size.is_null()) {
            QCOMPARE(sent["height"], Json(62));
            QCOMPARE(sent["width"].get<double>(), std::round(page->height * 10) / 10);
        } else {
            QCOMPARE(sent, size);
        }
        QVERIFY(!job.turnedBack);
    }

    // Name and event are cut, by characters, so that the whole name is at most 64 characters;
    // what one leaves of its half, the other may use.
    void jobNameCut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        const QString longName = QStringLiteral("Maximiliane Theodora von Hohenzollern-Sigmaringen-Wittelsbach");
        const QString longEvent = QStringLiteral("Internationale Fachkonferenz f\u00fcr Bibliotheks- und Archivwesen 2026");
        QTest::newRow("short: as it is") << "Ada Quell" << "Event" << 7
                                         << QStringLiteral("Badge \u2013 Ada Quell \u2013 Event \u2013 #7");
        // 64 characters exactly: "Badge – " 8, " – " 3, " – #12" 6, so 47 for name and event.
        QTest::newRow("exactly 64: not cut")
            << QString(20, u'N') << QString(27, u'E') << 12
            << QStringLiteral("Badge \u2013 %1 \u2013 %2 \u2013 #12").arg(QString(20, u'N'), QString(27, u'E'));
        QTest::newRow("65: the event loses one")
            << QString(20, u'N') << QString(28, u'E') << 12
            << QStringLiteral("Badge \u2013 %1 \u2013 %2\u2026 \u2013 #12").arg(QString(20, u'N'), QString(26, u'E'));
        QTest::newRow("long name, short event")
            << longName << "Expo" << 3
            << QStringLiteral("Badge \u2013 Maximiliane Theodora von Hohenzollern-Sigma\u2026 \u2013 Expo \u2013 #3");
        QTest::newRow("short name, long event")
            << "Ada Quell" << longEvent << 3
            << QStringLiteral("Badge \u2013 Ada Quell \u2013 Internationale Fachkonferenz f\u00fcr Bibli\u2026 \u2013 #3");
        QTest::newRow("both long: half each")
            << longName << longEvent << 1234
            << QStringLiteral("Badge \u2013 Maximiliane Theodora v\u2026 \u2013 Internationale Fachko\u2026 \u2013 #1234");
        // Characters, not UTF-16 units: a name of 50 CJK extension characters (two units each).
        QTest::newRow("characters beyond the basic plane")
            << QString::fromUcs4(std::u32string(50, U'\U00020000').c_str(), 50) << "Expo" << 5
            << QStringLiteral("Badge \u2013 %1\u2026 \u2013 Expo \u2013 #5")
                   .arg(QString::fromUcs4(std::u32string(43, U'\U00020000').c_str(), 43));
        QTest::newRow("line breaks and tabs become spaces")
            << " Ada\n\tQuell " << "Summer\r\nMeet-up" << 2
            << QStringLiteral("Badge \u2013 Ada Quell \u2013 Summer Meet-up \u2013 #2");
    }
    void jobNameCut()
    {
        QFETCH(QString, name);
        QFETCH(QString, event);
        QFETCH(int, number);
        QFETCH(QString, expected);
        const QString jobName = PrintDesk::jobNameOf(name, event, number);
        QCOMPARE(jobName, expected);
        QVERIFY(jobName.toUcs4().size() <= PrintDesk::kJobNameLimit);
    }

    // Every outcome: the states in order, the marks' summary, the history row (none for a
    // failure).
    void outcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("printed by a printer") << "printer";
        QTest::newRow("opened as PDF") << "viewer";
        QTest::newRow("failed") << "failed";
    }
    void outcomes()
    {
        QFETCH(QString, outcome);
        if (outcome != QLatin1String("printer"))
            m_state.setPrinter({{"printerNames", Json::array()}});
        PrintDispatcher broken(*m_qz, m_brokenViewer);
        if (outcome == QLatin1String("failed")) {
            makeDesk(broken);
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Print failed: ")));
        }
        QSignalSpy summaries(m_desk.get(), &PrintDesk::summaryChanged);
        QSignalSpy printing(m_desk.get(), &PrintDesk::printingChanged);
        QSignalSpy recorded(m_desk.get(), &PrintDesk::recorded);
        const PrintAnswer answer = ask(request("p-7", PrintOrigin::Panel));
        QCOMPARE(int(answer.kind), int(Kind::Started));
        QVERIFY(ended(answer.jobId));
        QCOMPARE(recorded.count(), 1);

        const PrintJobState last = outcome == QLatin1String("printer") ? PrintJobState::Printed
            : outcome == QLatin1String("viewer")                       ? PrintJobState::OpenedAsPdf
                                                                       : PrintJobState::Failed;
        QCOMPARE(statesOf(answer.jobId),
            states({PrintJobState::Queued, PrintJobState::Building, PrintJobState::Sending, last}));
        QCOMPARE(printing.count(), 2);
        QCOMPARE(printing.at(1).at(1).toBool(), false);
        const std::vector<PrintHistoryEntry> written = rows();
        QCOMPARE(written.size(), size_t(1));
        if (outcome == QLatin1String("failed")) {
            QVERIFY(!m_log.back().reason.isEmpty());
            // Written ahead, then marked failed: the mark says so at once and from the history;
            // not printed, no question.
            QCOMPARE(summaries.count(), 1);
            const PrintSummary noted = summaries.at(0).at(1).value<PrintSummary>();
            QCOMPARE(int(printStateOf(&noted)), int(PrintState::Failed));
            QCOMPARE(written[0].outcome, QStringLiteral("failed"));
            const PrintSummaries read = await(m_history.rows().loadSummaries(kPlatform, m_event));
            QVERIFY(findSummary(read, "p-7"));
            QCOMPARE(int(printStateOf(findSummary(read, "p-7"))), int(PrintState::Failed));
            QVERIFY(!printStateRule(PrintState::Failed).countsAsPrinted);
            QVERIFY(!asksBeforePrinting(true, &noted, PrintOrigin::Click));
            makeDesk(*m_dispatcher); // the broken dispatcher goes with this test
            return;
        }
        QCOMPARE(summaries.count(), 1);
        const PrintSummary summary = summaries.at(0).at(1).value<PrintSummary>();
        COMPARE_JSON(written[0].participantId, Json("p-7"));
        QCOMPARE(written[0].origin, QStringLiteral("panel"));
        if (outcome == QLatin1String("printer")) {
            QCOMPARE(written[0].outcome, QStringLiteral("sent"));
            QCOMPARE(int(printStateOf(&summary)), int(PrintState::Printed));
        } else {
            QCOMPARE(written[0].outcome, QStringLiteral("opened"));
            QCOMPARE(written[0].fallback, QStringLiteral("noPrinter"));
            // Opened only: not printed for the filter, yet the guard asks.
            QCOMPARE(int(printStateOf(&summary)), int(PrintState::OpenedAsPdf));
            QVERIFY(!printStateRule(PrintState::OpenedAsPdf).countsAsPrinted);
            QVERIFY(printStateRule(PrintState::OpenedAsPdf).asksBeforeReprint);
        }
        // The desk's own summaries follow, once read.
        await(m_desk->loadSummaries(kPlatform, m_event));
        QCOMPARE(int(printStateOf(findSummary(*m_desk->summaries(kPlatform, m_event), "p-7"))),
            int(printStateOf(&summary)));
    }
};

QTEST_MAIN(TstPrintDesk)
#include "tst_printdesk.moc"
