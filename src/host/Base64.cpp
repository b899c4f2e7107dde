/*
 * Turns Base64 text into bytes, accepting one spelling only, and offers a quicker test that looks
 * at the alphabet alone. The decoder checks symbols and the place of "=", then the length, then
 * the amount of padding and the last symbol's spare bits, and throws at the first fault. Only
 * after that does it allocate and write, with no further checks. Both functions rest on one symbol
 * table built at compile time, from which the quick test derives its flags.
 */
#include "Base64.h"

#include "Error.h"

#include <QString>

namespace tessaly {

namespace {

// Symbol values by byte; -1 for every byte outside the standard alphabet.
struct SymbolTable {
    signed char value[256];
    constexpr SymbolTable()
        : value()
    {
        // Everything starts as -1, so the ranges below mark only what is valid: "Z" gets 25, "a"
        // 26 and "9" 61.
        for (int c = 0; c < 256; ++c)
            value[c] = -1;
        for (int c = 'A'; c <= 'Z'; ++c)
            value[c] = static_cast<signed char>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c)
            value[c] = static_cast<signed char>(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c)
            value[c] = static_cast<signed char>(c - '0' + 52);
        value[int('+')] = 62;
        value[int('/')] = 63;
    }
};

int symbolValue(char c)
{
    static constexpr SymbolTable table;
    // The cast matters where char is signed: byte 0xff would otherwise index at -1.
    return table.value[static_cast<unsigned char>(c)];
}

// 1 for every byte that is neither a Base64 symbol nor "=".
struct OutsideAlphabet {
    unsigned char flag[256];
    constexpr OutsideAlphabet()
        : flag()
    {
        constexpr SymbolTable symbols;
        for (int c = 0; c < 256; ++c)
            flag[c] = symbols.value[c] < 0 && c != '=' ? 1 : 0;
    }
};

QString shown(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Blanks, control bytes and bytes from 0x7f up are shown as hex, so a line feed reads 0x0a in
    // the message.
    if (byte >= 0x21 && byte < 0x7f)
        return QStringLiteral("'%1'").arg(QLatin1Char(c));
    return QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

bool isBase64Alphabet(QByteArrayView text)
{
    static constexpr OutsideAlphabet table;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype size = text.size();
    // Branch-free within a block, so a long text costs a table read per byte.
    constexpr qsizetype kBlock = 64;
    qsizetype i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        unsigned char outside = 0;
        for (qsizetype j = 0; j < kBlock; ++j)
            outside |= table.flag[bytes[i + j]];
        if (outside)
            return false;
    }
    // The last size % 64 bytes: of 150, two blocks cover 128 and 22 are left. An empty text
    // passes.
    unsigned char outside = 0;
    for (; i < size; ++i)
        outside |= table.flag[bytes[i]];
    return !outside;
}

QByteArray decodeBase64Strict(QByteArrayView text)
{
    const qsizetype size = text.size();
    qsizetype padding = 0;
    while (padding < size && text[size - 1 - padding] == '=')
        ++padding;
    const qsizetype dataEnd = size - padding;

    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '=') {
            if (i < dataEnd)
                throw Error(QStringLiteral("invalid padding at offset %1").arg(i));
            continue;
        }
        if (symbolValue(c) < 0)
            throw Error(QStringLiteral("invalid symbol %1 at offset %2").arg(shown(c)).arg(i));
    }
    if (size % 4 != 0)
        throw Error(QStringLiteral("invalid length %1 (not a multiple of 4)").arg(size));
    // Three "=" can still fill up a group of four, as in "A===", so the length test doesn't catch
    // them.
    if (padding > 2)
        throw Error(QStringLiteral("invalid padding at offset %1").arg(dataEnd));

    // With one "=" the last symbol carries 2 unused bits, with two "=" 4; canonical text has them 0.
    if (padding > 0) {
        const int unusedMask = padding == 1 ? 0x03 : 0x0f;
        // A multiple of 4 with one or two "=" leaves at least two symbols, so this index is valid.
        // "TR==" fails below: R is 17, and 17 & 0x0f is 1.
        const char last = text[dataEnd - 1];
        if (symbolValue(last) & unusedMask)
            throw Error(
                QStringLiteral("invalid last symbol %1 at offset %2").arg(shown(last)).arg(dataEnd - 1));
    }

    // Every symbol is known valid here: whole groups of four make three bytes.
    QByteArray out(dataEnd / 4 * 3 + (padding > 0 ? 3 - padding : 0), Qt::Uninitialized);
    // The size for "TWE=": dataEnd is 3, 3 / 4 * 3 is 0, plus 3 - 1 makes 2 bytes, "Ma".
    char* write = out.data();
    const char* read = text.data();
    const qsizetype whole = padding > 0 ? size - 4 : size;
    for (qsizetype i = 0; i < whole; i += 4) {
        const quint32 group = quint32(symbolValue(read[i])) << 18 | quint32(symbolValue(read[i + 1])) << 12
            | quint32(symbolValue(read[i + 2])) << 6 | quint32(symbolValue(read[i + 3]));
        *write++ = char(group >> 16);
        *write++ = char(group >> 8);
        *write++ = char(group);
    }
    if (padding > 0) {
        quint32 group = quint32(symbolValue(read[whole])) << 18 | quint32(symbolValue(read[whole + 1])) << 12;
        if (padding == 1)
            group |= quint32(symbolValue(read[whole + 2])) << 6;
        *write++ = char(group >> 16);
        if (padding == 1)
            *write++ = char(group >> 8);
    }
    return out;
}

} // namespace tessaly
