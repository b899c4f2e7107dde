// The sign-in screen's view model against the stand-in platform.

#include "host/Config.h"
#include "host/CredentialService.h"
#include "host/HttpService.h"
#include "host/SettingsFileService.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformSimProcess.h"
#include "state/AppStore.h"
#include "state/SettingsFiles.h"
#include "ui/shell/Translator.h"
#include "ui/signin/LoginViewModel.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tessaly;
using tessaly::test::await;

class TstLogin : public QObject {
    Q_OBJECT

    test::PlatformSimProcess m_sim;
    QTemporaryDir m_dir;
    SettingsFileService m_files {m_dir.path()};
    CredentialService m_credentials {QStringLiteral("com.quillmoor.tessaly.test-login")};
    SettingsFiles m_stored {m_files, m_credentials};
    AppStore m_store {m_stored};
    Translator m_translator {m_store};
    HttpService m_http;
    std::unique_ptr<PlatformClient> m_platform;
    Config m_config;

    // Dereferences m_platform, so it can be called only after initTestCase has made the client.
    LoginViewModel::Uses uses() { return {m_store, m_translator, *m_platform, m_config}; }

    // The stand-in's address as typed, or with blanks around it.
    QString typed(const QString& form) const
    {
        // "blanks" puts two spaces before the address and a space and a tab after it; every other
        // form gives the address as it is.
        QString address = m_sim.base();
        return form == QLatin1String("blanks") ? QStringLiteral("  ") + address + QStringLiteral(" \t")
                                               : address;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.error()));
        m_platform = std::make_unique<PlatformClient>(m_http, m_store, m_sim.base());
    }

    void cleanup()
    {
        // Runs after each data row as well. Signing out lets the next row start without a session,
        // and the reset sets the request counts back to zero, which the exact counts in these
        // tests depend on.
        m_store.setAuth(std::nullopt);
        m_store.setLanguage(QStringLiteral("en"));
        m_sim.control(QStringLiteral("reset"));
    }

    void submission_data()
    {
        QTest::addColumn<QString>("platformUrl");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("configLookups");

        // An address of blanks only counts as missing, whereas the email below is stopped only
        // when it is really empty.
        QTest::newRow("no platform") << " \t"
                                     << "organiser@demo.test"
                                     << "demo1234"
                                     << "Please enter your platform URL" << 0;
        QTest::newRow("no email") << "as typed"
                                  << ""
                                  << "demo1234"
                                  << "Please enter email and password" << 0;
        QTest::newRow("no password") << "as typed"
                                     << "organiser@demo.test"
                                     << ""
                                     << "Please enter email and password" << 0;
        // Three blanks pass the screen's own check, so the lookup is made and the refusal comes
        // from the platform.
        QTest::newRow("blank email is sent") << "as typed"
                                             << "   "
                                             << "demo1234"
                                             << "Invalid email or password" << 1;
        QTest::newRow("wrong password") << "as typed"
                                        << "organiser@demo.test"
                                        << "nope"
                                        << "Invalid email or password" << 1;
        // A connection failure shows the fixed text; its detail goes to the log.
        QTest::newRow("nothing listening at the address") << "http://localhost:9"
                                                          << "organiser@demo.test"
                                                          << "demo1234"
                                                          << "Login failed" << 0;
        QTest::newRow("blanks around the address") << "blanks"
                                                   << "organiser@demo.test"
                                                   << "demo1234"
                                                   << "" << 1;
    }

    void submission()
    {
        QFETCH(QString, platformUrl);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(int, configLookups);

        const bool simAddress
            = !platformUrl.startsWith(QLatin1String("http")) && platformUrl.trimmed().size() > 0;
        const QString address = simAddress ? typed(platformUrl) : platformUrl;
        LoginViewModel login;
        login.use(uses());
        login.setPlatformUrl(address);
        login.setEmail(email);
        login.setPassword(password);
        // Made just before submitting, so it counts two changes: on and off again. That holds for
        // submissions stopped by a check as well.
        QSignalSpy submitting(&login, &LoginViewModel::submittingChanged);
        await(login.submitAndWait());

        QVERIFY(!login.submitting());
        QCOMPARE(submitting.count(), 2);
        QCOMPARE(m_sim.count("/default.json"), configLookups);
        QCOMPARE(login.error(), error);
        // Either there is an error or there is a session, never both and never neither.
        QCOMPARE(m_store.signedIn(), error.isEmpty());
        if (m_store.signedIn()) {
            // The blanks around the address must not reach the session. The application id was not
            // entered anywhere; it comes from the lookup.
            QCOMPARE(m_store.auth()->platformUrl, address.trimmed());
            QCOMPARE(m_store.auth()->appId, QStringLiteral("4711"));
            QVERIFY(!m_store.auth()->accessToken.isEmpty());
        }
    }

    // The account with a second factor: the first submission asks for the code, a wrong code
    // is refused and keeps the step, the right one signs in; the app id is looked up each time.
    void secondFactor()
    {
        LoginViewModel login;
        login.use(uses());
        login.setPlatformUrl(m_sim.base());
        login.setEmail(QStringLiteral("mfa@demo.test"));
        login.setPassword(QStringLiteral("demo1234"));

        await(login.submitAndWait());
        QVERIFY(login.mfaStep());
        QVERIFY(login.error().isEmpty());
        QVERIFY(!m_store.signedIn());
        const Json first = m_sim.requestsTo("/login/");
        QCOMPARE(first.size(), size_t(1));
        // The field must be missing altogether in the first request; an empty code would be found
        // here too.
        QVERIFY2(first[0].dump().find("mfa_code") == std::string::npos, first[0].dump().c_str());

        login.setMfaCode(QStringLiteral("000000"));
        await(login.submitAndWait());
        QVERIFY(login.mfaStep());
        QVERIFY(!login.error().isEmpty());
        QVERIFY(!m_store.signedIn());

        login.setMfaCode(QStringLiteral("123456"));
        await(login.submitAndWait());
        QVERIFY(login.error().isEmpty());
        QVERIFY(m_store.signedIn());
        // Three submissions were made, each with its own lookup, so nothing is remembered between
        // the steps.
        QCOMPARE(m_sim.count("/default.json"), 3);
    }

    // The screen's own checks follow the language; failure messages stay as sent.
    void validationTextFollowsLanguage()
    {
        LoginViewModel login;
        login.use(uses());
        // Nothing has been entered, so the check for the platform URL, the first of the checks,
        // fails.
        await(login.submitAndWait());
        // Made after the submission, so the one change counted comes from switching the language.
        QSignalSpy changed(&login, &LoginViewModel::errorChanged);
        m_store.setLanguage(QStringLiteral("de"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(login.error(), QStringLiteral("Bitte geben Sie Ihre Plattform-URL ein"));

        login.setPlatformUrl(m_sim.base());
        login.setEmail(QStringLiteral("organiser@demo.test"));
        login.setPassword(QStringLiteral("wrong"));
        await(login.submitAndWait());
        // The language is still German here, yet the platform's message appears in the English it
        // was sent in.
        QCOMPARE(login.error(), QStringLiteral("Invalid email or password"));
    }

    // Enter while a sign-in is under way does nothing: one sign-in at a time.
    void oneSubmissionAtATime()
    {
        // Keeps the sign-in open for at least 300 ms, so the second submit() falls inside it.
        m_sim.control(QStringLiteral("fault"), Json {{"path", "/default.json"}, {"delayMs", 300}});
        LoginViewModel login;
        login.use(uses());
        login.setPlatformUrl(m_sim.base());
        login.setEmail(QStringLiteral("organiser@demo.test"));
        login.setPassword(QStringLiteral("demo1234"));
        login.submit();
        QVERIFY(login.submitting());
        login.submit();
        QTRY_VERIFY(!login.submitting());
        // A second sign-in would have made a second lookup.
        QCOMPARE(m_sim.count("/default.json"), 1);
        QVERIFY(m_store.signedIn());
    }
};

// Supplies main(); the moc file below belongs to the Q_OBJECT class defined in this source file.
QTEST_MAIN(TstLogin)
#include "tst_login.moc"
