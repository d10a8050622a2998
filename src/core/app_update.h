#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace corvane {

// The release manifest's member for this platform: "corvaneWindows" on Windows, and on Linux the
// same record for the Debian package under "corvaneLinux".
#ifdef _WIN32
inline constexpr const char* kReleaseManifestPlatform = "corvaneWindows";
#else
inline constexpr const char* kReleaseManifestPlatform = "corvaneLinux";
#endif

// A published release, as the release manifest describes it for this platform.
struct CorvaneRelease {
    std::string version;                 // major.minor.patch, maybe with a "-" or "+" suffix
    std::int64_t buildNumber = 0;        // the release's build number
    std::string label;                   // display name
    std::string file;                    // the package's file name
    std::int64_t sizeBytes = 0;          // expected size of the package
    std::string sha256;                  // expected digest, 64 lower-case hex digits
    std::string downloadUrl;             // https://SERVICE_HOST/downloads/FILE, never read
    std::vector<std::string> changelog;  // release notes, a line each

    // Reads the platform record of a manifest, with the download URL on `serviceHost`. Fails
    // with the format errors "Corvane update metadata is incomplete", "… is invalid", the semver
    // parser's error or "Corvane download URL is not trusted", checked in that order.
    static CorvaneRelease fromManifest(const Json& record, std::string_view serviceHost);
    // Reads a whole manifest document: its top level must be an object ("Invalid Corvane update
    // manifest"), holding the platform's record ("No Corvane release is published for this
    // platform" when absent or null, "Invalid Corvane platform metadata" when not an object).
    static CorvaneRelease fromManifestDocument(
        const Json& manifest, std::string_view serviceHost,
        std::string_view platformMember = kReleaseManifestPlatform);
};

// The answer of one update check: the running app's version and build, and the release.
struct CorvaneUpdateCheck {
    std::string installedVersion;     // the running app's version
    std::int64_t installedBuild = 0;  // the running app's build number, 0 when unknown
    CorvaneRelease release;           // what the service publishes

    // True when the release is newer: a higher build number than a known installed build wins;
    // otherwise the versions decide.
    bool updateAvailable() const;
};

// Compares two semantic versions by major, minor and patch (a "-" or "+" suffix never counts):
// negative, zero or positive. Not three numeric parts: FormatError "Invalid semver: " + text.
int compareSemver(std::string_view a, std::string_view b);

// True only for https on exactly `serviceHost`, no port (443 written out counts as none), no user
// information, no query or fragment, and the path "/downloads/NAME" with a non-empty NAME.
bool isTrustedCorvaneDownloadUrl(std::string_view url, std::string_view serviceHost);

// Whether `text` is an ISO-8601 date-time once fractions beyond microseconds are dropped (the
// manifest's "publishedAt" and the service's other dates may carry nanoseconds).
bool isIsoDateTime(std::string_view text);

}  // namespace corvane
