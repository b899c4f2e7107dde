/*
 * Drives the settings view model through its public controls and checks the model's own
 * properties, the application state behind it and the files that state writes. The fixture joins
 * real state, cache and host commands to a simulated print service, which a test can fill with
 * printers, leave out or destroy midway. A control call goes from the model into the state store
 * and on to disk, so many checks compare the record in memory with the file. Printer tests must
 * put the saved selection in the state first and then open the screen, because opening runs the
 * check that finds the printers.
 */
#include "badge/BadgeFormat.h"
#include "host/Config.h"
#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "host/HttpService.h"
#include "platform/PlatformClient.h"
#include "printing/PrintingFixture.h"
#include "PrintServiceFixture.h"
#include "state/OfflineCache.h"
#include "StateFixture.h"
#include "support/OpenerScript.h"
#include "ui/settings/SettingsViewModel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace tessaly;

// Lets a Json value travel inside a QVariant, which the Json data column below needs. The macro
// has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(tessaly::Json)

namespace {

// The settings screen's view model over a real state, print-service client, host commands and
// cache, with a platform that nothing answers for.
struct Screen : test::PrintServiceFixture {
    // Members are built in the order they are declared: the platform client takes http, the cache
    // takes the database, so neither pair may be swapped.
    HttpService http;
    PlatformClient platform {http, state.store,
        test::closedEndpoint().replace(QStringLiteral("ws://127.0.0.1"), QStringLiteral("http://localhost"))};
    DatabaseService database {state.dir.path()};
    CacheDatabase cache {database};
    // Declared last so that it is destroyed first, while the services handed to it in the
    // constructor still exist.
    SettingsViewModel model;

