/*
 * Each call that reads or changes keys finds or makes the record of its file under the mutex, then
 * posts a small operation to that record's own queue. The operation loads the file if no earlier
 * one has, then works on the JSON object in memory. So the mutex guards just the map of records,
 * while a record's content is touched only by its queued jobs. Changes reach the disk through a
 * save, which writes the whole object, and an operation that throws passes its exception to the
 * caller's future.
 */
#include "SettingsFileService.h"

#include "Error.h"
#include "Paths.h"
#include "SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>

namespace tessaly {

Q_LOGGING_CATEGORY(lcSettings, "tessaly.settings")

namespace {
// Settings may hold personal data: readable by the owner only.
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kGroupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
} // namespace

// Owned jointly by the map and by each queued job, so jobs still waiting when the service is
// destroyed run on a live object.
struct SettingsFileService::File {
    QString path;
    Json content = Json::object();
    // Set by the first attempt to read, whether or not it found usable content.
    bool loaded = false;
    // Has to be owned by a shared_ptr: the queue calls shared_from_this() when it hands itself to
    // the pool.
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>();

    // Runs on the file's queue only, so it needs no lock of its own.
    void ensureLoaded()
    {
        if (!loaded)
            read();
    }

    void read()
    {
        // Both are set ahead of the early returns below, so a missing or malformed file counts as
        // loaded without keys and is not tried again until reload(), which likewise starts from
        // nothing instead of the old keys.
        content = Json::object();
        loaded = true;
        QFile f(path);
        if (!f.exists())
            return;
        // A file at 0644 is set to 0600; one at 0400 has no group or other bits and stays as it
        // is.
        if (f.permissions() & kGroupOrOthers)
            f.setPermissions(kOwnerOnly);
        if (!f.open(QIODevice::ReadOnly)) {
            qCWarning(lcSettings) << "cannot read" << path << f.errorString() << "- treated as empty";
            return;
        }
        const QByteArray bytes = f.readAll();
        if (bytes.trimmed().isEmpty())
            return;
        std::optional<Json> parsed = parseJson(bytes);
        // Valid JSON such as an array or a number is turned down too, because the operations look
        // up members by key.
        if (!parsed || !parsed->is_object()) {
            qCWarning(lcSettings) << path << "is not a JSON object - treated as empty";
            return;
        }
        content = std::move(*parsed);
    }

