#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace tessaly::badge {

struct FontFace;

// A font of a badge: a TrueType badge font, embedded as a subset of the glyphs a document uses
// with their ids kept, or a fallback font found on the system (TrueType or CFF-based OpenType,
// also in a collection), embedded as a subset of those glyphs numbered anew. Immutable once
// made, so builds on several threads share it.
class PdfFont : public std::enable_shared_from_this<PdfFont> {
public:
    // Parses the font. Throws Error when the bytes are not a TrueType font.
    static std::shared_ptr<const PdfFont> fromBytes(QByteArray ttf);
    // A face of a font file on disk (mapped, not read), embedded as renumbered subsets. Throws
    // Error when the file is unreadable or the face has neither TrueType nor CFF outlines.
    static std::shared_ptr<const PdfFont> fromFile(const QString& path, unsigned faceIndex);
    ~PdfFont();

    struct Glyph {
        std::uint16_t id = 0;
        std::uint16_t advance = 0; // font units (hmtx)
        QString text; // the characters of its cluster; empty for the later glyphs of a cluster
    };

    // The font's default substitutions applied, kerning off. A character the font lacks
    // becomes the missing-glyph shape (id 0).
    std::vector<Glyph> shape(QStringView text) const;

    // A glyph placed by full shaping, in font units.
    struct PlacedGlyph {
        std::uint16_t id = 0;
        std::int32_t advance = 0;
        std::int32_t xOffset = 0;
        std::int32_t yOffset = 0;
        QString text; // as in Glyph
    };
    // Shapes `length` characters from `start` of `text` (the rest is context for joining) with
    // all default features, in visual order. `script` is an ISO 15924 tag as HarfBuzz takes it.
    std::vector<PlacedGlyph> shapeRun(QStringView text, qsizetype start, qsizetype length, bool rightToLeft,
        std::uint32_t script, const QByteArray& language) const;

    // Width in points of text this font draws by itself (see drawsAlone): the sum of the shaped
    // glyphs' advances × size / units per em. Nothing for other text, which is laid out with
    // fallback fonts and measured as drawn (measureLine in TextLayout.h).
    std::optional<double> measureAlone(QStringView text, double size) const;

    bool hasGlyph(char32_t character) const;
    // Every character has a glyph here (white space aside) and none is written right to left:
    // such text is shaped, measured and drawn by this font alone, as it always was.
    bool drawsAlone(QStringView text) const;

    // The hmtx advance of a glyph in font units; 0 for an id beyond the font.
    std::uint16_t advance(std::uint16_t glyph) const;
    int unitsPerEm() const;
    int weight() const; // OS/2 weight class, 400 regular
    // Embedded with its glyphs numbered anew (a fallback font); a badge font keeps its ids.
    bool isSubsetted() const { return m_subsetted; }
    bool isCff() const;
    const QString& postscriptName() const;

    // The file as HarfBuzz reads it, and its metrics: for embedding.
    const FontFace& face() const { return *m_face; }

private:
    struct Caches;
    PdfFont();
    std::unique_ptr<FontFace> m_face;
    std::unique_ptr<Caches> m_caches;
    bool m_subsetted = false;
};

} // namespace tessaly::badge
