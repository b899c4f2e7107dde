/*
 * Serves an imitation of the event platform's HTTP interface on loopback from a JSON data set held
 * in memory. The constructor checks the data and derives the ticket lists; listen() then opens the
 * port and fills the addresses and dates into the records, so it has to run before they are
 * served. Every request enters through handle(), which applies a matching injected fault or asks
 * route() or control() for the reply, records it and sends it. control() changes the faults,
 * tokens, tickets and demo timer that later requests and timer ticks work with.
 */
#include "PlatformSim.h"

#include "Pictures.h"

#include "host/Error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace tessaly::sim {

namespace {

const char* methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

QByteArray header(const QHttpServerRequest& request, QByteArrayView name)
{
    // Header names are compared without regard to case, as HTTP requires; the first match counts,
    // and a missing header gives an empty value.
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The raw query of the request, decoded as HTML forms encode it ("+" is a blank).
QList<std::pair<QString, QString>> formFields(const QUrl& url)
{
    QList<std::pair<QString, QString>> fields;
    // Split while still encoded, so that an encoded "&" or "=" inside a value is not taken for a
    // separator.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        auto decode = [](QByteArray text) {
            // Plus signs are turned into blanks before the percent codes are decoded. The other
            // way round, an encoded plus would be lost: "a+b=1%2B2" has to give the name "a b" and
            // the value "1+2".
            text.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
        };
        // A part without "=" becomes a name with a null value; only the first "=" separates, so
        // the value may contain more of them.
        fields.append({decode(part.left(eq < 0 ? part.size() : eq)), eq < 0 ? QString() : decode(part.mid(eq + 1))});
    }
    return fields;
}

// The fallback stands in for an absent field only. A field that is present but empty, as in
// "limit=", returns its empty value, and of repeated fields the first one counts.
QString field(const QList<std::pair<QString, QString>>& fields, const QString& name, const QString& fallback = {})
{
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return fallback;
}

QString text(const Json& value, const char* key)
{
    return toQt(stringMember(value, key));
}

// The first non-empty text of the members, in order.
QString firstText(const Json& record, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString value = text(record, key);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Event and platform ids may be numbers or texts in the data; both end up as the same key, so 12
// and "12" name the same event in the maps and in request paths.
QString idKey(const Json& id)
{
    if (id.is_string())
        return toQt(id.get<std::string>());
    return toQt(id.dump());
}

QString nowText()
{
    // UTC with milliseconds gives texts of one fixed layout, so comparing them as text orders them
    // by time. tickets() sorts by scan time that way.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

PlatformSim::PlatformSim(const Json& data, Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_server(new QHttpServer(this))
{
    // The shape of the data is checked before it is used, and a data set that does not fit ends
    // construction with an Error naming the part concerned.
    if (!data.is_object())
        throw Error(QStringLiteral("data set: must be a JSON object"));
    const Json platform = data.value("platform", Json::object());
    if (!platform.is_object() || !platform.contains("appId"))
        throw Error(QStringLiteral("data set: \"platform.appId\" is missing"));
    m_config = platform;
    m_appId = idKey(platform["appId"]);
    m_accounts = data.value("accounts", Json::array());
    m_themes = data.value("themes", Json::object());
    if (!m_accounts.is_array() || !m_themes.is_object() || !data.value("events", Json::array()).is_array())
        throw Error(QStringLiteral("data set: \"accounts\" and \"events\" must be lists, \"themes\" an object"));
    prepare(data);

    // No routes are registered on the server here, so this handler for unmatched requests receives
    // them all, and handle() can apply faults, recording and logging in one place.
    m_server->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        handle(request, std::move(responder));
    });
    connect(&m_demoTimer, &QTimer::timeout, this, &PlatformSim::demoScan);
    // With zero or less the timer stays off, but the control request "demo-scan" can still start
    // it later.
    if (m_options.demoScanSeconds > 0)
        m_demoTimer.start(m_options.demoScanSeconds * 1000);
}

PlatformSim::~PlatformSim() = default;

// Only reads and parses; whether the content makes a usable data set is decided by the
// constructor.
Json PlatformSim::readDataFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
    const std::optional<Json> data = parseJson(file.readAll());
    if (!data)
        throw Error(QStringLiteral("%1: not valid JSON").arg(path));
    return *data;
}

