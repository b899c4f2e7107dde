#pragma once

#include "host/Json.h"
#include "PrintJob.h"
#include "state/EventRoster.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QDateTime>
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

// Prints a badge through the print desk the moment a ticket of the open event is scanned at
// check-in. Made once for the application; the participants screen starts it for its event and
// roster, and stops it when it closes.
//
// It runs while three things hold: it is started, the store's `scanToPrint` is on and the store
// says the device is online. On each start it takes a fresh baseline of the tickets already
// scanned; polling for new scans begins only once that baseline is in, so tickets scanned before
// the start are never printed. Until then each tick asks for the baseline again (one request at a
// time) instead of polling.
//
// Each start opens a new round with a set of seen tickets of its own. A baseline answer only
// ever fills the round it was asked for, and only while that round is the current one and has
// no baseline yet; a poll keeps the round it started in, so a poll still under way when
// Auto-Print is switched off completes and prints what it found. A stop (the screen closing)
// ends everything under way: what answers afterwards prints nothing.
//
// A scan whose ticket matches no participant of the roster's list stays pending until the stop,
// and is matched again each time the list changes (the cached copy, then the fresh one): the
// list may still be loading or be an older copy. Once the list a load ended with still holds
// nobody for it, noParticipant() tells so, once per ticket.
//
// With a history, it keeps per event whether Auto-Print was on while the screen was open, and a
// mark: the scan time up to which every scanned ticket is handled. The mark moves past a ticket
// only once its print is recorded (the desk's row written ahead, told through printSettled()) or
// it is known to match nobody (the settled list holds nobody for it), and never past an older
// ticket still on its way: a poll lists the latest scan first, and a stop while the older tickets
// of that poll are printing must not leave them behind the mark. The baseline's tickets count as
// handled (they are never printed).
//
// When the application stopped without a clean exit while Auto-Print was on, starting that event
// again opens a window: every ticket scanned after the mark, until Auto-Print's baseline is taken
// again or the offer is answered, joins the missed-scans offer (once the list is in, then at each
// tick while the window is open, so the offer grows while it is shown). Tickets whose print the
// history holds already, and tickets of nobody in the list, are left out. Nothing of them prints
// until the offer is answered; until then the event's record keeps telling of the stop.
class ScanPrinter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr int kPollIntervalMs = 5000;

    // A ticket scanned while the application was down with Auto-Print on, and its participant.
    struct MissedScan {
        Json ticket;
        Json participant;
        QString scannedAt; // as the platform sent it
    };
    // How the desk took a scan's print, for the screen's notice.
    enum class Answer { Printing, PrintingAgain, AlreadyPrinting };
    // Auto-Print since it was last switched on: when, and how many badges scans have had a label
    // printer print since. Kept while the screens come and go.
    struct AutoPrintRun {
        QDateTime since; // invalid while Auto-Print is off
        int printed = 0;
    };

    // `history` may be null: no record is kept and nothing is offered after a stop.
    ScanPrinter(AppStore& store, PlatformClient& platform, PrintDesk& desk, PrintHistory* history,
        QObject* parent = nullptr);
    ~ScanPrinter() override;

    // The participants screen of `event` has opened: its scans are matched against `roster`'s
    // list from now on, until stop(). Call once the roster's load is on its way.
    void start(Json event, const EventRoster& roster);
    // The screen has closed.
    void stop();
    // The roster of the screen it was started for; null when stopped.
    const EventRoster* roster() const { return m_roster; }

    // The print of the scanned ticket `ticketId` is recorded, or nothing will print for it (the
    // desk's rows tell it by themselves).
    void printSettled(const Json& ticketId);
    // The offer of scans missed in a stop (oldest first), and the last scan handled before it
    // (may be empty). Earlier scans keep their rows as tickets join.
    const std::vector<MissedScan>& missedOffer() const { return m_offer; }
    const QString& missedSince() const { return m_offerSince; }
    // Answers to the offer: the scans at `rows` (indexes into missedOffer(); others and
    // repeats are ignored) print as scans, the others are skipped. The window ends; it is not
    // offered again.
    void printMissed(const std::vector<int>& rows);
    void printAllMissed();
    void skipMissed();
    // Whether a stop's window is open or its offer unanswered.
    bool missedPending() const { return m_missed != nullptr; }
    // The mark as it stands (what the record holds once nothing else is pending).
    const QString& mark() const { return m_lastScannedAt; }
    // Scans waiting for their participant.
    int pendingCount() const { return int(m_pending.size()); }
    // Tests shorten the poll interval.
    void setPollInterval(int ms);

    bool running() const { return m_active; }
    const AutoPrintRun& autoPrintRun() const { return m_run; }
    // The current round's baseline is in, so ticks poll.
    bool hasBaseline() const;

    // Announces and starts the print of a scanned ticket's participant. Public for tests.
    void printScan(const Json& ticket, const Json& participant);
    // One tick: a poll, where new scans are printed, later scan first; or, while the current
    // round has no baseline, the baseline request (unless one is under way). Public for tests.
    QCoro::Task<void> pollScans();

