#pragma once

#include <cstdint>
#include <string_view>

#include <QCoroTask>

#include "core/bytes.h"
#include "core/crypto_basics.h"
#include "core/vault_contents.h"
#include "security/ed25519.h"
#include "security/secret_bytes.h"

namespace corvane {

// Sizes of the AES-256-GCM construction used by every sealed format of the system.
inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;
// Argon2id salt length (the only one libsodium accepts).
inline constexpr std::size_t kArgon2SaltSize = 16;

// Argon2id cost parameters; parallelism is always 1.
struct Argon2idParameters {
    std::uint32_t memoryKiB = 19456;  // memory in KiB
    std::uint32_t iterations = 2;     // passes over the memory
};

// Cryptographic operations of the system, on OpenSSL 3 libcrypto and libsodium. Secure random
// bytes, SHA-256 and HMAC come from core/crypto_basics.h, included here.
class Crypto {
  public:
    // AES-256-GCM encryption without associated data: ciphertext followed by the 16-byte tag.
    // ArgumentError for a key other than 32 bytes or a nonce other than 12.
    static Bytes aesGcmSeal(const SecretBytes& key, ByteView nonce, ByteView plaintext);
    // Verifies and decrypts `ciphertext || tag` (at least 16 bytes). A wrong key or any changed
    // byte fails with AuthenticationError and yields nothing.
    static Bytes aesGcmOpen(const SecretBytes& key, ByteView nonce, ByteView ciphertextAndTag);
    // Seals the vault's compact JSON text with AES-256-GCM; the plaintext is wiped afterwards.
    static Bytes aesGcmSealVault(const SecretBytes& key, ByteView nonce,
                                 const VaultContents& contents);

    // PBKDF2 with HMAC-SHA-256 (RFC 8018); `iterations` ≥ 1.
    static SecretBytes pbkdf2Sha256(const SecretBytes& password, ByteView salt,
                                    std::uint32_t iterations, std::size_t length);
    // Argon2id version 1.3 (RFC 9106), parallelism 1, no secret or associated data; the salt
    // must be 16 bytes.
    static SecretBytes argon2id(const SecretBytes& password, ByteView salt,
                                Argon2idParameters parameters, std::size_t length);

    // pbkdf2Sha256 run in a worker thread, awaited from the calling thread's event loop.
    static QCoro::Task<SecretBytes> pbkdf2Sha256Async(SecretBytes password, Bytes salt,
                                                      std::uint32_t iterations, std::size_t length);
    // argon2id run in a worker thread, awaited from the calling thread's event loop.
    static QCoro::Task<SecretBytes> argon2idAsync(SecretBytes password, Bytes salt,
                                                  Argon2idParameters parameters,
                                                  std::size_t length);

    // The Ed25519 public key of a 32-byte seed.
    static Bytes ed25519PublicKey(const SecretBytes& seed);
    // The 64-byte Ed25519 signature of the message under the seed's key.
    static Bytes ed25519Sign(const SecretBytes& seed, ByteView message);
    // True when the signature is valid for the message under the 32-byte public key; false for
    // wrong lengths or a bad signature.
    static bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature);
};

}  // namespace corvane