QString PlatformSim::listen(quint16 port)
{
    // Port 0 lets the system pick a free port, so from here on the returned number is used and not
    // the requested one.
    const quint16 bound = m_server->listen(QHostAddress::LocalHost, port);
    if (bound == 0)
        throw Error(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
    // "localhost" may resolve to ::1 first; serve it there too where the system has IPv6.
    auto* v6 = new QTcpServer(this);
    // Uses the port already obtained for IPv4, because m_base names a single port for both. The
    // extra server must be listening before it is handed to bind(). A failure is not an error,
    // since the IPv4 side already works.
    if (v6->listen(QHostAddress::LocalHostIPv6, bound))
        m_server->bind(v6);
    else
        delete v6;
    // Must be set before the placeholders are resolved, since "{base}" is replaced by it.
    m_base = QStringLiteral("http://localhost:%1").arg(bound);
    // Addresses in the records point at this server.
    resolvePlaceholders(m_config);
    resolvePlaceholders(m_themes);
    resolvePlaceholders(m_events);
    for (auto& [key, list] : m_participants)
        resolvePlaceholders(list);
    return m_base;
}

// ---- data -----------------------------------------------------------------------------------

void PlatformSim::prepare(const Json& data)
{
    m_events = data.value("events", Json::array());
    const Json participants = data.value("participants", Json::object());
    if (participants.is_object()) {
        for (const auto& [key, list] : participants.items()) {
            if (list.is_array())
                m_participants[toQt(key)] = list;
        }
    }
    // Comes after the participants of the data set, so generated ones are added to an existing
    // list, and before the ticket lists are built, so their tickets are collected by the same
    // loop.
    for (const Json& generator : data.value("generated", Json::array()))
        generateParticipants(generator);

    // Tickets come from the participants' ticket lists.
    for (auto& [eventKey, list] : m_participants) {
        // Creates the entry even if no participant has a ticket; a known event then answers with
        // an empty ticket list and not with 404.
        std::vector<Json>& tickets = m_tickets[eventKey];
        for (Json& participant : list) {
            if (!participant.is_object() || !participant.contains("tickets") || !participant["tickets"].is_array())
                continue;
            for (Json& entry : participant["tickets"]) {
                Json ticket = Json::object();
                ticket["id"] = entry.value("id", Json());
                ticket["eventId"] = eventKey.toStdString();
                ticket["userId"] = participant.value("id", Json());
                ticket["scannedAt"] = entry.value("scannedAt", Json());
                if (entry.contains("personalization"))
                    ticket["personalization"] = entry["personalization"];
                tickets.push_back(std::move(ticket));
                // The scan time moves to the ticket list and is removed from the participant's
                // copy. Later scans change only m_tickets, so a time left here would go stale.
                entry.erase("scannedAt");
            }
        }
    }
    // The demo scans the event with the most tickets.
    size_t most = 0;
    for (const auto& [eventKey, tickets] : m_tickets) {
        // Strictly greater, so among events with equally many tickets the first one visited is
        // kept.
        if (tickets.size() > most) {
            most = tickets.size();
            m_demoEvent = eventKey;
        }
    }
}

void PlatformSim::generateParticipants(const Json& generator)
{
    static const char* const firstNames[] = {
        "Anna", "Jürgen", "Zoë", "François", "Søren", "Małgorzata", "José", "Björn", "Chloé", "Ängla",
        "Lukas", "Émilie", "Mehmet", "Aiko", "Oğuz", "Nikolaj", "Inês", "Grégoire", "Sophie", "Yusuf",
        "Hanna", "Łukasz", "Dagný", "Renée", "Paul", "Ana-María", "Karl-Heinz", "Léa", "Tomáš", "Mia"};
    static const char* const lastNames[] = {
        "Müller", "Groß", "Dvořák", "García Márquez", "Nguyễn", "Øster", "Ibrahimović", "Schäfer", "Lefèvre",
        "Kowalczyk", "Jönsson", "Weiß", "O'Brien", "Fernández", "Çelik", "Straße-Bäumler", "Novák", "Åkesson",
        "Rossi", "Bauer", "Sánchez", "Hoffmann", "Żak", "Dupont", "Fischer", "Tanaka", "Lindqvist",
        "von Württemberg-Hohenlohe-Langenburg"};
    static const char* const positions[] = {
        "CEO", "CTO", "Geschäftsführerin", "Head of Product", "Software Engineer", "Investment Manager",
        "Wissenschaftliche Mitarbeiterin", "Program Director", "Referent für Innovation", "Designer",
        "Chief Executive Officer and Co-Founder, responsible for Strategy, Partnerships and Fundraising"};
    // A type id and name for each company; generated participants take over both or leave the type
    // out.
    struct Company {
        const char* name;
        int typeId;
        const char* typeName;
    };
    static const Company companies[] = {
        {"Quellwerk Labs", 1, "Startup"},
        {"Siemens-ähnliche Industrie AG", 2, "Corporate"},
        {"Max-Planck-Institut für Demonstrationsdaten", 3, "Research"},
        {"Alpenkapital Partners", 4, "Investor"},
        {"Gründerschmiede München", 5, "Incubator & Accelerator"},
        {"Bundesministerium für Beispielwesen", 6, "Public Institution"},
        {"Förderverein Köln e. V.", 77, "Verein"},
        {"Café Überall", 1, "Startup"},
        {"Société Générale de Démonstration", 2, "Corporate"},
        {"Internationale Gesellschaft für nachhaltige Stadtentwicklung und Mobilitätsforschung mbH", 3, "Research"}};

    const QString eventKey = idKey(generator.value("eventId", Json()));
    const int count = generator.value("count", 0);
    // The same seed gives the same people and companies on each run. Dates are the exception, as
    // they are counted from the current time.
    std::mt19937 random(generator.value("seed", 1u));
    qint64 participantId = generator.value("firstParticipantId", 10001);
    qint64 ticketId = generator.value("firstTicketId", 70001);
    const int scanned = generator.value("scanned", 0);
    // Each call uses up one random number, so adding, removing or reordering calls changes
    // everyone generated afterwards. The plain remainder avoids the standard distributions, whose
    // results may differ between libraries.
    auto pick = [&random](size_t n) { return size_t(random() % n); };

    Json& list = m_participants[eventKey];
    // A new entry starts out as null and must become an array before anything is added; a list
    // taken from the data set is kept and extended.
    if (!list.is_array())
        list = Json::array();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        const QString first = QString::fromUtf8(firstNames[pick(std::size(firstNames))]);
        const QString last = QString::fromUtf8(lastNames[pick(std::size(lastNames))]);
        Json p = Json::object();
        p["id"] = participantId;
        p["firstName"] = first.toStdString();
        p["lastName"] = last.toStdString();
        QString mailName = (first + QLatin1Char('.') + last).toLower();
        // Splits accented letters into base letter and accent, so that the next step drops only
        // the accent: "Zoë.García Márquez" becomes "zoe.garciamarquez". Letters without such a
        // split disappear altogether, as in "Søren", which becomes "sren".
        mailName = mailName.normalized(QString::NormalizationForm_KD);
        mailName.remove(QRegularExpression(QStringLiteral("[^a-z.]")));
        // The participant id keeps addresses apart when two people share a name.
        p["email"] = QStringLiteral("%1.%2@example.org").arg(mailName).arg(participantId).toStdString();
        // The remainders in this loop leave out optional members at fixed positions, independent
        // of the seed, so that incomplete records occur as well. Positions 3, 10 and 17 have no
        // job title, for example, and 4, 13 and 22 no company.
        if (i % 7 != 3)
            p["position"] = positions[pick(std::size(positions))];
        switch (i % 5) { // pictures: PNG, JPEG, data: address, none
        case 0:
            p["profilePicture"] = QStringLiteral("{base}/pictures/person-%1.png").arg(participantId).toStdString();
            break;
        case 1:
            p["profilePicture"] = QStringLiteral("{base}/pictures/person-%1.jpg").arg(participantId).toStdString();
            break;
        case 2:
            // Only every second one of these gets a picture: 2, 12 and 22 do, 7 and 17 do not.
            if (i % 10 == 2)
                p["profilePicture"] = QStringLiteral("@data:person-%1.png").arg(participantId).toStdString();
            break;
        default:
            break;
        }
        if (i % 9 != 4) {
            const size_t c = pick(std::size(companies));
            Json company = Json::object();
            company["id"] = 800 + int(c);
            company["name"] = companies[c].name;
            // Companies at even positions get a logo: 0, 4 and 8 as PNG, 2 and 6 as JPEG.
            if (c % 2 == 0)
                company["logo"] = QStringLiteral("{base}/pictures/company-%1.%2").arg(800 + c).arg(c % 4 == 0 ? "png" : "jpg").toStdString();
            // Position 6, for example, keeps its company but without a type.
            if (i % 11 != 6)
                company["type"] = Json{{"id", companies[c].typeId}, {"name", companies[c].typeName}};
            p["company"] = std::move(company);
        }
        Json ticket = Json::object();
        ticket["id"] = ticketId++;
        // Every sixth ticket carries a text of its own, with "Dr." in front on every second of
        // those: position 0 has it, position 6 does not.
        if (i % 6 == 0)
            ticket["personalization"] = (i % 12 == 0 ? QStringLiteral("Dr. %1 %2").arg(first, last)
                                                     : first + QLatin1Char(' ') + last)
                                            .toStdString();
        // The first tickets count as scanned, one minute apart, with the latest one minute ago.
        // With 3 scanned, positions 0, 1 and 2 lie three, two and one minutes back.
        if (i < scanned)
            ticket["scannedAt"] = now.addSecs(-60 * (scanned - i)).toString(Qt::ISODateWithMs).toStdString();
        p["tickets"] = Json::array({ticket});
        p["title"] = "";
        // Between 1 and 90 days ago.
        p["registrationDate"] = now.addDays(-int(pick(90)) - 1).toString(Qt::ISODate).toStdString();
        p["isOrganizer"] = false;
        list.push_back(std::move(p));
        ++participantId;
    }
}

