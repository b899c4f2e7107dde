#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <exception>

namespace tessaly {

// Where failed writes to disk are told, and what the window warns about while they last. The
// writers (offline cache, settings files, print history) report each write of theirs that failed
// and each that worked; a kind of write counts as failing from a failed write until one of its
// writes works again, and the warning stands while any kind is failing. The cause is read from
// the system's reason in the failure's message ("No space left on device", SQLite's "database or
// disk is full"), never a bare "Unknown error".
//
// Lives on the interface thread: writers report from there, after their write has ended.
class DiskWriteReporter : public QObject {
    Q_OBJECT

public:
    // Kinds of write; any other text works as well.
    static inline const QString kCache = QStringLiteral("cache");
    static inline const QString kSettings = QStringLiteral("settings");
    static inline const QString kHistory = QStringLiteral("history");

    using QObject::QObject;

    // A write of `kind` failed with `error` (what the write threw).
    void reportFailure(const QString& kind, const std::exception_ptr& error);
    // A write of `kind` failed; `message` holds the system's reason.
    void reportFailure(const QString& kind, const QString& message);
    // A write of `kind` worked: that kind no longer keeps the warning up.
    void reportWritten(const QString& kind);

    bool failing() const { return !m_failing.isEmpty(); }
    bool failing(const QString& kind) const { return m_failing.contains(kind); }
    // The error number (ENOSPC, EROFS, EACCES, EDQUOT) the latest failure's message names; 0 for
    // any other reason.
    int systemError() const { return m_systemError; }
    // The cause of the latest failure as a translation key of the "storage" group
    // ("storage.causeNoSpace"), or empty when only the system's own text names it.
    QString causeKey() const;
    // The system's own text of the cause ("disk I/O error"), for causes without a key.
    const QString& causeText() const { return m_causeText; }

    // The error number that a failure's message names; 0 when it names none of the known ones.
    static int systemErrorOf(const QString& message);

Q_SIGNALS:
    // The set of failing kinds or the cause changed.
    void changed();

private:
    QSet<QString> m_failing;
    int m_systemError = 0;
    QString m_causeText;
};

} // namespace tessaly
