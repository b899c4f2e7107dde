#pragma once

#include "desk/ScanPrinter.h"

#include <deque>
#include <QAbstractListModel>
#include <QDateTime>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class ParticipantListModel;

// The scans as they come while Auto-Print is on, newest first: each scanned ticket the scan
// printer printed for a participant, or found nobody for. Emptied when Auto-Print is switched on;
// the last kMaxRows are kept. A row's print state is read from the list's summaries and prints
// under way, as the cards read theirs; the screen tells of their changes (refresh()).
//
// Roles: "at" (ISO 8601, when the scan came), "name" (the participant's full name; empty for a
// ticket of nobody), "ticket" (the ticket's id as text), "matched" (a participant was found),
// "printState" (the PrintState the line shows), "stateTime" (ISO 8601 time of that state),
// "printCount" and "printer" (as the cards' roles of those names).
class ScanFeed : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // When Auto-Print was switched on (ISO 8601; empty while off) and the badges scans printed
    // on a label printer since: the scan printer keeps both while the screens come and go.
    Q_PROPERTY(QString since READ since NOTIFY runChanged)
    Q_PROPERTY(int printed READ printed NOTIFY runChanged)

public:
    enum Role {
        AtRole = Qt::UserRole + 1,
        NameRole,
        TicketRole,
        MatchedRole,
        PrintStateRole,
        StateTimeRole,
        PrintCountRole,
        PrinterRole
    };
    static constexpr int kMaxRows = 50;

    explicit ScanFeed(QObject* parent = nullptr);
    // Listens to `printer` from now on; states come from `list`.
    void use(ScanPrinter& printer, const ParticipantListModel& list);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    QString since() const;
    int printed() const;

    // The participant of `row`, as the scan printer matched them; null when none.
    Json participantAt(int row) const;
    // The rows of `participantId` show their state as it is now; refreshAll(): every row.
    void refresh(const Json& participantId);
    void refreshAll();

Q_SIGNALS:
    void countChanged();
    void runChanged();

private:
    struct Row {
        QDateTime at;
        Json participant; // null: nobody found
        Json participantId;
        Json ticketId;
        QString name;
    };
    void add(Row row);
    void runChangedBy();

    QPointer<ScanPrinter> m_printer;
    const ParticipantListModel* m_list = nullptr;
    std::deque<Row> m_rows; // newest first
    QDateTime m_since;
};

} // namespace tessaly
