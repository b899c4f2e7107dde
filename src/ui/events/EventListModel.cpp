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
    default:
        return {};
    }
}

QHash<int, QByteArray> EventListModel::roleNames() const
{
    return {{NameRole, "name"}, {DatesRole, "dates"}, {LocationRole, "location"}, {ImageRole, "image"}};
}

void EventListModel::reset(Json events)
{
    beginResetModel();
    m_events = events.is_array() ? std::move(events) : Json::array();
    endResetModel();
}

void EventListModel::append(const Json& events)
{
    if (!events.is_array() || events.empty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + int(events.size()) - 1);
    for (const Json& event : events)
        m_events.push_back(event);
    endInsertRows();
}

QString EventListModel::formatDate(const std::string& text, const QLocale& locale)
{
    const QString value = toQt(text).trimmed();
    if (value.isEmpty())
        return {};
    // A bare date is a calendar day; a date-time is shown on the local day it falls on.
    const QDate day = QDate::fromString(value, Qt::ISODate);
    if (day.isValid())
        return locale.toString(day, QLocale::ShortFormat);
    const QDateTime moment = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!moment.isValid())
        return {};
    return locale.toString(moment.toLocalTime().date(), QLocale::ShortFormat);
}

QString EventListModel::formatDates(const Json& event, const QLocale& locale)
{
    const QString start = formatDate(textOf(event, "startTime", "startDate"), locale);
    const QString end = formatDate(textOf(event, "endTime", "endDate"), locale);
    if (start.isEmpty() || end.isEmpty())
        return start.isEmpty() ? end : start;
    return start + QStringLiteral(" - ") + end;
}

} // namespace tessaly
