/*
 * Writes one page of a document as PDF content-stream operators and records which glyphs and
 * pictures it used in the PdfResources shared with the other pages. Draw calls append to
 * m_content, finish() ends the drawing, and compressedContent() hands out the stream. Glyph ids of
 * subsetted fonts in laid-out text are not final while drawing, so their offsets are kept as slots
 * and the digits are overwritten once the new ids are known. The resources are held by reference
 * and must outlive the page.
 */
#include "PdfPage.h"

#include "badge/Deflate.h"
#include "badge/PdfFont.h"
#include "badge/PdfImage.h"
#include "badge/PdfResources.h"
#include "badge/PdfSyntax.h"
#include "badge/TextLayout.h"

#include <algorithm>

namespace tessaly::badge {

namespace {

// A text object in `font` at `size` and `colour` whose baseline starts at (x, y).
void beginText(QByteArray& out, const QByteArray& font, double size, Rgb colour, double x, double y)
{
    out.append("BT\n");
    out.append(font);
    out.append(' ');
    appendNumber(out, size);
    out.append(" Tf\n");
    appendColour(out, colour, "rg");
    // Tm sets an absolute position, so a text object does not depend on where the one before it
    // ended.
    out.append("1 0 0 1 ");
    appendNumber(out, x);
    out.append(' ');
    appendNumber(out, y);
    out.append(" Tm\n");
}

// Marked content whose text is given for copying and search; ends with EMC.
void beginActualText(QByteArray& out, const QString& text)
{
    // FEFF is the byte order mark that tells a reader the string is UTF-16BE and not
    // PDFDocEncoding.
    out.append("/Span <</ActualText <FEFF");
    appendUtf16Hex(out, text);
    out.append(">>> BDC\n");
}

} // namespace

PdfPage::PdfPage(PdfResources& resources, double widthPt, double heightPt)
    : m_resources(resources)
    , m_width(widthPt)
    , m_height(heightPt)
{
    m_content.reserve(4096);
}

PdfPage::~PdfPage() = default;

std::size_t PdfPage::useFont(const std::shared_ptr<const PdfFont>& font)
{
    // The document-wide entry is found or made first; the page then lists its index once, however
    // often it draws with the font.
    const std::size_t index = m_resources.addFont(font);
    if (std::find(m_fonts.begin(), m_fonts.end(), index) == m_fonts.end())
        m_fonts.push_back(index);
    return index;
}

QByteArray& PdfPage::content()
{
    // The drawing methods fetch the stream here, because operators appended after finish() would
    // be missing from a stream that is already compressed.
    Q_ASSERT_X(!m_finished, "PdfPage", "drawing on a finished page");
    return m_content;
}

void PdfPage::fillRect(double x, double y, double width, double height, Rgb colour)
{
    QByteArray& out = content();
    appendColour(out, colour, "rg");
    for (double value : {x, y, width, height}) {
        appendNumber(out, value);
        out.append(' ');
    }
    out.append("re f\n");
}

void PdfPage::strokeLine(double x1, double y1, double x2, double y2, double thickness, Rgb colour)
{
    QByteArray& out = content();
    // q and Q bracket the line width and stroke colour, so neither carries over into later
    // drawing.
    out.append("q ");
    appendNumber(out, thickness);
    out.append(" w\n");
    appendColour(out, colour, "RG");
    appendNumber(out, x1);
    out.append(' ');
    appendNumber(out, y1);
    out.append(" m ");
    appendNumber(out, x2);
    out.append(' ');
    appendNumber(out, y2);
    out.append(" l S Q\n");
}

void PdfPage::drawText(const QString& text, double x, double y, double size,
    const std::shared_ptr<const PdfFont>& font, Rgb colour)
{
    if (!font->drawsAlone(text)) {
        drawLaidOutText(text, x, y, size, *font, colour);
        return;
    }
    const std::vector<PdfFont::Glyph> glyphs = font->shape(text);
    if (glyphs.empty())
        return;
    QByteArray& out = content();
    // The reference points into a vector in the resources, so no font may be added while it is in
    // use.
    PdfResources::Font& use = m_resources.font(useFont(font));
    // The digits are collected apart: whether an ActualText span has to open before them is known
    // only after the loop.
    QByteArray ids;
    ids.reserve(qsizetype(glyphs.size()) * 4 + 8);
    ids.append('<');
    // Text that cannot be recovered from the glyphs alone (missing glyphs, ligatures, a glyph
    // reached from different text) keeps its characters for copying and search.
    bool needsActualText = false;
    for (const PdfFont::Glyph& glyph : glyphs) {
        use.widths.emplace(glyph.id, glyph.advance);
        if (glyph.id == 0 || glyph.text.isEmpty()) {
            needsActualText = true;
        } else {
            auto [it, inserted] = use.unicode.emplace(glyph.id, glyph.text);
            if (!inserted && it->second != glyph.text)
                needsActualText = true;
        }
        appendHex16(ids, glyph.id);
    }
    ids.append("> Tj\n");
    if (needsActualText)
        beginActualText(out, text);
    beginText(out, use.name, size, colour, x, y);
    out.append(ids);
    out.append("ET\n");
    if (needsActualText)
        out.append("EMC\n");
}

void PdfPage::drawLaidOutText(
    const QString& text, double x, double y, double size, const PdfFont& font, Rgb colour)
{
    QByteArray& out = content();
    const LaidOutLine line = layOutLine(text, font);
    if (line.runs.empty())
        return;
    reportMissingCharacters(text, line.missing);
    // The runs stand in visual order. Left to right, the line keeps its characters for copying
    // (glyphs may be missing or reordered); readers put right-to-left text back into logical
    // order themselves, from the glyphs' characters (the ToUnicode map).
    const bool actualText = std::none_of(
        line.runs.begin(), line.runs.end(), [](const GlyphRun& run) { return run.rightToLeft; });
    if (actualText)
        beginActualText(out, text);
    double pen = x;
    for (const GlyphRun& run : line.runs) {
        const PdfFont& runFont = *run.font;
        const std::size_t fontIndex = useFont(run.font);
        // Looked up anew for each run, since useFont() may have grown the vector and moved its
        // entries.
        PdfResources::Font& use = m_resources.font(fontIndex);
        const double toThousandths = 1000.0 / runFont.unitsPerEm();
        beginText(out, use.name, size, colour, pen, y);
        out.append('[');
        // Shaped positions differ from the widths of the font dictionary (kerning, marks): the
        // difference goes into the TJ array, a vertical offset into the text rise.
        double rise = 0;
        for (const PdfFont::PlacedGlyph& glyph : run.glyphs) {
            const std::uint16_t width = runFont.advance(glyph.id);
            use.widths.emplace(glyph.id, width);
            if (glyph.id != 0 && !glyph.text.isEmpty())
                use.unicode.emplace(glyph.id, glyph.text);
            // The text rise cannot change inside a TJ array, so the array is closed, Ts written
            // and a new array opened.
            if (const double glyphRise = glyph.yOffset * size / runFont.unitsPerEm(); glyphRise != rise) {
                out.append("] TJ\n");
                appendNumber(out, glyphRise);
                out.append(" Ts\n[");
                rise = glyphRise;
            }
            if (glyph.xOffset != 0) {
                appendNumber(out, -glyph.xOffset * toThousandths, 2);
                out.append(' ');
            }
            out.append('<');
            // The offset is taken after '<', so it points at the first of the four digits that
            // compressedContent() replaces.
            if (runFont.isSubsetted())
                m_glyphSlots.push_back(GlyphSlot {out.size(), fontIndex, glyph.id});
            appendHex16(out, glyph.id);
            out.append('>');
            // TJ numbers are subtracted from the pen. With 1000 units per em, width 500, xOffset
            // 20 and advance 480, -20 goes before the glyph and 40 after it: 20 + 500 - 40 = 480,
            // the shaped advance.
            if (const int after = width + glyph.xOffset - glyph.advance; after != 0) {
                out.append(' ');
                appendNumber(out, after * toThousandths, 2);
                out.append(' ');
            }
        }
        out.append("] TJ\n");
        // The rise is text state and survives ET, so it is put back for the text that follows.
        if (rise != 0)
            out.append("0 Ts\n");
        out.append("ET\n");
        pen += double(run.advance) * size / runFont.unitsPerEm();
    }
    if (actualText)
        out.append("EMC\n");
}

void PdfPage::drawImage(
    const std::shared_ptr<const PdfImage>& image, double x, double y, double width, double height)
{
    QByteArray& out = content();
    const std::size_t index = m_resources.addImage(image);
    if (std::find(m_images.begin(), m_images.end(), index) == m_images.end())
        m_images.push_back(index);
    const QByteArray& resource = m_resources.images()[index].name;
    // Unit square to the box, turned as the EXIF orientation says (image rows run top-down).
    static const double matrices[9][6] = {
        {1, 0, 0, 1, 0, 0}, // unused
        {1, 0, 0, 1, 0, 0}, // 1: as stored
        {-1, 0, 0, 1, 1, 0}, // 2: mirrored horizontally
        {-1, 0, 0, -1, 1, 1}, // 3: turned 180°
        {1, 0, 0, -1, 0, 1}, // 4: mirrored vertically
        {0, -1, -1, 0, 1, 1}, // 5: transposed
        {0, -1, 1, 0, 0, 1}, // 6: turned 90° clockwise
        {0, 1, 1, 0, 0, 0}, // 7: transversed
        {0, 1, -1, 0, 1, 0}, // 8: turned 90° anticlockwise
    };
    const double* m = matrices[image->orientation()];
    out.append("q ");
    // Orientation 3 in a 30 × 40 box at (10, 20) gives "-30 0 0 -40 40 60 cm": the picture's
    // origin lands on the box's top right corner and both axes run backwards.
    for (double value :
        {width * m[0], height * m[1], width * m[2], height * m[3], x + width * m[4], y + height * m[5]}) {
        appendNumber(out, value, 6);
        out.append(' ');
    }
    out.append("cm ");
    out.append(resource);
    out.append(" Do Q\n");
}

void PdfPage::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // With slots pending, the plain content has to stay, because digits cannot be replaced in
    // compressed data.
    if (m_glyphSlots.empty()) {
        m_compressed = zlibCompress(m_content, 6);
        m_content = QByteArray();
    }
}

QByteArray PdfPage::compressedContent(const GlyphRenumbering& newId) const
{
    if (!m_compressed.isEmpty())
        return m_compressed;
    // Patches a copy, so the call can be repeated with other ids. Four digits replace four, which
    // keeps the offsets of the remaining slots right.
    QByteArray content = m_content;
    for (const GlyphSlot& slot : m_glyphSlots) {
        QByteArray digits;
        appendHex16(digits, newId(slot.font, slot.id));
        content.replace(slot.at, 4, digits);
    }
    return zlibCompress(content, 6);
}

} // namespace tessaly::badge
