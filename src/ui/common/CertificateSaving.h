#pragma once

#include <optional>
#include <QCoroTask>
#include <QString>

namespace tessaly {

class HostCommands;
struct Config;

// The certificate file that `config` names (relative names in the configuration directory).
QString qzCertificateFileOf(const Config& config);

// Saves the print-service certificate (the PEM file that `config` names) through the host's
// "save_certificate" command. The path written, or nullopt after logging
// "Failed to save certificate:" with the reason. Both must outlive the call.
QCoro::Task<std::optional<QString>> saveQzCertificate(HostCommands& commands, const Config& config);

} // namespace tessaly
