// Preview re-render benchmark, run by hand (not a test): build/bin/bench_preview [ROUNDS]
// The settings screen's sample badge in a window; each round changes one badge setting and
// times the build from the end of the 80 ms wait to the first frame that shows the new page.

#include "tests/ui/StateFixture.h"
#include "ui/components/BadgePreviewModel.h"
#include "ui/shell/AppServices.h"
#include "ScreenServices.h"
#include "host/Config.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/QmlRegistration.h"
#include "ui/shell/Translator.h"

#include <algorithm>
#include <cstdio>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <vector>

// Drives the settings screen in a real window and measures how long its preview takes to follow a
// changed setting. Signal handlers stamp three moments on one shared clock: render started, render
// applied, frame swapped. Each round clears the stamps, changes the store and runs events until
// the third is set; the differences are then sorted and printed.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

int main(int argc, char* argv[])
{
    // Has to come before the first window is created, since the scene graph backend cannot be
    // changed afterwards.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    // Text that is not a number gives 0 and is raised to 1, so the report below has a sample to
    // index.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    test::StateFixture state;
    Translator translator(state.store);
    AppShell shell(state.store, nullptr);
    QQmlEngine engine;
    translator.setEngine(&engine);
    registerQmlSingletons(state.store, translator, shell);
    // The settings screen's view models take every facility they use from the engine.
    test::ScreenServices facilities(state.store, state.dir.path());
    const Config config;
    AppServices services;
    services.store = &state.store;
    services.translator = &translator;
    services.shell = &shell;
    services.config = &config;
    facilities.fill(services);
    services.attachTo(engine);

    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 900);
    // The services are attached to the engine before this, because loading the screen creates the
    // view models that look them up.
    view.setSource(QUrl(QStringLiteral("qrc:/Tessaly/SettingsScreen.qml")));
    view.show();
    auto* preview = view.rootObject()->findChild<BadgePreviewModel*>(QStringLiteral("badgePreviewModel"));
    if (!preview) {
        std::fprintf(stderr, "no preview\n");
        return 1;
    }

    QElapsedTimer clock;
    qint64 started = -1, applied = -1, shown = -1;
    QObject::connect(preview, &BadgePreviewModel::renderStarted, [&] { started = clock.nsecsElapsed(); });
    QObject::connect(preview, &BadgePreviewModel::renderApplied, [&] { applied = clock.nsecsElapsed(); });
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
        // Frames swapped before the render was applied still show the old page; of the later ones
        // only the first counts.
        if (applied >= 0 && shown < 0)
            shown = clock.nsecsElapsed();
    });
    // The change must lead to an applied render and a frame, as nothing else ends the wait.
    auto runOnce = [&](auto change) {
        started = applied = shown = -1;
        clock.start();
        change();
        while (shown < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };

    runOnce([] {}); // the first render (fonts and pictures load once per process)
    std::vector<double> toApplied, toShown;
    const char* elements[] = {"showEmail", "showCompanyLogo", "showQrCode", "showPosition"};
    for (int i = 0; i < rounds; ++i) {
        runOnce([&] {
            Json settings = state.store.badgeSettings();
            const char* element = elements[i % 4];
            // Flipping the current value makes every round a real change, also when an element's
            // turn comes again after four rounds.
            settings["config"][element] = !settings["config"][element].get<bool>();
            state.store.setBadgeSettings(settings);
        });
        // Counting from the start of the render leaves out the wait: stamps of 82, 95 and 101 ms
        // give 13 and 19 ms.
        toApplied.push_back(double(applied - started) / 1e6);
        toShown.push_back(double(shown - started) / 1e6);
    }
    auto report = [](const char* what, std::vector<double> times) {
        std::sort(times.begin(), times.end());
        // With 30 sorted times the median is index 15 and p90 index 27.
        std::printf("%-40s median %6.1f ms   p90 %6.1f ms   max %6.1f ms\n", what, times[times.size() / 2],
            times[times.size() * 9 / 10], times.back());
    };
    std::printf("preview re-render, %d rounds, 350 px box\n", rounds);
    report("end of wait -> page ready", toApplied);
    report("end of wait -> frame on screen", toShown);
    return 0;
}
