/*
 * Keeps the user's settings in settings files and the signed-in session in the credential store.
 * The settings savers share setAndSave, which also tells the reporter how the disk write went; the
 * loaders share get and return nullopt for a missing or unusable value, so the caller can fall
 * back to its default. loadSession also moves a session still lying in the legacy settings file
 * into the credential store.
 */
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
    // False counts as nothing too, so this test does not suit a setting for which false is an
    // answer.
    return !value || value->is_null() || (value->is_boolean() && !value->get<bool>());
}
} // namespace

// Only references are kept, so both services must outlive this object.
SettingsFiles::SettingsFiles(SettingsFileService& files, CredentialService& credentials)
    : m_files(files)
    , m_credentials(credentials)
{
}

// Every awaited task or future below is a named local: g++ 12 can destroy a temporary inside a
// co_await expression twice.

QCoro::Task<void> SettingsFiles::setAndSave(QString file, QString key, Json value)
{
    // Both are queued before the first suspension, so writes of one file land in call order.
    QFuture<void> set = m_files.set(file, key, std::move(value));
    // Queued after the set, so the save includes the new value.
    QFuture<void> save = m_files.save(file);
    // Read now: the write may end after this object is gone (its owner does not wait for it).
    const QPointer<DiskWriteReporter> reporter = m_reporter;
    // Awaited outside the try: an error from setting the value goes to the caller without being
    // reported as a failed disk write.
    co_await set;
    // The value stays set in the loaded file when the write fails: the next save of that file
    // writes it along.
    try {
        co_await save;
    } catch (...) {
        // The QPointer turns null if the reporter is deleted while the write is awaited, hence the
        // test here and below.
        if (reporter)
            reporter->reportFailure(DiskWriteReporter::kSettings, std::current_exception());
        // Passed on after reporting, so the caller learns of the failure as well.
        throw;
    }
    if (reporter)
        reporter->reportWritten(DiskWriteReporter::kSettings);
}

QCoro::Task<std::optional<Json>> SettingsFiles::get(QString file, QString key)
{
    QFuture<std::optional<Json>> value = m_files.get(file, key);
    co_return co_await value;
}

QCoro::Task<void> SettingsFiles::saveSession(Session session)
{
    // Tokens, application id and address go into one entry as a single text, so they are replaced
    // together.
    const QString text = toQt(dumpCompact(session.toJson()));
    QFuture<void> stored = m_credentials.store(kSessionEntry, text);
    co_await stored;
}

QCoro::Task<std::optional<Session>> SettingsFiles::loadSession(CredentialWait wait)
{
    QFuture<std::optional<QString>> reading = m_credentials.read(kSessionEntry, wait);
    const std::optional<QString> stored = co_await reading;
    // An entry in the credential store decides alone: even when it cannot be read as a session,
    // the legacy file is not consulted.
    if (stored) {
        const std::optional<Json> parsed = parseJson(stored->toUtf8());
        if (!parsed)
            qCWarning(lcStored) << "stored session is not valid JSON - signing in again is needed";
        // Valid JSON that is no object also gives nullopt, through fromJson.
        co_return parsed ? Session::fromJson(*parsed) : std::nullopt;
    }

    QCoro::Task<std::optional<Json>> readingLegacy = get(kLegacyAuthFile, kSessionEntry);
    const std::optional<Json> legacy = co_await std::move(readingLegacy);
    // With nothing to move, the legacy file is neither changed nor saved.
    if (isNothing(legacy))
        co_return std::nullopt;
    const std::optional<Session> session = Session::fromJson(*legacy);
    if (session) {
        // Only Error is caught. Another exception leaves the function before the removal below,
        // and the legacy entry stays.
        try {
            QCoro::Task<void> moving = saveSession(*session);
            co_await std::move(moving);
        } catch (const Error& e) {
            // The tokens leave the plain file all the same; the session lasts for this run.
            qCWarning(lcStored) << "session from" << kLegacyAuthFile << "not moved to the credential store:" << e.message();
        }
    }
    // Reached whether or not the entry was a usable session, so a broken one is cleared as well.
    // The removal is queued before the save, so the file is written without the entry.
    QFuture<bool> removed = m_files.remove(kLegacyAuthFile, kSessionEntry);
    QFuture<void> saved = m_files.save(kLegacyAuthFile);
    co_await removed;
    co_await saved;
    co_return session;
}

