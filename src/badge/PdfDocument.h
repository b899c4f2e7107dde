#pragma once

#include "badge/Canvas.h"
#include "badge/PdfPage.h"
#include "badge/PdfResources.h"

#include <memory>
#include <QByteArray>
#include <vector>

namespace tessaly::badge {

// A PDF document of one or more pages. The pages share the document's fonts and pictures: each
// font is embedded once, cut to the glyphs of all pages, and each picture is one object however
// many pages draw it.
//
// A badge is a document of one page drawn through the document itself (the size constructor
// and the canvas operations); a sheet adds its pages with addPage and draws on each.
class PdfDocument final : public BadgeCanvas {
public:
    // No pages yet.
    PdfDocument();
    // One page, drawn on through the document.
    PdfDocument(double widthPt, double heightPt);
    ~PdfDocument() override;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // A new last page. The page before is finished (PdfPage::finish): it is no longer drawn on.
    // The reference stays valid as long as the document.
    PdfPage& addPage(double widthPt, double heightPt);
    std::size_t pageCount() const { return m_pages.size(); }

    // The last page's size and rotation.
    double width() const { return lastPage().width(); }
    double height() const { return lastPage().height(); }
    void setRotation(int degrees) { lastPage().setRotation(degrees); }

    // Drawing on the last page.
    void fillRect(double x, double y, double width, double height, Rgb colour) override;
    void strokeLine(double x1, double y1, double x2, double y2, double thickness, Rgb colour) override;
    void drawText(const QString& text, double x, double y, double size,
        const std::shared_ptr<const PdfFont>& font, Rgb colour) override;
    void drawImage(const std::shared_ptr<const PdfImage>& image, double x, double y, double width,
        double height) override;

    // The badge embeds both fonts even when it draws nothing with one of them (then as a
    // subset of the missing-glyph shape alone): named in the last page's resources.
    void embedFont(const std::shared_ptr<const PdfFont>& font) { lastPage().embedFont(font); }

    // Serialises the document. Throws Error when the writer fails.
    QByteArray save() const;

private:
    PdfPage& lastPage() const;

    PdfResources m_resources;
    std::vector<std::unique_ptr<PdfPage>> m_pages;
};

// Whether documents saved from now on embed the badge fonts whole instead of cut to the glyphs
// drawn (process-wide; for tests comparing the two).
void embedBadgeFontsWhole(bool whole);

} // namespace tessaly::badge