Q_SIGNALS:
    void runningChanged();
    // The current round's baseline has been taken.
    void baselineTaken();
    // Auto-Print was switched on or off, or a scan's badge was printed.
    void autoPrintRunChanged();
    // A poll has ended, whether or not its request succeeded.
    void pollFinished();
    // A look for the scans missed in a stop has ended, whether or not it found any.
    void missedLooked();
    // A scan's print is about to be handed to the desk: the participant's full name.
    void announced(const QString& fullName, const tessaly::Json& participant);
    // The desk has answered a scan's print.
    void printAnswered(const QString& fullName, tessaly::ScanPrinter::Answer answer);
    // The scanned ticket `ticketId` belongs to no participant of the loaded list.
    void noParticipant(const tessaly::Json& ticketId);
    // The missed-scans offer was shown, grew, or was answered.
    void missedOfferChanged();

protected:
    // Hands a scan's print to the desk (tests capture it instead).
    virtual void startPrint(PrintRequest request);

private:
    // What one start of the watching knows; replaced at each start and stop.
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
    // A scanned ticket matched by no participant yet.
    struct PendingScan {
        Json ticket;
        bool warned = false;
    };

    void setScreenOpen(bool open);
    void autoPrintSwitched();
    void setEventId(Json eventId);
    // The roster's list has changed (or a load has begun): pending scans are matched against it
    // while running. `settled`: it is the list a load ended with, so a pending scan still without
    // a participant is told about.
    void listChanged(bool settled);
    void reevaluate();
    void restart();
    QCoro::Task<void> takeBaseline(std::shared_ptr<Round> round);
    QCoro::Task<void> poll(std::shared_ptr<Round> round);
    // The participant of the roster's list holding the ticket, or nullopt.
    std::optional<Json> participantFor(const Json& ticket) const;
    QCoro::Task<void> requestPrint(PrintRequest request);
    // Keeps a scan without participant for the next list; tells at once when the list is settled.
    void keepPending(const Json& ticket);
    QString platformUrl() const;

    // The record and the missed scans (ScanPrinterRecord.cpp).
    // Reads the event's record at the start; finds what a crash left (see above).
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
    // The offer of `scans` is answered: the scans at `chosen` are announced and printed.
    void answerMissed(const std::vector<MissedScan>& scans, const std::vector<size_t>& chosen);
    void answerOffer(const std::vector<size_t>& rows);
    void setOffer(std::vector<MissedScan> scans, QString since);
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
    PrintDesk& m_desk;
    PrintHistory* const m_history;
    Json m_event;
    Json m_eventId;
    QPointer<const EventRoster> m_roster;
    quint64 m_session = 0; // counts the starts and stops
    std::vector<PendingScan> m_pending;
    bool m_listSettled = false;
    QTimer m_timer;
    bool m_screenOpen = false;
    bool m_active = false;
    std::shared_ptr<Round> m_round;
    bool m_watchRead = false; // the open event's record has been read: writes may replace it
    std::optional<bool> m_savedAutoPrint;
    QString m_lastScannedAt;
    // Tickets detected (or offered) and not yet settled, by key, with their scan times.
    std::unordered_map<std::string, QString> m_unsettled;
    // Scan times settled later than the mark, waiting for the tickets before them.
    std::vector<QString> m_settledAhead;
    std::shared_ptr<MissedWindow> m_missed; // a stop to tell of: window open or offer unanswered
    QTimer m_missedTimer;
    std::vector<MissedScan> m_offer; // as shown, until answered
    QString m_offerSince;
    AutoPrintRun m_run;
};

} // namespace tessaly
