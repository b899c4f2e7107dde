/*
 * Keeps one reading of whether the system is online and signals its changes. start() picks the
 * source once: a network backend that knows the reachability, else a timer that looks at the
 * interfaces. Later readings from either source go through report(), which drops repeats.
 */
#include "Connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

namespace tessaly {

namespace {
std::optional<bool> fromReachability(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Unknown:
        return std::nullopt;
    case QNetworkInformation::Reachability::Disconnected:
        return false;
    default:
        // Local and site networks count as online, like a browser's online flag.
        return true;
    }
}

bool anyInterfaceUp()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& candidate : interfaces) {
        const auto flags = candidate.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp)
            || !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        // An interface that is up and running but has no address does not count.
        if (!candidate.addressEntries().isEmpty())
            return true;
    }
    return false;
}
} // namespace

Connectivity::Connectivity(QObject* parent)
    : QObject(parent)
{
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &Connectivity::pollInterfaces);
}

void Connectivity::start()
{
    // m_source is empty until the first start, so a second call does not connect again.
    if (!m_source.isEmpty())
        return;
    if (QNetworkInformation::loadDefaultBackend()) {
        QNetworkInformation* info = QNetworkInformation::instance();
        m_source = QStringLiteral("backend:") + info->backendName();
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this](auto reachability) {
            // An unknown reachability leaves the last reading as it stands.
            if (const auto online = fromReachability(reachability))
                report(*online);
        });
        if (const auto online = fromReachability(info->reachability())) {
            // Set directly, not through report(): the first reading sends no signal and is read
            // from online().
            m_online = online;
            return;
        }
        // A backend that knows nothing (no network daemon behind it) is no better than none.
        disconnect(info, nullptr, this, nullptr);
    }
    m_source = QStringLiteral("interfaces");
    m_online = anyInterfaceUp();
    m_poll.start();
}

void Connectivity::report(bool online)
{
    // An unset m_online equals neither true nor false, so a first reading that arrives here is
    // signalled.
    if (m_online == online)
        return;
    m_online = online;
    Q_EMIT onlineChanged(online);
}

void Connectivity::pollInterfaces()
{
    report(anyInterfaceUp());
}

} // namespace tessaly
