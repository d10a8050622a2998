#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

// Runs `function` (which must own copies of its inputs) in a thread of the global pool and
// completes with its result on the awaiting thread. An exception thrown by the function reaches
// the awaiting coroutine unchanged, with its own type.
template <typename Function>
auto runInWorker(Function function) -> QCoro::Task<std::invoke_result_t<Function>> {
    using Result = std::invoke_result_t<Function>;
    if constexpr (std::is_void_v<Result>) {
        // The future is a named local: temporaries inside a co_await expression are destroyed twice
        // by g++ 12.
        auto future = QtConcurrent::run([f = std::move(function)]() mutable {
            try {
                f();
                return std::exception_ptr{};
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr error = co_await future;
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        struct Outcome {
            std::optional<Result> value;
            std::exception_ptr error;
        };
        auto future = QtConcurrent::run([f = std::move(function)]() mutable {
            Outcome result;
            try {
                result.value.emplace(f());
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        });
        Outcome outcome = co_await future;
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        co_return std::move(*outcome.value);
    }
}

}  // namespace corvane
