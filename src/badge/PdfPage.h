#pragma once

#include "badge/Canvas.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <QByteArray>
#include <QString>
#include <vector>

namespace tessaly::badge {

class PdfResources;

// A page of a PdfDocument: draws into its content stream with the fonts and pictures of the
// document, which it names in its resources.
class PdfPage final : public BadgeCanvas {
public:
    PdfPage(PdfResources& resources, double widthPt, double heightPt);
    ~PdfPage() override;
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    double width() const { return m_width; }
    double height() const { return m_height; }
    // The page's Rotate entry; 0 leaves it out.
    void setRotation(int degrees) { m_rotation = degrees; }
    int rotation() const { return m_rotation; }

    void fillRect(double x, double y, double width, double height, Rgb colour) override;
    void strokeLine(double x1, double y1, double x2, double y2, double thickness, Rgb colour) override;
    // Text the font draws alone is one run of its glyphs; other text is laid out in runs of
    // fallback fonts, in visual order, and keeps its characters in logical order for copying.
    void drawText(const QString& text, double x, double y, double size,
        const std::shared_ptr<const PdfFont>& font, Rgb colour) override;
    void drawImage(const std::shared_ptr<const PdfImage>& image, double x, double y, double width,
        double height) override;

    // Named in the page's resources even when the page draws nothing with it.
    void embedFont(const std::shared_ptr<const PdfFont>& font) { useFont(font); }

    // Ends the drawing. The content stream is compressed now unless it names glyphs of a font
    // numbered anew, whose ids are known only once the document's fonts are written.
    void finish();

    // The resources the page names (indices into the document's), in order of first use.
    const std::vector<std::size_t>& fonts() const { return m_fonts; }
    const std::vector<std::size_t>& images() const { return m_images; }
    // The compressed content stream, with the new ids (by font index and old id) of the glyphs
    // of renumbered fonts.
    using GlyphRenumbering = std::function<std::uint16_t(std::size_t font, std::uint16_t id)>;
    QByteArray compressedContent(const GlyphRenumbering& newId) const;

private:
    // Where the content names a glyph of a renumbered font.
    struct GlyphSlot {
        qsizetype at;
        std::size_t font;
        std::uint16_t id;
    };
    std::size_t useFont(const std::shared_ptr<const PdfFont>& font);
    void drawLaidOutText(
        const QString& text, double x, double y, double size, const PdfFont& font, Rgb colour);
    QByteArray& content();

    PdfResources& m_resources;
    double m_width;
    double m_height;
    int m_rotation = 0;
    QByteArray m_content;
    QByteArray m_compressed; // once finished, when no glyph slots wait for their ids
    bool m_finished = false;
    std::vector<GlyphSlot> m_glyphSlots;
    std::vector<std::size_t> m_fonts;
    std::vector<std::size_t> m_images;
};

} // namespace tessaly::badge
