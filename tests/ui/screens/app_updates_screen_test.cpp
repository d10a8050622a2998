/*
 * Runs the app updates screen against a local HTTPS test server that plays back scripted responses
 * in order. Each test queues a manifest and, where a download follows, the package body. It then
 * opens the screen with a given installed version and waits on the screen's phase. The manifest
 * carries the SHA-256 of the same 50,000-byte package the server returns, so verification passes.
 * A counting opener stands in for the system's file opener, so the test can see each time the
 * package is opened.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "net/https_testbed.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/file_opener.h"
#include "screens/app_updates_screen.h"
#include "test_host.h"
#include "ui_fixture.h"
#include "updates/corvane_update_service.h"

namespace corvane {
namespace {

using Phase = AppUpdatesScreen::Phase;
constexpr const char* kHost = "corvane.norrin.example";
// 50,000 bytes is shown as 48.8 KB, since 50000 / 1024 = 48.83.
const std::string kPackage(50000, 'u');

// An opener that only counts.
class CountingOpener final : public FileOpener {
  public:
    // The path is taken by value and ignored; only the count matters.
    QCoro::Task<FileOpenOutcome> open(std::filesystem::path) override {
        ++opened;
        co_return FileOpenOutcome{};
    }
    int opened = 0;
};

class AppUpdatesScreenTest : public ::testing::Test {
  protected:
    // A null installed value stands for a version that could not be read.
    AppUpdatesScreen* open(std::optional<AppUpdatesScreen::Installed> installed) {
        // The service builds its clients through a factory aimed at the test server, and keeps
        // downloads under the fixture's folder.
        auto service = std::make_unique<CorvaneUpdateService>(
            [this] { return std::make_unique<QtHttpClient>(bed.clientOptions()); }, kHost,
            std::filesystem::path(fixture.folder.path().toStdString()) / "updates", opener);
        auto* page = new AppUpdatesScreen(fixture.container(), host, std::move(service),
                                          [installed] { return installed; });
        // No tap is needed after this, because the page goes on to check by itself; the tests wait
        // directly on its phase.
        host.push(page);
        return page;
    }
    test::ScriptedResponse manifest(const std::string& version, int build) {
        // The digest is taken over kPackage, the same bytes the package response serves, so the
        // download passes verification.
        const std::string digest = QCryptographicHash::hash(QByteArray::fromStdString(kPackage),
                                                            QCryptographicHash::Sha256)
                                       .toHex()
                                       .toStdString();
        test::ScriptedResponse answer;
        answer.headers = {{"Content-Type", "application/json"}};
        // The release sits under the platform key the client looks up; a body without that key
        // reads as no release for this platform.
        answer.body = std::string(R"({")") + kReleaseManifestPlatform + R"(":{"version":")" +
                      version + R"(","buildNumber":)" + std::to_string(build) +
                      R"(,"label":"Corvane )" + version + R"(","file":"corvane-v)" + version +
                      R"(-amd64.deb","sizeBytes":50000,"sha256":")" + digest +
                      R"(","publishedAt":"2025-03-01T10:00:00Z",)"
                      R"("changelog":["[feature] Faster","Tidier"]}})";
        return answer;
    }
    // Labels and buttons are found by the object names the screen gives them.
    QString text(AppUpdatesScreen* page, const char* name) {
        return page->findChild<QLabel*>(name)->text();
    }
    QPushButton* buttonOf(AppUpdatesScreen* page, const char* name) {
        return page->findChild<QPushButton*>(name);
    }

    test::UiFixture fixture;
    test::TestHost host;
    test::HttpsTestbed bed{{kHost}};
    std::shared_ptr<CountingOpener> opener = std::make_shared<CountingOpener>();
};

TEST_F(AppUpdatesScreenTest, AnUnreadableVersionStopsBeforeAnyCheck) {
    AppUpdatesScreen* page = open(std::nullopt);
    // The error is reached before any request is made, so the server queue can stay empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->phase() == Phase::error; }, 2000));
    EXPECT_EQ(text(page, "statusCaption"), "Could not check");
    EXPECT_EQ(text(page, "statusValue"), "Could not read the installed Corvane version.");
    EXPECT_EQ(text(page, "installedVersion"), "-");
    EXPECT_FALSE(buttonOf(page, "checkNowButton")->isEnabled());
    EXPECT_TRUE(bed.server.requests().empty());
}

TEST_F(AppUpdatesScreenTest, ChecksDownloadsAndOpensThePackageWithoutAFurtherTap) {
    // Responses are served in order: first the manifest, then the package body.
    bed.server.respondWith(manifest("1.5.0", 50));
    test::ScriptedResponse package;
    package.body = kPackage;
    bed.server.respondWith(package);
    // Installed version 1.4.0 build 41 is older than the manifest's 1.5.0 build 50, so an update
    // is offered.
    AppUpdatesScreen* page = open(AppUpdatesScreen::Installed{"1.4.0", "41"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->phase() == Phase::updateAvailable; }, 5000));
    EXPECT_EQ(text(page, "installedVersion"), "v1.4.0");
    EXPECT_EQ(text(page, "installedBuild"), "Build 41");
    EXPECT_EQ(text(page, "statusValue"), "Corvane 1.5.0");
    EXPECT_EQ(text(page, "statusDetail"), "48.8 KB");
    EXPECT_EQ(text(page, "changelogCaption"), "What's new");
    EXPECT_EQ(text(page, "digestValue"), "Verified after download");

    QTest::mouseClick(buttonOf(page, "downloadButton"), Qt::LeftButton);
    // The download opens the package on its own, so the count reaches one without a further tap.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener->opened == 1; }, 5000));
    EXPECT_EQ(page->phase(), Phase::readyToInstall);
    EXPECT_EQ(text(page, "statusDetail"), "SHA-256 verified");
    EXPECT_EQ(text(page, "digestValue"), "Verified on this device");
    QTest::mouseClick(buttonOf(page, "openButton"), Qt::LeftButton);
    // The open button opens the already verified package again, taking the count to two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener->opened == 2; }, 2000));

    QTest::mouseClick(buttonOf(page, "copyDigestButton"), Qt::LeftButton);
    // A SHA-256 digest in hex is 64 characters long.
    EXPECT_EQ(fixture.clipboard->text().size(), 64);
    EXPECT_EQ(host.messages, QStringList{"SHA-256 copied"});
}

TEST_F(AppUpdatesScreenTest, UpToDateAndFailuresInPlainWords) {
    // The manifest has the same version and build as the installed one, so the check ends up to
    // date.
    bed.server.respondWith(manifest("1.4.0", 41));
    AppUpdatesScreen* page = open(AppUpdatesScreen::Installed{"1.4.0", "41"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->phase() == Phase::upToDate; }, 5000));
    // The detail joins the release label and the size with a middle dot.
    EXPECT_EQ(text(page, "statusDetail"), QString::fromUtf8("Corvane 1.4.0 \u00B7 48.8 KB"));
    EXPECT_EQ(text(page, "changelogCaption"), "Installed release notes");

    test::ScriptedResponse none;
    none.headers = {{"Content-Type", "application/json"}};
    // This manifest lacks this platform's key, so there is no release to offer.
    none.body = R"({"somewhereElse":{}})";
    bed.server.respondWith(none);
    QTest::mouseClick(buttonOf(page, "checkNowButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->phase() == Phase::error; }, 5000));
    EXPECT_EQ(text(page, "statusValue"), "No Corvane release is published for this platform yet.");
    // isVisibleTo(page) checks whether the card is hidden relative to the page, whether or not the
    // window is on screen.
    EXPECT_FALSE(page->findChild<QWidget*>("digestCard")->isVisibleTo(page));
}

}  // namespace
}  // namespace corvane
