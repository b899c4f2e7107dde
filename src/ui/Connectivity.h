#pragma once

#include <optional>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tessaly {

// Follows whether the system is online. Uses the system's network information backend
// (QNetworkInformation: NetworkManager or GLib on Linux) when one loads; without one it looks at
// the network interfaces every few seconds: online while any non-loopback interface is up
// with an address.
class Connectivity : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 3000;

    explicit Connectivity(QObject* parent = nullptr);

    // Starts following the system; the first reading is available at once where the system
    // knows it.
    void start();

    // The last reading; nullopt while unknown.
    std::optional<bool> online() const { return m_online; }
    // "backend:<name>" or "interfaces": what the readings come from (for the log).
    const QString& source() const { return m_source; }

    // A new reading; `onlineChanged` follows when it differs from the last one.
    void report(bool online);

Q_SIGNALS:
    void onlineChanged(bool online);

private:
    void pollInterfaces();

    std::optional<bool> m_online;
    QString m_source;
    QTimer m_poll;
};

} // namespace tessaly
