// A child process prints through the print desk to the stand-in print service, with the real
// history file, and is killed at random moments, then started again, a number of times. Then
// every badge the service received must have a history row (printed, or "sending": its outcome
// unknown), and no badge may have gone out twice.
//
// TESSALY_KILLS sets the number of kills (default 5); scripts/killtest runs it with many.

#include "desk/PrintDesk.h"
#include "host/DatabaseService.h"
#include "printing/PrintingFixture.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "support/Await.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <map>

using namespace tessaly;
using tessaly::test::await;

namespace {
const QString kPlatform = QStringLiteral("https://demo.halvix.test");
} // namespace

class TstDeskKill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyBadgeReceivedHasARowAndNoneWentTwice()
    {
        const int kills = qEnvironmentVariableIsSet("TESSALY_KILLS") ? qEnvironmentVariableIntValue("TESSALY_KILLS") : 5;
        const int participants = 30 * kills + 200;
        sim::PrintSimOptions options;
        for (int i = 1; i <= participants; ++i)
            options.printers.append(QStringLiteral("Desk-%1").arg(i, 6, 10, QLatin1Char('0')));
        options.jobDelayMs = 20; // a label takes a moment: kills land while the service prints too
        std::unique_ptr<sim::PrintSimServer> service = test::startSim(options);
        QTemporaryDir profile;
        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/desk_kill_child");
        const QStringList arguments = {profile.path(), service->endpoint(),
            test::TestCredentials::shared().certificateFile(), test::TestCredentials::shared().keyFile(),
            QString::number(participants)};

        int killed = 0;
        for (int round = 0; round < kills; ++round) {
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tessaly.*.debug=false\ntessaly.*.info=false"));
            process.setProcessEnvironment(environment);
            process.start(child, arguments);
            QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
            // The first child prints one badge before its clock starts (a slow build, as under a
            // sanitizer, would otherwise be killed before anything went out); the others may be
            // killed while they start.
            if (round == 0)
                QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 120000);
            // The service runs in this process: wait with its events flowing.
            QTest::qWait(QRandomGenerator::global()->bounded(150, 2500));
            QVERIFY2(process.state() == QProcess::Running, "the child ended before it was killed");
            process.kill(); // SIGKILL: nothing of the child runs after it
            QVERIFY(process.waitForFinished());
            ++killed;
        }
        QTest::qWait(200); // frames already on their way reach the service

        std::map<QString, int> received; // jobs per printer, that is per participant
        for (const sim::TakenJob& job : service->jobs())
            ++received[job.printer];
        DatabaseService database(profile.path());
        CacheDatabase cache(database);
        PrintHistory history(cache);
        const std::vector<PrintHistoryEntry> rows = await(history.rows().loadEntries(kPlatform, 1));
        std::map<QString, int> recorded; // rows that may have gone out, per participant
        int sending = 0;
        for (const PrintHistoryEntry& row : rows) {
            if (row.outcome == QLatin1String("sent") || row.outcome == QLatin1String("sending"))
                ++recorded[QStringLiteral("Desk-%1").arg(row.participantId.get<int>(), 6, 10, QLatin1Char('0'))];
            if (row.outcome == QLatin1String("sending"))
                ++sending;
        }
        int lost = 0;
        int duplicated = 0;
        for (const auto& [printer, jobs] : received) {
            if (recorded.count(printer) == 0)
                ++lost;
            if (jobs > 1)
                duplicated += jobs - 1;
        }
        qInfo().noquote() << QStringLiteral("kills %1, jobs received %2, rows %3 (%4 \"sending\"), lost %5, duplicated %6")
                                 .arg(killed)
                                 .arg(service->jobs().size())
                                 .arg(rows.size())
                                 .arg(sending)
                                 .arg(lost)
                                 .arg(duplicated);
        QVERIFY(!service->jobs().isEmpty());
        QCOMPARE(lost, 0);
        QCOMPARE(duplicated, 0);
    }
};

QTEST_MAIN(TstDeskKill)
#include "tst_deskkill.moc"
