#pragma once

#include <cstdint>
#include <hb.h>
#include <mutex>
#include <QByteArray>
#include <QString>
#include <vector>

namespace tessaly::badge {

// A font file as HarfBuzz reads it, with the metrics its PDF font descriptor gives. Filled by
// PdfFont when it loads a font; immutable after that but for the embedding's data made at
// first use.
struct FontFace {
    FontFace() = default;
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Makes the HarfBuzz font of `face` and reads its metrics and name. Throws Error when it
    // has no usable glyphs or no outlines.
    void readMetrics();

    // The hmtx advance of a glyph in font units; 0 for an id beyond the font.
    std::uint16_t advance(hb_codepoint_t glyph) const
    {
        return glyph < advances.size() ? advances[glyph] : 0;
    }
    // The whole file as a FontFile2 stream, compressed at its first use (tests only: badges
    // embed subsets).
    const QByteArray& wholeFileCompressed() const;
    // The face the subsetter reads, its lookups prepared once: cutting a badge font anew for
    // every name would otherwise parse the whole font each time.
    hb_face_t* subsetFace() const;

    QByteArray file; // the bytes of a font given as bytes; empty for a file mapped from disk
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    std::vector<std::uint16_t> advances; // hmtx advance of every glyph
    QString postscriptName; // plain enough for a PDF name
    int unitsPerEm = 1000;
    int weight = 400; // OS/2 weight class
    bool cff = false; // CFF outlines, not TrueType
    int bbox[4] = {0, 0, 0, 0};
    int ascent = 0;
    int descent = 0;
    int capHeight = 0;
    double italicAngle = 0;

private:
    mutable std::once_flag m_compressOnce;
    mutable QByteArray m_compressedFile;
    mutable std::once_flag m_subsetSourceOnce;
    mutable hb_face_t* m_subsetSource = nullptr;
};

} // namespace tessaly::badge
