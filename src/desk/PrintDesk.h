#pragma once

#include "badge/BadgeInput.h"
#include "EventSummaries.h"
#include "HistoryJournal.h"
#include "PrintJob.h"

#include <deque>
#include <map>
#include <memory>
#include <QCoroTask>
#include <QObject>
#include <set>
#include <string>

namespace tessaly {

class AppStore;
class PrintDispatcher;
class PrintHistory;

// The one way a badge gets printed. Screens (and the scan watcher) hand it "print this
// participant's badge for this event"; it owns the rest: the badge input from the participant,
// the settings and the theme, the PDF build (off the interface thread), the dispatch, the
// history row, the reprint guard's decision and the set of prints under way. It reports every
// job's state as signals, and keeps the marks' summaries of the events it has read
// (EventSummaries).
//
// It decides when a job starts; the dispatcher decides which printer. Single prints (card,
// panel, manual, scan) start at once and run side by side. Jobs that may wait queue: the next one
// starts only while no single print is under way, one at a time per configured printer.
//
// One participant of an event has at most one job at a time; a request for them meanwhile is
// answered Busy. Made once for the application; jobs finish and are recorded whoever asked.
//
// The history row is written ahead (HistoryJournal): in the state "sending" before the badge
// leaves, then updated with the outcome, so a crash on the way leaves "Sent - outcome unknown",
// never nothing. A write that fails (a full disk, a locked file) never stops the print: the row
// waits in memory and is written when writing works again (at the next print, and on a retry
// timer).
class PrintDesk : public QObject {
    Q_OBJECT

public:
    // `history` may be null (nothing is recorded, no marks are read).
    PrintDesk(AppStore& store, PrintDispatcher& dispatcher, PrintHistory* history, QObject* parent = nullptr);
    ~PrintDesk() override;

    // Starts a job for `request`, unless the participant's badge is under way (Busy), or the
    // reprint guard asks first (AskFirst; never for a scan, never when `confirmed`). Decides
    // without waiting once the event's summaries are read; before that it reads them first.
    QCoro::Task<PrintAnswer> request(PrintRequest request, bool confirmed = false);
    // Takes a waiting job off the queue; false when it is not waiting (started, ended, unknown).
    bool cancel(int jobId);

    // Whether a job of this participant is under way.
    bool isPrinting(const PrintSubject& subject) const;
    // A job not yet ended; nullopt otherwise.
    std::optional<PrintJob> job(int jobId) const;
    int jobsUnderWay() const { return int(m_jobs.size()); }
    // History rows waiting in memory for the database to take them.
    int unwrittenRecords() const { return m_journal.unwrittenRecords(); }
    // How long a failed history write waits before it is tried again.
    void setRetryInterval(int ms) { m_journal.setRetryInterval(ms); }
    // The ids of the event's participants with a job under way.
    std::vector<Json> participantsPrinting(const QString& platformUrl, const Json& eventId) const;

    // Reads the event's summaries from the history and keeps them for the marks and the reprint
    // guard. Throws the history's error.
    QCoro::Task<PrintSummaries> loadSummaries(QString platformUrl, Json eventId);
    // The event's summaries as last read and updated since; null before they were read.
    const PrintSummaries* summaries(const QString& platformUrl, const Json& eventId) const;

    // The history outcome of a dispatch's result: "sent" or "opened".
    static QString outcomeOf(const PrintResult& result);

    // The job's name in the system's print queue, "Badge – {name} – {event} – #{number}", so
    // that a queue list says whose badge waits and a job can be tied to its print. Line breaks
    // and runs of white space become one space; the name and the event are cut (by characters,
    // an ellipsis marking the cut) so that the whole is at most kJobNameLimit characters.
    static QString jobNameOf(const QString& name, const QString& eventName, int number);
    static constexpr int kJobNameLimit = 64;
    // The name a badge shows: the personalisation when there is one, else first and last name.
    static QString nameOnBadge(const badge::BadgeInput& input);

    // The badge input of `request` with the stored settings, platform and language.
    static badge::BadgeJob badgeJobFor(const PrintRequest& request, const AppStore& store);
    // Accent colour: the event's `colors.mainColor`, else the theme's `general.mainColor`, else
    // "#3b82f6". Logo: the event's `logo`, else the theme's `logos.logo`, else empty.
    static QString resolveMainColor(const Json& event, const Json& theme);
    static QString resolveLogo(const Json& event, const Json& theme);
    static inline const QString kDefaultMainColor = QStringLiteral("#3b82f6");

    // Keys: an event's (platform address and event id) and a participant's within it.
    static std::string eventKey(const QString& platformUrl, const Json& eventId);
    static std::string participantKey(const PrintSubject& subject);

Q_SIGNALS:
    // Each change of a job's state, in order, the last one when it ended.
    void jobChanged(const tessaly::PrintJob& job);
    // A participant's badge is under way, or no longer.
    void printingChanged(const tessaly::PrintSubject& subject, bool printing);
    // A badge went out, or an attempt failed: the participant's summary as it is now (the mark
    // changes at once, before the row is written).
    void summaryChanged(const tessaly::PrintSubject& subject, const tessaly::PrintSummary& summary);
    // Once per job: its row is in the history file (written ahead, before the badge leaves), or
    // the job leaves none (it ended before its row was written ahead, or nothing is recorded). A
    // row that waits in memory for the disk tells when it is written. The scan watcher's mark
    // moves past a ticket only then.
    void recorded(const tessaly::PrintJob& job);

private:
    struct Job;

    bool mayWait(PrintOrigin origin) const;
    int waitingLanes() const;
    void pump();
    void start(std::shared_ptr<Job> job);
    QCoro::Task<void> run(std::shared_ptr<Job> job);
    void setState(Job& job, PrintJobState state);
    void finish(const std::shared_ptr<Job>& job, PrintJobState state);

    AppStore& m_store;
    PrintDispatcher& m_dispatcher;
    PrintHistory* m_history;
    int m_nextId = 1;
    std::map<int, std::shared_ptr<Job>> m_jobs; // not yet ended
    std::set<std::string> m_underWay; // participantKey of every job not yet ended
    std::deque<std::shared_ptr<Job>> m_waiting;
    int m_singlesUnderWay = 0;
    int m_waitingUnderWay = 0;
    EventSummaries m_summaries;
    HistoryJournal m_journal;
};

} // namespace tessaly
