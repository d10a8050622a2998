#pragma once

#include <QCoroTask>
#include <memory>

#include "state/notifier.h"

namespace corvane {

class EncryptedVault;
class ProviderContainer;

// What the two vault notifiers share: the container they live in and the vault they obtained
// from `vaultProvider`, kept so that later commits reuse it.
class VaultNotifier : public Notifier {
    Q_OBJECT
  public:
    // A notifier of `container`, which owns it and outlives it.
    explicit VaultNotifier(ProviderContainer& container) : container_(container) {}

  protected:
    // The kept vault, else the one `vaultProvider` opens (then kept); fails with its error.
    QCoro::Task<std::shared_ptr<EncryptedVault>> vault();

    ProviderContainer& container_;           // the owning container
    std::shared_ptr<EncryptedVault> vault_;  // the vault obtained on the first build or commit
};

}  // namespace corvane
