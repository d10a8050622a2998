// Arbitrary bytes as JSON: parseJson (with its one-pass road for flat objects of plain strings)
// must accept and refuse exactly what nlohmann's parser does and give the same value, with the
// same member order and number kinds; dumpCompact must write what nlohmann writes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const corvane::Json expected =
        corvane::Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    corvane::Json parsed;
    try {
        parsed = corvane::parseJson(text);
    } catch (const corvane::FormatError&) {
        if (!expected.is_discarded()) {
            __builtin_trap();
        }
        return 0;
    }
    if (expected.is_discarded() || parsed != expected || parsed.dump() != expected.dump()) {
        __builtin_trap();
    }
    if (corvane::dumpCompact(parsed) != expected.dump()) {
        __builtin_trap();
    }
    return 0;
}
