// The child of the scan kill test: watches an event's scans with Auto-Print on, as the
// participants screen does, and prints each scanned ticket's badge through the real print desk
// to the stand-in print service, with the real history file, until it is killed. An offer of
// scans missed in a stop is answered at once with "print all", as an operator would. Each
// participant has a printer of their own ("Desk-000042" for participant 42), so the service's
// jobs tell whose badge each was.
//
// Lines on standard output: "ready" once the baseline is taken and the event's record says
// Auto-Print is on (scans from then on are the watcher's), "row <ticket>" when a scan's history
// row is written, "offered <count>" for an offer. With "freeze", the child stops its event loop
// after the first row it writes ("frozen"): a kill then lands after that row and before the
// rows of the other tickets of the same poll, whose prints start a little later each.
//
// scan_kill_child <profile> <platform address> <print service address> <certificate> <key> <event id> <poll ms> [freeze]

#include "desk/PrintDesk.h"
#include "desk/ScanPrinter.h"
#include "host/CredentialService.h"
#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "host/HttpService.h"
#include "host/SettingsFileService.h"
#include "platform/PlatformClient.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzTrayClient.h"
#include "state/AppStore.h"
#include "state/EventRoster.h"
#include "state/OfflineCache.h"
#include "state/SettingsFiles.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <memory>
#include <cstdio>
#include <thread>

using namespace tessaly;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString printerFor(const Json& participantId)
{
    return QStringLiteral("Desk-%1").arg(participantId.get<int>(), 6, 10, QLatin1Char('0'));
}

QCoro::Task<EventRoster::Fetched> fetchList(PlatformClient& platform, Json eventId)
{
    QCoro::Task<Json> fetching = platform.fetchParticipants(std::move(eventId));
    Json participants = co_await std::move(fetching);
    co_return EventRoster::Fetched {std::move(participants)};
}

// Prints through the desk as the application does, each badge to a printer of its own.
class KillPrinter : public ScanPrinter {
public:
    KillPrinter(AppStore& store, PlatformClient& platform, PrintDesk& desk, PrintHistory& history)
        : ScanPrinter(store, platform, desk, &history)
        , m_store(store)
        , m_desk(desk)
    {
    }

protected:
    void startPrint(PrintRequest request) override { printScan(std::move(request)); }

private:
    QCoro::Task<void> printScan(PrintRequest request)
    {
        // A poll's prints start one after another in the order the platform lists them (the
        // latest first); each waits a little longer than the one before, as slow badge builds
        // would, so that a kill after the first row finds the others on their way.
        streak = lastPrint.isValid() && lastPrint.elapsed() < 100 ? streak + 1 : 0;
        lastPrint.start();
        if (streak > 0) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(300 * streak);
            co_await wait;
        }
        // The printer is read when the job starts, before the request returns.
        Json settings = m_store.badgeSettings();
        settings["printer"]["printerNames"] = Json::array({toStd(printerFor(request.participant["id"]))});
        settings["printer"]["printerStrategy"] = "round-robin";
        m_store.setBadgeSettings(settings);
        const Json ticketId = request.subject.ticketId;
        QCoro::Task<PrintAnswer> asking = m_desk.request(std::move(request));
        const PrintAnswer answer = co_await std::move(asking);
        if (answer.kind != PrintAnswer::Kind::Started)
            printSettled(ticketId);
    }

    AppStore& m_store;
    PrintDesk& m_desk;
    QElapsedTimer lastPrint;
    int streak = 0;
};

struct Child {
    AppStore& store;
    PlatformClient& platform;
    PrintHistory& history;
    PrintDesk& desk;
    ScanPrinter& watcher;
    CacheDatabase& cache;
    Json eventId;
    bool freeze = false;
    std::unique_ptr<EventRoster> roster;

    // "ready" once the record tells that Auto-Print is on with a mark.
    QCoro::Task<void> sayReady()
    {
        for (;;) {
            QCoro::Task<std::optional<ScanWatchState>> reading
                = history.loadScanWatch(store.auth()->platformUrl, eventId);
            const std::optional<ScanWatchState> state = co_await std::move(reading);
            if (state && state->autoPrint && !state->lastScannedAt.isEmpty())
                break;
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(20);
            co_await tick;
        }
        say(QStringLiteral("ready"));
    }

    QCoro::Task<void> run()
    {
        roster = std::make_unique<EventRoster>(EventRoster::Kind::Participants, cache, store,
            [this] { return fetchList(platform, eventId); }, eventId);
        QObject::connect(&watcher, &ScanPrinter::missedOfferChanged, &watcher, [this] {
            if (watcher.missedOffer().empty())
                return;
            say(QStringLiteral("offered %1").arg(watcher.missedOffer().size()));
            watcher.printAllMissed();
        });
        QObject::connect(&desk, &PrintDesk::recorded, &watcher, [this](const PrintJob& job) {
            say(QStringLiteral("row %1").arg(toQt(job.subject.ticketId.dump())));
            if (freeze) {
                say(QStringLiteral("frozen"));
                // The event loop stops here: nothing more is written until the kill.
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        });
        QObject::connect(&watcher, &ScanPrinter::baselineTaken, &watcher, [this] { sayReady(); });
        store.setIsOnline(true);
        store.setScanToPrint(true);
        watcher.start(Json {{"id", eventId}, {"name", "Scan kill test"}}, *roster);
        QCoro::Task<void> loading = roster->load();
        co_await std::move(loading);
    }
};

QCoro::Task<void> start(Child& child, PlatformClient& platform, AppStore& store, QString base)
{
    QCoro::Task<LoginResult> signingIn = platform.login(
        QStringLiteral("organiser@demo.test"), QStringLiteral("demo1234"), QStringLiteral("4711"));
    const LoginResult signedIn = co_await std::move(signingIn);
    store.setAuth(Session {signedIn.accessToken, signedIn.refreshToken, QStringLiteral("4711"), base});
    QCoro::Task<void> running = child.run();
    co_await std::move(running);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8 && args.size() != 9) {
        std::fprintf(stderr, "usage: scan_kill_child PROFILE PLATFORM SERVICE CERTIFICATE KEY EVENT POLL_MS [freeze]\n");
        return 2;
    }
    const QString profile = args[1];
    SettingsFileService files(profile);
    CredentialService credentials(QStringLiteral("com.quillmoor.tessaly.scankill"));
    SettingsFiles stored(files, credentials);
    AppStore store(stored);
    HttpService http;
    PlatformClient platform(http, store, args[2]);
    DatabaseService database(profile);
    CacheDatabase cache(database);
    PrintHistory history(cache);
    QzTrayClient::Options options;
    options.endpoints = {args[3]};
    options.certificateFile = args[4];
    options.signingKeyFile = args[5];
    options.retries = 0;
    QzTrayClient client(options);
    HostCommands commands(QStringLiteral("/nonexistent/tessaly-opener"));
    PrintDispatcher dispatcher(client, commands);
    PrintDesk desk(store, dispatcher, &history);
    KillPrinter watcher(store, platform, desk, history);
    watcher.setPollInterval(args[7].toInt());
    Child child {store, platform, history, desk, watcher, cache, Json(args[6].toInt()),
        args.size() == 9 && args[8] == QLatin1String("freeze"), nullptr};
    QTimer::singleShot(0, &app, [&] { start(child, platform, store, args[2]); });
    return QGuiApplication::exec();
}
