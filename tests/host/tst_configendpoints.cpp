/*
 * Checks the table of WebSocket endpoints a Config yields: built from the loopback host name when
 * the file lists none, taken as it stands when the file has a list, and refused with an Error when
 * the list is malformed. The tests share a helper that writes config.json and loads it, and an
 * Error from the load passes through it to the caller.
 */
#include "host/Config.h"
#include "host/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessaly;

class TstConfigEndpoints : public QObject {
    Q_OBJECT

    static Config loadWith(const QTemporaryDir& dir, const QByteArray& text)
    {
        QFile file(QDir(dir.path()).filePath(QStringLiteral("config.json")));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        file.close();
        return Config::load(dir.path());
    }

private Q_SLOTS:
    void defaultTableFollowsLoopbackHost()
    {
        QTemporaryDir dir;
        const Config config = loadWith(dir, "{\"qzLoopbackHost\":\"alias.example\"}");
        // The comparison goes position by position, so the order counts: localhost on its four
        // ports first, then the configured host on the same four.
        QCOMPARE(config.qzEndpointTable(),
            (QStringList {"ws://localhost:8182", "ws://localhost:8283", "ws://localhost:8384",
                "ws://localhost:8485", "ws://alias.example:8182", "ws://alias.example:8283",
                "ws://alias.example:8384", "ws://alias.example:8485"}));
    }

    void configuredTableReplacesDefault()
    {
        QTemporaryDir dir;
        const Config config
            = loadWith(dir, "{\"qzEndpoints\":[\"ws://127.0.0.1:40001\",\"ws://localhost:40002\"]}");
        // The length is compared too, so a default entry left in the table would fail here.
        QCOMPARE(config.qzEndpointTable(), (QStringList {"ws://127.0.0.1:40001", "ws://localhost:40002"}));
    }

    void badTables_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("fault");
        QTest::newRow("text") << QByteArray("{\"qzEndpoints\":\"ws://localhost:8182\"}") << "must be a list";
        // A list with an entry that is no text gives the same fault as no list at all.
        QTest::newRow("number entry") << QByteArray("{\"qzEndpoints\":[8182]}") << "must be a list";
        QTest::newRow("secure scheme")
            << QByteArray("{\"qzEndpoints\":[\"wss://localhost:8181\"]}") << "is not a";
        QTest::newRow("no port") << QByteArray("{\"qzEndpoints\":[\"ws://localhost\"]}") << "is not a";
    }
    void badTables()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, fault);
        QTemporaryDir dir;
        try {
            loadWith(dir, text);
            QFAIL("loaded");
        } catch (const Error& e) {
            // The key tells which setting is at fault and the fragment which rule it broke, so the
            // message has to hold both.
            QVERIFY2(e.message().contains(QStringLiteral("qzEndpoints")) && e.message().contains(fault),
                qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TstConfigEndpoints)
#include "tst_configendpoints.moc"
