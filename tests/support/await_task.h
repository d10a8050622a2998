#pragma once

// Runs a QCoro task to completion from a plain test body, in a local event loop, and hands back
// its result or rethrows its exception. (QCoro::waitFor never returns when the task throws.)
#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane::test {
namespace detail {

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error,
                     bool& done, QEventLoop& loop) {
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> settleVoid(QCoro::Task<> task, std::exception_ptr& error, bool& done,
                                QEventLoop& loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

}  // namespace detail

// The task's result; its exception is rethrown here with its own type.
template <typename T>
T awaitTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::settleVoid(std::move(task), error, done, loop);
        if (!done) {
            loop.exec();
        }
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> value;
        auto runner = detail::settle(std::move(task), value, error, done, loop);
        if (!done) {
            loop.exec();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
}

}  // namespace corvane::test
