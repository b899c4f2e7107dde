#pragma once

#include "PrintRecord.h"

namespace tessaly {

// Where a participant's badge stands, from their rows: printed by a label printer wins over sent
// with the outcome unknown, which wins over opened in the viewer. A failed print leaves none.
enum class PrintState { None, OpenedAsPdf, Sending, Printed };

// What each state means for printing: whether the printed filter counts the participant as
// printed, and whether the reprint guard asks first. A new state is a new row here (and a mark
// text on the screen).
struct PrintStateRule {
    PrintState state;
    bool countsAsPrinted;
    bool asksBeforeReprint;
};

// The state of a participant's badge (`summary`: theirs, null when they have no row).
PrintState printStateOf(const PrintSummary* summary);
const PrintStateRule& printStateRule(PrintState state);
// The time the mark of `summary`'s state shows (ISO 8601; empty: none).
QString markTimeOf(const PrintSummary& summary);

// Whether printing asks first ("Print again?"): with the reprint guard on, for a participant
// whose state asks (`last`: their summary, null when none). A scan never asks: the entrance must
// not wait for an answer.
inline bool asksBeforePrinting(bool askBeforeReprint, const PrintSummary* last, PrintOrigin origin)
{
    return askBeforeReprint && printStateRule(printStateOf(last)).asksBeforeReprint
        && origin != PrintOrigin::Scan;
}

} // namespace tessaly
