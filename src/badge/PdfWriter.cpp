/*
 * Draws a badge as a one-page PDF: it loads and shapes fonts with HarfBuzz, prepares PNG and JPEG
 * pictures for embedding, and writes the file with qpdf. Draw calls append operators to one
 * content stream and note, for each font, the glyphs, widths and characters used. save() cuts the
 * fonts down to those glyphs, puts new glyph ids into a copy of the content and compresses that
 * copy last. Fonts and pictures can be shared by several documents; what a font fills in later is
 * guarded by a lock or a once flag.
 */
#include "PdfWriter.h"

#include "badge/BadgeLog.h"
#include "badge/CffCids.h"
#include "badge/Deflate.h"
#include "badge/TextLayout.h"
#include "host/Error.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <deque>
#include <exception>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <mutex>
#include <optional>
#include <QFile>
#include <QHash>
#include <QImage>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace tessaly::badge {

namespace {

using Object = QPDFObjectHandle;

// Process-wide switch that save() reads for each badge font, so a change during a save affects the
// fonts not yet reached. Relaxed order is enough because no other data is published through it.
std::atomic<bool> badgeFontsWhole {false};

// Fonts, PNG and JPEG store these numbers with the high byte first. Putting them together byte by
// byte works on any host and at unaligned addresses; the caller checks that the bytes exist.
std::uint16_t be16(const unsigned char* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}
std::uint32_t be32(const unsigned char* p)
{
    // Each byte is widened before its shift, since a first byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// A qpdf buffer that views the bytes of a QByteArray it keeps alive: nothing is copied.
std::shared_ptr<Buffer> bufferOf(QByteArray bytes)
{
    // Bytes and buffer live in one object because the buffer holds a bare pointer into the bytes.
    struct Holder {
        QByteArray bytes;
        Buffer buffer;
    };
    auto holder = std::make_shared<Holder>();
    holder->bytes = std::move(bytes);
    holder->buffer
        = Buffer(reinterpret_cast<unsigned char*>(holder->bytes.data()), std::size_t(holder->bytes.size()));
    // An aliasing pointer: qpdf sees a Buffer, while the reference count belongs to the whole
    // holder and keeps the bytes alive with it.
    return std::shared_ptr<Buffer>(holder, &holder->buffer);
}

// Numbers in content streams: at most `decimals` decimals, trailing zeros dropped.
void appendNumber(QByteArray& out, double value, int decimals = 4)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    char* end = result.ptr;
    // The point must be present before zeros are stripped, or a whole number such as "250" written
    // with no decimals would shrink to "25".
    if (std::memchr(buffer, '.', std::size_t(end - buffer))) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    // Rounding can leave a negative zero: -0.00004 gives "-0.0000", then "-0", and is written as
    // "0".
    if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0') {
        out.append('0');
        return;
    }
    out.append(buffer, end - buffer);
}

// Shortest exact decimal: advance × 1000 / 2048 is exact in binary, so widths stay exact.
std::string exactNumber(double value)
{
    char buffer[64];
    // An advance of 1139 in a font of 2048 units per em gives 1139 × 1000 / 2048 = 556.15234375,
    // which is written in full.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void appendHex16(QByteArray& out, unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    // Takes the four nibbles from the highest down: 42 becomes "002A". Bits above the sixteenth
    // are dropped.
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(digits[(value >> shift) & 0xF]);
}

void appendUtf16Hex(QByteArray& out, const QString& text)
{
    // A character outside the basic plane is two code units and gives eight digits: U+1F600
    // becomes "D83DDE00".
    for (QChar unit : text)
        appendHex16(out, unit.unicode());
}

// The operator picks what is coloured: "rg" sets the fill colour, which text uses too, and "RG"
// the stroke colour.
void appendColour(QByteArray& out, Rgb colour, const char* op)
{
    appendNumber(out, colour.r);
    out.append(' ');
    appendNumber(out, colour.g);
    out.append(' ');
    appendNumber(out, colour.b);
    out.append(' ');
    out.append(op);
    out.append('\n');
}

