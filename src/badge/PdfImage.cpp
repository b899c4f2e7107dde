/*
 * Turns PNG and JPEG bytes into picture data that a PDF can hold, and writes that data into a
 * document as an image XObject. Both loaders walk the file's chunks or segments, throw Error on
 * input they can't use, and fill one PdfImage with data, filter name, colour space and decoding
 * hints. A JPEG is kept as it came; a PNG either keeps its compressed rows or is decoded and
 * compressed again, with transparency split off as a soft mask. makeXObject runs last and works
 * from those fields alone, so a loader has to set values that agree with each other.
 */
#include "PdfImage.h"

#include "badge/BigEndian.h"
#include "badge/Deflate.h"
#include "badge/PdfSyntax.h"
#include "host/Error.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <QImage>
#include <qpdf/QPDF.hh>

namespace tessaly::badge {

namespace {

using Object = QPDFObjectHandle;

// Plain char may be signed, so a byte such as 0xFF would fail the marker comparisons and spoil the
// shifts; the parsers read through this unsigned view.
const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// The 64-bit parameters keep the product from overflowing: two sides of 2147483647 still multiply
// to less than 2^62.
void checkPixelCount(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        throw Error(QStringLiteral("The picture has no size"));
    if (width * height > maxPicturePixels)
        throw Error(QStringLiteral("The picture is too large (%1 × %2 pixels)").arg(width).arg(height));
}

} // namespace

std::shared_ptr<const PdfImage> PdfImage::fromPng(const QByteArray& png)
{
    const unsigned char* bytes = bytesOf(png);
    const std::size_t size = std::size_t(png.size());
    // 33 bytes are the 8-byte signature plus a complete IHDR chunk: 4 length, 4 type, 13 data and
    // 4 checksum.
    if (size < 33 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0)
        throw Error(QStringLiteral("The picture is not a PNG file"));

    std::shared_ptr<PdfImage> image(new PdfImage());
    int bitDepth = 0;
    int colourType = -1;
    int interlace = 0;
    bool transparency = false;
    QByteArray palette;
    QByteArray idat;
    // Each chunk costs 12 bytes beside its data (length, type, checksum). A chunk at 8 with 13
    // data bytes therefore puts the next one at 33.
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = be32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        // Testing the length alone first keeps the sum in the second test from wrapping where
        // size_t has 32 bits.
        if (length > size || at + 12 + length > size)
            throw Error(QStringLiteral("The PNG file is truncated"));
        const unsigned char* data = bytes + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            // Clamped before the cast, since a larger value would turn negative as an int.
            image->m_width = int(std::min<std::uint32_t>(be32(data), INT32_MAX));
            image->m_height = int(std::min<std::uint32_t>(be32(data + 4), INT32_MAX));
            bitDepth = data[8];
            colourType = data[9];
            interlace = data[12];
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            palette = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            transparency = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // A PNG may split its single zlib stream over several IDAT chunks, so their contents
            // are joined in file order before use.
            idat.append(reinterpret_cast<const char*>(data), qsizetype(length));
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + std::size_t(length);
    }
    // A colour type of 0 is valid greyscale, which is why -1 stands for "no usable IHDR seen".
    if (colourType < 0 || idat.isEmpty())
        throw Error(QStringLiteral("The PNG file is damaged"));
    checkPixelCount(image->m_width, image->m_height);

