/*
 * Shows the participants that match the search and the print filter, with their print state and
 * marks. `m_all` holds everyone, and `m_rows` holds the positions in it that are shown, in
 * ascending order. A change of search, filter or print data computes the wanted rows with
 * `filtered` and lets `moveTo` tell the view the difference. Search keys, id keys, print counts
 * and printed flags are parallel to `m_all`, while summaries and running prints are stored by id
 * key and so outlast a `reset`.
 */
#include "ParticipantListModel.h"

#include "PrintMarks.h"
#include "ui/shell/ScreenNetwork.h"

#include <algorithm>

namespace tessaly {

ParticipantListModel::ParticipantListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ParticipantListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ParticipantListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Two numberings meet here: a view row leads to a source row, and everything below is looked
    // up by the source row.
    const int source = m_rows[size_t(index.row())];
    const Json& participant = m_all[size_t(source)];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return fullName(participant);
    case InitialsRole:
        return initials(participant);
    case PictureRole:
        return screenPictureAddress(toQt(stringMember(participant, "profilePicture")));
    case DetailRole:
        return detailLine(participant);
    case ParticipantIdRole: {
        const auto it = participant.is_object() ? participant.find("id") : participant.end();
        if (it == participant.end() || it->is_null())
            return QString();
        // An id that isn't a string is given as its JSON text, so the number 42 becomes "42".
        return it->is_string() ? toQt(it->get<std::string>()) : toQt(it->dump());
    }
    case SourceRowRole:
        return source;
    case PrintCountRole:
        return m_printCounts[size_t(source)];
    case LastPrintedAtRole: {
        const PrintSummary* summary = summaryAt(source);
        return summary ? markTimeOf(*summary) : QString();
    }
    case LastPrinterRole: {
        const PrintSummary* summary = summaryAt(source);
        return summary ? PrintMarks::printersOf(*summary) : QString();
    }
    case PrintStateRole:
        return int(shownPrintStateOf(summaryAt(source), isPrinting(source)));
    case PrintingRole:
        return isPrinting(source);
    case MarkedRole:
        return isMarked(source);
    default:
        return {};
    }
}

QHash<int, QByteArray> ParticipantListModel::roleNames() const
{
    return {{NameRole, "name"}, {InitialsRole, "initials"}, {PictureRole, "picture"}, {DetailRole, "detail"},
        {ParticipantIdRole, "participantId"}, {SourceRowRole, "sourceRow"}, {PrintCountRole, "printCount"},
        {LastPrintedAtRole, "lastPrintedAt"}, {LastPrinterRole, "lastPrinter"}, {PrintStateRole, "printState"},
        {PrintingRole, "printing"},
        {MarkedRole, "marked"}};
}

void ParticipantListModel::reset(Json participants)
{
    beginResetModel();
    m_all = participants.is_array() ? std::move(participants) : Json::array();
    // Marks are positions in the old list and would point at other people in the new one.
    m_marked.clear();
    m_keys.clear();
    m_keys.reserve(m_all.size());
    m_idKeys.clear();
    m_idKeys.reserve(m_all.size());
    // Each participant adds exactly one entry to both lists, even when it isn't an object or has
    // no id, because the entries are found by position.
    for (const Json& participant : m_all) {
        m_keys.push_back(keysOf(participant));
        const auto id = participant.is_object() ? participant.find("id") : participant.end();
        m_idKeys.push_back(id == participant.end() ? std::string() : historyKeyOf(*id));
    }
    // Must come before `filtered`, which reads the printed flags, and must be done inside the
    // reset, so that no view reads counts of the old length.
    countPrints();
    m_rows = filtered();
    endResetModel();
    Q_EMIT rowsChanged();
}

void ParticipantListModel::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    m_words = searchWords(search);
    applyRows();
}

void ParticipantListModel::setPrintFilter(PrintFilter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    applyRows();
}

void ParticipantListModel::applyRows()
{
    moveTo(filtered());
}

// Counts the separate removals and insertions `moveTo` would announce. From {0, 1, 2, 3} to {0, 3,
// 5, 6}, rows 1 and 2 go as one run and 5 and 6 come as another, so the result is 2. `kept` has
// one flag for each current row.
int ParticipantListModel::changeRuns(const std::vector<char>& kept, const std::vector<int>& rows) const
{
    int runs = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i] && (i == 0 || kept[i - 1]))
            ++runs;
    }
    // A new row starts a run unless the one before it is new too.
    bool previousNew = false;
    for (size_t j = 0, i = 0; j < rows.size(); ++j) {
        // Both lists ascend, so `i` only moves forward and the count takes a single pass.
        while (i < m_rows.size() && m_rows[i] < rows[j])
            ++i;
        const bool isNew = i >= m_rows.size() || m_rows[i] != rows[j];
        if (isNew && !previousNew)
            ++runs;
        previousNew = isNew;
    }
    return runs;
}

