/*
 * Runs the manifest and compare actions of the update command through test::runCaptured, against a
 * manifest file written to a temporary folder. The manifest action prints this platform's release
 * as JSON. It adds an update flag only when an installed version is given. Failures print their
 * error text on standard error and exit with status two.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "cli_run.h"
#include "deployment/deployment_settings.h"

namespace corvane::cli {
namespace {

using test::CliRun;

// A manifest with a Linux record for 1.4.0, build 42, and nothing for Windows.
constexpr const char* kManifest =
    R"({"corvaneLinux":{"version":"1.4.0","buildNumber":42,"label":"Corvane 1.4",)"
    R"("file":"corvane-v1.4.0-amd64.deb","sizeBytes":1234,)"
    R"("sha256":"ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB",)"
    R"("publishedAt":"2025-03-01T10:00:00.123456789+02:00","changelog":["Faster"]}})";

TEST(CliUpdate, PrintsTheReleaseOrTheManifestsErrorWithStatusTwo) {
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/version.json").toStdString();
    std::ofstream(path, std::ios::binary) << kManifest;
    std::string lowerDigest;
    // The printed digest is the manifest's upper-case digest in lower case: 32 pairs make 64
    // digits.
    for (int i = 0; i < 32; ++i) {
        lowerDigest += "ab";
    }
    // The closing brace is left off so each case can append either "}" or the updateAvailable
    // member. The output gains a downloadUrl built from the service host and the file name, and it
    // drops publishedAt.
    const std::string release = R"({"version":"1.4.0","buildNumber":42,"label":"Corvane 1.4",)"
                                R"("file":"corvane-v1.4.0-amd64.deb","sizeBytes":1234,"sha256":")" +
                                lowerDigest + R"(","downloadUrl":"https://)" +
                                std::string(deployment::kServiceHost) +
                                R"(/downloads/corvane-v1.4.0-amd64.deb","changelog":["Faster"])";

    // Installed build 41 is older than the manifest's 42, so an update is offered. With no
    // installed build, the same version does not count as newer.
    const struct {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"update", "manifest", path, "--platform", "linux"}, 0, release + "}\n", ""},
        {{"update", "manifest", path, "--platform", "linux", "--installed-version", "1.4.0",
          "--installed-build", "41"},
         0,
         release + R"(,"updateAvailable":true})" + "\n",
         ""},
        {{"update", "manifest", path, "--platform", "linux", "--installed-version", "1.4.0"},
         0,
         release + R"(,"updateAvailable":false})" + "\n",
         ""},
        {{"update", "manifest", path, "--platform", "windows"},
         2,
         "",
         "Bad state: No Corvane release is published for this platform\n"},
        {{"update", "compare", "2.0.0", "1.9.9"}, 0, "1\n", ""},
        {{"update", "compare", "1.2.3+45", "1.2.3"}, 0, "0\n", ""},
        {{"update", "compare", "1.2", "1.2.3"}, 2, "", "Format error: Invalid semver: 1.2\n"},
    };
    // Every case has at least three words; words[1] and words[2] label a failing expectation.
    for (const auto& c : cases) {
        const CliRun run = test::runCaptured(c.words);
        EXPECT_EQ(run.status, c.status) << c.words[1] << " " << c.words[2];
        EXPECT_EQ(run.out, c.out) << c.words[1] << " " << c.words[2];
        EXPECT_EQ(run.err, c.err) << c.words[1] << " " << c.words[2];
    }
}

}  // namespace
}  // namespace corvane::cli
