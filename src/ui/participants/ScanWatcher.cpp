#include "ScanWatcher.h"

#include "desk/PrintDesk.h"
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
    m_missedTimer.setInterval(kPollIntervalMs);
    connect(&m_missedTimer, &QTimer::timeout, this, [this] { lookForMissed(); });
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
    m_unsettled.clear();
    m_settledAhead.clear();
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
    m_missedTimer.setInterval(ms);
}

void ScanWatcher::followDesk(PrintDesk* desk)
{
    if (!desk)
        return;
    connect(desk, &PrintDesk::recorded, this, [this](const PrintJob& job) {
        const PrintSubject& subject = job.subject;
        const QString platformUrl = m_store.auth() ? m_store.auth()->platformUrl : QString();
        if (subject.origin == PrintOrigin::Scan
            && PrintDesk::eventKey(subject.platformUrl, subject.eventId) == PrintDesk::eventKey(platformUrl, m_eventId))
            printSettled(subject.ticketId);
    });
}

void ScanWatcher::setScreenOpen(bool open)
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
        QCoro::Task<std::optional<ScanWatchState>> reading = history->scanWatch().load(platformUrl, eventId);
        state = co_await std::move(reading);
    } catch (...) {
        qCWarning(lcScanWatcher).noquote() << "scan watch not read:" << errorMessage(std::current_exception());
    }
    if (!self || eventId != m_eventId || !m_screenOpen)
        co_return;
    m_watchRead = true;
    // A baseline may have come in before the record: the mark it moved to is written now.
    const QString noted = m_lastScannedAt;
    const QString stored = state ? state->lastScannedAt : QString();
    if (state)
        m_savedAutoPrint = state->autoPrint;
    if (state && state->autoPrint && history->runState().uncleanStop() && m_offerMissed) {
        // The record keeps telling of the stop until the window is over; the mark goes back to
        // it, and what this run settled meanwhile waits ahead of it.
        m_missed = std::make_shared<MissedWindow>();
        m_missed->since = stored;
        if (laterThan(noted, stored))
            m_settledAhead.push_back(noted);
        m_lastScannedAt = stored;
        if (m_active && m_round->baselineTaken)
            closeMissed(m_round->baseline);
        lookForMissed();
        updateMissedTimer();
        co_return;
    }
    const bool movedOn = laterThan(noted, stored);
    if (state)
        m_lastScannedAt = movedOn ? noted : stored;
    if (m_savedAutoPrint != autoPrintOn() || movedOn)
        saveWatch(movedOn ? noted : QString());
}

QCoro::Task<void> ScanWatcher::lookForMissed()
{
    std::shared_ptr<MissedWindow> window = m_missed;
    // The list tells whose tickets they are; a closed window is looked at once more, no longer.
    if (!window || window->looking || !m_listSettled || !m_screenOpen || (!window->open && window->looked))
        co_return;
    window->looking = true;
    QPointer<ScanWatcher> self(this);
    const Json eventId = m_eventId;
    if (!window->recorded) {
        // Printed before the stop (a row written ahead): never offered again.
        std::unordered_set<std::string> recorded;
        try {
            const QString platformUrl = m_store.auth() ? m_store.auth()->platformUrl : QString();
            QCoro::Task<std::vector<PrintHistoryEntry>> reading = m_history->rows().loadEntries(platformUrl, eventId);
            const std::vector<PrintHistoryEntry> entries = co_await std::move(reading);
            for (const PrintHistoryEntry& entry : entries) {
                if (entry.origin != QLatin1String("scan"))
                    continue;
                if (std::optional<std::string> key = ticketKey(Json {{"id", entry.ticketId}}))
                    recorded.insert(std::move(*key));
            }
        } catch (...) {
            qCWarning(lcScanWatcher).noquote()
                << "print history not read for the missed scans:" << errorMessage(std::current_exception());
        }
        window->looking = false;
        if (!self || window != m_missed)
            co_return;
        window->recorded = std::move(recorded);
        window->looking = true;
    }
    std::optional<Json> tickets = window->open ? std::nullopt : window->closing;
    if (!tickets) {
        try {
            QCoro::Task<Json> fetching = m_platform.fetchTickets(eventId);
            tickets = co_await std::move(fetching);
        } catch (...) {
            qCInfo(lcScanWatcher).noquote()
                << "Scans missed while stopped not read:" << errorMessage(std::current_exception());
        }
    }
    window->looking = false;
    if (!self || window != m_missed || eventId != m_eventId)
        co_return;
    if (tickets && tickets->is_array()) {
        considerMissed(*window, *tickets);
        // Closed while this look was under way: the baseline that closed it has the last word.
        if (!window->open && window->closing)
            considerMissed(*window, *window->closing);
        window->looked = true;
        endMissedIfEmpty();
    }
    Q_EMIT missedLooked();
}

