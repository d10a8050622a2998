// Enrollment packets from arbitrary bytes, raw and as base64url text: only FormatError may come
// out.
#include <cstddef>
#include <cstdint>

#include "core/corvane_payload.h"
#include "core/error.h"
#include "fuzz_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::ByteView bytes(data, size);
    const corvane::fuzzing::FixedClock clock = corvane::fuzzing::clockFromPacket(bytes, 8);
    try {
        const corvane::AuthAccount account = corvane::CorvanePayload::decode(bytes, clock);
        // A decoded packet gives a 16-digit id and the same account every time.
        if (account.id.size() != 16 ||
            !(corvane::CorvanePayload::decode(bytes, clock) == account)) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    }
    try {
        corvane::CorvanePayload::decodeBase64Url(corvane::textOf(bytes), clock);
    } catch (const corvane::FormatError&) {
    }
    return 0;
}
