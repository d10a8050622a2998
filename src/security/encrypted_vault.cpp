/*
 * Stores the whole vault as one AES-GCM file under a random key kept in a VaultKeyStore. Loading
 * checks that the file exists and reads the key, then decrypts and parses the file in a worker.
 * Saving finds or makes the key, then seals the contents and atomically replaces the file in a
 * worker, under a process-wide lock. The MadeKey record is shared by copies of one vault. It lets
 * saves that overlap before any key is stored agree on a single new key.
 */
#include "security/encrypted_vault.h"

#include <QStandardPaths>
#include <algorithm>
#include <exception>
#include <mutex>

#include "core/error.h"
#include "core/json.h"
#include "core/user_files.h"
#include "core/vault_json_reader.h"
#include "core/worker.h"
#include "security/crypto.h"
#include "security/keychain_secure_store.h"
#include "security/os_vault_key_store.h"

namespace corvane {
namespace {

constexpr std::uint8_t kMagic[4] = {'C', 'V', 'V', '1'};
// Magic plus nonce only; there is no salt, because the key is random rather than derived.
constexpr std::size_t kHeaderSize = 4 + kGcmNonceSize;
constexpr const char* kWhat = "the vault file";

// One file replacement at a time in this process, so overlapping saves cannot interleave their
// writes to the shared temporary file.
std::mutex& replaceMutex() {
    // A function-local static, so it is built on first use and shared by every vault in the
    // process.
    static std::mutex mutex;
    return mutex;
}

// Compares all four bytes without stopping at the first difference.
bool hasMagic(ByteView bytes) {
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        difference |= static_cast<std::uint8_t>(bytes[i] ^ kMagic[i]);
    }
    return difference == 0;
}

}  // namespace

EncryptedVault::EncryptedVault(std::filesystem::path file, std::shared_ptr<VaultKeyStore> keyStore,
                               FileSync sync)
    : file_(std::move(file)),
      keyStore_(std::move(keyStore)),
      sync_(sync),
      madeKey_(std::make_shared<MadeKey>()) {}

std::filesystem::path EncryptedVault::locationIn(const std::filesystem::path& applicationSupport) {
    return applicationSupport / kFolderName / kFileName;
}

QCoro::Task<EncryptedVault> EncryptedVault::platform() {
    return platform(std::make_shared<KeychainSecureStore>());
}

QCoro::Task<EncryptedVault> EncryptedVault::platform(std::shared_ptr<SecureStore> store) {
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty()) {
        throw StateError("The per-user data folder is unknown");
    }
    const std::filesystem::path file = locationIn(dataFolder.toStdString());
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        throw StateError("Cannot create " + file.parent_path().string() + ": " + error.message());
    }
    co_return EncryptedVault(file, std::make_shared<OsVaultKeyStore>(std::move(store)));
}

Bytes EncryptedVault::seal(const VaultContents& contents, const SecretBytes& key) {
    const Bytes nonce = secureRandomBytes(kGcmNonceSize);
    const Bytes sealed = Crypto::aesGcmSealVault(key, nonce, contents);
    Bytes out(kHeaderSize + sealed.size());
    auto cursor = std::copy(std::begin(kMagic), std::end(kMagic), out.begin());
    cursor = std::copy(nonce.begin(), nonce.end(), cursor);
    std::copy(sealed.begin(), sealed.end(), cursor);
    return out;
}

VaultContents EncryptedVault::open(ByteView sealed, const SecretBytes& key) {
    // The length test runs first, so hasMagic never reads past a buffer shorter than four bytes.
    if (sealed.size() <= kHeaderSize + kGcmTagSize || !hasMagic(sealed)) {
        throw FormatError("Invalid encrypted vault");
    }
    Bytes plaintext =
        Crypto::aesGcmOpen(key, sealed.subspan(4, kGcmNonceSize), sealed.subspan(kHeaderSize));
    try {
        VaultContents contents = readVaultJson(
            std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()),
            "Invalid vault contents");
        wipeSecret(plaintext);
        return contents;
    } catch (...) {
        wipeSecret(plaintext);
        throw;
    }
}

