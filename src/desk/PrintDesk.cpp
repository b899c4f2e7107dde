/*
 * Turns print requests into jobs and takes them through guard, queue, build, dispatch and history.
 * request() claims the participant's key in m_underWay, may answer AskFirst, then makes a Job that
 * starts at once or joins m_waiting, from which pump() starts jobs as lanes come free. run() is
 * the coroutine that carries a started job to its end, writing its row through the journal and
 * updating the summaries. finish() gives back what the job held and calls pump() again, so the
 * queue moves on without a timer. After awaiting, the coroutines check that the desk still exists
 * before touching its members.
 */
#include "PrintDesk.h"

#include "badge/BadgeBuilder.h"
#include "BadgeInputs.h"
#include "host/Error.h"
#include "printing/PrintDispatcher.h"
#include "state/AppStore.h"
#include "state/PrintHistory.h"

#include <algorithm>
#include <QLoggingCategory>
#include <QPointer>

namespace tessaly {

Q_LOGGING_CATEGORY(lcDesk, "tessaly.desk")

namespace {
// A non-empty text at `group`.`key` of a record; empty when any of it is missing.
QString nestedText(const Json& record, const char* group, const char* key)
{
    if (!record.is_object())
        return {};
    const auto it = record.find(group);
    return it == record.end() ? QString() : toQt(stringMember(*it, key));
}

// Null for a record that is not an object or has no id. request() then leaves the job without a
// key, so it takes no part in the Busy check or the reprint guard.
Json idOf(const Json& record)
{
    return record.is_object() ? record.value("id", Json()) : Json();
}

// A text for one line: control characters and runs of white space become one space.
QString oneLine(const QString& text)
{
    // simplified() alone would leave control characters that are not white space. "Ann\tLee\n"
    // becomes "Ann Lee".
    QString line = text;
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return line.simplified();
}

// At most `limit` characters (code points) of `text`, the last of them an ellipsis when cut.
QString cutTo(const QString& text, qsizetype limit)
{
    // Counted in code points because a character such as an emoji takes two QChars, and a cut
    // between them would leave half a character.
    const QList<uint> characters = text.toUcs4();
    if (characters.size() <= limit)
        return text;
    if (limit <= 0)
        return {};
    // One place is kept for the ellipsis: "Conference" with limit 5 gives "Conf…". Trimming can
    // make it shorter still: "Ann Lee" with limit 5 gives "Ann…", not "Ann …".
    const QList<uint> kept = characters.first(limit - 1);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()).trimmed()
        + u'\u2026';
}

qsizetype characterCount(const QString& text)
{
    return text.toUcs4().size();
}
} // namespace

// A job from request() until finish(). It is shared because run() still needs it after finish()
// has taken it out of m_jobs.
struct PrintDesk::Job {
    PrintJob info;
    PrintRequest request;
    bool keyed = false; // holds its participant's place in m_underWay
    // Came through the queue; also says which of the two counters finish() lowers.
    bool waits = false;
    // False while queued: a job cancelled there was not counted as under way, so finish() must not
    // lower a counter for it.
    bool started = false;
};

