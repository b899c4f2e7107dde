// Creates the long-lived objects of the application, wires them and runs the event loop.

#include "AppContext.h"
#include "host/AppIdentity.h"
#include "host/Config.h"
#include "host/Error.h"
#include "host/Log.h"
#include "host/Paths.h"
#include "host/QuitSignals.h"
#include "host/Startup.h"

#include <QGuiApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

int main(int argc, char* argv[])
{
    // Without a display Qt would abort while making the application object: say why instead.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (auto reason = startup::missingDisplay(arguments, QProcessEnvironment::systemEnvironment()))
        startup::fatal(QStringLiteral("error: the application could not be run: %1").arg(*reason));
    startup::guardGuiCreation();
    QGuiApplication app(argc, argv);
    startup::endGuiCreationGuard();
    paths::applyApplicationIdentity();
    // Lets the desktop match the window to the installed desktop entry (and its icon).
    QGuiApplication::setDesktopFileName(identity::bundleIdentifier);
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/tessaly.svg")));
    log::install();
    // SIGTERM, SIGINT and SIGHUP end the loop below as a closed window does; one that comes
    // before the loop runs waits for it.
    QuitSignals quitSignals;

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

    // Facilities, state, platform client, print stack and shell; their directories are
    // created when first written to.
    AppContext context(config, configDir, AppContext::Options {});
    try {
        context.start();
    } catch (...) {
        startup::fatal(QStringLiteral("error: the application could not be run: %1")
                           .arg(errorMessage(std::current_exception())));
    }

    const int status = QGuiApplication::exec();
    context.http.saveCookies();
    // The next start tells a clean exit from a crash by this (the scan watcher offers what a
    // crash left unprinted).
    context.printHistory.runState().markCleanExit();
    return status;
}
