/*
 * Merges readings from QNetworkInformation and from the interface check into one online state and
 * signals its changes. start() picks the source; backend readings pass through confirmedOnline(),
 * while polled ones go straight to report(). The poll timer doubles as state: without a backend it
 * keeps running, with one it runs only while the interfaces overrule a "Disconnected", and
 * recheck() reads it to choose whom to ask.
 */
#include "Connectivity.h"

#include <algorithm>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QNetworkInterface>

namespace tessaly {

Q_LOGGING_CATEGORY(lcConnectivity, "tessaly.ui")

namespace {
// Unknown becomes nullopt, so callers keep the last reading instead of going offline.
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

bool isGlobal(const QHostAddress& address)
{
    return !address.isNull() && !address.isLoopback() && !address.isLinkLocal() && !address.isMulticast()
        && address != QHostAddress::AnyIPv4 && address != QHostAddress::AnyIPv6;
}
} // namespace

bool interfacesOnline(const QList<InterfaceState>& interfaces)
{
    for (const InterfaceState& candidate : interfaces) {
        if (candidate.loopback || !candidate.up || !candidate.running)
            continue;
        if (std::any_of(candidate.addresses.cbegin(), candidate.addresses.cend(), isGlobal))
            return true;
    }
    return false;
}

QList<InterfaceState> systemInterfaces()
{
    QList<InterfaceState> states;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& candidate : interfaces) {
        const auto flags = candidate.flags();
        InterfaceState state;
        state.up = flags.testFlag(QNetworkInterface::IsUp);
        state.running = flags.testFlag(QNetworkInterface::IsRunning);
        state.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        const auto entries = candidate.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            state.addresses.append(entry.ip());
        states.append(state);
    }
    return states;
}

Connectivity::Connectivity(QObject* parent)
    : QObject(parent)
    , m_interfaceCheck([] { return interfacesOnline(systemInterfaces()); })
{
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &Connectivity::pollInterfaces);
}

void Connectivity::start()
{
    // The source is set from the first call on, so a second call cannot connect the backend's
    // signal twice.
    if (!m_source.isEmpty())
        return;
    if (QNetworkInformation::loadDefaultBackend()) {
        QNetworkInformation* info = QNetworkInformation::instance();
        m_source = QStringLiteral("backend:") + info->backendName();
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this](auto reachability) {
            if (const auto online = fromReachability(reachability))
                reportSystem(*online);
        });
        if (const auto online = fromReachability(info->reachability())) {
            // Stored directly, so the first reading emits no onlineChanged; it is there in
            // online() once start() returns.
            m_online = confirmedOnline(*online);
            return;
        }
        // A backend that knows nothing (no network daemon behind it) is no better than none.
        disconnect(info, nullptr, this, nullptr);
    }
    m_source = QStringLiteral("interfaces");
    m_online = m_interfaceCheck();
    m_poll.start();
}

void Connectivity::report(bool online)
{
    // An unset m_online equals neither true nor false, so a first reading arriving here is
    // signalled.
    if (m_online == online)
        return;
    m_online = online;
    Q_EMIT onlineChanged(online);
}

void Connectivity::recheck()
{
    // A running poll means the interfaces are followed at the moment, even though a backend is
    // loaded.
    const bool backend = m_source.startsWith(QLatin1String("backend:")) && !m_poll.isActive();
    if (backend && QNetworkInformation::instance()) {
        if (const auto online = fromReachability(QNetworkInformation::instance()->reachability()))
            reportSystem(*online);
        return;
    }
    pollInterfaces();
}

void Connectivity::reportSystem(bool online)
{
    report(confirmedOnline(online));
}

bool Connectivity::confirmedOnline(bool systemOnline)
{
    // Without a backend the timer is the only source, so it must not be stopped below.
    if (m_source == QLatin1String("interfaces"))
        return systemOnline;
    if (systemOnline) {
        m_poll.stop();
        return true;
    }
    if (!m_interfaceCheck())
        return false;
    // Disconnected by the system's account, yet an interface carries traffic: follow the
    // interfaces until the system reports a connection again.
    if (!m_poll.isActive())
        qCInfo(lcConnectivity, "The system reports no network, but an interface is up - staying online");
    // Starting an active timer restarts its interval, so a repeated "Disconnected" delays the next
    // check.
    m_poll.start();
    return true;
}

// Bypasses reportSystem(): a true from the interfaces would stop the poll there, although the
// backend still reports no connection.
void Connectivity::pollInterfaces()
{
    report(m_interfaceCheck());
}

} // namespace tessaly
