// The app-updates page in its phases, over a release service answered in-process: checking
// (the manifest never arrives), up to date, an update available with its notes, a download half
// way, a package ready to open, and a check that failed.
#include <QCryptographicHash>
#include <coroutine>
#include <memory>
#include <string>

#include "core/app_update.h"
#include "core/error.h"
#include "deployment/deployment_settings.h"
#include "gallery.h"
#include "gallery_window.h"
#include "net/http_client.h"
#include "platform/file_opener.h"
#include "screens/app_updates_screen.h"
#include "updates/corvane_update_service.h"

namespace corvane::gallery {
namespace {

// The fake package is 3,400,000 'p' bytes, and both the manifest's size and its SHA-256 are
// computed from these same bytes, so they match what the download returns.
const std::string kPackage(3'400'000, 'p');

enum class Service { silent, upToDate, newer, halfDownload, failing };

// The release service, answered in-process.
class GalleryReleaseService final : public HttpClient {
  public:
    explicit GalleryReleaseService(Service service) : service_(service) {}
    // Closing on destruction resumes a request parked in Silence, so it ends with StateError
    // instead of staying suspended once the client is gone.
    ~GalleryReleaseService() override { close(); }

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        HttpResponse response;
        if (service_ == Service::silent) {
            // A silent service never answers: the request stays suspended until close() resumes
            // it, and then it throws.
            co_await Silence{this};
            throw StateError("The HTTP client was closed");
        }
        if (service_ == Service::failing) {
            // The failing service answers every request with 503 and an empty body.
            response.status = 503;
            co_return response;
        }
        // The manifest is recognised by its URL suffix; upToDate reports 0.1.0, which matches the
        // installed version given in updatesPage, and every other service reports 1.4.0.
        if (request.url.ends_with("version.json")) {
            response.status = 200;
            response.headers = {{"Content-Type", "application/json"}};
            response.body = manifest(service_ == Service::upToDate ? "0.1.0" : "1.4.0");
            co_return response;
        }
        // Every other URL is treated as the package: onHead receives the status and Content-Length
        // before any body is passed to bodySink.
        response.status = 200;
        response.headers = {{"Content-Length", std::to_string(kPackage.size())}};
        if (request.onHead) {
            request.onHead(response);
        }
        // For halfDownload, 3,400,000 * 43 / 100 = 1,462,000 bytes are delivered, and then the
        // request parks as if the connection had stalled.
        const std::size_t shown =
            service_ == Service::halfDownload ? kPackage.size() * 43 / 100 : kPackage.size();
        if (request.bodySink) {
            request.bodySink(std::string_view(kPackage).substr(0, shown));
        }
        if (service_ == Service::halfDownload) {
            co_await Silence{this};
            throw StateError("The HTTP client was closed");
        }
        co_return response;
    }
    void close() override {
        // std::exchange clears waiting_ before resuming, so a later close(), including the one in
        // the destructor, finds nothing to resume. Only one parked request is held at a time.
        if (waiting_) {
            std::exchange(waiting_, nullptr).resume();
        }
    }

  private:
    // This awaiter always suspends and hands its coroutine handle to the service, where close()
    // can resume it.
    struct Silence {
        GalleryReleaseService* service;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { service->waiting_ = waiting; }
        void await_resume() const noexcept {}
    };

    static std::string manifest(const std::string& version) {
        // The digest is recomputed on every manifest request and written as lowercase hex.
        const std::string digest = QCryptographicHash::hash(QByteArray::fromStdString(kPackage),
                                                            QCryptographicHash::Sha256)
                                       .toHex()
                                       .toStdString();
        return std::string(R"({")") + kReleaseManifestPlatform + R"(":{"version":")" + version +
               R"(","buildNumber":140,"label":"Corvane )" + version + R"(","file":"corvane-v)" +
               version + R"(-amd64.deb","sizeBytes":)" + std::to_string(kPackage.size()) +
               R"(,"sha256":")" + digest +
               R"(","publishedAt":"2026-12-01T09:00:00Z","changelog":[)"
               R"("[feature] Sign in to websites by scanning their circle",)"
               R"("[feature] corvane: links open in the running window",)"
               R"("[improvement] Faster start with large vaults",)"
               R"("[bugfix] The lock no longer follows the system prompt",)"
               R"("Translations updated"]}})";
    }

    Service service_;
    // A default coroutine_handle is null, so calling close() while nothing is parked does nothing.
    std::coroutine_handle<> waiting_;
};

