// Scenes of the participants screen: the placeholders while nothing is cached, the list (also at
// the narrowest and a wide window), the cached list while refreshing, the search (a full name,
// nobody found), a cut name read on keyboard focus, the preview panel, the manual badge,
// scan-to-print with its toast, the print history's marks, the print filter and the question
// before a reprint, the offer of scans missed while stopped and its list, the offline notice and an event without participants.

#include "AppContext.h"
#include "host/Error.h"
#include "Scenes.h"
#include "state/AppStore.h"
#include "state/PrintHistory.h"
#include "support/PrintedRecords.h"
#include "ui/events/EventListModel.h"
#include "ui/events/EventsViewModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ui/shell/Translator.h"

#include <algorithm>
#include <QCursor>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

namespace tessaly::shots {

namespace {

QObject* participantsModel(Stage& stage)
{
    return stage.required(QStringLiteral("participantsViewModel"));
}

// Waits for the list and its pictures.
void participantsLoaded(Stage& stage)
{
    if (!stage.waitFor([&] {
            QObject* model = stage.object(QStringLiteral("participantsViewModel"));
            return model && !model->property("loading").toBool();
        }))
        throw Error(QStringLiteral("the participants did not load"));
    stage.settle(1500);
}

// The window at `width` (its height kept), laid out anew.
void resizeWindow(Stage& stage, int width)
{
    if (QQuickWindow* window = stage.app.window())
        window->resize(width, window->height());
    stage.settle(300);
}

// Back to the events and into the event with `eventId` (found in the events list, else a
// record of its id and name alone); with `wait` until its list is in.
void openEvent(Stage& stage, const Json& eventId, const char* fallbackName, bool wait = true)
{
    stage.app.shell.closeSettings();
    stage.app.shell.backToEvents();
    stage.waitFor([&] {
        QObject* events = stage.object(QStringLiteral("eventsViewModel"));
        return events && !events->property("loading").toBool();
    });
    auto* events = qobject_cast<EventsViewModel*>(stage.object(QStringLiteral("eventsViewModel")));
    Json record {{"id", eventId}, {"name", fallbackName}};
    if (events) {
        for (const Json& event : events->events()->events()) {
            if (event.value("id", Json()) == eventId)
                record = event;
        }
    }
    stage.app.shell.selectEvent(record);
    if (wait)
        participantsLoaded(stage);
}

// The toast of a scanned ticket, shown again in each language the scene is rendered in.
QPointer<QObject> toastGuard;

void showScanToast(Stage& stage)
{
    ToastModel* toasts = stage.app.shell.toasts();
    toasts->clear();
    toasts->showText(QStringLiteral("info"), QStringLiteral("participants.printingBadge"),
        {{QStringLiteral("name"), QStringLiteral("Mara Lindqvist")}});
}

std::vector<Scene> participantsScenes()
{
    std::vector<Scene> scenes;
    // Nothing cached yet and the platform slow: placeholder cards, no counts.
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("loading"), [](Stage& stage) -> QCoro::Task<void> {
             stage.control(QStringLiteral("reset"), "{}");
             stage.app.shell.toasts()->clear();
             // The pointer rests on the header, where it hovers nothing: cards and buttons under
             // it would show their hover look and tooltips.
             if (QQuickWindow* window = stage.app.window())
                 QCursor::setPos(window->mapToGlobal(QPoint(window->width() / 2, 4)));
             stage.control(QStringLiteral("fault"),
                 "{\"path\": \"/events/1001/users/\", \"delayMs\": 60000, \"count\": 1}");
             openEvent(stage, 1001, "Tessaly Demo Summit", false);
             stage.settle();
             co_return;
         }});
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("list"), [](Stage& stage) -> QCoro::Task<void> {
             stage.control(QStringLiteral("reset"), "{}");
             openEvent(stage, 1001, "Tessaly Demo Summit");
             co_return;
         }});
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("list-960"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 960);
            co_return;
        }});
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("list-1920"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 1920);
            co_return;
        }});
    // The list is cached now: opened again with the platform slow, the cached copy at once.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("refreshing"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 1280);
            stage.control(QStringLiteral("fault"),
                "{\"path\": \"/events/1001/users/\", \"delayMs\": 60000, \"count\": 1}");
            openEvent(stage, 1001, "Tessaly Demo Summit", false);
            if (!stage.waitFor([&] {
                    QObject* model = stage.object(QStringLiteral("participantsViewModel"));
                    return model && model->property("refreshing").toBool();
                }))
                throw Error(QStringLiteral("the cached list was not shown"));
            stage.settle(1500);
            co_return;
        }});
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("search"), [](Stage& stage) -> QCoro::Task<void> {
             stage.control(QStringLiteral("reset"), "{}");
             openEvent(stage, 1001, "Tessaly Demo Summit");
             // A company's name finds its people.
             participantsModel(stage)->setProperty("search", QStringLiteral("calder"));
             stage.settle();
             co_return;
         }});
    // A full name, typed without its accents or capitals, finds the person.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("search-fullname"),
        [](Stage& stage) -> QCoro::Task<void> {
            participantsModel(stage)->setProperty("search", QStringLiteral("mara lindqvist"));
            stage.settle();
            co_return;
        }});
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("search-none"),
        [](Stage& stage) -> QCoro::Task<void> {
            participantsModel(stage)->setProperty("search", QStringLiteral("Mara Lindgren"));
            stage.settle();
            co_return;
        }});
    // A name too long for its card, read whole while the card has the keyboard focus.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("cut-name"),
        [](Stage& stage) -> QCoro::Task<void> {
            participantsModel(stage)->setProperty("search", QStringLiteral("Oettingen"));
            stage.settle();
            // The list's first card takes the focus from the keyboard.
            QQuickItem* grid = stage.item(QStringLiteral("participantsList"));
            if (!grid)
                throw Error(QStringLiteral("no list"));
            grid->setProperty("currentIndex", 0);
            grid->forceActiveFocus(Qt::TabFocusReason);
            stage.settle();
            co_return;
        }});
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("cut-name-960"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 960);
            stage.settle();
            co_return;
        }});
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("preview"), [](Stage& stage) -> QCoro::Task<void> {
             resizeWindow(stage, 1280);
             QObject* model = participantsModel(stage);
             model->setProperty("search", QString());
             stage.settle(300);
             QMetaObject::invokeMethod(model, "select", Q_ARG(int, 4));
             if (!stage.waitFor([&] {
                     QObject* preview = stage.object(QStringLiteral("badgePreviewModel"));
                     return preview && preview->property("status").toInt() == 1;
                 }))
                 throw Error(QStringLiteral("the preview did not render"));
             stage.settle();
             co_return;
         }});
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("manual-badge"),
        [](Stage& stage) -> QCoro::Task<void> {
            QMetaObject::invokeMethod(participantsModel(stage), "clearSelection");
            QObject* dialog = stage.required(QStringLiteral("manualBadgeDialog"));
            QMetaObject::invokeMethod(dialog, "open");
            stage.settle(300);
            stage.required(QStringLiteral("manualFirstName"))->setProperty("text", QStringLiteral("Robin"));
            stage.required(QStringLiteral("manualLastName"))
                ->setProperty("text", QStringLiteral("Achterberg"));
            stage.required(QStringLiteral("manualPosition"))
                ->setProperty("text", QStringLiteral("Keynote Speaker"));
            stage.settle();
            co_return;
        }});
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("scanning"), [](Stage& stage) -> QCoro::Task<void> {
             QMetaObject::invokeMethod(stage.required(QStringLiteral("manualBadgeDialog")), "close");
             stage.app.store.setScanToPrint(true);
             delete toastGuard;
             toastGuard = new QObject;
             QObject::connect(&stage.app.translator, &Translator::languageChanged, toastGuard,
                 [&stage] { showScanToast(stage); });
             showScanToast(stage);
             stage.settle();
             co_return;
         }});
    // Badges printed for a few of the first participants (the first twice): the event opened
    // again shows their marks.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("printed"),
        [](Stage& stage) -> QCoro::Task<void> {
            delete toastGuard;
            stage.app.shell.toasts()->clear();
            stage.app.store.setScanToPrint(false);
            auto* model = qobject_cast<ParticipantsViewModel*>(participantsModel(stage));
            if (!model)
                throw Error(QStringLiteral("no participants view model"));
            const Json& all = model->participants()->all();
            const QString platform = stage.app.store.auth() ? stage.app.store.auth()->platformUrl : QString();
            const std::pair<size_t, PrintResult> prints[]
                = {{0, PrintResult {"qz", {"Desk 1"}}}, {0, PrintResult {"qz", {"Desk 2"}}},
                    {2, PrintResult {"qz", {"Desk 1"}}}, {5, PrintResult {"dialog", {}}}};
            for (const auto& [row, result] : prints) {
                if (row >= all.size())
                    continue;
                QCoro::Task<qint64> writing = test::recordPrinted(
                    stage.app.printHistory, PrintSubject {platform, 1001, all[row].value("id", Json())}, result);
                co_await std::move(writing);
            }
            openEvent(stage, 1001, "Tessaly Demo Summit");
        }});
    // The marks on the narrowest cards: the check alone, the name keeps its room.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("printed-960"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 960);
            co_return;
        }});
    // The preview of a participant printed twice carries the mark too.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("printed-preview"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 1280);
            QObject* model = participantsModel(stage);
            QMetaObject::invokeMethod(model, "select", Q_ARG(int, 0));
            if (!stage.waitFor([&] {
                    QObject* preview = stage.object(QStringLiteral("badgePreviewModel"));
                    return preview && preview->property("status").toInt() == 1;
                }))
                throw Error(QStringLiteral("the preview did not render"));
            stage.settle();
            co_return;
        }});
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("filter-printed"),
        [](Stage& stage) -> QCoro::Task<void> {
            QMetaObject::invokeMethod(participantsModel(stage), "clearSelection");
            participantsModel(stage)->setProperty("printFilter", 2);
            stage.settle();
            co_return;
        }});
    // With the reprint guard on, printing the first participant again asks first.
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("reprint"), [](Stage& stage) -> QCoro::Task<void> {
             auto* model = qobject_cast<ParticipantsViewModel*>(participantsModel(stage));
             model->setProperty("printFilter", 0);
             stage.app.store.setAskBeforeReprint(true);
             stage.settle(300);
             QMetaObject::invokeMethod(model, "printRow", Q_ARG(int, 0));
             if (!stage.waitFor([&] { return model->reprint()->asked(); }))
                 throw Error(QStringLiteral("printing again did not ask"));
             stage.settle();
             co_return;
         }});
    // Tickets scanned while Tessaly was down with Auto-Print on: the offer, then its list.
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("missed-scans"), [](Stage& stage) -> QCoro::Task<void> {
             auto* model = qobject_cast<ParticipantsViewModel*>(participantsModel(stage));
             model->reprint()->cancel();
             stage.app.store.setAskBeforeReprint(false);
             const Json& all = model->participants()->all();
             std::vector<ScanPrinter::MissedScan> scans;
             const QDateTime since = QDateTime::currentDateTime().addSecs(-40 * 60);
             for (size_t i = 0; i < std::min<size_t>(all.size(), 12); ++i)
                 scans.push_back({Json::object(), all[i],
                     since.addSecs(qint64(i) * 150 + 60).toUTC().toString(Qt::ISODateWithMs)});
             model->missedScans()->offer(std::move(scans), since.toUTC().toString(Qt::ISODateWithMs));
             stage.settle();
             co_return;
         }});
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("missed-scans-list"),
        [](Stage& stage) -> QCoro::Task<void> {
            QMetaObject::invokeMethod(stage.required(QStringLiteral("missedScansDialog")), "open");
            stage.settle();
            co_return;
        }});
    // The same event again, its list request failing: the cached list with the notice.
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("offline"), [](Stage& stage) -> QCoro::Task<void> {
             QMetaObject::invokeMethod(stage.required(QStringLiteral("missedScansDialog")), "close");
             qobject_cast<ParticipantsViewModel*>(participantsModel(stage))->missedScans()->skip();
             delete toastGuard;
             stage.app.shell.toasts()->clear();
             stage.app.store.setScanToPrint(false);
             stage.app.store.setIsOnline(false);
             stage.control(QStringLiteral("fault"), "{\"path\": \"/events/1001/users/\", \"status\": 503}");
             openEvent(stage, 1001, "Tessaly Demo Summit");
             co_return;
         }});
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("no-participants"),
        [](Stage& stage) -> QCoro::Task<void> {
            stage.control(QStringLiteral("reset"), "{}");
            stage.app.store.setIsOnline(true);
            openEvent(stage, 991, "Sommerfest der Genossenschaft Süd");
            co_return;
        }});
    return scenes;
}

} // namespace

void addParticipantsScenes(std::vector<Scene>& scenes)
{
    // They take the place of the plain "frame" one.
    const auto frame = std::find_if(scenes.begin(), scenes.end(), [](const Scene& scene) {
        return scene.screen == QLatin1String("participants") && scene.state == QLatin1String("frame");
    });
    std::vector<Scene> participants = participantsScenes();
    if (frame != scenes.end()) {
        const auto position = scenes.erase(frame);
        scenes.insert(position, participants.begin(), participants.end());
    } else {
        scenes.insert(scenes.end(), participants.begin(), participants.end());
    }
}

} // namespace tessaly::shots
