// Creates the long-lived objects of the application, wires them and runs the event loop.

#include "host/AppIdentity.h"
#include "host/Config.h"
#include "host/CredentialService.h"
#include "host/DatabaseService.h"
#include "host/Error.h"
#include "host/HostCommands.h"
#include "host/HttpService.h"
#include "host/Log.h"
#include "host/Paths.h"
#include "host/SettingsFileService.h"
#include "host/Startup.h"
#include "platform/PlatformClient.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzCredentials.h"
#include "printing/QzTrayClient.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/SettingsFiles.h"
#include "ui/AppServices.h"
#include "ui/AppShell.h"
#include "ui/Connectivity.h"
#include "ui/QmlRegistration.h"
#include "ui/Translator.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQmlError>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    paths::applyApplicationIdentity();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/tessaly.svg")));
    log::install();

    // Facilities. Their directories are created when first written to.
    DatabaseService database;
    HttpService http(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                         .filePath(QStringLiteral(".cookies")));
    SettingsFileService settingsFiles;
    CredentialService credentials(identity::bundleIdentifier);

    Config config;
    QString configDir;
    try {
        startup::runOnStartupThread([&] {
            configDir = paths::configDir();
            config = Config::load(configDir);
        });
    } catch (...) {
        startup::fatal(QStringLiteral("error: the generated configuration failed during its creation: %1")
                           .arg(errorMessage(std::current_exception())));
    }

    // The print-service certificate and key of this installation, made on the first start.
    // Without them printing falls back to the PDF viewer; the application still starts.
    const QzTrayClient::Options qzOptions = QzTrayClient::optionsFrom(config, configDir);
    try {
        startup::runOnStartupThread(
            [&] { qz::ensureCredentials(qzOptions.certificateFile, qzOptions.signingKeyFile); });
    } catch (...) {
        qWarning("print-service certificate: %s", qUtf8Printable(errorMessage(std::current_exception())));
    }
    HostCommands hostCommands(config.opener);
    QzTrayClient qzTray(qzOptions);
    PrintDispatcher printDispatcher(qzTray, hostCommands);

    // The online flag starts from the system's reading where it has one.
    Connectivity connectivity;
    connectivity.start();

    SettingsFiles stored(settingsFiles, credentials);
    AppStore store(stored, connectivity.online().value_or(true));
    Translator translator(store);
    CacheDatabase cache(database);
    PlatformClient platform(http, store, config.apiBaseUrl);
    AppShell shell(store, &cache, &stored, &platform);
    shell.setConnectivity(&connectivity);

    QQmlApplicationEngine engine;
    translator.setEngine(&engine);
    registerQmlSingletons(store, translator, shell);

    AppServices services;
    services.store = &store;
    services.translator = &translator;
    services.shell = &shell;
    services.platform = &platform;
    services.cache = &cache;
    services.qzTray = &qzTray;
    services.printDispatcher = &printDispatcher;
    services.hostCommands = &hostCommands;
    services.config = &config;
    services.attachTo(engine);

    QStringList loadErrors;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            loadErrors.append(warning.toString());
    });
    engine.load(QUrl(QStringLiteral("qrc:/Tessaly/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        startup::fatal(QStringLiteral("error: the application could not be run: %1")
                           .arg(loadErrors.isEmpty() ? QStringLiteral("the main window could not be created")
                                                     : loadErrors.join(QStringLiteral("; "))));
    }

    shell.start();

    const int status = QGuiApplication::exec();
    http.saveCookies();
    return status;
}
