#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "core/bytes.h"
#include "security/secret_bytes.h"

namespace corvane {

// The PIN-sealed envelope of a device link: version 1, a 16-byte PBKDF2 salt, a 12-byte nonce, the
// AES-256-GCM ciphertext and its 16-byte tag. The key is PBKDF2-HMAC-SHA-256 of the six PIN digits
// over 200000 iterations, derived in a worker so the UI thread keeps running.
class DeviceLinkCrypto {
  public:
    // Six independent uniform decimal digits from the secure random source; may start with zeros.
    static std::string randomPin();
    // ArgumentError "Device-link PIN must be exactly 6 digits" unless the text is six ASCII digits.
    static void requirePin(std::string_view pin);
    static Bytes randomBytes(std::size_t count);
    // Seals the plaintext under the PIN with a fresh salt and nonce. ArgumentError for an empty
    // plaintext or a malformed PIN.
    static QCoro::Task<Bytes> seal(Bytes plaintext, std::string pin);
    // Opens an envelope. FormatError "Unsupported device-link envelope" for 45 bytes or fewer or
    // another version, ArgumentError for a malformed PIN, FormatError "Wrong PIN or damaged
    // device-link data" when the cipher refuses it.
    static QCoro::Task<Bytes> open(Bytes envelope, std::string pin);

  private:
    // The AES-256 key for the PIN and salt; checks the PIN first.
    static QCoro::Task<SecretBytes> deriveKey(std::string pin, Bytes salt);
};

}  // namespace corvane