// Opens nothing: the gallery shows the page, not an installer.
class NoOpener final : public FileOpener {
  public:
    // It returns a default FileOpenOutcome without touching the file.
    QCoro::Task<FileOpenOutcome> open(std::filesystem::path) override { co_return {}; }
};

struct Board {
    GalleryWindow* window;
    AppUpdatesScreen* page;
};

QWidget* updatesPage(Service service) {
    auto* board = new GalleryWindow(VaultContents{});
    // Each service gets its own download folder, for example "corvane-gallery-updates-0" for
    // silent, and the folder is cleared first so files from an earlier run do not carry over.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("corvane-gallery-updates-" + std::to_string(static_cast<int>(service)));
    std::filesystem::remove_all(folder);
    // The factory builds a new GalleryReleaseService each time it is called, and every client it
    // builds behaves the same way for this page.
    auto updates = std::make_unique<CorvaneUpdateService>(
        [service] { return std::make_unique<GalleryReleaseService>(service); },
        std::string(deployment::kServiceHost), folder, std::make_shared<NoOpener>());
    board->push(new AppUpdatesScreen(board->container(), *board, std::move(updates), [] {
        // The installed version is always 0.1.0, build 12.
        return std::optional<AppUpdatesScreen::Installed>({"0.1.0", "12"});
    }));
    return board;
}

AppUpdatesScreen* pageOf(QWidget* board) {
    // This assumes the board is a GalleryWindow; qobject_cast returns null when the top screen is
    // not an AppUpdatesScreen.
    return qobject_cast<AppUpdatesScreen*>(static_cast<GalleryWindow*>(board)->top());
}

// Waits for the page to reach `phase`; with `download`, starts the download first.
std::function<void(QWidget*)> reach(AppUpdatesScreen::Phase phase, bool download = false) {
    return [phase, download](QWidget* board) {
        // With `download`, it first waits for updateAvailable so there is something to download,
        // starts the download, and then waits for the target phase.
        if (download) {
            settle([board] {
                return pageOf(board)->phase() == AppUpdatesScreen::Phase::updateAvailable;
            });
            pageOf(board)->downloadAndInstall();
        }
        settle([board, phase] { return pageOf(board)->phase() == phase; });
    };
}

}  // namespace

// updates_ready uses the full-download service, so the download can finish and reach
// readyToInstall, while updates_downloading stalls at 43 percent.
QList<GalleryPage> updatePages() {
    using Phase = AppUpdatesScreen::Phase;
    const QSize size(480, 1000);
    return {
        {"updates_checking",
         size,
         [] { return updatesPage(Service::silent); },
         reach(Phase::checking),
         {}},
        {"updates_up_to_date",
         size,
         [] { return updatesPage(Service::upToDate); },
         reach(Phase::upToDate),
         {}},
        {"updates_available",
         size,
         [] { return updatesPage(Service::newer); },
         reach(Phase::updateAvailable),
         {}},
        {"updates_downloading",
         size,
         [] { return updatesPage(Service::halfDownload); },
         reach(Phase::downloading, true),
         {}},
        {"updates_ready",
         size,
         [] { return updatesPage(Service::newer); },
         reach(Phase::readyToInstall, true),
         {}},
        {"updates_error",
         size,
         [] { return updatesPage(Service::failing); },
         reach(Phase::error),
         {}},
    };
}

}  // namespace corvane::gallery
