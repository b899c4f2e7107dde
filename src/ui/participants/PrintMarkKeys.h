#pragma once

#include "state/PrintState.h"

namespace tessaly {

// The translation key of the mark each print state shows on the screen (with {time}); null: no
// mark. A new state is a new row here.
const char* printMarkKey(PrintState state);

} // namespace tessaly
