#include "ScanPrinter.h"

#include "BadgeInputs.h"
#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformRecords.h"
#include "PrintDesk.h"
#include "ScanTickets.h"
#include "state/AppStore.h"
#include "state/EventRoster.h"
#include "state/PrintState.h"

#include <QLoggingCategory>

namespace tessaly {

Q_LOGGING_CATEGORY(lcScanPrinter, "tessaly.ui")

using namespace scan;

ScanPrinter::ScanPrinter(
    AppStore& store, PlatformClient& platform, PrintDesk& desk, PrintHistory* history, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_platform(platform)
    , m_desk(desk)
    , m_history(history)
    , m_round(std::make_shared<Round>())
{
    m_timer.setInterval(kPollIntervalMs);
    // A coarse timer may drift by 5 %; a scan must print within one interval and a little more.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { pollScans(); });
    m_missedTimer.setInterval(kPollIntervalMs);
    connect(&m_missedTimer, &QTimer::timeout, this, [this] { lookForMissed(); });
    connect(&m_store, &AppStore::scanToPrintChanged, this, &ScanPrinter::reevaluate);
    connect(&m_store, &AppStore::scanToPrintChanged, this, &ScanPrinter::autoPrintSwitched);
    autoPrintSwitched();
    connect(&m_desk, &PrintDesk::jobChanged, this, [this](const PrintJob& job) {
        if (job.state == PrintJobState::Printed && job.subject.origin == PrintOrigin::Scan
            && m_run.since.isValid()) {
            ++m_run.printed;
            Q_EMIT autoPrintRunChanged();
        }
    });
    connect(&m_store, &AppStore::isOnlineChanged, this, &ScanPrinter::reevaluate);
    // The mark moves past a scan once the desk has its row.
    connect(&m_desk, &PrintDesk::recorded, this, [this](const PrintJob& job) {
        const PrintSubject& subject = job.subject;
        if (subject.origin == PrintOrigin::Scan
            && PrintDesk::eventKey(subject.platformUrl, subject.eventId)
                == PrintDesk::eventKey(platformUrl(), m_eventId))
            printSettled(subject.ticketId);
    });
}

ScanPrinter::~ScanPrinter() = default;

void ScanPrinter::start(Json event, const EventRoster& roster)
{
    stop();
    ++m_session;
    m_event = std::move(event);
    m_roster = &roster;
    connect(&roster, &EventRoster::loadStarted, this, [this] { listChanged(false); });
    connect(&roster, &EventRoster::listReplaced, this, &ScanPrinter::listChanged);
    connect(&roster, &EventRoster::listKept, this, [this] { listChanged(true); });
    setEventId(m_event.is_object() ? m_event.value("id", Json()) : Json());
    setScreenOpen(true);
}

void ScanPrinter::stop()
{
    if (!m_screenOpen)
        return;
    setScreenOpen(false);
    // What is still under way belongs to the screen that closed.
    ++m_session;
    if (m_roster)
        disconnect(m_roster, nullptr, this, nullptr);
    m_roster = nullptr;
    m_event = nullptr;
    setEventId(nullptr);
    setOffer({}, {});
}

QString ScanPrinter::platformUrl() const
{
    return m_store.auth() ? m_store.auth()->platformUrl : QString();
}

void ScanPrinter::setEventId(Json eventId)
{
    if (eventId == m_eventId)
        return;
    m_eventId = std::move(eventId);
    m_pending.clear();
    m_unsettled.clear();
    m_settledAhead.clear();
    // Another event's tickets need a baseline of their own.
    if (m_active)
        restart();
}

void ScanPrinter::setPollInterval(int ms)
{
    m_timer.setInterval(ms);
    m_missedTimer.setInterval(ms);
}

void ScanPrinter::setScreenOpen(bool open)
{
    const bool opening = open && !m_screenOpen;
    m_screenOpen = open;
    if (!open) {
        // Auto-Print's state is written first; a stop still untold stays in the record for the
        // next opening.
        reevaluate();
        m_pending.clear();
        m_listSettled = false;
        m_missed.reset();
        m_unsettled.clear();
        m_settledAhead.clear();
        m_watchRead = false;
        updateMissedTimer();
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

void ScanPrinter::autoPrintSwitched()
{
    m_run = {m_store.scanToPrint() ? QDateTime::currentDateTime() : QDateTime(), 0};
    Q_EMIT autoPrintRunChanged();
}

bool ScanPrinter::autoPrintOn() const
{
    return m_screenOpen && m_store.scanToPrint();
}

bool ScanPrinter::hasBaseline() const
{
    return m_round->baselineTaken;
}

void ScanPrinter::reevaluate()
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

void ScanPrinter::restart()
{
    m_round = std::make_shared<Round>();
    takeBaseline(m_round);
}

QCoro::Task<void> ScanPrinter::pollScans()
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

QCoro::Task<void> ScanPrinter::takeBaseline(std::shared_ptr<Round> round)
{
    round->baselineRequested = true;
    QPointer<ScanPrinter> self(this);
    QCoro::Task<TicketsAnswer> asking = askTickets(m_platform, m_eventId);
    const TicketsAnswer answer = co_await std::move(asking);
    const std::optional<Json>& tickets = answer.tickets;
    round->baselineRequested = false;
    if (!self || round != self->m_round || round->baselineTaken) {
        qCInfo(lcScanPrinter) << "Baseline of scanned tickets dropped: the watcher has restarted or stopped";
        co_return;
    }
    if (!tickets) {
        qCInfo(lcScanPrinter).noquote()
            << "Baseline of scanned tickets failed, retried at the next tick:" << answer.failure;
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
    round->seen = std::move(seen);
    round->baselineTaken = true;
    round->baseline = *tickets;
    // Scans before the start are never printed: a stop from now on offers only later ones. A
    // stop's window ends here; what it hadn't seen of this baseline still joins its offer.
    if (latest)
        settleUpTo(scanTimeOf(*latest));
    closeMissed(round->baseline);
    Q_EMIT baselineTaken();
}

QCoro::Task<void> ScanPrinter::poll(std::shared_ptr<Round> round)
{
    QPointer<ScanPrinter> self(this);
    const quint64 session = m_session;
    const auto gone = [&] {
        return !self || m_session != session;
    };
    qCInfo(lcScanPrinter) << "Scanning for new ticket scans...";
    QCoro::Task<TicketsAnswer> asking = askTickets(m_platform, m_eventId);
    const TicketsAnswer answer = co_await std::move(asking);
    const std::optional<Json>& tickets = answer.tickets;
    // Gone with the screen: nothing left to print for.
    if (gone())
        co_return;

    if (tickets) {
        qCInfo(lcScanPrinter).noquote() << "Fetched tickets:" << toQt(dumpCompact(*tickets));
        // Every new ticket of the answer is marked seen, and on its way, before any of them is
        // handled: a print answered at once (or a ticket of nobody) must not let the mark pass
        // the older tickets listed after it. No suspension since the test: an overlapping poll
        // can't take the same ticket.
        std::vector<const Json*> detected;
        for (const Json& ticket : *tickets) {
            if (!ticket.is_object() || !isScanned(ticket))
                continue;
            std::optional<std::string> key = ticketKey(ticket);
            if (!key || !round->seen.insert(*key).second)
                continue;
            track(ticket);
            detected.push_back(&ticket);
        }
        for (const Json* scanned : detected) {
            const Json& ticket = *scanned;
            const std::optional<Json> participant = participantFor(ticket);
            const QString name = participant ? fullName(*participant) : QString();
            qCInfo(lcScanPrinter).noquote() << "New scan detected for ticket:" << idText(ticket["id"]);
            qCInfo(lcScanPrinter).noquote()
                << "Participant:"
                << (participant ? idText(participant->value("id", Json())) + QLatin1Char(' ') + name
                                : QString());
            // Someone not in the list as it stands: the next list may hold them.
            if (!participant) {
                keepPending(ticket);
                continue;
            }
            printScan(ticket, *participant);
            if (gone())
                co_return;
        }
    } else {
        // Silent: the next tick polls again.
        qCInfo(lcScanPrinter).noquote() << "Scan poll failed:" << answer.failure;
    }
    qCInfo(lcScanPrinter) << "Scan complete.";
    Q_EMIT pollFinished();
}

void ScanPrinter::printScan(const Json& ticket, const Json& participant)
{
    const QString name = fullName(participant);
    Q_EMIT announced(name, participant);
    startPrint(printRequestOf(platformUrl(), m_event, m_roster ? m_roster->theme() : Json(), participant,
        PrintOrigin::Scan, personalizationOf(ticket, name), ticket["id"]));
}

void ScanPrinter::startPrint(PrintRequest request)
{
    requestPrint(std::move(request));
}

QCoro::Task<void> ScanPrinter::requestPrint(PrintRequest request)
{
    QPointer<ScanPrinter> self(this);
    const quint64 session = m_session;
    const Json ticketId = request.subject.ticketId;
    const QString name = fullName(request.participant);
    // A scan never asks, but says so when the participant has a badge already.
    const PrintSummaries* summaries = m_desk.summaries(request.subject.platformUrl, request.subject.eventId);
    const bool again = printStateRule(
        printStateOf(
            summaries ? findSummary(*summaries, request.subject.participantId) : nullptr))
                           .asksBeforeReprint;
    QCoro::Task<PrintAnswer> asking = m_desk.request(std::move(request));
    const PrintAnswer answer = co_await std::move(asking);
    if (!self)
        co_return;
    // Nothing prints for this scan: the participant's badge is under way already.
    if (answer.kind != PrintAnswer::Kind::Started && m_session == session)
        printSettled(ticketId);
    Q_EMIT printAnswered(name,
        answer.kind == PrintAnswer::Kind::Busy ? Answer::AlreadyPrinting
            : again                            ? Answer::PrintingAgain
                                               : Answer::Printing);
}

void ScanPrinter::keepPending(const Json& ticket)
{
    PendingScan pending {ticket, false};
    const bool nobody = m_listSettled;
    if (nobody) {
        pending.warned = true;
        Q_EMIT noParticipant(ticket["id"]);
    }
    m_pending.push_back(std::move(pending));
    // The list a load ended with holds nobody for it: handled, as far as the mark goes.
    if (nobody) {
        if (std::optional<std::string> key = ticketKey(ticket))
            settle(*key);
    }
}

void ScanPrinter::listChanged(bool settled)
{
    m_listSettled = settled;
    if (settled && m_missed)
        lookForMissed();
    // Stopped (switched off, offline): nothing prints now; the scans wait for the next list.
    if (!m_active || m_pending.empty())
        return;
    const quint64 session = m_session;
    std::vector<PendingScan> pending = std::move(m_pending);
    m_pending.clear();
    for (PendingScan& scan : pending) {
        if (const std::optional<Json> participant = participantFor(scan.ticket)) {
            qCInfo(lcScanPrinter).noquote()
                << "Participant found for pending ticket:" << idText(scan.ticket["id"]);
            printScan(scan.ticket, *participant);
            // A print's answer may close the screen.
            if (m_session != session)
                return;
            continue;
        }
        if (settled && !scan.warned) {
            scan.warned = true;
            Q_EMIT noParticipant(scan.ticket["id"]);
            if (m_session != session)
                return;
        }
        if (settled) {
            if (std::optional<std::string> key = ticketKey(scan.ticket))
                settle(*key);
        }
        m_pending.push_back(std::move(scan));
    }
}

std::optional<Json> ScanPrinter::participantFor(const Json& ticket) const
{
    return m_roster ? scan::participantFor(m_roster->list(), ticket) : std::nullopt;
}

} // namespace tessaly
