/*
 * Makes the keys and texts under which prints are filed: an id as compact JSON, a platform address
 * cut down to its origin, a print's origin as a word. Lookups must build their key with the same
 * functions, as findSummary does.
 */
#include "PrintRecord.h"

#include <QUrl>

namespace tessaly {

std::string historyKeyOf(const Json& id)
{
    return dumpCompact(id);
}

const PrintSummary* findSummary(const PrintSummaries& summaries, const Json& participantId)
{
    const auto it = summaries.find(historyKeyOf(participantId));
    return it == summaries.end() ? nullptr : &it->second;
}

QString platformKeyOf(const QString& platformUrl)
{
    // The origin the platform client talks to, so that the ways of typing one address meet.
    QString address = platformUrl.trimmed();
    if (!address.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        address.prepend(QLatin1String("https://"));
    const QUrl url(address, QUrl::StrictMode);
    // Text that does not parse as an address still gives a usable key: itself, trimmed.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return platformUrl.trimmed();
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443
        : url.scheme() == QLatin1String("http")                    ? 80
                                                                   : -1;
    // With https, port 443 is dropped and 8443 is kept. Path, query and user name are never copied
    // over.
    if (url.port() != -1 && url.port() != defaultPort)
        origin.setPort(url.port());
    return origin.toString(QUrl::FullyEncoded);
}

QString originText(PrintOrigin origin)
{
    switch (origin) {
    case PrintOrigin::Click:
        return QStringLiteral("click");
    case PrintOrigin::Panel:
        return QStringLiteral("panel");
    case PrintOrigin::Manual:
        return QStringLiteral("manual");
    case PrintOrigin::Scan:
        return QStringLiteral("scan");
    case PrintOrigin::Batch:
        return QStringLiteral("batch");
    }
    // Reached only by a value outside the enumerators; without a default case a compiler can warn
    // about a new one.
    return {};
}

} // namespace tessaly
