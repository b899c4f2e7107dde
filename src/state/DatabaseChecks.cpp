#include "DatabaseChecks.h"

#include "host/DatabaseService.h"
#include "host/Error.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QStringList>

namespace tessaly {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

QCoro::Task<QString> quickCheckDamage(DatabaseService& database, QString name)
{
    try {
        QFuture<std::vector<Json>> checking
            = database.select(name, QStringLiteral("PRAGMA quick_check"), Json::array());
        const std::vector<Json> rows = co_await checking;
        // SQLite reports a healthy file as one row reading "ok"; anything else is a list of
        // findings.
        if (rows.size() == 1 && stringMember(rows.front(), "quick_check") == "ok")
            co_return QString();
        QStringList problems;
        for (const Json& row : rows)
            problems.append(toQt(stringMember(row, "quick_check")));
        co_return problems.join(QStringLiteral("; "));
    } catch (const DatabaseError& e) {
        // Other errors say nothing about the file's condition, so they must not pass for damage,
        // which makes HistoryFile replace the file.
        if (!e.damaged())
            throw;
        co_return e.message();
    }
}

QCoro::Task<void> useWriteAheadLog(DatabaseService& database, QString name, QString what)
{
    try {
        QFuture<ExecuteResult> wal
            = database.execute(name, QStringLiteral("PRAGMA journal_mode=WAL"), Json::array());
        co_await wal;
        QFuture<ExecuteResult> sync
            = database.execute(name, QStringLiteral("PRAGMA synchronous=NORMAL"), Json::array());
        co_await sync;
    } catch (...) {
        qCWarning(lcStore).noquote() << what
                                     << "settings not applied:" << errorMessage(std::current_exception());
    }
}

} // namespace tessaly