void checkPixelCount(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        throw Error(QStringLiteral("The picture has no size"));
    // The product is taken in 64 bits, so two int-sized sides cannot overflow it. 5000 × 5000 is
    // exactly the limit and passes; 5001 × 5000 is refused.
    if (width * height > maxPicturePixels)
        throw Error(QStringLiteral("The picture is too large (%1 × %2 pixels)").arg(width).arg(height));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Fonts

struct PdfFont::Impl {
    // The HarfBuzz objects build on each other, blob to face to font, and are released in the
    // destructor. They start as null so that a factory that throws half way still cleans up.
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    std::vector<std::uint16_t> advances; // hmtx advance of every glyph
    // From the head table, in font units: xMin, yMin, xMax, yMax. It stays zero when the table is
    // missing or short.
    int bbox[4] = {0, 0, 0, 0};
    int ascent = 0;
    int descent = 0;
    int capHeight = 0;
    // In degrees, as the post table gives it; an italic leaning right has a negative angle.
    double italicAngle = 0;
    // The whole file as a FontFile2 stream, compressed at its first use (tests only: badges
    // embed subsets).
    mutable std::once_flag compressOnce;
    mutable QByteArray compressedFile;
    // The face the subsetter reads, its lookups prepared once: cutting a badge font anew for
    // every name would otherwise parse the whole font each time.
    mutable std::once_flag subsetSourceOnce;
    // Null until subsetFace() is first called. It is a reference of its own, released apart from
    // `face`.
    mutable hb_face_t* subsetSource = nullptr;

    const QByteArray& wholeFileCompressed(const QByteArray& file) const
    {
        // Several documents may be saved at once with the same font. call_once lets one thread
        // compress while the others wait, and the array is not changed afterwards, so the returned
        // reference stays good as long as the font.
        std::call_once(compressOnce, [&] { compressedFile = zlibCompress(file, 9); });
        return compressedFile;
    }
    hb_face_t* subsetFace() const
    {
        // Used for fonts that keep their glyph ids; makeSubset() reads the plain face for the
        // others.
        std::call_once(subsetSourceOnce, [this] { subsetSource = hb_subset_preprocess(face); });
        return subsetSource;
    }

    // Shaping results by text. A badge measures the same lines at each size its fitting tries,
    // and a preview or a reprint lays out the same texts again; shaping is most of a badge's
    // time. The font is shared by the builds on the worker threads, hence the lock. Kept small:
    // emptied when full.
    struct Measured {
        bool alone = false; // drawsAlone()
        // Kept in font units and without a size, so that one entry serves every size the same text
        // is measured at.
        std::uint64_t units = 0; // the advances' sum, when alone
    };
    // The limit holds for each of the two maps on its own.
    static constexpr qsizetype kCacheEntries = 4096;
    // Guards both maps. It is held for a lookup or an insertion and not while shaping, so threads
    // do not wait for each other's shaping.
    mutable std::mutex cacheMutex;
    mutable QHash<QString, std::vector<PdfFont::Glyph>> shaped;
    mutable QHash<QString, Measured> measured;

    ~Impl()
    {
        // Destroying null does nothing in HarfBuzz, which covers a subset face that was never made
        // and a font whose loading failed.
        hb_face_destroy(subsetSource);
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }

    // Shapes with HarfBuzz: default features with kerning off. Positions are not used: text is
    // measured and drawn with the hmtx advances.
    hb_buffer_t* shape(QStringView text) const
    {
        // The caller owns the returned buffer and must destroy it.
        hb_buffer_t* buffer = hb_buffer_create();
        // At this level a base letter and its mark keep clusters of their own, while a ligature
        // still merges the clusters of its letters. shapeGlyphs() relies on that to find the
        // characters behind a glyph.
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_buffer_set_flags(buffer,
            hb_buffer_flags_t(
                HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES | HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
        // The cluster values are indices of UTF-16 code units in `text`, so they can be used
        // directly as positions in the string.
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.utf16()), int(text.size()), 0,
            int(text.size()));
        // Always left to right in logical order: the guess would set a text that starts with
        // Arabic or Hebrew letters right to left as a whole and reverse its Latin words too.
        // The fonts have no right-to-left letters, so nothing is lost by not reordering them.
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        // Fills in script and language from the text; the direction is already set and is left
        // alone.
        hb_buffer_guess_segment_properties(buffer);
        static const hb_feature_t noKerning[]
            = {{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
        hb_shape(font, buffer, noKerning, 1);
        return buffer;
    }

    // A glyph id beyond the font's glyph count gets the width 0 instead of reading past the table.
    std::uint16_t advance(hb_codepoint_t glyph) const
    {
        return glyph < advances.size() ? advances[glyph] : 0;
    }
};

PdfFont::PdfFont()
    : m_impl(std::make_unique<Impl>())
{
}

PdfFont::~PdfFont() = default;

std::shared_ptr<const PdfFont> PdfFont::fromBytes(QByteArray ttf)
{
    // Twelve bytes are the header in front of a font file's table directory, so the tag read next
    // lies inside the data.
    if (ttf.size() < 12)
        throw Error(QStringLiteral("The font file is too short"));
    const std::uint32_t tag = be32(bytesOf(ttf));
    if (tag != 0x00010000 && tag != 0x74727565) // TrueType outlines only
        throw Error(QStringLiteral("The font file is not a TrueType font"));

    std::shared_ptr<PdfFont> font(new PdfFont());
    // The bytes move into the font before the blob is made, because a read-only blob points at
    // them without a copy. m_file must not change after this.
    font->m_file = std::move(ttf);
    Impl& impl = *font->m_impl;
    impl.blob = hb_blob_create(
        font->m_file.constData(), unsigned(font->m_file.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    impl.face = hb_face_create(impl.blob, 0);
    font->readMetrics();
    // The tag at the start of the file does not prove which outlines are inside. readMetrics()
    // looks for the tables themselves and sets m_cff when it finds CFF outlines.
    if (font->m_cff)
        throw Error(QStringLiteral("The font file has no TrueType outlines"));
    return font;
}

std::shared_ptr<const PdfFont> PdfFont::fromFile(const QString& path, unsigned faceIndex)
{
    std::shared_ptr<PdfFont> font(new PdfFont());
    Impl& impl = *font->m_impl;
    impl.blob = hb_blob_create_from_file_or_fail(QFile::encodeName(path).constData());
    if (!impl.blob)
        throw Error(QStringLiteral("Failed to load font %1").arg(path));
    // A collection file holds several faces and a plain font file one, for which only index 0
    // passes.
    if (faceIndex >= hb_face_count(impl.blob))
        throw Error(QStringLiteral("The font file %1 has no face %2").arg(path).arg(faceIndex));
    impl.face = hb_face_create(impl.blob, faceIndex);
    font->readMetrics();
    // Marks a font whose subset gets new glyph ids. Its bytes stay with the blob and m_file is not
    // filled, so save() always embeds such a font as a subset, whatever embedBadgeFontsWhole() was
    // told.
    font->m_subsetted = true;
    return font;
}

// Called by both factories once the face exists. It builds the shaping font and copies out the
// metrics that the font descriptor and the width arrays need later.
void PdfFont::readMetrics()
{
    Impl& impl = *m_impl;
    impl.font = hb_font_create(impl.face);
    hb_ot_font_set_funcs(impl.font);
    m_unitsPerEm = int(hb_face_get_upem(impl.face));
    // With the scale equal to the units per em, HarfBuzz returns advances and offsets in font
    // units, the unit used for all stored widths here.
    hb_font_set_scale(impl.font, m_unitsPerEm, m_unitsPerEm);
    // The font is shaped from several threads at once, so it is frozen after its set-up.
    hb_font_make_immutable(impl.font);

    const unsigned glyphCount = hb_face_get_glyph_count(impl.face);
    // Glyph ids are kept in 16 bits and written as four hex digits, so the count has to fit as
    // well.
    if (glyphCount == 0 || glyphCount > 65535)
        throw Error(QStringLiteral("The font file has no usable glyphs"));
    auto table = [&](hb_tag_t tag, unsigned& length) {
        hb_blob_t* blob = hb_face_reference_table(impl.face, tag);
        const char* data = hb_blob_get_data(blob, &length);
        hb_blob_destroy(blob); // the face keeps the table's bytes alive
        return reinterpret_cast<const unsigned char*>(data);
    };
    unsigned length = 0;
    // TrueType outlines are looked for first and CFF second. A face with neither table is refused,
    // as there would be no outlines to embed.
    if (table(HB_TAG('g', 'l', 'y', 'f'), length) == nullptr || length == 0) {
        if (table(HB_TAG('C', 'F', 'F', ' '), length) == nullptr || length == 0)
            throw Error(QStringLiteral("The font file has no TrueType outlines"));
        m_cff = true;
    }
    impl.advances.resize(glyphCount);
    // Read once here, so that a width is later a plain array lookup.
    for (unsigned glyph = 0; glyph < glyphCount; ++glyph)
        impl.advances[glyph] = std::uint16_t(hb_font_get_glyph_h_advance(impl.font, glyph));

    // The four box values are signed 16-bit numbers at offsets 36 to 42 of the 54-byte table,
    // hence the cast through int16_t.
    if (auto head = table(HB_TAG('h', 'e', 'a', 'd'), length); head && length >= 54) {
        for (int i = 0; i < 4; ++i)
            impl.bbox[i] = std::int16_t(be16(head + 36 + 2 * i));
    }
    // Must come before the OS/2 table below, which falls back on the ascent.
    if (auto hhea = table(HB_TAG('h', 'h', 'e', 'a'), length); hhea && length >= 36) {
        impl.ascent = std::int16_t(be16(hhea + 4));
        impl.descent = std::int16_t(be16(hhea + 6));
    }
    auto os2 = table(HB_TAG('O', 'S', '/', '2'), length);
    // The cap height, at offset 88, exists from version 2 of the table on. Older or shorter tables
    // use the ascent in its place.
    if (os2 && length >= 90 && be16(os2) >= 2)
        impl.capHeight = std::int16_t(be16(os2 + 88));
    else
        impl.capHeight = impl.ascent;
    if (os2 && length >= 6)
        m_weight = be16(os2 + 4);
    // The angle is a signed 16.16 fixed-point number: 0xFFF40000 is -786432, and divided by 65536
    // that is -12 degrees.
    if (auto post = table(HB_TAG('p', 'o', 's', 't'), length); post && length >= 8)
        impl.italicAngle = std::int32_t(be32(post + 4)) / 65536.0;

    char name[128];
    // Goes in as the size of the buffer and comes back as the length of the name written.
    unsigned nameLength = sizeof name;
    if (hb_ot_name_get_utf8(impl.face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &nameLength, name)
        && nameLength > 0)
        m_postscriptName = QString::fromUtf8(name, nameLength);
    else
        m_postscriptName = QStringLiteral("Font");
    // PDF names must stay plain.
    for (QChar& c : m_postscriptName) {
        // Replaces spaces, control and non-ASCII characters and the characters with a meaning in
        // PDF syntax: "My Font(1)" becomes "My-Font-1-".
        if (c.unicode() <= 32 || c.unicode() >= 127 || QStringLiteral("()<>[]{}/%#").contains(c))
            c = u'-';
    }
}

namespace {

// Shapes the text and gives each glyph the characters it stands for. The text of a cluster goes to
// its first glyph; further glyphs of the same cluster keep an empty text, which makes drawText()
// add the characters separately.
std::vector<PdfFont::Glyph> shapeGlyphs(const PdfFont::Impl& impl, QStringView text)
{
    using Glyph = PdfFont::Glyph;
    std::vector<Glyph> glyphs;
    hb_buffer_t* buffer = impl.shape(text);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    std::vector<std::uint32_t> clusterStarts;
    clusterStarts.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        clusterStarts.push_back(infos[i].cluster);
    std::sort(clusterStarts.begin(), clusterStarts.end());
    clusterStarts.erase(std::unique(clusterStarts.begin(), clusterStarts.end()), clusterStarts.end());
    glyphs.reserve(count);
    // A value no cluster can have, so the first glyph always opens a new cluster.
    std::uint32_t previousCluster = UINT32_MAX;
    for (unsigned i = 0; i < count; ++i) {
        Glyph glyph;
        glyph.id = std::uint16_t(infos[i].codepoint);
        glyph.advance = impl.advance(infos[i].codepoint);
        const std::uint32_t cluster = infos[i].cluster;
        if (cluster != previousCluster) {
            // A cluster reaches to the next greater start or to the end of the text. In "office"
            // with an "ffi" ligature the starts are 0, 1, 4 and 5, so the ligature at 1 gets the
            // characters 1 to 3.
            auto next = std::upper_bound(clusterStarts.begin(), clusterStarts.end(), cluster);
            const std::uint32_t end = next == clusterStarts.end() ? std::uint32_t(text.size()) : *next;
            glyph.text = text.mid(cluster, end - cluster).toString();
            previousCluster = cluster;
        }
        glyphs.push_back(std::move(glyph));
    }
    hb_buffer_destroy(buffer);
    return glyphs;
}

} // namespace

std::vector<PdfFont::Glyph> PdfFont::shape(QStringView text) const
{
    if (text.isEmpty())
        return {};
    const QString key = text.toString();
    {
        // Released before shaping. Two threads may then shape the same new text; both get equal
        // results and the second insertion replaces the first.
        const std::lock_guard lock(m_impl->cacheMutex);
        const auto it = m_impl->shaped.constFind(key);
        // Returns a copy made under the lock, so clearing the map later cannot touch what the
        // caller holds.
        if (it != m_impl->shaped.constEnd())
            return *it;
    }
    std::vector<Glyph> glyphs = shapeGlyphs(*m_impl, text);
    const std::lock_guard lock(m_impl->cacheMutex);
    if (m_impl->shaped.size() >= Impl::kCacheEntries)
        m_impl->shaped.clear();
    m_impl->shaped.insert(key, glyphs);
    return glyphs;
}

// The width in the unit of `size`. It uses the same shaping and the same advances as drawText(),
// so a line measured to fit is drawn at that width.
double PdfFont::measure(QStringView text, double size) const
{
    if (text.isEmpty())
        return 0;
    const QString key = text.toString();
    Impl::Measured found;
    bool cached = false;
    {
        const std::lock_guard lock(m_impl->cacheMutex);
        const auto it = m_impl->measured.constFind(key);
        if (it != m_impl->measured.constEnd()) {
            found = *it;
            cached = true;
        }
    }
    if (!cached) {
        // The answer is cached even when it is no: the next call then goes straight to the line
        // layout without testing each character again.
        found.alone = drawsAlone(text);
        if (found.alone) {
            hb_buffer_t* buffer = m_impl->shape(text);
            unsigned count = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
            for (unsigned i = 0; i < count; ++i)
                found.units += m_impl->advance(infos[i].codepoint);
            hb_buffer_destroy(buffer);
        }
        const std::lock_guard lock(m_impl->cacheMutex);
        if (m_impl->measured.size() >= Impl::kCacheEntries)
            m_impl->measured.clear();
        m_impl->measured.insert(key, found);
    }
    // Text that needs other fonts is laid out again on each call, since the cache entry keeps no
    // width for it.
    if (!found.alone)
        return layOutLine(text, *this).width(size);
    // With a sum of 3000 units, size 12 and 1000 units per em, the width is 3000 × 12 / 1000 = 36.
    return double(found.units) * size / m_unitsPerEm;
}

bool PdfFont::hasGlyph(char32_t character) const
{
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the missing-glyph shape, so a character mapped to it counts as absent.
    return hb_font_get_nominal_glyph(m_impl->font, character, &glyph) && glyph != 0;
}

// Decides between the simple path, one run in this font, and the laid-out path with fallback
// fonts. One right-to-left letter or one character without a glyph sends the whole text to the
// layout; empty text passes.
bool PdfFont::drawsAlone(QStringView text) const
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is joined to one code point and its second half skipped. A lone
        // surrogate is no character, so it makes the text fail below.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (text[i].isSurrogate()) {
            return false;
        }
        // Spaces pass without a glyph check, so an unusual space alone does not bring in a
        // fallback font.
        if (QChar::isSpace(c))
            continue;
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL || !hasGlyph(c))
            return false;
    }
    return true;
}

// Shapes one run of a laid-out line. Unlike shape(), it keeps kerning on and returns HarfBuzz's
// positions, which is why drawLaidOutText() has to correct the pen after each glyph. The results
// are not cached here.
std::vector<PdfFont::PlacedGlyph> PdfFont::shapeRun(QStringView text, qsizetype start, qsizetype length,
    bool rightToLeft, std::uint32_t script, const QByteArray& language) const
{
    std::vector<PlacedGlyph> glyphs;
    if (length <= 0)
        return glyphs;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    // The marks for the beginning and end of the text are set only when the run touches that end
    // of the whole text.
    hb_buffer_set_flags(buffer,
        hb_buffer_flags_t(HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES | (start == 0 ? HB_BUFFER_FLAG_BOT : 0)
            | (start + length == text.size() ? HB_BUFFER_FLAG_EOT : 0)));
    // The whole text is passed with the run as a window into it, so letters at the run's edges
    // join or change shape according to their neighbours outside. Clusters still count from the
    // start of the whole text.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.utf16()), int(text.size()),
        unsigned(start), int(length));
    hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, hb_script_t(script));
    if (!language.isEmpty())
        hb_buffer_set_language(buffer, hb_language_from_string(language.constData(), int(language.size())));
    // Fills in what is still unset, such as the language when none was given.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(m_impl->font, buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<std::uint32_t> clusterStarts;
    clusterStarts.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        clusterStarts.push_back(infos[i].cluster);
    // In a right-to-left run the clusters come in falling order, so the next glyph does not show
    // where a cluster ends. For three letters from 4 the glyphs carry 6, 5, 4; sorted, the starts
    // 4, 5, 6 give each its end.
    std::sort(clusterStarts.begin(), clusterStarts.end());
    clusterStarts.erase(std::unique(clusterStarts.begin(), clusterStarts.end()), clusterStarts.end());
    glyphs.reserve(count);
    std::uint32_t previousCluster = UINT32_MAX;
    for (unsigned i = 0; i < count; ++i) {
        PlacedGlyph glyph;
        glyph.id = std::uint16_t(infos[i].codepoint);
        glyph.advance = positions[i].x_advance;
        glyph.xOffset = positions[i].x_offset;
        glyph.yOffset = positions[i].y_offset;
        const std::uint32_t cluster = infos[i].cluster;
        if (cluster != previousCluster) {
            auto next = std::upper_bound(clusterStarts.begin(), clusterStarts.end(), cluster);
            // The last cluster stops at the end of the run, not of the text, or it would take in
            // characters of the next run.
            const std::uint32_t end = next == clusterStarts.end() ? std::uint32_t(start + length) : *next;
            glyph.text = text.mid(cluster, end - cluster).toString();
            previousCluster = cluster;
        }
        glyphs.push_back(std::move(glyph));
    }
    hb_buffer_destroy(buffer);
    return glyphs;
}

