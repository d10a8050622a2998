// Device-link packets from arbitrary bytes: only FormatError may come out; a decoded packet encodes
// back to the same bytes with a zeroed tail.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/error.h"
#include "device_link/device_link_payload.h"
#include "fuzz_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::ByteView bytes(data, size);
    try {
        const corvane::DeviceLinkPayload payload =
            corvane::DeviceLinkPayload::decode(bytes, corvane::fuzzing::clockFromPacket(bytes, 53));
        const corvane::Bytes again = corvane::DeviceLinkPayload::encode(
            payload.transferId(), payload.token(), payload.issuedAt(), payload.expiresAt());
        if (!std::equal(again.begin(), again.begin() + 61, bytes.begin()) ||
            std::any_of(again.begin() + 61, again.end(), [](std::uint8_t b) { return b != 0; })) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    }
    return 0;
}
