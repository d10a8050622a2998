// Decoding arbitrary bytes as vault JSON: only the documented error kinds may come out, the
// one-pass reader must agree with the tree decoder, and what decodes must encode to the same
// bytes either way and decode again to the same lists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/vault_contents.h"
#include "core/vault_json_reader.h"

namespace {

std::string outcome(std::string_view text, bool onePass) {
    try {
        const corvane::VaultContents contents =
            onePass ? corvane::readVaultJson(text)
                    : corvane::VaultContents::fromJson(corvane::parseJson(text));
        const std::string written = contents.toJsonText();
        if (written != corvane::dumpCompact(contents.toJson())) {
            __builtin_trap();
        }
        const corvane::VaultContents again = corvane::VaultContents::fromJsonText(written);
        if (again.accounts != contents.accounts || again.logins != contents.logins) {
            __builtin_trap();
        }
        return "ok " + written;
    } catch (const corvane::FormatError& error) {
        return "format " + error.message();
    } catch (const corvane::TypeError& error) {
        return "type " + error.message();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (outcome(text, true) != outcome(text, false)) {
        __builtin_trap();
    }
    return 0;
}
