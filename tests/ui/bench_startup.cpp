// Start-up benchmark, run by hand (not a test), in the credential store's wrapper:
//     with-keyring.sh build/bin/bench_startup [STARTS]
// From starting the program to the first frame of the events screen with the events shown,
// signed in and with the events cached: the way an organiser opens it at the entrance each
// morning. A throw-away profile is signed in once against the stand-in platform (the session
// goes to the credential store, the events to the cache); then the program starts itself STARTS
// times, each start wired as main() wires the application, and each tells the frame on its
// standard output. The time runs from the start of the process, so loading the libraries and
// the QML types counts. The software renderer, as everywhere in these benchmarks.

#include "AppContext.h"
#include "host/Config.h"
#include "host/Paths.h"
#include "platform/PlatformSimProcess.h"
#include "printing/PrintingFixture.h"
#include "printing/QzCredentials.h"
#include "printing/QzTrayClient.h"
#include "ui/events/EventsViewModel.h"
#include "SignInSteps.h"
#include "WindowProbe.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

constexpr int kTimeoutMs = 30000;

bool eventsShown(AppContext& app)
{
    if (app.shell.screen() != QLatin1String("events"))
        return false;
    auto* events = qobject_cast<EventsViewModel*>(test::object(app, "eventsViewModel"));
    return events && events->count() > 0;
}

// One start, as main() does it; prints "frame" at the first frame that shows the events.
int runStart(int argc, char* argv[])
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
    // Whether the frame being made shows the events: decided as the frame takes the items' state.
    bool ready = false;
    QObject::connect(context.window(), &QQuickWindow::beforeSynchronizing, [&] { ready = eventsShown(context); });
    QObject::connect(context.window(), &QQuickWindow::frameSwapped, [&] {
        if (!ready)
            return;
        std::printf("frame\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    context.shell.start();
    QTimer::singleShot(kTimeoutMs, [] { QCoreApplication::exit(1); });
    return QGuiApplication::exec();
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
    if (!QTest::qWaitFor([&] { return !app.shell.loading() && test::object(app, "loginViewModel"); }, kTimeoutMs))
        return false;
    if (!test::submitSignIn(app, platformBase))
        return false;
    if (!QTest::qWaitFor([&] { return eventsShown(app); }, kTimeoutMs))
        return false;
    auto* events = qobject_cast<EventsViewModel*>(test::object(app, "eventsViewModel"));
    // The refresh written to the cache.
    return QTest::qWaitFor([&] { return !events->loading(); }, kTimeoutMs);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--start") == 0)
        return runStart(argc, argv);

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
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

    std::vector<double> times;
    for (int i = 0; i < starts; ++i) {
        QProcess start;
        start.setProgram(QCoreApplication::applicationFilePath());
        start.setArguments({QStringLiteral("--start")});
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QEventLoop waiting;
        QObject::connect(&start, &QProcess::readyReadStandardOutput, &waiting, &QEventLoop::quit);
        QObject::connect(&start, &QProcess::finished, &waiting, &QEventLoop::quit);
        QTimer::singleShot(kTimeoutMs, &waiting, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        start.start();
        // The stand-in print service answers in this event loop meanwhile.
        waiting.exec();
        if (!start.canReadLine()) {
            std::fprintf(stderr, "start %d showed no events\n", i + 1);
            return 1;
        }
        times.push_back(clock.nsecsElapsed() / 1e6);
        start.waitForFinished(kTimeoutMs);
    }
    std::sort(times.begin(), times.end());
    std::printf("%d starts, signed in, events cached\n", starts);
    std::printf("start -> first frame of the events screen      median %6.1f ms   p95 %6.1f ms   max %6.1f ms\n",
        times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)], times.back());
    return 0;
}
