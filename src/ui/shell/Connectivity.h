#pragma once

#include <functional>
#include <optional>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tessaly {

// One network interface as the interface check sees it.
struct InterfaceState {
    bool up = false;
    bool running = false;
    bool loopback = false;
    QList<QHostAddress> addresses;
};

// The interface check: online while an interface that is up, running and not loopback has a
// global address (not loopback, link-local, multicast or unspecified; private networks count).
bool interfacesOnline(const QList<InterfaceState>& interfaces);
// The system's interfaces now.
QList<InterfaceState> systemInterfaces();

// Follows whether the system is online. Uses the system's network information backend
// (QNetworkInformation: NetworkManager or GLib on Linux) when one loads; without one it runs the
// interface check every few seconds. The backend's "Disconnected" is believed only when the
// interface check agrees: NetworkManager reports it for interfaces it does not manage (set up by
// ifupdown, say) while traffic flows through them. Until the backend reports a connection again,
// the interface check is then followed instead.
class Connectivity : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 3000;
    using InterfaceCheck = std::function<bool()>;

    explicit Connectivity(QObject* parent = nullptr);

    // Starts following the system; the first reading is available at once where the system
    // knows it.
    void start();

    // Replaces the interface check (interfacesOnline(systemInterfaces()) by default).
    void setInterfaceCheck(InterfaceCheck check) { m_interfaceCheck = std::move(check); }
    void setPollInterval(int ms) { m_poll.setInterval(ms); }

    // The last reading; nullopt while unknown.
    std::optional<bool> online() const { return m_online; }
    // "backend:<name>" or "interfaces": what the readings come from (for the log).
    const QString& source() const { return m_source; }

    // Reads the connection again now (a person's "Retry"): the system's backend where it is
    // followed, else the interface check.
    void recheck();

    // A new reading; `onlineChanged` follows when it differs from the last one.
    void report(bool online);
    // A reading of the system's backend: "Disconnected" (false) is confirmed by the interface
    // check first.
    void reportSystem(bool online);

Q_SIGNALS:
    void onlineChanged(bool online);

private:
    bool confirmedOnline(bool systemOnline);
    void pollInterfaces();

    std::optional<bool> m_online;
    QString m_source;
    QTimer m_poll;
    InterfaceCheck m_interfaceCheck;
};

} // namespace tessaly
