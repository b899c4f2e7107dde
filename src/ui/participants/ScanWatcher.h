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
#include <unordered_set>
#include <vector>

namespace tessaly {

class AppStore;
class PlatformClient;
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
// open, and the scan time of the last ticket it handled. When the application stopped without a
// clean exit while Auto-Print was on, opening that event again finds the tickets scanned since
// (once the list is in) and hands them to the offer callback; nothing of them prints until
// printMissed() is called for them.
class ScanWatcher : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr int kPollIntervalMs = 5000;

    // The whole loaded participant list (not the search result), read at each poll.
    using ParticipantsSource = std::function<const Json&()>;
    // Starts a print of `participant`, with a personalisation when the ticket carries one that
    // differs from the participant's full name; `ticketId` is the scanned ticket's. Not awaited.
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
    // Offers the scans missed (oldest first), scanned after `since` (the last one handled; may be empty).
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
    // Announces and prints a missed scan as a scan.
    void printMissed(const MissedScan& scan);
    // The offer of `scans` is answered (printed or skipped): it is not made again.
    void missedAnswered(const std::vector<MissedScan>& scans);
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

private:
    // What one start of the watcher knows; replaced at each start and stop.
    struct Round {
        // Keys of the tickets already known (ticketKey): the baseline, then every scan detected.
        std::unordered_set<std::string> seen;
        bool baselineTaken = false;
        bool baselineRequested = false;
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
    QCoro::Task<void> findMissed(Json eventId, QString since);
    // The last scan handled, when later than the one kept; written with the switch's state.
    void noteHandled(const Json& ticket);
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
    std::optional<QString> m_missedSince; // a crash's scans to look for once the list is in
    bool m_offerOut = false; // offered and not answered: the record keeps telling of the crash
};

} // namespace tessaly
