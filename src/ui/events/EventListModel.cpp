/*
 * Serves JSON event records as list rows and works out their days and date texts. A row's progress
 * sits at the same position in m_progress as its record in m_events, so reset() and append()
 * change both containers between the model's begin and end calls. Role values are worked out from
 * the record at each data() call, and the static day helpers need no model.
 */
#include "EventListModel.h"

#include "ui/shell/ScreenNetwork.h"

#include <QDateTime>

namespace tessaly {

namespace {
// A member that is a non-empty text, else the fallback member's.
std::string textOf(const Json& record, const char* key, const char* fallback)
{
    std::string value = stringMember(record, key);
    return value.empty() ? stringMember(record, fallback) : value;
}
} // namespace

EventListModel::EventListModel(QObject* parent, QLocale locale)
    : QAbstractListModel(parent)
    , m_locale(std::move(locale))
{
}

int EventListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant EventListModel::data(const QModelIndex& index, int role) const
{
    // Rejects an index outside the current rows, which keeps both lookups by row below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Json& event = m_events[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return toQt(textOf(event, "name", "title"));
    case DatesRole:
        return formatDates(event, m_locale);
    case LocationRole:
        return toQt(stringMember(event, "location"));
    case ImageRole:
        return screenPictureAddress(toQt(stringMember(event, "image")));
    case TodayRole:
        return happensOn(event, today());
    case PrintedCountRole:
    case ParticipantCountRole: {
        const std::optional<Progress>& progress = m_progress[size_t(index.row())];
        if (!progress)
            return -1;
        return role == PrintedCountRole ? progress->printed : progress->participants;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> EventListModel::roleNames() const
{
    return {{NameRole, "name"}, {DatesRole, "dates"}, {LocationRole, "location"}, {ImageRole, "image"},
        {TodayRole, "today"}, {PrintedCountRole, "printedCount"}, {ParticipantCountRole, "participantCount"}};
}

void EventListModel::reset(Json events)
{
    beginResetModel();
    m_events = events.is_array() ? std::move(events) : Json::array();
    // Figures of the old rows must not show on the new ones, so each row starts without progress.
    m_progress.assign(m_events.size(), std::nullopt);
    endResetModel();
}

void EventListModel::append(const Json& events)
{
    // An empty page must not reach beginInsertRows(), where the last row would lie before the
    // first.
    if (!events.is_array() || events.empty())
        return;
    const int first = count();
    // The range is inclusive: 25 rows plus 25 more inserts rows 25 to 49.
    beginInsertRows({}, first, first + int(events.size()) - 1);
    for (const Json& event : events)
        m_events.push_back(event);
    // Only the added rows get empty progress; earlier figures stay.
    m_progress.resize(m_events.size());
    endInsertRows();
}

void EventListModel::setProgress(int row, Progress progress)
{
    if (row < 0 || row >= count())
        return;
    m_progress[size_t(row)] = progress;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {PrintedCountRole, ParticipantCountRole});
}

QDate EventListModel::localDay(const std::string& text)
{
    const QString value = toQt(text).trimmed();
    if (value.isEmpty())
        return {};
    // A bare date is a calendar day; a date-time is on the local day it falls on.
    const QDate day = QDate::fromString(value, Qt::ISODate);
    if (day.isValid())
        return day;
    const QDateTime moment = QDateTime::fromString(value, Qt::ISODateWithMs);
    return moment.isValid() ? moment.toLocalTime().date() : QDate();
}

QDate EventListModel::startDay(const Json& event)
{
    // `startDate` counts only when `startTime` is empty: a filled but unreadable `startTime` gives
    // an invalid day.
    return localDay(textOf(event, "startTime", "startDate"));
}

QDate EventListModel::endDay(const Json& event)
{
    return localDay(textOf(event, "endTime", "endDate"));
}

bool EventListModel::happensOn(const Json& event, const QDate& day)
{
    const QDate start = startDay(event);
    const QDate end = endDay(event);
    // A missing side takes the other's day, so an event with only an end of 3 May is on that day
    // alone. With neither, `first` is invalid and the result is false. Both ends are inclusive.
    const QDate first = start.isValid() ? start : end;
    const QDate last = end.isValid() ? end : start;
    return first.isValid() && first <= day && day <= last;
}

QString EventListModel::formatDates(const Json& event, const QLocale& locale)
{
    const QDate start = startDay(event);
    const QDate end = endDay(event);
    // One day, or only one end known: a single date.
    if (!start.isValid() || !end.isValid() || start == end) {
        // With both days unknown, `day` is invalid and the text is empty.
        const QDate day = start.isValid() ? start : end;
        return day.isValid() ? locale.toString(day, QLocale::ShortFormat) : QString();
    }
    return locale.toString(start, QLocale::ShortFormat) + QStringLiteral(" - ")
        + locale.toString(end, QLocale::ShortFormat);
}

} // namespace tessaly
