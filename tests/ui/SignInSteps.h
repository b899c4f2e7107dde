#pragma once

// Steps that whole-window tests take before their own: signing in at the stand-in platform and
// opening one of its events. Each gives false or null when the window doesn't get there in time.

#include "AppContext.h"
#include "ui/events/EventListModel.h"
#include "ui/events/EventsViewModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "WindowProbe.h"

#include <QString>
#include <QTest>

namespace tessaly::test {

inline constexpr int kStepTimeoutMs = 30000;

// The stand-in platform's organiser account.
inline QString organiserEmail()
{
    return QStringLiteral("organiser@demo.test");
}
inline QString organiserPassword()
{
    return QStringLiteral("demo1234");
}

// The sign-in screen, once it shows, filled in and sent; what follows is the caller's to await.
[[nodiscard]] inline bool submitSignIn(
    AppContext& app, const QString& platformUrl, const QString& email = organiserEmail())
{
    if (!QTest::qWaitFor([&] { return object(app, "loginViewModel") != nullptr; }, kStepTimeoutMs))
        return false;
    QObject* login = object(app, "loginViewModel");
    login->setProperty("platformUrl", platformUrl);
    login->setProperty("email", email);
    login->setProperty("password", organiserPassword());
    QObject* button = object(app, "loginButton");
    return button && QMetaObject::invokeMethod(button, "clicked");
}

// Signed in as the organiser, on the events screen.
[[nodiscard]] inline bool signIn(AppContext& app, const QString& platformUrl)
{
    return submitSignIn(app, platformUrl)
        && QTest::qWaitFor([&] { return app.shell.screen() == QLatin1String("events"); }, kStepTimeoutMs);
}

// The event named `name` opened from the events screen (its list loaded first): the
// participants screen's view model, its own list possibly still loading.
inline ParticipantsViewModel* openEventNamed(AppContext& app, const QString& name)
{
    if (!QTest::qWaitFor([&] { return object(app, "eventsViewModel") != nullptr; }, kStepTimeoutMs))
        return nullptr;
    auto* events = qobject_cast<EventsViewModel*>(object(app, "eventsViewModel"));
    if (!events
        || !QTest::qWaitFor([&] { return !events->loading() && events->count() > 0; }, kStepTimeoutMs))
        return nullptr;
    int row = -1;
    for (int i = 0; i < events->count() && row < 0; ++i) {
        if (events->events()->index(i).data(EventListModel::NameRole).toString() == name)
            row = i;
    }
    if (row < 0 || !QMetaObject::invokeMethod(events, "open", Q_ARG(int, row)))
        return nullptr;
    if (!QTest::qWaitFor([&] { return object(app, "participantsViewModel") != nullptr; }, kStepTimeoutMs))
        return nullptr;
    return qobject_cast<ParticipantsViewModel*>(object(app, "participantsViewModel"));
}

} // namespace tessaly::test
