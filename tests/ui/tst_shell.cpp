// The shell: screen choice, navigation that outlives sign-out and the wizard, the start-up
// sequence with the stored session and its renewal (against the stand-in platform, with the
// real credential store), a failed step with its retry, connectivity and toasts.

#include "host/CredentialService.h"
#include "host/DatabaseService.h"
#include "host/HttpService.h"
#include "host/SettingsFileService.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformSimProcess.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "state/SettingsFiles.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Connectivity.h"

#include <memory>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessaly;
using tessaly::test::await;

// One simulated platform serves the whole run, while each test builds its own Profile, the set of
// objects an application would have. Tests usually prepare the stored state, await shell.start(),
// and then change the store or call the shell and read screen(). Request counts in the simulator
// add up across tests, so a test that checks them has to reset it first.
class TstShell : public QObject {
    Q_OBJECT

    test::PlatformSimProcess m_sim;

    // One application's objects over a fresh profile.
    struct Profile {
        // First member, so it is removed last, after the services that keep files in it are gone.
        QTemporaryDir dir;
        SettingsFileService files {dir.path()};
        // The entries live in the system's credential store under a name of the tests' own. All
        // profiles share that name, so they would see each other's session.
        CredentialService credentials {QStringLiteral("com.quillmoor.tessaly.test-shell")};
        SettingsFiles stored {files, credentials};
        AppStore store {stored};
        HttpService http;
        PlatformClient platform;
        DatabaseService database;
        CacheDatabase cache {database};
        std::unique_ptr<PrintHistory> history; // before the shell, which listens to it
        // Built after and destroyed before everything it is given pointers or references to.
        AppShell shell {store, &cache, &stored, &platform};

        // Without a databaseDir the databases go into the profile's own directory. A test passes
        // another one to offer a path that cannot be opened or a database prepared earlier.
        // Without withHistory the history pointer stays null.
        Profile(const QString& apiBase, const QString& databaseDir = {}, bool withHistory = false)
            : platform(http, store, apiBase)
            , database(databaseDir.isEmpty() ? dir.path() : databaseDir)
            , history(withHistory ? std::make_unique<PrintHistory>(cache) : nullptr)
        {
        }
        // The credential store outlives the temporary directory. Without this, the next profile
        // would find the session at its start and not show the login screen.
        ~Profile() { await(stored.deleteSession()); }
    };

    // The fields are access token, refresh token, application id and platform address. The refresh
    // token is empty, so a start with this session as it stands asks for no renewal.
    static const Session& someSession()
    {
        static const Session session {
            QStringLiteral("old-access"), QString(), QStringLiteral("4711"), QStringLiteral("demo.example")};
        return session;
    }