void ParticipantListModel::moveTo(std::vector<int> rows)
{
    if (rows == m_rows)
        return;
    // Both lists ascend. First the rows that go, from the end, each run of neighbours at once...
    std::vector<char> kept(m_rows.size(), 0);
    // Marks the current rows that stay, with one walk through both lists.
    for (size_t i = 0, j = 0; i < m_rows.size(); ++i) {
        while (j < rows.size() && rows[j] < m_rows[i])
            ++j;
        kept[i] = j < rows.size() && rows[j] == m_rows[i];
    }
    // A view makes a new card for each row that comes and destroys the card of each row that
    // goes. Scattered changes (a keystroke over thousands of names) would also be thousands of
    // runs, each a change the view works through; a filter switch removes and inserts thousands
    // of rows at once. Then the rows are replaced in place instead: the cards there show the
    // new participants.
    const auto keptCount = size_t(std::count(kept.begin(), kept.end(), char(1)));
    // Rows that go plus rows that come: {0, 1, 2, 3} to {0, 3, 5, 6} keeps 2 rows, so 2 + 2 = 4.
    // Decided before anything is removed, as `replaceRows` needs the old rows whole.
    const size_t changedRows = (m_rows.size() - keptCount) + (rows.size() - keptCount);
    if (changedRows > kMaxChangedRows || changeRuns(kept, rows) > kMaxChangeRuns) {
        replaceRows(std::move(rows));
        return;
    }
    // Working from the end keeps the row numbers of the runs still to be removed valid.
    for (int last = int(m_rows.size()) - 1; last >= 0;) {
        if (kept[size_t(last)]) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !kept[size_t(first - 1)])
            --first;
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
    // ...then the rows that come, from the start, each run at its place.
    size_t at = 0;
    for (size_t j = 0; j < rows.size();) {
        if (at < m_rows.size() && m_rows[at] == rows[j]) {
            ++at;
            ++j;
            continue;
        }
        size_t end = j;
        while (end < rows.size() && (at >= m_rows.size() || rows[end] < m_rows[at]))
            ++end;
        // With {0, 3} becoming {0, 1, 2, 3}, the run is found at `at` = 1 and `j` = 1 and ends at
        // 3, so view rows 1 to 2 are announced. `at` then moves on to 3, where the old row 3 now
        // stands.
        beginInsertRows({}, int(at), int(at + (end - j)) - 1);
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(at), rows.begin() + std::ptrdiff_t(j),
            rows.begin() + std::ptrdiff_t(end));
        endInsertRows();
        at += end - j;
        j = end;
    }
    // Once for the whole change, not per run.
    Q_EMIT rowsChanged();
}

// Going from 5 rows to 3 removes view rows 3 and 4 and refreshes 0 to 2; going from 3 to 5
// refreshes 0 to 2 and inserts 3 and 4. The view keeps its first rows, though they now stand for
// other people.
void ParticipantListModel::replaceRows(std::vector<int> rows)
{
    const size_t before = m_rows.size();
    const size_t after = rows.size();
    // First the count, at the end; then the rows both lists have take the new participants;
    // then the rows beyond come. Each change leaves the others' rows as they were.
    if (after < before) {
        beginRemoveRows({}, int(after), int(before) - 1);
        m_rows.resize(after);
        endRemoveRows();
    }
    const size_t common = std::min(before, after);
    if (common > 0) {
        std::copy(rows.begin(), rows.begin() + std::ptrdiff_t(common), m_rows.begin());
        // Every role: the rows show other participants now.
        Q_EMIT dataChanged(index(0), index(int(common) - 1));
    }
    if (after > before) {
        beginInsertRows({}, int(before), int(after) - 1);
        // The first `common` entries are equal already, so this only adds the ones behind them, as
        // announced.
        m_rows = std::move(rows);
        endInsertRows();
    }
    Q_EMIT rowsReplaced();
    Q_EMIT rowsChanged();
}

void ParticipantListModel::setSummaries(PrintSummaries summaries)
{
    m_summaries = std::move(summaries);
    // Before `filtered`, which would otherwise choose rows by the old printed flags.
    countPrints();
    moveTo(filtered());
    // Needed even if no row came or went: the counts and times of rows that stay may differ, and
    // `moveTo` says nothing about those.
    if (!m_rows.empty())
        Q_EMIT dataChanged(
            index(0), index(int(m_rows.size()) - 1), {PrintCountRole, LastPrintedAtRole, LastPrinterRole, PrintStateRole});
}

void ParticipantListModel::notePrint(const Json& participantId, const PrintSummary& summary)
{
    const std::string key = historyKeyOf(participantId);
    m_summaries[key] = summary;
    std::vector<int> changed;
    // Goes through all entries, since several participants in the list may have the same id.
    for (size_t i = 0; i < m_idKeys.size(); ++i) {
        if (m_idKeys[i] != key)
            continue;
        const bool printed = printStateRule(printStateOf(&summary)).countsAsPrinted;
        // The total is adjusted only when the flag flips, so printing a badge again raises its
        // count but not the number of people printed.
        if (printed != bool(m_printed[i]))
            m_printedCount += printed ? 1 : -1;
        m_printed[i] = printed;
        m_printCounts[i] = summary.count;
        changed.push_back(int(i));
    }
    if (changed.empty())
        return;
    // The filter may hide it now, or show it: that one row goes or comes, the others stay put.
    moveTo(filtered());
    for (int source : changed) {
        // Looked up after `moveTo`, because rows may have shifted; -1 means the filter or search
        // hides this participant.
        const int row = rowOf(source);
        if (row >= 0)
            Q_EMIT dataChanged(
                index(row), index(row), {PrintCountRole, LastPrintedAtRole, LastPrinterRole, PrintStateRole});
    }
}

