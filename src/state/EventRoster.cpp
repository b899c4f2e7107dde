#include "EventRoster.h"

#include "AppStore.h"
#include "host/Error.h"
#include "OfflineCache.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tessaly {

namespace {
// The screens' category: these lines tell what the screen showed.
Q_LOGGING_CATEGORY(lcRoster, "tessaly.ui")

// Coroutines of their own, with their arguments copied: a load goes on after its roster is gone.
QCoro::Task<void> saveFetched(
    CacheDatabase& cache, EventRoster::Kind kind, QString appId, Json eventId, EventRoster::Fetched fetched)
{
    if (kind == EventRoster::Kind::Events) {
        // Only first pages are ever cached.
        QCoro::Task<void> saveEvents = cache.saveEvents(appId, std::move(fetched.list));
        co_await std::move(saveEvents);
        co_return;
    }
    QCoro::Task<void> saveList = cache.saveParticipants(appId, std::move(eventId), std::move(fetched.list));
    co_await std::move(saveList);
    QCoro::Task<void> saveTheme = cache.saveTheme(appId, fetched.theme.value_or(Json()));
    co_await std::move(saveTheme);
}

QCoro::Task<EventRoster::Fetched> loadCached(
    CacheDatabase& cache, EventRoster::Kind kind, QString appId, Json eventId)
{
    EventRoster::Fetched cached;
    if (kind == EventRoster::Kind::Events) {
        QCoro::Task<Json> loadEvents = cache.loadEvents(appId);
        cached.list = co_await std::move(loadEvents);
        cached.total = qint64(cached.list.size());
        QCoro::Task<QDateTime> savedAt = cache.eventsSavedAt(appId);
        cached.savedAt = co_await std::move(savedAt);
        co_return cached;
    }
    QCoro::Task<Json> loadList = cache.loadParticipants(eventId);
    cached.list = co_await std::move(loadList);
    QCoro::Task<QDateTime> savedAt = cache.participantsSavedAt(std::move(eventId));
    cached.savedAt = co_await std::move(savedAt);
    QCoro::Task<std::optional<Json>> loadTheme = cache.loadTheme(appId);
    cached.theme = co_await std::move(loadTheme);
    co_return cached;
}

const char* nameOf(EventRoster::Kind kind)
{
    return kind == EventRoster::Kind::Events ? "events" : "participants";
}
} // namespace

EventRoster::EventRoster(
    Kind kind, CacheDatabase& cache, const AppStore& store, Fetch fetch, Json eventId, QObject* parent)
    : QObject(parent)
    , m_kind(kind)
    , m_cache(cache)
    , m_store(store)
    , m_fetch(std::move(fetch))
    , m_eventId(std::move(eventId))
{
}

QString EventRoster::appId() const
{
    return m_store.auth() ? m_store.auth()->appId : QString();
}

QCoro::Task<void> EventRoster::load()
{
    QPointer<EventRoster> self(this);
    const quint64 generation = ++m_generation;
    const auto current = [&] {
        return self && m_generation == generation;
    };
    m_freshIn = false;
    if (!m_loading) {
        m_loading = true;
        Q_EMIT loadingChanged();
    }
    setFailure({});
    Q_EMIT loadStarted();
    // Beside the request: the cached copy, shown until the answer is in.
    if (m_kind == Kind::Participants)
        showCached(generation);

    // Copied: the roster may be gone when the answer comes.
    CacheDatabase& cache = m_cache;
    const Kind kind = m_kind;
    const Json eventId = m_eventId;
    const QString app = appId();
    const char* what = nameOf(kind);
    std::exception_ptr failed;
    try {
        QCoro::Task<Fetched> fetching = m_fetch();
        Fetched fetched = co_await std::move(fetching);
        if (current()) {
            m_freshIn = true;
            m_total = fetched.total;
            if (fetched.theme)
                setTheme(*fetched.theme);
            replaceList(fetched.list, true, QDateTime::currentDateTimeUtc());
        } else if (kind == Kind::Events) {
            co_return;
        }
        // What arrived stays shown when it can't be kept: a failed write is the disk's trouble
        // (the cache reports it), not the network's.
        try {
            QCoro::Task<void> saving = saveFetched(cache, kind, app, eventId, std::move(fetched));
            co_await std::move(saving);
        } catch (...) {
            qCWarning(lcRoster).noquote() << what << "not cached:" << errorMessage(std::current_exception());
        }
    } catch (...) {
        failed = std::current_exception();
    }
    // Superseded, or closed meanwhile (the cache is written): nothing is shown.
    if (!current())
        co_return;

    if (failed) {
        qCWarning(lcRoster).noquote() << what << "not loaded:" << errorMessage(failed);
        try {
            QCoro::Task<Fetched> reading = loadCached(cache, kind, app, eventId);
            Fetched cached = co_await std::move(reading);
            if (!current())
                co_return;
            m_freshIn = true;
            m_total = cached.total;
            if (cached.theme)
                setTheme(std::move(*cached.theme));
            setFailure({failed, true});
            replaceList(std::move(cached.list), true, cached.savedAt);
        } catch (...) {
            if (!current())
                co_return;
            qCWarning(lcRoster).noquote()
                << "cached" << what << "not read:" << errorMessage(std::current_exception());
            setFailure({failed, false});
            // The list stays as it was; whoever waits for a settled list is told.
            m_freshIn = true;
            Q_EMIT listKept();
        }
    }
    // Even when reading the cache failed too, the load is over: counts show what is there.
    m_hasList = true;
    m_showsCached = false;
    m_loading = false;
    Q_EMIT loadingChanged();
}

QCoro::Task<void> EventRoster::showCached(quint64 generation)
{
    QPointer<EventRoster> self(this);
    const QString app = appId();
    try {
        QCoro::Task<Fetched> reading = loadCached(m_cache, m_kind, app, m_eventId);
        Fetched cached = co_await std::move(reading);
        // Too late (the answer is in, or another load began), or nothing worth showing.
        if (!self || generation != m_generation || m_freshIn || !cached.list.is_array()
            || cached.list.empty())
            co_return;
        if (cached.theme && m_theme.is_null())
            setTheme(std::move(*cached.theme));
        replaceList(std::move(cached.list), false, cached.savedAt);
    } catch (...) {
        // The load's own fallback reads the cache again and says what failed.
        qCInfo(lcRoster).noquote() << "cached" << nameOf(m_kind)
                                   << "not shown while loading:" << errorMessage(std::current_exception());
    }
}

void EventRoster::replaceList(Json list, bool settled, QDateTime listTime)
{
    m_list = std::move(list);
    const bool timeChanges = listTime != m_listTime;
    m_listTime = std::move(listTime);
    const bool stateChanges = !m_hasList || m_showsCached == settled;
    m_hasList = true;
    m_showsCached = !settled;
    Q_EMIT listReplaced(settled);
    if (timeChanges)
        Q_EMIT listTimeChanged();
    if (stateChanges)
        Q_EMIT loadingChanged();
}

void EventRoster::setTheme(Json theme)
{
    if (theme == m_theme)
        return;
    m_theme = std::move(theme);
    Q_EMIT themeChanged();
}

void EventRoster::setFailure(Failure failure)
{
    if (failure.error == m_failure.error && failure.cached == m_failure.cached)
        return;
    m_failure = std::move(failure);
    Q_EMIT failureChanged();
}

} // namespace tessaly
