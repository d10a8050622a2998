#pragma once

#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class EncryptedVault;

// The one encrypted vault of the program, opened on first use and kept for the life of the
// container. Every caller that asks while it is being opened waits for the same opening; its
// outcome, the vault or the error, never changes afterwards.
class VaultProvider {
  public:
    // How the vault is obtained: in production the platform's vault, in tests one on a
    // temporary folder.
    using Factory = std::function<QCoro::Task<std::shared_ptr<EncryptedVault>>()>;

    // A provider that will open the vault with `factory` on the first `get`.
    explicit VaultProvider(Factory factory);
    VaultProvider(const VaultProvider&) = delete;
    VaultProvider& operator=(const VaultProvider&) = delete;
    ~VaultProvider();

    // The vault, opening it on the first call; fails with the opening's error.
    QCoro::Task<std::shared_ptr<EncryptedVault>> get();
    // The vault once opened, else nullptr.
    std::shared_ptr<EncryptedVault> valueOrNull() const;

  private:
    struct Outcome;
    static QCoro::Task<> open(Factory factory, std::shared_ptr<Outcome> outcome);

    Factory factory_;
    std::shared_ptr<Outcome> outcome_;      // filled in when the opening finishes
    std::optional<QCoro::Task<>> opening_;  // the opening, awaited by every caller
};

}  // namespace corvane
