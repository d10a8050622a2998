/*
 * Implements AES-256-GCM twice, on libsodium and on OpenSSL's EVP calls, and Crypto uses libsodium
 * whenever the processor supports it. Both backends share the key, nonce and length checks and
 * produce ciphertext followed by the 16-byte tag, so either can open what the other sealed. PBKDF2
 * runs on OpenSSL and Argon2id on libsodium; their async forms move the work to a worker thread.
 * libsodium is initialised once per process through ensureSodium before any of its calls.
 */
#include "security/crypto.h"

#include <sodium.h>

#include <limits>
#include <memory>

#include "core/error.h"
#include "core/worker.h"
#include "security/aes_gcm_backends.h"
#include "security/openssl_library.h"

namespace corvane {
namespace {

// Frees a CipherContext through the same OpenSSL function table that created it, so every exit
// from startGcm and the seal and open functions, throws included, releases the context.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { openssl().EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL takes lengths as int, so any size above INT_MAX is refused here instead of being
// truncated by the cast.
int checkedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw ArgumentError("Input is too large");
    }
    return static_cast<int>(size);
}

void checkKeyAndNonce(const SecretBytes& key, ByteView nonce) {
    if (key.size() != kAesKeySize) {
        throw ArgumentError("AES-256-GCM key must be 32 bytes");
    }
    if (nonce.size() != kGcmNonceSize) {
        throw ArgumentError("AES-GCM nonce must be 12 bytes");
    }
}

// The ciphertext's length in `ciphertextAndTag` once the key, the nonce and the length pass the
// checks both backends make (the length within OpenSSL's int limit).
std::size_t checkedOpening(const SecretBytes& key, ByteView nonce, ByteView ciphertextAndTag) {
    checkKeyAndNonce(key, nonce);
    // Input shorter than the tag cannot be a sealed value, so it counts as a failed
    // authentication, not a bad argument. For example, 10 bytes give AuthenticationError, while 37
    // bytes leave 21 of ciphertext with the tag in bytes 21 to 36.
    if (ciphertextAndTag.size() < kGcmTagSize) {
        throw AuthenticationError();
    }
    const std::size_t cipherLength = ciphertextAndTag.size() - kGcmTagSize;
    checkedLength(cipherLength);
    return cipherLength;
}

CipherContext startGcm(const SecretBytes& key, ByteView nonce, bool encrypt) {
    const OpenSslFunctions& ssl = openssl();
    CipherContext context(ssl.EVP_CIPHER_CTX_new());
    // Initialisation takes three steps: choose AES-256-GCM and the direction, set the nonce
    // length, and only then load the key and nonce. A null context or any failed step throws, and
    // the unique_ptr frees whatever was made.
    if (!context ||
        ssl.EVP_CipherInit_ex(context.get(), ssl.EVP_aes_256_gcm(), nullptr, nullptr, nullptr,
                              encrypt ? 1 : 0) != 1 ||
        ssl.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                                static_cast<int>(kGcmNonceSize), nullptr) != 1 ||
        ssl.EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(),
                              encrypt ? 1 : 0) != 1) {
        throw StateError("AES-GCM could not be initialised");
    }
    return context;
}

void ensureSodium() {
    // A function-local static, so sodium_init runs only once even with several threads. Its result
    // is kept, so a failure makes every later call throw as well.
    static const int status = sodium_init();
    if (status < 0) {
        throw StateError("libsodium could not be initialised");
    }
}

}  // namespace