PrintDesk::PrintDesk(AppStore& store, PrintDispatcher& dispatcher, PrintHistory* history, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_dispatcher(dispatcher)
    , m_history(history)
    , m_journal(history)
{
    // Registered so that the signals' arguments can also travel through queued connections.
    qRegisterMetaType<tessaly::PrintJob>();
    qRegisterMetaType<tessaly::PrintSubject>();
    qRegisterMetaType<tessaly::PrintSummary>();
    // Covers the jobs that get a row; for a job that ends without one, run() and cancel() emit the
    // signal themselves.
    connect(&m_journal, &HistoryJournal::recorded, this, &PrintDesk::recorded);
}

PrintDesk::~PrintDesk() = default;

std::string PrintDesk::eventKey(const QString& platformUrl, const Json& eventId)
{
    return EventSummaries::eventKey(platformUrl, eventId);
}

std::string PrintDesk::participantKey(const PrintSubject& subject)
{
    // The event is part of the key, so the same participant id in two events does not block one by
    // the other.
    return eventKey(subject.platformUrl, subject.eventId) + '\n' + historyKeyOf(subject.participantId);
}

bool PrintDesk::isPrinting(const PrintSubject& subject) const
{
    return m_underWay.count(participantKey(subject)) > 0;
}

std::optional<PrintJob> PrintDesk::job(int jobId) const
{
    const auto it = m_jobs.find(jobId);
    return it == m_jobs.end() ? std::nullopt : std::optional<PrintJob>(it->second->info);
}

std::vector<Json> PrintDesk::participantsPrinting(const QString& platformUrl, const Json& eventId) const
{
    const std::string event = eventKey(platformUrl, eventId);
    std::vector<Json> ids;
    // Goes by the jobs, waiting ones included. A participant whose request is still reading the
    // history has a place in m_underWay but no job yet, so isPrinting() is true for them while
    // they are not listed here.
    for (const auto& [id, job] : m_jobs) {
        if (job->keyed && eventKey(job->info.subject.platformUrl, job->info.subject.eventId) == event)
            ids.push_back(job->info.subject.participantId);
    }
    return ids;
}

const PrintSummaries* PrintDesk::summaries(const QString& platformUrl, const Json& eventId) const
{
    return m_summaries.find(platformUrl, eventId);
}

QCoro::Task<PrintSummaries> PrintDesk::loadSummaries(QString platformUrl, Json eventId)
{
    if (!m_history)
        co_return PrintSummaries();
    QPointer<PrintDesk> self(this);
    QCoro::Task<PrintSummaries> reading = m_history->rows().loadSummaries(platformUrl, eventId);
    PrintSummaries summaries = co_await std::move(reading);
    // A copy is kept and the other returned, so the caller's summaries do not change with later
    // prints. When the read throws, this is not reached and what was kept before stays.
    if (self)
        m_summaries.keep(platformUrl, eventId, summaries);
    co_return summaries;
}

QCoro::Task<PrintAnswer> PrintDesk::request(PrintRequest request, bool confirmed)
{
    PrintSubject& subject = request.subject;
    if (subject.participantId.is_null())
        subject.participantId = idOf(request.participant);
    if (subject.eventId.is_null())
        subject.eventId = idOf(request.event);
    // A ticket belongs to a scan only; one left in another request must not get into the job's
    // subject.
    if (subject.origin != PrintOrigin::Scan)
        subject.ticketId = nullptr;

    PrintAnswer answer;
    // Without an id, participants cannot be told apart: neither the set nor the guard applies.
    const bool keyed = !subject.participantId.is_null();
    const std::string key = participantKey(subject);
    if (keyed && m_underWay.count(key)) {
        qCInfo(lcDesk).noquote() << "already printing:" << toQt(key);
        co_return answer; // Busy
    }
    // Claimed before anything is awaited: a request meanwhile is Busy.
    if (keyed)
        m_underWay.insert(key);

    // The guard is skipped for confirmed requests and scans before any reading, so those do not
    // wait for the history.
    if (keyed && !confirmed && subject.origin != PrintOrigin::Scan && m_store.askBeforeReprint()) {
        if (!summaries(subject.platformUrl, subject.eventId) && m_history) {
            QPointer<PrintDesk> self(this);
            try {
                QCoro::Task<PrintSummaries> reading = loadSummaries(subject.platformUrl, subject.eventId);
                co_await std::move(reading);
            } catch (...) {
                // An unreadable history does not stop the print: the guard goes on below with
                // whatever summaries are known.
                qCWarning(lcDesk).noquote()
                    << "print history not read:" << errorMessage(std::current_exception());
            }
            if (!self)
                co_return answer;
        }
        const PrintSummaries* known = summaries(subject.platformUrl, subject.eventId);
        const PrintSummary* last = known ? findSummary(*known, subject.participantId) : nullptr;
        if (asksBeforePrinting(true, last, subject.origin)) {
            // No job was made, so the place is given back; otherwise the confirmed request that
            // follows would be answered Busy.
            m_underWay.erase(key);
            answer.kind = PrintAnswer::Kind::AskFirst;
            answer.last = *last;
            co_return answer;
        }
    }

    auto job = std::make_shared<Job>();
    job->info.id = m_nextId++;
    // Copied before the request is moved into the job on the next line.
    job->info.subject = subject;
    job->request = std::move(request);
    job->keyed = keyed;
    job->waits = mayWait(subject.origin);
    // Entered before the signals below, so that a slot calling job() finds it. Those signals reach
    // direct slots before the caller has its answer.
    m_jobs.emplace(job->info.id, job);
    answer.kind = PrintAnswer::Kind::Started;
    answer.jobId = job->info.id;
    if (keyed)
        Q_EMIT printingChanged(job->info.subject, true);
    Q_EMIT jobChanged(job->info);
    if (job->waits) {
        m_waiting.push_back(job);
        pump();
    } else {
        // Counted before the start, so that a pump() during it holds the queue back.
        ++m_singlesUnderWay;
        start(job);
    }
    co_return answer;
}

bool PrintDesk::cancel(int jobId)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
        [jobId](const std::shared_ptr<Job>& job) { return job->info.id == jobId; });
    if (it == m_waiting.end())
        return false;
    // Erasing destroys the queue's pointer, so a copy keeps the job for the signals and finish().
    std::shared_ptr<Job> job = *it;
    m_waiting.erase(it);
    Q_EMIT recorded(job->info); // never started: no row
    finish(job, PrintJobState::Cancelled);
    return true;
}

