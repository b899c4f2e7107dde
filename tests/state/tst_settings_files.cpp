/*
 * Checks that application state survives on disk and in the credential store by saving through one
 * object and loading through it or a freshly built one. Each test builds its own fixture, so no
 * files or credentials carry over between tests or data rows. Data goes in either through the save
 * calls or as raw bytes planted beforehand, and is checked both as loaded values and as exact
 * stored text. The asynchronous calls are awaited one at a time, so each step sees the finished
 * result of the one before.
 */
#include "host/CredentialService.h"
#include "host/SettingsFileService.h"
#include "state/SettingsFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "support/Await.h"

using namespace tessaly;

// The stored records on a real temporary directory and the real Secret Service
// (the test runs inside a private keyring session).
class TestSettingsFiles : public QObject {
    Q_OBJECT

    struct Fixture {
        // Member order matters. The file service needs the directory's path and the last member is
        // built from both services, so construction runs downwards. Destruction runs in reverse,
        // which removes the directory only after its users are gone.
        QTemporaryDir dir;
        SettingsFileService files{dir.path()};
        // A service name of its own per fixture keeps runs apart.
        CredentialService credentials{QStringLiteral("com.quillmoor.tessaly.test.") + QUuid::createUuid().toString(QUuid::Id128)};
        SettingsFiles stored{files, credentials};

        // A file that cannot be opened yields the marker text, so a missing file can be told apart
        // from an existing empty one.
        QByteArray read(const QString& name) const
        {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        }
        // Opening for writing creates or truncates the file, so empty bytes still leave a
        // zero-length file behind.
        void write(const QString& name, const QByteArray& bytes) const
        {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
    };

private Q_SLOTS:
    void firstStartFindsNothing()
    {
        Fixture f;
        QCOMPARE(test::await(f.stored.loadSession()), std::nullopt);
        QVERIFY(!test::await(f.stored.loadBadgeSettings()));
        QCOMPARE(test::await(f.stored.loadOnboarding()), std::nullopt);
        QCOMPARE(test::await(f.stored.loadLanguage()), std::nullopt);
        // Loading must not create the file as a side effect.
        QCOMPARE(f.read(QStringLiteral("language.json")), QByteArray("<missing>"));
    }

    void recordsRoundTripInTheirFiles()
    {
        Fixture f;
        test::await(f.stored.saveLanguage(QStringLiteral("de")));
        // The whole text is compared, so the two-space indentation and the absence of a final
        // newline are part of the expected format.
        QCOMPARE(f.read(QStringLiteral("language.json")), QByteArray("{\n  \"language\": \"de\"\n}"));
        test::await(f.stored.saveOnboarding({true, true}));
        QCOMPARE(f.read(QStringLiteral("onboarding.json")),
                 QByteArray("{\n  \"onboarding\": {\n    \"completed\": true,\n    \"qzSkipped\": true\n  }\n}"));
        BadgeSettings settings = defaultBadgeSettings();
        settings["printer"]["printerNames"] = Json::array({"Brother QL-820NWB"});
        test::await(f.stored.saveBadgeSettings(settings));

        // A second pair of objects on the same directory has nothing remembered from the saves
        // above, so the values must come from the files.
        SettingsFileService reopenedFiles(f.dir.path());
        SettingsFiles reopened(reopenedFiles, f.credentials);
        QCOMPARE(test::await(reopened.loadLanguage()), std::optional<QString>(QStringLiteral("de")));
        QCOMPARE(test::await(reopened.loadOnboarding()), std::optional<OnboardingState>({true, true}));
        QVERIFY(test::await(reopened.loadBadgeSettings()) == std::optional<BadgeSettings>(settings));
        QVERIFY(!f.read(QStringLiteral("badge-settings.json")).contains("auth"));
    }

