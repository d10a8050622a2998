// Sign-in packets from arbitrary bytes: only FormatError may come out; a decoded packet always
// gives a match code that sits among its four distinct choices.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>

#include "core/error.h"
#include "fuzz_clock.h"
#include "scan_login/scan_login_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::ByteView bytes(data, size);
    try {
        const corvane::ScanLoginPayload payload =
            corvane::ScanLoginPayload::decode(bytes, corvane::fuzzing::clockFromPacket(bytes, 56));
        const std::string code = payload.matchCode();
        const std::vector<std::string> choices =
            corvane::buildMatchCodeChoices(code, payload.channelId());
        if (choices.size() != 4 ||
            std::set<std::string>(choices.begin(), choices.end()).size() != 4 ||
            std::find(choices.begin(), choices.end(), code) == choices.end() ||
            payload.channelIdHex().size() != 32) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    }
    return 0;
}