QCoro::Task<void> SettingsFiles::deleteSession()
{
    // The legacy file is not touched here; loadSession clears the entry there when it reads one.
    QFuture<void> removed = m_credentials.remove(kSessionEntry);
    co_await removed;
}

QCoro::Task<void> SettingsFiles::saveBadgeSettings(BadgeSettings settings)
{
    QCoro::Task<void> write = setAndSave(kBadgeSettingsFile, QStringLiteral("badgeSettings"), std::move(settings));
    co_await std::move(write);
}

QCoro::Task<std::optional<BadgeSettings>> SettingsFiles::loadBadgeSettings()
{
    QCoro::Task<std::optional<Json>> reading = get(kBadgeSettingsFile, QStringLiteral("badgeSettings"));
    const std::optional<Json> stored = co_await std::move(reading);
    if (isNothing(stored))
        co_return std::nullopt;
    if (!stored->is_object()) {
        qCWarning(lcStored) << kBadgeSettingsFile << "holds no settings record - using the defaults";
        co_return std::nullopt;
    }
    // Normalized on loading, not on saving, so a record stored in another shape is adjusted each
    // time it is read.
    co_return normalizeBadgeSettings(*stored);
}

QCoro::Task<void> SettingsFiles::saveOnboarding(OnboardingState state)
{
    QCoro::Task<void> write = setAndSave(kOnboardingFile, QStringLiteral("onboarding"), state.toJson());
    co_await std::move(write);
}

QCoro::Task<std::optional<OnboardingState>> SettingsFiles::loadOnboarding()
{
    QCoro::Task<std::optional<Json>> reading = get(kOnboardingFile, QStringLiteral("onboarding"));
    const std::optional<Json> stored = co_await std::move(reading);
    if (!stored)
        co_return std::nullopt;
    // Needs no isNothing test: null and false are no objects, so fromJson returns nullopt for
    // them.
    co_return OnboardingState::fromJson(*stored);
}

QCoro::Task<void> SettingsFiles::saveLanguage(QString language)
{
    QCoro::Task<void> write = setAndSave(kLanguageFile, QStringLiteral("language"), toStd(language));
    co_await std::move(write);
}

QCoro::Task<std::optional<QString>> SettingsFiles::loadLanguage()
{
    QCoro::Task<std::optional<Json>> reading = get(kLanguageFile, QStringLiteral("language"));
    const std::optional<Json> stored = co_await std::move(reading);
    // The type test must come before get_ref, which requires a text. An empty language counts as
    // none chosen.
    if (!stored || !stored->is_string() || stored->get_ref<const std::string&>().empty())
        co_return std::nullopt;
    co_return toQt(stored->get<std::string>());
}

QCoro::Task<void> SettingsFiles::savePrintGuard(bool askBeforeReprint)
{
    QCoro::Task<void> write
        = setAndSave(kPrintGuardFile, QStringLiteral("askBeforeReprint"), askBeforeReprint);
    co_await std::move(write);
}

QCoro::Task<std::optional<bool>> SettingsFiles::loadPrintGuard()
{
    QCoro::Task<std::optional<Json>> reading = get(kPrintGuardFile, QStringLiteral("askBeforeReprint"));
    const std::optional<Json> stored = co_await std::move(reading);
    // isNothing would be wrong here: false is a real answer, the guard switched off, and must
    // reach the caller as such.
    if (!stored || stored->is_null())
        co_return std::nullopt;
    if (!stored->is_boolean()) {
        qCWarning(lcStored) << kPrintGuardFile << "holds no yes-or-no value - using the default";
        co_return std::nullopt;
    }
    co_return stored->get<bool>();
}

} // namespace tessaly
