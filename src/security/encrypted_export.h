#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>

#include "core/auth_account.h"
#include "core/bytes.h"
#include "core/login_item.h"
#include "core/vault_contents.h"
#include "security/secret_bytes.h"

namespace corvane {

// The passphrase-sealed export file, also the cloud backup's encrypted copy: magic "CVX2"
// (Argon2id key) or the legacy, read-only "CVX1" (PBKDF2 key), 16-byte salt, 12-byte nonce,
// AES-256-GCM ciphertext of the vault's compact JSON, 16-byte tag. Static operations only.
class EncryptedExport {
  public:
    // Minimum length of the trimmed passphrase, in UTF-16 code units.
    static constexpr std::size_t kMinimumPassphraseLength = 12;

    // Seals a vault of the two lists (see sealContents).
    static QCoro::Task<Bytes> seal(std::vector<AuthAccount> accounts, std::string passphrase,
                                   std::vector<LoginItem> logins);
    // A "CVX2" file of `contents`; fresh salt and nonce each time. The key derivation runs in a
    // worker. ArgumentError when the passphrase is too short.
    static QCoro::Task<Bytes> sealContents(VaultContents contents, std::string passphrase);
    // Opens a "CVX2" or "CVX1" file; the key derivation runs in a worker. ArgumentError for a
    // short passphrase (checked first), FormatError "Invalid Corvane export" for a short file or
    // an unknown magic, AuthenticationError for a wrong passphrase or any change, FormatError
    // "Invalid Corvane export contents" for a plaintext that is not a vault object, then the
    // vault decoding errors.
    static QCoro::Task<VaultContents> openContents(Bytes bytes, std::string passphrase);

    // sealContents on the calling thread (tools, workers).
    static Bytes sealContentsBlocking(const VaultContents& contents, std::string_view passphrase);
    // openContents on the calling thread (tools, workers).
    static VaultContents openContentsBlocking(ByteView bytes, std::string_view passphrase);
    // Which key derivation a file's magic calls for.
    enum class Generation { current, legacy };
    // Makes the AES key of a file from its generation and its 16 salt bytes.
    using KeyDerivation = std::function<SecretBytes(Generation, ByteView salt)>;
    // openContentsBlocking with the key made by `deriveKey` instead of from a passphrase: the same
    // header, cipher and contents checks in the same order. For tests and fuzzing, where the real
    // derivation's cost would hide everything else.
    static VaultContents openContentsWithKey(ByteView bytes, const KeyDerivation& deriveKey);
    // The passphrase rule: at least 12 UTF-16 code units once white space is trimmed from both
    // ends; otherwise the ArgumentError "Recovery passphrase must contain at least 12 characters".
    static void checkPassphrase(std::string_view passphrase);
};

}  // namespace corvane
