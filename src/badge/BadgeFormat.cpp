/*
 * Turns the participant, event and settings values of a badge into what the page needs: its size,
 * accent colour, company label, date text and profile link. Input that does not fit gives a
 * fallback, the original text or an empty value. The functions share no changing state, just
 * constant tables and patterns made on first use, so they can be called in any order. The longest
 * path is the profile link: the id and names are read from the record as text, the names become a
 * slug, and both are joined to the cleaned platform origin.
 */
#include "BadgeFormat.h"

#include "badge/BadgeInput.h"

#include <cmath>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace tessaly::badge {

PageSizeMm badgePageSizeMm(double widthMm, std::optional<double> heightMm)
{
    // Rounded half up, so 1.6 × 62 = 99.2 gives 99 and 1.6 × 102 = 163.2 gives 163.
    return {widthMm, heightMm ? *heightMm : std::floor(1.6 * widthMm + 0.5)};
}

Rgb parseHexColor(const std::optional<QString>& text)
{
    static const Rgb fallback {59 / 255.0, 130 / 255.0, 246 / 255.0};
    QString hex = text.value_or(QString()).trimmed();
    if (hex.startsWith(u'#'))
        hex.remove(0, 1);
    // Short form doubles each digit, so "3bf" becomes "33bbff". The digits are checked after this
    // step, so "xyz" becomes "xxyyzz" and still ends in the fallback.
    if (hex.size() == 3)
        hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9a-fA-F]{6}$"));
    if (!sixDigits.match(hex).hasMatch())
        return fallback;
    // Two hex digits as a fraction of 1: "82" is 130, which gives about 0.51. The pattern above
    // has already accepted the digits, so the conversion cannot fail.
    auto channel = [&](int at) {
        return hex.mid(at, 2).toInt(nullptr, 16) / 255.0;
    };
    return {channel(0), channel(2), channel(4)};
}

QString companyTypeLabel(const Json& typeId, const QString& typeName, const QString& language)
{
    struct Label {
        const char16_t* en;
        const char16_t* de;
    };
    // The position is the type id minus 1, so reordering the rows changes the label of existing
    // ids.
    static const Label labels[] = {
        {u"Startup", u"Startup"},
        {u"Corporate", u"Unternehmen"},
        {u"Research", u"Forschung"},
        {u"Investor", u"Investor"},
        {u"Incubator & Accelerator", u"Inkubator & Accelerator"},
        {u"Public Institution", u"\u00d6ffentliche Einrichtung"},
    };
    if (typeId.is_number()) {
        const double id = typeId.get<double>();
        // The range is checked before the cast to int, and a fraction is refused: 3.0 gives
        // "Research", while 2.5, 7 or the text "3" falls through to the type's own name.
        if (id >= 1 && id <= 6 && id == std::floor(id)) {
            const Label& label = labels[int(id) - 1];
            return QString::fromUtf16(language == u"de" ? label.de : label.en);
        }
    }
    return typeName;
}

const QList<DateFormatOption>& dateFormatOptions()
{
    static const QList<DateFormatOption> options {
        {QStringLiteral("dd.MM.yyyy"), QStringLiteral("15.06.2026 (German)")},
        {QStringLiteral("MM/dd/yyyy"), QStringLiteral("06/15/2026 (US)")},
        {QStringLiteral("yyyy-MM-dd"), QStringLiteral("2026-06-15 (ISO)")},
        {QStringLiteral("dd MMM yyyy"), QStringLiteral("15 Jun 2026 (International)")},
    };
    return options;
}

