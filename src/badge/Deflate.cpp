#include "Deflate.h"

#include "host/Error.h"

#include <algorithm>
#include <array>
#include <libdeflate.h>
#include <memory>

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

quint32 crc32Of(const char* data, std::size_t size, quint32 crc)
{
    return libdeflate_crc32(crc, data, size);
}

} // namespace tessaly::badge
