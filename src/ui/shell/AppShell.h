#pragma once

#include "host/Json.h"
#include "ToastModel.h"

#include <optional>
#include <QDateTime>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace tessaly {

class AppStore;
class CacheDatabase;
class Connectivity;
class DiskWriteReporter;
class PlatformClient;
class SettingsFiles;

// The root of the interface: runs the start-up sequence, decides which screen fills the window
// (`screen`) from the state and its own navigation, follows the system's connectivity and holds
// the toasts.
//
// `screen` is one of "loading", "startupFailed", "login", "onboarding", "settings",
// "participants", "events". It is chosen again after every change of what it depends on:
// loading first, then no session → login, onboarding not completed → onboarding, else the main
// screens. The navigation (chosen main screen, selected event, settings open) survives
// sign-out and the wizard.
class AppShell : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString startupError READ startupError NOTIFY startupErrorChanged)
    // The failed start in words a person can act on, in the stored language where it could be
    // read, else the system's: a title and what failed, where, and what to try.
    Q_PROPERTY(QString startupTitle READ startupTitle NOTIFY startupErrorChanged)
    Q_PROPERTY(QString startupAdvice READ startupAdvice NOTIFY startupErrorChanged)
    Q_PROPERTY(QString startupLanguage READ startupLanguage NOTIFY startupErrorChanged)
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString activeScreen READ activeScreen NOTIFY navigationChanged)
    Q_PROPERTY(bool settingsOpen READ settingsOpen NOTIFY navigationChanged)
    Q_PROPERTY(QVariant selectedEvent READ selectedEventVariant NOTIFY navigationChanged)
    Q_PROPERTY(QString selectedEventName READ selectedEventName NOTIFY navigationChanged)
    Q_PROPERTY(bool mainScreens READ mainScreens NOTIFY screenChanged)
    Q_PROPERTY(tessaly::ToastModel* toasts READ toasts CONSTANT)
    // The one warning of the window while writes to disk fail, in the interface language;
    // empty while they work.
    Q_PROPERTY(QString diskWarning READ diskWarning NOTIFY diskWarningChanged)
    // After the print history file was found damaged and salvaged at this start: how many rows
    // were kept and where the damaged file is, in the interface language, until dismissed;
    // empty otherwise.
    Q_PROPERTY(QString historyNotice READ historyNotice NOTIFY historyNoticeChanged)
    // When the system went offline (local time); invalid while online.
    Q_PROPERTY(QDateTime offlineSince READ offlineSince NOTIFY offlineSinceChanged)

public:
    // Any of the pointers may be null in tests: the steps that need them are left out.
    AppShell(AppStore& store, CacheDatabase* cache, SettingsFiles* stored = nullptr,
        PlatformClient* platform = nullptr, QObject* parent = nullptr);
    ~AppShell() override;

    bool loading() const { return m_loading; }
    const QString& startupError() const { return m_startupError; }
    QString startupTitle() const;
    QString startupAdvice() const;
    const QString& startupLanguage() const { return m_startupLanguage; }
    // A text of the failed-start screen in startupLanguage.
    Q_INVOKABLE QString startupText(const QString& key) const;
    QString screen() const;
    bool mainScreens() const;
    const QString& activeScreen() const { return m_activeScreen; }
    bool settingsOpen() const { return m_settingsOpen; }
    const std::optional<Json>& selectedEvent() const { return m_selectedEvent; }
    QVariant selectedEventVariant() const;
    QString selectedEventName() const;
    ToastModel* toasts() { return &m_toasts; }

    // Following the system's online and offline notifications begins with start(). Not owned.
    void setConnectivity(Connectivity* connectivity) { m_connectivity = connectivity; }
    const QDateTime& offlineSince() const { return m_offlineSince; }
    // Asks the system again whether it is online (the offline banner's Retry).
    Q_INVOKABLE void recheckConnection();
    // Where the writers report failed writes; the shell warns from it. Not owned.
    void setWriteReporter(DiskWriteReporter* reporter);
    QString diskWarning() const;
    QString historyNotice() const;
    Q_INVOKABLE void dismissHistoryNotice();
    // Shows the notice of a salvaged print history (see historyNotice).
    void noteHistorySalvage(qint64 rows, const QString& keptAside);

    // The start-up sequence: open the offline cache, load badge settings, onboarding state,
    // language and the reprint guard, load the stored session and renew its access token. A step that fails
    // ends the loading state with `startupError` set; retryStartup() goes on from that step.
    QCoro::Task<void> start();
    Q_INVOKABLE void retryStartup();

    // Navigation between the main screens.
    void selectEvent(Json event);
    Q_INVOKABLE void backToEvents();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings();
    // Signs out: the session is cleared and the login screen replaces whatever was shown.
    Q_INVOKABLE void logout();

Q_SIGNALS:
    void loadingChanged();
    void startupErrorChanged();
    void screenChanged();
    void navigationChanged();
    void diskWarningChanged();
    void historyNoticeChanged();
    void offlineSinceChanged();

private:
    enum class Step { Cache, BadgeSettings, Onboarding, Language, PrintGuard, Session, Done };

    QCoro::Task<void> runStep(Step step);
    QCoro::Task<void> chooseStartupLanguage();
    QCoro::Task<void> restoreSession();
    void updateScreen();
    void noteOnline();
    void setLoading(bool loading);

    AppStore& m_store;
    CacheDatabase* m_cache;
    SettingsFiles* m_stored;
    PlatformClient* m_platform;
    Connectivity* m_connectivity = nullptr;
    QPointer<DiskWriteReporter> m_writeReporter;
    QString m_startupLanguage = QStringLiteral("en");
    bool m_following = false;
    bool m_running = false;

    Step m_nextStep = Step::Cache;
    bool m_loading = true;
    QString m_startupError;
    QString m_screen;

    QString m_activeScreen = QStringLiteral("events");
    std::optional<Json> m_selectedEvent;
    bool m_settingsOpen = false;

    ToastModel m_toasts;
    QDateTime m_offlineSince;
    std::optional<std::pair<qint64, QString>> m_historySalvage; // rows kept, damaged file
};

} // namespace tessaly