QCoro::Task<VaultContents> EncryptedVault::loadContents() const {
    std::error_code error;
    const bool exists = std::filesystem::exists(file_, error);
    if (error) {
        throw StateError("Cannot read the vault file: " + error.message());
    }
    if (!exists) {
        co_return VaultContents{};
    }
    std::optional<SecretBytes> key = co_await keyStore_->readKey();
    // A present file without its key is an error rather than an empty vault, so save() cannot go
    // on to overwrite data it could not read.
    if (!key) {
        throw StateError("Encrypted vault exists but its OS-protected key is unavailable");
    }
    auto work = runInWorker([file = file_, key = std::move(*key)] {
        return open(readUserFile(file, UserFileKind::vaultData, kWhat), key);
    });
    VaultContents contents = co_await std::move(work);
    co_return contents;
}

QCoro::Task<> EncryptedVault::saveContents(VaultContents contents) const {
    QCoro::Task<std::optional<SecretBytes>> reading = keyStore_->readKey();
    std::optional<SecretBytes> key = co_await std::move(reading);
    // Example: save A made key K and finished storing it while this save's read was in flight and
    // came back empty. Stored is then true and pending was reset, so a second read picks up K
    // instead of making another key.
    if (!key && madeKey_->stored && !madeKey_->pending) {
        // A save that overlapped this one stored its new key after our read: use that one.
        QCoro::Task<std::optional<SecretBytes>> rereading = keyStore_->readKey();
        key = co_await std::move(rereading);
    }
    if (!key) {
        MadeKey& made = *madeKey_;
        // A save that finds a pending key joins it instead of making one. With saves A and B
        // overlapping, B reuses A's key and raises storing to 2.
        if (!made.pending) {
            made.pending = SecretBytes::random(kAesKeySize);
        }
        SecretBytes fresh = *made.pending;
        ++made.storing;
        std::exception_ptr failure;
        try {
            QCoro::Task<> storing = keyStore_->writeKey(fresh);
            co_await std::move(storing);
        } catch (...) {
            failure = std::current_exception();
        }
        // The last save storing the key lets go of it: from now on the store holds it.
        if (--made.storing == 0) {
            made.pending.reset();
        }
        // The counter and pending are settled before a store failure is rethrown, so a failed
        // write never leaves storing raised.
        if (failure) {
            std::rethrow_exception(failure);
        }
        made.stored = true;
        key = std::move(fresh);
    }
    auto work = runInWorker(
        [file = file_, sync = sync_, key = std::move(*key), contents = std::move(contents)] {
            // Sealing and folder creation run outside the lock; only the file replacement itself
            // is serialised.
            const Bytes sealed = seal(contents, key);
            std::error_code error;
            std::filesystem::create_directories(file.parent_path(), error);
            if (error) {
                throw StateError("Cannot create the vault folder: " + error.message());
            }
            const std::lock_guard lock(replaceMutex());
            replaceFileAtomically(file, sealed, sync, kWhat);
        });
    co_await std::move(work);
}

QCoro::Task<std::vector<AuthAccount>> EncryptedVault::load() const {
    auto loading = loadContents();
    VaultContents contents = co_await std::move(loading);
    co_return std::move(contents.accounts);
}

QCoro::Task<> EncryptedVault::save(std::vector<AuthAccount> accounts) const {
    // Loading first means any load failure, such as a missing key or a file that will not open,
    // ends the save before anything is written.
    auto loading = loadContents();
    VaultContents contents = co_await std::move(loading);
    contents.accounts = std::move(accounts);
    auto saving = saveContents(std::move(contents));
    co_await std::move(saving);
}

}  // namespace corvane
