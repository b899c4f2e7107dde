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
// none), "detail" (position and the company's name, " • " between them when both are there), "participantId"
// (the id as text), "sourceRow" (the participant's index in the whole list), "printCount" (badges
// taken by a label printer at this event, 0 when none), "lastPrintedAt" (ISO 8601 time the mark
// shows, empty when none), "lastPrinter" (the printers that took the last badge, ", " between
// them), "printState" (the PrintState the card shows: Printing while the participant's badge is
// under way at the print desk), "printing" (that badge is under way) and "marked" (the
// participant is among the marked ones: the cards shown as chosen).
//
// The search folds each participant's first name, last name, e-mail and company name once per
// load (lower case, accents dropped), so a keystroke only compares texts. The print filter goes
// with the search: the rows are the participants that match both. Print counts are looked up
// once per load and per change of the summaries, so switching the filter only compares numbers.
// A small change of the search, the filter or a print removes and inserts the rows concerned, so
// a view keeps the cards it has and its scroll position. A large one (many rows, or rows
// scattered over the list) replaces the rows in place, the count changing at the end, so a view
// keeps its cards and gives them the new participants instead of making a screenful of new ones;
// rowsReplaced() tells it to show the top of the list.
class ParticipantListModel : public QAbstractListModel {
    Q_OBJECT
    // The rows shown, for the screen's empty states and its Enter key.
    Q_PROPERTY(int rows READ rows NOTIFY rowsChanged)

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
        LastPrinterRole,
        PrintStateRole,
        PrintingRole,
        MarkedRole
    };

    enum class PrintFilter { All = 0, NotPrinted = 1, Printed = 2 };

    explicit ParticipantListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int rows() const { return int(m_rows.size()); }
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

    // The event's print summaries, keyed by historyKeyOf(participant id).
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
    bool isPrintingId(const Json& participantId) const
    {
        return m_printing.count(historyKeyOf(participantId)) > 0;
    }

    // The marked participants, by their index in the whole list; a new list has none.
    void mark(int sourceRow);
    void unmark(int sourceRow);
    void clearMarks();
    bool isMarked(int sourceRow) const { return m_marked.count(sourceRow) > 0; }
    const std::set<int>& marked() const { return m_marked; }

    // The index in the whole list of the participant shown at `row`; -1 when out of range.
    int sourceRow(int row) const;
    // The row at which the participant `sourceRow` is shown; -1 when the search hides it.
    int rowOf(int sourceRow) const;

    // Whether `participant` matches `search`: the search is split into words at blanks, and each
    // word is found in one of the participant's first name, last name, e-mail or company name,
    // ignoring case and accents. Absent members match nothing. A search without words matches
    // everyone.
    static bool matches(const Json& participant, const QString& search);
    // `text` lower-cased with its accents dropped ("Müller" → "muller"); letters that are not a
    // base letter with marks ("ß", "ø") stay as they are.
    static QString fold(const QString& text);
    // The folded words of a search.
    static QStringList searchWords(const QString& search);
    static QString fullName(const Json& participant);
    static QString initials(const Json& participant);
    static QString detailLine(const Json& participant);

Q_SIGNALS:
    void rowsChanged();
    // The rows were replaced in place as a whole (see above).
    void rowsReplaced();

private:
    // The searchable members of one participant (first name, last name, e-mail, company name),
    // lower-cased; absent ones are left out.
    struct Keys {
        QString members[4];
        int count = 0;
        bool contains(const QString& needle) const;
        bool containsAll(const QStringList& words) const;
    };
    static Keys keysOf(const Json& participant);
    std::vector<int> filtered() const;
    void countPrints();
    void applyRows();
    // Moves the rows to `rows` by removing and inserting the rows that differ.
    void moveTo(std::vector<int> rows);
    // How many runs of neighbouring rows leave and come on the way to `rows`; `kept`: for each
    // row now, whether it stays.
    int changeRuns(const std::vector<char>& kept, const std::vector<int>& rows) const;
    void markChanged(int sourceRow);
    // The rows now become `rows` in place: see the class comment.
    void replaceRows(std::vector<int> rows);
    static constexpr int kMaxChangeRuns = 64;
    static constexpr size_t kMaxChangedRows = 200;

    Json m_all = Json::array();
    std::vector<Keys> m_keys;
    std::vector<int> m_rows; // indices into m_all, ascending
    QString m_search;
    QStringList m_words; // searchWords(m_search)
    PrintFilter m_filter = PrintFilter::All;
    PrintSummaries m_summaries;
    std::vector<std::string> m_idKeys; // historyKeyOf of each participant's id
    std::vector<int> m_printCounts; // per participant of m_all
    std::vector<char> m_printed; // per participant of m_all: counts as printed for the filter
    std::set<std::string> m_printing; // historyKeyOf of the participants under way
    int m_printedCount = 0;
    std::set<int> m_marked;
};

} // namespace tessaly
