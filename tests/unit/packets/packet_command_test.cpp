/*
 * Drives the `packet describe` command through test::runCaptured and checks its exit status,
 * standard output and standard error for enrollment, sign-in and device-link packets. Each packet
 * is fed in several accepted text forms: hex in either case, unpadded base64url and corvane:
 * links. Every form must print the same one-line compact JSON. The failure table shows that
 * decoder refusals and unreadable text both exit with status 2, print nothing on standard output
 * and write the error's text form to standard error.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli_run.h"
#include "core/corvane_payload.h"
#include "core/deep_link_uri.h"
#include "core/json.h"
#include "device_link/device_link_payload.h"
#include "packet_fixtures.h"

namespace corvane::cli {
namespace {

using corvane::testing::enrollmentPacket;
using corvane::testing::FixedClock;
using corvane::testing::kTestNow;
using corvane::testing::signInPacket;

using test::CliRun;

// The `--at` value is passed as decimal Unix seconds, so every describe run judges validity at
// kTestNow unless a case gives another instant.
CliRun describe(const std::string& text, std::int64_t at = kTestNow) {
    return test::runCaptured({"packet", "describe", text, "--at", std::to_string(at)});
}

std::string toUpperHex(const Bytes& bytes) {
    std::string hex = toHex(bytes);
    for (char& c : hex) {
        // The cast to unsigned char keeps std::toupper defined for every char value; in hex text
        // only the letters a to f change.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return hex;
}

TEST(PacketDescribe, EnrollmentPacketsShowTheAccount) {
    const Bytes packet = enrollmentPacket();
    // The expected line wraps CorvanePayload's own JSON, so this loop checks the command's output
    // shape and input forms, while the find below pins the account fields themselves.
    const std::string expected =
        dumpCompact(
            Json{{"kind", "enrollment"},
                 {"account", CorvanePayload::decode(packet, FixedClock(kTestNow)).toJson()}}) +
        "\n";
    for (const std::string& text :
         {toHex(packet), toUpperHex(packet), encodeUnpaddedBase64Url(packet),
          "corvane://import/" + encodeUnpaddedBase64Url(packet),
          "corvane://totp/add?payload=" + encodeUnpaddedBase64Url(packet)}) {
        const CliRun run = describe(text);
        EXPECT_EQ(run.status, 0) << text;
        EXPECT_EQ(run.out, expected) << text;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_NE(
        expected.find(
            R"("issuer":"Acme","label":"ann@acme.test","secret":"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ","algorithm":"SHA256","digits":8,"period":45)"),
        std::string::npos);
}

TEST(PacketDescribe, SignInPacketsShowTheRequest) {
    // expiresAt is kTestNow + 60, and the match code 33 follows from the fixture's channel id and
    // browser key, as the ScanLoginPayload tests also show.
    const std::string expected =
        R"({"kind":"signIn","relyingPartyId":7,"channelIdHex":"000102030405060708090a0b0c0d0e0f",)"
        R"("browserPublicKey":"ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8","expiresAt":1700000060,)"
        R"("matchCode":"33"})"
        "\n";
    const Bytes packet = signInPacket();
    for (const std::string& text :
         {toHex(packet), encodeUnpaddedBase64Url(packet),
          "corvane://signin?payload=" + encodeUnpaddedBase64Url(packet)}) {
        const CliRun run = describe(text);
        EXPECT_EQ(run.status, 0) << text;
        EXPECT_EQ(run.out, expected) << text;
    }
}

TEST(PacketDescribe, DeviceLinkPacketsShowTheTransfer) {
    // A 16-byte transfer id of 0xab and a 32-byte token of 0x01, issued 5 s before kTestNow
    // (1699999995) and expiring 595 s after it (1700000595).
    const Bytes packet =
        DeviceLinkPayload::encode(Bytes(16, 0xab), Bytes(32, 0x01), kTestNow - 5, kTestNow + 595);
    const std::string expected = R"({"kind":"deviceLink","transferIdHex":")" +
                                 toHex(Bytes(16, 0xab)) + "\",\"tokenHex\":\"" +
                                 toHex(Bytes(32, 0x01)) +
                                 R"(","issuedAt":1699999995,"expiresAt":1700000595})" + "\n";
    EXPECT_EQ(describe(toHex(packet)).out, expected);
    EXPECT_EQ(describe(encodeUnpaddedBase64Url(packet)).out, expected);
}

TEST(PacketDescribe, FailuresPrintTheDecodersTextFormAndExitTwo) {
    Bytes unknown = signInPacket();
    // Changing the first magic byte makes the packet match no kind, so the generic magic message
    // appears rather than a sign-in one.
    unknown[0] = 'X';
    Bytes shortLink = DeviceLinkPayload::encode(Bytes(16), Bytes(32), kTestNow, kTestNow + 1);
    // Dropping one byte leaves 76, which the device-link decoder refuses by its exact-length rule.
    shortLink.pop_back();
    // The first case describes the sign-in fixture at its own expiry instant, kTestNow + 60, which
    // counts as expired. The two link cases are refused with their link kind's own message rather
    // than a packet message.
    const struct {
        std::string text;
        std::int64_t at;
        const char* err;
    } cases[] = {
        {toHex(signInPacket()), kTestNow + 60,
         "Format error: Corvane sign-in request has expired\n"},
        {toHex(unknown), kTestNow, "Format error: Invalid Corvane payload magic\n"},
        {encodeUnpaddedBase64Url(shortLink), kTestNow,
         "Format error: Corvane device-link payload must be exactly 77 bytes\n"},
        {"corvane://signin?payload=abc=", kTestNow, "Format error: Invalid Corvane sign-in link\n"},
        {"corvane://totp/add?payload=x&y=1", kTestNow,
         "Format error: Invalid Corvane import link\n"},
        {"corvane://import/%zz", kTestNow, "Format error: Invalid URI\n"},
        // 155 hexadecimal digits are no hex packet, but they are base64url text of 116 bytes.
        {toHex(signInPacket()) + "0", kTestNow,
         "Format error: Corvane payload must be exactly 77 bytes\n"},
        {"not a packet", kTestNow,
         "Invalid argument: Packet text must be 154 hexadecimal digits, unpadded base64url or a "
         "corvane: link\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = describe(c.text, c.at);
        EXPECT_EQ(run.status, 2) << c.text;
        EXPECT_EQ(run.out, "") << c.text;
        EXPECT_EQ(run.err, c.err) << c.text;
    }

    // runCli is called directly with in-memory streams to check that an unknown subcommand also
    // exits with 2 and puts the argument error on the error stream.
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    Streams streams{in, out, err};
    EXPECT_EQ(runCli({"packet", "explain", "00"}, streams), 2);
    EXPECT_EQ(err.str(), "Invalid argument: Unknown packet subcommand: explain\n");
}

}  // namespace
}  // namespace corvane::cli
