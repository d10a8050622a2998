#pragma once

#include <QCoroTask>
#include <functional>
#include <string>
#include <vector>

#include "core/auth_account.h"
#include "core/vault_contents.h"
#include "state/async_value.h"
#include "state/vault_notifier.h"

namespace corvane {

// Owns the account list of the vault. It loads the list when first read; every change is
// sealed into the vault file before the new list is published, and a failed write restores the
// previous state and fails the call with the vault's or the store's error. Changes to accounts
// and logins run one at a time, each from the state the previous one left.
class AccountsNotifier : public VaultNotifier {
    Q_OBJECT
  public:
    // The value: loading, the accounts, or why the vault could not be opened.
    using Value = AsyncValue<std::vector<AuthAccount>>;

    // Starts loading the accounts from the container's vault.
    explicit AccountsNotifier(ProviderContainer& container);
    ~AccountsNotifier() override;

    // The current value.
    const Value& value() const { return value_; }
    // Adds `account`, or replaces the first account with its id in place; completes once the
    // vault file is written.
    QCoro::Task<> upsert(AuthAccount account);
    // Removes every account with this id (the vault is rewritten even when there is none).
    QCoro::Task<> remove(std::string id);
    // Replaces the whole vault, accounts and logins, without reading the old file (so it also
    // replaces a vault that cannot be opened); the logins then reload from the new file.
    QCoro::Task<> replaceVault(VaultContents contents);

  private:
    using Change = std::function<std::vector<AuthAccount>(std::vector<AuthAccount>)>;
    QCoro::Task<> build();
    QCoro::Task<> commit(Change change);
    void setValue(Value value);

    Value value_;
};

}  // namespace corvane
