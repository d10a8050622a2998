#pragma once

#include <QCoroTask>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/auth_account.h"
#include "core/clock.h"
#include "core/login_item.h"
#include "core/vault_contents.h"
#include "state/async_value.h"
#include "state/commit_queue.h"

namespace corvane {

class EncryptedVault;
class VaultProvider;

// The one holder of the vault's contents: it reads the vault on the first demand for either half
// (accounts, logins) and publishes both halves from that read, so the other half is not read
// again; it seals every change into the vault file before publishing it, and replaces the whole
// vault.
// Reads, changes and replacements take turns through one CommitQueue, each starting from the
// state the previous one left; a failed write restores the previous state and hands the error
// on. The account and login notifiers are views of its two lists.
class VaultOwner : public QObject {
    Q_OBJECT
  public:
    // Loading, the accounts, or why the vault could not be opened.
    using Accounts = AsyncValue<std::vector<AuthAccount>>;
    // Loading, the logins, or why the vault could not be opened.
    using Logins = AsyncValue<std::vector<LoginItem>>;
    // Turns the latest list into the one to store.
    template <class Item>
    using Change = std::function<std::vector<Item>(std::vector<Item>)>;

    // An owner of the vault `provider` opens; `clock` dates the copies of unreadable files. Both
    // outlive it.
    VaultOwner(VaultProvider& provider, const Clock& clock);
    ~VaultOwner() override;

    // The account half; loading until a read of the vault (`watchAccounts` or `watchLogins`)
    // has published it.
    const Accounts& accounts() const { return accounts_; }
    // The login half; loading until a read of the vault has published it.
    const Logins& logins() const { return logins_; }
    // Reads the accounts from the vault on the first call, unless a read has published them
    // already; later calls do nothing.
    void watchAccounts();
    // Reads the logins from the vault on the first call, unless a read has published them
    // already; later calls do nothing.
    void watchLogins();

    // Applies `change` to the latest accounts and saves them with the vault's load-before-save,
    // which keeps the logins in the file; completes once the file is written.
    QCoro::Task<> changeAccounts(Change<AuthAccount> change);
    // Applies `change` to the latest logins and saves them beside the published accounts (the
    // file's when none are published); completes once the file is written.
    QCoro::Task<> changeLogins(Change<LoginItem> change);
    // Replaces the whole vault without reading it for the new contents, so it also replaces a
    // vault that cannot be opened; such a file is first copied byte for byte beside the vault
    // (see `unreadableCopyName`). The logins then reload from the new file.
    QCoro::Task<> replace(VaultContents contents);

    // The name, in the vault's folder, of the copy that `replace` keeps of an unreadable vault
    // file named `fileName` at `when` (UTC): "<fileName>.unreadable-YYYYMMDD-HHMMSS".
    static std::filesystem::path unreadableCopyName(const std::filesystem::path& fileName,
                                                    Instant when);

  signals:
    // The account half was replaced.
    void accountsChanged();
    // The login half was replaced.
    void loginsChanged();

  private:
    QCoro::Task<std::shared_ptr<EncryptedVault>> vault();
    QCoro::Task<> readAccounts();
    QCoro::Task<> readLogins();
    QCoro::Task<> reloadLogins(std::shared_ptr<EncryptedVault> opened);
    QCoro::Task<> keepIfUnreadable(std::shared_ptr<EncryptedVault> opened);
    void setAccounts(Accounts value);
    void setLogins(Logins value);
    // Publishes the logins a read of the accounts found, unless the logins hold a list already
    // (a change or an earlier read made it, and it is the latest).
    void publishUnreadLogins(std::vector<LoginItem> logins);
    // Publishes the accounts a read of the logins found, unless the accounts hold a list already.
    void publishUnreadAccounts(std::vector<AuthAccount> accounts);

    VaultProvider& provider_;
    const Clock& clock_;
    CommitQueue commits_;
    std::shared_ptr<EncryptedVault> vault_;  // kept from the first read or change
    Accounts accounts_;
    Logins logins_;
    bool accountsWatched_ = false;
    bool loginsWatched_ = false;
};

}  // namespace corvane
