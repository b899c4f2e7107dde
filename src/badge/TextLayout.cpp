/*
 * Splits a line of mixed scripts into runs that one font can draw, shapes them, puts them in
 * display order, and finds the places where text may be broken. measureLine asks the badge font
 * for a width first and goes through layOutLine only when it gets none. layOutLine works in
 * logical order until the runs are shaped and turns to visual order as its last step. Positions
 * are UTF-16 indices throughout, so a surrogate pair counts as two. The set of reported texts is
 * the one state kept between calls.
 */
#include "TextLayout.h"

#include "badge/BadgeLog.h"
#include "badge/FontFallback.h"

#include <hb.h>
#include <mutex>
#include <QSet>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

namespace tessaly::badge {

namespace {

hb_script_t scriptOf(char32_t c)
{
    return hb_unicode_script(hb_unicode_funcs_get_default(), c);
}

// Punctuation, digits, spaces and marks belong to the script around them.
bool isNeutral(hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

bool isCjk(hb_script_t script)
{
    return script == HB_SCRIPT_HAN || script == HB_SCRIPT_HIRAGANA || script == HB_SCRIPT_KATAKANA
        || script == HB_SCRIPT_HANGUL || script == HB_SCRIPT_BOPOMOFO;
}

// Han characters are drawn differently in Chinese, Japanese and Korean: kana or hangul
// beside them tell which.
QByteArray cjkLanguage(QStringView text)
{
    // Kana settles the answer at once while hangul is only remembered, so a text with both gives
    // "ja". The ranges lie below U+10000, so testing single UTF-16 units is enough.
    bool hangul = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F))
            return "ja";
        if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
            hangul = true;
    }
    return hangul ? "ko" : "zh-cn";
}

// Joiners, variation selectors and other characters that draw nothing themselves.
bool drawsNothing(char32_t c)
{
    // Variation selectors are non-spacing marks by category, not format characters, so their two
    // ranges are tested separately.
    return QChar::category(c) == QChar::Other_Format || (c >= 0xFE00 && c <= 0xFE0F)
        || (c >= 0xE0100 && c <= 0xE01EF);
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

std::vector<UBiDiLevel> bidiLevels(QStringView text)
{
    // When ICU fails the levels stay 0, which lays the whole text out left to right.
    std::vector<UBiDiLevel> levels(std::size_t(text.size()), 0);
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &status);
    if (U_SUCCESS(status)) {
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
            UBIDI_DEFAULT_LTR, nullptr, &status);
        const UBiDiLevel* computed = U_SUCCESS(status) ? ubidi_getLevels(bidi, &status) : nullptr;
        if (U_SUCCESS(status) && computed)
            std::copy(computed, computed + text.size(), levels.begin());
    }
    ubidi_close(bidi);
    return levels;
}

std::vector<qsizetype> boundaries(UBreakIteratorType type, QStringView text)
{
    std::vector<qsizetype> result;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* iterator
        = ubrk_open(type, "", reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    if (U_SUCCESS(status)) {
        // The first ubrk_next already moves past the start, so 0 is not in the list;
        // characterBoundaries adds it.
        for (int32_t at = ubrk_next(iterator); at != UBRK_DONE; at = ubrk_next(iterator))
            result.push_back(at);
    }
    ubrk_close(iterator);
    // Without ICU's answer the list would be empty; ending it with the text's length gives callers
    // the whole text as one piece.
    if (result.empty() || result.back() != text.size())
        result.push_back(text.size());
    return result;
}

} // namespace

double LaidOutLine::width(double size) const
{
    double width = 0;
    // Each run is scaled by its own font's units: an advance of 1500 at 1000 units per em and size
    // 12 gives 18 points.
    for (const GlyphRun& run : runs)
        width += double(run.advance) * size / run.font->unitsPerEm();
    return width;
}

