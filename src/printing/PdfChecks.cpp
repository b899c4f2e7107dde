/*
 * Decides from size, first bytes and page measurements whether a PDF may go to a label printer,
 * and words the refusal if not. The Base64 check derives size and beginning from the text and
 * hands them to pdfRefusal, so both forms obey the same limits.
 */
#include "PdfChecks.h"

#include "host/Base64.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1);
}

QString millimetres(double mm)
{
    return QString::number(std::lround(mm));
}

} // namespace

QString pdfRefusal(qint64 size, const QByteArray& head)
{
    if (size <= 0)
        return QStringLiteral("empty, not a PDF");
    if (!head.startsWith("%PDF-"))
        return QStringLiteral("not a PDF (it does not begin with %PDF-)");
    if (size > kMaxPdfBytes)
        return QStringLiteral("larger than %1 MB (%2 MB)")
            .arg(kMaxPdfBytes / (1024 * 1024))
            .arg(megabytes(size));
    return {};
}

QString pdfBase64Refusal(QByteArrayView base64)
{
    if (!isBase64Alphabet(base64))
        return QStringLiteral("not Base64 text");
    qsizetype padding = 0;
    if (base64.endsWith("=="))
        padding = 2;
    else if (base64.endsWith('='))
        padding = 1;
    // Four characters carry three bytes, less the padding: 8 characters ending in "==" give 6 - 2
    // = 4 bytes, and 6 unpadded ones give 3 + 1 = 4.
    const qint64 size = qint64(base64.size()) / 4 * 3 + (base64.size() % 4 * 3 / 4) - padding;
    // Eight characters decode to at most 6 bytes, enough for the 5 of "%PDF-".
    return pdfRefusal(
        size, QByteArray::fromBase64(base64.first(std::min<qsizetype>(8, base64.size())).toByteArray()));
}

QString pageRefusal(const PageSizeMm& page)
{
    if (page.height > kMaxPageLengthMm)
        return QStringLiteral("the page is %1 mm long; a label may be at most %2 mm long")
            .arg(millimetres(page.height), millimetres(kMaxPageLengthMm));
    // Both sides have the same limit, so the page's rotation doesn't affect the decision.
    if (page.width > kMaxPageLengthMm)
        return QStringLiteral("the page is %1 mm wide; a label may be at most %2 mm wide")
            .arg(millimetres(page.width), millimetres(kMaxPageLengthMm));
    return {};
}

} // namespace tessaly
