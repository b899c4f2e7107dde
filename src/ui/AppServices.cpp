/*
 * Keeps the services object in a dynamic property of the QML engine, so that code holding only a
 * QML object finds it through of(), once attachTo() has run.
 */
#include "AppServices.h"

#include <QQmlEngine>

namespace tessaly {

namespace {
constexpr const char* kEngineProperty = "tessalyServices";
}

void AppServices::attachTo(QQmlEngine& engine)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

AppServices* AppServices::of(const QObject* qmlObject)
{
    const QQmlEngine* engine = qmlObject ? qmlEngine(qmlObject) : nullptr;
    if (!engine)
        return nullptr;
    return qobject_cast<AppServices*>(engine->property(kEngineProperty).value<QObject*>());
}

} // namespace tessaly
