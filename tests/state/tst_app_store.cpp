/*
 * Drives AppStore through its setters and load actions and checks the values in memory, the change
 * signals and what ends up in storage. Each test builds its own Fixture, so no settings carry over
 * from one test to the next. Setters change the store at once and the files later, so file
 * contents are read through Fixture::read, which waits for pending writes. Tests of a restart
 * build a second store on the same directory and load from it.
 */
#include "host/CredentialService.h"
#include "host/SettingsFileService.h"
#include "state/AppStore.h"
#include "state/SettingsFiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "support/Await.h"

using namespace tessaly;

// AppStore over real settings files and the real Secret Service (private keyring session).
class TestAppStore : public QObject {
    Q_OBJECT

    struct Fixture {
        // The order of these members matters: each is built from those above it. Destruction runs
        // in reverse, so the store goes first and the directory is removed last, when nothing uses
        // it any more.
        QTemporaryDir dir;
        SettingsFileService files{dir.path()};
        // The random id gives every fixture its own service name, so sessions stored by one test,
        // or left by an aborted run, are not found by another.
        CredentialService credentials{QStringLiteral("com.quillmoor.tessaly.test.") + QUuid::createUuid().toString(QUuid::Id128)};
        SettingsFiles stored{files, credentials};
        AppStore store{stored};

        // The file's content once every write started before has landed: a load is queued
        // behind them on the file's queue.
        QByteArray read(const QString& name)
        {
            // Awaited only for its place in the queue; the result is dropped, and the raw bytes
            // are read below so that tests can compare the exact formatting.
            test::await(files.load(name));
            QFile f(dir.filePath(name));
            // A file that is missing or can't be opened reads as empty, so a comparison with
            // expected content fails.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
    };

    // Counts of every field's signal, in the order of AppStore's fields.
    struct Spies {
        // The spies count from construction on; changes made to the store earlier don't show up.
        QSignalSpy auth, online, badge, scan, completed, skipped, language;
        explicit Spies(AppStore* s)
            : auth(s, &AppStore::authChanged)
            , online(s, &AppStore::isOnlineChanged)
            , badge(s, &AppStore::badgeSettingsChanged)
            , scan(s, &AppStore::scanToPrintChanged)
            , completed(s, &AppStore::onboardingCompletedChanged)
            , skipped(s, &AppStore::qzSetupSkippedChanged)
            , language(s, &AppStore::languageChanged)
        {
        }
        // The counts are running totals, never reset, so each expected list repeats the earlier
        // signals and adds the new one.
        QList<int> counts() const
        {
            return {int(auth.count()), int(online.count()), int(badge.count()), int(scan.count()),
                    int(completed.count()), int(skipped.count()), int(language.count())};
        }
    };

private Q_SLOTS:
    void initialValues()
    {
        Fixture f;
        QVERIFY(!f.store.auth());
        QVERIFY(f.store.badgeSettings() == defaultBadgeSettings());
        QVERIFY(!f.store.scanToPrint());
        QVERIFY(!f.store.onboardingCompleted());
        QVERIFY(!f.store.qzSetupSkipped());
        QCOMPARE(f.store.language(), QStringLiteral("en"));
    }

    void eachActionNotifiesExactlyTheChangedFields()
    {
        Fixture f;
        Spies spies(&f.store);
        // This counts as a change, so a new store has to start online.
        f.store.setIsOnline(false);
        QCOMPARE(spies.counts(), QList<int>({0, 1, 0, 0, 0, 0, 0}));
        f.store.setIsOnline(false); // unchanged: nobody is told
        f.store.setScanToPrint(true);
        QCOMPARE(spies.counts(), QList<int>({0, 1, 0, 1, 0, 0, 0}));
        f.store.setLanguage(QStringLiteral("de"));
        QCOMPARE(spies.counts(), QList<int>({0, 1, 0, 1, 0, 0, 1}));
        BadgeSettings modern = defaultBadgeSettings();
        modern["templateId"] = "modern";
        f.store.setBadgeSettings(modern);
        QCOMPARE(spies.counts(), QList<int>({0, 1, 1, 1, 0, 0, 1}));
        f.store.setAuth(Session{"a", "r", "x", "https://p"});
        QCOMPARE(spies.counts(), QList<int>({1, 1, 1, 1, 0, 0, 1}));
        // Finishing without skipping leaves qzSetupSkipped at its initial false, so only the
        // completed signal fires.
        test::await(f.store.completeOnboarding(false));
        QCOMPARE(spies.counts(), QList<int>({1, 1, 1, 1, 1, 0, 1}));
        f.store.setAuth(std::nullopt);
        QCOMPARE(spies.counts(), QList<int>({2, 1, 1, 1, 1, 0, 1}));
    }

    void onboardingPairChangesInOneStep()
    {
        Fixture f;
        QList<std::pair<bool, bool>> seen;
        // Both signals record both fields, so two actions give four entries. Were each field set
        // and announced in turn, the first entry would be {true, false} instead of {true, true}.
        auto record = [&] { seen.append({f.store.onboardingCompleted(), f.store.qzSetupSkipped()}); };
        connect(&f.store, &AppStore::onboardingCompletedChanged, this, record);
        connect(&f.store, &AppStore::qzSetupSkippedChanged, this, record);

        test::await(f.store.completeOnboarding(true));
        test::await(f.store.resetOnboarding());
        // Every observer sees both fields already changed.
        QCOMPARE(seen, (QList<std::pair<bool, bool>>{{true, true}, {true, true}, {false, false}, {false, false}}));
        // A reset stores both flags as false and keeps the file.
        QCOMPARE(f.read(QStringLiteral("onboarding.json")),
                 QByteArray("{\n  \"onboarding\": {\n    \"completed\": false,\n    \"qzSkipped\": false\n  }\n}"));
    }

