#pragma once

#include "host/Json.h"

#include <functional>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessaly {

class AppStore;
class PlatformClient;
class PrintDesk;
class PrintHistory;

// Prints a badge the moment a ticket of the open event is scanned at check-in.
//
// It runs while three things hold: the participants screen is open (`setScreenOpen`), the
// store's `scanToPrint` is on and the store says the device is online. On each start it takes a
// fresh baseline of the tickets already scanned; polling for new scans begins only once that
// baseline is in, so tickets scanned before the start are never printed. Until then each tick
// asks for the baseline again (one request at a time) instead of polling.
//
// Each start opens a new round with a set of seen tickets of its own. A baseline answer only
// ever fills the round it was asked for, and only while that round is the current one and has
// no baseline yet; a poll keeps the round it started in, so a poll still under way when the
// watcher stops completes and prints what it found.
//
// A scan whose ticket matches no participant of the screen's list stays pending for as long as
// the screen is open, and is matched again each time the list changes (the cached copy, then the
// fresh one): the list may still be loading or be an older copy. Once the list a load ended with
// still holds nobody for it, the warning callback tells so, once per ticket.
//
// With a history (setHistory), it keeps per event whether Auto-Print was on while the screen was
// open, and a mark: the scan time up to which every scanned ticket is handled. The mark moves
// past a ticket only once its print is recorded (the desk's row written ahead, told through
// printSettled()) or it is known to match nobody (the settled list holds nobody for it), and
// never past an older ticket still on its way: a poll lists the latest scan first, and a stop
// while the older tickets of that poll are printing must not leave them behind the mark. The
// baseline's tickets count as handled (they are never printed).
//
// When the application stopped without a clean exit while Auto-Print was on, opening that event
// again opens a window: every ticket scanned after the mark, until Auto-Print's baseline is taken
// again or the offer is answered, is handed to the offer callback (once the list is in, then at
// each tick while the window is open, so the offer grows while it is shown). Tickets whose print
// the history holds already, and tickets of nobody in the list, are left out. Nothing of them
// prints until answerMissed() says so; until then the event's record keeps telling of the stop.
class ScanWatcher : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr int kPollIntervalMs = 5000;

    // The whole loaded participant list (not the search result), read at each poll.
    using ParticipantsSource = std::function<const Json&()>;
    // Starts a print of `participant`, with a personalisation when the ticket carries one that
    // differs from the participant's full name; `ticketId` is the scanned ticket's. Not awaited.
    // Once the print's row is written, or no print comes of it (the participant's badge is under
    // way already), printSettled(ticketId) is to be called (followDesk() does it for the desk's rows).
    using PrintAction = std::function<void(
        const Json& participant, std::optional<QString> personalization, const Json& ticketId)>;
    // Announces a print: the participant's full name, and the participant.
    using Announce = std::function<void(const QString& fullName, const Json& participant)>;
    // Tells that the scanned ticket `ticketId` belongs to no participant of the loaded list.
    using Warn = std::function<void(const Json& ticketId)>;
    // A ticket scanned while the application was down with Auto-Print on, and its participant.
    struct MissedScan {
        Json ticket;
        Json participant;
        QString scannedAt; // as the platform sent it
    };
    // Offers the scans missed (oldest first), scanned after `since` (the last one handled; may be
    // empty). Called again with the longer list as tickets join it; earlier scans keep their rows.
    using OfferMissed = std::function<void(std::vector<MissedScan> scans, const QString& since)>;

    ScanWatcher(AppStore& store, PlatformClient& platform, QObject* parent = nullptr);
    ~ScanWatcher() override;

    void setEventId(Json eventId);
    void setParticipantsSource(ParticipantsSource source);
    void setPrintAction(PrintAction print);
    void setAnnounce(Announce announce);
    void setWarn(Warn warn);
    void setHistory(PrintHistory* history);
    void setOfferMissed(OfferMissed offer);
    // Settles the desk's scan prints of this event as their rows are written (PrintDesk::recorded).
    void followDesk(PrintDesk* desk);
    // The print of the scanned ticket `ticketId` is recorded, or nothing will print for it.
    void printSettled(const Json& ticketId);
    // The offer of `scans` is answered: the scans at `chosen` are announced and printed as scans,
    // the others skipped. The window ends; it is not offered again.
    void answerMissed(const std::vector<MissedScan>& scans, const std::vector<size_t>& chosen);
    // Whether a stop's window is open or its offer unanswered.
    bool missedPending() const { return m_missed != nullptr; }
    // The mark as it stands (what the record holds once nothing else is pending).
    const QString& mark() const { return m_lastScannedAt; }
    // The screen's list has changed (or a load has begun): pending scans are matched against it
    // while the watcher runs. `settled`: it is the list a load ended with, so a pending scan
    // still without a participant is warned about.
    void listChanged(bool settled);
    // Scans waiting for their participant.
    int pendingCount() const { return int(m_pending.size()); }
    // Tests shorten the poll interval.
    void setPollInterval(int ms);

    void setScreenOpen(bool open);
    bool running() const;
    // The current round's baseline is in, so ticks poll.
    bool hasBaseline() const;

    // One tick: a poll, where new scans are printed, later scan first; or, while the current
    // round has no baseline, the baseline request (unless one is under way). Public for tests.
    QCoro::Task<void> pollScans();

    // `firstName` and `lastName` joined by a blank, an absent one counting as empty, trimmed.
    static QString fullName(const Json& participant);

