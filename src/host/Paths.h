#pragma once

#include <QString>

namespace tessaly::paths {

// Makes QStandardPaths name the per-user directories after the bundle identifier.
// Call once, right after the application object exists.
void applyApplicationIdentity();

// Per-user directories; each is created when first asked for.
QString dataDir();
QString configDir();
QString cacheDir();

// Creates `dir` (and its parents) when missing; throws Error when that fails.
QString ensureDir(const QString& dir);

} // namespace tessaly::paths
