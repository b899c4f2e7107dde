/*
 * Keeps a bounded list model of scans, filled by the scan printer's signals. A row stores only
 * what the scan itself told; the print state, its time, count and printers are looked up in the
 * participant list whenever data() is called. A change there therefore needs refresh() or
 * refreshAll() to reach a view, and these announce just those four roles. The start time of the
 * Auto-Print run tells one run from the next and decides when the rows are cleared.
 */
#include "ScanFeed.h"

#include "ParticipantListModel.h"
#include "platform/PlatformRecords.h"
#include "PrintMarks.h"

namespace tessaly {

ScanFeed::ScanFeed(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ScanFeed::use(ScanPrinter& printer, const ParticipantListModel& list)
{
    m_printer = &printer;
    m_list = &list;
    // Read at once: since() is right before the first signal, and a run already under way isn't
    // taken for a new one.
    m_since = printer.autoPrintRun().since;
    connect(&printer, &ScanPrinter::announced, this, [this](const QString& name, const Json& participant) {
        // A participant without an id gives a null id, and data() then shows the row with no print
        // state.
        const Json id = participant.is_object() ? participant.value("id", Json()) : Json();
        add({QDateTime::currentDateTimeUtc(), participant, id, Json(), name});
    });
    connect(&printer, &ScanPrinter::noParticipant, this,
        [this](const Json& ticketId) { add({QDateTime::currentDateTimeUtc(), Json(), Json(), ticketId, {}}); });
    connect(&printer, &ScanPrinter::autoPrintRunChanged, this, &ScanFeed::runChangedBy);
}

void ScanFeed::runChangedBy()
{
    // Switched on (or off): the scans before are another run's.
    if (m_printer->autoPrintRun().since != m_since) {
        m_since = m_printer->autoPrintRun().since;
        if (!m_rows.empty()) {
            beginResetModel();
            m_rows.clear();
            endResetModel();
            Q_EMIT countChanged();
        }
    }
    // Sent even when the start time stayed the same, as the printed count may have changed.
    Q_EMIT runChanged();
}

QString ScanFeed::since() const
{
    return m_since.isValid() ? m_since.toUTC().toString(Qt::ISODateWithMs) : QString();
}

int ScanFeed::printed() const
{
    return m_printer ? m_printer->autoPrintRun().printed : 0;
}

void ScanFeed::add(Row row)
{
    // Inserting and trimming are two separate model changes, each with its own begin and end call,
    // so views can follow both. With 50 rows kept, the new one makes 51 and the rows 50 to 50 are
    // removed.
    beginInsertRows({}, 0, 0);
    m_rows.push_front(std::move(row));
    endInsertRows();
    if (m_rows.size() > size_t(kMaxRows)) {
        beginRemoveRows({}, kMaxRows, int(m_rows.size()) - 1);
        m_rows.resize(size_t(kMaxRows));
        endRemoveRows();
    }
    Q_EMIT countChanged();
}

int ScanFeed::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ScanFeed::data(const QModelIndex& index, int role) const
{
    // The list is null until use() is called; a row has no state to show without it.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_list)
        return {};
    const Row& row = m_rows[size_t(index.row())];
    // Null for a ticket of nobody and where no summary is found; the roles below then give an
    // empty text or 0.
    const PrintSummary* summary
        = row.participantId.is_null() ? nullptr : findSummary(m_list->summaries(), row.participantId);
    switch (role) {
    case AtRole:
        return row.at.toString(Qt::ISODateWithMs);
    case NameRole:
        return row.name;
    case TicketRole:
        return row.ticketId.is_null() ? QString() : idText(row.ticketId);
    case MatchedRole:
        return !row.participant.is_null();
    case PrintStateRole:
        // The prints under way are asked about too, so a participant with no summary yet can still
        // show a state.
        return row.participantId.is_null()
            ? int(PrintState::None)
            : int(shownPrintStateOf(summary, m_list->isPrintingId(row.participantId)));
    case StateTimeRole:
        return summary ? markTimeOf(*summary) : QString();
    case PrintCountRole:
        return summary ? summary->count : 0;
    case PrinterRole:
        return summary ? PrintMarks::printersOf(*summary) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> ScanFeed::roleNames() const
{
    return {{AtRole, "at"}, {NameRole, "name"}, {TicketRole, "ticket"}, {MatchedRole, "matched"},
        {PrintStateRole, "printState"}, {StateTimeRole, "stateTime"}, {PrintCountRole, "printCount"},
        {PrinterRole, "printer"}};
}

Json ScanFeed::participantAt(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)].participant : Json();
}

void ScanFeed::refresh(const Json& participantId)
{
    // One participant may have been scanned several times, so the search goes on after a match.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].participantId == participantId)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {PrintStateRole, StateTimeRole, PrintCountRole, PrinterRole});
    }
}

void ScanFeed::refreshAll()
{
    // An empty model has no first and last row to name in the signal.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
            {PrintStateRole, StateTimeRole, PrintCountRole, PrinterRole});
}

} // namespace tessaly
