/*
 * Runs the participant screen: it loads an event's participants and theme, keeps the selection,
 * and prints badges. componentComplete() takes over event and services, then open() starts the
 * list and the print history. load() first shows the cached copy, then the platform's answer, or
 * falls back to the cache; each list goes through setParticipants(), which carries the selection
 * over and tells the scan watcher. Clicks and the panel print through requestPrint(), which may
 * ask first, while scans and manual entries go straight to printParticipant(). The coroutines hold
 * a QPointer to the view model, since it may be destroyed while they wait.
 */
#include "ParticipantsViewModel.h"

#include "AppServices.h"
#include "AppShell.h"
#include "badge/BadgeBuilder.h"
#include "host/Error.h"
#include "host/HostCommands.h"
#include "JsonVariant.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformRecords.h"
#include "ScanWatcher.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/PrintHistoryExport.h"
#include "Translator.h"

#include <QLocale>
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

// Null when the record is no object or has no id; setParticipants() and notePrinted() take a null
// id as belonging to nobody.
Json idOf(const Json& participant)
{
    return participant.is_object() ? participant.value("id", Json()) : Json();
}

// A stored time in `language`'s short form, local: the time alone on the day of `now`.
QString shortTime(const QString& isoTime, const QString& language, const QDateTime& now)
{
    // A text that is not an ISO time is shown as it is stored, not dropped.
    const QDateTime at = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!at.isValid())
        return isoTime;
    const QDateTime local = at.toLocalTime();
    const QLocale locale(language);
    // Both days are compared in local time. At UTC+2, a time stored as 22:30Z yesterday is 00:30
    // today, so it shows the time alone.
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
    // Members are destroyed after this body, so the watcher still exists here and hears that the
    // screen has closed.
    if (m_watcher)
        m_watcher->setScreenOpen(false);
}

void ParticipantsViewModel::setEvent(Json event)
{
    m_event = std::move(event);
    // The watcher may not exist yet; setServices() hands it the event's id when it creates it.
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
        // Message and reprint question are translated when they are read, so a language change
        // only has to signal them as changed.
        connect(
            services->translator, &Translator::languageChanged, this, &ParticipantsViewModel::messageChanged);
        connect(
            services->translator, &Translator::languageChanged, this, &ParticipantsViewModel::reprintChanged);
    }
    // The watcher is created once and needs both store and platform; without them the screen works
    // but follows no scans.
    if (services->store && services->platform && !m_watcher) {
        m_watcher = std::make_unique<ScanWatcher>(*services->store, *services->platform);
        m_watcher->setEventId(m_event.is_object() ? m_event.value("id", Json()) : Json());
        // Hands out a reference to the list itself, so the watcher reads the current participants
        // at each call.
        m_watcher->setParticipantsSource([this]() -> const Json& { return m_list.all(); });
        // Goes to printParticipant() directly, past the reprint question, and passes the ticket id
        // on for the print history.
        m_watcher->setPrintAction(
            [this](const Json& participant, std::optional<QString> personalization, const Json& ticketId) {
                printParticipant(participant, std::move(personalization), PrintOrigin::Scan, ticketId);
            });
        // A scan never asks, but says so when the participant has a badge already.
        m_watcher->setAnnounce([this](const QString& name, const Json& participant) {
            if (!m_services || !m_services->shell)
                return;
            const bool again = PrintHistory::find(m_list.summaries(), idOf(participant)) != nullptr;
            m_services->shell->toasts()->show(QStringLiteral("info"),
                text(again ? QStringLiteral("printHistory.printingAgain")
                           : QStringLiteral("participants.printingBadge"),
                    {{QStringLiteral("name"), name}}));
        });
        m_watcher->setWarn([this](const Json& ticketId) {
            if (m_services && m_services->shell)
                m_services->shell->toasts()->show(QStringLiteral("warning"),
                    text(QStringLiteral("participants.scanNoParticipant"),
                        {{QStringLiteral("ticket"), idText(ticketId)}}));
        });
    }
}

void ParticipantsViewModel::componentComplete()
{
    AppServices* services = AppServices::of(this);
    // Event and services must be in place before open(), because load() and loadPrints() read both
    // as soon as they start.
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
    // A key is translated at each read and so follows the language; a literal text, such as an
    // error, is returned unchanged.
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
    // No selection (-1) gives an invalid QVariant, which QML sees as undefined.
    return m_selected >= 0 ? toVariant(m_list.all()[size_t(m_selected)]) : QVariant();
}

