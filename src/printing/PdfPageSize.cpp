#include "PdfPageSize.h"

#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace tessaly {

namespace {

constexpr double kMillimetresPerPoint = 25.4 / 72;

} // namespace

std::optional<PageSizeMm> firstPageSizeMm(const QByteArray& pdf)
{
    if (pdf.isEmpty())
        return std::nullopt;
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        // Only the page tree is read; content streams stay untouched.
        document.processMemoryFile("badge", pdf.constData(), size_t(pdf.size()));
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
        if (pages.empty())
            return std::nullopt;
        QPDFPageObjectHelper page = pages.front();
        QPDFObjectHandle box = page.getMediaBox();
        if (!box.isRectangle())
            return std::nullopt;
        const QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
        PageSizeMm size {std::abs(rect.urx - rect.llx) * kMillimetresPerPoint,
            std::abs(rect.ury - rect.lly) * kMillimetresPerPoint};
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        if (rotate.isInteger() && (rotate.getIntValue() % 180 + 180) % 180 == 90)
            std::swap(size.width, size.height);
        if (!(size.width > 0 && size.height > 0))
            return std::nullopt;
        return size;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace tessaly
