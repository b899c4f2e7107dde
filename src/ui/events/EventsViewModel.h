#pragma once

#include "EventListModel.h"
#include "platform/PlatformRecords.h"
#include "state/EventRoster.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class AppShell;
class AppStore;
class CacheDatabase;
class PlatformClient;
class PrintDesk;
class Translator;

// The events screen: the signed-in user's events as organiser, upcoming or past, 25 a page,
// from the platform, else from the offline cache with a notice (the first page, through its
// EventRoster), in the mode's order as the platform would give it.
//
// An event happening today shows the day's progress when its participants are cached: read once
// per list, after the list is shown, never by the cards.
//
// Every first-page load and "Load more" carries the generation it started in; switching modes
// (or the screen closing) starts a new one, and a load of an older generation changes nothing
// when it ends: neither the list nor the cache nor the message.
class EventsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(tessaly::EventListModel* events READ events CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(bool pastMode READ pastMode NOTIFY pastModeChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY countChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // When the list shown was fetched (the cached copy's save time offline); invalid: unknown.
    Q_PROPERTY(QDateTime listTime READ listTime NOTIFY listTimeChanged)

public:
    static constexpr int kPageSize = 25;

    // What the screen works with.
    struct Uses {
        PlatformClient& platform;
        CacheDatabase& cache;
        const AppStore& store;
        Translator& translator;
        AppShell& shell;
        PrintDesk* desk = nullptr; // the print summaries of the progress; null: no progress shown
    };

    explicit EventsViewModel(QObject* parent = nullptr);
    ~EventsViewModel() override;

    // C++ callers hand the facilities in and call reload(); in QML both happen on completion.
    void use(Uses uses);

    EventListModel* events() { return &m_events; }
    int count() const { return m_events.count(); }
    qint64 total() const { return m_total; }
    bool loading() const { return !m_roster || m_roster->loading(); }
    bool loadingMore() const { return m_loadingMore; }
    bool pastMode() const { return m_pastMode; }
    bool canLoadMore() const { return !loading() && m_events.count() < m_total; }
    QString message() const;
    QDateTime listTime() const { return m_roster ? m_roster->listTime() : QDateTime(); }

    // Loads the first page of the current mode, abandoning any load under way.
    Q_INVOKABLE void reload();
    QCoro::Task<void> loadFirstPage();
    Q_INVOKABLE void togglePastMode();
    Q_INVOKABLE void loadMore();
    QCoro::Task<void> loadNextPage();
    // Opens the participants of the event at `row`.
    Q_INVOKABLE void open(int row);

    // The query of a page. Upcoming: from the start of today in local time, ascending; past:
    // no lower bound, descending; both for the organiser role.
    static EventsQuery queryFor(
        bool pastMode, int offset, const QDateTime& now = QDateTime::currentDateTime());
    // The start of the day `now` falls on (in its own zone) as ISO 8601 in UTC with
    // milliseconds and "Z".
    static QString startOfDayUtc(const QDateTime& now);
    // The cached events (latest start first) as the mode lists them: upcoming, those whose end
    // (else start) is `today` or later, soonest first; past, all of them as they are.
    static Json inModeOrder(Json cached, bool pastMode, const QDate& today);

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void countChanged();
    void totalChanged();
    void loadingChanged();
    void loadingMoreChanged();
    void pastModeChanged();
    void messageChanged();
    void listTimeChanged();

private:
    void showList();
    // Reads the progress of the listed events happening today.
    QCoro::Task<void> loadProgress();
    void setLoadingMore(bool loading);
    void setTotal(qint64 total);

    std::optional<Uses> m_uses;
    std::unique_ptr<EventRoster> m_roster; // the first page
    EventListModel m_events;
    qint64 m_total = 0;
    bool m_loadingMore = false;
    bool m_pastMode = false;
    quint64 m_generation = 0;
    quint64 m_listGeneration = 0; // the list shown: progress read for an older one is dropped
};

} // namespace tessaly