bool PrintDesk::mayWait(PrintOrigin origin) const
{
    return origin == PrintOrigin::Batch;
}

int PrintDesk::waitingLanes() const
{
    // Read anew for each check in pump(), so a changed printer list counts from the next start.
    // Three printer names give three lanes; an empty list still gives one, or the queue would
    // never move.
    const DispatchSettings settings = dispatchSettingsOf(printerSectionOf(m_store.badgeSettings()));
    // Each badge goes to every printer in duplicate mode: one lane.
    if (settings.printerStrategy == "duplicate")
        return 1;
    return std::max(1, int(settings.printerNames.size()));
}

// Called after a job is queued and after one ends. With two lanes and five waiting jobs, two
// start. If a single print begins then, those two run on, but the third starts only once the
// single print has ended.
void PrintDesk::pump()
{
    // A single print goes before the next waiting job.
    while (m_singlesUnderWay == 0 && !m_waiting.empty() && m_waitingUnderWay < waitingLanes()) {
        std::shared_ptr<Job> job = m_waiting.front();
        m_waiting.pop_front();
        // Raised before start(), since run() works at once up to its first wait and a pump()
        // called from there must see the lane taken.
        ++m_waitingUnderWay;
        start(std::move(job));
    }
}

void PrintDesk::start(std::shared_ptr<Job> job)
{
    job->started = true;
    // The task is not awaited: run() goes on by itself, holds its own pointer to the job and turns
    // exceptions into a failed job.
    run(std::move(job));
}

void PrintDesk::setState(Job& job, PrintJobState state)
{
    job.info.state = state;
    Q_EMIT jobChanged(job.info);
}

