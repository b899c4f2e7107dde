/*
 * Starts the built tessaly executable as a child process in a temporary home and judges it from
 * outside, by its exit status, its standard error and what it leaves on disk. A function ending in
 * _data supplies the rows for the test of the same name. environmentIn() points the home and XDG
 * directories into the temporary home, and expectFatal() does the run for tests that expect a
 * failed start. The signal test lets the application come up, polls runState() until it is
 * running, and then sends the signal. Each row gets its own home, so no files pass from one start
 * to the next.
 */
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sqlite3.h>

// The application executable, started the way a user starts it, in a throw-away home.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brokenConfigurationEndsWithStatus101_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("not json") << QByteArray("{ nope") << "config.json: not valid JSON";
        // Well-formed JSON with a boolean where a text belongs, so this row gets past the parser
        // and has to be stopped by the type check of the key.
        QTest::newRow("wrong type") << QByteArray("{\"helpPageUrl\": true}")
                                    << "key \"helpPageUrl\" must be a text";
    }

    void brokenConfigurationEndsWithStatus101()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, mentions);
        QTemporaryDir home;
        // "config" has to match the XDG_CONFIG_HOME set in environmentIn(); otherwise the
        // application would look elsewhere and start without seeing the broken file.
        const QString configDir = home.filePath(QStringLiteral("config/com.quillmoor.tessaly"));
        QVERIFY(QDir().mkpath(configDir));
        QFile config(configDir + QStringLiteral("/config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(content);
        // Closing flushes the content to disk before the child process reads it.
        config.close();

        QProcessEnvironment env = environmentIn(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        expectFatal(env, mentions);
        // The failed start must not have created the data directory. environmentIn() names "data"
        // but does not create it, so anything found here comes from the application. A failed
        // check inside expectFatal() returns only from that helper, so this line runs either way.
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
        // Naming the xcb platform explicitly must still lead to the message about the missing
        // display.
        QTest::newRow("x11 asked for, no display") << "xcb"
                                                   << "" << none;
        // Relies on no X server answering as display :97 on the test machine.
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
        // environmentIn() starts from the tester's own environment and selects "offscreen". All
        // three variables have to go, or the run would find a platform or the tester's desktop and
        // start normally.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        expectFatal(env, mentions);
    }

    // SIGTERM, SIGINT and SIGHUP end the application as a closed window does: status 0, and
    // the run state says it stopped cleanly (a crash leaves "running").
    void terminationSignalsEndLikeAClosedWindow_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void terminationSignalsEndLikeAClosedWindow()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(environmentIn(home));
        app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly"), {});
        QVERIFY(app.waitForStarted(30000));
        // The application has to report "running" itself before the signal is sent. A signal that
        // arrives before it handles signals would end the process by the system's default action
        // and fail the test.
        QTRY_COMPARE_WITH_TIMEOUT(runState(home), QStringLiteral("running"), 30000);
        QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
        QVERIFY(app.waitForFinished(30000));
        const QString stderrText = QString::fromUtf8(app.readAllStandardError());
        // A process killed by the signal itself counts as CrashExit, so this check comes first;
        // the exit code means something only after a normal exit.
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, qPrintable(stderrText));
        QVERIFY2(app.exitCode() == 0, qPrintable(stderrText));
        QCOMPARE(runState(home), QStringLiteral("clean"));
    }

private:
    static QProcessEnvironment environmentIn(const QTemporaryDir& home)
    {
        // The inherited environment keeps what the child may need to load and run, such as library
        // paths; the inserts below replace only the entries that must point into the temporary
        // home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The runtime directory must exist and belong to its owner alone, as the XDG rules demand.
        // A warning about it on standard error would also upset the line count in expectFatal().
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        return env;
    }

    // The run state the application keeps in its print history file; empty while there is none.
    static QString runState(const QTemporaryDir& home)
    {
        // Searches the whole home, so the test does not depend on the directory in which the
        // application keeps the file.
        QDirIterator files(home.path(), {QStringLiteral("print-history.db")}, QDir::Files, QDirIterator::Subdirectories);
        if (!files.hasNext())
            return {};
        const QByteArray path = files.next().toUtf8();
        sqlite3* db = nullptr;
        QString state;
        // Opened read-only, so polling neither creates nor changes the database the application is
        // using. If opening, preparing or stepping fails, for instance because the table is not
        // there yet, the state stays empty and the polling caller tries again.
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* query = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT value FROM run_state WHERE key = 'stop'", -1, &query, nullptr) == SQLITE_OK
                && sqlite3_step(query) == SQLITE_ROW)
                state = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
            // The text from sqlite3_column_text() is gone after this call, so it was copied into
            // state before. Finalizing a null statement does nothing.
            sqlite3_finalize(query);
        }
        // Runs after a failed open too, because sqlite3_open_v2() usually hands out a handle even
        // then.
        sqlite3_close_v2(db);
        return state;
    }

    // Runs the application and expects status 101 with one line on standard error.
    static void expectFatal(const QProcessEnvironment& env, const QString& mentions)
    {
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly"), {});
        // An application that comes up instead of failing keeps running, so it is caught here
        // after 30 seconds.
        QVERIFY(app.waitForFinished(30000));
        const QString stderrText = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, qPrintable(stderrText));
        QVERIFY2(app.exitCode() == 101, qPrintable(stderrText));
        // Exactly one line break: the message ends its line and no other output, such as a Qt
        // warning, stands beside it.
        QCOMPARE(stderrText.count(QLatin1Char('\n')), 1);
        QVERIFY2(stderrText.contains(mentions), qPrintable(stderrText));
    }
};

// Uses a QCoreApplication, so the test program needs no display itself, and applicationDirPath()
// can find the executable beside it.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
