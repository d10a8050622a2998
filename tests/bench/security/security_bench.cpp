// Key derivation and vault file costs.
//  - Argon2id with the export parameters, through our wrapper and straight through libsodium, in
//    turns: the two figures should match (goal: ours within 1.1x of libsodium's).
//  - Load and save of a vault of 10,000 accounts and 10,000 logins (goal: each at most 50 ms;
//    the save measured without fsync, plus the durable save for reference).
//  - AES-256-GCM seal then open alone, small and large.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include "in_turns.h"
#include "security/crypto.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"

namespace {

using namespace corvane;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "security_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs a task to completion in a local event loop (the task must not throw).
template <typename T>
void complete(QCoro::Task<T> task) {
    bool done = false;
    QEventLoop loop;
    auto runner = [](QCoro::Task<T> inner, bool& finished, QEventLoop& l) -> QCoro::Task<> {
        co_await std::move(inner);
        finished = true;
        l.quit();
    }(std::move(task), done, loop);
    if (!done) {
        loop.exec();
    }
}

VaultContents bigVault() {
    VaultContents contents;
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        contents.accounts.push_back({"account-" + n, "Issuer " + n, "user" + n + "@example.com",
                                     "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP", TotpAlgorithm::sha1, 6,
                                     30});
        contents.logins.push_back({LoginItem::newId(), "Site " + n, "user" + n, "password-" + n,
                                   "https://site" + n + ".example", "note " + n});
    }
    return contents;
}

// Our wrapper and libsodium called directly, in turns (in_turns.h); "ratio" is ours ÷ theirs.
void BM_Argon2idExportParameters(benchmark::State& state) {
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium failed to start");
        return;
    }
    const std::string text = "correct horse battery staple";
    const SecretBytes password = SecretBytes::fromText(text);
    const Bytes salt(16, 0x5a);
    unsigned char out[32];
    bool failed = false;
    corvane::bench::timeInTurns(
        state, "libsodium_ms",
        [&] {
            failed |= crypto_pwhash(out, sizeof out, text.data(), text.size(), salt.data(), 2,
                                    std::size_t{19456} * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0;
            benchmark::DoNotOptimize(out);
        },
        "ours_ms",
        [&] {
            benchmark::DoNotOptimize(Crypto::argon2id(password, salt, {19456, 2}, 32));
        });
    if (failed) {
        state.SkipWithError("crypto_pwhash failed");
    }
}
BENCHMARK(BM_Argon2idExportParameters)->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct VaultBench {
    QTemporaryDir folder;
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    EncryptedVault vault;
    explicit VaultBench(FileSync sync)
        : vault(EncryptedVault::locationIn(folder.path().toStdString()),
                std::make_shared<OsVaultKeyStore>(store), sync) {}
};

void BM_VaultLoad10kAccounts10kLogins(benchmark::State& state) {
    application();
    VaultBench bench(FileSync::none);
    complete(bench.vault.saveContents(bigVault()));
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(bench.vault.file()));
    for (auto _ : state) {
        complete(bench.vault.loadContents());
    }
}
BENCHMARK(BM_VaultLoad10kAccounts10kLogins)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VaultSave10kAccounts10kLogins(benchmark::State& state) {
    application();
    VaultBench bench(state.range(0) == 0 ? FileSync::none : FileSync::durable);
    const VaultContents contents = bigVault();
    complete(bench.vault.saveContents(contents));  // the key exists from here on
    for (auto _ : state) {
        complete(bench.vault.saveContents(contents));
    }
}
// Argument 0: without fsync (the goal), 1: durable (file and folder fsync), for reference.
BENCHMARK(BM_VaultSave10kAccounts10kLogins)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

namespace {

// The parts of a load and a save on the calling thread, to see where the time goes.
void BM_VaultPartsJsonEncode(benchmark::State& state) {
    const VaultContents contents = bigVault();
    for (auto _ : state) {
        benchmark::DoNotOptimize(contents.toJsonText());
    }
}
BENCHMARK(BM_VaultPartsJsonEncode)->Unit(benchmark::kMillisecond);

void BM_VaultPartsJsonDecode(benchmark::State& state) {
    const std::string json = bigVault().toJsonText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(VaultContents::fromJsonText(json));
    }
}
BENCHMARK(BM_VaultPartsJsonDecode)->Unit(benchmark::kMillisecond);

void BM_VaultPartsSealAndOpen(benchmark::State& state) {
    const VaultContents contents = bigVault();
    const SecretBytes key = SecretBytes::random(32);
    for (auto _ : state) {
        const Bytes sealed = EncryptedVault::seal(contents, key);
        benchmark::DoNotOptimize(EncryptedVault::open(sealed, key));
    }
}
BENCHMARK(BM_VaultPartsSealAndOpen)->Unit(benchmark::kMillisecond);

// AES-256-GCM alone, one seal then one open, over 64 bytes and over 1 MiB.
void BM_AesGcmSealAndOpen(benchmark::State& state) {
    const SecretBytes key = SecretBytes::random(32);
    const Bytes nonce(kGcmNonceSize, 0x07);
    const Bytes plaintext(static_cast<std::size_t>(state.range(0)), 0x42);
    for (auto _ : state) {
        const Bytes sealed = Crypto::aesGcmSeal(key, nonce, plaintext);
        benchmark::DoNotOptimize(Crypto::aesGcmOpen(key, nonce, sealed));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_AesGcmSealAndOpen)->Arg(64)->Arg(1 << 20);

}  // namespace