namespace aes_gcm {

bool sodiumAvailable() {
    ensureSodium();
    // Nonzero only when the processor has the instructions libsodium's AES-GCM needs. This is
    // checked on each call, while the initialisation cost is paid once.
    return crypto_aead_aes256gcm_is_available() == 1;
}

Bytes sodiumSeal(const SecretBytes& key, ByteView nonce, ByteView plaintext) {
    checkKeyAndNonce(key, nonce);
    checkedLength(plaintext.size());  // the same limit as OpenSSL's
    Bytes out(plaintext.size() + kGcmTagSize);
    // The detached form writes the ciphertext at the start of out and the tag right after it. A
    // 5-byte plaintext gives 21 bytes, with the tag at 5 to 20, and no associated data is passed.
    if (crypto_aead_aes256gcm_encrypt_detached(out.data(), out.data() + plaintext.size(), nullptr,
                                               plaintext.data(), plaintext.size(), nullptr, 0,
                                               nullptr, nonce.data(), key.data()) != 0) {
        throw StateError("AES-GCM encryption failed");
    }
    return out;
}

Bytes sodiumOpen(const SecretBytes& key, ByteView nonce, ByteView ciphertextAndTag) {
    const std::size_t cipherLength = checkedOpening(key, nonce, ciphertextAndTag);
    Bytes out(cipherLength);
    if (crypto_aead_aes256gcm_decrypt_detached(out.data(), nullptr, ciphertextAndTag.data(),
                                               cipherLength, ciphertextAndTag.data() + cipherLength,
                                               nullptr, 0, nonce.data(), key.data()) != 0) {
        // The buffer is zeroed before throwing, so nothing written into it outlives the failure.
        sodium_memzero(out.data(), out.size());
        throw AuthenticationError();
    }
    return out;
}

Bytes opensslSeal(const SecretBytes& key, ByteView nonce, ByteView plaintext) {
    const OpenSslFunctions& ssl = openssl();
    checkKeyAndNonce(key, nonce);
    const int length = checkedLength(plaintext.size());
    CipherContext context = startGcm(key, nonce, true);
    Bytes out(plaintext.size() + kGcmTagSize);
    int written = 0;
    int finalWritten = 0;
    // EncryptUpdate is skipped for empty plaintext, which leaves written at 0. GCM's final step
    // adds no bytes, and the tag can only be read after it, into the last 16 bytes of out.
    if ((length > 0 && ssl.EVP_EncryptUpdate(context.get(), out.data(), &written, plaintext.data(),
                                             length) != 1) ||
        ssl.EVP_EncryptFinal_ex(context.get(), out.data() + written, &finalWritten) != 1 ||
        ssl.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize),
                                out.data() + plaintext.size()) != 1) {
        throw StateError("AES-GCM encryption failed");
    }
    return out;
}

Bytes opensslOpen(const SecretBytes& key, ByteView nonce, ByteView ciphertextAndTag) {
    const OpenSslFunctions& ssl = openssl();
    const std::size_t cipherLength = checkedOpening(key, nonce, ciphertextAndTag);
    const int length = static_cast<int>(cipherLength);
    CipherContext context = startGcm(key, nonce, false);
    Bytes out(cipherLength);
    int written = 0;
    if (length > 0 && ssl.EVP_DecryptUpdate(context.get(), out.data(), &written,
                                            ciphertextAndTag.data(), length) != 1) {
        throw StateError("AES-GCM decryption failed");
    }
    // The tag is the last 16 bytes of the input. It is copied out and handed to the context before
    // the final step, which is where OpenSSL compares it.
    std::array<std::uint8_t, kGcmTagSize> tag{};
    std::copy(ciphertextAndTag.end() - kGcmTagSize, ciphertextAndTag.end(), tag.begin());
    if (ssl.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize),
                                tag.data()) != 1) {
        throw StateError("AES-GCM decryption failed");
    }
    int finalWritten = 0;
    // A return other than 1 here means the tag did not match. The decrypted bytes are wiped and
    // the caller sees AuthenticationError, as with the libsodium backend.
    if (ssl.EVP_DecryptFinal_ex(context.get(), out.data() + written, &finalWritten) != 1) {
        wipeMemory(out.data(), out.size());
        throw AuthenticationError();
    }
    return out;
}

}  // namespace aes_gcm

// libsodium's AES-GCM is preferred: it needs no library initialisation, while OpenSSL's first
// call reads its configuration and loads a provider (about 2 MB and a few ms on the way to the
// first codes, which open the vault). OpenSSL serves processors without AES-NI and CLMUL.
Bytes Crypto::aesGcmSeal(const SecretBytes& key, ByteView nonce, ByteView plaintext) {
    return aes_gcm::sodiumAvailable() ? aes_gcm::sodiumSeal(key, nonce, plaintext)
                                      : aes_gcm::opensslSeal(key, nonce, plaintext);
}

Bytes Crypto::aesGcmOpen(const SecretBytes& key, ByteView nonce, ByteView ciphertextAndTag) {
    return aes_gcm::sodiumAvailable() ? aes_gcm::sodiumOpen(key, nonce, ciphertextAndTag)
                                      : aes_gcm::opensslOpen(key, nonce, ciphertextAndTag);
}

