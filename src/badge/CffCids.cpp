#include "CffCids.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tessaly::badge {

namespace {

std::uint32_t readBig(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

void writeBig(unsigned char* p, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        p[i] = static_cast<unsigned char>(value & 0xFF);
}

// The sum of the big-endian 32-bit words of [at, at + length), the last one padded with zeros.
std::uint32_t tableChecksum(const unsigned char* data, std::size_t at, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        unsigned char word[4] = {0, 0, 0, 0};
        std::memcpy(word, data + at + i, std::min<std::size_t>(4, length - i));
        sum += readBig(word, 4);
    }
    return sum;
}

// A CFF INDEX: its entry count, where the first entry's data lies and where the INDEX ends.
struct Index {
    std::uint32_t count = 0;
    std::size_t firstStart = 0;
    std::size_t firstEnd = 0;
    std::size_t end = 0;
};

bool readIndex(const unsigned char* cff, std::size_t size, std::size_t at, Index& index)
{
    if (at + 2 > size)
        return false;
    index.count = readBig(cff + at, 2);
    if (index.count == 0) {
        index.end = at + 2;
        return true;
    }
    if (at + 3 > size)
        return false;
    const int offSize = cff[at + 2];
    if (offSize < 1 || offSize > 4)
        return false;
    const std::size_t offsets = at + 3;
    const std::size_t dataStart = offsets + (std::size_t(index.count) + 1) * std::size_t(offSize) - 1;
    if (dataStart + 1 > size)
        return false;
    const std::size_t first = readBig(cff + offsets, offSize);
    const std::size_t second = readBig(cff + offsets + offSize, offSize);
    const std::size_t last
        = readBig(cff + offsets + std::size_t(index.count) * std::size_t(offSize), offSize);
    if (first != 1 || second < first || last < second || dataStart + last > size)
        return false;
    index.firstStart = dataStart + first;
    index.firstEnd = dataStart + second;
    index.end = dataStart + last;
    return true;
}

// The entries of a Top DICT this needs.
struct TopDict {
    bool cidKeyed = false; // has ROS
    std::int64_t charset = -1;
    std::int64_t charStrings = -1;
};

bool readTopDict(const unsigned char* p, std::size_t size, TopDict& dict)
{
    std::int64_t last = 0; // the last integer operand: offsets are integers
    for (std::size_t at = 0; at < size;) {
        const unsigned b0 = p[at];
        if (b0 >= 32 && b0 <= 246) {
            last = std::int64_t(b0) - 139;
            at += 1;
        } else if (b0 >= 247 && b0 <= 254) {
            if (at + 2 > size)
                return false;
            const std::int64_t magnitude
                = (std::int64_t(b0 < 251 ? b0 - 247 : b0 - 251) << 8) + p[at + 1] + 108;
            last = b0 < 251 ? magnitude : -magnitude;
            at += 2;
        } else if (b0 == 28) {
            if (at + 3 > size)
                return false;
            last = std::int16_t(readBig(p + at + 1, 2));
            at += 3;
        } else if (b0 == 29) {
            if (at + 5 > size)
                return false;
            last = std::int32_t(readBig(p + at + 1, 4));
            at += 5;
        } else if (b0 == 30) { // a real: nibbles up to the end nibble 0xF
            for (++at; at < size && (p[at] & 0x0F) != 0x0F && (p[at] >> 4) != 0x0F; ++at) { }
            if (at >= size)
                return false;
            ++at;
            last = 0;
        } else if (b0 == 12) {
            if (at + 2 > size)
                return false;
            if (p[at + 1] == 30)
                dict.cidKeyed = true;
            at += 2;
        } else if (b0 <= 21) {
            if (b0 == 15)
                dict.charset = last;
            else if (b0 == 17)
                dict.charStrings = last;
            at += 1;
        } else {
            return false; // reserved
        }
    }
    return true;
}

// Writes an identity charset for `glyphs` glyphs over the one at `at` (format kept). Returns
// false when the old charset cannot be read or the new one would not fit in its place.
bool writeIdentityCharset(unsigned char* cff, std::size_t size, std::size_t at, std::uint32_t glyphs)
{
    if (at >= size || glyphs < 2)
        return false;
    const int format = cff[at];
    const std::uint32_t covered = glyphs - 1; // glyph 0 is .notdef, CID 0, always
    // Size of the charset as it is, and whether it is the identity already.
    std::size_t length = 1;
    bool identity = true;
    if (format == 0) {
        length += 2 * std::size_t(covered);
        if (at + length > size)
            return false;
        for (std::uint32_t i = 0; i < covered; ++i)
            identity = identity && readBig(cff + at + 1 + 2 * i, 2) == i + 1;
    } else if (format == 1 || format == 2) {
        const int countBytes = format == 1 ? 1 : 2;
        std::uint32_t seen = 0;
        while (seen < covered) {
            if (at + length + 2 + std::size_t(countBytes) > size)
                return false;
            const std::uint32_t first = readBig(cff + at + length, 2);
            const std::uint32_t count = readBig(cff + at + length + 2, countBytes) + 1;
            identity = identity && first == seen + 1;
            seen += count;
            length += 2 + std::size_t(countBytes);
        }
        if (seen != covered)
            return false;
    } else {
        return false;
    }
    if (identity)
        return true;

    if (format == 0) {
        for (std::uint32_t i = 0; i < covered; ++i)
            writeBig(cff + at + 1 + 2 * i, i + 1, 2);
        return true;
    }
    // As few ranges as the format allows: never more than the old charset had, as each of its
    // ranges held at most as many glyphs. What is left of the old one is zeroed.
    const int countBytes = format == 1 ? 1 : 2;
    const std::uint32_t perRange = format == 1 ? 0x100 : 0x10000;
    const std::size_t rangeBytes = 2 + std::size_t(countBytes);
    if (1 + (covered + perRange - 1) / perRange * rangeBytes > length)
        return false;
    std::memset(cff + at + 1, 0, length - 1);
    std::size_t written = 1;
    for (std::uint32_t first = 1; first <= covered; written += rangeBytes) {
        const std::uint32_t count = std::min(perRange, covered - first + 1);
        writeBig(cff + at + written, first, 2);
        writeBig(cff + at + written + 2, count - 1, countBytes);
        first += count;
    }
    return true;
}

} // namespace

