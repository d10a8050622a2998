#include "core/crypto_basics.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits>

#include "core/error.h"

namespace corvane {
namespace {

const EVP_MD* digestOf(HashFunction hash) {
    switch (hash) {
        case HashFunction::sha1:
            return EVP_sha1();
        case HashFunction::sha256:
            return EVP_sha256();
        case HashFunction::sha512:
            return EVP_sha512();
    }
    return EVP_sha1();
}

}  // namespace

void secureRandomFill(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return;
    }
    if (out.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throw StateError("The secure random source failed");
    }
}

Bytes secureRandomBytes(std::size_t count) {
    Bytes out(count);
    secureRandomFill(out);
    return out;
}

std::uint32_t secureRandomBelow(std::uint32_t bound) {
    if (bound == 0) {
        throw ArgumentError("Random bound must be positive");
    }
    // Draws above the largest multiple of `bound` are thrown away so every result is equally
    // likely.
    const std::uint64_t range = std::uint64_t{1} << 32;
    const std::uint64_t limit = range - range % bound;
    for (;;) {
        std::uint32_t draw = 0;
        secureRandomFill({reinterpret_cast<std::uint8_t*>(&draw), sizeof draw});
        if (draw < limit) {
            return draw % bound;
        }
    }
}

std::array<std::uint8_t, 32> sha256(ByteView data) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw StateError("SHA-256 failed");
    }
    return out;
}

std::size_t hmacInto(HashFunction hash, ByteView key, ByteView data, std::span<std::uint8_t> out) {
    if (out.size() < 64) {
        throw ArgumentError("HMAC output buffer is too small");
    }
    if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw ArgumentError("HMAC key is too long");
    }
    unsigned int length = 0;
    // An empty key is valid for HMAC; OpenSSL wants a non-null pointer for it.
    static const std::uint8_t kEmpty = 0;
    const std::uint8_t* keyData = key.empty() ? &kEmpty : key.data();
    if (HMAC(digestOf(hash), keyData, static_cast<int>(key.size()), data.data(), data.size(),
             out.data(), &length) == nullptr) {
        throw StateError("HMAC failed");
    }
    return length;
}

Bytes hmac(HashFunction hash, ByteView key, ByteView data) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> buffer{};
    const std::size_t length = hmacInto(hash, key, data, buffer);
    return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace corvane
