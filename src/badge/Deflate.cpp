#include "Deflate.h"

#include "host/Error.h"

#include <algorithm>
#include <array>
#include <libdeflate.h>
#include <memory>
#include <zlib.h>

namespace tessaly::badge {

namespace {
struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;
} // namespace

QByteArray zlibCompress(const char* data, std::size_t size, int level)
{
    level = std::clamp(level, 1, 12);
    // A compressor holds large work tables; keep one per level and thread, freed with the thread.
    thread_local std::array<Compressor, 13> compressors;
    Compressor& compressor = compressors[std::size_t(level)];
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor)
        throw Error(QStringLiteral("Out of memory while compressing"));
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor.get(), size)), Qt::Uninitialized);
    const std::size_t written
        = libdeflate_zlib_compress(compressor.get(), data, size, out.data(), std::size_t(out.size()));
    if (written == 0)
        throw Error(QStringLiteral("Compression failed"));
    out.truncate(qsizetype(written));
    return out;
}

bool inflatesToPngRows(const QByteArray& data, std::size_t rowBytes, std::size_t rowCount)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        throw Error(QStringLiteral("Out of memory while decompressing"));
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    // zlib's sizes are 32 bits wide; feed the input in pieces that fit.
    const auto* input = reinterpret_cast<const Bytef*>(data.constData());
    std::size_t inputLeft = std::size_t(data.size());
    const std::size_t expected = rowBytes * rowCount; // bounded by the pixel limit
    std::size_t produced = 0;
    std::array<Bytef, 65536> buffer;
    for (;;) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.next_in = const_cast<Bytef*>(input);
            stream.avail_in = uInt(std::min<std::size_t>(inputLeft, 1u << 30));
            input += stream.avail_in;
            inputLeft -= stream.avail_in;
        }
        stream.next_out = buffer.data();
        stream.avail_out = uInt(buffer.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t chunk = buffer.size() - stream.avail_out;
        if (produced + chunk > expected)
            return false; // more data than rows
        // Every row starts with its filter type.
        for (std::size_t at = (produced + rowBytes - 1) / rowBytes * rowBytes; at < produced + chunk;
             at += rowBytes) {
            if (buffer[at - produced] > 4)
                return false;
        }
        produced += chunk;
        if (status == Z_STREAM_END)
            return produced == expected;
        if (status != Z_OK) // damaged, or (no progress with room to write) the data ends early
            return false;
    }
}

quint32 crc32Of(const char* data, std::size_t size, quint32 crc)
{
    return libdeflate_crc32(crc, data, size);
}

} // namespace tessaly::badge
