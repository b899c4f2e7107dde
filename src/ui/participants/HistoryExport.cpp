/*
 * Runs one export of the print history at a time and reports its end as a toast. `use` and
 * `setSubject` must both have been called before `run`, since the coroutine reads what they stored
 * without checking.
 */
#include "HistoryExport.h"

#include "ParticipantListModel.h"
#include "state/AppStore.h"
#include "state/PrintHistoryExport.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/ToastModel.h"

#include <QPointer>

namespace tessaly {

HistoryExport::HistoryExport(QObject* parent)
    : QObject(parent)
{
}

void HistoryExport::use(Uses uses)
{
    // `Uses` holds references and can't be assigned, so the optional builds a new one in place.
    m_uses.emplace(uses);
}

void HistoryExport::setSubject(Json eventId, const ParticipantListModel& list)
{
    m_eventId = std::move(eventId);
    // Only the address is kept, so the list must still exist when an export starts.
    m_list = &list;
}

void HistoryExport::run()
{
    if (!m_exporting)
        save();
}

QCoro::Task<void> HistoryExport::save()
{
    // This object may be destroyed while the export is awaited. The pointer is then null and the
    // coroutine ends without touching members or showing a toast.
    QPointer<HistoryExport> self(this);
    const Uses uses = *m_uses;
    // Set before the first suspension, so a second `run` during the export does nothing.
    m_exporting = true;
    Q_EMIT exportingChanged();
    const QString platformUrl = uses.store.auth() ? uses.store.auth()->platformUrl : QString();
    QCoro::Task<std::optional<QString>> saving
        = exportPrintHistory(uses.history, uses.commands, platformUrl, m_eventId, m_list->all());
    const std::optional<QString> path = co_await std::move(saving);
    if (!self)
        co_return;
    m_exporting = false;
    Q_EMIT exportingChanged();
    if (path)
        uses.shell.toasts()->showText(
            QStringLiteral("success"), QStringLiteral("printHistory.exported"), {{QStringLiteral("path"), *path}});
    else
        uses.shell.toasts()->showText(QStringLiteral("error"), QStringLiteral("printHistory.exportFailed"));
}

} // namespace tessaly