    void write()
    {
        // QSaveFile puts its temporary file beside the target, so the directory has to exist
        // before open().
        paths::ensureDir(QFileInfo(path).absolutePath());
        QSaveFile f(path);
        // Unbuffered, so a full disk fails the write itself: a buffered write fails only in
        // commit(), which in Qt 6.4 still reports success and leaves an empty file in place of
        // the good one. The system's error number is read at once, before anything can change it;
        // a short write sets no error of the file's own.
        const auto fail = [&](int code) {
            // An error number of 0 means the system gave no reason, and Qt's own text is used. The
            // content in memory is untouched by a failure, so a later save can try again with the
            // same keys.
            const QString reason = code ? qt_error_string(code) : f.errorString();
            f.cancelWriting();
            throw Error(QStringLiteral("Failed to save %1: %2").arg(path, reason));
        };
        errno = 0;
        // Permissions are narrowed before the first byte is written, so the temporary file does
        // not hold settings while others could open it.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !f.setPermissions(kOwnerOnly))
            fail(errno);
        const std::string text = dumpPretty(content);
        errno = 0;
        if (f.write(text.data(), qint64(text.size())) != qint64(text.size()))
            fail(errno);
        errno = 0;
        if (!f.commit())
            fail(errno);
    }
};

SettingsFileService::SettingsFileService(QString baseDir, QObject* parent)
    : QObject(parent)
    , m_baseDir(std::move(baseDir))
{
}

SettingsFileService::~SettingsFileService() = default;

QString SettingsFileService::pathOf(const QString& file) const
{
    if (QDir::isAbsolutePath(file))
        return file;
    // With an empty base directory the result depends on the application name, so that must be set
    // before a file is first used: fileFor() keeps the path it gets then. With the base "/data",
    // "app.json" becomes "/data/app.json".
    const QString base = m_baseDir.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : m_baseDir;
    return QDir(base).filePath(file);
}

std::shared_ptr<SettingsFileService::File> SettingsFileService::fileFor(const QString& file) const
{
    std::lock_guard lock(m_mutex);
    // The key is the name as passed, not the resolved path, so callers must keep to one spelling
    // per file: another spelling gets a record with its own content and queue. A new slot is
    // filled under the same lock, so two first calls at once share one record.
    auto& slot = m_files[file];
    if (!slot) {
        slot = std::make_shared<File>();
        slot->path = pathOf(file);
    }
    return slot;
}

// The return type is deduced from the body, so this definition must stay above the methods that
// call it.
template <typename Op>
auto SettingsFileService::onFile(const QString& file, Op op)
{
    std::shared_ptr<File> f = fileFor(file);
    // The job holds the record and not the service. What the operation returns becomes the
    // future's result, so operations return copies, not references into the content.
    return f->queue->run([f, op = std::move(op)]() mutable {
        f->ensureLoaded();
        return op(*f);
    });
}

QFuture<void> SettingsFileService::load(const QString& file)
{
    // An empty operation is enough, as onFile() loads before calling it.
    return onFile(file, [](File&) {});
}

bool SettingsFileService::isLoaded(const QString& file) const
{
    // Answers from the map without waiting for the queue: true once a call has named the file,
    // which can be before its content has been read.
    std::lock_guard lock(m_mutex);
    return m_files.count(file) > 0;
}

QFuture<std::optional<Json>> SettingsFileService::get(const QString& file, const QString& key)
{
    return onFile(file, [key = toStd(key)](File& f) -> std::optional<Json> {
        // A missing key gives nullopt, whereas a key stored with the value null gives a JSON null.
        auto it = f.content.find(key);
        if (it == f.content.end())
            return std::nullopt;
        return *it;
    });
}

QFuture<void> SettingsFileService::set(const QString& file, const QString& key, Json value)
{
    return onFile(file, [key = toStd(key), value = std::move(value)](File& f) { f.content[key] = value; });
}

QFuture<bool> SettingsFileService::has(const QString& file, const QString& key)
{
    return onFile(file, [key = toStd(key)](File& f) { return f.content.contains(key); });
}

QFuture<bool> SettingsFileService::remove(const QString& file, const QString& key)
{
    return onFile(file, [key = toStd(key)](File& f) { return f.content.erase(key) > 0; });
}

QFuture<void> SettingsFileService::clear(const QString& file)
{
    return onFile(file, [](File& f) { f.content = Json::object(); });
}

QFuture<void> SettingsFileService::reset(const QString& file)
{
    return clear(file);
}

QFuture<QStringList> SettingsFileService::keys(const QString& file)
{
    return onFile(file, [](File& f) {
        QStringList result;
        for (const auto& [key, value] : f.content.items())
            result.append(toQt(key));
        return result;
    });
}

QFuture<std::vector<Json>> SettingsFileService::values(const QString& file)
{
    return onFile(file, [](File& f) {
        std::vector<Json> result;
        for (const auto& [key, value] : f.content.items())
            result.push_back(value);
        return result;
    });
}

QFuture<std::vector<std::pair<QString, Json>>> SettingsFileService::entries(const QString& file)
{
    return onFile(file, [](File& f) {
        std::vector<std::pair<QString, Json>> result;
        for (const auto& [key, value] : f.content.items())
            result.emplace_back(toQt(key), value);
        return result;
    });
}

QFuture<qsizetype> SettingsFileService::length(const QString& file)
{
    return onFile(file, [](File& f) { return qsizetype(f.content.size()); });
}

QFuture<void> SettingsFileService::reload(const QString& file)
{
    // Calls read() outright, since ensureLoaded() passes over a loaded file. Changes posted before
    // this call are dropped; those posted after it apply to the fresh content.
    return onFile(file, [](File& f) { f.read(); });
}

QFuture<void> SettingsFileService::save(const QString& file)
{
    // Writes the content as it stands at this place in the queue, so a set() followed by save() is
    // included without awaiting the first.
    return onFile(file, [](File& f) { f.write(); });
}

} // namespace tessaly
