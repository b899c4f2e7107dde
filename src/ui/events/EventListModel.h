#pragma once

#include "host/Json.h"

#include <QAbstractListModel>
#include <optional>
#include <QDate>
#include <QLocale>
#include <vector>

namespace tessaly {

// The listed events, in the order received. Records are kept whole; the roles are what a card
// shows: "name" (`name`, else `title`), "dates" (start and end in the locale's short date
// format, joined by " - "; one date when both fall on the same day), "location", "image"
// (address of the picture, empty when none), "today" (the local date is between its start and
// end day) and the day's progress of a today's event whose list is cached: "printedCount" of
// "participantCount" (both -1 while unknown).
class EventListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        DatesRole,
        LocationRole,
        ImageRole,
        TodayRole,
        PrintedCountRole,
        ParticipantCountRole
    };
    // How far a today's event is: badges printed of the cached participants.
    struct Progress {
        int printed = 0;
        int participants = 0;
    };

    // `locale`: the date format; the system's by default, whatever the interface language.
    explicit EventListModel(QObject* parent = nullptr, QLocale locale = QLocale::system());

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(Json events);
    void append(const Json& events);
    const Json& events() const { return m_events; }
    int count() const { return int(m_events.size()); }

    // "start - end" of an event record, in `locale`'s short date format; one date for a
    // single day.
    static QString formatDates(const Json& event, const QLocale& locale);
    // The local day a date-time or date text of the platform falls on; invalid when unreadable.
    static QDate localDay(const std::string& text);
    // The local days an event starts and ends on (`startTime`, else `startDate`; the end alike).
    static QDate startDay(const Json& event);
    static QDate endDay(const Json& event);
    // Whether `day` is between the event's start and end day (a missing end: its start day).
    static bool happensOn(const Json& event, const QDate& day);

    // The day "today" is; the current date unless a test fixes it.
    void setToday(QDate today) { m_today = today; }
    QDate today() const { return m_today.isValid() ? m_today : QDate::currentDate(); }
    // The progress of the event at `row`; rows without one show none.
    void setProgress(int row, Progress progress);

private:
    Json m_events = Json::array();
    std::vector<std::optional<Progress>> m_progress; // per row
    QLocale m_locale;
    QDate m_today;
};

} // namespace tessaly
