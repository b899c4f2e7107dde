// tessaly-platform-sim: the stand-in event platform on loopback, for the tests and the demo.

#include "PlatformSim.h"

#include "host/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>

using namespace tessaly;

// Turns the command line into options, loads one data set, starts the simulator and then stays in
// the Qt event loop until something ends it. The listening address goes to standard output before
// the loop starts, so a starting process can read the port from there. Exit codes: 2 for a bad
// number, 1 for a tessaly::Error while loading or starting, otherwise the event loop's own result.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-platform-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in of the event platform API on loopback. Prints its address (http://localhost:PORT) "
        "as the first line of standard output and logs one line per request on standard error."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."),
                                  QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Data set (JSON) instead of the bundled demo data."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption lifetime(QStringLiteral("token-lifetime"),
                                      QStringLiteral("Seconds an access token stays valid."), QStringLiteral("SECONDS"),
                                      QStringLiteral("3600"));
    const QCommandLineOption demoScan(QStringLiteral("demo-scan"),
                                      QStringLiteral("Scan a random attendee's ticket every SECONDS (0: off)."),
                                      QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Log no requests."));
    const QCommandLineOption stdinExit(QStringLiteral("exit-on-stdin-eof"),
                                       QStringLiteral("End when standard input closes (when the starting process ends)."));
    parser.addOptions({port, data, lifetime, demoScan, quiet, stdinExit});
    // Handles --help and unknown options itself by ending the process, so the code below sees only
    // options that parsed.
    parser.process(app);

    bool okPort = false, okLifetime = false, okScan = false;
    // Parsed wider than a port so that the range check below can see large values: 65536 cast
    // straight to quint16 would become 0 and pick a free port. A negative number fails the
    // conversion.
    const uint portNumber = parser.value(port).toUInt(&okPort);
    sim::PlatformSim::Options options;
    options.tokenLifetimeSeconds = parser.value(lifetime).toInt(&okLifetime);
    options.demoScanSeconds = parser.value(demoScan).toInt(&okScan);
    options.logRequests = !parser.isSet(quiet);
    if (!okPort || portNumber > 65535 || !okLifetime || !okScan || options.demoScanSeconds < 0) {
        std::fprintf(stderr, "tessaly-platform-sim: --port, --token-lifetime and --demo-scan take whole numbers\n");
        return 2;
    }

    try {
        const Json dataSet = sim::PlatformSim::readDataFile(
            parser.isSet(data) ? parser.value(data) : QStringLiteral(":/platform-sim/demo-data.json"));
        // Declared after app, so it is destroyed first, while the application object still exists.
        sim::PlatformSim server(dataSet, options);
        const QString address = server.listen(quint16(portNumber));
        std::printf("%s\n", qPrintable(address));
        // Standard output is normally buffered in full when it is a pipe. Without the flush, a
        // process waiting for the address would get nothing while the event loop runs.
        std::fflush(stdout);
        // A test that crashes must not leave the stand-in running: its end closes our stdin.
        QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
        stdinWatch.setEnabled(parser.isSet(stdinExit));
        QObject::connect(&stdinWatch, &QSocketNotifier::activated, &app, [&stdinWatch] {
            char buffer[256];
            // Input is read only to be discarded; 300 waiting bytes take two activations. Zero
            // means end of file and a negative result an error, and both end the program.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                // A descriptor at end of file stays readable, so the notifier would otherwise keep
                // firing until the loop ends.
                stdinWatch.setEnabled(false);
                QCoreApplication::quit();
            }
        });
        return QCoreApplication::exec();
    } catch (const Error& e) {
        std::fprintf(stderr, "tessaly-platform-sim: %s\n", e.what());
        return 1;
    }
}
