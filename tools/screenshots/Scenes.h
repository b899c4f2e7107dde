#pragma once

#include <functional>
#include <QCoroTask>
#include <QString>
#include <vector>

class QQuickItem;

namespace tessaly {
class AppContext;
}

namespace tessaly::shots {

// What a scene can reach: the wired application and the stand-ins it runs against.
struct Stage {
    AppContext& app;
    QString platformBase; // address of the stand-in platform
    // Certificates the stand-in print service trusts, read at each connection; empty when the
    // service trusts anything. Emptying it makes the service block the next connection.
    QString printTrustFile;

    // The first item of the window with this object name; null when none.
    QQuickItem* item(const QString& objectName) const;
    // The first QML object (item or not) with this object name; null when none.
    QObject* object(const QString& objectName) const;
    // The same, throwing Error when there is none.
    QObject* required(const QString& objectName) const;
    // Runs the event loop until `done` holds or `timeoutMs` passes; false on time-out.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) const;
    // Lets animations, pictures and layouts settle.
    void settle(int ms = 600) const;
    // POST /_control/<action> to the stand-in platform.
    void control(const QString& action, const QByteArray& jsonBody) const;
};

// One state of one screen. `prepare` brings the window into it; the tool then renders it in
// every language. Scenes run in list order, each from the state the one before left.
struct Scene {
    QString screen;
    QString state;
    std::function<QCoro::Task<void>(Stage&)> prepare;
    // Rendered before the shell starts (the loading indicator).
    bool beforeStart = false;
};

// The scenes of the shell, the sign-in and the events screens.
void addShellScenes(std::vector<Scene>& scenes);
// The participants screen's states, in place of its plain frame.
void addParticipantsScenes(std::vector<Scene>& scenes);
// The wizard's steps 2 and 3 (after its first step) and the settings screen's states.
void addSettingsScenes(std::vector<Scene>& scenes);

} // namespace tessaly::shots