    // Opaque, non-interlaced PNGs keep their compressed rows: PDF decodes them with the PNG
    // predictor. Only rows that decode completely are passed on; other data goes to the same
    // decoder as in black and white, so both modes keep or refuse a damaged file alike.
    const bool validDepth
        = colourType == 2 ? bitDepth == 8 : bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    const int samples = colourType == 2 ? 3 : 1;
    // A row is one filter byte plus its samples packed into whole bytes. Ten pixels of 1 bit take
    // (10 + 7) / 8 = 2 bytes, so 3 in all; ten RGB pixels of 8 bits take 31.
    const std::size_t rowBytes = 1 + (std::size_t(image->m_width) * samples * std::size_t(bitDepth) + 7) / 8;
    // The inflating test comes last, so its work is spent only on files that already qualify by
    // their header. Palette pictures need a PLTE chunk, because the indices mean nothing without
    // it.
    const bool passThrough = interlace == 0 && !transparency && validDepth
        && (colourType == 0 || colourType == 2 || (colourType == 3 && !palette.isEmpty()))
        && inflatesToPngRows(idat, rowBytes, std::size_t(image->m_height));
    if (passThrough) {
        image->m_data = std::move(idat);
        image->m_filter = "/FlateDecode";
        image->m_bitsPerComponent = bitDepth;
        // A count above zero is what makes makeXObject write the predictor parameters. A palette
        // picture counts as one colour, since its rows hold one index per pixel.
        image->m_predictorColours = colourType == 2 ? 3 : 1;
        if (colourType == 3)
            image->m_palette = std::move(palette);
        else
            image->m_colourSpace = colourType == 2 ? "/DeviceRGB" : "/DeviceGray";
        return image;
    }

    QImage decoded;
    if (!decoded.loadFromData(png, "PNG") || decoded.isNull())
        throw Error(QStringLiteral("The PNG file could not be decoded"));
    // Asked before the conversion below. In a grey picture red, green and blue are equal, so the
    // red byte alone can serve as the grey sample.
    const bool colour = !decoded.allGray();
    const bool alpha = decoded.hasAlphaChannel();
    // This format also fixes the byte order in memory as R, G, B, A on every platform, which the
    // loop's row[0] to row[3] rely on.
    decoded = decoded.convertToFormat(QImage::Format_RGBA8888); // straight alpha
    const int width = decoded.width();
    const int height = decoded.height();
    const int channels = colour ? 3 : 1;
    // Widening the width first makes the whole product 64-bit on 64-bit systems. The loop fills
    // every byte, so the buffers can start uninitialised.
    QByteArray pixels(qsizetype(width) * height * channels, Qt::Uninitialized);
    QByteArray alphaChannel(alpha ? qsizetype(width) * height : 0, Qt::Uninitialized);
    char* out = pixels.data();
    char* alphaOut = alphaChannel.data();
    bool opaque = true;
    for (int y = 0; y < height; ++y) {
        const uchar* row = decoded.constScanLine(y);
        for (int x = 0; x < width; ++x, row += 4) {
            *out++ = char(row[0]);
            if (colour) {
                *out++ = char(row[1]);
                *out++ = char(row[2]);
            }
            if (alpha) {
                *alphaOut++ = char(row[3]);
                opaque = opaque && row[3] == 255;
            }
        }
    }
    image->m_width = width;
    image->m_height = height;
    image->m_colourSpace = colour ? "/DeviceRGB" : "/DeviceGray";
    image->m_filter = "/FlateDecode";
    image->m_data = zlibCompress(pixels, 6);
    // An alpha channel that is 255 throughout changes nothing, so no mask is stored; a single
    // lower value keeps the whole channel.
    if (alpha && !opaque)
        image->m_softMask = zlibCompress(alphaChannel, 6);
    return image;
}

