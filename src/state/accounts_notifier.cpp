#include "state/accounts_notifier.h"

#include <QPointer>
#include <algorithm>

#include "security/encrypted_vault.h"
#include "state/autofill_sync.h"
#include "state/entries_by_id.h"
#include "state/logins_notifier.h"
#include "state/provider_container.h"

namespace corvane {

AccountsNotifier::AccountsNotifier(ProviderContainer& container) : VaultNotifier(container) {
    build();
}

AccountsNotifier::~AccountsNotifier() = default;

QCoro::Task<> AccountsNotifier::build() {
    const QPointer<AccountsNotifier> self(this);
    CommitQueue::Acquire acquiring = container_.vaultCommits().acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        co_return;
    }
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = vault();
        const std::shared_ptr<EncryptedVault> opened = co_await std::move(opening);
        QCoro::Task<std::vector<AuthAccount>> loading = opened->load();
        std::vector<AuthAccount> accounts = co_await std::move(loading);
        if (self) {
            setValue(Value::data(std::move(accounts)));
        }
    } catch (...) {
        if (self) {
            setValue(Value::error(std::current_exception()));
        }
    }
}

QCoro::Task<> AccountsNotifier::upsert(AuthAccount account) {
    QCoro::Task<> committing =
        commit([account = std::move(account)](std::vector<AuthAccount> accounts) {
            return upsertById(std::move(accounts), account);
        });
    co_await std::move(committing);
}

QCoro::Task<> AccountsNotifier::remove(std::string id) {
    QCoro::Task<> committing = commit([id = std::move(id)](std::vector<AuthAccount> accounts) {
        return removeById(std::move(accounts), id);
    });
    co_await std::move(committing);
}

QCoro::Task<> AccountsNotifier::commit(Change change) {
    const QPointer<AccountsNotifier> self(this);
    CommitQueue::Acquire acquiring = container_.vaultCommits().acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        throw StateError("The account list is gone");
    }
    const Value remembered = value_;
    setValue(value_.toLoading());
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = vault();
        const std::shared_ptr<EncryptedVault> opened = co_await std::move(opening);
        // The change applies to the latest list; when there is none (the vault could not be
        // read before), it is read again, so a failure never saves a list missing accounts.
        std::vector<AuthAccount> base;
        if (remembered.hasData()) {
            base = remembered.value();
        } else {
            QCoro::Task<std::vector<AuthAccount>> loading = opened->load();
            base = co_await std::move(loading);
        }
        std::vector<AuthAccount> next = change(std::move(base));
        QCoro::Task<> saving = opened->save(next);
        co_await std::move(saving);
        if (self) {
            setValue(Value::data(std::move(next)));
        }
    } catch (...) {
        if (self) {
            setValue(remembered);
        }
        throw;
    }
}

QCoro::Task<> AccountsNotifier::replaceVault(VaultContents contents) {
    const QPointer<AccountsNotifier> self(this);
    CommitQueue::Acquire acquiring = container_.vaultCommits().acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        throw StateError("The account list is gone");
    }
    const Value remembered = value_;
    setValue(value_.toLoading());
    std::shared_ptr<EncryptedVault> opened;
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = vault();
        opened = co_await std::move(opening);
        QCoro::Task<> saving = opened->saveContents(contents);
        co_await std::move(saving);
    } catch (...) {
        if (self) {
            setValue(remembered);
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    setValue(Value::data(contents.accounts));
    // The logins reload from the new file while this change still holds the turn, so no
    // commit can start from the logins of the replaced vault.
    if (LoginsNotifier* logins = container_.loginsIfCreated()) {
        QCoro::Task<> reloading = logins->reload(opened);
        co_await std::move(reloading);
    }
    syncLogins(contents.logins);
}

void AccountsNotifier::setValue(Value value) {
    value_ = std::move(value);
    emit changed();
}

}  // namespace corvane
