#pragma once

namespace tessaly::badge {

struct BadgeDrawContext;

// How much page a drawn layout needs, in points. Its flow of elements runs down from the top
// edge to `flowDepth` below it; `bottomReserve` above the bottom edge is kept for what sits
// there whatever the flow does (the QR code, the bottom bar). On a page at least
// `neededHeight()` high the flow ends above them.
struct BadgeLayoutExtent {
    double flowDepth = 0;
    double bottomReserve = 0;
    double neededHeight() const { return flowDepth + bottomReserve; }
};

// Centred layout between accent bars at the top and bottom edges.
BadgeLayoutExtent drawClassicBadge(const BadgeDrawContext& context);

// Left-aligned layout beside an accent stripe, first and last name set apart.
BadgeLayoutExtent drawModernBadge(const BadgeDrawContext& context);

} // namespace tessaly::badge
