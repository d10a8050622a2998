#include "core/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/crypto_basics.h"
#include "core/error.h"
#include "core/file_descriptor.h"

namespace corvane {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
// Names tried for the temporary file before giving up; all but the first are random, so running
// out means someone keeps planting files there.
constexpr int kTemporaryNameTries = 8;

std::string nameOf(const std::filesystem::path& path, std::string_view what) {
    return what.empty() ? path.string() : std::string(what);
}

[[noreturn]] void cannotRead(const std::string& what, const std::string& reason) {
    throw StateError("Cannot read " + what + ": " + reason);
}

[[noreturn]] void cannotWrite(const std::string& what, int error) {
    throw StateError("Cannot write " + what + ": " + std::strerror(error));
}

std::string capText(std::uint64_t cap) {
    return cap >= kMiB ? std::to_string(cap / kMiB) + " MiB" : std::to_string(cap / kKiB) + " KiB";
}

std::string fileTypeText(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a folder";
    }
    if (S_ISFIFO(mode)) {
        return "it is a pipe, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    return "not a regular file";
}

// Writes everything or returns the errno of the failure (0 on success).
int writeAll(int fd, ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

std::filesystem::path temporaryNameBeside(const std::filesystem::path& path) {
    std::array<std::uint8_t, 6> tag{};
    secureRandomFill(tag);
    std::filesystem::path temporary = path;
    temporary += ".";
    temporary += toHex(tag);
    temporary += ".tmp";
    return temporary;
}

}  // namespace

std::uint64_t sizeCapOf(UserFileKind kind) {
    switch (kind) {
        case UserFileKind::passphrase:
            return 64 * kKiB;
        case UserFileKind::vaultData:
            return 64 * kMiB;
        case UserFileKind::image:
            return 256 * kMiB;
    }
    return 0;
}

Bytes readUserFile(const std::filesystem::path& path, UserFileKind kind, std::string_view what) {
    const std::string name = nameOf(path, what);
    // Non-blocking, so a FIFO with no writer cannot hold the open; the type check refuses it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        cannotRead(name, std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        cannotRead(name, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        cannotRead(name, fileTypeText(status.st_mode));
    }
    const std::uint64_t cap = sizeCapOf(kind);
    if (static_cast<std::uint64_t>(status.st_size) > cap) {
        cannotRead(name, "larger than " + capText(cap));
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        cannotRead(name, std::strerror(errno));
    }
    // The size may change while reading; the cap holds for what is actually read.
    Bytes bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > cap) {
                cannotRead(name, "larger than " + capText(cap));
            }
            bytes.resize(std::min<std::uint64_t>(cap + 1, bytes.size() + 64 * kKiB));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            cannotRead(name, std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

void writeUserFile(const std::filesystem::path& path, ByteView bytes, std::string_view what) {
    const std::string name = nameOf(path, what);
    // The plain "<path>.tmp" first; when anything already sits there (a leftover, or a link
    // someone planted), a random name beside it.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryNameTries && fd < 0; ++attempt) {
        if (attempt > 0) {
            temporary = temporaryNameBeside(path);
        }
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST && errno != ELOOP) {
            cannotWrite(name, errno);
        }
    }
    if (fd < 0) {
        cannotWrite(name, EEXIST);
    }
    FileDescriptor file(fd);
    const auto failAndRemove = [&](int error) {
        if (file.get() >= 0) {
            file.close();
        }
        ::unlink(temporary.c_str());
        cannotWrite(name, error);
    };
    // The umask may only have narrowed 0600; make sure no group or other bit is left either way.
    if (::fchmod(file.get(), 0600) != 0) {
        failAndRemove(errno);
    }
    if (const int error = writeAll(file.get(), bytes); error != 0) {
        failAndRemove(error);
    }
    if (::fsync(file.get()) != 0) {
        failAndRemove(errno);
    }
    if (file.close() != 0) {
        failAndRemove(errno);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failAndRemove(errno);
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0) {
        // The new file is in place; only its durability is in doubt, and that is worth saying.
        cannotWrite(name, errno);
    }
}

}  // namespace corvane
