// The scan printer's record of each event (Auto-Print's state and the mark) and the offer of the
// scans missed in a stop: see ScanPrinter.h.

#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "ScanPrinter.h"
#include "ScanTickets.h"
#include "state/AppStore.h"
#include "state/PrintHistory.h"

#include <algorithm>
#include <QLoggingCategory>

namespace tessaly {

Q_DECLARE_LOGGING_CATEGORY(lcScanPrinter)

using namespace scan;

QCoro::Task<void> ScanPrinter::readWatch(Json eventId)
{
    QPointer<ScanPrinter> self(this);
    const quint64 session = m_session;
    PrintHistory* history = m_history;
    std::optional<ScanWatchState> state;
    try {
        QCoro::Task<std::optional<ScanWatchState>> reading = history->loadScanWatch(platformUrl(), eventId);
        state = co_await std::move(reading);
    } catch (...) {
        qCWarning(lcScanPrinter).noquote()
            << "scan watch not read:" << errorMessage(std::current_exception());
    }
    if (!self || m_session != session || eventId != m_eventId || !m_screenOpen)
        co_return;
    m_watchRead = true;
    // A baseline may have come in before the record: the mark it moved to is written now.
    const QString noted = m_lastScannedAt;
    const QString stored = state ? state->lastScannedAt : QString();
    if (state)
        m_savedAutoPrint = state->autoPrint;
    if (state && state->autoPrint && history->uncleanStop()) {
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

QCoro::Task<void> ScanPrinter::lookForMissed()
{
    std::shared_ptr<MissedWindow> window = m_missed;
    // The list tells whose tickets they are; a closed window is looked at once more, no longer.
    if (!window || window->looking || !m_listSettled || !m_screenOpen || (!window->open && window->looked))
        co_return;
    window->looking = true;
    QPointer<ScanPrinter> self(this);
    const Json eventId = m_eventId;
    if (!window->recorded) {
        // Printed before the stop (a row written ahead): never offered again.
        std::unordered_set<std::string> recorded;
        try {
            QCoro::Task<std::vector<PrintHistoryEntry>> reading
                = m_history->loadEntries(platformUrl(), eventId);
            const std::vector<PrintHistoryEntry> entries = co_await std::move(reading);
            for (const PrintHistoryEntry& entry : entries) {
                if (entry.origin != QLatin1String("scan"))
                    continue;
                if (std::optional<std::string> key = ticketKey(Json {{"id", entry.ticketId}}))
                    recorded.insert(std::move(*key));
            }
        } catch (...) {
            qCWarning(lcScanPrinter).noquote()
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
        QCoro::Task<TicketsAnswer> asking = askTickets(m_platform, eventId);
        TicketsAnswer answer = co_await std::move(asking);
        if (!answer.tickets)
            qCInfo(lcScanPrinter).noquote() << "Scans missed while stopped not read:" << answer.failure;
        tickets = std::move(answer.tickets);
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

void ScanPrinter::considerMissed(MissedWindow& window, const Json& tickets)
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
    qCInfo(lcScanPrinter) << "Scans missed while stopped:" << window.offered.size();
    setOffer(window.offered, window.since);
}

void ScanPrinter::closeMissed(const Json& tickets)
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

void ScanPrinter::endMissedIfEmpty()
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

void ScanPrinter::updateMissedTimer()
{
    const bool run = m_screenOpen && m_missed && m_missed->open;
    if (run && !m_missedTimer.isActive())
        m_missedTimer.start();
    else if (!run)
        m_missedTimer.stop();
}

void ScanPrinter::setOffer(std::vector<MissedScan> scans, QString since)
{
    if (scans.empty() && m_offer.empty())
        return;
    m_offer = std::move(scans);
    m_offerSince = std::move(since);
    Q_EMIT missedOfferChanged();
}

void ScanPrinter::printMissed(const std::vector<int>& rows)
{
    std::vector<size_t> chosen;
    for (int row : rows) {
        if (row >= 0 && size_t(row) < m_offer.size()
            && std::find(chosen.begin(), chosen.end(), size_t(row)) == chosen.end())
            chosen.push_back(size_t(row));
    }
    std::sort(chosen.begin(), chosen.end());
    answerOffer(chosen);
}

void ScanPrinter::printAllMissed()
{
    std::vector<size_t> rows;
    for (size_t i = 0; i < m_offer.size(); ++i)
        rows.push_back(i);
    answerOffer(rows);
}

void ScanPrinter::skipMissed()
{
    answerOffer({});
}

void ScanPrinter::answerOffer(const std::vector<size_t>& rows)
{
    if (m_offer.empty())
        return;
    // Taken off the screen first: a print may end the screen (and the offer with it).
    const std::vector<MissedScan> scans = std::exchange(m_offer, {});
    Q_EMIT missedOfferChanged();
    answerMissed(scans, rows);
}

void ScanPrinter::answerMissed(const std::vector<MissedScan>& scans, const std::vector<size_t>& chosen)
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
    const quint64 session = m_session;
    for (size_t row : chosen) {
        if (row >= scans.size())
            continue;
        printScan(scans[row].ticket, scans[row].participant);
        // A print's answer may close the screen.
        if (m_session != session)
            return;
    }
}

void ScanPrinter::track(const Json& ticket)
{
    if (std::optional<std::string> key = ticketKey(ticket))
        m_unsettled.emplace(std::move(*key), scanTimeOf(ticket));
}

void ScanPrinter::printSettled(const Json& ticketId)
{
    if (std::optional<std::string> key = ticketKey(Json {{"id", ticketId}}))
        settle(*key);
}

void ScanPrinter::settle(const std::string& key)
{
    const auto it = m_unsettled.find(key);
    if (it == m_unsettled.end())
        return;
    const QString at = it->second;
    m_unsettled.erase(it);
    settleUpTo(at);
}

void ScanPrinter::settleUpTo(const QString& at)
{
    if (laterThan(at, m_lastScannedAt))
        m_settledAhead.push_back(at);
    moveMark();
}

void ScanPrinter::moveMark()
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

QCoro::Task<void> ScanPrinter::saveWatch(QString lastScannedAt)
{
    // Until the record is read (or while a stop's window or offer waits), it is left as it was.
    if (!m_history || !m_watchRead || m_missed || m_eventId.is_null())
        co_return;
    const bool on = autoPrintOn();
    if (lastScannedAt.isEmpty() && m_savedAutoPrint == on)
        co_return;
    m_savedAutoPrint = on;
    PrintHistory* history = m_history;
    try {
        QCoro::Task<void> writing = history->saveScanWatch(platformUrl(), m_eventId, {on, lastScannedAt});
        co_await std::move(writing);
    } catch (...) {
        qCWarning(lcScanPrinter).noquote()
            << "scan watch not written:" << errorMessage(std::current_exception());
    }
}

} // namespace tessaly
