/*
 * Builds the settings from built-in defaults overlaid with an optional JSON file, and derives
 * print-service addresses and file locations from them. Loading starts with a default object, so a
 * key left out keeps its default. Unknown keys are only logged, while wrong types and malformed
 * endpoints throw with the file's path in the message. The endpoint table and resolved paths are
 * worked out on each call and not stored.
 */
#include "Config.h"

#include "Error.h"
#include "Json.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtGlobal>

namespace tessaly {

namespace {

// A list of "ws://host:port" texts.
QStringList endpointList(const QString& path, const Json& value)
{
    const QString wrongType = QStringLiteral("%1: key \"qzEndpoints\" must be a list of \"ws://host:port\" texts").arg(path);
    if (!value.is_array())
        throw Error(wrongType);
    QStringList endpoints;
    for (const Json& entry : value) {
        if (!entry.is_string())
            throw Error(wrongType);
        const QString text = toQt(entry.get<std::string>());
        const QUrl url(text, QUrl::StrictMode);
        // QUrl::port() gives -1 when the text names no port, so that is refused along with port 0;
        // "wss" fails on the scheme.
        if (!url.isValid() || url.scheme() != QLatin1String("ws") || url.host().isEmpty() || url.port() <= 0)
            throw Error(QStringLiteral("%1: key \"qzEndpoints\": \"%2\" is not a \"ws://host:port\" address").arg(path, text));
        endpoints.append(text);
    }
    return endpoints;
}

} // namespace

QStringList Config::qzEndpointTable() const
{
    if (!qzEndpoints.isEmpty())
        return qzEndpoints;
    QStringList table;
    // The host is the outer loop: localhost on 8485 comes before the alias on 8182, eight entries
    // in all.
    for (const QString& host : {QStringLiteral("localhost"), qzLoopbackHost}) {
        for (int port : {8182, 8283, 8384, 8485})
            table.append(QStringLiteral("ws://%1:%2").arg(host).arg(port));
    }
    return table;
}

Config Config::load(const QString& configDir)
{
    Config config;
    const QString path = QDir(configDir).filePath(QStringLiteral("config.json"));
    QFile file(path);
    // Having no file is a normal case and yields the defaults. A file that exists but can't be
    // opened throws instead, so its settings aren't dropped unnoticed.
    if (!file.exists())
        return config;
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));

    const std::optional<Json> parsed = parseJson(file.readAll());
    if (!parsed)
        throw Error(QStringLiteral("%1: not valid JSON").arg(path));
    if (!parsed->is_object())
        throw Error(QStringLiteral("%1: must hold a JSON object").arg(path));

    struct TextKey {
        const char* name;
        // Points to the QString member that the key sets, so another text setting needs just its
        // member and a row in the table.
        QString Config::*member;
    };
    static const TextKey textKeys[] = {
        {"apiBaseUrl", &Config::apiBaseUrl},
        {"qzLoopbackHost", &Config::qzLoopbackHost},
        {"qzDownloadPageUrl", &Config::qzDownloadPageUrl},
        {"helpPageUrl", &Config::helpPageUrl},
        {"loginLogoUrl", &Config::loginLogoUrl},
        {"qzCertificateFile", &Config::qzCertificateFile},
        {"qzSigningKeyFile", &Config::qzSigningKeyFile},
        {"opener", &Config::opener},
        {"credentialServiceName", &Config::credentialServiceName},
    };
    for (const auto& item : parsed->items()) {
        // Named copies rather than a structured binding, which clang 14 cannot capture in a lambda.
        const std::string key = item.key();
        const Json& value = item.value();
        // This key holds a list, so it is taken before the text lookup, which would log it as
        // unknown and skip it.
        if (key == "qzEndpoints") {
            config.qzEndpoints = endpointList(path, value);
            continue;
        }
        const auto* known = std::find_if(std::begin(textKeys), std::end(textKeys),
                                         [&](const TextKey& k) { return key == k.name; });
        if (known == std::end(textKeys)) {
            // Lenient on purpose: a file written for a newer version still starts this one.
            qWarning("config: %s: unknown key \"%s\" ignored", qPrintable(path), key.c_str());
            continue;
        }
        if (!value.is_string())
            throw Error(QStringLiteral("%1: key \"%2\" must be a text").arg(path, toQt(key)));
        config.*(known->member) = toQt(value.get<std::string>());
    }
    // Entries under an empty service name would be shared by every program that did the same.
    if (config.credentialServiceName.isEmpty())
        throw Error(QStringLiteral("%1: key \"credentialServiceName\" must not be empty").arg(path));
    // A loop, so a value ending in "//" loses both slashes.
    while (config.apiBaseUrl.endsWith(QLatin1Char('/')))
        config.apiBaseUrl.chop(1);
    return config;
}

QString Config::resolve(const QString& configDir, const QString& file) const
{
    // An absolute `file` comes back with its own path; only a relative one is placed under
    // `configDir`.
    return QDir(configDir).absoluteFilePath(file);
}

} // namespace tessaly
