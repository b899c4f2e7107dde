// The print dispatcher over the real client and the stand-in service; the viewer fallback
// goes through a recording opener.

#include "host/Error.h"
#include "host/HostCommands.h"
#include "printing/PrintDispatcher.h"
#include "PrintingFixture.h"
#include "support/Await.h"
#include "support/OpenerScript.h"

#include <QtTest>

namespace tessaly {
// Readable QCOMPARE failures.
char* toString(const PrintResult& result)
{
    return qstrdup(dumpCompact(result.toJson()).c_str());
}
} // namespace tessaly

using namespace tessaly;
using test::await;

namespace {

const QString kPdf = QString::fromLatin1(test::makePdf(62, 100).toBase64());

Json section(std::vector<std::string> names, const char* strategy = "round-robin")
{
    Json printer = Json::object();
    printer["printerNames"] = names;
    printer["printerStrategy"] = strategy;
    printer["labelWidth"] = 62;
    printer["labelHeight"] = 100;
    printer["copies"] = 1;
    return printer;
}

PrintResult tookIt(std::vector<std::string> names)
{
    return PrintResult {"qz", std::move(names)};
}

const PrintResult kDialog {"dialog", {}};

// The stand-in, a client, a recording opener, the host commands and the dispatcher.
struct Rig {
    explicit Rig(sim::PrintSimOptions options, QStringList endpoints = {})
        : sim(test::startSim(std::move(options)))
        , client(test::clientOptions(endpoints.isEmpty() ? QStringList {sim->endpoint()} : endpoints))
        , commands(opener.program())
        , dispatcher(client, commands)
    {
    }
    PrintResult print(const Json& printer) { return await(dispatcher.dispatchPrint(kPdf, printer)); }
    QStringList jobPrinters() const
    {
        QStringList names;
        for (const sim::TakenJob& job : sim->jobs())
            names.append(job.printer);
        return names;
    }

