// Test helper: saves the vault at argv[1] (key, as standard Base64, in argv[2]) over and over,
// alternating the two crash-test vaults, until it is killed. Writes "ready" on standard output just
// before the first save, so the test can time its kills from there rather than from process start.
#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>
#include <cstdio>

#include "crash_contents.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"

namespace {

QCoro::Task<> saveForever(const corvane::EncryptedVault& vault) {
    const corvane::VaultContents vaults[2] = {corvane::test::crashVault('B'),
                                              corvane::test::crashVault('A')};
    for (unsigned i = 0;; ++i) {
        auto saving = vault.saveContents(vaults[i % 2]);
        co_await std::move(saving);
    }
}

QCoro::Task<> run(const std::string& path, const std::string& key) {
    const auto store = std::make_shared<corvane::InMemorySecureStore>();
    auto writing = store->write(corvane::OsVaultKeyStore::kEntryKey, key);
    co_await std::move(writing);
    const corvane::EncryptedVault vault(path, std::make_shared<corvane::OsVaultKeyStore>(store));
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    try {
        auto saving = saveForever(vault);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "save failed: %s\n", error.what());
        QCoreApplication::exit(3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vault_save_loop VAULT KEY_BASE64\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string key = argv[2];
    QCoro::Task<> task;
    QTimer::singleShot(0, [&] { task = run(path, key); });
    return app.exec();
}
