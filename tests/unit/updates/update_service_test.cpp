/*
 * Tests the update service against a local HTTPS testbed that answers with scripted responses. The
 * cases cover the manifest check, downloading with SHA-256 verification and progress reports,
 * reuse of an already verified package, failure messages, a cancelled download that keeps its
 * .part file, and handing a local package to a file opener. Each test gets a fresh fixture with a
 * temporary download folder. Its service builds HTTP clients from the testbed's options and opens
 * packages through a scripted opener that records every path it is given.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "await_task.h"
#include "core/error.h"
#include "net/https_testbed.h"
#include "platform/file_opener.h"
#include "updates/corvane_update_service.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::ScriptedResponse;

// The only host the testbed serves. Release URLs built on it pass the service's host check, and a
// URL on any other host is refused as not trusted.
constexpr const char* kHost = "corvane.norrin.example";
// 200000 identical bytes; with this package the download test expects at least three progress
// reports.
const std::string kPackage(200000, 'k');

// Lower-case hex of the SHA-256, 64 characters, the form a release carries; the reuse test
// upper-cases it itself.
std::string sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An opener that answers as told and remembers what it was given.
class ScriptedOpener final : public FileOpener {
  public:
    // The path is recorded before the scripted answer is returned, so the opener's call count
    // includes calls whose answer is a failure.
    QCoro::Task<FileOpenOutcome> open(std::filesystem::path path) override {
        opened.push_back(path);
        co_return answer;
    }
    FileOpenOutcome answer;
    std::vector<std::filesystem::path> opened;
};

// The failure text of a task that must fail.
template <typename T>
std::string failureOf(QCoro::Task<T> task) {
    // Only CorvaneError is caught; any other exception escapes and fails the test. A task that
    // succeeds yields "(no failure)", which EXPECT_EQ then shows as the mismatch.
    try {
        awaitTask(std::move(task));
    } catch (const CorvaneError& error) {
        return error.message();
    }
    return "(no failure)";
}

class UpdateServiceTest : public ::testing::Test {
  protected:
    // The client factory captures this and makes a new QtHttpClient from the testbed's options on
    // each call. Downloads land in folder/updates.
    UpdateServiceTest()
        : service([this] { return std::make_unique<QtHttpClient>(bed.clientOptions()); }, kHost,
                  std::filesystem::path(folder.path().toStdString()) / "updates", opener) {}

    // A 1.4.0 build 42 release whose size is the real package size and whose URL sits on kHost, so
    // only the digest varies between tests.
    CorvaneRelease release(const std::string& digest) {
        CorvaneRelease r;
        r.version = "1.4.0";
        r.buildNumber = 42;
        r.file = "corvane-v1.4.0-amd64.deb";
        r.sizeBytes = static_cast<std::int64_t>(kPackage.size());
        r.sha256 = digest;
        r.downloadUrl = std::string("https://") + kHost + "/downloads/" + r.file;
        return r;
    }
    std::filesystem::path target() const {
        return std::filesystem::path(folder.path().toStdString()) / "updates" /
               "corvane-v1.4.0-amd64.deb";
    }
    // The in-progress file is the target with ".part" appended, for example
    // corvane-v1.4.0-amd64.deb.part.
    std::filesystem::path part() const {
        std::filesystem::path p = target();
        p += ".part";
        return p;
    }
    // With withLength false the server omits Content-Length, so the reported total can only come
    // from the release's sizeBytes.
    ScriptedResponse package(bool withLength = true) {
        ScriptedResponse answer;
        answer.body = kPackage;
        answer.sendContentLength = withLength;
        return answer;
    }

    // Members initialise in declaration order, and service's constructor reads folder and opener,
    // so both must stay declared above service.
    QTemporaryDir folder;
    test::HttpsTestbed bed{{kHost}};
    std::shared_ptr<ScriptedOpener> opener = std::make_shared<ScriptedOpener>();
    CorvaneUpdateService service;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // Appends every (received, total) pair so tests can check the first and last reports.
    CorvaneUpdateService::Progress report = [this](std::int64_t received, std::int64_t total) {
        progress.emplace_back(received, total);
    };
};

TEST_F(UpdateServiceTest, ChecksTheManifestOnTheServiceHost) {
    ScriptedResponse manifest;
    manifest.headers = {{"Content-Type", "application/json"}};
    // The manifest is keyed by the platform name. Its sizeBytes of 5 and its digest of 64 'a'
    // characters are never downloaded here.
    manifest.body = std::string(R"({")") + kReleaseManifestPlatform +
                    R"(":{"version":"1.4.0","buildNumber":42,"label":"Corvane 1.4",)"
                    R"("file":"corvane-v1.4.0-amd64.deb","sizeBytes":5,"sha256":")" +
                    std::string(64, 'a') + R"(","publishedAt":"2025-03-01T10:00:00Z"}})";
    bed.server.respondWith(manifest);
    // The caller passes build 41 against the manifest's build 42, and an update is expected.
    const CorvaneUpdateCheck check = awaitTask(service.check(41, "1.4.0"));
    EXPECT_TRUE(check.updateAvailable());
    EXPECT_EQ(check.release.label, "Corvane 1.4");
    ASSERT_EQ(bed.server.requests().size(), 1u);
    EXPECT_EQ(bed.server.requests()[0].target, "/downloads/version.json");

    ScriptedResponse down;
    down.status = 503;
    // The second check gets a 503, and its status code must appear in the failure text.
    bed.server.respondWith(down);
    EXPECT_EQ(failureOf(service.check(41, "1.4.0")), "Update check failed (503)");
}

TEST_F(UpdateServiceTest, DownloadsVerifiesAndThenReusesThePackage) {
    // Both rounds remove the previous target first, so the second round really downloads instead
    // of reusing.
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with a content length" : "without one");
        std::filesystem::remove(target());
        progress.clear();
        bed.server.respondWith(package(withLength));
        const std::filesystem::path path =
            awaitTask(service.downloadRelease(report, release(sha256Hex(kPackage))));
        EXPECT_EQ(path, target());
        EXPECT_EQ(readAll(path), kPackage);
        EXPECT_FALSE(std::filesystem::exists(part()));
        // The finished package must carry owner read and write only, with no group or other bits.
        EXPECT_EQ((std::filesystem::status(path).permissions() & std::filesystem::perms::all),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        ASSERT_GE(progress.size(), 3u);
        const auto size = static_cast<std::int64_t>(kPackage.size());
        // The first report already carries the full size even when Content-Length is absent, since
        // the total then comes from the release.
        EXPECT_EQ(progress.front(), std::make_pair(std::int64_t{0}, size));
        EXPECT_EQ(progress.back(), std::make_pair(size, size));
    }
    // An upper-case digest matches too, and a verified package is reused without a request.
    const std::size_t requests = bed.server.requests().size();
    // The target from the loop is still in place, so this call must verify it against the
    // upper-case digest, send no request and report one (size, size).
    std::string upper = sha256Hex(kPackage);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    progress.clear();
    EXPECT_EQ(awaitTask(service.downloadRelease(report, release(upper))), target());
    EXPECT_EQ(bed.server.requests().size(), requests);
    const auto size = static_cast<std::int64_t>(kPackage.size());
    EXPECT_EQ(progress, (decltype(progress){{size, size}}));
}

TEST_F(UpdateServiceTest, WithoutAnyKnownSizeTheTotalFollowsWhatArrived) {
    bed.server.respondWith(package(false));
    CorvaneRelease unknownSize = release(sha256Hex(kPackage));
    // No Content-Length and sizeBytes 0: the total starts at 0 and ends equal to the bytes
    // received.
    unknownSize.sizeBytes = 0;
    awaitTask(service.downloadRelease(report, unknownSize));
    const auto size = static_cast<std::int64_t>(kPackage.size());
    EXPECT_EQ(progress.front(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_EQ(progress.back(), std::make_pair(size, size));
}

TEST_F(UpdateServiceTest, FailedDownloadsSayWhyAndLeaveNoPackage) {
    // A digest that does not match removes what arrived.
    bed.server.respondWith(package());
    // A digest of 64 '0' characters cannot match, and neither the .part file nor the target may
    // remain afterwards.
    EXPECT_EQ(failureOf(service.downloadRelease(report, release(std::string(64, '0')))),
              "Downloaded package failed SHA-256 verification");
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_FALSE(std::filesystem::exists(target()));

    ScriptedResponse missing;
    missing.status = 404;
    missing.body = "gone";
    bed.server.respondWith(missing);
    EXPECT_EQ(failureOf(service.downloadRelease(report, release(sha256Hex(kPackage)))),
              "Download failed (404)");
    CorvaneRelease elsewhere = release(sha256Hex(kPackage));
    // The same path on another host is refused before any request is sent.
    elsewhere.downloadUrl = "https://evil.example/downloads/" + elsewhere.file;
    EXPECT_EQ(failureOf(service.downloadRelease(report, elsewhere)),
              "Corvane download URL is not trusted");
}

TEST_F(UpdateServiceTest, ACancelMidStreamKeepsThePartFileUntilTheNextDownload) {
    ScriptedResponse endless;
    endless.headers = {{"Content-Length", "100000"}};
    endless.sendContentLength = false;
    endless.endless = true;
    bed.server.respondWith(endless);
    // Cancels once the first bytes have arrived, so the endless response stops mid-stream.
    CorvaneUpdateService::Progress cancelSoon = [this](std::int64_t received, std::int64_t) {
        if (received > 0) {
            service.cancelDownload();
        }
    };
    EXPECT_EQ(failureOf(service.downloadRelease(cancelSoon, release(sha256Hex(kPackage)))),
              "Download cancelled");
    EXPECT_TRUE(std::filesystem::exists(part()));

    // The next download replaces the leftover .part file and removes it after verification.
    bed.server.respondWith(package());
    EXPECT_EQ(readAll(awaitTask(service.downloadRelease(report, release(sha256Hex(kPackage))))),
              kPackage);
    EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(UpdateServiceTest, OpeningAPackageReportsOnlyRealFailures) {
    // A missing file fails before the opener is called, which is why the opener counts only the
    // three later calls.
    EXPECT_EQ(failureOf(service.installLocalPackage(target())), "Update package is missing");
    std::filesystem::create_directories(target().parent_path());
    std::ofstream(target()) << "package";
    awaitTask(service.installLocalPackage(target()));
    // An outcome of noApplication is not reported as a failure; only an outcome of failed surfaces
    // its message.
    opener->answer = {FileOpenOutcome::Kind::noApplication, "no handler"};
    awaitTask(service.installLocalPackage(target()));
    opener->answer = {FileOpenOutcome::Kind::failed, "The installer could not start"};
    EXPECT_EQ(failureOf(service.installLocalPackage(target())), "The installer could not start");
    EXPECT_EQ(opener->opened.size(), 3u);
}

}  // namespace
}  // namespace corvane
