#include "host/CredentialService.h"
#include "host/Error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "support/Await.h"

using namespace tessaly;
using namespace std::chrono_literals;

// Runs against the real Secret Service when TESSALY_KEYRING is "available" (the test is started
// inside a private keyring session), and checks the fast failure when it is "absent".
class TestCredentialService : public QObject {
    Q_OBJECT

    static bool keyringAvailable() { return qgetenv("TESSALY_KEYRING") == "available"; }

private Q_SLOTS:
    void storeReadReplaceRemove()
    {
        if (!keyringAvailable())
            QSKIP("needs the Secret Service");
        CredentialService credentials(QStringLiteral("com.quillmoor.tessaly.test"));
        const QString key = QStringLiteral("auth-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

        QCOMPARE(test::await(credentials.read(key)), std::nullopt);
        test::await(credentials.remove(key)); // absent is no error

        const QString secret = QStringLiteral("{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"appId\":\"x\",\"platformUrl\":\"ü\"}");
        test::await(credentials.store(key, secret));
        QCOMPARE(test::await(credentials.read(key)), std::optional<QString>(secret));
        test::await(credentials.store(key, QStringLiteral("second")));
        QCOMPARE(test::await(credentials.read(key)), std::optional<QString>(QStringLiteral("second")));

        test::await(credentials.remove(key));
        QCOMPARE(test::await(credentials.read(key)), std::nullopt);
    }

    void withoutSessionBusFailsFast()
    {
        if (keyringAvailable())
            QSKIP("needs a machine without a session bus");
        CredentialService credentials(QStringLiteral("com.quillmoor.tessaly.test"), 5s);
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(Error, test::await(credentials.read(QStringLiteral("auth"))));
        QVERIFY_THROWS_EXCEPTION(Error, test::await(credentials.store(QStringLiteral("auth"), QStringLiteral("x"))));
        QVERIFY(timer.elapsed() < 12000);
    }

    // A session bus that accepts the connection and never answers, like a keyring waiting for
    // the person at an unlock prompt: the start-up read waits longer than any other call.
    void startupReadWaitsForTheUnlockPrompt()
    {
        if (qgetenv("TESSALY_KEYRING") != "unanswered")
            QSKIP("needs its own process with an unanswering session bus");
        QTemporaryDir dir;
        QLocalServer bus;
        QVERIFY(bus.listen(dir.filePath(QStringLiteral("bus"))));
        QList<QLocalSocket*> held; // accepted and left waiting
        connect(&bus, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket* socket = bus.nextPendingConnection())
                held.append(socket);
        });
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(bus.fullServerName()));

        CredentialService credentials(QStringLiteral("com.quillmoor.tessaly.test"), 300ms, 2500ms);
        QElapsedTimer timer;
        timer.start();
        QFuture<std::optional<QString>> atStartup
            = credentials.read(QStringLiteral("auth"), CredentialWait::UnlockPrompt);
        QFuture<std::optional<QString>> later = credentials.read(QStringLiteral("auth"));
        QVERIFY_THROWS_EXCEPTION(Error, test::await(later));
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(!atStartup.isFinished()); // still waiting for the person
        try {
            test::await(atStartup);
            QFAIL("an unanswered read succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(QStringLiteral("within 2.5 seconds")), qPrintable(e.message()));
        }
        QVERIFY(timer.elapsed() >= 2000); // coarse timers may fire a little early
    }
};

QTEST_GUILESS_MAIN(TestCredentialService)
#include "tst_credential_service.moc"
