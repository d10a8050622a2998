#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/login_item.h"
#include "state/async_value.h"
#include "state/vault_notifier.h"

namespace corvane {

// Owns the saved-login list of the vault, with the same rules as the account list: loaded on
// first read, every change sealed into the vault before it is published, a failed write
// restoring the previous state, changes run one at a time.
class LoginsNotifier : public VaultNotifier {
    Q_OBJECT
  public:
    // The value: loading, the logins, or why the vault could not be opened.
    using Value = AsyncValue<std::vector<LoginItem>>;

    // Starts loading the logins from the container's vault.
    explicit LoginsNotifier(ProviderContainer& container);
    ~LoginsNotifier() override;

    // The current value.
    const Value& value() const { return value_; }
    // Adds `item`, or replaces the first login with its id in place; completes once the vault
    // file is written.
    QCoro::Task<> upsert(LoginItem item);
    // Removes every login with this id (the vault is rewritten even when there is none).
    QCoro::Task<> remove(std::string id);

  private:
    friend class AccountsNotifier;
    using Change = std::function<std::vector<LoginItem>(std::vector<LoginItem>)>;
    QCoro::Task<> build();
    QCoro::Task<> commit(Change change);
    // Loads the logins again from `opened`; only called by a step that holds the commit turn.
    QCoro::Task<> reload(std::shared_ptr<EncryptedVault> opened);
    void setValue(Value value);

    Value value_;
};

}  // namespace corvane
