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
    connect(this, &SettingsViewModel::badgeSettingsChanged, this, &SettingsViewModel::printersChanged);
    connect(this, &SettingsViewModel::badgeSettingsChanged, this, &SettingsViewModel::labelSizeChanged);
    connect(this, &SettingsViewModel::printServiceChanged, this, &SettingsViewModel::printersChanged);
}

void SettingsViewModel::setServices(AppServices* services)
{
    if (m_services && m_services->store)
        disconnect(m_services->store, nullptr, this, nullptr);
    m_services = services;
    if (services && services->store) {
        connect(
            services->store, &AppStore::badgeSettingsChanged, this, &SettingsViewModel::badgeSettingsChanged);
        connect(services->store, &AppStore::authChanged, this, [this] { loadTheme(); });
        connect(services->store, &AppStore::askBeforeReprintChanged, this,
            &SettingsViewModel::askBeforeReprintChanged);
    }
    Q_EMIT badgeSettingsChanged();
    Q_EMIT askBeforeReprintChanged();
}

void SettingsViewModel::componentComplete()
{
    if (!m_services)
        setServices(AppServices::of(this));
    qzCheck();
    loadTheme();
}

// ---- reading the badge settings ----

Json SettingsViewModel::settings() const
{
    return m_services && m_services->store ? m_services->store->badgeSettings() : Json::object();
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
    if (m_services && m_services->store)
        m_services->store->setBadgeSettings(std::move(next));
}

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
    AppStore* store = m_services ? m_services->store : nullptr;
    if (!store || !store->auth())
        co_return;
    const quint64 generation = ++m_themeGeneration;
    const QString appId = store->auth()->appId;
    PlatformClient* platform = m_services->platform;
    CacheDatabase* cache = m_services->cache;

    std::optional<Json> theme;
    try {
        if (!platform)
            throw Error(QStringLiteral("No platform client"));
        QCoro::Task<Json> fetch = platform->fetchActiveTheme();
        theme = co_await std::move(fetch);
    } catch (...) {
        qCInfo(lcSettingsScreen).noquote()
            << "theme not fetched, trying the cache:" << errorMessage(std::current_exception());
    }
    if (!theme && cache) {
        try {
            QCoro::Task<std::optional<Json>> cached = cache->loadTheme(appId);
            theme = co_await std::move(cached);
        } catch (...) {
            qCWarning(lcSettingsScreen).noquote()
                << "cached theme not read:" << errorMessage(std::current_exception());
        }
    }
    if (!self || generation != m_themeGeneration || !theme)
        co_return;
    m_theme = std::move(*theme);
    Q_EMIT themeChanged();
}

void SettingsViewModel::rerunWizard()
{
    if (m_services && m_services->store)
        logged(m_services->store->resetOnboarding(), "onboarding not reset:");
}

void SettingsViewModel::openHelp()
{
    if (m_services && m_services->hostCommands && m_services->config)
        logged(m_services->hostCommands->openUrl(m_services->config->helpPageUrl), "help page not opened:");
}

} // namespace tessaly
