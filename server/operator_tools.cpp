/*
 * Carries out operator tasks outside serving: hashing a file with SHA-256 through OpenSSL,
 * publishing a release package, and creating a directory signing key. addRelease copies the
 * package beside its target, hashes and sizes that copy, renames it into place, then merges an
 * entry for its platform into version.json, which replaceFile rewrites. writeKeyPair writes the
 * secret seed to a new owner-only file and then the public key through replaceFile.
 */
#include "operator_tools.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "core/error.h"
#include "security/ed25519.h"
#include "service.h"

namespace corvane::server {

namespace {

namespace fs = std::filesystem;

// The comparison is case sensitive and looks only at the last suffix: ".EXE" or
// "corvane-v1.0.0-x.tar.gz" (".gz") fails and asks for --platform.
std::string platformOf(const std::string& file) {
    const std::string extension = fs::path(file).extension().string();
    if (extension == ".exe" || extension == ".msi" || extension == ".msix" || extension == ".zip") {
        return "corvaneWindows";
    }
    if (extension == ".deb" || extension == ".rpm" || extension == ".AppImage") {
        return "corvaneLinux";
    }
    throw FormatError("Cannot tell the platform of " + file + "; give --platform");
}

// Writes the text to `path` through a temporary file, a flush to disk and a rename.
void replaceFile(const fs::path& path, const std::string& text, mode_t mode) {
    // The temporary file sits beside the target, so the rename stays on one filesystem and readers
    // see either the old file or the new one.
    const fs::path temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        throw StateError("Cannot write " + temporary.string());
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        // A zero-byte write also counts as a failure, which keeps the loop from spinning.
        if (wrote <= 0) {
            ::close(fd);
            throw StateError("Cannot write " + temporary.string());
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The data is flushed to disk before the rename, so a crash cannot leave an empty file under
    // the final name.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        throw StateError("Cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

}  // namespace

std::string fileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw StateError("Cannot read " + path);
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw StateError("SHA-256 is not available");
    }
    std::vector<char> buffer(1 << 16);
    // The last short read sets failbit, but its gcount bytes are still hashed before the loop
    // ends.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), got) != 1) {
            throw StateError("SHA-256 failed");
        }
    }
    Bytes digest(32);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != 32) {
        throw StateError("SHA-256 failed");
    }
    return toHex(digest);
}

Json addRelease(const std::string& downloadsDir, const ReleaseInput& release, std::int64_t now) {
    const std::string file = fs::path(release.package).filename().string();
    static const std::regex kFilePattern("^corvane-[A-Za-z0-9._-]+$");
    static const std::regex kVersionPattern(R"(^\d+\.\d+\.\d+([-+].*)?$)");
    // The name must contain "-v" plus the version plus "-"; for example, version 1.4.0 accepts
    // "corvane-v1.4.0-linux.deb". This check runs before the version's own format is checked.
    if (!std::regex_match(file, kFilePattern) ||
        file.find("-v" + release.version + "-") == std::string::npos) {
        throw FormatError("The package name must match corvane-… and contain -v" + release.version +
                          "-");
    }
    if (!std::regex_match(release.version, kVersionPattern)) {
        throw FormatError("Invalid semver: " + release.version);
    }
    if (release.label.empty()) {
        throw FormatError("A release needs a label");
    }
    const std::string platform = release.platform.empty() ? platformOf(file) : release.platform;
    const fs::path folder(downloadsDir);
    fs::create_directories(folder);
    const fs::path target = folder / file;
    const fs::path temporary = target.string() + ".tmp";
    // The hash and size come from the copy, not the source, so they describe exactly the bytes
    // that are published.
    fs::copy_file(release.package, temporary, fs::copy_options::overwrite_existing);
    const std::string digest = fileSha256(temporary.string());
    const auto size = static_cast<std::int64_t>(fs::file_size(temporary));
    fs::rename(temporary, target);

    const fs::path manifestPath = folder / "version.json";
    Json manifest = Json::object();
    // Entries for other platforms are kept; the package's own platform entry is replaced by the
    // new member.
    if (fs::exists(manifestPath)) {
        std::ifstream in(manifestPath);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        manifest = parseJson(text);
        if (!manifest.is_object()) {
            throw FormatError(manifestPath.string() + " is not a JSON object");
        }
    }
    Json member = Json::object();
    member["version"] = release.version;
    member["buildNumber"] = release.buildNumber;
    member["label"] = release.label;
    member["file"] = file;
    member["sizeBytes"] = size;
    member["sha256"] = digest;
    member["publishedAt"] = isoTime(now);
    member["changelog"] = release.changelog;
    manifest[platform] = member;
    replaceFile(manifestPath, dumpIndented(manifest) + "\n", 0644);
    return member;
}

std::string writeKeyPair(const std::string& path) {
    // Together with O_EXCL below, an existing key is never replaced, even if the file appears
    // between this check and the open.
    if (fs::exists(path)) {
        throw StateError(path + " exists; a key is never overwritten");
    }
    const SecretBytes seed = SecretBytes::random(kEd25519SeedSize);
    const std::string publicHex = toHex(ed25519PublicKey(seed));
    std::string seedHex = toHex(seed.view()) + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        wipeSecret(seedHex);
        throw StateError("Cannot create " + path);
    }
    // A short write counts as failure; fchmod sets 0600 exactly, whatever bits the umask removed
    // from the creation mode.
    const bool written =
        ::write(fd, seedHex.data(), seedHex.size()) == static_cast<ssize_t>(seedHex.size()) &&
        ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    // The hex copy of the seed is wiped on both the success path and the failure path.
    wipeSecret(seedHex);
    if (!written) {
        throw StateError("Cannot write " + path);
    }
    // The public key is written only after the secret file has been created and synced.
    replaceFile(path + ".pub", publicHex + "\n", 0644);
    return publicHex;
}

}  // namespace corvane::server
