#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

namespace tessaly {

// The size of a page as it is defined (its media box, not turned by /Rotate), in millimetres,
// and the quarter turns a viewer gives it.
struct PageSizeMm {
    double width = 0;
    double height = 0;
    int rotate = 0; // the page's /Rotate: 0, 90, 180 or 270 degrees clockwise

    // A quarter turn either way: a viewer shows the page with its sides swapped.
    bool turnedSideways() const { return rotate % 180 == 90; }
};

// The first page's size of a PDF: its media box as defined and its /Rotate (a multiple of 90,
// brought into 0 to 270; anything else counts as 0). Nothing when the bytes are not a PDF with
// at least one page.
std::optional<PageSizeMm> firstPageSizeMm(const QByteArray& pdf);
// The same from the PDF's standard Base64 text, decoding only the parts that are read (the
// header, the cross-reference table and the page tree; not the fonts and pictures).
std::optional<PageSizeMm> firstPageSizeMmOfBase64(const QByteArray& base64);
// The same from a file, reading only what the page tree needs.
std::optional<PageSizeMm> firstPageSizeMmOfFile(const QString& path);

} // namespace tessaly
