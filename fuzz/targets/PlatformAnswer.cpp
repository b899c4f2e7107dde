/*
 * Feeds the input to the readers of platform answers and lays the records they return out as
 * badges. The first byte picks the reader; the second gives the HTTP status of a login or the
 * variant of a theme's badge; the rest is the answer's body. Lists go through layOutEach, which
 * calls a function of the caller to make the badge input for each record it draws. Those functions
 * build on inputFor and fill the side the answer lacks with the fixed sample participant or event.
 */
#include "badge/BadgeFormat.h"
#include "badge/BadgeInput.h"
#include "FuzzSupport.h"
#include "host/Error.h"
#include "platform/PlatformRecords.h"

namespace tessaly::fuzz {

namespace {

// Parsed once and shared by the runs; its id 7 is also what a ticket's userId is compared with.
const Json& sampleParticipant()
{
    static const Json participant = Json::parse(R"({"id": 7, "firstName": "Anna", "lastName": "Berg",
        "position": "Engineer", "email": "anna@example.org",
        "company": {"name": "Example", "type": {"id": 2, "name": "Partner"}}})");
    return participant;
}

const Json& sampleEvent()
{
    static const Json event
        = Json::parse(R"({"id": 1, "name": "Summit", "startTime": "2026-05-04T09:00:00Z"})");
    return event;
}

// Bit 0 of the variant picks German, bit 1 black and white: 0 is English in colour, 1 German in
// colour, 2 English in black and white. An event that isn't an object leaves colour and logo at
// their defaults.
badge::BadgeInput inputFor(const Json& participant, const Json& event, unsigned variant)
{
    badge::BadgeInput input;
    input.participant = participant;
    input.event = event;
    input.config = badge::BadgeConfig::allOn();
    input.platformUrl = QStringLiteral("https://events.example.org");
    input.language = (variant & 1) ? QStringLiteral("de") : QStringLiteral("en");
    input.blackAndWhite = variant & 2;
    if (event.is_object()) {
        // Accent colour and logo as the screens take them from an event.
        if (auto colors = event.find("colors"); colors != event.end() && colors->is_object())
            input.mainColor = badge::textMember(*colors, "mainColor");
        input.logo = badge::textMember(event, "logo");
    }
    return input;
}

// Up to a few records of a list, each on a badge of its own; only the first is serialised.
template <typename Make> void layOutEach(const Json& records, Make make)
{
    if (!records.is_array())
        return;
    (void)dumpCompact(records); // as the offline cache stores them
    // The index doubles as the variant given to inputFor, so the three records drawn differ in
    // language, colour and template. Stopping at 3 bounds the work however long the list is.
    unsigned index = 0;
    for (const Json& record : records) {
        if (index == 3)
            break;
        badge::BadgeBuildOptions options;
        options.templateId = index % 2 ? QStringLiteral("modern") : QStringLiteral("classic");
        layOutBadge(make(record, index), options, index == 0);
        ++index;
    }
}

} // namespace

void platformAnswer(Bytes data)
{
    // Both leading bytes must exist before they are read and cut off; the body after them may be
    // empty.
    if (data.size() < 2)
        return;
    const unsigned kind = data[0] % 6;
    static const int statuses[] = {200, 201, 204, 400, 401, 403, 404, 500};
    const int status = statuses[data[1] % 8];
    const QByteArray body = toBytes(data.subspan(2));
    try {
        switch (kind) {
        case 0: {
            const LoginResult login = loginResultFromAnswer(status, body);
            (void)login;
            break;
        }
        case 1:
            (void)appIdFromAnswer(body);
            break;
        case 2: {
            // The header's text rides in the body's first line.
            const qsizetype newline = body.indexOf('\n');
            // "12\n{}" gives the total "12" and the body "{}". Without a newline the index is -1,
            // so the total is absent and mid(0) keeps the whole body.
            const std::optional<QByteArray> total
                = newline < 0 ? std::nullopt : std::optional(body.left(newline));
            const EventsPage page = eventsPageFromAnswer(body.mid(newline + 1), total);
            layOutEach(page.data, [](const Json& event, unsigned i) {
                (void)idText(event.is_object() && event.contains("id") ? event.at("id") : Json());
                return inputFor(sampleParticipant(), event.is_object() ? event : Json(), i);
            });
            break;
        }
        case 3: {
            const Json participants = recordListFromAnswer(body);
            layOutEach(participants, [](const Json& participant, unsigned i) {
                // A participant that isn't an object is replaced by an empty object, where an
                // event would become null.
                badge::BadgeInput input
                    = inputFor(participant.is_object() ? participant : Json::object(), sampleEvent(), i);
                return input;
            });
            break;
        }
        case 4: {
            const Json tickets = recordListFromAnswer(body);
            layOutEach(tickets, [](const Json& ticket, unsigned i) {
                badge::BadgeInput input = inputFor(sampleParticipant(), sampleEvent(), i);
                if (ticket.is_object()) {
                    (void)idText(ticket.contains("id") ? ticket.at("id") : Json());
                    // A ticket without a userId still goes through the comparison, as a null.
                    const Json userId = ticket.contains("userId") ? ticket.at("userId") : Json();
                    (void)sameId(userId, sampleParticipant().at("id"));
                    (void)badge::textMember(ticket, "scannedAt");
                    input.personalization = badge::textMember(ticket, "personalization");
                }
                return input;
            });
            break;
        }
        case 5: {
            const Json theme = themeFromAnswer(body);
            (void)dumpCompact(theme);
            // The second byte is the variant here. With its bit 1 set the badge is black and
            // white, and layOutBadge then ignores the theme's colour.
            badge::BadgeInput input = inputFor(sampleParticipant(), sampleEvent(), data[1]);
            if (theme.is_object()) {
                if (auto general = theme.find("general"); general != theme.end() && general->is_object())
                    input.mainColor = badge::textMember(*general, "mainColor");
                if (auto logos = theme.find("logos"); logos != theme.end() && logos->is_object())
                    input.logo = badge::textMember(*logos, "logo");
            }
            layOutBadge(input, {}, true);
            break;
        }
        }
    } catch (const Error&) {
    }
}

} // namespace tessaly::fuzz
