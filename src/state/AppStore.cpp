/*
 * Keeps the application's state in memory and passes each change on in up to two directions: to
 * listeners through signals, and to SettingsFiles for storage. The setters for session, badge
 * settings, language and reprint guard hand their save to writeThrough, which nobody awaits, while
 * the onboarding actions await theirs so that the caller gets the error. The online state and
 * scan-to-print live in memory alone. The loads go the other way at start-up: they await a record,
 * take it over and emit, without starting a save.
 */
#include "AppStore.h"

#include "SettingsFiles.h"

#include "host/Error.h"

#include <QLoggingCategory>

namespace tessaly {

// The one definition of this category; DatabaseChecks.cpp and HistoryFile.cpp only declare it and
// need it to link.
Q_LOGGING_CATEGORY(lcStore, "tessaly.state")

namespace {
// Runs a write-through to its end without anyone awaiting it; a failure is only logged.
QCoro::Task<void> writeThrough(QCoro::Task<void> write, const char* what)
{
    // The await is inside the try because a failure of the write is rethrown there; no caller
    // holds this task, so an error that got past here would reach nobody.
    try {
        co_await std::move(write);
    } catch (...) {
        qCWarning(lcStore).noquote() << what << errorMessage(std::current_exception());
    }
}
} // namespace

AppStore::AppStore(SettingsFiles& stored, bool initiallyOnline, QObject* parent)
    : QObject(parent)
    , m_stored(stored)
    , m_isOnline(initiallyOnline)
    , m_badgeSettings(defaultBadgeSettings())
{
}

void AppStore::setAuth(std::optional<Session> session)
{
    // Compared before the assignment, which would otherwise make both sides equal and silence the
    // signal.
    const bool changed = session != m_auth;
    m_auth = session;
    if (changed)
        Q_EMIT authChanged();
    // Runs for an unchanged session too, so setting the same one again repeats a save that failed.
    // No session means signed out, and the stored record is deleted.
    if (session)
        writeThrough(m_stored.saveSession(*session), "session not kept in the credential store:");
    else
        writeThrough(m_stored.deleteSession(), "stored session not removed:");
}

void AppStore::setIsOnline(bool online)
{
    if (online == m_isOnline)
        return;
    m_isOnline = online;
    Q_EMIT isOnlineChanged();
}

void AppStore::setBadgeSettings(BadgeSettings settings)
{
    const bool changed = settings != m_badgeSettings;
    // A copy, because the parameter is still needed for the save below, which moves from it.
    m_badgeSettings = settings;
    if (changed)
        Q_EMIT badgeSettingsChanged();
    writeThrough(m_stored.saveBadgeSettings(std::move(settings)), "badge settings not saved:");
}

void AppStore::setScanToPrint(bool on)
{
    if (on == m_scanToPrint)
        return;
    m_scanToPrint = on;
    Q_EMIT scanToPrintChanged();
}

void AppStore::setLanguage(const QString& language)
{
    const bool changed = language != m_language;
    m_language = language;
    if (changed)
        Q_EMIT languageChanged();
    writeThrough(m_stored.saveLanguage(language), "language not saved:");
}

void AppStore::setAskBeforeReprint(bool on)
{
    const bool changed = on != m_askBeforeReprint;
    m_askBeforeReprint = on;
    if (changed)
        Q_EMIT askBeforeReprintChanged();
    writeThrough(m_stored.savePrintGuard(on), "reprint guard not saved:");
}

// Shared by completing, resetting and loading. From (false, false), applying (true, false) emits
// only onboardingCompletedChanged; applying the same pair again emits nothing.
void AppStore::applyOnboarding(bool completed, bool skipped)
{
    const bool completedChanged = completed != m_onboardingCompleted;
    const bool skippedChanged = skipped != m_qzSetupSkipped;
    // Both fields first, then the signals: nobody sees one without the other.
    m_onboardingCompleted = completed;
    m_qzSetupSkipped = skipped;
    if (completedChanged)
        Q_EMIT onboardingCompletedChanged();
    if (skippedChanged)
        Q_EMIT qzSetupSkippedChanged();
}

QCoro::Task<void> AppStore::completeOnboarding(bool skipped)
{
    applyOnboarding(true, skipped);
    QCoro::Task<void> write = m_stored.saveOnboarding(OnboardingState{true, skipped});
    co_await std::move(write);
}

QCoro::Task<void> AppStore::resetOnboarding()
{
    applyOnboarding(false, false);
    // A reset stores a record with both flags off instead of deleting it, so the next load finds
    // it and applies (false, false).
    QCoro::Task<void> write = m_stored.saveOnboarding(OnboardingState{false, false});
    co_await std::move(write);
}

QCoro::Task<void> AppStore::loadBadgeSettingsFromDisk()
{
    QCoro::Task<std::optional<BadgeSettings>> reading = m_stored.loadBadgeSettings();
    std::optional<BadgeSettings> stored = co_await std::move(reading);
    if (!stored)
        co_return;
    // Must come before the move on the next line, which leaves *stored without its value.
    const bool changed = *stored != m_badgeSettings;
    m_badgeSettings = std::move(*stored);
    if (changed)
        Q_EMIT badgeSettingsChanged();
}

QCoro::Task<void> AppStore::loadOnboardingFromDisk()
{
    QCoro::Task<std::optional<OnboardingState>> reading = m_stored.loadOnboarding();
    const std::optional<OnboardingState> stored = co_await std::move(reading);
    if (stored)
        applyOnboarding(stored->completed, stored->qzSkipped);
}

QCoro::Task<void> AppStore::loadLanguageFromDisk()
{
    QCoro::Task<std::optional<QString>> reading = m_stored.loadLanguage();
    const std::optional<QString> stored = co_await std::move(reading);
    // The language starts as "en", so a stored "en" ends here without a signal, just as a missing
    // record does.
    if (!stored || *stored == m_language)
        co_return;
    m_language = *stored;
    Q_EMIT languageChanged();
}

QCoro::Task<void> AppStore::loadPrintGuardFromDisk()
{
    QCoro::Task<std::optional<bool>> reading = m_stored.loadPrintGuard();
    const std::optional<bool> stored = co_await std::move(reading);
    if (!stored || *stored == m_askBeforeReprint)
        co_return;
    m_askBeforeReprint = *stored;
    Q_EMIT askBeforeReprintChanged();
}

} // namespace tessaly
