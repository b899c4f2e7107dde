#include "Pictures.h"

#include "badge/Deflate.h"
#include "badge/PdfImage.h"
#include "badge/QrMatrix.h"
#include "host/Error.h"

#include <cstring>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <qrcodegen/qrcodegen.hpp>
#include <stdexcept>

namespace tessaly::badge {

namespace {

void appendBigEndian(QByteArray& out, quint32 value)
{
    out.append(char(value >> 24));
    out.append(char(value >> 16));
    out.append(char(value >> 8));
    out.append(char(value));
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    appendBigEndian(out, crc32Of(out.constData() + start, std::size_t(out.size() - start)));
}

// A PNG file of rows that already carry their filter byte (0: none).
QByteArray encodePng(int width, int height, int bitDepth, int colourType, const QByteArray& rows)
{
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append(char(bitDepth));
    header.append(char(colourType));
    header.append(3, '\0'); // compression, filter method, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlibCompress(rows, 6));
    appendChunk(png, "IEND", {});
    return png;
}

// One bit per pixel, 1 white: the form of a picture that is all black and white and opaque.
// Such a PNG goes into the PDF without being decoded again.
QByteArray encodeBitmapPng(int width, int height, auto&& isWhite)
{
    const int rowBytes = (width + 7) / 8;
    QByteArray rows(qsizetype(rowBytes + 1) * height, '\0');
    for (int y = 0; y < height; ++y) {
        char* row = rows.data() + qsizetype(rowBytes + 1) * y + 1;
        for (int x = 0; x < width; ++x) {
            if (isWhite(x, y))
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
    }
    return encodePng(width, height, 1, 0, rows);
}

} // namespace

QByteArray toBlackAndWhitePng(const QByteArray& bytes, const QString& format)
{
    Q_UNUSED(format); // the decoder goes by the content
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true); // EXIF orientation, as the colour picture is shown
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPicturePixels)
        throw Error(
            QStringLiteral("The picture is too large (%1 × %2 pixels)").arg(size.width()).arg(size.height()));
    QImage image = reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("The picture could not be decoded: %1").arg(reader.errorString()));
    image = image.convertToFormat(QImage::Format_RGBA8888); // straight alpha
    const int width = image.width();
    const int height = image.height();

    auto white = [&](int x, int y) {
        const uchar* pixel = image.constScanLine(y) + 4 * x;
        // Plain channel mean, no weighting: (R + G + B) / 3 > 128 ⇔ R + G + B > 384.
        return int(pixel[0]) + pixel[1] + pixel[2] > 384;
    };
    if (!image.hasAlphaChannel() || [&] {
            for (int y = 0; y < height; ++y) {
                const uchar* row = image.constScanLine(y);
                for (int x = 0; x < width; ++x) {
                    if (row[4 * x + 3] != 255)
                        return false;
                }
            }
            return true;
        }())
        return encodeBitmapPng(width, height, white);

    // Grey and alpha, 8 bits each.
    QByteArray rows(qsizetype(2 * width + 1) * height, '\0');
    for (int y = 0; y < height; ++y) {
        char* row = rows.data() + qsizetype(2 * width + 1) * y + 1;
        const uchar* pixels = image.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[2 * x] = white(x, y) ? char(255) : char(0);
            row[2 * x + 1] = char(pixels[4 * x + 3]);
        }
    }
    return encodePng(width, height, 8, 4, rows);
}

QByteArray makeQrPng(const QString& text)
{
    try {
        const QrMatrix code = encodeQr(text.toUtf8());
        const int modules = code.size;
        constexpr int side = 512;
        constexpr int rowBytes = side / 8;
        // Pixel (x, y) shows module (x × N / 512, y × N / 512): build each module row's pixel
        // row once and repeat it.
        QByteArray rows(qsizetype(rowBytes + 1) * side, '\0');
        int builtFor = -1;
        const char* built = nullptr;
        for (int y = 0; y < side; ++y) {
            char* row = rows.data() + qsizetype(rowBytes + 1) * y + 1;
            const int moduleRow = y * modules / side;
            if (moduleRow == builtFor) {
                std::memcpy(row, built, rowBytes);
                continue;
            }
            for (int x = 0; x < side; ++x) {
                if (!code.at(x * modules / side, moduleRow)) // light modules are white
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            }
            builtFor = moduleRow;
            built = row;
        }
        return encodePng(side, side, 1, 0, rows);
    } catch (const qrcodegen::data_too_long& e) {
        throw QrTooLongError(QStringLiteral("The QR code could not be made: %1").arg(QString::fromUtf8(e.what())));
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("The QR code could not be made: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace tessaly::badge
