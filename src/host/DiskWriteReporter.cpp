#include "DiskWriteReporter.h"

#include "Error.h"

#include <cerrno>

namespace tessaly {

namespace {

// The reason at the end of a failure's message ("Failed to save x.json: Input/output error"),
// with a small first letter: it follows a colon in the warning. Empty when there is none worth
// showing.
QString reasonOf(const QString& message)
{
    const qsizetype colon = message.lastIndexOf(QLatin1String(": "));
    QString reason = (colon < 0 ? message : message.mid(colon + 2)).trimmed();
    if (reason.isEmpty() || reason.compare(QLatin1String("Unknown error"), Qt::CaseInsensitive) == 0)
        return {};
    if (reason.size() > 1 && reason[1].isLower())
        reason[0] = reason[0].toLower();
    return reason;
}

} // namespace

void DiskWriteReporter::reportFailure(const QString& kind, const std::exception_ptr& error)
{
    reportFailure(kind, errorMessage(error));
}

void DiskWriteReporter::reportFailure(const QString& kind, const QString& message)
{
    const int code = systemErrorOf(message);
    const QString text = code ? QString() : reasonOf(message);
    const bool added = !m_failing.contains(kind);
    m_failing.insert(kind);
    if (!added && code == m_systemError && text == m_causeText)
        return;
    m_systemError = code;
    m_causeText = text;
    Q_EMIT changed();
}

void DiskWriteReporter::reportWritten(const QString& kind)
{
    if (m_failing.remove(kind))
        Q_EMIT changed();
}

QString DiskWriteReporter::causeKey() const
{
    switch (m_systemError) {
    case ENOSPC:
        return QStringLiteral("storage.causeNoSpace");
    case EROFS:
        return QStringLiteral("storage.causeReadOnly");
    case EACCES:
        return QStringLiteral("storage.causeNoPermission");
    case EDQUOT:
        return QStringLiteral("storage.causeQuota");
    default:
        return m_causeText.isEmpty() ? QStringLiteral("storage.causeNoReason") : QString();
    }
}

int DiskWriteReporter::systemErrorOf(const QString& message)
{
    // The C library's texts (as Qt and the file writers put them) and SQLite's own.
    static const std::pair<const char*, int> known[] = {
        {"No space left on device", ENOSPC},
        {"database or disk is full", ENOSPC},
        {"Read-only file system", EROFS},
        {"attempt to write a readonly database", EROFS},
        {"Permission denied", EACCES},
        {"Operation not permitted", EACCES},
        {"Disk quota exceeded", EDQUOT},
    };
    for (const auto& [text, code] : known) {
        if (message.contains(QLatin1String(text), Qt::CaseInsensitive))
            return code;
    }
    return 0;
}

} // namespace tessaly