void PlatformSim::resolvePlaceholders(Json& value) const
{
    static const QRegularExpression today(QStringLiteral("\\{today([+-]\\d+)?\\}"));
    if (value.is_string()) {
        QString s = toQt(value.get<std::string>());
        // The whole text is the picture's name after the prefix, so it is replaced as a whole and
        // needs no further search.
        if (s.startsWith(QLatin1String("@data:"))) {
            value = pictureDataUrl(s.mid(6)).toStdString();
            return;
        }
        if (!s.contains(QLatin1Char('{')))
            return;
        s.replace(QLatin1String("{base}"), m_base);
        QRegularExpressionMatch match;
        // Replaces one date at a time: "{today}" is the current day, "{today+7}" a week later,
        // "{today-1}" the day before. The inserted date holds no braces, so the loop comes to an
        // end. Dates are fixed when listen() runs and do not move on at midnight.
        while ((match = today.match(s)).hasMatch()) {
            const int days = match.captured(1).isEmpty() ? 0 : match.captured(1).toInt();
            s.replace(match.capturedStart(), match.capturedLength(),
                      QDate::currentDate().addDays(days).toString(Qt::ISODate));
        }
        value = s.toStdString();
    } else if (value.is_structured()) {
        // For an object this visits the values; the keys stay as they are.
        for (auto& element : value)
            resolvePlaceholders(element);
    }
}

