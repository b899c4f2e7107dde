#pragma once

#include <QString>

namespace tessaly::qz {

// Makes sure the print-service certificate and its signing key exist. When either file is
// missing, a new pair replaces both: a self-signed X.509 certificate over a fresh 2048-bit RSA
// key (PEM), and the key in PKCS #8 PEM form, written with mode 0600. Each installation thus has
// its own pair; nothing of the key is logged. The certificate's subject is the organisation
// "Halvix Tessaly" and certificateCommonName(), so that the print service's site list tells
// installations apart. An existing pair is kept as it is. Returns true when a new pair was made.
// Blocking (key generation takes a moment): call it on a start-up or worker thread.
// Throws Error naming the file on failure.
bool ensureCredentials(const QString& certificateFile, const QString& signingKeyFile);

// "Tessaly — user@host" for the user running the program on this machine (at most 64 characters).
QString certificateCommonName();

} // namespace tessaly::qz
