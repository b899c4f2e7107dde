#pragma once

#include <QObject>
#include <QtGlobal>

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

// The long-lived objects that main() creates, found by the view models that QML makes. Each
// view model declares the ones it uses and takes them from here once, at its completion; a
// test hands them to the view model directly. Members are non-owning; a test engine leaves out
// what none of its screens uses.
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
    // The same for a view model that cannot work without them: ends the program when its
    // engine has none.
    static const AppServices& required(const QObject* qmlObject);
    // `*facility`, ending the program when the engine's services lack it.
    template <typename T> static T& need(T* facility)
    {
        if (!facility)
            qFatal("A view model's facility is missing from its engine's services");
        return *facility;
    }
};

} // namespace tessaly
