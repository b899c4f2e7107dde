#pragma once

// The fixture of the tests that drive the whole window: the application wired and started as
// main() starts it, in a throw-away profile with the real credential store, against the
// stand-in platform and the stand-in print service (which trusts the profile's certificate);
// the steps to the participants screen and its cards.

#include "AppContext.h"
#include "host/Config.h"
#include "host/Paths.h"
#include "platform/PlatformSimProcess.h"
#include "printing/PrintingFixture.h"
#include "SignInSteps.h"
#include "support/Await.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "WindowProbe.h"

#include <memory>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

namespace tessaly::test {

// Generous: the whole window on a shared machine.
inline constexpr int kTimeoutMs = kStepTimeoutMs;

// The stand-in platform's demo event: 420 participants 10001.., their tickets 70001.., the
// first 25 scanned already.
inline constexpr int kDemoEventId = 1001;
inline constexpr const char* kDemoEventName = "Tessaly Demo Summit";
inline constexpr int kDemoParticipantCount = 420;

class WindowFixture {
public:
    std::unique_ptr<QTemporaryDir> profile;
    std::unique_ptr<PlatformSimProcess> platform;
    std::unique_ptr<sim::PrintSimServer> printService;
    std::unique_ptr<AppContext> app;

    // A fresh profile (HOME and the per-user directories), every warning collected, the stand-in
    // platform started with `platformArguments` and the print service with `printOptions` and
    // the profile's certificate, both written to the profile's configuration. Fails the running
    // test function on the way.
    void setUp(sim::PrintSimOptions printOptions, const QStringList& platformArguments = {})
    {
        qInstallMessageHandler(collectAppWarnings);
        profile = std::make_unique<QTemporaryDir>();
        QVERIFY(profile->isValid());
        useProfile(QDir(profile->path()));

        platform = std::make_unique<PlatformSimProcess>();
        QVERIFY2(platform->start(platformArguments), qPrintable(platform->error()));
        const QString configDir = paths::configDir();
        printOptions.trustedCertificateFiles
            = optionsTrustingProfile(configDir, printOptions.printers).trustedCertificateFiles;
        printService = startSim(printOptions);
        writeConfig(configDir, platform->base(), printService->endpoint());
    }

    static sim::PrintSimOptions printers(QStringList names)
    {
        sim::PrintSimOptions options;
        options.printers = std::move(names);
        return options;
    }

    // The application over the profile, made as main() makes it but not started yet: what it
    // stores can be prepared first.
    AppContext& makeApp()
    {
        app.reset(); // one at a time: the QML singletons are process-wide
        const QString configDir = paths::configDir();
        app = std::make_unique<AppContext>(Config::load(configDir), configDir, AppContext::Options {});
        return *app;
    }

    // Started as main() starts it (made first unless made already), past the loading screen.
    [[nodiscard]] bool startApp()
    {
        if (!app)
            makeApp();
        app->start();
        return QTest::qWaitFor([&] { return !app->shell.loading(); }, kTimeoutMs);
    }

    // For a test function that made its own application: closed, then any warning fails.
    void closeAppAndCheck()
    {
        app.reset();
        verifyNoAppWarnings();
    }

    // Signed in at the stand-in platform as the organiser, on the events screen.
    [[nodiscard]] bool signIn() { return test::signIn(*app, platform->base()); }

    // The demo event opened from the events screen (going back there first), its list loaded.
    ParticipantsViewModel* openDemoEvent()
    {
        if (app->shell.activeScreen() != QLatin1String("events")) {
            app->shell.backToEvents();
            if (!QTest::qWaitFor(
                    [&] { return app->shell.activeScreen() == QLatin1String("events"); }, kTimeoutMs))
                return nullptr;
        }
        return openEventNamed(*app, QLatin1String(kDemoEventName));
    }

    // The participants screen's view model, while it shows.
    ParticipantsViewModel* participants() const
    {
        return qobject_cast<ParticipantsViewModel*>(object(*app, "participantsViewModel"));
    }

    // The shown card of participant `id` among the cards the grid has made so far.
    QQuickItem* card(const QString& id) const
    {
        QQuickItem* grid = item(*app, "participantsList");
        QList<QQuickItem*> pending;
        if (grid)
            pending.append(grid);
        while (!pending.isEmpty()) {
            QQuickItem* current = pending.takeFirst();
            if (current->objectName() == QLatin1String("participantCard") && current->isVisible()
                && current->property("participantId").toString() == id)
                return current;
            pending.append(current->childItems());
        }
        return nullptr;
    }

    // Types `text` into the participants' search field as a user would, after emptying it.
    void typeSearch(const QString& text)
    {
        QQuickItem* field = item(*app, "participantsSearch");
        QVERIFY(field);
        field->forceActiveFocus();
        QVERIFY(QMetaObject::invokeMethod(field, "clearSearch"));
        for (const QChar c : text) {
            const bool plain = c.isLetterOrNumber() && c.unicode() < 0x80;
            const auto key = plain ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, app->window(), key, QString(c), Qt::NoModifier);
        }
        QCOMPARE(participants()->search(), text);
    }
};

} // namespace tessaly::test

// main() of a whole-window test: the application's identity set as main() sets it.
#define TESSALY_WINDOW_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char* argv[])                                                                    \
    {                                                                                                   \
        QGuiApplication application(argc, argv);                                                        \
        tessaly::paths::applyApplicationIdentity();                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                      \
        TestClass test;                                                                                 \
        return QTest::qExec(&test, argc, argv);                                                         \
    }
