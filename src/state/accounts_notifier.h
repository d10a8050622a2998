#pragma once

#include <QCoroTask>
#include <string>
#include <vector>

#include "core/auth_account.h"
#include "core/vault_contents.h"
#include "state/notifier.h"
#include "state/vault_owner.h"

namespace corvane {

// The account list of the vault: a view of the vault owner's accounts, read when the notifier is
// created. Every change completes once it is sealed into the vault file and fails with the
// vault's or the store's error, the list then as it was.
class AccountsNotifier : public Notifier {
    Q_OBJECT
  public:
    // The value: loading, the accounts, or why the vault could not be opened.
    using Value = VaultOwner::Accounts;

    // A view of `owner`'s accounts (the owner outlives it); starts reading them.
    explicit AccountsNotifier(VaultOwner& owner);
    ~AccountsNotifier() override;

    const Value& value() const { return owner_.accounts(); }
    // Adds `account`, or replaces the first account with its id in place; completes once the
    // vault file is written.
    QCoro::Task<> upsert(AuthAccount account);
    // Removes every account with this id (the vault is rewritten even when there is none).
    QCoro::Task<> remove(std::string id);
    // Replaces the whole vault, accounts and logins (see VaultOwner::replace).
    QCoro::Task<> replaceVault(VaultContents contents);

  private:
    VaultOwner& owner_;
};

}  // namespace corvane
