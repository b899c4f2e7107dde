// Printing latency at the entrance, run by hand (not a test), through the credential store's
// wrapper:
//   scripts/with-keyring.sh build/bin/bench_printflow click [PRINTS] [PARTICIPANTS]
//   scripts/with-keyring.sh build/bin/bench_printflow scan [SAMPLES] [PARTICIPANTS]
//
// The participants screen's view model over the stand-in platform (the demo data with its
// generated event grown to PARTICIPANTS, 10,000 by default) and the in-process stand-in print
// service with two printers, printed to round robin; the screen loads the list as it does when
// opened (both requests, the cache written).
//
// click: from a card's print button (`printRow`) to the job taken by the stand-in print service
//   (it has decoded the Base64 and read the PDF's page size; it renders nothing). Prints run one
//   at a time: first a few to warm the fonts, the connection and the certificate, then PRINTS
//   participants spread over the list printed for the first time (their pictures fetched from
//   the stand-in platform), then the same participants again with every cache warm.
// scan: scan-to-print with the real 5000 ms poll interval: a ticket not yet scanned is scanned
//   through the stand-in platform's control request at a random moment relative to the poll, and
//   the time runs from that request's answer to the job taken by the stand-in print service.

#include "desk/PrintDesk.h"
#include "desk/ScanPrinter.h"
#include "host/DatabaseService.h"
#include "host/HttpService.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformSimProcess.h"
#include "printing/PrintDispatcher.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "tests/ui/PrintServiceFixture.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Translator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QRandomGenerator>
#include <QTimer>
#include <set>
#include <vector>

using namespace tessaly;
using tessaly::test::await;

