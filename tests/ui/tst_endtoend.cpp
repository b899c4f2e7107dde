// The whole application as main() wires and starts it, in a throw-away profile with the real
// credential store, against the stand-in platform and print service: sign-in with a second factor,
// the first-run wizard, events with "Load more", settings changes; then a restart (this program
// run again as a child process over the same profile and keyring session) that finds the session,
// settings and language kept, and, once the platform has stopped, the cached events with the
// offline notice. Any QML warning fails.

#include "host/Json.h"
#include "ui/events/EventListModel.h"
#include "ui/events/EventsViewModel.h"
#include "WindowFixture.h"

#include <cstdio>
#include <iostream>
#include <QFile>
#include <QProcess>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Set for the restarted run, with the badge settings (JSON) it must find.
constexpr const char* kRestartVariable = "TESSALY_E2E_RESTART";
// The line the restarted run prints when the platform is to be stopped, and the answer it waits for.
constexpr const char* kStopRequest = "@@stop-platform";
constexpr const char* kStopped = "@@platform-stopped";
// The application ends: settings writes under way land, cookies are kept.
void quitApplication(std::unique_ptr<AppContext>& app)
{
    await(app->settingsFiles.load(SettingsFiles::kBadgeSettingsFile));
    await(app->settingsFiles.load(SettingsFiles::kOnboardingFile));
    app->http.saveCookies();
    app.reset();
}

QStringList eventNames(QObject* viewModel)
{
    auto* events = qobject_cast<EventsViewModel*>(viewModel);
    QStringList names;
    for (int row = 0; events && row < events->count(); ++row)
        names.append(events->events()->index(row).data(EventListModel::NameRole).toString());
    return names;
}

} // namespace

// The first start, then the restart in a child process.
class TestEndToEnd : public QObject {
    Q_OBJECT