// ---- requests -------------------------------------------------------------------------------

PlatformSim::Reply PlatformSim::json(const Json& value, int status)
{
    return Reply{status, QByteArray::fromStdString(dumpCompact(value)), "application/json", {}};
}

PlatformSim::Reply PlatformSim::message(const QString& text, int status)
{
    return json(Json{{"message", text.toStdString()}}, status);
}

void PlatformSim::handle(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    QElapsedTimer clock;
    clock.start();
    const QString path = request.url().path();

    if (!request.remoteAddress().isLoopback()) {
        // Listening on loopback already keeps others out; this is the second lock.
        QHttpServerResponse(QByteArray("text/plain"), QByteArray("loopback only\n"), QHttpServerResponder::StatusCode::Forbidden)
            .write(std::move(responder));
        return;
    }

    std::optional<Fault> fault;
    // Control requests are exempt, so a fault can neither hit them nor be used up by them.
    if (!path.startsWith(QLatin1String("/_control/"))) {
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            // Matches by prefix and takes the first fault in the order they were added. An empty
            // path is a prefix of every path, so such a fault hits the next request outside the
            // control area, whatever it is.
            if (!path.startsWith(it->path))
                continue;
            fault = *it;
            // A fault with count 2 goes from 2 to 1 on the first match and is removed on the
            // second. Erasing invalidates the iterator, so the loop has to be left right after it.
            if (--it->remaining <= 0)
                m_faults.erase(it);
            break;
        }
    }

    Reply reply;
    // A non-JSON fault goes before a given status or body. A fault that only delays or drops
    // reaches the last branch, so the request is carried out in full, including effects such as
    // issued tokens, before its answer is held back or cut off.
    if (fault && fault->nonJson)
        reply = Reply{fault->status ? fault->status : 200, "<html><body>Bad gateway page</body></html>", "text/html", {}};
    else if (fault && (fault->status || fault->body))
        reply = Reply{fault->status ? fault->status : 200,
                      fault->body.value_or(QByteArray::fromStdString(dumpCompact(Json{{"message", "Injected fault"}}))),
                      "application/json", {}};
    else if (path.startsWith(QLatin1String("/_control/")))
        reply = control(request, path);
    else
        reply = route(request, path);

    const bool drop = fault && fault->drop;
    // A dropped answer is recorded with status 0. The entry is made before sending, so a delayed
    // request already shows in the statistics while its client still waits.
    record(request, path, drop ? 0 : reply.status);

    // Captures copies, because with a delay this runs after handle() has returned and the request
    // is gone.
    auto send = [reply, drop, path](QHttpServerResponder& responder) {
        QTcpSocket* socket = responder.socket();
        if (drop) {
            // Half an answer, then the connection goes away.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n[{\"id\":");
            // The header promises 4096 bytes but only the beginning of an array follows, so the
            // client sees a successful status and then a body that breaks off.
            socket->flush();
            // Aborted once the server is done with this request: an abort inside the handler
            // lets the server free the socket while it still uses it.
            QMetaObject::invokeMethod(
                socket, [guard = QPointer<QTcpSocket>(socket)] {
                    if (guard)
                        guard->abort();
                },
                Qt::QueuedConnection);
            return;
        }
        QHttpServerResponse response(reply.contentType, reply.body,
                                     static_cast<QHttpServerResponder::StatusCode>(reply.status));
        for (const auto& [name, value] : reply.headers)
            response.addHeader(name, value);
        response.write(std::move(responder));
    };

    // Taken before an injected delay begins; the log line names that delay separately.
    const qint64 elapsed = clock.elapsed();
    if (m_options.logRequests) {
        const QString target = request.url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
        std::fprintf(stderr, "%s %s -> %s%s (%lld ms)\n", methodName(request.method()), qPrintable(target),
                     drop ? "dropped" : qPrintable(QString::number(reply.status)),
                     fault && fault->delayMs ? qPrintable(QStringLiteral(" after %1 ms delay").arg(fault->delayMs)) : "",
                     static_cast<long long>(elapsed));
        std::fflush(stderr);
    }

    if (fault && fault->delayMs > 0) {
        // The responder can be moved but not copied, so a shared pointer carries it into the
        // timer's function and keeps it until then. With this object as context, the timer's
        // function does not run if the simulator is destroyed first.
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        QTimer::singleShot(fault->delayMs, this, [held, send] { send(*held); });
        return;
    }
    send(responder);
}

