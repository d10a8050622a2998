/*
 * Seals and opens the PIN-protected envelope a device link travels in: a six-digit PIN is checked,
 * stretched with PBKDF2 over a random salt into an AES key, and that key seals or opens the
 * payload with AES-GCM. Both seal and open go through deriveKey, so a malformed PIN is refused in
 * either direction before any key work starts.
 */
#include "device_link/device_link_crypto.h"

#include "core/crypto_basics.h"
#include "core/error.h"
#include "security/crypto.h"

namespace corvane {
namespace {

constexpr std::uint8_t kEnvelopeVersion = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::uint32_t kIterations = 200000;
constexpr std::size_t kHeaderSize = 1 + kSaltSize + kGcmNonceSize;  // 29
// An envelope of exactly this size would hold an empty ciphertext, which seal never produces, so
// open refuses it.
constexpr std::size_t kOverhead = kHeaderSize + kGcmTagSize;        // 45

}  // namespace

std::string DeviceLinkCrypto::randomPin() {
    std::string pin;
    for (int i = 0; i < 6; ++i) {
        // Built as text rather than a number so leading zeros survive, as in "004912".
        pin.push_back(static_cast<char>('0' + secureRandomBelow(10)));
    }
    return pin;
}

void DeviceLinkCrypto::requirePin(std::string_view pin) {
    if (pin.size() != 6 || pin.find_first_not_of("0123456789") != std::string_view::npos) {
        throw ArgumentError("Device-link PIN must be exactly 6 digits");
    }
}

Bytes DeviceLinkCrypto::randomBytes(std::size_t count) {
    return secureRandomBytes(count);
}

QCoro::Task<SecretBytes> DeviceLinkCrypto::deriveKey(std::string pin, Bytes salt) {
    requirePin(pin);
    SecretBytes password = SecretBytes::fromText(pin);
    wipeSecret(pin);  // the digits live on only in the self-wiping buffer
    QCoro::Task<SecretBytes> deriving =
        Crypto::pbkdf2Sha256Async(std::move(password), std::move(salt), kIterations, kAesKeySize);
    SecretBytes key = co_await std::move(deriving);
    co_return key;
}

QCoro::Task<Bytes> DeviceLinkCrypto::seal(Bytes plaintext, std::string pin) {
    if (plaintext.empty()) {
        throw ArgumentError("Device-link snapshot is empty");
    }
    // A fresh salt and nonce on every seal means the same snapshot under the same PIN yields a
    // different key and envelope each time.
    const Bytes salt = randomBytes(kSaltSize);
    const Bytes nonce = randomBytes(kGcmNonceSize);
    QCoro::Task<SecretBytes> deriving = deriveKey(std::move(pin), salt);
    const SecretBytes key = co_await std::move(deriving);
    const Bytes sealed = Crypto::aesGcmSeal(key, nonce, plaintext);

    Bytes envelope;
    envelope.reserve(kHeaderSize + sealed.size());
    envelope.push_back(kEnvelopeVersion);
    envelope.insert(envelope.end(), salt.begin(), salt.end());
    envelope.insert(envelope.end(), nonce.begin(), nonce.end());
    envelope.insert(envelope.end(), sealed.begin(), sealed.end());
    co_return envelope;
}

QCoro::Task<Bytes> DeviceLinkCrypto::open(Bytes envelope, std::string pin) {
    // The version is checked before the PIN, so a foreign envelope reports a format error even
    // when the PIN is malformed.
    if (envelope.size() <= kOverhead || envelope[0] != kEnvelopeVersion) {
        throw FormatError("Unsupported device-link envelope");
    }
    const ByteView view(envelope);
    Bytes salt(view.begin() + 1, view.begin() + 1 + kSaltSize);
    QCoro::Task<SecretBytes> deriving = deriveKey(std::move(pin), std::move(salt));
    const SecretBytes key = co_await std::move(deriving);
    // Any cipher failure becomes one message, so a wrong PIN and altered bytes look the same; a
    // PIN error from deriveKey is raised above, outside this try.
    try {
        co_return Crypto::aesGcmOpen(key, view.subspan(1 + kSaltSize, kGcmNonceSize),
                                     view.subspan(kHeaderSize));
    } catch (const CorvaneError&) {
        throw FormatError("Wrong PIN or damaged device-link data");
    }
}

}  // namespace corvane
