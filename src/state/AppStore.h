#pragma once

#include "BadgeSettings.h"
#include "Session.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace tessaly {

class SettingsFiles;

// The one in-memory state of the running application. Its actions are the only way to change
// it; each field has its own change signal, emitted only when that field's value changed, after
// every field the action touches has its new value. Several actions write the change through to
// the stored records (SettingsFiles).
class AppStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY authChanged)
    Q_PROPERTY(bool isOnline READ isOnline WRITE setIsOnline NOTIFY isOnlineChanged)
    Q_PROPERTY(bool scanToPrint READ scanToPrint WRITE setScanToPrint NOTIFY scanToPrintChanged)
    Q_PROPERTY(bool onboardingCompleted READ onboardingCompleted NOTIFY onboardingCompletedChanged)
    Q_PROPERTY(bool qzSetupSkipped READ qzSetupSkipped NOTIFY qzSetupSkippedChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    // The reprint guard: printing a participant with a badge printed before asks first.
    Q_PROPERTY(
        bool askBeforeReprint READ askBeforeReprint WRITE setAskBeforeReprint NOTIFY askBeforeReprintChanged)

public:
    explicit AppStore(SettingsFiles& stored, bool initiallyOnline = true, QObject* parent = nullptr);

    const std::optional<Session>& auth() const { return m_auth; }
    bool signedIn() const { return m_auth.has_value(); }
    bool isOnline() const { return m_isOnline; }
    const BadgeSettings& badgeSettings() const { return m_badgeSettings; }
    bool scanToPrint() const { return m_scanToPrint; }
    bool onboardingCompleted() const { return m_onboardingCompleted; }
    bool qzSetupSkipped() const { return m_qzSetupSkipped; }
    const QString& language() const { return m_language; }
    bool askBeforeReprint() const { return m_askBeforeReprint; }

    // Write-through started, not awaited: the state changes at once, the stored form a moment later.
    // A failed write is logged and does not undo the change.
    void setAuth(std::optional<Session> session);
    void setBadgeSettings(BadgeSettings settings);
    Q_INVOKABLE void setLanguage(const QString& language);
    Q_INVOKABLE void setAskBeforeReprint(bool on);

    void setIsOnline(bool online);
    Q_INVOKABLE void setScanToPrint(bool on);

    // Awaited: finish when the onboarding file is written; a failed write fails the action
    // after the state has changed.
    QCoro::Task<void> completeOnboarding(bool skipped);
    QCoro::Task<void> resetOnboarding();

    // Start-up loads; they never write. A field keeps its value when nothing is stored.
    QCoro::Task<void> loadBadgeSettingsFromDisk();
    QCoro::Task<void> loadOnboardingFromDisk();
    QCoro::Task<void> loadLanguageFromDisk();
    QCoro::Task<void> loadPrintGuardFromDisk();

Q_SIGNALS:
    void authChanged();
    void isOnlineChanged();
    void badgeSettingsChanged();
    void scanToPrintChanged();
    void onboardingCompletedChanged();
    void qzSetupSkippedChanged();
    void languageChanged();
    void askBeforeReprintChanged();

private:
    void applyOnboarding(bool completed, bool skipped);

    SettingsFiles& m_stored;
    std::optional<Session> m_auth;
    bool m_isOnline;
    BadgeSettings m_badgeSettings;
    bool m_scanToPrint = false;
    bool m_onboardingCompleted = false;
    bool m_qzSetupSkipped = false;
    QString m_language = QStringLiteral("en");
    bool m_askBeforeReprint = false;
};

} // namespace tessaly
