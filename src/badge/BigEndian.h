#pragma once

#include <cstdint>

namespace tessaly::badge {

// Big-endian integers, as font tables, PNG chunks and JPEG segments store them.
inline std::uint16_t be16(const unsigned char* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}
inline std::uint32_t be32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace tessaly::badge