QCoro::Task<void> PrintDesk::run(std::shared_ptr<Job> job)
{
    QPointer<PrintDesk> self(this);
    QString failure;
    std::shared_ptr<HistoryJournal::PendingRecord> record;
    try {
        setState(*job, PrintJobState::Building);
        // Everything the badge needs is read now: settings changed meanwhile apply to the next.
        badge::BadgeJob badgeJob = badgeJobFor(job->request, m_store);
        const Json printer = printerSectionOf(m_store.badgeSettings());
        QString eventName = badge::textMember(badgeJob.input.event, "name");
        if (eventName.isEmpty())
            eventName = badge::textMember(badgeJob.input.event, "title");
        // The name and the turn are taken before the input is moved into the build below.
        const QString jobName = jobNameOf(nameOnBadge(badgeJob.input), eventName, job->info.id);
        const int turn = badgeJob.input.rotate ? 90 : 0;
        QCoro::Task<badge::BadgeDocument> build = badge::buildBadgeDocument(std::move(badgeJob.input), badgeJob.options);
        const badge::BadgeDocument document = co_await std::move(build);
        const QString pdfBase64 = QString::fromLatin1(document.pdf.toBase64());
        // The page as built: on continuous stock its length is the label's.
        const PageSizeMm page {document.pageSizeMm.width, document.pageSizeMm.height, turn};
        if (!self)
            co_return;
        setState(*job, PrintJobState::Sending);
        // Recorded before it leaves; a failed write does not hold the badge back.
        QCoro::Task<std::shared_ptr<HistoryJournal::PendingRecord>> writing
            = m_journal.writeAhead(job->info.subject, {}, job->info);
        record = co_await std::move(writing);
        if (!self)
            co_return;
        // A row that could not be written is different: it still counts as recorded here, and the
        // journal tells the signal once the row is in the file.
        if (!record->recorded)
            m_journal.tellRecorded(*record); // nothing is recorded for it
        QCoro::Task<PrintResult> dispatch = m_dispatcher.dispatchPrint(pdfBase64, printer, page, jobName);
        PrintResult result = co_await std::move(dispatch);
        if (!self)
            co_return;
        qCDebug(lcDesk).noquote() << "badge printed from" << originText(job->info.subject.origin)
                                  << "by" << toQt(result.method);
        job->info.result = result;
        // The mark at once, then the row's outcome.
        if (const PrintSummary* summary = m_summaries.note(job->info.subject, result))
            Q_EMIT summaryChanged(job->info.subject, *summary);
        record->record.outcome = outcomeOf(result);
        record->record.result = result;
        // Lets a flush() that is writing this row right now see that it must write it again with
        // the outcome.
        ++record->version;
        if (!result.outcomeUnknownPrinterNames.empty()) {
            // A printer whose call hung or dropped may have printed it all the same: a row of its
            // own, left "sending", so the badge counts as printed and a reprint asks first.
            PrintResult unknown;
            unknown.method = "qz";
            unknown.printerNames = result.outcomeUnknownPrinterNames;
            // Passed without the job, so that this second row does not tell `recorded` again.
            QCoro::Task<std::shared_ptr<HistoryJournal::PendingRecord>> noting
                = m_journal.writeAhead(job->info.subject, unknown);
            co_await std::move(noting);
            if (!self)
                co_return;
        }
    } catch (...) {
        failure = errorMessage(std::current_exception());
        // An empty text means success below, so an exception without a message needs one.
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    if (!failure.isEmpty() && record) {
        record->record.outcome = QStringLiteral("failed");
        ++record->version;
    }
    // Ended before its row was written ahead: there will be none.
    if (!record)
        Q_EMIT recorded(job->info);
    if (record) {
        QCoro::Task<void> settling = m_journal.settle(record);
        // The participant stays Busy until the outcome is written or queued, since finish() comes
        // after.
        co_await std::move(settling);
        if (!self)
            co_return;
    }
    if (!failure.isEmpty()) {
        qCCritical(lcDesk).noquote() << "Print failed:" << failure;
        // The mark says so (a badge already out keeps its own).
        if (const PrintSummary* summary = m_summaries.noteFailure(job->info.subject))
            Q_EMIT summaryChanged(job->info.subject, *summary);
        job->info.reason = failure;
        finish(job, PrintJobState::Failed);
        co_return;
    }
    // The result is set here: without a failure, run() has passed the dispatch.
    finish(job, job->info.result->method == "qz" ? PrintJobState::Printed : PrintJobState::OpenedAsPdf);
}

// Used as the job's title in the print queue. For number 7 the fixed parts take 8, 3 and 5
// characters, which leaves 48 of 64 for name and event.
QString PrintDesk::jobNameOf(const QString& name, const QString& eventName, int number)
{
    static const QString kDash = QStringLiteral(" \u2013 ");
    const QString head = QStringLiteral("Badge") + kDash;
    const QString tail = kDash + u'#' + QString::number(number);
    QString shownName = oneLine(name);
    QString shownEvent = oneLine(eventName);
    const qsizetype room = kJobNameLimit - characterCount(head) - kDash.size() - characterCount(tail);
    const qsizetype nameLength = characterCount(shownName);
    const qsizetype eventLength = characterCount(shownEvent);
    if (nameLength + eventLength > room) {
        // Each gets half the room; what one leaves unused, the other may have. The name first.
        const qsizetype eventHalf = room / 2;
        // With 48 to share, both halves are 24; an odd room gives the name the extra character. A
        // name of 10 and an event of 60 leave the name whole and cut the event to 38. With 30 and
        // 40, both are cut to 24.
        const qsizetype nameHalf = room - eventHalf;
        if (nameLength <= nameHalf) {
            shownEvent = cutTo(shownEvent, room - nameLength);
        } else if (eventLength <= eventHalf) {
            shownName = cutTo(shownName, room - eventLength);
        } else {
            shownName = cutTo(shownName, nameHalf);
            shownEvent = cutTo(shownEvent, eventHalf);
        }
    }
    return head + shownName + kDash + shownEvent + tail;
}

QString PrintDesk::nameOnBadge(const badge::BadgeInput& input)
{
    if (input.personalized())
        return input.personalization;
    // Trimming removes the space that is left over when one of the two names is empty.
    return (badge::textMember(input.participant, "firstName") + u' '
        + badge::textMember(input.participant, "lastName"))
        .trimmed();
}

QString PrintDesk::outcomeOf(const PrintResult& result)
{
    // Printers whose call hung get a row of their own (see run()); this one is the badge's way out.
    return result.method == "qz" ? QStringLiteral("sent") : QStringLiteral("opened");
}

// Gives back the lane, the job's entry and the participant's place before the signals, so that a
// slot may request the same participant again at once. The queue moves last, after the job's end
// has been told.
void PrintDesk::finish(const std::shared_ptr<Job>& job, PrintJobState state)
{
    if (job->started)
        --(job->waits ? m_waitingUnderWay : m_singlesUnderWay);
    m_jobs.erase(job->info.id);
    if (job->keyed) {
        m_underWay.erase(participantKey(job->info.subject));
        Q_EMIT printingChanged(job->info.subject, false);
    }
    job->info.state = state;
    Q_EMIT jobChanged(job->info);
    pump();
}

badge::BadgeJob PrintDesk::badgeJobFor(const PrintRequest& request, const AppStore& store)
{
    // Colour and logo are settled between event and theme here, so the input receives final
    // values.
    return badgeJobOf(store,
        {request.participant, request.event, resolveMainColor(request.event, request.theme),
            resolveLogo(request.event, request.theme), request.subject.personalization});
}

QString PrintDesk::resolveMainColor(const Json& event, const Json& theme)
{
    QString color = nestedText(event, "colors", "mainColor");
    // An empty text counts as missing: an event whose main colour is "" takes the theme's.
    if (color.isEmpty())
        color = nestedText(theme, "general", "mainColor");
    return color.isEmpty() ? kDefaultMainColor : color;
}

QString PrintDesk::resolveLogo(const Json& event, const Json& theme)
{
    const QString logo = toQt(stringMember(event, "logo"));
    return logo.isEmpty() ? nestedText(theme, "logos", "logo") : logo;
}

} // namespace tessaly
