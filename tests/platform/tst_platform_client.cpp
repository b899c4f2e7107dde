// The platform client against the stand-in platform over real HTTP on loopback.

#include "PlatformSimProcess.h"

#include "host/CredentialService.h"
#include "host/Error.h"
#include "host/HttpService.h"
#include "host/SettingsFileService.h"
#include "platform/PlatformClient.h"
#include "state/AppStore.h"
#include "state/SettingsFiles.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>

using namespace tessaly;
using tessaly::test::failureOf;
using tessaly::test::await;

// Lets Json be a column type for QTest::addColumn and QFETCH. The macro has to stand outside any
// namespace and before the tests that use the type.
Q_DECLARE_METATYPE(tessaly::Json)

namespace {
// Keeps the order of the list, so that a test can compare presence and order in one step.
QList<QByteArray> headerNames(const QList<HttpHeader>& headers)
{
    QList<QByteArray> names;
    for (const auto& header : headers)
        names.append(header.first);
    return names;
}
} // namespace

// One simulated platform and one client serve all tests, and init puts them back to a known state.
// A test typically signs in, sets a fault or expires the tokens, runs a client operation through
// await or failureOf, and then compares the result, the session in the store and the requests the
// platform recorded.
class TstPlatformClient : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    test::PlatformSimProcess m_sim;
    // The order of these members matters: later objects are built from earlier ones, and
    // destruction in reverse order takes the client down before the store and the HTTP service it
    // was given.
    std::unique_ptr<SettingsFileService> m_files;
    std::unique_ptr<CredentialService> m_credentials;
    std::unique_ptr<SettingsFiles> m_stored;
    std::unique_ptr<AppStore> m_store;
    HttpService m_http;
    std::unique_ptr<PlatformClient> m_client;
    const QString m_appId = QStringLiteral("4711");

    // Signs in through the client and puts the session into the state, as the login screen does.
    Session signIn(const QString& username = QStringLiteral("organiser@demo.test"))
    {
        // login hands back the tokens; the session is put together and stored here. The account
        // must be one without a second factor, or both tokens would come back empty.
        const LoginResult result = await(m_client->login(username, QStringLiteral("demo1234"), m_appId));
        Session session{result.accessToken, result.refreshToken, m_appId, QStringLiteral("demo.example")};
        m_store->setAuth(session);
        return session;
    }

    // A 401 on the first request of each of the next operations.
    void expireAccessTokens() { m_sim.control(QStringLiteral("expire-tokens")); }

    // A failed comparison returns from this helper only: the test is marked as failed but runs on.
    void fault(Json rule) { QCOMPARE(m_sim.control(QStringLiteral("fault"), rule).value("ok", false), true); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Has to come before the client is made: the port is chosen at start, so base() has no
        // address until then.
        QVERIFY2(m_sim.start(), qPrintable(m_sim.error()));
        // Well above the 300 and 400 ms by which some tests hold back the token answer.
        m_http.setIdleTimeout(std::chrono::seconds(5));
        m_files = std::make_unique<SettingsFileService>(m_dir.path());
        m_credentials = std::make_unique<CredentialService>(QStringLiteral("tessaly-test"), std::chrono::seconds(2));
        m_stored = std::make_unique<SettingsFiles>(*m_files, *m_credentials);
        m_store = std::make_unique<AppStore>(*m_stored);
        m_client = std::make_unique<PlatformClient>(m_http, *m_store, m_sim.base());
    }

    void init()
    {
        // init runs before every data row too, not just once per test function. Request counts
        // begin at zero again, which is why tests can compare absolute counts and take the first
        // recorded request with at(0).
        m_sim.control(QStringLiteral("reset"));
        m_store->setAuth(std::nullopt);
        m_store->setLanguage(QStringLiteral("en"));
    }

    // ---- session layer ----------------------------------------------------------------------

    void sessionHeaders_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("no session") << false << QString() << QString() << QList<QByteArray>{"Content-Type", "language"};
        QTest::newRow("full session") << true << "tok" << "4711"
                                      << QList<QByteArray>{"Content-Type", "language", "appId", "Authorization"};
        // An empty token or app id leaves its header out; it is not sent with an empty value.
        QTest::newRow("no access token") << true << "" << "4711" << QList<QByteArray>{"Content-Type", "language", "appId"};
        QTest::newRow("no app id") << true << "tok" << ""
                                   << QList<QByteArray>{"Content-Type", "language", "Authorization"};
    }
    void sessionHeaders()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, accessToken);
        QFETCH(QString, appId);
        QFETCH(QList<QByteArray>, expected);
        if (signedIn)
            m_store->setAuth(Session{accessToken, QStringLiteral("r"), appId, QStringLiteral("p")});
        m_store->setLanguage(QStringLiteral("de"));
        const QList<HttpHeader> headers = m_client->sessionHeaders();
        // Order counts as well: content type and language come first, which is why headers[0] and
        // headers[1] can be read by position, and Authorization, where present, is last.
        QCOMPARE(headerNames(headers), expected);
        QCOMPARE(headers[0].second, QByteArray("application/json"));
        QCOMPARE(headers[1].second, QByteArray("de"));
        if (expected.contains("Authorization"))
            QCOMPARE(headers.last().second, "Bearer " + accessToken.toUtf8());
    }

    void authorizedRequestCarriesSessionAndCallerHeaders()
    {
        const Session session = signIn();
        FetchOptions options;
        options.headers = {{"language", "fr"}, {"X-Extra", "1"}};
        const HttpResponse response
            = await(m_client->authorizedFetch(QUrl(m_sim.base() + "/platforms/themes/active"), options));
        QCOMPARE(response.status, 200);
        const Json sent = m_sim.requestsTo("/platforms/themes/active").at(0)["headers"];
        // Names are compared without regard to case, since the recorded case may differ from the
        // one asked for. The <absent> text keeps a missing header apart from an empty one.
        auto headerSent = [&](const std::string& name) {
            for (const auto& [key, value] : sent.items()) {
                if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
                    return value.get<std::string>();
            }
            return std::string("<absent>");
        };
        QCOMPARE(headerSent("Content-Type"), "application/json");
        QCOMPARE(headerSent("language"), "fr"); // the caller's header wins
        QCOMPARE(headerSent("appId"), "4711");
        QCOMPARE(headerSent("Authorization"), "Bearer " + session.accessToken.toStdString());
        QCOMPARE(headerSent("X-Extra"), "1");
    }

    void simultaneous401sShareOneRefresh()
    {
        const Session before = signIn();
        expireAccessTokens();
        // The token answer is held back so that both 401s surely arrive while it is under way.
        fault({{"path", "/oauth/token/"}, {"delayMs", 300}});

        Json participants, theme;
        // The closure needs a name because the coroutine reads its captures from it after
        // suspending; it must live until await returns.
        auto both = [&]() -> QCoro::Task<void> {
            // Both tasks are started before either is awaited, as a QCoro task begins to run when
            // it is called. Awaiting the first one straight away would put the requests one after
            // the other, and there would be no shared refresh to test.
            auto first = m_client->fetchParticipants(1002);
            auto second = m_client->fetchActiveTheme();
            participants = co_await first;
            theme = co_await second;
        };
        await(both());

        QCOMPARE(participants.size(), size_t(9));
        QCOMPARE(theme["general"]["mainColor"], "#0f766e");
        // Five requests in all: two answered with 401, one for the token and two repeats. A
        // refresh for each 401 would give 2 here.
        QCOMPARE(m_sim.count("/oauth/token/"), 1);
        QCOMPARE(m_sim.count("/events/1002/users/admin/"), 2); // the 401, then exactly one repeat
        QCOMPARE(m_sim.count("/platforms/themes/active"), 2);
        QVERIFY(!m_client->refreshInFlight());

        // The renewed session: a new access token, everything else kept.
        const std::optional<Session> after = m_store->auth();
        QVERIFY(after);
        QVERIFY(!after->accessToken.isEmpty());
        QVERIFY(after->accessToken != before.accessToken);
        QCOMPARE(after->refreshToken, before.refreshToken);
        QCOMPARE(after->appId, before.appId);
        QCOMPARE(after->platformUrl, before.platformUrl);
        // The repeats carried the new token.
        const Json repeats = m_sim.requestsTo("/platforms/themes/active");
        // Entry 0 is the request that got the 401, entry 1 its repeat. Searching the dumped
        // headers avoids depending on the case of the header name.
        QCOMPARE(repeats.at(1)["headers"].dump().find(after->accessToken.toStdString()) != std::string::npos, true);

        // The token request: its own headers and a body of exactly two members, in order.
        const Json tokenRequest = m_sim.requestsTo("/oauth/token/").at(0);
        // Compared as text and not as JSON, so that a changed member order or an added member
        // fails the test.
        QCOMPARE(tokenRequest["body"].get<std::string>(),
                 "{\"refresh_token\":\"" + before.refreshToken.toStdString() + "\",\"grant_type\":\"refresh_token\"}");
        QVERIFY(!tokenRequest["headers"].contains("authorization"));
        QVERIFY(!tokenRequest["headers"].contains("language"));
    }

    void repeated401ReachesTheCaller()
    {
        signIn();
        // A count of 2 covers the first request and its repeat. The refresh between them succeeds,
        // so the second 401 is passed on as the operation's own failure: there is no second
        // refresh and the session stays.
        fault({{"path", "/platforms/themes/active"}, {"status", 401}, {"count", 2}});
        QCOMPARE(failureOf(m_client->fetchActiveTheme()), "Failed to fetch theme: 401");
        QCOMPARE(m_sim.count("/oauth/token/"), 1);
        QCOMPARE(m_sim.count("/platforms/themes/active"), 2);
        QVERIFY(m_store->signedIn());
    }

    void failedRefreshSignsOut_data()
    {
        QTest::addColumn<bool>("emptyRefreshToken");
        QTest::addColumn<Json>("tokenFault");
        QTest::addColumn<int>("tokenRequests");
        // Without a refresh token there is nothing to send, so no token request is expected, yet
        // the session ends all the same. The null Json means that no fault is set.
        QTest::newRow("no refresh token") << true << Json() << 0;
        QTest::newRow("refused") << false << Json{{"path", "/oauth/token/"}, {"status", 400}} << 1;
        QTest::newRow("connection dropped") << false << Json{{"path", "/oauth/token/"}, {"drop", true}} << 1;
        // An answer that cannot be parsed counts as a failed refresh, unlike a readable one that
        // merely lacks the token, which the next test covers.
        QTest::newRow("unreadable answer") << false << Json{{"path", "/oauth/token/"}, {"nonJson", true}} << 1;
    }
    void failedRefreshSignsOut()
    {
        QFETCH(bool, emptyRefreshToken);
        QFETCH(Json, tokenFault);
        QFETCH(int, tokenRequests);
        Session session = signIn();
        if (emptyRefreshToken) {
            session.refreshToken.clear();
            // Stored again because signIn has already put the session with its refresh token into
            // the state.
            m_store->setAuth(session);
        }
        if (!tokenFault.is_null())
            fault(tokenFault);
        expireAccessTokens();
        // The 401 of the operation itself is not what the caller sees: in every row the failure is
        // reported as an expired session, and the session is removed.
        QCOMPARE(failureOf(m_client->fetchParticipants(1002)), "Session expired");
        QVERIFY(!m_store->signedIn());
        QCOMPARE(m_sim.count("/oauth/token/"), tokenRequests);
        QCOMPARE(m_sim.count("/events/1002/users/admin/"), 1); // no repeat
    }

    void tokenAnswerWithoutAccessTokenLeavesSessionWithout()
    {
        signIn();
        // The answer is readable and has status 200, so the refresh counts as done although no
        // token came. The session stays, with an empty access token in place of the old one, and
        // sessionHeaders then leaves Authorization out.
        fault({{"path", "/oauth/token/"}, {"status", 200}, {"body", "{\"token_type\":\"Bearer\"}"}});
        expireAccessTokens();
        // The repeat goes without Authorization and its 401 reaches the caller.
        QCOMPARE(failureOf(m_client->fetchActiveTheme()), "Failed to fetch theme: 401");
        QVERIFY(m_store->signedIn());
        QCOMPARE(m_store->auth()->accessToken, QString());
        QVERIFY(!headerNames(m_client->sessionHeaders()).contains("Authorization"));
    }

    void lateRefreshDoesNotUndoSessionChange_data()
    {
        QTest::addColumn<bool>("signInAnew");
        QTest::addColumn<bool>("refreshSucceeds");
        QTest::newRow("signed out, refresh succeeds") << false << true;
        QTest::newRow("signed out, refresh fails") << false << false;
        QTest::newRow("signed in anew, refresh succeeds") << true << true;
        QTest::newRow("signed in anew, refresh fails") << true << false;
    }
    void lateRefreshDoesNotUndoSessionChange()
    {
        QFETCH(bool, signInAnew);
        QFETCH(bool, refreshSucceeds);
        signIn();
        expireAccessTokens();
        // Status 0 goes with the rows where the refresh succeeds, 400 with those where it is
        // refused. The delay of 400 ms leaves time to change the session while the token request
        // is still open.
        fault({{"path", "/oauth/token/"}, {"delayMs", 400}, {"status", refreshSucceeds ? 0 : 400}});

        QString failure;
        bool done = false;
        // Runs beside the test body, which has to act in the middle of the request. `done` is set
        // after success and after a tessaly::Error alike, so the wait below ends in both cases.
        auto request = [&]() -> QCoro::Task<void> {
            try {
                auto fetching = m_client->fetchParticipants(1002);
                co_await fetching;
            } catch (const tessaly::Error& e) {
                failure = e.message();
            }
            done = true;
        };
        auto running = request();
        // Turns the event loop until the 401 has come and the refresh has begun. If the session
        // changed earlier, the refresh would not be a late one and the test would miss its case.
        QTRY_VERIFY(m_client->refreshInFlight());

        const std::optional<Session> replacement = signInAnew
            ? std::optional<Session>(Session{"other-access", "other-refresh", "4711", "other.example"})
            : std::nullopt;
        m_store->setAuth(replacement);
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);

        // The same in all four rows: even a refresh that succeeds does not help a request whose
        // session has been replaced. Its outcome is dropped, and the store holds exactly what was
        // put there, nullopt or the other session.
        QCOMPARE(failure, QStringLiteral("Session expired"));
        QCOMPARE(m_store->auth(), replacement);
    }

    void refreshAccessTokenLeavesStateAlone()
    {
        const Session session = signIn();
        // Asked for directly, the new token is only returned; the stored session keeps the old
        // one.
        const std::optional<AccessTokenGrant> grant
            = await(m_client->refreshAccessToken(session.refreshToken, m_appId));
        QVERIFY(grant && !grant->accessToken.isEmpty());
        QCOMPARE(m_store->auth(), std::optional<Session>(session));

        // Failure shows as an empty optional and not as an exception, for a refused token and for
        // a dropped connection alike.
        QVERIFY(!await(m_client->refreshAccessToken(QStringLiteral("forged"), m_appId)));
        fault({{"path", "/oauth/token/"}, {"drop", true}});
        QVERIFY(!await(m_client->refreshAccessToken(session.refreshToken, m_appId)));
        QCOMPARE(m_store->auth(), std::optional<Session>(session));
    }

    void httpFailurePassesUnchangedWithoutSignOut()
    {
        signIn();
        fault({{"path", "/events/1002/users/admin/"}, {"drop", true}});
        // A dropped connection says nothing about the session, so no token is requested and the
        // user stays signed in. The comparison is by prefix because more text may follow.
        QVERIFY(failureOf(m_client->fetchParticipants(1002)).startsWith("Network error"));
        QVERIFY(m_store->signedIn());
        QCOMPARE(m_sim.count("/oauth/token/"), 0);
    }

    // ---- operations -------------------------------------------------------------------------

    void normalizePlatformUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The result is scheme, host and port alone. https is added where no scheme was typed, but
        // a typed http stays, as in the localhost row.
        QTest::newRow("bare host") << "events.example.com" << "https://events.example.com";
        QTest::newRow("blanks") << "  events.example.com \t" << "https://events.example.com";
        QTest::newRow("path, query, slash") << "https://events.example.com/de/home/?x=1#top" << "https://events.example.com";
        QTest::newRow("trailing slash") << "events.example.com/" << "https://events.example.com";
        QTest::newRow("other port kept") << "http://localhost:8080/x" << "http://localhost:8080";
        QTest::newRow("default port dropped") << "https://events.example.com:443/" << "https://events.example.com";
        // By URL syntax the part before a colon can be a scheme, dots included, so this input
        // could be misread as the scheme events.example.com with the path 8443.
        QTest::newRow("host with port, no scheme") << "events.example.com:8443" << "https://events.example.com:8443";
        QTest::newRow("upper-case host") << "Events.Example.COM" << "https://events.example.com";
    }
    void normalizePlatformUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(tessaly::normalizePlatformUrl(input), expected);
    }
    void normalizePlatformUrlRefusesNonsense_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("empty") << "";
        QTest::newRow("blank host") << "https://";
        QTest::newRow("space in host") << "events example.com";
        // Begins like a scheme but has no separator: it is refused, not taken for a bare host and
        // completed with https.
        QTest::newRow("no scheme separator") << "httpevents.example.com";
    }
    void normalizePlatformUrlRefusesNonsense()
    {
        QFETCH(QString, input);
        QVERIFY_THROWS_EXCEPTION(tessaly::Error, tessaly::normalizePlatformUrl(input));
    }

    void fetchPlatformAppId_data()
    {
        QTest::addColumn<Json>("answer"); // fault for /default.json; null: the stand-in's own
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("number") << Json() << "4711" << "";
        QTest::newRow("text") << Json{{"status", 200}, {"body", "{\"appId\":\"halvix-demo\"}"}} << "halvix-demo" << "";
        // Each of these counts as no id: a missing member, 0, an empty text, false, null, and an
        // answer that is not an object at all.
        for (const char* empty : {"{}", "{\"appId\":0}", "{\"appId\":\"\"}", "{\"appId\":false}", "{\"appId\":null}", "[]"})
            QTest::newRow(empty) << Json{{"status", 200}, {"body", empty}} << "" << "No appId found in platform config";
        // %1 takes the platform's address, which is not known until the process runs; the test
        // fills it in.
        QTest::newRow("status") << Json{{"status", 404}} << ""
                                << "Failed to fetch platform config from %1/default.json (404)";
        QTest::newRow("not JSON") << Json{{"nonJson", true}} << "" << "Invalid JSON";
    }
    void fetchPlatformAppId()
    {
        QFETCH(Json, answer);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        if (!answer.is_null()) {
            answer["path"] = "/default.json";
            fault(answer);
        }
        // The stand-in serves the platform address too; a path on it is dropped.
        const QString typed = m_sim.base() + QStringLiteral("/login?next=1");
        if (error.isEmpty()) {
            QCOMPARE(await(m_client->fetchPlatformAppId(typed)), expected);
        } else {
            const QString failure = failureOf(m_client->fetchPlatformAppId(typed));
            // arg() is called only where there is a %1, as Qt warns when there is no place to
            // fill. startsWith leaves room for detail after the expected text.
            QVERIFY2(failure.startsWith(error.contains("%1") ? error.arg(m_sim.base()) : error), qPrintable(failure));
        }
        // A plain request: no session headers.
        const Json sent = m_sim.requestsTo("/default.json").at(0)["headers"];
        // Both spellings of the app id header are tried, so the check does not hinge on the case
        // in which it was recorded.
        QVERIFY(!sent.contains("appid") && !sent.contains("appId") && !sent.contains("language"));
    }

    void login_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("mfaCode");
        QTest::addColumn<Json>("answer"); // fault for /login/; null: the stand-in's own answer
        QTest::addColumn<QString>("accessToken"); // "*": any non-empty text
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<bool>("mfaRequired");
        QTest::addColumn<QString>("error");
        const QString org = QStringLiteral("organiser@demo.test"), mfa = QStringLiteral("mfa@demo.test"),
                      pw = QStringLiteral("demo1234");
        QTest::newRow("plain account") << org << pw << "" << Json() << "*" << "*" << false << "";
        // Being asked for the second factor is a result and not a failure: mfaRequired is true and
        // both tokens are empty. A wrong code, two rows on, is a failure.
        QTest::newRow("second factor asked") << mfa << pw << "" << Json() << "" << "" << true << "";
        QTest::newRow("second factor given") << mfa << pw << "123456" << Json() << "*" << "*" << false << "";
        QTest::newRow("wrong second factor") << mfa << pw << "000000" << Json() << "" << "" << false << "Invalid MFA code";
        QTest::newRow("wrong password") << org << "nope" << "" << Json() << "" << "" << false
                                        << "Invalid email or password";
        QTest::newRow("token only") << org << pw << "" << Json{{"status", 200}, {"body", "{\"token\":\"t-1\"}"}}
                                    << "t-1" << "" << false << "";
        QTest::newRow("access_token wins over token")
            << org << pw << "" << Json{{"status", 200}, {"body", "{\"token\":\"t-1\",\"access_token\":\"a-1\",\"refresh_token\":\"r-1\"}"}}
            << "a-1" << "r-1" << false << "";
        // An empty access_token is treated like a missing one, so the value of token is used. When
        // neither gives a value, as in the next row, the login fails despite its status 200.
        QTest::newRow("empty access_token, token")
            << org << pw << "" << Json{{"status", 200}, {"body", "{\"access_token\":\"\",\"token\":\"t-2\"}"}} << "t-2"
            << "" << false << "";
        QTest::newRow("no token at all") << org << pw << "" << Json{{"status", 200}, {"body", "{\"refresh_token\":\"r\"}"}}
                                         << "" << "" << false << "No access token in login response";
        // An unreadable body gives the wording "with status", even for a 200. A readable refusal
        // with a missing or empty message gives the shorter form, such as Login failed: 403.
        QTest::newRow("200 not JSON") << org << pw << "" << Json{{"nonJson", true}} << "" << "" << false
                                      << "Login failed with status 200";
        QTest::newRow("500 not JSON") << org << pw << "" << Json{{"status", 500}, {"nonJson", true}} << "" << "" << false
                                      << "Login failed with status 500";
        QTest::newRow("refused without message") << org << pw << "" << Json{{"status", 403}, {"body", "{}"}} << "" << ""
                                                 << false << "Login failed: 403";
        QTest::newRow("refused with empty message")
            << org << pw << "" << Json{{"status", 400}, {"body", "{\"message\":\"\"}"}} << "" << "" << false
            << "Login failed: 400";
    }
    void login()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, mfaCode);
        QFETCH(Json, answer);
        QFETCH(QString, accessToken);
        QFETCH(QString, refreshToken);
        QFETCH(bool, mfaRequired);
        QFETCH(QString, error);
        if (!answer.is_null()) {
            answer["path"] = "/login/";
            fault(answer);
        }
        // The task is already running when the branch below is chosen. It cannot be copied, so it
        // is moved into whichever helper waits for it.
        auto task = m_client->login(username, password, m_appId, mfaCode);
        if (!error.isEmpty()) {
            QCOMPARE(failureOf(std::move(task)), error);
            return;
        }
        const LoginResult result = await(std::move(task));
        QCOMPARE(result.mfaRequired, mfaRequired);
        // The star is for tokens that the platform makes up itself: their value cannot be known
        // beforehand, so they only have to be non-empty.
        auto check = [](const QString& actual, const QString& expected) {
            return expected == "*" ? !actual.isEmpty() : actual == expected;
        };
        QVERIFY2(check(result.accessToken, accessToken), qPrintable(result.accessToken));
        QVERIFY2(check(result.refreshToken, refreshToken), qPrintable(result.refreshToken));
    }

    void loginRequestShape()
    {
        // An empty code leaves mfa_code out of the body altogether, as the first of the two bodies
        // below shows.
        await(m_client->login("mfa@demo.test", "demo1234", m_appId, QString()));
        await(m_client->login("mfa@demo.test", "demo1234", m_appId, "123456"));
        const Json sent = m_sim.requestsTo("/login/");
        QCOMPARE(sent.size(), size_t(2));
        // Compared as raw text, so the member order counts and the empty parameters object has to
        // be there.
        QCOMPARE(sent[0]["body"].get<std::string>(),
                 R"({"username":"mfa@demo.test","password":"demo1234","parameters":{}})");
        QCOMPARE(sent[1]["body"].get<std::string>(),
                 R"({"username":"mfa@demo.test","password":"demo1234","parameters":{},"mfa_code":"123456"})");
        QStringList names;
        for (const auto& [name, value] : sent[0]["headers"].items())
            names.append(QString::fromStdString(name).toLower());
        QVERIFY(names.contains("content-type") && names.contains("appid"));
        QVERIFY(!names.contains("language") && !names.contains("authorization"));
    }

    void fetchMyEvents_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("query");
        QTest::newRow("defaults") << false << "limit=25&offset=0";
        // Values are encoded as in a form: in from, 08:15 becomes 08%3A15; in roles, the comma
        // becomes %2C and the space a plus sign. The order of the members is part of the
        // expectation.
        QTest::newRow("every member")
            << true << "from=2025-01-31T08%3A15%3A00.000Z&roles=organizer%2Cadmin+team&order=desc&limit=2&offset=1";
    }
    void fetchMyEvents()
    {
        QFETCH(bool, full);
        QFETCH(QString, query);
        signIn();
        EventsQuery request;
        if (full) {
            request.from = QStringLiteral("2025-01-31T08:15:00.000Z");
            request.roles = QStringLiteral("organizer,admin team");
            request.order = QStringLiteral("desc");
            request.limit = 2;
            request.offset = 1;
        } else {
            request.from = QString(); // given but empty: left out
        }
        const EventsPage page = await(m_client->fetchMyEvents(request));
        QCOMPARE(QString::fromStdString(m_sim.requestsTo("/events/my-events/").at(0)["query"].get<std::string>()), query);
        // The total is that of the whole list and not of the page: 5 in both rows, although the
        // full query returns only 2 records.
        QCOMPARE(page.total, qint64(5));
        QCOMPARE(page.data.size(), size_t(full ? 2 : 5));
        if (full) // descending, second page of two: the second-latest event
            QCOMPARE(page.data[0]["id"], Json(1002));
    }

    void listAnswersOfTheWrongShape_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("error"); // empty: an empty list, no failure
        const QList<std::pair<const char*, const char*>> operations
            = {{"events", "Failed to fetch events"}, {"participants", "Failed to fetch participants"},
                {"tickets", "Failed to fetch tickets"}};
        // A 2xx answer of the wrong shape fails like a failed request: an empty list in its
        // place would say "nothing there" when the platform said something else.
        const QList<std::tuple<const char*, const char*, const char*>> shapes = {
            {"object", "{\"data\":[1,2]}", ": the answer is not a list but an object"},
            {"number", "42", ": the answer is not a list but a number"},
            {"text", "\"[]\"", ": the answer is not a list but a text"},
            {"null", "null", ": the answer is not a list but null"},
            {"number among records", "[{\"id\":1},7]", ": element 2 of the list is not an object but a number"},
            {"list among records", "[[{\"id\":1}]]", ": element 1 of the list is not an object but a list"},
        };
        // Three operations with six shapes give 18 rows, and each operation gets one more for an
        // empty list. The messages count elements from 1: in [{"id":1},7] the 7 is element 2.
        for (const auto& [operation, failure] : operations) {
            for (const auto& [shape, body, problem] : shapes)
                QTest::addRow("%s %s", operation, shape)
                    << operation << Json {{"status", 200}, {"body", body}} << QString::fromUtf8(failure) + problem;
            QTest::addRow("%s empty list", operation) << operation << Json {{"status", 200}, {"body", "[]"}} << "";
        }
        // Failures that have nothing to do with the shape of a list. The theme appears only here,
        // since its answer is an object.
        QTest::newRow("events 500") << "events" << Json{{"status", 500}} << "Failed to fetch events: 500";
        QTest::newRow("participants 404") << "participants" << Json{{"status", 404}} << "Failed to fetch participants: 404";
        QTest::newRow("tickets 403") << "tickets" << Json{{"status", 403}} << "Failed to fetch tickets: 403";
        QTest::newRow("theme 503") << "theme" << Json{{"status", 503}} << "Failed to fetch theme: 503";
        QTest::newRow("participants not JSON") << "participants" << Json{{"nonJson", true}} << "Invalid JSON";
        QTest::newRow("tickets dropped") << "tickets" << Json{{"drop", true}} << "Network error";
    }
    void listAnswersOfTheWrongShape()
    {
        QFETCH(QString, operation);
        QFETCH(Json, answer);
        QFETCH(QString, error);
        signIn();
        // Most rules here name no path, so signing in comes first; otherwise the login could be
        // the request that meets the fault.
        fault(answer);
        // Brings the four operations to one result type. fetchMyEvents gives a page, of which only
        // the list is taken. Any name other than events, participants and tickets fetches the
        // theme.
        auto run = [&]() -> QCoro::Task<Json> {
            // Named tasks: g++ 12 mishandles temporaries inside a co_await expression.
            if (operation == "events") {
                auto events = m_client->fetchMyEvents();
                co_return (co_await events).data;
            }
            auto list = operation == "participants" ? m_client->fetchParticipants(1001)
                : operation == "tickets"            ? m_client->fetchTickets(1001)
                                                    : m_client->fetchActiveTheme();
            co_return co_await list;
        };
        if (error.isEmpty()) {
            const Json list = await(run());
            // Both parts are needed: a null Json is empty too, but it is not an array.
            QVERIFY(list.is_array() && list.empty());
        } else {
            const QString failure = failureOf(run());
            QVERIFY2(failure.startsWith(error), qPrintable(failure));
        }
    }

    void eventsWithoutTotalHeader()
    {
        signIn();
        fault({{"status", 200}, {"body", "[{\"id\":1}]"}});
        const EventsPage page = await(m_client->fetchMyEvents());
        // Without the header the total is 0 even with one record at hand; it is not filled in from
        // the length of the list.
        QCOMPARE(page.total, qint64(0));
        QCOMPARE(page.data.size(), size_t(1));
    }

    void participantsTicketsAndTheme()
    {
        signIn();
        const Json big = await(m_client->fetchParticipants(1001));
        QCOMPARE(big.size(), size_t(420));
        // A text id goes into the path as one segment.
        const Json herbst = await(m_client->fetchParticipants(Json("evt-herbst")));
        QCOMPARE(herbst.size(), size_t(2));
        QCOMPARE(m_sim.count("/events/evt-herbst/users/admin/"), 1);
        // Records stay whole, in the member order received.
        QCOMPARE(herbst[0].begin().key(), "id");
        // Checked by position, which works only while Json keeps the received order: a type that
        // sorts its keys would put firstName before id.
        QCOMPARE(std::next(herbst[0].begin()).key(), "firstName");

        // The scan has to come before the fetch: it makes this ticket the latest one scanned, so
        // that the descending sort by scannedAt puts it first.
        const Json scanned = m_sim.control(QStringLiteral("scan"), {{"eventId", 1001}, {"ticketId", 70400}});
        const Json tickets = await(m_client->fetchTickets(1001));
        QCOMPARE(tickets.size(), size_t(50));
        QVERIFY(sameId(tickets[0]["id"], scanned["id"]));
        // The type of an id counts: the number 70400 and the text "70400" are different ids.
        QVERIFY(!sameId(tickets[0]["id"], Json("70400")));
        QCOMPARE(m_sim.requestsTo("/events/1001/tickets/admin/").at(0)["query"], "sort=scannedAt&order=desc&limit=50");

        const Json theme = await(m_client->fetchActiveTheme());
        // The picture address contains the port chosen at start, so the expected value is built
        // from base().
        QCOMPARE(theme["logos"]["logo"], (m_sim.base() + "/pictures/platform-logo.png").toStdString());
    }

    // ---- the stand-in's demo data -----------------------------------------------------------

    void demoDataCoversTheCasesTheScreensShow()
    {
        // Organiser requests need a valid access token.
        HttpRequest anonymous;
        anonymous.url = QUrl(m_sim.base() + "/events/my-events/");
        // Sent through m_http and not through the client, so no session header is added and no
        // refresh hides the 401.
        QCOMPARE(await(m_http.send(anonymous)).status, 401);

        signIn();
        const EventsPage events = await(m_client->fetchMyEvents());
        bool past = false, upcoming = false;
        const QDateTime now = QDateTime::currentDateTime();
        for (const Json& event : events.data) {
            // startTime is used where there is one, startDate otherwise. The conditional below
            // picks which flag to set, so one pass finds both kinds of event.
            const QDateTime start = QDateTime::fromString(QString::fromStdString(
                stringMember(event, "startTime", stringMember(event, "startDate"))), Qt::ISODate);
            (start < now ? past : upcoming) = true;
        }
        QVERIFY(past && upcoming);

        const Json participants = await(m_client->fetchParticipants(1001));
        std::set<int> types;
        int noCompany = 0, noPosition = 0, noPicture = 0, personalised = 0;
        QSet<QString> pictureKinds;
        for (const Json& p : participants) {
            if (!p.contains("company"))
                ++noCompany;
            else if (p["company"].contains("type"))
                types.insert(p["company"]["type"]["id"].get<int>());
            // contains gives a bool, so this adds 1 for each participant without a position.
            noPosition += !p.contains("position");
            // An embedded image counts as data; for the others the text after the last dot is the
            // kind, so an address ending in person-10001.png gives png.
            const QString picture = QString::fromStdString(stringMember(p, "profilePicture"));
            if (picture.isEmpty())
                ++noPicture;
            else
                pictureKinds.insert(picture.startsWith("data:image/png") ? "data" : picture.section('.', -1));
            // Only the first ticket is looked at, so each demo participant needs at least one.
            personalised += p["tickets"][0].contains("personalization");
        }
        // Each of the ids 1 to 6 must occur, and the check after the loop wants at least one above
        // 6 as well.
        for (int type = 1; type <= 6; ++type)
            QVERIFY2(types.count(type), qPrintable(QString::number(type)));
        QVERIFY(std::any_of(types.begin(), types.end(), [](int t) { return t > 6; }));
        QVERIFY(noCompany > 0 && noPosition > 0 && noPicture > 0 && personalised > 0);
        // An exact set: a further kind in the demo data would fail the test just as a missing one
        // would.
        QCOMPARE(pictureKinds, (QSet<QString>{"png", "jpg", "data"}));

        // The first bytes show that the content really is PNG or JPEG, whatever the extension
        // says. In the first literal the escape ends at 89, because P is not a hex digit.
        for (const auto& [name, magic] : {std::pair{"person-10001.png", QByteArray("\x89PNG")},
                                          std::pair{"person-10002.jpg", QByteArray("\xff\xd8\xff")}}) {
            HttpRequest picture;
            picture.url = QUrl(m_sim.base() + "/pictures/" + name);
            // No session header goes with this request, so the 200 also shows that pictures are
            // served without signing in.
            const HttpResponse answer = await(m_http.send(picture));
            QCOMPARE(answer.status, 200);
            QVERIFY2(answer.body.startsWith(magic), name);
        }
    }
};

QTEST_GUILESS_MAIN(TstPlatformClient)
#include "tst_platform_client.moc"
