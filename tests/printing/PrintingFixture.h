#pragma once

#include "host/Config.h"
#include "printing/QzCredentials.h"
#include "printing/QzTrayClient.h"
#include "PrintSimServer.h"
#include "TestPdf.h"

#include <memory>
#include <QDir>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

namespace tessaly::test {

// One certificate and key pair for the whole test program (key generation takes a moment).
class TestCredentials {
public:
    static const TestCredentials& shared()
    {
        static const TestCredentials credentials;
        return credentials;
    }
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("certificate.pem")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("key.pem")); }

private:
    TestCredentials() { qz::ensureCredentials(certificateFile(), keyFile()); }
    QTemporaryDir m_dir;
};

// Client options for `endpoints`, with the shared credentials and quick retries.
inline QzTrayClient::Options clientOptions(QStringList endpoints)
{
    QzTrayClient::Options options;
    options.endpoints = std::move(endpoints);
    options.certificateFile = TestCredentials::shared().certificateFile();
    options.signingKeyFile = TestCredentials::shared().keyFile();
    return options;
}

// A loopback port nothing listens on.
inline QString closedEndpoint()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("ws://127.0.0.1:%1").arg(port);
}

// A stand-in print service on an ephemeral port; unless told otherwise it trusts the shared
// test certificate.
inline std::unique_ptr<sim::PrintSimServer> startSim(sim::PrintSimOptions options)
{
    if (options.trustedCertificateFiles.isEmpty() && !options.trustAnyCertificate)
        options.trustedCertificateFiles = {TestCredentials::shared().certificateFile()};
    options.port = 0;
    auto server = std::make_unique<sim::PrintSimServer>(std::move(options));
    server->start();
    return server;
}

// Options for a stand-in print service with `printers` that trusts the certificate of the
// profile in `configDir` (made now when missing), as an application on that profile signs.
inline sim::PrintSimOptions optionsTrustingProfile(const QString& configDir, QStringList printers)
{
    const QzTrayClient::Options qzOptions = QzTrayClient::optionsFrom(Config {}, configDir);
    qz::ensureCredentials(qzOptions.certificateFile, qzOptions.signingKeyFile);
    sim::PrintSimOptions options;
    options.printers = std::move(printers);
    options.trustedCertificateFiles = {qzOptions.certificateFile};
    return options;
}

// Collects the printing layer's log lines (type and text) while it lives.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }

    // Lines of `type` (QtInfoMsg, QtWarningMsg, QtCriticalMsg).
    QStringList of(QtMsgType type) const
    {
        QStringList result;
        for (const auto& [lineType, text] : lines()) {
            if (lineType == type)
                result.append(text);
        }
        return result;
    }

private:
    static QList<QPair<QtMsgType, QString>>& lines()
    {
        static QList<QPair<QtMsgType, QString>> all;
        return all;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && qstrcmp(context.category, "tessaly.printing") == 0)
            lines().append({type, text});
        else if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace tessaly::test
