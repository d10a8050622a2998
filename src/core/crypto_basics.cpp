#include "core/crypto_basics.h"

#include <sodium.h>

#include <array>
#include <cstring>

#include "core/error.h"
#include "core/sha1.h"

namespace corvane {
namespace {

// The three digests behind one streaming interface for HMAC. SHA-256 and SHA-512 come from
// libsodium and SHA-1 from our own unit, none of which needs a library initialised first: the
// start-up path computes codes without loading OpenSSL.
struct Sha1Digest {
    static constexpr std::size_t kBlockSize = Sha1::kBlockSize;
    static constexpr std::size_t kSize = Sha1::kDigestSize;
    Sha1 state;
    void update(ByteView data) { state.update(data); }
    void finish(std::uint8_t* out) { state.finish(std::span<std::uint8_t, kSize>(out, kSize)); }
};

struct Sha256Digest {
    static constexpr std::size_t kBlockSize = 64;
    static constexpr std::size_t kSize = crypto_hash_sha256_BYTES;
    crypto_hash_sha256_state state{};
    Sha256Digest() { crypto_hash_sha256_init(&state); }
    ~Sha256Digest() { sodium_memzero(&state, sizeof state); }
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;
    void update(ByteView data) { crypto_hash_sha256_update(&state, data.data(), data.size()); }
    void finish(std::uint8_t* out) {
        crypto_hash_sha256_final(&state, out);
        crypto_hash_sha256_init(&state);
    }
};

struct Sha512Digest {
    static constexpr std::size_t kBlockSize = 128;
    static constexpr std::size_t kSize = crypto_hash_sha512_BYTES;
    crypto_hash_sha512_state state{};
    Sha512Digest() { crypto_hash_sha512_init(&state); }
    ~Sha512Digest() { sodium_memzero(&state, sizeof state); }
    Sha512Digest(const Sha512Digest&) = delete;
    Sha512Digest& operator=(const Sha512Digest&) = delete;
    void update(ByteView data) { crypto_hash_sha512_update(&state, data.data(), data.size()); }
    void finish(std::uint8_t* out) {
        crypto_hash_sha512_final(&state, out);
        crypto_hash_sha512_init(&state);
    }
};

// HMAC (RFC 2104) over one digest; writes Digest::kSize bytes to `out`.
template <typename Digest>
std::size_t hmacWith(ByteView key, ByteView data, std::uint8_t* out) {
    constexpr std::size_t blockSize = Digest::kBlockSize;
    // Key and pads live in one buffer that is wiped however the function ends.
    struct Pads {
        std::array<std::uint8_t, blockSize> key{};
        std::array<std::uint8_t, blockSize> pad{};
        ~Pads() { sodium_memzero(this, sizeof *this); }
    } pads;
    Digest digest;
    // A key longer than a block is replaced by its digest; a shorter one is padded with zeros.
    if (key.size() > blockSize) {
        digest.update(key);
        digest.finish(pads.key.data());
    } else if (!key.empty()) {
        std::memcpy(pads.key.data(), key.data(), key.size());
    }
    for (std::size_t i = 0; i < blockSize; ++i) {
        pads.pad[i] = pads.key[i] ^ 0x36;
    }
    digest.update(pads.pad);
    digest.update(data);
    digest.finish(out);
    for (std::size_t i = 0; i < blockSize; ++i) {
        pads.pad[i] = pads.key[i] ^ 0x5c;
    }
    digest.update(pads.pad);
    digest.update(ByteView(out, Digest::kSize));
    digest.finish(out);
    return Digest::kSize;
}

}  // namespace

void secureRandomFill(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return;
    }
    // libsodium reads the kernel's generator (getrandom); a kernel that cannot give random bytes
    // ends the process inside libsodium rather than handing out weak ones.
    static const int status = sodium_init();
    if (status < 0) {
        throw StateError("The secure random source failed");
    }
    randombytes_buf(out.data(), out.size());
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
    Sha256Digest digest;
    digest.update(data);
    digest.finish(out.data());
    return out;
}

std::size_t hmacInto(HashFunction hash, ByteView key, ByteView data, std::span<std::uint8_t> out) {
    if (out.size() < 64) {
        throw ArgumentError("HMAC output buffer is too small");
    }
    switch (hash) {
        case HashFunction::sha1:
            return hmacWith<Sha1Digest>(key, data, out.data());
        case HashFunction::sha256:
            return hmacWith<Sha256Digest>(key, data, out.data());
        case HashFunction::sha512:
            return hmacWith<Sha512Digest>(key, data, out.data());
    }
    throw StateError("Digest unavailable");
}

Bytes hmac(HashFunction hash, ByteView key, ByteView data) {
    std::array<std::uint8_t, 64> buffer{};
    const std::size_t length = hmacInto(hash, key, data, buffer);
    return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace corvane