// ---------------------------------------------------------------------------------------------
// Pictures

std::shared_ptr<const PdfImage> PdfImage::fromPng(const QByteArray& png)
{
    const unsigned char* bytes = bytesOf(png);
    const std::size_t size = std::size_t(png.size());
    // Eight signature bytes and the 25 bytes of the header chunk are the least a PNG can start
    // with.
    if (size < 33 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0)
        throw Error(QStringLiteral("The picture is not a PNG file"));

    std::shared_ptr<PdfImage> image(new PdfImage());
    int bitDepth = 0;
    int colourType = -1;
    int interlace = 0;
    bool transparency = false;
    QByteArray palette;
    QByteArray idat;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes more
    // than its length. The checksum is not compared here.
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = be32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        // The length is compared on its own first, so that the sum after it cannot wrap around
        // where size_t has 32 bits.
        if (length > size || at + 12 + length > size)
            throw Error(QStringLiteral("The PNG file is truncated"));
        const unsigned char* data = bytes + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            // Clamped so that a value above the int range does not turn negative;
            // checkPixelCount() then refuses the size.
            image->m_width = int(std::min<std::uint32_t>(be32(data), INT32_MAX));
            image->m_height = int(std::min<std::uint32_t>(be32(data + 4), INT32_MAX));
            bitDepth = data[8];
            colourType = data[9];
            interlace = data[12];
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            palette = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            transparency = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The compressed rows may be split over many chunks at arbitrary places and form one
            // zlib stream only when joined in order.
            idat.append(reinterpret_cast<const char*>(data), qsizetype(length));
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + std::size_t(length);
    }
    // The colour type is still -1 when no complete header chunk was met.
    if (colourType < 0 || idat.isEmpty())
        throw Error(QStringLiteral("The PNG file is damaged"));
    checkPixelCount(image->m_width, image->m_height);

    // Opaque, non-interlaced PNGs keep their compressed rows: PDF decodes them with the PNG
    // predictor. Only rows that decode completely are passed on; other data goes to the same
    // decoder as in black and white, so both modes keep or refuse a damaged file alike.
    const bool validDepth
        = colourType == 2 ? bitDepth == 8 : bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    const int samples = colourType == 2 ? 3 : 1;
    // Each row has one filter byte and then its samples, rounded up to whole bytes: 10 pixels at 1
    // bit take 1 + (10 + 7) / 8 = 3 bytes, 100 RGB pixels at 8 bits take 301.
    const std::size_t rowBytes = 1 + (std::size_t(image->m_width) * samples * std::size_t(bitDepth) + 7) / 8;
    // The costly check of the rows comes last and runs only when the cheap tests pass. Pictures
    // with alpha fail here, because PDF needs the alpha as a separate mask, and so do 16-bit ones.
    const bool passThrough = interlace == 0 && !transparency && validDepth
        && (colourType == 0 || colourType == 2 || (colourType == 3 && !palette.isEmpty()))
        && inflatesToPngRows(idat, rowBytes, std::size_t(image->m_height));
    if (passThrough) {
        image->m_data = std::move(idat);
        image->m_filter = "/FlateDecode";
        image->m_bitsPerComponent = bitDepth;
        image->m_predictorColours = colourType == 2 ? 3 : 1;
        // Either the palette or the colour space is set, and save() tells an indexed picture by
        // its palette.
        if (colourType == 3)
            image->m_palette = std::move(palette);
        else
            image->m_colourSpace = colourType == 2 ? "/DeviceRGB" : "/DeviceGray";
        return image;
    }

    QImage decoded;
    if (!decoded.loadFromData(png, "PNG") || decoded.isNull())
        throw Error(QStringLiteral("The PNG file could not be decoded"));
    // Tested before the conversion to RGBA, to store one channel instead of three for a picture in
    // greys.
    const bool colour = !decoded.allGray();
    const bool alpha = decoded.hasAlphaChannel();
    // Colour and alpha go into separate streams and the reader does the blending, so the colours
    // must not be multiplied by alpha already.
    decoded = decoded.convertToFormat(QImage::Format_RGBA8888); // straight alpha
    const int width = decoded.width();
    const int height = decoded.height();
    const int channels = colour ? 3 : 1;
    QByteArray pixels(qsizetype(width) * height * channels, Qt::Uninitialized);
    QByteArray alphaChannel(alpha ? qsizetype(width) * height : 0, Qt::Uninitialized);
    char* out = pixels.data();
    char* alphaOut = alphaChannel.data();
    bool opaque = true;
    // Splits the rows of four bytes per pixel into tightly packed samples and, with an alpha
    // channel, one alpha byte each. In a grey picture the red byte stands for all three.
    for (int y = 0; y < height; ++y) {
        const uchar* row = decoded.constScanLine(y);
        for (int x = 0; x < width; ++x, row += 4) {
            *out++ = char(row[0]);
            if (colour) {
                *out++ = char(row[1]);
                *out++ = char(row[2]);
            }
            if (alpha) {
                *alphaOut++ = char(row[3]);
                opaque = opaque && row[3] == 255;
            }
        }
    }
    image->m_width = width;
    image->m_height = height;
    image->m_colourSpace = colour ? "/DeviceRGB" : "/DeviceGray";
    image->m_filter = "/FlateDecode";
    // These are plain samples at the default 8 bits with no PNG filter bytes, so
    // m_predictorColours stays 0 and save() writes no predictor.
    image->m_data = zlibCompress(pixels, 6);
    // An alpha channel that is 255 throughout changes nothing and is left out.
    if (alpha && !opaque)
        image->m_softMask = zlibCompress(alphaChannel, 6);
    return image;
}

