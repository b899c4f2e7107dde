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
    if (summary->openedCount > 0)
        return PrintState::OpenedAsPdf;
    return PrintState::None;
}

const PrintStateRule& printStateRule(PrintState state)
{
    static const PrintStateRule rules[] = {
        {PrintState::None, false, false},
        {PrintState::OpenedAsPdf, false, true},
        {PrintState::Sending, true, true},
        {PrintState::Printed, true, true},
    };
    for (const PrintStateRule& rule : rules) {
        if (rule.state == state)
            return rule;
    }
    return rules[0];
}

QString markTimeOf(const PrintSummary& summary)
{
    switch (printStateOf(&summary)) {
    case PrintState::Printed:
        return summary.lastPrintedAt;
    case PrintState::OpenedAsPdf:
        return summary.lastOpenedAt;
    case PrintState::Sending:
        return summary.lastSendingAt;
    case PrintState::None:
        break;
    }
    return {};
}

} // namespace tessaly