void ScanWatcher::considerMissed(MissedWindow& window, const Json& tickets)
{
    if (!tickets.is_array())
        return;
    std::vector<MissedScan> joining;
    for (const Json& ticket : tickets) {
        if (!ticket.is_object() || !isScanned(ticket) || !laterThan(scanTimeOf(ticket), window.since))
            continue;
        std::optional<std::string> key = ticketKey(ticket);
        if (!key)
            continue;
        // After Auto-Print's baseline its own polls print: only that baseline's tickets join.
        if (!window.open && !window.closingKeys.count(*key))
            continue;
        if (laterThan(scanTimeOf(ticket), window.latestSeen))
            window.latestSeen = scanTimeOf(ticket);
        if (window.offeredKeys.count(*key) || (window.recorded && window.recorded->count(*key)))
            continue;
        // Someone not in the list can't be printed from here: left to the screen's search.
        if (std::optional<Json> participant = participantFor(ticket)) {
            window.offeredKeys.insert(*key);
            joining.push_back({ticket, std::move(*participant), scanTimeOf(ticket)});
        }
    }
    if (joining.empty())
        return;
    // The answer lists the latest first; the offer, the order of the entrance. Those that join
    // were scanned after the ones shown: they go below them, and the rows shown keep their places.
    std::stable_sort(joining.begin(), joining.end(),
        [](const MissedScan& a, const MissedScan& b) { return laterThan(b.scannedAt, a.scannedAt); });
    for (MissedScan& scan : joining) {
        track(scan.ticket);
        window.offered.push_back(std::move(scan));
    }
    qCInfo(lcScanWatcher) << "Scans missed while stopped:" << window.offered.size();
    m_offerMissed(window.offered, window.since);
}

void ScanWatcher::closeMissed(const Json& tickets)
{
    if (!m_missed || !m_missed->open)
        return;
    m_missed->open = false;
    m_missed->closing = tickets;
    if (tickets.is_array()) {
        for (const Json& ticket : tickets) {
            if (!ticket.is_object() || !isScanned(ticket))
                continue;
            if (std::optional<std::string> key = ticketKey(ticket))
                m_missed->closingKeys.insert(std::move(*key));
        }
    }
    updateMissedTimer();
    // Looked at once more: now when a look has ended before, else by the look under way or to come.
    if (m_missed->looked && !m_missed->looking) {
        considerMissed(*m_missed, tickets);
        endMissedIfEmpty();
    } else {
        lookForMissed();
    }
}

void ScanWatcher::endMissedIfEmpty()
{
    if (!m_missed || m_missed->open || !m_missed->looked || !m_missed->offered.empty())
        return;
    const QString latest = m_missed->latestSeen;
    m_missed.reset();
    updateMissedTimer();
    m_savedAutoPrint.reset(); // written whatever it was
    settleUpTo(latest);
    saveWatch(m_lastScannedAt);
}

void ScanWatcher::updateMissedTimer()
{
    const bool run = m_screenOpen && m_missed && m_missed->open;
    if (run && !m_missedTimer.isActive())
        m_missedTimer.start();
    else if (!run)
        m_missedTimer.stop();
}

