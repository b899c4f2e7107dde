#include "host/Config.h"
#include "host/HostCommands.h"
#include "printing/PrintingFixture.h"
#include "StateFixture.h"
#include "support/OpenerScript.h"
#include "ui/AppServices.h"
#include "ui/AppShell.h"
#include "ui/BadgePreviewModel.h"
#include "ui/QmlRegistration.h"
#include "ui/Translator.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {
// QML's own complaints (binding loops, undefined properties, failed loads): they name a file.
QStringList qmlWarnings;
QtMessageHandler previousHandler = nullptr;
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg
        && (message.contains(QLatin1String(".qml"))
            || QByteArray(context.category ? context.category : "").startsWith("qt.qml")))
        qmlWarnings.append(message);
    if (previousHandler && type != QtDebugMsg && type != QtInfoMsg)
        previousHandler(type, context, message);
}
} // namespace

// The settings screen and the wizard load and run in both languages, at the window's first and
// smallest sizes, without a single QML warning.
class TestScreensQml : public QObject {
    Q_OBJECT

    test::StateFixture m_state;
    Translator m_translator {m_state.store};
    AppShell m_shell {m_state.store, nullptr};
    OpenerScript m_opener;
    HostCommands m_commands {m_opener.program()};
    Config m_config;
    std::unique_ptr<sim::PrintSimServer> m_sim;
    std::unique_ptr<QzTrayClient> m_qz;
    AppServices m_services;
    QQmlEngine m_engine;

    std::unique_ptr<QQuickView> show(const QString& screen, QSize size)
    {
        auto view = std::make_unique<QQuickView>(&m_engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setSource(QUrl(QStringLiteral("qrc:/Tessaly/%1.qml").arg(screen)));
        view->show();
        return view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(collect);
        sim::PrintSimOptions options;
        options.printers = QStringList {QStringLiteral("Desk 1"),
            QStringLiteral("A label printer with a very long name that must be cut short in its row")};
        m_sim = test::startSim(options);
        QzTrayClient::Options clientOptions = test::clientOptions({m_sim->endpoint()});
        clientOptions.retries = 0;
        m_qz = std::make_unique<QzTrayClient>(clientOptions);
        m_config.qzCertificateFile = test::TestCredentials::shared().certificateFile();
        m_translator.setEngine(&m_engine);
        registerQmlSingletons(m_state.store, m_translator, m_shell);
        m_services.store = &m_state.store;
        m_services.translator = &m_translator;
        m_services.shell = &m_shell;
        m_services.qzTray = m_qz.get();
        m_services.hostCommands = &m_commands;
        m_services.config = &m_config;
        m_services.attachTo(m_engine);
    }

    void cleanup()
    {
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
        qmlWarnings.clear();
    }

    void settingsScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en") << "en" << QSize(1280, 880);
        QTest::newRow("de") << "de" << QSize(1280, 880);
        QTest::newRow("de, smallest window") << "de" << QSize(960, 600);
    }
    void settingsScreen()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        m_state.store.setLanguage(language);
        m_state.setPrinter({{"printerNames", Json::array({"Desk 1", "Gone"})}});
        auto view = show(QStringLiteral("SettingsScreen"), size);
        QVERIFY2(view->rootObject(), "the screen did not load");

        auto* preview
            = view->rootObject()->findChild<BadgePreviewModel*>(QStringLiteral("badgePreviewModel"));
        QVERIFY(preview);
        QTRY_COMPARE_WITH_TIMEOUT(preview->status(), BadgePreviewModel::Showing, 10000);
        QCOMPARE(preview->boxSize(), QSize(350, 559));
        auto* model = view->rootObject()->findChild<QObject*>(QStringLiteral("settingsViewModel"));
        QTRY_VERIFY_WITH_TIMEOUT(model->property("connected").toBool(), 10000);
        auto* orphanNote = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("orphanNote"));
        QVERIFY(orphanNote && orphanNote->isVisible());
        // The reprint guard's switch follows the state.
        auto* guard = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("askBeforeReprintSwitch"));
        QVERIFY(guard && guard->isVisible());
        QVERIFY(!guard->property("checked").toBool());
        m_state.store.setAskBeforeReprint(true);
        QVERIFY(guard->property("checked").toBool());
        m_state.store.setAskBeforeReprint(false);

        // Custom size mode with a width nobody can print: the failure box, no crash.
        QVERIFY(QMetaObject::invokeMethod(model, "chooseLabelSize", Q_ARG(int, 10)));
        QVERIFY(QMetaObject::invokeMethod(model, "editLabelWidth", Q_ARG(QString, QStringLiteral("99999"))));
        QTRY_COMPARE_WITH_TIMEOUT(preview->status(), BadgePreviewModel::Failed, 10000);
        auto* failure = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("previewFailure"));
        QVERIFY(failure && failure->isVisible());
        QVERIFY(view->rootObject()->findChild<QQuickItem*>(QStringLiteral("labelWidthField")));
        m_state.setPrinter({{"labelWidth", 62}, {"printerNames", Json::array()}});
        QTRY_COMPARE_WITH_TIMEOUT(preview->status(), BadgePreviewModel::Showing, 10000);
    }

    void wizardSteps_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("de") << "de";
    }
    void wizardSteps()
    {
        QFETCH(QString, language);
        m_state.store.setLanguage(language);
        auto view = show(QStringLiteral("OnboardingWizard"), QSize(960, 600));
        QVERIFY2(view->rootObject(), "the wizard did not load");
        auto* wizard = view->rootObject()->findChild<QObject*>(QStringLiteral("onboardingViewModel"));
        QVERIFY(view->rootObject()->findChild<QQuickItem*>(QStringLiteral("stepOne")));

        QVERIFY(QMetaObject::invokeMethod(wizard, "continueToCertificate"));
        QTRY_VERIFY(view->rootObject()->findChild<QQuickItem*>(QStringLiteral("stepTwo")));
        QVERIFY(QMetaObject::invokeMethod(wizard, "startConnectionTest"));
        QTRY_COMPARE_WITH_TIMEOUT(
            wizard->property("connectionTest").toString(), QStringLiteral("connected"), 10000);
        QTRY_VERIFY(
            view->rootObject()->findChild<QQuickItem*>(QStringLiteral("continuePrinterButton"))->isVisible());

        QVERIFY(QMetaObject::invokeMethod(wizard, "continueToPrinters"));
        QTRY_VERIFY(view->rootObject()->findChild<QQuickItem*>(QStringLiteral("stepThree")));
        auto* step = view->rootObject()->findChild<QObject*>(QStringLiteral("printerSetupStep"));
        QVERIFY(step);
        QTRY_VERIFY_WITH_TIMEOUT(!step->property("loading").toBool(), 10000);
        auto* finish = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("finishButton"));
        QVERIFY(finish && !finish->isEnabled()); // two printers, none selected
    }
};

QTEST_MAIN(TestScreensQml)
#include "tst_screensqml.moc"
