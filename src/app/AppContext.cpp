#include "AppContext.h"

#include "host/Error.h"
#include "ui/shell/QmlRegistration.h"

#include <QDir>
#include <QQmlError>
#include <QQuickWindow>
#include <QStandardPaths>

namespace tessaly {

namespace {
QString cookieJarPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral(".cookies"));
}

// The online flag starts from the system's reading where there is one.
bool initiallyOnline(Connectivity& connectivity, bool follow)
{
    if (!follow)
        return true;
    connectivity.start();
    return connectivity.online().value_or(true);
}
} // namespace

AppContext::AppContext(Config config_, const QString& configDir, Options options)
    : http(cookieJarPath())
    , credentials(config_.credentialServiceName) // before `config` takes the value over
    , config(std::move(config_))
    , hostCommands(config.opener)
    , qzTray(QzTrayClient::optionsFrom(config, configDir))
    , printDispatcher(qzTray, hostCommands)
    , stored(settingsFiles, credentials)
    , store(stored, initiallyOnline(connectivity, options.followConnectivity))
    , translator(store)
    , cache(database)
    , printHistory(cache)
    , printDesk(store, printDispatcher, &printHistory)
    , platform(http, store, config.apiBaseUrl)
    , scanPrinter(store, platform, printDesk, &printHistory)
    , shell(store, &cache, &stored, &platform)
{
    if (options.followConnectivity)
        shell.setConnectivity(&connectivity);
    // One warning for every failed write to disk: the cache (the print history shares it) and
    // the settings files report here.
    cache.setWriteReporter(&diskWrites);
    stored.setWriteReporter(&diskWrites);
    shell.setWriteReporter(&diskWrites);
    translator.setEngine(&engine);
    registerQmlSingletons(store, translator, shell);

    services.store = &store;
    services.translator = &translator;
    services.shell = &shell;
    services.platform = &platform;
    services.cache = &cache;
    services.qzTray = &qzTray;
    services.printDispatcher = &printDispatcher;
    services.printHistory = &printHistory;
    services.printDesk = &printDesk;
    services.scanPrinter = &scanPrinter;
    services.hostCommands = &hostCommands;
    services.config = &config;
    services.attachTo(engine);
}

void AppContext::loadWindow()
{
    QStringList errors;
    const auto connection
        = QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& warnings) {
              for (const QQmlError& warning : warnings)
                  errors.append(warning.toString());
          });
    engine.load(QUrl(QStringLiteral("qrc:/Tessaly/Main.qml")));
    QObject::disconnect(connection);
    if (!window()) {
        throw Error(errors.isEmpty() ? QStringLiteral("the main window could not be created")
                                     : errors.join(QStringLiteral("; ")));
    }
}

QQuickWindow* AppContext::window() const
{
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

} // namespace tessaly
