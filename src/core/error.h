#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// What went wrong, in the broad categories that screens and callers distinguish.
enum class ErrorKind {
    format,          // bad input data: files, packets, links, responses, JSON text
    state,           // impossible in the present state, or a failed service request
    argument,        // a caller broke the contract (wrong length, short passphrase, bad PIN)
    type,            // a JSON member missing or of the wrong type
    authentication,  // the cipher's tag check failed
    divisionByZero,  // integer division by zero (a TOTP period of 0)
    scanLogin,       // a user-facing sign-in message; text form is the message alone
    backupConflict,  // the cloud copy changed under us; text form is the message alone
};

// Base of every failure the system raises. The text form is "<label>: <message>", or the bare
// message for kinds without a label.
class CorvaneError : public std::runtime_error {
  public:
    // The category of the failure.
    ErrorKind kind() const noexcept { return kind_; }
    // The message alone, as quoted by the system ("Invalid vault contents").
    const std::string& message() const noexcept { return message_; }
    // The fixed label of the kind ("Format error"), empty for kinds that carry their own text.
    static const char* labelOf(ErrorKind kind) noexcept;
    // Label, ": " and message; the bare message when the kind has no label.
    std::string textForm() const { return what(); }

  protected:
    CorvaneError(ErrorKind kind, std::string message);

  private:
    ErrorKind kind_;
    std::string message_;
};

// Bad input data.
class FormatError : public CorvaneError {
  public:
    explicit FormatError(std::string message = {})
        : CorvaneError(ErrorKind::format, std::move(message)) {}
};

// Operation impossible now, or a service request that failed.
class StateError : public CorvaneError {
  public:
    explicit StateError(std::string message = {})
        : CorvaneError(ErrorKind::state, std::move(message)) {}
};

// A caller's broken contract.
class ArgumentError : public CorvaneError {
  public:
    explicit ArgumentError(std::string message = {})
        : CorvaneError(ErrorKind::argument, std::move(message)) {}
};

// A JSON member missing or of the wrong type.
class TypeError : public CorvaneError {
  public:
    explicit TypeError(std::string message = {})
        : CorvaneError(ErrorKind::type, std::move(message)) {}
};

// The authenticated cipher refused the data (wrong key or tampered bytes).
class AuthenticationError : public CorvaneError {
  public:
    explicit AuthenticationError(std::string message = "Authentication failed")
        : CorvaneError(ErrorKind::authentication, std::move(message)) {}
};

// Integer division by zero, raised explicitly instead of dividing.
class DivisionByZeroError : public CorvaneError {
  public:
    explicit DivisionByZeroError(std::string message = "Integer division by zero")
        : CorvaneError(ErrorKind::divisionByZero, std::move(message)) {}
};

}  // namespace corvane
