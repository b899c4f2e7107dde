#pragma once

#include <exception>
#include <memory>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <type_traits>
#include <utility>

namespace tessaly::badge {

// Runs `work` on the global worker pool. Its result, or the exception it threw (unchanged, so
// an Error keeps its message), arrives through the future.
template <typename Work> auto runOnPool(Work work) -> QFuture<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace tessaly::badge
