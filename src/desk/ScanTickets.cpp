/*
 * Fetches an event's tickets and reads single facts out of the JSON records: scan state, a key,
 * the holder, a name. A failed request comes back as a message inside the answer, while the
 * readers are plain functions that share no state. A caller can match a ticket to its participant,
 * build that participant's name, and pass the name on to find a personalisation that differs from
 * it.
 */
#include "ScanTickets.h"

#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformRecords.h"

#include <QDateTime>

namespace tessaly::scan {

namespace {
bool usableId(const Json& id)
{
    return id.is_string() || id.is_number();
}
} // namespace

QCoro::Task<TicketsAnswer> askTickets(PlatformClient& platform, Json eventId)
{
    TicketsAnswer answer;
    try {
        QCoro::Task<Json> fetching = platform.fetchTickets(std::move(eventId));
        // The coroutine holds `platform` by reference, so the client must outlive the await. If
        // this throws, `tickets` stays nullopt.
        answer.tickets = co_await std::move(fetching);
    } catch (...) {
        answer.failure = errorMessage(std::current_exception());
    }
    co_return answer;
}

bool isScanned(const Json& ticket)
{
    const auto it = ticket.find("scannedAt");
    return it != ticket.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

std::optional<std::string> ticketKey(const Json& ticket)
{
    const auto it = ticket.find("id");
    if (it == ticket.end())
        return std::nullopt;
    if (it->is_string())
        return "s:" + it->get<std::string>();
    if (it->is_number())
        return "n:" + toStd(idText(*it));
    return std::nullopt;
}

bool laterThan(const QString& a, const QString& b)
{
    // Having a scan time beats having none, and of two empty ones neither is later.
    if (b.isEmpty())
        return !a.isEmpty();
    const QDateTime first = QDateTime::fromString(a, Qt::ISODateWithMs);
    const QDateTime second = QDateTime::fromString(b, Qt::ISODateWithMs);
    // Moments matter across offsets: 12:00+02:00 and 10:00Z on one day are equal, so neither is
    // later, though as text "12" sorts after "10".
    if (first.isValid() && second.isValid())
        return first > second;
    return a > b;
}

QString scanTimeOf(const Json& ticket)
{
    return toQt(stringMember(ticket, "scannedAt"));
}

std::optional<Json> participantFor(const Json& participants, const Json& ticket)
{
    if (!participants.is_array())
        return std::nullopt;
    // The ticket must have an "id" here, as a const lookup by [] can't add a missing key.
    const Json& ticketId = ticket["id"];
    const auto userIt = ticket.find("userId");
    const Json* userId = userIt != ticket.end() && usableId(*userIt) ? &*userIt : nullptr;
    // Both tests run on one participant before the next is looked at, so list order decides
    // between two matches.
    for (const Json& participant : participants) {
        if (!participant.is_object())
            continue;
        const auto tickets = participant.find("tickets");
        if (tickets != participant.end() && tickets->is_array()) {
            for (const Json& held : *tickets) {
                if (held.is_object() && held.contains("id") && sameId(held["id"], ticketId))
                    return participant;
            }
        }
        if (userId) {
            const auto id = participant.find("id");
            if (id != participant.end() && sameId(*id, *userId))
                return participant;
        }
    }
    return std::nullopt;
}

QString fullName(const Json& participant)
{
    auto member = [&](const char* key) {
        const auto it = participant.find(key);
        return it != participant.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                          : QString();
    };
    return (member("firstName") + QLatin1Char(' ') + member("lastName")).trimmed();
}

std::optional<QString> personalizationOf(const Json& ticket, const QString& name)
{
    const QString text = toQt(stringMember(ticket, "personalization")).trimmed();
    if (!text.isEmpty() && text != name)
        return text;
    return std::nullopt;
}

} // namespace tessaly::scan
