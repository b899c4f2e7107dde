/*
 * Looks a print state up in a small table, row by row, and hands back the translation key beside
 * it.
 */
#include "PrintMarkKeys.h"

#include <utility>

namespace tessaly {

const char* printMarkKey(PrintState state)
{
    static const std::pair<PrintState, const char*> keys[] = {
        {PrintState::None, nullptr},
        {PrintState::OpenedAsPdf, "printHistory.openedAt"},
        {PrintState::Sending, "printHistory.sentUnknown"},
        {PrintState::Printed, "printHistory.printedAt"},
    };
    for (const auto& [keyed, key] : keys) {
        if (keyed == state)
            return key;
    }
    // A state without a row gets the same answer as None.
    return nullptr;
}

} // namespace tessaly