namespace {

constexpr int kEventId = 1001;
constexpr qint64 kFirstTicketId = 70001;
constexpr int kAlreadyScanned = 25;

// The application's info and debug lines are formatted as in the application, then dropped.
QtMessageHandler s_previousHandler = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg && s_previousHandler)
        s_previousHandler(type, context, text);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p)
{
    const size_t rank = size_t(std::ceil(p * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

void report(const char* what, std::vector<double> times)
{
    if (times.empty()) {
        std::printf("%-52s no samples\n", what);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("%-52s n %3zu   min %7.1f   median %7.1f   p95 %7.1f   max %7.1f ms\n", what, times.size(),
        times.front(), percentile(times, 0.5), percentile(times, 0.95), times.back());
}

// Runs the event loop until `done` holds or `ms` have passed; whether it holds. The loop sleeps
// between events (a busy loop would take a core from the stand-ins); times are taken in signal
// handlers, so the 5 ms check does not blur them.
template <typename Predicate> bool spinUntil(Predicate done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Runs the event loop for `ms`.
void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The bundled demo data with the generated event grown to `count` participants.
bool writeDataSet(const QString& path, int count)
{
    QFile demo(QStringLiteral(TESSALY_DEMO_DATA));
    if (!demo.open(QIODevice::ReadOnly))
        return false;
    std::optional<Json> data = parseJson(demo.readAll());
    if (!data || !data->contains("generated"))
        return false;
    for (Json& generator : (*data)["generated"]) {
        if (generator.value("eventId", Json()) == Json(kEventId)) {
            generator["count"] = count;
            generator["firstTicketId"] = kFirstTicketId;
            generator["scanned"] = kAlreadyScanned;
        }
    }
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(QByteArray::fromStdString(data->dump())) > 0;
}

struct Bench {
    int participants = 10000;
    QTemporaryDir dataDir;
    test::PlatformSimProcess platformSim;
    test::PrintServiceFixture fixture {QStringList {QStringLiteral("Desk 1"), QStringLiteral("Desk 2")}};
    Translator translator {fixture.state.store};
    HttpService http;
    std::unique_ptr<DatabaseService> database;
    std::unique_ptr<CacheDatabase> cache;
    std::unique_ptr<PlatformClient> platform;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<PrintDispatcher> dispatcher;
    std::unique_ptr<PrintDesk> desk;
    std::unique_ptr<PrintHistory> history;
    std::unique_ptr<ScanPrinter> scanPrinter;
    std::unique_ptr<ParticipantsViewModel> screen;

    // Job timing: the clock of the measurement under way and when the stand-in print service
    // took the last job (-1: none yet).
    QElapsedTimer clock;
    qint64 jobAt = -1;
    qint64 requestAt = -1; // the last "print" request read by the stand-in print service
    QString jobPrinter;

    QString setUp()
    {
        const QString dataFile = dataDir.filePath(QStringLiteral("data.json"));
        if (!writeDataSet(dataFile, participants))
            return QStringLiteral("cannot write the data set");
        if (!platformSim.start({QStringLiteral("--data"), dataFile}))
            return platformSim.error();
        database = std::make_unique<DatabaseService>(fixture.state.dir.path());
        cache = std::make_unique<CacheDatabase>(*database);
        platform = std::make_unique<PlatformClient>(http, fixture.state.store, platformSim.base());
        shell = std::make_unique<AppShell>(fixture.state.store, cache.get());
        dispatcher = std::make_unique<PrintDispatcher>(*fixture.qz, fixture.commands);
        desk = std::make_unique<PrintDesk>(fixture.state.store, *dispatcher, nullptr);
        history = std::make_unique<PrintHistory>(*cache);
        scanPrinter = std::make_unique<ScanPrinter>(fixture.state.store, *platform, *desk, nullptr);
        fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1", "Desk 2"})}});
        fixture.state.store.setIsOnline(true);
        await(cache->openCacheDatabase());
        const LoginResult signedIn = await(platform->login(
            QStringLiteral("organiser@demo.test"), QStringLiteral("demo1234"), QStringLiteral("4711")));
        fixture.state.store.setAuth(Session {
            signedIn.accessToken, signedIn.refreshToken, QStringLiteral("4711"), platformSim.base()});

        // The event as the events screen hands it over.
        EventsQuery query;
        query.limit = 100;
        const EventsPage page = await(platform->fetchMyEvents(query));
        Json event;
        for (const Json& candidate : page.data) {
            if (candidate.value("id", Json()) == Json(kEventId))
                event = candidate;
        }
        if (event.is_null())
            return QStringLiteral("event %1 not among the organiser's events").arg(kEventId);

        QObject::connect(fixture.sim.get(), &sim::PrintSimServer::jobTaken,
            [this](const QString& printer, const QString&) {
                jobAt = clock.nsecsElapsed();
                jobPrinter = printer;
            });
        QObject::connect(
            fixture.sim.get(), &sim::PrintSimServer::messageReceived, [this](const Json& message) {
                if (stringMember(message, "call") == "print")
                    requestAt = clock.nsecsElapsed();
            });

        screen = std::make_unique<ParticipantsViewModel>();
        screen->setEvent(event);
        screen->use({*platform, *cache, fixture.state.store, translator, *shell, *desk, *scanPrinter, *history,
            fixture.commands});
        QElapsedTimer load;
        load.start();
        screen->open();
        if (!spinUntil([this] { return !screen->loading(); }, 120000))
            return QStringLiteral("the participants did not load");
        if (!screen->message().isEmpty())
            return QStringLiteral("load fell back: ") + screen->message();
        std::printf("%d participants loaded from the stand-in platform and cached in %.0f ms\n",
            screen->count(), load.nsecsElapsed() / 1e6);
        return screen->count() == participants ? QString() : QStringLiteral("unexpected participant count");
    }

    // Starts the clock, runs `start` and waits for the next job; its time in ms, or -1.
    template <typename Start> double timeToJob(Start start, int timeoutMs = 20000)
    {
        const qsizetype before = fixture.sim->jobs().size();
        jobAt = -1;
        requestAt = -1;
        clock.start();
        start();
        if (!spinUntil([&] { return fixture.sim->jobs().size() > before && jobAt >= 0; }, timeoutMs))
            return -1;
        // Untimed: the print desk ends the job (so that the same participant may print again).
        spinUntil([&] { return !desk || desk->jobsUnderWay() == 0; }, timeoutMs);
        return jobAt / 1e6;
    }

    int runClick(int prints)
    {
        std::printf("load before: %s\n", qPrintable(loadAverage()));
        // Warm-up: fonts, templates, the print service's connection and certificate.
        for (int row = 0; row < 5; ++row) {
            if (timeToJob([&] { screen->printRow(row); }) < 0) {
                std::fprintf(stderr, "warm-up print %d never arrived\n", row);
                return 1;
            }
        }
        std::vector<int> rows;
        for (int i = 0; i < prints; ++i)
            rows.push_back(int((5 + qint64(i) * 7919) % screen->count()));

        std::vector<double> first, warm, warmRequest;
        QMap<QString, int> perPrinter;
        for (std::vector<double>* times : {&first, &warm}) {
            for (int row : rows) {
                const double ms = timeToJob([&] { screen->printRow(row); });
                if (ms < 0) {
                    std::fprintf(stderr, "print of row %d never arrived\n", row);
                    return 1;
                }
                times->push_back(ms);
                if (times == &warm)
                    warmRequest.push_back(requestAt / 1e6);
                ++perPrinter[jobPrinter];
            }
        }
        std::printf("load after: %s\n", qPrintable(loadAverage()));
        std::printf("jobs per printer:");
        for (auto it = perPrinter.cbegin(); it != perPrinter.cend(); ++it)
            std::printf(" %s %d", qPrintable(it.key()), it.value());
        std::printf("\n");
        report("printRow -> job, participant's first print", first);
        report("printRow -> job, caches warm", warm);
        report("printRow -> print request read, caches warm", warmRequest);
        return 0;
    }

    int runScan(int samples)
    {
        ScanPrinter* watcher = screen->scanPrinter();
        if (!watcher)
            return 1;
        qint64 pollEndedAt = -1;
        // Also on a clock of its own: where in the poll cycle each scan fell.
        QElapsedTimer wall;
        wall.start();
        qint64 lastPollEnd = 0;
        QObject::connect(watcher, &ScanPrinter::pollFinished, [&] {
            pollEndedAt = clock.nsecsElapsed();
            lastPollEnd = wall.nsecsElapsed();
        });
        clock.start();
        fixture.state.store.setScanToPrint(true);
        if (!spinUntil([&] { return watcher->hasBaseline(); }, 30000)) {
            std::fprintf(stderr, "no baseline\n");
            return 1;
        }
        std::printf("load before: %s\n", qPrintable(loadAverage()));
        // What one poll's request costs alone: the stand-in sorts all the event's tickets.
        std::vector<double> ticketRequests;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer request;
            request.start();
            await(platform->fetchTickets(kEventId));
            ticketRequests.push_back(request.nsecsElapsed() / 1e6);
        }

        QRandomGenerator& random = *QRandomGenerator::global();
        std::set<qint64> used;
        std::vector<double> toJob, answerLatency, pollToJob;
        for (int sample = 0; sample < samples; ++sample) {
            // A random moment relative to the poll.
            spinFor(int(random.bounded(ScanPrinter::kPollIntervalMs)));
            qint64 ticket = 0;
            do {
                ticket = kFirstTicketId + kAlreadyScanned + random.bounded(participants - kAlreadyScanned);
            } while (used.count(ticket));
            used.insert(ticket);

            const qsizetype before = fixture.sim->jobs().size();
            jobAt = -1;
            clock.start();
            const Json answer = platformSim.control(
                QStringLiteral("scan"), Json {{"eventId", kEventId}, {"ticketId", ticket}});
            const qint64 answeredAt = clock.nsecsElapsed();
            const double sincePoll = (wall.nsecsElapsed() - lastPollEnd) / 1e6;
            if (answer.value("id", Json()) != Json(ticket)) {
                std::fprintf(stderr, "scan refused: %s\n", answer.dump().c_str());
                return 1;
            }
            pollEndedAt = -1;
            if (!spinUntil([&] { return fixture.sim->jobs().size() > before && jobAt >= 0; }, 15000)) {
                std::fprintf(stderr, "ticket %lld never printed\n", static_cast<long long>(ticket));
                return 1;
            }
            toJob.push_back((jobAt - answeredAt) / 1e6);
            answerLatency.push_back(answeredAt / 1e6);
            if (pollEndedAt >= 0 && pollEndedAt <= jobAt)
                pollToJob.push_back((jobAt - pollEndedAt) / 1e6);
            std::printf("  ticket %lld scanned %.0f ms after a poll ended: job after %.0f ms\n",
                static_cast<long long>(ticket), sincePoll, toJob.back());
            std::fflush(stdout);
        }
        std::printf("load after: %s\n", qPrintable(loadAverage()));
        report("scan answered -> job", toJob);
        report("scan request -> its answer", answerLatency);
        report("tickets request of a poll, alone", ticketRequests);
        report("end of the poll that found it -> job", pollToJob);
        return 0;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    s_previousHandler = qInstallMessageHandler(quietHandler);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("click");
    if (mode != QLatin1String("click") && mode != QLatin1String("scan")) {
        std::fprintf(stderr, "usage: bench_printflow click|scan [COUNT] [PARTICIPANTS]\n");
        return 2;
    }
    const bool click = mode == QLatin1String("click");
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : (click ? 50 : 20);

    Bench bench;
    bench.participants = argc > 3 ? std::max(kAlreadyScanned + count, atoi(argv[3])) : 10000;
    if (const QString failure = bench.setUp(); !failure.isEmpty()) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(failure));
        return 1;
    }
    return click ? bench.runClick(count) : bench.runScan(count);
}