    void quickSuccessiveChangesStoreTheLastValue()
    {
        Fixture f;
        f.store.setLanguage(QStringLiteral("de"));
        f.store.setLanguage(QStringLiteral("en"));
        f.store.setLanguage(QStringLiteral("de"));
        BadgeSettings settings = defaultBadgeSettings();
        // Five changes without waiting in between: the file has to end with copies 5, whichever
        // writes come before it.
        for (int copies = 1; copies <= 5; ++copies) {
            settings["printer"]["copies"] = copies;
            f.store.setBadgeSettings(settings);
        }
        // The state changes at once, the files a moment later.
        QCOMPARE(f.store.language(), QStringLiteral("de"));
        QCOMPARE(f.read(QStringLiteral("language.json")), QByteArray("{\n  \"language\": \"de\"\n}"));
        QVERIFY(f.read(QStringLiteral("badge-settings.json")).contains("\"copies\": 5"));
    }

    void loadActionsReadWhatWasStored()
    {
        Fixture f;
        f.store.setLanguage(QStringLiteral("de"));
        // Uses the single printerName on purpose: the check at the end expects it back as the list
        // printerNames, with a printerStrategy added.
        BadgeSettings sparse = Json::parse("{\"templateId\":\"modern\",\"printer\":{\"printerName\":\"Zebra\"}}");
        f.store.setBadgeSettings(sparse);
        test::await(f.store.completeOnboarding(true));
        // These reads also wait for the fixture's writes. The second file service below would
        // otherwise have no guarantee of finding them finished.
        QVERIFY(f.read(QStringLiteral("language.json")).contains("de"));
        QVERIFY(f.read(QStringLiteral("badge-settings.json")).contains("Zebra"));

        // A second service and store on the same directory play the restarted application; nothing
        // is shared with the first store in memory.
        SettingsFileService files(f.dir.path());
        SettingsFiles stored(files, f.credentials);
        AppStore restarted(stored);
        Spies spies(&restarted);
        test::await(restarted.loadBadgeSettingsFromDisk());
        test::await(restarted.loadOnboardingFromDisk());
        test::await(restarted.loadLanguageFromDisk());
        // The four loaded fields differ from the initial values and signal once each; auth, online
        // and scan-to-print are not loaded and stay silent.
        QCOMPARE(spies.counts(), QList<int>({0, 0, 1, 0, 1, 1, 1}));
        QCOMPARE(restarted.language(), QStringLiteral("de"));
        QVERIFY(restarted.onboardingCompleted() && restarted.qzSetupSkipped());
        // Replaced whole, normalised, not filled from the defaults.
        QCOMPARE(restarted.badgeSettings().dump(),
                 std::string("{\"templateId\":\"modern\",\"printer\":{\"printerNames\":[\"Zebra\"],\"printerStrategy\":\"round-robin\"}}"));
        QVERIFY(!restarted.scanToPrint());
    }

    void reprintGuardIsOffUntilTurnedOnAndKept()
    {
        Fixture f;
        QVERIFY(!f.store.askBeforeReprint());
        QSignalSpy changed(&f.store, &AppStore::askBeforeReprintChanged);
        f.store.setAskBeforeReprint(true);
        f.store.setAskBeforeReprint(true); // unchanged: nobody is told
        QCOMPARE(changed.count(), 1);
        // Reading the file here also makes sure the write has landed before the second store loads
        // it.
        QCOMPARE(f.read(QStringLiteral("print-guard.json")), QByteArray("{\n  \"askBeforeReprint\": true\n}"));

        SettingsFileService files(f.dir.path());
        SettingsFiles stored(files, f.credentials);
        AppStore restarted(stored);
        QSignalSpy loaded(&restarted, &AppStore::askBeforeReprintChanged);
        // The stored true differs from the new store's initial false, so this first load signals.
        test::await(restarted.loadPrintGuardFromDisk());
        QVERIFY(restarted.askBeforeReprint());
        QCOMPARE(loaded.count(), 1);
        test::await(restarted.loadPrintGuardFromDisk()); // the same value again: no signal
        QCOMPARE(loaded.count(), 1);
    }

    void signOutDeletesTheStoredSession()
    {
        Fixture f;
        f.store.setAuth(Session{"a", "r", "x", "https://p"});
        // setAuth isn't awaited, so the load is repeated until the session appears or QTRY_VERIFY
        // times out. This wait has to come before the sign-out: without it, the last check could
        // pass merely because nothing had been stored yet.
        QTRY_VERIFY(test::await(f.stored.loadSession()).has_value());
        f.store.setAuth(std::nullopt);
        QTRY_VERIFY(!test::await(f.stored.loadSession()).has_value());
    }
};

// Runs the private slots as tests under a QCoreApplication, so no display is needed. The moc
// include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAppStore)
#include "tst_app_store.moc"
