#include "Paths.h"

#include "AppIdentity.h"
#include "Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace tessaly::paths {

void applyApplicationIdentity()
{
    // With an empty organisation the writable locations end in the application name alone,
    // e.g. ~/.local/share/com.quillmoor.tessaly.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QString());
    QCoreApplication::setApplicationName(identity::bundleIdentifier);
    QCoreApplication::setApplicationVersion(identity::version);
}

QString ensureDir(const QString& dir)
{
    if (dir.isEmpty())
        throw Error(QStringLiteral("The per-user directory could not be determined"));
    if (!QDir().mkpath(dir))
        throw Error(QStringLiteral("Could not create the directory %1").arg(dir));
    return dir;
}

QString dataDir()
{
    return ensureDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString configDir()
{
    return ensureDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

QString cacheDir()
{
    return ensureDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
}

} // namespace tessaly::paths
