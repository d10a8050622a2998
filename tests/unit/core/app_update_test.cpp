/*
 * Unit tests for the update-metadata helpers: semantic version comparison, the update decision,
 * reading a platform record or a whole manifest into a CorvaneRelease, the download-URL rule and
 * the ISO date-time check. Failures are compared by their CorvaneError message through failureOf.
 * Each refusal case starts from the well-formed record() and changes one thing, so the expected
 * message points at that change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/app_update.h"
#include "core/error.h"

namespace corvane {
namespace {

// This host is passed to the readers and to the URL check; the derived download URL is built on
// it.
constexpr std::string_view kHost = "corvane.norrin.example";

// A well-formed platform record for version 1.4.0, build 42.
Json record() {
    return Json{{"version", "1.4.0"},
                {"buildNumber", 42},
                {"label", "Corvane 1.4"},
                {"file", "corvane-v1.4.0-amd64.deb"},
                {"sizeBytes", 1234},
                {"sha256", std::string(64, 'A')},
                {"publishedAt", "2025-03-01T10:00:00Z"},
                {"changelog", Json::array({"Faster codes", 7, "Fixes"})}};
}

// The message of the error `read` fails with, or "(read)" when it does not fail.
std::string failureOf(const std::function<void()>& read) {
    // Only CorvaneError is caught; any other exception leaves the test and fails it.
    try {
        read();
    } catch (const CorvaneError& error) {
        return error.message();
    }
    return "(read)";
}

TEST(CompareSemver, ComparesNumbersAndIgnoresSuffixes) {
    EXPECT_GT(compareSemver("2.0.0", "1.9.9"), 0);
    // Parts compare as numbers: 9 is below 10 even though the text "9" sorts after "10".
    EXPECT_LT(compareSemver("1.9.10", "1.10.0"), 0);
    EXPECT_EQ(compareSemver("1.2.3+45", "1.2.3"), 0);
    EXPECT_EQ(compareSemver("1.2.3-beta", "1.2.3"), 0);
    // Exactly three dot-separated numeric parts are needed, while a suffix after them is ignored.
    // A part that is not a number fails as an invalid integer.
    EXPECT_EQ(failureOf([] { compareSemver("1.2", "1.2.3"); }), "Invalid semver: 1.2");
    EXPECT_EQ(failureOf([] { compareSemver("1.2.3", "1.2.3.4-x"); }), "Invalid semver: 1.2.3.4-x");
    EXPECT_EQ(failureOf([] { compareSemver("1.x.3", "1.2.3"); }), "Invalid integer: x");
}

TEST(CorvaneUpdateCheck, ABuildNumberWinsOnlyWhenTheInstalledOneIsKnown) {
    // A newer release version wins even with a lower build (1.5.0+40 over 1.4.0+41). When the
    // installed build is known, a higher release build also wins, even with a lower version
    // (1.3.0+42 over 1.4.0+41). Build 0 counts as unknown, so 1.4.0+42 over 1.4.0+0 offers
    // nothing.
    const struct {
        std::string releaseVersion;
        std::int64_t releaseBuild;
        std::string installedVersion;
        std::int64_t installedBuild;
        bool update;
    } cases[] = {
        {"1.4.0", 42, "1.4.0", 41, true},  {"1.4.0", 42, "1.4.0", 0, false},
        {"1.4.1", 42, "1.4.0", 0, true},   {"1.3.0", 42, "1.4.0", 41, true},
        {"1.4.0", 41, "1.4.0", 41, false}, {"1.5.0", 40, "1.4.0", 41, true},
    };
    for (const auto& c : cases) {
        // The release starts empty; only its version and build are set for the check.
        CorvaneUpdateCheck check{c.installedVersion, c.installedBuild, {}};
        check.release.version = c.releaseVersion;
        check.release.buildNumber = c.releaseBuild;
        EXPECT_EQ(check.updateAvailable(), c.update)
            << c.releaseVersion << "+" << c.releaseBuild << " over " << c.installedVersion << "+"
            << c.installedBuild;
    }
}

TEST(CorvaneRelease, ReadsARecordWithItsDerivedDownloadUrl) {
    Json fractional = record();
    // A fractional build number is truncated, so 42.9 reads as 42.
    fractional["buildNumber"] = 42.9;
    fractional["publishedAt"] = "2025-03-01T10:00:00.123456789+02:00";
    const CorvaneRelease release = CorvaneRelease::fromManifest(fractional, kHost);
    EXPECT_EQ(release.version, "1.4.0");
    EXPECT_EQ(release.buildNumber, 42);
    EXPECT_EQ(release.sha256, std::string(64, 'a'));
    EXPECT_EQ(release.downloadUrl,
              "https://corvane.norrin.example/downloads/corvane-v1.4.0-amd64.deb");
    // Non-string changelog entries such as 7 are dropped, and a changelog that is not a list reads
    // as empty.
    EXPECT_EQ(release.changelog, (std::vector<std::string>{"Faster codes", "Fixes"}));
    Json noNotes = record();
    noNotes["changelog"] = "not a list";
    EXPECT_TRUE(CorvaneRelease::fromManifest(noNotes, kHost).changelog.empty());
}

TEST(CorvaneRelease, RefusesRecordsInTheOrderOfItsRules) {
    // Missing or wrongly typed fields and an unreadable date report "incomplete" first. The file
    // name and digest length are then checked as "invalid", and the version's own syntax comes
    // last.
    const struct {
        const char* what;
        std::function<void(Json&)> change;
        std::string message;
    } cases[] = {
        {"no label", [](Json& r) { r.erase("label"); }, "Corvane update metadata is incomplete"},
        {"size as text", [](Json& r) { r["sizeBytes"] = "1234"; },
         "Corvane update metadata is incomplete"},
        {"a date that is none", [](Json& r) { r["publishedAt"] = "yesterday"; },
         "Corvane update metadata is incomplete"},
        {"file without the version", [](Json& r) { r["file"] = "corvane-setup.exe"; },
         "Corvane update metadata is invalid"},
        {"file with a slash", [](Json& r) { r["file"] = "corvane-v1.4.0-/x"; },
         "Corvane update metadata is invalid"},
        {"63 digits", [](Json& r) { r["sha256"] = std::string(63, 'a'); },
         "Corvane update metadata is invalid"},
        {"bad version",
         [](Json& r) {
             // The file name is changed too so it names the new version, which leaves the version
             // syntax as the only problem.
             r["version"] = "1.4";
             r["file"] = "corvane-v1.4-x";
         },
         "Invalid semver: 1.4"},
    };
    for (const auto& c : cases) {
        Json changed = record();
        c.change(changed);
        EXPECT_EQ(failureOf([&] { CorvaneRelease::fromManifest(changed, kHost); }), c.message)
            << c.what;
    }
}

TEST(CorvaneRelease, ReadsThisPlatformsRecordOfAManifest) {
    EXPECT_EQ(
        CorvaneRelease::fromManifestDocument(Json{{kReleaseManifestPlatform, record()}}, kHost)
            .buildNumber,
        42);
    // A manifest that is not an object, a missing or null platform entry, and a platform entry
    // that is not an object each get their own message.
    const struct {
        Json manifest;
        std::string message;
    } cases[] = {
        {Json::array(), "Invalid Corvane update manifest"},
        {Json{{"other", record()}}, "No Corvane release is published for this platform"},
        {Json{{kReleaseManifestPlatform, nullptr}},
         "No Corvane release is published for this platform"},
        {Json{{kReleaseManifestPlatform, "1.4.0"}}, "Invalid Corvane platform metadata"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { CorvaneRelease::fromManifestDocument(c.manifest, kHost); }),
                  c.message)
            << c.manifest.dump();
    }
}

// A URL is trusted only over https on the exact host, with no user, query or fragment, on the
// default port whether written as 443 or left out, and for a non-empty file name directly inside
// /downloads/.
TEST(TrustedDownloadUrl, OnlyTheServiceHostsDownloadsFolder) {
    const struct {
        std::string url;
        bool trusted;
    } cases[] = {
        {"https://corvane.norrin.example/downloads/corvane-v1.deb", true},
        {"https://corvane.norrin.example:443/downloads/corvane-v1.deb", true},
        {"https://corvane.norrin.example/downloads/corvane-v1.deb?x=1", false},
        {"https://corvane.norrin.example/downloads/corvane-v1.deb#top", false},
        {"https://corvane.norrin.example:8443/downloads/corvane-v1.deb", false},
        {"https://ann@corvane.norrin.example/downloads/corvane-v1.deb", false},
        {"https://corvane.norrin.example/downloads/a/corvane-v1.deb", false},
        {"https://corvane.norrin.example/downloads/", false},
        {"https://evil.example/downloads/corvane-v1.deb", false},
        {"http://corvane.norrin.example/downloads/corvane-v1.deb", false},
        {"not a url at all", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTrustedCorvaneDownloadUrl(c.url, kHost), c.trusted) << c.url;
    }
}

// Seven fractional digits and a numeric offset are accepted; month 13 and the empty string are
// not.
TEST(IsoDateTime, AcceptsNanosecondsAndOffsetsButNoWords) {
    EXPECT_TRUE(isIsoDateTime("2025-03-01T10:00:00Z"));
    EXPECT_TRUE(isIsoDateTime("2025-03-01T10:00:00.123456789+02:00"));
    EXPECT_TRUE(isIsoDateTime("2025-03-01T10:00:00.1234567Z"));
    EXPECT_FALSE(isIsoDateTime("yesterday"));
    EXPECT_FALSE(isIsoDateTime("2025-13-01T10:00:00Z"));
    EXPECT_FALSE(isIsoDateTime(""));
}

}  // namespace
}  // namespace corvane
