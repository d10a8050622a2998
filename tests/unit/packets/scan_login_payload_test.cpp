#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/error.h"
#include "core/packet_reader.h"
#include "packet_fixtures.h"
#include "scan_login/scan_login_payload.h"

namespace corvane {
namespace {

using testing::FixedClock;
using testing::putText;
using testing::putUint32;

using testing::signInPacket;

constexpr std::int64_t kNow = testing::kTestNow;

// Returns the FormatError's message, or "(decoded)" when decoding succeeds; the packet is judged
// at `now`, which is kNow unless given.
std::string decodeError(const Bytes& packet, std::int64_t now = kNow) {
    try {
        ScanLoginPayload::decode(packet, FixedClock(now));
    } catch (const FormatError& error) {
        return error.message();
    }
    return "(decoded)";
}

// The refusal of a packet, with the reason the decoder gives as a type.
testing::Refusal refusalOf(const Bytes& packet) {
    // Unlike decodeError, this also reports the typed PacketFault, so the order table can check
    // both.
    return testing::refusalOf([&] { ScanLoginPayload::decode(packet, FixedClock(kNow)); });
}

TEST(ScanLoginPayload, DecodesFieldsIntoItsOwnStorage) {
    Bytes packet = signInPacket();
    packet[8] = 0x00;
    packet[9] = 0xab;
    const ScanLoginPayload payload = ScanLoginPayload::decode(packet, FixedClock(kNow));
    EXPECT_EQ(payload.relyingPartyId(), 7);
    EXPECT_EQ(payload.expiresAt(), kNow + 60);
    EXPECT_EQ(payload.channelIdHex(), "00ab02030405060708090a0b0c0d0e0f");
    EXPECT_EQ(payload.browserPublicKey()[0], 0x20);
    EXPECT_EQ(payload.browserPublicKey()[31], 0x3f);
    // Editing the source after decoding leaves the payload unchanged, which shows the channel id
    // and browser key are copied out of `packet` rather than referenced.
    packet[9] = 0xcd;
    packet[24] = 0;
    EXPECT_EQ(payload.channelId()[1], 0xab);
    EXPECT_EQ(payload.browserPublicKey()[0], 0x20);

    // The 13 tail bytes are never examined.
    Bytes tail = signInPacket();
    for (std::size_t i = 64; i < 77; ++i) {
        // The cast keeps only the low byte, so index 64 gives 0x130 truncated to 0x30. The values
        // only need to differ from the fixture's zeros.
        tail[i] = static_cast<std::uint8_t>(0xf0 + i);
    }
    // The two payloads compare equal, so nothing in bytes 64 to 76 reaches the decoded value.
    EXPECT_EQ(ScanLoginPayload::decode(tail, FixedClock(kNow)),
              ScanLoginPayload::decode(signInPacket(), FixedClock(kNow)));
    // Party 255 is a valid id.
    Bytes top = signInPacket();
    // The top of the byte range is accepted as a party; party 0 is refused in the table below.
    top[5] = 255;
    EXPECT_EQ(ScanLoginPayload::decode(top, FixedClock(kNow)).relyingPartyId(), 255);
}

TEST(ScanLoginPayload, ChecksRunInOrderWithTheirExactMessages) {
    using Edit = std::function<void(Bytes&)>;
    // Most cases break a later rule as well as the one they name, so the expected message proves
    // which check runs first. The order is: length, magic, version, header, lifetime, not yet
    // valid, expired.
    const struct {
        const char* name;
        Edit edit;
        const char* message;
        PacketFault fault;
    } cases[] = {
        {"76 bytes, bad magic too",
         [](Bytes& p) {
             p.pop_back();
             p[0] = 0;
         },
         "Corvane sign-in payload must be exactly 77 bytes", PacketFault::length},
        {"78 bytes, bad magic too",
         [](Bytes& p) {
             p.push_back(0);
             p[0] = 0;
         },
         "Corvane sign-in payload must be exactly 77 bytes", PacketFault::length},
        {"magic", [](Bytes& p) { p[2] = 's'; }, "Invalid Corvane sign-in payload magic",
         PacketFault::magic},
        {"link magic", [](Bytes& p) { putText(p, 0, "CVLK"); },
         "Invalid Corvane sign-in payload magic", PacketFault::magic},
        {"version 2, header bad too",
         [](Bytes& p) {
             p[4] = 2;
             p[5] = 0;
         },
         "Unsupported Corvane sign-in version", PacketFault::version},
        {"party 0, lifetime bad too",
         [](Bytes& p) {
             p[5] = 0;
             // Expiry equal to issue would fail the lifetime rule, so getting the header message
             // shows the header is checked before the lifetime.
             putUint32(p, 60, kNow);
         },
         "Malformed Corvane sign-in header", PacketFault::field},
        {"byte 6 set", [](Bytes& p) { p[6] = 1; }, "Malformed Corvane sign-in header",
         PacketFault::field},
        {"byte 7 set, lifetime bad too",
         [](Bytes& p) {
             p[7] = 0x80;
             // kNow + 61 is a lifetime of 61 s, one past the 60 s that the passing table accepts.
             putUint32(p, 60, kNow + 61);
         },
         "Malformed Corvane sign-in header", PacketFault::field},
        {"expiry equal to issue", [](Bytes& p) { putUint32(p, 60, kNow); },
         "Invalid Corvane sign-in lifetime", PacketFault::lifetime},
        {"expiry before issue", [](Bytes& p) { putUint32(p, 60, kNow - 1); },
         "Invalid Corvane sign-in lifetime", PacketFault::lifetime},
        {"lifetime 61", [](Bytes& p) { putUint32(p, 60, kNow + 61); },
         "Invalid Corvane sign-in lifetime", PacketFault::lifetime},
        {"lifetime 61, also expired",
         [](Bytes& p) {
             // Issued at kNow - 200 and expiring at kNow - 139, this is a 61 s lifetime that has
             // also lapsed; the lifetime message wins.
             putUint32(p, 56, kNow - 200);
             putUint32(p, 60, kNow - 139);
         },
         "Invalid Corvane sign-in lifetime", PacketFault::lifetime},
        {"issued 11 s ahead",
         [](Bytes& p) {
             // The issue time is 11 s ahead of the clock, with a valid 9 s lifetime. The passing
             // table accepts 10 s ahead, so the tolerance ends between 10 and 11 s.
             putUint32(p, 56, kNow + 11);
             putUint32(p, 60, kNow + 20);
         },
         "Corvane sign-in request is not yet valid", PacketFault::notYetValid},
        {"expires now",
         [](Bytes& p) {
             // A 60 s lifetime that ends exactly at the clock counts as expired, so a request is
             // live only while the clock is before its expiry.
             putUint32(p, 56, kNow - 60);
             putUint32(p, 60, kNow);
         },
         "Corvane sign-in request has expired", PacketFault::expired},
    };
    for (const auto& c : cases) {
        Bytes packet = signInPacket();
        c.edit(packet);
        // Refusal compares both the message and the fault, so a right message with the wrong
        // PacketFault also fails.
        EXPECT_EQ(refusalOf(packet), (testing::Refusal{c.message, c.fault})) << c.name;
    }
}

TEST(ScanLoginPayload, LifetimeBoundariesThatPass) {
    const struct {
        const char* name;
        std::uint32_t issuedAt;
        std::uint32_t expiresAt;
    } cases[] = {
        {"lifetime 60", kNow, kNow + 60},
        {"lifetime 1", kNow, kNow + 1},
        {"issued 10 s ahead", kNow + 10, kNow + 70},
        {"expires in one second", kNow - 59, kNow + 1},
    };
    // Each pair sits on the passing edge of a rule the order table breaks one step further:
    // lifetimes of 60 s and 1 s, issue 10 s ahead, and one second left before expiry.
    for (const auto& c : cases) {
        Bytes packet = signInPacket();
        putUint32(packet, 56, c.issuedAt);
        putUint32(packet, 60, c.expiresAt);
        EXPECT_EQ(decodeError(packet), "(decoded)") << c.name;
    }
}

TEST(ScanLoginPayload, MatchCodeIsTheFirstMacByteModuloHundred) {
    // Expected values computed independently with Python's hmac module: HMAC-SHA-256 keyed with the
    // channel id 00..0f over the browser key 20..3f starts with 33; changing the key's last byte to
    // 24, 4 or 93 makes it start with 7, 107 or 207.
    EXPECT_EQ(ScanLoginPayload::decode(signInPacket(), FixedClock(kNow)).matchCode(), "33");
    for (std::uint8_t last : {24, 4, 93}) {
        Bytes packet = signInPacket();
        // Byte 55 is the last byte of the browser key at 24 to 55. The comment above gives first
        // MAC bytes of 7, 107 and 207, each 7 modulo 100, and that value is printed with a leading
        // zero as "07".
        packet[55] = last;
        EXPECT_EQ(ScanLoginPayload::decode(packet, FixedClock(kNow)).matchCode(), "07")
            << int(last);
    }
}

TEST(MatchCodeChoices, FourDistinctCodesInAFixedOrder) {
    Bytes channel(16);
    for (int i = 0; i < 16; ++i) {
        channel[i] = static_cast<std::uint8_t>(i);
    }
    // Reference lists from an independent Python rendering of the derivation; with this channel
    // the candidates run 36, 56, 03, 24, …, so a match code of 36 or 03 skips a repeat.
    const struct {
        const char* code;
        std::vector<std::string> choices;
    } cases[] = {
        {"33", {"36", "33", "03", "56"}},
        {"00", {"36", "00", "03", "56"}},
        {"36", {"56", "36", "24", "03"}},
        {"03", {"36", "03", "24", "56"}},
    };
    // When the code equals a candidate, as 36 and 03 do, that candidate is not repeated and the
    // next one fills the list. For example, "36" gets 56, 03 and 24 beside itself.
    for (const auto& c : cases) {
        const std::vector<std::string> choices = buildMatchCodeChoices(c.code, channel);
        EXPECT_EQ(choices, c.choices) << c.code;
        // A second call with the same input must give the same list, so the order must be
        // reproducible from the code and channel.
        EXPECT_EQ(buildMatchCodeChoices(c.code, channel), choices);
    }

    for (int seed = 0; seed < 50; ++seed) {
        // Fifty channels, each filled with one repeated byte, and codes alternating between 99 and
        // 07 check the shape rules beyond the reference lists: four entries, all distinct, the
        // code among them, each two digits.
        Bytes other(16, static_cast<std::uint8_t>(seed));
        const std::string code = seed % 2 ? "99" : "07";
        const std::vector<std::string> choices = buildMatchCodeChoices(code, other);
        ASSERT_EQ(choices.size(), 4u);
        EXPECT_EQ(std::set<std::string>(choices.begin(), choices.end()).size(), 4u);
        EXPECT_NE(std::find(choices.begin(), choices.end(), code), choices.end());
        for (const std::string& choice : choices) {
            EXPECT_TRUE(choice.size() == 2 && std::isdigit(choice[0]) && std::isdigit(choice[1]));
        }
    }
}

TEST(MatchCodeChoices, RefusesAnythingButTwoDigits) {
    const Bytes channel(16, 1);
    // Wrong lengths, letters, a leading space, a sign and non-ASCII digits each get the same
    // message.
    for (const char* code : {"5", "123", "", "ab", "4a", " 5", "-1", "٣٣"}) {
        try {
            buildMatchCodeChoices(code, channel);
            ADD_FAILURE() << code;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), "Invalid match-code choices");
        }
    }
}

