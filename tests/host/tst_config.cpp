/*
 * Checks how Config::load turns a directory into settings: built-in defaults when config.json is
 * absent, the file's values where it has them, and an Error naming the file and the fault when the
 * content is bad. A table of contents and expected errors feeds one test body, which writes each
 * content into its own temporary directory and loads it from there, so the rows share no state.
 */
#include "host/Config.h"
#include "host/Error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaly;

class TestConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsWithoutFile()
    {
        QTemporaryDir dir;
        const Config config = Config::load(dir.path());
        QCOMPARE(config.apiBaseUrl, Config().apiBaseUrl);
        // Compared with a literal, so a changed default fails here, while the line above only
        // shows that loading without a file leaves the default alone.
        QCOMPARE(config.qzLoopbackHost, QStringLiteral("localhost.qz.io"));
        // A real installation keeps reading the session it stored under the bundle identifier.
        QCOMPARE(config.credentialServiceName, QStringLiteral("com.quillmoor.tessaly"));
        // The default key file is a relative name, which resolve() places under the directory it
        // is given.
        QCOMPARE(config.resolve(dir.path(), config.qzSigningKeyFile), dir.filePath(QStringLiteral("qz-signing-key.pem")));
    }

    void loads_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error"); // empty: loads
        QTest::newRow("overrides") << QByteArray("{\"apiBaseUrl\":\"http://localhost:8470/\",\"helpPageUrl\":\"https://h/\"}") << "";
        QTest::newRow("unknown key ignored") << QByteArray("{\"futureKey\":[1]}") << "";
        QTest::newRow("not json") << QByteArray("{\"apiBaseUrl\": ") << "config.json: not valid JSON";
        // A file of zero bytes is an error, unlike a file that is absent.
        QTest::newRow("empty") << QByteArray("") << "config.json: not valid JSON";
        QTest::newRow("array") << QByteArray("[]") << "config.json: must hold a JSON object";
        QTest::newRow("wrong type") << QByteArray("{\"apiBaseUrl\": 5}") << "config.json: key \"apiBaseUrl\" must be a text";
        QTest::newRow("credential service")
            << QByteArray("{\"credentialServiceName\": \"com.quillmoor.tessaly.demo\"}") << "";
        QTest::newRow("credential service wrong type")
            << QByteArray("{\"credentialServiceName\": true}")
            << "config.json: key \"credentialServiceName\" must be a text";
        QTest::newRow("credential service empty")
            << QByteArray("{\"credentialServiceName\": \"\"}")
            << "config.json: key \"credentialServiceName\" must not be empty";
    }

    void loads()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out the buffered bytes; load() opens the file by path and could otherwise
        // find it empty.
        file.close();
        try {
            const Config config = Config::load(dir.path());
            QVERIFY2(error.isEmpty(), "expected an error");
            // Rows that name this key with a bad value have thrown before this point, so the one
            // left is "overrides".
            if (content.contains("apiBaseUrl"))
                QCOMPARE(config.apiBaseUrl, QStringLiteral("http://localhost:8470"));
            QCOMPARE(config.credentialServiceName,
                content.contains("credentialServiceName") ? QStringLiteral("com.quillmoor.tessaly.demo")
                                                          : QStringLiteral("com.quillmoor.tessaly"));
        } catch (const Error& e) {
            QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
            // The message is the file's full path followed by the fault. The row supplies the end,
            // and the directory, new on each run, is checked as the start.
            QVERIFY2(e.message().endsWith(error), qPrintable(e.message()));
            QVERIFY(e.message().startsWith(dir.path()));
        }
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