    // `printers`: the stand-in print service's printers; nullopt: no service at all.
    explicit Screen(std::optional<QStringList> printers = QStringList {})
        : PrintServiceFixture(std::move(printers))
    {
        // Set before the config is handed to the model; rerunWizardAndHelp() expects exactly this
        // address to be opened.
        config.helpPageUrl = QStringLiteral("https://help.example/tessaly");
        model.use({state.store, *qz, commands, config, platform, cache});
    }
    // Completes the component as the QML engine would, then runs the event loop until the check
    // has ended, for at most 10 seconds. Before that, connected() and the printer lists are not
    // settled. Tests that don't depend on printers skip this call.
    void open()
    {
        QSignalSpy checked(&model, &SettingsViewModel::printServiceChanged);
        model.componentComplete();
        QTRY_VERIFY_WITH_TIMEOUT(!model.checking(), 10000);
    }
    QStringList names() const { return model.selectedPrinters(); }
};

// Builds the list expected from printerRows(): {"X", true, true} becomes a map with name "X",
// selected true and orphan true. Whole maps are compared, so a new key in the model's rows must be
// added here too.
QVariantList rows(std::initializer_list<std::tuple<const char*, bool, bool>> list)
{
    QVariantList result;
    for (const auto& [name, selected, orphan] : list) {
        result.append(QVariantMap {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("selected"), selected}, {QStringLiteral("orphan"), orphan}});
    }
    return result;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot X_data() supplies the rows for X(), which
// then runs once per row. Each test builds its own Screen, so no settings carry over from one row
// or test to the next.
class TestSettingsViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each control changes exactly its member of a new record, stored at once.
    void eachChangeSavesOneMember_data()
    {
        // "control" is the name of the model's method, called by name at run time. "path" is a
        // JSON pointer into the badge settings, and "value" is what must stand there afterwards.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("value");
        QTest::newRow("template") << "chooseTemplate" << QVariant(QStringLiteral("modern")) << "/templateId"
                                  << Json("modern");
        // The two element rows rely on the defaults: showEmail starts off and showQrCode starts
        // on, so one toggle gives true for the first and false for the second.
        QTest::newRow("element on") << "toggleElement" << QVariant(QStringLiteral("showEmail"))
                                    << "/config/showEmail" << Json(true);
        QTest::newRow("element off") << "toggleElement" << QVariant(QStringLiteral("showQrCode"))
                                     << "/config/showQrCode" << Json(false);
        // The control takes a position in the list of formats, but the record keeps the format's
        // value: 1 stores the value of the second option.
        QTest::newRow("date format") << "chooseDateFormat" << QVariant(1) << "/dateFormat"
                                     << Json(toStd(tessaly::badge::dateFormatOptions().at(1).value));
        QTest::newRow("strategy") << "chooseStrategy" << QVariant(QStringLiteral("duplicate"))
                                  << "/printer/printerStrategy" << Json("duplicate");
        QTest::newRow("copies") << "chooseCopies" << QVariant(3) << "/printer/copies" << Json(3);
        // An invalid QVariant marks a control without a parameter; the test then calls it with no
        // argument.
        QTest::newRow("black and white")
            << "toggleBlackAndWhite" << QVariant() << "/printer/blackAndWhite" << Json(true);
        QTest::newRow("rotate") << "toggleRotate" << QVariant() << "/printer/rotate" << Json(true);
        // The name is accepted although no print service runs here: ticking a printer does not
        // depend on its being detected.
        QTest::newRow("printer") << "togglePrinter" << QVariant(QStringLiteral("Desk 1"))
                                 << "/printer/printerNames" << Json::array({"Desk 1"});
        // The leading blank is skipped and the fraction is cut off, not rounded, so " 12.5" is
        // stored as 12.
        QTest::newRow("width 12.5") << "editLabelWidth" << QVariant(QStringLiteral(" 12.5"))
                                    << "/printer/labelWidth" << Json(12);
        // An emptied width is stored as 0, while an emptied height, further down, is stored as
        // null. Text without a leading number counts as empty for the width.
        QTest::newRow("width cleared")
            << "editLabelWidth" << QVariant(QString()) << "/printer/labelWidth" << Json(0);
        QTest::newRow("width not a number")
            << "editLabelWidth" << QVariant(QStringLiteral("abc")) << "/printer/labelWidth" << Json(0);
        QTest::newRow("height 40mm") << "editLabelHeight" << QVariant(QStringLiteral("40mm"))
                                     << "/printer/labelHeight" << Json(40);
        QTest::newRow("height cleared")
            << "editLabelHeight" << QVariant(QString()) << "/printer/labelHeight" << Json(nullptr);
        // Below 1 mm: not taken, the stored size stays.
        QTest::newRow("width 0 kept") << "editLabelWidth" << QVariant(QStringLiteral("0"))
                                      << "/printer/labelWidth" << Json(62);
        // The number is read as -3 and then refused for being below 1. The 50 is the height the
        // test stores beforehand, and the 62 in the row before is the default width, so both rows
        // expect an unchanged record.
        QTest::newRow("height -3 kept") << "editLabelHeight" << QVariant(QStringLiteral("-3"))
                                        << "/printer/labelHeight" << Json(50);
    }
    // Calls one control by name and compares the complete record with a copy in which a single
    // member was replaced. A control that touched a second member would fail here even if its own
    // member were right.
    void eachChangeSavesOneMember()
    {
        QFETCH(QString, control);
        QFETCH(QVariant, argument);
        QFETCH(QString, path);
        QFETCH(Json, value);
        Screen screen(std::nullopt);
        // Height 50 so that clearing it is a change.
        screen.state.setPrinter({{"labelHeight", 50}});
        // Copied after setPrinter(), so the height of 50 belongs to the expected record as well.
        Json expected = screen.state.store.badgeSettings();
        expected[Json::json_pointer(toStd(path))] = value;

        // Kept in a variable because invokeMethod() gets a bare pointer into these bytes.
        const QByteArray name = control.toLatin1();
        // The argument is passed under the type name the QVariant holds, and the lookup needs a
        // method with that parameter type: QVariant(3) finds an int parameter, a QStringLiteral a
        // QString one. With a wrong name or type the call returns false and the next line fails.
        const bool invoked = argument.isValid() ? QMetaObject::invokeMethod(&screen.model, name.constData(),
                                 QGenericArgument(argument.typeName(), argument.constData()))
                                                : QMetaObject::invokeMethod(&screen.model, name.constData());
        QVERIFY(invoked);
        COMPARE_JSON(screen.state.store.badgeSettings(), expected);
        // The file is read straight after the call with no waiting, so the new record must already
        // be on disk when the control returns.
        COMPARE_JSON(screen.state.read(SettingsFiles::kBadgeSettingsFile)["badgeSettings"], expected);
    }