    QTemporaryDir tmp;
    std::unique_ptr<sim::PrintSimServer> sim;
    OpenerScript opener;
    QzTrayClient client;
    HostCommands commands;
    PrintDispatcher dispatcher;
};

sim::PrintSimOptions printers(QStringList names)
{
    sim::PrintSimOptions options;
    options.printers = std::move(names);
    return options;
}

// Badge files go to a temporary folder of the test.
class TmpDirGuard {
public:
    TmpDirGuard()
    {
        m_old = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~TmpDirGuard() { qputenv("TMPDIR", m_old); }
    QStringList badges() const { return QDir(m_dir.path()).entryList(QDir::Files); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace

class TstPrintDispatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::TestCredentials::shared(); }

    void roundRobinTakesTurns()
    {
        Rig rig(printers({"A", "B", "C"}));
        const Json printer = section({"A", "B", "C"});
        QCOMPARE(rig.print(printer), tookIt({"A"}));
        QCOMPARE(rig.print(printer), tookIt({"B"}));
        QCOMPARE(rig.print(printer), tookIt({"C"}));
        QCOMPARE(rig.print(printer), tookIt({"A"}));
        QCOMPARE(rig.jobPrinters(), (QStringList {"A", "B", "C", "A"}));
        QCOMPARE(rig.dispatcher.lastPrinterIndex(), 0);
        // The job carries the options made from the settings.
        QCOMPARE(rig.sim->jobs().first().options["size"], (Json {{"width", 62}, {"height", 100}}));
        QVERIFY(rig.opener.opened().isEmpty());
    }

    void failingPrinterPassesToNext()
    {
        sim::PrintSimOptions options = printers({"A", "B", "C"});
        Rig rig(options);
        const Json printer = section({"A", "B", "C"});
        QCOMPARE(rig.print(printer), tookIt({"A"}));

        rig.sim->options().failingPrinters.insert(QStringLiteral("B"), QStringLiteral("Out of labels"));
        test::LogCapture log;
        QCOMPARE(rig.print(printer), tookIt({"C"}));
        QCOMPARE(rig.dispatcher.lastPrinterIndex(), 2);
        QCOMPARE(log.of(QtWarningMsg),
            QStringList {
                QStringLiteral("QZ Tray print to \"B\" failed, trying next printer: Out of labels")});
        QCOMPARE(rig.print(printer), tookIt({"A"}));
    }

    void busyPrinterMovesToTheEnd()
    {
        sim::PrintSimOptions options = printers({"A", "B", "C"});
        options.printerDelayMs.insert(QStringLiteral("A"), 300);
        Rig rig(options);
        QVERIFY(await(rig.client.ensureConnected()));
        const Json printer = section({"A", "B", "C"});

        QCoro::Task<PrintResult> first = rig.dispatcher.dispatchPrint(kPdf, printer);
        QTRY_COMPARE(rig.dispatcher.busyPrinters(), std::set<std::string> {"A"});
        QCOMPARE(rig.dispatcher.roundRobinOrder({"A", "B", "C"}), (std::vector<std::string> {"B", "C", "A"}));
        QCoro::Task<PrintResult> second = rig.dispatcher.dispatchPrint(kPdf, printer);
        QCOMPARE(await(std::move(second)), tookIt({"B"}));
        QCOMPARE(await(std::move(first)), tookIt({"A"}));
        QVERIFY(rig.dispatcher.busyPrinters().empty());
    }

    void indexBeyondShrunkenList()
    {
        Rig rig(printers({"A", "B", "C", "D", "E"}));
        for (int i = 0; i < 5; ++i)
            rig.print(section({"A", "B", "C", "D", "E"}));
        QCOMPARE(rig.dispatcher.lastPrinterIndex(), 4);
        // (4 + 1) mod 3 = 2: the third printer of the shorter list.
        QCOMPARE(rig.dispatcher.roundRobinOrder({"A", "B", "C"}), (std::vector<std::string> {"C", "A", "B"}));
        QCOMPARE(rig.print(section({"A", "B", "C"})), tookIt({"C"}));
    }

    void duplicateLeavesOutFailures()
    {
        sim::PrintSimOptions options = printers({"A", "B", "C"});
        options.failingPrinters.insert(QStringLiteral("B"), QStringLiteral("Lid open"));
        options.printerDelayMs.insert(QStringLiteral("A"), 100);
        Rig rig(options);
        test::LogCapture log;
        QCOMPARE(rig.print(section({"A", "B", "C"}, "duplicate")), tookIt({"A", "C"}));
        QCOMPARE(
            log.of(QtWarningMsg), QStringList {QStringLiteral("QZ Tray print to \"B\" failed: Lid open")});
        QVERIFY(log.of(QtCriticalMsg).isEmpty());
        QCOMPARE(rig.dispatcher.lastPrinterIndex(), -1); // duplicate never moves the rotation
        QVERIFY(rig.opener.opened().isEmpty());
    }

    void duplicateAllFailingOpensViewer()
    {
        TmpDirGuard tmp;
        sim::PrintSimOptions options = printers({"A", "B"});
        options.failingPrinters.insert(QStringLiteral("A"), QStringLiteral("Offline"));
        options.failingPrinters.insert(QStringLiteral("B"), QStringLiteral("Offline"));
        Rig rig(options);
        test::LogCapture log;
        QCOMPARE(rig.print(section({"A", "B"}, "duplicate")), kDialog);
        QCOMPARE(log.of(QtWarningMsg),
            (QStringList {QStringLiteral("QZ Tray print to \"A\" failed: Offline"),
                QStringLiteral("QZ Tray print to \"B\" failed: Offline")}));
        QCOMPARE(log.of(QtCriticalMsg),
            QStringList {
                QStringLiteral("QZ Tray duplicate print failed on every printer, falling back to dialog")});
        QCOMPARE(tmp.badges().size(), 1);
        QTRY_COMPARE(rig.opener.opened().size(), 1);
        QVERIFY(rig.opener.opened().first().endsWith(tmp.badges().first()));
    }

    void roundRobinAllFailingOpensViewer()
    {
        TmpDirGuard tmp;
        Rig rig(printers({"A"})); // "Z" is unknown to the service
        test::LogCapture log;
        QCOMPARE(rig.print(section({"Z", "Z"})), kDialog);
        QCOMPARE(log.of(QtWarningMsg).size(), 2);
        QCOMPARE(log.of(QtWarningMsg).first(),
            QStringLiteral(
                "QZ Tray print to \"Z\" failed, trying next printer: Specified printer could not be found."));
        QCOMPARE(log.of(QtCriticalMsg),
            QStringList {
                QStringLiteral("QZ Tray print failed on all configured printers, falling back to dialog")});
        QCOMPARE(rig.dispatcher.lastPrinterIndex(), -1);
        QTRY_COMPARE(rig.opener.opened().size(), 1);
    }

    void noPrinterOpensViewerWithoutService()
    {
        TmpDirGuard tmp;
        Rig rig(printers({"A"}));
        test::LogCapture log;
        QCOMPARE(rig.print(section({})), kDialog);
        QCOMPARE(rig.print(Json::object()), kDialog);
        QCOMPARE(rig.sim->connectionCount(), 0);
        QVERIFY(log.of(QtWarningMsg).isEmpty());
        QTRY_COMPARE(rig.opener.opened().size(), 2);
    }

    void unreachableServiceOpensViewer()
    {
        TmpDirGuard tmp;
        Rig rig(printers({"A"}), {test::closedEndpoint()});
        test::LogCapture log;
        QCOMPARE(rig.print(section({"A"})), kDialog);
        QCOMPARE(log.of(QtWarningMsg),
            QStringList {
                QStringLiteral("QZ Tray not available: Unable to establish connection with QZ Tray")});
        QTRY_COMPARE(rig.opener.opened().size(), 1);
    }

    void unsignableJobFallsBackToViewer()
    {
        TmpDirGuard tmp;
        sim::PrintSimOptions options = printers({"A"});
        auto sim = test::startSim(options);
        QzTrayClient::Options clientOptions = test::clientOptions({sim->endpoint()});
        clientOptions.signingKeyFile = QStringLiteral("/nonexistent/key.pem");
        QzTrayClient client(clientOptions);
        OpenerScript opener;
        HostCommands commands(opener.program());
        PrintDispatcher dispatcher(client, commands);
        test::LogCapture log;
        QCOMPARE(await(dispatcher.dispatchPrint(kPdf, section({"A"}))), kDialog);
        QCOMPARE(log.of(QtWarningMsg),
            QStringList {QStringLiteral(
                "QZ Tray print to \"A\" failed, trying next printer: Failed to sign request")});
        QVERIFY(sim->jobs().isEmpty());
        QTRY_COMPARE(opener.opened().size(), 1);
    }

    void viewerFailureFailsDispatch()
    {
        TmpDirGuard tmp;
        auto sim = test::startSim(printers({"A"}));
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        HostCommands commands(QStringLiteral("/nonexistent/opener"));
        PrintDispatcher dispatcher(client, commands);
        try {
            await(dispatcher.dispatchPrint(kPdf, section({})));
            QFAIL("dispatched");
        } catch (const Error& e) {
            QVERIFY(e.message().startsWith(QStringLiteral("Failed to open PDF viewer: ")));
        }
    }

    // The service prints a size without height on its default paper: every size has one.
    void sizeAlwaysHasAHeight_data()
    {
        QTest::addColumn<Json>("height"); // the label height setting
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<Json>("size"); // sent
        const QByteArray tall = test::makePdf(62, 117);
        QTest::newRow("continuous: the page's length")
            << Json() << false << tall << Json {{"width", 62}, {"height", 117}};
        QTest::newRow("continuous, rotated")
            << Json() << true << tall << Json {{"width", 117}, {"height", 62}};
        QTest::newRow("continuous, page turned by /Rotate")
            << Json() << false << test::makePdf(117, 62, 90) << Json {{"width", 62}, {"height", 117}};
        QTest::newRow("continuous, tenths")
            << Json() << false << test::makePdf(62, 99.54) << Json {{"width", 62}, {"height", 99.5}};
        QTest::newRow("fixed: the settings' size")
            << Json(100) << false << tall << Json {{"width", 62}, {"height", 100}};
        QTest::newRow("fixed, rotated") << Json(100) << true << tall << Json {{"width", 100}, {"height", 62}};
    }
    void sizeAlwaysHasAHeight()
    {
        QFETCH(Json, height);
        QFETCH(bool, rotate);
        QFETCH(QByteArray, pdf);
        QFETCH(Json, size);
        Rig rig(printers({"A"}));
        Json printer = section({"A"});
        printer["labelHeight"] = height;
        printer["rotate"] = rotate;
        QCOMPARE(
            await(rig.dispatcher.dispatchPrint(QString::fromLatin1(pdf.toBase64()), printer)), tookIt({"A"}));
        QCOMPARE(rig.sim->jobs().size(), 1);
        QCOMPARE(rig.sim->jobs().first().options["size"], size);
        QVERIFY(!rig.sim->jobs().first().onDefaultPaper);
    }

    void unreadablePageSendsLeastContinuousLength()
    {
        Json printer = section({"A"});
        printer["labelHeight"] = nullptr;
        QCOMPARE(PrintDispatcher::buildPrintOptions(printer)["size"], (Json {{"width", 62}, {"height", 99}}));
        printer["labelWidth"] = 29;
        QCOMPARE(PrintDispatcher::buildPrintOptions(printer)["size"], (Json {{"width", 29}, {"height", 46}}));
        printer["labelWidth"] = 0;
        QVERIFY(!PrintDispatcher::buildPrintOptions(printer).contains("size"));
    }

    void blankPrinterNamesAreSkipped()
    {
        TmpDirGuard tmp;
        Rig rig(printers({"A", "B"}));
        QCOMPARE(rig.print(section({"", " ", "B", "\t"})), tookIt({"B"}));
        QCOMPARE(rig.print(section({"", " ", "B", "\t"}, "duplicate")), tookIt({"B"}));
        QCOMPARE(rig.jobPrinters(), (QStringList {"B", "B"}));
        // Nothing usable is no printer: the viewer, without asking the service.
        const int connections = rig.sim->connectionCount();
        QCOMPARE(rig.print(section({"", "  "})), kDialog);
        QCOMPARE(rig.sim->connectionCount(), connections);
        QVERIFY(rig.sim->violations().isEmpty());
    }

    void severalBadgesAtOnceWithRepliesOutOfOrder()
    {
        sim::PrintSimOptions options = printers({"A", "B", "C"});
        options.callDelayMs = 60;
        options.overtake = true; // calls 0, 2, 4 ... answered three times as late as 1, 3, 5 ...
        Rig rig(options);
        const Json printer = section({"A", "B", "C"});
        QList<QByteArray> badges;
        std::vector<QCoro::Task<PrintResult>> dispatches;
        for (int i = 0; i < 3; ++i) {
            badges.append(test::makePdf(62, 100 + i));
            dispatches.push_back(
                rig.dispatcher.dispatchPrint(QString::fromLatin1(badges.last().toBase64()), printer));
        }
        // Handshake: calls 0 and 1; the jobs are calls 2 (late), 3 (early) and 4 (late).
        QStringList completion;
        QTRY_COMPARE(rig.sim->jobs().size(), 3);
        for (const sim::TakenJob& job : rig.sim->jobs())
            completion.append(job.printer);
        QCOMPARE(completion.first(), QStringLiteral("B"));
        QCOMPARE(await(std::move(dispatches[0])), tookIt({"A"}));
        QCOMPARE(await(std::move(dispatches[1])), tookIt({"B"}));
        QCOMPARE(await(std::move(dispatches[2])), tookIt({"C"}));
        // Each printer got the badge dispatched to it.
        for (const sim::TakenJob& job : rig.sim->jobs())
            QCOMPARE(job.pdf, badges[job.printer.at(0).unicode() - 'A']);
        QCOMPARE(rig.sim->connectionCount(), 1);
        QVERIFY(rig.sim->violations().isEmpty());
    }

    void sendsTheExactListedNames()
    {
        // The service would also match "desk" to "Desk" and "Desk" to "Desk 2"; the client must
        // not lean on that.
        Rig rig(printers({"Desk", "desk 2", "Front Desk"}));
        const QStringList listed = await(rig.client.listPrinters());
        QCOMPARE(listed, (QStringList {"Desk", "desk 2", "Front Desk"}));
        std::vector<std::string> names;
        for (const QString& name : listed)
            names.push_back(toStd(name));
        for (int i = 0; i < 3; ++i)
            rig.print(section(names));
        rig.print(section(names, "duplicate"));
        QCOMPARE(rig.sim->jobs().size(), 6);
        for (const sim::TakenJob& job : rig.sim->jobs()) {
            QCOMPARE(job.requested, job.printer);
            QVERIFY(listed.contains(job.requested));
        }
    }

    void overlappingJobsOnOnePrinterShareOneMark()
    {
        sim::PrintSimOptions options = printers({"A"});
        options.printerDelayMs.insert(QStringLiteral("A"), 100);
        Rig rig(options);
        QVERIFY(await(rig.client.ensureConnected()));
        const Json jobOptions = PrintDispatcher::buildPrintOptions(section({"A"}));
        const Json data = PrintDispatcher::buildPrintData(kPdf);
        QCoro::Task<void> first = rig.dispatcher.sendToPrinter("A", jobOptions, data);
        QTRY_COMPARE(rig.sim->received().size(), 3); // the first job has arrived
        rig.sim->options().printerDelayMs.insert(QStringLiteral("A"), 600);
        QCoro::Task<void> second = rig.dispatcher.sendToPrinter("A", jobOptions, data);
        await(std::move(first));
        // A set of names, not a count: the second job is still in flight, yet A is no longer marked.
        QVERIFY(rig.dispatcher.busyPrinters().empty());
        QCOMPARE(rig.sim->jobs().size(), 1);
        await(std::move(second));
        QCOMPARE(rig.sim->jobs().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstPrintDispatcher)
#include "tst_printdispatcher.moc"
