/*
 * Checks for, downloads, verifies and opens the app's own release packages. check asks the
 * manifest client made with the service; downloadRelease streams the package through a fresh
 * client into an owner-only ".part" file, reports progress, verifies the SHA-256 in a worker and
 * only then renames it over the target. cancelDownload and close reach the running download
 * through download_ and a shared cancelled flag that each new download resets. installLocalPackage
 * hands a finished file to the opener.
 */
#include "updates/corvane_update_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "core/file_descriptor.h"
#include "core/text.h"
#include "core/worker.h"
#include "platform/file_opener.h"

namespace corvane {
namespace {

// The response's content length when it is a whole number of at least 1.
std::int64_t declaredLength(const HttpResponse& head) {
    // A missing header, trailing junk ("12x"), zero or a negative number all give 0; "1234" gives
    // 1234.
    const std::optional<std::string> text = head.header("content-length");
    std::int64_t value = 0;
    if (!text) {
        return 0;
    }
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() && value >= 1 ? value : 0;
}

// A package file being received: made owner-only and never through a planted link.
class PartFile {
  public:
    explicit PartFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (fd_.get() < 0) {
            throw StateError("Cannot write " + path.string() + ": " + std::strerror(errno));
        }
    }
    void append(std::string_view piece) {
        // Loops over short writes: EINTR retries, while any other failure or a write of zero bytes
        // throws.
        while (!piece.empty()) {
            const ssize_t written = ::write(fd_.get(), piece.data(), piece.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                throw StateError(std::string("Cannot write the package: ") + std::strerror(errno));
            }
            piece.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void finish() {
        // fsync before close so the bytes are on disk before verification and rename.
        if (::fsync(fd_.get()) != 0 || fd_.close() != 0) {
            throw StateError(std::string("Cannot write the package: ") + std::strerror(errno));
        }
    }

  private:
    FileDescriptor fd_;
};

}  // namespace

QCoro::Task<bool> fileMatchesSha256(std::filesystem::path file, std::string expected) {
    // No expected digest accepts any file, including an existing target in downloadRelease.
    if (expected.empty()) {
        co_return true;
    }
    QCoro::Task<std::string> hashing = runInWorker([file = std::move(file)]() -> std::string {
        QFile input(QString::fromStdString(file.string()));
        if (!input.open(QIODevice::ReadOnly)) {
            // An empty digest stands for a failed open or read, which the final comparison treats
            // as a mismatch.
            return {};
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&input)) {
            return {};
        }
        return hash.result().toHex().toStdString();
    });
    const std::string digest = co_await std::move(hashing);
    // The computed hex is lowercase, so only `expected` needs lowering.
    co_return !digest.empty() && digest == toLowerAscii(expected);
}

CorvaneUpdateService::CorvaneUpdateService(HttpClientFactory clients, std::string serviceHost,
                                           std::filesystem::path updatesFolder,
                                           std::shared_ptr<FileOpener> opener)
    : clients_(std::move(clients)),
      serviceHost_(std::move(serviceHost)),
      updatesFolder_(std::move(updatesFolder)),
      opener_(std::move(opener)),
      checks_(clients_()) {}

CorvaneUpdateService::~CorvaneUpdateService() {
    close();
}

std::filesystem::path CorvaneUpdateService::defaultUpdatesFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::filesystem::path(data.toStdString()) / "norrin.corvane" / "updates";
}

QCoro::Task<CorvaneUpdateCheck> CorvaneUpdateService::check(std::int64_t installedBuild,
                                                            std::string installedVersion) {
    HttpRequest request;
    request.url = "https://" + serviceHost_ + "/downloads/version.json";
    request.headers = {{"Accept", "application/json"}};
    request.totalTimeout = kCheckTimeout;
    QCoro::Task<HttpResponse> asking = checks_->send(std::move(request));
    const HttpResponse response = co_await std::move(asking);
    // Any status other than 200 fails before the body is parsed.
    if (response.status != 200) {
        throw StateError("Update check failed (" + std::to_string(response.status) + ")");
    }
    const Json manifest = parseJson(responseText(response));
    co_return CorvaneUpdateCheck{std::move(installedVersion), installedBuild,
                                 CorvaneRelease::fromManifestDocument(manifest, serviceHost_)};
}

