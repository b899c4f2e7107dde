#pragma once

namespace tessaly {

class AppShell;
class AppStore;
class Translator;

// Makes the application's objects reachable from QML as singletons of "Tessaly.Core".
// Call before the first QML file is loaded.
void registerQmlSingletons(AppStore& store, Translator& translator, AppShell& shell);

} // namespace tessaly
