#pragma once

#include "BadgeSettings.h"
#include "host/CredentialService.h"
#include "host/DiskWriteReporter.h"
#include "OnboardingState.h"
#include "Session.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

namespace tessaly {

class SettingsFileService;

// The stored records: the session in the credential store, the rest in one settings file each
// ("badge-settings.json", "onboarding.json", "language.json", "print-guard.json", each holding a
// single key).
class SettingsFiles {
public:
    SettingsFiles(SettingsFileService& files, CredentialService& credentials);

    QCoro::Task<void> saveSession(Session session);
    // The stored session; on first use also moves a session kept in "auth.json" by an earlier
    // version into the credential store. A stored text that is not a JSON object is no session.
    // At start-up pass CredentialWait::UnlockPrompt: the desktop may first ask the person to
    // unlock the keyring, which takes longer than the credential store's normal time-out.
    QCoro::Task<std::optional<Session>> loadSession(CredentialWait wait = CredentialWait::Normal);
    QCoro::Task<void> deleteSession();

    QCoro::Task<void> saveBadgeSettings(BadgeSettings settings);
    // The stored record, normalised; nullopt when none is stored.
    QCoro::Task<std::optional<BadgeSettings>> loadBadgeSettings();

    QCoro::Task<void> saveOnboarding(OnboardingState state);
    QCoro::Task<std::optional<OnboardingState>> loadOnboarding();

    QCoro::Task<void> saveLanguage(QString language);
    // nullopt when nothing or an empty text is stored.
    QCoro::Task<std::optional<QString>> loadLanguage();

    // The reprint guard: whether printing a participant printed before asks first.
    QCoro::Task<void> savePrintGuard(bool askBeforeReprint);
    // nullopt when nothing is stored; a stored value that is not a boolean reads as nothing,
    // with a warning.
    QCoro::Task<std::optional<bool>> loadPrintGuard();

    // Where the settings files' writes report their failures and successes (none: unreported).
    void setWriteReporter(DiskWriteReporter* reporter) { m_reporter = reporter; }

    static inline const QString kBadgeSettingsFile = QStringLiteral("badge-settings.json");
    static inline const QString kOnboardingFile = QStringLiteral("onboarding.json");
    static inline const QString kLanguageFile = QStringLiteral("language.json");
    static inline const QString kPrintGuardFile = QStringLiteral("print-guard.json");
    static inline const QString kLegacyAuthFile = QStringLiteral("auth.json");
    static inline const QString kSessionEntry = QStringLiteral("auth");

private:
    QCoro::Task<void> setAndSave(QString file, QString key, Json value);
    QCoro::Task<std::optional<Json>> get(QString file, QString key);

    SettingsFileService& m_files;
    CredentialService& m_credentials;
    QPointer<DiskWriteReporter> m_reporter;
};

} // namespace tessaly
