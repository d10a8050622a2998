/*
 * Builds and opens passphrase-protected export files: a four-byte magic, a random salt and nonce,
 * then the AES-GCM output of the vault. Sealing always writes the CVX2 form with an Argon2id key.
 * Opening reads the magic to choose Argon2id for CVX2 or PBKDF2-SHA256 for CVX1, then checks that
 * the plaintext is a vault object before decoding it. The coroutine entry points check the
 * passphrase on the calling thread and copy it into a SecretBytes for a worker. They wipe their
 * own string copy before awaiting the worker.
 */
#include "security/encrypted_export.h"

#include <algorithm>

#include "core/error.h"
#include "core/json.h"
#include "core/text.h"
#include "core/worker.h"
#include "security/crypto.h"

namespace corvane {
namespace {

constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kSaltSize = 16;
// For a 12-byte nonce this is 4 + 16 + 12 = 32 bytes before the ciphertext.
constexpr std::size_t kHeaderSize = kMagicSize + kSaltSize + kGcmNonceSize;
constexpr std::uint8_t kMagicV2[4] = {'C', 'V', 'X', '2'};
constexpr std::uint8_t kMagicV1[4] = {'C', 'V', 'X', '1'};
constexpr Argon2idParameters kArgon2{19456, 2};
constexpr std::uint32_t kPbkdf2Iterations = 250000;

// Compares all four bytes without stopping at the first difference.
bool sameMagic(ByteView bytes, const std::uint8_t (&magic)[4]) {
    // ORing every XOR leaves a nonzero value if any byte differs; callers check the length first,
    // so all four reads are in range.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < kMagicSize; ++i) {
        difference |= static_cast<std::uint8_t>(bytes[i] ^ magic[i]);
    }
    return difference == 0;
}

VaultContents decodeContents(std::string_view json) {
    const Json value = parseJson(json);
    const auto version = value.is_object() ? value.find("v") : value.end();
    const auto accounts = value.is_object() ? value.find("accounts") : value.end();
    // Only version 1 or 2 with an accounts array passes; any other shape gets this one error
    // before fromJson sees it.
    if (!value.is_object() || version == value.end() || !version->is_number() ||
        (*version != 1 && *version != 2) || accounts == value.end() || !accounts->is_array()) {
        throw FormatError("Invalid Corvane export contents");
    }
    return VaultContents::fromJson(value);
}

}  // namespace

void EncryptedExport::checkPassphrase(std::string_view passphrase) {
    // Trimming first means a passphrase padded with spaces up to 12 units still fails, and the
    // count is in UTF-16 units rather than bytes.
    if (utf16Length(trimmed(passphrase)) < kMinimumPassphraseLength) {
        throw ArgumentError("Recovery passphrase must contain at least 12 characters");
    }
}

Bytes EncryptedExport::sealContentsBlocking(const VaultContents& contents,
                                            std::string_view passphrase) {
    checkPassphrase(passphrase);
    // Fresh salt and nonce on every call, so sealing the same contents twice gives different
    // files.
    const Bytes salt = secureRandomBytes(kSaltSize);
    const Bytes nonce = secureRandomBytes(kGcmNonceSize);
    const SecretBytes key =
        Crypto::argon2id(SecretBytes::fromText(passphrase), salt, kArgon2, kAesKeySize);
    const Bytes sealed = Crypto::aesGcmSealVault(key, nonce, contents);
    Bytes out(kHeaderSize + sealed.size());
    auto cursor = std::copy(std::begin(kMagicV2), std::end(kMagicV2), out.begin());
    cursor = std::copy(salt.begin(), salt.end(), cursor);
    cursor = std::copy(nonce.begin(), nonce.end(), cursor);
    std::copy(sealed.begin(), sealed.end(), cursor);
    return out;
}

VaultContents EncryptedExport::openContentsBlocking(ByteView bytes, std::string_view passphrase) {
    checkPassphrase(passphrase);
    return openContentsWithKey(bytes, [passphrase](Generation generation, ByteView salt) {
        const SecretBytes password = SecretBytes::fromText(passphrase);
        return generation == Generation::current
                   ? Crypto::argon2id(password, salt, kArgon2, kAesKeySize)
                   : Crypto::pbkdf2Sha256(password, salt, kPbkdf2Iterations, kAesKeySize);
    });
}

VaultContents EncryptedExport::openContentsWithKey(ByteView bytes, const KeyDerivation& deriveKey) {
    // The file must hold the header, the tag and at least one more byte: with a 32-byte header and
    // a 16-byte tag, 48 bytes or fewer is rejected.
    if (bytes.size() <= kHeaderSize + kGcmTagSize) {
        throw FormatError("Invalid Corvane export");
    }
    const bool current = sameMagic(bytes, kMagicV2);
    const bool legacy = sameMagic(bytes, kMagicV1);
    if (!current && !legacy) {
        throw FormatError("Invalid Corvane export");
    }
    const ByteView salt = bytes.subspan(kMagicSize, kSaltSize);
    const ByteView nonce = bytes.subspan(kMagicSize + kSaltSize, kGcmNonceSize);
    // A wrong key is not detected here; it surfaces when aesGcmOpen fails below.
    const SecretBytes key = deriveKey(current ? Generation::current : Generation::legacy, salt);
    Bytes plaintext = Crypto::aesGcmOpen(key, nonce, bytes.subspan(kHeaderSize));
    // The decrypted JSON is wiped whether decoding succeeds or throws, so the plaintext buffer
    // does not outlive this call.
    try {
        VaultContents contents = decodeContents(
            std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
        wipeSecret(plaintext);
        return contents;
    } catch (...) {
        wipeSecret(plaintext);
        throw;
    }
}

QCoro::Task<Bytes> EncryptedExport::seal(std::vector<AuthAccount> accounts, std::string passphrase,
                                         std::vector<LoginItem> logins) {
    auto sealing =
        sealContents(VaultContents{std::move(accounts), std::move(logins)}, std::move(passphrase));
    Bytes sealed = co_await std::move(sealing);
    co_return sealed;
}

QCoro::Task<Bytes> EncryptedExport::sealContents(VaultContents contents, std::string passphrase) {
    // Checked here as well as in sealContentsBlocking, so a short passphrase fails before any
    // worker is started.
    checkPassphrase(passphrase);
    auto work = runInWorker([contents = std::move(contents),
                             passphrase = SecretBytes::fromText(passphrase)] {
        return sealContentsBlocking(
            contents,
            std::string_view(reinterpret_cast<const char*>(passphrase.data()), passphrase.size()));
    });
    // The worker holds its own SecretBytes copy, so the caller's string can be wiped before the
    // work finishes.
    wipeSecret(passphrase);
    Bytes sealed = co_await std::move(work);
    co_return sealed;
}

QCoro::Task<VaultContents> EncryptedExport::openContents(Bytes bytes, std::string passphrase) {
    checkPassphrase(passphrase);
    auto work =
        runInWorker([bytes = std::move(bytes), passphrase = SecretBytes::fromText(passphrase)] {
            return openContentsBlocking(
                bytes, std::string_view(reinterpret_cast<const char*>(passphrase.data()),
                                        passphrase.size()));
        });
    wipeSecret(passphrase);
    VaultContents contents = co_await std::move(work);
    co_return contents;
}

}  // namespace corvane