    // Puts the session straight into the store; no request goes to the platform.
    void signIn(AppStore& store) { store.setAuth(someSession()); }

private Q_SLOTS:
    // If the simulator does not start, Qt Test runs none of the tests, since the failure is in
    // initTestCase().
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.error())); }

    void screenFollowsGatesInOrder_data()
    {
        // The four flags are the gates, checked in this order of strength: sign-in, wizard,
        // settings, event. Each row sets them all, also those a stronger gate hides.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("eventSelected");
        QTest::addColumn<bool>("settingsOpen");
        QTest::addColumn<QString>("screen");

        // Everything is set except the sign-in, and the login screen still wins.
        QTest::newRow("signed out") << false << true << true << true << "login";
        QTest::newRow("signed out, first run") << false << false << false << false << "login";
        QTest::newRow("wizard before anything else") << true << false << true << true << "onboarding";
        QTest::newRow("events") << true << true << false << false << "events";
        QTest::newRow("participants") << true << true << true << false << "participants";
        QTest::newRow("settings over events") << true << true << false << true << "settings";
        QTest::newRow("settings over participants") << true << true << true << true << "settings";
    }

    void screenFollowsGatesInOrder()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, onboarded);
        QFETCH(bool, eventSelected);
        QFETCH(bool, settingsOpen);
        QFETCH(QString, screen);

        Profile profile(m_sim.base());
        // Until start() has finished, no gate is looked at.
        QCOMPARE(profile.shell.screen(), QStringLiteral("loading"));
        await(profile.shell.start());
        QCOMPARE(profile.shell.screen(), QStringLiteral("login"));

        // The gates are opened after the start, so the screen has to follow live changes. An event
        // can be selected and settings opened while signed out; they just don't show.
        if (signedIn)
            signIn(profile.store);
        if (onboarded)
            await(profile.store.completeOnboarding(false));
        if (eventSelected)
            profile.shell.selectEvent(Json {{"id", 1001}, {"name", "Summit"}});
        if (settingsOpen)
            profile.shell.openSettings();
        QCOMPARE(profile.shell.screen(), screen);
        // Depends on the first two gates only: it is true with the settings open and also with no
        // event selected.
        QCOMPARE(profile.shell.mainScreens(), signedIn && onboarded);
    }

    // Sign-out and the wizard leave the navigation as it was: the user comes back to it.
    void navigationOutlivesSignOutAndWizard()
    {
        Profile profile(m_sim.base());
        await(profile.shell.start());
        signIn(profile.store);
        await(profile.store.completeOnboarding(false));
        // Created after the sign-in and the wizard, so that the count at the end covers only the
        // steps below.
        QSignalSpy screens(&profile.shell, &AppShell::screenChanged);

        // The event has no "name", so its title is used as the name. The id is text here and a
        // number in the test above; both are accepted.
        profile.shell.selectEvent(Json {{"id", "evt-7"}, {"title", "Only a title"}});
        QCOMPARE(profile.shell.screen(), QStringLiteral("participants"));
        QCOMPARE(profile.shell.selectedEventName(), QStringLiteral("Only a title"));
        profile.shell.logout();
        QCOMPARE(profile.shell.screen(), QStringLiteral("login"));
        QVERIFY(!profile.store.signedIn());
        signIn(profile.store);
        QCOMPARE(profile.shell.screen(), QStringLiteral("participants"));
        QCOMPARE(*profile.shell.selectedEvent(), (Json {{"id", "evt-7"}, {"title", "Only a title"}}));

        profile.shell.openSettings();
        // The settings are still open when the wizard takes over, which is why finishing it leads
        // back to them and not to the participants.
        await(profile.store.resetOnboarding());
        QCOMPARE(profile.shell.screen(), QStringLiteral("onboarding"));
        await(profile.store.completeOnboarding(true));
        QCOMPARE(profile.shell.screen(), QStringLiteral("settings"));
        profile.shell.closeSettings();
        QCOMPARE(profile.shell.screen(), QStringLiteral("participants"));
        // Unlike closing the settings or signing out, this drops the selected event.
        profile.shell.backToEvents();
        QCOMPARE(profile.shell.screen(), QStringLiteral("events"));
        QVERIFY(!profile.shell.selectedEvent());
        // One notification per change of screen: participants, login, participants,
        // settings, onboarding, settings, participants, events.
        QCOMPARE(screens.count(), 8);
    }

    // The stored session: renewed when it has a refresh token the platform accepts, used as
    // stored when the renewal yields nothing, and never renewed without a refresh token.
    void storedSessionIsRestored_data()
    {
        // "tokenRequests" is what the simulator counts, not what the client tries.
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<bool>("platformUp");
        QTest::addColumn<bool>("renewed");
        QTest::addColumn<int>("tokenRequests");

        QTest::newRow("renewed") << "valid" << true << true << 1;
        QTest::newRow("refused refresh token") << "not-issued" << true << false << 1;
        // The renewal is tried but goes to another address, so the simulator sees 0 requests. The
        // stored session is used all the same.
        QTest::newRow("platform unreachable") << "valid" << false << false << 0;
        QTest::newRow("no refresh token: no request") << "" << true << false << 0;
    }

    void storedSessionIsRestored()
    {
        QFETCH(QString, refreshToken);
        QFETCH(bool, platformUp);
        QFETCH(bool, renewed);
        QFETCH(int, tokenRequests);

        m_sim.control(QStringLiteral("reset"));
        Session stored = someSession();
        // "valid" is only a marker: a real refresh token is fetched by logging in. Other values,
        // such as "not-issued" or the empty string, are used as they are.
        if (refreshToken == QLatin1String("valid")) {
            HttpService http;
            // Lives only in this block. Its destructor deletes the shared credential entry, so it
            // has to be gone before the session under test is saved.
            Profile signer(m_sim.base());
            stored.refreshToken = await(signer.platform.login(QStringLiteral("organiser@demo.test"),
                                            QStringLiteral("demo1234"), QStringLiteral("4711")))
                                      .refreshToken;
            QVERIFY(!stored.refreshToken.isEmpty());
        } else {
            stored.refreshToken = refreshToken;
        }
        // Clears the count again, so that requests made by the login above are not taken for
        // renewals. The refresh token it issued stays valid.
        m_sim.control(QStringLiteral("reset"));

        // Port 9 on loopback: nothing listens.
        Profile profile(platformUp ? m_sim.base() : QStringLiteral("http://127.0.0.1:9"));
        // Saved before the start, which reads the session from there.
        await(profile.stored.saveSession(stored));
        await(profile.stored.savePrintGuard(true)); // loaded at start-up with the other settings
        await(profile.shell.start());
        QVERIFY(profile.store.askBeforeReprint());

        QVERIFY(profile.store.signedIn());
        // auth() may be empty, so it is read only after the check that somebody is signed in.
        const Session now = *profile.store.auth();
        QCOMPARE(now.refreshToken, stored.refreshToken);
        QCOMPARE(now.appId, stored.appId);
        QCOMPARE(now.platformUrl, stored.platformUrl);
        // Only the access token tells whether a renewal happened; the refresh token, application
        // and address stay the same either way.
        QCOMPARE(now.accessToken != stored.accessToken, renewed);
        QCOMPARE(m_sim.count("/oauth/token/"), tokenRequests);
        // What the next start finds.
        QCOMPARE(*await(profile.stored.loadSession()), now);
        // The wizard was never finished in this fresh profile, so a restored session leads there.
        QCOMPARE(profile.shell.screen(), QStringLiteral("onboarding"));
    }

    // A step that fails ends the loading state with its message; retry goes on from there.
    void failedStepShowsFailureAndRetries()
    {
        // A plain file takes the place of the database directory, so no database can be opened
        // below it and the start-up fails at that step.
        QTemporaryDir blocked;
        const QString notADirectory = blocked.filePath(QStringLiteral("cache"));
        QFile file(notADirectory);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        Profile profile(m_sim.base(), notADirectory);
        await(profile.shell.start());
        QVERIFY(!profile.shell.loading());
        QCOMPARE(profile.shell.screen(), QStringLiteral("startupFailed"));
        QVERIFY2(
            profile.shell.startupError().contains(notADirectory), qPrintable(profile.shell.startupError()));

        // With the file replaced by a real directory, the same profile can succeed on the second
        // try.
        QVERIFY(QFile::remove(notADirectory));
        QVERIFY(QDir().mkpath(notADirectory));
        QSignalSpy loading(&profile.shell, &AppShell::loadingChanged);
        profile.shell.retryStartup();
        // retryStartup() gives nothing to await here, so its end is polled.
        QTRY_VERIFY(!profile.shell.loading());
        QCOMPARE(loading.count(), 2); // back to the loading indicator, then done
        QVERIFY(profile.shell.startupError().isEmpty());
        QCOMPARE(profile.shell.screen(), QStringLiteral("login"));
    }

    // A print history found damaged at the start is salvaged, and the window says so once: how
    // many rows were kept and where the damaged file is, in the interface language, until closed.
    void salvagedHistoryIsToldOnScreen()
    {
        QTemporaryDir dir;
        {
            // Writes the history as an earlier run would have. The block ends before the file is
            // damaged, so that no connection has it open.
            DatabaseService database(dir.path());
            CacheDatabase cache(database);
            PrintHistory history(cache);
            // Opened first so that the table exists for the inserts.
            await(history.file().open());
            std::vector<Json> rows;
            for (int i = 1; i <= 40; ++i)
                rows.push_back(Json::array({"https://demo.example", "7", std::to_string(i), "2025-01-31T08:15:00.000Z"}));
            // Runs the statement once per row. The four values of a row fill the four placeholders
            // in order, and the other columns are the same for all 40.
            await(database.executeEach(PrintHistory::kDatabaseName,
                "INSERT INTO print_history (platformUrl, eventId, participantId, printedAt, method, printerNames, "
                "origin, outcome) VALUES (?, ?, ?, ?, 'qz', '[\"A\"]', 'click', 'sent')",
                std::move(rows)));
            // The wait makes sure the database is really closed before its file is overwritten.
            database.close(PrintHistory::kDatabaseName).waitForFinished();
            database.close(CacheDatabase::kDatabaseName).waitForFinished();
        }
        QFile file(dir.filePath(QStringLiteral("print-history.db")));
        // ReadWrite keeps the content, so the write below replaces just the first 100 bytes.
        // WriteOnly would empty the file and leave no rows to save.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(100, 'Z')); // a garbage header: every row can still be read
        file.close();

        // Uses the prepared directory for its databases and has a history, without which there
        // would be nothing to salvage.
        Profile profile(m_sim.base(), dir.path(), true);
        QVERIFY(profile.shell.historyNotice().isEmpty());
        QSignalSpy told(&profile.shell, &AppShell::historyNoticeChanged);
        await(profile.shell.start());
        QCOMPARE(told.count(), 1);
        // The path is chosen during the salvage, so it is taken from the result and then expected
        // in the message.
        const QString keptAside = profile.history->file().salvage()->keptAside;
        QVERIFY(QFileInfo(keptAside).isFile());
        QCOMPARE(profile.shell.historyNotice(),
            QStringLiteral("The print history was damaged. 40 entries could be read and were kept; the damaged file "
                           "was kept aside as %1.").arg(keptAside));
        // Changing the language also changes a notice that is already showing, so the text cannot
        // be fixed at the moment of the salvage.
        profile.store.setLanguage(QStringLiteral("de"));
        QCOMPARE(profile.shell.historyNotice(),
            QStringLiteral("Der Druckverlauf war beschädigt. 40 Einträge konnten gelesen werden und wurden übernommen; "
                           "die beschädigte Datei wurde als %1 aufbewahrt.").arg(keptAside));
        profile.shell.dismissHistoryNotice();
        QVERIFY(profile.shell.historyNotice().isEmpty());
    }

    void onlineFlagFollowsTheSystem()
    {
        Profile profile(m_sim.base());
        Connectivity connectivity;
        // Attached before the start; from then on a report changes the flag in the store.
        profile.shell.setConnectivity(&connectivity);
        await(profile.shell.start());
        QVERIFY(!connectivity.source().isEmpty());

        // Stands in for the system's own signal, so the test does not depend on the real network.
        connectivity.report(false);
        QVERIFY(!profile.store.isOnline());
        connectivity.report(true);
        QVERIFY(profile.store.isOnline());
    }

    // At most three toasts: a fourth pushes the oldest out; each goes after its time.
    void toastsAreCappedAndExpire()
    {
        ToastModel toasts;
        // Checks the model's signals and indexes on each change, so a wrong row insertion or
        // removal fails here even if the final rows look right.
        QAbstractItemModelTester tester(&toasts);
        toasts.show(QStringLiteral("success"), QStringLiteral("one"));
        // An unknown kind is not refused but shown as "info".
        toasts.show(QStringLiteral("bogus"), QStringLiteral("two"));
        toasts.show(QStringLiteral("error"), QStringLiteral("three"));
        toasts.show(QStringLiteral("loading"), QStringLiteral("four"));
        QCOMPARE(toasts.rowCount(), 3);
        // "one" was pushed out by "four", so the rows are now "two", "three" and "four".
        QCOMPARE(toasts.index(0).data(ToastModel::MessageRole).toString(), QStringLiteral("two"));
        QCOMPARE(toasts.index(0).data(ToastModel::KindRole).toString(), QStringLiteral("info"));
        QCOMPARE(toasts.index(2).data(ToastModel::KindRole).toString(), QStringLiteral("loading"));
        // The "loading" toast goes as well. The extra 2 seconds leave room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(toasts.rowCount(), 0, ToastModel::kLifetimeMs + 2000);
    }
};

// Supplies main() with an application object, which the timers, signals and polling waits above
// need.
QTEST_MAIN(TstShell)
#include "tst_shell.moc"
