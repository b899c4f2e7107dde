#include "PdfFont.h"

#include "badge/BigEndian.h"
#include "badge/FontFace.h"
#include "host/Error.h"

#include <algorithm>
#include <hb-ot.h>
#include <mutex>
#include <QFile>
#include <QHash>

namespace tessaly::badge {

namespace {

// How a run of text is shaped.
struct RunProperties {
    bool rightToLeft = false;
    hb_script_t script = HB_SCRIPT_INVALID; // invalid: guessed from the text
    QByteArray language; // empty: the default
    bool kerning = true;
};

// One run of text shaped by HarfBuzz: `length` characters from `start` of `text`, the rest
// being context for joining. Owns the shaped buffer.
class ShapedRun {
public:
    ShapedRun(const FontFace& font, QStringView text, qsizetype start, qsizetype length,
        const RunProperties& properties)
        : m_text(text)
        , m_end(start + length)
        , m_buffer(hb_buffer_create())
    {
        hb_buffer_set_cluster_level(m_buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_buffer_set_flags(m_buffer,
            hb_buffer_flags_t(HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES | (start == 0 ? HB_BUFFER_FLAG_BOT : 0)
                | (m_end == text.size() ? HB_BUFFER_FLAG_EOT : 0)));
        hb_buffer_add_utf16(m_buffer, reinterpret_cast<const std::uint16_t*>(text.utf16()), int(text.size()),
            unsigned(start), int(length));
        hb_buffer_set_direction(m_buffer, properties.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(m_buffer, properties.script);
        if (!properties.language.isEmpty())
            hb_buffer_set_language(m_buffer,
                hb_language_from_string(properties.language.constData(), int(properties.language.size())));
        hb_buffer_guess_segment_properties(m_buffer);
        static const hb_feature_t noKerning[]
            = {{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
        hb_shape(font.font, m_buffer, properties.kerning ? nullptr : noKerning, properties.kerning ? 0 : 1);
        m_infos = hb_buffer_get_glyph_infos(m_buffer, &m_count);
        m_positions = hb_buffer_get_glyph_positions(m_buffer, &m_count);
    }
    ~ShapedRun() { hb_buffer_destroy(m_buffer); }
    ShapedRun(const ShapedRun&) = delete;
    ShapedRun& operator=(const ShapedRun&) = delete;

    unsigned size() const { return m_count; }
    hb_codepoint_t glyphId(unsigned i) const { return m_infos[i].codepoint; }

    // The glyphs in visual order with their placement; the first glyph of each cluster carries
    // the cluster's characters.
    std::vector<PdfFont::PlacedGlyph> glyphs() const
    {
        std::vector<std::uint32_t> clusterStarts;
        clusterStarts.reserve(m_count);
        for (unsigned i = 0; i < m_count; ++i)
            clusterStarts.push_back(m_infos[i].cluster);
        std::sort(clusterStarts.begin(), clusterStarts.end());
        clusterStarts.erase(std::unique(clusterStarts.begin(), clusterStarts.end()), clusterStarts.end());
        std::vector<PdfFont::PlacedGlyph> glyphs;
        glyphs.reserve(m_count);
        std::uint32_t previousCluster = UINT32_MAX;
        for (unsigned i = 0; i < m_count; ++i) {
            PdfFont::PlacedGlyph glyph;
            glyph.id = std::uint16_t(m_infos[i].codepoint);
            glyph.advance = m_positions[i].x_advance;
            glyph.xOffset = m_positions[i].x_offset;
            glyph.yOffset = m_positions[i].y_offset;
            const std::uint32_t cluster = m_infos[i].cluster;
            if (cluster != previousCluster) {
                auto next = std::upper_bound(clusterStarts.begin(), clusterStarts.end(), cluster);
                const std::uint32_t end = next == clusterStarts.end() ? std::uint32_t(m_end) : *next;
                glyph.text = m_text.mid(cluster, end - cluster).toString();
                previousCluster = cluster;
            }
            glyphs.push_back(std::move(glyph));
        }
        return glyphs;
    }

private:
    QStringView m_text;
    qsizetype m_end;
    hb_buffer_t* m_buffer;
    unsigned m_count = 0;
    const hb_glyph_info_t* m_infos = nullptr;
    const hb_glyph_position_t* m_positions = nullptr;
};

// Text as the font draws it alone: default features with kerning off, always left to right in
// logical order. A guessed direction would set a text that starts with Arabic or Hebrew letters
// right to left as a whole and reverse its Latin words too; the fonts have no right-to-left
// letters, so nothing is lost by not reordering them. Positions are not used: such text is
// measured and drawn with the hmtx advances.
ShapedRun shapeAlone(const FontFace& font, QStringView text)
{
    RunProperties properties;
    properties.kerning = false;
    return ShapedRun(font, text, 0, text.size(), properties);
}

} // namespace

// Shaping results by text. A badge measures the same lines at each size its fitting tries, and
// a preview or a reprint lays out the same texts again; shaping is most of a badge's time. The
// font is shared by the builds on the worker threads, hence the lock. Kept small: emptied when
// full.
struct PdfFont::Caches {
    struct Measured {
        bool alone = false; // drawsAlone()
        std::uint64_t units = 0; // the advances' sum, when alone
    };
    static constexpr qsizetype kEntries = 4096;
    std::mutex mutex;
    QHash<QString, std::vector<PdfFont::Glyph>> shaped;
    QHash<QString, Measured> measured;
};

PdfFont::PdfFont()
    : m_face(std::make_unique<FontFace>())
    , m_caches(std::make_unique<Caches>())
{
}

PdfFont::~PdfFont() = default;

std::shared_ptr<const PdfFont> PdfFont::fromBytes(QByteArray ttf)
{
    if (ttf.size() < 12)
        throw Error(QStringLiteral("The font file is too short"));
    const std::uint32_t tag = be32(reinterpret_cast<const unsigned char*>(ttf.constData()));
    if (tag != 0x00010000 && tag != 0x74727565) // TrueType outlines only
        throw Error(QStringLiteral("The font file is not a TrueType font"));

    std::shared_ptr<PdfFont> font(new PdfFont());
    FontFace& face = *font->m_face;
    face.file = std::move(ttf);
    face.blob = hb_blob_create(
        face.file.constData(), unsigned(face.file.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face.face = hb_face_create(face.blob, 0);
    face.readMetrics();
    if (face.cff)
        throw Error(QStringLiteral("The font file has no TrueType outlines"));
    return font;
}

std::shared_ptr<const PdfFont> PdfFont::fromFile(const QString& path, unsigned faceIndex)
{
    std::shared_ptr<PdfFont> font(new PdfFont());
    FontFace& face = *font->m_face;
    face.blob = hb_blob_create_from_file_or_fail(QFile::encodeName(path).constData());
    if (!face.blob)
        throw Error(QStringLiteral("Failed to load font %1").arg(path));
    if (faceIndex >= hb_face_count(face.blob))
        throw Error(QStringLiteral("The font file %1 has no face %2").arg(path).arg(faceIndex));
    face.face = hb_face_create(face.blob, faceIndex);
    face.readMetrics();
    font->m_subsetted = true;
    return font;
}

std::vector<PdfFont::Glyph> PdfFont::shape(QStringView text) const
{
    if (text.isEmpty())
        return {};
    const QString key = text.toString();
    {
        const std::lock_guard lock(m_caches->mutex);
        const auto it = m_caches->shaped.constFind(key);
        if (it != m_caches->shaped.constEnd())
            return *it;
    }
    std::vector<Glyph> glyphs;
    const ShapedRun run = shapeAlone(*m_face, text);
    std::vector<PlacedGlyph> placed = run.glyphs();
    glyphs.reserve(placed.size());
    for (PlacedGlyph& glyph : placed)
        glyphs.push_back(Glyph {glyph.id, m_face->advance(glyph.id), std::move(glyph.text)});
    const std::lock_guard lock(m_caches->mutex);
    if (m_caches->shaped.size() >= Caches::kEntries)
        m_caches->shaped.clear();
    m_caches->shaped.insert(key, glyphs);
    return glyphs;
}

std::optional<double> PdfFont::measureAlone(QStringView text, double size) const
{
    if (text.isEmpty())
        return 0.0;
    const QString key = text.toString();
    Caches::Measured found;
    bool cached = false;
    {
        const std::lock_guard lock(m_caches->mutex);
        const auto it = m_caches->measured.constFind(key);
        if (it != m_caches->measured.constEnd()) {
            found = *it;
            cached = true;
        }
    }
    if (!cached) {
        found.alone = drawsAlone(text);
        if (found.alone) {
            const ShapedRun run = shapeAlone(*m_face, text);
            for (unsigned i = 0; i < run.size(); ++i)
                found.units += m_face->advance(run.glyphId(i));
        }
        const std::lock_guard lock(m_caches->mutex);
        if (m_caches->measured.size() >= Caches::kEntries)
            m_caches->measured.clear();
        m_caches->measured.insert(key, found);
    }
    if (!found.alone)
        return std::nullopt;
    return double(found.units) * size / m_face->unitsPerEm;
}

bool PdfFont::hasGlyph(char32_t character) const
{
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(m_face->font, character, &glyph) && glyph != 0;
}

bool PdfFont::drawsAlone(QStringView text) const
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (text[i].isSurrogate()) {
            return false;
        }
        if (QChar::isSpace(c))
            continue;
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL || !hasGlyph(c))
            return false;
    }
    return true;
}

std::vector<PdfFont::PlacedGlyph> PdfFont::shapeRun(QStringView text, qsizetype start, qsizetype length,
    bool rightToLeft, std::uint32_t script, const QByteArray& language) const
{
    if (length <= 0)
        return {};
    return ShapedRun(
        *m_face, text, start, length, RunProperties {rightToLeft, hb_script_t(script), language, true})
        .glyphs();
}

std::uint16_t PdfFont::advance(std::uint16_t glyph) const
{
    return m_face->advance(glyph);
}

int PdfFont::unitsPerEm() const
{
    return m_face->unitsPerEm;
}

int PdfFont::weight() const
{
    return m_face->weight;
}

bool PdfFont::isCff() const
{
    return m_face->cff;
}

const QString& PdfFont::postscriptName() const
{
    return m_face->postscriptName;
}

} // namespace tessaly::badge
