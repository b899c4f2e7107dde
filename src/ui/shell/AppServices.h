#pragma once

#include <QObject>

class QQmlEngine;

namespace tessaly {

class AppShell;
class AppStore;
class CacheDatabase;
class HostCommands;
class PlatformClient;
class PrintDesk;
class PrintDispatcher;
class PrintHistory;
class ScanPrinter;
class QzTrayClient;
class Translator;
struct Config;

// The long-lived objects that main() creates, handed to the screens' view models. Members are
// non-owning; any may be null in a test that does not need it.
class AppServices : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    AppStore* store = nullptr;
    Translator* translator = nullptr;
    AppShell* shell = nullptr;
    PlatformClient* platform = nullptr;
    CacheDatabase* cache = nullptr;
    QzTrayClient* qzTray = nullptr;
    PrintDispatcher* printDispatcher = nullptr;
    PrintHistory* printHistory = nullptr;
    PrintDesk* printDesk = nullptr;
    ScanPrinter* scanPrinter = nullptr;
    HostCommands* hostCommands = nullptr;
    const Config* config = nullptr;

    // Makes these services the ones that view models created by `engine` find, and gives the
    // engine the screens' picture network (ScreenNetwork.h). Call before the engine loads.
    void attachTo(QQmlEngine& engine);
    // The services of the engine that created `qmlObject`; null outside QML or before attachTo.
    static AppServices* of(const QObject* qmlObject);
};

} // namespace tessaly
