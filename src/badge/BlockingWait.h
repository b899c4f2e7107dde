#pragma once

#include <exception>
#include <optional>
#include <QCoroTask>
#include <utility>

namespace tessaly::badge {

// Runs a nested event loop until the task is done and returns its result, or rethrows its
// exception. (QCoro::waitFor alone never returns for a task that throws.) For command-line
// tools and tests; the application awaits instead.
template <typename T> T waitForResult(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    auto run
        = [](QCoro::Task<T> running, std::optional<T>& value, std::exception_ptr& failure) -> QCoro::Task<> {
        try {
            value = co_await running;
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), result, error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace tessaly::badge
