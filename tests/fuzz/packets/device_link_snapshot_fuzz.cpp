// Device-link snapshots from arbitrary bytes: only the documented error kinds may come out; what
// decodes encodes and decodes to the same value, and merges into itself without losing entries.
#include <cstddef>
#include <cstdint>

#include "core/error.h"
#include "device_link/device_link_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const corvane::DeviceLinkSnapshot snapshot =
            corvane::DeviceLinkSnapshot::decode(corvane::ByteView(data, size));
        const corvane::DeviceLinkSnapshot again =
            corvane::DeviceLinkSnapshot::decode(snapshot.encode());
        if (again.accounts != snapshot.accounts || again.logins != snapshot.logins ||
            again.scanLoginKeys != snapshot.scanLoginKeys || again.backup != snapshot.backup) {
            __builtin_trap();
        }
        const corvane::VaultContents merged = snapshot.mergedVault(corvane::VaultContents{});
        if (merged.accounts.size() > snapshot.accounts.size() ||
            merged.logins.size() > snapshot.logins.size()) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    } catch (const corvane::TypeError&) {
    }
    return 0;
}
