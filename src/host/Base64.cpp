#include "Base64.h"

#include "Error.h"

#include <QString>

namespace tessaly {

namespace {

int symbolValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

QString shown(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7f)
        return QStringLiteral("'%1'").arg(QLatin1Char(c));
    return QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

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
    if (padding > 2)
        throw Error(QStringLiteral("invalid padding at offset %1").arg(dataEnd));

    // With one "=" the last symbol carries 2 unused bits, with two "=" 4; canonical text has them 0.
    if (padding > 0) {
        const int unusedMask = padding == 1 ? 0x03 : 0x0f;
        const char last = text[dataEnd - 1];
        if (symbolValue(last) & unusedMask)
            throw Error(QStringLiteral("invalid last symbol %1 at offset %2").arg(shown(last)).arg(dataEnd - 1));
    }

    QByteArray out;
    out.reserve(size / 4 * 3);
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < dataEnd; ++i) {
        buffer = (buffer << 6) | quint32(symbolValue(text[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xff));
        }
    }
    return out;
}

} // namespace tessaly
