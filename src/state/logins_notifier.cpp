#include "state/logins_notifier.h"

#include <QPointer>
#include <algorithm>

#include "security/encrypted_vault.h"
#include "state/accounts_notifier.h"
#include "state/autofill_sync.h"
#include "state/entries_by_id.h"
#include "state/provider_container.h"

namespace corvane {

LoginsNotifier::LoginsNotifier(ProviderContainer& container) : VaultNotifier(container) {
    build();
}

LoginsNotifier::~LoginsNotifier() = default;

QCoro::Task<> LoginsNotifier::build() {
    const QPointer<LoginsNotifier> self(this);
    CommitQueue::Acquire acquiring = container_.vaultCommits().acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        co_return;
    }
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = vault();
        const std::shared_ptr<EncryptedVault> opened = co_await std::move(opening);
        QCoro::Task<VaultContents> loading = opened->loadContents();
        VaultContents contents = co_await std::move(loading);
        if (self) {
            setValue(Value::data(std::move(contents.logins)));
        }
    } catch (...) {
        if (self) {
            setValue(Value::error(std::current_exception()));
        }
    }
}

QCoro::Task<> LoginsNotifier::reload(std::shared_ptr<EncryptedVault> opened) {
    const QPointer<LoginsNotifier> self(this);
    setValue(value_.toLoading());
    try {
        QCoro::Task<VaultContents> loading = opened->loadContents();
        VaultContents contents = co_await std::move(loading);
        if (self) {
            setValue(Value::data(std::move(contents.logins)));
        }
    } catch (...) {
        if (self) {
            setValue(value_.toError(std::current_exception()));
        }
    }
}

QCoro::Task<> LoginsNotifier::upsert(LoginItem item) {
    QCoro::Task<> committing = commit([item = std::move(item)](std::vector<LoginItem> logins) {
        return upsertById(std::move(logins), item);
    });
    co_await std::move(committing);
}

QCoro::Task<> LoginsNotifier::remove(std::string id) {
    QCoro::Task<> committing = commit([id = std::move(id)](std::vector<LoginItem> logins) {
        return removeById(std::move(logins), id);
    });
    co_await std::move(committing);
}

QCoro::Task<> LoginsNotifier::commit(Change change) {
    const QPointer<LoginsNotifier> self(this);
    CommitQueue::Acquire acquiring = container_.vaultCommits().acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        throw StateError("The login list is gone");
    }
    const Value remembered = value_;
    setValue(value_.toLoading());
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = vault();
        const std::shared_ptr<EncryptedVault> opened = co_await std::move(opening);
        // The accounts to keep are the published ones; when there are none (not read yet, or
        // the vault could not be read), the file's. The same goes for the logins the change
        // applies to, so a failure never saves lists with entries missing.
        const AccountsNotifier* accounts = container_.accountsIfCreated();
        const bool haveAccounts = accounts != nullptr && accounts->value().hasData();
        VaultContents next;
        if (!haveAccounts || !remembered.hasData()) {
            QCoro::Task<VaultContents> loading = opened->loadContents();
            const VaultContents stored = co_await std::move(loading);
            next.accounts = stored.accounts;
            next.logins = stored.logins;
        }
        if (!self) {
            throw StateError("The login list is gone");
        }
        accounts = container_.accountsIfCreated();
        if (accounts != nullptr && accounts->value().hasData()) {
            next.accounts = accounts->value().value();
        }
        if (remembered.hasData()) {
            next.logins = remembered.value();
        }
        next.logins = change(std::move(next.logins));
        QCoro::Task<> saving = opened->saveContents(next);
        co_await std::move(saving);
        if (self) {
            setValue(Value::data(next.logins));
            syncLogins(next.logins);
        }
    } catch (...) {
        if (self) {
            setValue(remembered);
        }
        throw;
    }
}

void LoginsNotifier::setValue(Value value) {
    value_ = std::move(value);
    emit changed();
}

}  // namespace corvane