Q_SIGNALS:
    void runningChanged();
    // The current round's baseline has been taken.
    void baselineTaken();
    // A poll has ended, whether or not its request succeeded.
    void pollFinished();
    // A look for the scans missed in a stop has ended, whether or not it found any.
    void missedLooked();

private:
    // What one start of the watcher knows; replaced at each start and stop.
    struct Round {
        // Keys of the tickets already known (ticketKey): the baseline, then every scan detected.
        std::unordered_set<std::string> seen;
        bool baselineTaken = false;
        bool baselineRequested = false;
        Json baseline; // the baseline's answer, once taken
    };
    // After a stop with Auto-Print on: the tickets scanned since the mark, as offered.
    struct MissedWindow {
        QString since; // the record's mark
        bool open = true; // tickets scanned now still join; closed by Auto-Print's baseline
        std::optional<Json> closing; // that baseline: the last tickets that join
        std::unordered_set<std::string> closingKeys;
        std::optional<std::unordered_set<std::string>> recorded; // tickets with a scan row in the history
        std::vector<MissedScan> offered; // oldest first
        std::unordered_set<std::string> offeredKeys;
        QString latestSeen; // the latest scan time looked at
        bool looking = false;
        bool looked = false; // a look has ended with an answer
    };

    void reevaluate();
    void restart();
    QCoro::Task<void> takeBaseline(std::shared_ptr<Round> round);
    QCoro::Task<void> poll(std::shared_ptr<Round> round);
    // The first participant of the loaded list holding the ticket, or nullopt.
    std::optional<Json> participantFor(const Json& ticket) const;
    // Announces and starts the print of a scanned ticket's participant.
    void printScan(const Json& ticket, const Json& participant);
    // Keeps a scan without participant for the next list; warns at once when the list is settled.
    void keepPending(const Json& ticket);
    // Reads the event's record at the screen's opening; finds what a crash left (see above).
    QCoro::Task<void> readWatch(Json eventId);
    // One look for missed scans (the tickets, or the closing baseline once the window is closed).
    QCoro::Task<void> lookForMissed();
    // Adds the tickets of `tickets` that join the offer, and shows it when it grew.
    void considerMissed(MissedWindow& window, const Json& tickets);
    // Auto-Print's baseline `tickets` ends the window: they are the last that join.
    void closeMissed(const Json& tickets);
    // A closed window that offered nothing is over.
    void endMissedIfEmpty();
    void updateMissedTimer();
    // A scanned ticket on its way: the mark stays before it until it is settled.
    void track(const Json& ticket);
    // The ticket is handled (`key` from ticketKey); the mark may move.
    void settle(const std::string& key);
    // Every ticket scanned up to `at` is handled, but for those still tracked.
    void settleUpTo(const QString& at);
    // Moves the mark as far as the tickets on their way allow, and writes it.
    void moveMark();
    // Writes the event's record: Auto-Print's state now, and the scan time when it moved on.
    QCoro::Task<void> saveWatch(QString lastScannedAt = {});
    bool autoPrintOn() const;

    AppStore& m_store;
    PlatformClient& m_platform;
    Json m_eventId;
    ParticipantsSource m_participants;
    PrintAction m_print;
    Announce m_announce;
    Warn m_warn;
    // A scanned ticket matched by no participant yet.
    struct PendingScan {
        Json ticket;
        bool warned = false;
    };
    std::vector<PendingScan> m_pending;
    bool m_listSettled = false;
    QTimer m_timer;
    bool m_screenOpen = false;
    bool m_active = false;
    std::shared_ptr<Round> m_round;
    PrintHistory* m_history = nullptr;
    OfferMissed m_offerMissed;
    bool m_watchRead = false; // the open event's record has been read: writes may replace it
    std::optional<bool> m_savedAutoPrint;
    QString m_lastScannedAt;
    // Tickets detected (or offered) and not yet settled, by key, with their scan times.
    std::unordered_map<std::string, QString> m_unsettled;
    // Scan times settled later than the mark, waiting for the tickets before them.
    std::vector<QString> m_settledAhead;
    std::shared_ptr<MissedWindow> m_missed; // a stop to tell of: window open or offer unanswered
    QTimer m_missedTimer;
};

} // namespace tessaly
