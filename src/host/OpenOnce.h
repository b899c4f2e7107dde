#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

namespace tessaly {

// Work that every caller shares, such as opening a database: the first call starts it; calls
// while it runs, and after it succeeded, await the same outcome. A run that fails is forgotten,
// so the next call starts it again, unless the work called keepAfterFailure(): then later calls
// find it done (the caller of the failed run still gets its error).
class OpenOnce {
public:
    using Work = std::function<QCoro::Task<void>()>;

    // Awaits the shared run, starting `work` when there is none.
    QCoro::Task<void> run(Work work);
    // From within the work: a failure from here on leaves the work counted as done.
    void keepAfterFailure() { m_keepAfterFailure = true; }
    // A run has ended and counts as done.
    bool isDone() const { return m_done && m_done->isFinished() && !m_done->isCanceled(); }

private:
    QCoro::Task<void> settle(std::shared_ptr<QPromise<void>> promise, Work work);

    std::optional<QFuture<void>> m_done;
    bool m_keepAfterFailure = false;
};

} // namespace tessaly
