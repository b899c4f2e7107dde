#pragma once

#include "host/Json.h"
#include "state/PrintHistory.h"

#include <QAbstractListModel>
#include <QString>
#include <set>
#include <vector>

namespace tessaly {

// The loaded participants of an event and the ones the search shows, in list order. Records are
// kept whole; the rows are the matching ones. Roles, for a card: "name" (first name, a blank and
// last name), "initials" (first character of each), "picture" (`profilePicture`, empty when
// none), "detail" (position, " • " when there is one, then the company's name), "participantId"
// (the id as text), "sourceRow" (the participant's index in the whole list), "printCount" (badges
// taken by a label printer at this event, 0 when none), "lastPrintedAt" (ISO 8601 time the mark
// shows, empty when none), "printState" (a PrintState) and "printing" (the participant's badge is
// under way at the print desk).
//
// The search lower-cases each participant's first name, last name, e-mail and company name once
// per load, so a keystroke only compares texts. The print filter goes with the search: the rows
// are the participants that match both. Print counts are looked up once per load and per change
// of the summaries, so switching the filter only compares numbers.
class ParticipantListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        InitialsRole,
        PictureRole,
        DetailRole,
        ParticipantIdRole,
        SourceRowRole,
        PrintCountRole,
        LastPrintedAtRole,
        PrintStateRole,
        PrintingRole
    };

    enum class PrintFilter { All = 0, NotPrinted = 1, Printed = 2 };

    explicit ParticipantListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the whole list (a non-array counts as empty) and applies the current search.
    void reset(Json participants);
    // The whole list as loaded, whatever the search.
    const Json& all() const { return m_all; }
    int totalCount() const { return int(m_all.size()); }

    const QString& search() const { return m_search; }
    void setSearch(const QString& search);

    PrintFilter printFilter() const { return m_filter; }
    void setPrintFilter(PrintFilter filter);

    // The event's print summaries, keyed by PrintHistory::keyOf(participant id).
    const PrintSummaries& summaries() const { return m_summaries; }
    void setSummaries(PrintSummaries summaries);
    // One more print of the participant with `participantId`: its rows change in place (or leave
    // the rows when the filter hides them now).
    void notePrint(const Json& participantId, const PrintSummary& summary);
    // The summary of the participant at `sourceRow`; null when none or out of range.
    const PrintSummary* summaryAt(int sourceRow) const;
    // Loaded participants that count as printed, whatever the search and the filter.
    int printedCount() const { return m_printedCount; }

    // Whether the participant's badge is under way; their rows change in place.
    void setPrinting(const Json& participantId, bool printing);
    bool isPrinting(int sourceRow) const;

    // The index in the whole list of the participant shown at `row`; -1 when out of range.
    int sourceRow(int row) const;
    // The row at which the participant `sourceRow` is shown; -1 when the search hides it.
    int rowOf(int sourceRow) const;

    // Whether `participant` matches `search`: its lower-cased first name, last name, e-mail or
    // company name, each on its own, contains the lower-cased search text (not trimmed).
    // Absent members match nothing. An empty search matches everyone.
    static bool matches(const Json& participant, const QString& search);
    static QString fullName(const Json& participant);
    static QString initials(const Json& participant);
    static QString detailLine(const Json& participant);

private:
    // The searchable members of one participant (first name, last name, e-mail, company name),
    // lower-cased; absent ones are left out.
    struct Keys {
        QString members[4];
        int count = 0;
        bool contains(const QString& needle) const;
    };
    static Keys keysOf(const Json& participant);
    std::vector<int> filtered() const;
    void countPrints();
    void applyRows();

    Json m_all = Json::array();
    std::vector<Keys> m_keys;
    std::vector<int> m_rows; // indices into m_all, ascending
    QString m_search;
    QString m_needle; // m_search lower-cased
    PrintFilter m_filter = PrintFilter::All;
    PrintSummaries m_summaries;
    std::vector<std::string> m_idKeys; // PrintHistory::keyOf of each participant's id
    std::vector<int> m_printCounts; // per participant of m_all
    std::vector<char> m_printed; // per participant of m_all: counts as printed for the filter
    std::set<std::string> m_printing; // PrintHistory::keyOf of the participants under way
    int m_printedCount = 0;
};

} // namespace tessaly