    // Each row plants one file and leaves the other absent, so the test can expect both loads to
    // come back empty whichever file was written.
    void storedValuesThatMeanNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty language") << "language.json" << QByteArray("{\"language\": \"\"}");
        QTest::newRow("corrupt language") << "language.json" << QByteArray("{\"language\": \"d");
        QTest::newRow("badge settings false") << "badge-settings.json" << QByteArray("{\"badgeSettings\": false}");
        QTest::newRow("badge settings null") << "badge-settings.json" << QByteArray("{\"badgeSettings\": null}");
        QTest::newRow("badge settings garbage") << "badge-settings.json" << QByteArray("{\"badgeSettings\": \"x\"}");
        QTest::newRow("empty badge settings file") << "badge-settings.json" << QByteArray();
    }

    void storedValuesThatMeanNothing()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        Fixture f;
        f.write(file, content);
        QCOMPARE(test::await(f.stored.loadLanguage()), std::nullopt);
        QVERIFY(!test::await(f.stored.loadBadgeSettings()));
    }

    void printGuardInItsOwnFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        // Folds an optional yes-or-no into one number: nothing is -1, false is 0 and true is 1.
        // This keeps a stored "off" distinct from nothing stored.
        QTest::addColumn<int>("expected"); // -1: nothing stored
        QTest::addColumn<QString>("warning");
        QTest::newRow("no file") << QByteArray() << -1 << QString();
        QTest::newRow("on") << QByteArray("{\"askBeforeReprint\": true}") << 1 << QString();
        QTest::newRow("off") << QByteArray("{\"askBeforeReprint\": false}") << 0 << QString();
        // An explicit null counts as nothing stored and expects no warning, unlike the text value
        // two rows down.
        QTest::newRow("null") << QByteArray("{\"askBeforeReprint\": null}") << -1 << QString();
        QTest::newRow("corrupt") << QByteArray("{\"askBeforeRe") << -1 << "is not a JSON object";
        // The fragment begins at the file name because the directory in front of it differs on
        // each run.
        QTest::newRow("not a yes or no") << QByteArray("{\"askBeforeReprint\": \"yes\"}") << -1
                                         << "print-guard.json\" holds no yes-or-no value";
    }

    void printGuardInItsOwnFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        QFETCH(QString, warning);
        Fixture f;
        if (!content.isEmpty())
            f.write(QStringLiteral("print-guard.json"), content);
        // Must be set up before the load that logs the message. Qt Test fails the test if the
        // announced message never arrives. Escaping makes the dot in the file name literal, and
        // the unanchored pattern may match anywhere in the message.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        const std::optional<bool> loaded = test::await(f.stored.loadPrintGuard());
        QCOMPARE(loaded ? int(*loaded) : -1, expected);

        // Saving replaces whatever was there, readable by its owner only.
        test::await(f.stored.savePrintGuard(true));
        QCOMPARE(f.read(QStringLiteral("print-guard.json")), QByteArray("{\n  \"askBeforeReprint\": true\n}"));
        // Masks out all but the group and other read bits, so the result is empty exactly when
        // neither is set.
        QCOMPARE(QFile::permissions(f.dir.filePath(QStringLiteral("print-guard.json")))
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
        SettingsFileService reopenedFiles(f.dir.path());
        SettingsFiles reopened(reopenedFiles, f.credentials);
        QCOMPARE(test::await(reopened.loadPrintGuard()), std::optional<bool>(true));
        QCOMPARE(f.read(QStringLiteral("badge-settings.json")), QByteArray("<missing>"));
    }

    void olderSinglePrinterFormLoadsNormalised()
    {
        Fixture f;
        f.write(QStringLiteral("badge-settings.json"),
            "{\"badgeSettings\":{\"templateId\":\"modern\",\"printer\":{\"printerName\":\"Zebra\","
            "\"labelWidth\":62}}}");
        const auto loaded = test::await(f.stored.loadBadgeSettings());
        // Stops the test here if nothing was loaded, before the value is dereferenced below.
        QVERIFY(loaded);
        // The single name "Zebra" becomes the one-element list ["Zebra"], and the missing strategy
        // is filled in as "round-robin". Comparing the dumped text also pins the key order:
        // labelWidth comes before the two added keys.
        QCOMPARE(loaded->dump(),
            std::string("{\"templateId\":\"modern\",\"printer\":{\"labelWidth\":62,\"printerNames\":["
                        "\"Zebra\"],\"printerStrategy\":\"round-robin\"}}"));
        // Not written back by loading.
        QVERIFY(f.read(QStringLiteral("badge-settings.json")).contains("printerName\""));
    }

    void sessionLivesInTheCredentialStore()
    {
        Fixture f;
        const Session session{QStringLiteral("access"), QStringLiteral("refresh"), QStringLiteral("app-1"),
                              QStringLiteral("https://events.example.org")};
        test::await(f.stored.saveSession(session));
        QCOMPARE(test::await(f.stored.loadSession()), std::optional<Session>(session));
        // Reads the raw entry to pin its key, field names and field order, which a round trip
        // alone would not reveal.
        QCOMPARE(test::await(f.credentials.read(QStringLiteral("auth"))),
            std::optional<QString>(
                QStringLiteral("{\"accessToken\":\"access\",\"refreshToken\":\"refresh\",\"appId\":\"app-1\","
                               "\"platformUrl\":\"https://events.example.org\"}")));
        test::await(f.stored.deleteSession());
        QCOMPARE(test::await(f.stored.loadSession()), std::nullopt);
        test::await(f.stored.deleteSession()); // deleting twice is fine
    }

    void storedSessionThatIsNotJsonIsNoSession()
    {
        Fixture f;
        // Stores the text directly, since saving a session would produce well-formed JSON.
        test::await(f.credentials.store(QStringLiteral("auth"), QStringLiteral("{not json")));
        QCOMPARE(test::await(f.stored.loadSession()), std::nullopt);
    }

    void sessionMovesOnceFromAuthJson_data()
    {
        // Holds raw JSON to be spliced into the file, so the text row carries its own quotes and
        // the number rows have none.
        QTest::addColumn<QByteArray>("appId");
        QTest::addColumn<QString>("expectedAppId");
        QTest::newRow("text") << QByteArray("\"x\"") << "x";
        QTest::newRow("whole number") << QByteArray("4711") << "4711";
        // Too large for a 32-bit integer, whose maximum is 2147483647, so the digits must survive
        // without truncation or an exponent.
        QTest::newRow("large whole number") << QByteArray("12345678901234") << "12345678901234";
    }

    void sessionMovesOnceFromAuthJson()
    {
        QFETCH(QByteArray, appId);
        QFETCH(QString, expectedAppId);
        Fixture f;
        f.write(QStringLiteral("auth.json"),
            "{\"other\": 1, \"auth\": {\"accessToken\":\"a\",\"refreshToken\":\"r\",\"appId\":" + appId
                + ",\"platformUrl\":\"https://p\"}}");
        // This load performs the move: it returns the session, stores it as a credential and takes
        // it out of the file.
        const auto session = test::await(f.stored.loadSession());
        QCOMPARE(session, std::optional<Session>(Session {"a", "r", expectedAppId, "https://p"}));
        // Only the session's key is removed. The unrelated entry stays, and the file is rewritten
        // with indentation.
        QCOMPARE(f.read(QStringLiteral("auth.json")), QByteArray("{\n  \"other\": 1\n}"));
        QVERIFY(test::await(f.credentials.read(QStringLiteral("auth"))).has_value());

        // A later start reads the credential store; the plain file no longer holds a session.
        SettingsFileService files(f.dir.path());
        // Reuses the fixture's credential service because its random service name is what leads
        // back to the stored entry.
        SettingsFiles later(files, f.credentials);
        QCOMPARE(test::await(later.loadSession()), session);
    }
};

// Supplies a main function with an event loop but no GUI, so no display is needed. The moc include
// after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "tst_settings_files.moc"
