#include "core/crypto_basics.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "core/error.h"

namespace corvane {
namespace {

// The digest's implementation, fetched from the default provider once per process, when first
// needed (a fetch costs, and a short-lived command needs one digest).
const EVP_MD* fetchedDigestOf(HashFunction hash) {
    const EVP_MD* md = nullptr;
    switch (hash) {
        case HashFunction::sha1: {
            static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
            md = sha1;
            break;
        }
        case HashFunction::sha256: {
            static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
            md = sha256;
            break;
        }
        case HashFunction::sha512: {
            static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
            md = sha512;
            break;
        }
    }
    if (md == nullptr) {
        throw StateError("Digest unavailable");
    }
    return md;
}

// The largest block of the three digests (SHA-512's).
constexpr std::size_t kMaxBlockSize = 128;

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
    if (EVP_Digest(data.data(), data.size(), out.data(), &length,
                   fetchedDigestOf(HashFunction::sha256), nullptr) != 1) {
        throw StateError("SHA-256 failed");
    }
    return out;
}

std::size_t hmacInto(HashFunction hash, ByteView key, ByteView data, std::span<std::uint8_t> out) {
    if (out.size() < 64) {
        throw ArgumentError("HMAC output buffer is too small");
    }
    // HMAC written out over a digest fetched once: OpenSSL's one-call HMAC looks the digest up
    // in its provider tables on every call, which cost four times the hashing itself here.
    const EVP_MD* md = fetchedDigestOf(hash);
    const auto blockSize = static_cast<std::size_t>(EVP_MD_get_block_size(md));
    const auto digestSize = static_cast<std::size_t>(EVP_MD_get_size(md));
    // One digest context per thread, kept for the thread's life.
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(
        EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Key and pads live in one buffer that is wiped however the function ends.
    struct Pads {
        std::array<std::uint8_t, kMaxBlockSize> key{};
        std::array<std::uint8_t, kMaxBlockSize> pad{};
        ~Pads() { OPENSSL_cleanse(this, sizeof *this); }
    } pads;
    const auto digest = [&](ByteView first, ByteView second, std::uint8_t* result) {
        unsigned int length = 0;
        if (!context || EVP_DigestInit_ex2(context.get(), md, nullptr) != 1 ||
            EVP_DigestUpdate(context.get(), first.data(), first.size()) != 1 ||
            EVP_DigestUpdate(context.get(), second.data(), second.size()) != 1 ||
            EVP_DigestFinal_ex(context.get(), result, &length) != 1) {
            throw StateError("HMAC failed");
        }
    };
    // A key longer than a block is replaced by its digest; a shorter one is padded with zeros.
    if (key.size() > blockSize) {
        digest(key, {}, pads.key.data());
    } else if (!key.empty()) {
        std::memcpy(pads.key.data(), key.data(), key.size());
    }
    const ByteView padView(pads.pad.data(), blockSize);
    for (std::size_t i = 0; i < blockSize; ++i) {
        pads.pad[i] = pads.key[i] ^ 0x36;
    }
    digest(padView, data, out.data());
    for (std::size_t i = 0; i < blockSize; ++i) {
        pads.pad[i] = pads.key[i] ^ 0x5c;
    }
    digest(padView, ByteView(out.data(), digestSize), out.data());
    return digestSize;
}

Bytes hmac(HashFunction hash, ByteView key, ByteView data) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> buffer{};
    const std::size_t length = hmacInto(hash, key, data, buffer);
    return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace corvane
