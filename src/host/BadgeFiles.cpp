/*
 * Chooses the directory for badge PDFs and clears old ones out of it, counting a file only when
 * its removal succeeded.
 */
#include "BadgeFiles.h"

#include <QDir>
#include <QFile>

namespace tessaly::badgefiles {

QString directory()
{
    const QString tmpDir = qEnvironmentVariable("TMPDIR");
    return tmpDir.isEmpty() ? QDir::tempPath() : tmpDir;
}

int removeStale(const QDateTime& now, const QString& dir)
{
    const QDir where(dir.isEmpty() ? directory() : dir);
    const QDateTime cutoff = now.addDays(-1);
    int removed = 0;
    const QFileInfoList files = where.entryInfoList(
        {kPrefix + QStringLiteral("*.pdf")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& file : files) {
        // With `now` at 10:00 on the 5th, a file changed at 09:59 on the 4th goes; one changed
        // exactly at 10:00 stays.
        if (file.lastModified() < cutoff && QFile::remove(file.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace tessaly::badgefiles
