/*
 * Feeds a list model with events: the first page comes through the roster, further pages straight
 * from the platform client. use() must come before reload(), because it creates the roster. When
 * the roster reports a replaced list, showList() fills the model, sets the total and starts
 * loadProgress(). Two counters guard late results: m_generation for further pages and
 * m_listGeneration for progress. loadNextPage() and loadProgress() also hold a QPointer and check
 * it after a co_await, since the object may be gone by then.
 */
#include "EventsViewModel.h"

#include "desk/PrintDesk.h"
#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/PrintState.h"
#include "ui/common/RosterFetches.h"
#include "ui/common/SavedDataNotice.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Translator.h"

#include <algorithm>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimeZone>

namespace tessaly {

Q_DECLARE_LOGGING_CATEGORY(lcShell)

EventsViewModel::EventsViewModel(QObject* parent)
    : QObject(parent)
    , m_events(this)
{
    connect(&m_events, &QAbstractItemModel::modelReset, this, &EventsViewModel::countChanged);
    connect(&m_events, &QAbstractItemModel::rowsInserted, this, &EventsViewModel::countChanged);
}

EventsViewModel::~EventsViewModel() = default;

void EventsViewModel::use(Uses uses)
{
    // Uses holds references and a raw pointer, so the facilities must outlive this object.
    m_uses.emplace(uses);
    // The fetch reads the mode when a load starts.
    m_roster = std::make_unique<EventRoster>(EventRoster::Kind::Events, uses.cache, uses.store,
        [this, &platform = uses.platform] { return fetchEventsPage(platform, queryFor(m_pastMode, 0)); });
    connect(m_roster.get(), &EventRoster::listReplaced, this, &EventsViewModel::showList);
    connect(m_roster.get(), &EventRoster::loadingChanged, this, [this] {
        Q_EMIT loadingChanged();
        Q_EMIT countChanged(); // canLoadMore follows loading
    });
    connect(m_roster.get(), &EventRoster::failureChanged, this, &EventsViewModel::messageChanged);
    connect(m_roster.get(), &EventRoster::listTimeChanged, this, &EventsViewModel::listTimeChanged);
    connect(&uses.translator, &Translator::languageChanged, this, &EventsViewModel::messageChanged);
}

void EventsViewModel::componentComplete()
{
    AppServices* services = AppServices::of(this);
    use({*services->platform, *services->cache, *services->store, *services->translator, *services->shell,
        services->printDesk});
    reload();
}

QString EventsViewModel::message() const
{
    return m_roster ? rosterMessage(m_roster->failure(), m_uses->translator) : QString();
}

// For 10 May 2030, 15:00 at UTC+2, the day began at 22:00 UTC on 9 May, so the text is
// "2030-05-09T22:00:00.000Z".
QString EventsViewModel::startOfDayUtc(const QDateTime& now)
{
    // Midnight of the day `now` falls on, in `now`'s own zone (local time for the screen).
    return QDateTime(now.date(), QTime(0, 0), now.timeZone()).toUTC().toString(Qt::ISODateWithMs);
}

EventsQuery EventsViewModel::queryFor(bool pastMode, int offset, const QDateTime& now)
{
    EventsQuery query;
    if (!pastMode)
        query.from = startOfDayUtc(now);
    query.order = pastMode ? QStringLiteral("desc") : QStringLiteral("asc");
    query.roles = QStringLiteral("2");
    query.limit = kPageSize;
    query.offset = offset;
    return query;
}

Json EventsViewModel::inModeOrder(Json cached, bool pastMode, const QDate& today)
{
    if (pastMode || !cached.is_array())
        return cached;
    // Sorted by the day it starts (the cache's order within a day, reversed); no start: last.
    struct Upcoming {
        QDate start;
        Json event;
    };
    std::vector<Upcoming> upcoming;
    // Walked backwards because the cache has the latest start first; the stable sort then leaves
    // events of one day in the reverse of the cache's order.
    for (auto it = cached.rbegin(); it != cached.rend(); ++it) {
        const QDate end = EventListModel::endDay(*it);
        const QDate start = EventListModel::startDay(*it);
        const QDate last = end.isValid() ? end : start;
        // On 10 May an event from 8 to 12 May stays because its end counts; one with only a start
        // of 8 May is left out, and so is one with no readable day.
        if (last.isValid() && last >= today)
            upcoming.push_back({start, std::move(*it)});
    }
    // Validity is compared first, so a missing start is not ranked by its date value. Of two
    // events without a start neither is less, so they keep their order.
    std::stable_sort(upcoming.begin(), upcoming.end(), [](const Upcoming& a, const Upcoming& b) {
        if (a.start.isValid() != b.start.isValid())
            return a.start.isValid();
        return a.start < b.start;
    });
    Json ordered = Json::array();
    for (Upcoming& event : upcoming)
        ordered.push_back(std::move(event.event));
    return ordered;
}

void EventsViewModel::showList()
{
    // Raised before the rows change, so a progress read still under way cannot write its figures
    // to rows of the new list.
    ++m_listGeneration;
    // The cached copy is every mode's first page at once: it is put in the mode's order here.
    if (m_roster->failure().cached) {
        m_events.reset(inModeOrder(m_roster->list(), m_pastMode, m_events.today()));
        // The total is the number of rows shown, so canLoadMore() is false and no further page is
        // asked for while the cached copy is listed.
        setTotal(m_events.count());
    } else {
        m_events.reset(m_roster->list());
        setTotal(m_roster->total());
    }
    loadProgress();
}

QCoro::Task<void> EventsViewModel::loadProgress()
{
    if (!m_uses || !m_uses->desk || !m_uses->store.auth())
        co_return;
    QPointer<EventsViewModel> self(this);
    const quint64 generation = m_listGeneration;
    const QString platformUrl = m_uses->store.auth()->platformUrl;
    CacheDatabase& cache = m_uses->cache;
    PrintDesk& desk = *m_uses->desk;
    const QDate today = m_events.today();
    std::vector<std::pair<int, Json>> todays; // row and event id
    for (int row = 0; row < m_events.count(); ++row) {
        const Json& event = m_events.events()[size_t(row)];
        if (event.is_object() && event.contains("id") && EventListModel::happensOn(event, today))
            todays.emplace_back(row, event["id"]);
    }
    for (const auto& [row, eventId] : todays) {
        try {
            QCoro::Task<Json> reading = cache.loadParticipants(eventId);
            const Json participants = co_await std::move(reading);
            if (!self || m_listGeneration != generation)
                co_return;
            if (participants.empty())
                continue; // not cached: no figure
            PrintSummaries read;
            const PrintSummaries* summaries = desk.summaries(platformUrl, eventId);
            // On null the summaries are loaded into `read`, which lives until the count below is
            // done.
            if (!summaries) {
                QCoro::Task<PrintSummaries> loading = desk.loadSummaries(platformUrl, eventId);
                read = co_await std::move(loading);
                if (!self || m_listGeneration != generation)
                    co_return;
                summaries = &read;
            }
            int printed = 0;
            for (const Json& participant : participants) {
                const PrintSummary* summary
                    = participant.is_object() ? findSummary(*summaries, participant.value("id", Json())) : nullptr;
                if (printStateRule(printStateOf(summary)).countsAsPrinted)
                    ++printed;
            }
            // With 12 of 40 cached participants counted as printed, the row gets 12 and 40.
            m_events.setProgress(row, {printed, int(participants.size())});
        } catch (...) {
            // A failed read costs only this event its figures; the loop goes on with the next.
            if (!self)
                co_return;
            qCWarning(lcShell).noquote() << "progress of an event not read:"
                                         << errorMessage(std::current_exception());
        }
    }
}

void EventsViewModel::reload()
{
    loadFirstPage();
}

void EventsViewModel::togglePastMode()
{
    m_pastMode = !m_pastMode;
    Q_EMIT pastModeChanged();
    reload();
}

void EventsViewModel::loadMore()
{
    loadNextPage();
}

void EventsViewModel::open(int row)
{
    if (row < 0 || row >= m_events.count())
        return;
    m_uses->shell.selectEvent(m_events.events()[size_t(row)]);
}

QCoro::Task<void> EventsViewModel::loadFirstPage()
{
    // "Load more" of the mode before is dropped when it ends.
    ++m_generation;
    // Cleared here because an abandoned loadNextPage() returns without touching the flag.
    setLoadingMore(false);
    QCoro::Task<void> loading = m_roster->load();
    co_await std::move(loading);
}

QCoro::Task<void> EventsViewModel::loadNextPage()
{
    // loading() is also true before use(), so m_uses is set past this line.
    if (loading() || m_loadingMore || !canLoadMore())
        co_return;
    const quint64 generation = m_generation;
    QPointer<EventsViewModel> self(this);
    PlatformClient& platform = m_uses->platform;
    setLoadingMore(true);
    try {
        // The offset is the number of rows shown: with 25 listed, the next page starts at 25.
        QCoro::Task<EventsPage> fetch = platform.fetchMyEvents(queryFor(m_pastMode, m_events.count()));
        const EventsPage page = co_await std::move(fetch);
        // A page of a mode that is no longer shown is dropped.
        if (!self || m_generation != generation)
            co_return;
        // Rows are added at the end and m_listGeneration stays, so a progress read under way still
        // has the right row numbers.
        m_events.append(page.data);
    } catch (...) {
        // A failed further page is silent: the list stays as it is.
        if (!self || m_generation != generation)
            co_return;
        qCWarning(lcShell).noquote() << "further events not loaded:"
                                     << errorMessage(std::current_exception());
    }
    // Reached after success and failure alike, but not by an outdated load, as the flag may
    // already belong to a newer one.
    setLoadingMore(false);
}

void EventsViewModel::setLoadingMore(bool loading)
{
    if (loading == m_loadingMore)
        return;
    m_loadingMore = loading;
    Q_EMIT loadingMoreChanged();
}

void EventsViewModel::setTotal(qint64 total)
{
    if (total == m_total)
        return;
    m_total = total;
    Q_EMIT totalChanged();
    // canLoadMore depends on the total but is notified through countChanged.
    Q_EMIT countChanged();
}

} // namespace tessaly
