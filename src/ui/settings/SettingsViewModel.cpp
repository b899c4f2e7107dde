/*
 * Connects the settings screen to the application's store and services, and holds the read and
 * save helpers that its sections share. Reads go through settings(), which gives an empty object
 * until use() has run; changes copy the whole record, alter one part and hand it to the store,
 * whose signal then refreshes the screen. Saving, the print service check and the theme load
 * dereference the services, so use() or componentComplete() must come first. The theme is loaded
 * at completion and again whenever the sign-in changes.
 */
#include "SettingsViewModel.h"

#include "badge/BadgeFormat.h"
#include "badge/BadgePreview.h"
#include "host/Config.h"
#include "host/Error.h"
#include "host/HostCommands.h"
#include "platform/PlatformClient.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzTrayClient.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "ui/common/CertificateSaving.h"
#include "ui/common/JsonVariant.h"
#include "ui/shell/AppServices.h"

#include <limits>
#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>

namespace tessaly {

namespace {
Q_LOGGING_CATEGORY(lcSettingsScreen, "tessaly.ui")
}

namespace {

// A text member of a member of the theme ("general"."mainColor"); empty when any is missing.
QString themeText(const Json& theme, const char* group, const char* key)
{
    if (!theme.is_object())
        return {};
    auto it = theme.find(group);
    if (it == theme.end())
        return {};
    return toQt(stringMember(*it, key));
}

// Callers drop the returned task, so nobody else would receive an exception; it ends here as a
// warning. The text must outlive the wait, which the string literals passed in do.
template <typename T> QCoro::Task<void> logged(QCoro::Task<T> task, const char* what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        qCWarning(lcSettingsScreen).noquote() << what << errorMessage(std::current_exception());
    }
}

} // namespace

SettingsViewModel::SettingsViewModel(QObject* parent)
    : QObject(parent)
{
    // Printer rows and label size are derived from the badge settings, and the rows also from the
    // last check, so their signals are chained here instead of being emitted by each setter.
    connect(this, &SettingsViewModel::badgeSettingsChanged, this, &SettingsViewModel::printersChanged);
    connect(this, &SettingsViewModel::badgeSettingsChanged, this, &SettingsViewModel::labelSizeChanged);
    connect(this, &SettingsViewModel::printServiceChanged, this, &SettingsViewModel::printersChanged);
}

void SettingsViewModel::use(Uses uses)
{
    // Without this, a view model given new services would still react to the previous store.
    if (m_uses)
        disconnect(&m_uses->store, nullptr, this, nullptr);
    // The struct holds references and cannot be assigned, so it is built anew in place.
    m_uses.emplace(uses);
    AppStore* store = &uses.store;
    connect(store, &AppStore::badgeSettingsChanged, this, &SettingsViewModel::badgeSettingsChanged);
    connect(store, &AppStore::authChanged, this, [this] { loadTheme(); });
    connect(store, &AppStore::askBeforeReprintChanged, this, &SettingsViewModel::askBeforeReprintChanged);
    // Bindings may have read the empty defaults before the services arrived; these signals make
    // them read again.
    Q_EMIT badgeSettingsChanged();
    Q_EMIT askBeforeReprintChanged();
}

void SettingsViewModel::componentComplete()
{
    // Services handed in earlier through use() are kept.
    if (!m_uses) {
        const AppServices& services = AppServices::required(this);
        use({AppServices::need(services.store), AppServices::need(services.qzTray),
            AppServices::need(services.hostCommands), AppServices::need(services.config),
            AppServices::need(services.platform), AppServices::need(services.cache)});
    }
    qzCheck();
    loadTheme();
}

// ---- reading the badge settings ----

Json SettingsViewModel::settings() const
{
    return m_uses ? m_uses->store.badgeSettings() : Json::object();
}

QString SettingsViewModel::previewMainColor() const
{
    const QString color = themeText(m_theme, "general", "mainColor");
    return color.isEmpty() ? kDefaultMainColor : color;
}

QString SettingsViewModel::previewLogo() const
{
    return themeText(m_theme, "logos", "logo");
}

QVariant SettingsViewModel::sampleParticipant() const
{
    return toVariant(badge::previewSampleParticipant());
}

QVariant SettingsViewModel::sampleEvent() const
{
    return toVariant(badge::previewSampleEvent());
}

// ---- saving ----

void SettingsViewModel::save(Json next)
{
    m_uses->store.setBadgeSettings(std::move(next));
}

// Replaces one key inside "config" and keeps its other keys. A record or "config" that is not an
// object is replaced by an empty one first.
void SettingsViewModel::saveConfigMember(const std::string& key, Json value)
{
    Json next = settings();
    if (!next.is_object())
        next = Json::object();
    Json config = next.contains("config") && next["config"].is_object() ? next["config"] : Json::object();
    config[key] = std::move(value);
    next["config"] = std::move(config);
    save(std::move(next));
}

// Takes several members at once so that a width and its height are stored in one save, with no
// record in between that pairs the new width with the old height. Saving copies 3 over {copies: 2,
// rotate: true} leaves rotate as it was.
void SettingsViewModel::savePrinterMembers(std::initializer_list<std::pair<std::string, Json>> members)
{
    Json next = settings();
    if (!next.is_object())
        next = Json::object();
    Json printer = next.contains("printer") && next["printer"].is_object() ? next["printer"] : Json::object();
    for (const auto& [key, value] : members)
        printer[key] = value;
    next["printer"] = std::move(printer);
    save(std::move(next));
}

QCoro::Task<void> SettingsViewModel::loadTheme()
{
    QPointer<SettingsViewModel> self(this);
    const AppStore& store = m_uses->store;
    if (!store.auth())
        co_return;
    // Numbers each load. If a sign-in change starts load 2 while load 1 still waits, load 1 finds
    // 2 on its return and drops its result.
    const quint64 generation = ++m_themeGeneration;
    // Copied, like the references below, before the first wait: afterwards the view model may be
    // gone and the sign-in may have changed.
    const QString appId = store.auth()->appId;
    PlatformClient& platform = m_uses->platform;
    CacheDatabase& cache = m_uses->cache;

    std::optional<Json> theme;
    try {
        QCoro::Task<Json> fetch = platform.fetchActiveTheme();
        theme = co_await std::move(fetch);
    } catch (...) {
        qCInfo(lcSettingsScreen).noquote()
            << "theme not fetched, trying the cache:" << errorMessage(std::current_exception());
    }
    // The fallback stands after the handler because co_await is not allowed inside a catch block.
    if (!theme) {
        try {
            QCoro::Task<std::optional<Json>> cached = cache.loadTheme(appId);
            theme = co_await std::move(cached);
        } catch (...) {
            qCWarning(lcSettingsScreen).noquote()
                << "cached theme not read:" << errorMessage(std::current_exception());
        }
    }
    // The pointer is tested first, since reading the generation needs a living object. With
    // neither source giving a theme, the one already shown stays.
    if (!self || generation != m_themeGeneration || !theme)
        co_return;
    m_theme = std::move(*theme);
    Q_EMIT themeChanged();
}

void SettingsViewModel::rerunWizard()
{
    logged(m_uses->store.resetOnboarding(), "onboarding not reset:");
}

void SettingsViewModel::openHelp()
{
    logged(m_uses->hostCommands.openUrl(m_uses->config.helpPageUrl), "help page not opened:");
}

} // namespace tessaly
