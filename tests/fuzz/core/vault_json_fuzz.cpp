// Decoding arbitrary bytes as vault JSON: only the documented error kinds may come out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/vault_contents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const corvane::VaultContents contents = corvane::VaultContents::fromJsonText(text);
        // What decodes must encode and decode to the same lists.
        const corvane::VaultContents again =
            corvane::VaultContents::fromJsonText(contents.toJsonText());
        if (again.accounts != contents.accounts || again.logins != contents.logins) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    } catch (const corvane::TypeError&) {
    }
    return 0;
}