    WindowFixture m_window;
    QString m_profileCertificate;
    std::string m_badgeSettings;

private Q_SLOTS:
    void initTestCase()
    {
        // The print service trusts the profile's own certificate only, made as on the first start.
        sim::PrintSimOptions printOptions
            = WindowFixture::printers({QStringLiteral("Desk 1"), QStringLiteral("Desk 2")});
        printOptions.printerDensities.insert(QStringLiteral("Desk 2"), Json(300));
        m_window.setUp(printOptions, {QStringLiteral("--data"), QStringLiteral(TESSALY_SCREENSHOT_DATA)});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QDir(m_window.profile->path()).mkpath(QStringLiteral("Downloads")));
        m_profileCertificate = QzTrayClient::optionsFrom(Config {}, paths::configDir()).certificateFile;
    }

    void cleanup() { test::verifyNoAppWarnings(); }

    void firstStart()
    {
        QVERIFY(m_window.startApp());
        AppContext* app = m_window.app.get();
        QCOMPARE(app->shell.screen(), QStringLiteral("login"));

        // Sign-in: the account with a second factor.
        QVERIFY(submitSignIn(*app, m_window.platform->base(), QStringLiteral("mfa@demo.test")));
        QObject* login = object(*app, "loginViewModel");
        QTRY_VERIFY_WITH_TIMEOUT(login->property("mfaStep").toBool(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(*app, "mfaField"), kTimeoutMs);
        QVERIFY(!app->store.signedIn());
        login->setProperty("mfaCode", QStringLiteral("123456"));
        click(object(*app, "loginButton"));
        QTRY_COMPARE_WITH_TIMEOUT(app->shell.screen(), QStringLiteral("onboarding"), kTimeoutMs);
        QVERIFY(app->store.signedIn());

        // The wizard: certificate saved, connection tested, one of two printers chosen.
        QTRY_VERIFY_WITH_TIMEOUT(object(*app, "onboardingViewModel"), kTimeoutMs);
        QObject* wizard = object(*app, "onboardingViewModel");
        click(object(*app, "continueCertButton"));
        QTRY_COMPARE_WITH_TIMEOUT(wizard->property("step").toInt(), 2, kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(object(*app, "certificateButton"), kTimeoutMs);
        click(object(*app, "certificateButton"));
        QTRY_VERIFY_WITH_TIMEOUT(wizard->property("certificateSaved").toBool(), kTimeoutMs);
        const QString saved = wizard->property("savedPath").toString();
        QVERIFY2(saved.startsWith(m_window.profile->path() + QLatin1Char('/')), qPrintable(saved));
        QFile savedFile(saved);
        QFile profileCertificate(m_profileCertificate);
        QVERIFY(savedFile.open(QIODevice::ReadOnly) && profileCertificate.open(QIODevice::ReadOnly));
        QCOMPARE(savedFile.readAll(), profileCertificate.readAll());

        click(object(*app, "testConnectionButton"));
        QTRY_COMPARE_WITH_TIMEOUT(
            wizard->property("connectionTest").toString(), QStringLiteral("connected"), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(*app, "continuePrinterButton"), kTimeoutMs);
        click(object(*app, "continuePrinterButton"));
        QTRY_VERIFY_WITH_TIMEOUT(object(*app, "printerSetupStep"), kTimeoutMs);
        QObject* printers = object(*app, "printerSetupStep");
        QTRY_VERIFY_WITH_TIMEOUT(!printers->property("loading").toBool(), kTimeoutMs);
        QCOMPARE(printers->property("detectedPrinters").toStringList(),
            (QStringList {QStringLiteral("Desk 1"), QStringLiteral("Desk 2")}));
        QVERIFY(!printers->property("finishEnabled").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(object(*app, "printerButton-Desk 2"), kTimeoutMs);
        // Each printer with the resolution it reports.
        QCOMPARE(object(*app, "printerDpi-Desk 2")->property("text").toString(), QStringLiteral("300 dpi"));
        QCOMPARE(object(*app, "printerDpi-Desk 1")->property("text").toString(),
            QStringLiteral("resolution not reported"));
        click(object(*app, "printerButton-Desk 2"));
        QCOMPARE(printers->property("selection").toStringList(), QStringList {QStringLiteral("Desk 2")});
        click(object(*app, "finishButton"));
        QTRY_COMPARE_WITH_TIMEOUT(app->shell.screen(), QStringLiteral("events"), kTimeoutMs);
        QVERIFY(!app->store.qzSetupSkipped());
        QCOMPARE(app->store.badgeSettings()["printer"]["printerNames"], Json::array({"Desk 2"}));

        // Events: the first page, then the rest with "Load more".
        QTRY_VERIFY_WITH_TIMEOUT(object(*app, "eventsViewModel"), kTimeoutMs);
        QObject* events = object(*app, "eventsViewModel");
        QTRY_VERIFY_WITH_TIMEOUT(!events->property("loading").toBool(), kTimeoutMs);
        QCOMPARE(events->property("count").toInt(), 25);
        const qint64 total = events->property("total").toLongLong();
        QVERIFY2(total > 25, qPrintable(QString::number(total)));
        QVERIFY(events->property("message").toString().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(shown(*app, "loadMoreButton"), kTimeoutMs);
        click(object(*app, "loadMoreButton"));
        QTRY_COMPARE_WITH_TIMEOUT(events->property("count").toLongLong(), total, kTimeoutMs);
        QVERIFY(!events->property("canLoadMore").toBool());
        QVERIFY(!shown(*app, "loadMoreButton"));

        // Settings: template, rotation, copies and the language, each saved at once.
        click(object(*app, "settingsButton"));
        QTRY_COMPARE_WITH_TIMEOUT(app->shell.screen(), QStringLiteral("settings"), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(object(*app, "settingsViewModel"), kTimeoutMs);
        QObject* settings = object(*app, "settingsViewModel");
        QTRY_VERIFY_WITH_TIMEOUT(!settings->property("checking").toBool(), kTimeoutMs);
        QVERIFY(settings->property("connected").toBool());
        QCOMPARE(
            settings->property("selectedPrinters").toStringList(), QStringList {QStringLiteral("Desk 2")});
        const QString otherTemplate = settings->property("templateId").toString() == QLatin1String("modern")
            ? QStringLiteral("classic")
            : QStringLiteral("modern");
        QVERIFY(QMetaObject::invokeMethod(settings, "chooseTemplate", Q_ARG(QString, otherTemplate)));
        QVERIFY(QMetaObject::invokeMethod(settings, "toggleRotate"));
        QVERIFY(QMetaObject::invokeMethod(settings, "chooseCopies", Q_ARG(int, 2)));
        const Json changed = app->store.badgeSettings();
        QCOMPARE(changed["templateId"], Json(toStd(otherTemplate)));
        QCOMPARE(changed["printer"]["rotate"], Json(true));
        QCOMPARE(changed["printer"]["copies"], Json(2));
        QObject* switcher = object(*app, "languageSwitcher");
        QVERIFY(switcher);
        QVERIFY(QMetaObject::invokeMethod(switcher, "activated", Q_ARG(int, 1)));
        QCOMPARE(app->store.language(), QStringLiteral("de"));
        m_badgeSettings = changed.dump();

        quitApplication(m_window.app);
    }

    // The same profile in a new process: session, settings and language as left; with the
    // platform gone, the cached first page with the offline notice.
    void restart()
    {
        QVERIFY2(!m_badgeSettings.empty(), "the first start did not finish");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRestartVariable), QString::fromStdString(m_badgeSettings));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray output;
        connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
            while (child.canReadLine()) {
                const QByteArray line = child.readLine();
                if (line.trimmed() == kStopRequest) {
                    m_window.platform.reset();
                    child.write(QByteArray(kStopped) + '\n');
                } else {
                    output += line;
                }
            }
        });
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(kTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 4 * kTimeoutMs);
        output += child.readAllStandardOutput();
        const QByteArray errors = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
            qPrintable(QString::fromUtf8(output + errors)));
        QVERIFY2(!m_window.platform, "the restarted application never asked for the platform to stop");
    }
};

