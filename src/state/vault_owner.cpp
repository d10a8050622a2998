#include "state/vault_owner.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <exception>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/user_files.h"
#include "core/worker.h"
#include "security/encrypted_vault.h"
#include "state/autofill_sync.h"
#include "state/vault_provider.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace corvane {
namespace {

const char* const kGone = "The vault's state is gone";

// Flushes what was written through `descriptor` to the disk.
bool syncToDisk([[maybe_unused]] int descriptor) {
#if defined(Q_OS_UNIX)
    return ::fsync(descriptor) == 0;
#else
    return true;
#endif
}

// Makes the new name in `folder` durable.
void syncFolder([[maybe_unused]] const std::filesystem::path& folder) {
#if defined(Q_OS_UNIX)
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
#endif
}

// Copies `file` byte for byte to a new owner-only file beside it named after `when`; a name that
// is taken (a second copy within the same second) gets "-2", "-3", ... appended. Nothing that is
// there is ever overwritten, and a name that is a symbolic link counts as taken.
std::filesystem::path keepCopyBeside(const std::filesystem::path& file, Instant when) {
    const Bytes bytes = readUserFile(file, UserFileKind::vaultData, "the unreadable vault file");
    const std::filesystem::path base = VaultOwner::unreadableCopyName(file.filename(), when);
    for (int attempt = 1; attempt < 100; ++attempt) {
        std::filesystem::path name = base;
        if (attempt > 1) {
            name += "-";
            name += std::to_string(attempt);
        }
        const std::filesystem::path target = file.parent_path() / name;
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
            continue;
        }
        QFile copy(QString::fromStdString(target.string()));
        // NewOnly creates the file exclusively, so a name planted since the check fails here.
        const bool written =
            copy.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
            copy.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
            copy.flush() && syncToDisk(copy.handle());
        if (!written) {
            if (copy.isOpen()) {
                copy.close();
                copy.remove();
            }
            throw StateError("Cannot keep a copy of the unreadable vault file");
        }
        copy.close();
        syncFolder(file.parent_path());
        return target;
    }
    throw StateError("Cannot keep a copy of the unreadable vault file");
}

}  // namespace

VaultOwner::VaultOwner(VaultProvider& provider, const Clock& clock)
    : provider_(provider), clock_(clock) {}

VaultOwner::~VaultOwner() = default;

std::filesystem::path VaultOwner::unreadableCopyName(const std::filesystem::path& fileName,
                                                     Instant when) {
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(epochMilliseconds(when), QTimeZone::utc());
    std::filesystem::path name = fileName;
    name += ".unreadable-" + moment.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    return name;
}

void VaultOwner::watchAccounts() {
    if (!accountsWatched_) {
        accountsWatched_ = true;
        readAccounts();
    }
}

void VaultOwner::watchLogins() {
    if (!loginsWatched_) {
        loginsWatched_ = true;
        readLogins();
    }
}

QCoro::Task<std::shared_ptr<EncryptedVault>> VaultOwner::vault() {
    if (vault_) {
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        co_return std::shared_ptr<EncryptedVault>(vault_);
    }
    const QPointer<VaultOwner> self(this);
    QCoro::Task<std::shared_ptr<EncryptedVault>> getting = provider_.get();
    std::shared_ptr<EncryptedVault> opened = co_await std::move(getting);
    if (self) {
        vault_ = opened;
    }
    co_return opened;
}

QCoro::Task<> VaultOwner::readAccounts() {
    const QPointer<VaultOwner> self(this);
    CommitQueue::Acquire acquiring = commits_.acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        co_return;
    }
    if (accounts_.hasData()) {
        co_return;  // published by a read of the logins or by a replacement meanwhile
    }
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = vault();
        const std::shared_ptr<EncryptedVault> opened = co_await std::move(opening);
        QCoro::Task<VaultContents> loading = opened->loadContents();
        VaultContents contents = co_await std::move(loading);
        if (self) {
            setAccounts(Accounts::data(std::move(contents.accounts)));
            publishUnreadLogins(std::move(contents.logins));
        }
    } catch (...) {
        if (self) {
            setAccounts(Accounts::error(std::current_exception()));
        }
    }
}

QCoro::Task<> VaultOwner::readLogins() {
    const QPointer<VaultOwner> self(this);
    CommitQueue::Acquire acquiring = commits_.acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        co_return;
    }
    if (logins_.hasData()) {
        co_return;  // published by a read of the accounts or by a change meanwhile
    }
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = vault();
        const std::shared_ptr<EncryptedVault> opened = co_await std::move(opening);
        QCoro::Task<VaultContents> loading = opened->loadContents();
        VaultContents contents = co_await std::move(loading);
        if (self) {
            setLogins(Logins::data(std::move(contents.logins)));
            publishUnreadAccounts(std::move(contents.accounts));
        }
    } catch (...) {
        if (self) {
            setLogins(Logins::error(std::current_exception()));
        }
    }
}

