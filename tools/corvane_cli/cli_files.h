#pragma once

// The file and passphrase helpers of the commands that read or write the user's files.
#include <istream>
#include <string>
#include <string_view>

#include "core/user_files.h"
#include "security/secret_bytes.h"

namespace corvane::cli {

// Reads a passphrase from a file, or from the input stream when `path` is "-": the first line
// without its line break, at most 64 KiB. ArgumentError when it is not UTF-8 text or holds a NUL
// (no program could ever type it to open what it sealed).
SecretBytes readPassphrase(const std::string& path, std::istream& in);
// The passphrase's bytes as text, for the export operations (no copy is made).
inline std::string_view passphraseText(const SecretBytes& passphrase) {
    return {reinterpret_cast<const char*>(passphrase.data()), passphrase.size()};
}
// Reads a whole regular file of the given kind (see readUserFile); StateError when it cannot be
// read, is not a regular file or is over the kind's size cap.
std::string readFileBytes(const std::string& path, UserFileKind kind = UserFileKind::vaultData);
// Writes bytes to the file the user named, owner-only and crash-safe (see writeUserFile).
void writeFileBytes(const std::string& path, const std::string& bytes);

}  // namespace corvane::cli
