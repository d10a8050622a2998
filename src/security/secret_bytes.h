#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/bytes.h"

namespace corvane {

// A fixed-size buffer for key material that overwrites its bytes when it is destroyed or
// replaced. Copies are deep (each copy wipes itself); the size never changes after creation, so
// no reallocation leaves an unwiped copy behind.
class SecretBytes {
  public:
    // An empty buffer.
    SecretBytes() = default;
    // `size` zero bytes.
    explicit SecretBytes(std::size_t size);
    explicit SecretBytes(ByteView bytes);
    // Deep copy.
    SecretBytes(const SecretBytes& other);
    // Takes the other's buffer; the other becomes empty.
    SecretBytes(SecretBytes&& other) noexcept;
    // Wipes the current bytes, then deep-copies.
    SecretBytes& operator=(const SecretBytes& other);
    // Wipes the current bytes, then takes the other's buffer.
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    // Wipes the bytes.
    ~SecretBytes();

    // `size` bytes from the secure random source.
    static SecretBytes random(std::size_t size);
    // The UTF-8 bytes of a text (a passphrase) as a secret buffer.
    static SecretBytes fromText(std::string_view text);

    std::size_t size() const noexcept { return size_; }
    // True when there are no bytes.
    bool empty() const noexcept { return size_ == 0; }
    const std::uint8_t* data() const noexcept { return bytes_.get(); }
    // Write access to the bytes (to fill a freshly sized buffer).
    std::uint8_t* data() noexcept { return bytes_.get(); }
    ByteView view() const noexcept { return {bytes_.get(), size_}; }
    // Constant-time comparison of contents.
    bool equals(ByteView other) const noexcept;

  private:
    void wipe() noexcept;

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// Overwrites `size` bytes from `data` with zeros, in a way the compiler cannot leave out.
void wipeMemory(void* data, std::size_t size) noexcept;

// Overwrites the contents of a buffer that held secret data (the size stays).
template <typename Container>
void wipeSecret(Container& bytes) {
    if (!bytes.empty()) {
        wipeMemory(bytes.data(), bytes.size() * sizeof(*bytes.data()));
    }
}

}  // namespace corvane