QString ParticipantsViewModel::language() const
{
    // The translator's language comes first, then the stored one, then English when there is no
    // store either.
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
    // Empty while the store holds no session.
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
    // Numbers the loads. An answer whose number is no longer the current one is not put on screen,
    // so a slow earlier load cannot replace the list of a later one.
    const int round = ++m_loadRound;
    // Cleared before showCached() starts: the flag is what stops the cached copy from covering a
    // list that has already arrived.
    m_freshIn = false;
    if (m_watcher)
        m_watcher->listChanged(false);
    // Beside the requests: the cached copy, shown until the answer is in.
    showCached(round);

    // The services outlive the screen; the load may go on after it closed.
    PlatformClient* platform = m_services ? m_services->platform : nullptr;
    CacheDatabase* cache = m_services ? m_services->cache : nullptr;
    // Event and app ids are copied before the first co_await, so the cache is written under the
    // ids the requests were made for, even if setEvent() runs meanwhile.
    const Json eventId = m_event.is_object() ? m_event.value("id", Json()) : Json();
    const QString app = appId();

    QString failure;
    // Keeps the first failure only: when both requests fail, the participants' error is the one
    // reported. It reads the exception being handled, so it may be called only inside a catch
    // block.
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
        // Each request has its own try, so a failed participants request does not skip the wait
        // for the theme.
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
        // One failed request fails the whole load: participants that arrived without a theme are
        // not shown, and the cache is read instead.
        if (!failure.isEmpty())
            throw Error(failure);
        // Both are passed as copies, since the originals are still needed for the cache below. The
        // cache is written even when the screen has closed or a newer load has begun.
        if (self && round == m_loadRound) {
            m_freshIn = true;
            setTheme(theme);
            setParticipants(participants);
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
            // Without a cache the original failure is thrown on, so the handler below shows it as
            // the message.
            if (!cache)
                throw Error(failure);
            QCoro::Task<Json> cachedList = cache->loadParticipants(eventId);
            Json participants = co_await std::move(cachedList);
            QCoro::Task<std::optional<Json>> cachedTheme = cache->loadTheme(app);
            std::optional<Json> theme = co_await std::move(cachedTheme);
            if (!self)
                co_return;
            // Set before the list is handed over, so that a showCached() still waiting gives up
            // instead of marking the list as provisional again.
            m_freshIn = true;
            // A cache without a theme leaves the current one in place.
            if (theme)
                setTheme(std::move(*theme));
            setMessage(QStringLiteral("events.offlineCached"), {});
            setParticipants(std::move(participants));
        } catch (...) {
            if (!self)
                co_return;
            qCWarning(lcParticipantsScreen).noquote()
                << "cached participants not read:" << errorMessage(std::current_exception());
            // The first failure is shown, not the cache's own error, which goes to the log only.
            setMessage({}, failure);
            // The list stays as it was; pending scans are now told about.
            m_freshIn = true;
            if (m_watcher)
                m_watcher->listChanged(true);
        }
    }
    // Even when reading the cache failed too, the load is over: counts show what is there.
    m_hasList = true;
    // Both flags are set before the signals, so whoever reads them on loadingChanged sees the
    // final state. setLoading() signals only a change of m_loading, hence the second signal for
    // these two.
    m_showsCached = false;
    setLoading(false);
    Q_EMIT loadingChanged();
}

// Shows the cached copy while load() waits for the platform. `round` is the number of the load it
// belongs to; without a cache, or with an empty cached list, the screen stays as it is.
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
        // Only fills a gap: a theme already on screen is not replaced by the cached one.
        if (theme && m_theme.is_null())
            setTheme(std::move(*theme));
        // Passed as not settled, so the watcher and the loading state know that a fresher list may
        // follow.
        setParticipants(std::move(participants), false);
    } catch (...) {
        // The load's own fallback reads the cache again and says what failed.
        qCInfo(lcParticipantsScreen).noquote()
            << "cached participants not shown while loading:" << errorMessage(std::current_exception());
    }
}

