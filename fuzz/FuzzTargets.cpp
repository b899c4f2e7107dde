/*
 * Lists the targets by name in one static table, so the returned span stays valid between calls.
 */
#include "FuzzTargets.h"

#include <array>

namespace tessaly::fuzz {

std::span<const Target> targets()
{
    static const std::array<Target, 6> all {{
        {"platform", platformAnswer},
        {"qzreply", qzReply},
        {"picture", picture},
        {"settings", settings},
        {"config", config},
        {"textfit", textFit},
    }};
    return all;
}

} // namespace tessaly::fuzz