void ParticipantListModel::setPrinting(const Json& participantId, bool printing)
{
    const std::string key = historyKeyOf(participantId);
    // Both the insertion and the removal tell whether the set changed, so repeating the same state
    // emits nothing.
    if (printing ? !m_printing.insert(key).second : m_printing.erase(key) == 0)
        return;
    for (size_t i = 0; i < m_idKeys.size(); ++i) {
        if (m_idKeys[i] != key)
            continue;
        const int row = rowOf(int(i));
        // The shown print state is worked out from the summary and the running print together, so
        // both roles change. The filter doesn't look at running prints, so no row moves.
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {PrintingRole, PrintStateRole});
    }
}

bool ParticipantListModel::isPrinting(int sourceRow) const
{
    // An empty key stands for a participant without an id and must not match, or all such
    // participants would share one state.
    return sourceRow >= 0 && size_t(sourceRow) < m_idKeys.size() && !m_idKeys[size_t(sourceRow)].empty()
        && m_printing.count(m_idKeys[size_t(sourceRow)]) > 0;
}

// The result points into `m_summaries`, so use it before the summaries change. Null means no
// record, no id or a position outside the list.
const PrintSummary* ParticipantListModel::summaryAt(int sourceRow) const
{
    if (sourceRow < 0 || size_t(sourceRow) >= m_idKeys.size() || m_idKeys[size_t(sourceRow)].empty())
        return nullptr;
    const auto it = m_summaries.find(m_idKeys[size_t(sourceRow)]);
    return it == m_summaries.end() ? nullptr : &it->second;
}

void ParticipantListModel::countPrints()
{
    // Sized even when there are no summaries, because `data` and `filtered` index these lists
    // without a check.
    m_printCounts.assign(m_all.size(), 0);
    m_printed.assign(m_all.size(), 0);
    m_printedCount = 0;
    if (m_summaries.empty())
        return;
    for (size_t i = 0; i < m_idKeys.size(); ++i) {
        if (m_idKeys[i].empty())
            continue;
        const auto it = m_summaries.find(m_idKeys[i]);
        if (it == m_summaries.end())
            continue;
        m_printCounts[i] = it->second.count;
        if (printStateRule(printStateOf(&it->second)).countsAsPrinted) {
            m_printed[i] = 1;
            ++m_printedCount;
        }
    }
}

void ParticipantListModel::mark(int sourceRow)
{
    // Only a mark that is new is signalled. It belongs to the source row, so it survives a search
    // that hides the participant.
    if (sourceRow >= 0 && size_t(sourceRow) < m_all.size() && m_marked.insert(sourceRow).second)
        markChanged(sourceRow);
}

void ParticipantListModel::unmark(int sourceRow)
{
    if (m_marked.erase(sourceRow) > 0)
        markChanged(sourceRow);
}

void ParticipantListModel::clearMarks()
{
    // The set is emptied before the first signal, so a view that reads the role again at once
    // already gets false for every row.
    for (int sourceRow : std::exchange(m_marked, {}))
        markChanged(sourceRow);
}

void ParticipantListModel::markChanged(int sourceRow)
{
    const int row = rowOf(sourceRow);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {MarkedRole});
}

int ParticipantListModel::sourceRow(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)] : -1;
}

// The opposite of `sourceRow`, by binary search, which relies on `m_rows` ascending. With {2, 5,
// 9}, 5 gives 1, while 6 finds the 9 and gives -1.
int ParticipantListModel::rowOf(int sourceRow) const
{
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), sourceRow);
    return it != m_rows.end() && *it == sourceRow ? int(it - m_rows.begin()) : -1;
}

// Going through the participants in order gives the ascending list that `moveTo` and `rowOf`
// depend on. It changes nothing, so callers can compare the result with the current rows.
std::vector<int> ParticipantListModel::filtered() const
{
    std::vector<int> rows;
    rows.reserve(m_keys.size());
    for (size_t i = 0; i < m_keys.size(); ++i) {
        // `Printed` keeps those whose flag is set, and a filter other than `All` and `Printed`
        // keeps those whose flag isn't.
        if (m_filter != PrintFilter::All && bool(m_printed[i]) != (m_filter == PrintFilter::Printed))
            continue;
        // Nothing typed shows everyone, also a participant without any searchable member.
        if (m_words.isEmpty() || m_keys[i].containsAll(m_words))
            rows.push_back(int(i));
    }
    return rows;
}

} // namespace tessaly