LaidOutLine layOutLine(QStringView text, const PdfFont& badgeFont)
{
    LaidOutLine line;
    if (text.isEmpty())
        return line;
    const std::vector<UBiDiLevel> levels = bidiLevels(text);
    const std::shared_ptr<const PdfFont> primary = badgeFont.shared_from_this();
    const QByteArray language = cjkLanguage(text);

    // Split into runs of one font, one script and one direction, in logical order.
    struct Item {
        qsizetype start;
        qsizetype end;
        std::shared_ptr<const PdfFont> font;
        hb_script_t script;
        UBiDiLevel level;
    };
    std::vector<Item> items;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        } else if (text[i].isSurrogate()) {
            c = 0xFFFD; // a lone half of a pair, drawn as what HarfBuzz makes of it
        }
        const hb_script_t script = scriptOf(c);
        const bool neutral = isNeutral(script);
        const UBiDiLevel level = levels[std::size_t(i)];
        // Fetched anew for each character, since the push_back below can move the items in memory.
        Item* current = items.empty() ? nullptr : &items.back();
        std::shared_ptr<const PdfFont> font;
        // A space or mark after fallback letters keeps their font even when the badge font has it
        // too, so it does not cut the run in two. Characters that draw nothing stay without a
        // glyph check, so a joiner does not part an emoji sequence by font.
        if (current && (drawsNothing(c) || ((neutral || isMark(c)) && current->font->hasGlyph(c))))
            font = current->font; // stays with the letters around it
        else if (badgeFont.hasGlyph(c))
            font = primary;
        else if (current && current->font->hasGlyph(c))
            font = current->font;
        else if (auto fallback = fallbackFont(c, badgeFont.weight(), isCjk(script) ? language : QByteArray()))
            font = std::move(fallback);
        else {
            font = primary;
            // Control characters, white space and invisible characters are left out of the report,
            // as a missing glyph for them is no lost text.
            const QChar::Category category = QChar::category(c);
            const QString character = QString::fromUcs4(&c, 1);
            if (category != QChar::Other_Control && !drawsNothing(c) && !QChar::isSpace(c)
                && !line.missing.contains(character))
                line.missing += character;
        }
        // Fonts are compared by pointer, not by content. A run opened by neutral characters takes
        // the script of the first letter that joins it: in "(Анна", drawn in one font, the bracket
        // starts the run and the А makes it Cyrillic.
        if (current && current->font == font && current->level == level
            && (neutral || isNeutral(current->script) || current->script == script)) {
            current->end = i + length;
            if (!neutral && isNeutral(current->script))
                current->script = script;
        } else {
            items.push_back({i, i + length, std::move(font), script, level});
        }
        i += length;
    }

    // Shape each run, then order the runs for display.
    std::vector<GlyphRun> logical;
    std::vector<UBiDiLevel> runLevels;
    logical.reserve(items.size());
    for (const Item& item : items) {
        GlyphRun run;
        run.font = item.font;
        // Odd bidi levels run right to left, even ones left to right.
        run.rightToLeft = item.level & 1;
        run.glyphs = item.font->shapeRun(text, item.start, item.end - item.start, item.level & 1,
            isNeutral(item.script) ? HB_SCRIPT_INVALID : item.script,
            isCjk(item.script) ? language : QByteArray());
        for (const PdfFont::PlacedGlyph& glyph : run.glyphs)
            run.advance += glyph.advance;
        logical.push_back(std::move(run));
        runLevels.push_back(item.level);
    }
    std::vector<int32_t> order(logical.size());
    // order holds, for each place on the line, the logical index of the run shown there: levels 0,
    // 1, 1, 0 give 0, 2, 1, 3. Each index occurs once, so the loop below can move the runs out.
    ubidi_reorderVisual(runLevels.data(), int32_t(runLevels.size()), order.data());
    line.runs.reserve(logical.size());
    for (int32_t index : order)
        line.runs.push_back(std::move(logical[std::size_t(index)]));
    return line;
}

double measureLine(QStringView text, const PdfFont& font, double size)
{
    if (const std::optional<double> width = font.measureAlone(text, size))
        return *width;
    return layOutLine(text, font).width(size);
}

std::vector<qsizetype> lineBreaks(QStringView text)
{
    return boundaries(UBRK_LINE, text);
}

std::vector<qsizetype> characterBoundaries(QStringView text)
{
    std::vector<qsizetype> result = boundaries(UBRK_CHARACTER, text);
    result.insert(result.begin(), 0);
    return result;
}

void reportMissingCharacters(const QString& text, const QString& missing)
{
    if (missing.isEmpty())
        return;
    static std::mutex mutex;
    static QSet<QString> reported;
    {
        // Entering the text under the lock, before logging, keeps two threads from both reporting
        // it; the logging itself runs outside the lock.
        const std::lock_guard lock(mutex);
        // Bounds the memory held; after a clear, a text reported earlier can be logged again.
        if (reported.size() > 10000)
            reported.clear();
        if (reported.contains(text))
            return;
        reported.insert(text);
    }
    QStringList codes;
    // toUcs4 joins surrogate pairs, so each character gives one code, padded to at least four
    // digits: é becomes U+00E9.
    for (char32_t c : missing.toUcs4())
        codes << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    // All three strings go into one arg call, so a "%1" inside the badge text is not taken for a
    // place marker.
    qCWarning(lcBadge).noquote() << QStringLiteral(
        "No font on this system has %1 (%2) of \"%3\"; drawn as boxes")
                                        .arg(missing, codes.join(u' '), text);
}

} // namespace tessaly::badge
