#pragma once

#include <exception>
#include <string>

namespace corvane {

// The one-line text a screen shows for a failure: a format error's own message when it has one,
// otherwise the text form with a leading "Bad state:" and the space after it removed.
std::string humanizeCorvaneError(const std::exception& error);
// The same for an exception caught as a pointer (as a coroutine hands it over).
std::string humanizeCorvaneError(const std::exception_ptr& error);
// The text form of any caught failure: a CorvaneError's label and message, otherwise `what()`.
std::string errorTextForm(const std::exception& error);

}  // namespace corvane
