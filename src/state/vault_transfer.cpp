/*
 * Moves the whole vault in and out as a passphrase-sealed export file. Export waits for the owner
 * to publish both lists, seals them in a worker, and saves the bytes through the file dialogs,
 * writing the file itself when the dialog left none. Import opens the export in a worker and only
 * then hands the contents to the owner's replace, so a wrong passphrase or broken file fails
 * before the vault is touched. The owner and dialogs are held by reference.
 */
#include "state/vault_transfer.h"

#include <QCoroSignal>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <exception>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/vault_contents.h"
#include "core/worker.h"
#include "security/encrypted_export.h"
#include "state/vault_owner.h"

namespace corvane {
namespace {

const QString kExportExtension = QStringLiteral("cvx");

// The passphrase as the text the export format derives its key from.
std::string_view textOf(const SecretBytes& passphrase) {
    // A view over the bytes, not a copy: it is valid only while `passphrase` lives, which holds
    // inside the worker lambdas that own it.
    return {reinterpret_cast<const char*>(passphrase.data()), passphrase.size()};
}

// Writes `bytes` to `path`, owner-only, and flushes them (used when the dialog left no file
// behind).
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Created with owner read and write only; a failed open, a short write or a failed flush each
    // end in the same StateError.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        throw StateError("Cannot write " + path.toStdString());
    }
}

}  // namespace

VaultTransfer::VaultTransfer(VaultOwner& owner, FileDialogs& dialogs)
    : owner_(owner), dialogs_(dialogs) {}

QCoro::Task<std::optional<PickedFile>> VaultTransfer::pickImportFile() {
    return dialogs_.openFileWithBytes("Open encrypted Corvane export", {kExportExtension});
}

QCoro::Task<> VaultTransfer::awaitLists() {
    // Becomes null if the owner is destroyed while this coroutine is suspended; both loops and the
    // final check test it.
    const QPointer<VaultOwner> owner(&owner_);
    // Starting both reads is harmless: one read publishes both halves, so the second loop usually
    // finds the logins already out of loading.
    owner->watchAccounts();
    owner->watchLogins();
    // State is checked again after each signal, since the loop exits only once the list is no
    // longer loading (a value or an error).
    while (owner && owner->accounts().isLoading()) {
        auto changed = qCoro(owner.data(), &VaultOwner::accountsChanged);
        co_await std::move(changed);
    }
    while (owner && owner->logins().isLoading()) {
        auto changed = qCoro(owner.data(), &VaultOwner::loginsChanged);
        co_await std::move(changed);
    }
    if (!owner) {
        throw StateError("The vault's state is gone");
    }
}

QCoro::Task<VaultContents> VaultTransfer::readVault() {
    VaultOwner& owner = owner_;
    QCoro::Task<> waiting = awaitLists();
    co_await std::move(waiting);
    // The accounts' error is checked first, so when both halves failed, that is the one rethrown.
    for (const std::exception_ptr& error : {owner.accounts().error(), owner.logins().error()}) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
    co_return VaultContents{owner.accounts().value(), owner.logins().value()};
}

QCoro::Task<QByteArray> VaultTransfer::sealVault(SecretBytes passphrase) {
    // An export taken while the vault is still being read would be an empty file reported as
    // saved, so both lists are awaited; a vault that cannot be read fails the export.
    QCoro::Task<VaultContents> reading = readVault();
    VaultContents contents = co_await std::move(reading);
    QCoro::Task<Bytes> sealing =
        runInWorker([contents = std::move(contents), passphrase = std::move(passphrase)] {
            return EncryptedExport::sealContentsBlocking(contents, textOf(passphrase));
        });
    const Bytes sealed = co_await std::move(sealing);
    co_return QByteArray(reinterpret_cast<const char*>(sealed.data()),
                         static_cast<qsizetype>(sealed.size()));
}

QCoro::Task<std::optional<QString>> VaultTransfer::saveExport(QByteArray sealed) {
    QCoro::Task<std::optional<QString>> saving = dialogs_.saveBytes(
        "Save encrypted Corvane export", "corvane-backup.cvx", {kExportExtension}, sealed);
    std::optional<QString> path = co_await std::move(saving);
    // Some platform dialogs only name the place; the file is then written here.
    if (path && !QFile::exists(*path)) {
        writeFile(*path, sealed);
    }
    co_return path;
}

QCoro::Task<ImportedCounts> VaultTransfer::importVault(QByteArray bytes, SecretBytes passphrase) {
    VaultTransfer& self = *this;
    QCoro::Task<VaultContents> opening = openExport(std::move(bytes), std::move(passphrase));
    VaultContents contents = co_await std::move(opening);
    QCoro::Task<ImportedCounts> replacing = self.replaceVault(std::move(contents));
    co_return co_await std::move(replacing);
}

QCoro::Task<VaultContents> VaultTransfer::openExport(QByteArray bytes, SecretBytes passphrase) {
    // The lambda owns the export bytes, so the view built over them stays valid for the whole
    // opening.
    return runInWorker([bytes = std::move(bytes), passphrase = std::move(passphrase)] {
        const ByteView file(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size()));
        return EncryptedExport::openContentsBlocking(file, textOf(passphrase));
    });
}

QCoro::Task<ImportedCounts> VaultTransfer::replaceVault(VaultContents contents) {
    VaultOwner& owner = owner_;
    // Counted before the contents are moved into replace; for 3 accounts and 5 logins this returns
    // {3, 5}, and only once replace completes without throwing.
    const ImportedCounts counts{contents.accounts.size(), contents.logins.size()};
    QCoro::Task<> replacing = owner.replace(std::move(contents));
    co_await std::move(replacing);
    co_return counts;
}

}  // namespace corvane
