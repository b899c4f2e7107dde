#include "PdfChecks.h"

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
        return QStringLiteral("larger than %1 MB (%2 MB)").arg(kMaxPdfBytes / (1024 * 1024)).arg(megabytes(size));
    return {};
}

QString pdfBase64Refusal(QStringView base64)
{
    qsizetype padding = 0;
    if (base64.endsWith(u"=="))
        padding = 2;
    else if (base64.endsWith(u'='))
        padding = 1;
    const qint64 size = qint64(base64.size()) / 4 * 3 + (base64.size() % 4 * 3 / 4) - padding;
    return pdfRefusal(size, QByteArray::fromBase64(base64.left(8).toLatin1()));
}

QString pageRefusal(const PageSizeMm& page)
{
    if (page.height > kMaxPageLengthMm)
        return QStringLiteral("the page is %1 mm long; a label may be at most %2 mm long")
            .arg(millimetres(page.height), millimetres(kMaxPageLengthMm));
    if (page.width > kMaxPageLengthMm)
        return QStringLiteral("the page is %1 mm wide; a label may be at most %2 mm wide")
            .arg(millimetres(page.width), millimetres(kMaxPageLengthMm));
    return {};
}

} // namespace tessaly
