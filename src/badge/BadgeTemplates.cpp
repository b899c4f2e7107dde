/*
 * Draws a complete badge onto a BadgeCanvas in one of two layouts, taking everything it needs from
 * one BadgeDrawContext. Each layout copies the participant JSON into a Person, then works down the
 * page with `cursor`: an element is drawn below it, and the cursor drops by the element's height
 * plus a gap, so the order of the blocks is their order on the badge. The QR code is placed from
 * the bottom edge instead. Personalized input replaces the name and leaves out picture, position
 * and QR code. The flow does not stop at the bottom edge; the returned extent tells the caller how
 * much height it took.
 */
#include "BadgeTemplates.h"

#include "badge/BadgeFormat.h"
#include "badge/BadgeInput.h"
#include "badge/PdfFont.h"
#include "badge/PdfImage.h"
#include "badge/TextFit.h"
#include "badge/TextLayout.h"

#include <algorithm>

namespace tessaly::badge {

namespace {

// Every colour turns black on black-and-white printers.
struct Palette {
    bool blackAndWhite;
    // Rgb {} is black because its channels default to 0. The accent does not pass through here:
    // both layouts draw with context.mainColor as they receive it.
    Rgb operator()(Rgb colour) const { return blackAndWhite ? Rgb {} : colour; }
};

constexpr Rgb black {0, 0, 0};
constexpr Rgb slate {0.22, 0.25, 0.32};
constexpr Rgb darkGrey {0.29, 0.33, 0.41};
constexpr Rgb grey {0.42, 0.45, 0.5};
constexpr Rgb lightGrey {0.61, 0.64, 0.69};
constexpr Rgb ruleGrey {0.9, 0.91, 0.92};

// What the templates read from the participant record.
struct Person {
    QString firstName;
    QString lastName;
    QString position;
    QString email;
    QString profilePicture;
    // True once `company` is a JSON object, even one without a name or logo, so the layouts test
    // those separately.
    bool hasCompany = false;
    QString companyName;
    QString companyLogo;
    bool hasCompanyType = false;
    // Kept as raw JSON for companyTypeLabel, and null when the type has no id.
    Json companyTypeId;
    QString companyTypeName;

    explicit Person(const Json& participant)
        : firstName(textMember(participant, "firstName"))
        , lastName(textMember(participant, "lastName"))
        , position(textMember(participant, "position"))
        , email(textMember(participant, "email"))
        , profilePicture(textMember(participant, "profilePicture"))
    {
        // The lookups below need an object. Each early return leaves the remaining flags false and
        // texts empty, which the layouts read as "not there".
        if (!participant.is_object())
            return;
        auto company = participant.find("company");
        if (company == participant.end() || !company->is_object())
            return;
        hasCompany = true;
        companyName = textMember(*company, "name");
        companyLogo = textMember(*company, "logo");
        auto type = company->find("type");
        if (type == company->end() || !type->is_object())
            return;
        hasCompanyType = true;
        companyTypeId = type->contains("id") ? type->at("id") : Json();
        companyTypeName = textMember(*type, "name");
    }

