/*
 * Implements SecretBytes as a heap array owned by a unique_ptr plus a size. Destruction and move
 * assignment both go through wipe(), which zeroes the bytes with libsodium before it frees them.
 * Copies build a fresh buffer through the ByteView constructor, and moves hand over the pointer
 * and leave the source empty.
 */
#include "security/secret_bytes.h"

#include <sodium.h>

#include <algorithm>
#include <string_view>

#include "core/crypto_basics.h"

namespace corvane {

// The trailing () zero-fills the array; size 0 allocates nothing, so data() is null when the
// buffer is empty.
SecretBytes::SecretBytes(std::size_t size)
    : bytes_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecretBytes::SecretBytes(ByteView bytes) : SecretBytes(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
}

SecretBytes::SecretBytes(const SecretBytes& other) : SecretBytes(other.view()) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_) {
    // Zeroing the size keeps it matched to the now-null pointer, so the source's later wipe
    // touches nothing.
    other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        // The copy is made first, so an allocation that throws leaves *this unchanged.
        SecretBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The old bytes are zeroed before the memory holding them is released.
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

SecretBytes::~SecretBytes() {
    wipe();
}

SecretBytes SecretBytes::random(std::size_t size) {
    SecretBytes out(size);
    secureRandomFill({out.data(), out.size()});
    return out;
}

SecretBytes SecretBytes::fromText(std::string_view text) {
    return SecretBytes(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool SecretBytes::equals(ByteView other) const noexcept {
    if (other.size() != size_) {
        return false;
    }
    // A size mismatch returns early. Otherwise sodium_memcmp's time does not depend on where the
    // bytes differ, and size 0 never reaches it with null pointers.
    return size_ == 0 || sodium_memcmp(bytes_.get(), other.data(), size_) == 0;
}

void wipeMemory(void* data, std::size_t size) noexcept {
    sodium_memzero(data, size);
}

void SecretBytes::wipe() noexcept {
    if (bytes_) {
        sodium_memzero(bytes_.get(), size_);
    }
    bytes_.reset();
    size_ = 0;
}

}  // namespace corvane
