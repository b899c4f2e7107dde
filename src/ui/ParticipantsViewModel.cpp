#include "ParticipantsViewModel.h"

#include "AppServices.h"
#include "AppShell.h"
#include "badge/BadgeBuilder.h"
#include "host/Error.h"
#include "JsonVariant.h"
#include "platform/PlatformClient.h"
#include "ScanWatcher.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "Translator.h"

#include <QLoggingCategory>

namespace tessaly {

namespace {
Q_LOGGING_CATEGORY(lcParticipantsScreen, "tessaly.ui")

// A non-empty text at `group`.`key` of a record; empty when any of it is missing.
QString nestedText(const Json& record, const char* group, const char* key)
{
    if (!record.is_object())
        return {};
    const auto it = record.find(group);
    return it == record.end() ? QString() : toQt(stringMember(*it, key));
}

const char* originName(PrintOrigin::Kind kind)
{
    switch (kind) {
    case PrintOrigin::Kind::Card:
        return "card";
    case PrintOrigin::Kind::Panel:
        return "panel";
    case PrintOrigin::Kind::Manual:
        return "manual";
    case PrintOrigin::Kind::Scan:
        return "scan";
    }
    return "";
}
} // namespace

ParticipantsViewModel::ParticipantsViewModel(QObject* parent)
    : QObject(parent)
    , m_list(this)
{
}

ParticipantsViewModel::~ParticipantsViewModel()
{
    if (m_watcher)
        m_watcher->setScreenOpen(false);
}

void ParticipantsViewModel::setEvent(Json event)
{
    m_event = std::move(event);
    if (m_watcher)
        m_watcher->setEventId(m_event.is_object() ? m_event.value("id", Json()) : Json());
    Q_EMIT eventChanged();
    Q_EMIT themeChanged(); // colour and logo follow the event
}

void ParticipantsViewModel::setServices(AppServices* services)
{
    m_services = services;
    if (!services)
        return;
    if (services->translator)
        connect(
            services->translator, &Translator::languageChanged, this, &ParticipantsViewModel::messageChanged);
    if (services->store && services->platform && !m_watcher) {
        m_watcher = std::make_unique<ScanWatcher>(*services->store, *services->platform);
        m_watcher->setEventId(m_event.is_object() ? m_event.value("id", Json()) : Json());
        m_watcher->setParticipantsSource([this]() -> const Json& { return m_list.all(); });
        m_watcher->setPrintAction(
            [this](const Json& participant, std::optional<QString> personalization, const Json& ticketId) {
                printParticipant(
                    participant, std::move(personalization), PrintOrigin {PrintOrigin::Kind::Scan, ticketId});
        });
        m_watcher->setAnnounce([this](const QString& name) {
            if (!m_services || !m_services->shell)
                return;
            const QString text = m_services->translator
                ? m_services->translator->text(
                    QStringLiteral("participants.printingBadge"), {{QStringLiteral("name"), name}})
                : translate(QStringLiteral("participants.printingBadge"), QStringLiteral("en"),
                    {{QStringLiteral("name"), name}});
            m_services->shell->toasts()->show(QStringLiteral("info"), text);
        });
    }
}

void ParticipantsViewModel::componentComplete()
{
    AppServices* services = AppServices::of(this);
    if (services && services->shell && services->shell->selectedEvent())
        setEvent(*services->shell->selectedEvent());
    setServices(services);
    open();
}

void ParticipantsViewModel::open()
{
    load();
    // Once the list is on its way: scans found meanwhile are matched against the list as it stands.
    if (m_watcher)
        m_watcher->setScreenOpen(true);
}

QString ParticipantsViewModel::message() const
{
    if (m_messageKey.isEmpty())
        return m_messageText;
    if (m_services && m_services->translator)
        return m_services->translator->text(m_messageKey);
    return translate(m_messageKey);
}

void ParticipantsViewModel::setSearch(const QString& search)
{
    if (search == m_list.search())
        return;
    m_list.setSearch(search);
    Q_EMIT searchChanged();
}

QVariant ParticipantsViewModel::eventVariant() const
{
    return toVariant(m_event);
}

QVariant ParticipantsViewModel::selectedParticipant() const
{
    return m_selected >= 0 ? toVariant(m_list.all()[size_t(m_selected)]) : QVariant();
}

QString ParticipantsViewModel::appId() const
{
    const AppStore* store = m_services ? m_services->store : nullptr;
    return store && store->auth() ? store->auth()->appId : QString();
}

// ---- loading ----

QCoro::Task<void> ParticipantsViewModel::load()
{
    QPointer<ParticipantsViewModel> self(this);
    setLoading(true);
    setMessage({}, {});

    // The services outlive the screen; the load may go on after it closed.
    PlatformClient* platform = m_services ? m_services->platform : nullptr;
    CacheDatabase* cache = m_services ? m_services->cache : nullptr;
    const Json eventId = m_event.is_object() ? m_event.value("id", Json()) : Json();
    const QString app = appId();

    QString failure;
    const auto noteFailure = [&failure] {
        if (failure.isEmpty())
            failure = errorMessage(std::current_exception());
    };
    try {
        if (!platform)
            throw Error(QStringLiteral("Failed to fetch participants: no platform"));
        // Both requests at once; the load waits for both.
        QCoro::Task<Json> participantsRequest = platform->fetchParticipants(eventId);
        QCoro::Task<Json> themeRequest = platform->fetchActiveTheme();
        Json participants;
        Json theme;
        try {
            participants = co_await std::move(participantsRequest);
        } catch (...) {
            noteFailure();
        }
        try {
            theme = co_await std::move(themeRequest);
        } catch (...) {
            noteFailure();
        }
        if (!failure.isEmpty())
            throw Error(failure);
        if (self) {
            setParticipants(participants);
            setTheme(theme);
        }
        if (cache) {
            QCoro::Task<void> saveList = cache->saveParticipants(app, eventId, std::move(participants));
            co_await std::move(saveList);
            QCoro::Task<void> saveTheme = cache->saveTheme(app, std::move(theme));
            co_await std::move(saveTheme);
        }
    } catch (...) {
        noteFailure();
    }
    // Closed meanwhile: the cache is written, nothing is shown.
    if (!self)
        co_return;

    if (!failure.isEmpty()) {
        qCWarning(lcParticipantsScreen).noquote() << "participants not loaded:" << failure;
        try {
            if (!cache)
                throw Error(failure);
            QCoro::Task<Json> cachedList = cache->loadParticipants(eventId);
            Json participants = co_await std::move(cachedList);
            QCoro::Task<std::optional<Json>> cachedTheme = cache->loadTheme(app);
            std::optional<Json> theme = co_await std::move(cachedTheme);
            if (!self)
                co_return;
            setParticipants(std::move(participants));
            if (theme)
                setTheme(std::move(*theme));
            setMessage(QStringLiteral("events.offlineCached"), {});
        } catch (...) {
            if (!self)
                co_return;
            qCWarning(lcParticipantsScreen).noquote()
                << "cached participants not read:" << errorMessage(std::current_exception());
            setMessage({}, failure);
        }
    }
    setLoading(false);
}

void ParticipantsViewModel::setParticipants(Json participants)
{
    const int before = m_list.totalCount();
    clearSelection();
    m_list.reset(std::move(participants));
    if (m_list.totalCount() != before)
        Q_EMIT countChanged();
}

void ParticipantsViewModel::setTheme(Json theme)
{
    if (theme == m_theme)
        return;
    m_theme = std::move(theme);
    Q_EMIT themeChanged();
}

void ParticipantsViewModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void ParticipantsViewModel::setMessage(const QString& key, const QString& text)
{
    if (key == m_messageKey && text == m_messageText)
        return;
    m_messageKey = key;
    m_messageText = text;
    Q_EMIT messageChanged();
}

// ---- selection ----

void ParticipantsViewModel::select(int row)
{
    const int source = m_list.sourceRow(row);
    if (source < 0 || source == m_selected)
        return;
    m_selected = source;
    Q_EMIT selectionChanged();
}

void ParticipantsViewModel::clearSelection()
{
    if (m_selected < 0)
        return;
    m_selected = -1;
    Q_EMIT selectionChanged();
}

// ---- printing ----

void ParticipantsViewModel::printRow(int row)
{
    const int source = m_list.sourceRow(row);
    if (source >= 0)
        printParticipant(
            m_list.all()[size_t(source)], std::nullopt, PrintOrigin {PrintOrigin::Kind::Card, {}});
}

void ParticipantsViewModel::printSelected()
{
    printParticipant(std::nullopt, std::nullopt, PrintOrigin {PrintOrigin::Kind::Panel, {}});
}

void ParticipantsViewModel::printManual(
    const QString& firstName, const QString& lastName, const QString& position, const QString& organization)
{
    if (firstName.trimmed().isEmpty() && lastName.trimmed().isEmpty())
        return;
    runManualPrint(manualParticipant(firstName, lastName, position, organization));
}

QCoro::Task<void> ParticipantsViewModel::runManualPrint(Json participant)
{
    QPointer<ParticipantsViewModel> self(this);
    if (++m_manualPrints == 1)
        Q_EMIT manualPrintingChanged();
    QCoro::Task<std::optional<PrintResult>> print
        = printParticipant(std::move(participant), std::nullopt, PrintOrigin {PrintOrigin::Kind::Manual, {}});
    co_await std::move(print);
    if (!self)
        co_return;
    if (--m_manualPrints == 0)
        Q_EMIT manualPrintingChanged();
    // Failed or not: the failure is in the log, the dialog closes either way.
    Q_EMIT manualPrintDone();
}

QCoro::Task<std::optional<PrintResult>> ParticipantsViewModel::printParticipant(
    std::optional<Json> participant, std::optional<QString> personalization, PrintOrigin origin)
{
    if (!participant && m_selected >= 0)
        participant = m_list.all()[size_t(m_selected)];
    if (!participant)
        co_return std::nullopt;

    // Everything the badge needs is read now; the screen may close while it prints.
    AppStore* store = m_services ? m_services->store : nullptr;
    PrintDispatcher* dispatcher = m_services ? m_services->printDispatcher : nullptr;
    try {
        if (!store || !dispatcher)
            throw Error(QStringLiteral("printing is not available"));
        const BadgeSettings settings = store->badgeSettings();
        badge::BadgeJob job = badge::badgeJobFromSettings(settings);
        job.input.participant = std::move(*participant);
        job.input.event = m_event;
        job.input.mainColor = mainColor();
        job.input.logo = logo();
        job.input.platformUrl = store->auth() ? store->auth()->platformUrl : QString();
        job.input.personalization = personalization.value_or(QString());
        job.input.language = store->language();
        const Json printer = printerSectionOf(settings);

        QCoro::Task<QString> build = badge::buildBadgePdfBase64(std::move(job.input), job.options);
        const QString pdfBase64 = co_await std::move(build);
        QCoro::Task<PrintResult> dispatch = dispatcher->dispatchPrint(pdfBase64, printer);
        PrintResult result = co_await std::move(dispatch);
        qCDebug(lcParticipantsScreen).noquote()
            << "badge printed from" << originName(origin.kind) << "by" << toQt(result.method);
        co_return result;
    } catch (...) {
        qCCritical(lcParticipantsScreen).noquote()
            << "Print failed:" << errorMessage(std::current_exception());
    }
    co_return std::nullopt;
}

// ---- records ----

QString ParticipantsViewModel::resolveMainColor(const Json& event, const Json& theme)
{
    QString color = nestedText(event, "colors", "mainColor");
    if (color.isEmpty())
        color = nestedText(theme, "general", "mainColor");
    return color.isEmpty() ? kDefaultMainColor : color;
}

QString ParticipantsViewModel::resolveLogo(const Json& event, const Json& theme)
{
    const QString logo = toQt(stringMember(event, "logo"));
    return logo.isEmpty() ? nestedText(theme, "logos", "logo") : logo;
}

Json ParticipantsViewModel::manualParticipant(const QString& firstName, const QString& lastName,
    const QString& position, const QString& organization, const QDateTime& now)
{
    Json participant = Json::object();
    participant["id"] = "manual-" + std::to_string(now.toMSecsSinceEpoch());
    participant["firstName"] = toStd(firstName.trimmed());
    participant["lastName"] = toStd(lastName.trimmed());
    participant["title"] = "";
    participant["position"] = toStd(position.trimmed());
    participant["email"] = "";
    participant["registrationDate"] = toStd(now.toUTC().toString(Qt::ISODateWithMs));
    participant["isOrganizer"] = false;
    participant["tickets"] = Json::array();
    const QString company = organization.trimmed();
    if (!company.isEmpty())
        participant["company"] = Json {{"id", 0}, {"name", toStd(company)}};
    return participant;
}

} // namespace tessaly
