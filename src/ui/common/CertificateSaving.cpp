/*
 * Reads the configured certificate file on the worker pool and hands its text to a host command
 * that answers with a path. A failure in either step arrives as an exception at the one catch
 * block, which logs it and turns it into nullopt.
 */
#include "CertificateSaving.h"

#include "badge/Worker.h"
#include "host/Config.h"
#include "host/Error.h"
#include "host/HostCommands.h"
#include "host/Json.h"
#include "host/Paths.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace tessaly {

namespace {
Q_LOGGING_CATEGORY(lcCertificateScreen, "tessaly.ui")
}

namespace {
QString readCertificate(const QString& file)
{
    QFile certificate(file);
    // Throwing keeps an unreadable file from being passed on as an empty certificate.
    if (!certificate.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(file, certificate.errorString()));
    return QString::fromUtf8(certificate.readAll());
}
} // namespace

QString qzCertificateFileOf(const Config& config)
{
    if (QDir::isAbsolutePath(config.qzCertificateFile))
        return config.qzCertificateFile;
    return config.resolve(paths::configDir(), config.qzCertificateFile);
}

QCoro::Task<std::optional<QString>> saveQzCertificate(HostCommands& commands, const Config& config)
{
    try {
        const QString certificateFile = qzCertificateFileOf(config);
        // The path is captured by value because the lambda runs on another thread.
        QFuture<QString> read
            = badge::runOnPool([certificateFile] { return readCertificate(certificateFile); });
        const QString content = co_await std::move(read);
        Json arguments = Json::object();
        arguments["content"] = toStd(content);
        QCoro::Task<Json> save = commands.run(QStringLiteral("save_certificate"), std::move(arguments));
        const Json path = co_await std::move(save);
        // An answer that isn't a string gives an empty path, not nullopt, so callers must test the
        // optional itself to detect failure.
        co_return toQt(path.is_string() ? path.get<std::string>() : std::string());
    } catch (...) {
        qCCritical(lcCertificateScreen).noquote()
            << "Failed to save certificate:" << errorMessage(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace tessaly
