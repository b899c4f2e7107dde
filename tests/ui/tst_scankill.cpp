// The scan kill test: a child watches an event's scans with Auto-Print on and prints through the
// real print desk to the stand-in print service, with the real history file, against the
// stand-in platform. Tickets are scanned three at a time (a poll lists the latest first, so its
// prints start latest first), and the child is killed, then started again, a number of times:
// every other time right after the first history row it writes (the others of that poll still
// on their way), else at a random moment; a ticket is scanned while it is down, too. A last
// child runs until it is quiet. Then every ticket scanned must have a history row (printed by
// the watcher, or offered after the restart and printed from the offer, as the child answers
// every offer), and no badge may have gone out twice.
//
// TESSALY_KILLS sets the number of kills (default 6); scripts/killtest --scans runs it with many.

#include "host/DatabaseService.h"
#include "platform/PlatformSimProcess.h"
#include "printing/PrintingFixture.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "support/Await.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <map>
#include <set>

using namespace tessaly;
using tessaly::test::await;

namespace {

constexpr int kEventId = 601;

QString printerFor(int participant)
{
    return QStringLiteral("Desk-%1").arg(participant, 6, 10, QLatin1Char('0'));
}

// One event; participant i holds ticket 80000 + i; the first ticket is scanned already.
Json dataSet(int participants)
{
    Json list = Json::array();
    for (int i = 1; i <= participants; ++i) {
        Json ticket = {{"id", 80000 + i}};
        if (i == 1)
            ticket["scannedAt"] = "2026-01-10T09:00:00.000Z";
        list.push_back({{"id", i}, {"firstName", "Scan"}, {"lastName", std::to_string(i)},
            {"tickets", Json::array({ticket})}});
    }
    Json event = {{"id", kEventId}, {"name", "Scan kill"}, {"startTime", "{today+1}T09:00:00+01:00"}};
    return Json {{"platform", {{"appId", 4711}}},
        {"accounts",
            Json::array({{{"username", "organiser@demo.test"}, {"password", "demo1234"},
                {"firstName", "Olivia"}, {"lastName", "Organiser"}}})},
        {"themes", Json::object()}, {"events", Json::array({event})},
        {"participants", {{std::to_string(kEventId), list}}}};
}

// A child's standard output, line by line.
class ChildLines {
public:
    explicit ChildLines(QProcess& process)
        : m_process(process)
    {
    }
    // Waits for a line starting with one of `prefixes`; gives it, or an empty text.
    QString waitFor(const QStringList& prefixes, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_seen.append(line);
                for (const QString& prefix : prefixes) {
                    if (line.startsWith(prefix))
                        return line;
                }
            }
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return {};
            QTest::qWait(10);
        }
    }
    // Reads what came; true when nothing came for `quietMs`.
    bool quiet(int quietMs)
    {
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < quietMs) {
            if (m_process.canReadLine()) {
                while (m_process.canReadLine())
                    m_seen.append(QString::fromUtf8(m_process.readLine()).trimmed());
                return false;
            }
            QTest::qWait(20);
        }
        return true;
    }
    const QStringList& seen() const { return m_seen; }

private:
    QProcess& m_process;
    QStringList m_seen;
};

} // namespace

class TstScanKill : public QObject {
    Q_OBJECT

    QTemporaryDir m_dataDir;
    test::PlatformSimProcess m_platform;
    int m_nextTicket = 2;
    std::vector<int> m_scanned; // participants whose tickets were scanned, in order

