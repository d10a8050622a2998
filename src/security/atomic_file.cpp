/*
 * Replaces a file's contents through a temporary sibling file that is written, optionally synced,
 * closed and then renamed over the target, so readers of the name see only whole files. An
 * internal helper turns a failed system call into a StateError naming the step and the errno text,
 * and another writes the whole buffer despite partial writes.
 */
#include "security/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/file_descriptor.h"

namespace corvane {
namespace {

[[noreturn]] void failWith(const char* verb, const char* what, int error) {
    throw StateError(std::string("Cannot ") + verb + " " + what + ": " + std::strerror(error));
}

// Loops because write may take fewer bytes than asked; a call interrupted by a signal (EINTR) is
// retried, and any other failure throws with that errno.
void writeAll(int fd, ByteView bytes, const char* what) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWith("write", what, errno);
        }
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

void replaceFileAtomically(const std::filesystem::path& path, ByteView bytes, FileSync sync,
                           const char* what) {
    std::filesystem::path temporary = path;
    // A target of "vault.json" is written first as "vault.json.tmp" in the same folder, so the
    // rename stays within one directory.
    temporary += ".tmp";
    {
        FileDescriptor file(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (file.get() < 0) {
            failWith("write", what, errno);
        }
        // A leftover temporary file keeps its mode through O_TRUNC; narrow it again.
        if (::fchmod(file.get(), 0600) != 0) {
            failWith("write", what, errno);
        }
        writeAll(file.get(), bytes, what);
        if (sync == FileSync::durable && ::fsync(file.get()) != 0) {
            failWith("write", what, errno);
        }
        // The file is closed, and the result checked, before the rename, so the name is never
        // switched to a file whose close failed.
        if (file.close() != 0) {
            failWith("write", what, errno);
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failWith("replace", what, errno);
    }
    if (sync == FileSync::durable) {
        std::filesystem::path folder = path.parent_path();
        // A bare file name has an empty parent; "." stands for the working directory whose entry
        // the rename changed.
        if (folder.empty()) {
            folder = ".";
        }
        FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.get() < 0 || ::fsync(directory.get()) != 0) {
            failWith("sync the folder of", what, errno);
        }
    }
}

}  // namespace corvane
