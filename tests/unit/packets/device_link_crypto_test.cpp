/*
 * Exercises the DeviceLinkCrypto PIN rules and its sealed envelope. seal and open return coroutine
 * tasks, so the helpers below block on them with awaitTask. openError turns a failed open into the
 * error's text form, which lets one comparison cover both the kind and the message. The tests fix
 * the envelope size and its fresh salt and nonce. They also fix which check fails first, and that
 * a wrong PIN or any damaged byte gives one shared refusal.
 */
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QTimer>

#include <array>
#include <set>

#include "await_task.h"
#include "core/error.h"
#include "device_link/device_link_crypto.h"

namespace corvane {
namespace {

Bytes seal(const Bytes& plaintext, const std::string& pin) {
    return test::awaitTask(DeviceLinkCrypto::seal(plaintext, pin));
}

Bytes open(const Bytes& envelope, const std::string& pin) {
    return test::awaitTask(DeviceLinkCrypto::open(envelope, pin));
}

// The error an open fails with, as its text form.
std::string openError(const Bytes& envelope, const std::string& pin) {
    try {
        open(envelope, pin);
    } catch (const CorvaneError& error) {
        return error.textForm();
    }
    // This is returned only when open succeeds, so a test that expected an error fails with a
    // readable value.
    return "(opened)";
}

TEST(DeviceLinkCrypto, PinsAreSixDigits) {
    std::array<int, 10> seen{};
    for (int i = 0; i < 300; ++i) {
        const std::string pin = DeviceLinkCrypto::randomPin();
        EXPECT_NO_THROW(DeviceLinkCrypto::requirePin(pin)) << pin;
        // seen is indexed by c - '0', which stays inside the array only because requirePin has
        // just accepted the PIN as all ASCII digits.
        for (char c : pin) {
            ++seen[c - '0'];
        }
    }
    // 1800 draws over ten digits: every digit shows up, zeros included.
    for (int count : seen) {
        EXPECT_GT(count, 0);
    }
    // Refused PINs: too short, too long, a letter, empty, leading or trailing white space, a sign,
    // and digits from another script. All get one message.
    for (const char* pin :
         {"12345", "1234567", "12a456", "", " 12345", "12345\n", "١٢٣٤٥٦", "+12345"}) {
        try {
            DeviceLinkCrypto::requirePin(pin);
            ADD_FAILURE() << pin;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.message(), "Device-link PIN must be exactly 6 digits");
        }
    }
    EXPECT_EQ(DeviceLinkCrypto::randomBytes(0).size(), 0u);
    // A zero-length request gives an empty result, and two 32-byte draws are expected to differ.
    EXPECT_NE(DeviceLinkCrypto::randomBytes(32), DeviceLinkCrypto::randomBytes(32));
}

TEST(DeviceLinkCrypto, SealsFreshEnvelopesThatOpen) {
    const Bytes plaintext = bytesOf(R"({"v":1,"format":"CorvaneDeviceLink1"})");
    const Bytes first = seal(plaintext, "012345");
    const Bytes second = seal(plaintext, "012345");
    // The 45 fixed bytes are one version byte, 16 of salt, 12 of nonce and 16 of tag.
    ASSERT_EQ(first.size(), 45 + plaintext.size());
    EXPECT_EQ(first[0], 1);
    // Fresh salt and nonce each time.
    EXPECT_NE(Bytes(first.begin() + 1, first.begin() + 29),
              Bytes(second.begin() + 1, second.begin() + 29));
    EXPECT_EQ(open(first, "012345"), plaintext);
    EXPECT_EQ(open(second, "012345"), plaintext);
}

TEST(DeviceLinkCrypto, TheEventLoopKeepsRunningDuringTheDerivation) {
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    // ticksWhileSealing is read once seal has returned, so it counts the ticks delivered while the
    // seal task was being awaited.
    const Bytes envelope = seal(Bytes{7}, "123456");
    const int ticksWhileSealing = ticks;
    EXPECT_EQ(open(envelope, "123456"), Bytes{7});
    timer.stop();
    // A derivation run on this thread would have starved the timer.
    EXPECT_GT(ticksWhileSealing, 0);
    EXPECT_GT(ticks, ticksWhileSealing);
}

TEST(DeviceLinkCrypto, EnvelopeSizeAndVersion) {
    const Bytes one = seal(Bytes{0x42}, "999999");
    // With one plaintext byte the size is 1 + 16 + 12 + 1 + 16 = 46.
    ASSERT_EQ(one.size(), 46u);
    EXPECT_EQ(open(one, "999999"), Bytes{0x42});

    Bytes otherVersion = one;
    otherVersion[0] = 2;
    // cut is one byte short, the size with no ciphertext at all. It is refused just like an empty
    // envelope, a lone version byte or version 2.
    const Bytes cut(one.begin(), one.begin() + 45);
    for (const Bytes& envelope : {cut, Bytes{}, Bytes{1}, otherVersion}) {
        // The envelope is looked at before the PIN.
        EXPECT_EQ(openError(envelope, "bad"), "Format error: Unsupported device-link envelope");
    }
}

TEST(DeviceLinkCrypto, WrongPinOrAnyFlippedBitIsRefused) {
    const Bytes plaintext = bytesOf("the vault");
    const Bytes envelope = seal(plaintext, "482915");
    const std::string refused = "Format error: Wrong PIN or damaged device-link data";
    // Each wrong PIN differs from the right one in a single digit and gets the same message as
    // damaged data.
    EXPECT_EQ(openError(envelope, "482914"), refused);
    EXPECT_EQ(openError(envelope, "582915"), refused);
    // First and last byte of salt, nonce, ciphertext and tag; different bits.
    const std::size_t n = plaintext.size();
    // With n = 9 the positions are 1 and 16 (salt), 17 and 28 (nonce), 29 and 37 (ciphertext), and
    // 38 and 53 (tag).
    const std::size_t positions[] = {1, 16, 17, 28, 29, 29 + n - 1, 29 + n, envelope.size() - 1};
    int bit = 0;
    for (std::size_t position : positions) {
        Bytes damaged = envelope;
        // bit++ % 8 moves to the next bit at each position, so the eight flips touch bits 0
        // through 7.
        damaged[position] ^= static_cast<std::uint8_t>(1u << (bit++ % 8));
        EXPECT_EQ(openError(damaged, "482915"), refused) << position;
    }
}

TEST(DeviceLinkCrypto, MalformedPinsAndEmptySnapshotsFailFirst) {
    const Bytes envelope = seal(Bytes{1, 2, 3}, "000000");
    // With a good envelope, a malformed PIN raises an ArgumentError instead of the wrong-PIN
    // refusal, in open and in seal alike.
    for (const std::string pin : {"00000", "00000a", "0000000"}) {
        EXPECT_EQ(openError(envelope, pin),
                  "Invalid argument: Device-link PIN must be exactly 6 digits");
        try {
            seal(Bytes{1}, pin);
            ADD_FAILURE() << pin;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.message(), "Device-link PIN must be exactly 6 digits");
        }
    }
    try {
        // The empty snapshot is reported even though the PIN is malformed too, so seal checks the
        // plaintext before the PIN.
        seal(Bytes{}, "bad");
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), "Device-link snapshot is empty");
    }
}

}  // namespace
}  // namespace corvane
