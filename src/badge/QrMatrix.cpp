#include "QrMatrix.h"

#include <climits>
#include <cstdlib>
#include <qrcodegen/qrcodegen.hpp>

namespace tessaly::badge {

namespace {

constexpr long kRunPenalty = 3; // a run of five, and one more for each module beyond
constexpr long kBlockPenalty = 3; // each 2 × 2 block of one colour
constexpr long kFinderPenalty = 40; // each 1:1:3:1:1 pattern with four light modules beside it
constexpr long kBalancePenalty = 10; // each 5 % of dark modules away from half

bool maskedAt(int mask, int x, int y)
{
    switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
}

// The modules that no mask touches: finder patterns with their separators, timing patterns,
// alignment patterns, the format and version areas and the dark module.
std::vector<std::uint8_t> functionModules(int version, int size)
{
    std::vector<std::uint8_t> function(std::size_t(size) * std::size_t(size), 0);
    auto mark = [&](int x, int y) {
        if (x >= 0 && x < size && y >= 0 && y < size)
            function[std::size_t(y) * std::size_t(size) + std::size_t(x)] = 1;
    };
    for (int i = 0; i < size; ++i) {
        mark(6, i);
        mark(i, 6);
    }
    for (const auto& [cx, cy] : {std::pair {3, 3}, std::pair {size - 4, 3}, std::pair {3, size - 4}}) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx)
                mark(cx + dx, cy + dy);
        }
    }
    if (version > 1) {
        const int count = version / 7 + 2;
        const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
        std::vector<int> positions(static_cast<std::size_t>(count));
        positions[0] = 6;
        for (int i = count - 1, position = size - 7; i >= 1; --i, position -= step)
            positions[std::size_t(i)] = position;
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < count; ++j) {
                // The three corners hold finder patterns.
                if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0))
                    continue;
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx)
                        mark(positions[std::size_t(i)] + dx, positions[std::size_t(j)] + dy);
                }
            }
        }
    }
    for (int i = 0; i < 9; ++i) {
        mark(8, i);
        mark(i, 8);
    }
    for (int i = 0; i < 8; ++i) {
        mark(size - 1 - i, 8);
        mark(8, size - 1 - i);
    }
    if (version >= 7) {
        for (int i = 0; i < 18; ++i) {
            mark(size - 11 + i % 3, i / 3);
            mark(i / 3, size - 11 + i % 3);
        }
    }
    return function;
}

// Both copies of the 15 format bits of level M and `mask`, and the dark module.
void drawFormatBits(std::uint8_t* dark, int size, int mask)
{
    const int data = mask; // level M is 00
    int remainder = data;
    for (int i = 0; i < 10; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    const int bits = ((data << 10) | remainder) ^ 0x5412;
    auto set = [&](int x, int y, int bit) {
        dark[std::size_t(y) * std::size_t(size) + std::size_t(x)] = std::uint8_t((bits >> bit) & 1);
    };
    for (int i = 0; i <= 5; ++i)
        set(8, i, i);
    set(8, 7, 6);
    set(8, 8, 7);
    set(7, 8, 8);
    for (int i = 9; i < 15; ++i)
        set(14 - i, 8, i);
    for (int i = 0; i < 8; ++i)
        set(size - 1 - i, 8, i);
    for (int i = 8; i < 15; ++i)
        set(8, size - 15 + i, i);
    dark[std::size_t(size - 8) * std::size_t(size) + 8] = 1;
}

// The last seven runs of a line, newest first; the line's light border counts into the first
// and the last run.
struct RunHistory {
    int runs[7] = {};
    int border;

    explicit RunHistory(int size)
        : border(size)
    {
    }
    void add(int length)
    {
        if (runs[0] == 0)
            length += border;
        for (int i = 6; i > 0; --i)
            runs[i] = runs[i - 1];
        runs[0] = length;
    }
    // Dark-light-dark-light-dark in 1:1:3:1:1 with four light modules on one side.
    int finderLike() const
    {
        const int n = runs[1];
        const bool core = n > 0 && runs[2] == n && runs[3] == n * 3 && runs[4] == n && runs[5] == n;
        return int(core && runs[0] >= n * 4 && runs[6] >= n) + int(core && runs[6] >= n * 4 && runs[0] >= n);
    }
};

// Runs and finder-like patterns along each line of `lines` (rows, or the columns transposed).
long linePenalty(const std::uint8_t* lines, int size)
{
    long penalty = 0;
    for (int line = 0; line < size; ++line) {
        const std::uint8_t* module = lines + std::size_t(line) * std::size_t(size);
        RunHistory history(size);
        std::uint8_t colour = 0;
        int run = 0;
        for (int i = 0; i < size; ++i) {
            if (module[i] == colour) {
                ++run;
                if (run == 5)
                    penalty += kRunPenalty;
                else if (run > 5)
                    ++penalty;
                continue;
            }
            history.add(run);
            if (!colour)
                penalty += history.finderLike() * kFinderPenalty;
            colour = module[i];
            run = 1;
        }
        // The light border after the line ends the last run.
        if (colour) {
            history.add(run);
            run = 0;
        }
        history.add(run + size);
        penalty += history.finderLike() * kFinderPenalty;
    }
    return penalty;
}

} // namespace

