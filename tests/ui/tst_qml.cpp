#include "host/CredentialService.h"
#include "host/SettingsFileService.h"
#include "state/AppStore.h"
#include "state/SettingsFiles.h"
#include "support/Await.h"
#include "ui/AppShell.h"
#include "ui/QmlRegistration.h"
#include "ui/Translator.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {
QStringList warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings.append(message);
}
} // namespace

// The window loads without a single QML warning and follows the state.
class TestQml : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SettingsFileService m_files {m_dir.path()};
    CredentialService m_credentials {QStringLiteral("com.quillmoor.tessaly.test")};
    SettingsFiles m_stored {m_files, m_credentials};
    AppStore m_store {m_stored};
    Translator m_translator {m_store};
    AppShell m_shell {m_store, nullptr};
    QQmlApplicationEngine m_engine;

private Q_SLOTS:
    void initTestCase()
    {
        qInstallMessageHandler(collect);
        m_translator.setEngine(&m_engine);
        registerQmlSingletons(m_store, m_translator, m_shell);
    }

    void cleanup() { QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n')))); }

    void mainWindowShowsLoadingThenFrame()
    {
        m_engine.load(QUrl(QStringLiteral("qrc:/Tessaly/Main.qml")));
        QCOMPARE(m_engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(m_engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Halvix Tessaly"));
        QCOMPARE(window->size(), QSize(1280, 960));
        QCOMPARE(window->minimumSize(), QSize(960, 680));
        QVERIFY(window->findChild<QQuickItem*>(QStringLiteral("loadingIndicator"))->isVisible());

        test::await(m_shell.start());
        QVERIFY(!window->findChild<QQuickItem*>(QStringLiteral("loadingIndicator"))->isVisible());
        QVERIFY(window->findChild<QQuickItem*>(QStringLiteral("languageSwitcher")));
    }

    void languageSwitcherAndBindingsFollowTheLanguage()
    {
        auto* switcher
            = m_engine.rootObjects().first()->findChild<QQuickItem*>(QStringLiteral("languageSwitcher"));
        QVERIFY(switcher);
        QCOMPARE(switcher->property("displayText").toString(), QStringLiteral("English"));

        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Tessaly.Core\n"
                          "Text { text: Translator.t(\"events.count\", { count: 3, total: 10 }) }",
            QUrl(QStringLiteral("inline.qml")));
        std::unique_ptr<QObject> text(component.create());
        QVERIFY2(text, qPrintable(component.errorString()));
        QCOMPARE(text->property("text").toString(), QStringLiteral("3 of 10 events"));

        QMetaObject::invokeMethod(switcher, "activated", Q_ARG(int, 1));
        QCOMPARE(m_store.language(), QStringLiteral("de"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("3 von 10 Events"));
        QCOMPARE(switcher->property("displayText").toString(), QStringLiteral("Deutsch"));

        // An unknown stored code: English texts, neither entry chosen.
        m_store.setLanguage(QStringLiteral("fr"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("3 of 10 events"));
        QCOMPARE(switcher->property("currentIndex").toInt(), -1);
        m_store.setLanguage(QStringLiteral("en"));
    }
};

QTEST_MAIN(TestQml)
#include "tst_qml.moc"
