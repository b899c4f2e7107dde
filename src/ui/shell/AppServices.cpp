#include "AppServices.h"

#include "AppShell.h"
#include "ScreenNetwork.h"

#include <QQmlEngine>

namespace tessaly {

namespace {
constexpr const char* kEngineProperty = "tessalyServices";
}

void AppServices::attachTo(QQmlEngine& engine)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // Every engine that shows the screens fetches their pictures under the same rules; a
    // picture that failed is tried again on the next screen.
    engine.setNetworkAccessManagerFactory(&screenNetworkFactory());
    if (shell) {
        const auto forget = [] { screenNetworkFactory().forgetFailures(); };
        connect(shell, &AppShell::screenChanged, this, forget);
        connect(shell, &AppShell::navigationChanged, this, forget);
    }
}

AppServices* AppServices::of(const QObject* qmlObject)
{
    const QQmlEngine* engine = qmlObject ? qmlEngine(qmlObject) : nullptr;
    if (!engine)
        return nullptr;
    return qobject_cast<AppServices*>(engine->property(kEngineProperty).value<QObject*>());
}

const AppServices& AppServices::required(const QObject* qmlObject)
{
    const AppServices* services = of(qmlObject);
    if (!services)
        qFatal("%s was made outside an engine with the application's services",
            qmlObject ? qmlObject->metaObject()->className() : "A view model");
    return *services;
}

} // namespace tessaly
