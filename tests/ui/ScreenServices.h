#pragma once

#include "desk/PrintDesk.h"
#include "desk/ScanPrinter.h"
#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "host/HttpService.h"
#include "platform/PlatformClient.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzTrayClient.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "ui/shell/AppServices.h"

namespace tessaly::test {

// What the screens' view models work with besides the state, the translator and the shell, none
// of it reaching a service: the platform at a port nothing listens on (every request fails at
// once), the print service nowhere, the cache and the history in `folder`.
struct ScreenServices {
    HttpService http;
    PlatformClient platform;
    DatabaseService database;
    CacheDatabase cache {database};
    PrintHistory history {cache};
    HostCommands commands {QString()};
    QzTrayClient qz {QzTrayClient::Options {}};
    PrintDispatcher dispatcher {qz, commands};
    PrintDesk desk;
    ScanPrinter scanPrinter;

    ScreenServices(AppStore& store, const QString& folder)
        : platform(http, store, QStringLiteral("http://localhost:9"))
        , database(folder)
        , desk(store, dispatcher, &history)
        , scanPrinter(store, platform, desk, &history)
    {
    }

    // Hands them to `services` (which already hold the state, the translator and the shell).
    void fill(AppServices& services)
    {
        services.platform = &platform;
        services.cache = &cache;
        services.printHistory = &history;
        services.hostCommands = &commands;
        services.qzTray = &qz;
        services.printDispatcher = &dispatcher;
        services.printDesk = &desk;
        services.scanPrinter = &scanPrinter;
    }
};

} // namespace tessaly::test