    // Trimming removes the joining space when one part is missing. With both missing the result is
    // empty, and the classic layout skips the name lines.
    QString fullName() const { return (firstName + u' ' + lastName).trimmed(); }
};

// Width for a height of 1: an image of 300 by 200 gives 1.5, so a logo 10 mm high is drawn 15 mm
// wide. The cast keeps the fraction.
double aspect(const PdfImage& image)
{
    return double(image.width()) / image.height();
}

// Upper case with the full Unicode mapping ("ß" → "SS"), independent of the locale.
QString upperCaseLabel(const BadgeDrawContext& context, const Person& person)
{
    // Upper case comes before the callers truncate, since capitals are wider and "ß" even grows by
    // a letter; text measured earlier could overrun the line.
    return companyTypeLabel(person.companyTypeId, person.companyTypeName, context.language).toUpper();
}

} // namespace

// `page`, `input`, `regular` and `bold` must be set, as they are dereferenced straight away. The
// QR image and the results of context.image() may be null, which just leaves that picture out.
BadgeLayoutExtent drawClassicBadge(const BadgeDrawContext& context)
{
    BadgeCanvas& page = *context.page;
    const BadgeInput& input = *context.input;
    const BadgeConfig& config = context.config;
    const Person person(input.participant);
    const Palette colour {context.blackAndWhite};
    const PdfFont& regular = *context.regular;
    const PdfFont& bold = *context.bold;
    const double W = context.pageWidth;
    const double H = context.pageHeight;
    const double textWidth = W - mmToPt(10);
    const Rgb accent = context.mainColor;

    // Measures with the font and size it draws with, otherwise the line would sit off centre. It
    // does not shorten anything, so long text has to be fitted, wrapped or truncated before the
    // call.
    auto drawCentred = [&](const QString& text, double baseline, double size,
                           const std::shared_ptr<const PdfFont>& font, Rgb rgb) {
        page.drawText(text, centerOffset(W, measureLine(text, *font, size)), baseline, size, font, rgb);
    };

    // Accent bars.
    double cursor = H - mmToPt(2);
    page.fillRect(0, H - mmToPt(2), W, mmToPt(2), accent);
    page.fillRect(0, 0, W, mmToPt(2), accent);

    if (auto logo = context.image(input.logo); config.showEventLogo && logo) {
        const double height = mmToPt(10);
        const double width = height * aspect(*logo);
        page.drawImage(logo, centerOffset(W, width), cursor - height, width, height);
        // The 10 mm of the logo and a 3 mm gap.
        cursor -= mmToPt(13);
    }

    if (auto picture = context.image(person.profilePicture);
        !input.personalized() && config.showProfilePicture && picture) {
        // The box is a 20 mm square whatever the proportions of the image, which drawImage
        // stretches to fill it. The drop of 24 mm includes a 4 mm gap.
        page.drawImage(picture, W / 2 - mmToPt(10), cursor - mmToPt(20), mmToPt(20), mmToPt(20));
        cursor -= mmToPt(24);
    }

    const QString name = input.personalized() ? input.personalization : person.fullName();
    if (!name.isEmpty()) {
        const TextFit fit = fitText(name, bold, 18, 10, textWidth, 2, 0.5);
        for (const QString& line : fit.lines) {
            // drawText takes the baseline, so the line goes one font size below the cursor. The
            // step uses the fitted size, not the 18 asked for: at 18 points a line takes 18 + 1.42
            // = 19.42 points.
            drawCentred(line, cursor - fit.size, fit.size, context.bold, accent);
            cursor -= fit.size + mmToPt(0.5);
        }
    }
    cursor -= mmToPt(1);

    if (!input.personalized() && config.showPosition && !person.position.isEmpty()) {
        for (const QString& line : wrapText(person.position, regular, 11, textWidth, 2)) {
            drawCentred(line, cursor - 11, 11, context.regular, colour(darkGrey));
            cursor -= 11 + mmToPt(0.4);
        }
        cursor -= mmToPt(1);
    }

    if ((config.showCompanyName || config.showCompanyLogo) && person.hasCompany) {
        auto logo = config.showCompanyLogo ? context.image(person.companyLogo) : nullptr;
        const bool useName = config.showCompanyName && !person.companyName.isEmpty();
        const double logoHeight = mmToPt(5);
        const double logoWidth = logo ? logoHeight * aspect(*logo) : 0;
        const double gap = logo && useName ? mmToPt(2) : 0;
        // The name gets only the width that logo and gap leave over, so the whole row stays within
        // textWidth.
        const QString nameText
            = useName ? truncateText(person.companyName, bold, 11, textWidth - logoWidth - gap) : QString();
        const double nameWidth = nameText.isEmpty() ? 0 : measureLine(nameText, bold, 11);
        const double rowHeight = std::max(mmToPt(5), 11.0);
        // Logo, gap and name are centred as one unit. With a 10 mm logo, 2 mm gap and 20 mm name
        // on a 90 mm page, the row starts at (90 - 32) / 2 = 29 mm and the name at 41 mm.
        const double x = (W - (logoWidth + gap + nameWidth)) / 2;
        if (logo)
            page.drawImage(logo, x, cursor - rowHeight + (rowHeight - logoHeight) / 2, logoWidth, logoHeight);
        if (!nameText.isEmpty()) {
            // Centres the 11 point text in the row, then lifts the baseline by 0.18 of the size to
            // leave room for descenders. In a row of 14.17 points the baseline lies 1.59 + 1.98 =
            // 3.57 points above the lower edge.
            page.drawText(nameText, x + logoWidth + gap,
                cursor - rowHeight + (rowHeight - 11) / 2 + 11 * 0.18, 11, context.bold, colour(black));
        }
        cursor -= rowHeight + mmToPt(1);
    }

    if (config.showCompanyType && person.hasCompanyType) {
        if (const QString label = upperCaseLabel(context, person); !label.isEmpty()) {
            drawCentred(truncateText(label, bold, 8, textWidth), cursor - 8, 8, context.bold, colour(grey));
            cursor -= 8 + mmToPt(1.5);
        }
    }

    if (config.showEmail && !person.email.isEmpty()) {
        drawCentred(
            truncateText(person.email, regular, 9, textWidth), cursor - 9, 9, context.regular, colour(grey));
        cursor -= 9 + mmToPt(1.5);
    }

    if (config.showEventName || config.showEventDate) {
        // The rule and its gaps depend on the switches alone, so they take their 3 mm even when
        // both texts are empty.
        cursor -= mmToPt(1);
        page.strokeLine(mmToPt(5), cursor, W - mmToPt(5), cursor, 0.5, colour(ruleGrey));
        cursor -= mmToPt(2);
        if (config.showEventName && !context.eventName.isEmpty()) {
            drawCentred(truncateText(context.eventName, regular, 9, textWidth), cursor - 9, 9,
                context.regular, colour(grey));
            cursor -= 9 + mmToPt(0.5);
        }
        if (config.showEventDate && !context.eventDate.isEmpty()) {
            drawCentred(context.eventDate, cursor - 9, 9, context.regular, colour(lightGrey));
            cursor -= 9 + mmToPt(1);
        }
    }

    // At a fixed height above the bottom bar, whatever the flow above reached.
    const bool qrDrawn = !input.personalized() && config.showQrCode && context.qrImage;
    if (qrDrawn)
        page.drawImage(context.qrImage, (W - mmToPt(15)) / 2, mmToPt(4), mmToPt(15), mmToPt(15));
    // The depth includes the gap after the last element, and exceeds H when the cursor has run
    // below the page. The reserve reaches up to the top of the QR code, or of the bottom bar
    // without one: a 50 mm flow with a QR code needs 50 + 19 = 69 mm.
    return {H - cursor, qrDrawn ? mmToPt(4 + 15) : mmToPt(2)};
}

BadgeLayoutExtent drawModernBadge(const BadgeDrawContext& context)
{
    BadgeCanvas& page = *context.page;
    const BadgeInput& input = *context.input;
    const BadgeConfig& config = context.config;
    const Person person(input.participant);
    const Palette colour {context.blackAndWhite};
    const PdfFont& regular = *context.regular;
    const PdfFont& bold = *context.bold;
    const double W = context.pageWidth;
    const double H = context.pageHeight;
    const double left = mmToPt(8);
    const double right = W - mmToPt(4);
    // Equals right - left: 8 mm on the left for stripe and gap, 4 mm margin on the right. Change
    // the three together.
    const double textWidth = W - mmToPt(12);
    const Rgb accent = context.mainColor;

    page.fillRect(0, 0, mmToPt(4), H, accent);
    double cursor = H - mmToPt(5);

    if (auto logo = context.image(input.logo); config.showEventLogo && logo) {
        double height = mmToPt(7);
        double width = height * aspect(*logo);
        if (const double limit = std::min(textWidth, mmToPt(35)); width > limit) {
            // The height must shrink before `width` is overwritten, as the ratio needs the old
            // width. A 6:1 logo starts at 42 by 7 mm and ends at 35 by 5.83 mm.
            height *= limit / width;
            width = limit;
        }
        page.drawImage(logo, left, cursor - height, width, height);
        cursor -= height + mmToPt(3);
    }

    double nameX = left;
    const auto picture = context.image(person.profilePicture);
    const bool pictureDrawn = !input.personalized() && config.showProfilePicture && picture;
    // The cursor stays where it is, so that the name starts level with the top of the picture, 3
    // mm to its right.
    if (pictureDrawn) {
        page.drawImage(picture, left, cursor - mmToPt(14), mmToPt(14), mmToPt(14));
        nameX = left + mmToPt(17);
    }

    // Name block.
    const double nameWidth = right - nameX;
    // A separate cursor lets the name run down beside the picture without losing the common top
    // edge.
    double nameCursor = cursor;
    auto drawNameLines = [&](const QStringList& lines, double size, Rgb rgb) {
        for (const QString& line : lines) {
            page.drawText(line, nameX, nameCursor - size, size, context.bold, rgb);
            nameCursor -= size + mmToPt(0.5);
        }
    };
    if (input.personalized()) {
        const TextFit fit = fitText(input.personalization, bold, 16, 10, nameWidth, 2, 0.5);
        drawNameLines(fit.lines, fit.size, accent);
    } else {
        // Both parts share the size that the harder one needs.
        const double size = std::min(fitText(person.firstName, bold, 16, 10, nameWidth, 2, 0.5).size,
            fitText(person.lastName, bold, 16, 10, nameWidth, 2, 0.5).size);
        // Wrapped again because the lines from fitText belong to each part's own size. If the
        // first name fits at 16 and the last name at 12, both are set at 12.
        drawNameLines(wrapText(person.firstName, bold, size, nameWidth, 2), size, colour(black));
        drawNameLines(wrapText(person.lastName, bold, size, nameWidth, 2), size, accent);
    }
    // Continues below whichever reaches lower. The picture takes 39.7 points: two name lines at
    // size 16 take 34.8 and end above its lower edge, three take 52.3 and push the flow further
    // down.
    cursor = pictureDrawn ? std::min(cursor - mmToPt(14), nameCursor) : nameCursor;

    cursor -= mmToPt(3);
    page.strokeLine(left, cursor, right, cursor, 0.5, colour(ruleGrey));
    cursor -= mmToPt(3);

    if (!input.personalized() && config.showPosition && !person.position.isEmpty()) {
        for (const QString& line : wrapText(person.position, bold, 11, textWidth, 2)) {
            page.drawText(line, left, cursor - 11, 11, context.bold, colour(slate));
            cursor -= 11 + mmToPt(0.5);
        }
    }

    if ((config.showCompanyName || config.showCompanyLogo) && person.hasCompany) {
        auto logo = config.showCompanyLogo ? context.image(person.companyLogo) : nullptr;
        const bool useName = config.showCompanyName && !person.companyName.isEmpty();
        const double logoHeight = mmToPt(4);
        const double logoWidth = logo ? logoHeight * aspect(*logo) : 0;
        const double gap = logo && useName ? mmToPt(2) : 0;
        const QStringList lines = useName
            ? wrapText(person.companyName, regular, 11, textWidth - logoWidth - gap, 2)
            : QStringList();
        const double lineGap = mmToPt(0.3);
        const qsizetype count = lines.size();
        // Gaps count only between lines, and the test for zero avoids a negative height. Two lines
        // give 22 + 0.85 = 22.85 points, more than the 11.34 of the logo, which is then centred
        // beside them.
        const double textHeight = count > 0 ? count * 11 + (count - 1) * lineGap : 0;
        const double rowHeight = std::max(logoHeight, textHeight);
        if (logo)
            page.drawImage(
                logo, left, cursor - rowHeight + (rowHeight - logoHeight) / 2, logoWidth, logoHeight);
        // Starts at the top of the vertically centred text block; each line then steps down to its
        // own baseline.
        double textCursor = cursor - (rowHeight - textHeight) / 2;
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0)
                textCursor -= lineGap;
            textCursor -= 11;
            page.drawText(
                lines[i], left + logoWidth + gap, textCursor, 11, context.regular, colour(darkGrey));
        }
        cursor -= rowHeight + mmToPt(1);
    }

    if (config.showCompanyType && person.hasCompanyType) {
        if (const QString label = upperCaseLabel(context, person); !label.isEmpty()) {
            page.drawText(truncateText(label, bold, 8, textWidth), left, cursor - 8, 8, context.bold, accent);
            cursor -= 8 + mmToPt(1.5);
        }
    }

    if (config.showEmail && !person.email.isEmpty()) {
        page.drawText(truncateText(person.email, regular, 9, textWidth), left, cursor - 9, 9, context.regular,
            colour(lightGrey));
        cursor -= 9 + mmToPt(2);
    }

    if (config.showEventName || config.showEventDate) {
        cursor -= mmToPt(1);
        page.strokeLine(left, cursor, right, cursor, 0.5, colour(ruleGrey));
        cursor -= mmToPt(2);
        if (config.showEventName && !context.eventName.isEmpty()) {
            for (const QString& line : wrapText(context.eventName, bold, 9, textWidth, 2)) {
                page.drawText(line, left, cursor - 9, 9, context.bold, accent);
                cursor -= 9 + mmToPt(0.5);
            }
        }
        if (config.showEventDate && !context.eventDate.isEmpty()) {
            page.drawText(context.eventDate, left, cursor - 9, 9, context.regular, colour(lightGrey));
            cursor -= 9 + mmToPt(1);
        }
    }

    const bool qrDrawn = !input.personalized() && config.showQrCode && context.qrImage;
    // Flush with the right text margin. Its top edge, 3 + 14 = 17 mm up, is also the reserve
    // returned below, so position and reserve have to change together.
    if (qrDrawn)
        page.drawImage(context.qrImage, right - mmToPt(14), mmToPt(3), mmToPt(14), mmToPt(14));
    // Without a QR code, a margin as wide as the classic bottom bar.
    return {H - cursor, qrDrawn ? mmToPt(3 + 14) : mmToPt(2)};
}

} // namespace tessaly::badge