void PlatformSim::record(const QHttpServerRequest& request, const QString& path, int status)
{
    if (path.startsWith(QLatin1String("/_control/")))
        return;
    // Counts keep growing until a reset, while the detailed list below holds only the latest 500
    // requests.
    ++m_counts[path];
    Json headers = Json::object();
    // If a header is repeated, the last value is the one kept.
    for (const auto& [name, value] : request.headers())
        headers[name.toStdString()] = value.toStdString();
    Json entry = Json::object();
    entry["method"] = methodName(request.method());
    entry["path"] = path.toStdString();
    entry["query"] = request.url().query(QUrl::FullyEncoded).toStdString();
    entry["headers"] = std::move(headers);
    entry["body"] = request.body().toStdString();
    entry["status"] = status;
    m_recent.push_back(std::move(entry));
    while (m_recent.size() > 500)
        m_recent.pop_front();
}

PlatformSim::Reply PlatformSim::route(const QHttpServerRequest& request, const QString& path)
{
    static const QRegularExpression users(QStringLiteral("^/events/([^/]+)/users/admin/?$"));
    static const QRegularExpression tickets(QStringLiteral("^/events/([^/]+)/tickets/admin/?$"));
    const auto method = request.method();
    const bool get = method == QHttpServerRequest::Method::Get;
    const bool post = method == QHttpServerRequest::Method::Post;

    // These four requests need no access token. With another method they fall through to the 404
    // below, because the list of known paths does not contain them.
    if (get && path == QLatin1String("/default.json"))
        return json(m_config);
    if (get && path.startsWith(QLatin1String("/pictures/")))
        return picture(path.mid(10));
    if (post && path == QLatin1String("/login/"))
        return login(request);
    if (post && path == QLatin1String("/oauth/token/"))
        return token(request);

    // Sets the order of refusals: an unknown path gives 404, a wrong method 405, and only then is
    // the token looked at, with 401 or 403.
    const bool known = path == QLatin1String("/events/my-events/") || path == QLatin1String("/platforms/themes/active")
        || users.match(path).hasMatch() || tickets.match(path).hasMatch();
    if (!known)
        return message(QStringLiteral("Not found"), 404);
    if (!get)
        return message(QStringLiteral("Method not allowed"), 405);
    if (auto refusal = refuseUnauthorised(request))
        return *refusal;

    if (path == QLatin1String("/events/my-events/"))
        return myEvents(request);
    if (path == QLatin1String("/platforms/themes/active"))
        return theme(request);
    const auto decoded = [](const QString& segment) {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
    };
    if (auto match = users.match(path); match.hasMatch())
        return participants(decoded(match.captured(1)));
    // The path is known and everything else has been ruled out, so the ticket pattern matches
    // here. The method needs "this->" because the local pattern has the same name.
    return this->tickets(request, decoded(tickets.match(path).captured(1)));
}

// Returns the refusal to send, or nothing if the request may go on.
std::optional<PlatformSim::Reply> PlatformSim::refuseUnauthorised(const QHttpServerRequest& request)
{
    const QByteArray authorization = header(request, "Authorization");
    if (!authorization.startsWith("Bearer "))
        return message(QStringLiteral("Authentication credentials were not provided."), 401);
    const auto it = m_accessTokens.constFind(QString::fromUtf8(authorization.mid(7)));
    // A token expires at the exact moment of its limit, so a lifetime of 0 gives one that is
    // refused at once.
    if (it == m_accessTokens.constEnd() || it->expires <= QDateTime::currentDateTimeUtc())
        return message(QStringLiteral("Token is invalid or expired"), 401);
    // A valid token used with another platform id is answered with 403, not 401, so the two cases
    // can be told apart.
    if (QString::fromUtf8(header(request, "appId")) != it->appId)
        return message(QStringLiteral("Token does not belong to this platform"), 403);
    return std::nullopt;
}

