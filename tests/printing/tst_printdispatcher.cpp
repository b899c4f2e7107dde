// The print dispatcher over the real client and the stand-in service; the viewer fallback
// goes through a recording opener.

#include "host/Error.h"
#include "host/HostCommands.h"
#include "printing/PdfPageSize.h"
#include "printing/PrintDispatcher.h"
#include "PrintingFixture.h"
#include "support/Await.h"
#include "support/OpenerScript.h"

#include <algorithm>
#include <cmath>
#include <QtTest>

namespace tessaly {
// Readable QCOMPARE failures.
char* toString(const PrintResult& result)
{
    // QtTest frees the text with delete[], so it has to come from qstrdup, which also copies it
    // before the temporary string is gone.
    return qstrdup(dumpCompact(result.toJson()).c_str());
}
} // namespace tessaly

using namespace tessaly;
using test::await;

namespace {

// The page measures 62 x 100 mm, the label size that section() sets, so a test that is not about
// sizes has badge and label agree.
const QString kPdf = QString::fromLatin1(test::makePdf(62, 100).toBase64());

// Settings for a fixed 62 x 100 mm label. A test for continuous stock sets labelHeight to null
// afterwards; an empty list of names stands for a setup without a printer.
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

// The expected result of a dispatch that the service took. The names are those of the printers
// that printed, in the order the dispatcher has to report them, not those of every printer tried.
PrintResult tookIt(std::vector<std::string> names)
{
    return PrintResult {"qz", std::move(names)};
}

// The expected result when the badge went to the viewer: no printer is named, even if some were
// tried first.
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
    // Returns when the dispatch is over, so calls in a row never overlap. A test that needs jobs
    // in flight together calls dispatchPrint itself and keeps the tasks.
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
    // Has to exist before the dispatch whose badge file it is to catch, since the variable counts
    // at the moment the file is made.
    TmpDirGuard()
    {
        m_old = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    // The variable is put back in the destructor's body, before the members are destroyed, so
    // TMPDIR does not name a folder that has just been removed.
    ~TmpDirGuard() { qputenv("TMPDIR", m_old); }
    // Bare file names without the folder, so a test compares them with the end of an opened path.
    QStringList badges() const { return QDir(m_dir.path()).entryList(QDir::Files); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace

class TstPrintDispatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Asks for the shared credentials before the first test, so that whatever making them costs
    // does not fall into a test that counts milliseconds.
    void initTestCase() { test::TestCredentials::shared(); }

    void roundRobinTakesTurns()
    {
        Rig rig(printers({"A", "B", "C"}));
        const Json printer = section({"A", "B", "C"});
        QCOMPARE(rig.print(printer), tookIt({"A"}));
        QCOMPARE(rig.print(printer), tookIt({"B"}));
        QCOMPARE(rig.print(printer), tookIt({"C"}));
        // The index now stands at 2, and (2 + 1) mod 3 = 0 brings the turn back to the first
        // printer.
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
        // Created after the first print, so the comparison below sees the messages of the second
        // dispatch alone.
        test::LogCapture log;
        QCOMPARE(rig.print(printer), tookIt({"C"}));
        // The index follows the printer that took the job, not the one tried first. With A at 0
        // the order is B, C, A; B fails, C prints, and the index becomes 2.
        QCOMPARE(rig.dispatcher.lastPrinterIndex(), 2);
        QCOMPARE(log.of(QtWarningMsg),
            QStringList {
                QStringLiteral("QZ Tray print to \"B\" failed, trying next printer: Out of labels")});
        // (2 + 1) mod 3 = 0, so A is next. Had the index stopped at the failed B, (1 + 1) mod 3 =
        // 2 would have given C a second job in a row.
        QCOMPARE(rig.print(printer), tookIt({"A"}));
    }

    void busyPrinterMovesToTheEnd()
    {
        sim::PrintSimOptions options = printers({"A", "B", "C"});
        // The delay keeps A's job in flight long enough for the second dispatch to start and
        // finish meanwhile.
        options.printerDelayMs.insert(QStringLiteral("A"), 300);
        Rig rig(options);
        // Connecting beforehand takes the handshake out of the first dispatch, so the wait for the
        // busy mark covers the job itself.
        QVERIFY(await(rig.client.ensureConnected()));
        const Json printer = section({"A", "B", "C"});

        // A QCoro task starts running at the call, not at the await, so the job is under way while
        // this test goes on.
        QCoro::Task<PrintResult> first = rig.dispatcher.dispatchPrint(kPdf, printer);
        // The mark is set only after some asynchronous steps, so it is waited for. Dispatching the
        // second badge earlier would test nothing about busy printers.
        QTRY_COMPARE(rig.dispatcher.busyPrinters(), std::set<std::string> {"A"});
        // No job has finished, so the index is still -1 and the plain order would be A, B, C; the
        // busy A is then moved behind the free ones. It stays in the list as a last resort.
        QCOMPARE(rig.dispatcher.roundRobinOrder({"A", "B", "C"}), (std::vector<std::string> {"B", "C", "A"}));
        QCoro::Task<PrintResult> second = rig.dispatcher.dispatchPrint(kPdf, printer);
        // The later dispatch is awaited first because it ends first: B answers at once while A is
        // still held back.
        QCOMPARE(await(std::move(second)), tookIt({"B"}));
        QCOMPARE(await(std::move(first)), tookIt({"A"}));
        QVERIFY(rig.dispatcher.busyPrinters().empty());
    }

    void indexBeyondShrunkenList()
    {
        Rig rig(printers({"A", "B", "C", "D", "E"}));
        // Five successful turns leave the index at 4, a position that the three-printer list used
        // next does not have.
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
        // A's answer is held back, and the result still has to name A before C: the order of the
        // settings counts, whichever printer answers first.
        options.printerDelayMs.insert(QStringLiteral("A"), 100);
        Rig rig(options);
        test::LogCapture log;
        QCOMPARE(rig.print(section({"A", "B", "C"}, "duplicate")), tookIt({"A", "C"}));
        QCOMPARE(
            log.of(QtWarningMsg), QStringList {QStringLiteral("QZ Tray print to \"B\" failed: Lid open")});
        // One printer that took the badge is enough for success, so the failure of B stays a
        // warning and no fallback is reported.
        QVERIFY(log.of(QtCriticalMsg).isEmpty());
        QCOMPARE(rig.dispatcher.lastPrinterIndex(), -1); // duplicate never moves the rotation
        QVERIFY(rig.opener.opened().isEmpty());
    }

    void duplicateAllFailingOpensViewer()
    {
        // Declared before the rig, so it is destroyed after it and the folder outlives everything
        // that may still use the badge file.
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
        // The error comes once for the whole dispatch, after one warning for each printer.
        QCOMPARE(log.of(QtCriticalMsg),
            QStringList {
                QStringLiteral("QZ Tray duplicate print failed on every printer, falling back to dialog")});
        // The badge file is there as soon as the dispatch returns, so it is checked without
        // waiting.
        QCOMPARE(tmp.badges().size(), 1);
        // The opener is a separate program that records its call in its own time, hence the
        // waiting comparison here and in the other viewer tests.
        QTRY_COMPARE(rig.opener.opened().size(), 1);
        QVERIFY(rig.opener.opened().first().endsWith(tmp.badges().first()));
    }

    void roundRobinAllFailingOpensViewer()
    {
        TmpDirGuard tmp;
        Rig rig(printers({"A"})); // "Z" is unknown to the service
        test::LogCapture log;
        // The same name twice is not merged: each entry is tried in its turn, which is why two
        // warnings are expected.
        QCOMPARE(rig.print(section({"Z", "Z"})), kDialog);
        QCOMPARE(log.of(QtWarningMsg).size(), 2);
        QCOMPARE(log.of(QtWarningMsg).first(),
            QStringLiteral(
                "QZ Tray print to \"Z\" failed, trying next printer: Specified printer could not be found."));
        QCOMPARE(log.of(QtCriticalMsg),
            QStringList {
                QStringLiteral("QZ Tray print failed on all configured printers, falling back to dialog")});
        // A dispatch that no printer took leaves the rotation where it was, here at its starting
        // value of -1.
        QCOMPARE(rig.dispatcher.lastPrinterIndex(), -1);
        QTRY_COMPARE(rig.opener.opened().size(), 1);
    }

    void noPrinterOpensViewerWithoutService()
    {
        TmpDirGuard tmp;
        Rig rig(printers({"A"}));
        test::LogCapture log;
        QCOMPARE(rig.print(section({})), kDialog);
        // Settings without any printerNames member count the same as an empty list.
        QCOMPARE(rig.print(Json::object()), kDialog);
        // With no printer to send to, the service is not even connected to, so this path does not
        // depend on it running.
        QCOMPARE(rig.sim->connectionCount(), 0);
        QVERIFY(log.of(QtWarningMsg).isEmpty());
        QTRY_COMPARE(rig.opener.opened().size(), 2);
    }

    void unreachableServiceOpensViewer()
    {
        TmpDirGuard tmp;
        Rig rig(printers({"A"}), {test::closedEndpoint()});
        test::LogCapture log;
        // The failed connection is reported once as a warning about the service; no printer is
        // tried, so none is blamed.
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
        // The parts are put together by hand because the rig makes its client's options itself and
        // leaves no way to change the key file.
        QzTrayClient::Options clientOptions = test::clientOptions({sim->endpoint()});
        clientOptions.signingKeyFile = QStringLiteral("/nonexistent/key.pem");
        QzTrayClient client(clientOptions);
        OpenerScript opener;
        HostCommands commands(opener.program());
        PrintDispatcher dispatcher(client, commands);
        test::LogCapture log;
        QCOMPARE(await(dispatcher.dispatchPrint(kPdf, section({"A"}))), kDialog);
        // Signing fails twice. The first failure, while asking for the printers' details, does not
        // end the dispatch; the second, for the job itself, counts as a failure of that printer
        // and leads to the viewer.
        QCOMPARE(log.of(QtWarningMsg),
            (QStringList {QStringLiteral("Failed to read the printers' details: Failed to sign request"),
                QStringLiteral("QZ Tray print to \"A\" failed, trying next printer: Failed to sign request")}));
        QVERIFY(sim->jobs().isEmpty());
        QTRY_COMPARE(opener.opened().size(), 1);
    }

    void viewerFailureFailsDispatch()
    {
        TmpDirGuard tmp;
        auto sim = test::startSim(printers({"A"}));
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        // An opener that does not exist makes the last way out fail too. Unlike a failing printer,
        // this reaches the caller as an Error, since nothing is left to fall back on.
        HostCommands commands(QStringLiteral("/nonexistent/opener"));
        PrintDispatcher dispatcher(client, commands);
        try {
            await(dispatcher.dispatchPrint(kPdf, section({})));
            QFAIL("dispatched");
        } catch (const Error& e) {
            // Only the fixed beginning is compared; the rest of the message gives the reason.
            QVERIFY(e.message().startsWith(QStringLiteral("Failed to open PDF viewer: ")));
        }
    }

    // The size is the page as a viewer shows it: the label's sides, swapped when the page is
    // turned a quarter (the page decides, not the setting); it always has a height (the service
    // prints a size without one on its default paper). Every job asks for "portrait".
    void sizeIsThePageAsShown_data()
    {
        QTest::addColumn<Json>("height"); // the label height setting
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("pageGiven"); // the builder's page size passed along
        QTest::addColumn<Json>("size"); // sent
        // 117 mm differs both from the fixed height of 100 and from the 99 mm used when no page
        // size is known, so the size sent shows where it came from.
        const QByteArray tall = test::makePdf(62, 117);
        // The first two numbers are the page before turning; the third is the rotation in degrees.
        // Turned by 90, the 62 x 117 page is shown as 117 x 62.
        const QByteArray tallTurned = test::makePdf(62, 117, 90);
        QTest::newRow("continuous: the page's length")
            << Json() << false << tall << false << Json {{"width", 62}, {"height", 117}};
        QTest::newRow("continuous, rotated, page given")
            << Json() << true << tallTurned << true << Json {{"width", 117}, {"height", 62}};
        QTest::newRow("continuous, rotated, page read from the PDF")
            << Json() << true << tallTurned << false << Json {{"width", 117}, {"height", 62}};
        QTest::newRow("continuous, turned 270") << Json() << true << test::makePdf(62, 117, 270) << false
                                                << Json {{"width", 117}, {"height", 62}};
        QTest::newRow("continuous, turned 180: not swapped")
            << Json() << false << test::makePdf(62, 117, 180) << false
            << Json {{"width", 62}, {"height", 117}};
        // Lengths are sent in tenths of a millimetre: 99.54 becomes 99.5.
        QTest::newRow("continuous, tenths")
            << Json() << false << test::makePdf(62, 99.54) << false << Json {{"width", 62}, {"height", 99.5}};
        // The page is 117 mm long, but a fixed label keeps the 100 mm of its settings.
        QTest::newRow("fixed: the settings' size")
            << Json(100) << false << tall << false << Json {{"width", 62}, {"height", 100}};
        QTest::newRow("fixed, rotated") << Json(100) << true << test::makePdf(62, 100, 90) << true
                                        << Json {{"width", 100}, {"height", 62}};
        QTest::newRow("fixed, rotate set but the page upright")
            << Json(100) << true << test::makePdf(62, 100) << false << Json {{"width", 62}, {"height", 100}};
    }
    void sizeIsThePageAsShown()
    {
        QFETCH(Json, height);
        QFETCH(bool, rotate);
        QFETCH(QByteArray, pdf);
        QFETCH(bool, pageGiven);
        QFETCH(Json, size);
        Rig rig(printers({"A"}));
        Json printer = section({"A"});
        printer["labelHeight"] = height;
        printer["rotate"] = rotate;
        // Left empty, it makes the dispatcher read the page size from the PDF; the rows cover both
        // ways and expect the same size from either.
        std::optional<PageSizeMm> page;
        if (pageGiven)
            page = firstPageSizeMm(pdf);
        QCOMPARE(await(rig.dispatcher.dispatchPrint(QString::fromLatin1(pdf.toBase64()), printer, page)),
            tookIt({"A"}));
        QCOMPARE(rig.sim->jobs().size(), 1);
        const Json& options = rig.sim->jobs().first().options;
        QCOMPARE(options["size"], size);
        QCOMPARE(options["orientation"], Json("portrait"));
        QCOMPARE(options["jobName"], Json());
        QVERIFY(!rig.sim->jobs().first().onDefaultPaper);
    }

    // The job is rendered at the printer's own resolution, at least 300 dpi, 600 dpi without a
    // usable report; the print goes ahead whatever the service answers.
    void densityIsThePrintersOwn_data()
    {
        QTest::addColumn<Json>("reported"); // the printer's "density" member; null: left out
        QTest::addColumn<QString>("detailError"); // the "printers.detail" call fails with it
        QTest::addColumn<int>("sentDpi");
        QTest::newRow("none known (-1)") << Json(-1) << QString() << 600;
        QTest::newRow("member missing") << Json() << QString() << 600;
        QTest::newRow("203 dpi: at least 300") << Json(203) << QString() << 300;
        QTest::newRow("300 dpi") << Json(300) << QString() << 300;
        QTest::newRow("600 dpi") << Json(600) << QString() << 600;
        QTest::newRow("garbage: text") << Json("fine") << QString() << 600;
        QTest::newRow("garbage: zero") << Json(0) << QString() << 600;
        // A value beyond reason is treated as no report and gives 600; it is not cut down to some
        // upper limit.
        QTest::newRow("garbage: absurd") << Json(1e9) << QString() << 600;
        // The printer would report 300, so the expected 600 proves that the failed call decided,
        // not the value.
        QTest::newRow("call fails") << Json(300) << QStringLiteral("Invalid function call") << 600;
    }
    void densityIsThePrintersOwn()
    {
        QFETCH(Json, reported);
        QFETCH(QString, detailError);
        QFETCH(int, sentDpi);
        sim::PrintSimOptions options = printers({"A"});
        options.printerDensities.insert(QStringLiteral("A"), reported);
        options.detailError = detailError;
        Rig rig(std::move(options));
        QCOMPARE(rig.print(section({"A"})), tookIt({"A"}));
        QCOMPARE(rig.sim->jobs().size(), 1);
        const Json& sent = rig.sim->jobs().first().options;
        // The job states dots per millimetre: 600 / 25.4 is about 23.62, and 300 / 25.4 about
        // 11.81.
        QCOMPARE(sent["density"].get<double>(), sentDpi / 25.4);
        QCOMPARE(sent["fallbackDensity"].get<double>(), sentDpi / 25.4);
    }

    // One "printers.detail" call answers for every printer it lists, for as long as the
    // connection lasts; a printer it did not list costs one more, a new connection asks again.
    void printerDetailsAskedOncePerPrinterAndConnection()
    {
        sim::PrintSimOptions options = printers({"A", "B"});
        options.printerDensities.insert(QStringLiteral("A"), Json(300));
        options.printerDensities.insert(QStringLiteral("B"), Json(203));
        Rig rig(std::move(options));
        const auto detailCalls = [&rig] {
            return std::count_if(rig.sim->received().cbegin(), rig.sim->received().cend(),
                [](const Json& message) { return stringMember(message, "call") == "printers.detail"; });
        };
        // Turns dots per millimetre back into dpi. Rounding is needed because dividing by 25.4 and
        // multiplying again need not give the whole number exactly.
        const auto sentDpi = [&rig](qsizetype job) {
            return int(std::lround(rig.sim->jobs().at(job).options["density"].get<double>() * 25.4));
        };
        // Three rounds to two printers make six jobs, yet the details are asked for in the first
        // round alone.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rig.print(section({"A", "B"}, "duplicate")), tookIt({"A", "B"}));
        QCOMPARE(detailCalls(), 1);
        QCOMPARE(rig.sim->jobs().size(), 6);
        // Both printers come to 300: A reports just that, and B's 203 is raised to the least
        // density.
        for (qsizetype job = 0; job < 6; ++job)
            QCOMPARE(sentDpi(job), 300);

        // Added after the listing: asked for once.
        rig.sim->options().printers.append(QStringLiteral("C"));
        rig.sim->options().printerDensities.insert(QStringLiteral("C"), Json(600));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(rig.print(section({"C"})), tookIt({"C"}));
        QCOMPARE(detailCalls(), 2);
        // Jobs 0 to 5 went to A and B, so 6 and 7 are C's; the second of them shows that the
        // remembered value is used, not just the fresh answer.
        QCOMPARE(sentDpi(7), 600);

        // A new connection asks afresh and sees a changed resolution.
        rig.sim->options().printerDensities.insert(QStringLiteral("A"), Json(600));
        rig.sim->closeAll();
        // The client has to notice the closed connection first; otherwise the next print could
        // still start on the old one with the details remembered for it.
        QTRY_VERIFY(!rig.client.isConnected());
        QCOMPARE(rig.print(section({"A"})), tookIt({"A"}));
        QCOMPARE(detailCalls(), 3);
        QCOMPARE(sentDpi(8), 600);
    }

    // Rendered as the service prints it, a rotated badge comes out on a landscape label, fills
    // it and looks as a viewer shows the page. The same job without "portrait" shows the fault
    // the service makes of it: the page turned back upright, shrunk into a corner.
    void rotatedLabelsPrintAsShown_data()
    {
        QTest::addColumn<Json>("height");
        QTest::addColumn<QByteArray>("pdf");
        QTest::newRow("fixed 62 x 100") << Json(100) << test::makePdf(62, 100, 90, 0, true);
        QTest::newRow("continuous 62") << Json() << test::makePdf(62, 99, 90, 0, true);
    }
    void rotatedLabelsPrintAsShown()
    {
        QFETCH(Json, height);
        QFETCH(QByteArray, pdf);
        QTemporaryDir jobs;
        sim::PrintSimOptions options = printers({"A"});
        options.outputDir = jobs.path();
        options.render = true;
        Rig rig(options);
        Json printer = section({"A"});
        printer["labelHeight"] = height;
        printer["rotate"] = true;
        const QString base64 = QString::fromLatin1(pdf.toBase64());
        QCOMPARE(await(rig.dispatcher.dispatchPrint(base64, printer, firstPageSizeMm(pdf))), tookIt({"A"}));
        const sim::TakenJob& job = rig.sim->jobs().first();
        QVERIFY(!job.turnedBack);
        const QImage printed(job.pngPath);
        // A badge turned by a quarter has to come out wider than high.
        QVERIFY2(printed.width() > printed.height(),
            qPrintable(QStringLiteral("%1 x %2").arg(printed.width()).arg(printed.height())));
        // The span is a share of the image's sides, so 0.9 both ways means that the ink reaches
        // across nearly the whole label.
        const QSizeF span = test::inkSpan(printed);
        QVERIFY2(span.width() >= 0.9 && span.height() >= 0.9,
            qPrintable(QStringLiteral("%1 x %2").arg(span.width()).arg(span.height())));
        // Rendered at the size of the printed image, so that the two can be compared directly.
        const QImage viewer = test::viewerImage(pdf, printed.size());
        QVERIFY2(!viewer.isNull(), "pdftoppm could not render the page");
        const double asShown = test::lookDifference(printed, viewer);
        QVERIFY2(asShown < 0.03, qPrintable(QString::number(asShown)));

        // The counter-check: the same job, except for its orientation. It goes straight through
        // the client, because the dispatcher asks for "portrait" in every job.
        Json unturned = PrintDispatcher::buildPrintOptions(printer, firstPageSizeMm(pdf));
        unturned["orientation"] = nullptr;
        await(rig.client.sendPdfJob(QStringLiteral("A"), unturned, base64.toLatin1()));
        QVERIFY(rig.sim->jobs().last().turnedBack);
        const QImage upright(rig.sim->jobs().last().pngPath);
        const double turnedBack = test::lookDifference(upright, viewer);
        // The gap between 0.03 and 0.2 shows that the measure does tell a right print from a
        // turned one, so the check above cannot pass by accident.
        QVERIFY2(turnedBack > 0.2, qPrintable(QString::number(turnedBack)));
        // Fitted upright into a 100 x 62 label, a 62 x 100 page shrinks by 0.62 to a width of
        // about 38 mm, some 0.38 of the label's width.
        QVERIFY(test::inkSpan(upright).width() < 0.7);
    }

    // A job without an answer is given up and the next printer tried; a connection dropped during
    // a job is opened again once. Neither job is sent again, and both are reported as of unknown
    // outcome.
    void hungOrDroppedJobGoesToTheNextPrinter_data()
    {
        QTest::addColumn<QStringList>("hanging");
        QTest::addColumn<QStringList>("dropping");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<int>("connections");
        // A hanging job leaves the connection usable, so B prints over the same one; a dropped
        // connection costs a second.
        QTest::newRow("first hangs") << QStringList {"A"} << QStringList {} << "qz" << QStringList {"B"} << 1;
        QTest::newRow("first drops") << QStringList {} << QStringList {"A"} << "qz" << QStringList {"B"} << 2;
        QTest::newRow("both hang") << QStringList {"A", "B"} << QStringList {} << "dialog" << QStringList {} << 1;
        // Opened again once only: the second drop leaves the viewer.
        QTest::newRow("both drop") << QStringList {} << QStringList {"A", "B"} << "dialog" << QStringList {} << 2;
    }
    void hungOrDroppedJobGoesToTheNextPrinter()
    {
        QFETCH(QStringList, hanging);
        QFETCH(QStringList, dropping);
        QFETCH(QString, method);
        QFETCH(QStringList, printed);
        QFETCH(int, connections);
        TmpDirGuard tmp;
        sim::PrintSimOptions options = printers({"A", "B"});
        options.hangingPrinters = hanging;
        options.droppingPrinters = dropping;
        auto sim = test::startSim(options);
        QzTrayClient::Options clientOptions = test::clientOptions({sim->endpoint()});
        // Short, so that a printer that does not answer is given up within the test; the row in
        // which both hang waits for it twice.
        clientOptions.printTimeout = std::chrono::milliseconds(300);
        clientOptions.retries = 0;
        QzTrayClient client(clientOptions);
        OpenerScript opener;
        HostCommands commands(opener.program());
        PrintDispatcher dispatcher(client, commands);

        const PrintResult result = await(dispatcher.dispatchPrint(kPdf, section({"A", "B"})));
        QCOMPARE(toQt(result.method), method);
        std::vector<std::string> names;
        for (const QString& name : printed)
            names.push_back(toStd(name));
        QCOMPARE(result.printerNames, names);
        std::vector<std::string> unknown;
        // In these rows each hanging or dropping printer did receive its job, so each is expected
        // among the unknown outcomes, also when another printer took the badge afterwards.
        for (const QString& name : hanging + dropping)
            unknown.push_back(toStd(name));
        std::sort(unknown.begin(), unknown.end());
        QCOMPARE(result.outcomeUnknownPrinterNames, unknown);
        QCOMPARE(sim->jobRequests(), (QStringList {"A", "B"})); // each printer asked once
        QCOMPARE(sim->connectionCount(), connections);
        // A timeout and a lost connection have to clear the busy mark too, or the printer would
        // stay at the end of the order.
        QVERIFY(dispatcher.busyPrinters().empty());
        if (method == QLatin1String("dialog"))
            QTRY_COMPARE(opener.opened().size(), 1);
    }

    // What is not a printable badge is refused before the service is asked, and not opened either.
    void refusesWhatIsNoBadge_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<QString>("reason");
        // Valid Base64, so it is the decoded content that gets refused, not the encoding.
        QTest::newRow("noise") << QString::fromLatin1(QByteArray("hello, world, this is no PDF").toBase64())
                               << "not a PDF (it does not begin with %PDF-)";
        QTest::newRow("empty") << QString() << "empty, not a PDF";
        // 60 MB: a PDF header followed by Base64 "A"s (zero bytes); the size alone refuses it.
        QString large = QString::fromLatin1(QByteArray("%PDF-1.4\n").toBase64());
        // The 9 header bytes make 12 characters without padding, so more can be appended and the
        // text stays valid. 60 x 1024 x 1024 / 3 x 4 = 83,886,080 characters decode to 62,914,560
        // bytes, reported as 60.0 MB.
        large.append(QString(60 * 1024 * 1024 / 3 * 4, QLatin1Char('A')));
        QTest::newRow("60 MB") << large << "larger than 50 MB (60.0 MB)";
        QTest::newRow("a 5 m page") << QString::fromLatin1(test::makePdf(62, 5080).toBase64())
                                    << "the page is 5080 mm long; a label may be at most 1000 mm long";
    }
    void refusesWhatIsNoBadge()
    {
        QFETCH(QString, base64);
        QFETCH(QString, reason);
        TmpDirGuard tmp;
        // The printer works and is reachable, so a refusal can only come from the badge.
        Rig rig(printers({"A"}));
        try {
            await(rig.dispatcher.dispatchPrint(base64, section({"A"})));
            QFAIL("dispatched");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Refused to print the badge: ") + reason);
        }
        // No connection, no badge file and no viewer: the check comes before any of them, and a
        // refused badge does not take the fallback that failed prints take.
        QCOMPARE(rig.sim->connectionCount(), 0);
        QVERIFY(tmp.badges().isEmpty());
        QVERIFY(rig.opener.opened().isEmpty());
    }

    void unreadablePageSendsLeastContinuousLength()
    {
        Json printer = section({"A"});
        printer["labelHeight"] = nullptr;
        // The builder gets no page size here, as when the PDF cannot be read, so a continuous
        // label needs a length by itself. It depends on the width: 99 mm for 62, 46 mm for 29.
        QCOMPARE(PrintDispatcher::buildPrintOptions(printer)["size"], (Json {{"width", 62}, {"height", 99}}));
        printer["labelWidth"] = 29;
        QCOMPARE(PrintDispatcher::buildPrintOptions(printer)["size"], (Json {{"width", 29}, {"height", 46}}));
        // A width of 0 gives no usable size, so the member is left out altogether instead of being
        // sent with zeros.
        printer["labelWidth"] = 0;
        QVERIFY(!PrintDispatcher::buildPrintOptions(printer).contains("size"));
    }

    void blankPrinterNamesAreSkipped()
    {
        TmpDirGuard tmp;
        Rig rig(printers({"A", "B"}));
        // Empty names and names of spaces or tabs are dropped before the order is made, so they
        // cost neither a request nor a warning from the service.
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
            // Pages of 100, 101 and 102 mm make three different files, so a badge that reached the
            // wrong printer would be noticed.
            badges.append(test::makePdf(62, 100 + i));
            dispatches.push_back(
                rig.dispatcher.dispatchPrint(QString::fromLatin1(badges.last().toBase64()), printer));
        }
        // Handshake: calls 0 and 1; the printers' details (asked once for all three) call 2; the
        // jobs are calls 3 (early), 4 (late) and 5 (early).
        QStringList completion;
        QTRY_COMPARE(rig.sim->jobs().size(), 3);
        for (const sim::TakenJob& job : rig.sim->jobs())
            completion.append(job.printer);
        // Only the last place is certain: B's job is the late one, while A's and C's are both
        // early and may come close together.
        QCOMPARE(completion.last(), QStringLiteral("B"));
        // The turns come out as A, B, C although no job had finished when the next was dispatched,
        // so the rotation cannot rest on finished jobs alone.
        QCOMPARE(await(std::move(dispatches[0])), tookIt({"A"}));
        QCOMPARE(await(std::move(dispatches[1])), tookIt({"B"}));
        QCOMPARE(await(std::move(dispatches[2])), tookIt({"C"}));
        // Each printer got the badge dispatched to it.
        for (const sim::TakenJob& job : rig.sim->jobs())
            QCOMPARE(job.pdf, badges[job.printer.at(0).unicode() - 'A']);
        // Three dispatches that start without a connection share a single one; they do not open
        // one each.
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
        // Three turns of the rotation reach each name once, and the duplicate print below reaches
        // all three again, which makes six jobs.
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
        const QByteArray data = kPdf.toLatin1();
        // Sending directly goes round the choice of printer in dispatchPrint, which is how two
        // jobs can be put on A on purpose.
        QCoro::Task<void> first = rig.dispatcher.sendToPrinter("A", jobOptions, data);
        QTRY_COMPARE(rig.sim->jobRequests().size(), 1); // the first job has arrived
        // Changed once the first job has arrived, so that job keeps its 100 ms and the second
        // alone is held for 600 ms.
        rig.sim->options().printerDelayMs.insert(QStringLiteral("A"), 600);
        QCoro::Task<void> second = rig.dispatcher.sendToPrinter("A", jobOptions, data);
        await(std::move(first));
        // A set of names, not a count: the second job is still in flight, yet A is no longer marked.
        QVERIFY(rig.dispatcher.busyPrinters().empty());
        // Proves that the second job really is still open at the moment the mark is found cleared.
        QCOMPARE(rig.sim->jobs().size(), 1);
        // The task is finished before the test ends, since it still uses the rig's dispatcher and
        // client.
        await(std::move(second));
        QCOMPARE(rig.sim->jobs().size(), 2);
    }
};

// Runs on a QCoreApplication, which gives the event loop that sockets, timers and child processes
// need, without asking for a display; QImage works without one as well.
QTEST_GUILESS_MAIN(TstPrintDispatcher)
#include "tst_printdispatcher.moc"
