#pragma once

#include "badge/Canvas.h"

#include <cstdint>
#include <map>
#include <memory>
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace tessaly::badge {

// Largest picture, in pixels, that is decoded (PNG, and every picture in black and white):
// about 100 MB as RGBA. A JPEG is passed through undecoded and has no such limit.
inline constexpr qint64 maxPicturePixels = 25'000'000;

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

    // Width in points. Text this font draws by itself (see drawsAlone) is the sum of the shaped
    // glyphs' advances × size / units per em; other text is laid out with fallback fonts and
    // measured as drawn.
    double measure(QStringView text, double size) const;

    bool hasGlyph(char32_t character) const;
    // Every character has a glyph here (white space aside) and none is written right to left:
    // such text is shaped, measured and drawn by this font alone, as it always was.
    bool drawsAlone(QStringView text) const;

    int unitsPerEm() const { return m_unitsPerEm; }
    int weight() const { return m_weight; } // OS/2 weight class, 400 regular
    // Embedded with its glyphs numbered anew (a fallback font); a badge font keeps its ids.
    bool isSubsetted() const { return m_subsetted; }
    bool isCff() const { return m_cff; }
    const QByteArray& fileBytes() const { return m_file; }
    const QString& postscriptName() const { return m_postscriptName; }

    struct Impl;
    const Impl& impl() const { return *m_impl; }

private:
    PdfFont();
    void readMetrics();
    QByteArray m_file;
    QString m_postscriptName;
    int m_unitsPerEm = 1000;
    int m_weight = 400;
    bool m_subsetted = false;
    bool m_cff = false;
    std::unique_ptr<Impl> m_impl;
};

// A picture prepared for embedding: PNG data (with alpha as a soft mask) or a JPEG passed
// through. Immutable, shared by documents.
class PdfImage {
public:
    // Throw Error when the bytes are not a readable file of that kind or are too large.
    static std::shared_ptr<const PdfImage> fromPng(const QByteArray& png);
    static std::shared_ptr<const PdfImage> fromJpeg(const QByteArray& jpeg);

    // Pixel size as displayed (EXIF orientation of a JPEG applied).
    int width() const { return m_orientation >= 5 ? m_height : m_width; }
    int height() const { return m_orientation >= 5 ? m_width : m_height; }
    bool hasSoftMask() const { return !m_softMask.isEmpty(); }

private:
    friend class PdfDocument;
    PdfImage() = default;

    int m_width = 0;
    int m_height = 0;
    int m_bitsPerComponent = 8;
    QByteArray m_colourSpace; // "/DeviceRGB", "/DeviceGray", "/DeviceCMYK"; empty when indexed
    QByteArray m_palette; // RGB triples of an indexed image
    QByteArray m_filter; // "/FlateDecode" or "/DCTDecode"
    int m_predictorColours = 0; // > 0: the data is PNG IDAT, decoded with a PNG predictor
    bool m_invertCmyk = false; // Adobe CMYK JPEG: stored inverted
    int m_colourTransform = -1; // >= 0: DCTDecode ColorTransform
    int m_orientation = 1; // EXIF 1..8
    QByteArray m_data;
    QByteArray m_softMask; // 8-bit grey alpha, Flate-compressed
};

// A one-page PDF document.
class PdfDocument final : public BadgeCanvas {
public:
    PdfDocument(double widthPt, double heightPt);
    ~PdfDocument() override;

    double width() const { return m_width; }
    double height() const { return m_height; }
    // The page's Rotate entry; 0 leaves it out.
    void setRotation(int degrees) { m_rotation = degrees; }

    void fillRect(double x, double y, double width, double height, Rgb colour) override;
    void strokeLine(double x1, double y1, double x2, double y2, double thickness, Rgb colour) override;
    // Text the font draws alone is one run of its glyphs; other text is laid out in runs of
    // fallback fonts, in visual order, and keeps its characters in logical order for copying.
    void drawText(const QString& text, double x, double y, double size,
        const std::shared_ptr<const PdfFont>& font, Rgb colour) override;
    void drawImage(const std::shared_ptr<const PdfImage>& image, double x, double y, double width,
        double height) override;

    // Both fonts are embedded even when a document draws nothing with one of them (then as a
    // subset of the missing-glyph shape alone).
    void embedFont(const std::shared_ptr<const PdfFont>& font) { fontUse(font); }

    // Serialises the document. Throws Error when the writer fails.
    QByteArray save() const;

private:
    struct FontUse {
        std::shared_ptr<const PdfFont> font;
        QByteArray resource;
        std::map<std::uint16_t, std::uint16_t> widths;
        std::map<std::uint16_t, QString> unicode;
        // Where the content stream names glyphs of a subset font: renumbered when saving.
        std::vector<std::pair<qsizetype, std::uint16_t>> glyphSlots;
    };
    struct ImageUse {
        std::shared_ptr<const PdfImage> image;
        QByteArray resource;
    };
    FontUse& fontUse(const std::shared_ptr<const PdfFont>& font);
    void drawLaidOutText(
        const QString& text, double x, double y, double size, const PdfFont& font, Rgb colour);
    const QByteArray& imageResource(const std::shared_ptr<const PdfImage>& image);

    double m_width;
    double m_height;
    int m_rotation = 0;
    QByteArray m_content;
    std::vector<FontUse> m_fonts;
    std::vector<ImageUse> m_images;
};

// Whether documents saved from now on embed the badge fonts whole instead of cut to the glyphs
// drawn (process-wide; for tests comparing the two).
void embedBadgeFontsWhole(bool whole);

} // namespace tessaly::badge
