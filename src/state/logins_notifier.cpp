/*
 * Handles logins the same way as the account list: owner changes are forwarded as `changed`, and
 * edits are list transforms that the owner applies.
 */
#include "state/logins_notifier.h"

#include <utility>

#include "state/entries_by_id.h"

namespace corvane {

LoginsNotifier::LoginsNotifier(VaultOwner& owner) : owner_(owner) {
    // This is connected before watchLogins, so a change it announces is not missed.
    connect(&owner_, &VaultOwner::loginsChanged, this, &Notifier::changed);
    owner_.watchLogins();
}

LoginsNotifier::~LoginsNotifier() = default;

QCoro::Task<> LoginsNotifier::upsert(LoginItem item) {
    return owner_.changeLogins([item = std::move(item)](std::vector<LoginItem> list) {
        return upsertById(std::move(list), item);
    });
}

QCoro::Task<> LoginsNotifier::remove(std::string id) {
    return owner_.changeLogins([id = std::move(id)](std::vector<LoginItem> list) {
        return removeById(std::move(list), id);
    });
}

}  // namespace corvane
