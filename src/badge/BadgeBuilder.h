#pragma once

#include "badge/BadgeFormat.h"
#include "badge/BadgeInput.h"

#include <map>
#include <memory>
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tessaly::badge {

class PdfImage;

// A finished badge and the size of its page in millimetres, unrotated (the PDF's MediaBox;
// a rotated page carries /Rotate 90). On continuous stock the page is longer than 1.6 × the
// width when the content needs it, so callers that show or print the page size read it here.
struct BadgeDocument {
    QByteArray pdf;
    PageSizeMm pageSizeMm;
};

// A finished badge as an in-memory document for a viewer.
struct BadgePdfBlob {
    QByteArray bytes;
    QString mediaType = QStringLiteral("application/pdf");
    PageSizeMm pageSizeMm; // as BadgeDocument's
};

// Builds the one-page badge PDF. Missing data and pictures leave elements out; the build fails
// (with an Error) only when a font cannot be read, the label size is below 1 mm or above
// 1000 mm, the QR code cannot be made or the PDF writer fails. Start it on the thread that
// owns the application object.
QCoro::Task<BadgeDocument> buildBadgeDocument(BadgeInput input, BadgeBuildOptions options);
QCoro::Task<QByteArray> buildBadgePdf(BadgeInput input, BadgeBuildOptions options);
QCoro::Task<BadgePdfBlob> buildBadgePdfBlob(BadgeInput input, BadgeBuildOptions options);
// Standard Base64 with padding and without line breaks.
QCoro::Task<QString> buildBadgePdfBase64(BadgeInput input, BadgeBuildOptions options);

// Loads (through the picture cache) and prepares the distinct non-empty URLs side by side.
// Pictures that give nothing are left out; one that cannot be converted or embedded is left
// out with the warning "Failed to embed image".
QCoro::Task<std::map<QString, std::shared_ptr<const PdfImage>>> embedImages(
    QStringList urls, bool blackAndWhite);

} // namespace tessaly::badge
