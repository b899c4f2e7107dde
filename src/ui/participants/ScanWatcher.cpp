#include "ScanWatcher.h"

#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformRecords.h"
#include "state/AppStore.h"
#include "state/PrintHistory.h"

#include <QDateTime>

#include <QLoggingCategory>

namespace tessaly {

Q_LOGGING_CATEGORY(lcScanWatcher, "tessaly.ui")

namespace {

// A ticket counts as scanned when it carries a scan time.
bool isScanned(const Json& ticket)
{
    const auto it = ticket.find("scannedAt");
    return it != ticket.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// The key a ticket is remembered by: its id with the JSON type, so the text "7" and the number 7
// stay apart (while 7 and 7.0 are one, as sameId has it). Nothing for an id that is absent or
// neither text nor number: such a ticket can't be told apart from the next one and is skipped.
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

bool usableId(const Json& id)
{
    return id.is_string() || id.is_number();
}

// Whether scan time `a` is later than `b`: as moments where both are dates, else as texts.
bool laterThan(const QString& a, const QString& b)
{
    if (b.isEmpty())
        return !a.isEmpty();
    const QDateTime first = QDateTime::fromString(a, Qt::ISODateWithMs);
    const QDateTime second = QDateTime::fromString(b, Qt::ISODateWithMs);
    if (first.isValid() && second.isValid())
        return first > second;
    return a > b;
}

QString scanTimeOf(const Json& ticket)
{
    return toQt(stringMember(ticket, "scannedAt"));
}

} // namespace

ScanWatcher::ScanWatcher(AppStore& store, PlatformClient& platform, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_platform(platform)
    , m_round(std::make_shared<Round>())
{
    m_timer.setInterval(kPollIntervalMs);
    // A coarse timer may drift by 5 %; a scan must print within one interval and a little more.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { pollScans(); });
    connect(&m_store, &AppStore::scanToPrintChanged, this, &ScanWatcher::reevaluate);
    connect(&m_store, &AppStore::isOnlineChanged, this, &ScanWatcher::reevaluate);
}

ScanWatcher::~ScanWatcher() = default;

void ScanWatcher::setEventId(Json eventId)
{
    if (eventId == m_eventId)
        return;
    m_eventId = std::move(eventId);
    m_pending.clear();
    // Another event's tickets need a baseline of their own.
    if (m_active)
        restart();
}

void ScanWatcher::setParticipantsSource(ParticipantsSource source)
{
    m_participants = std::move(source);
}
void ScanWatcher::setPrintAction(PrintAction print)
{
    m_print = std::move(print);
}
void ScanWatcher::setAnnounce(Announce announce)
{
    m_announce = std::move(announce);
}
void ScanWatcher::setWarn(Warn warn)
{
    m_warn = std::move(warn);
}
void ScanWatcher::setHistory(PrintHistory* history)
{
    m_history = history;
}
void ScanWatcher::setOfferMissed(OfferMissed offer)
{
    m_offerMissed = std::move(offer);
}
void ScanWatcher::setPollInterval(int ms)
{
    m_timer.setInterval(ms);
}

void ScanWatcher::setScreenOpen(bool open)
{
    const bool opening = open && !m_screenOpen;
    m_screenOpen = open;
    if (!open) {
        m_pending.clear();
        m_listSettled = false;
        m_missedSince.reset();
        m_offerOut = false;
    }
    // Read before anything is written: the record may tell of a crash.
    if (opening && m_history) {
        m_watchRead = false;
        m_savedAutoPrint.reset();
        m_lastScannedAt.clear();
        readWatch(m_eventId);
    }
    reevaluate();
}

bool ScanWatcher::autoPrintOn() const
{
    return m_screenOpen && m_store.scanToPrint();
}

QCoro::Task<void> ScanWatcher::readWatch(Json eventId)
{
    QPointer<ScanWatcher> self(this);
    PrintHistory* history = m_history;
    const QString platformUrl = m_store.auth() ? m_store.auth()->platformUrl : QString();
    std::optional<ScanWatchState> state;
    try {
        QCoro::Task<std::optional<ScanWatchState>> reading = history->loadScanWatch(platformUrl, eventId);
        state = co_await std::move(reading);
    } catch (...) {
        qCWarning(lcScanWatcher).noquote() << "scan watch not read:" << errorMessage(std::current_exception());
    }
    if (!self || eventId != m_eventId || !m_screenOpen)
        co_return;
    m_watchRead = true;
    // A baseline may have come in before the record: its scan time is written now.
    const QString noted = m_lastScannedAt;
    const QString stored = state ? state->lastScannedAt : QString();
    const bool movedOn = laterThan(noted, stored);
    if (state) {
        m_savedAutoPrint = state->autoPrint;
        m_lastScannedAt = movedOn ? noted : stored;
    }
    if (state && state->autoPrint && history->uncleanStop() && m_offerMissed) {
        // Kept on until the offer is answered; looked for once the list is in.
        m_missedSince = state->lastScannedAt;
        if (m_listSettled) {
            const QString since = *std::exchange(m_missedSince, std::nullopt);
            findMissed(m_eventId, since);
        }
        co_return;
    }
    if (m_savedAutoPrint != autoPrintOn() || movedOn)
        saveWatch(movedOn ? noted : QString());
}

QCoro::Task<void> ScanWatcher::findMissed(Json eventId, QString since)
{
    QPointer<ScanWatcher> self(this);
    std::optional<Json> tickets;
    try {
        QCoro::Task<Json> fetching = m_platform.fetchTickets(eventId);
        tickets = co_await std::move(fetching);
    } catch (...) {
        qCInfo(lcScanWatcher).noquote() << "Scans missed in a crash not read:" << errorMessage(std::current_exception());
    }
    if (!self || eventId != m_eventId || !m_screenOpen || !tickets || !tickets->is_array())
        co_return;
    std::vector<MissedScan> missed;
    for (const Json& ticket : *tickets) {
        if (!ticket.is_object() || !isScanned(ticket) || !laterThan(scanTimeOf(ticket), since))
            continue;
        // Someone not in the list can't be printed from here: left to the screen's search.
        if (std::optional<Json> participant = participantFor(ticket))
            missed.push_back({ticket, std::move(*participant), scanTimeOf(ticket)});
    }
    // The answer lists the latest first; the offer, the order of the entrance.
    std::stable_sort(missed.begin(), missed.end(),
        [](const MissedScan& a, const MissedScan& b) { return laterThan(b.scannedAt, a.scannedAt); });
    if (missed.empty()) {
        saveWatch();
        co_return;
    }
    qCInfo(lcScanWatcher) << "Scans missed while stopped:" << missed.size();
    m_offerOut = true;
    m_offerMissed(std::move(missed), since);
}

void ScanWatcher::printMissed(const MissedScan& scan)
{
    printScan(scan.ticket, scan.participant);
}

void ScanWatcher::missedAnswered(const std::vector<MissedScan>& scans)
{
    QString latest;
    for (const MissedScan& scan : scans) {
        if (laterThan(scan.scannedAt, latest))
            latest = scan.scannedAt;
    }
    if (laterThan(latest, m_lastScannedAt))
        m_lastScannedAt = latest;
    m_offerOut = false;
    m_savedAutoPrint.reset(); // written whatever it was
    saveWatch(m_lastScannedAt);
}

void ScanWatcher::noteHandled(const Json& ticket)
{
    const QString at = scanTimeOf(ticket);
    if (m_history && laterThan(at, m_lastScannedAt)) {
        m_lastScannedAt = at;
        saveWatch(at);
    }
}

QCoro::Task<void> ScanWatcher::saveWatch(QString lastScannedAt)
{
    // Until the record is read (or while its crash offer waits), it is left as it was.
    if (!m_history || !m_watchRead || m_missedSince || m_offerOut || m_eventId.is_null())
        co_return;
    const bool on = autoPrintOn();
    if (lastScannedAt.isEmpty() && m_savedAutoPrint == on)
        co_return;
    m_savedAutoPrint = on;
    PrintHistory* history = m_history;
    const QString platformUrl = m_store.auth() ? m_store.auth()->platformUrl : QString();
    try {
        QCoro::Task<void> writing = history->saveScanWatch(platformUrl, m_eventId, {on, lastScannedAt});
        co_await std::move(writing);
    } catch (...) {
        qCWarning(lcScanWatcher).noquote() << "scan watch not written:" << errorMessage(std::current_exception());
    }
}

bool ScanWatcher::running() const
{
    return m_active;
}

bool ScanWatcher::hasBaseline() const
{
    return m_round->baselineTaken;
}

void ScanWatcher::reevaluate()
{
    if (m_savedAutoPrint != autoPrintOn())
        saveWatch();
    const bool run = m_screenOpen && m_store.scanToPrint() && m_store.isOnline();
    if (run == m_active)
        return;
    m_active = run;
    if (run) {
        m_timer.start();
        restart();
    } else {
        // Requests under way run to their end; a baseline among them finds its round gone.
        m_timer.stop();
        m_round = std::make_shared<Round>();
    }
    Q_EMIT runningChanged();
}

void ScanWatcher::restart()
{
    m_round = std::make_shared<Round>();
    takeBaseline(m_round);
}

QCoro::Task<void> ScanWatcher::pollScans()
{
    std::shared_ptr<Round> round = m_round;
    if (!round->baselineTaken) {
        // Polling before the baseline would take every scan among the latest for a new one.
        if (!round->baselineRequested) {
            QCoro::Task<void> baseline = takeBaseline(round);
            co_await std::move(baseline);
        }
        co_return;
    }
    QCoro::Task<void> polling = poll(std::move(round));
    co_await std::move(polling);
}

QCoro::Task<void> ScanWatcher::takeBaseline(std::shared_ptr<Round> round)
{
    round->baselineRequested = true;
    QPointer<ScanWatcher> self(this);
    std::optional<Json> tickets;
    QString failure;
    try {
        QCoro::Task<Json> fetching = m_platform.fetchTickets(m_eventId);
        tickets = co_await std::move(fetching);
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    round->baselineRequested = false;
    if (!self || round != self->m_round || round->baselineTaken) {
        qCInfo(lcScanWatcher) << "Baseline of scanned tickets dropped: the watcher has restarted or stopped";
        co_return;
    }
    if (!tickets) {
        qCInfo(lcScanWatcher).noquote()
            << "Baseline of scanned tickets failed, retried at the next tick:" << failure;
        co_return;
    }
    std::unordered_set<std::string> seen;
    const Json* latest = nullptr;
    for (const Json& ticket : *tickets) {
        if (!ticket.is_object() || !isScanned(ticket))
            continue;
        if (std::optional<std::string> key = ticketKey(ticket))
            seen.insert(std::move(*key));
        if (!latest || laterThan(scanTimeOf(ticket), scanTimeOf(*latest)))
            latest = &ticket;
    }
    // Scans before the start are never printed: a crash from now on offers only later ones.
    if (latest)
        noteHandled(*latest);
    round->seen = std::move(seen);
    round->baselineTaken = true;
    Q_EMIT baselineTaken();
}

QCoro::Task<void> ScanWatcher::poll(std::shared_ptr<Round> round)
{
    QPointer<ScanWatcher> self(this);
    qCInfo(lcScanWatcher) << "Scanning for new ticket scans...";
    std::optional<Json> tickets;
    QString failure;
    try {
        QCoro::Task<Json> fetching = m_platform.fetchTickets(m_eventId);
        tickets = co_await std::move(fetching);
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    // Gone with the screen: nothing left to print with.
    if (!self)
        co_return;

    if (tickets) {
        qCInfo(lcScanWatcher).noquote() << "Fetched tickets:" << toQt(dumpCompact(*tickets));
        for (const Json& ticket : *tickets) {
            if (!ticket.is_object() || !isScanned(ticket))
                continue;
            std::optional<std::string> key = ticketKey(ticket);
            // Marked seen before anything else, with no suspension since the test: an overlapping
            // poll can't take the same ticket.
            if (!key || !round->seen.insert(std::move(*key)).second)
                continue;
            noteHandled(ticket);

            const std::optional<Json> participant = participantFor(ticket);
            const QString name = participant ? fullName(*participant) : QString();
            qCInfo(lcScanWatcher).noquote() << "New scan detected for ticket:" << idText(ticket["id"]);
            qCInfo(lcScanWatcher).noquote()
                << "Participant:"
                << (participant ? idText(participant->value("id", Json())) + QLatin1Char(' ') + name
                                : QString());
            // Someone not in the list as it stands: the next list may hold them.
            if (!participant) {
                keepPending(ticket);
                continue;
            }
            printScan(ticket, *participant);
            if (!self)
                co_return;
        }
    } else {
        // Silent: the next tick polls again.
        qCInfo(lcScanWatcher).noquote() << "Scan poll failed:" << failure;
    }
    qCInfo(lcScanWatcher) << "Scan complete.";
    Q_EMIT pollFinished();
}

void ScanWatcher::printScan(const Json& ticket, const Json& participant)
{
    const QString name = fullName(participant);
    if (m_announce)
        m_announce(name, participant);
    std::optional<QString> personalization;
    const QString text = toQt(stringMember(ticket, "personalization")).trimmed();
    if (!text.isEmpty() && text != name)
        personalization = text;
    if (m_print)
        m_print(participant, personalization, ticket["id"]);
}

void ScanWatcher::keepPending(const Json& ticket)
{
    PendingScan pending {ticket, false};
    if (m_listSettled && m_warn) {
        pending.warned = true;
        m_warn(ticket["id"]);
    }
    m_pending.push_back(std::move(pending));
}

void ScanWatcher::listChanged(bool settled)
{
    m_listSettled = settled;
    if (settled && m_missedSince) {
        const QString since = *std::exchange(m_missedSince, std::nullopt);
        findMissed(m_eventId, since);
    }
    // Stopped (switched off, offline): nothing prints now; the scans wait for the next list.
    if (!m_active || m_pending.empty())
        return;
    QPointer<ScanWatcher> self(this);
    std::vector<PendingScan> pending = std::move(m_pending);
    m_pending.clear();
    for (PendingScan& scan : pending) {
        if (const std::optional<Json> participant = participantFor(scan.ticket)) {
            qCInfo(lcScanWatcher).noquote()
                << "Participant found for pending ticket:" << idText(scan.ticket["id"]);
            printScan(scan.ticket, *participant);
            // The print action may end the screen, and this watcher with it.
            if (!self)
                return;
            continue;
        }
        if (settled && !scan.warned && m_warn) {
            scan.warned = true;
            m_warn(scan.ticket["id"]);
            if (!self)
                return;
        }
        m_pending.push_back(std::move(scan));
    }
}

std::optional<Json> ScanWatcher::participantFor(const Json& ticket) const
{
    if (!m_participants)
        return std::nullopt;
    const Json& participants = m_participants();
    if (!participants.is_array())
        return std::nullopt;
    const Json& ticketId = ticket["id"];
    const auto userIt = ticket.find("userId");
    const Json* userId = userIt != ticket.end() && usableId(*userIt) ? &*userIt : nullptr;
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

QString ScanWatcher::fullName(const Json& participant)
{
    auto member = [&](const char* key) {
        const auto it = participant.find(key);
        return it != participant.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                          : QString();
    };
    return (member("firstName") + QLatin1Char(' ') + member("lastName")).trimmed();
}

} // namespace tessaly
