/*
 * Spells numbers, colours, hex text and streams in PDF syntax for the code that writes content
 * streams and qpdf objects. The append functions add to the caller's byte array and build on each
 * other: colours use appendNumber(), UTF-16 text uses appendHex16(). The stream functions hand
 * qpdf bytes that are Flate-compressed beforehand.
 */
#include "PdfSyntax.h"

#include "badge/Canvas.h"
#include "badge/Deflate.h"

#include <charconv>
#include <cstring>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tessaly::badge {

void appendNumber(QByteArray& out, double value, int decimals)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    char* end = result.ptr;
    // Zeros are dropped only behind a decimal point: "12.5000" becomes "12.5" and "3.0000" becomes
    // "3", while "100" written with no decimals keeps its zeros.
    if (std::memchr(buffer, '.', std::size_t(end - buffer))) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    // A tiny negative value such as -0.00001 rounds to "-0.0000" and is cut to "-0"; it is written
    // as "0".
    if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0') {
        out.append('0');
        return;
    }
    out.append(buffer, end - buffer);
}

std::string exactNumber(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void appendHex16(QByteArray& out, unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(digits[(value >> shift) & 0xF]);
}

void appendUtf16Hex(QByteArray& out, const QString& text)
{
    for (QChar unit : text)
        appendHex16(out, unit.unicode());
}

void appendColour(QByteArray& out, Rgb colour, const char* op)
{
    appendNumber(out, colour.r);
    out.append(' ');
    appendNumber(out, colour.g);
    out.append(' ');
    appendNumber(out, colour.b);
    out.append(' ');
    out.append(op);
    out.append('\n');
}

std::shared_ptr<Buffer> bufferOf(QByteArray bytes)
{
    struct Holder {
        QByteArray bytes;
        Buffer buffer;
    };
    // The returned pointer shares ownership of the holder but points at its buffer, so the bytes
    // live as long as qpdf keeps the buffer.
    auto holder = std::make_shared<Holder>();
    holder->bytes = std::move(bytes);
    holder->buffer
        = Buffer(reinterpret_cast<unsigned char*>(holder->bytes.data()), std::size_t(holder->bytes.size()));
    return std::shared_ptr<Buffer>(holder, &holder->buffer);
}

QPDFObjectHandle flateStream(QPDF& pdf, const QByteArray& data)
{
    return compressedStream(pdf, zlibCompress(data, 6));
}

QPDFObjectHandle compressedStream(QPDF& pdf, QByteArray compressed)
{
    QPDFObjectHandle stream = pdf.newStream();
    stream.replaceStreamData(bufferOf(std::move(compressed)), QPDFObjectHandle::newName("/FlateDecode"),
        QPDFObjectHandle::newNull());
    return stream;
}

QPDFObjectHandle realArray(std::initializer_list<double> values)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (double value : values)
        array.appendItem(QPDFObjectHandle::newReal(value, 3));
    return array;
}

} // namespace tessaly::badge
