#pragma once

#include "host/Json.h"

#include <QAbstractListModel>
#include <QLocale>

namespace tessaly {

// The listed events, in the order received. Records are kept whole; the roles are what a card
// shows: "name" (`name`, else `title`), "dates" (start and end in the locale's short date
// format, joined by " - "), "location", "image" (address of the picture, empty when none).
class EventListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, DatesRole, LocationRole, ImageRole };

    // `locale`: the date format; the system's by default, whatever the interface language.
    explicit EventListModel(QObject* parent = nullptr, QLocale locale = QLocale::system());

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(Json events);
    void append(const Json& events);
    const Json& events() const { return m_events; }
    int count() const { return int(m_events.size()); }

    // A date-time or date text of the platform as a date without time, in `locale`'s short
    // format and the local time zone; empty when it can't be read.
    static QString formatDate(const std::string& text, const QLocale& locale);
    // "start - end" of an event record.
    static QString formatDates(const Json& event, const QLocale& locale);

private:
    Json m_events = Json::array();
    QLocale m_locale;
};

} // namespace tessaly