PlatformSim::Reply PlatformSim::login(const QHttpServerRequest& request)
{
    const std::optional<Json> body = parseJson(request.body());
    if (!body || !body->is_object())
        return message(QStringLiteral("Malformed request body"), 400);
    if (QString::fromUtf8(header(request, "appId")) != m_appId)
        return message(QStringLiteral("Unknown platform"), 400);

    const QString username = text(*body, "username");
    const QString password = text(*body, "password");
    for (const Json& account : m_accounts) {
        if (text(account, "username").compare(username, Qt::CaseInsensitive) != 0)
            continue;
        // A wrong password leaves the loop and gets the same answer as an unknown user name. User
        // names ignore case, passwords do not.
        if (text(account, "password") != password)
            break;
        const QString mfa = text(account, "mfaCode");
        if (!mfa.isEmpty()) {
            const QString given = text(*body, "mfa_code");
            // A missing code has its own message, different from that for a wrong one, so a client
            // can tell that it has to ask for a code. No tokens exist until this step is passed.
            if (given.isEmpty())
                return message(QStringLiteral("mfa_code_missing"), 401);
            if (given != mfa)
                return message(QStringLiteral("Invalid MFA code"), 401);
        }
        Json answer = Json::object();
        answer["access_token"] = issueToken(QStringLiteral("access")).toStdString();
        answer["refresh_token"] = issueToken(QStringLiteral("refresh")).toStdString();
        answer["token_type"] = "Bearer";
        answer["expires_in"] = m_options.tokenLifetimeSeconds;
        m_accessTokens.insert(toQt(answer["access_token"].get<std::string>()),
                              {username, m_appId, QDateTime::currentDateTimeUtc().addSecs(m_options.tokenLifetimeSeconds)});
        // Stored without an expiry time, and token() does not look at one; a refresh token lasts
        // until it is revoked through control().
        m_refreshTokens.insert(toQt(answer["refresh_token"].get<std::string>()), {username, m_appId, {}});
        answer["user"] = Json{{"email", username.toStdString()},
                              {"firstName", stringMember(account, "firstName")},
                              {"lastName", stringMember(account, "lastName")}};
        return json(answer);
    }
    return message(QStringLiteral("Invalid email or password"), 401);
}

PlatformSim::Reply PlatformSim::token(const QHttpServerRequest& request)
{
    const std::optional<Json> body = parseJson(request.body());
    if (!body || !body->is_object() || stringMember(*body, "grant_type") != "refresh_token")
        return json(Json{{"error", "unsupported_grant_type"}}, 400);
    const auto it = m_refreshTokens.constFind(text(*body, "refresh_token"));
    if (it == m_refreshTokens.constEnd() || it->appId != QString::fromUtf8(header(request, "appId")))
        return json(Json{{"error", "invalid_grant"}, {"message", "Refresh token is invalid"}}, 401);
    // Copied because the insert into m_refreshTokens further down can invalidate the iterator.
    const Grant grant = *it;
    const QString access = issueToken(QStringLiteral("access"));
    m_accessTokens.insert(access, {grant.username, grant.appId,
                                   QDateTime::currentDateTimeUtc().addSecs(m_options.tokenLifetimeSeconds)});
    // A new refresh token is offered as well; the old one stays valid.
    const QString refresh = issueToken(QStringLiteral("refresh"));
    m_refreshTokens.insert(refresh, grant);
    Json answer = Json::object();
    answer["access_token"] = access.toStdString();
    answer["token_type"] = "Bearer";
    answer["expires_in"] = m_options.tokenLifetimeSeconds;
    answer["refresh_token"] = refresh.toStdString();
    return json(answer);
}

PlatformSim::Reply PlatformSim::myEvents(const QHttpServerRequest& request)
{
    const auto fields = formFields(request.url());
    const QString fromText = field(fields, QStringLiteral("from"));
    const QDateTime from = QDateTime::fromString(fromText, Qt::ISODateWithMs);
    // A missing "from" means no lower limit, while one that cannot be read is refused.
    if (!fromText.isEmpty() && !from.isValid())
        return message(QStringLiteral("Invalid \"from\": %1").arg(fromText), 400);
    const bool descending = field(fields, QStringLiteral("order")) == QLatin1String("desc");
    bool okLimit = false, okOffset = false;
    const int limit = field(fields, QStringLiteral("limit"), QStringLiteral("25")).toInt(&okLimit);
    const int offset = field(fields, QStringLiteral("offset"), QStringLiteral("0")).toInt(&okOffset);
    if (!okLimit || !okOffset || limit < 0 || offset < 0)
        return message(QStringLiteral("Invalid paging"), 400);

    auto start = [](const Json& e) { return QDateTime::fromString(firstText(e, {"startTime", "startDate"}), Qt::ISODate); };
    // An event without an end is treated as ending when it starts, so it still has a time to
    // compare with "from".
    auto end = [](const Json& e) {
        return QDateTime::fromString(firstText(e, {"endTime", "endDate", "startTime", "startDate"}), Qt::ISODate);
    };
    std::vector<Json> matching;
    for (const Json& event : m_events) {
        if (!from.isValid() || end(event) >= from)
            matching.push_back(event);
    }
    // Events that start at the same time keep the order of the data set, in both directions,
    // because the comparison is turned round and not the result.
    std::stable_sort(matching.begin(), matching.end(), [&](const Json& a, const Json& b) {
        return descending ? start(a) > start(b) : start(a) < start(b);
    });
    Json page = Json::array();
    // At most 100 events per page, whatever the limit asks for. With 60 matches, offset 50 and
    // limit 25, the page holds the last 10; an offset past the end gives an empty page.
    for (size_t i = size_t(offset); i < matching.size() && page.size() < size_t(std::min(limit, 100)); ++i)
        page.push_back(matching[i]);
    Reply reply = json(page);
    // The number of matches before paging, from which a client can tell whether more pages follow.
    reply.headers.append({"amount-all", QByteArray::number(qulonglong(matching.size()))});
    return reply;
}

