#include "BadgeBuilder.h"

#include "badge/BadgeFormat.h"
#include "badge/BadgeLog.h"
#include "badge/BadgeResources.h"
#include "badge/BadgeTemplates.h"
#include "badge/PdfDocument.h"
#include "badge/PdfImage.h"
#include "badge/Pictures.h"
#include "badge/Worker.h"
#include "host/Error.h"

#include <cmath>
#include <QCoroFuture>
#include <QHash>

namespace tessaly::badge {

BadgeConfig BadgeConfig::fromSettings(const BadgeSettings& settings)
{
    BadgeConfig config;
    config.showProfilePicture = badgeElementShown(settings, "showProfilePicture");
    config.showPosition = badgeElementShown(settings, "showPosition");
    config.showCompanyName = badgeElementShown(settings, "showCompanyName");
    config.showCompanyLogo = badgeElementShown(settings, "showCompanyLogo");
    config.showCompanyType = badgeElementShown(settings, "showCompanyType");
    config.showEmail = badgeElementShown(settings, "showEmail");
    config.showEventLogo = badgeElementShown(settings, "showEventLogo");
    config.showEventName = badgeElementShown(settings, "showEventName");
    config.showEventDate = badgeElementShown(settings, "showEventDate");
    config.showQrCode = badgeElementShown(settings, "showQrCode");
    return config;
}

BadgeConfig BadgeConfig::allOn()
{
    return {true, true, true, true, true, true, true, true, true, true};
}

BadgeJob badgeJobFromSettings(const BadgeSettings& settings)
{
    BadgeJob job;
    job.input.config = BadgeConfig::fromSettings(settings);
    job.input.dateFormat = toQt(dateFormatOf(settings));
    // The printer member is read here rather than through printerSettingsOf, which turns the
    // label size into whole numbers: a badge takes the number as stored, and any stored number
    // (1e30 included) must be safe to read. Fallbacks are the same: 62 mm, continuous, off.
    const Json* printer = nullptr;
    if (settings.is_object()) {
        if (auto it = settings.find("printer"); it != settings.end() && it->is_object())
            printer = &*it;
    }
    auto number = [&](const char* key) -> std::optional<double> {
        if (!printer)
            return std::nullopt;
        auto it = printer->find(key);
        return it != printer->end() && it->is_number() ? std::optional(it->get<double>()) : std::nullopt;
    };
    job.input.widthMm = number("labelWidth").value_or(62);
    job.input.heightMm = number("labelHeight");
    auto flag = [&](const char* key) {
        if (!printer)
            return false;
        auto it = printer->find(key);
        return it != printer->end() && it->is_boolean() && it->get<bool>();
    };
    job.input.blackAndWhite = flag("blackAndWhite");
    job.input.rotate = flag("rotate");
    job.options.templateId = toQt(templateIdOf(settings));
    return job;
}

namespace {
QString optionalText(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw Error(QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
    return toQt(it->get<std::string>());
}

void checkLabelSize(const char* what, double mm)
{
    if (!std::isfinite(mm) || mm < 1 || mm > 1000)
        throw Error(QStringLiteral("The label %1 must be between 1 and 1000 mm (it is %2 mm)")
                        .arg(QLatin1String(what), QString::number(mm)));
}

// The page of a badge: width and height within bounds. A continuous label's height follows its
// width, so a page too long there is the width's doing, and the message names the width.
void checkPageSize(const PageSizeMm& size, bool continuous)
{
    checkLabelSize("width", size.width);
    if (continuous && !(size.height <= 1000)) {
        const double widest = std::floor(1000 / 1.6);
        throw Error(QStringLiteral("The label width must be between 1 and %1 mm on a continuous label (it is %2 mm)")
                        .arg(QString::number(widest), QString::number(size.width)));
    }
    checkLabelSize("height", size.height);
}
} // namespace

BadgeJob badgeJobFromJson(const Json& job)
{
    if (!job.is_object())
        throw Error(QStringLiteral("A badge job must be a JSON object"));
    BadgeSettings settings = defaultBadgeSettings();
    if (auto it = job.find("badgeSettings"); it != job.end() && !it->is_null()) {
        if (!it->is_object())
            throw Error(QStringLiteral("\"badgeSettings\" must be an object"));
        settings = normalizeBadgeSettings(*it);
        if (auto printer = settings.find("printer"); printer != settings.end() && printer->is_object()) {
            for (const char* key : {"labelWidth", "labelHeight"}) {
                auto value = printer->find(key);
                if (value != printer->end() && !value->is_number() && !value->is_null())
                    throw Error(QStringLiteral("\"badgeSettings.printer.%1\" must be a number")
                                    .arg(QLatin1String(key)));
            }
        }
    }
    BadgeJob result = badgeJobFromSettings(settings);

    auto participant = job.find("participant");
    if (participant == job.end() || !participant->is_object())
        throw Error(QStringLiteral("\"participant\" must be an object"));
    result.input.participant = *participant;
    if (auto event = job.find("event"); event != job.end() && !event->is_null()) {
        if (!event->is_object())
            throw Error(QStringLiteral("\"event\" must be an object"));
        result.input.event = *event;
    }
    if (auto color = job.find("mainColor"); color != job.end() && !color->is_null())
        result.input.mainColor = optionalText(job, "mainColor");
    result.input.logo = optionalText(job, "logo");
    result.input.platformUrl = optionalText(job, "platformUrl");
    result.input.personalization = optionalText(job, "personalization");
    const QString language = optionalText(job, "language");
    if (!language.isEmpty() && language != u"en" && language != u"de")
        throw Error(QStringLiteral("\"language\" must be \"en\" or \"de\""));
    result.input.language = language.isEmpty() ? QStringLiteral("en") : language;

    checkPageSize(badgePageSizeMm(result.input.widthMm, result.input.heightMm), !result.input.heightMm);
    return result;
}

std::shared_ptr<const PdfImage> BadgeDrawContext::image(const QString& url) const
{
    if (url.isEmpty())
        return nullptr;
    auto it = images.find(url);
    return it == images.end() ? nullptr : it->second;
}

namespace {

// A picture prepared for the PDF, or why it could not be.
struct PreparedImage {
    std::shared_ptr<const PdfImage> image; // null: nothing to embed
    QString error;
};

PreparedImage prepare(const LoadedImage& loaded, bool blackAndWhite)
{
    try {
        if (blackAndWhite)
            return {PdfImage::fromPng(toBlackAndWhitePng(loaded.bytes, loaded.format)), {}};
        if (loaded.format == u"png")
            return {PdfImage::fromPng(loaded.bytes), {}};
        return {PdfImage::fromJpeg(loaded.bytes), {}};
    } catch (...) {
        return {nullptr, errorMessage(std::current_exception())};
    }
}

QFuture<PreparedImage> prepareOnPool(LoadedImage loaded, bool blackAndWhite);

QCoro::Task<> feedPreparedImage(
    QString url, bool blackAndWhite, std::shared_ptr<QPromise<PreparedImage>> promise)
{
    const std::optional<LoadedImage> loaded = co_await loadImageCached(url);
    PreparedImage prepared;
    if (loaded)
        prepared = co_await prepareOnPool(*loaded, blackAndWhite);
    promise->addResult(std::move(prepared));
    promise->finish();
}

// A picture's bytes never change within a process (the picture cache keeps its first load),
// so its prepared form is kept as well: decoding and compressing happen once per URL and mode.
QFuture<PreparedImage> preparedImage(const QString& url, bool blackAndWhite)
{
    static QHash<QString, QFuture<PreparedImage>> cache;
    const QString key = (blackAndWhite ? u'b' : u'c') + url;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    auto promise = std::make_shared<QPromise<PreparedImage>>();
    promise->start();
    QFuture<PreparedImage> future = promise->future();
    cache.insert(key, future);
    feedPreparedImage(url, blackAndWhite, promise);
    return future;
}

// What one build hands to the worker that lays out and serialises it.
struct Layout {
    BadgeInput input;
    BadgeBuildOptions options;
    PageSizeMm size;
    std::shared_ptr<const PdfFont> regular;
    std::shared_ptr<const PdfFont> bold;
    std::map<QString, std::shared_ptr<const PdfImage>> images;
    QString profileUrl;
};

// A page that keeps nothing: a continuous label's layout is drawn here first to learn how
// long the page must be.
class MeasuringCanvas final : public BadgeCanvas {
public:
    void fillRect(double, double, double, double, Rgb) override { }
    void strokeLine(double, double, double, double, double, Rgb) override { }
    void drawText(const QString&, double, double, double, const std::shared_ptr<const PdfFont>&, Rgb) override
    {
    }
    void drawImage(const std::shared_ptr<const PdfImage>&, double, double, double, double) override { }
};

// A participant as a log line names them: the name (shortened when long) and the id.
QString participantLabel(const Json& participant)
{
    QString name = (textMember(participant, "firstName") + QLatin1Char(' ') + textMember(participant, "lastName")).trimmed();
    if (name.size() > 60)
        name = name.left(60) + QStringLiteral("…");
    const Json id = participant.is_object() ? participant.value("id", Json()) : Json();
    const QString idText = id.is_string() ? toQt(id.get<std::string>()) : toQt(dumpCompact(id));
    return QStringLiteral("\"%1\" (id %2)").arg(name, idText);
}

BadgeDocument layOut(const Layout& layout)
{
    const BadgeInput& input = layout.input;
    BadgeDrawContext context;
    context.pageWidth = mmToPt(layout.size.width);
    context.regular = layout.regular;
    context.bold = layout.bold;
    context.config = input.config;
    context.input = &input;
    context.images = layout.images;
    if (!layout.profileUrl.isEmpty()) {
        try {
            QByteArray qr = makeQrPng(layout.profileUrl);
            if (input.blackAndWhite)
                qr = toBlackAndWhitePng(qr, QStringLiteral("png"));
            context.qrImage = PdfImage::fromPng(qr);
        } catch (const QrTooLongError&) {
            // A name thousands of characters long makes an address no QR code holds: the badge
            // is still worth printing, without the code.
            qCWarning(lcBadge).noquote() << "QR code left off the badge of" << participantLabel(input.participant)
                                         << "- the profile address is too long for a QR code ("
                                             + QString::number(layout.profileUrl.toUtf8().size()) + " bytes)";
        }
    }
    context.mainColor = input.blackAndWhite ? Rgb {} : parseHexColor(input.mainColor);
    if (input.config.showEventDate) {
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

    auto draw = [&] {
        return layout.options.templateId == u"modern" ? drawModernBadge(context) : drawClassicBadge(context);
    };

    // Continuous stock has no fixed length: the page grows, in whole millimetres, until the flow
    // of elements ends above the QR code (or the bottom bar), so nothing runs under it. The
    // layouts hang from the top edge, so the flow's depth does not depend on the height tried.
    PageSizeMm size = layout.size;
    if (!input.heightMm) {
        MeasuringCanvas measuring;
        context.page = &measuring;
        context.pageHeight = mmToPt(size.height);
        const double neededMm = draw().neededHeight() / mmToPt(1);
        size.height = std::max(size.height, std::ceil(neededMm - 1e-6));
    }

    PdfDocument document(mmToPt(size.width), mmToPt(size.height));
    document.embedFont(layout.regular);
    document.embedFont(layout.bold);
    context.page = &document;
    context.pageHeight = document.height();
    draw();
    if (input.rotate)
        document.setRotation(90);
    return {document.save(), size};
}

// Lambdas are made outside the coroutines: GCC 12 mishandles lambda captures of coroutine locals.
QFuture<BadgeDocument> layOutOnPool(Layout layout)
{
    auto shared = std::make_shared<const Layout>(std::move(layout));
    return runOnPool([shared] { return layOut(*shared); });
}

QFuture<PreparedImage> prepareOnPool(LoadedImage loaded, bool blackAndWhite)
{
    return runOnPool([loaded, blackAndWhite] { return prepare(loaded, blackAndWhite); });
}

} // namespace

QCoro::Task<std::map<QString, std::shared_ptr<const PdfImage>>> embedImages(
    QStringList urls, bool blackAndWhite)
{
    urls.removeAll(QString());
    urls.removeDuplicates();
    QList<QFuture<PreparedImage>> pending;
    for (const QString& url : urls)
        pending.append(preparedImage(url, blackAndWhite)); // all start before the first is awaited
    std::map<QString, std::shared_ptr<const PdfImage>> images;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const PreparedImage prepared = co_await pending[i];
        if (!prepared.error.isEmpty())
            qCWarning(lcBadge).noquote() << "Failed to embed image" << urls[i] << prepared.error;
        else if (prepared.image)
            images.emplace(urls[i], prepared.image);
    }
    co_return images;
}

QCoro::Task<BadgeDocument> buildBadgeDocument(BadgeInput input, BadgeBuildOptions options)
{
    Layout layout;
    layout.size = badgePageSizeMm(input.widthMm, input.heightMm);
    checkPageSize(layout.size, !input.heightMm);

    QFuture<std::shared_ptr<const PdfFont>> regular = loadBadgeFont(regularFontPath);
    QFuture<std::shared_ptr<const PdfFont>> bold = loadBadgeFont(boldFontPath);
    layout.regular = co_await regular;
    layout.bold = co_await bold;

    // The pictures load whatever the switches say; the templates decide what is drawn.
    QStringList urls;
    urls.append(input.logo);
    urls.append(textMember(input.participant, "profilePicture"));
    if (input.participant.is_object() && input.participant.contains("company"))
        urls.append(textMember(input.participant.at("company"), "logo"));
    layout.images = co_await embedImages(urls, input.blackAndWhite);
    if (input.config.showQrCode)
        layout.profileUrl = buildProfileUrl(input);

    layout.input = std::move(input);
    layout.options = std::move(options);
    QFuture<BadgeDocument> laidOut = layOutOnPool(std::move(layout));
    co_return co_await laidOut;
}

QCoro::Task<QByteArray> buildBadgePdf(BadgeInput input, BadgeBuildOptions options)
{
    auto build = buildBadgeDocument(std::move(input), std::move(options));
    BadgeDocument document = co_await std::move(build);
    co_return std::move(document.pdf);
}

QCoro::Task<BadgePdfBlob> buildBadgePdfBlob(BadgeInput input, BadgeBuildOptions options)
{
    auto build = buildBadgeDocument(std::move(input), std::move(options));
    BadgeDocument document = co_await std::move(build);
    BadgePdfBlob blob;
    blob.bytes = std::move(document.pdf);
    blob.pageSizeMm = document.pageSizeMm;
    co_return blob;
}

QCoro::Task<QString> buildBadgePdfBase64(BadgeInput input, BadgeBuildOptions options)
{
    auto build = buildBadgePdf(std::move(input), std::move(options));
    const QByteArray bytes = co_await std::move(build);
    co_return QString::fromLatin1(bytes.toBase64());
}

} // namespace tessaly::badge
