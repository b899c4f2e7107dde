// The online reading: the system's "Disconnected" is believed only when the interface check
// agrees.

#include "ui/shell/Connectivity.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tessaly;

// Lets a list of interfaces be a test data column.
Q_DECLARE_METATYPE(QList<InterfaceState>)

namespace {

// Builds an interface from literals. The loopback flag is a separate argument, not worked out from
// the addresses, so a row can set the two against each other.
InterfaceState interface(bool up, bool running, std::initializer_list<const char*> addresses, bool loopback = false)
{
    InterfaceState state;
    state.up = up;
    state.running = running;
    state.loopback = loopback;
    for (const char* address : addresses)
        state.addresses.append(QHostAddress(QString::fromLatin1(address)));
    return state;
}

const InterfaceState kLoopback = interface(true, true, {"127.0.0.1", "::1"}, true);

} // namespace

// Checks interfacesOnline() by itself and the Connectivity object that consults it. The interface
// check is replaced by a lambda, so the answers come from the test and not from the machine's own
// network.
class TstConnectivity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void disconnectedIsConfirmedByTheInterfaces_data()
    {
        QTest::addColumn<QList<InterfaceState>>("interfaces");
        QTest::addColumn<bool>("online");
        // The rows vary one condition at a time: online takes an interface that is up, running,
        // not loopback, and has an address beyond link-local. One such interface in the list is
        // enough.
        QTest::newRow("no interfaces") << QList<InterfaceState> {} << false;
        QTest::newRow("loopback only") << QList<InterfaceState> {kLoopback} << false;
        // A usable address counts even with a link-local one (fe80::1) beside it.
        QTest::newRow("ethernet with a private IPv4 address (ifupdown)")
            << QList<InterfaceState> {kLoopback, interface(true, true, {"192.168.1.20", "fe80::1"})} << true;
        QTest::newRow("global IPv6 only") << QList<InterfaceState> {interface(true, true, {"2001:db8::5"})} << true;
        // 169.254.x.x and fe80:: addresses are link-local: a machine gives them to itself, so they
        // prove no connection.
        QTest::newRow("link-local only (no DHCP answer)")
            << QList<InterfaceState> {interface(true, true, {"169.254.3.4", "fe80::2"})} << false;
        QTest::newRow("up but not running (cable out)")
            << QList<InterfaceState> {interface(true, false, {"192.168.1.20"})} << false;
        QTest::newRow("down") << QList<InterfaceState> {interface(false, false, {"10.0.0.7"})} << false;
        QTest::newRow("up and running, no address") << QList<InterfaceState> {interface(true, true, {})} << false;
        QTest::newRow("a loopback flagged interface with a global address")
            << QList<InterfaceState> {interface(true, true, {"10.0.0.7"}, true)} << false;
        QTest::newRow("one of several")
            << QList<InterfaceState> {interface(false, false, {}), interface(true, true, {"169.254.0.9"}),
                   interface(true, true, {"10.1.2.3"})}
            << true;
    }
    void disconnectedIsConfirmedByTheInterfaces()
    {
        QFETCH(QList<InterfaceState>, interfaces);
        QFETCH(bool, online);
        QCOMPARE(interfacesOnline(interfaces), online);

        Connectivity connectivity;
        connectivity.setInterfaceCheck([&] { return interfacesOnline(interfaces); });
        // Starts from online, so that the "Disconnected" below can be a change; the spy comes
        // after it and doesn't count this first report.
        connectivity.reportSystem(true);
        QSignalSpy changes(&connectivity, &Connectivity::onlineChanged);
        connectivity.reportSystem(false);
        QCOMPARE(connectivity.online(), std::optional<bool>(online));
        // When the interfaces overrule the system, the reading stays true and no signal is sent;
        // when they agree, there is exactly one.
        QCOMPARE(changes.count(), online ? 0 : 1);
        // A connection reported by the system is believed as it is.
        connectivity.reportSystem(true);
        QCOMPARE(connectivity.online(), std::optional<bool>(true));
    }

    // Kept online against the system's word, the interfaces are followed until it reports a
    // connection again.
    void overruledDisconnectFollowsTheInterfaces()
    {
        // Captured by reference, so later assignments are what the next check sees.
        bool interfacesUp = true;
        Connectivity connectivity;
        // Short enough for several polls to fit into the 100 ms wait further down.
        connectivity.setPollInterval(20);
        connectivity.setInterfaceCheck([&] { return interfacesUp; });
        connectivity.reportSystem(true);
        connectivity.reportSystem(false);
        QCOMPARE(connectivity.online(), std::optional<bool>(true));
        interfacesUp = false;
        QTRY_COMPARE(connectivity.online(), std::optional<bool>(false));
        // Polling goes on after the reading has turned offline, so the return is noticed without a
        // word from the system.
        interfacesUp = true;
        QTRY_COMPARE(connectivity.online(), std::optional<bool>(true));
        // The system's connection again: its later "Disconnected" is checked afresh.
        connectivity.reportSystem(true);
        interfacesUp = false;
        // Five poll intervals: a poll still running would have turned the reading offline by now.
        QTest::qWait(100);
        QCOMPARE(connectivity.online(), std::optional<bool>(true)); // no longer polling
        // The interfaces are down this time, so the same report that was overruled above is now
        // believed at once.
        connectivity.reportSystem(false);
        QCOMPARE(connectivity.online(), std::optional<bool>(false));
    }

    // A person's Retry reads the connection at once, without waiting for the next poll or the
    // system's notice.
    void recheckReadsTheConnectionNow()
    {
        bool interfacesUp = false;
        Connectivity connectivity;
        connectivity.setInterfaceCheck([&] { return interfacesUp; });
        // Sets the reading to offline before the spy is made, so only what recheck() does is
        // counted.
        connectivity.report(false);
        QSignalSpy changes(&connectivity, &Connectivity::onlineChanged);
        connectivity.recheck();
        // A recheck that finds the same state sends no signal.
        QCOMPARE(changes.count(), 0);
        interfacesUp = true;
        connectivity.recheck();
        // Compared without waiting: recheck() has to update the reading before it returns.
        QCOMPARE(connectivity.online(), std::optional<bool>(true));
        QCOMPARE(changes.count(), 1);
    }
};

// No GUI is needed, but the polls and waits do need the event loop this main sets up.
QTEST_GUILESS_MAIN(TstConnectivity)
#include "tst_connectivity.moc"
