// Scenes of the participants screen: the placeholders while nothing is cached, the list (also at
// the narrowest and a wide window), the cached list while refreshing, the search (a full name,
// nobody found, several with one highlighted from the keyboard), a cut name read on keyboard
// focus, the preview panel, the manual badge, scan-to-print with its toast and the scans as they
// come, the cards' state lines (one card in each print state, also with the keyboard focus and in
// the preview), the print filter and the question before a reprint, the offer of scans missed
// while stopped and its list, the offline notice and an event without participants.

#include "AppContext.h"
#include "host/Error.h"
#include "Scenes.h"
#include "state/AppStore.h"
#include "state/BadgeSettings.h"
#include "state/PrintHistory.h"
#include "support/PrintedRecords.h"
#include "ui/events/EventListModel.h"
#include "ui/events/EventsViewModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ui/shell/Translator.h"

#include <algorithm>
#include <QCursor>
#include <tuple>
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

// The screen as the scene before left it, in a window `width` wide.
Scene atWidth(const char* state, int width)
{
    return {QStringLiteral("participants"), QString::fromLatin1(state), [width](Stage& stage) -> QCoro::Task<void> {
                resizeWindow(stage, width);
                stage.settle();
                co_return;
            }};
}

// The participant at `row` selected, once the preview shows the badge.
void showPreview(Stage& stage, int row)
{
    QMetaObject::invokeMethod(participantsModel(stage), "select", Q_ARG(int, row));
    if (!stage.waitFor([&] {
            QObject* preview = stage.object(QStringLiteral("badgePreviewModel"));
            return preview && preview->property("status").toInt() == 1;
        }))
        throw Error(QStringLiteral("the preview did not render"));
    stage.settle();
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
    // Type, see, print: several match, Down twice highlights the second; the hint under the field
    // says whom Enter prints, beside how many of the loaded ones match.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("search-keys"),
        [](Stage& stage) -> QCoro::Task<void> {
            QObject* model = participantsModel(stage);
            model->setProperty("search", QStringLiteral("an"));
            if (QQuickItem* field = stage.item(QStringLiteral("participantsSearch")))
                field->forceActiveFocus(Qt::OtherFocusReason);
            stage.settle(300);
            QMetaObject::invokeMethod(model, "moveHighlight", Q_ARG(int, 1));
            QMetaObject::invokeMethod(model, "moveHighlight", Q_ARG(int, 1));
            stage.settle();
            co_return;
        }});
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("search-keys-960"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 960);
            stage.settle();
            co_return;
        }});
    // A name too long for its card, read whole while the card has the keyboard focus.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("cut-name"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 1280);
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
    scenes.push_back(atWidth("cut-name-960", 960));
    // The panel over a narrow window too: the header's buttons go icon-only left of it.
    for (const int width : {960, 1280}) {
        scenes.push_back({QStringLiteral("participants"),
            width == 1280 ? QStringLiteral("preview") : QStringLiteral("preview-%1").arg(width),
            [width](Stage& stage) -> QCoro::Task<void> {
                resizeWindow(stage, width);
                participantsModel(stage)->setProperty("search", QString());
                // The keyboard back in the search, as the screen opens: the card focused before
                // would keep its whole texts shown in every scene after.
                if (QQuickItem* field = stage.item(QStringLiteral("participantsSearch")))
                    field->forceActiveFocus(Qt::OtherFocusReason);
                stage.settle(300);
                showPreview(stage, 4);
                co_return;
            }});
    }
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
    // The switch on at the narrowest window: the header as wide as while it was off.
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("scanning-960"), [](Stage& stage) -> QCoro::Task<void> {
             QMetaObject::invokeMethod(stage.required(QStringLiteral("manualBadgeDialog")), "close");
             stage.app.store.setScanToPrint(true);
             resizeWindow(stage, 960);
             stage.settle();
             co_return;
         }});
    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("scanning"), [](Stage& stage) -> QCoro::Task<void> {
             resizeWindow(stage, 1280);
             // The keyboard in the search, where the closed panel and dialog did not leave it.
             if (QQuickItem* field = stage.item(QStringLiteral("participantsSearch")))
                 field->forceActiveFocus(Qt::OtherFocusReason);
             stage.app.store.setScanToPrint(true);
             delete toastGuard;
             toastGuard = new QObject;
             QObject::connect(&stage.app.translator, &Translator::languageChanged, toastGuard,
                 [&stage] { showScanToast(stage); });
             showScanToast(stage);
             stage.settle();
             co_return;
         }});
    // Tickets scanned at the door meanwhile: three participants and a walk-in, newest first.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("scan-feed"),
        [](Stage& stage) -> QCoro::Task<void> {
            delete toastGuard;
            Json settings = stage.app.store.badgeSettings();
            settings["printer"]["printerNames"] = Json::array({"Desk 1"});
            stage.app.store.setBadgeSettings(settings);
            stage.app.scanPrinter.setPollInterval(300);
            if (!stage.waitFor([&] { return stage.app.scanPrinter.hasBaseline(); }))
                throw Error(QStringLiteral("Auto-Print took no baseline"));
            for (const char* scan : {"{\"eventId\": 1001, \"ticketId\": 71010}",
                     "{\"eventId\": 1001, \"ticketId\": 71011}",
                     "{\"eventId\": 1001, \"ticketId\": 5003, \"walkIn\": true}",
                     "{\"eventId\": 1001, \"ticketId\": 71012}"}) {
                stage.control(QStringLiteral("scan"), scan);
                stage.settle(700);
            }
            auto* model = qobject_cast<ParticipantsViewModel*>(participantsModel(stage));
            if (!stage.waitFor([&] {
                    return model && model->scanFeed()->count() == 4 && stage.app.printDesk.jobsUnderWay() == 0;
                }))
                throw Error(QStringLiteral("the scans did not come"));
            stage.app.shell.toasts()->clear();
            stage.settle();
            co_return;
        }});
    scenes.push_back(atWidth("scan-feed-960", 960));
    // One card in each print state the history holds: printed twice, printed, sent with the
    // outcome unknown, failed (with Retry) and opened as PDF. The event opened again shows them.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("printed"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 1280);
            stage.app.scanPrinter.setPollInterval(ScanPrinter::kPollIntervalMs);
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
            for (const auto& [row, outcome] : {std::pair {size_t(3), "sending"}, std::pair {size_t(4), "failed"}}) {
                PrintRecord record;
                record.subject = PrintSubject {platform, 1001, all[row].value("id", Json())};
                record.outcome = QString::fromLatin1(outcome);
                record.result = PrintResult {"qz", {"Desk 1"}};
                QCoro::Task<qint64> writing = stage.app.printHistory.rows().insert(record);
                co_await std::move(writing);
            }
            openEvent(stage, 1001, "Tessaly Demo Summit");
        }});
    // The state lines on the narrowest cards.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("printed-960"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 960);
            co_return;
        }});
    // A card with the keyboard focus: its ring around the card's edge.
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("printed-focus"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 1280);
            QQuickItem* grid = stage.item(QStringLiteral("participantsList"));
            if (!grid)
                throw Error(QStringLiteral("no list"));
            grid->setProperty("currentIndex", 4);
            grid->forceActiveFocus(Qt::TabFocusReason);
            stage.settle();
            co_return;
        }});
    // The preview of a participant printed twice carries the same line, and of one whose print
    // failed, its Retry.
    for (const auto& [state, row, width] : {std::tuple {"printed-preview", 0, 1280},
             std::tuple {"failed-preview", 4, 1280}, std::tuple {"failed-preview-960", 4, 960}}) {
        scenes.push_back({QStringLiteral("participants"), QString::fromLatin1(state),
            [row = row, width = width](Stage& stage) -> QCoro::Task<void> {
                resizeWindow(stage, width);
                showPreview(stage, row);
                co_return;
            }});
    }
    scenes.push_back({QStringLiteral("participants"), QStringLiteral("filter-printed"),
        [](Stage& stage) -> QCoro::Task<void> {
            resizeWindow(stage, 1280);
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
             stage.control(QStringLiteral("fault"), "{\"path\": \"/events/1001/users/\", \"drop\": true}");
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
