/*
 * Derives Ed25519 public keys, signs and verifies on OpenSSL's EVP_PKEY interface. A 32-byte seed
 * becomes a private key object through ed25519PrivateKey, which public-key derivation and signing
 * share, while verification builds its key from the raw public bytes instead. Key and digest
 * contexts live in unique_ptrs whose deleters call the matching OpenSSL free functions.
 */
#include "security/ed25519.h"

#include <memory>

#include "core/error.h"
#include "security/openssl_library.h"

namespace corvane {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { openssl().EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { openssl().EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

Pkey ed25519PrivateKey(const SecretBytes& seed) {
    if (seed.size() != kEd25519SeedSize) {
        throw ArgumentError("Ed25519 seed must be 32 bytes");
    }
    Pkey key(openssl().EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(),
                                                    seed.size()));
    if (!key) {
        throw StateError("Ed25519 key could not be created");
    }
    return key;
}

}  // namespace

Bytes ed25519PublicKey(const SecretBytes& seed) {
    const OpenSslFunctions& ssl = openssl();
    const Pkey key = ed25519PrivateKey(seed);
    Bytes out(kEd25519PublicKeySize);
    // length goes in as the buffer size and comes back as the number of bytes written; any value
    // other than 32 is treated as a failure.
    std::size_t length = out.size();
    if (ssl.EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 ||
        length != out.size()) {
        throw StateError("Ed25519 public key could not be derived");
    }
    return out;
}

Bytes ed25519Sign(const SecretBytes& seed, ByteView message) {
    const OpenSslFunctions& ssl = openssl();
    const Pkey key = ed25519PrivateKey(seed);
    MdContext context(ssl.EVP_MD_CTX_new());
    Bytes out(kEd25519SignatureSize);
    std::size_t length = out.size();
    static const std::uint8_t kEmpty = 0;
    // Ed25519 signs in one pass, so the init takes no digest and EVP_DigestSign gets the whole
    // message. An empty message is given a pointer to a static byte with length 0.
    if (!context ||
        ssl.EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        ssl.EVP_DigestSign(context.get(), out.data(), &length,
                           message.empty() ? &kEmpty : message.data(), message.size()) != 1 ||
        length != out.size()) {
        throw StateError("Ed25519 signing failed");
    }
    return out;
}

bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature) {
    const OpenSslFunctions& ssl = openssl();
    // Bad input yields false rather than an exception: wrong sizes, a public key OpenSSL rejects,
    // a missing context, or any EVP_DigestVerify result other than 1, errors included.
    if (publicKey.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) {
        return false;
    }
    const Pkey key(ssl.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(),
                                                   publicKey.size()));
    if (!key) {
        return false;
    }
    MdContext context(ssl.EVP_MD_CTX_new());
    static const std::uint8_t kEmpty = 0;
    return context &&
           ssl.EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           ssl.EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                                message.empty() ? &kEmpty : message.data(), message.size()) == 1;
}

}  // namespace corvane
