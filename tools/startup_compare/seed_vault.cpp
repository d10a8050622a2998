// Writes a vault of N accounts (default 100) where the program looks for it: under the per-user
// data folder, with its key in the OS secure store. The start-up comparison runs it in a private
// data folder and D-Bus session before starting the program.
//   startup_seed_vault [N]
#include <QCoreApplication>
#include <QCoroTask>
#include <cstdio>
#include <exception>
#include <string>

#include "core/vault_contents.h"
#include "security/encrypted_vault.h"

namespace {

corvane::VaultContents sampleVault(int count) {
    corvane::VaultContents contents;
    for (int i = 0; i < count; ++i) {
        corvane::AuthAccount account;
        account.id = "startup-" + std::to_string(i);
        account.issuer = "Issuer " + std::to_string(i);
        account.label = "user" + std::to_string(i) + "@example.com";
        account.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
        contents.accounts.push_back(account);
    }
    return contents;
}

QCoro::Task<> seed(int count, int& status) {
    try {
        QCoro::Task<corvane::EncryptedVault> opening = corvane::EncryptedVault::platform();
        corvane::EncryptedVault vault = co_await std::move(opening);
        QCoro::Task<> saving = vault.saveContents(sampleVault(count));
        co_await std::move(saving);
        status = 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_seed_vault: %s\n", error.what());
        status = 1;
    }
    QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::stoi(argv[1]) : 100;
    int status = 1;
    QCoro::Task<> seeding = seed(count, status);
    if (!seeding.isReady()) {
        QCoreApplication::exec();
    }
    return status;
}
