/*
 * Tests the scan-login command functions that take text input: verifying a signed relying-party
 * directory, parsing a hex verification key, producing canonical directory text, and building an
 * approval challenge from a sign-in packet. Fixtures from sign_in_fixtures.h supply the signed
 * document, the trust key and the packet, all tied to kNow. Expiry and staleness are tested by
 * moving a FixedClock past kNow. Failures are compared as text through errorOf.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/text.h"
#include "scan_login/approval_challenge.h"
#include "scan_login/scan_login_commands.h"
#include "sign_in_fixtures.h"

namespace corvane {
namespace {

using namespace testing;

// Runs action and returns the text form of any CorvaneError it throws, or "(no error)" when it
// returns normally; exceptions of other types escape and fail the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CorvaneError& error) {
        return error.textForm();
    }
    return "(no error)";
}

TEST(DirectoryCommands, VerifyDescribesThePartiesInDocumentOrder) {
    Json parties = twoRows();
    // The mixed-case host with an explicit port 443 is expected back lowercased and without the
    // port, so verification outputs normalized origins.
    parties[1]["origin"] = "https://Quarry.norrin.example:443";
    const std::string text = dumpCompact(signedDocument(kNow, parties));
    const Bytes key = testTrust().verificationKey;
    EXPECT_EQ(verifyDirectoryText(text, key, kDomain, FixedClock(kNow)),
              R"([{"id":12,"name":"Ledgerly","origin":"https://books.norrin.example",)"
              R"("accountIssuer":"Ledgerly"},{"id":3,"name":"Quarry",)"
              R"("origin":"https://quarry.norrin.example","accountIssuer":"Quarry"}])");
    // At 86401 s after issuedAt the directory counts as stale, so the freshness window ends no
    // later than one day.
    EXPECT_EQ(errorOf([&] { verifyDirectoryText(text, key, kDomain, FixedClock(kNow + 86401)); }),
              "Format error: Relying-party directory is stale");
    // The trusted domain is a parameter: the same party origins are refused when checked against
    // "other.example".
    EXPECT_EQ(errorOf([&] { verifyDirectoryText(text, key, "other.example", FixedClock(kNow)); }),
              "Format error: Untrusted relying-party origin");
    EXPECT_EQ(errorOf([&] { verifyDirectoryText("{", key, kDomain, FixedClock(kNow)); }),
              "Format error: Invalid JSON");
}

TEST(DirectoryCommands, VerificationKeyMustBe64HexDigits) {
    // Uppercase hex is accepted: 64 'A' digits decode to 32 bytes of 0xaa.
    EXPECT_EQ(parseVerificationKey(std::string(64, 'A')), Bytes(32, 0xaa));
    for (const std::string& bad :
         {std::string(63, 'a'), std::string(65, 'a'), std::string(), std::string(63, 'a') + "g"}) {
        EXPECT_THROW(parseVerificationKey(bad), ArgumentError) << bad;
    }
}

TEST(DirectoryCommands, CanonicalTextOfAFile) {
    const Json document = signedDocument(kNow, twoRows());
    // The canonical form has sorted object keys and no whitespace; here the parties come out as id
    // 3 then id 12, the reverse of the document order seen in the verify output.
    EXPECT_EQ(canonicalDirectoryText(dumpCompact(document)),
              "{\"issuedAt\":1750000000,\"parties\":["
              "{\"accountIssuer\":\"Quarry\",\"id\":3,\"name\":\"Quarry\","
              "\"origin\":\"https://quarry.norrin.example\"},"
              "{\"accountIssuer\":\"Ledgerly\",\"id\":12,\"name\":\"Ledgerly\","
              "\"origin\":\"https://books.norrin.example\"}]}");
    // A missing issuedAt, a string issuedAt, and parties given as an object rather than an array
    // all yield the same message.
    for (const char* bad : {"[]", R"({"parties":[]})", R"({"issuedAt":"1","parties":[]})",
                            R"({"issuedAt":1,"parties":{}})"}) {
        EXPECT_EQ(errorOf([&] { canonicalDirectoryText(bad); }),
                  "Format error: Malformed relying-party directory")
            << bad;
    }
}

TEST(SignInChallengeCommand, EveryPacketSpellingGivesTheSameChallenge) {
    const Bytes packet = signInPacket(2);
    const std::string origin = "https://mail.norrin.example";
    const std::string expected = toHex(
        buildApprovalChallenge(signInPayload(2), DeepLinkUri::parse(origin), "ann", "123456", 57));
    // The challenge holds 94 bytes plus the origin plus 3 more, doubled for hex; for this
    // 27-character origin that is 2 × 124 = 248 hex digits.
    ASSERT_EQ(expected.size(), 2 * (94 + origin.size() + 3));
    const std::string base64 = encodeUnpaddedBase64Url(packet);
    for (const std::string& text : {toHex(packet), toUpperAscii(toHex(packet)), base64,
                                    "corvane://signin?payload=" + base64}) {
        EXPECT_EQ(approvalChallengeHex(text, origin, "ann", "123456", 57, FixedClock(kNow)),
                  expected)
            << text;
    }
    // The packet's expiry is kNow + 55, so a clock exactly at that instant already counts as
    // expired.
    EXPECT_EQ(errorOf([&] {
                  approvalChallengeHex(toHex(packet), origin, "ann", "123456", 57,
                                       FixedClock(kNow + 55));
              }),
              "Format error: Corvane sign-in request has expired");
    // A seven-digit code is refused as an approval, while the six-digit "123456" above is
    // accepted.
    EXPECT_EQ(errorOf([&] {
                  approvalChallengeHex(toHex(packet), origin, "ann", "1234567", 57,
                                       FixedClock(kNow));
              }),
              "Format error: Invalid enrolled-factor approval");
    // Text that fits none of the packet spellings throws ArgumentError, not FormatError.
    EXPECT_THROW(
        approvalChallengeHex("not a packet!", origin, "ann", "123456", 57, FixedClock(kNow)),
        ArgumentError);
}

}  // namespace
}  // namespace corvane
