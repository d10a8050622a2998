#pragma once

#include <QCoroTask>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app_update.h"
#include "net/http_client.h"

namespace corvane {

class FileOpener;

// The app's own updates: asks the service's release manifest whether a newer release is out,
// downloads its package into a private folder while reporting progress, proves it against the
// manifest's SHA-256 and hands the verified file to the desktop to open. One service per visit
// of the updates page; `close` (or the destructor) ends whatever still runs.
class CorvaneUpdateService {
  public:
    // Received and total bytes of a download.
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

    // Whole-response bound of the manifest check.
    static constexpr std::chrono::seconds kCheckTimeout{15};
    // Bound of a download's wait for the response head.
    static constexpr std::chrono::seconds kDownloadHeadTimeout{30};
    // Largest package taken: far above any real one, so a broken server cannot fill the disk.
    static constexpr std::size_t kMaxPackageBytes = std::size_t{1} << 30;

    // A service that reaches `serviceHost` through `clients`, keeps packages in `updatesFolder`
    // (created when needed) and opens them through `opener`.
    CorvaneUpdateService(HttpClientFactory clients, std::string serviceHost,
                         std::filesystem::path updatesFolder, std::shared_ptr<FileOpener> opener);
    ~CorvaneUpdateService();
    CorvaneUpdateService(const CorvaneUpdateService&) = delete;
    CorvaneUpdateService& operator=(const CorvaneUpdateService&) = delete;

    // The "updates" folder inside the per-user application-support folder.
    static std::filesystem::path defaultUpdatesFolder();

    // Reads the release manifest and compares its release with the running app's.
    QCoro::Task<CorvaneUpdateCheck> check(std::int64_t installedBuild,
                                          std::string installedVersion);
    // Downloads the release's package (or reuses a verified one already there) and returns its
    // path. Fails with "Download failed (N)", "Download cancelled", "Downloaded package failed
    // SHA-256 verification" or the transfer's own error; a failed download leaves its ".part"
    // file, which the next one removes.
    QCoro::Task<std::filesystem::path> downloadRelease(Progress onProgress, CorvaneRelease release);
    // Asks the desktop to open the package; fails when it is missing or could not be opened.
    QCoro::Task<> installLocalPackage(std::filesystem::path path);
    // Stops the download in progress, if any.
    void cancelDownload();
    // Stops everything; the service takes no more requests.
    void close();

  private:
    HttpClientFactory clients_;
    std::string serviceHost_;
    std::filesystem::path updatesFolder_;
    std::shared_ptr<FileOpener> opener_;
    std::unique_ptr<HttpClient> checks_;  // the manifest client, made with the service
    HttpClient* download_ = nullptr;      // the client of the download in progress
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

// Whether the file's SHA-256 is `expected` (any case); an empty `expected` accepts any file.
// Reads the file in a worker thread.
QCoro::Task<bool> fileMatchesSha256(std::filesystem::path file, std::string expected);

}  // namespace corvane
