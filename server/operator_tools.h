#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace corvane::server {

// A release to publish on the update host.
struct ReleaseInput {
    std::string package;  // path of the package file
    std::string version;  // major.minor.patch, optionally with a suffix
    std::int64_t buildNumber = 0;
    std::string label;
    std::vector<std::string> changelog;  // one entry a line
    std::string platform;                // manifest member; empty: from the package's extension
};

// Copies the package into the downloads folder (through a temporary file and a rename) and
// writes the manifest member of its platform in version.json, keeping the other members.
// Returns that member. FormatError for a package name the program would refuse.
Json addRelease(const std::string& downloadsDir, const ReleaseInput& release, std::int64_t now);
// The lower-case hex SHA-256 of a file's content, read in pieces.
std::string fileSha256(const std::string& path);

// Writes a new Ed25519 key pair: `path` holds the seed (64 hex digits, readable by its owner
// only), `path`.pub the public key. Returns the public key as 64 hex digits. Refuses to
// overwrite an existing key.
std::string writeKeyPair(const std::string& path);

}  // namespace corvane::server