namespace {

// The orientation tag of an EXIF block (`data` at its TIFF header); 1 when absent.
int exifOrientation(const unsigned char* data, std::size_t size)
{
    // The TIFF header takes 8 bytes: byte order mark, the number 42 and the offset of the first
    // directory. Offsets count from the start of this header.
    if (size < 8)
        return 1;
    const bool little = data[0] == 'I' && data[1] == 'I';
    if (!little && !(data[0] == 'M' && data[1] == 'M'))
        return 1;
    auto u16 = [&](std::size_t at) -> unsigned {
        return little ? unsigned(data[at] | data[at + 1] << 8) : unsigned(data[at] << 8 | data[at + 1]);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8
                | std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24
                      : be32(data + at);
    };
    if (u16(2) != 42)
        return 1;
    const std::size_t directory = u32(4);
    if (directory + 2 > size)
        return 1;
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        // A directory is a 2-byte count followed by 12-byte entries. With the directory at 8,
        // entries start at 10, 22, 34 and so on.
        const std::size_t entry = directory + 2 + 12 * std::size_t(i);
        if (entry + 12 > size)
            break;
        // Type 3 is a 16-bit number, stored in the first two bytes of the 4-byte value field in
        // either byte order, hence the read at entry + 8.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
            const unsigned value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

} // namespace

std::shared_ptr<const PdfImage> PdfImage::fromJpeg(const QByteArray& jpeg)
{
    const unsigned char* bytes = bytesOf(jpeg);
    const std::size_t size = std::size_t(jpeg.size());
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        throw Error(QStringLiteral("The picture is not a JPEG file"));
    std::shared_ptr<PdfImage> image(new PdfImage());
    int components = 0;
    int precision = 0;
    int frameType = 0;
    bool adobe = false;
    int adobeTransform = -1;
    for (std::size_t at = 2; at + 4 <= size;) {
        if (bytes[at] != 0xFF)
            throw Error(QStringLiteral("The JPEG file is damaged"));
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone with no length field, so reading one would take unrelated
        // bytes for a length.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker. For a marker at 20 with length
        // 17, the payload is the 15 bytes from 24 and the next marker is at 39.
        const std::size_t length = be16(bytes + at + 2);
        if (length < 2 || at + 2 + length > size)
            throw Error(QStringLiteral("The JPEG file is truncated"));
        const unsigned char* segment = bytes + at + 4;
        const std::size_t segmentSize = length - 2;
        // C4, C8 and CC lie within the frame header range but mark Huffman tables, a reserved code
        // and arithmetic coding settings.
        const bool startOfFrame
            = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame && segmentSize >= 6) {
            frameType = marker;
            precision = segment[0];
            // The frame header stores the height before the width.
            image->m_height = be16(segment + 1);
            image->m_width = be16(segment + 3);
            components = segment[5];
        } else if (marker == 0xEE && segmentSize >= 12 && std::memcmp(segment, "Adobe", 5) == 0) {
            adobe = true;
            adobeTransform = segment[11];
        } else if (marker == 0xE1 && segmentSize >= 14 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
            // Only recorded here: makeXObject writes the pixels as stored, without turning them.
            image->m_orientation = exifOrientation(segment + 6, segmentSize - 6);
        } else if (marker == 0xDA) {
            // Entropy-coded data follows the start of scan and has no segment lengths to step by.
            break;
        }
        at += 2 + length;
    }
    if (frameType == 0)
        throw Error(QStringLiteral("The JPEG file has no frame header"));
    // PDF readers handle baseline, extended sequential and progressive Huffman coding.
    if (frameType != 0xC0 && frameType != 0xC1 && frameType != 0xC2)
        throw Error(QStringLiteral("The JPEG coding is not supported"));
    if (precision != 8)
        throw Error(QStringLiteral("Only 8-bit JPEG files are supported"));
    // Passed through undecoded, so the pixel limit of decoded pictures does not apply (phone
    // photos are often larger); the download cap bounds the file.
    if (image->m_width <= 0 || image->m_height <= 0)
        throw Error(QStringLiteral("The picture has no size"));
    switch (components) {
    case 1:
        image->m_colourSpace = "/DeviceGray";
        break;
    case 3:
        image->m_colourSpace = "/DeviceRGB";
        break;
    case 4:
        image->m_colourSpace = "/DeviceCMYK";
        image->m_invertCmyk = adobe; // Adobe CMYK JPEGs are stored inverted
        break;
    default:
        throw Error(QStringLiteral("The JPEG colour components are not supported"));
    }
    // Without this hint a reader would by default convert three-component data from YCbCr and give
    // wrong colours.
    if (components == 3 && adobe && adobeTransform == 0) // RGB, not YCbCr
        image->m_colourTransform = 0;
    image->m_filter = "/DCTDecode";
    image->m_data = jpeg;
    return image;
}

