#include "AppContext.h"

#include "host/BadgeFiles.h"
#include "host/Error.h"
#include "host/Startup.h"
#include "printing/QzCredentials.h"
#include "ui/shell/QmlRegistration.h"

#include <QDateTime>
#include <QDir>
#include <QQmlError>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThreadPool>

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
    , m_configDir(configDir)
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

void AppContext::start()
{
    ensureQzCredentials();
    loadWindow();
    shell.start();
    // Badges opened in the viewer on earlier days are of no more use; the listing of the
    // temporary directory stays off the interface thread.
    QThreadPool::globalInstance()->start([] { badgefiles::removeStale(QDateTime::currentDateTime()); });
}

// The print-service certificate and key of this installation, made on the first start. Without
// them printing falls back to the PDF viewer; the application still starts.
void AppContext::ensureQzCredentials() const
{
    const QzTrayClient::Options qzOptions = QzTrayClient::optionsFrom(config, m_configDir);
    try {
        startup::runOnStartupThread(
            [&] { qz::ensureCredentials(qzOptions.certificateFile, qzOptions.signingKeyFile); });
    } catch (...) {
        qWarning("print-service certificate: %s", qUtf8Printable(errorMessage(std::current_exception())));
    }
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
