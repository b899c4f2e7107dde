#include "ParticipantsViewModel.h"

#include "host/Error.h"
#include "host/HostCommands.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformRecords.h"
#include "PrintMarkKeys.h"
#include "ScanWatcher.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/PrintHistoryExport.h"
#include "ui/common/SavedDataNotice.h"
#include "ui/common/JsonVariant.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Translator.h"

#include <algorithm>
#include <QLocale>
#include <QLoggingCategory>

namespace tessaly {

namespace {
Q_LOGGING_CATEGORY(lcParticipantsScreen, "tessaly.ui")

Json idOf(const Json& participant)
{
    return participant.is_object() ? participant.value("id", Json()) : Json();
}

// A stored time in `language`'s short form, local: the time alone on the day of `now`.
QString shortTime(const QString& isoTime, const QString& language, const QDateTime& now)
{
    const QDateTime at = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!at.isValid())
        return isoTime;
    const QDateTime local = at.toLocalTime();
    const QLocale locale(language);
    if (local.date() == now.toLocalTime().date())
        return locale.toString(local.time(), QLocale::ShortFormat);
    return locale.toString(local, QLocale::ShortFormat);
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
    if (services->translator) {
        connect(
            services->translator, &Translator::languageChanged, this, &ParticipantsViewModel::messageChanged);
        connect(
            services->translator, &Translator::languageChanged, this, &ParticipantsViewModel::reprintChanged);
        connect(services->translator, &Translator::languageChanged, this,
            &ParticipantsViewModel::selectedPrintsChanged);
    }
    if (services->store && services->platform && !m_watcher) {
        m_watcher = std::make_unique<ScanWatcher>(*services->store, *services->platform);
        m_watcher->setEventId(m_event.is_object() ? m_event.value("id", Json()) : Json());
        m_watcher->setParticipantsSource([this]() -> const Json& { return m_list.all(); });
        // Scans print through the desk; the toast follows its answer.
        m_watcher->setPrintAction(
            [this](const Json& participant, std::optional<QString> personalization, const Json& ticketId) {
                printScan(participant, std::move(personalization), ticketId);
            });
        m_watcher->setWarn([this](const Json& ticketId) {
            if (m_services && m_services->shell)
                m_services->shell->toasts()->show(QStringLiteral("warning"),
                    text(QStringLiteral("participants.scanNoParticipant"),
                        {{QStringLiteral("ticket"), idText(ticketId)}}));
        });
        // What a crash left unprinted while Auto-Print was on: offered, never printed unasked.
        m_watcher->setHistory(services->printHistory);
        // The watcher's mark moves past a scan once the desk has its row.
        m_watcher->followDesk(services->printDesk);
        m_watcher->setOfferMissed([this](std::vector<ScanWatcher::MissedScan> scans, const QString& since) {
            m_missedScans.offer(std::move(scans), since);
        });
        m_missedScans.setWatcher(m_watcher.get());
        m_missedScans.setTranslator(services->translator);
    }
    connectDesk();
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
    // Side by side: the list never waits for the history.
    loadPrints();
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
        return m_services->translator->text(m_messageKey, m_messageValues);
    return translate(m_messageKey, QStringLiteral("en"), m_messageValues);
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

QString ParticipantsViewModel::language() const
{
    if (m_services && m_services->translator)
        return m_services->translator->language();
    const AppStore* store = m_services ? m_services->store : nullptr;
    return store ? store->language() : QStringLiteral("en");
}

QString ParticipantsViewModel::text(const QString& key, const TranslationValues& values) const
{
    return translate(key, language(), values);
}

QString ParticipantsViewModel::platformUrl() const
{
    const AppStore* store = m_services ? m_services->store : nullptr;
    return store && store->auth() ? store->auth()->platformUrl : QString();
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
    const int round = ++m_loadRound;
    m_freshIn = false;
    if (m_watcher)
        m_watcher->listChanged(false);
    // Beside the requests: the cached copy, shown until the answer is in.
    showCached(round);

    // The services outlive the screen; the load may go on after it closed.
    PlatformClient* platform = m_services ? m_services->platform : nullptr;
    CacheDatabase* cache = m_services ? m_services->cache : nullptr;
    const Json eventId = m_event.is_object() ? m_event.value("id", Json()) : Json();
    const QString app = appId();

    QString failure;
    std::exception_ptr failed; // the first failure, which the notice tells
    const auto noteFailure = [&failure, &failed] {
        if (failure.isEmpty()) {
            failed = std::current_exception();
            failure = errorMessage(failed);
        }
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
        if (self && round == m_loadRound) {
            m_freshIn = true;
            setTheme(theme);
            setParticipants(participants);
        }
        // What arrived stays shown when it can't be kept: a failed write is the disk's trouble
        // (the cache reports it), not the network's.
        if (cache) {
            try {
                QCoro::Task<void> saveList = cache->saveParticipants(app, eventId, std::move(participants));
                co_await std::move(saveList);
                QCoro::Task<void> saveTheme = cache->saveTheme(app, std::move(theme));
                co_await std::move(saveTheme);
            } catch (...) {
                qCWarning(lcParticipantsScreen).noquote()
                    << "participants not cached:" << errorMessage(std::current_exception());
            }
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
            m_freshIn = true;
            if (theme)
                setTheme(std::move(*theme));
            const SavedDataNotice notice = savedDataNotice(failed);
            setMessage(notice.key, {}, notice.values);
            setParticipants(std::move(participants));
        } catch (...) {
            if (!self)
                co_return;
            qCWarning(lcParticipantsScreen).noquote()
                << "cached participants not read:" << errorMessage(std::current_exception());
            setMessage({}, failure);
            // The list stays as it was; pending scans are now told about.
            m_freshIn = true;
            if (m_watcher)
                m_watcher->listChanged(true);
        }
    }
    // Even when reading the cache failed too, the load is over: counts show what is there.
    m_hasList = true;
    m_showsCached = false;
    setLoading(false);
    Q_EMIT loadingChanged();
}

QCoro::Task<void> ParticipantsViewModel::showCached(int round)
{
    QPointer<ParticipantsViewModel> self(this);
    CacheDatabase* cache = m_services ? m_services->cache : nullptr;
    if (!cache)
        co_return;
    const Json eventId = m_event.is_object() ? m_event.value("id", Json()) : Json();
    const QString app = appId();
    try {
        QCoro::Task<Json> cachedList = cache->loadParticipants(eventId);
        Json participants = co_await std::move(cachedList);
        QCoro::Task<std::optional<Json>> cachedTheme = cache->loadTheme(app);
        std::optional<Json> theme = co_await std::move(cachedTheme);
        // Too late (the answer is in, or another load began), or nothing worth showing.
        if (!self || round != m_loadRound || m_freshIn || !participants.is_array() || participants.empty())
            co_return;
        if (theme && m_theme.is_null())
            setTheme(std::move(*theme));
        setParticipants(std::move(participants), false);
    } catch (...) {
        // The load's own fallback reads the cache again and says what failed.
        qCInfo(lcParticipantsScreen).noquote()
            << "cached participants not shown while loading:" << errorMessage(std::current_exception());
    }
}

void ParticipantsViewModel::setParticipants(Json participants, bool settled)
{
    const int before = m_list.totalCount();
    // The selection follows its participant into the new list (the fresh list after the cached
    // copy), else it ends.
    const Json selectedId = m_selected >= 0 ? idOf(m_list.all()[size_t(m_selected)]) : Json();
    m_list.reset(std::move(participants));
    int selected = -1;
    if (!selectedId.is_null()) {
        for (size_t i = 0; i < m_list.all().size(); ++i) {
            if (idOf(m_list.all()[i]) == selectedId) {
                selected = int(i);
                break;
            }
        }
    }
    if (selected != m_selected) {
        m_selected = selected;
        Q_EMIT selectionChanged();
        Q_EMIT selectedPrintsChanged();
    } else if (selected >= 0) {
        Q_EMIT selectionChanged(); // the record may have changed
    }
    if (m_list.totalCount() != before)
        Q_EMIT countChanged();
    Q_EMIT printsChanged();
    if (!m_hasList || m_showsCached == settled) {
        m_hasList = true;
        m_showsCached = !settled;
        Q_EMIT loadingChanged();
    }
    // Scans that found nobody in the list before are matched against this one.
    if (m_watcher)
        m_watcher->listChanged(settled);
}

// ---- print history ----

QCoro::Task<void> ParticipantsViewModel::loadPrints()
{
    QPointer<ParticipantsViewModel> self(this);
    PrintDesk* desk = m_services ? m_services->printDesk : nullptr;
    PrintHistory* history = m_services ? m_services->printHistory : nullptr;
    if (!desk && !history)
        co_return;
    try {
        QCoro::Task<PrintSummaries> reading = desk ? desk->loadSummaries(platformUrl(), idOf(m_event))
                                                   : history->rows().loadSummaries(platformUrl(), idOf(m_event));
        PrintSummaries summaries = co_await std::move(reading);
        if (!self)
            co_return;
        m_list.setSummaries(std::move(summaries));
        Q_EMIT printsChanged();
        Q_EMIT selectedPrintsChanged();
    } catch (...) {
        qCWarning(lcParticipantsScreen).noquote()
            << "print history not read:" << errorMessage(std::current_exception());
    }
}

void ParticipantsViewModel::setPrintFilter(int filter)
{
    if (filter < 0 || filter > 2 || filter == printFilter())
        return;
    m_list.setPrintFilter(ParticipantListModel::PrintFilter(filter));
    Q_EMIT printFilterChanged();
}

int ParticipantsViewModel::selectedPrintCount() const
{
    const PrintSummary* summary = m_list.summaryAt(m_selected);
    return summary ? summary->count : 0;
}

QString ParticipantsViewModel::selectedLastPrintedAt() const
{
    const PrintSummary* summary = m_list.summaryAt(m_selected);
    return summary ? summary->lastPrintedAt : QString();
}

QString ParticipantsViewModel::selectedPrintMark() const
{
    const PrintSummary* summary = m_list.summaryAt(m_selected);
    if (!summary)
        return {};
    return printMarkText(printStateOf(summary), markTimeOf(*summary), summary->count,
        language());
}

bool ParticipantsViewModel::selectedPrinting() const
{
    return m_list.isPrinting(m_selected);
}

QString ParticipantsViewModel::printedMark(const QString& lastPrintedAt, int count) const
{
    return printedMarkText(lastPrintedAt, count, language());
}

QString ParticipantsViewModel::printMark(int state, const QString& time, int count) const
{
    return printMarkText(PrintState(state), time, count, language());
}

QString ParticipantsViewModel::printMarkText(
    PrintState state, const QString& time, int count, const QString& language, const QDateTime& now)
{
    switch (state) {
    case PrintState::Printed:
        return printedMarkText(time, std::max(count, 1), language, now);
    case PrintState::OpenedAsPdf:
    case PrintState::Sending:
        return translate(QString::fromLatin1(printMarkKey(state)), language,
            {{QStringLiteral("time"), shortTime(time, language, now)}});
    case PrintState::None:
        break;
    }
    return {};
}

QString ParticipantsViewModel::shortTimeText(const QString& isoTime, const QString& language, const QDateTime& now)
{
    return shortTime(isoTime, language, now);
}

QString ParticipantsViewModel::printedMarkText(
    const QString& lastPrintedAt, int count, const QString& language, const QDateTime& now)
{
    if (count <= 0)
        return {};
    QString mark = lastPrintedAt.isEmpty()
        ? translate(QStringLiteral("printHistory.printed"), language)
        : translate(QStringLiteral("printHistory.printedAt"), language,
            {{QStringLiteral("time"), shortTime(lastPrintedAt, language, now)}});
    if (count > 1)
        mark += QLatin1Char(' ')
            + translate(
                QStringLiteral("printHistory.printCount"), language, {{QStringLiteral("count"), count}});
    return mark;
}

QString ParticipantsViewModel::reprintMessage() const
{
    if (!m_reprint)
        return {};
    const PrintSummary& last = m_reprint->last;
    const QString name = ParticipantListModel::fullName(m_reprint->request.participant);
    const PrintState state = printStateOf(&last);
    const QString time = shortTime(markTimeOf(last), language(), QDateTime::currentDateTime());
    if (state == PrintState::OpenedAsPdf)
        return text(QStringLiteral("printHistory.reprintMessageOpened"), {{QStringLiteral("time"), time}});
    if (state == PrintState::Sending)
        return text(QStringLiteral("printHistory.reprintMessageUnknown"),
            {{QStringLiteral("name"), name}, {QStringLiteral("time"), time}});
    if (last.lastMethod != "qz")
        return text(QStringLiteral("printHistory.reprintMessageViewer"),
            {{QStringLiteral("name"), name}, {QStringLiteral("time"), time}});
    QStringList printers;
    for (const std::string& printer : last.lastPrinterNames)
        printers.append(toQt(printer));
    return text(QStringLiteral("printHistory.reprintMessage"),
        {{QStringLiteral("name"), name}, {QStringLiteral("time"), time},
            {QStringLiteral("printer"), printers.join(QStringLiteral(", "))}});
}

void ParticipantsViewModel::confirmReprint()
{
    if (!m_reprint)
        return;
    PendingReprint pending = std::move(*m_reprint);
    m_reprint.reset();
    Q_EMIT reprintChanged();
    askDesk(std::move(pending.request), true);
}

void ParticipantsViewModel::cancelReprint()
{
    if (!m_reprint)
        return;
    m_reprint.reset();
    Q_EMIT reprintChanged();
}

void ParticipantsViewModel::exportHistory()
{
    if (!m_exporting)
        runExport();
}

QCoro::Task<void> ParticipantsViewModel::runExport()
{
    QPointer<ParticipantsViewModel> self(this);
    PrintHistory* history = m_services ? m_services->printHistory : nullptr;
    HostCommands* commands = m_services ? m_services->hostCommands : nullptr;
    QPointer<AppShell> shell = m_services ? m_services->shell : nullptr;
    if (!history || !commands) {
        if (shell)
            shell->toasts()->show(QStringLiteral("error"), text(QStringLiteral("printHistory.exportFailed")));
        co_return;
    }
    m_exporting = true;
    Q_EMIT exportingChanged();
    QCoro::Task<std::optional<QString>> saving
        = exportPrintHistory(*history, *commands, platformUrl(), idOf(m_event), m_list.all());
    const std::optional<QString> path = co_await std::move(saving);
    if (!self)
        co_return;
    m_exporting = false;
    Q_EMIT exportingChanged();
    if (shell) {
        if (path)
            shell->toasts()->show(QStringLiteral("success"),
                text(QStringLiteral("printHistory.exported"), {{QStringLiteral("path"), *path}}));
        else
            shell->toasts()->show(QStringLiteral("error"), text(QStringLiteral("printHistory.exportFailed")));
    }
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

void ParticipantsViewModel::setMessage(const QString& key, const QString& text, const TranslationValues& values)
{
    if (key == m_messageKey && text == m_messageText && values == m_messageValues)
        return;
    m_messageKey = key;
    m_messageText = text;
    m_messageValues = values;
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
    Q_EMIT selectedPrintsChanged();
}

void ParticipantsViewModel::clearSelection()
{
    if (m_selected < 0)
        return;
    m_selected = -1;
    Q_EMIT selectionChanged();
    Q_EMIT selectedPrintsChanged();
}

// ---- printing ----

void ParticipantsViewModel::printRow(int row)
{
    const int source = m_list.sourceRow(row);
    if (source >= 0)
        askDesk(printRequest(m_list.all()[size_t(source)], PrintOrigin::Click), false);
}

void ParticipantsViewModel::printSelected()
{
    if (m_selected >= 0)
        askDesk(printRequest(m_list.all()[size_t(m_selected)], PrintOrigin::Panel), false);
}

int ParticipantsViewModel::printManual(
    const QString& firstName, const QString& lastName, const QString& position, const QString& organization)
{
    if (firstName.trimmed().isEmpty() && lastName.trimmed().isEmpty())
        return 0;
    const int printId = ++m_lastManualPrint;
    askDesk(printRequest(manualParticipant(firstName, lastName, position, organization), PrintOrigin::Manual),
        false, printId);
    return printId;
}

PrintRequest ParticipantsViewModel::printRequest(
    Json participant, PrintOrigin origin, std::optional<QString> personalization, Json ticketId) const
{
    PrintRequest request;
    request.subject.platformUrl = platformUrl();
    request.subject.eventId = idOf(m_event);
    request.subject.participantId = idOf(participant);
    request.subject.personalization = personalization.value_or(QString());
    request.subject.origin = origin;
    request.subject.ticketId = origin == PrintOrigin::Scan ? std::move(ticketId) : Json();
    request.participant = std::move(participant);
    request.event = m_event;
    request.theme = m_theme;
    return request;
}

QCoro::Task<void> ParticipantsViewModel::askDesk(PrintRequest request, bool confirmed, int manualPrintId)
{
    QPointer<ParticipantsViewModel> self(this);
    PrintDesk* desk = m_services ? m_services->printDesk : nullptr;
    const bool manual = request.subject.origin == PrintOrigin::Manual;
    if (!desk) {
        qCCritical(lcParticipantsScreen) << "Print failed: printing is not available";
        if (manual)
            Q_EMIT manualPrintDone(manualPrintId);
        co_return;
    }
    if (manual) {
        const bool before = manualPrinting();
        ++m_pendingManual;
        if (!before)
            Q_EMIT manualPrintingChanged();
    }
    // Kept for the question: asked again, confirmed, it is the same request.
    PrintRequest kept = request;
    QCoro::Task<PrintAnswer> asking = desk->request(std::move(request), confirmed);
    const PrintAnswer answer = co_await std::move(asking);
    if (!self)
        co_return;
    if (manual) {
        --m_pendingManual;
        // A job that ended before the answer came has nothing left to wait for.
        const bool underWay = answer.kind == PrintAnswer::Kind::Started && desk->job(answer.jobId);
        if (underWay)
            m_manualJobs.emplace(answer.jobId, manualPrintId);
        if (!manualPrinting())
            Q_EMIT manualPrintingChanged();
        if (!underWay)
            Q_EMIT manualPrintDone(manualPrintId);
        co_return;
    }
    if (answer.kind == PrintAnswer::Kind::AskFirst && answer.last) {
        m_reprint = PendingReprint {std::move(kept), *answer.last};
        Q_EMIT reprintChanged();
    }
}

QCoro::Task<void> ParticipantsViewModel::printScan(
    Json participant, std::optional<QString> personalization, Json ticketId)
{
    PrintDesk* desk = m_services ? m_services->printDesk : nullptr;
    if (!desk) {
        qCCritical(lcParticipantsScreen) << "Print failed: printing is not available";
        if (m_watcher)
            m_watcher->printSettled(ticketId);
        co_return;
    }
    QPointer<ScanWatcher> watcher = m_watcher.get();
    const Json scanned = ticketId;
    // What the toast needs is read now: the screen may close before the desk answers.
    QPointer<AppShell> shell = m_services->shell;
    const QString lang = language();
    const QString name = ParticipantListModel::fullName(participant);
    // A scan never asks, but says so when the participant has a badge already.
    const bool again = printStateRule(
        printStateOf(findSummary(m_list.summaries(), idOf(participant))))
                           .asksBeforeReprint;
    QCoro::Task<PrintAnswer> asking = desk->request(
        printRequest(std::move(participant), PrintOrigin::Scan, std::move(personalization), std::move(ticketId)));
    const PrintAnswer answer = co_await std::move(asking);
    // Nothing prints for this scan: the participant's badge is under way already.
    if (answer.kind != PrintAnswer::Kind::Started && watcher)
        watcher->printSettled(scanned);
    if (!shell)
        co_return;
    const QString key = answer.kind == PrintAnswer::Kind::Busy ? QStringLiteral("participants.alreadyPrinting")
        : again                                                 ? QStringLiteral("printHistory.printingAgain")
                                                                : QStringLiteral("participants.printingBadge");
    shell->toasts()->show(QStringLiteral("info"), translate(key, lang, {{QStringLiteral("name"), name}}));
}

// ---- the print desk's reports ----

void ParticipantsViewModel::connectDesk()
{
    PrintDesk* desk = m_services ? m_services->printDesk : nullptr;
    if (!desk)
        return;
    connect(desk, &PrintDesk::summaryChanged, this, &ParticipantsViewModel::onSummaryChanged,
        Qt::UniqueConnection);
    connect(desk, &PrintDesk::printingChanged, this, &ParticipantsViewModel::onPrintingChanged,
        Qt::UniqueConnection);
    connect(desk, &PrintDesk::jobChanged, this, &ParticipantsViewModel::onJobChanged, Qt::UniqueConnection);
    // Prints started before the screen opened show as under way too.
    for (const Json& participantId : desk->participantsPrinting(platformUrl(), idOf(m_event)))
        m_list.setPrinting(participantId, true);
}

bool ParticipantsViewModel::isThisEvent(const PrintSubject& subject) const
{
    return PrintDesk::eventKey(subject.platformUrl, subject.eventId)
        == PrintDesk::eventKey(platformUrl(), idOf(m_event));
}

void ParticipantsViewModel::onSummaryChanged(const PrintSubject& subject, const PrintSummary& summary)
{
    if (!isThisEvent(subject))
        return;
    m_list.notePrint(subject.participantId, summary);
    Q_EMIT printsChanged();
    if (m_selected >= 0 && idOf(m_list.all()[size_t(m_selected)]) == subject.participantId)
        Q_EMIT selectedPrintsChanged();
}

void ParticipantsViewModel::onPrintingChanged(const PrintSubject& subject, bool printing)
{
    if (!isThisEvent(subject))
        return;
    m_list.setPrinting(subject.participantId, printing);
    if (m_selected >= 0 && idOf(m_list.all()[size_t(m_selected)]) == subject.participantId)
        Q_EMIT selectedPrintingChanged();
}

void ParticipantsViewModel::onJobChanged(const PrintJob& job)
{
    const auto manualJob = job.ended() ? m_manualJobs.find(job.id) : m_manualJobs.end();
    if (manualJob == m_manualJobs.end())
        return;
    const int printId = manualJob->second;
    m_manualJobs.erase(manualJob);
    if (!manualPrinting())
        Q_EMIT manualPrintingChanged();
    // Printed, opened or failed (the failure is in the log): the dialog that started it closes.
    Q_EMIT manualPrintDone(printId);
}

// ---- records ----

QString ParticipantsViewModel::resolveMainColor(const Json& event, const Json& theme)
{
    return PrintDesk::resolveMainColor(event, theme);
}

QString ParticipantsViewModel::resolveLogo(const Json& event, const Json& theme)
{
    return PrintDesk::resolveLogo(event, theme);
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
