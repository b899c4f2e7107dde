// Scenes of the first-run wizard and the settings screen.

#include "AppContext.h"
#include "host/Error.h"
#include "Scenes.h"
#include "state/AppStore.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QVariant>

namespace tessaly::shots {

namespace {

// Looks the view model up afresh at each use, so no pointer outlives the screen it belongs to.
// Throws Error when the wizard is not in the window.
QObject* wizard(Stage& stage)
{
    return stage.required(QStringLiteral("onboardingViewModel"));
}

// Waits for the settings screen's print-service check and its sample badge.
void settingsReady(Stage& stage)
{
    // Polls with object(), which gives null, rather than required(), which throws: just after
    // openSettings() neither model need exist yet. The result is ignored, so after the default 10
    // seconds the scene goes on and is pictured as it stands.
    stage.waitFor([&] {
        QObject* settings = stage.object(QStringLiteral("settingsViewModel"));
        QObject* preview = stage.object(QStringLiteral("badgePreviewModel"));
        return settings && preview && !settings->property("checking").toBool()
            && preview->property("status").toInt() != 0;
    });
    stage.settle(800);
}

// Scrolls the settings sections so that `y` (clamped to the content) is at the top.
void scrollSections(Stage& stage, qreal y)
{
    // Gives pending layout changes time to reach contentHeight before it is read; a stale height
    // would put the end in the wrong place.
    stage.settle(300);
    QObject* sections = stage.required(QStringLiteral("settingsSections"));
    // The furthest contentY that still fills the view. With a content of 1800 in a view of 700 it
    // is 1100, so a `y` of 1e9 lands at 1100 and one of -40 at 0. With a content of 500 it is
    // -200; the max() below raises that to 0, because std::clamp needs its upper bound not to be
    // less than its lower one.
    const qreal end = sections->property("contentHeight").toReal() - sections->property("height").toReal();
    sections->setProperty("contentY", std::clamp<qreal>(y, 0, std::max<qreal>(0, end)));
    stage.settle();
}

// The scenes below wait for 2 after entering a width of 0, and for 1 after storing a usable label
// size.
int previewStatus(Stage& stage)
{
    return stage.required(QStringLiteral("badgePreviewModel"))->property("status").toInt();
}

// The order matters: each step continues from the wizard state the one before left, and the failed
// connection comes before the successful one. The methods are invoked by name at run time, so a
// rename in the view model has to be repeated here.
std::vector<Scene> wizardScenes()
{
    std::vector<Scene> scenes;
    scenes.push_back(
        {QStringLiteral("onboarding"), QStringLiteral("step2"), [](Stage& stage) -> QCoro::Task<void> {
             QMetaObject::invokeMethod(wizard(stage), "continueToCertificate");
             stage.settle();
             co_return;
         }});
    scenes.push_back({QStringLiteral("onboarding"), QStringLiteral("step2-failed"),
        [](Stage& stage) -> QCoro::Task<void> {
            // Thrown before any file is touched. main() reports the scene as not prepared, counts
            // a failure and goes on with the next one.
            if (stage.printTrustFile.isEmpty())
                throw Error(QStringLiteral("no trust file of the print service to take the certificate from"));
            // The service blocks the certificate while its trust file is empty.
            const QString trusted = stage.printTrustFile + QStringLiteral(".kept");
            // QFile::rename() does not replace an existing file, so a copy left by an interrupted
            // run has to go first.
            QFile::remove(trusted);
            QFile::rename(stage.printTrustFile, trusted);
            // Opening for writing creates the file with no content, and the temporary closes it at
            // the end of the statement. This has to happen before the test starts, since the
            // service reads the file at each connection.
            QFile(stage.printTrustFile).open(QIODevice::WriteOnly);
            QMetaObject::invokeMethod(wizard(stage), "startConnectionTest");
            // The outcome is kept instead of thrown on at once, so that the trust file is put back
            // whether the test failed as wanted or the 30 seconds ran out.
            const bool failed = stage.waitFor(
                [&] { return wizard(stage)->property("connectionTest") == QStringLiteral("failed"); }, 30000);
            // The empty file is removed first, again because rename() does not overwrite. The next
            // scene needs the real certificate back in place to connect.
            QFile::remove(stage.printTrustFile);
            QFile::rename(trusted, stage.printTrustFile);
            if (!failed)
                throw Error(QStringLiteral("the connection test did not fail"));
            stage.settle();
            co_return;
        }});
    scenes.push_back({QStringLiteral("onboarding"), QStringLiteral("step2-connected"),
        [](Stage& stage) -> QCoro::Task<void> {
            // The throw-away home has no Downloads folder of its own.
            QDir().mkpath(QDir::home().filePath(QStringLiteral("Downloads")));
            QMetaObject::invokeMethod(wizard(stage), "downloadCertificate");
            QMetaObject::invokeMethod(wizard(stage), "startConnectionTest");
            // The property may still hold "failed" from the scene before, so the wait is for the
            // one value wanted, not for any change.
            if (!stage.waitFor(
                    [&] { return wizard(stage)->property("connectionTest") == QStringLiteral("connected"); }))
                throw Error(QStringLiteral("the print service did not answer"));
            stage.settle();
            co_return;
        }});
    scenes.push_back(
        {QStringLiteral("onboarding"), QStringLiteral("step3"), [](Stage& stage) -> QCoro::Task<void> {
             // A printer chosen before that is not connected now: listed with its tag.
             Json settings = stage.app.store.badgeSettings();
             // `settings` is a copy: nothing changes in the application until setBadgeSettings()
             // stores it, which is done before the printer step opens.
             settings["printer"]["printerNames"] = Json::array({"Front desk"});
             stage.app.store.setBadgeSettings(settings);
             QMetaObject::invokeMethod(wizard(stage), "continueToPrinters");
             stage.waitFor([&] {
                 QObject* step = stage.object(QStringLiteral("printerSetupStep"));
                 return step && !step->property("loading").toBool();
             });
             stage.settle();
             co_return;
         }});
    return scenes;
}

// These scenes share one open settings screen and one set of stored settings, so a value set in
// one stays until a later one replaces it. main() prepares every scene even when --only skips its
// pictures, which keeps this chain intact.
std::vector<Scene> settingsScenes()
{
    std::vector<Scene> scenes;
    scenes.push_back(
        {QStringLiteral("settings"), QStringLiteral("top"), [](Stage& stage) -> QCoro::Task<void> {
             // Two printers the service reports and one that is gone, with a long name.
             Json settings = stage.app.store.badgeSettings();
             settings["printer"]["printerNames"] = Json::array(
                 {"Desk 1", "Desk 2", "Registration counter label printer on the second floor (spare)"});
             stage.app.store.setBadgeSettings(settings);
             stage.app.shell.openSettings();
             settingsReady(stage);
             co_return;
         }});
    scenes.push_back(
        {QStringLiteral("settings"), QStringLiteral("scrolled"), [](Stage& stage) -> QCoro::Task<void> {
             // The end of the printer section, with the reprint guard switched on.
             stage.app.store.setAskBeforeReprint(true);
             // Far beyond any real content height; scrollSections() cuts it down to the last
             // position.
             scrollSections(stage, 1e9);
             co_return;
         }});
    scenes.push_back({QStringLiteral("settings"), QStringLiteral("custom-size-failed"),
        [](Stage& stage) -> QCoro::Task<void> {
            QObject* settings = stage.required(QStringLiteral("settingsViewModel"));
            QMetaObject::invokeMethod(settings, "chooseLabelSize", Q_ARG(int, 10));
            // The width field is looked up after this pause. Should it still be missing, typing
            // into it is skipped and the edit below reaches the view model all the same.
            stage.settle(300);
            // Typed into the field as a user would: the field then reads 0.
            if (QQuickItem* field = stage.item(QStringLiteral("labelWidthField")))
                field->setProperty("text", QStringLiteral("0"));
            // The view model is given the same text directly, so the edit does not depend on how
            // the field reacts to text set from code.
            QMetaObject::invokeMethod(settings, "editLabelWidth", Q_ARG(QString, QStringLiteral("0")));
            stage.waitFor([&] { return previewStatus(stage) == 2; });
            // The custom fields and the failure box both in view.
            auto* sections = qobject_cast<QQuickItem*>(stage.required(QStringLiteral("settingsSections")));
            // The field's position is needed in the coordinates of the scrolled content, the ones
            // contentY counts in, and not relative to the visible part.
            auto* content = sections ? sections->property("contentItem").value<QQuickItem*>() : nullptr;
            // Leaves 240 pixels above the field: a field at 900 scrolls to 660, while one at 100
            // would give -140 and is clamped to 0.
            if (QQuickItem* field = stage.item(QStringLiteral("labelWidthField")); field && content)
                scrollSections(stage, field->mapToItem(content, QPointF()).y() - 240);
            co_return;
        }});
    scenes.push_back(
        {QStringLiteral("settings"), QStringLiteral("rotated"), [](Stage& stage) -> QCoro::Task<void> {
             Json settings = stage.app.store.badgeSettings();
             // Replaces the width of 0 from the scene before, so that the preview can leave status
             // 2.
             settings["printer"]["labelWidth"] = 62;
             settings["printer"]["labelHeight"] = nullptr;
             settings["printer"]["rotate"] = true;
             settings["templateId"] = "modern";
             stage.app.store.setBadgeSettings(settings);
             stage.waitFor([&] { return previewStatus(stage) == 1; });
             scrollSections(stage, 0);
             stage.settle(500);
             co_return;
         }});
    scenes.push_back(
        {QStringLiteral("settings"), QStringLiteral("tall-label"), [](Stage& stage) -> QCoro::Task<void> {
             // A narrow, tall label (29 × 90 mm): the preview keeps its proportions in the panel.
             Json settings = stage.app.store.badgeSettings();
             settings["printer"]["labelWidth"] = 29;
             settings["printer"]["labelHeight"] = 90;
             settings["printer"]["rotate"] = false;
             settings["templateId"] = "classic";
             stage.app.store.setBadgeSettings(settings);
             // The status can already be 1 from the scene before, in which case this returns at
             // once and the pauses below give the new proportions time to appear.
             stage.waitFor([&] { return previewStatus(stage) == 1; });
             scrollSections(stage, 0);
             stage.settle(500);
             co_return;
         }});
    scenes.push_back(
        {QStringLiteral("settings"), QStringLiteral("very-tall-label"), [](Stage& stage) -> QCoro::Task<void> {
             // 62 × 200 mm: the badge is scaled down to fit the preview column's height.
             Json settings = stage.app.store.badgeSettings();
             // Rotation off, the "classic" template and the scroll position at the top all carry
             // over from the scene before; moving this scene means setting them here.
             settings["printer"]["labelWidth"] = 62;
             settings["printer"]["labelHeight"] = 200;
             stage.app.store.setBadgeSettings(settings);
             stage.waitFor([&] { return previewStatus(stage) == 1; });
             stage.settle(500);
             co_return;
         }});
    return scenes;
}

} // namespace

// Has to run after addShellScenes(), whose scenes it looks for. Without "onboarding/start" the
// wizard steps are left out; without "settings/open" the settings scenes go to the end.
void addSettingsScenes(std::vector<Scene>& scenes)
{
    auto at = [&](const char* screen, const char* state) {
        return std::find_if(scenes.begin(), scenes.end(), [&](const Scene& scene) {
            return scene.screen == QLatin1String(screen) && scene.state == QLatin1String(state);
        });
    };
    // The wizard's later steps follow its first one, before onboarding is completed.
    if (auto start = at("onboarding", "start"); start != scenes.end()) {
        std::vector<Scene> wizard = wizardScenes();
        // Inserting right after the start puts the steps ahead of "events/upcoming", which
        // completes onboarding. The insertion may move the vector's storage, so "open" is searched
        // for afterwards and not before.
        scenes.insert(start + 1, wizard.begin(), wizard.end());
    }
    // The settings scenes take the place of the plain "open" one.
    auto open = at("settings", "open");
    std::vector<Scene> settings = settingsScenes();
    if (open != scenes.end()) {
        // erase() returns the position of the scene that followed, so inserting there fills the
        // gap: "today, open, smallest-window" becomes "today", the six settings scenes, then
        // "smallest-window".
        const auto position = scenes.erase(open);
        scenes.insert(position, settings.begin(), settings.end());
    } else {
        scenes.insert(scenes.end(), settings.begin(), settings.end());
    }
}

} // namespace tessaly::shots