namespace {

// The orientation tag of an EXIF block (`data` at its TIFF header); 1 when absent.
int exifOrientation(const unsigned char* data, std::size_t size)
{
    if (size < 8)
        return 1;
    // "II" means low byte first and "MM" high byte first; everything after it in the block is read
    // in that order.
    const bool little = data[0] == 'I' && data[1] == 'I';
    if (!little && !(data[0] == 'M' && data[1] == 'M'))
        return 1;
    // Neither reader checks the bounds. The code below compares the offset with `size` before each
    // use.
    auto u16 = [&](std::size_t at) -> unsigned {
        return little ? unsigned(data[at] | data[at + 1] << 8) : unsigned(data[at] << 8 | data[at + 1]);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8
                | std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24
                      : be32(data + at);
    };
    if (u16(2) != 42)
        return 1;
    // The offset counts from the TIFF header, where `data` points.
    const std::size_t directory = u32(4);
    if (directory + 2 > size)
        return 1;
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        // The directory is a 2-byte count followed by 12-byte entries: with the directory at 8,
        // the third entry starts at 8 + 2 + 24 = 34.
        const std::size_t entry = directory + 2 + 12 * std::size_t(i);
        if (entry + 12 > size)
            break;
        // Tag 0x0112 is the orientation and type 3 a 16-bit value, which sits in the entry itself
        // at offset 8. A value outside 1 to 8 counts as 1, which keeps drawImage() inside its
        // table of matrices.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
            const unsigned value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

} // namespace

// Reads size, components, colour transform and orientation from the segments in front of the
// picture data, without decoding it. The whole file is then embedded as it is.
std::shared_ptr<const PdfImage> PdfImage::fromJpeg(const QByteArray& jpeg)
{
    const unsigned char* bytes = bytesOf(jpeg);
    const std::size_t size = std::size_t(jpeg.size());
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        throw Error(QStringLiteral("The picture is not a JPEG file"));
    std::shared_ptr<PdfImage> image(new PdfImage());
    int components = 0;
    int precision = 0;
    int frameType = 0;
    bool adobe = false;
    int adobeTransform = -1;
    for (std::size_t at = 2; at + 4 <= size;) {
        if (bytes[at] != 0xFF)
            throw Error(QStringLiteral("The JPEG file is damaged"));
        const unsigned char marker = bytes[at + 1];
        // Any number of 0xFF bytes may stand before a marker; moving on by one byte finds the real
        // one.
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length behind them, so they must be passed before a
        // length is read.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker: a frame header with three
        // components says 17 and leaves 15 bytes of content.
        const std::size_t length = be16(bytes + at + 2);
        if (length < 2 || at + 2 + length > size)
            throw Error(QStringLiteral("The JPEG file is truncated"));
        const unsigned char* segment = bytes + at + 4;
        const std::size_t segmentSize = length - 2;
        // 0xC4, 0xC8 and 0xCC lie in the range of the frame markers but do not start a frame.
        const bool startOfFrame
            = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame && segmentSize >= 6) {
            frameType = marker;
            precision = segment[0];
            // The frame header holds the precision, then the height before the width, then the
            // number of components.
            image->m_height = be16(segment + 1);
            image->m_width = be16(segment + 3);
            components = segment[5];
        } else if (marker == 0xEE && segmentSize >= 12 && std::memcmp(segment, "Adobe", 5) == 0) {
            adobe = true;
            adobeTransform = segment[11];
        } else if (marker == 0xE1 && segmentSize >= 14 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
            // The TIFF header starts after the six bytes "Exif" and two zeros, and the offsets
            // inside count from there.
            image->m_orientation = exifOrientation(segment + 6, segmentSize - 6);
        } else if (marker == 0xDA) {
            // The coded picture data follows the scan header and is not made of segments, so the
            // walk stops here.
            break;
        }
        at += 2 + length;
    }
    if (frameType == 0)
        throw Error(QStringLiteral("The JPEG file has no frame header"));
    // PDF readers handle baseline, extended sequential and progressive Huffman coding.
    if (frameType != 0xC0 && frameType != 0xC1 && frameType != 0xC2)
        throw Error(QStringLiteral("The JPEG coding is not supported"));
    if (precision != 8)
        throw Error(QStringLiteral("Only 8-bit JPEG files are supported"));
    // Passed through undecoded, so the pixel limit of decoded pictures does not apply (phone
    // photos are often larger); the download cap bounds the file.
    if (image->m_width <= 0 || image->m_height <= 0)
        throw Error(QStringLiteral("The picture has no size"));
    switch (components) {
    case 1:
        image->m_colourSpace = "/DeviceGray";
        break;
    case 3:
        image->m_colourSpace = "/DeviceRGB";
        break;
    case 4:
        image->m_colourSpace = "/DeviceCMYK";
        image->m_invertCmyk = adobe; // Adobe CMYK JPEGs are stored inverted
        break;
    default:
        throw Error(QStringLiteral("The JPEG colour components are not supported"));
    }
    // Three components are taken as YCbCr by default. The Adobe marker with transform 0 says they
    // are RGB, and without this entry a reader could convert them wrongly.
    if (components == 3 && adobe && adobeTransform == 0) // RGB, not YCbCr
        image->m_colourTransform = 0;
    image->m_filter = "/DCTDecode";
    image->m_data = jpeg;
    return image;
}

