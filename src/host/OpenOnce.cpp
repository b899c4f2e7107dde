/*
 * Lets overlapping calls share one run of the work through the future in m_done. Success keeps
 * that future, so later calls skip their work. Failure normally clears it, so the next call tries
 * again.
 */
#include "OpenOnce.h"

#include <exception>
#include <QCoroFuture>
#include <utility>

namespace tessaly {

QCoro::Task<void> OpenOnce::run(Work work)
{
    QFuture<void> done;
    if (m_done) {
        done = *m_done;
    } else {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        done = promise->future();
        m_done = done;
        m_keepAfterFailure = false;
        // May settle (and forget a failed run) before it returns: await our own copy.
        settle(std::move(promise), std::move(work));
    }
    co_await done;
}

QCoro::Task<void> OpenOnce::settle(std::shared_ptr<QPromise<void>> promise, Work work)
{
    try {
        QCoro::Task<void> running = work();
        co_await std::move(running);
    } catch (...) {
        if (m_keepAfterFailure) {
            // Later calls then succeed without running their work; current waiters still get the
            // exception.
            QPromise<void> kept;
            kept.start();
            kept.finish();
            m_done = kept.future();
        } else {
            m_done.reset();
        }
        // Comes after m_done is updated, so a waiter resumed here can call run again.
        promise->setException(std::current_exception());
        promise->finish();
        co_return;
    }
    promise->finish();
}

} // namespace tessaly
