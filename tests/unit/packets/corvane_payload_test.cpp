/*
 * Tests CorvanePayload, which decodes the 77-byte enrollment packet into an AuthAccount from raw
 * bytes, from base64url text and from deep links. Each test starts from enrollmentPacket(), edits
 * bytes at fixed offsets and checks the decoded fields, or the exact message and PacketFault of
 * the refusal. The offsets used are: magic 0–3, version 4, algorithm 5, digits 6, period 7, issue
 * time 8, expiry 12, then the secret, issuer and label lengths at 16–18. Cases carrying two faults
 * pin the order of the checks, since only the first fault is reported. A FixedClock supplies
 * "now".
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/corvane_payload.h"
#include "core/error.h"
#include "core/packet_reader.h"
#include "packet_fixtures.h"

namespace corvane {

// Lets the tests call CorvanePayload::stableId. It sits in namespace corvane itself, outside the
// anonymous namespace below.
struct CorvanePayloadTestAccess {
    static std::string stableId(std::string_view issuer, std::string_view label,
                                std::string_view secret) {
        return CorvanePayload::stableId(issuer, label, secret);
    }
};

namespace {

using testing::FixedClock;
using testing::putText;
using testing::putUint32;

using testing::enrollmentPacket;

// "now" for every decode in these tests, unless a test moves its own clock.
constexpr std::int64_t kNow = testing::kTestNow;
// RFC 6238's SHA-1 secret "12345678901234567890".
constexpr const char* kSecretBase32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Returns the FormatError message, or "(decoded)" when decoding succeeds. Exceptions of other
// types propagate and fail the test.
std::string decodeError(const Bytes& packet, std::int64_t now = kNow) {
    try {
        CorvanePayload::decode(packet, FixedClock(now));
    } catch (const FormatError& error) {
        return error.message();
    }
    return "(decoded)";
}

// The refusal of a packet, with the reason the decoder gives as a type.
testing::Refusal refusalOf(const Bytes& packet) {
    // Pairs the refusal's message with its PacketFault, so a case checks both at once.
    return testing::refusalOf([&] { CorvanePayload::decode(packet, FixedClock(kNow)); });
}

TEST(CorvanePayload, StableIdIsTruncatedFnv1a) {
    EXPECT_EQ(CorvanePayloadTestAccess::stableId("a", "b", "c"), "3fae46fc8499a3af");
    // Bit 63 is cleared after every byte, so the top digit is never above 7, and the separators
    // keep "ab"+"c" apart from "a"+"bc".
    EXPECT_NE(CorvanePayloadTestAccess::stableId("ab", "c", "d"),
              CorvanePayloadTestAccess::stableId("a", "bc", "d"));
    // Even three empty fields give 16 characters, so the id always has the same width.
    EXPECT_EQ(CorvanePayloadTestAccess::stableId("", "", "").size(), 16u);
}

TEST(CorvanePayload, DecodesAValidPacketIntoAnAccount) {
    const FixedClock clock(kNow);
    const AuthAccount account = CorvanePayload::decode(enrollmentPacket(), clock);
    EXPECT_EQ(account.issuer, "Acme");
    EXPECT_EQ(account.label, "ann@acme.test");
    EXPECT_EQ(account.secret, kSecretBase32);
    // The fixture's algorithm byte is 2, its digits byte is 8 and its period byte is 45.
    EXPECT_EQ(account.algorithm, TotpAlgorithm::sha256);
    EXPECT_EQ(account.digits, 8);
    EXPECT_EQ(account.period, 45);
    EXPECT_EQ(account.id,
              CorvanePayloadTestAccess::stableId("Acme", "ann@acme.test", kSecretBase32));
    // The same packet gives the same account, so enrolling twice replaces instead of adding.
    EXPECT_EQ(CorvanePayload::decode(enrollmentPacket(), clock), account);

    const struct {
        std::uint8_t code;
        TotpAlgorithm algorithm;
    } algorithms[] = {
        {1, TotpAlgorithm::sha1}, {2, TotpAlgorithm::sha256}, {3, TotpAlgorithm::sha512}};
    for (const auto& a : algorithms) {
        Bytes packet = enrollmentPacket();
        // Byte 5 maps codes 1, 2 and 3 to SHA-1, SHA-256 and SHA-512.
        packet[5] = a.code;
        EXPECT_EQ(CorvanePayload::decode(packet, clock).algorithm, a.algorithm);
    }
}

TEST(CorvanePayload, ChecksRunInOrderWithTheirExactMessages) {
    using Edit = std::function<void(Bytes&)>;
    const struct {
        const char* name;
        Edit edit;
        const char* message;
        PacketFault fault;
    } cases[] = {
        {"76 bytes, bad magic too",
         [](Bytes& p) {
             // Length is checked before magic. A 76-byte packet with bad magic reports only the
             // length.
             p.pop_back();
             p[0] = 'X';
         },
         "Corvane payload must be exactly 77 bytes", PacketFault::length},
        {"78 bytes, bad magic too",
         [](Bytes& p) {
             p.push_back(0);
             p[0] = 'X';
         },
         "Corvane payload must be exactly 77 bytes", PacketFault::length},
        {"magic, version bad too",
         [](Bytes& p) {
             // Magic is checked before version.
             p[3] = 'n';
             p[4] = 9;
         },
         "Invalid Corvane payload magic", PacketFault::magic},
        {"sign-in magic", [](Bytes& p) { putText(p, 0, "CVSI"); }, "Invalid Corvane payload magic",
         PacketFault::magic},
        {"version 0", [](Bytes& p) { p[4] = 0; }, "Unsupported Corvane payload version",
         PacketFault::version},
        {"version 2, algorithm bad too",
         [](Bytes& p) {
             // Version is checked before algorithm.
             p[4] = 2;
             p[5] = 9;
         },
         "Unsupported Corvane payload version", PacketFault::version},
        {"algorithm 0", [](Bytes& p) { p[5] = 0; }, "Invalid Corvane TOTP algorithm",
         PacketFault::field},
        {"algorithm 4", [](Bytes& p) { p[5] = 4; }, "Invalid Corvane TOTP algorithm",
         PacketFault::field},
        {"digits 7", [](Bytes& p) { p[6] = 7; }, "Corvane digits must be 6 or 8",
         PacketFault::field},
        {"digits 0", [](Bytes& p) { p[6] = 0; }, "Corvane digits must be 6 or 8",
         PacketFault::field},
        {"period 14", [](Bytes& p) { p[7] = 14; }, "Invalid Corvane TOTP period",
         PacketFault::field},
        {"period 121", [](Bytes& p) { p[7] = 121; }, "Invalid Corvane TOTP period",
         PacketFault::field},
        {"expiry before issue", [](Bytes& p) { putUint32(p, 12, kNow - 61); },
         "Corvane expiry precedes issue time", PacketFault::lifetime},
        {"expiry equal to now", [](Bytes& p) { putUint32(p, 12, kNow); },
         "Corvane payload has expired", PacketFault::expired},
        {"expired, secret length bad too",
         [](Bytes& p) {
             // Expiry is checked before the secret length.
             putUint32(p, 12, kNow - 1);
             p[16] = 19;
         },
         "Corvane payload has expired", PacketFault::expired},
        {"secret length 19", [](Bytes& p) { p[16] = 19; },
         "Corvane v1 secret must be exactly 20 bytes", PacketFault::field},
        {"secret length 32", [](Bytes& p) { p[16] = 32; },
         "Corvane v1 secret must be exactly 20 bytes", PacketFault::field},
        {"issuer length 0", [](Bytes& p) { p[17] = 0; }, "Invalid Corvane issuer or label length",
         PacketFault::field},
        {"label length 0", [](Bytes& p) { p[18] = 0; }, "Invalid Corvane issuer or label length",
         PacketFault::field},
        {"lengths 38 + 1",
         [](Bytes& p) {
             // The secret's 20 bytes fill offsets 19–38, leaving the 38 bytes 39–76 for text. 38 +
             // 1 = 39 does not fit.
             p[17] = 38;
             p[18] = 1;
         },
         "Invalid Corvane issuer or label length", PacketFault::field},
        {"lengths 255 + 255",
         [](Bytes& p) {
             p[17] = 255;
             p[18] = 255;
         },
         "Invalid Corvane issuer or label length", PacketFault::field},
        {"byte after the label", [](Bytes& p) { p[76] = 1; },
         "Corvane payload padding must be zero", PacketFault::field},
        {"padding before UTF-8",
         [](Bytes& p) {
             // Padding is checked before the UTF-8 check: the issuer byte is bad as well, but the
             // padding message wins.
             p[39] = 0xff;
             p[76] = 1;
         },
         "Corvane payload padding must be zero", PacketFault::field},
        {"lone 0xff in issuer", [](Bytes& p) { p[39] = 0xff; }, "Invalid UTF-8 in Corvane payload",
         PacketFault::field},
        {"overlong NUL in label",
         [](Bytes& p) {
             // C0 80 is an overlong encoding of NUL.
             p[43] = 0xc0;
             p[44] = 0x80;
         },
         "Invalid UTF-8 in Corvane payload", PacketFault::field},
        {"surrogate in label",
         [](Bytes& p) {
             p[43] = 0xed;
             p[44] = 0xa0;
             p[45] = 0x80;
         },
         "Invalid UTF-8 in Corvane payload", PacketFault::field},
        {"sequence cut at the issuer's end", [](Bytes& p) { p[42] = 0xc3; },
         "Invalid UTF-8 in Corvane payload", PacketFault::field},
    };
    for (const auto& c : cases) {
        Bytes packet = enrollmentPacket();
        c.edit(packet);
        EXPECT_EQ(refusalOf(packet), (testing::Refusal{c.message, c.fault})) << c.name;
    }
}

TEST(CorvanePayload, BoundariesThatPass) {
    using Edit = std::function<void(Bytes&)>;
    const struct {
        const char* name;
        Edit edit;
    } cases[] = {
        {"period 15", [](Bytes& p) { p[7] = 15; }},
        {"period 120", [](Bytes& p) { p[7] = 120; }},
        {"digits 6", [](Bytes& p) { p[6] = 6; }},
        {"expiry one second ahead", [](Bytes& p) { putUint32(p, 12, kNow + 1); }},
        {"expiry equal to issue",
         [](Bytes& p) {
             // Expiry equal to issue passes, because only an expiry before issue is refused.
             putUint32(p, 8, kNow + 5);
             putUint32(p, 12, kNow + 5);
         }},
        // No "not yet valid" rule for enrollment packets.
        {"never expires, issued far ahead",
         [](Bytes& p) {
             // An expiry of 0 passes even with the greatest possible issue time. Zero turns off
             // both the lifetime check and the expiry check.
             putUint32(p, 8, 0xffffffff);
             putUint32(p, 12, 0);
         }},
        {"never expires, issued long ago",
         [](Bytes& p) {
             putUint32(p, 8, 1);
             putUint32(p, 12, 0);
         }},
    };
    for (const auto& c : cases) {
        Bytes packet = enrollmentPacket();
        c.edit(packet);
        EXPECT_EQ(decodeError(packet), "(decoded)") << c.name;
    }
}

TEST(CorvanePayload, IssuerAndLabelFillTheTextArea) {
    const FixedClock clock(kNow);
    const std::string issuer(37, 'i');
    // 37 + 1 = 38 bytes, which fills the text area exactly.
    const AuthAccount full = CorvanePayload::decode(enrollmentPacket(issuer, "L"), clock);
    EXPECT_EQ(full.issuer, issuer);
    EXPECT_EQ(full.label, "L");

    // A zero byte inside the issuer is part of the text; surrounding spaces are kept.
    Bytes packet = enrollmentPacket(std::string_view("A\0B", 3), " x ");
    // The lengths come from bytes 17 and 18, not from terminators. An inner NUL and outer spaces
    // therefore stay in the text.
    const AuthAccount withNul = CorvanePayload::decode(packet, clock);
    EXPECT_EQ(withNul.issuer, std::string("A\0B", 3));
    EXPECT_EQ(withNul.label, " x ");

    // Multi-byte text: "Bücher" is 7 bytes and "日本" is 6.
    const AuthAccount unicode = CorvanePayload::decode(enrollmentPacket("Bücher", "日本"), clock);
    EXPECT_EQ(unicode.issuer, "Bücher");
    EXPECT_EQ(unicode.label, "日本");
}

TEST(CorvanePayload, ExpiryUsesWholeSecondsRoundedDown) {
    Bytes packet = enrollmentPacket();
    putUint32(packet, 12, kNow + 1);
    FixedClock clock(kNow);
    // At now + 0.999 s the clock rounds down to now, which is before the expiry of now + 1. At now
    // + 1 the two are equal, so the packet is expired.
    clock.set(instantFromEpochSeconds(kNow) + std::chrono::milliseconds(999));
    EXPECT_NO_THROW(CorvanePayload::decode(packet, clock));
    clock.set(instantFromEpochSeconds(kNow + 1));
    EXPECT_THROW(CorvanePayload::decode(packet, clock), FormatError);
}

TEST(CorvanePayload, Base64UrlText) {
    const FixedClock clock(kNow);
    const std::string text = encodeUnpaddedBase64Url(enrollmentPacket());
    // 77 bytes are 25 groups of 3 plus 2 left over. That gives 25×4 + 3 = 103 characters without
    // padding.
    ASSERT_EQ(text.size(), 103u);
    EXPECT_EQ(CorvanePayload::decodeBase64Url(text, clock).issuer, "Acme");

    constexpr const char* kBadText = "Invalid Corvane base64url payload";
    constexpr const char* kBadLength = "Corvane payload must be exactly 77 bytes";
    const struct {
        std::string text;
        const char* message;
        PacketFault fault;
    } cases[] = {
        {"", kBadText, PacketFault::carrier},
        {text + "=", kBadText, PacketFault::carrier},
        {text.substr(0, 50) + " " + text.substr(50), kBadText, PacketFault::carrier},
        {" " + text, kBadText, PacketFault::carrier},
        {text.substr(0, 10) + "+" + text.substr(11), kBadText, PacketFault::carrier},
        {text.substr(0, 10) + "/" + text.substr(11), kBadText, PacketFault::carrier},
        {text + "AA", kBadText, PacketFault::carrier},  // 105: one stray character
        {text.substr(0, 102), kBadLength, PacketFault::length},
        {encodeUnpaddedBase64Url(bytesOf("hello")), kBadLength, PacketFault::length},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::refusalOf([&] { CorvanePayload::decodeBase64Url(c.text, clock); }),
                  (testing::Refusal{c.message, c.fault}))
            << c.text;
    }
}

TEST(CorvanePayload, DeepLinks) {
    const FixedClock clock(kNow);
    const std::string text = encodeUnpaddedBase64Url(enrollmentPacket());
    // The scheme and host match case-insensitively. The import form carries the text as the path.
    for (const std::string& link :
         {"corvane://totp/add?payload=" + text, "CORVANE://TOTP/add?payload=" + text,
          "corvane://import/" + text}) {
        EXPECT_EQ(CorvanePayload::decodeDeepLink(DeepLinkUri::parse(link), clock).label,
                  "ann@acme.test")
            << link;
    }
    // The following are all refused: any other or repeated parameter, a fragment, a trailing
    // slash, the path "Add" (paths are case-sensitive), a missing path, even an empty query or
    // fragment after import, another scheme, and a link without "//".
    const std::string refused[] = {
        "corvane://totp/add?payload=" + text + "&x=1",
        "corvane://totp/add?x=1&payload=" + text,
        "corvane://totp/add?payload=" + text + "&payload=" + text,
        "corvane://totp/add?data=" + text,
        "corvane://totp/add?payload=" + text + "#top",
        "corvane://totp/add/?payload=" + text,
        "corvane://totp/Add?payload=" + text,
        "corvane://totp/?payload=" + text,
        "corvane://totp?payload=" + text,
        "corvane://import/" + text + "?",
        "corvane://import/" + text + "?x=1",
        "corvane://import/" + text + "#",
        "corvane://import/" + text + "/",
        "corvane://import/",
        "corvane://signin?payload=" + text,
        "https://totp/add?payload=" + text,
        "corvane:totp/add?payload=" + text,
    };
    for (const std::string& link : refused) {
        EXPECT_EQ(testing::refusalOf(
                      [&] { CorvanePayload::decodeDeepLink(DeepLinkUri::parse(link), clock); }),
                  (testing::Refusal{"Invalid Corvane import link", PacketFault::carrier}))
            << link;
    }
    // A well-formed link hands its payload's own failure through.
    try {
        // The link is well formed but its short text decodes to too few bytes. The length error
        // therefore passes through unchanged.
        CorvanePayload::decodeDeepLink(DeepLinkUri::parse("corvane://import/QUJD"), clock);
        ADD_FAILURE();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), "Corvane payload must be exactly 77 bytes");
    }
    try {
        // %3D is '=' once percent-decoded, so the payload carries padding and the base64url
        // message comes through.
        CorvanePayload::decodeDeepLink(DeepLinkUri::parse("corvane://totp/add?payload=QUJD%3D"),
                                       clock);
        ADD_FAILURE();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), "Invalid Corvane base64url payload");
    }
}

}  // namespace
}  // namespace corvane
