// Cost of one TOTP code as the home screen computes it: the secret is decoded on every call.
// Then the HMAC under it, per digest, over a TOTP counter (8 bytes) and over 1 KiB.
#include <benchmark/benchmark.h>

#include <array>

#include "core/crypto_basics.h"
#include "core/totp.h"

namespace {

void BM_TotpGenerateSha1SixDigits(benchmark::State& state) {
    corvane::AuthAccount account;
    account.id = "bench";
    account.issuer = "Example";
    account.label = "alice@example.com";
    account.secret = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
    account.algorithm = corvane::TotpAlgorithm::sha1;
    account.digits = 6;
    account.period = 30;
    auto at = corvane::instantFromEpochSeconds(1'700'000'000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::Totp::generate(account, at));
        at += std::chrono::seconds(1);
    }
}
BENCHMARK(BM_TotpGenerateSha1SixDigits);

// Argument 0: the digest (0 SHA-1, 1 SHA-256, 2 SHA-512); argument 1: the message length.
void BM_HmacInto(benchmark::State& state) {
    const auto hash = static_cast<corvane::HashFunction>(state.range(0));
    const corvane::Bytes key(20, 0x5a);
    const corvane::Bytes message(static_cast<std::size_t>(state.range(1)), 0x33);
    std::array<std::uint8_t, 64> mac{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::hmacInto(hash, key, message, mac));
    }
}
BENCHMARK(BM_HmacInto)->ArgsProduct({{0, 1, 2}, {8, 1024}});

}  // namespace
