#include "badge/BadgeFormat.h"
#include "host/Config.h"
#include "host/HostCommands.h"
#include "printing/PrintingFixture.h"
#include "PrintServiceFixture.h"
#include "StateFixture.h"
#include "support/OpenerScript.h"
#include "ui/wizard/OnboardingViewModel.h"
#include "ui/wizard/PrinterSetupStep.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace tessaly;

Q_DECLARE_METATYPE(tessaly::Json)

namespace {

// The wizard over a real state and a print-service client; the stand-in service runs with
// `printers`, or not at all (nullopt).
struct Wizard : test::PrintServiceFixture {
    // Destroyed before the base class, whose store, client and commands it uses.
    OnboardingViewModel wizard;

    explicit Wizard(std::optional<QStringList> printers)
        : PrintServiceFixture(std::move(printers))
    {
        // Set before use(), which is handed the configuration; stepsGoOnlyForward expects this
        // same address to be opened.
        config.qzDownloadPageUrl = QStringLiteral("https://download.example/qz");
        wizard.use({state.store, *qz, commands, config});
        // No QML engine creates this object, so the test makes the call an engine would make once
        // the properties are set.
        wizard.componentComplete();
    }

    // A printer step as the wizard's step 3 makes it: printers loaded at once.
    std::unique_ptr<PrinterSetupStep> printerStep()
    {
        auto step = std::make_unique<PrinterSetupStep>();
        step->use({state.store, *qz});
        // Connected before the step starts working, so its signal cannot be missed. Without it,
        // finishing the printer step would not complete the wizard.
        QObject::connect(step.get(), &PrinterSetupStep::done, &wizard, &OnboardingViewModel::printersDone);
        step->componentComplete();
        QSignalSpy loaded(step.get(), &PrinterSetupStep::printersChanged);
        // The flag is looked at before each wait, so a load that is already over does not block.
        // If no signal comes within 10 seconds the loop ends and the step is returned while still
        // loading.
        while (step->loading() && loaded.wait(10000)) { }
        return step;
    }

    Json printerNames() { return state.store.badgeSettings()["printer"]["printerNames"]; }
};

} // namespace

