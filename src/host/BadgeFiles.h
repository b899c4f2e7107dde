#pragma once

#include <QDateTime>
#include <QString>

namespace tessaly::badgefiles {

// The badge PDFs that "open_pdf_for_print" leaves for the system viewer, named
// kPrefix + UUID + ".pdf".
inline const QString kPrefix = QStringLiteral("tessaly-badge-");

// Where they go: TMPDIR as given (QDir::tempPath() would turn a missing one into an empty,
// relative path), else the system's temporary directory.
QString directory();

// Removes those in `dir` (default: directory()) last changed more than a day before `now`: the
// viewer has long been done with them. Only regular files; ones that can't be removed (another
// user's) are left. Returns how many went.
int removeStale(const QDateTime& now, const QString& dir = {});

} // namespace tessaly::badgefiles
