#pragma once

// The two AES-256-GCM implementations behind Crypto::aesGcmSeal and Crypto::aesGcmOpen, for
// crypto.cpp and its tests only. Both take and give the layout of those two: no associated data,
// a 12-byte nonce and the 16-byte tag after the ciphertext; both check the key and nonce sizes
// (ArgumentError) and fail an open with AuthenticationError after wiping what was decrypted.

#include "core/bytes.h"
#include "security/secret_bytes.h"

namespace corvane::aes_gcm {

// Whether libsodium's AES-256-GCM runs on this processor (it needs AES-NI and CLMUL); fails
// with StateError when libsodium cannot be initialised.
bool sodiumAvailable();
// Seals through libsodium; only when sodiumAvailable().
Bytes sodiumSeal(const SecretBytes& key, ByteView nonce, ByteView plaintext);
// Verifies and opens through libsodium; only when sodiumAvailable().
Bytes sodiumOpen(const SecretBytes& key, ByteView nonce, ByteView ciphertextAndTag);

// Seals through OpenSSL's libcrypto (initialises the library on its first call).
Bytes opensslSeal(const SecretBytes& key, ByteView nonce, ByteView plaintext);
// Verifies and opens through OpenSSL's libcrypto.
Bytes opensslOpen(const SecretBytes& key, ByteView nonce, ByteView ciphertextAndTag);

}  // namespace corvane::aes_gcm
