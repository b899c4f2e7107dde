#include "EventsViewModel.h"

#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "ui/common/SavedDataNotice.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Translator.h"

#include <QLoggingCategory>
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

void EventsViewModel::setServices(AppServices* services)
{
    m_services = services;
    if (services && services->translator)
        connect(services->translator, &Translator::languageChanged, this, &EventsViewModel::messageChanged);
}

void EventsViewModel::componentComplete()
{
    setServices(AppServices::of(this));
    reload();
}

QString EventsViewModel::message() const
{
    if (m_messageKey.isEmpty())
        return m_messageText;
    if (m_services && m_services->translator)
        return m_services->translator->text(m_messageKey, m_messageValues);
    return translate(m_messageKey, QStringLiteral("en"), m_messageValues);
}

QString EventsViewModel::appId() const
{
    const AppStore* store = m_services ? m_services->store : nullptr;
    return store && store->auth() ? store->auth()->appId : QString();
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
    if (row < 0 || row >= m_events.count() || !m_services || !m_services->shell)
        return;
    m_services->shell->selectEvent(m_events.events()[size_t(row)]);
}

QCoro::Task<void> EventsViewModel::loadFirstPage()
{
    const quint64 generation = ++m_generation;
    QPointer<EventsViewModel> self(this);
    const auto current = [&] {
        return self && m_generation == generation;
    };

    setLoading(true);
    setMessage({}, {});
    setLoadingMore(false);

    PlatformClient* platform = m_services ? m_services->platform : nullptr;
    CacheDatabase* cache = m_services ? m_services->cache : nullptr;
    const QString app = appId();
    QString failure;
    std::exception_ptr failed;
    try {
        if (!platform)
            throw Error(QStringLiteral("Failed to fetch events: no platform"));
        QCoro::Task<EventsPage> fetch = platform->fetchMyEvents(queryFor(m_pastMode, 0));
        EventsPage page = co_await std::move(fetch);
        if (!current())
            co_return;
        m_events.reset(page.data);
        setTotal(page.total);
        // Only first pages are ever cached. A list that arrived stays shown when it can't be
        // kept: a failed write is the disk's trouble (the cache reports it), not the network's.
        if (cache) {
            try {
                QCoro::Task<void> save = cache->saveEvents(app, page.data);
                co_await std::move(save);
            } catch (...) {
                qCWarning(lcShell).noquote() << "events not cached:" << errorMessage(std::current_exception());
            }
            if (!current())
                co_return;
        }
    } catch (...) {
        failed = std::current_exception();
        failure = errorMessage(failed);
    }
    if (!current())
        co_return;

    if (!failure.isEmpty()) {
        qCWarning(lcShell).noquote() << "events not loaded:" << failure;
        try {
            if (!cache)
                throw Error(failure);
            QCoro::Task<Json> load = cache->loadEvents(app);
            Json cached = co_await std::move(load);
            if (!current())
                co_return;
            const qint64 cachedCount = qint64(cached.size());
            m_events.reset(std::move(cached));
            setTotal(cachedCount);
            const SavedDataNotice notice = savedDataNotice(failed);
            setMessage(notice.key, {}, notice.values);
        } catch (...) {
            if (!current())
                co_return;
            setMessage({}, failure);
        }
    }
    setLoading(false);
}

QCoro::Task<void> EventsViewModel::loadNextPage()
{
    if (m_loading || m_loadingMore || !canLoadMore())
        co_return;
    PlatformClient* platform = m_services ? m_services->platform : nullptr;
    if (!platform)
        co_return;
    const quint64 generation = m_generation;
    QPointer<EventsViewModel> self(this);
    setLoadingMore(true);
    try {
        QCoro::Task<EventsPage> fetch = platform->fetchMyEvents(queryFor(m_pastMode, m_events.count()));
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

void EventsViewModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
    Q_EMIT countChanged(); // canLoadMore follows loading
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

void EventsViewModel::setMessage(const QString& key, const QString& text, const TranslationValues& values)
{
    if (key == m_messageKey && text == m_messageText && values == m_messageValues)
        return;
    m_messageKey = key;
    m_messageText = text;
    m_messageValues = values;
    Q_EMIT messageChanged();
}

} // namespace tessaly
