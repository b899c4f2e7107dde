#include "badge/TextFit.h"

#include "badge/PdfDocument.h"
#include "FuzzSupport.h"

#include <cstdlib>

namespace tessaly::fuzz {

void textFit(Bytes data)
{
    if (data.size() < 4)
        return;
    // A box as the templates ask for: 1 to 4 lines, 1 to 256 points wide, sizes 4 to 35.5 points.
    const int maxLines = 1 + data[0] % 4;
    const double maxWidth = 1 + data[1];
    const double maxSize = 4 + (data[2] % 64) / 2.0;
    const double minSize = std::min(maxSize, 4 + (data[3] % 16) / 2.0);
    const auto& font = (data[2] & 0x80) ? *boldFont() : *regularFont();
    const QString text = QString::fromUtf8(toBytes(data.subspan(4)));

    (void)badge::splitWords(text);
    const badge::TextFit fit = badge::fitText(text, font, maxSize, minSize, maxWidth, maxLines);
    if (fit.lines.size() > maxLines || fit.size < minSize || fit.size > maxSize)
        std::abort(); // a fit outside its box overlaps what is drawn below it
    (void)badge::wrapText(text, font, minSize, maxWidth, maxLines);
    const QString truncated = badge::truncateText(text, font, maxSize, maxWidth);

    // Drawing lays the lines out again with the fallback fonts, and saving subsets those fonts.
    badge::PdfDocument page(maxWidth, 100);
    const auto& shared = (data[2] & 0x80) ? boldFont() : regularFont();
    for (const QString& line : fit.lines)
        page.drawText(line, 0, 50, fit.size, shared, {});
    page.drawText(truncated, 0, 10, maxSize, shared, {});
    (void)page.save();
}

} // namespace tessaly::fuzz
