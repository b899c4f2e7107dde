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

struct ElementToggle {
    const char* key;
    const char* labelKey;
};

// The Elements section, in its order.
constexpr ElementToggle kElementToggles[] = {
    {"showProfilePicture", "config.showProfilePicture"},
    {"showPosition", "config.showPosition"},
    {"showCompanyName", "config.showCompanyName"},
    {"showCompanyLogo", "config.showCompanyLogo"},
    {"showCompanyType", "config.showCompanyType"},
    {"showEmail", "config.showEmail"},
    {"showEventLogo", "config.showEventLogo"},
    {"showEventName", "config.showEventName"},
    {"showEventDate", "config.showEventDate"},
    {"showQrCode", "config.showQrCode"},
};

struct StrategyOption {
    const char* value;
    const char* titleKey;
    const char* descKey;
};

constexpr StrategyOption kStrategyOptions[] = {
    {"round-robin", "settings.roundRobin", "settings.roundRobinDesc"},
    {"duplicate", "settings.duplicate", "settings.duplicateDesc"},
};

QStringList toQStringList(const std::vector<std::string>& names)
{
    QStringList list;
    for (const std::string& name : names)
        list.append(toQt(name));
    return list;
}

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

std::optional<int> leadingWholeNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    const qsizetype digitsStart = i;
    long long value = 0;
    constexpr long long limit = std::numeric_limits<int>::max() + 1LL;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9') {
        value = std::min(limit, value * 10 + (text.at(i).unicode() - u'0'));
        ++i;
    }
    if (i == digitsStart)
        return std::nullopt;
    const long long signedValue = negative ? -value : value;
    return int(
        std::clamp<long long>(signedValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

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

QVariantList SettingsViewModel::templates() const
{
    QVariantList list;
    for (const badge::BadgeTemplateInfo& info : badge::badgeTemplateCatalogue()) {
        list.append(QVariantMap {{QStringLiteral("id"), info.id}, {QStringLiteral("name"), info.name},
            {QStringLiteral("description"), info.description}});
    }
    return list;
}

QString SettingsViewModel::templateId() const
{
    return toQt(templateIdOf(settings()));
}

QVariantList SettingsViewModel::elements() const
{
    const Json current = settings();
    QVariantList list;
    for (const ElementToggle& toggle : kElementToggles) {
        list.append(QVariantMap {{QStringLiteral("key"), QString::fromLatin1(toggle.key)},
            {QStringLiteral("labelKey"), QString::fromLatin1(toggle.labelKey)},
            {QStringLiteral("checked"), badgeElementShown(current, toggle.key)}});
    }
    return list;
}

QVariantList SettingsViewModel::elementToggles() const
{
    QVariantList list;
    for (const ElementToggle& toggle : kElementToggles) {
        list.append(QVariantMap {{QStringLiteral("key"), QString::fromLatin1(toggle.key)},
            {QStringLiteral("labelKey"), QString::fromLatin1(toggle.labelKey)}});
    }
    return list;
}

QVariantList SettingsViewModel::dateFormats() const
{
    QVariantList list;
    for (const badge::DateFormatOption& option : badge::dateFormatOptions())
        list.append(
            QVariantMap {{QStringLiteral("value"), option.value}, {QStringLiteral("label"), option.label}});
    return list;
}

int SettingsViewModel::dateFormatIndex() const
{
    const QString current = toQt(dateFormatOf(settings()));
    const auto& options = badge::dateFormatOptions();
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].value == current)
            return i;
    }
    return -1;
}

QStringList SettingsViewModel::selectedPrinters() const
{
    return toQStringList(printerSettingsOf(settings()).printerNames);
}

QStringList SettingsViewModel::orphanPrinters() const
{
    if (!m_connected)
        return {};
    QStringList orphans;
    for (const QString& name : selectedPrinters()) {
        if (!m_detected.contains(name))
            orphans.append(name);
    }
    return orphans;
}

QVariantList SettingsViewModel::printerRows() const
{
    const QStringList selected = selectedPrinters();
    QVariantList rows;
    auto row = [](const QString& name, bool isSelected, bool orphan) {
        return QVariantMap {{QStringLiteral("name"), name}, {QStringLiteral("selected"), isSelected},
            {QStringLiteral("orphan"), orphan}};
    };
    for (const QString& name : m_detected)
        rows.append(row(name, selected.contains(name), false));
    for (const QString& name : orphanPrinters())
        rows.append(row(name, true, true));
    return rows;
}

