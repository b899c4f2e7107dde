#pragma once

#include "PdfPageSize.h"

#include <QByteArray>
#include <QString>
#include <QByteArrayView>

namespace tessaly {

// What is sent to a label printer: a PDF of at most 50 MB whose page is at most 1000 mm long.
// Anything else is refused before the print service is asked (a label printer would feed metres
// of labels, or the service would turn it down only after every printer and the viewer).
inline constexpr qint64 kMaxPdfBytes = 50LL * 1024 * 1024;
inline constexpr double kMaxPageLengthMm = 1000;

// Why a file of `size` bytes that begins with `head` is not sent ("empty", "not a PDF ...",
// "larger than 50 MB ..."); empty when it may be.
QString pdfRefusal(qint64 size, const QByteArray& head);
// The same for a PDF in standard Base64 (without line breaks), decoding only its beginning;
// text with other characters is refused too.
QString pdfBase64Refusal(QByteArrayView base64);
// Why a page of this size is not sent ("the page is 5080 mm long ..."); empty when it may be.
QString pageRefusal(const PageSizeMm& page);

} // namespace tessaly