void ScanWatcher::answerMissed(const std::vector<MissedScan>& scans, const std::vector<size_t>& chosen)
{
    const QString latest = m_missed ? m_missed->latestSeen : QString();
    m_missed.reset();
    updateMissedTimer();
    // The chosen stay on their way until their rows are written; the others are handled.
    const std::unordered_set<size_t> printing(chosen.begin(), chosen.end());
    for (size_t row = 0; row < scans.size(); ++row) {
        if (printing.count(row))
            track(scans[row].ticket);
        else if (std::optional<std::string> key = ticketKey(scans[row].ticket))
            settle(*key);
    }
    m_savedAutoPrint.reset(); // written whatever it was
    settleUpTo(latest);
    saveWatch(m_lastScannedAt);
    QPointer<ScanWatcher> self(this);
    for (size_t row : chosen) {
        if (row >= scans.size())
            continue;
        printScan(scans[row].ticket, scans[row].participant);
        // The print action may end the screen, and this watcher with it.
        if (!self)
            return;
    }
}

void ScanWatcher::track(const Json& ticket)
{
    if (std::optional<std::string> key = ticketKey(ticket))
        m_unsettled.emplace(std::move(*key), scanTimeOf(ticket));
}

void ScanWatcher::printSettled(const Json& ticketId)
{
    if (std::optional<std::string> key = ticketKey(Json {{"id", ticketId}}))
        settle(*key);
}

void ScanWatcher::settle(const std::string& key)
{
    const auto it = m_unsettled.find(key);
    if (it == m_unsettled.end())
        return;
    const QString at = it->second;
    m_unsettled.erase(it);
    settleUpTo(at);
}

void ScanWatcher::settleUpTo(const QString& at)
{
    if (laterThan(at, m_lastScannedAt))
        m_settledAhead.push_back(at);
    moveMark();
}

void ScanWatcher::moveMark()
{
    // The record tells of the stop until its window is over.
    if (m_missed)
        return;
    std::optional<QString> oldest; // the earliest scan still on its way
    for (const auto& [key, at] : m_unsettled) {
        if (!oldest || laterThan(*oldest, at))
            oldest = at;
    }
    QString mark = m_lastScannedAt;
    std::vector<QString> ahead;
    for (const QString& at : m_settledAhead) {
        // Not before the oldest on its way (the same time included): waits for it.
        if (oldest && !laterThan(*oldest, at))
            ahead.push_back(at);
        else if (laterThan(at, mark))
            mark = at;
    }
    m_settledAhead = std::move(ahead);
    if (mark != m_lastScannedAt) {
        m_lastScannedAt = mark;
        saveWatch(mark);
    }
}

QCoro::Task<void> ScanWatcher::saveWatch(QString lastScannedAt)
{
    // Until the record is read (or while a stop's window or offer waits), it is left as it was.
    if (!m_history || !m_watchRead || m_missed || m_eventId.is_null())
        co_return;
    const bool on = autoPrintOn();
    if (lastScannedAt.isEmpty() && m_savedAutoPrint == on)
        co_return;
    m_savedAutoPrint = on;
    PrintHistory* history = m_history;
    const QString platformUrl = m_store.auth() ? m_store.auth()->platformUrl : QString();
    try {
        QCoro::Task<void> writing = history->scanWatch().save(platformUrl, m_eventId, {on, lastScannedAt});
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
    const bool nobody = m_listSettled;
    if (nobody && m_warn) {
        pending.warned = true;
        m_warn(ticket["id"]);
    }
    m_pending.push_back(std::move(pending));
    // The list a load ended with holds nobody for it: handled, as far as the mark goes.
    if (nobody) {
        if (std::optional<std::string> key = ticketKey(ticket))
            settle(*key);
    }
}

void ScanWatcher::listChanged(bool settled)
{
    m_listSettled = settled;
    if (settled && m_missed)
        lookForMissed();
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
        if (settled) {
            if (std::optional<std::string> key = ticketKey(scan.ticket))
                settle(*key);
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
