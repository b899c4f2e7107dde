/*
 * Decodes the input as a picture, draws it on a small PDF page and serialises the page.
 */
#include "badge/PdfDocument.h"
#include "badge/PdfImage.h"
#include "badge/Pictures.h"
#include "FuzzSupport.h"
#include "host/Error.h"

namespace tessaly::fuzz {

void picture(Bytes data)
{
    if (data.empty())
        return;
    // Bit 0 picks JPEG, bit 1 the black and white path: byte 7 gives mode 3, which is both.
    const unsigned mode = data[0] % 4;
    const QByteArray bytes = toBytes(data.subspan(1));
    // The format comes from the server's content type, so either decoder may get either kind.
    const QString format = mode % 2 ? QStringLiteral("jpg") : QStringLiteral("png");
    try {
        std::shared_ptr<const badge::PdfImage> image;
        if (mode >= 2)
            image = badge::PdfImage::fromPng(badge::toBlackAndWhitePng(bytes, format));
        else if (format == u"png")
            image = badge::PdfImage::fromPng(bytes);
        else
            image = badge::PdfImage::fromJpeg(bytes);
        badge::PdfDocument document(100, 100);
        // The height keeps the proportions: 200 by 100 pixels are drawn 80 by 40.
        document.drawImage(image, 10, 10, 80, 80.0 * image->height() / std::max(1, image->width()));
        document.save();
    } catch (const Error&) {
    }
}

} // namespace tessaly::fuzz
