#pragma once

#include "host/Json.h"
#include "PrintHistory.h"

#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <vector>

namespace tessaly {

class HostCommands;

// The print history of an event as CSV (RFC 4180): UTF-8, a header row, then one row per print
// in the order given, lines ending in CRLF. Columns: printedAt, eventId, participantId, name,
// company, personalization, origin, ticketId, method, printers (joined by "; "), fallback,
// outcome, platformUrl. Name ("firstName lastName") and company (`company.name`) come from the
// participant of `participants` (an array of records) with the row's id, JSON type included;
// empty for ids not in the list, such as manual badges. A field holding a quote, comma or line
// break is quoted, quotes doubled. A text from outside (names, ids, printers) that a spreadsheet
// would take for a formula (leading "=", "+", "-", "@", tab or carriage return) gets a leading
// apostrophe.
QByteArray printHistoryCsv(const std::vector<PrintHistoryEntry>& entries, const Json& participants);

// "print-history-<event id>.csv"; characters other than letters, digits, ".", "_" and "-" in
// the id become "_".
QString printHistoryFileName(const Json& eventId);

// Loads the event's history and saves it as CSV where the certificate is saved (the Downloads
// folder), readable by its owner only. The path written, or nullopt after logging
// "Failed to save print history:" with the reason.
QCoro::Task<std::optional<QString>> exportPrintHistory(
    PrintHistory& history, HostCommands& commands, QString platformUrl, Json eventId, Json participants);

} // namespace tessaly
