#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The application executable, started the way a user starts it, in a throw-away home.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brokenConfigurationEndsWithStatus101_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("not json") << QByteArray("{ nope") << "config.json: not valid JSON";
        QTest::newRow("wrong type") << QByteArray("{\"helpPageUrl\": true}")
                                    << "key \"helpPageUrl\" must be a text";
    }

    void brokenConfigurationEndsWithStatus101()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, mentions);
        QTemporaryDir home;
        const QString configDir = home.filePath(QStringLiteral("config/com.quillmoor.tessaly"));
        QVERIFY(QDir().mkpath(configDir));
        QFile config(configDir + QStringLiteral("/config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(content);
        config.close();

        QProcessEnvironment env = environmentIn(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        expectFatal(env, mentions);
        QVERIFY(!QFile::exists(home.filePath(QStringLiteral("data/com.quillmoor.tessaly"))));
    }

    void withoutDisplayEndsWithStatus101_data()
    {
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, empty: not set
        QTest::addColumn<QString>("display"); // DISPLAY, empty: not set
        QTest::addColumn<QString>("mentions");
        const QString none
            = QStringLiteral("error: the application could not be run: no display to open the window on: "
                             "neither DISPLAY nor WAYLAND_DISPLAY is set");
        QTest::newRow("no display at all") << ""
                                           << "" << none;
        QTest::newRow("x11 asked for, no display") << "xcb"
                                                   << "" << none;
        QTest::newRow("display that does not answer")
            << "xcb"
            << ":97"
            << "error: the application could not be run: qt.qpa.xcb: could not connect to display :97";
    }

    void withoutDisplayEndsWithStatus101()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, mentions);
        QTemporaryDir home;
        QProcessEnvironment env = environmentIn(home);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        expectFatal(env, mentions);
    }

private:
    static QProcessEnvironment environmentIn(const QTemporaryDir& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        return env;
    }

    // Runs the application and expects status 101 with one line on standard error.
    static void expectFatal(const QProcessEnvironment& env, const QString& mentions)
    {
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly"), {});
        QVERIFY(app.waitForFinished(30000));
        const QString stderrText = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, qPrintable(stderrText));
        QVERIFY2(app.exitCode() == 101, qPrintable(stderrText));
        QCOMPARE(stderrText.count(QLatin1Char('\n')), 1);
        QVERIFY2(stderrText.contains(mentions), qPrintable(stderrText));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
