/*
 * Turns print records into rows of the print history table and reads them back as summaries per
 * participant or as full entries. A write passes through recordRowOf or outcomeColumns to the
 * database; a read passes from the select to summariesOf or entriesOf on a pool thread. Each
 * public call first awaits HistoryFile::open(), so whichever comes first opens the file. A print
 * can be written in two steps: insert() gives a row id while the outcome is still open, and
 * update() later replaces that row's outcome columns. Both take these columns from outcomeColumns,
 * so the two statements agree on what an outcome stores.
 */
#include "HistoryRows.h"

#include "HistoryFile.h"
#include "host/DatabaseService.h"
#include "host/Error.h"
#include "OfflineCache.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace tessaly {

namespace {

// Ids (event, participant, ticket) are stored as their compact JSON text, so that 42 and "42"
// stay apart; printer names as a JSON array. Inserts and reads name their columns: a table
// from a newer version may carry more.
const QString kInsert = QStringLiteral(
    "INSERT INTO print_history (platformUrl, eventId, participantId, personalization, printedAt, method, "
    "printerNames, fallback, origin, ticketId, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// One row per participant and outcome; with a single max() SQLite takes the other bare columns
// from the row holding the maximum, so they describe the participant's last print of that outcome.
const QString kSelectSummaries = QStringLiteral(
    "SELECT participantId, outcome, COUNT(*) AS printCount, MAX(id) AS lastId, printedAt, method, "
    "printerNames FROM print_history WHERE platformUrl = ? AND eventId = ? GROUP BY participantId, outcome ORDER BY lastId");

// Only the outcome's columns change: printedAt keeps the time given at insert, however late the
// outcome arrives. The first four placeholders follow the order of outcomeColumns, and the row id
// comes last.
const QString kUpdateOutcome = QStringLiteral(
    "UPDATE print_history SET method = ?, printerNames = ?, fallback = ?, outcome = ? WHERE id = ?");

// No outcome is filtered out, so failed rows and rows still at "sending" come back too.
const QString kSelectEntries = QStringLiteral(
    "SELECT platformUrl, eventId, participantId, personalization, printedAt, method, printerNames, fallback, "
    "origin, ticketId, outcome FROM print_history WHERE platformUrl = ? AND eventId = ? ORDER BY id");

// None has no word of its own and ends as an empty text. The switch has no default, so a compiler
// that checks enum switches can point out a new value without a word here.
QString fallbackText(PrintResult::Fallback fallback)
{
    switch (fallback) {
    case PrintResult::Fallback::NoPrinter:
        return QStringLiteral("noPrinter");
    case PrintResult::Fallback::Unreachable:
        return QStringLiteral("unreachable");
    case PrintResult::Fallback::AllFailed:
        return QStringLiteral("allFailed");
    case PrintResult::Fallback::None:
        break;
    }
    return {};
}

QString textColumn(const Json& row, const char* name)
{
    return toQt(stringMember(row, name));
}

// A stored JSON text back as its value; null when missing or not JSON.
Json jsonColumn(const Json& row, const char* name)
{
    const std::string text = stringMember(row, name);
    if (text.empty())
        return nullptr;
    // Parsing restores the type of an id: the stored text 42 becomes a number, while the text
    // "42", stored with its quotes, becomes a string.
    std::optional<Json> value = parseJson(QByteArray::fromStdString(text));
    return value ? std::move(*value) : Json(nullptr);
}

// A column that is missing, unreadable or not an array gives an empty list, and entries that are
// not strings are dropped, so one odd value does not fail the whole read.
std::vector<std::string> namesColumn(const Json& row, const char* name)
{
    std::vector<std::string> names;
    const Json list = jsonColumn(row, name);
    if (list.is_array()) {
        for (const Json& entry : list) {
            if (entry.is_string())
                names.push_back(entry.get<std::string>());
        }
    }
    return names;
}

// The method, printer names, fallback and outcome columns of `record`.
Json outcomeColumns(const PrintRecord& record)
{
    const bool sent = record.outcome == QLatin1String("sent");
    const bool opened = record.outcome == QLatin1String("opened");
    if (sent && record.result.printerNames.empty())
        throw Error(QStringLiteral("the print service took the badge on no printer"));
    // A badge whose outcome is unknown keeps the printers it went to, where they are known.
    const bool onPrinters = sent
        || (record.outcome == QLatin1String("sending") && record.result.method == "qz"
            && !record.result.printerNames.empty());
    // The order is fixed: recordRowOf picks these by index and kUpdateOutcome binds them as they
    // stand. An "opened" record with fallback NoPrinter gives "dialog", "[]", "noPrinter",
    // "opened"; a "failed" one gives an empty method, "[]", null, "failed", even if its result
    // names printers.
    return Json::array({
        onPrinters ? std::string("qz") : opened ? std::string("dialog") : std::string(),
        onPrinters ? dumpCompact(Json(record.result.printerNames)) : std::string("[]"),
        opened ? Json(toStd(fallbackText(record.result.fallback))) : Json(nullptr),
        toStd(record.outcome),
    });
}

// Builds the eleven values in the column order of kInsert; a column added there needs its value at
// the same place here. The platform and event keys must match what HistoryFile::eventParams gives,
// or the reads will not find the row.
Json recordRowOf(const PrintRecord& record)
{
    if (record.subject.eventId.is_null() || record.subject.participantId.is_null())
        throw Error(QStringLiteral("no event or participant id"));
    const PrintSubject& subject = record.subject;
    // A personalization of nothing but spaces is stored as null, the same as none.
    const QString personalization = subject.personalization.trimmed();
    // A ticket id is kept for scans only; with any other origin it is dropped even when the
    // subject carries one.
    const bool scan = subject.origin == PrintOrigin::Scan;
    const Json outcome = outcomeColumns(record);
    return Json::array({
        toStd(platformKeyOf(subject.platformUrl)),
        historyKeyOf(subject.eventId),
        historyKeyOf(subject.participantId),
        personalization.isEmpty() ? Json(nullptr) : Json(toStd(personalization)),
        toStd(record.at.isEmpty() ? CacheDatabase::timestamp() : record.at),
        outcome[0],
        outcome[1],
        outcome[2],
        toStd(originText(subject.origin)),
        scan && !subject.ticketId.is_null() ? Json(historyKeyOf(subject.ticketId)) : Json(nullptr),
        outcome[3],
    });
}

// Folds the rows of kSelectSummaries, one per participant and outcome, into one summary per
// participant, and relies on their order by lastId. With prints 5 sent, 7 failed and 9 sent, the
// failed row (lastId 7) comes before the sent row (count 2, lastId 9), so lastFailed ends false
// while lastFailedAt keeps the time of 7. A failed print 10 would turn the order round and leave
// lastFailed true.
PrintSummaries summariesOf(const std::vector<Json>& rows)
{
    PrintSummaries summaries;
    summaries.reserve(rows.size());
    for (const Json& row : rows) {
        const auto countColumn = row.find("printCount");
        const int count
            = countColumn != row.end() && countColumn->is_number_integer() ? countColumn->get<int>() : 0;
        // An outcome this version does not know (a newer version's) counts as sent.
        const std::string outcome = stringMember(row, "outcome");
        // The key is the participant id's stored text, not the parsed id, so 42 and "42" get
        // separate summaries. The first row of a participant creates the entry and later ones add
        // to it.
        PrintSummary& summary = summaries[stringMember(row, "participantId")];
        // The rows come by their last id: the last outcome read is the last attempt's.
        summary.lastFailed = outcome == "failed";
        if (summary.lastFailed) {
            summary.lastFailedAt = textColumn(row, "printedAt");
            continue;
        }
        if (outcome == "sending") {
            summary.sendingCount = count;
            summary.lastSendingAt = textColumn(row, "printedAt");
            continue;
        }
        const bool opened = outcome == "opened";
        // Sent rows are added up because an unknown outcome forms a group of its own: 3 "sent" and
        // 2 of an unknown outcome give 5, with time, method and printers from the group that
        // printed last. "opened" and "sending" have one group each, so their counts are simply
        // set.
        if (!opened) {
            summary.count += count;
            summary.lastPrintedAt = textColumn(row, "printedAt");
            summary.lastMethod = stringMember(row, "method");
            summary.lastPrinterNames = namesColumn(row, "printerNames");
        } else {
            summary.openedCount = count;
            summary.lastOpenedAt = textColumn(row, "printedAt");
        }
    }
    return summaries;
}

std::vector<PrintHistoryEntry> entriesOf(const std::vector<Json>& rows)
{
    std::vector<PrintHistoryEntry> entries;
    entries.reserve(rows.size());
    for (const Json& row : rows) {
        PrintHistoryEntry entry;
        entry.platformUrl = textColumn(row, "platformUrl");
        entry.eventId = jsonColumn(row, "eventId");
        entry.participantId = jsonColumn(row, "participantId");
        // Null means no personalization was stored; the entry's field then stays as constructed.
        const auto personalization = row.find("personalization");
        if (personalization != row.end() && personalization->is_string())
            entry.personalization = toQt(personalization->get<std::string>());
        entry.printedAt = textColumn(row, "printedAt");
        entry.method = stringMember(row, "method");
        entry.printerNames = namesColumn(row, "printerNames");
        entry.fallback = textColumn(row, "fallback");
        entry.origin = textColumn(row, "origin");
        entry.ticketId = jsonColumn(row, "ticketId");
        entry.outcome = textColumn(row, "outcome");
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

// The file is held by reference, so it must outlive this object and any task still running on it.
HistoryRows::HistoryRows(HistoryFile& file)
    : m_file(file)
{
}

QCoro::Task<qint64> HistoryRows::insert(PrintRecord record)
{
    // The row is built before the wait for the file, so a refused record fails without touching
    // the database, and a record without a time gets that of the call, not of the end of a slow
    // open.
    Json row = recordRowOf(record);
    QCoro::Task<void> opening = m_file.open();
    co_await std::move(opening);
    QFuture<ExecuteResult> inserting = m_file.database().execute(m_file.name(), kInsert, std::move(row));
    const ExecuteResult result = co_await inserting;
    co_return result.lastInsertId;
}

QCoro::Task<void> HistoryRows::update(qint64 rowId, PrintRecord record)
{
    // This also throws for a "sent" record without printers. It happens before the statement runs,
    // so the row keeps the outcome it had.
    Json params = outcomeColumns(record);
    params.push_back(rowId);
    QCoro::Task<void> opening = m_file.open();
    co_await std::move(opening);
    QFuture<ExecuteResult> updating = m_file.database().execute(m_file.name(), kUpdateOutcome, std::move(params));
    co_await updating;
}

QCoro::Task<PrintSummaries> HistoryRows::loadSummaries(QString platformUrl, Json eventId)
{
    QCoro::Task<void> opening = m_file.open();
    co_await std::move(opening);
    QFuture<std::vector<Json>> selecting
        = m_file.database().select(m_file.name(), kSelectSummaries, HistoryFile::eventParams(platformUrl, eventId));
    std::vector<Json> rows = co_await selecting;
    // Thousands of rows: read off the interface thread.
    QFuture<PrintSummaries> reading = QtConcurrent::run(summariesOf, std::move(rows));
    co_return co_await reading;
}

QCoro::Task<std::vector<PrintHistoryEntry>> HistoryRows::loadEntries(QString platformUrl, Json eventId)
{
    QCoro::Task<void> opening = m_file.open();
    co_await std::move(opening);
    QFuture<std::vector<Json>> selecting
        = m_file.database().select(m_file.name(), kSelectEntries, HistoryFile::eventParams(platformUrl, eventId));
    std::vector<Json> rows = co_await selecting;
    // The rows are moved to the pool thread and must not be used here afterwards; entriesOf works
    // on them alone and keeps their order.
    QFuture<std::vector<PrintHistoryEntry>> reading = QtConcurrent::run(entriesOf, std::move(rows));
    co_return co_await reading;
}

} // namespace tessaly
