/*
 * Lays a single badge out on a PDF page in one blocking call and supplies the two fonts it needs.
 * The fonts are read from the resources on first use and then shared by the later runs of the
 * process. layOutBadge fills a drawing context from the input in much the same steps as the badge
 * builder, hands it to one of the two templates and drops the finished page.
 */
#include "FuzzSupport.h"

#include "badge/BadgeFormat.h"
#include "badge/BadgeInput.h"
#include "badge/BadgeResources.h"
#include "badge/BadgeTemplates.h"
#include "badge/PdfDocument.h"
#include "badge/PdfFont.h"
#include "badge/PdfImage.h"
#include "badge/Pictures.h"
#include "host/Error.h"

#include <cmath>
#include <QFile>

namespace tessaly::fuzz {

namespace {

// Ends the process instead of throwing: layOutBadge would catch an Error, and each run would then
// pass without drawing anything.
std::shared_ptr<const badge::PdfFont> readFont(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return badge::PdfFont::fromBytes(file.readAll());
}

} // namespace

std::shared_ptr<const badge::PdfFont> regularFont()
{
    static const auto font = readFont(badge::regularFontPath);
    return font;
}

std::shared_ptr<const badge::PdfFont> boldFont()
{
    static const auto font = readFont(badge::boldFontPath);
    return font;
}

void layOutBadge(const badge::BadgeInput& input, const badge::BadgeBuildOptions& options, bool save)
{
    using namespace badge;
    try {
        const PageSizeMm size = badgePageSizeMm(input.widthMm, input.heightMm);
        // A NaN is neither below 1 nor above 1000, so the comparisons alone would let it through.
        // Exactly 1 and 1000 mm are accepted.
        if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1
            || size.width > 1000 || size.height > 1000)
            return; // the builder refuses such a label
        PdfDocument document(mmToPt(size.width), mmToPt(size.height));
        document.embedFont(regularFont());
        document.embedFont(boldFont());

        BadgeDrawContext context;
        // The context merely points to the page and the input; both outlive the drawing below.
        context.page = &document;
        context.pageWidth = document.width();
        context.pageHeight = document.height();
        context.regular = regularFont();
        context.bold = boldFont();
        context.config = input.config;
        context.input = &input;
        if (input.config.showQrCode) {
            const QString profileUrl = buildProfileUrl(input);
            if (!profileUrl.isEmpty()) {
                QByteArray qr = makeQrPng(profileUrl);
                if (input.blackAndWhite)
                    qr = toBlackAndWhitePng(qr, QStringLiteral("png"));
                context.qrImage = PdfImage::fromPng(qr);
            }
        }
        context.mainColor = input.blackAndWhite ? Rgb {} : parseHexColor(input.mainColor);
        if (input.config.showEventDate) {
            // startTime wins over startDate; with neither, the date stays unset and
            // formatEventDate isn't called.
            QString start = textMember(input.event, "startTime");
            if (start.isEmpty())
                start = textMember(input.event, "startDate");
            if (!start.isEmpty())
                context.eventDate = formatEventDate(start, input.dateFormat);
        }
        context.eventName = textMember(input.event, "name");
        if (context.eventName.isEmpty())
            context.eventName = textMember(input.event, "title");
        context.blackAndWhite = input.blackAndWhite;
        context.language = input.language.isEmpty() ? QStringLiteral("en") : input.language;

        // Any id other than "modern", an empty one included, draws the classic template.
        if (options.templateId == u"modern")
            drawModernBadge(context);
        else
            drawClassicBadge(context);
        if (input.rotate)
            document.setRotation(90);
        if (save)
            document.save();
    } catch (const Error&) {
    }
}

} // namespace tessaly::fuzz
