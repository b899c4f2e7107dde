/*
 * Supplies the settings preview with its template list, sample records and box size. The lists and
 * records are built on first call and handed out by reference for the rest of the run. The sample
 * pictures are turned into data URLs inside the participant record, so they take the same road as
 * pictures of real participants. The box size comes from a page size, either of a built badge or
 * worked out from the settings beforehand.
 */
#include "BadgePreview.h"

#include "badge/BadgeBuilder.h"
#include "badge/BadgeFormat.h"

#include <cmath>
#include <QDateTime>
#include <QFile>

namespace tessaly::badge {

const QList<BadgeTemplateInfo>& badgeTemplateCatalogue()
{
    static const QList<BadgeTemplateInfo> catalogue {
        {QStringLiteral("classic"), QStringLiteral("Classic"),
            QStringLiteral("Centered layout with color accent bars at top and bottom")},
        {QStringLiteral("modern"), QStringLiteral("Modern"),
            QStringLiteral("Side accent stripe with left-aligned content and bold typography")},
    };
    return catalogue;
}

namespace {
std::string dataUrlOf(const QString& resource, const char* mediaType)
{
    // A resource that cannot be opened gives an empty URL, which the picture loader treats as no
    // picture. The Base64 text has no line breaks, as the loader's data URL pattern requires.
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return std::string("data:") + mediaType + ";base64," + file.readAll().toBase64().toStdString();
}
} // namespace

const Json& previewSampleParticipant()
{
    static const Json participant = [] {
        Json type = Json::object();
        type["id"] = 1;
        type["name"] = "Startup";
        Json company = Json::object();
        company["id"] = 1;
        company["name"] = "Northwind Labs";
        company["logo"] = dataUrlOf(QStringLiteral(":/tessaly/badge/samples/sample-logo.png"), "image/png");
        company["type"] = type;
        Json person = Json::object();
        person["id"] = "preview";
        person["firstName"] = "Alex";
        person["lastName"] = "Morgan";
        person["title"] = "";
        person["position"] = "Head of Innovation";
        person["email"] = "alex.morgan@example.com";
        person["profilePicture"]
            = dataUrlOf(QStringLiteral(":/tessaly/badge/samples/sample-portrait.jpg"), "image/jpeg");
        person["company"] = company;
        // Taken once, at the first call, and then fixed for the rest of the run.
        person["registrationDate"] = toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        person["isOrganizer"] = false;
        person["tickets"] = Json::array();
        return person;
    }();
    return participant;
}

const Json& previewSampleEvent()
{
    static const Json event = [] {
        Json sample = Json::object();
        sample["name"] = "Innovation Summit 2026";
        // This is 07:00 UTC, so formatEventDate gives 15 June in zones from UTC-7 eastwards.
        sample["startTime"] = "2026-06-15T09:00:00+02:00";
        sample["endTime"] = "2026-06-16T18:00:00+02:00";
        return sample;
    }();
    return event;
}

QSize previewBoxSize(const BadgeSettings& settings, int width)
{
    const BadgeJob job = badgeJobFromSettings(settings);
    return previewBoxSize(badgePageSizeMm(job.input.widthMm, job.input.heightMm), job.input.rotate, width);
}

QSize previewBoxSize(PageSizeMm page, bool rotate, int width)
{
    // Written as "not above zero" so that NaN is caught as well as zero and negative sizes; the
    // box is then square.
    if (!(page.width > 0) || !(page.height > 0))
        return {width, width};
    // A 62 × 99 mm page at width 350 gives 350 × 99 / 62, rounded to 559 pixels; rotated, it gives
    // 219.
    const double ratio = rotate ? page.width / page.height : page.height / page.width;
    const double height = std::floor(width * ratio + 0.5);
    // The limits keep the cast to int in range: a height that rounds to 0, reaches 100000 or is
    // not a number gives a square box.
    return {width, height > 0 && height < 100000 ? int(height) : width};
}

} // namespace tessaly::badge
