#pragma once

#include <exception>
#include <optional>
#include <QCoroFuture>
#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <type_traits>
#include <variant>

namespace tessaly::test {

// Runs an event loop until `task` finishes and returns its value or rethrows its exception.
// (QCoro::waitFor loses exceptions: its loop never ends when the task throws.)
template <typename T> struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T> QCoro::Task<void> driveTask(QCoro::Task<T> task, Outcome<T>* outcome, QEventLoop* loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}

template <typename T> T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    Outcome<T> outcome;
    driveTask(std::move(task), &outcome, &loop);
    if (!outcome.done)
        loop.exec();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

template <typename T> QCoro::Task<T> asTask(QFuture<T> future)
{
    co_return co_await future;
}

template <typename T> T await(QFuture<T> future)
{
    return await(asTask(std::move(future)));
}

// The message a failing task ends with; empty when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace tessaly::test