Bytes Crypto::aesGcmSealVault(const SecretBytes& key, ByteView nonce,
                              const VaultContents& contents) {
    std::string plaintext = contents.toJsonText();
    // The JSON text holds the vault in plaintext, so it is wiped on the return path and also in
    // the catch-all, which then rethrows the original exception unchanged.
    try {
        Bytes sealed = aesGcmSeal(
            key, nonce,
            ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
        wipeSecret(plaintext);
        return sealed;
    } catch (...) {
        wipeSecret(plaintext);
        throw;
    }
}

SecretBytes Crypto::pbkdf2Sha256(const SecretBytes& password, ByteView salt,
                                 std::uint32_t iterations, std::size_t length) {
    const OpenSslFunctions& ssl = openssl();
    // The count is passed to OpenSSL as int, so 0 and anything above INT_MAX are refused. The
    // password, salt and output lengths go through checkedLength for the same reason.
    if (iterations == 0 ||
        iterations > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        throw ArgumentError("PBKDF2 iteration count is out of range");
    }
    SecretBytes out(length);
    // For an empty password or salt, a pointer to a static byte is passed with length 0, so
    // OpenSSL never receives a null pointer.
    static const char kEmpty = 0;
    const char* passwordData =
        password.empty() ? &kEmpty : reinterpret_cast<const char*>(password.data());
    static const unsigned char kEmptySalt = 0;
    if (ssl.PKCS5_PBKDF2_HMAC(passwordData, checkedLength(password.size()),
                              salt.empty() ? &kEmptySalt : salt.data(), checkedLength(salt.size()),
                              static_cast<int>(iterations), ssl.EVP_sha256(), checkedLength(length),
                              out.data()) != 1) {
        throw StateError("PBKDF2 failed");
    }
    return out;
}

SecretBytes Crypto::argon2id(const SecretBytes& password, ByteView salt,
                             Argon2idParameters parameters, std::size_t length) {
    ensureSodium();
    if (salt.size() != kArgon2SaltSize) {
        throw ArgumentError("Argon2id salt must be 16 bytes");
    }
    // memoryKiB is widened to size_t before multiplying, so the byte count cannot wrap in 32 bits;
    // the default 19456 KiB gives 19,922,944 bytes.
    if (length < crypto_pwhash_BYTES_MIN ||
        parameters.iterations < crypto_pwhash_argon2id_OPSLIMIT_MIN ||
        std::size_t{parameters.memoryKiB} * 1024 < crypto_pwhash_argon2id_MEMLIMIT_MIN) {
        throw ArgumentError("Argon2id parameters are out of range");
    }
    SecretBytes out(length);
    static const char kEmpty = 0;
    const char* passwordData =
        password.empty() ? &kEmpty : reinterpret_cast<const char*>(password.data());
    if (crypto_pwhash(out.data(), out.size(), passwordData, password.size(), salt.data(),
                      parameters.iterations, std::size_t{parameters.memoryKiB} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw StateError("Argon2id ran out of memory");
    }
    return out;
}

QCoro::Task<SecretBytes> Crypto::pbkdf2Sha256Async(SecretBytes password, Bytes salt,
                                                   std::uint32_t iterations, std::size_t length) {
    // The password and salt are moved into the lambda, so the worker owns them for as long as it
    // runs. The awaiting coroutine resumes with the derived key, or with the exception the
    // derivation threw.
    auto work = runInWorker([password = std::move(password), salt = std::move(salt), iterations,
                             length] { return pbkdf2Sha256(password, salt, iterations, length); });
    SecretBytes key = co_await std::move(work);
    co_return key;
}

QCoro::Task<SecretBytes> Crypto::argon2idAsync(SecretBytes password, Bytes salt,
                                               Argon2idParameters parameters, std::size_t length) {
    auto work = runInWorker([password = std::move(password), salt = std::move(salt), parameters,
                             length] { return argon2id(password, salt, parameters, length); });
    SecretBytes key = co_await std::move(work);
    co_return key;
}

Bytes Crypto::ed25519PublicKey(const SecretBytes& seed) {
    return corvane::ed25519PublicKey(seed);
}

Bytes Crypto::ed25519Sign(const SecretBytes& seed, ByteView message) {
    return corvane::ed25519Sign(seed, message);
}

bool Crypto::ed25519Verify(ByteView publicKey, ByteView message, ByteView signature) {
    return corvane::ed25519Verify(publicKey, message, signature);
}

}  // namespace corvane
