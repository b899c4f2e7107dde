#pragma once

namespace tessaly::badge {

struct BadgeDrawContext;

// Centred layout between accent bars at the top and bottom edges.
void drawClassicBadge(const BadgeDrawContext& context);

// Left-aligned layout beside an accent stripe, first and last name set apart.
void drawModernBadge(const BadgeDrawContext& context);

} // namespace tessaly::badge