bool SettingsViewModel::noPrintersNoteShown() const
{
    return m_detected.isEmpty() && orphanPrinters().isEmpty();
}

bool SettingsViewModel::noPrinterSelectedNoteShown() const
{
    return selectedPrinters().isEmpty();
}

bool SettingsViewModel::strategyShown() const
{
    int effective = 0;
    for (const QString& name : selectedPrinters()) {
        if (!m_connected || m_detected.contains(name))
            ++effective;
    }
    return effective > 1;
}

QVariantList SettingsViewModel::strategyOptions() const
{
    QVariantList list;
    for (const StrategyOption& option : kStrategyOptions) {
        list.append(QVariantMap {{QStringLiteral("value"), QString::fromLatin1(option.value)},
            {QStringLiteral("titleKey"), QString::fromLatin1(option.titleKey)},
            {QStringLiteral("descKey"), QString::fromLatin1(option.descKey)}});
    }
    return list;
}

QString SettingsViewModel::printerStrategy() const
{
    return toQt(printerSettingsOf(settings()).printerStrategy);
}

QStringList SettingsViewModel::labelSizeNames() const
{
    QStringList names;
    for (const LabelSizePreset& preset : labelSizePresets())
        names.append(QString::fromUtf8(preset.label));
    return names;
}

namespace {
int presetIndexOf(const PrinterSettings& printer)
{
    const auto& presets = labelSizePresets();
    for (int i = 0; i < int(presets.size()); ++i) {
        if (presets[i].width == printer.labelWidth && presets[i].height == printer.labelHeight)
            return i;
    }
    return -1;
}
} // namespace

bool SettingsViewModel::customSizeShown() const
{
    return m_customSizeMode || presetIndexOf(printerSettingsOf(settings())) < 0;
}

int SettingsViewModel::labelSizeIndex() const
{
    return customSizeShown() ? int(labelSizePresets().size()) : presetIndexOf(printerSettingsOf(settings()));
}

QString SettingsViewModel::labelWidthText() const
{
    return QString::number(printerSettingsOf(settings()).labelWidth);
}

QString SettingsViewModel::labelHeightText() const
{
    const std::optional<int> height = printerSettingsOf(settings()).labelHeight;
    return height ? QString::number(*height) : QString();
}

int SettingsViewModel::copies() const
{
    return printerSettingsOf(settings()).copies;
}

bool SettingsViewModel::blackAndWhite() const
{
    return printerSettingsOf(settings()).blackAndWhite;
}

