// Reading arbitrary bytes as a release manifest: only Corvane's own errors may come out, and a
// release that is read always names a trusted download of its own file with a well-formed digest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/app_update.h"
#include "core/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::string_view kHost = "corvane.norrin.example";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const corvane::Json manifest = corvane::parseJson(text);
        for (const char* platform : {"corvaneWindows", "corvaneLinux"}) {
            try {
                const corvane::CorvaneRelease release =
                    corvane::CorvaneRelease::fromManifestDocument(manifest, kHost, platform);
                if (!corvane::isTrustedCorvaneDownloadUrl(release.downloadUrl, kHost) ||
                    !release.downloadUrl.ends_with("/" + release.file) ||
                    release.sha256.size() != 64) {
                    __builtin_trap();
                }
                corvane::CorvaneUpdateCheck{"1.0.0", 1, release}.updateAvailable();
            } catch (const corvane::CorvaneError&) {
                // Refused with one of the manifest's messages.
            }
        }
    } catch (const corvane::CorvaneError&) {
        // Not JSON.
    }
    return 0;
}
