#pragma once

#include <QString>

namespace tessaly::identity {

inline const QString productName = QStringLiteral("Halvix Tessaly");
inline const QString version = QStringLiteral("0.3.5");
// Also names the per-user data, configuration and cache directories and the credential service.
inline const QString bundleIdentifier = QStringLiteral("com.quillmoor.tessaly");

} // namespace tessaly::identity
