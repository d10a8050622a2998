#include "state/vault_notifier.h"

#include <QPointer>

#include "state/provider_container.h"
#include "state/vault_provider.h"

namespace corvane {

QCoro::Task<std::shared_ptr<EncryptedVault>> VaultNotifier::vault() {
    if (vault_) {
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        co_return std::shared_ptr<EncryptedVault>(vault_);
    }
    const QPointer<VaultNotifier> self(this);
    QCoro::Task<std::shared_ptr<EncryptedVault>> getting = container_.vaultProvider().get();
    std::shared_ptr<EncryptedVault> opened = co_await std::move(getting);
    if (self) {
        vault_ = opened;
    }
    co_return opened;
}

}  // namespace corvane
