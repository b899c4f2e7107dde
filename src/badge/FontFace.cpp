/*
 * Reads from a HarfBuzz face the numbers that a PDF font descriptor needs, and releases the
 * HarfBuzz objects at the end. PdfFont sets the blob and the face first and then calls
 * readMetrics, which fills the public members. The compressed file and the prepared subset source
 * cost more, so each is made at first use under its own once_flag, and const callers on several
 * threads share one result.
 */
#include "FontFace.h"

#include "badge/BigEndian.h"
#include "badge/Deflate.h"
#include "host/Error.h"

#include <hb-ot.h>
#include <hb-subset.h>

namespace tessaly::badge {

FontFace::~FontFace()
{
    // HarfBuzz's destroy functions ignore null, so a face whose loading threw halfway, or that was
    // never subset, is released the same way.
    hb_face_destroy(m_subsetSource);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

void FontFace::readMetrics()
{
    font = hb_font_create(face);
    hb_ot_font_set_funcs(font);
    unitsPerEm = int(hb_face_get_upem(face));
    // With the scale equal to the em, HarfBuzz gives advances in font units, unscaled.
    hb_font_set_scale(font, unitsPerEm, unitsPerEm);
    hb_font_make_immutable(font);

    const unsigned glyphCount = hb_face_get_glyph_count(face);
    if (glyphCount == 0 || glyphCount > 65535)
        throw Error(QStringLiteral("The font file has no usable glyphs"));
    auto table = [&](hb_tag_t tag, unsigned& length) {
        hb_blob_t* bytes = hb_face_reference_table(face, tag);
        const char* data = hb_blob_get_data(bytes, &length);
        hb_blob_destroy(bytes); // the face keeps the table's bytes alive
        return reinterpret_cast<const unsigned char*>(data);
    };
    unsigned length = 0;
    if (table(HB_TAG('g', 'l', 'y', 'f'), length) == nullptr || length == 0) {
        if (table(HB_TAG('C', 'F', 'F', ' '), length) == nullptr || length == 0)
            throw Error(QStringLiteral("The font file has no TrueType outlines"));
        cff = true;
    }
    advances.resize(glyphCount);
    for (unsigned glyph = 0; glyph < glyphCount; ++glyph)
        advances[glyph] = std::uint16_t(hb_font_get_glyph_h_advance(font, glyph));

    if (auto head = table(HB_TAG('h', 'e', 'a', 'd'), length); head && length >= 54) {
        for (int i = 0; i < 4; ++i)
            bbox[i] = std::int16_t(be16(head + 36 + 2 * i));
    }
    if (auto hhea = table(HB_TAG('h', 'h', 'e', 'a'), length); hhea && length >= 36) {
        ascent = std::int16_t(be16(hhea + 4));
        descent = std::int16_t(be16(hhea + 6));
    }
    auto os2 = table(HB_TAG('O', 'S', '/', '2'), length);
    // The cap height exists only from version 2 of the table and ends at byte 90; older fonts use
    // the ascent instead.
    if (os2 && length >= 90 && be16(os2) >= 2)
        capHeight = std::int16_t(be16(os2 + 88));
    else
        capHeight = ascent;
    if (os2 && length >= 6)
        weight = be16(os2 + 4);
    // The angle is a signed 16.16 number: 0xFFF40000 becomes -12.0.
    if (auto post = table(HB_TAG('p', 'o', 's', 't'), length); post && length >= 8)
        italicAngle = std::int32_t(be32(post + 4)) / 65536.0;

    char name[128];
    unsigned nameLength = sizeof name;
    if (hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &nameLength, name)
        && nameLength > 0)
        postscriptName = QString::fromUtf8(name, nameLength);
    else
        postscriptName = QStringLiteral("Font");
    // PDF names must stay plain.
    for (QChar& c : postscriptName) {
        // "My Font#1" becomes "My-Font-1".
        if (c.unicode() <= 32 || c.unicode() >= 127 || QStringLiteral("()<>[]{}/%#").contains(c))
            c = u'-';
    }
}

const QByteArray& FontFace::wholeFileCompressed() const
{
    // If compression throws, the flag stays unset and the next call tries again.
    std::call_once(m_compressOnce, [this] { m_compressedFile = zlibCompress(file, 9); });
    return m_compressedFile;
}

hb_face_t* FontFace::subsetFace() const
{
    std::call_once(m_subsetSourceOnce, [this] { m_subsetSource = hb_subset_preprocess(face); });
    return m_subsetSource;
}

} // namespace tessaly::badge
