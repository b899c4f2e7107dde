#include "EventsViewModel.h"

#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "ui/common/RosterFetches.h"
#include "ui/common/SavedDataNotice.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Translator.h"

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
    m_uses.emplace(uses);
    // The fetch reads the mode when a load starts.
    m_roster = std::make_unique<EventRoster>(EventRoster::Kind::Events, uses.cache, uses.store,
        [this, &platform = uses.platform] { return fetchEventsPage(platform, queryFor(m_pastMode, 0)); });
    connect(m_roster.get(), &EventRoster::listReplaced, this, [this] {
        m_events.reset(m_roster->list());
        setTotal(m_roster->total());
    });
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
    use({*services->platform, *services->cache, *services->store, *services->translator, *services->shell});
    reload();
}

QString EventsViewModel::message() const
{
    return m_roster ? rosterMessage(m_roster->failure(), m_uses->translator) : QString();
}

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
    setLoadingMore(false);
    QCoro::Task<void> loading = m_roster->load();
    co_await std::move(loading);
}

QCoro::Task<void> EventsViewModel::loadNextPage()
{
    if (loading() || m_loadingMore || !canLoadMore())
        co_return;
    const quint64 generation = m_generation;
    QPointer<EventsViewModel> self(this);
    PlatformClient& platform = m_uses->platform;
    setLoadingMore(true);
    try {
        QCoro::Task<EventsPage> fetch = platform.fetchMyEvents(queryFor(m_pastMode, m_events.count()));
        const EventsPage page = co_await std::move(fetch);
        // A page of a mode that is no longer shown is dropped.
        if (!self || m_generation != generation)
            co_return;
        m_events.append(page.data);
    } catch (...) {
        // A failed further page is silent: the list stays as it is.
        if (!self || m_generation != generation)
            co_return;
        qCWarning(lcShell).noquote() << "further events not loaded:"
                                     << errorMessage(std::current_exception());
    }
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
    Q_EMIT countChanged();
}

} // namespace tessaly
