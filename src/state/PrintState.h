#pragma once

#include "PrintRecord.h"

namespace tessaly {

// Where a participant's badge stands. From their rows (printStateOf): printed by a label printer
// wins over sent with the outcome unknown; both win over a later failure (the badge they have is
// still there); a last attempt that failed wins over an earlier one opened in the viewer. While
// the print desk has their badge under way, the screen shows Printing over all of them.
enum class PrintState { None, OpenedAsPdf, Sending, Printed, Printing, Failed };

// The one table of the print states: what the screen shows for each (the words' translation key,
// with {time}; the icon; the colour's Theme token) and what it means for printing (whether the
// printed filter and the counts count the participant as printed, whether the reprint guard asks
// first, whether the line offers a retry). A new state is a new row here and its words in the
// translations.
struct PrintStateRule {
    PrintState state;
    const char* textKey; // null: nothing shown
    const char* icon; // an interface icon's name
    const char* tone; // a Theme colour
    bool countsAsPrinted;
    bool asksBeforeReprint;
    bool offersRetry; // the line offers to print again at once
};

// The state of a participant's badge from their rows (`summary`: theirs, null when they have no
// row); never Printing.
PrintState printStateOf(const PrintSummary* summary);
// The state the screen shows: Printing while the badge is under way, else printStateOf.
PrintState shownPrintStateOf(const PrintSummary* summary, bool printing);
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
