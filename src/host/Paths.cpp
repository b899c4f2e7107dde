#include "Paths.h"

#include "AppIdentity.h"
#include "Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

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

namespace {
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions kGroupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A profile directory of an earlier version may have been made readable by others.
QString ownerOnly(const QString& dir)
{
    if (QFile::permissions(dir) & kGroupOrOthers)
        QFile::setPermissions(dir, kOwnerOnly);
    return dir;
}
} // namespace

QString ensureDir(const QString& dir)
{
    if (dir.isEmpty())
        throw Error(QStringLiteral("The per-user directory could not be determined"));
    const QString target = QDir::cleanPath(QDir(dir).absolutePath());
    // The missing part of the path, outermost first; each is made owner-only (0700) from the
    // start: the profile's folders hold personal data.
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString& path : missing) {
        errno = 0;
        if (!QDir().mkdir(path, kOwnerOnly) && !QFileInfo(path).isDir()) {
            const int code = errno;
            throw Error(QStringLiteral("Could not create the directory %1: %2")
                            .arg(path, code ? qt_error_string(code) : QStringLiteral("no reason given")));
        }
    }
    if (!QFileInfo(target).isDir())
        throw Error(QStringLiteral("Could not create the directory %1: a file of that name is in the way").arg(target));
    return dir;
}

QString dataDir()
{
    return ownerOnly(ensureDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
}

QString configDir()
{
    return ownerOnly(ensureDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
}

QString cacheDir()
{
    return ownerOnly(ensureDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
}

} // namespace tessaly::paths