// ---------------------------------------------------------------------------------------------
// Document

PdfDocument::PdfDocument(double widthPt, double heightPt)
    : m_width(widthPt)
    , m_height(heightPt)
{
    m_content.reserve(4096);
}

PdfDocument::~PdfDocument() = default;

// Fonts are told apart by pointer, so one font loaded twice gets two entries. The names run "/F1",
// "/F2" in order of first use, and the caller is done with the returned entry before it asks for
// another.
PdfDocument::FontUse& PdfDocument::fontUse(const std::shared_ptr<const PdfFont>& font)
{
    for (FontUse& use : m_fonts) {
        if (use.font == font)
            return use;
    }
    m_fonts.push_back(FontUse {font, "/F" + QByteArray::number(m_fonts.size() + 1), {}, {}, {}});
    return m_fonts.back();
}

// A picture drawn several times gets one entry and is embedded once.
const QByteArray& PdfDocument::imageResource(const std::shared_ptr<const PdfImage>& image)
{
    for (const ImageUse& use : m_images) {
        if (use.image == image)
            return use.resource;
    }
    m_images.push_back(ImageUse {image, "/Im" + QByteArray::number(m_images.size() + 1)});
    return m_images.back().resource;
}

// A box at (10, 20) of 100 × 50 becomes "10 20 100 50 re f" after its colour.
void PdfDocument::fillRect(double x, double y, double width, double height, Rgb colour)
{
    appendColour(m_content, colour, "rg");
    for (double value : {x, y, width, height}) {
        appendNumber(m_content, value);
        m_content.append(' ');
    }
    m_content.append("re f\n");
}

void PdfDocument::strokeLine(double x1, double y1, double x2, double y2, double thickness, Rgb colour)
{
    // Saves the graphics state and restores it at the end, so the width and stroke colour apply to
    // this line alone.
    m_content.append("q ");
    appendNumber(m_content, thickness);
    m_content.append(" w\n");
    appendColour(m_content, colour, "RG");
    appendNumber(m_content, x1);
    m_content.append(' ');
    appendNumber(m_content, y1);
    m_content.append(" m ");
    appendNumber(m_content, x2);
    m_content.append(' ');
    appendNumber(m_content, y2);
    m_content.append(" l S Q\n");
}

void PdfDocument::drawText(const QString& text, double x, double y, double size,
    const std::shared_ptr<const PdfFont>& font, Rgb colour)
{
    if (!font->drawsAlone(text)) {
        drawLaidOutText(text, x, y, size, *font, colour);
        return;
    }
    const std::vector<PdfFont::Glyph> glyphs = font->shape(text);
    if (glyphs.empty())
        return;
    FontUse& use = fontUse(font);
    QByteArray ids;
    ids.reserve(qsizetype(glyphs.size()) * 4 + 8);
    ids.append('<');
    // Text that cannot be recovered from the glyphs alone (missing glyphs, ligatures, a glyph
    // reached from different text) keeps its characters for copying and search.
    bool needsActualText = false;
    for (const PdfFont::Glyph& glyph : glyphs) {
        // save() needs the width of each glyph drawn, both for the width array and as the list of
        // glyphs to keep in the subset.
        use.widths.emplace(glyph.id, glyph.advance);
        if (glyph.id == 0 || glyph.text.isEmpty()) {
            needsActualText = true;
        } else {
            // A glyph can map to one text in the ToUnicode map, and the first one wins. When the
            // same glyph later stands for other characters, that text is wrapped in ActualText
            // instead.
            auto [it, inserted] = use.unicode.emplace(glyph.id, glyph.text);
            if (!inserted && it->second != glyph.text)
                needsActualText = true;
        }
        appendHex16(ids, glyph.id);
    }
    // A plain Tj is enough here: shape() ignores positions, so the widths written to the font are
    // exactly the steps wanted.
    ids.append("> Tj\n");
    if (needsActualText) {
        // The span opens before BT and closes after ET, so it holds the whole text object.
        m_content.append("/Span <</ActualText <FEFF");
        appendUtf16Hex(m_content, text);
        m_content.append(">>> BDC\n");
    }
    m_content.append("BT\n");
    m_content.append(use.resource);
    m_content.append(' ');
    appendNumber(m_content, size);
    m_content.append(" Tf\n");
    appendColour(m_content, colour, "rg");
    m_content.append("1 0 0 1 ");
    appendNumber(m_content, x);
    m_content.append(' ');
    appendNumber(m_content, y);
    m_content.append(" Tm\n");
    m_content.append(ids);
    m_content.append("ET\n");
    if (needsActualText)
        m_content.append("EMC\n");
}

