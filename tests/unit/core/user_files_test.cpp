/*
 * Checks readUserFile and writeUserFile on real files in a scratch folder. Reads must refuse
 * pipes, devices, folders, missing paths and files over the limit for their kind, and writes must
 * leave an owner-only file, leave a victim file behind a link planted at the temporary name
 * untouched, and leave the target as it was when the write fails. Failures surface as StateError
 * messages of the form "Cannot read" or "Cannot write", then the path or a given description, then
 * the reason.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "core/error.h"
#include "core/user_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        // mkdtemp replaces the six X's in place and creates the folder, so pattern must be a
        // writable buffer whose filled-in text becomes the path.
        std::string pattern = (fs::temp_directory_path() / "corvane-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        // Removal errors are collected instead of raised, so cleanup trouble does not escape the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const char* name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The mode is set after writing, so the umask does not decide the permissions.
void writeText(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    // lstat describes a symlink itself rather than its target, and the 07777 mask drops the file
    // type bits.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator order is unspecified, so the names are sorted before comparing with the
    // expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The message of the StateError `action` raises, or "(no error)".
std::string failureOf(const std::function<void()>& action) {
    // Only StateError is caught; any other exception escapes and fails the test.
    try {
        action();
    } catch (const StateError& error) {
        return error.message();
    }
    return "(no error)";
}

TEST(UserFileRead, RefusesWhatIsNotARegularFileOfSensibleSize) {
    TemporaryFolder folder;
    const fs::path fifo = folder / "fifo";
    // Opening a fifo for reading waits for a writer, so this case would hang unless the read
    // refuses the pipe by its kind.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 65536 bytes is exactly the passphrase limit and is read; 65537 is one over it, refused as a
    // passphrase but read as vault data.
    writeText(folder / "exact", std::string(64 * 1024, 'p'));
    writeText(folder / "one-over", std::string(64 * 1024 + 1, 'p'));
    // Sparse: refused by its size alone, nothing is read.
    std::ofstream(folder / "huge-image").close();
    // 256 MiB plus one byte; resize_file leaves a hole, so the file takes almost no disk.
    fs::resize_file(folder / "huge-image", 256ull * 1024 * 1024 + 1);
    fs::create_directory(folder / "folder");

    const struct {
        fs::path path;
        UserFileKind kind;
        std::string failure;  // empty: read whole
    } cases[] = {
        {fifo, UserFileKind::vaultData, "it is a pipe, not a regular file"},
        {"/dev/zero", UserFileKind::passphrase, "it is a device, not a regular file"},
        {"/dev/null", UserFileKind::image, "it is a device, not a regular file"},
        {folder / "folder", UserFileKind::vaultData, "it is a folder"},
        {folder / "missing", UserFileKind::vaultData, "No such file or directory"},
        {folder / "one-over", UserFileKind::passphrase, "larger than 64 KiB"},
        {folder / "huge-image", UserFileKind::image, "larger than 256 MiB"},
        {folder / "exact", UserFileKind::passphrase, ""},
        {folder / "one-over", UserFileKind::vaultData, ""},
    };
    for (const auto& c : cases) {
        const std::string name = c.path.string();
        // An empty failure means the read must return the file's exact bytes; otherwise the
        // message must name the path and the reason.
        if (c.failure.empty()) {
            const Bytes bytes = readUserFile(c.path, c.kind);
            EXPECT_EQ(textOf(bytes), readText(c.path)) << name;
        } else {
            EXPECT_EQ(failureOf([&] { readUserFile(c.path, c.kind); }),
                      "Cannot read " + name + ": " + c.failure);
        }
    }
    // Given a description, the message uses it in place of the path.
    EXPECT_EQ(failureOf([&] { readUserFile(fifo, UserFileKind::vaultData, "the vault file"); }),
              "Cannot read the vault file: it is a pipe, not a regular file");
}

// Runs `action` with writes above `bytes` refused by the kernel (EFBIG instead of SIGXFSZ).
void withFileSizeLimit(rlim_t bytes, const std::function<void()>& action) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the hard limit stays, so the saved limit can be set back.
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    action();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
}

TEST(UserFileWrite, OwnerOnlyExclusiveAndNothingLeftBehindOnFailure) {
    struct Case {
        const char* name;
        std::function<void(const TemporaryFolder&)> prepare;  // before the write
        std::size_t size;                                     // bytes written
        rlim_t sizeLimit;                                     // RLIM_INFINITY: none
        const char* failure;                                  // nullptr: the write succeeds
        std::vector<std::string> namesAfter;                  // the folder's contents after
    };
    const Case cases[] = {
        {"new file", [](const TemporaryFolder&) {}, 100, RLIM_INFINITY, nullptr, {"out.cvx"}},
        {"over an existing 0644 file",
         [](const TemporaryFolder& f) { writeText(f / "out.cvx", "old export", 0644); },
         100,
         RLIM_INFINITY,
         nullptr,
         {"out.cvx"}},
        {"symlink planted at the temporary name",
         [](const TemporaryFolder& f) {
             // The link at out.cvx.tmp points at victim; the write must still succeed, victim's
             // text must stay the same, and the link remains in the folder.
             writeText(f / "victim", "victim", 0644);
             fs::create_symlink(f / "victim", f / "out.cvx.tmp");
         },
         100,
         RLIM_INFINITY,
         nullptr,
         {"out.cvx", "out.cvx.tmp", "victim"}},
        {"write fails past the size limit",
         [](const TemporaryFolder& f) { writeText(f / "out.cvx", "old export", 0644); },
         64 * 1024,
         4096,
         "File too large",
         {"out.cvx"}},
        {"write fails into a new file",
         [](const TemporaryFolder&) {},
         64 * 1024,
         4096,
         "File too large",
         {}},
    };
    // In the two failing cases 65536 bytes meet a 4096-byte limit: an existing target keeps its
    // old text, and a new target is never created.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        c.prepare(folder);
        const fs::path target = folder / "out.cvx";
        // A missing target counts as empty, so a failed write into a new file must leave it
        // missing.
        const std::string before = fs::exists(target) ? readText(target) : "";
        const std::string victimBefore =
            fs::exists(folder / "victim") ? readText(folder / "victim") : "";
        const std::string bytes(c.size, 'n');
        std::string failure;
        const auto write = [&] {
            failure = failureOf([&] { writeUserFile(target, bytesOf(bytes), "the export"); });
        };
        if (c.sizeLimit == RLIM_INFINITY) {
            write();
        } else {
            withFileSizeLimit(c.sizeLimit, write);
        }
        // The exact name list shows that no temporary file stays behind, after success or failure.
        EXPECT_EQ(namesIn(folder.path()), c.namesAfter);
        if (c.failure == nullptr) {
            EXPECT_EQ(failure, "(no error)");
            EXPECT_EQ(readText(target), bytes);
            // The mode is 0600 even where an 0644 file stood before, so the old file's mode is not
            // kept.
            EXPECT_EQ(modeOf(target), 0600u);
        } else {
            EXPECT_EQ(failure, std::string("Cannot write the export: ") + c.failure);
            EXPECT_EQ(fs::exists(target) ? readText(target) : "", before);
        }
        // Only the symlink case creates victim; elsewhere both sides are empty.
        EXPECT_EQ(fs::exists(folder / "victim") ? readText(folder / "victim") : "", victimBefore);
    }
}

TEST(UserFileWrite, IsOwnerOnlyEvenUnderAPermissiveUmask) {
    TemporaryFolder folder;
    // With umask 0 nothing is masked off, so only the writer itself can make the file owner-only.
    const mode_t previous = ::umask(0);
    writeUserFile(folder / "kit.json", bytesOf("{}"));
    ::umask(previous);
    EXPECT_EQ(modeOf(folder / "kit.json"), 0600u);
    // A missing parent folder is reported with the system's reason, and the message names the full
    // path because no description is passed.
    EXPECT_EQ(failureOf([&] { writeUserFile(folder / "missing" / "kit.json", bytesOf("{}")); }),
              "Cannot write " + (folder / "missing" / "kit.json").string() +
                  ": No such file or directory");
}

}  // namespace
}  // namespace corvane
