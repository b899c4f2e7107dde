/*
 * Loads the app's real QML screens in a QQuickView and drives them with key presses, clicks and
 * view-model calls against a simulated print service, an unreachable platform and a filled offline
 * cache. initTestCase builds the services once, hands them to one shared QML engine and installs a
 * message handler that gathers QML warnings; cleanup then fails a row that left one. Because
 * store, cache and print history outlive each row, the tests set the state they need at the start
 * and put much of it back at the end. Rows and tests therefore run in an order that matters: the
 * participants test records its prints in its first row only.
 */
#include "desk/PrintDesk.h"
#include "desk/ScanPrinter.h"
#include "host/Config.h"
#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "host/HttpService.h"
#include "platform/PlatformClient.h"
#include "printing/PrintDispatcher.h"
#include "printing/PrintingFixture.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "StateFixture.h"
#include "support/OpenerScript.h"
#include "support/PrintedRecords.h"
#include "ui/components/BadgePreviewModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/QmlRegistration.h"
#include "ui/shell/Translator.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Pulls the statically linked QML module into this executable; without a reference to the plugin
// the linker may drop it, and its types would be missing at run time. The macro has to stand
// outside any namespace.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {
// QML's own complaints (binding loops, undefined properties, failed loads): they name a file.
QStringList qmlWarnings;
// The handler that was active before collect, which is QTest's own while tests run.
// QTest::ignoreMessage works inside that handler, so collect has to pass warnings and errors on to
// it.
QtMessageHandler previousHandler = nullptr;
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message counts if its text names a .qml file or its category starts with qt.qml. The
    // category may be null, and the empty string then stands in, so startsWith simply says no.
    if (type != QtDebugMsg && type != QtInfoMsg
        && (message.contains(QLatin1String(".qml"))
            || QByteArray(context.category ? context.category : "").startsWith("qt.qml")))
        qmlWarnings.append(message);
    // Debug and info messages end here and never reach QTest, so an ignoreMessage for one of those
    // types would wait in vain. Warnings, criticals and fatals go on.
    if (previousHandler && type != QtDebugMsg && type != QtInfoMsg)
        previousHandler(type, context, message);
}

// Items named `name` in the visual tree under `item` (view delegates are not QObject children).
QList<QQuickItem*> visualItems(QQuickItem* item, const QString& name)
{
    // Walks the tree depth first and returns matches in that order. The starting item itself is
    // not tested, only what lies under it.
    QList<QQuickItem*> found;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        // isVisible is the effective visibility: an item under a hidden parent counts as hidden
        // too, so parts of a closed view are not found.
        if (child->objectName() == name && child->isVisible())
            found.append(child);
        // The search goes on below a match and below an item that did not match, so nested items
        // of the same name are each returned.
        found += visualItems(child, name);
    }
    return found;
}
} // namespace

// The settings screen, the wizard and the participants screen load and run in both languages, at the window's
// first and smallest sizes, without a single QML warning.
class TestScreensQml : public QObject {
    Q_OBJECT

    test::StateFixture m_state;
    // The members from here on take references to earlier ones, so the order of declaration is the
    // order of construction. Moving m_state down would hand out references to an object that does
    // not exist yet.
    Translator m_translator {m_state.store};
    AppShell m_shell {m_state.store, nullptr};
    OpenerScript m_opener;
    HostCommands m_commands {m_opener.program()};
    Config m_config;
    std::unique_ptr<sim::PrintSimServer> m_sim;
    std::unique_ptr<QzTrayClient> m_qz;
    HttpService m_http;
    // Nothing listens on port 9: the participants screen falls back to the cache.
    PlatformClient m_platform {m_http, m_state.store, QStringLiteral("http://localhost:9")};
    DatabaseService m_database {m_state.dir.path()};
    CacheDatabase m_cache {m_database};
    PrintHistory m_history {m_cache};
    // Prints fail here: no print service listens and the viewer cannot be started.
    HostCommands m_noViewer {QStringLiteral("/nonexistent/opener")};
    // A second client beside m_qz: m_qz reaches the simulator, so connecting and listing printers
    // work, while the dispatcher gets this one and its prints fail.
    std::unique_ptr<QzTrayClient> m_noService;
    std::unique_ptr<PrintDispatcher> m_dispatcher;
    std::unique_ptr<PrintDesk> m_desk;
    std::unique_ptr<ScanPrinter> m_scanPrinter;
    // Holds plain pointers to the other members and owns none of them, so it is only usable while
    // this object lives.
    AppServices m_services;
    // Declared last and so destroyed first: QML objects that still point at the services go before
    // the services do.
    QQmlEngine m_engine;

