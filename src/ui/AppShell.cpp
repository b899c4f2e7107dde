#include "AppShell.h"

#include "host/Error.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"

#include <QLoggingCategory>

namespace tessaly {

Q_LOGGING_CATEGORY(lcShell, "tessaly.ui")

namespace {
// A start-up load whose failure is logged; the start goes on.
QCoro::Task<void> attempt(const char* what, QCoro::Task<void> load)
{
    try {
        co_await std::move(load);
    } catch (...) {
        qCWarning(lcShell).noquote() << what << errorMessage(std::current_exception());
    }
}
} // namespace

AppShell::AppShell(AppStore& store, CacheDatabase* cache, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_cache(cache)
{
}

QCoro::Task<void> AppShell::start()
{
    // Named locals only around co_await: g++ 12 can destroy a temporary there twice.
    if (m_cache) {
        QCoro::Task<void> cache = attempt("offline cache not opened:", m_cache->openCacheDatabase());
        co_await std::move(cache);
    }
    QCoro::Task<void> badgeSettings
        = attempt("badge settings not loaded:", m_store.loadBadgeSettingsFromDisk());
    co_await std::move(badgeSettings);
    QCoro::Task<void> onboarding = attempt("onboarding state not loaded:", m_store.loadOnboardingFromDisk());
    co_await std::move(onboarding);
    QCoro::Task<void> language = attempt("language not loaded:", m_store.loadLanguageFromDisk());
    co_await std::move(language);
    m_loading = false;
    Q_EMIT loadingChanged();
}

} // namespace tessaly
