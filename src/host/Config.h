#pragma once

#include "AppIdentity.h"

#include <QString>
#include <QStringList>

namespace tessaly {

// The values the program needs that nobody types in. Each has a built-in default and may be
// overridden by an optional "config.json" (a JSON object) in the configuration directory.
struct Config {
    // Base address of the platform API: an origin without path and without trailing slash.
    QString apiBaseUrl = QStringLiteral("https://api.halvix.io");
    // Host name of the print service's loopback alias (resolves to this machine).
    QString qzLoopbackHost = QStringLiteral("localhost.qz.io");
    QString qzDownloadPageUrl = QStringLiteral("https://qz.io/download/");
    QString helpPageUrl = QStringLiteral("https://help.halvix.io/tessaly/");
    // Picture on the sign-in card; empty shows the application icon.
    QString loginLogoUrl;
    // Print-service certificate and signing key; relative names are taken in the configuration directory.
    QString qzCertificateFile = QStringLiteral("qz-certificate.pem");
    QString qzSigningKeyFile = QStringLiteral("qz-signing-key.pem");
    // Program that opens files and addresses with the desktop's default application.
    QString opener = QStringLiteral("xdg-open");
    // Service name of the entries in the credential store. A second profile (the demo) names
    // its own, so that it never reads or replaces the session of the real installation.
    QString credentialServiceName = identity::bundleIdentifier;

    // Print-service WebSocket endpoints ("ws://host:port"), tried in this order. Empty: the
    // service's plain endpoints, "localhost" then qzLoopbackHost, each on 8182, 8283, 8384, 8485.
    QStringList qzEndpoints;

    // qzEndpoints, or the built-in table when it is empty.
    QStringList qzEndpointTable() const;

    // Reads "config.json" from `configDir` when it exists. Throws Error naming the file
    // (and the key) when the file is not a JSON object or a key has the wrong type.
    static Config load(const QString& configDir);

    // `file` resolved against the configuration directory.
    QString resolve(const QString& configDir, const QString& file) const;
};

} // namespace tessaly