    void scanNext()
    {
        const int participant = m_nextTicket++;
        const Json answer
            = m_platform.control(QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", 80000 + participant}});
        QVERIFY2(answer.value("id", Json()) == Json(80000 + participant), answer.dump().c_str());
        m_scanned.push_back(participant);
        QTest::qWait(3); // scan times have millisecond precision
    }

private Q_SLOTS:
    void everyTicketScannedIsPrintedOnce()
    {
        const int kills = qEnvironmentVariableIsSet("TESSALY_KILLS") ? qEnvironmentVariableIntValue("TESSALY_KILLS") : 6;
        const int participants = 12 * kills + 20;
        QVERIFY(m_dataDir.isValid());
        const QString dataFile = m_dataDir.filePath(QStringLiteral("scan-kill.json"));
        {
            QFile file(dataFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(dataSet(participants).dump()));
        }
        QVERIFY2(m_platform.start({QStringLiteral("--data"), dataFile}), qPrintable(m_platform.error()));
        sim::PrintSimOptions options;
        for (int i = 1; i <= participants; ++i)
            options.printers.append(printerFor(i));
        options.jobDelayMs = 20; // a label takes a moment: kills land while the service prints too
        std::unique_ptr<sim::PrintSimServer> service = test::startSim(options);
        QTemporaryDir profile;
        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/scan_kill_child");
        const QStringList arguments = {profile.path(), m_platform.base(), service->endpoint(),
            test::TestCredentials::shared().certificateFile(), test::TestCredentials::shared().keyFile(),
            QString::number(kEventId), QStringLiteral("150")};
        auto startChild = [&](QProcess& process, bool freeze) {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tessaly.*.debug=false\ntessaly.*.info=false"));
            process.setProcessEnvironment(environment);
            process.start(child, freeze ? arguments + QStringList {QStringLiteral("freeze")} : arguments);
            return process.waitForStarted();
        };

        int frozen = 0;
        int offered = 0;
        for (int round = 0; round < kills; ++round) {
            const bool freeze = round % 2 == 0;
            QProcess process;
            QVERIFY2(startChild(process, freeze), qPrintable(process.errorString()));
            ChildLines lines(process);
            // An offer printed at the start may freeze it before it is ready: killed there.
            QString first = lines.waitFor({QStringLiteral("ready"), QStringLiteral("frozen")}, 120000);
            QVERIFY2(!first.isEmpty(), "the child neither got ready nor froze");
            if (first == QLatin1String("ready")) {
                // The prints of an offer first (they too may freeze it): the platform shows the
                // watcher the latest 50 scans only, so the tickets still to print must not pile
                // up from one kill to the next.
                QDeadlineTimer settled(20000);
                while (!lines.quiet(700) && !settled.hasExpired()) { }
                if (lines.seen().contains(QStringLiteral("frozen")) || process.state() != QProcess::Running)
                    first.clear();
            }
            if (first == QLatin1String("ready")) {
                for (int i = 0; i < 3; ++i)
                    scanNext();
                if (freeze) {
                    QVERIFY2(!lines.waitFor({QStringLiteral("frozen")}, 60000).isEmpty(), "no row written");
                } else {
                    QTest::qWait(QRandomGenerator::global()->bounded(50, 1500));
                }
            }
            if (lines.seen().contains(QStringLiteral("frozen")))
                ++frozen;
            QVERIFY2(process.state() == QProcess::Running, "the child ended before it was killed");
            process.kill(); // SIGKILL: nothing of the child runs after it
            QVERIFY(process.waitForFinished());
            lines.waitFor({}, 0);
            for (const QString& line : lines.seen()) {
                if (line.startsWith(QLatin1String("offered")))
                    ++offered;
            }
            scanNext(); // while it is down
        }

        // The last child answers the offer and prints; it is stopped once it is quiet.
        {
            QProcess process;
            QVERIFY2(startChild(process, false), qPrintable(process.errorString()));
            ChildLines lines(process);
            QVERIFY2(!lines.waitFor({QStringLiteral("ready")}, 120000).isEmpty(), "the last child never got ready");
            QDeadlineTimer deadline(60000);
            while (!lines.quiet(2000) && !deadline.hasExpired()) { }
            process.kill();
            QVERIFY(process.waitForFinished());
            lines.waitFor({}, 0);
            for (const QString& line : lines.seen()) {
                if (line.startsWith(QLatin1String("offered")))
                    ++offered;
            }
        }
        QTest::qWait(200); // frames already on their way reach the service

        std::map<QString, int> received; // jobs per printer, that is per participant
        for (const sim::TakenJob& job : service->jobs())
            ++received[job.printer];
        DatabaseService database(profile.path());
        CacheDatabase cache(database);
        PrintHistory history(cache);
        const std::vector<PrintHistoryEntry> rows = await(history.rows().loadEntries(m_platform.base(), kEventId));
        std::set<int> recorded; // participants with a row of their scan
        int sending = 0;
        for (const PrintHistoryEntry& row : rows) {
            if (row.origin == QLatin1String("scan") && row.outcome != QLatin1String("failed"))
                recorded.insert(row.participantId.get<int>());
            if (row.outcome == QLatin1String("sending"))
                ++sending;
        }
        QStringList lost;
        for (int participant : m_scanned) {
            if (!recorded.count(participant))
                lost.append(QString::number(participant));
        }
        int duplicated = 0;
        for (const auto& [printer, jobs] : received)
            duplicated += std::max(0, jobs - 1);
        qInfo().noquote() << QStringLiteral("kills %1 (%2 after a row, the poll's others on their way), tickets "
                                            "scanned %3, jobs received %4, rows %5 (%6 \"sending\"), offers %7, lost %8, duplicated %9")
                                 .arg(kills)
                                 .arg(frozen)
                                 .arg(m_scanned.size())
                                 .arg(service->jobs().size())
                                 .arg(rows.size())
                                 .arg(sending)
                                 .arg(offered)
                                 .arg(lost.size())
                                 .arg(duplicated);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("never printed nor offered: ") + lost.join(QLatin1Char(' '))));
        QCOMPARE(duplicated, 0);
    }
};

QTEST_MAIN(TstScanKill)
#include "tst_scankill.moc"
