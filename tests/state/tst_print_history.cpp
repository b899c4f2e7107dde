// The print history on a real SQLite file, shared with the offline cache, and its CSV export.

#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "state/PrintHistoryExport.h"
#include "support/Await.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessaly;
using tessaly::test::await;

Q_DECLARE_METATYPE(PrintSubject)
Q_DECLARE_METATYPE(PrintResult)
Q_DECLARE_METATYPE(Json)

namespace {
const QString kPlatform = QStringLiteral("https://demo.halvix.test");

PrintResult toPrinters(std::vector<std::string> names)
{
    return PrintResult {"qz", std::move(names), PrintResult::Fallback::None};
}

PrintResult toViewer(PrintResult::Fallback why)
{
    return PrintResult {"dialog", {}, why};
}

PrintSubject subject(Json participantId, PrintOrigin origin = PrintOrigin::Click, Json eventId = 7,
    QString platform = kPlatform)
{
    PrintSubject s;
    s.platformUrl = std::move(platform);
    s.eventId = std::move(eventId);
    s.participantId = std::move(participantId);
    s.origin = origin;
    return s;
}

// Sets an environment variable for the scope, putting the old value back at the end.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};
} // namespace

class TstPrintHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseService> m_database;
    std::unique_ptr<CacheDatabase> m_cache;
    std::unique_ptr<PrintHistory> m_history;

    // A new run over the same profile: new service, cache and history on the same file.
    void restart()
    {
        m_history.reset();
        m_cache.reset();
        if (m_database)
            m_database->close(CacheDatabase::kDatabaseName).waitForFinished();
        m_database = std::make_unique<DatabaseService>(m_dir->path());
        m_cache = std::make_unique<CacheDatabase>(*m_database);
        m_history = std::make_unique<PrintHistory>(*m_cache);
    }

    void execute(const QString& sql)
    {
        await(m_database->execute(CacheDatabase::kDatabaseName, sql, Json::array()));
    }

    std::vector<Json> rows(const QString& sql)
    {
        return await(m_database->select(CacheDatabase::kDatabaseName, sql));
    }

    bool record(PrintSubject s, PrintResult r)
    {
        return await(m_history->recordPrint(std::move(s), std::move(r)));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_database.reset();
        restart();
    }
    void cleanup()
    {
        m_history.reset();
        m_cache.reset();
        m_database.reset();
        m_dir.reset();
    }

    void oneRowPerBadge_data()
    {
        QTest::addColumn<PrintSubject>("printed");
        QTest::addColumn<PrintResult>("result");
        QTest::addColumn<QString>("expected"); // origin, ticket, method, printers, fallback, outcome

        QTest::newRow("click, one printer")
            << subject(42) << toPrinters({"Brother QL-820NWB"}) << "click|null|qz|Brother QL-820NWB||sent";
        QTest::newRow("panel, two printers in duplicate mode")
            << subject("p-42", PrintOrigin::Panel) << toPrinters({"Desk A", "Desk B"})
            << "panel|null|qz|Desk A,Desk B||sent";
        PrintSubject manual = subject("manual-3f2a", PrintOrigin::Manual);
        manual.personalization = QStringLiteral("  Dr. Ada Lovelace ");
        QTest::newRow("manual badge, no printer configured")
            << manual << toViewer(PrintResult::Fallback::NoPrinter) << "manual|null|dialog||noPrinter|opened";
        PrintSubject scan = subject(42, PrintOrigin::Scan);
        scan.ticketId = "T-1001";
        QTest::newRow("scan, every printer failed") << scan << toViewer(PrintResult::Fallback::AllFailed)
                                                    << "scan|\"T-1001\"|dialog||allFailed|opened";
        PrintSubject scanNumeric = subject(42, PrintOrigin::Scan);
        scanNumeric.ticketId = 9001;
        QTest::newRow("scan, service unreachable")
            << scanNumeric << toViewer(PrintResult::Fallback::Unreachable)
            << "scan|9001|dialog||unreachable|opened";
    }

    void oneRowPerBadge()
    {
        QFETCH(PrintSubject, printed);
        QFETCH(PrintResult, result);
        QFETCH(QString, expected);
        QVERIFY(record(printed, result));

        const std::vector<PrintHistoryEntry> entries = await(m_history->loadEntries(kPlatform, 7));
        QCOMPARE(entries.size(), size_t(1));
        const PrintHistoryEntry& e = entries.front();
        QCOMPARE(e.platformUrl, kPlatform);
        QCOMPARE(e.eventId, Json(7));
        QCOMPARE(e.participantId, printed.participantId); // JSON type kept
        const QString personalization = printed.personalization.trimmed();
        QCOMPARE(e.personalization,
            personalization.isEmpty() ? std::nullopt : std::optional<QString>(personalization));
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                     .match(e.printedAt)
                     .hasMatch(),
            qPrintable(e.printedAt));
        QStringList printers;
        for (const auto& name : e.printerNames)
            printers << QString::fromStdString(name);
        const QStringList got = {e.origin, QString::fromStdString(dumpCompact(e.ticketId)),
            QString::fromStdString(e.method), printers.join(','), e.fallback, e.outcome};
        QCOMPARE(got.join('|'), expected);
    }

    void resultsThatSendNothingAreRefused_data()
    {
        QTest::addColumn<PrintSubject>("printed");
        QTest::addColumn<PrintResult>("result");
        QTest::newRow("print service on no printer") << subject(1) << toPrinters({});
        QTest::newRow("unknown method") << subject(1) << PrintResult {"fax", {}, PrintResult::Fallback::None};
        QTest::newRow("no participant id") << subject(nullptr) << toPrinters({"A"});
        QTest::newRow("no event id") << subject(1, PrintOrigin::Click, nullptr) << toPrinters({"A"});
    }

    void resultsThatSendNothingAreRefused()
    {
        QFETCH(PrintSubject, printed);
        QFETCH(PrintResult, result);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^print history not written: "));
        QVERIFY(!record(printed, result));
        await(m_cache->openCacheDatabase());
        QCOMPARE(rows("SELECT id FROM print_history").size(), size_t(0));
    }

    void summaryCountsAndLastPrint()
    {
        QVERIFY(record(subject(42), toPrinters({"A"})));
        QVERIFY(record(subject(42, PrintOrigin::Scan), toViewer(PrintResult::Fallback::Unreachable)));
        QVERIFY(record(subject(42, PrintOrigin::Panel), toPrinters({"B", "C"})));
        QVERIFY(record(subject("42"), toPrinters({"A"}))); // another participant: ids keep their type
        QVERIFY(record(subject("manual-1", PrintOrigin::Manual), toViewer(PrintResult::Fallback::NoPrinter)));
        // Other events and platforms are not counted.
        QVERIFY(record(subject(42, PrintOrigin::Click, "7"), toPrinters({"X"})));
        QVERIFY(record(subject(42, PrintOrigin::Click, 8), toPrinters({"X"})));
        QVERIFY(record(subject(42, PrintOrigin::Click, 7, "https://other.halvix.test"), toPrinters({"X"})));
        // The same platform typed another way is the same platform.
        QVERIFY(record(subject(43, PrintOrigin::Click, 7, "  DEMO.halvix.test/ "), toPrinters({"D"})));

        const std::vector<PrintHistoryEntry> entries = await(m_history->loadEntries(kPlatform, 7));
        const PrintSummaries summaries = await(m_history->loadSummaries(kPlatform, 7));
        QCOMPARE(summaries.size(), size_t(4));
        const PrintSummary* numeric = PrintHistory::find(summaries, 42);
        QVERIFY(numeric);
        // Printer prints and viewer openings are counted apart: only the first are "printed".
        QCOMPARE(numeric->count, 2);
        QCOMPARE(numeric->lastMethod, std::string("qz"));
        QCOMPARE(numeric->lastPrinterNames, (std::vector<std::string> {"B", "C"}));
        QCOMPARE(numeric->lastPrintedAt, entries[2].printedAt);
        QCOMPARE(numeric->openedCount, 1);
        QCOMPARE(numeric->lastOpenedAt, entries[1].printedAt);
        QCOMPARE(int(PrintHistory::stateOf(numeric)), int(PrintState::Printed));
        const PrintSummary* text = PrintHistory::find(summaries, "42");
        QVERIFY(text);
        QCOMPARE(text->count, 1);
        const PrintSummary* manual = PrintHistory::find(summaries, "manual-1");
        QVERIFY(manual);
        QCOMPARE(manual->count, 0);
        QCOMPARE(manual->openedCount, 1);
        QVERIFY(manual->lastPrinterNames.empty());
        QCOMPARE(int(PrintHistory::stateOf(manual)), int(PrintState::OpenedAsPdf));
        QCOMPARE(PrintHistory::markTimeOf(*manual), entries[4].printedAt);
        QCOMPARE(PrintHistory::find(summaries, 43)->lastPrinterNames, std::vector<std::string> {"D"});
        QVERIFY(!PrintHistory::find(summaries, 44));

        QCOMPARE(await(m_history->loadSummaries("https://other.halvix.test", 7)).size(), size_t(1));
        QCOMPARE(await(m_history->loadSummaries(kPlatform, "7")).size(), size_t(1));
        QVERIFY(await(m_history->loadSummaries(kPlatform, 9)).empty());
    }

    void guardAsksOnlyForAnotherPrintNotStartedByAScan_data()
    {
        QTest::addColumn<bool>("guardOn");
        QTest::addColumn<bool>("printedBefore");
        QTest::addColumn<int>("origin");
        QTest::addColumn<bool>("asks");
        const std::pair<const char*, PrintOrigin> origins[] = {{"click", PrintOrigin::Click},
            {"panel", PrintOrigin::Panel}, {"manual", PrintOrigin::Manual}, {"scan", PrintOrigin::Scan}};
        for (const bool guardOn : {false, true}) {
            for (const bool printedBefore : {false, true}) {
                for (const auto& [name, origin] : origins) {
                    QTest::addRow("guard %s, %s, %s", guardOn ? "on" : "off",
                        printedBefore ? "printed" : "not printed", name)
                        << guardOn << printedBefore << int(origin)
                        << (guardOn && printedBefore && origin != PrintOrigin::Scan);
                }
            }
        }
    }

    void guardAsksOnlyForAnotherPrintNotStartedByAScan()
    {
        QFETCH(bool, guardOn);
        QFETCH(bool, printedBefore);
        QFETCH(int, origin);
        QFETCH(bool, asks);
        if (printedBefore)
            QVERIFY(record(subject(42), toPrinters({"A"})));
        const PrintSummaries summaries = await(m_history->loadSummaries(kPlatform, 7));
        QCOMPARE(
            PrintHistory::asksBeforePrinting(guardOn, PrintHistory::find(summaries, 42), PrintOrigin(origin)),
            asks);
    }

    void rowsSurviveARestart()
    {
        QVERIFY(record(subject(42), toPrinters({"A"})));
        QVERIFY(record(subject(42), toPrinters({"B"})));
        restart();
        const PrintSummaries summaries = await(m_history->loadSummaries(kPlatform, 7));
        QVERIFY(PrintHistory::find(summaries, 42));
        QCOMPARE(PrintHistory::find(summaries, 42)->count, 2);
        QCOMPARE(PrintHistory::find(summaries, 42)->lastPrinterNames, std::vector<std::string> {"B"});
    }

    void tableFromANewerVersionWithMoreColumns()
    {
        // Columns in another order and one this version does not know (with its default).
        execute("CREATE TABLE print_history (id INTEGER PRIMARY KEY, jobId TEXT DEFAULT 'none', outcome TEXT "
                "NOT NULL, "
                "platformUrl TEXT NOT NULL, eventId TEXT NOT NULL, participantId TEXT NOT NULL, "
                "personalization TEXT, "
                "printedAt TEXT NOT NULL, method TEXT NOT NULL, printerNames TEXT NOT NULL, fallback TEXT, "
                "origin TEXT NOT NULL, ticketId TEXT)");
        execute("INSERT INTO print_history (jobId, outcome, platformUrl, eventId, participantId, printedAt, "
                "method, "
                "printerNames, origin) VALUES ('j-1', 'queued', 'https://demo.halvix.test', '7', '42', "
                "'2025-01-31T08:15:00.000Z', 'qz', '[\"A\"]', 'kiosk')");
        QVERIFY(record(subject(42), toPrinters({"B"})));

        const std::vector<PrintHistoryEntry> entries = await(m_history->loadEntries(kPlatform, 7));
        QCOMPARE(entries.size(), size_t(2));
        QCOMPARE(entries[0].origin, QStringLiteral("kiosk")); // a newer version's texts pass through
        QCOMPARE(entries[0].outcome, QStringLiteral("queued"));
        QCOMPARE(entries[1].printerNames, std::vector<std::string> {"B"});
        QCOMPARE(entries[1].outcome, QStringLiteral("sent"));
        QCOMPARE(PrintHistory::find(await(m_history->loadSummaries(kPlatform, 7)), 42)->count, 2);
    }

    void missingTableIsCreatedAtTheNextOpen()
    {
        await(m_cache->openCacheDatabase());
        execute("DROP TABLE print_history");
        // Gone while running: the write fails with a warning, the caller goes on.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^print history not written: .*no such table"));
        QVERIFY(!record(subject(42), toPrinters({"A"})));
        restart();
        QVERIFY(record(subject(42), toPrinters({"A"})));
        QCOMPARE(PrintHistory::find(await(m_history->loadSummaries(kPlatform, 7)), 42)->count, 1);
        // The cache's own tables are untouched by the history's.
        await(m_cache->saveEvents("4711", Json::array({Json {{"id", 7}}})));
        QCOMPARE(await(m_cache->loadEvents("4711")).size(), size_t(1));
    }

    void failedWriteIsReportedNotThrown_data()
    {
        QTest::addColumn<QString>("sabotage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only database") << "PRAGMA query_only = ON"
                                            << "readonly";
        QTest::newRow("disk full") << "CREATE TRIGGER full BEFORE INSERT ON print_history BEGIN "
                                      "SELECT RAISE(ABORT, 'database or disk is full'); END"
                                   << "disk is full";
    }

    void failedWriteIsReportedNotThrown()
    {
        QFETCH(QString, sabotage);
        QFETCH(QString, reason);
        await(m_cache->openCacheDatabase());
        execute(sabotage);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^print history not written: .*" + reason));
        QVERIFY(!record(subject(42), toPrinters({"A"})));
        QVERIFY(await(m_history->loadSummaries(kPlatform, 7)).empty());
    }

    void csvOfAFixture()
    {
        // Built, not parsed: this file stays free of raw strings with quotes (moc skips those).
        Json participants = Json::array();
        participants.push_back({{"id", 42}, {"firstName", "Jürgen"}, {"lastName", "Müller"},
            {"company", {{"name", "Café \"Zur Post\", GmbH"}}}});
        participants.push_back(
            {{"id", "42"}, {"firstName", "Line"}, {"lastName", "Break\nTwo"}, {"company", nullptr}});
        participants.push_back({{"id", 7}, {"firstName", "=HYPERLINK(\"x\")"}, {"lastName", ""},
            {"company", {{"name", "-1 Corp"}}}});
        auto entry = [](Json participantId, const char* origin, std::vector<std::string> printers) {
            PrintHistoryEntry e;
            e.platformUrl = kPlatform;
            e.eventId = 7;
            e.participantId = std::move(participantId);
            e.printedAt = QStringLiteral("2025-01-31T08:15:00.000Z");
            e.origin = QString::fromLatin1(origin);
            e.method = printers.empty() ? "dialog" : "qz";
            e.printerNames = std::move(printers);
            e.fallback = e.method == "dialog" ? QStringLiteral("noPrinter") : QString();
            e.outcome = e.method == "dialog" ? QStringLiteral("opened") : QStringLiteral("sent");
            return e;
        };
        std::vector<PrintHistoryEntry> entries = {entry(42, "click", {"Desk A", "Desk B"}),
            entry("42", "scan", {}), entry(7, "panel", {"A"}), entry("manual-1", "manual", {})};
        entries[1].ticketId = "T-1";
        entries[1].personalization = QStringLiteral("Ana, \"die Große\"");

        const QByteArray expected
            = "printedAt,eventId,participantId,name,company,personalization,origin,ticketId,method,printers,"
              "fallback,"
              "outcome,platformUrl\r\n"
              "2025-01-31T08:15:00.000Z,7,42,Jürgen Müller,\"Café \"\"Zur Post\"\", GmbH\",,click,,qz,Desk "
              "A; Desk B,,"
              "sent,https://demo.halvix.test\r\n"
              "2025-01-31T08:15:00.000Z,7,42,\"Line Break\nTwo\",,\"Ana, \"\"die "
              "Große\"\"\",scan,T-1,dialog,,"
              "noPrinter,opened,https://demo.halvix.test\r\n"
              "2025-01-31T08:15:00.000Z,7,7,\"'=HYPERLINK(\"\"x\"\")\",'-1 Corp,,panel,,qz,A,,sent,"
              "https://demo.halvix.test\r\n"
              "2025-01-31T08:15:00.000Z,7,manual-1,,,,manual,,dialog,,noPrinter,opened,https://"
              "demo.halvix.test\r\n";
        QCOMPARE(printHistoryCsv(entries, participants), expected);
        QCOMPARE(printHistoryCsv({}, Json::array()),
            QByteArray("printedAt,eventId,participantId,name,company,personalization,origin,ticketId,method,"
                       "printers,"
                       "fallback,outcome,platformUrl\r\n"));
    }

    void exportSavesWhereTheCertificateGoes()
    {
        QVERIFY(record(subject(42), toPrinters({"A"})));
        QTemporaryDir home;
        EnvironmentGuard guard("HOME", home.path().toLocal8Bit());
        HostCommands commands(QStringLiteral("true"));
        const Json participants = Json::array({{{"id", 42}, {"firstName", "Ada"}, {"lastName", "Lovelace"}}});

        // No Downloads folder: nothing is created, the failure is logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to save print history: .*Downloads"));
        QCOMPARE(
            await(exportPrintHistory(*m_history, commands, kPlatform, "ev/1", participants)), std::nullopt);

        QVERIFY(QDir(home.path()).mkdir("Downloads"));
        const auto path = await(exportPrintHistory(*m_history, commands, kPlatform, 7, participants));
        QCOMPARE(path, std::optional<QString>(home.filePath("Downloads/print-history-7.csv")));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 3); // header, one print, the empty rest after the last line break
        QVERIFY(lines[1].contains(",42,Ada Lovelace,"));
        const auto groupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther;
        QCOMPARE(file.permissions() & groupOrOthers, QFileDevice::Permissions());
        QVERIFY(file.permissions() & QFileDevice::ReadOwner);
        QCOMPARE(printHistoryFileName("ev/1 ü"), QStringLiteral("print-history-ev_1__.csv"));
    }
};

QTEST_GUILESS_MAIN(TstPrintHistory)
#include "tst_print_history.moc"
