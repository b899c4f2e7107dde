#include "AppShell.h"

#include "host/Error.h"
#include "state/AppStore.h"

#include <QLoggingCategory>

namespace tessaly {

Q_LOGGING_CATEGORY(lcShell, "tessaly.ui")

AppShell::AppShell(AppStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
}

QCoro::Task<void> AppShell::start()
{
    const auto attempt = [](const char* what, QCoro::Task<void> load) -> QCoro::Task<void> {
        try {
            co_await std::move(load);
        } catch (...) {
            qCWarning(lcShell).noquote() << what << errorMessage(std::current_exception());
        }
    };
    co_await attempt("badge settings not loaded:", m_store.loadBadgeSettingsFromDisk());
    co_await attempt("onboarding state not loaded:", m_store.loadOnboardingFromDisk());
    co_await attempt("language not loaded:", m_store.loadLanguageFromDisk());
    m_loading = false;
    Q_EMIT loadingChanged();
}

} // namespace tessaly
