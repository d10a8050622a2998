#pragma once

#include <QCoroTask>
#include <string>
#include <vector>

#include "core/login_item.h"
#include "state/notifier.h"
#include "state/vault_owner.h"

namespace corvane {

// The saved-login list of the vault: a view of the vault owner's logins, read when the notifier
// is created, with the same rules as the account list.
class LoginsNotifier : public Notifier {
    Q_OBJECT
  public:
    // The value: loading, the logins, or why the vault could not be opened.
    using Value = VaultOwner::Logins;

    // A view of `owner`'s logins (the owner outlives it); starts reading them.
    explicit LoginsNotifier(VaultOwner& owner);
    ~LoginsNotifier() override;

    const Value& value() const { return owner_.logins(); }
    // Adds `item`, or replaces the first login with its id in place; completes once the vault
    // file is written.
    QCoro::Task<> upsert(LoginItem item);
    // Removes every login with this id (the vault is rewritten even when there is none).
    QCoro::Task<> remove(std::string id);

  private:
    VaultOwner& owner_;
};

}  // namespace corvane
