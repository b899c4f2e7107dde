#pragma once

#include <initializer_list>
#include <memory>
#include <QByteArray>
#include <QString>
#include <string>

// Declared only: the files that include qpdf's headers are compiled as C++17 for the fuzz build
// (clang 14 refuses those headers in C++20), and the content stream's writers need none.
class Buffer;
class QPDF;
class QPDFObjectHandle;

namespace tessaly::badge {

struct Rgb;

// Numbers, strings and objects as the PDF writer spells them: in content streams and through qpdf.

// A number in a content stream: at most `decimals` decimals, trailing zeros dropped.
void appendNumber(QByteArray& out, double value, int decimals = 4);
// The shortest decimal that reads back as `value` (glyph widths: advance × 1000 / 2048 is exact
// in binary, so they stay exact).
std::string exactNumber(double value);
// Four capital hex digits.
void appendHex16(QByteArray& out, unsigned value);
// The UTF-16 code units of `text` in hex.
void appendUtf16Hex(QByteArray& out, const QString& text);
// "r g b op" and a line break.
void appendColour(QByteArray& out, Rgb colour, const char* op);

// A qpdf buffer that views the bytes of a QByteArray it keeps alive: nothing is copied.
std::shared_ptr<Buffer> bufferOf(QByteArray bytes);
// A stream of data compressed here (qpdf writes streams as they are).
QPDFObjectHandle flateStream(QPDF& pdf, const QByteArray& data);
// A stream of data that is Flate-compressed already.
QPDFObjectHandle compressedStream(QPDF& pdf, QByteArray compressed);
QPDFObjectHandle realArray(std::initializer_list<double> values);

} // namespace tessaly::badge
