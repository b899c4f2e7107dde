#pragma once

#include <cstdint>
#include <QByteArray>
#include <vector>

namespace tessaly::badge {

// The modules of a QR code: error correction M, the smallest version that holds the bytes, the
// mask of the lowest penalty (ties to the lower mask), as the standard's mask evaluation picks it.
struct QrMatrix {
    int version = 0;
    int size = 0;
    int mask = 0;
    std::vector<std::uint8_t> dark; // size × size, row by row; 1: dark

    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)] != 0; }
};

// Encodes `utf8` (numeric, alphanumeric or byte segments, as short as they go). The codewords
// and their layout come from the QR library with a fixed mask; the mask is chosen here, on one
// byte per module with the rows and columns scanned once per mask, instead of the library's
// search over its bit vectors. Throws qrcodegen::data_too_long when no version holds the bytes.
QrMatrix encodeQr(const QByteArray& utf8);

// The standard's penalty of the modules (runs of five or more, 2 × 2 blocks, finder-like
// patterns, balance of dark and light).
long qrPenalty(const std::uint8_t* dark, int size);

} // namespace tessaly::badge
