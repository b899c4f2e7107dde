/*
 * Works out a badge's state from a participant's counts and looks up what each state means for the
 * screen and for printing. printStateOf tests the states in order of precedence and the first
 * match wins; the shown state and the mark's time both build on it.
 */
#include "PrintState.h"

namespace tessaly {

PrintState printStateOf(const PrintSummary* summary)
{
    if (!summary)
        return PrintState::None;
    if (summary->count > 0)
        return PrintState::Printed;
    if (summary->sendingCount > 0)
        return PrintState::Sending;
    // Only after those: a failed reprint takes nothing from a badge that is out.
    if (summary->lastFailed)
        return PrintState::Failed;
    if (summary->openedCount > 0)
        return PrintState::OpenedAsPdf;
    // A summary whose counts are all zero reads like no summary.
    return PrintState::None;
}

PrintState shownPrintStateOf(const PrintSummary* summary, bool printing)
{
    return printing ? PrintState::Printing : printStateOf(summary);
}

const PrintStateRule& printStateRule(PrintState state)
{
    // Static, so the returned reference stays valid after the call.
    static const PrintStateRule rules[] = {
        // state, words, icon, colour, counts as printed, the guard asks, offers a retry
        {PrintState::None, nullptr, "", "mutedForeground", false, false, false},
        {PrintState::OpenedAsPdf, "printHistory.openedAt", "file-text", "mutedForeground", false, true, false},
        {PrintState::Sending, "printHistory.sentUnknown", "circle-help", "amberForeground", true, true, false},
        {PrintState::Printed, "printHistory.printedAt", "circle-check", "success", true, true, false},
        {PrintState::Printing, "printHistory.printing", "loader-circle", "blueForeground", false, false, false},
        {PrintState::Failed, "printHistory.failed", "circle-alert", "destructive", false, false, true},
    };
    for (const PrintStateRule& rule : rules) {
        if (rule.state == state)
            return rule;
    }
    // A state without a row gets the first one, so None must stay at the top.
    return rules[0];
}

QString markTimeOf(const PrintSummary& summary)
{
    // Uses the same precedence as the state: printed at 10:00 and failed at 10:05 gives 10:00.
    switch (printStateOf(&summary)) {
    case PrintState::Printed:
        return summary.lastPrintedAt;
    case PrintState::OpenedAsPdf:
        return summary.lastOpenedAt;
    case PrintState::Sending:
        return summary.lastSendingAt;
    case PrintState::Failed:
        return summary.lastFailedAt;
    case PrintState::None:
    case PrintState::Printing:
        break;
    }
    return {};
}

} // namespace tessaly
