#pragma once

#include <cstdint>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/deep_link_uri.h"

namespace corvane::fuzzing {

// A clock standing still at a whole Unix second.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(std::int64_t seconds) : now_(instantFromEpochSeconds(seconds)) {}
    Instant now() const override { return now_; }

  private:
    Instant now_;
};

// A clock set to the big-endian 32-bit time at `offset` of the input, so that inputs with a
// consistent lifetime get past the clock checks and reach the later steps.
inline FixedClock clockFromPacket(ByteView bytes, std::size_t offset) {
    if (bytes.size() < offset + 4) {
        return FixedClock(1'700'000'000);
    }
    const std::int64_t seconds = static_cast<std::int64_t>(bytes[offset]) << 24 |
                                 static_cast<std::int64_t>(bytes[offset + 1]) << 16 |
                                 static_cast<std::int64_t>(bytes[offset + 2]) << 8 |
                                 static_cast<std::int64_t>(bytes[offset + 3]);
    return FixedClock(seconds);
}

// The clock of clockFromPacket for the packet a link carries: the base64url text of its first
// query parameter or, without a query, of its last path segment.
inline FixedClock clockFromLink(const DeepLinkUri& uri, std::size_t offset) {
    const std::vector<std::string> segments = uri.pathSegments();
    const std::string text = !uri.queryParameters().empty() ? uri.queryParameters()[0].second
                             : !segments.empty()            ? segments.back()
                                                            : std::string();
    const auto bytes = decodeUnpaddedBase64Url(text);
    return bytes ? clockFromPacket(*bytes, offset) : FixedClock(1'700'000'000);
}

}  // namespace corvane::fuzzing
