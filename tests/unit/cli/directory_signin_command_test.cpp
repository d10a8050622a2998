/*
 * Checks the directory and signin commands end to end. Fixture helpers build a signed
 * relying-party directory and a sign-in packet. The test writes good, forged, broken and
 * build-domain directory files into a temporary folder, then runs each command line through
 * test::runCaptured. One table pairs every command line with the exact status, standard output and
 * standard error expected. It covers verification against a key, a time and a trusted domain,
 * canonical output, and turning a packet into an approval challenge.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "cli_run.h"
#include "deployment/deployment_settings.h"
#include "scan_login/approval_challenge.h"
#include "sign_in_fixtures.h"

namespace corvane::cli {
namespace {

using namespace corvane::testing;
using test::CliRun;

// Binary mode keeps the text byte for byte. The unnamed stream is flushed and closed at the end of
// the statement, so the file is complete before any command reads it.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(CliDirectoryAndSignIn, PrintWhatAPublisherChecksOrTheErrorWithStatusTwo) {
    QTemporaryDir folder;
    // Builds paths inside the temporary folder, which is removed with all its files when the test
    // ends.
    const auto path = [&](const char* name) { return (folder.path() + "/" + name).toStdString(); };
    const std::string key = toHex(testTrust().verificationKey);
    const std::string at = std::to_string(kNow);

    // Rows out of id order and with a member the signature does not cover.
    Json parties = twoRows();
    // Verification still succeeds with this extra member, and the printed rows leave it out, as
    // testParties shows.
    parties[0]["colour"] = "teal";
    writeText(path("test.json"), dumpCompact(signedDocument(kNow, parties)));
    // verify prints the rows in the file's order, id 12 before id 3, with members ordered id,
    // name, origin, accountIssuer.
    const std::string testParties =
        R"([{"id":12,"name":"Ledgerly","origin":"https://books.norrin.example",)"
        R"("accountIssuer":"Ledgerly"},{"id":3,"name":"Quarry",)"
        R"("origin":"https://quarry.norrin.example","accountIssuer":"Quarry"}])";
    // canonical instead sorts the rows by id and the members by name, drops the unsigned member,
    // and prints no trailing newline.
    const std::string canonical =
        R"({"issuedAt":1750000000,"parties":[)"
        R"({"accountIssuer":"Quarry","id":3,"name":"Quarry","origin":"https://quarry.norrin.example"},)"
        R"({"accountIssuer":"Ledgerly","id":12,"name":"Ledgerly",)"
        R"("origin":"https://books.norrin.example"}]})";

    // Without --trusted-domain the build's own domain applies.
    const std::string buildOrigin = "https://rp." + std::string(deployment::kTrustedDomain);
    writeText(path("build.json"),
              dumpCompact(signedDocument(kNow, Json::array({row(7, "Rp", buildOrigin, "Rp")}))));

    Json forged = signedDocument(kNow, parties);
    // Changing one name after signing makes the signature check fail while every other input stays
    // valid.
    forged["parties"][1]["name"] = "Quarrry";
    writeText(path("forged.json"), dumpCompact(forged));
    // Truncated JSON reaches the parse error before any key or signature check.
    writeText(path("broken.json"), "{\"issuedAt\":");

    const Bytes packet = signInPacket(2);
    const std::string packetHex = toHex(packet);
    const std::string origin = "https://mail.norrin.example";
    // The expected challenge is built directly from the same payload, origin, label, code and
    // counter, so the command's output must match it byte for byte.
    const std::string challenge = toHex(
        buildApprovalChallenge(signInPayload(2), DeepLinkUri::parse(origin), "ann", "123456", 57));
    // toHex writes two digits per byte, so this pins the challenge's byte length before any case
    // depends on it.
    ASSERT_EQ(challenge.size(), 2 * (94 + origin.size() + 3));
    // Only the packet text, the code and the time vary between cases; the origin, label ann and
    // counter 57 stay fixed.
    const auto signin = [&](const std::string& text, const std::string& code,
                            const std::string& when) {
        return std::vector<std::string>{"signin",  "challenge", text,     "--origin", origin,
                                        "--label", "ann",       "--code", code,       "--counter",
                                        "57",      "--at",      when};
    };

    const struct {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"directory", "verify", path("test.json"), "--key", key, "--at", at, "--trusted-domain",
          "norrin.example"},
         0,
         testParties + "\n",
         ""},
        {{"directory", "verify", path("build.json"), "--key", key, "--at", at},
         0,
         R"([{"id":7,"name":"Rp","origin":")" + buildOrigin + R"(","accountIssuer":"Rp"}])" + "\n",
         ""},
        {{"directory", "verify", path("test.json"), "--key", key, "--at", at, "--trusted-domain",
          "other.example"},
         2,
         "",
         "Format error: Untrusted relying-party origin\n"},
        {{"directory", "verify", path("test.json"), "--key", key, "--at",
          std::to_string(kNow + 86401), "--trusted-domain", "norrin.example"},
         2,
         "",
         "Format error: Relying-party directory is stale\n"},
        {{"directory", "verify", path("forged.json"), "--key", key, "--at", at, "--trusted-domain",
          "norrin.example"},
         2,
         "",
         "Format error: Relying-party directory signature failed\n"},
        {{"directory", "verify", path("test.json"), "--key", std::string(64, '0'), "--at", at,
          "--trusted-domain", "norrin.example"},
         2,
         "",
         "Format error: Relying-party directory signature failed\n"},
        {{"directory", "verify", path("broken.json"), "--key", key},
         2,
         "",
         "Format error: Invalid JSON\n"},
        {{"directory", "verify", path("test.json"), "--key", key.substr(2)},
         2,
         "",
         "Invalid argument: Verification key must be 64 hexadecimal digits\n"},
        {{"directory", "verify", path("test.json")},
         2,
         "",
         "Invalid argument: Missing option --key\n"},
        {{"directory", "verify", folder.path().toStdString(), "--key", key},
         2,
         "",
         "Bad state: Cannot read " + folder.path().toStdString() + ": it is a folder\n"},
        {{"directory", "canonical", path("test.json")}, 0, canonical, ""},
        {{"directory", "canonical", path("broken.json")}, 2, "", "Format error: Invalid JSON\n"},
        {{"directory", "publish", path("test.json")},
         2,
         "",
         "Invalid argument: Unknown directory subcommand publish\n"},
        {signin(packetHex, "123456", at), 0, challenge + "\n", ""},
        {signin("corvane://signin?payload=" + encodeUnpaddedBase64Url(packet), "123456", at), 0,
         challenge + "\n", ""},
        {signin(packetHex, "123456", std::to_string(kNow + 55)), 2, "",
         "Format error: Corvane sign-in request has expired\n"},
        {signin(packetHex, "1234567", at), 2, "",
         "Format error: Invalid enrolled-factor approval\n"},
        {signin("not a packet!", "123456", at), 2, "",
         "Invalid argument: Packet text must be 154 hexadecimal digits, unpadded base64url or a "
         "corvane: link\n"},
        {{"signin", "challenge", packetHex, "--origin", origin, "--label", "ann", "--code",
          "123456"},
         2,
         "",
         "Invalid argument: Missing option --counter\n"},
    };
    // Each case has at least three words, so words[0] and words[2] exist; they name the command
    // and its subject when an expectation fails.
    for (const auto& c : cases) {
        const CliRun result = test::runCaptured(c.words);
        EXPECT_EQ(result.status, c.status) << c.words[0] << " " << c.words[2];
        EXPECT_EQ(result.out, c.out) << c.words[0] << " " << c.words[2];
        EXPECT_EQ(result.err, c.err) << c.words[0] << " " << c.words[2];
    }
}

}  // namespace
}  // namespace corvane::cli
