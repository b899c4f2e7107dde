/*
 * Collects drawing on pages and writes it out as a PDF through qpdf. Canvas calls go to the last
 * page, while fonts and pictures are gathered in resources shared by all pages, which refer to
 * them by index. Nothing of the PDF exists before save, which works in a fixed order: fonts first,
 * because cutting them settles the new glyph ids, then pictures, then the pages, whose content is
 * produced with those ids.
 */
#include "PdfDocument.h"

#include "badge/PdfFont.h"
#include "badge/PdfFontFile.h"
#include "badge/PdfImage.h"
#include "badge/PdfSyntax.h"
#include "host/Error.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace tessaly::badge {

namespace {

using Object = QPDFObjectHandle;

// Relaxed order is enough, since the flag guards no other data.
std::atomic<bool> badgeFontsWhole {false};

} // namespace

PdfDocument::PdfDocument() = default;

PdfDocument::PdfDocument(double widthPt, double heightPt)
{
    addPage(widthPt, heightPt);
}

PdfDocument::~PdfDocument() = default;

PdfPage& PdfDocument::addPage(double widthPt, double heightPt)
{
    if (!m_pages.empty())
        m_pages.back()->finish();
    // The vector holds pointers, so when it grows the pages stay where they are and references
    // returned earlier remain valid.
    m_pages.push_back(std::make_unique<PdfPage>(m_resources, widthPt, heightPt));
    return *m_pages.back();
}

PdfPage& PdfDocument::lastPage() const
{
    // Release builds normally compile this check out, so a page must have been added before any
    // drawing, or before asking for the size or rotation.
    Q_ASSERT_X(!m_pages.empty(), "PdfDocument", "drawing on a document without pages");
    return *m_pages.back();
}

void PdfDocument::fillRect(double x, double y, double width, double height, Rgb colour)
{
    lastPage().fillRect(x, y, width, height, colour);
}

void PdfDocument::strokeLine(double x1, double y1, double x2, double y2, double thickness, Rgb colour)
{
    lastPage().strokeLine(x1, y1, x2, y2, thickness, colour);
}

void PdfDocument::drawText(const QString& text, double x, double y, double size,
    const std::shared_ptr<const PdfFont>& font, Rgb colour)
{
    lastPage().drawText(text, x, y, size, font, colour);
}

void PdfDocument::drawImage(
    const std::shared_ptr<const PdfImage>& image, double x, double y, double width, double height)
{
    lastPage().drawImage(image, x, y, width, height);
}

QByteArray PdfDocument::save() const
{
    try {
        QPDF pdf;
        pdf.emptyPDF();

        // Read once, so that all fonts of one document are treated alike even if the flag changes
        // meanwhile.
        const bool whole = badgeFontsWhole.load(std::memory_order_relaxed);
        std::vector<WrittenFont> fonts;
        fonts.reserve(m_resources.fonts().size());
        // The written fonts keep the order of the resources, so one index finds both a font's name
        // and its object. The same holds for the pictures below.
        for (const PdfResources::Font& font : m_resources.fonts())
            fonts.push_back(writeFont(pdf, *font.font, font.widths, font.unicode, whole));
        std::vector<Object> images;
        images.reserve(m_resources.images().size());
        for (const PdfResources::Image& image : m_resources.images())
            images.push_back(image.image->makeXObject(pdf));

        // Turns a glyph id of the original font into the id it has in the embedded one. Page
        // content needs this mapping, so it can only be made after every font is written.
        const auto newId = [&](std::size_t font, std::uint16_t id) {
            return fonts[font].newId(id);
        };
        QPDFPageDocumentHelper pages(pdf);
        for (const std::unique_ptr<PdfPage>& page : m_pages) {
            Object resources = Object::newDictionary();
            if (!page->fonts().empty()) {
                Object fontDictionary = Object::newDictionary();
                // A page names only the fonts it uses, but the object behind a name is the same on
                // every page.
                for (std::size_t index : page->fonts())
                    fontDictionary.replaceKey(
                        m_resources.fonts()[index].name.toStdString(), fonts[index].object);
                resources.replaceKey("/Font", fontDictionary);
            }
            if (!page->images().empty()) {
                Object xObjects = Object::newDictionary();
                for (std::size_t index : page->images())
                    xObjects.replaceKey(m_resources.images()[index].name.toStdString(), images[index]);
                resources.replaceKey("/XObject", xObjects);
            }
            Object dictionary = Object::newDictionary();
            dictionary.replaceKey("/Type", Object::newName("/Page"));
            dictionary.replaceKey("/MediaBox", realArray({0, 0, page->width(), page->height()}));
            // Brings any angle into 0 to 359: -90 becomes 270 and 450 becomes 90. A full turn
            // gives 0, which is the default and is not written.
            if (const int rotation = ((page->rotation() % 360) + 360) % 360; rotation != 0)
                dictionary.replaceKey("/Rotate", Object::newInteger(rotation));
            dictionary.replaceKey("/Resources", resources);
            dictionary.replaceKey("/Contents", compressedStream(pdf, page->compressedContent(newId)));
            // The false argument appends the page at the end, keeping the order in which pages
            // were added.
            pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dictionary)), false);
        }

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // Every stream is encoded already: qpdf must neither decode nor compress again.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        // 1.4 for soft masks (an empty document says 1.3); 1.6 for OpenType font files.
        const bool openType = std::any_of(m_resources.fonts().begin(), m_resources.fonts().end(),
            [](const PdfResources::Font& use) { return use.font->isSubsetted() && use.font->isCff(); });
        writer.setMinimumPDFVersion(openType ? "1.6" : "1.4");
        writer.write();
        std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        // Copies the bytes, as the buffer is released on return.
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), qsizetype(out->getSize()));
    } catch (const Error&) {
        // An Error raised while fonts, pictures or pages are written keeps its own message; other
        // standard exceptions, such as qpdf's, are wrapped below so that callers need to catch
        // only Error.
        throw;
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("The PDF could not be written: %1").arg(QString::fromUtf8(e.what())));
    }
}

void embedBadgeFontsWhole(bool whole)
{
    badgeFontsWhole.store(whole, std::memory_order_relaxed);
}

} // namespace tessaly::badge