bool SettingsViewModel::rotate() const
{
    return printerSettingsOf(settings()).rotate;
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

void SettingsViewModel::chooseTemplate(const QString& id)
{
    for (const badge::BadgeTemplateInfo& info : badge::badgeTemplateCatalogue()) {
        if (info.id == id) {
            Json next = settings();
            if (!next.is_object())
                next = Json::object();
            next["templateId"] = toStd(id);
            save(std::move(next));
            return;
        }
    }
}

void SettingsViewModel::toggleElement(const QString& key)
{
    for (const ElementToggle& toggle : kElementToggles) {
        if (key == QLatin1String(toggle.key)) {
            saveConfigMember(toggle.key, !badgeElementShown(settings(), toggle.key));
            return;
        }
    }
}

void SettingsViewModel::chooseDateFormat(int index)
{
    const auto& options = badge::dateFormatOptions();
    if (index < 0 || index >= options.size())
        return;
    Json next = settings();
    if (!next.is_object())
        next = Json::object();
    next["dateFormat"] = toStd(options[index].value);
    save(std::move(next));
}

void SettingsViewModel::togglePrinter(const QString& name)
{
    const Json current = settings();
    Json names = Json::array();
    if (current.contains("printer") && current["printer"].is_object()
        && current["printer"].contains("printerNames") && current["printer"]["printerNames"].is_array())
        names = current["printer"]["printerNames"];
    const Json entry = toStd(name);
    Json next = Json::array();
    bool wasSelected = false;
    for (const Json& selected : names) {
        if (selected == entry)
            wasSelected = true;
        else
            next.push_back(selected);
    }
    if (!wasSelected)
        next.push_back(entry);
    savePrinterMembers({{"printerNames", next}});
}

void SettingsViewModel::chooseStrategy(const QString& value)
{
    for (const StrategyOption& option : kStrategyOptions) {
        if (value == QLatin1String(option.value)) {
            savePrinterMembers({{"printerStrategy", option.value}});
            return;
        }
    }
}

void SettingsViewModel::chooseLabelSize(int index)
{
    const auto& presets = labelSizePresets();
    if (index == int(presets.size())) {
        // The custom entry only opens the fields; the size stays until one is typed.
        if (!m_customSizeMode) {
            m_customSizeMode = true;
            Q_EMIT labelSizeChanged();
        }
        return;
    }
    if (index < 0 || index > int(presets.size()))
        return;
    const LabelSizePreset& preset = presets[index];
    const bool modeChanges = m_customSizeMode;
    m_customSizeMode = false;
    savePrinterMembers({{"labelWidth", preset.width},
        {"labelHeight", preset.height ? Json(*preset.height) : Json(nullptr)}});
    if (modeChanges)
        Q_EMIT labelSizeChanged();
}

// A size below 1 mm is not taken (the field holds the text; the stored size stays).
void SettingsViewModel::editLabelWidth(const QString& text)
{
    const std::optional<int> width = leadingWholeNumber(text);
    if (width && *width < 1)
        return;
    savePrinterMembers({{"labelWidth", width.value_or(0)}});
}

void SettingsViewModel::editLabelHeight(const QString& text)
{
    const std::optional<int> height = leadingWholeNumber(text);
    if (height && *height < 1)
        return;
    savePrinterMembers({{"labelHeight", height ? Json(*height) : Json(nullptr)}});
}

void SettingsViewModel::chooseCopies(int copies)
{
    if (copies < 1 || copies > 5)
        return;
    savePrinterMembers({{"copies", copies}});
}

void SettingsViewModel::toggleBlackAndWhite()
{
    savePrinterMembers({{"blackAndWhite", !blackAndWhite()}});
}

void SettingsViewModel::toggleRotate()
{
    savePrinterMembers({{"rotate", !rotate()}});
}

bool SettingsViewModel::askBeforeReprint() const
{
    return m_services && m_services->store && m_services->store->askBeforeReprint();
}

void SettingsViewModel::toggleAskBeforeReprint()
{
    if (m_services && m_services->store)
        m_services->store->setAskBeforeReprint(!askBeforeReprint());
}

// ---- print service, certificate, wizard, help, theme ----

void SettingsViewModel::retryCheck()
{
    if (!m_checking)
        qzCheck();
}

QCoro::Task<void> SettingsViewModel::qzCheck()
{
    QPointer<SettingsViewModel> self(this);
    m_checking = true;
    Q_EMIT printServiceChanged();

    QStringList printers;
    bool connected = false;
    try {
        QzTrayClient* qz = m_services ? m_services->qzTray : nullptr;
        if (!qz)
            throw Error(QStringLiteral("No print-service client"));
        QFuture<bool> connecting = qz->ensureConnected();
        co_await std::move(connecting);
        QCoro::Task<QStringList> listing = qz->listPrinters();
        printers = co_await std::move(listing);
        connected = qz->isConnected();
    } catch (...) {
        printers.clear();
        connected = false;
    }
    if (!self)
        co_return;
    m_detected = printers;
    m_connected = connected;
    m_checking = false;
    Q_EMIT printServiceChanged();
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

void SettingsViewModel::downloadCertificate()
{
    saveCertificate();
}

QCoro::Task<void> SettingsViewModel::saveCertificate()
{
    QPointer<SettingsViewModel> self(this);
    QCoro::Task<std::optional<QString>> saving = saveQzCertificate(
        m_services ? m_services->hostCommands : nullptr, m_services ? m_services->config : nullptr);
    const std::optional<QString> path = co_await std::move(saving);
    if (!self || !path)
        co_return;
    m_savedPath = *path;
    m_certificateSaved = true;
    Q_EMIT certificateChanged();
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
