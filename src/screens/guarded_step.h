#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace corvane {

// Shows a failure's one-line text on the page that started the step.
using ShowFailure = std::function<void(const QString& text)>;

// The text a page shows for a failure: the error's text form ("Bad state: …"), or what() of a
// foreign exception.
inline QString failureText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Turns a failure into the text its page shows (failureText unless the page words it otherwise).
using DescribeFailure = std::function<QString(const std::exception& error)>;

// Awaits `step` on behalf of `page`, which may close during the wait. Completes with the step's
// result while the page still exists. When the step fails and the page still exists,
// `showFailure` gets the error's text and the result is none. Once the page is gone the result
// is none whatever the step did, so the caller returns without touching the page. The caller
// tells "failed" from "page gone" by checking its own pointer to the page. `describe` words the
// failure.
template <class T>
QCoro::Task<std::optional<T>> guarded(QPointer<QObject> page, QCoro::Task<T> step,
                                      ShowFailure showFailure,
                                      DescribeFailure describe = failureText) {
    std::optional<T> result;
    QString failure;
    try {
        result.emplace(co_await std::move(step));
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!page) {
        co_return std::nullopt;
    }
    if (!result && showFailure) {
        showFailure(failure);
    }
    co_return result;
}

// `guarded` for a step without a result: true when it succeeded and the page still exists.
inline QCoro::Task<bool> guarded(QPointer<QObject> page, QCoro::Task<> step,
                                 ShowFailure showFailure, DescribeFailure describe = failureText) {
    bool done = false;
    QString failure;
    try {
        co_await std::move(step);
        done = true;
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!page) {
        co_return false;
    }
    if (!done && showFailure) {
        showFailure(failure);
    }
    co_return done;
}

}  // namespace corvane
