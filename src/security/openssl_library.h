#pragma once

#include <openssl/evp.h>

namespace corvane {

// The functions of OpenSSL's libcrypto this program calls.
#define CORVANE_OPENSSL_FUNCTIONS(X) \
    X(EVP_CIPHER_CTX_new)            \
    X(EVP_CIPHER_CTX_free)           \
    X(EVP_CIPHER_CTX_ctrl)           \
    X(EVP_CipherInit_ex)             \
    X(EVP_EncryptUpdate)             \
    X(EVP_EncryptFinal_ex)           \
    X(EVP_DecryptUpdate)             \
    X(EVP_DecryptFinal_ex)           \
    X(EVP_aes_256_gcm)               \
    X(EVP_sha256)                    \
    X(PKCS5_PBKDF2_HMAC)             \
    X(EVP_PKEY_new_raw_private_key)  \
    X(EVP_PKEY_new_raw_public_key)   \
    X(EVP_PKEY_get_raw_public_key)   \
    X(EVP_PKEY_free)                 \
    X(EVP_MD_CTX_new)                \
    X(EVP_MD_CTX_free)               \
    X(EVP_DigestSignInit)            \
    X(EVP_DigestSign)                \
    X(EVP_DigestVerifyInit)          \
    X(EVP_DigestVerify)

// libcrypto's functions as pointers, each named as in OpenSSL's headers.
struct OpenSslFunctions {
#define CORVANE_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_OPENSSL_FUNCTIONS(CORVANE_OPENSSL_POINTER)
#undef CORVANE_OPENSSL_POINTER
};

// libcrypto's functions, with the library loaded on the first call (safe from any thread) rather
// than with the program: most starts need none of it, since the vault's AES-GCM runs on libsodium
// where the processor has AES instructions, and loading it costs milliseconds. Throws StateError
// when the library or one of its functions is missing.
const OpenSslFunctions& openssl();

}  // namespace corvane
