#pragma once

#include <QByteArray>

namespace tessaly::badge {

// A subset of a CID-keyed CFF font keeps the original CIDs in its charset (glyph 1 may be
// CID 9722), while the text names the subset's glyphs 1..n. A PDF reader that follows the format
// maps each code (with Identity-H, a CID) through the charset to a glyph and finds nothing;
// others take the code as the glyph id. Giving glyph i the CID i makes both readings agree.
//
// Rewrites the charset of the 'CFF ' table of an OpenType font in place (same format, never
// longer, so no offset moves) and updates the checksums. A font without a CID-keyed CFF table
// needs nothing and is left alone. Returns false when the tables cannot be read; the font may
// then be left as it was.
bool renumberCidsToGlyphIds(QByteArray& openType);

} // namespace tessaly::badge
