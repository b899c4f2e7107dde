// Idle cost benchmark, run by hand (not a test), in the credential store's wrapper:
//     with-keyring.sh build/bin/bench_idle [SECONDS]
// What the application costs while nothing happens: signed in, an event open, Auto-Print on
// and no ticket scanned (an entrance laptop on battery, all day), then the same with Auto-Print
// off. A throw-away profile is signed in once against the stand-in platform; then the program
// starts itself wired as main() wires the application, opens the demo event and measures its
// own processor time over SECONDS (60 unless told) in each state, with the frames drawn
// meanwhile and the opacities the banner's pulsing mark showed. Only the application's process
// is measured; the stand-ins run elsewhere. The software renderer, as in the other benchmarks.

#include "AppContext.h"
#include "desk/ScanPrinter.h"
#include "host/Config.h"
#include "host/Paths.h"
#include "platform/PlatformSimProcess.h"
#include "printing/PrintingFixture.h"
#include "printing/QzCredentials.h"
#include "printing/QzTrayClient.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "SignInSteps.h"
#include "WindowProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <set>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

constexpr int kTimeoutMs = 30000;
// Time for what opening and switching start (the list's load, the first polls) to end.
constexpr int kSettleMs = 5000;
constexpr const char* kEventName = "Tessaly Demo Summit";

double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop as the application does (no polling) for `ms`.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The process's share of one core over `seconds` of the event loop, with the frames drawn and
// the pulsing mark's opacities (when it shows) on the way.
void measure(AppContext& app, const char* state, int seconds)
{
    idleFor(kSettleMs);
    QQuickWindow* window = app.window();
    QQuickItem* pulse = test::item(app, "scanBannerIcon");
    int frames = 0;
    std::set<int> opacities; // in hundredths
    const QMetaObject::Connection counting = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        ++frames;
        if (pulse && pulse->isVisible())
            opacities.insert(int(std::lround(pulse->opacity() * 100)));
    });
    QElapsedTimer wall;
    wall.start();
    const double start = processSeconds();
    idleFor(seconds * 1000);
    const double used = processSeconds() - start;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    QObject::disconnect(counting);
    std::printf("Auto-Print %s, idle: %6.2f %% of a core over %.0f s (%d frames, %.1f a second)\n", state,
        100.0 * used / elapsed, elapsed, frames, frames / elapsed);
    if (!opacities.empty())
        std::printf("  the banner's mark showed %d opacities between %.2f and %.2f\n", int(opacities.size()),
            *opacities.begin() / 100.0, *opacities.rbegin() / 100.0);
    std::fflush(stdout);
}

// One run, as main() does it: the demo event opened, idle with Auto-Print on, then off.
int runIdle(int argc, char* argv[], int seconds)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    paths::applyApplicationIdentity();
    const QString configDir = paths::configDir();
    const Config config = Config::load(configDir);
    const QzTrayClient::Options qzOptions = QzTrayClient::optionsFrom(config, configDir);
    qz::ensureCredentials(qzOptions.certificateFile, qzOptions.signingKeyFile);
    AppContext context(config, configDir, AppContext::Options {});
    context.loadWindow();
    context.shell.start();
    if (!QTest::qWaitFor([&] { return context.shell.screen() == QLatin1String("events"); }, kTimeoutMs)) {
        std::fprintf(stderr, "the events screen did not show\n");
        return 1;
    }
    ParticipantsViewModel* participants = test::openEventNamed(context, QLatin1String(kEventName));
    if (!participants
        || !QTest::qWaitFor([&] { return participants->hasList() && !participants->loading(); }, kTimeoutMs)) {
        std::fprintf(stderr, "the demo event's participants did not load\n");
        return 1;
    }
    context.store.setScanToPrint(true);
    if (!QTest::qWaitFor([&] { return test::shown(context, "scanBanner"); }, kTimeoutMs)
        || !QTest::qWaitFor([&] { return participants->scanPrinter() && participants->scanPrinter()->hasBaseline(); },
            kTimeoutMs)) {
        std::fprintf(stderr, "Auto-Print did not start\n");
        return 1;
    }
    measure(context, "on", seconds);
    context.store.setScanToPrint(false);
    if (!QTest::qWaitFor([&] { return !test::shown(context, "scanBanner"); }, kTimeoutMs)) {
        std::fprintf(stderr, "Auto-Print did not stop\n");
        return 1;
    }
    measure(context, "off", seconds);
    return 0;
}

// Signs the profile in and fills the events cache, in this process.
bool signIn(const QString& platformBase, const QString& printEndpoint)
{
    const QString configDir = paths::configDir();
    test::writeConfig(configDir, platformBase, printEndpoint);
    AppContext app(Config::load(configDir), configDir, AppContext::Options {});
    test::await(app.stored.saveOnboarding(OnboardingState {true, false}));
    app.loadWindow();
    app.shell.start();
    if (!QTest::qWaitFor([&] { return !app.shell.loading(); }, kTimeoutMs))
        return false;
    return test::signIn(app, platformBase);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 2 && qstrcmp(argv[1], "--run") == 0)
        return runIdle(argc, argv, std::max(1, atoi(argv[2])));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    QTemporaryDir profile;
    test::useProfile(QDir(profile.path()));
    paths::applyApplicationIdentity();

    test::PlatformSimProcess platform;
    if (!platform.start()) {
        std::fprintf(stderr, "the stand-in platform did not start: %s\n", qPrintable(platform.error()));
        return 1;
    }
    const QString configDir = paths::configDir();
    const auto printService = test::startSim(test::optionsTrustingProfile(configDir, {QStringLiteral("Desk 1")}));
    if (!signIn(platform.base(), printService->endpoint())) {
        std::fprintf(stderr, "signing in to the stand-in platform failed\n");
        return 1;
    }

    QProcess run;
    run.setProgram(QCoreApplication::applicationFilePath());
    run.setArguments({QStringLiteral("--run"), QString::number(seconds)});
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop waiting;
    QObject::connect(&run, &QProcess::finished, &waiting, &QEventLoop::quit);
    QObject::connect(&run, &QProcess::errorOccurred, &waiting, &QEventLoop::quit);
    run.start();
    // The stand-in print service answers in this event loop meanwhile.
    waiting.exec();
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        std::fprintf(stderr, "the measured run failed\n");
        return 1;
    }
    return 0;
}
