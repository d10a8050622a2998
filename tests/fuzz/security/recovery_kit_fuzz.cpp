// Reading arbitrary text as a recovery kit: a FormatError or credentials that write back to a kit
// reading the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "security/backup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const corvane::BackupCredentials credentials =
            corvane::BackupCredentials::fromRecoveryKit(text);
        if (corvane::BackupCredentials::fromRecoveryKit(
                credentials.toRecoveryKit("https://x.test")) != credentials) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    }
    return 0;
}
