/*
 * Adapts the vault owner's account list into a notifier. Owner changes are forwarded as `changed`,
 * and each edit is a list transform that the owner applies and seals.
 */
#include "state/accounts_notifier.h"

#include <utility>

#include "state/entries_by_id.h"

namespace corvane {

AccountsNotifier::AccountsNotifier(VaultOwner& owner) : owner_(owner) {
    // This is connected before watching starts, so a change that watchAccounts announces already
    // reaches readers.
    connect(&owner_, &VaultOwner::accountsChanged, this, &Notifier::changed);
    owner_.watchAccounts();
}

AccountsNotifier::~AccountsNotifier() = default;

QCoro::Task<> AccountsNotifier::upsert(AuthAccount account) {
    return owner_.changeAccounts([account = std::move(account)](std::vector<AuthAccount> list) {
        return upsertById(std::move(list), account);
    });
}

QCoro::Task<> AccountsNotifier::remove(std::string id) {
    return owner_.changeAccounts([id = std::move(id)](std::vector<AuthAccount> list) {
        return removeById(std::move(list), id);
    });
}

QCoro::Task<> AccountsNotifier::replaceVault(VaultContents contents) {
    return owner_.replace(std::move(contents));
}

}  // namespace corvane
