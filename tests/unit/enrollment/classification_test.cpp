// How a decoded circle is sorted: by its packet kind first, then by the typed reason its decoder
// gave when it refused the packet.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "device_link/device_link_payload.h"
#include "enrollment/visual_code_enrollment.h"
#include "packet_fixtures.h"

namespace corvane {
namespace {

using testing::enrollmentPacket;
using testing::FixedClock;
using testing::kTestNow;
using testing::putText;
using testing::putUint32;
using testing::signInPacket;

Bytes linkPacket() {
    return DeviceLinkPayload::encode(Bytes(16, 1), Bytes(32, 2), kTestNow, kTestNow + 600);
}

struct Case {
    const char* name;
    std::function<Bytes()> packet;
    std::optional<VisualEnrollFail> fail;  // none: the payload of its kind is set
};

TEST(EnrollmentClassification, EachRefusalIsSortedByItsReason) {
    using Edit = std::function<void(Bytes&)>;
    const auto edited = [](std::function<Bytes()> make, Edit edit) {
        return [make, edit] {
            Bytes packet = make();
            edit(packet);
            return packet;
        };
    };
    const auto enrollment = [] { return enrollmentPacket(); };
    const Case cases[] = {
        {"enrollment", enrollment, std::nullopt},
        {"enrollment expired", edited(enrollment, [](Bytes& p) { putUint32(p, 12, kTestNow); }),
         VisualEnrollFail::expired},
        {"enrollment expiry before issue",
         edited(enrollment, [](Bytes& p) { putUint32(p, 12, kTestNow - 61); }),
         VisualEnrollFail::invalid},
        {"foreign magic", edited(enrollment, [](Bytes& p) { putText(p, 0, "ZZZZ"); }),
         VisualEnrollFail::wrongKind},
        {"enrollment version 2", edited(enrollment, [](Bytes& p) { p[4] = 2; }),
         VisualEnrollFail::wrongKind},
        {"short packet", [] { return Bytes(76, 0); }, VisualEnrollFail::wrongKind},
        {"enrollment digits 7", edited(enrollment, [](Bytes& p) { p[6] = 7; }),
         VisualEnrollFail::invalid},
        {"sign-in", signInPacket, std::nullopt},
        {"sign-in expired",
         edited(signInPacket,
                [](Bytes& p) {
                    putUint32(p, 56, kTestNow - 60);
                    putUint32(p, 60, kTestNow);
                }),
         VisualEnrollFail::expired},
        {"sign-in version 2", edited(signInPacket, [](Bytes& p) { p[4] = 2; }),
         VisualEnrollFail::invalid},
        {"sign-in not yet valid",
         edited(signInPacket,
                [](Bytes& p) {
                    putUint32(p, 56, kTestNow + 11);
                    putUint32(p, 60, kTestNow + 20);
                }),
         VisualEnrollFail::invalid},
        {"device link", linkPacket, std::nullopt},
        {"device link expired",
         edited(linkPacket,
                [](Bytes& p) {
                    putUint32(p, 53, kTestNow - 600);
                    putUint32(p, 57, kTestNow);
                }),
         VisualEnrollFail::expired},
        {"device link version 0", edited(linkPacket, [](Bytes& p) { p[4] = 0; }),
         VisualEnrollFail::invalid},
    };
    const FixedClock clock(kTestNow);
    for (const Case& c : cases) {
        norrin::VisualCodeDecodeResult decoded;
        decoded.payload = c.packet();
        const VisualEnrollResult result = VisualCodeEnrollment::mapDecode(decoded, clock);
        EXPECT_EQ(result.fail, c.fail) << c.name;
        const int payloads =
            result.account.has_value() + result.signIn.has_value() + result.deviceLink.has_value();
        EXPECT_EQ(payloads, c.fail ? 0 : 1) << c.name;
        EXPECT_EQ(result.message.has_value(), c.fail.has_value()) << c.name;
    }
}

TEST(EnrollmentClassification, AnExpiredLinkWithABrokenWindowIsNotCalledExpired) {
    // Its lifetime check fails before the clock is looked at, so it is invalid, not expired.
    Bytes packet = linkPacket();
    putUint32(packet, 53, kTestNow - 700);
    putUint32(packet, 57, kTestNow - 50);
    norrin::VisualCodeDecodeResult decoded;
    decoded.payload = packet;
    const VisualEnrollResult result =
        VisualCodeEnrollment::mapDecode(decoded, FixedClock(kTestNow));
    EXPECT_EQ(result.fail, VisualEnrollFail::invalid);
    EXPECT_EQ(result.message, QString("Invalid Corvane device-link lifetime"));
}

}  // namespace
}  // namespace corvane
