/*
 * Writes the input to config.json, loads it back as a configuration and derives the print client's
 * options and the resolved opener from it.
 */
#include "FuzzSupport.h"
#include "host/Config.h"
#include "host/Error.h"
#include "printing/QzTrayClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tessaly::fuzz {

void config(Bytes data)
{
    // The file is read from disk as at start-up; one directory serves every run.
    static QTemporaryDir directory;
    if (!directory.isValid())
        qFatal("no temporary directory");
    QFile file(QDir(directory.path()).filePath(QStringLiteral("config.json")));
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(toBytes(data)) != qint64(data.size()))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    // Closing flushes QFile's buffer; without it the loader could read an incomplete file.
    file.close();
    try {
        const Config loaded = Config::load(directory.path());
        (void)QzTrayClient::optionsFrom(loaded, directory.path());
        (void)loaded.resolve(directory.path(), loaded.opener);
    } catch (const Error&) {
    }
}

} // namespace tessaly::fuzz
