// Enrollment links from arbitrary text: parsing and decoding fail only with FormatError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/corvane_payload.h"
#include "core/deep_link_uri.h"
#include "core/error.h"
#include "fuzz_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const corvane::DeepLinkUri uri = corvane::DeepLinkUri::parse(text);
        // The text form parses again to the same text form.
        if (corvane::DeepLinkUri::parse(uri.toString()).toString() != uri.toString()) {
            __builtin_trap();
        }
        corvane::CorvanePayload::decodeDeepLink(uri, corvane::fuzzing::clockFromLink(uri, 8));
    } catch (const corvane::FormatError&) {
    }
    return 0;
}
