// Opening vault file bytes under a fixed key: only the documented error kinds may come out.
// A forged tag never passes, so the first input byte picks a mode: 0 opens the rest as a file;
// anything else seals the rest as the plaintext first, to reach the JSON decoding behind the tag.
#include <cstddef>
#include <cstdint>

#include "core/error.h"
#include "security/crypto.h"
#include "security/encrypted_vault.h"

namespace {

const corvane::SecretBytes& fixedKey() {
    static const corvane::SecretBytes key(corvane::Bytes(32, 0x42));
    return key;
}

corvane::Bytes sealPlaintext(corvane::ByteView plaintext) {
    const corvane::Bytes nonce(12, 0x24);
    corvane::Bytes file = corvane::bytesOf("CVV1");
    file.insert(file.end(), nonce.begin(), nonce.end());
    const corvane::Bytes sealed = corvane::Crypto::aesGcmSeal(fixedKey(), nonce, plaintext);
    file.insert(file.end(), sealed.begin(), sealed.end());
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const corvane::ByteView rest(data + 1, size - 1);
    const corvane::Bytes file =
        data[0] == 0 ? corvane::Bytes(rest.begin(), rest.end()) : sealPlaintext(rest);
    try {
        const corvane::VaultContents contents = corvane::EncryptedVault::open(file, fixedKey());
        // What opens must seal and open to the same lists.
        const corvane::VaultContents again = corvane::EncryptedVault::open(
            corvane::EncryptedVault::seal(contents, fixedKey()), fixedKey());
        if (again.accounts != contents.accounts || again.logins != contents.logins) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    } catch (const corvane::TypeError&) {
    } catch (const corvane::AuthenticationError&) {
    }
    return 0;
}