    // Opens one screen by its file name, without the extension, in a window of the given size. The
    // caller owns the view and must check rootObject(), which is null when the QML failed to load.
    // The engine is shared and is not owned by the view.
    std::unique_ptr<QQuickView> show(const QString& screen, QSize size)
    {
        auto view = std::make_unique<QQuickView>(&m_engine, nullptr);
        // The root item takes the window's size, so the size in a data row is the size the screen
        // is laid out in.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setSource(QUrl(QStringLiteral("qrc:/Tessaly/%1.qml").arg(screen)));
        view->show();
        return view;
    }

private Q_SLOTS:
    // Runs once before the tests. The order is that of the dependencies: simulator before its
    // client, dispatcher before desk, desk before scan printer, and the engine gets the services
    // only when their pointers are set.
    void initTestCase()
    {
        // Installed first, so warnings raised during this setup are gathered as well and show up
        // in the cleanup of the first row.
        previousHandler = qInstallMessageHandler(collect);
        sim::PrintSimOptions options;
        // Two printers, because the wizard's last step expects a choice to be open, and "Desk 1"
        // is the name the settings and history data use. The long name puts the row's eliding to
        // work.
        options.printers = QStringList {QStringLiteral("Desk 1"),
            QStringLiteral("A label printer with a very long name that must be cut short in its row")};
        m_sim = test::startSim(options);
        QzTrayClient::Options clientOptions = test::clientOptions({m_sim->endpoint()});
        clientOptions.retries = 0;
        m_qz = std::make_unique<QzTrayClient>(clientOptions);
        m_config.qzCertificateFile = test::TestCredentials::shared().certificateFile();
        m_translator.setEngine(&m_engine);
        registerQmlSingletons(m_state.store, m_translator, m_shell);
        m_services.store = &m_state.store;
        m_services.translator = &m_translator;
        m_services.shell = &m_shell;
        m_services.qzTray = m_qz.get();
        m_services.hostCommands = &m_commands;
        m_services.config = &m_config;
        m_services.platform = &m_platform;
        m_services.cache = &m_cache;
        m_services.printHistory = &m_history;
        // An endpoint on which nothing listens. With retries at 0 a print gives up after the first
        // attempt instead of slowing the reprint test down.
        QzTrayClient::Options noService = test::clientOptions({test::closedEndpoint()});
        noService.retries = 0;
        m_noService = std::make_unique<QzTrayClient>(noService);
        m_dispatcher = std::make_unique<PrintDispatcher>(*m_noService, m_noViewer);
        // The desk, like the dispatcher above and the scan printer below, is built from
        // dereferenced unique_ptrs, so each of them must already be filled at this point.
        m_desk = std::make_unique<PrintDesk>(m_state.store, *m_dispatcher, &m_history);
        m_services.printDesk = m_desk.get();
        m_scanPrinter = std::make_unique<ScanPrinter>(m_state.store, m_platform, *m_desk, &m_history);
        m_services.scanPrinter = m_scanPrinter.get();
        m_services.attachTo(m_engine);
        // The cache has to be open before participantsScreen saves its list and its print records
        // there.
        test::await(m_cache.openCacheDatabase());
    }

    // QTest calls this after each data row, so a QML warning fails the row in which it came up and
    // its text becomes the failure message.
    void cleanup()
    {
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
        qmlWarnings.clear();
    }