void PdfDocument::drawLaidOutText(
    const QString& text, double x, double y, double size, const PdfFont& font, Rgb colour)
{
    const LaidOutLine line = layOutLine(text, font);
    if (line.runs.empty())
        return;
    reportMissingCharacters(text, line.missing);
    // The runs stand in visual order. Left to right, the line keeps its characters for copying
    // (glyphs may be missing or reordered); readers put right-to-left text back into logical
    // order themselves, from the glyphs' characters (the ToUnicode map).
    const bool actualText = std::none_of(
        line.runs.begin(), line.runs.end(), [](const GlyphRun& run) { return run.rightToLeft; });
    if (actualText) {
        m_content.append("/Span <</ActualText <FEFF");
        appendUtf16Hex(m_content, text);
        m_content.append(">>> BDC\n");
    }
    // Runs are placed one after the other from x. They may differ in font, so each gets its own
    // text object, start position and units per em.
    double pen = x;
    for (const GlyphRun& run : line.runs) {
        const PdfFont& runFont = *run.font;
        FontUse& use = fontUse(run.font);
        const double toThousandths = 1000.0 / runFont.unitsPerEm();
        m_content.append("BT\n");
        m_content.append(use.resource);
        m_content.append(' ');
        appendNumber(m_content, size);
        m_content.append(" Tf\n");
        appendColour(m_content, colour, "rg");
        m_content.append("1 0 0 1 ");
        appendNumber(m_content, pen);
        m_content.append(' ');
        appendNumber(m_content, y);
        m_content.append(" Tm\n[");
        // Shaped positions differ from the widths of the font dictionary (kerning, marks): the
        // difference goes into the TJ array, a vertical offset into the text rise.
        double rise = 0;
        for (const PdfFont::PlacedGlyph& glyph : run.glyphs) {
            const std::uint16_t width = runFont.impl().advance(glyph.id);
            use.widths.emplace(glyph.id, width);
            if (glyph.id != 0 && !glyph.text.isEmpty())
                use.unicode.emplace(glyph.id, glyph.text);
            // An offset of 100 units at size 12 and 1000 units per em raises the glyph by 1.2. The
            // open array must be closed first, since Ts cannot stand inside it.
            if (const double glyphRise = glyph.yOffset * size / runFont.unitsPerEm(); glyphRise != rise) {
                m_content.append("] TJ\n");
                appendNumber(m_content, glyphRise);
                m_content.append(" Ts\n[");
                rise = glyphRise;
            }
            // TJ numbers move the pen backwards, so a shift to the right is written as a negative
            // number.
            if (glyph.xOffset != 0) {
                appendNumber(m_content, -glyph.xOffset * toThousandths, 2);
                m_content.append(' ');
            }
            m_content.append('<');
            // Notes where the four digits begin, because the new id is known only after subsetting
            // in save().
            if (runFont.isSubsetted())
                use.glyphSlots.emplace_back(m_content.size(), glyph.id);
            appendHex16(m_content, glyph.id);
            m_content.append('>');
            // Brings the pen from the font's own width to the shaped advance. With width 1024
            // kerned to 1004 at 2048 units per em, 20 × 1000 / 2048 = 9.77 is taken back.
            if (const int after = width + glyph.xOffset - glyph.advance; after != 0) {
                m_content.append(' ');
                appendNumber(m_content, after * toThousandths, 2);
                m_content.append(' ');
            }
        }
        m_content.append("] TJ\n");
        // The rise outlasts the text object and would lift the next text as well.
        if (rise != 0)
            m_content.append("0 Ts\n");
        m_content.append("ET\n");
        pen += double(run.advance) * size / runFont.unitsPerEm();
    }
    if (actualText)
        m_content.append("EMC\n");
}

void PdfDocument::drawImage(
    const std::shared_ptr<const PdfImage>& image, double x, double y, double width, double height)
{
    const QByteArray& resource = imageResource(image);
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
    const double* m = matrices[image->m_orientation];
    m_content.append("q ");
    // Orientation 6 in a 30 × 40 box at (10, 20) gives "0 -40 30 0 10 60 cm": stored rows run down
    // the box, from its right edge to its left. Six decimals keep the scaled corners close to the
    // box.
    for (double value :
        {width * m[0], height * m[1], width * m[2], height * m[3], x + width * m[4], y + height * m[5]}) {
        appendNumber(m_content, value, 6);
        m_content.append(' ');
    }
    m_content.append("cm ");
    m_content.append(resource);
    m_content.append(" Do Q\n");
}

namespace {

QByteArray toUnicodeMap(const std::map<std::uint16_t, QString>& unicode)
{
    QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = unicode.begin();
    while (it != unicode.end()) {
        // A bfchar section may hold at most 100 entries, so 250 glyphs are written as sections of
        // 100, 100 and 50.
        const std::size_t chunk = std::min<std::size_t>(100, std::size_t(std::distance(it, unicode.end())));
        map.append(QByteArray::number(qulonglong(chunk)) + " beginbfchar\n");
        for (std::size_t i = 0; i < chunk; ++i, ++it) {
            map.append('<');
            // One code can give several characters: glyph 5 drawn for "fi" is written as <0005>
            // <00660069>.
            appendHex16(map, it->first);
            map.append("> <");
            appendUtf16Hex(map, it->second);
            map.append(">\n");
        }
        map.append("endbfchar\n");
    }
    map.append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    return map;
}

Object flateStream(QPDF& pdf, const QByteArray& data)
{
    Object stream = pdf.newStream();
    stream.replaceStreamData(
        bufferOf(zlibCompress(data, 6)), Object::newName("/FlateDecode"), Object::newNull());
    return stream;
}

Object realArray(std::initializer_list<double> values)
{
    Object array = Object::newArray();
    for (double value : values)
        array.appendItem(Object::newReal(value, 3));
    return array;
}

// A fallback font cut down to the glyphs a document uses. The subset numbers its glyphs
// anew, so the content stream, widths and ToUnicode map are written with the new ids; a
// CID-keyed CFF subset gets CIDs equal to those ids, which the Identity-H codes name.
struct SubsetFile {
    QByteArray compressed;
    // The size before compression, which /Length1 needs for a TrueType file.
    qsizetype length = 0;
    QByteArray tag; // six capital letters naming the subset
    std::map<std::uint16_t, std::uint16_t> newIds; // old glyph id to new
};

// Cuts the font to the given glyphs and compresses the result. `glyphs` is in ascending order
// without duplicates, as subsetFontFile() takes it from map keys, so the tag depends on the set of
// glyphs and not on the order of drawing.
SubsetFile makeSubset(const PdfFont& font, const std::vector<std::uint16_t>& glyphs)
{
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input)
        throw Error(QStringLiteral("Out of memory while subsetting a font"));
    hb_set_t* glyphSet = hb_subset_input_glyph_set(input);
    // Glyph 0 is the missing-glyph shape, and ids without a counterpart in the subset are mapped
    // to it.
    hb_set_add(glyphSet, 0);
    for (std::uint16_t glyph : glyphs)
        hb_set_add(glyphSet, glyph);
    // A badge font keeps its glyph ids (the content stream, widths and ToUnicode map are
    // written as for the whole font) and its hinting and missing-glyph shape, so that the cut
    // font draws exactly as the whole one did.
    const bool keepIds = !font.isSubsetted();
    hb_subset_input_set_flags(input,
        keepIds ? HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE : HB_SUBSET_FLAGS_NO_HINTING);
    // A PDF reader draws glyphs by id: shaping tables and names are of no use there.
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
             HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
             HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x'), HB_TAG('V', 'O', 'R', 'G'),
             HB_TAG('k', 'e', 'r', 'n'), HB_TAG('D', 'S', 'I', 'G'), HB_TAG('m', 'e', 't', 'a')})
        hb_set_add(dropped, tag);
    hb_subset_plan_t* plan
        = hb_subset_plan_create_or_fail(keepIds ? font.impl().subsetFace() : font.impl().face, input);
    // The plan keeps what it needs, so the input is released here whether or not the plan was
    // made.
    hb_subset_input_destroy(input);
    hb_face_t* subset = plan ? hb_subset_plan_execute_or_fail(plan) : nullptr;
    if (!subset) {
        hb_subset_plan_destroy(plan);
        throw Error(QStringLiteral("The font %1 could not be subset").arg(font.postscriptName()));
    }
    SubsetFile file;
    const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan);
    // The mapping belongs to the plan, so the ids are copied out before the plan is destroyed.
    for (std::uint16_t glyph : glyphs) {
        const hb_codepoint_t newId = hb_map_get(mapping, glyph);
        file.newIds.emplace(glyph, newId == HB_MAP_VALUE_INVALID ? 0 : std::uint16_t(newId));
    }
    hb_subset_plan_destroy(plan);
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    file.length = qsizetype(length);
    if (font.isCff()) {
        // Copied out of the blob so that the CIDs can be renumbered before compression. If that
        // fails, the font is still embedded and a warning logged.
        QByteArray openType(data, qsizetype(length));
        if (!renumberCidsToGlyphIds(openType))
            qCWarning(lcBadge).noquote() << "The CIDs of a subset of" << font.postscriptName()
                                         << "could not be renumbered: strict readers may draw empty boxes";
        file.compressed = zlibCompress(openType, 9);
    } else {
        // The raw-data array only views the blob's bytes, so the blob is destroyed after
        // compression and not before.
        file.compressed = zlibCompress(QByteArray::fromRawData(data, qsizetype(length)), 9);
    }
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
    std::uint32_t hash = 2166136261u;
    for (std::uint16_t glyph : glyphs)
        hash = (hash ^ glyph) * 16777619u;
    // Takes six base-26 digits from the hash, lowest first: 27 gives B, then 1 gives B, and zeros
    // fill up to "BBAAAA".
    for (int i = 0; i < 6; ++i, hash /= 26)
        file.tag.append(char('A' + hash % 26));
    return file;
}

