#pragma once

#include <optional>
#include <QByteArray>

namespace tessaly {

// The size of a page as it is shown, in millimetres.
struct PageSizeMm {
    double width = 0;
    double height = 0;
};

// The first page's size of a PDF: its media box, turned by its /Rotate (90 or 270 swap the
// sides). Nothing when the bytes are not a PDF with at least one page.
std::optional<PageSizeMm> firstPageSizeMm(const QByteArray& pdf);
// The same from the PDF's standard Base64 text, decoding only the parts that are read (the
// header, the cross-reference table and the page tree; not the fonts and pictures).
std::optional<PageSizeMm> firstPageSizeMmOfBase64(const QByteArray& base64);

} // namespace tessaly
