#pragma once

#include <filesystem>

#include "core/bytes.h"

namespace corvane {

// Whether a file replacement waits until the bytes are on the disk.
enum class FileSync {
    durable,  // fsync the file before the rename and the folder after it
    none,     // skip both (benchmarks, scratch files)
};

// Replaces `path` with `bytes` so that at every moment the name holds either the complete old
// file or the complete new one: writes "<path>.tmp" (mode 0600, replacing an earlier one),
// flushes and fsyncs it, renames it over `path` and fsyncs the folder. The folder must exist.
// Fails with a StateError naming `what` ("the vault file"); the old file is then untouched.
void replaceFileAtomically(const std::filesystem::path& path, ByteView bytes, FileSync sync,
                           const char* what);

}  // namespace corvane
