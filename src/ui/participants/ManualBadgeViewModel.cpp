/*
 * Prints badges for typed-in names and tells the caller when each print has ended. A print is
 * first counted in `m_pending` while the desk's answer is awaited, then held in `m_jobs` until its
 * job ends; `printing` is true while either has something. `use` must come before `print`, as the
 * request reads the stored desk and store.
 */
#include "ManualBadgeViewModel.h"

#include "desk/BadgeInputs.h"
#include "desk/PrintDesk.h"
#include "state/AppStore.h"

#include <QPointer>

namespace tessaly {

ManualBadgeViewModel::ManualBadgeViewModel(QObject* parent)
    : QObject(parent)
{
}

void ManualBadgeViewModel::use(Uses uses)
{
    m_uses.emplace(uses);
    connect(&uses.desk, &PrintDesk::jobChanged, this, &ManualBadgeViewModel::onJobChanged);
}

void ManualBadgeViewModel::setEvent(Json event, Json theme)
{
    m_event = std::move(event);
    m_theme = std::move(theme);
}

int ManualBadgeViewModel::print(
    const QString& firstName, const QString& lastName, const QString& position, const QString& organization)
{
    if (firstName.trimmed().isEmpty() && lastName.trimmed().isEmpty())
        return 0;
    // Numbers start at 1, so 0 stays free to mean that nothing was started.
    const int printId = ++m_lastPrint;
    ask(participantOf(firstName, lastName, position, organization), printId);
    return printId;
}

QCoro::Task<void> ManualBadgeViewModel::ask(Json participant, int printId)
{
    QPointer<ManualBadgeViewModel> self(this);
    PrintDesk& desk = m_uses->desk;
    const QString platformUrl = m_uses->store.auth() ? m_uses->store.auth()->platformUrl : QString();
    // Only the step from idle to busy is signalled: with one print under way, a second raises the
    // count to 2 and emits nothing.
    const bool before = printing();
    ++m_pending;
    if (!before)
        Q_EMIT printingChanged();
    QCoro::Task<PrintAnswer> asking = desk.request(
        printRequestOf(platformUrl, m_event, m_theme, std::move(participant), PrintOrigin::Manual));
    const PrintAnswer answer = co_await std::move(asking);
    if (!self)
        co_return;
    --m_pending;
    // A job that ended before the answer came has nothing left to wait for.
    const bool underWay = answer.kind == PrintAnswer::Kind::Started && desk.job(answer.jobId);
    if (underWay)
        m_jobs.emplace(answer.jobId, printId);
    // Checked after the job was entered, so a print passing from pending to running emits nothing
    // in between.
    if (!printing())
        Q_EMIT printingChanged();
    if (!underWay)
        Q_EMIT printDone(printId);
}

void ManualBadgeViewModel::onJobChanged(const PrintJob& job)
{
    // Changes of a job still running, and ended jobs that this dialog didn't start, both give the
    // end iterator and are ignored.
    const auto manualJob = job.ended() ? m_jobs.find(job.id) : m_jobs.end();
    if (manualJob == m_jobs.end())
        return;
    // Copied first because erasing invalidates the iterator; the entry goes before the signals so
    // that their receivers read the new `printing`.
    const int printId = manualJob->second;
    m_jobs.erase(manualJob);
    if (!printing())
        Q_EMIT printingChanged();
    // Printed, opened or failed (the failure is in the log): the dialog that started it closes.
    Q_EMIT printDone(printId);
}

Json ManualBadgeViewModel::participantOf(const QString& firstName, const QString& lastName,
    const QString& position, const QString& organization, const QDateTime& now)
{
    Json participant = Json::object();
    // The id comes from the clock in milliseconds, so two badges made at the same `now` share it.
    participant["id"] = "manual-" + std::to_string(now.toMSecsSinceEpoch());
    participant["firstName"] = toStd(firstName.trimmed());
    participant["lastName"] = toStd(lastName.trimmed());
    participant["title"] = "";
    participant["position"] = toStd(position.trimmed());
    participant["email"] = "";
    participant["registrationDate"] = toStd(now.toUTC().toString(Qt::ISODateWithMs));
    participant["isOrganizer"] = false;
    participant["tickets"] = Json::array();
    // Without an organization the member is absent rather than an object with an empty name.
    const QString company = organization.trimmed();
    if (!company.isEmpty())
        participant["company"] = Json {{"id", 0}, {"name", toStd(company)}};
    return participant;
}

} // namespace tessaly
