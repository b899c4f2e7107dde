#pragma once

#include <cstddef>
#include <QByteArray>

namespace tessaly::badge {

// zlib-format (RFC 1950) compression, as PDF's FlateDecode and PNG's IDAT expect.
// Levels 1 to 12 (libdeflate); safe to call from any thread.
QByteArray zlibCompress(const char* data, std::size_t size, int level);
inline QByteArray zlibCompress(const QByteArray& data, int level)
{
    return zlibCompress(data.constData(), std::size_t(data.size()), level);
}

// Whether zlib-format data inflates, checksum included, to exactly `rowCount` rows of
// `rowBytes` bytes each beginning with a valid PNG filter type (0 to 4). Decodes in small
// pieces, so a large picture is checked without holding its pixels.
bool inflatesToPngRows(const QByteArray& data, std::size_t rowBytes, std::size_t rowCount);

// CRC-32 as PNG chunks use it.
quint32 crc32Of(const char* data, std::size_t size, quint32 crc = 0);

} // namespace tessaly::badge
