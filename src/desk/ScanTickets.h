#pragma once

#include "host/Json.h"

#include <optional>
#include <QCoroTask>
#include <QString>
#include <string>

namespace tessaly {
class PlatformClient;
}

namespace tessaly::scan {

// The event's tickets as the platform lists them; nullopt and the failure's message when the
// request failed.
struct TicketsAnswer {
    std::optional<Json> tickets;
    QString failure;
};
QCoro::Task<TicketsAnswer> askTickets(PlatformClient& platform, Json eventId);

// A ticket counts as scanned when it carries a scan time.
bool isScanned(const Json& ticket);
// The key a ticket is remembered by: its id with the JSON type, so the text "7" and the number 7
// stay apart (while 7 and 7.0 are one, as sameId has it). Nothing for an id that is absent or
// neither text nor number: such a ticket can't be told apart from the next one and is skipped.
std::optional<std::string> ticketKey(const Json& ticket);
// Whether scan time `a` is later than `b`: as moments where both are dates, else as texts.
bool laterThan(const QString& a, const QString& b);
QString scanTimeOf(const Json& ticket);
// The first participant of `participants` holding the ticket (by the ticket's id among their
// tickets, else by the ticket's user id), or nullopt.
std::optional<Json> participantFor(const Json& participants, const Json& ticket);
// `firstName` and `lastName` joined by a blank, an absent one counting as empty, trimmed.
QString fullName(const Json& participant);
// The ticket's personalisation, trimmed, when it differs from the participant's full `name`.
std::optional<QString> personalizationOf(const Json& ticket, const QString& name);

} // namespace tessaly::scan