PlatformSim::Reply PlatformSim::participants(const QString& eventKey)
{
    const auto it = m_participants.find(eventKey);
    if (it == m_participants.end())
        return message(QStringLiteral("Event not found"), 404);
    return json(it->second);
}

PlatformSim::Reply PlatformSim::tickets(const QHttpServerRequest& request, const QString& eventKey)
{
    const auto it = m_tickets.find(eventKey);
    if (it == m_tickets.end())
        return message(QStringLiteral("Event not found"), 404);
    const auto fields = formFields(request.url());
    // Sorts a copy, so the stored order stays as it was.
    std::vector<Json> list = it->second;
    if (field(fields, QStringLiteral("sort")) == QLatin1String("scannedAt")) {
        // Newest first unless "asc" is asked for; without "sort=scannedAt" the stored order is
        // kept and "order" has no effect.
        const bool descending = field(fields, QStringLiteral("order")) != QLatin1String("asc");
        // Unscanned tickets count as the earliest.
        std::stable_sort(list.begin(), list.end(), [descending](const Json& a, const Json& b) {
            const std::string x = stringMember(a, "scannedAt"), y = stringMember(b, "scannedAt");
            return descending ? x > y : x < y;
        });
    }
    bool ok = false;
    const int limit = field(fields, QStringLiteral("limit"), QStringLiteral("50")).toInt(&ok);
    Json answer = Json::array();
    for (const Json& ticket : list) {
        // A limit that is not a number means no limit here, unlike in myEvents(), where it is
        // refused. A negative one counts as 0 and gives an empty list.
        if (ok && answer.size() >= size_t(std::max(limit, 0)))
            break;
        answer.push_back(ticket);
    }
    return json(answer);
}

PlatformSim::Reply PlatformSim::theme(const QHttpServerRequest& request)
{
    // refuseUnauthorised() has already matched this header to the token, so the theme belongs to
    // the platform of the login.
    const std::string appId = header(request, "appId").toStdString();
    if (!m_themes.contains(appId))
        return message(QStringLiteral("No active theme"), 404);
    return json(m_themes[appId]);
}

PlatformSim::Reply PlatformSim::picture(const QString& name)
{
    // Each picture is drawn once and then kept. Names that give no picture are not stored and are
    // answered with 404 each time.
    auto it = m_pictures.find(name);
    if (it == m_pictures.end()) {
        const QByteArray bytes = generatePicture(name);
        if (bytes.isEmpty())
            return message(QStringLiteral("Not found"), 404);
        it = m_pictures.insert(name, bytes);
    }
    const QByteArray type = name.endsWith(QLatin1String(".png")) ? "image/png" : "image/jpeg";
    return Reply{200, *it, type, {{"Cache-Control", "max-age=3600"}}};
}

QString PlatformSim::issueToken(const QString& prefix)
{
    // Unguessable enough for a stand-in on loopback, and unique.
    return QStringLiteral("%1-%2-%3").arg(prefix).arg(++m_tokenCounter).arg(quint64(m_random()) << 32 | m_random(), 0, 16);
}

// ---- control --------------------------------------------------------------------------------

Json PlatformSim::scanTicket(const QString& eventKey, const Json& ticketId)
{
    auto it = m_tickets.find(eventKey);
    if (it == m_tickets.end() || it->second.empty())
        return nullptr;
    std::vector<Json>& tickets = it->second;
    Json* chosen = nullptr;
    // Ticket ids are compared as JSON values, so the number 5 does not find a ticket with the text
    // "5", unlike event ids, which go through idKey(). If an id occurs twice, the last one is
    // taken.
    if (!ticketId.is_null()) {
        for (Json& ticket : tickets) {
            if (ticket["id"] == ticketId)
                chosen = &ticket;
        }
    } else {
        std::vector<Json*> open;
        for (Json& ticket : tickets) {
            if (stringMember(ticket, "scannedAt").empty())
                open.push_back(&ticket);
        }
        // Without an id, a random unscanned ticket is preferred. Once all are scanned, any of them
        // gets a new time, so the demo keeps producing scans.
        chosen = open.empty() ? &tickets[m_random() % tickets.size()] : open[m_random() % open.size()];
    }
    if (!chosen)
        return nullptr;
    (*chosen)["scannedAt"] = nowText().toStdString();
    // Returns a copy of the ticket with its new time; null means that no ticket was found.
    return *chosen;
}

void PlatformSim::demoScan()
{
    const Json ticket = scanTicket(m_demoEvent, nullptr);
    if (!ticket.is_null() && m_options.logRequests) {
        std::fprintf(stderr, "demo: ticket %s of event %s scanned\n", ticket["id"].dump().c_str(), qPrintable(m_demoEvent));
        std::fflush(stderr);
    }
}

