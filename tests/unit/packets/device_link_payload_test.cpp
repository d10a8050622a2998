/*
 * Covers DeviceLinkPayload, the fixed 77-byte link packet, from both sides. linkPacket builds a
 * known packet, and the tests read its fields at fixed offsets. Other tests alter single fields
 * with putText and putUint32, then decode against a FixedClock set to kNow. refusalOf and
 * decodeError turn a thrown error into comparable values. The case tables pair each broken input
 * with the message and PacketFault the decoder must give, and inputs that break two rules at once
 * pin down the order of the checks.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/error.h"
#include "core/packet_reader.h"
#include "device_link/device_link_payload.h"
#include "packet_fixtures.h"

namespace corvane {
namespace {

using testing::FixedClock;
using testing::putText;
using testing::putUint32;

constexpr std::int64_t kNow = testing::kTestNow;

// Each byte is one more than the last, so a field read from the wrong offset shows up as a
// mismatch.
Bytes sequence(std::size_t size, std::uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// Transfer id 00..0f, token 80..9f, issued now, live for ten minutes.
Bytes linkPacket() {
    return DeviceLinkPayload::encode(sequence(16, 0), sequence(32, 0x80), kNow, kNow + 600);
}

std::string decodeError(const Bytes& packet, std::int64_t now = kNow) {
    try {
        DeviceLinkPayload::decode(packet, FixedClock(now));
    } catch (const FormatError& error) {
        return error.message();
    }
    // This is returned on success, so a boundary case that fails wrongly shows its message in the
    // comparison.
    return "(decoded)";
}

// The refusal of a packet, with the reason the decoder gives as a type.
testing::Refusal refusalOf(const Bytes& packet) {
    return testing::refusalOf([&] { DeviceLinkPayload::decode(packet, FixedClock(kNow)); });
}

TEST(DeviceLinkPayload, EncodesTheLayoutAndDecodesItBack) {
    const Bytes packet = linkPacket();
    // 4 magic + 1 version + 16 id + 32 token + 4 issue time + 4 expiry + 16 trailing zero bytes =
    // 77.
    ASSERT_EQ(packet.size(), 77u);
    EXPECT_EQ(textOf(ByteView(packet).first(4)), "CVLK");
    EXPECT_EQ(packet[4], 1);
    EXPECT_EQ(Bytes(packet.begin() + 5, packet.begin() + 21), sequence(16, 0));
    EXPECT_EQ(Bytes(packet.begin() + 21, packet.begin() + 53), sequence(32, 0x80));
    // The issue time and then the expiry follow the token, four bytes each.
    EXPECT_EQ(toHex(ByteView(packet).subspan(53, 8)), "6553f1006553f358");
    EXPECT_EQ(Bytes(packet.begin() + 61, packet.end()), Bytes(16, 0));

    const DeviceLinkPayload payload = DeviceLinkPayload::decode(packet, FixedClock(kNow));
    EXPECT_EQ(payload.transferIdHex(), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(payload.tokenHex(), toHex(sequence(32, 0x80)));
    EXPECT_EQ(payload.issuedAt(), kNow);
    EXPECT_EQ(payload.expiresAt(), kNow + 600);

    // The last 16 bytes are never examined.
    Bytes tail = packet;
    std::fill(tail.begin() + 61, tail.end(), 0xee);
    EXPECT_EQ(DeviceLinkPayload::decode(tail, FixedClock(kNow)), payload);
}

TEST(DeviceLinkPayload, EncodeRefusesBrokenArguments) {
    // encode checks the id size, then the token size, then the lifetime, then the 32-bit range, so
    // the first broken rule decides the message. Id 15 with token 31 reports the id, and token 33
    // with lifetime 0 reports the token. The time cases keep a valid lifetime, 10 and 1, so only
    // the range is at fault.
    const struct {
        const char* name;
        std::size_t idSize;
        std::size_t tokenSize;
        std::int64_t issuedAt;
        std::int64_t expiresAt;
        const char* message;
    } cases[] = {
        {"id 15, token 31", 15, 31, kNow, kNow, "Device-link transfer id must be 16 bytes"},
        {"id 17", 17, 32, kNow, kNow + 1, "Device-link transfer id must be 16 bytes"},
        {"token 33, lifetime 0", 16, 33, kNow, kNow, "Device-link token must be 32 bytes"},
        {"lifetime 0", 16, 32, kNow, kNow, "Invalid Corvane device-link lifetime"},
        {"lifetime -1", 16, 32, kNow, kNow - 1, "Invalid Corvane device-link lifetime"},
        {"lifetime 601", 16, 32, kNow, kNow + 601, "Invalid Corvane device-link lifetime"},
        {"negative issue time", 16, 32, -5, 5, "Device-link times must fit in 32 bits"},
        {"expiry past 32 bits", 16, 32, 0xffffffffLL, 0x100000000LL,
         "Device-link times must fit in 32 bits"},
    };
    for (const auto& c : cases) {
        try {
            DeviceLinkPayload::encode(Bytes(c.idSize), Bytes(c.tokenSize), c.issuedAt, c.expiresAt);
            ADD_FAILURE() << c.name;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
    }
    // The largest 32-bit value is still accepted as an expiry one second after issue.
    EXPECT_EQ(
        DeviceLinkPayload::encode(Bytes(16), Bytes(32), 0xffffffffLL - 1, 0xffffffffLL).size(),
        77u);
}

TEST(DeviceLinkPayload, ChecksRunInOrderWithTheirExactMessages) {
    using Edit = std::function<void(Bytes&)>;
    // Each edit turns the good packet into a broken one. The second fault that some cases add
    // shows the check order: length, magic, version, lifetime, not yet valid, then expired.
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
         "Corvane device-link payload must be exactly 77 bytes", PacketFault::length},
        {"78 bytes, bad magic too",
         [](Bytes& p) {
             p.push_back(0);
             p[0] = 0;
         },
         "Corvane device-link payload must be exactly 77 bytes", PacketFault::length},
        {"magic", [](Bytes& p) { p[3] = 'k'; }, "Invalid Corvane device-link payload magic",
         PacketFault::magic},
        {"enrollment magic", [](Bytes& p) { putText(p, 0, "CRVN"); },
         "Invalid Corvane device-link payload magic", PacketFault::magic},
        {"version 0, lifetime bad too",
         [](Bytes& p) {
             p[4] = 0;
             // Offset 57 is the expiry, and setting it to kNow makes the lifetime zero, a second
             // fault that the version check hides.
             putUint32(p, 57, kNow);
         },
         "Unsupported Corvane device-link version", PacketFault::version},
        {"lifetime 0", [](Bytes& p) { putUint32(p, 57, kNow); },
         "Invalid Corvane device-link lifetime", PacketFault::lifetime},
        {"lifetime 601", [](Bytes& p) { putUint32(p, 57, kNow + 601); },
         "Invalid Corvane device-link lifetime", PacketFault::lifetime},
        {"lifetime 601, issued far ahead too",
         [](Bytes& p) {
             // An issue time 100 s ahead would be refused as not yet valid, but the lifetime of
             // 601 is reported first.
             putUint32(p, 53, kNow + 100);
             putUint32(p, 57, kNow + 701);
         },
         "Invalid Corvane device-link lifetime", PacketFault::lifetime},
        {"issued 11 s ahead",
         [](Bytes& p) {
             // Eleven seconds ahead is one past the allowed skew, while the lifetime of 9 is
             // valid.
             putUint32(p, 53, kNow + 11);
             putUint32(p, 57, kNow + 20);
         },
         "Corvane device-link is not yet valid", PacketFault::notYetValid},
        {"expires now",
         [](Bytes& p) {
             // A 600-second lifetime that ends exactly at kNow counts as expired.
             putUint32(p, 53, kNow - 600);
             putUint32(p, 57, kNow);
         },
         "Corvane device-link has expired", PacketFault::expired},
    };
    for (const auto& c : cases) {
        Bytes packet = linkPacket();
        c.edit(packet);
        EXPECT_EQ(refusalOf(packet), (testing::Refusal{c.message, c.fault})) << c.name;
    }
}

TEST(DeviceLinkPayload, LifetimeBoundariesThatPass) {
    // The passing side of each boundary: a lifetime from 1 to 600, an issue time up to 10 s ahead,
    // and an expiry at least one second after now.
    const struct {
        const char* name;
        std::int64_t issuedAt;
        std::int64_t expiresAt;
    } cases[] = {
        {"lifetime 600", kNow, kNow + 600},
        {"lifetime 1", kNow, kNow + 1},
        {"issued 10 s ahead", kNow + 10, kNow + 11},
        {"expires in one second", kNow - 599, kNow + 1},
    };
    for (const auto& c : cases) {
        const Bytes packet =
            DeviceLinkPayload::encode(Bytes(16, 1), Bytes(32, 2), c.issuedAt, c.expiresAt);
        // decodeError runs first so that a refusal shows its message. The second decode checks
        // that both times come back unchanged.
        EXPECT_EQ(decodeError(packet), "(decoded)") << c.name;
        const DeviceLinkPayload payload = DeviceLinkPayload::decode(packet, FixedClock(kNow));
        EXPECT_EQ(payload.issuedAt(), c.issuedAt);
        EXPECT_EQ(payload.expiresAt(), c.expiresAt);
    }
}

}  // namespace
}  // namespace corvane
