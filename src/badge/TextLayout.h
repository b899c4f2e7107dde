#pragma once

#include "badge/PdfFont.h"

#include <memory>
#include <QString>
#include <QStringView>
#include <vector>

namespace tessaly::badge {

// Glyphs of one font, one script and one direction, shaped together.
struct GlyphRun {
    std::shared_ptr<const PdfFont> font;
    std::vector<PdfFont::PlacedGlyph> glyphs; // visual order
    qint64 advance = 0; // font units
    bool rightToLeft = false;
};

// One line of text as it is drawn.
struct LaidOutLine {
    std::vector<GlyphRun> runs; // visual order, left to right
    QString missing; // characters that no font has, each once

    double width(double size) const;
};

// Lays out a line that the badge font cannot draw alone: every character goes to the badge
// font when it has it, else to a fallback font found on the system; the text is split into runs
// by font, script and direction, each run shaped with its script and direction, and the runs
// ordered by the Unicode bidirectional algorithm (the first strong character sets the line's
// direction). Characters no font has are drawn as the badge font's missing-glyph shape.
LaidOutLine layOutLine(QStringView text, const PdfFont& badgeFont);

// Width in points of a line drawn with `font` at `size`: the font's own advances when it draws
// the text alone, else the width of the line laid out with fallback fonts.
double measureLine(QStringView text, const PdfFont& font, double size);

// The positions where Unicode line breaking lets a new line start (dictionary-based in Thai),
// ascending, without 0; the text's length ends the list.
std::vector<qsizetype> lineBreaks(QStringView text);

// The boundaries of user-perceived characters (a letter with its marks, an emoji sequence),
// ascending, from 0 to the text's length.
std::vector<qsizetype> characterBoundaries(QStringView text);

// Logs once per process and text which of its characters no font on the system has.
void reportMissingCharacters(const QString& text, const QString& missing);

} // namespace tessaly::badge
