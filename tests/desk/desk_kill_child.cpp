// The child of the kill test: prints badges through the real print desk, one after another, to
// the stand-in print service, with the real history file, until it is killed. Each participant
// gets a printer of their own ("Desk-000042" for participant 42), so the service's jobs tell
// whose badge each was. Like an operator, it never prints a participant again whom the history
// already holds: the desk's reprint guard asks, and the child goes on with the next one.
//
// desk_kill_child <profile folder> <service address> <certificate file> <key file> <last participant>

#include "desk/PrintDesk.h"
#include "host/CredentialService.h"
#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "host/SettingsFileService.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzTrayClient.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "state/SettingsFiles.h"

#include <QCoroTimer>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

using namespace tessaly;

namespace {

const QString kPlatform = QStringLiteral("https://demo.halvix.test");

QString printerFor(int participant)
{
    return QStringLiteral("Desk-%1").arg(participant, 6, 10, QLatin1Char('0'));
}

QCoro::Task<void> printAll(AppStore& store, PrintDesk& desk, int last)
{
    for (int participant = 1; participant <= last; ++participant) {
        Json settings = store.badgeSettings();
        settings["printer"]["printerNames"] = Json::array({toStd(printerFor(participant))});
        settings["printer"]["printerStrategy"] = "round-robin";
        store.setBadgeSettings(settings);
        PrintRequest request;
        request.subject.platformUrl = kPlatform;
        request.subject.origin = PrintOrigin::Click;
        request.participant = Json {{"id", participant}, {"firstName", "Kill"}, {"lastName", std::to_string(participant)}};
        request.event = Json {{"id", 1}, {"name", "Kill test"}};
        QCoro::Task<PrintAnswer> asking = desk.request(std::move(request));
        const PrintAnswer answer = co_await std::move(asking);
        if (answer.kind != PrintAnswer::Kind::Started)
            continue; // in the history already: printed, or sent with the outcome unknown
        while (desk.job(answer.jobId)) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            co_await tick;
        }
        std::printf("printed %d\n", participant);
        std::fflush(stdout);
    }
    QGuiApplication::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: desk_kill_child PROFILE ADDRESS CERTIFICATE KEY LAST\n");
        return 2;
    }
    const QString profile = args[1];
    SettingsFileService files(profile);
    CredentialService credentials(QStringLiteral("com.quillmoor.tessaly.killtest"));
    SettingsFiles stored(files, credentials);
    AppStore store(stored);
    store.setAskBeforeReprint(true);
    DatabaseService database(profile);
    CacheDatabase cache(database);
    PrintHistory history(cache);
    QzTrayClient::Options options;
    options.endpoints = {args[2]};
    options.certificateFile = args[3];
    options.signingKeyFile = args[4];
    options.retries = 0;
    QzTrayClient client(options);
    HostCommands commands(QStringLiteral("/nonexistent/tessaly-opener"));
    PrintDispatcher dispatcher(client, commands);
    PrintDesk desk(store, dispatcher, &history);
    const int last = args[5].toInt();
    QTimer::singleShot(0, &app, [&] { printAll(store, desk, last); });
    return QGuiApplication::exec();
}
