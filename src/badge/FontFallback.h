#pragma once

#include <memory>
#include <QByteArray>

namespace tessaly::badge {

class PdfFont;

// A font on this system with a glyph for `character`, found through fontconfig: the Noto
// families first, then any font with outlines, nearest to `weight` (OS/2 weight class) and
// suited to `language` where the letters of a script differ by language (Chinese, Japanese,
// Korean). Fonts found once are asked first for later characters of the same weight and
// language, so a name stays in one font. Null when no font has the character.
// Safe to call from several threads; every font is loaded once per process.
std::shared_ptr<const PdfFont> fallbackFont(char32_t character, int weight, const QByteArray& language);

} // namespace tessaly::badge