    void settingsScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en") << "en" << QSize(1280, 880);
        QTest::newRow("de") << "de" << QSize(1280, 880);
        QTest::newRow("de, smallest window") << "de" << QSize(960, 600);
    }
    // Goes through the printer settings in one view: selected printers, reprint switch, preview
    // proportions, then the custom width with a value too small and one too large.
    void settingsScreen()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        m_state.store.setLanguage(language);
        // The simulator knows "Desk 1" but not "Gone", so exactly one selected printer is an
        // orphan. Both the orphan note and the single tag below rest on this.
        m_state.setPrinter({{"printerNames", Json::array({"Desk 1", "Gone"})}});
        auto view = show(QStringLiteral("SettingsScreen"), size);
        QVERIFY2(view->rootObject(), "the screen did not load");

        auto* preview
            = view->rootObject()->findChild<BadgePreviewModel*>(QStringLiteral("badgePreviewModel"));
        QVERIFY(preview);
        QTRY_COMPARE_WITH_TIMEOUT(preview->status(), BadgePreviewModel::Showing, 10000);
        QCOMPARE(preview->boxSize(), QSize(350, 559));
        auto* model = view->rootObject()->findChild<QObject*>(QStringLiteral("settingsViewModel"));
        // The orphan note and the tag are checked below without waiting, so the connection has to
        // be up first.
        QTRY_VERIFY_WITH_TIMEOUT(model->property("connected").toBool(), 10000);
        auto* orphanNote = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("orphanNote"));
        QVERIFY(orphanNote && orphanNote->isVisible());
        // The reprint guard's switch follows the state.
        auto* guard = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("askBeforeReprintSwitch"));
        QVERIFY(guard && guard->isVisible());
        QVERIFY(!guard->property("checked").toBool());
        // Checked with a plain QVERIFY on purpose of the binding: the switch must follow the store
        // within this very call, without a turn of the event loop.
        m_state.store.setAskBeforeReprint(true);
        QVERIFY(guard->property("checked").toBool());
        m_state.store.setAskBeforeReprint(false);
        // The printer that is gone has its tag.
        const QList<QQuickItem*> goneTags = visualItems(view->rootObject(), QStringLiteral("printerNotConnected-Gone"));
        QCOMPARE(goneTags.size(), 1);
        QCOMPARE(goneTags.first()->property("text").toString(), m_translator.text(QStringLiteral("settings.notConnected")));

        // A tall label's badge is scaled down to fit the preview column, in its proportions.
        m_state.setPrinter({{"labelWidth", 62}, {"labelHeight", 200}});
        // The box keeps its width of 350 and takes its height from the label: 350 * 200 / 62 =
        // 1129.03, rounded to 1129.
        QTRY_COMPARE_WITH_TIMEOUT(preview->boxSize(), QSize(350, 1129), 10000);
        auto* badge = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("settingsPreview"));
        auto* column = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("previewColumn"));
        QVERIFY(badge && column);
        // 62 / 200 is 0.31, so the badge's ratio must lie between 0.30 and 0.32. The height is
        // tested first because it is 0 before the layout has run, and the division would then be
        // meaningless.
        QTRY_VERIFY(badge->height() > 0 && qAbs(badge->width() / badge->height() - 62.0 / 200.0) < 0.01);
        // The badge's lower edge, mapped into the column's coordinates, must not pass the column's
        // own height.
        QTRY_VERIFY(badge->mapToItem(column, QPointF(0, badge->height())).y() <= column->height());

        // Custom size: a width below 1 mm says so under its field and is not taken.
        QVERIFY(QMetaObject::invokeMethod(model, "chooseLabelSize", Q_ARG(int, 10)));
        auto* widthField = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("labelWidthField"));
        auto* widthMessage = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("labelWidthMessage"));
        QVERIFY(widthField && widthMessage);
        // labelWidthField is a wrapper; the item that takes focus and text is the one in its
        // "field" property.
        auto* widthInput = widthField->property("field").value<QQuickItem*>();
        // Emptied first, so that the single key press below gives exactly "0". An empty field
        // shows no message yet, which is checked before the key.
        widthInput->setProperty("text", QString());
        widthInput->forceActiveFocus();
        QVERIFY(!widthMessage->isVisible());
        QTest::keyClick(view.get(), Qt::Key_0);
        QCOMPARE(widthInput->property("text").toString(), QStringLiteral("0"));
        QTRY_VERIFY(widthMessage->isVisible());
        QCOMPARE(widthMessage->property("text").toString(), m_translator.text(QStringLiteral("settings.labelSizeTooSmall")));
        // 62 is the width set with the tall label above: the rejected 0 has not reached the store.
        QVERIFY(m_state.store.badgeSettings()["printer"]["labelWidth"] == Json(62));

        // Custom size mode with a width nobody can print: the failure box, no crash.
        QVERIFY(QMetaObject::invokeMethod(model, "editLabelWidth", Q_ARG(QString, QStringLiteral("99999"))));
        QTRY_COMPARE_WITH_TIMEOUT(preview->status(), BadgePreviewModel::Failed, 10000);
        auto* failure = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("previewFailure"));
        QVERIFY(failure && failure->isVisible());
        // The width field must outlast the failure, or there would be no way to correct the value
        // that caused it.
        QVERIFY(view->rootObject()->findChild<QQuickItem*>(QStringLiteral("labelWidthField")));
        // Puts a printable label back for the next row. Emptying printerNames also matters to
        // wizardSteps, which expects that no printer is selected.
        m_state.setPrinter({{"labelWidth", 62}, {"labelHeight", nullptr}, {"printerNames", Json::array()}});
        QTRY_COMPARE_WITH_TIMEOUT(preview->status(), BadgePreviewModel::Showing, 10000);
    }

    // Only the language varies; the wizard itself is opened at the smallest size in both rows.
    void wizardSteps_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("de") << "de";
    }
    // Walks the wizard's three steps through its view model. The connection test must have
    // succeeded before the printer step, since the printers listed there come from the simulator.
    void wizardSteps()
    {
        QFETCH(QString, language);
        m_state.store.setLanguage(language);
        auto view = show(QStringLiteral("OnboardingWizard"), QSize(960, 600));
        QVERIFY2(view->rootObject(), "the wizard did not load");
        auto* wizard = view->rootObject()->findChild<QObject*>(QStringLiteral("onboardingViewModel"));
        QVERIFY(view->rootObject()->findChild<QQuickItem*>(QStringLiteral("stepOne")));

        QVERIFY(QMetaObject::invokeMethod(wizard, "continueToCertificate"));
        QTRY_VERIFY(view->rootObject()->findChild<QQuickItem*>(QStringLiteral("stepTwo")));
        QVERIFY(QMetaObject::invokeMethod(wizard, "startConnectionTest"));
        QTRY_COMPARE_WITH_TIMEOUT(
            wizard->property("connectionTest").toString(), QStringLiteral("connected"), 10000);
        QTRY_VERIFY(
            view->rootObject()->findChild<QQuickItem*>(QStringLiteral("continuePrinterButton"))->isVisible());

        QVERIFY(QMetaObject::invokeMethod(wizard, "continueToPrinters"));
        QTRY_VERIFY(view->rootObject()->findChild<QQuickItem*>(QStringLiteral("stepThree")));
        auto* step = view->rootObject()->findChild<QObject*>(QStringLiteral("printerSetupStep"));
        QVERIFY(step);
        // Waits for the printer list, so that the disabled finish button below speaks of the
        // missing choice and not of a list still loading.
        QTRY_VERIFY_WITH_TIMEOUT(!step->property("loading").toBool(), 10000);
        auto* finish = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("finishButton"));
        QVERIFY(finish && !finish->isEnabled()); // two printers, none selected
    }

    void participantsScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en") << "en" << QSize(1280, 880);
        QTest::newRow("de, smallest window") << "de" << QSize(960, 600);
    }
    // Shows the cached list and works through the screen in one view: cards, filter, reprint
    // guard, menu, search, preview panel, manual badge, missed scans, scan-to-print and offline.
    // Each part closes what it opened, because the next one sends its keys and clicks to the same
    // window.
    void participantsScreen()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        m_state.store.setLanguage(language);
        // 200 wide letters overflow a card at either window size.
        const std::string longName(200, 'W');
        // The records differ in what they lack: the second has no company, the third neither
        // company nor first name nor position. The screen must show them without a warning about
        // undefined values.
        const Json cached = Json::array({
            Json {{"id", 88001}, {"firstName", longName}, {"lastName", longName}, {"position", longName},
                {"company", Json {{"id", 1}, {"name", longName}}}},
            Json {{"id", 88002}, {"firstName", "Änne"}, {"lastName", "Köhler"}, {"position", "CTO"}},
            Json {{"id", 88003}, {"lastName", "Nofirst"}},
        });
        test::await(m_cache.saveParticipants({}, 77, cached));
        // Änne Köhler's badge was printed twice, the first participant's once in the viewer.
        if (language == QLatin1String("en")) {
            // Recorded in the "en" row only. The history is shared, so the next row finds the same
            // records and expects the same marks; recording again would add to them.
            PrintResult desk {"qz", {"Desk 1"}};
            for (int i = 0; i < 2; ++i)
                QVERIFY(test::await(test::recordPrinted(m_history, PrintSubject {{}, 77, 88002}, desk)));
            QVERIFY(
                test::await(test::recordPrinted(m_history, PrintSubject {{}, 77, 88001}, PrintResult {"dialog", {}})));
        }
        // The reprint dialog further down appears only with the guard on.
        m_state.store.setAskBeforeReprint(true);
        m_shell.selectEvent(Json {{"id", 77}, {"name", longName}});
        // Online in the store although the platform cannot be reached: the load then fails over to
        // the cache and the cached-data note shows, not the offline banner.
        m_state.store.setIsOnline(true);
        m_state.store.setScanToPrint(false);
        auto view = show(QStringLiteral("ParticipantsScreen"), size);
        QVERIFY2(view->rootObject(), "the screen did not load");
        QQuickItem* root = view->rootObject();
        auto* model = root->findChild<ParticipantsViewModel*>(QStringLiteral("participantsViewModel"));
        QVERIFY(model);
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), 10000);
        QCOMPARE(model->count(), 3);
        QVERIFY(root->findChild<QQuickItem*>(QStringLiteral("participantsMessage"))->isVisible());
        QTRY_COMPARE(visualItems(root, QStringLiteral("participantCard")).size(), 3);
        // The long name is cut inside its card.
        for (QQuickItem* name : visualItems(root, QStringLiteral("participantName")))
            QVERIFY(name->width() < size.width());
        // ...and read whole while its card has the keyboard focus.
        const QString wholeName = QString::fromStdString(longName + ' ' + longName);
        // True only if a name both says that it shows the whole text and holds all 401 characters:
        // 200, a space and 200.
        const auto wholeTextShown = [&] {
            for (QQuickItem* name : visualItems(root, QStringLiteral("participantName"))) {
                if (name->property("showingWhole").toBool() && name->property("text").toString() == wholeName)
                    return true;
            }
            return false;
        };
        QVERIFY(!wholeTextShown());
        // Focus is given with the Tab reason, because Qt Quick Controls count focus as keyboard
        // focus by its reason; a plain forceActiveFocus() would not.
        for (QQuickItem* card : visualItems(root, QStringLiteral("participantCard"))) {
            if (card->property("participantId").toString() == QLatin1String("88001"))
                card->forceActiveFocus(Qt::TabFocusReason);
        }
        QTRY_VERIFY(wholeTextShown());
        // The focus leaves the card: its tooltip goes.
        root->findChild<QQuickItem*>(QStringLiteral("participantsSearch"))->forceActiveFocus();
        QTRY_VERIFY(!wholeTextShown());

        // The marks of the two, and the filter with its counts: a badge only opened in the viewer
        // has its mark but is not printed.
        QTRY_COMPARE(visualItems(root, QStringLiteral("printedMark")).size(), 2);
        // One desk print and one viewer print give two marks but a printed count of 1; the
        // viewer's badge is counted with the never printed one, so 1 + 2 covers all three.
        QCOMPARE(model->printedCount(), 1);
        QCOMPARE(model->notPrintedCount(), 2);
        // The cards the list shows: the view keeps the cards of rows that left for the next ones,
        // out of sight, so its count tells.
        auto* grid = root->findChild<QQuickItem*>(QStringLiteral("participantsList"));
        QVERIFY(grid);
        const auto shownCards = [grid] { return grid->property("count").toInt(); };
        const QList<QQuickItem*> filterButtons = visualItems(root, QStringLiteral("filterNotPrinted"));
        QCOMPARE(filterButtons.size(), 1);
        QQuickItem* notPrinted = filterButtons.first();
        // The button's centre in scene coordinates, which are the window coordinates mouseClick
        // expects.
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
            notPrinted->mapToScene(QPointF(notPrinted->width() / 2, notPrinted->height() / 2)).toPoint());
        // Filter 1 keeps the not printed (2 cards), 2 the printed (1 card) and 0 everybody (3
        // cards).
        QCOMPARE(model->printFilter(), 1);
        QTRY_COMPARE(shownCards(), 2);
        model->setPrintFilter(2);
        QTRY_COMPARE(shownCards(), 1);
        model->setPrintFilter(0);
        QTRY_COMPARE(shownCards(), 3);

        // The guard asks before printing Änne again: Escape cancels, Enter confirms.
        auto* reprint = root->window()->findChild<QObject*>(QStringLiteral("reprintDialog"));
        QVERIFY(reprint);
        model->printRow(1);
        QVERIFY(model->reprint()->asked());
        // "opened" turns true only when the opening transition is over, and "visible" turns false
        // only when the closing one is. Waiting for both keeps the next key from landing in a
        // half-open dialog.
        QTRY_VERIFY(reprint->property("opened").toBool());
        QVERIFY2(
            model->reprint()->message().contains(QLatin1String("Desk 1")), qPrintable(model->reprint()->message()));
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!reprint->property("visible").toBool());
        QVERIFY(!model->reprint()->asked());
        model->printRow(1);
        QTRY_VERIFY(reprint->property("opened").toBool());
        // Must be set before Enter starts the print. The print is bound to fail here, and QTest
        // also fails the test if the expected message never comes.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Print failed: ")));
        QTest::keyClick(view.get(), Qt::Key_Return);
        QTRY_VERIFY(!model->reprint()->asked());
        QTRY_VERIFY(!reprint->property("visible").toBool());
        m_state.store.setAskBeforeReprint(false);

        // The menu in the header holds the history's export.
        auto* more = root->findChild<QQuickItem*>(QStringLiteral("moreButton"));
        auto* menu = root->findChild<QObject*>(QStringLiteral("moreMenu"));
        QVERIFY(more && menu);
        // Emits the button's clicked signal directly, without going through the mouse.
        QVERIFY(QMetaObject::invokeMethod(more, "clicked"));
        QTRY_VERIFY(menu->property("opened").toBool());
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());

        // A search that matches nobody shows no card; the count stays.
        model->setSearch(QStringLiteral("zzz"));
        QTRY_COMPARE(shownCards(), 0);
        QCOMPARE(model->count(), 3);
        model->setSearch({});

        // Selecting opens the panel with the badge; Escape closes it.
        model->select(1);
        // The panel exists only while somebody is selected, so it is looked up again on each try,
        // and after Escape the lookup must find nothing.
        QTRY_VERIFY(root->findChild<QQuickItem*>(QStringLiteral("badgePreviewPanel")));
        auto* preview = root->findChild<BadgePreviewModel*>(QStringLiteral("badgePreviewModel"));
        QVERIFY(preview);
        QTRY_COMPARE_WITH_TIMEOUT(preview->status(), BadgePreviewModel::Showing, 10000);
        QTRY_VERIFY(root->findChild<QQuickItem*>(QStringLiteral("previewPrintedMark"))->isVisible());
        // No header button is cut by the panel: they all stand left of it.
        for (const char* name : {"settingsButton", "moreButton", "manualBadgeButton", "scanToPrintButton"}) {
            auto* button = root->findChild<QQuickItem*>(QString::fromLatin1(name));
            QVERIFY(button && button->isVisible());
            // The button's right edge has to stay out of the rightmost 400 pixels: at most 880 in
            // a window 1280 wide, 560 in one of 960.
            QTRY_VERIFY2(button->mapToScene({button->width(), 0}).x() <= size.width() - 400, name);
        }
        // ...and the title's lines give way to them.
        const qreal controlsLeft = root->findChild<QQuickItem*>(QStringLiteral("settingsButton"))->mapToScene({0, 0}).x();
        for (const char* name : {"headerTitle", "headerSubtitle", "headerProgressText"}) {
            auto* line = root->findChild<QQuickItem*>(QString::fromLatin1(name));
            QVERIFY2(line && line->mapToScene({line->width(), 0}).x() <= controlsLeft, name);
        }
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!model->hasSelection());
        QTRY_VERIFY(!root->findChild<QQuickItem*>(QStringLiteral("badgePreviewPanel")));

        // The manual dialog: the first name takes the focus; the button waits for a name.
        auto* dialog = root->findChild<QObject*>(QStringLiteral("manualBadgeDialog"));
        QVERIFY(dialog);
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto* firstName = root->window()->findChild<QQuickItem*>(QStringLiteral("manualFirstName"));
        auto* printButton = root->window()->findChild<QQuickItem*>(QStringLiteral("manualPrintButton"));
        QVERIFY(firstName && printButton);
        QTRY_VERIFY(firstName->property("field").value<QQuickItem*>()->hasActiveFocus());
        QVERIFY(!printButton->isEnabled());
        // Sends the characters one by one as key presses to the window, so they reach whichever
        // item has the focus.
        const auto type = [&](const char* text) {
            for (const char* c = text; *c; ++c)
                QTest::keyClick(view.get(), *c);
        };
        // Blanks alone are no name, so the button stays disabled until letters follow. They are
        // not trimmed from the field, as the text checked after closing shows.
        type("  ");
        QVERIFY(!printButton->isEnabled());
        type("Al");
        QVERIFY(printButton->isEnabled());
        // Enter doesn't submit; Escape closes and keeps what was typed.
        QTest::keyClick(view.get(), Qt::Key_Return);
        QVERIFY(!model->manualBadge()->printing());
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(firstName->property("text").toString(), QStringLiteral("  Al"));

        // The missed scans' list: Änne's badge is printed, so she shows as such and starts
        // unticked; "Select all / none" ticks every row, then none; the button counts.
        if (language == QLatin1String("en")) {
            // Offers two scans with the cached records of Änne and of the participant without a
            // first name. This part runs in English only, as the row's description is searched for
            // the English word "Printed".
            model->missedScans()->offer({{Json {{"id", 70002}}, cached[1], QStringLiteral("2026-01-10T09:00:00.000Z")},
                                            {Json {{"id", 70003}}, cached[2], QStringLiteral("2026-01-10T09:01:00.000Z")}},
                {});
            auto* missed = root->window()->findChild<QObject*>(QStringLiteral("missedScansDialog"));
            QVERIFY(missed);
            QVERIFY(QMetaObject::invokeMethod(missed, "open"));
            QTRY_VERIFY(missed->property("opened").toBool());
            // Dialogs sit in the window's overlay, outside the screen's root item, so the search
            // starts at the window's content item.
            QQuickItem* overlay = root->window()->contentItem();
            // Gives null for no match and for more than one, so the QVERIFY below also fails on a
            // duplicate.
            const auto one = [&](const char* name) {
                const QList<QQuickItem*> found = visualItems(overlay, QString::fromLatin1(name));
                return found.size() == 1 ? found.first() : nullptr;
            };
            QQuickItem* anne = one("missedScan0");
            QQuickItem* other = one("missedScan1");
            QQuickItem* all = one("missedScansSelectAll");
            QQuickItem* printSelected = one("missedScansPrintSelected");
            QVERIFY(anne && other && all && printSelected);
            QVERIFY(!anne->property("checked").toBool());
            QVERIFY2(anne->property("description").toString().contains(QLatin1String("Printed")),
                qPrintable(anne->property("description").toString()));
            QVERIFY(other->property("checked").toBool());
            const auto printLabel = [&](int count) {
                return m_translator.text(QStringLiteral("participants.printSelectedScans"), {{QStringLiteral("count"), count}});
            };
            QCOMPARE(printSelected->property("text").toString(), printLabel(1));
            // Uses half the height for x as well, so the click lands near the left end however
            // wide the row is: at (20, 20) in a row 40 high.
            const auto click = [&](QQuickItem* item) {
                QTest::mouseClick(view.get(), Qt::LeftButton, {},
                    item->mapToScene(QPointF(item->height() / 2, item->height() / 2)).toPoint());
            };
            click(all);
            QTRY_VERIFY(anne->property("checked").toBool());
            QVERIFY(other->property("checked").toBool());
            QCOMPARE(printSelected->property("text").toString(), printLabel(2));
            click(all);
            QTRY_VERIFY(!anne->property("checked").toBool());
            QVERIFY(!other->property("checked").toBool());
            QCOMPARE(printSelected->property("text").toString(), printLabel(0));
            // With nothing ticked the label counts 0 and the button must not start a print.
            QVERIFY(!printSelected->isEnabled());
            QTest::keyClick(view.get(), Qt::Key_Escape);
            QTRY_VERIFY(!missed->property("visible").toBool());
        }

        // Scan-to-print: the banner while on and online; offline the switch is disabled.
        // The switch keeps its width and the header's buttons their places when it is switched.
        auto* banner = root->findChild<QQuickItem*>(QStringLiteral("scanBanner"));
        auto* scanButton = root->findChild<QQuickItem*>(QStringLiteral("scanToPrintButton"));
        auto* manualButton = root->findChild<QQuickItem*>(QStringLiteral("manualBadgeButton"));
        QVERIFY(banner && scanButton && manualButton && !banner->isVisible());
        // Measured while the switch is off, since scan-to-print was turned off before the screen
        // was shown. Width and position are compared with these once it is on.
        const qreal offWidth = scanButton->width();
        const qreal manualX = manualButton->mapToScene({0, 0}).x();
        m_state.store.setScanToPrint(true);
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(scanButton->width(), offWidth);
        QCOMPARE(manualButton->mapToScene({0, 0}).x(), manualX);
        // Its label fits either way.
        const auto labelFits = [&] {
            // Text width plus both paddings must fit into the width measured while off, so a
            // longer label in either state or language is caught.
            return scanButton->property("implicitContentWidth").toReal() + scanButton->property("leftPadding").toReal()
                + scanButton->property("rightPadding").toReal() <= offWidth;
        };
        QVERIFY(labelFits());
        // The banner's Stop is the switch's click.
        auto* stop = banner->findChild<QQuickItem*>(QStringLiteral("scanStopButton"));
        QVERIFY(stop && stop->isVisible());
        QMetaObject::invokeMethod(stop, "clicked");
        QVERIFY(!m_state.store.scanToPrint());
        QTRY_VERIFY(!banner->isVisible());
        QVERIFY(labelFits());
        // On again before going offline, so that the banner's disappearance can only come from the
        // lost connection.
        m_state.store.setScanToPrint(true);

        // Offline: the switch is disabled, the banner gone; one offline banner with the cached
        // list's time stands in for the cached-data note.
        m_state.store.setIsOnline(false);
        QTRY_VERIFY(!banner->isVisible());
        QVERIFY(!scanButton->isEnabled());
        auto* offline = root->findChild<QQuickItem*>(QStringLiteral("offlineBanner"));
        QVERIFY(offline && offline->isVisible());
        QVERIFY(!root->findChild<QQuickItem*>(QStringLiteral("participantsMessage"))->isVisible());
        QVERIFY(model->listTime().isValid());
        // Formatted by the same translator the screen uses, so the comparison holds in both
        // languages.
        const QString listFrom = m_translator.shortTime(model->listTime());
        QVERIFY(offline->property("text").toString().contains(listFrom));
        // Switched off before going online again; the other way round the scan banner would come
        // back for a moment.
        m_state.store.setScanToPrint(false);
        m_state.store.setIsOnline(true);
        QVERIFY(!offline->isVisible());
    }
};

// Creates the application object before the test object, which the QQmlEngine member needs. The
// class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestScreensQml)
#include "tst_screensqml.moc"