namespace {

// The calendar date of an ISO 8601 value in the local time zone. A plain date is that date
// (it names a day, not a moment).
std::optional<QDate> localDateOf(const QString& value)
{
    // The pattern checks just the shape. "2026-02-30" passes it but is no valid date, so the
    // caller gets nullopt and shows the text as it came.
    static const QRegularExpression plainDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (plainDate.match(value).hasMatch()) {
        const QDate date = QDate::fromString(value, Qt::ISODate);
        return date.isValid() ? std::optional(date) : std::nullopt;
    }
    const QDateTime moment = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    // The day can differ from the one written: "2026-06-15T23:30:00Z" is 16 June on a machine at
    // UTC+2.
    return moment.toLocalTime().date();
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString formatEventDate(const QString& value, const QString& key)
{
    const std::optional<QDate> date = localDateOf(value);
    if (!date)
        return value;
    const QString day = twoDigits(date->day());
    const QString month = twoDigits(date->month());
    const QString year = QString::number(date->year());
    // An empty key means the default format with leading zeros ("05.06.2026"), whereas an unknown
    // key reaches the last return and gives "5.6.2026". A key added to dateFormatOptions() needs
    // its own branch here, or it ends there too.
    const QString format = key.isEmpty() ? QStringLiteral("dd.MM.yyyy") : key;
    if (format == u"dd.MM.yyyy")
        return day + u'.' + month + u'.' + year;
    if (format == u"MM/dd/yyyy")
        return month + u'/' + day + u'/' + year;
    if (format == u"yyyy-MM-dd")
        return year + u'-' + month + u'-' + day;
    if (format == u"dd MMM yyyy") {
        // The short month names of British English.
        static const char* const months[]
            = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};
        return day + u' ' + QLatin1String(months[date->month() - 1]) + u' ' + year;
    }
    // German default numeric date, no leading zeros.
    return QString::number(date->day()) + u'.' + QString::number(date->month()) + u'.' + year;
}

QString profileSlug(const QString& firstName, const QString& lastName)
{
    // Trimming after the join drops the space left over when one of the names is empty.
    QString slug = (firstName + u' ' + lastName).toLower().trimmed();
    static const QRegularExpression whiteSpace(
        QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression other(QStringLiteral("[^a-z0-9-]"));
    static const QRegularExpression dashes(QStringLiteral("-+"));
    // The order matters: white space becomes dashes before other characters are removed, or the
    // names would run together. Dashes are merged last, because the earlier steps can leave
    // several in a row: "Anna - Lee" goes through "anna---lee" to "anna-lee".
    slug.replace(whiteSpace, QStringLiteral("-"));
    slug.remove(other);
    slug.replace(dashes, QStringLiteral("-"));
    return slug;
}

std::optional<QUrl> normalizedPlatformOrigin(const QString& text)
{
    QString address = text.trimmed();
    if (!address.startsWith(u"http"))
        address.prepend(u"https://");
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        return std::nullopt;
    // Built anew from scheme, host and port, so a path, query, fragment or user name in the
    // setting does not reach the profile link.
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    const int port = url.port();
    // Default ports are left out, so an https address with port 443 and one without a port give
    // the same origin; 8443 is kept.
    if (port != -1 && !(scheme == u"https" && port == 443) && !(scheme == u"http" && port == 80))
        origin.setPort(port);
    return origin;
}

QString textMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_string())
        return toQt(it->get<std::string>());
    // Integers are written directly, not by way of a double, so large ids keep all their digits.
    if (it->is_number_integer())
        return toQt(it->dump());
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Whole numbers stored as floating point lose the fraction, so 12.0 gives "12". Below 1e15
        // a double holds every whole number exactly and fits qint64, so the cast is exact.
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
            return QString::number(qint64(value));
        return QString::number(value, 'g', 17);
    }
    return {};
}

namespace {

// The participant id as text, or empty when it is missing, empty, zero or not a scalar.
QString participantIdText(const Json& participant)
{
    if (!participant.is_object())
        return {};
    auto it = participant.find("id");
    if (it == participant.end())
        return {};
    // Zero counts as no id, whether stored as 0 or 0.0. Booleans are handled below because
    // textMember gives nothing for them.
    if (it->is_number() && it->get<double>() == 0)
        return {};
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("true") : QString();
    return textMember(participant, "id");
}

} // namespace

QString buildProfileUrl(const BadgeInput& input)
{
    const QString id = participantIdText(input.participant);
    if (input.platformUrl.isEmpty() || id.isEmpty())
        return {};
    std::optional<QUrl> url = normalizedPlatformOrigin(input.platformUrl);
    if (!url)
        return {};
    const QString slug
        = profileSlug(textMember(input.participant, "firstName"), textMember(input.participant, "lastName"));
    // The id is one path segment: "/", "?" and "#" in it are encoded, never structure.
    const QByteArray path = "/users/" + slug.toLatin1() + '/' + QUrl::toPercentEncoding(id);
    // The path is already percent-encoded: an id "a/b" arrives as "a%2Fb". Decoded mode would
    // encode its "%" a second time. The slug is plain ASCII, so the Latin-1 conversion loses
    // nothing.
    url->setPath(QString::fromLatin1(path), QUrl::TolerantMode);
    return url->toString(QUrl::FullyEncoded);
}

} // namespace tessaly::badge
