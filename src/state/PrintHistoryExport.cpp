/*
 * Turns the stored prints of one event into a CSV file. exportPrintHistory loads the rows, hands
 * them with the participant list to printHistoryCsv, and passes the bytes to the host's download
 * command under the name from printHistoryFileName. The rows hold no names or companies, so these
 * are joined in from the participant list by the id's JSON key. Each data cell goes through
 * field(), which guards against formulas first and quotes second.
 */
#include "PrintHistoryExport.h"

#include "host/Error.h"
#include "host/HostCommands.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <unordered_map>

namespace tessaly {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace {

// The order must match the cells of `row` in printHistoryCsv. Nothing ties the two lists together,
// so a new column has to be added in both at the same place.
const char* const kHeader[] = {"printedAt", "eventId", "participantId", "name", "company", "personalization",
    "origin", "ticketId", "method", "printers", "fallback", "outcome", "platformUrl"};

// A spreadsheet runs a cell that starts like this as a formula.
bool looksLikeFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
        || first == u'\r';
}

// `fromOutside` turns the formula guard on: with it =1+1 becomes '=1+1, without it the text stays.
// The apostrophe goes in before the quoting, so it ends up inside the quotes: -5,3 becomes
// "'-5,3".
QString field(const QString& text, bool fromOutside)
{
    QString value = fromOutside && looksLikeFormula(text) ? QLatin1Char('\'') + text : text;
    if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char(','))
        || value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        // Doubled before the outer quotes are added, or those would be doubled too: Ann "AJ" Lee
        // becomes "Ann ""AJ"" Lee".
        value.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

// An id as a person reads it: a text as itself, a number as its digits, nothing for null.
QString idText(const Json& id)
{
    if (id.is_null())
        return {};
    // Taken out as text because the JSON dump below would keep its quotes. 42 and "42" therefore
    // look the same in the CSV, though they stay apart in the join.
    if (id.is_string())
        return toQt(id.get<std::string>());
    return toQt(dumpCompact(id));
}

QString textMember(const Json& record, const char* key)
{
    return toQt(stringMember(record, key)).trimmed();
}

} // namespace

QByteArray printHistoryCsv(const std::vector<PrintHistoryEntry>& entries, const Json& participants)
{
    // Holds pointers into `participants`, so no record is copied and the map must not outlive the
    // list.
    std::unordered_map<std::string, const Json*> byId;
    if (participants.is_array()) {
        for (const Json& participant : participants) {
            // Records that are no object or have no id are skipped. emplace keeps the first record
            // when an id occurs twice.
            if (participant.is_object() && participant.contains("id"))
                byId.emplace(historyKeyOf(participant["id"]), &participant);
        }
    }

    QStringList lines;
    QStringList header;
    for (const char* column : kHeader)
        header.append(QString::fromLatin1(column));
    lines.append(header.join(QLatin1Char(',')));

    for (const PrintHistoryEntry& entry : entries) {
        QString name;
        QString company;
        const auto found = byId.find(historyKeyOf(entry.participantId));
        if (found != byId.end()) {
            const Json& participant = *found->second;
            // The outer trim removes the joining space when one of the two names is empty: "" and
            // "Lee" give "Lee".
            name = (textMember(participant, "firstName") + QLatin1Char(' ')
                + textMember(participant, "lastName"))
                       .trimmed();
            const auto companyRecord = participant.find("company");
            if (companyRecord != participant.end())
                company = textMember(*companyRecord, "name");
        }
        QStringList printers;
        for (const std::string& printer : entry.printerNames)
            printers.append(toQt(printer));
        // Ids get the formula guard only when they are texts: a numeric -5 stays a plain number,
        // while the text "-5" gets the apostrophe.
        const QStringList row = {
            field(entry.printedAt, false),
            field(idText(entry.eventId), entry.eventId.is_string()),
            field(idText(entry.participantId), entry.participantId.is_string()),
            field(name, true),
            field(company, true),
            field(entry.personalization.value_or(QString()), true),
            field(entry.origin, true),
            field(idText(entry.ticketId), entry.ticketId.is_string()),
            field(toQt(entry.method), true),
            field(printers.join(QStringLiteral("; ")), true),
            field(entry.fallback, true),
            field(entry.outcome, true),
            field(entry.platformUrl, true),
        };
        lines.append(row.join(QLatin1Char(',')));
    }
    // join() puts line ends only between the lines, so the last one is added here. Without entries
    // the result is the header line alone.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QString printHistoryFileName(const Json& eventId)
{
    // One "_" per character, so "a/b c" gives "a_b_c" and no path separator gets into the name.
    // Ids that differ only in such characters share a file name.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString id = idText(eventId);
    id.replace(unsafe, QStringLiteral("_"));
    return QStringLiteral("print-history-%1.csv").arg(id);
}

// The address, id and participants are taken by value, so they live in the coroutine across its
// suspensions. `history` and `commands` are references and must outlive the task.
QCoro::Task<std::optional<QString>> exportPrintHistory(
    PrintHistory& history, HostCommands& commands, QString platformUrl, Json eventId, Json participants)
{
    try {
        QCoro::Task<std::vector<PrintHistoryEntry>> loading = history.rows().loadEntries(platformUrl, eventId);
        const std::vector<PrintHistoryEntry> entries = co_await std::move(loading);
        // The whole CSV is built in memory before saving starts, so a failed load writes no file.
        QByteArray csv = printHistoryCsv(entries, participants);
        QCoro::Task<QString> saving = commands.saveDownload(printHistoryFileName(eventId), std::move(csv));
        const QString path = co_await std::move(saving);
        co_return path;
    } catch (...) {
        // Errors from loading, building and saving all end here, so the caller gets nullopt
        // instead of an exception.
        qCCritical(lcStore).noquote()
            << "Failed to save print history:" << errorMessage(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace tessaly