bool renumberCidsToGlyphIds(QByteArray& openType)
{
    if (openType.size() < 12)
        return false;
    unsigned char* font = reinterpret_cast<unsigned char*>(openType.data()); // detaches
    const std::size_t fontSize = std::size_t(openType.size());
    const std::uint32_t tables = readBig(font + 4, 2);
    if (12 + 16 * std::size_t(tables) > fontSize)
        return false;
    std::size_t cffRecord = 0;
    std::size_t headRecord = 0;
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * std::size_t(i);
        if (std::memcmp(font + record, "CFF ", 4) == 0)
            cffRecord = record;
        else if (std::memcmp(font + record, "head", 4) == 0)
            headRecord = record;
    }
    if (cffRecord == 0)
        return true;
    const std::size_t cffAt = readBig(font + cffRecord + 8, 4);
    const std::size_t cffSize = readBig(font + cffRecord + 12, 4);
    if (cffAt > fontSize || cffSize > fontSize - cffAt || cffSize < 4)
        return false;
    unsigned char* cff = font + cffAt;

    Index names;
    Index topDicts;
    if (!readIndex(cff, cffSize, cff[2], names) || !readIndex(cff, cffSize, names.end, topDicts)
        || topDicts.count == 0)
        return false;
    TopDict top;
    if (!readTopDict(cff + topDicts.firstStart, topDicts.firstEnd - topDicts.firstStart, top))
        return false;
    if (!top.cidKeyed)
        return true; // a CIDFontType0 reader takes the codes as glyph ids then
    Index charStrings;
    // Offsets 0 to 2 name the predefined charsets of name-keyed fonts.
    if (top.charset <= 2 || top.charStrings <= 0 || std::size_t(top.charset) >= cffSize
        || std::size_t(top.charStrings) >= cffSize
        || !readIndex(cff, cffSize, std::size_t(top.charStrings), charStrings))
        return false;
    if (charStrings.count < 2)
        return true;
    if (!writeIdentityCharset(cff, cffSize, std::size_t(top.charset), charStrings.count))
        return false;

    writeBig(font + cffRecord + 4, tableChecksum(font, cffAt, cffSize), 4);
    if (headRecord != 0) {
        const std::size_t headAt = readBig(font + headRecord + 8, 4);
        const std::size_t headSize = readBig(font + headRecord + 12, 4);
        if (headAt <= fontSize && headSize <= fontSize - headAt && headSize >= 12) {
            writeBig(font + headAt + 8, 0, 4);
            writeBig(font + headRecord + 4, tableChecksum(font, headAt, headSize), 4);
            writeBig(font + headAt + 8, 0xB1B0AFBAu - tableChecksum(font, 0, fontSize), 4);
        }
    }
    return true;
}

} // namespace tessaly::badge