// Every new list comes through here. `settled` is false for the cached copy shown during a load
// and true for a load's result. The selection is an index into the list, so it has to be found
// again by id: a participant selected at index 2 who is at index 5 in the new list gives
// m_selected 5.
void ParticipantsViewModel::setParticipants(Json participants, bool settled)
{
    const int before = m_list.totalCount();
    // The selection follows its participant into the new list (the fresh list after the cached
    // copy), else it ends.
    const Json selectedId = m_selected >= 0 ? idOf(m_list.all()[size_t(m_selected)]) : Json();
    m_list.reset(std::move(participants));
    int selected = -1;
    // A participant without an id cannot be told from others without one, so that selection ends.
    // With duplicate ids the first record is taken.
    if (!selectedId.is_null()) {
        for (size_t i = 0; i < m_list.all().size(); ++i) {
            if (idOf(m_list.all()[i]) == selectedId) {
                selected = int(i);
                break;
            }
        }
    }
    // The prints of the selection are signalled only when its index changed; for the same index
    // the record alone is signalled.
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
    // m_showsCached should be the opposite of `settled`, so equal values mean it is out of date.
    // With the cached copy on screen (true), a settled list (true) turns it to false and signals;
    // a second settled list finds false against true and stays quiet.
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
    PrintHistory* history = m_services ? m_services->printHistory : nullptr;
    if (!history)
        co_return;
    try {
        QCoro::Task<PrintSummaries> reading = history->loadSummaries(platformUrl(), idOf(m_event));
        PrintSummaries summaries = co_await std::move(reading);
        // The summaries are kept in the list model, so nothing can be stored once the screen has
        // gone.
        if (!self)
            co_return;
        m_list.setSummaries(std::move(summaries));
        Q_EMIT printsChanged();
        Q_EMIT selectedPrintsChanged();
    } catch (...) {
        // A failed read leaves the marks as they were and shows no message; the participants do
        // not depend on it.
        qCWarning(lcParticipantsScreen).noquote()
            << "print history not read:" << errorMessage(std::current_exception());
    }
}

// Updates the marks on screen after a successful print, in memory only; the lasting record is
// written by printParticipant() through the history.
void ParticipantsViewModel::notePrinted(const Json& participantId, const PrintResult& result)
{
    if (participantId.is_null())
        return;
    PrintSummary summary;
    // Starts from a copy of the earlier summary, so a count of 2 becomes 3; a participant without
    // one starts from a new summary.
    if (const PrintSummary* before = PrintHistory::find(m_list.summaries(), participantId))
        summary = *before;
    ++summary.count;
    summary.lastPrintedAt = CacheDatabase::timestamp();
    summary.lastMethod = result.method;
    // The names belong to the last print alone: a print by another method than "qz" clears those
    // of the print before.
    summary.lastPrinterNames = result.method == "qz" ? result.printerNames : std::vector<std::string>();
    m_list.notePrint(participantId, summary);
    Q_EMIT printsChanged();
    if (m_selected >= 0 && idOf(m_list.all()[size_t(m_selected)]) == participantId)
        Q_EMIT selectedPrintsChanged();
}

void ParticipantsViewModel::setPrintFilter(int filter)
{
    // The accepted range is that of ParticipantListModel::PrintFilter, 0 to 2, so the cast below
    // always gives one of its values.
    if (filter < 0 || filter > 2 || filter == printFilter())
        return;
    m_list.setPrintFilter(ParticipantListModel::PrintFilter(filter));
    Q_EMIT printFilterChanged();
}

int ParticipantsViewModel::selectedPrintCount() const
{
    // Without a selection the index is -1, for which summaryAt() returns null, and the count is 0.
    const PrintSummary* summary = m_list.summaryAt(m_selected);
    return summary ? summary->count : 0;
}

QString ParticipantsViewModel::selectedLastPrintedAt() const
{
    const PrintSummary* summary = m_list.summaryAt(m_selected);
    return summary ? summary->lastPrintedAt : QString();
}

QString ParticipantsViewModel::printedMark(const QString& lastPrintedAt, int count) const
{
    return printedMarkText(lastPrintedAt, count, language());
}

