#pragma once

#include <cstdint>
#include <map>
#include <qpdf/QPDFObjectHandle.hh>
#include <QString>

class QPDF;

namespace tessaly::badge {

class PdfFont;

// A font written into a document.
struct WrittenFont {
    QPDFObjectHandle object; // the Type 0 font, indirect
    // A subset that numbers its glyphs anew (a fallback font): old glyph id to new. Empty when
    // the ids are kept.
    std::map<std::uint16_t, std::uint16_t> newIds;

    std::uint16_t newId(std::uint16_t id) const
    {
        auto it = newIds.find(id);
        return it == newIds.end() ? std::uint16_t(0) : it->second;
    }
};

// Writes a font with the glyphs a document uses (`widths` in font units and the characters
// each glyph stands for, both by glyph id). A badge font is cut to those glyphs with their ids
// kept, or embedded whole when `whole`; a fallback font is a subset of them numbered anew, its
// widths and ToUnicode map written with the new ids.
WrittenFont writeFont(QPDF& pdf, const PdfFont& font, const std::map<std::uint16_t, std::uint16_t>& widths,
    const std::map<std::uint16_t, QString>& unicode, bool whole);

} // namespace tessaly::badge
