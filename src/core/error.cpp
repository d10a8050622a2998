/*
 * Gives each failure its text form once, at construction: labelOf names the kind, composeTextForm
 * joins label and message, and std::runtime_error keeps the result as what().
 */
#include "core/error.h"

namespace corvane {
namespace {

std::string composeTextForm(ErrorKind kind, const std::string& message) {
    const std::string label = CorvaneError::labelOf(kind);
    // scanLogin and backupConflict map to an empty label, so their text is the bare message.
    if (label.empty()) {
        return message;
    }
    return label + ": " + message;
}

}  // namespace

const char* CorvaneError::labelOf(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::format:
            return "Format error";
        case ErrorKind::state:
            return "Bad state";
        case ErrorKind::argument:
            return "Invalid argument";
        case ErrorKind::type:
            return "Type error";
        case ErrorKind::authentication:
            return "Authentication error";
        case ErrorKind::divisionByZero:
            return "Division by zero";
        case ErrorKind::scanLogin:
        case ErrorKind::backupConflict:
            return "";
    }
    return "";
}

// The base is built before the members, so composeTextForm reads `message` before it is moved into
// message_.
CorvaneError::CorvaneError(ErrorKind kind, std::string message)
    : std::runtime_error(composeTextForm(kind, message)),
      kind_(kind),
      message_(std::move(message)) {}

}  // namespace corvane
