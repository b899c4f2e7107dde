#pragma once

#include "Json.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

class SerialQueue;

// Key-value settings files: each file is a JSON object of all its keys, kept in memory once
// loaded and written whole, pretty-printed with two-space indentation, by `save`.
//
// A file is addressed by its name (relative names are taken in the base directory) and loaded
// on first use; every later call reuses the loaded content. Calls run on the worker pool,
// one file's calls one after another in call order, and complete as futures.
//
// A missing, empty or unreadable file, or one that is not a JSON object, loads as a file
// without keys; the next save replaces it. Saves are atomic: a crash leaves the old file or
// the new one, never half of either. Files are written, and existing ones narrowed when
// loaded, with owner-only permissions (0600).
class SettingsFileService : public QObject {
    Q_OBJECT
public:
    // `baseDir` empty: the application data directory, created at the first save.
    explicit SettingsFileService(QString baseDir = {}, QObject* parent = nullptr);
    ~SettingsFileService() override;

    QFuture<void> load(const QString& file);
    bool isLoaded(const QString& file) const;

    QFuture<std::optional<Json>> get(const QString& file, const QString& key);
    QFuture<void> set(const QString& file, const QString& key, Json value);
    QFuture<bool> has(const QString& file, const QString& key);
    // True when the key was there.
    QFuture<bool> remove(const QString& file, const QString& key);
    QFuture<void> clear(const QString& file);
    // Back to the defaults, which are no keys at all.
    QFuture<void> reset(const QString& file);
    QFuture<QStringList> keys(const QString& file);
    QFuture<std::vector<Json>> values(const QString& file);
    QFuture<std::vector<std::pair<QString, Json>>> entries(const QString& file);
    QFuture<qsizetype> length(const QString& file);
    // Reads the file again, dropping unsaved changes.
    QFuture<void> reload(const QString& file);
    QFuture<void> save(const QString& file);

    // The file's path on disk.
    QString pathOf(const QString& file) const;

private:
    struct File;
    std::shared_ptr<File> fileFor(const QString& file) const;
    template <typename Op>
    auto onFile(const QString& file, Op op);

    QString m_baseDir;
    mutable std::mutex m_mutex;
    mutable std::map<QString, std::shared_ptr<File>> m_files;
};

} // namespace tessaly
