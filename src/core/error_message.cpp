/*
 * Turns caught exceptions into screen text: errorTextForm takes a CorvaneError's stored text form
 * or any other exception's what(), and humanizeCorvaneError trims that further.
 */
#include "core/error_message.h"

#include <cctype>

#include "core/error.h"

namespace corvane {

std::string errorTextForm(const std::exception& error) {
    if (const auto* corvaneError = dynamic_cast<const CorvaneError*>(&error)) {
        return corvaneError->textForm();
    }
    return error.what();
}

std::string humanizeCorvaneError(const std::exception& error) {
    if (const auto* corvaneError = dynamic_cast<const CorvaneError*>(&error)) {
        // A format error shows its message without the label; an empty message falls through and
        // keeps "Format error: ".
        if (corvaneError->kind() == ErrorKind::format && !corvaneError->message().empty()) {
            return corvaneError->message();
        }
    }
    std::string text = errorTextForm(error);
    static constexpr std::string_view kStatePrefix = "Bad state:";
    // Text with this prefix from any exception is trimmed: "Bad state: Sync failed" becomes "Sync
    // failed".
    if (text.starts_with(kStatePrefix)) {
        std::size_t end = kStatePrefix.size();
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        text.erase(0, end);
    }
    return text;
}

std::string humanizeCorvaneError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return humanizeCorvaneError(e);
    } catch (...) {
        // A thrown value outside std::exception carries no text to show.
        return "Unknown error";
    }
}

}  // namespace corvane