long qrPenalty(const std::uint8_t* dark, int size)
{
    const std::size_t n = std::size_t(size);
    std::vector<std::uint8_t> columns(n * n);
    for (std::size_t y = 0; y < n; ++y) {
        for (std::size_t x = 0; x < n; ++x)
            columns[x * n + y] = dark[y * n + x];
    }
    long penalty = linePenalty(dark, size) + linePenalty(columns.data(), size);
    long darkCount = 0;
    for (std::size_t y = 0; y < n; ++y) {
        const std::uint8_t* row = dark + y * n;
        for (std::size_t x = 0; x < n; ++x)
            darkCount += row[x];
        if (y + 1 == n)
            break;
        const std::uint8_t* next = row + n;
        for (std::size_t x = 0; x + 1 < n; ++x) {
            const std::uint8_t c = row[x];
            if (c == row[x + 1] && c == next[x] && c == next[x + 1])
                penalty += kBlockPenalty;
        }
    }
    // Steps of 5 % away from half dark, rounded up, less one.
    const long total = long(n * n);
    const long steps = (std::labs(darkCount * 20 - total * 10) + total - 1) / total - 1;
    return penalty + steps * kBalancePenalty;
}

QrMatrix encodeQr(const QByteArray& utf8)
{
    using qrcodegen::QrCode;
    using qrcodegen::QrSegment;
    // Level M exactly (not raised), the smallest version; mask 0 here, the best one below.
    const QrCode code = QrCode::encodeSegments(QrSegment::makeSegments(utf8.constData()), QrCode::Ecc::MEDIUM,
        QrCode::MIN_VERSION, QrCode::MAX_VERSION, 0, false);
    QrMatrix matrix;
    matrix.version = code.getVersion();
    matrix.size = code.getSize();
    const int size = matrix.size;
    const std::size_t count = std::size_t(size) * std::size_t(size);
    const std::vector<std::uint8_t> function = functionModules(matrix.version, size);

    // The data modules unmasked.
    std::vector<std::uint8_t> plain(count);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(size) + std::size_t(x);
            plain[i] = std::uint8_t(code.getModule(x, y) != (!function[i] && maskedAt(0, x, y)));
        }
    }
    std::vector<std::uint8_t> candidate(count);
    long best = LONG_MAX;
    for (int mask = 0; mask < 8; ++mask) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(size) + std::size_t(x);
                candidate[i] = std::uint8_t(plain[i] != (!function[i] && maskedAt(mask, x, y)));
            }
        }
        drawFormatBits(candidate.data(), size, mask);
        const long penalty = qrPenalty(candidate.data(), size);
        if (penalty < best) {
            best = penalty;
            matrix.mask = mask;
            matrix.dark = candidate;
        }
    }
    return matrix;
}

} // namespace tessaly::badge
