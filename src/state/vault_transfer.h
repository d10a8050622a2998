#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <cstddef>
#include <optional>

#include "core/vault_contents.h"
#include "platform/file_dialogs.h"
#include "security/secret_bytes.h"

namespace corvane {

class VaultOwner;

// How much an import brought in.
struct ImportedCounts {
    std::size_t accounts = 0;
    std::size_t logins = 0;
};

// The passphrase-sealed export and import of the whole vault: sealing and opening run in a
// worker, the import replaces the vault through its owner. Passphrases arrive as SecretBytes
// (UTF-8, as typed) and are wiped when the call ends.
class VaultTransfer {
  public:
    // A transfer over the program's vault owner and file dialogs (both outlive it).
    VaultTransfer(VaultOwner& owner, FileDialogs& dialogs);

    // Lets the user pick an export file ("cvx") and reads it; none when the user cancelled.
    QCoro::Task<std::optional<PickedFile>> pickImportFile();
    // The export file of both lists, once they are read, sealed under `passphrase`. Fails with
    // the passphrase rule's error or the vault's read error.
    QCoro::Task<QByteArray> sealVault(SecretBytes passphrase);
    // Lets the user save `sealed` ("corvane-backup.cvx" suggested), owner-only; completes with
    // the path written, or none when the user cancelled. Fails with a file error.
    QCoro::Task<std::optional<QString>> saveExport(QByteArray sealed);
    // Opens the export file `bytes` with `passphrase` and replaces the whole vault with what it
    // holds; fails with the export format's or the vault's error, the vault then unchanged.
    QCoro::Task<ImportedCounts> importVault(QByteArray bytes, SecretBytes passphrase);
    // Opens the export file `bytes` with `passphrase` in a worker; nothing is replaced.
    static QCoro::Task<VaultContents> openExport(QByteArray bytes, SecretBytes passphrase);
    // Both lists once the owner has read them; fails with the vault's read error.
    QCoro::Task<VaultContents> readVault();
    // Waits until each list has been read or has failed to read.
    QCoro::Task<> awaitLists();
    // Replaces the whole vault with `contents` through the owner (an unreadable vault file is
    // kept beside the new one).
    QCoro::Task<ImportedCounts> replaceVault(VaultContents contents);

  private:
    VaultOwner& owner_;
    FileDialogs& dialogs_;
};

}  // namespace corvane
