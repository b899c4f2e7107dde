/*
 * Registers the three objects with QML by address, without copying them, so they must outlive the
 * engine whose QML uses them.
 */
#include "QmlRegistration.h"

#include "AppShell.h"
#include "state/AppStore.h"
#include "Translator.h"

#include <QQmlEngine>

namespace tessaly {

void registerQmlSingletons(AppStore& store, Translator& translator, AppShell& shell)
{
    qmlRegisterSingletonInstance("Tessaly.Core", 1, 0, "AppStore", &store);
    qmlRegisterSingletonInstance("Tessaly.Core", 1, 0, "Translator", &translator);
    qmlRegisterSingletonInstance("Tessaly.Core", 1, 0, "AppShell", &shell);
}

} // namespace tessaly
