#pragma once

#include "desk/PrintDesk.h"
#include "desk/ScanPrinter.h"
#include "host/Config.h"
#include "host/CredentialService.h"
#include "host/DatabaseService.h"
#include "host/DiskWriteReporter.h"
#include "host/HostCommands.h"
#include "host/HttpService.h"
#include "host/SettingsFileService.h"
#include "platform/PlatformClient.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzTrayClient.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "state/SettingsFiles.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Connectivity.h"
#include "ui/shell/Translator.h"

#include <QQmlApplicationEngine>
#include <QString>

class QQuickWindow;

namespace tessaly {

// The long-lived objects of the running application, created and wired in dependency order.
// The application makes one; so do the screenshot tool and the tests that drive the whole
// window. One per process: the QML singletons it registers are process-wide.
class AppContext {
public:
    struct Options {
        // Follow the system's online and offline notifications (the screenshot tool sets the
        // flag itself instead).
        bool followConnectivity = true;
    };

    AppContext(Config config, const QString& configDir, Options options);

    // The application's start, all that follows the construction: the print-service key pair
    // made on the first start, the window loaded, the shell started (stored state, session,
    // first screen) and the badges of earlier days cleared away. Throws Error with the QML
    // errors when the window can't be created.
    void start();
    // The window alone, for the screenshot tool, which shows scenes before the shell starts.
    // Throws as start() does.
    void loadWindow();
    QQuickWindow* window() const;

    // Before everything that writes to disk.
    DiskWriteReporter diskWrites;
    DatabaseService database;
    HttpService http;
    SettingsFileService settingsFiles;
    CredentialService credentials;
    const Config config;
    HostCommands hostCommands;
    QzTrayClient qzTray;
    PrintDispatcher printDispatcher;
    Connectivity connectivity;
    SettingsFiles stored;
    AppStore store;
    Translator translator;
    CacheDatabase cache;
    PrintHistory printHistory;
    // Every print of every screen goes through it; it outlives them.
    PrintDesk printDesk;
    PlatformClient platform;
    // Prints the check-ins' scans while a participants screen has it started.
    ScanPrinter scanPrinter;
    AppShell shell;
    AppServices services;
    QQmlApplicationEngine engine;

private:
    void ensureQzCredentials() const;

    const QString m_configDir;
};

} // namespace tessaly