namespace {

// Expects data already encoded with `filter`; nothing is compressed here. The caller adds size,
// colour space and bit depth.
Object imageStream(QPDF& pdf, const QByteArray& data, const QByteArray& filter, Object parameters)
{
    Object stream = pdf.newStream();
    stream.replaceStreamData(bufferOf(data), Object::newName(filter.toStdString()), parameters);
    Object dictionary = stream.getDict();
    dictionary.replaceKey("/Type", Object::newName("/XObject"));
    dictionary.replaceKey("/Subtype", Object::newName("/Image"));
    return stream;
}

} // namespace

QPDFObjectHandle PdfImage::makeXObject(QPDF& pdf) const
{
    Object parameters = Object::newNull();
    if (m_predictorColours > 0) {
        parameters = Object::newDictionary();
        // Values from 10 up announce PNG rows, each starting with its own filter byte. Colours,
        // bits and columns must match the rows checked in fromPng, or the reader splits them at
        // the wrong places.
        parameters.replaceKey("/Predictor", Object::newInteger(15));
        parameters.replaceKey("/Colors", Object::newInteger(m_predictorColours));
        parameters.replaceKey("/BitsPerComponent", Object::newInteger(m_bitsPerComponent));
        parameters.replaceKey("/Columns", Object::newInteger(m_width));
    } else if (m_colourTransform >= 0) {
        parameters = Object::newDictionary();
        parameters.replaceKey("/ColorTransform", Object::newInteger(m_colourTransform));
    }
    Object stream = imageStream(pdf, m_data, m_filter, parameters);
    Object dictionary = stream.getDict();
    dictionary.replaceKey("/Width", Object::newInteger(m_width));
    dictionary.replaceKey("/Height", Object::newInteger(m_height));
    dictionary.replaceKey("/BitsPerComponent", Object::newInteger(m_bitsPerComponent));
    if (!m_palette.isEmpty()) {
        Object colourSpace = Object::newArray();
        colourSpace.appendItem(Object::newName("/Indexed"));
        colourSpace.appendItem(Object::newName("/DeviceRGB"));
        // Indexed wants the highest index, not the count: a 768-byte palette has 256 colours and
        // gives 255.
        colourSpace.appendItem(Object::newInteger(m_palette.size() / 3 - 1));
        colourSpace.appendItem(Object::newString(m_palette.toStdString()));
        dictionary.replaceKey("/ColorSpace", colourSpace);
    } else {
        dictionary.replaceKey("/ColorSpace", Object::newName(m_colourSpace.toStdString()));
    }
    // Each 1, 0 pair reverses one of the four inks, so a stored 255 reads as 0 and a stored 0 as
    // full ink.
    if (m_invertCmyk)
        dictionary.replaceKey("/Decode", realArray({1, 0, 1, 0, 1, 0, 1, 0}));
    if (!m_softMask.isEmpty()) {
        // The mask was compressed from plain 8-bit samples without filter bytes, so it takes no
        // predictor parameters.
        Object mask = imageStream(pdf, m_softMask, "/FlateDecode", Object::newNull());
        Object maskDictionary = mask.getDict();
        maskDictionary.replaceKey("/Width", Object::newInteger(m_width));
        maskDictionary.replaceKey("/Height", Object::newInteger(m_height));
        maskDictionary.replaceKey("/ColorSpace", Object::newName("/DeviceGray"));
        maskDictionary.replaceKey("/BitsPerComponent", Object::newInteger(8));
        dictionary.replaceKey("/SMask", mask);
    }
    return stream;
}

} // namespace tessaly::badge
