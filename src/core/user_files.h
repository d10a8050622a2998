#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/bytes.h"

namespace corvane {

// What a file read from outside the program is meant to hold; each kind has a size cap far
// above any real file of that kind, so a huge file or an endless device is refused before it
// costs memory.
enum class UserFileKind {
    passphrase,  // one line of text: 64 KiB
    vaultData,   // a vault file, an export, vault JSON, a recovery kit: 64 MiB
    image,       // a photo or image file: 256 MiB
};

// The size cap of a kind, in bytes.
std::uint64_t sizeCapOf(UserFileKind kind);

// The whole contents of the regular file at `path`. Refuses FIFOs, devices, sockets and folders
// (without blocking on a FIFO), files over the kind's cap, and reports read errors: a StateError
// "Cannot read <what>: <reason>". `what` defaults to the path.
Bytes readUserFile(const std::filesystem::path& path, UserFileKind kind,
                   std::string_view what = {});

// Replaces the file the user named with `bytes`, readable by its owner only from the moment it
// exists: writes an exclusive temporary file beside it (never through a symlink), fsyncs it,
// renames it over `path` and fsyncs the folder. On any failure the temporary file is removed, the
// old file is left as it was, and a StateError "Cannot write <what>: <reason>" is raised.
void writeUserFile(const std::filesystem::path& path, ByteView bytes, std::string_view what = {});

}  // namespace corvane
