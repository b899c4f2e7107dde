#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

namespace tessaly {

// The size of a page as it is defined (its media box, not turned by /Rotate), in millimetres:
// the label as it is fed.
struct PageSizeMm {
    double width = 0;
    double height = 0;
};

// The first page's size of a PDF: its media box as defined; a /Rotate does not swap the sides
// (the print service turns such a page back onto the label itself). Nothing when the bytes are
// not a PDF with at least one page.
std::optional<PageSizeMm> firstPageSizeMm(const QByteArray& pdf);
// The same from the PDF's standard Base64 text, decoding only the parts that are read (the
// header, the cross-reference table and the page tree; not the fonts and pictures).
std::optional<PageSizeMm> firstPageSizeMmOfBase64(const QByteArray& base64);
// The same from a file, reading only what the page tree needs.
std::optional<PageSizeMm> firstPageSizeMmOfFile(const QString& path);

} // namespace tessaly
