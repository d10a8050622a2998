#pragma once

#include <string>

#include "core/error.h"

namespace corvane {

// A sign-in failure told to the user in its own words; the text form is the message alone.
class ScanLoginException : public CorvaneError {
  public:
    explicit ScanLoginException(std::string message)
        : CorvaneError(ErrorKind::scanLogin, std::move(message)) {}
};

}  // namespace corvane
