#pragma once

#include <memory>
#include <QByteArray>

class QPDF;
class QPDFObjectHandle;

namespace tessaly::badge {

// Largest picture, in pixels, that is decoded (PNG, and every picture in black and white):
// about 100 MB as RGBA. A JPEG is passed through undecoded and has no such limit.
inline constexpr qint64 maxPicturePixels = 25'000'000;

// A picture prepared for embedding: PNG data (with alpha as a soft mask) or a JPEG passed
// through. Immutable, shared by documents.
class PdfImage {
public:
    // Throw Error when the bytes are not a readable file of that kind or are too large.
    static std::shared_ptr<const PdfImage> fromPng(const QByteArray& png);
    static std::shared_ptr<const PdfImage> fromJpeg(const QByteArray& jpeg);

    // Pixel size as displayed (EXIF orientation of a JPEG applied).
    int width() const { return m_orientation >= 5 ? m_height : m_width; }
    int height() const { return m_orientation >= 5 ? m_width : m_height; }
    bool hasSoftMask() const { return !m_softMask.isEmpty(); }
    // EXIF 1..8: how the stored rows are turned for display (1 as stored).
    int orientation() const { return m_orientation; }

    // The image XObject (with its soft mask), a new object of `pdf`.
    QPDFObjectHandle makeXObject(QPDF& pdf) const;

private:
    PdfImage() = default;

    int m_width = 0;
    int m_height = 0;
    int m_bitsPerComponent = 8;
    QByteArray m_colourSpace; // "/DeviceRGB", "/DeviceGray", "/DeviceCMYK"; empty when indexed
    QByteArray m_palette; // RGB triples of an indexed image
    QByteArray m_filter; // "/FlateDecode" or "/DCTDecode"
    int m_predictorColours = 0; // > 0: the data is PNG IDAT, decoded with a PNG predictor
    bool m_invertCmyk = false; // Adobe CMYK JPEG: stored inverted
    int m_colourTransform = -1; // >= 0: DCTDecode ColorTransform
    int m_orientation = 1; // EXIF 1..8
    QByteArray m_data;
    QByteArray m_softMask; // 8-bit grey alpha, Flate-compressed
};

} // namespace tessaly::badge