// Builds the mark from its arguments alone. A count of 3 with a time gives the "printedAt" text, a
// blank and the "printCount" text with 3; a count of 1 leaves the second part out, and 0 or less
// gives an empty mark.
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
    const PrintSummary* last = PrintHistory::find(m_list.summaries(), idOf(m_reprint->participant));
    const QString name = ParticipantListModel::fullName(m_reprint->participant);
    const QString time
        = last ? shortTime(last->lastPrintedAt, language(), QDateTime::currentDateTime()) : QString();
    // Printer names are kept only for "qz" prints, so other prints, or a missing summary, get the
    // wording without a printer.
    if (!last || last->lastMethod != "qz")
        return text(QStringLiteral("printHistory.reprintMessageViewer"),
            {{QStringLiteral("name"), name}, {QStringLiteral("time"), time}});
    QStringList printers;
    for (const std::string& printer : last->lastPrinterNames)
        printers.append(toQt(printer));
    return text(QStringLiteral("printHistory.reprintMessage"),
        {{QStringLiteral("name"), name}, {QStringLiteral("time"), time},
            {QStringLiteral("printer"), printers.join(QStringLiteral(", "))}});
}

// The way in for prints that may need a question first. Without a store the guard counts as off.
// When the question is due, nothing is printed until confirmReprint().
void ParticipantsViewModel::requestPrint(Json participant, PrintOrigin origin)
{
    const AppStore* store = m_services ? m_services->store : nullptr;
    const bool guard = store && store->askBeforeReprint();
    if (PrintHistory::asksBeforePrinting(
            guard, PrintHistory::find(m_list.summaries(), idOf(participant)), origin)) {
        // One question waits at a time: a later request that needs asking replaces the one still
        // open.
        m_reprint = PendingReprint {std::move(participant), origin};
        Q_EMIT reprintChanged();
        return;
    }
    printParticipant(std::move(participant), std::nullopt, origin);
}

void ParticipantsViewModel::confirmReprint()
{
    if (!m_reprint)
        return;
    // Moved out before reset() destroys it. The question is closed before the print starts, and
    // the print goes past requestPrint(), which would ask again.
    PendingReprint pending = std::move(*m_reprint);
    m_reprint.reset();
    Q_EMIT reprintChanged();
    printParticipant(std::move(pending.participant), std::nullopt, pending.origin);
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
    // A QCoro task runs at once up to its first wait, so runExport() has set m_exporting before
    // this returns, and a second call during an export does nothing.
    if (!m_exporting)
        runExport();
}

QCoro::Task<void> ParticipantsViewModel::runExport()
{
    QPointer<ParticipantsViewModel> self(this);
    PrintHistory* history = m_services ? m_services->printHistory : nullptr;
    HostCommands* commands = m_services ? m_services->hostCommands : nullptr;
    // Watched like the view model itself, because the shell may go away during the export.
    QPointer<AppShell> shell = m_services ? m_services->shell : nullptr;
    // Returns before m_exporting is set, so there is no flag to take back.
    if (!history || !commands) {
        if (shell)
            shell->toasts()->show(QStringLiteral("error"), text(QStringLiteral("printHistory.exportFailed")));
        co_return;
    }
    m_exporting = true;
    Q_EMIT exportingChanged();
    QCoro::Task<std::optional<QString>> saving
        = exportPrintHistory(*history, *commands, platformUrl(), idOf(m_event), m_list.all());
    // No path means that nothing was exported, and the error toast is shown.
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
    // Unchanged colours and logo send no signal, for example when the platform returns the same
    // theme as the cache.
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

// Takes a translation key or a finished text. The key wins in message(), so an error text comes
// with an empty key, and two empty strings clear the message.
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
    // Rows count what the search and filter show, while m_selected indexes the whole list. If the
    // rows show participants 4 and 9, select(1) stores 9, which stays right when the search
    // changes.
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
    // The record is copied into the request, so a list that is replaced during the question or the
    // print does not affect it.
    if (source >= 0)
        requestPrint(m_list.all()[size_t(source)], PrintOrigin::Click);
}

void ParticipantsViewModel::printSelected()
{
    if (m_selected >= 0)
        requestPrint(m_list.all()[size_t(m_selected)], PrintOrigin::Panel);
}

// One name is enough; with both blank nothing starts and 0 is returned. Otherwise the returned
// number comes back in manualPrintDone, so the caller can tell its own print from others.
int ParticipantsViewModel::printManual(
    const QString& firstName, const QString& lastName, const QString& position, const QString& organization)
{
    if (firstName.trimmed().isEmpty() && lastName.trimmed().isEmpty())
        return 0;
    const int printId = ++m_lastManualPrint;
    runManualPrint(manualParticipant(firstName, lastName, position, organization), printId);
    return printId;
}

