/*
 * Finds an installed font that can draw a given character. A request first goes through the fonts
 * already found for its weight and language, then the characters known to be lacking, and only
 * then to fontconfig. There the installed fonts are sorted, filtered and put in order of
 * preference, and loaded one by one until one really has the glyph. Loaded faces, found fonts and
 * failures are kept for the process, all under one lock taken at the entry point.
 */
#include "FontFallback.h"

#include "badge/BadgeLog.h"
#include "badge/PdfFont.h"
#include "host/Error.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace tessaly::badge {

namespace {

// Held by fallbackFont for its whole search, font loading included. The helpers below use the
// containers without locking and must not lock it themselves, as the mutex is not recursive.
std::mutex mutex;
// Every face loaded, by file and face index.
std::map<std::pair<QString, int>, std::shared_ptr<const PdfFont>> loadedFaces;
// The fonts found so far for a weight and language, in the order they were found.
std::map<std::pair<int, QByteArray>, std::vector<std::shared_ptr<const PdfFont>>> foundFonts;
// Characters that no font has, so fontconfig is not asked again for each.
std::set<std::tuple<int, QByteArray, char32_t>> lackingCharacters;
// Bounds the memory for failures. When the set is full it is emptied as a whole, which costs only
// repeated searches.
constexpr std::size_t maxLackingCharacters = 4096;

// Returns null for a face that cannot be used, so callers must test the result. The caller holds
// the mutex.
std::shared_ptr<const PdfFont> loadFace(const QString& path, int index)
{
    auto it = loadedFaces.find({path, index});
    if (it != loadedFaces.end())
        return it->second;
    std::shared_ptr<const PdfFont> font;
    try {
        font = PdfFont::fromFile(path, unsigned(index));
    } catch (const Error& error) {
        qCWarning(lcBadge).noquote() << "Fallback font not usable:" << path << error.message();
    }
    loadedFaces.emplace(std::make_pair(path, index), font); // a failure is not tried again
    return font;
}

// 0 for the Noto sans-serif families, 1 for other Noto families, 2 for every other font.
int preference(const QString& family)
{
    if (!family.startsWith(QLatin1String("Noto"), Qt::CaseInsensitive))
        return 2;
    // "Noto Sans Arabic" gives 0, while "Noto Sans Mono" and "Noto Serif" give 1.
    return family.startsWith(QLatin1String("Noto Sans"), Qt::CaseInsensitive)
            && !family.contains(QLatin1String("Mono"), Qt::CaseInsensitive)
        ? 0
        : 1;
}

// Every character that some font on the system has: a character outside it is answered at
// once, so text full of characters no font has never costs a search per character.
const FcCharSet* systemCoverage()
{
    // Built at the first call and kept until the process ends, so a character that only a later
    // installed font has is still answered with null.
    static FcCharSet* const coverage = [] {
        FcCharSet* all = FcCharSetCreate();
        // An empty pattern matches every font; the object set limits what is fetched to the
        // character sets.
        FcPattern* any = FcPatternCreate();
        FcObjectSet* wanted = FcObjectSetBuild(FC_CHARSET, nullptr);
        if (FcFontSet* fonts = FcFontList(nullptr, any, wanted)) {
            for (int i = 0; i < fonts->nfont; ++i) {
                FcCharSet* charset = nullptr;
                // The set found here belongs to the font's pattern, so it is merged before the
                // list is destroyed.
                if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch)
                    FcCharSetMerge(all, charset, nullptr);
            }
            FcFontSetDestroy(fonts);
        }
        FcObjectSetDestroy(wanted);
        FcPatternDestroy(any);
        return all;
    }();
    return coverage;
}

std::shared_ptr<const PdfFont> askFontconfig(char32_t character, int weight, const QByteArray& language)
{
    static const bool initialised = FcInit();
    if (!initialised || !FcCharSetHasChar(systemCoverage(), character))
        return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans"));
    // Fontconfig has its own weight scale: OpenType 400 becomes 80.
    FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, character);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcCharSetDestroy(wanted);
    if (!language.isEmpty())
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.constData()));
    // FcFontSort expects a pattern that has been through both substitutions, the configuration's
    // rules first and then the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off. Trimming drops fonts that add no characters to those before
    // them, which could remove a Noto font before the sort below moves it forward.
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!sorted)
        return nullptr;

    // In fontconfig's order (coverage, then family, language and weight), Noto first.
    struct Candidate {
        int preference;
        QString path;
        int index;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* coverage = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &coverage) != FcResultMatch
            || !FcCharSetHasChar(coverage, character))
            continue;
        FcBool colour = FcFalse;
        if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour)
            continue; // bitmap emoji cannot be drawn as outlines
        FcChar8* format = nullptr;
        // Only the two outline formats go on; a Type 1 font, for example, is dropped here without
        // being loaded.
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch
            || (qstrcmp(reinterpret_cast<const char*>(format), "TrueType") != 0
                && qstrcmp(reinterpret_cast<const char*>(format), "CFF") != 0))
            continue;
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetString(font, FC_FAMILY, 0, &family);
        // The strings belong to the font set, so they are copied before it is destroyed. A font
        // without a family name gets preference 2.
        candidates.push_back(
            {preference(family ? QString::fromUtf8(reinterpret_cast<const char*>(family)) : QString()),
                QString::fromUtf8(reinterpret_cast<const char*>(file)), index});
    }
    FcFontSetDestroy(sorted);
    // The sort must be stable to keep fontconfig's order within one preference: 2, 1, 0, 1 becomes
    // 0, 1, 1, 2 with the two 1s in their old order.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.preference < b.preference; });
    for (const Candidate& candidate : candidates) {
        // The loaded font has the last word: one that failed to load, or whose own character map
        // lacks the character, is passed over for the next.
        if (auto font = loadFace(candidate.path, candidate.index); font && font->hasGlyph(character))
            return font;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<const PdfFont> fallbackFont(char32_t character, int weight, const QByteArray& language)
{
    const std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<const PdfFont>>& fonts = foundFonts[{weight, language}];
    for (const auto& font : fonts) {
        if (font->hasGlyph(character))
            return font;
    }
    const auto key = std::make_tuple(weight, language, character);
    if (lackingCharacters.count(key))
        return nullptr;
    std::shared_ptr<const PdfFont> font = askFontconfig(character, weight, language);
    if (!font) {
        if (lackingCharacters.size() >= maxLackingCharacters)
            lackingCharacters.clear();
        lackingCharacters.insert(key);
        return nullptr;
    }
    // No font enters the list twice: this one has the character, and the loop above found none in
    // the list that does.
    fonts.push_back(font);
    return font;
}

} // namespace tessaly::badge
