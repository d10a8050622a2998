#pragma once

#include <stdexcept>
#include <string>

namespace norrin {

// A caller broke the codec's contract (for example a packet of the wrong length).
class VisualCodeArgumentError : public std::invalid_argument {
  public:
    // The message alone, as quoted by the codec ("Blob must be 77 bytes, got 76").
    explicit VisualCodeArgumentError(const std::string& message) : std::invalid_argument(message) {}
};

// An image file of a recognised format that could not be decoded (damaged or truncated).
class VisualCodeImageError : public std::runtime_error {
  public:
    // The reader's own description of the failure.
    explicit VisualCodeImageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace norrin