// The restarted application (child process of TestEndToEnd::restart).
class TestRestarted : public QObject {
    Q_OBJECT

    // Over the profile and stand-ins of the first run.
    WindowFixture m_window;

private Q_SLOTS:
    void initTestCase() { qInstallMessageHandler(collectAppWarnings); }
    void cleanup() { test::verifyNoAppWarnings(); }

    void keepsSessionSettingsAndLanguage()
    {
        const Json expectedSettings = parseJson(qgetenv(kRestartVariable)).value_or(Json());
        QVERIFY(m_window.startApp());
        AppContext* app = m_window.app.get();
        QVERIFY(app->store.signedIn());
        QCOMPARE(app->store.auth()->appId, QStringLiteral("4711"));
        QCOMPARE(app->store.auth()->platformUrl, app->config.apiBaseUrl);
        QCOMPARE(app->shell.screen(), QStringLiteral("events"));
        QCOMPARE(app->store.language(), QStringLiteral("de"));
        QCOMPARE(app->store.badgeSettings(), expectedSettings);

        QTRY_VERIFY_WITH_TIMEOUT(object(*app, "eventsViewModel"), kTimeoutMs);
        QObject* events = object(*app, "eventsViewModel");
        QTRY_VERIFY_WITH_TIMEOUT(!events->property("loading").toBool(), kTimeoutMs);
        QCOMPARE(events->property("count").toInt(), 25);
        QVERIFY(events->property("message").toString().isEmpty());
        const QStringList online = eventNames(events);

        // The platform stops; the list is loaded again.
        std::cout << kStopRequest << std::endl;
        std::string answer;
        QVERIFY(std::getline(std::cin, answer));
        QCOMPARE(QByteArray::fromStdString(answer).trimmed(), QByteArray(kStopped));
        QVERIFY(QMetaObject::invokeMethod(events, "reload"));
        QTRY_VERIFY_WITH_TIMEOUT(!events->property("loading").toBool(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(*app, "eventsMessage"), kTimeoutMs);
        const QString notice = QStringLiteral("Offline – gespeicherte Daten werden angezeigt");
        QCOMPARE(events->property("message").toString(), notice);
        QCOMPARE(item(*app, "eventsMessage")->property("text").toString(), notice);
        // The cache lists its events latest first.
        QStringList cached = eventNames(events);
        QStringList firstPage = online;
        cached.sort();
        firstPage.sort();
        QCOMPARE(cached, firstPage);
        QVERIFY(!events->property("canLoadMore").toBool());
        QVERIFY(app->store.signedIn());

        quitApplication(m_window.app);
    }
};

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    paths::applyApplicationIdentity();
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet(kRestartVariable)) {
        TestRestarted restarted;
        return QTest::qExec(&restarted, argc, argv);
    }
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
