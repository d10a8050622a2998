// Sign-in links from arbitrary text: the link test never fails, decoding fails only with
// FormatError, and a link the test refuses is never decoded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/deep_link_uri.h"
#include "core/error.h"
#include "fuzz_clock.h"
#include "scan_login/scan_login_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto uri = corvane::DeepLinkUri::tryParse(text);
    if (!uri) {
        return 0;
    }
    const bool isLink = corvane::ScanLoginPayload::isSignInDeepLink(*uri);
    try {
        corvane::ScanLoginPayload::decodeDeepLink(*uri, corvane::fuzzing::clockFromLink(*uri, 56));
        if (!isLink) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    }
    return 0;
}
