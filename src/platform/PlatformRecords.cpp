#include "PlatformRecords.h"

#include "host/Error.h"

#include <QUrl>

#include <cmath>

namespace tessaly {

bool sameId(const Json& a, const Json& b)
{
    // nlohmann compares numbers across integer and floating kinds, and never a number with a text.
    return a == b;
}

QString idText(const Json& id)
{
    if (id.is_string())
        return toQt(id.get<std::string>());
    if (id.is_number_integer())
        return id.is_number_unsigned() ? QString::number(id.get<std::uint64_t>()) : QString::number(id.get<std::int64_t>());
    if (id.is_number_float()) {
        const double value = id.get<double>();
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15)
            return QString::number(qint64(value));
        return QString::number(value, 'g', 17);
    }
    return toQt(dumpCompact(id));
}

QByteArray formEncode(const QList<std::pair<QString, QString>>& fields)
{
    static const char hex[] = "0123456789ABCDEF";
    auto encode = [](QByteArray& out, const QString& text) {
        for (const char c : text.toUtf8()) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
                out.append(c);
            } else if (byte == ' ') {
                out.append('+');
            } else {
                out.append('%');
                out.append(hex[byte >> 4]);
                out.append(hex[byte & 0x0f]);
            }
        }
    };
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty())
            out.append('&');
        encode(out, name);
        out.append('=');
        encode(out, value);
    }
    return out;
}

QString normalizePlatformUrl(const QString& text)
{
    QString address = text.trimmed();
    if (!address.startsWith(QLatin1String("http")))
        address.prepend(QLatin1String("https://"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        throw Error(QStringLiteral("Invalid URL: %1").arg(url.errorString()));
    if (url.scheme().isEmpty() || url.host().isEmpty())
        throw Error(QStringLiteral("Invalid URL: \"%1\"").arg(text.trimmed()));

    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1;
    if (url.port() != -1 && url.port() != defaultPort)
        origin.setPort(url.port());
    return origin.toString(QUrl::FullyEncoded);
}

} // namespace tessaly