    // The parser behind the two size fields. It skips leading blanks, takes an optional sign and
    // digits, and ignores what follows; without a digit there it gives no value.
    void leadingWholeNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number"); // -1000: none
        QTest::newRow("plain") << "62" << 62;
        QTest::newRow("decimal") << "12.5" << 12;
        QTest::newRow("blanks and unit") << "  40mm" << 40;
        QTest::newRow("plus") << "+7" << 7;
        // Negative numbers are valid results here. Refusing sizes below 1 is left to the edit
        // controls, as the "height -3 kept" row above shows.
        QTest::newRow("minus") << "-3" << -3;
        QTest::newRow("empty") << "" << -1000;
        QTest::newRow("letters first") << "mm40" << -1000;
        QTest::newRow("sign alone") << "-" << -1000;
        // Too many digits for an int give the largest int instead of wrapping round.
        QTest::newRow("huge") << "99999999999999" << std::numeric_limits<int>::max();
    }
    void leadingWholeNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        // -1000 stands for "no number" in the table, so no row may use it as a real result.
        const std::optional<int> parsed = tessaly::leadingWholeNumber(text);
        QCOMPARE(parsed.value_or(-1000), number);
    }

    void labelSizeDropDownAndCustomMode()
    {
        Screen screen(std::nullopt);
        // The names cover the presets only, at positions 0 to 9. The custom entry comes right
        // after them, so its index equals the number of names, 10.
        const int custom = screen.model.labelSizeNames().size();
        QCOMPARE(custom, 10);
        // The default size is the "62mm continuous" preset.
        QCOMPARE(screen.model.labelSizeNames().at(screen.model.labelSizeIndex()),
            QStringLiteral("62mm continuous"));
        QVERIFY(!screen.model.customSizeShown());

        // "Custom…" opens the fields with the current size and stores nothing.
        const Json before = screen.state.store.badgeSettings();
        screen.model.chooseLabelSize(custom);
        QVERIFY(screen.model.customSizeShown());
        QCOMPARE(screen.model.labelSizeIndex(), custom);
        QCOMPARE(screen.model.labelWidthText(), QStringLiteral("62"));
        // The default size has no height, which the field shows as empty text and not as 0.
        QCOMPARE(screen.model.labelHeightText(), QString());
        COMPARE_JSON(screen.state.store.badgeSettings(), before);

        // A preset leaves custom mode and stores both sizes.
        screen.model.chooseLabelSize(0);
        // The first preset is 62 by 100. The width was 62 already, so the height is what shows
        // that the preset was stored.
        QVERIFY(!screen.model.customSizeShown());
        COMPARE_JSON(screen.state.store.badgeSettings()["printer"]["labelWidth"], Json(62));
        COMPARE_JSON(screen.state.store.badgeSettings()["printer"]["labelHeight"], Json(100));

        // A stored size that is no preset opens in custom mode.
        screen.state.setPrinter({{"labelWidth", 50}, {"labelHeight", 30}});
        // Nobody chose the custom entry this time: the model works the mode out from the stored
        // size, and 50 by 30 matches no preset.
        QVERIFY(screen.model.customSizeShown());
        QCOMPARE(screen.model.labelHeightText(), QStringLiteral("30"));
    }

    // The printer list, its notes and the strategy block, for what the service reports and
    // what is selected.
    void printerListOrphansAndStrategy_data()
    {
        // "detected" is what the service reports and "selected" what the settings hold. The
        // remaining columns are what the model must make of the two.
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("detected");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QVariantList>("rows");
        QTest::addColumn<QStringList>("orphans");
        QTest::addColumn<bool>("noPrintersNote");
        QTest::addColumn<bool>("noSelectionNote");
        QTest::addColumn<bool>("strategy");
        const QStringList ab {QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("connected, none selected")
            << true << ab << QStringList() << rows({{"A", false, false}, {"B", false, false}})
            << QStringList() << false << true << false;
        // The selection is B, A but the rows come as A, B: they follow the service's order, not
        // the order of ticking.
        QTest::newRow("connected, two selected")
            << true << ab << QStringList {"B", "A"} << rows({{"A", true, false}, {"B", true, false}})
            << QStringList() << false << false << true;
        // X is selected but not reported, so it is listed after the detected printers as an
        // orphan. Two names are selected, yet the strategy stays hidden, because only B is really
        // there to share the work.
        QTest::newRow("connected, one of two an orphan")
            << true << ab << QStringList {"B", "X"}
            << rows({{"A", false, false}, {"B", true, false}, {"X", true, true}}) << QStringList {"X"}
            << false << false << false;
        // With orphans to list, the note about missing printers stays away even though the service
        // reports none.
        QTest::newRow("connected, two orphans")
            << true << QStringList() << QStringList {"X", "Y"} << rows({{"X", true, true}, {"Y", true, true}})
            << QStringList {"X", "Y"} << false << false << false;
        QTest::newRow("connected, no printers") << true << QStringList() << QStringList() << QVariantList()
                                                << QStringList() << true << true << false;
        // Without a connection nothing can be called an orphan, so the rows and the orphan list
        // stay empty. The strategy then goes by the saved selection, and its two names are enough
        // to show it.
        QTest::newRow("not connected, saved selection")
            << false << QStringList() << QStringList {"X", "Y"} << QVariantList() << QStringList() << true
            << false << true;
    }
    void printerListOrphansAndStrategy()
    {
        QFETCH(bool, running);
        QFETCH(QStringList, detected);
        QFETCH(QStringList, selected);
        QFETCH(QVariantList, rows);
        QFETCH(QStringList, orphans);
        QFETCH(bool, noPrintersNote);
        QFETCH(bool, noSelectionNote);
        QFETCH(bool, strategy);
        // An empty list and nullopt differ: the first is a running service without printers, the
        // second no service at all.
        Screen screen(running ? std::optional<QStringList>(detected) : std::nullopt);
        Json names = Json::array();
        for (const QString& name : selected)
            names.push_back(toStd(name));
        // Stored before open(), so the selection is already in place when the check compares it
        // with the detected printers.
        screen.state.setPrinter({{"printerNames", names}});
        screen.open();
        QCOMPARE(screen.model.connected(), running);
        QCOMPARE(screen.model.detectedPrinters(), detected);
        QCOMPARE(screen.model.printerRows(), rows);
        QCOMPARE(screen.model.orphanPrinters(), orphans);
        QCOMPARE(screen.model.noPrintersNoteShown(), noPrintersNote);
        QCOMPARE(screen.model.noPrinterSelectedNoteShown(), noSelectionNote);
        QCOMPARE(screen.model.strategyShown(), strategy);
    }

    // Newly ticked printers go to the end of the selection and unticking leaves the others in
    // their order. The result is therefore the order of the clicks, not that of the service's
    // list.
    void tickingOrderIsTheRoundRobinOrder()
    {
        Screen screen(QStringList {"A", "B", "C"});
        // Saved but not among A, B and C, so it turns up as an orphan once the service has
        // answered.
        screen.state.setPrinter({{"printerNames", Json::array({"Gone"})}});
        screen.open();
        QCOMPARE(screen.model.orphanPrinters(), QStringList {"Gone"});
        for (const char* name : {"B", "A", "C"})
            screen.model.togglePrinter(QString::fromLatin1(name));
        QCOMPARE(screen.names(), (QStringList {"Gone", "B", "A", "C"}));
        // From Gone, B, A, C this takes out A and then Gone, leaving B, C.
        screen.model.togglePrinter(QStringLiteral("A"));
        screen.model.togglePrinter(QStringLiteral("Gone")); // unticking an orphan removes it
        QCOMPARE(screen.names(), (QStringList {"B", "C"}));
        QVERIFY(screen.model.orphanPrinters().isEmpty());
    }

    // The printers' own resolutions for the list, for those reporting one.
    void printersWithTheirResolution()
    {
        Screen screen(QStringList {"Desk", "Office"});
        // Set before open(), which is when the model asks the service. Office gets no density and
        // must be absent from the map, not present with 0.
        screen.sim->options().printerDensities.insert(QStringLiteral("Desk"), Json(203));
        screen.open();
        QCOMPARE(screen.model.printerDpis(), (QVariantMap {{QStringLiteral("Desk"), 203}}));
    }

    void retryAfterTheServiceWentAway()
    {
        Screen screen(QStringList {"Desk"});
        screen.open();
        QVERIFY(screen.model.connected());
        // Destroying the simulated service is what makes it go away; the model is told nothing and
        // only finds out through the retry.
        screen.sim.reset();
        screen.model.retryCheck();
        // Checked without running the event loop: the checking state must be set by the time
        // retryCheck() returns.
        QVERIFY(screen.model.checking());
        QTRY_VERIFY_WITH_TIMEOUT(!screen.model.checking(), 10000);
        QVERIFY(!screen.model.connected());
        // The printers found earlier are dropped when the new check fails.
        QVERIFY(screen.model.detectedPrinters().isEmpty());
        QVERIFY(screen.model.noPrintersNoteShown());
    }

    void certificateButtonSavesEveryPress()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
        // HOME decides where the certificate goes, so it points to a temporary directory for this
        // test. The old value is put back at the end for the tests that follow.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        Screen screen(std::nullopt);
        QSignalSpy saved(&screen.model, &SettingsViewModel::certificateChanged);
        const QString target = home.filePath(QStringLiteral("Downloads/tessaly-certificate.crt"));
        for (int press = 1; press <= 2; ++press) {
            // Removed before each press, so that the second press has to write the file again
            // instead of finding the first one's.
            QFile::remove(target);
            test::await(screen.model.saveCertificate());
            QCOMPARE(saved.count(), press);
            QVERIFY(screen.model.certificateSaved());
            QCOMPARE(screen.model.savedPath(), target);
            QVERIFY(QFile::exists(target));
        }

        // A failed save changes nothing on screen; only the log tells.
        QVERIFY(QDir(home.path()).removeRecursively());
        // Declares the critical message as expected. Qt Test also fails the test if it does not
        // appear, so this checks the log line as well.
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to save certificate: ")));
        test::await(screen.model.saveCertificate());
        // Still the two notifications from the loop, and the path still names the last successful
        // save.
        QCOMPARE(saved.count(), 2);
        QCOMPARE(screen.model.savedPath(), target);
        qputenv("HOME", oldHome);
    }

    // The reprint guard is kept in its own file; the badge settings stay as they were.
    void reprintGuardSwitch()
    {
        Screen screen(std::nullopt);
        // Kept to show at the end that two toggles of the guard left the badge settings alone.
        const Json before = screen.state.store.badgeSettings();
        QSignalSpy changed(&screen.model, &SettingsViewModel::askBeforeReprintChanged);
        QVERIFY(!screen.model.askBeforeReprint());
        screen.model.toggleAskBeforeReprint();
        QVERIFY(screen.model.askBeforeReprint());
        QVERIFY(screen.state.store.askBeforeReprint());
        QCOMPARE(changed.count(), 1);
        // Both toggles are checked on disk, because switching off must store false and not just
        // leave out the member.
        COMPARE_JSON(screen.state.read(SettingsFiles::kPrintGuardFile), Json({{"askBeforeReprint", true}}));
        screen.model.toggleAskBeforeReprint();
        QVERIFY(!screen.model.askBeforeReprint());
        COMPARE_JSON(screen.state.read(SettingsFiles::kPrintGuardFile), Json({{"askBeforeReprint", false}}));
        COMPARE_JSON(screen.state.store.badgeSettings(), before);
        QVERIFY(screen.state.read(SettingsFiles::kBadgeSettingsFile).is_null()); // never written
    }

    void rerunWizardAndHelp()
    {
        Screen screen(std::nullopt);
        // The wizard is finished first, so that running it again has a state to reset.
        test::await(screen.state.store.completeOnboarding(true));
        screen.model.rerunWizard();
        QVERIFY(!screen.state.store.onboardingCompleted());
        QVERIFY(!screen.state.store.qzSetupSkipped());
        // The store changes at once, but its file may follow later, so the file is polled.
        QTRY_VERIFY(screen.state.read(SettingsFiles::kOnboardingFile)["onboarding"]
            == Json({{"completed", false}, {"qzSkipped", false}}));

        screen.model.openHelp();
        QTRY_COMPARE(screen.opener.opened(), QStringList {QStringLiteral("1:https://help.example/tessaly")});
    }

    // Without the platform, the theme cached for the signed-in application colours the sample badge.
    void themeFromTheCacheWhenThePlatformFails()
    {
        Screen screen(std::nullopt);
        // The theme goes in under "app-1", the application id of the session below. That id is
        // what connects the sign-in with the cached theme.
        test::await(screen.cache.openCacheDatabase());
        Json theme = Json::object();
        theme["general"] = Json::object({{"mainColor", "#aa3300"}});
        theme["logos"] = Json::object({{"logo", "https://cdn.example/logo.png"}});
        test::await(screen.cache.saveTheme(QStringLiteral("app-1"), theme));

        QSignalSpy themed(&screen.model, &SettingsViewModel::themeChanged);
        test::await(screen.model.loadTheme()); // nobody signed in: nothing happens
        QCOMPARE(themed.count(), 0);
        screen.state.store.setAuth(Session {QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("app-1"),
            QStringLiteral("https://demo.example")});
        // The request to the platform has to fail before the cache is used, hence the generous
        // limit.
        QVERIFY(themed.wait(10000)); // the sign-in record changed: loaded again
        QCOMPARE(screen.model.previewMainColor(), QStringLiteral("#aa3300"));
        QCOMPARE(screen.model.previewLogo(), QStringLiteral("https://cdn.example/logo.png"));
        screen.state.store.setAuth(std::nullopt);
    }

    void previewColourWithoutATheme()
    {
        Screen screen(std::nullopt);
        // With no theme loaded, the preview falls back to a fixed blue and an empty logo.
        QCOMPARE(screen.model.previewMainColor(), QStringLiteral("#3b82f6"));
        QCOMPARE(screen.model.previewLogo(), QString());
        // The sample badge shows a made-up participant with the fixed id "preview".
        QCOMPARE(screen.model.sampleParticipant().toMap().value(QStringLiteral("id")),
            QVariant(QStringLiteral("preview")));
    }
};

// The test class is defined in this source file, so its .moc file has to be included after it;
// without that the meta-object functions would not link.
QTEST_MAIN(TestSettingsViewModel)
#include "tst_settingsviewmodel.moc"
