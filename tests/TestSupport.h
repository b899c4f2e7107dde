#pragma once

#include <QFuture>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <optional>

namespace tessaly::test {

// Runs a task to its end while the event loop turns and returns its value, rethrowing its
// exception. (QCoro::waitFor itself never returns when the task throws.)
template <typename T>
T wait(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<void> t, std::exception_ptr* err) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                *err = std::current_exception();
            }
        }(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result = QCoro::waitFor(
            [](QCoro::Task<T> t, std::exception_ptr* err) -> QCoro::Task<std::optional<T>> {
                try {
                    co_return co_await std::move(t);
                } catch (...) {
                    *err = std::current_exception();
                    co_return std::nullopt;
                }
            }(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Waits for a future while the event loop turns (futures settled by events, such as keyring
// answers, need it); rethrows the future's exception.
template <typename T>
T await(QFuture<T> future)
{
    return wait([](QFuture<T> f) -> QCoro::Task<T> {
        if constexpr (std::is_void_v<T>)
            co_await f;
        else
            co_return co_await f;
    }(std::move(future)));
}

} // namespace tessaly::test
