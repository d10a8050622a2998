// Cost of one TOTP code as the home screen computes it: the secret is decoded on every call.
#include <benchmark/benchmark.h>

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

}  // namespace
