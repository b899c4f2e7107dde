// Search benchmark, run by hand (not a test): build/bin/bench_participants [PARTICIPANTS] [ROUNDS]
// One keystroke in the participants screen's search with 10,000 participants: the filter and
// the list model's update alone, and the same with the screen in a window up to the first frame
// that shows the new cards. Then the print history with as many rows as participants: what
// opening the screen adds for it (reading the summaries, which runs beside the list's load, and
// applying them to the list on the interface thread, up to the frame with the marks), and one
// switch of the print filter, in the model and up to the frame. Last, the resident memory once the
// whole list has been shown and scrolled through.

#include "host/DatabaseService.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "support/Await.h"
#include "tests/ui/StateFixture.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ScreenServices.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/QmlRegistration.h"
#include "ui/shell/Translator.h"

#include <algorithm>
#include <cstdio>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

Json makeParticipants(int count)
{
    const char* firstNames[]
        = {"Anna", "Jürgen", "Zoë", "François", "Søren", "Małgorzata", "José", "Björn", "Chloé", "Lukas",
            "Émilie", "Mehmet", "Aiko", "Oğuz", "Inês", "Sophie", "Yusuf", "Hanna", "Léa", "Mia"};
    const char* lastNames[] = {"Müller", "Groß", "Dvořák", "García Márquez", "Nguyễn", "Øster", "Schäfer",
        "Lefèvre", "Kowalczyk", "Jönsson", "Weiß", "O'Brien", "Fernández", "Çelik", "Novák", "Åkesson",
        "Rossi", "Bauer", "Hoffmann", "Lindqvist"};
    const char* companies[] = {"Quellwerk Labs", "Siemens-ähnliche Industrie AG", "Alpenkapital Partners",
        "Gründerschmiede München", "Café Überall", "Société Générale de Démonstration"};
    QRandomGenerator random(2025);
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string first = firstNames[random.bounded(20)];
        const std::string last = lastNames[random.bounded(20)];
        Json p {{"id", 10001 + i}, {"firstName", first}, {"lastName", last},
            {"email", "person" + std::to_string(10001 + i) + "@example.org"},
            {"position", "Software Engineer"}};
        if (i % 9 != 4)
            p["company"] = Json {{"id", 800 + i % 6}, {"name", companies[i % 6]}};
        list.push_back(std::move(p));
    }
    return list;
}

// Events as the application's event loop handles them, the deletion of released cards included
// (processEvents() alone leaves deleteLater() to a loop that this program never runs).
void pump()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A memory figure of this process from /proc/self/status ("VmRSS:", "VmHWM:"), in MB.
long statusMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong() / 1024;
    }
    return -1;
}

void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %6.2f ms   p95 %6.2f ms   max %6.2f ms\n", what, times[times.size() / 2],
        times[std::min(times.size() - 1, times.size() * 95 / 100)], times.back());
}

} // namespace

