/*
 * Opens the vault once and shares the result: the first get starts open on the factory, every
 * caller awaits that same task, and the Outcome it fills is then read by valueOrNull or rethrown
 * by get.
 */
#include "state/vault_provider.h"

#include "security/encrypted_vault.h"

namespace corvane {

struct VaultProvider::Outcome {
    std::shared_ptr<EncryptedVault> vault;  // the opened vault
    std::exception_ptr error;               // or why it could not be opened
};

VaultProvider::VaultProvider(Factory factory)
    : factory_(std::move(factory)), outcome_(std::make_shared<Outcome>()) {}

VaultProvider::~VaultProvider() = default;

// Catches every exception, so the shared task itself always completes; each waiter rethrows the
// stored error on its own.
QCoro::Task<> VaultProvider::open(Factory factory, std::shared_ptr<Outcome> outcome) {
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = factory();
        outcome->vault = co_await std::move(opening);
    } catch (...) {
        outcome->error = std::current_exception();
    }
}

QCoro::Task<std::shared_ptr<EncryptedVault>> VaultProvider::get() {
    if (!opening_) {
        // Only the first call starts the opening; later calls, even while it is running, await the
        // same task.
        opening_.emplace(open(factory_, outcome_));
    }
    // Copied before suspending, so the Outcome stays alive for this coroutine across the await.
    const std::shared_ptr<Outcome> outcome = outcome_;
    co_await *opening_;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    // A copy: QCoro moves from a non-const lvalue given to co_return.
    co_return std::shared_ptr<EncryptedVault>(outcome->vault);
}

std::shared_ptr<EncryptedVault> VaultProvider::valueOrNull() const {
    return outcome_->vault;
}

}  // namespace corvane
