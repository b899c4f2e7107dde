/*
 * Shows a toast for each answer and each unmatched ticket the scan printer signals. use() stores
 * references, not copies, so the shell must live as long as these signals can come.
 */
#include "ScanNotices.h"

#include "platform/PlatformRecords.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/ToastModel.h"

namespace tessaly {

ScanNotices::ScanNotices(QObject* parent)
    : QObject(parent)
{
}

void ScanNotices::use(Uses uses)
{
    // Stored before connecting, since both slots read it without a test. Emplaced because a struct
    // of references can't be assigned.
    m_uses.emplace(uses);
    connect(&uses.printer, &ScanPrinter::printAnswered, this, &ScanNotices::printAnswered);
    connect(&uses.printer, &ScanPrinter::noParticipant, this, &ScanNotices::noParticipant);
}

void ScanNotices::printAnswered(const QString& name, ScanPrinter::Answer answer)
{
    // An answer other than the two tested here gets the plain printing text.
    const QString key = answer == ScanPrinter::Answer::AlreadyPrinting
        ? QStringLiteral("participants.alreadyPrinting")
        : answer == ScanPrinter::Answer::PrintingAgain ? QStringLiteral("printHistory.printingAgain")
                                                       : QStringLiteral("participants.printingBadge");
    m_uses->shell.toasts()->showText(QStringLiteral("info"), key, {{QStringLiteral("name"), name}});
}

void ScanNotices::noParticipant(const Json& ticketId)
{
    m_uses->shell.toasts()->showText(QStringLiteral("warning"), QStringLiteral("participants.scanNoParticipant"),
        {{QStringLiteral("ticket"), idText(ticketId)}});
}

} // namespace tessaly