int main(int argc, char* argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const Json participants = makeParticipants(count);
    // Typing a name and deleting it again, one keystroke at a time.
    const QStringList keystrokes {QStringLiteral("m"), QStringLiteral("mü"), QStringLiteral("mül"),
        QStringLiteral("müll"), QStringLiteral("mülle"), QStringLiteral("müller"), QStringLiteral("mülle"),
        QStringLiteral("müll"), QStringLiteral("mül"), QStringLiteral("mü"), QStringLiteral("m"), QString(),
        QStringLiteral("a"), QStringLiteral("an"), QString()};

    // The filter and the model update alone.
    std::vector<double> modelTimes;
    {
        ParticipantsViewModel screen;
        QElapsedTimer load;
        load.start();
        screen.participants()->reset(participants);
        std::printf(
            "%d participants, list load with lower-casing: %.1f ms\n", count, load.nsecsElapsed() / 1e6);
        for (int round = 0; round < rounds; ++round) {
            for (const QString& text : keystrokes) {
                QElapsedTimer clock;
                clock.start();
                screen.setSearch(text);
                modelTimes.push_back(clock.nsecsElapsed() / 1e6);
            }
        }
    }

    // The screen in a window: the keystroke up to the first frame with the new cards.
    test::StateFixture state;
    Translator translator(state.store);
    AppShell shell(state.store, nullptr);
    QQmlEngine engine;
    translator.setEngine(&engine);
    registerQmlSingletons(state.store, translator, shell);
    test::ScreenServices facilities(state.store, state.dir.path());
    AppServices services;
    services.store = &state.store;
    services.translator = &translator;
    services.shell = &shell;
    facilities.fill(services);
    services.attachTo(engine);
    shell.selectEvent(Json {{"id", 1}, {"name", "Benchmark"}});

    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 960);
    view.setSource(QUrl(QStringLiteral("qrc:/Tessaly/ParticipantsScreen.qml")));
    view.show();
    auto* screen
        = view.rootObject()->findChild<ParticipantsViewModel*>(QStringLiteral("participantsViewModel"));
    if (!screen) {
        std::fprintf(stderr, "no participants view model\n");
        return 1;
    }
    // No platform listening here: the load fails at once; the list is handed in directly.
    while (screen->loading())
        pump();
    screen->participants()->reset(participants);

    QElapsedTimer clock;
    qint64 shown = -1;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
        if (shown < 0)
            shown = clock.nsecsElapsed();
    });
    auto settle = [&] {
        shown = -1;
        clock.start();
        view.update();
        while (shown < 0)
            pump();
    };
    settle();
    std::vector<double> frameTimes;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& text : keystrokes) {
            shown = -1;
            clock.start();
            screen->setSearch(text);
            while (shown < 0)
                pump();
            frameTimes.push_back(shown / 1e6);
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("  \"%s\" %d rows: %.1f ms\n", qPrintable(text),
                    screen->participants()->rowCount(), shown / 1e6);
        }
    }

    std::printf("%d keystrokes\n", int(modelTimes.size()));
    report("keystroke -> filter and model update", modelTimes);
    report("keystroke -> frame on screen (software)", frameTimes);
    screen->setSearch({});

    // The history: one row per participant's print, the first 60 % printed once, the next 20 %
    // twice, the rest never.
    DatabaseService database(state.dir.path());
    CacheDatabase cache(database);
    PrintHistory history(cache);
    test::await(cache.openCacheDatabase());
    const QString platform = QStringLiteral("https://demo.halvix.test");
    const QString insert = QStringLiteral(
        "INSERT INTO print_history (platformUrl, eventId, participantId, personalization, printedAt, method, "
        "printerNames, fallback, origin, ticketId, outcome) VALUES (?, '1', ?, NULL, ?, 'qz', '[\"Desk "
        "1\"]', "
        "NULL, 'click', NULL, 'sent')");
    std::vector<Json> rows;
    for (int i = 0; i < count; ++i) {
        const int person = i < count * 6 / 10 ? i : count * 6 / 10 + (i - count * 6 / 10) / 2;
        rows.push_back(Json::array({toStd(PrintHistory::platformKey(platform)),
            PrintHistory::keyOf(10001 + person), toStd(CacheDatabase::timestamp())}));
    }
    test::await(database.executeEach(PrintHistory::kDatabaseName, insert, std::move(rows)));

    std::vector<double> readTimes, applyTimes, marksFrameTimes, switchTimes, switchFrameTimes;
    const int filters[] = {2, 1, 0, 1, 2, 0};
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer read;
        read.start();
        PrintSummaries summaries = test::await(history.loadSummaries(platform, 1));
        readTimes.push_back(read.nsecsElapsed() / 1e6);
        screen->participants()->setSummaries({});
        settle();
        shown = -1;
        clock.start();
        screen->participants()->setSummaries(std::move(summaries));
        applyTimes.push_back(clock.nsecsElapsed() / 1e6);
        while (shown < 0)
            pump();
        marksFrameTimes.push_back(shown / 1e6);
        for (const int filter : filters) {
            shown = -1;
            clock.start();
            screen->setPrintFilter(filter);
            switchTimes.push_back(clock.nsecsElapsed() / 1e6);
            while (shown < 0)
                pump();
            switchFrameTimes.push_back(shown / 1e6);
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("  filter %d, %d rows: %.1f ms in the model and view, %.1f ms to the frame\n",
                    filter, screen->participants()->rowCount(), switchTimes.back(), shown / 1e6);
        }
    }
    // The filter and the model update alone, as for the keystrokes above.
    std::vector<double> modelSwitchTimes;
    {
        ParticipantsViewModel alone;
        alone.participants()->reset(participants);
        alone.participants()->setSummaries(screen->participants()->summaries());
        for (int round = 0; round < rounds; ++round) {
            for (const int filter : filters) {
                QElapsedTimer switching;
                switching.start();
                alone.setPrintFilter(filter);
                modelSwitchTimes.push_back(switching.nsecsElapsed() / 1e6);
            }
        }
    }
    std::printf("%d history rows, %d printed participants\n", count, screen->printedCount());
    int cards = 0;
    for (QList<QQuickItem*> pending {view.rootObject()}; !pending.isEmpty();) {
        QQuickItem* item = pending.takeFirst();
        cards += item->objectName() == QLatin1String("participantCard") && item->isVisible();
        pending += item->childItems();
    }
    std::printf("%d cards made\n", cards);
    report("history read (beside the list's load)", readTimes);
    report("summaries applied to the list (UI thread)", applyTimes);
    report("summaries -> frame with the marks", marksFrameTimes);
    report("filter switch -> filter and model update", modelSwitchTimes);
    report("filter switch -> model update with the view", switchTimes);
    report("filter switch -> frame on screen (software)", switchFrameTimes);

    // The whole list shown and scrolled once, top to bottom, a screenful at a time.
    screen->setPrintFilter(0);
    settle();
    QQuickItem* grid = nullptr;
    for (QList<QQuickItem*> pending {view.rootObject()}; !pending.isEmpty() && !grid;) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == QLatin1String("participantsList"))
            grid = item;
        pending += item->childItems();
    }
    if (!grid) {
        std::fprintf(stderr, "no list\n");
        return 1;
    }
    const qreal end = grid->property("contentHeight").toReal() - grid->height();
    for (qreal y = 0; y < end + grid->height(); y += grid->height()) {
        grid->setProperty("contentY", std::min(y, end));
        settle();
    }
    std::printf("resident memory after the list shown and scrolled: %ld MB (peak %ld MB)\n",
        statusMb("VmRSS:"), statusMb("VmHWM:"));
    return 0;
}
