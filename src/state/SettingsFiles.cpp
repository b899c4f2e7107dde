#include "SettingsFiles.h"

#include "host/CredentialService.h"
#include "host/Error.h"
#include "host/SettingsFileService.h"

#include <QCoroFuture>
#include <QLoggingCategory>

namespace tessaly {

Q_LOGGING_CATEGORY(lcStored, "tessaly.state")

namespace {
// Nothing stored: an absent key, null or false.
bool isNothing(const std::optional<Json>& value)
{
    return !value || value->is_null() || (value->is_boolean() && !value->get<bool>());
}
} // namespace

SettingsFiles::SettingsFiles(SettingsFileService& files, CredentialService& credentials)
    : m_files(files)
    , m_credentials(credentials)
{
}

QCoro::Task<void> SettingsFiles::setAndSave(QString file, QString key, Json value)
{
    // Both are queued before the first suspension, so writes of one file land in call order.
    QFuture<void> set = m_files.set(file, key, std::move(value));
    QFuture<void> save = m_files.save(file);
    co_await set;
    co_await save;
}

QCoro::Task<std::optional<Json>> SettingsFiles::get(QString file, QString key)
{
    co_return co_await m_files.get(file, key);
}

QCoro::Task<void> SettingsFiles::saveSession(Session session)
{
    co_await m_credentials.store(kSessionEntry, toQt(dumpCompact(session.toJson())));
}

QCoro::Task<std::optional<Session>> SettingsFiles::loadSession()
{
    const std::optional<QString> stored = co_await m_credentials.read(kSessionEntry);
    if (stored) {
        const std::optional<Json> parsed = parseJson(stored->toUtf8());
        if (!parsed)
            qCWarning(lcStored) << "stored session is not valid JSON - signing in again is needed";
        co_return parsed ? Session::fromJson(*parsed) : std::nullopt;
    }

    const std::optional<Json> legacy = co_await get(kLegacyAuthFile, kSessionEntry);
    if (isNothing(legacy))
        co_return std::nullopt;
    const std::optional<Session> session = Session::fromJson(*legacy);
    if (session) {
        try {
            co_await saveSession(*session);
        } catch (const Error& e) {
            // The tokens leave the plain file all the same; the session lasts for this run.
            qCWarning(lcStored) << "session from" << kLegacyAuthFile << "not moved to the credential store:" << e.message();
        }
    }
    QFuture<bool> removed = m_files.remove(kLegacyAuthFile, kSessionEntry);
    QFuture<void> saved = m_files.save(kLegacyAuthFile);
    co_await removed;
    co_await saved;
    co_return session;
}

QCoro::Task<void> SettingsFiles::deleteSession()
{
    co_await m_credentials.remove(kSessionEntry);
}

QCoro::Task<void> SettingsFiles::saveBadgeSettings(BadgeSettings settings)
{
    co_await setAndSave(kBadgeSettingsFile, QStringLiteral("badgeSettings"), std::move(settings));
}

QCoro::Task<std::optional<BadgeSettings>> SettingsFiles::loadBadgeSettings()
{
    const std::optional<Json> stored = co_await get(kBadgeSettingsFile, QStringLiteral("badgeSettings"));
    if (isNothing(stored))
        co_return std::nullopt;
    if (!stored->is_object()) {
        qCWarning(lcStored) << kBadgeSettingsFile << "holds no settings record - using the defaults";
        co_return std::nullopt;
    }
    co_return normalizeBadgeSettings(*stored);
}

QCoro::Task<void> SettingsFiles::saveOnboarding(OnboardingState state)
{
    co_await setAndSave(kOnboardingFile, QStringLiteral("onboarding"), state.toJson());
}

QCoro::Task<std::optional<OnboardingState>> SettingsFiles::loadOnboarding()
{
    const std::optional<Json> stored = co_await get(kOnboardingFile, QStringLiteral("onboarding"));
    if (!stored)
        co_return std::nullopt;
    co_return OnboardingState::fromJson(*stored);
}

QCoro::Task<void> SettingsFiles::saveLanguage(QString language)
{
    co_await setAndSave(kLanguageFile, QStringLiteral("language"), toStd(language));
}

QCoro::Task<std::optional<QString>> SettingsFiles::loadLanguage()
{
    const std::optional<Json> stored = co_await get(kLanguageFile, QStringLiteral("language"));
    if (!stored || !stored->is_string() || stored->get_ref<const std::string&>().empty())
        co_return std::nullopt;
    co_return toQt(stored->get<std::string>());
}

} // namespace tessaly
