#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/error.h"

namespace corvane {

// The value of an asynchronous provider: loading, data (with the value) or error (with the
// error). A loading or error state set over earlier data keeps that data readable as the
// previous value.
// Copies are cheap: the value is shared and never changed.
template <class T>
class AsyncValue {
  public:
    enum class Status { loading, data, error };

    // Loading with no earlier value.
    AsyncValue() = default;

    // Loading with no earlier value.
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue result;
        result.status_ = Status::data;
        result.value_ = std::make_shared<const T>(std::move(value));
        return result;
    }
    // Error holding `error`, with no value.
    static AsyncValue error(std::exception_ptr error) {
        AsyncValue result;
        result.status_ = Status::error;
        result.error_ = std::move(error);
        return result;
    }

    // Loading, keeping this state's value (data or previous) readable as the previous value.
    AsyncValue toLoading() const {
        AsyncValue result;
        result.value_ = value_;
        return result;
    }

    // Error holding `error`, keeping this state's value (data or previous) readable as the
    // previous value.
    AsyncValue toError(std::exception_ptr error) const {
        AsyncValue result = AsyncValue::error(std::move(error));
        result.value_ = value_;
        return result;
    }

    Status status() const { return status_; }
    // True while loading (with or without a previous value).
    bool isLoading() const { return status_ == Status::loading; }
    bool hasData() const { return status_ == Status::data; }
    bool hasError() const { return status_ == Status::error; }
    // True when a value can be read: the data, or the previous data while loading or failed.
    bool hasValue() const { return value_ != nullptr; }
    // The data, or the previous data while loading; nullptr when there is none.
    const T* valueOrNull() const { return value_.get(); }
    // The data, or the previous data while loading; a StateError when there is none.
    const T& value() const {
        if (!value_) {
            throw StateError("No value available");
        }
        return *value_;
    }
    // The error of the error state; null otherwise.
    std::exception_ptr error() const { return error_; }
    // The error's text form ("Bad state: …"), or what() of a foreign exception; empty without
    // an error.
    std::string errorText() const {
        if (!error_) {
            return {};
        }
        try {
            std::rethrow_exception(error_);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "Unknown error";
        }
    }

  private:
    Status status_ = Status::loading;
    std::shared_ptr<const T> value_;
    std::exception_ptr error_;
};

}  // namespace corvane