TEST(ScanLoginPayload, SignInLinkShape) {
    const std::string payload = "payload=" + encodeUnpaddedBase64Url(signInPacket());
    const struct {
        std::string link;
        bool accepted;
    } cases[] = {
        {"corvane://signin?" + payload, true},
        {"corvane://signin/?" + payload, true},
        {"CORVANE://SignIn?" + payload, true},
        {"corvane://signin?payload=", true},
        {"corvane://signin?" + payload + "&x=1", false},
        {"corvane://signin?" + payload + "&" + payload, false},
        {"corvane://signin/x?" + payload, false},
        {"corvane://signin//?" + payload, false},
        {"corvane://signin?" + payload + "#", false},
        {"corvane://signin?data=1", false},
        {"corvane://signin", false},
        {"corvane://totp?" + payload, false},
        {"https://signin?" + payload, false},
    };
    // Only the link's shape is judged here. Scheme and host match in any letter case, one trailing
    // slash is allowed, and an empty payload still passes. An extra parameter, a repeated payload,
    // a further path, a fragment, another parameter name, a missing query, another host or another
    // scheme are refused.
    for (const auto& c : cases) {
        EXPECT_EQ(ScanLoginPayload::isSignInDeepLink(DeepLinkUri::parse(c.link)), c.accepted)
            << c.link;
    }
}