QCoro::Task<std::filesystem::path> CorvaneUpdateService::downloadRelease(Progress onProgress,
                                                                         CorvaneRelease release) {
    if (!isTrustedCorvaneDownloadUrl(release.downloadUrl, serviceHost_)) {
        throw FormatError("Corvane download URL is not trusted");
    }
    std::error_code error;
    std::filesystem::create_directories(updatesFolder_, error);
    if (error) {
        throw StateError("Cannot create " + updatesFolder_.string() + ": " + error.message());
    }
    // Replaces any group or other bits with owner-only access.
    std::filesystem::permissions(updatesFolder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    const std::filesystem::path target = updatesFolder_ / release.file;
    // An existing target whose digest matches is returned without downloading, reporting full
    // progress at once.
    if (std::filesystem::is_regular_file(target)) {
        QCoro::Task<bool> verifying = fileMatchesSha256(target, release.sha256);
        if (co_await std::move(verifying)) {
            onProgress(release.sizeBytes, release.sizeBytes);
            co_return target;
        }
    }

    const std::shared_ptr<bool> cancelled = cancelled_;
    *cancelled = false;
    const std::unique_ptr<HttpClient> client = clients_();
    // Lets cancelDownload close this client; it is owned by the local unique_ptr, which lives
    // until the coroutine ends.
    download_ = client.get();
    std::filesystem::path part = target;
    part += ".part";
    // Clears a ".part" left by an earlier failed download; a missing one is not an error.
    std::filesystem::remove(part, error);

    std::int64_t total = 0;
    std::int64_t received = 0;
    std::optional<PartFile> file;
    HttpRequest request;
    request.url = release.downloadUrl;
    request.headTimeout = kDownloadHeadTimeout;
    request.maxBodyBytes = kMaxPackageBytes;
    request.onHead = [&](const HttpResponse& head) {
        if (head.status != 200) {
            throw StateError("Download failed (" + std::to_string(head.status) + ")");
        }
        total = declaredLength(head);
        if (total < 1) {
            // With no usable content length the manifest's size is the total; if that is also
            // below 1, progress reports received as total.
            total = release.sizeBytes;
        }
        file.emplace(part);
        onProgress(0, total);
    };
    request.bodySink = [&](std::string_view piece) {
        // After a cancel, no further piece is written.
        if (*cancelled) {
            return false;
        }
        file->append(piece);
        received += static_cast<std::int64_t>(piece.size());
        onProgress(received, total >= 1 ? total : received);
        return true;
    };
    const auto forget = [this, &client] {
        // Clears download_ only when it still names this client, so a newer download's client is
        // left for cancelDownload.
        client->close();
        if (download_ == client.get()) {
            download_ = nullptr;
        }
    };
    try {
        QCoro::Task<HttpResponse> receiving = client->send(std::move(request));
        const HttpResponse response = co_await std::move(receiving);
        if (response.status != 200) {  // a head without a body never reached the callback
            throw StateError("Download failed (" + std::to_string(response.status) + ")");
        }
        if (!file) {
            // With no head callback, an empty part file is made so finish and verification find a
            // file.
            file.emplace(part);
        }
        file->finish();
    } catch (...) {
        forget();
        if (*cancelled) {
            // A cancel turns whatever error the closed client raised into this one message.
            throw StateError("Download cancelled");
        }
        throw;
    }
    forget();

    QCoro::Task<bool> verifying = fileMatchesSha256(part, release.sha256);
    if (!co_await std::move(verifying)) {
        // A mismatched package is deleted so it is never reused.
        std::filesystem::remove(part, error);
        throw FormatError("Downloaded package failed SHA-256 verification");
    }
    // The old target is removed first, its error ignored; the rename throws a filesystem error on
    // failure.
    std::filesystem::remove(target, error);
    std::filesystem::rename(part, target);
    // The last report is complete, e.g. 5,000,000 of 5,000,000 bytes when the length was declared,
    // otherwise the bytes actually received.
    const std::int64_t final = total >= 1 ? total : received;
    onProgress(final, final);
    co_return target;
}

QCoro::Task<> CorvaneUpdateService::installLocalPackage(std::filesystem::path path) {
    if (!std::filesystem::exists(path)) {
        throw StateError("Update package is missing");
    }
    // Only a failed outcome is an error; any other kind completes normally.
    QCoro::Task<FileOpenOutcome> opening = opener_->open(std::move(path));
    const FileOpenOutcome outcome = co_await std::move(opening);
    if (outcome.kind == FileOpenOutcome::Kind::failed) {
        throw StateError(outcome.message);
    }
}

void CorvaneUpdateService::cancelDownload() {
    *cancelled_ = true;
    if (download_ != nullptr) {
        // download_ is cleared before close, so the download's own cleanup finds nothing left to
        // clear.
        HttpClient* running = download_;
        download_ = nullptr;
        running->close();
    }
}

void CorvaneUpdateService::close() {
    // Cancels first, so a running download sees the flag set when its client is closed.
    cancelDownload();
    if (checks_) {
        checks_->close();
    }
}

}  // namespace corvane
