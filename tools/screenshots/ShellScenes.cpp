// Scenes of the shell, the sign-in screen and the events screen.

#include "AppContext.h"
#include "host/Error.h"
#include "Scenes.h"
#include "state/AppStore.h"
#include "ui/events/EventListModel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

namespace tessaly::shots {

namespace {

// Fills in the form, submits it and returns once the attempt is over, whether accepted or refused.
// A caller that needs a successful sign-in has to check the screen itself.
void signInStep(Stage& stage, const QString& email, const QString& mfaCode)
{
    QObject* login = stage.required(QStringLiteral("loginViewModel"));
    login->setProperty("platformUrl", stage.platformBase);
    login->setProperty("email", email);
    login->setProperty("password", QStringLiteral("demo1234"));
    login->setProperty("mfaCode", mfaCode);
    QMetaObject::invokeMethod(login, "submit");
    // A successful sign-in can remove the login screen and its view model with it, so the object
    // is looked up at each poll instead of using `login`. Its absence counts as finished.
    stage.waitFor([&] {
        return !stage.object(QStringLiteral("loginViewModel"))
            || !stage.object(QStringLiteral("loginViewModel"))->property("submitting").toBool();
    });
}

// Waits for the events screen's first page and its pictures.
void eventsLoaded(Stage& stage)
{
    // The view model may not exist yet just after a change of screen, so its absence means waiting
    // on. A time-out is not reported; the scene is then pictured as it is.
    stage.waitFor([&] {
        QObject* events = stage.object(QStringLiteral("eventsViewModel"));
        return events && !events->property("loading").toBool();
    });
    // Twice the usual pause, because the event pictures can arrive after the list itself.
    stage.settle(1200);
}

// Throws Error when the events screen is not in the window, which main() counts as a scene that
// could not be prepared.
QObject* eventsModel(Stage& stage)
{
    return stage.required(QStringLiteral("eventsViewModel"));
}

// Offline, with the platform failing: the other mode, from the cache.
void switchModeOffline(Stage& stage)
{
    // main() starts the application with followConnectivity off, so the online state is set by
    // hand. Both this and the fault come before the toggle, so that the request it causes already
    // meets them.
    stage.app.store.setIsOnline(false);
    stage.control(QStringLiteral("fault"), R"({"path": "/events/my-events/", "drop": true})");
    // This flips the mode and does not set it, so the result depends on the scene order: "past"
    // leaves past events, the first call here goes to upcoming and the second back to past.
    QMetaObject::invokeMethod(eventsModel(stage), "togglePastMode");
    eventsLoaded(stage);
}

} // namespace

void addShellScenes(std::vector<Scene>& scenes)
{
    // Nothing to prepare: the final `true` is beforeStart, which makes main() take the picture
    // before it starts the shell. That works as long as no ordinary scene comes earlier in the
    // list, since the first of those starts it.
    scenes.push_back({QStringLiteral("shell"), QStringLiteral("loading"),
        [](Stage&) -> QCoro::Task<void> { co_return; }, true});

    scenes.push_back(
        {QStringLiteral("login"), QStringLiteral("empty"), [](Stage& stage) -> QCoro::Task<void> {
             // A wrong screen is turned into an error, so that main() skips the pictures instead
             // of saving another screen under this name.
             if (stage.app.shell.screen() != QLatin1String("login"))
                 throw Error(QStringLiteral("the login screen is not shown"));
             co_return;
         }});

    scenes.push_back(
        {QStringLiteral("login"), QStringLiteral("mfa-error"), [](Stage& stage) -> QCoro::Task<void> {
             // Two submissions of the same account, first without a code and then with one; the
             // picture shows what the second leaves on the screen.
             signInStep(stage, QStringLiteral("mfa@demo.test"), {});
             signInStep(stage, QStringLiteral("mfa@demo.test"), QStringLiteral("000000"));
             co_return;
         }});

    scenes.push_back(
        {QStringLiteral("onboarding"), QStringLiteral("start"), [](Stage& stage) -> QCoro::Task<void> {
             // The empty code also clears the one typed in the scene before, as signInStep()
             // writes all the fields each time.
             signInStep(stage, QStringLiteral("organiser@demo.test"), {});
             if (!stage.waitFor([&] { return stage.app.shell.screen() == QLatin1String("onboarding"); }))
                 throw Error(QStringLiteral("not signed in"));
             co_return;
         }});

    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("upcoming"), [](Stage& stage) -> QCoro::Task<void> {
             // The events screen is waited for after this task has finished. The wizard's further
             // steps have to come earlier in the list, as this ends onboarding.
             QCoro::Task<void> complete = stage.app.store.completeOnboarding(false);
             co_await std::move(complete);
             eventsLoaded(stage);
         }});

    // The header at the widest and the narrowest window.
    for (const int width : {1920, 960}) {
        // The width becomes part of the state and so of the file name: 1920 gives
        // "events-upcoming-1920-en.png".
        scenes.push_back({QStringLiteral("events"), QStringLiteral("upcoming-%1").arg(width),
            [width](Stage& stage) -> QCoro::Task<void> {
                QQuickWindow* window = stage.app.window();
                window->resize(width, window->height());
                stage.settle(300);
                co_return;
            }});
    }
    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("loading-more"), [](Stage& stage) -> QCoro::Task<void> {
             QQuickWindow* window = stage.app.window();
             // Undoes the 960 pixels left by the scene before; a window size stays until another
             // scene changes it.
             window->resize(1280, window->height());
             // The delay has to outlast both pictures: two pauses of 300 ms here and one of 600 ms
             // for each language make about 1800 of the 5000 ms, plus the time to grab and save.
             stage.control(QStringLiteral("fault"), R"({"path": "/events/my-events/", "delayMs": 5000})");
             QMetaObject::invokeMethod(eventsModel(stage), "loadMore");
             // Down to the button under the list, once the layout has settled.
             stage.settle(300);
             if (QObject* list = stage.object(QStringLiteral("eventsList")))
                 list->setProperty("contentY",
                     list->property("contentHeight").toReal() - list->property("height").toReal());
             stage.settle(300);
             co_return;
         }});

    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("past"), [](Stage& stage) -> QCoro::Task<void> {
             // control() returns after the platform has answered, so the reset is done before the
             // toggle sends its request.
             stage.control(QStringLiteral("reset"), "{}");
             QMetaObject::invokeMethod(eventsModel(stage), "togglePastMode");
             eventsLoaded(stage);
             co_return;
         }});

    // Offline, each mode lists the cached events as the platform would: upcoming from today,
    // soonest first; past (the next scene), latest first.
    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("offline-upcoming"), [](Stage& stage) -> QCoro::Task<void> {
             switchModeOffline(stage);
             co_return;
         }});

    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("offline"), [](Stage& stage) -> QCoro::Task<void> {
             switchModeOffline(stage);
             // Back to the top, where the offline notice stands.
             if (QObject* list = stage.object(QStringLiteral("eventsList")))
                 list->setProperty("contentY", 0);
             stage.settle(300);
             co_return;
         }});

    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("empty"), [](Stage& stage) -> QCoro::Task<void> {
             stage.app.store.setIsOnline(true);
             stage.control(QStringLiteral("fault"),
                 R"({"path": "/events/my-events/", "status": 200, "body": []})");
             // Reloads without changing the mode, now that the same path answers with an empty
             // list and the application counts as online.
             QMetaObject::invokeMethod(eventsModel(stage), "reload");
             eventsLoaded(stage);
             co_return;
         }});

    // A full disk: the list from the platform as usual, the warning across the top.
    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("disk-full"), [](Stage& stage) -> QCoro::Task<void> {
             // The failure is only reported, as a failed write would do; no disk is filled.
             stage.app.diskWrites.reportFailure(
                 DiskWriteReporter::kHistory, QStringLiteral("Statement failed: database or disk is full"));
             QMetaObject::invokeMethod(eventsModel(stage), "reload");
             eventsLoaded(stage);
             co_return;
         }});

    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("toasts"), [](Stage& stage) -> QCoro::Task<void> {
             // Reports a successful write under the same key as the failure of the scene before,
             // so the two belong together.
             stage.app.diskWrites.reportWritten(DiskWriteReporter::kHistory);
             QMetaObject::invokeMethod(eventsModel(stage), "reload");
             eventsLoaded(stage);
             ToastModel* toasts = stage.app.shell.toasts();
             // In the interface's words: each language's picture shows them in its own.
             toasts->showText(QStringLiteral("success"), QStringLiteral("participants.printingBadge"),
                 {{QStringLiteral("name"), QStringLiteral("Alex Morgan")}});
             toasts->showText(QStringLiteral("loading"), QStringLiteral("participants.printingBadge"),
                 {{QStringLiteral("name"), QStringLiteral("Dana Whitfield-Okonkwo")}});
             toasts->showText(QStringLiteral("warning"), QStringLiteral("settings.qzNotDetected"));
             co_return;
         }});

    scenes.push_back(
        {QStringLiteral("participants"), QStringLiteral("frame"), [](Stage& stage) -> QCoro::Task<void> {
             // The toasts were left standing for the picture before and would otherwise lie over
             // this screen.
             stage.app.shell.toasts()->clear();
             QMetaObject::invokeMethod(eventsModel(stage), "open", Q_ARG(int, 0));
             stage.settle();
             co_return;
         }});

    // The Demo Summit as if it happened today: its tag and, its list cached by the participants
    // scenes, the day's progress.
    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("today"), [](Stage& stage) -> QCoro::Task<void> {
             stage.control(QStringLiteral("reset"), "{}");
             stage.app.store.setIsOnline(true);
             stage.app.shell.backToEvents();
             eventsLoaded(stage);
             auto* list = qobject_cast<EventListModel*>(eventsModel(stage)->property("events").value<QObject*>());
             // Covers an object of another type, for which the cast gives null, and an empty list,
             // where taking the first event below would be invalid.
             if (!list || list->count() == 0)
                 throw Error(QStringLiteral("no events listed"));
             // The Demo Summit (1001), whose list the participants scenes cached and printed from.
             Json summit = list->events()[0];
             // The first event is the fallback when 1001 is not listed. An event without an id
             // yields a null value, which differs from 1001, so it is passed over without an
             // exception.
             for (const Json& event : list->events()) {
                 if (event.value("id", Json()) == Json(1001))
                     summit = event;
             }
             // Moves the list's idea of today to the event's start day instead of changing the
             // event, so the scene does not depend on the date it is run.
             list->setToday(EventListModel::startDay(summit));
             QMetaObject::invokeMethod(eventsModel(stage), "reload");
             eventsLoaded(stage);
             co_return;
         }});

    scenes.push_back(
        {QStringLiteral("settings"), QStringLiteral("open"), [](Stage& stage) -> QCoro::Task<void> {
             // A plain scene that also marks a place: addSettingsScenes() puts its own in its
             // stead, and they open the screen themselves.
             stage.app.shell.openSettings();
             stage.settle();
             co_return;
         }});

    // The smallest window every screen holds.
    scenes.push_back(
        {QStringLiteral("events"), QStringLiteral("smallest-window"), [](Stage& stage) -> QCoro::Task<void> {
             // The scenes before leave the settings open, so these are closed before going back to
             // the list.
             stage.app.shell.closeSettings();
             stage.app.shell.backToEvents();
             QQuickWindow* window = stage.app.window();
             // The window keeps this size for the login scene that follows, which does not set it
             // again.
             window->resize(window->minimumSize());
             eventsLoaded(stage);
             co_return;
         }});
    scenes.push_back(
        {QStringLiteral("login"), QStringLiteral("smallest-window"), [](Stage& stage) -> QCoro::Task<void> {
             // Comes last among these scenes because it ends the session; a scene needing the
             // events would have to sign in again.
             stage.app.shell.logout();
             stage.settle();
             co_return;
         }});
}

} // namespace tessaly::shots
