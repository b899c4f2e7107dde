#pragma once

#include <QString>
#include <QStringList>

namespace tessaly::badge {

class PdfFont;

// The ellipsis appended, without a space, to shortened text.
inline constexpr char16_t ellipsis = u'\u2026';

struct TextFit {
    double size = 0;
    QStringList lines;
};

// The words of a text: split at runs of Unicode white space (no-break space and line breaks
// included); empty words dropped.
QStringList splitWords(const QString& text);

// Word wrapping into at most `maxLines` lines of at most `maxWidth` points; a word wider than
// a line is broken between characters. When text is left over (whole words, or the end of a
// broken word), the last line ends in "…".
QStringList wrapText(const QString& text, const PdfFont& font, double size, double maxWidth, int maxLines);

// The largest size from `maxSize` down to `minSize` (in `step`s) whose lines hold the whole
// text, without breaking a word when all `maxLines` lines are used; else `minSize` with
// whatever the wrap gives (its last line ending in "…" when text was dropped).
TextFit fitText(const QString& text, const PdfFont& font, double maxSize, double minSize, double maxWidth,
    int maxLines, double step = 0.5);

// One line, shortened from its end and closed with "…" when it is wider than `maxWidth`.
QString truncateText(const QString& text, const PdfFont& font, double size, double maxWidth);

// The left edge that centres a thing `width` wide on a span from 0 to `total`.
inline double centerOffset(double total, double width)
{
    return (total - width) / 2;
}

} // namespace tessaly::badge
