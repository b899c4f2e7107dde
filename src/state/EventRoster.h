#pragma once

#include "host/Json.h"

#include <exception>
#include <functional>
#include <optional>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace tessaly {

class AppStore;
class CacheDatabase;

// A list a screen shows, fetched from the platform and kept in the offline cache: the signed-in
// user's events (first pages), or one event's participants with the platform's theme beside them.
// Whoever creates it hands it the fetch; the roster writes what arrived to the cache and, when
// the fetch fails, shows the cached copy instead and tells why (failure()).
//
// Participants: while the platform is asked, the cached copy (when there is one) is shown at
// once (`refreshing`) and replaced when the answer is in; a load that ends after the roster is
// gone still writes the cache. Events: a load superseded by another one, or whose roster is gone,
// changes nothing when it ends: neither the list nor the cache nor the failure.
class EventRoster : public QObject {
    Q_OBJECT

public:
    enum class Kind { Events, Participants };
    // What a fetch brings: the list, the theme (participants) and the total the platform counts
    // (events).
    struct Fetched {
        Json list = Json::array();
        std::optional<Json> theme;
        qint64 total = 0;
        // When a cached copy was saved; invalid for the platform's answer or when unknown.
        QDateTime savedAt;
    };
    // Called once per load; must not hold on to the roster (the load may outlive it).
    using Fetch = std::function<QCoro::Task<Fetched>()>;
    // Why the list shown is not the platform's answer: the fetch's error, and whether the cached
    // copy is shown instead (else the list stays as it was).
    struct Failure {
        std::exception_ptr error;
        bool cached = false;
    };

    // `eventId`: the participants' event (Kind::Participants).
    EventRoster(Kind kind, CacheDatabase& cache, const AppStore& store, Fetch fetch, Json eventId = nullptr,
        QObject* parent = nullptr);

    // Fetches the list anew, abandoning a load under way.
    QCoro::Task<void> load();

    const Json& list() const { return m_list; }
    // The theme of the last answer or cached copy; null until one is known.
    const Json& theme() const { return m_theme; }
    qint64 total() const { return m_total; }
    bool loading() const { return m_loading; }
    // A list is in: the cached copy, the fresh one, or what a failed load left.
    bool hasList() const { return m_hasList; }
    // The list shown is the cached copy, while the fresh one is on its way.
    bool refreshing() const { return m_loading && m_showsCached; }
    const Failure& failure() const { return m_failure; }
    // When the list shown was fetched: the arrival of the platform's answer, or the save of the
    // cached copy; invalid when not known.
    const QDateTime& listTime() const { return m_listTime; }

Q_SIGNALS:
    void loadStarted();
    // The list was replaced; `settled`: it is the one a load ended with (not the cached copy
    // shown meanwhile).
    void listReplaced(bool settled);
    // A load ended keeping the list it had (neither the platform nor the cache answered).
    void listKept();
    // listTime changed (with the list it belongs to).
    void listTimeChanged();
    void themeChanged();
    void failureChanged();
    // loading, hasList or refreshing changed.
    void loadingChanged();

private:
    QCoro::Task<void> showCached(quint64 generation);
    void setTheme(Json theme);
    void setFailure(Failure failure);
    void replaceList(Json list, bool settled, QDateTime listTime);
    QString appId() const;

    const Kind m_kind;
    CacheDatabase& m_cache;
    const AppStore& m_store;
    const Fetch m_fetch;
    const Json m_eventId;
    Json m_list = Json::array();
    Json m_theme;
    QDateTime m_listTime;
    qint64 m_total = 0;
    bool m_loading = true;
    bool m_hasList = false;
    bool m_showsCached = false;
    bool m_freshIn = false; // this load's answer is in: a late cached copy is dropped
    quint64 m_generation = 0;
    Failure m_failure;
};

} // namespace tessaly