void VaultOwner::publishUnreadLogins(std::vector<LoginItem> logins) {
    if (!logins_.hasData()) {
        loginsWatched_ = true;
        setLogins(Logins::data(std::move(logins)));
    }
}

void VaultOwner::publishUnreadAccounts(std::vector<AuthAccount> accounts) {
    if (!accounts_.hasData()) {
        accountsWatched_ = true;
        setAccounts(Accounts::data(std::move(accounts)));
    }
}

QCoro::Task<> VaultOwner::reloadLogins(std::shared_ptr<EncryptedVault> opened) {
    const QPointer<VaultOwner> self(this);
    setLogins(logins_.toLoading());
    try {
        QCoro::Task<VaultContents> loading = opened->loadContents();
        VaultContents contents = co_await std::move(loading);
        if (self) {
            setLogins(Logins::data(std::move(contents.logins)));
        }
    } catch (...) {
        if (self) {
            setLogins(logins_.toError(std::current_exception()));
        }
    }
}

QCoro::Task<> VaultOwner::changeAccounts(Change<AuthAccount> change) {
    const QPointer<VaultOwner> self(this);
    CommitQueue::Acquire acquiring = commits_.acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        throw StateError(kGone);
    }
    const Accounts remembered = accounts_;
    setAccounts(accounts_.toLoading());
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
            setAccounts(Accounts::data(std::move(next)));
        }
    } catch (...) {
        if (self) {
            setAccounts(remembered);
        }
        throw;
    }
}

QCoro::Task<> VaultOwner::changeLogins(Change<LoginItem> change) {
    const QPointer<VaultOwner> self(this);
    CommitQueue::Acquire acquiring = commits_.acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        throw StateError(kGone);
    }
    const Logins remembered = logins_;
    setLogins(logins_.toLoading());
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = vault();
        const std::shared_ptr<EncryptedVault> opened = co_await std::move(opening);
        // The accounts to keep are the published ones; when there are none (not read yet, or
        // the vault could not be read), the file's. The same goes for the logins the change
        // applies to, so a failure never saves lists with entries missing.
        VaultContents next;
        if (!accounts_.hasData() || !remembered.hasData()) {
            QCoro::Task<VaultContents> loading = opened->loadContents();
            next = co_await std::move(loading);
            if (!self) {
                throw StateError(kGone);
            }
        }
        if (accounts_.hasData()) {
            next.accounts = accounts_.value();
        }
        if (remembered.hasData()) {
            next.logins = remembered.value();
        }
        next.logins = change(std::move(next.logins));
        QCoro::Task<> saving = opened->saveContents(next);
        co_await std::move(saving);
        if (self) {
            setLogins(Logins::data(next.logins));
            syncLogins(next.logins);
        }
    } catch (...) {
        if (self) {
            setLogins(remembered);
        }
        throw;
    }
}

QCoro::Task<> VaultOwner::keepIfUnreadable(std::shared_ptr<EncryptedVault> opened) {
    bool readable = true;
    try {
        QCoro::Task<VaultContents> loading = opened->loadContents();
        co_await std::move(loading);
    } catch (...) {
        readable = false;
    }
    if (readable) {
        co_return;
    }
    // The key may turn up later (a restored keyring, another session's store): until then the
    // only copy of the old vault is this file, so it is kept rather than replaced.
    QCoro::Task<std::filesystem::path> keeping = runInWorker(
        [file = opened->file(), when = clock_.now()] { return keepCopyBeside(file, when); });
    co_await std::move(keeping);
}

QCoro::Task<> VaultOwner::replace(VaultContents contents) {
    const QPointer<VaultOwner> self(this);
    CommitQueue::Acquire acquiring = commits_.acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        throw StateError(kGone);
    }
    const Accounts remembered = accounts_;
    setAccounts(accounts_.toLoading());
    std::shared_ptr<EncryptedVault> opened;
    try {
        QCoro::Task<std::shared_ptr<EncryptedVault>> opening = vault();
        opened = co_await std::move(opening);
        QCoro::Task<> keeping = keepIfUnreadable(opened);
        co_await std::move(keeping);
        QCoro::Task<> saving = opened->saveContents(contents);
        co_await std::move(saving);
    } catch (...) {
        if (self) {
            setAccounts(remembered);
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    // The accounts are known now whether or not they had been read; a read still waiting for
    // its turn reads the same file.
    accountsWatched_ = true;
    setAccounts(Accounts::data(contents.accounts));
    // The logins reload from the new file while this change still holds the turn, so no
    // commit can start from the logins of the replaced vault.
    if (loginsWatched_) {
        QCoro::Task<> reloading = reloadLogins(opened);
        co_await std::move(reloading);
    }
    syncLogins(contents.logins);
}

void VaultOwner::setAccounts(Accounts value) {
    accounts_ = std::move(value);
    emit accountsChanged();
}

void VaultOwner::setLogins(Logins value) {
    logins_ = std::move(value);
    emit loginsChanged();
}

}  // namespace corvane