PlatformSim::Reply PlatformSim::control(const QHttpServerRequest& request, const QString& path)
{
    const QString action = path.mid(10);
    if (request.method() == QHttpServerRequest::Method::Get && action == QLatin1String("stats")) {
        Json counts = Json::object();
        // Counts and requests leave out control calls, because record() skips them, so reading the
        // statistics does not change them.
        for (const auto& [p, n] : m_counts)
            counts[p.toStdString()] = n;
        Json recent = Json::array();
        for (const Json& entry : m_recent)
            recent.push_back(entry);
        return json(Json{{"counts", counts}, {"requests", recent}});
    }
    if (request.method() != QHttpServerRequest::Method::Post)
        return message(QStringLiteral("Control requests are POST, except GET /_control/stats"), 405);

    // An empty body counts as an empty object, so actions without settings can be sent without
    // one.
    const std::optional<Json> parsed = request.body().trimmed().isEmpty() ? Json::object() : parseJson(request.body());
    if (!parsed || !parsed->is_object())
        return message(QStringLiteral("Control request body must be a JSON object"), 400);
    const Json& body = *parsed;

    // Clears faults and records only. Tokens, scanned tickets, the token lifetime and the demo
    // timer stay as they are.
    if (action == QLatin1String("reset")) {
        m_faults.clear();
        m_counts.clear();
        m_recent.clear();
        return json(Json{{"ok", true}});
    }
    if (action == QLatin1String("fault")) {
        Fault fault;
        fault.path = text(body, "path");
        fault.remaining = body.value("count", 1);
        // Status 0 means that none was given: the fault then uses 200 if it has a body, or lets
        // the normal answer through.
        fault.status = body.value("status", 0);
        fault.delayMs = body.value("delayMs", 0);
        fault.drop = body.value("drop", false);
        fault.nonJson = body.value("nonJson", false);
        if (body.contains("body"))
            fault.body = QByteArray::fromStdString(body["body"].is_string() ? body["body"].get<std::string>() : dumpCompact(body["body"]));
        // A fault is used before its count is lowered, so a count of 0 would still hit one
        // request; it is refused here.
        if (fault.remaining <= 0)
            return message(QStringLiteral("\"count\" must be positive"), 400);
        m_faults.push_back(fault);
        return json(Json{{"ok", true}, {"pending", m_faults.size()}});
    }
    if (action == QLatin1String("scan")) {
        const QString eventKey = body.contains("eventId") ? idKey(body["eventId"]) : m_demoEvent;
        // "walkIn": a ticket held by no participant (sold at the door after the list was
        // loaded), made when the event has none of that id.
        if (body.value("walkIn", false) && body.contains("ticketId") && scanTicket(eventKey, body["ticketId"]).is_null())
            m_tickets[eventKey].push_back(Json{{"id", body["ticketId"]}, {"eventId", eventKey.toStdString()},
                                               {"userId", nullptr}, {"scannedAt", nullptr}});
        // For a walk-in whose ticket already existed, the check above has scanned it once, and
        // this call only renews the time. A ticket just added gets its first scan here.
        const Json ticket = scanTicket(eventKey, body.value("ticketId", Json()));
        if (ticket.is_null())
            return message(QStringLiteral("No such ticket"), 404);
        return json(ticket);
    }
    if (action == QLatin1String("demo-scan")) {
        const int seconds = body.value("seconds", 0);
        // The event is changed even if the same request stops the timer, and scans without an
        // "eventId" use it from then on.
        if (body.contains("eventId"))
            m_demoEvent = idKey(body["eventId"]);
        if (seconds > 0)
            m_demoTimer.start(seconds * 1000);
        else
            m_demoTimer.stop();
        return json(Json{{"ok", true}, {"seconds", seconds}, {"eventId", m_demoEvent.toStdString()}});
    }
    if (action == QLatin1String("expire-tokens")) {
        const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
        // Refresh tokens are left alone, so a client is refused with 401 on its next request and
        // can then fetch a new access token.
        for (Grant& grant : m_accessTokens)
            grant.expires = past;
        return json(Json{{"ok", true}});
    }
    if (action == QLatin1String("revoke-refresh-tokens")) {
        // Access tokens already issued go on working until they expire; only the next refresh
        // fails.
        m_refreshTokens.clear();
        return json(Json{{"ok", true}});
    }
    if (action == QLatin1String("token-lifetime")) {
        // Applies to tokens issued from now on; those already handed out keep the expiry time they
        // were given.
        m_options.tokenLifetimeSeconds = body.value("seconds", m_options.tokenLifetimeSeconds);
        return json(Json{{"ok", true}, {"seconds", m_options.tokenLifetimeSeconds}});
    }
    return message(QStringLiteral("Unknown control request"), 404);
}

} // namespace tessaly::sim