QCoro::Task<void> ParticipantsViewModel::runManualPrint(Json participant, int printId)
{
    QPointer<ParticipantsViewModel> self(this);
    // Counts the manual prints under way, so that overlapping ones signal only at the ends: going
    // 0, 1, 2, 1, 0 signals at the first step and the last.
    if (++m_manualPrints == 1)
        Q_EMIT manualPrintingChanged();
    QCoro::Task<std::optional<PrintResult>> print
        = printParticipant(std::move(participant), std::nullopt, PrintOrigin::Manual);
    co_await std::move(print);
    if (!self)
        co_return;
    if (--m_manualPrints == 0)
        Q_EMIT manualPrintingChanged();
    // Failed or not: the failure is in the log, the dialog closes either way.
    Q_EMIT manualPrintDone(printId);
}

// Builds the badge, sends it to the printer and records the print. Without a participant it takes
// the selected one. Failures are logged and returned as nullopt, not thrown, so callers such as
// requestPrint() may drop the task.
QCoro::Task<std::optional<PrintResult>> ParticipantsViewModel::printParticipant(
    std::optional<Json> participant, std::optional<QString> personalization, PrintOrigin origin,
    Json ticketId)
{
    if (!participant && m_selected >= 0)
        participant = m_list.all()[size_t(m_selected)];
    if (!participant)
        co_return std::nullopt;

    // Everything the badge needs is read now; the screen may close while it prints.
    QPointer<ParticipantsViewModel> self(this);
    AppStore* store = m_services ? m_services->store : nullptr;
    PrintDispatcher* dispatcher = m_services ? m_services->printDispatcher : nullptr;
    PrintHistory* history = m_services ? m_services->printHistory : nullptr;
    PrintSubject subject;
    subject.platformUrl = platformUrl();
    subject.eventId = idOf(m_event);
    // Must be read before the participant is moved into the badge job below.
    subject.participantId = idOf(*participant);
    subject.personalization = personalization.value_or(QString());
    subject.origin = origin;
    // A ticket id is kept for scans only; for other origins it stays null.
    subject.ticketId = origin == PrintOrigin::Scan ? std::move(ticketId) : Json();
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
        // Taken from the same copy of the settings as the badge, so a change of settings during
        // the build does not reach this print.
        const Json printer = printerSectionOf(settings);

        QCoro::Task<QString> build = badge::buildBadgePdfBase64(std::move(job.input), job.options);
        const QString pdfBase64 = co_await std::move(build);
        // From the first wait on, only locals are used, so the print goes on when the screen
        // closes; the one exception is the mark, guarded by `self`.
        QCoro::Task<PrintResult> dispatch = dispatcher->dispatchPrint(pdfBase64, printer);
        PrintResult result = co_await std::move(dispatch);
        qCDebug(lcParticipantsScreen).noquote()
            << "badge printed from" << PrintHistory::originText(origin) << "by" << toQt(result.method);
        // The mark at once; the row written on its own, never holding up or failing the print.
        if (self)
            notePrinted(subject.participantId, result);
        // Comes after notePrinted(), which still reads the participant id from `subject` before it
        // is moved away here.
        if (history)
            history->recordPrint(std::move(subject), result);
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
    // The event's own colour comes first, then the theme's, then the default, so the result is
    // empty only if the default is.
    QString color = nestedText(event, "colors", "mainColor");
    if (color.isEmpty())
        color = nestedText(theme, "general", "mainColor");
    return color.isEmpty() ? kDefaultMainColor : color;
}

QString ParticipantsViewModel::resolveLogo(const Json& event, const Json& theme)
{
    // Same order as the colour but with no default: the result is empty when neither event nor
    // theme has a logo.
    const QString logo = toQt(stringMember(event, "logo"));
    return logo.isEmpty() ? nestedText(theme, "logos", "logo") : logo;
}

// Builds a participant record from typed-in fields, trimmed, in the form the badge and the history
// read. `now` gives both id and registration date: 1000 ms after the epoch yields "manual-1000"
// and "1970-01-01T00:00:01.000Z".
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
    // A blank organisation leaves the member out altogether, so the record has no company with an
    // empty name.
    if (!company.isEmpty())
        participant["company"] = Json {{"id", 0}, {"name", toStd(company)}};
    return participant;
}

} // namespace tessaly
