#include "PdfFontFile.h"

#include "badge/BadgeLog.h"
#include "badge/CffCids.h"
#include "badge/Deflate.h"
#include "badge/FontFace.h"
#include "badge/PdfFont.h"
#include "badge/PdfSyntax.h"
#include "host/Error.h"

#include <deque>
#include <hb-subset.h>
#include <mutex>
#include <optional>
#include <qpdf/QPDF.hh>
#include <vector>

namespace tessaly::badge {

namespace {

using Object = QPDFObjectHandle;

QByteArray toUnicodeMap(const std::map<std::uint16_t, QString>& unicode)
{
    QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = unicode.begin();
    while (it != unicode.end()) {
        const std::size_t chunk = std::min<std::size_t>(100, std::size_t(std::distance(it, unicode.end())));
        map.append(QByteArray::number(qulonglong(chunk)) + " beginbfchar\n");
        for (std::size_t i = 0; i < chunk; ++i, ++it) {
            map.append('<');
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

// A fallback font cut down to the glyphs a document uses. The subset numbers its glyphs
// anew, so the content stream, widths and ToUnicode map are written with the new ids; a
// CID-keyed CFF subset gets CIDs equal to those ids, which the Identity-H codes name.
struct SubsetFile {
    QByteArray compressed;
    qsizetype length = 0;
    QByteArray tag; // six capital letters naming the subset
    std::map<std::uint16_t, std::uint16_t> newIds; // old glyph id to new
};

// FreeType's auto-hinter, which Ghostscript applies to unhinted fonts such as the badge fonts,
// measures each script's heights and stems on a few reference letters ("H", "x", "o", ...). A cut
// font without them is hinted from other figures and draws a few edge pixels apart from the
// whole font. A cut badge font keeps the references of Latin, and those of Greek and Cyrillic
// when the document draws them (about 1 KB a script).
QString hintingReferences(const std::map<std::uint16_t, QString>& unicode)
{
    bool greek = false;
    bool cyrillic = false;
    for (const auto& entry : unicode) {
        for (const char32_t c : entry.second.toUcs4()) {
            greek = greek || (c >= 0x370 && c <= 0x3FF) || (c >= 0x1F00 && c <= 0x1FFF);
            cyrillic = cyrillic || (c >= 0x400 && c <= 0x52F) || (c >= 0x1C80 && c <= 0x1C8F)
                || (c >= 0x2DE0 && c <= 0x2DFF) || (c >= 0xA640 && c <= 0xA69F);
        }
    }
    QString references = QStringLiteral("THEZOCQSLUfijkdbhuvxzoescnrpqgjy0");
    if (greek)
        references += QStringLiteral("ΓΒΕΖΘΟΩΔΞβθδζλξαειοπστωγημρφχψ");
    if (cyrillic)
        references += QStringLiteral("БВЕПЗОСЭШхпншезосруф");
    return references;
}

// `references`: characters kept beside the glyphs (with their glyph ids), for a badge font.
SubsetFile makeSubset(const PdfFont& font, const std::vector<std::uint16_t>& glyphs, const QString& references)
{
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input)
        throw Error(QStringLiteral("Out of memory while subsetting a font"));
    hb_set_t* glyphSet = hb_subset_input_glyph_set(input);
    hb_set_add(glyphSet, 0);
    for (std::uint16_t glyph : glyphs)
        hb_set_add(glyphSet, glyph);
    // A badge font keeps its glyph ids (the content stream, widths and ToUnicode map are
    // written as for the whole font) and its hinting and missing-glyph shape, so that the cut
    // font draws exactly as the whole one did.
    const bool keepIds = !font.isSubsetted();
    if (keepIds) {
        hb_set_t* characters = hb_subset_input_unicode_set(input);
        for (const char32_t c : references.toUcs4())
            hb_set_add(characters, c);
    }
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
        = hb_subset_plan_create_or_fail(keepIds ? font.face().subsetFace() : font.face().face, input);
    hb_subset_input_destroy(input);
    hb_face_t* subset = plan ? hb_subset_plan_execute_or_fail(plan) : nullptr;
    if (!subset) {
        hb_subset_plan_destroy(plan);
        throw Error(QStringLiteral("The font %1 could not be subset").arg(font.postscriptName()));
    }
    SubsetFile file;
    const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan);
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
        QByteArray openType(data, qsizetype(length));
        if (!renumberCidsToGlyphIds(openType))
            qCWarning(lcBadge).noquote() << "The CIDs of a subset of" << font.postscriptName()
                                         << "could not be renumbered: strict readers may draw empty boxes";
        file.compressed = zlibCompress(openType, 9);
    } else {
        file.compressed = zlibCompress(QByteArray::fromRawData(data, qsizetype(length)), 9);
    }
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
    std::uint32_t hash = 2166136261u;
    for (std::uint16_t glyph : glyphs)
        hash = (hash ^ glyph) * 16777619u;
    for (int i = 0; i < 6; ++i, hash /= 26)
        file.tag.append(char('A' + hash % 26));
    return file;
}

// The same name is built again and again (preview, reprints): recent subsets are kept.
SubsetFile subsetFontFile(
    const PdfFont& font, const std::map<std::uint16_t, std::uint16_t>& widths, const QString& references = {})
{
    std::vector<std::uint16_t> glyphs;
    glyphs.reserve(widths.size());
    for (const auto& entry : widths)
        glyphs.push_back(entry.first);
    struct Entry {
        std::weak_ptr<const PdfFont> font;
        std::vector<std::uint16_t> glyphs;
        QString references;
        SubsetFile file;
    };
    static std::mutex mutex;
    static std::deque<Entry> recent;
    constexpr std::size_t kept = 32;
    {
        const std::lock_guard lock(mutex);
        for (const Entry& entry : recent) {
            if (entry.font.lock().get() == &font && entry.glyphs == glyphs && entry.references == references)
                return entry.file;
        }
    }
    SubsetFile file = makeSubset(font, glyphs, references);
    const std::lock_guard lock(mutex);
    recent.push_front(Entry {font.weak_from_this(), std::move(glyphs), references, file});
    if (recent.size() > kept)
        recent.pop_back();
    return file;
}

Object fontObject(QPDF& pdf, const PdfFont& font, const std::map<std::uint16_t, std::uint16_t>& widths,
    const std::map<std::uint16_t, QString>& unicode, const SubsetFile* subset)
{
    const FontFace& face = font.face();
    const double scale = 1000.0 / font.unitsPerEm();
    std::string name = "/" + font.postscriptName().toStdString();

    Object file = pdf.newStream();
    if (subset) {
        name = "/" + subset->tag.toStdString() + "+" + font.postscriptName().toStdString();
        file.replaceStreamData(
            bufferOf(subset->compressed), Object::newName("/FlateDecode"), Object::newNull());
        if (font.isCff())
            file.getDict().replaceKey("/Subtype", Object::newName("/OpenType"));
        else
            file.getDict().replaceKey("/Length1", Object::newInteger(subset->length));
    } else {
        file.replaceStreamData(
            bufferOf(face.wholeFileCompressed()), Object::newName("/FlateDecode"), Object::newNull());
        file.getDict().replaceKey("/Length1", Object::newInteger(face.file.size()));
    }

    Object descriptor = Object::newDictionary();
    descriptor.replaceKey("/Type", Object::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", Object::newName(name));
    descriptor.replaceKey("/Flags", Object::newInteger(32)); // nonsymbolic
    descriptor.replaceKey("/FontBBox",
        realArray({face.bbox[0] * scale, face.bbox[1] * scale, face.bbox[2] * scale, face.bbox[3] * scale}));
    descriptor.replaceKey("/ItalicAngle", Object::newReal(face.italicAngle, 2));
    descriptor.replaceKey("/Ascent", Object::newReal(face.ascent * scale, 3));
    descriptor.replaceKey("/Descent", Object::newReal(face.descent * scale, 3));
    descriptor.replaceKey("/CapHeight", Object::newReal(face.capHeight * scale, 3));
    descriptor.replaceKey("/StemV", Object::newInteger(80));
    descriptor.replaceKey(font.isCff() ? "/FontFile3" : "/FontFile2", file);

    // Widths of the glyphs used, in runs of consecutive glyph ids.
    Object widthArray = Object::newArray();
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
    cidFont.replaceKey("/DW", Object::newReal(exactNumber(face.advance(0) * scale)));
    cidFont.replaceKey("/W", widthArray);
    if (!font.isCff())
        cidFont.replaceKey("/CIDToGIDMap", Object::newName("/Identity"));

    Object type0 = Object::newDictionary();
    type0.replaceKey("/Type", Object::newName("/Font"));
    type0.replaceKey("/Subtype", Object::newName("/Type0"));
    type0.replaceKey("/BaseFont", Object::newName(name));
    type0.replaceKey("/Encoding", Object::newName("/Identity-H"));
    Object descendants = Object::newArray();
    descendants.appendItem(pdf.makeIndirectObject(cidFont));
    type0.replaceKey("/DescendantFonts", descendants);
    type0.replaceKey("/ToUnicode", flateStream(pdf, toUnicodeMap(unicode)));
    return pdf.makeIndirectObject(type0);
}

} // namespace

WrittenFont writeFont(QPDF& pdf, const PdfFont& font, const std::map<std::uint16_t, std::uint16_t>& widths,
    const std::map<std::uint16_t, QString>& unicode, bool whole)
{
    WrittenFont written;
    if (!font.isSubsetted()) {
        // A badge font: cut to the glyphs drawn, their ids kept.
        std::optional<SubsetFile> cut;
        if (!whole)
            cut = subsetFontFile(font, widths, hintingReferences(unicode));
        written.object = fontObject(pdf, font, widths, unicode, cut ? &*cut : nullptr);
        return written;
    }
    const SubsetFile subset = subsetFontFile(font, widths);
    written.newIds = subset.newIds;
    std::map<std::uint16_t, std::uint16_t> newWidths;
    for (const auto& [id, width] : widths)
        newWidths.emplace(written.newId(id), width);
    std::map<std::uint16_t, QString> newUnicode;
    for (const auto& [id, text] : unicode)
        newUnicode.emplace(written.newId(id), text);
    written.object = fontObject(pdf, font, newWidths, newUnicode, &subset);
    return written;
}

} // namespace tessaly::badge
