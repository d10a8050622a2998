#pragma once

#include <cstddef>

#include "core/bytes.h"
#include "security/secret_bytes.h"

namespace corvane {

// Sizes of Ed25519 (RFC 8032) values.
inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// The Ed25519 public key of a 32-byte seed (ArgumentError for another length).
Bytes ed25519PublicKey(const SecretBytes& seed);
// The 64-byte Ed25519 signature of the message under the seed's key.
Bytes ed25519Sign(const SecretBytes& seed, ByteView message);
// True when the signature is valid for the message under the 32-byte public key; false for
// wrong lengths or a bad signature.
bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature);

}  // namespace corvane