// The same name is built again and again (preview, reprints): recent subsets are kept.
SubsetFile subsetFontFile(const PdfFont& font, const std::map<std::uint16_t, std::uint16_t>& widths)
{
    std::vector<std::uint16_t> glyphs;
    glyphs.reserve(widths.size());
    // The map is sorted by glyph id, so equal sets give equal lists and can be compared as the
    // cache key.
    for (const auto& entry : widths)
        glyphs.push_back(entry.first);
    struct Entry {
        // A weak pointer, so the cache does not keep a font alive. Once the font is gone the entry
        // no longer matches, even if a new font gets the same address.
        std::weak_ptr<const PdfFont> font;
        std::vector<std::uint16_t> glyphs;
        SubsetFile file;
    };
    static std::mutex mutex;
    static std::deque<Entry> recent;
    constexpr std::size_t kept = 32;
    {
        const std::lock_guard lock(mutex);
        for (const Entry& entry : recent) {
            if (entry.font.lock().get() == &font && entry.glyphs == glyphs)
                return entry.file;
        }
    }
    // Made without the lock, so a slow subset does not hold up other saves. Two threads may make
    // the same one, and then both are stored.
    SubsetFile file = makeSubset(font, glyphs);
    const std::lock_guard lock(mutex);
    // New entries go to the front and the oldest drops off the back; a hit does not move its
    // entry.
    recent.push_front(Entry {font.weak_from_this(), std::move(glyphs), file});
    if (recent.size() > kept)
        recent.pop_back();
    return file;
}

// Builds the Type0 font with its descendant, descriptor, font file, widths and ToUnicode map.
// `widths` and `unicode` must use the ids that the embedded file uses; without a subset the whole
// file goes in and the ids are those of the original font.
Object fontObject(QPDF& pdf, const PdfFont& font, const std::map<std::uint16_t, std::uint16_t>& widths,
    const std::map<std::uint16_t, QString>& unicode, const SubsetFile* subset)
{
    const PdfFont::Impl& impl = font.impl();
    // PDF font metrics count 1000 units per em: an ascent of 1900 in a 2048-unit font becomes
    // 927.734.
    const double scale = 1000.0 / font.unitsPerEm();
    std::string name = "/" + font.postscriptName().toStdString();

    Object file = pdf.newStream();
    if (subset) {
        // A subset's name starts with six letters and a plus sign, so that readers do not take it
        // for the complete font.
        name = "/" + subset->tag.toStdString() + "+" + font.postscriptName().toStdString();
        file.replaceStreamData(
            bufferOf(subset->compressed), Object::newName("/FlateDecode"), Object::newNull());
        // CFF outlines go in as an OpenType file under /FontFile3, which names its kind by
        // subtype; TrueType goes under /FontFile2 with its uncompressed length.
        if (font.isCff())
            file.getDict().replaceKey("/Subtype", Object::newName("/OpenType"));
        else
            file.getDict().replaceKey("/Length1", Object::newInteger(subset->length));
    } else {
        file.replaceStreamData(bufferOf(impl.wholeFileCompressed(font.fileBytes())),
            Object::newName("/FlateDecode"), Object::newNull());
        file.getDict().replaceKey("/Length1", Object::newInteger(font.fileBytes().size()));
    }

    Object descriptor = Object::newDictionary();
    descriptor.replaceKey("/Type", Object::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", Object::newName(name));
    descriptor.replaceKey("/Flags", Object::newInteger(32)); // nonsymbolic
    descriptor.replaceKey("/FontBBox",
        realArray({impl.bbox[0] * scale, impl.bbox[1] * scale, impl.bbox[2] * scale, impl.bbox[3] * scale}));
    descriptor.replaceKey("/ItalicAngle", Object::newReal(impl.italicAngle, 2));
    descriptor.replaceKey("/Ascent", Object::newReal(impl.ascent * scale, 3));
    descriptor.replaceKey("/Descent", Object::newReal(impl.descent * scale, 3));
    descriptor.replaceKey("/CapHeight", Object::newReal(impl.capHeight * scale, 3));
    descriptor.replaceKey("/StemV", Object::newInteger(80));
    descriptor.replaceKey(font.isCff() ? "/FontFile3" : "/FontFile2", file);

    // Widths of the glyphs used, in runs of consecutive glyph ids.
    Object widthArray = Object::newArray();
    // Glyphs 3, 4 and 9 with widths 500, 600 and 700 become [3 [500 600] 9 [700]]. `expected` has
    // 32 bits, so it cannot wrap to 0 after glyph 65535.
    for (auto it = widths.begin(); it != widths.end();) {
        const std::uint16_t first = it->first;
        Object run = Object::newArray();
        for (std::uint32_t expected = first; it != widths.end() && it->first == expected; ++it, ++expected)
            run.appendItem(Object::newReal(exactNumber(it->second * scale)));
        widthArray.appendItem(Object::newInteger(first));
        widthArray.appendItem(run);
    }

    Object systemInfo = Object::newDictionary();
    systemInfo.replaceKey("/Registry", Object::newString("Adobe"));
    systemInfo.replaceKey("/Ordering", Object::newString("Identity"));
    systemInfo.replaceKey("/Supplement", Object::newInteger(0));

    Object cidFont = Object::newDictionary();
    cidFont.replaceKey("/Type", Object::newName("/Font"));
    cidFont.replaceKey("/Subtype", Object::newName(font.isCff() ? "/CIDFontType0" : "/CIDFontType2"));
    cidFont.replaceKey("/BaseFont", Object::newName(name));
    cidFont.replaceKey("/CIDSystemInfo", systemInfo);
    cidFont.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
    // The width of a glyph without an entry in /W, taken from the missing glyph.
    cidFont.replaceKey("/DW", Object::newReal(exactNumber(impl.advance(0) * scale)));
    cidFont.replaceKey("/W", widthArray);
    // The entry exists for TrueType descendants alone. Identity means that a CID is the glyph id
    // of the embedded file.
    if (!font.isCff())
        cidFont.replaceKey("/CIDToGIDMap", Object::newName("/Identity"));

    Object type0 = Object::newDictionary();
    type0.replaceKey("/Type", Object::newName("/Font"));
    type0.replaceKey("/Subtype", Object::newName("/Type0"));
    type0.replaceKey("/BaseFont", Object::newName(name));
    // Identity-H reads two bytes as one CID, which is why text is written as four hex digits for
    // each glyph.
    type0.replaceKey("/Encoding", Object::newName("/Identity-H"));
    Object descendants = Object::newArray();
    descendants.appendItem(pdf.makeIndirectObject(cidFont));
    type0.replaceKey("/DescendantFonts", descendants);
    type0.replaceKey("/ToUnicode", flateStream(pdf, toUnicodeMap(unicode)));
    return pdf.makeIndirectObject(type0);
}

// Serves for pictures and their soft masks. The data is stored as given, so `filter` and
// `parameters` must describe how it is encoded; null parameters mean none.
Object imageObject(
    QPDF& pdf, const std::shared_ptr<Buffer>& data, const QByteArray& filter, Object parameters)
{
    Object stream = pdf.newStream();
    stream.replaceStreamData(data, Object::newName(filter.toStdString()), parameters);
    Object dictionary = stream.getDict();
    dictionary.replaceKey("/Type", Object::newName("/XObject"));
    dictionary.replaceKey("/Subtype", Object::newName("/Image"));
    return stream;
}

} // namespace