class TestOnboarding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every way out of the wizard, with its "skipped" value and whether printers are stored.
    void everyWayOut_data()
    {
        // The controls are called in order and the last one leaves the wizard. Apart from "test"
        // and "continueToPrinters", each must be the exact name of an invokable method. Only the
        // two ways that put the print service off, skipToSystemDialog and skipForLater, give a
        // skipped value of true.
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<bool>("printersStored");
        QTest::newRow("step 1 skip") << false << QStringList {"skipToSystemDialog"} << true << false;
        QTest::newRow("step 2 connected, skip printer setup")
            << true << QStringList {"continueToCertificate", "test", "skipPrinterSetup"} << false << false;
        QTest::newRow("step 2 not connected, done")
            << false << QStringList {"continueToCertificate", "test", "done"} << false << false;
        QTest::newRow("step 2 untested, done")
            << false << QStringList {"continueToCertificate", "done"} << false << false;
        QTest::newRow("step 2 not connected, skip for later")
            << false << QStringList {"continueToCertificate", "test", "skipForLater"} << true << false;
        QTest::newRow("step 3 save and finish")
            << true << QStringList {"continueToCertificate", "test", "continueToPrinters", "saveAndFinish"}
            << false << true;
        // The only printer, "Desk", is selected as soon as the step loads, but skipping must not
        // store it.
        QTest::newRow("step 3 skip") << true
                                     << QStringList {"continueToCertificate", "test", "continueToPrinters",
                                            "skip"}
                                     << false << false;
    }
    void everyWayOut()
    {
        QFETCH(bool, running);
        QFETCH(QStringList, controls);
        QFETCH(bool, skipped);
        QFETCH(bool, printersStored);
        Wizard w(running ? std::optional<QStringList>(QStringList {"Desk"}) : std::nullopt);
        std::unique_ptr<PrinterSetupStep> step;
        for (const QString& control : controls) {
            QVERIFY2(!w.state.store.onboardingCompleted(), "completed too early");
            if (control == u"test") {
                test::await(w.wizard.testConnection());
                QCOMPARE(w.wizard.connectionTest(),
                    running ? QStringLiteral("connected") : QStringLiteral("failed"));
            } else if (control == u"continueToPrinters") {
                w.wizard.continueToPrinters();
                QCOMPARE(w.wizard.step(), 3);
                // From here on the controls belong to the printer step, so the later names are
                // looked up on it and not on the wizard.
                step = w.printerStep();
            } else if (step) {
                // invokeMethod returns false for a name it cannot find, so a misspelt or renamed
                // control fails the test.
                QVERIFY(QMetaObject::invokeMethod(step.get(), control.toLatin1().constData()));
            } else {
                QVERIFY(QMetaObject::invokeMethod(&w.wizard, control.toLatin1().constData()));
            }
        }
        QTRY_VERIFY(w.state.store.onboardingCompleted());
        QCOMPARE(w.state.store.qzSetupSkipped(), skipped);
        // The store has the new state first and the file follows, so the file is polled. The
        // comparison covers the whole object, so an extra member would fail it.
        QTRY_VERIFY(w.state.read(SettingsFiles::kOnboardingFile)["onboarding"]
            == Json({{"completed", true}, {"qzSkipped", skipped}}));
        COMPARE_JSON(w.printerNames(), printersStored ? Json::array({"Desk"}) : Json::array());
    }

    void stepsGoOnlyForward()
    {
        // Without a service the connection test is bound to fail, which keeps step 3 closed to the
        // end.
        Wizard w(std::nullopt);
        QCOMPARE(w.wizard.step(), 1);
        QCOMPARE(w.wizard.connectionTest(), QStringLiteral("idle"));
        w.wizard.continueToPrinters(); // not from step 1
        QCOMPARE(w.wizard.step(), 1);
        w.wizard.continueToCertificate();
        QCOMPARE(w.wizard.step(), 2);
        w.wizard.continueToPrinters(); // not before a successful test
        QCOMPARE(w.wizard.step(), 2);
        // Started without awaiting, so that the state in between can be seen.
        w.wizard.startConnectionTest();
        QCOMPARE(w.wizard.connectionTest(), QStringLiteral("testing"));
        // Given 10 seconds, more than the usual 5 of QTRY_COMPARE, as the client may need a while
        // to give up.
        QTRY_COMPARE_WITH_TIMEOUT(w.wizard.connectionTest(), QStringLiteral("failed"), 10000);
        w.wizard.continueToPrinters();
        QCOMPARE(w.wizard.step(), 2);

        w.wizard.openDownloadPage();
        QTRY_COMPARE(w.opener.opened(), QStringList {QStringLiteral("1:https://download.example/qz")});
        QCOMPARE(w.wizard.step(), 2);
    }

    void certificateSavedUnderHome()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
        // The wizard writes below HOME, so the variable points to a temporary directory during
        // this test and is put back at the end for those that follow.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        Wizard w(std::nullopt);
        test::await(w.wizard.saveCertificate());
        QVERIFY(w.wizard.certificateSaved());
        const QString target = home.filePath(QStringLiteral("Downloads/tessaly-certificate.crt"));
        QCOMPARE(w.wizard.savedPath(), target);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The saved copy must match the certificate byte for byte.
        QFile original(test::TestCredentials::shared().certificateFile());
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), original.readAll());
        qputenv("HOME", oldHome);
    }

    // The printer step's selection and its finish button, for what the service reports and what
    // was stored before.
    void printerStep_data()
    {
        // Finishing is possible when something is selected or when nothing was detected to choose
        // from. Only the second row, with printers to choose from and none chosen, blocks it.
        QTest::addColumn<QStringList>("detected");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<bool>("finishEnabled");
        QTest::newRow("one printer: selected at once")
            << QStringList {"Desk"} << QStringList() << QStringList {"Desk"} << true;
        QTest::newRow("several, none selected")
            << QStringList {"A", "B"} << QStringList() << QStringList() << false;
        QTest::newRow("none detected") << QStringList() << QStringList() << QStringList() << true;
        // A stored name stays selected even if the service does not report it now, since the
        // printer may just be switched off. It also keeps a single detected printer from being
        // selected, as the next row shows.
        QTest::newRow("stored name no longer reported")
            << QStringList {"A", "B"} << QStringList {"Old"} << QStringList {"Old"} << true;
        QTest::newRow("one printer, another stored")
            << QStringList {"Desk"} << QStringList {"Old"} << QStringList {"Old"} << true;
    }
    void printerStep()
    {
        QFETCH(QStringList, detected);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, selection);
        QFETCH(bool, finishEnabled);
        // An empty list is not the same as nullopt: the service runs but has no printers to
        // report.
        Wizard w(detected);
        Json names = Json::array();
        for (const QString& name : stored)
            names.push_back(toStd(name));
        // Stored before the step is made, because the step takes its first selection from the
        // store.
        w.state.setPrinter({{"printerNames", names}});
        auto step = w.printerStep();
        QCOMPARE(step->detectedPrinters(), detected);
        QCOMPARE(step->selection(), selection);
        QCOMPARE(step->finishEnabled(), finishEnabled);

        // Finishing stores the selection as it is (an empty one too), every other member kept.
        Json expected = w.state.store.badgeSettings();
        Json selected = Json::array();
        for (const QString& name : selection)
            selected.push_back(toStd(name));
        // Only this member is replaced in a copy of all the settings, so the comparison also
        // notices any other member lost or changed.
        expected["printer"]["printerNames"] = selected;
        // Called even when finishing is not enabled: the method itself must refuse, not just the
        // button.
        step->saveAndFinish();
        if (finishEnabled) {
            COMPARE_JSON(w.state.store.badgeSettings(), expected);
            QTRY_VERIFY(w.state.store.onboardingCompleted());
        } else {
            QVERIFY(!w.state.store.onboardingCompleted());
        }
    }

    void tickingOrderAndRetry()
    {
        Wizard w(QStringList {"A", "B"});
        auto step = w.printerStep();
        // The selection keeps the order of ticking, not that of the detected list. B then A gives
        // B, A; unticking B leaves A, and ticking it again puts it last, giving A, B.
        step->toggle(QStringLiteral("B"));
        step->toggle(QStringLiteral("A"));
        QCOMPARE(step->selection(), (QStringList {"B", "A"}));
        step->toggle(QStringLiteral("B"));
        step->toggle(QStringLiteral("B"));
        QCOMPARE(step->selection(), (QStringList {"A", "B"}));

        // Retry loads the list again: the service has gone, the selection stays.
        w.sim.reset();
        step->retry();
        QVERIFY(step->loading());
        QTRY_VERIFY_WITH_TIMEOUT(!step->loading(), 10000);
        QVERIFY(step->detectedPrinters().isEmpty());
        QCOMPARE(step->selection(), (QStringList {"A", "B"}));
        step->saveAndFinish();
        // The chosen names are stored although the failed retry left no printer detected.
        COMPARE_JSON(w.printerNames(), Json::array({"A", "B"}));
    }
};

QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