TEST(ScanLoginPayload, DecodesLinksAndReportsTheirFailures) {
    const FixedClock clock(kNow);
    const std::string text = encodeUnpaddedBase64Url(signInPacket());
    // 77 bytes make 103 unpadded base64url characters: 25 full groups of three bytes give 100, and
    // the last 2 bytes give 3.
    ASSERT_EQ(text.size(), 103u);
    EXPECT_EQ(ScanLoginPayload::decodeDeepLink(
                  DeepLinkUri::parse("corvane://signin?payload=" + text), clock),
              ScanLoginPayload::decode(signInPacket(), clock));

    Bytes expired = signInPacket();
    putUint32(expired, 56, kNow - 60);
    putUint32(expired, 60, kNow);
    // Link faults share one message and PacketFault::carrier, while a well-formed link hands its
    // bytes to the packet decoder, whose message and fault pass through unchanged.
    const struct {
        std::string link;
        const char* message;
        PacketFault fault;
    } cases[] = {
        {"corvane://signin?payload=" + text + "&x=1", "Invalid Corvane sign-in link",
         PacketFault::carrier},
        {"corvane://signin?payload=", "Invalid Corvane sign-in link", PacketFault::carrier},
        {"corvane://signin?payload=" + text + "%3D", "Invalid Corvane sign-in link",
         PacketFault::carrier},
        {"corvane://signin?payload=" + text + "=", "Invalid Corvane sign-in link",
         PacketFault::carrier},
        {"corvane://signin?payload=" + text.substr(0, 40) + "+" + text.substr(41),
         "Invalid Corvane sign-in link", PacketFault::carrier},
        {"corvane://signin?payload=" + text.substr(0, 40) + "%20" + text.substr(41),
         "Invalid Corvane sign-in link", PacketFault::carrier},
        {"corvane://signin?payload=" + text.substr(0, 40) + "/" + text.substr(41),
         "Invalid Corvane sign-in link", PacketFault::carrier},
        {"corvane://signin?payload=" + text + "AA", "Invalid Corvane sign-in link",
         PacketFault::carrier},
        {"corvane://signin?payload=" + text.substr(0, 102),
         "Corvane sign-in payload must be exactly 77 bytes", PacketFault::length},
        {"corvane://signin?payload=" + encodeUnpaddedBase64Url(expired),
         "Corvane sign-in request has expired", PacketFault::expired},
    };
    // The empty payload passes the shape test above but is refused here as a carrier fault.
    // Appending AA gives 105 characters, a length no unpadded base64 text can have; cutting to 102
    // characters decodes to 76 bytes and fails the packet's length rule instead.
    for (const auto& c : cases) {
        EXPECT_EQ(testing::refusalOf(
                      [&] { ScanLoginPayload::decodeDeepLink(DeepLinkUri::parse(c.link), clock); }),
                  (testing::Refusal{c.message, c.fault}))
            << c.link;
    }
}

}  // namespace
}  // namespace corvane