QByteArray PdfDocument::save() const
{
    try {
        QPDF pdf;
        pdf.emptyPDF();

        Object fonts = Object::newDictionary();
        // A copy, since save() is const and the recorded offsets refer to the untouched stream.
        QByteArray content = m_content;
        for (const FontUse& use : m_fonts) {
            // Badge fonts keep their ids whether cut or whole, so the content needs no change for
            // them.
            if (!use.font->isSubsetted()) {
                // A badge font: cut to the glyphs drawn, their ids kept.
                std::optional<SubsetFile> cut;
                if (!badgeFontsWhole.load(std::memory_order_relaxed))
                    cut = subsetFontFile(*use.font, use.widths);
                fonts.replaceKey(use.resource.toStdString(),
                    fontObject(pdf, *use.font, use.widths, use.unicode, cut ? &*cut : nullptr));
                continue;
            }
            const SubsetFile subset = subsetFontFile(*use.font, use.widths);
            // The mapping for content, widths and ToUnicode alike. These must agree, or a reader
            // would show, space or copy the wrong glyph.
            auto newId = [&](std::uint16_t id) {
                auto it = subset.newIds.find(id);
                return it == subset.newIds.end() ? std::uint16_t(0) : it->second;
            };
            std::map<std::uint16_t, std::uint16_t> widths;
            for (const auto& [id, width] : use.widths)
                widths.emplace(newId(id), width);
            std::map<std::uint16_t, QString> unicode;
            for (const auto& [id, text] : use.unicode)
                unicode.emplace(newId(id), text);
            for (const auto& [at, id] : use.glyphSlots) {
                QByteArray digits;
                appendHex16(digits, newId(id));
                // Four digits replace four, so the offsets recorded for later glyphs and other
                // fonts stay valid.
                content.replace(at, 4, digits);
            }
            fonts.replaceKey(
                use.resource.toStdString(), fontObject(pdf, *use.font, widths, unicode, &subset));
        }

        Object xObjects = Object::newDictionary();
        for (const ImageUse& use : m_images) {
            const PdfImage& image = *use.image;
            Object parameters = Object::newNull();
            if (image.m_predictorColours > 0) {
                parameters = Object::newDictionary();
                // With the value 15 each row names its own PNG filter in its first byte. Colours,
                // bits and columns let the reader work out the length of a row.
                parameters.replaceKey("/Predictor", Object::newInteger(15));
                parameters.replaceKey("/Colors", Object::newInteger(image.m_predictorColours));
                parameters.replaceKey("/BitsPerComponent", Object::newInteger(image.m_bitsPerComponent));
                parameters.replaceKey("/Columns", Object::newInteger(image.m_width));
            } else if (image.m_colourTransform >= 0) {
                parameters = Object::newDictionary();
                parameters.replaceKey("/ColorTransform", Object::newInteger(image.m_colourTransform));
            }
            // Width and height below are those of the stored rows; the EXIF turn is already part
            // of the matrix drawImage() wrote.
            Object stream = imageObject(pdf, bufferOf(image.m_data), image.m_filter, parameters);
            Object dictionary = stream.getDict();
            dictionary.replaceKey("/Width", Object::newInteger(image.m_width));
            dictionary.replaceKey("/Height", Object::newInteger(image.m_height));
            dictionary.replaceKey("/BitsPerComponent", Object::newInteger(image.m_bitsPerComponent));
            if (!image.m_palette.isEmpty()) {
                Object colourSpace = Object::newArray();
                colourSpace.appendItem(Object::newName("/Indexed"));
                colourSpace.appendItem(Object::newName("/DeviceRGB"));
                // /Indexed wants the highest index and not the count: a palette of 768 bytes has
                // 256 colours and gives 255.
                colourSpace.appendItem(Object::newInteger(image.m_palette.size() / 3 - 1));
                colourSpace.appendItem(Object::newString(image.m_palette.toStdString()));
                dictionary.replaceKey("/ColorSpace", colourSpace);
            } else {
                dictionary.replaceKey("/ColorSpace", Object::newName(image.m_colourSpace.toStdString()));
            }
            // Each pair 1 0 turns one of the four channels round, which undoes the inverted
            // storage.
            if (image.m_invertCmyk)
                dictionary.replaceKey("/Decode", realArray({1, 0, 1, 0, 1, 0, 1, 0}));
            if (!image.m_softMask.isEmpty()) {
                Object mask = imageObject(pdf, bufferOf(image.m_softMask), "/FlateDecode", Object::newNull());
                Object maskDictionary = mask.getDict();
                // The mask has one alpha byte for each pixel of the picture, so it shares its
                // size.
                maskDictionary.replaceKey("/Width", Object::newInteger(image.m_width));
                maskDictionary.replaceKey("/Height", Object::newInteger(image.m_height));
                maskDictionary.replaceKey("/ColorSpace", Object::newName("/DeviceGray"));
                maskDictionary.replaceKey("/BitsPerComponent", Object::newInteger(8));
                dictionary.replaceKey("/SMask", mask);
            }
            xObjects.replaceKey(use.resource.toStdString(), stream);
        }

        Object resources = Object::newDictionary();
        if (!m_fonts.empty())
            resources.replaceKey("/Font", fonts);
        if (!m_images.empty())
            resources.replaceKey("/XObject", xObjects);

        Object page = Object::newDictionary();
        page.replaceKey("/Type", Object::newName("/Page"));
        page.replaceKey("/MediaBox", realArray({0, 0, m_width, m_height}));
        // Brings the angle into 0 to 359, as % keeps the sign of a negative number: -90 becomes
        // 270 and 450 becomes 90. Zero is left out.
        if (const int rotation = ((m_rotation % 360) + 360) % 360; rotation != 0)
            page.replaceKey("/Rotate", Object::newInteger(rotation));
        page.replaceKey("/Resources", resources);
        // Compressed only now, after the loop over the fonts has put in the new glyph ids.
        page.replaceKey("/Contents", flateStream(pdf, content));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // Every stream is encoded already: qpdf must neither decode nor compress again.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        // 1.4 for soft masks (an empty document says 1.3); 1.6 for OpenType font files.
        const bool openType = std::any_of(m_fonts.begin(), m_fonts.end(),
            [](const FontUse& use) { return use.font->isSubsetted() && use.font->isCff(); });
        writer.setMinimumPDFVersion(openType ? "1.6" : "1.4");
        writer.write();
        std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        // Copies the bytes, because qpdf's buffer is released when this function returns.
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), qsizetype(out->getSize()));
    } catch (const Error&) {
        // Errors from subsetting already carry their own message and pass unchanged; other
        // exceptions, such as qpdf's, are turned into Error below so callers handle one type.
        throw;
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("The PDF could not be written: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Takes effect for fonts written by save() after the call; documents already saved keep what they
// have.
void embedBadgeFontsWhole(bool whole)
{
    badgeFontsWhole.store(whole, std::memory_order_relaxed);
}

} // namespace tessaly::badge
