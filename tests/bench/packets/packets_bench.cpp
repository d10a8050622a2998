// Costs on the paths a scan or a device link takes: decoding each packet kind, the match-code
// choices, the PIN key derivation (run in a worker while the screen keeps animating) and merging a
// large snapshot into a large vault.
#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "core/corvane_payload.h"
#include "device_link/device_link_payload.h"
#include "device_link/device_link_snapshot.h"
#include "scan_login/scan_login_payload.h"
#include "security/crypto.h"

namespace {

// Every packet below is stamped from this same instant that FixedClock reports, so each decode is
// checked against an unchanging "now" and gives the same result in every iteration.
constexpr std::int64_t kNow = 1'700'000'000;

class FixedClock final : public corvane::Clock {
  public:
    corvane::Instant now() const override { return corvane::instantFromEpochSeconds(kNow); }
};

// Writes `value` big-endian into four bytes starting at `offset`, most significant byte first:
// 0x01020304 becomes 01 02 03 04. The caller keeps offset + 4 within the buffer.
void putUint32(corvane::Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // The shifts run 24, 16, 8, 0, so byte i takes bits 31−8i down to 24−8i.
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// A 77-byte "CRVN" packet built by hand: single-byte fields at 4–7, kNow big-endian at 8–11,
// single bytes at 16–18, and 'a' from 19 to the end (58 bytes).
void BM_DecodeEnrollmentPacket(benchmark::State& state) {
    corvane::Bytes packet(77, 0);
    const std::string head = "CRVN";
    std::copy(head.begin(), head.end(), packet.begin());
    packet[4] = 1;
    packet[5] = 1;
    packet[6] = 6;
    packet[7] = 30;
    putUint32(packet, 8, kNow);
    packet[16] = 20;
    packet[17] = 19;
    packet[18] = 19;
    std::fill(packet.begin() + 19, packet.end(), 'a');
    const FixedClock clock;
    for (auto _ : state) {
        // DoNotOptimize keeps the decode from being dropped as unused.
        benchmark::DoNotOptimize(corvane::CorvanePayload::decode(packet, clock));
    }
}
BENCHMARK(BM_DecodeEnrollmentPacket);

// A "CVSI" packet over a 0x5a background, with stamps kNow and kNow + 60 at offsets 56 and 60.
void BM_DecodeSignInPacketWithChoices(benchmark::State& state) {
    corvane::Bytes packet(77, 0x5a);
    const std::string head = "CVSI";
    std::copy(head.begin(), head.end(), packet.begin());
    packet[4] = 1;
    packet[5] = 3;
    packet[6] = 0;
    packet[7] = 0;
    putUint32(packet, 56, kNow);
    putUint32(packet, 60, kNow + 60);
    const FixedClock clock;
    for (auto _ : state) {
        // Each iteration times the decode and the match-code choices together.
        const auto payload = corvane::ScanLoginPayload::decode(packet, clock);
        benchmark::DoNotOptimize(
            corvane::buildMatchCodeChoices(payload.matchCode(), payload.channelId()));
    }
}
BENCHMARK(BM_DecodeSignInPacketWithChoices);

void BM_DecodeDeviceLinkPacket(benchmark::State& state) {
    // Encoded once, outside the loop, so only decoding is timed.
    const corvane::Bytes packet = corvane::DeviceLinkPayload::encode(
        corvane::Bytes(16, 1), corvane::Bytes(32, 2), kNow, kNow + 600);
    const FixedClock clock;
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::DeviceLinkPayload::decode(packet, clock));
    }
}
BENCHMARK(BM_DecodeDeviceLinkPacket);

// The worker's job behind every seal and open.
void BM_DeviceLinkPinDerivation(benchmark::State& state) {
    const corvane::SecretBytes pin = corvane::SecretBytes::fromText("123456");
    const corvane::Bytes salt(16, 7);
    for (auto _ : state) {
        // 200,000 PBKDF2-SHA256 rounds for a 32-byte key; the time grows in step with the round
        // count.
        benchmark::DoNotOptimize(corvane::Crypto::pbkdf2Sha256(pin, salt, 200000, 32));
    }
}
BENCHMARK(BM_DeviceLinkPinDerivation)->Unit(benchmark::kMillisecond);

void BM_MergeSnapshot(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    corvane::VaultContents local;
    corvane::DeviceLinkSnapshot snapshot;
    for (int i = 0; i < count; ++i) {
        corvane::AuthAccount account;
        account.id = "local-" + std::to_string(i);
        account.issuer = "Issuer " + std::to_string(i);
        account.label = "user" + std::to_string(i) + "@example.com";
        local.accounts.push_back(account);
        // Half the incoming accounts match a local one by identity, half are new.
        account.id = "incoming-" + std::to_string(i);
        // Odd i keeps the local number in upper case (i = 3 gives "ISSUER 3" against "Issuer 3");
        // even i is pushed past the local range (count 1000, i = 4 gives "ISSUER 1004").
        account.issuer = "ISSUER " + std::to_string(i % 2 ? i : i + count);
        snapshot.accounts.push_back(account);
        corvane::LoginItem login;
        login.id = "login-" + std::to_string(i);
        login.title = "Site " + std::to_string(i);
        login.username = "user" + std::to_string(i);
        login.url = "https://site" + std::to_string(i) + ".example";
        local.logins.push_back(login);
        // The same login goes into both sides, so each incoming login has a local twin with the
        // same id.
        snapshot.logins.push_back(login);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(snapshot.mergedVault(local));
    }
}
BENCHMARK(BM_MergeSnapshot)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
