// Opening export files: only the documented error kinds may come out. The passphrase's key
// derivation (19 MiB of Argon2id per try) would leave time for a handful of inputs a second, so
// the key here is fixed and everything around it is what is fuzzed. A forged tag never passes,
// so the first input byte picks a mode: 0 opens the rest as a file (the header checks); 1 and 2
// seal the rest as the plaintext of a "CVX2" or "CVX1" file first, to reach the contents behind
// the tag.
#include <cstddef>
#include <cstdint>

#include "core/error.h"
#include "security/crypto.h"
#include "security/encrypted_export.h"

namespace {

const corvane::SecretBytes& fixedKey() {
    static const corvane::SecretBytes key(corvane::Bytes(32, 0x5a));
    return key;
}

corvane::SecretBytes deriveFixedKey(corvane::EncryptedExport::Generation, corvane::ByteView) {
    return fixedKey();
}

corvane::Bytes sealPlaintext(const char* magic, corvane::ByteView plaintext) {
    const corvane::Bytes salt(16, 0x11);
    const corvane::Bytes nonce(12, 0x22);
    corvane::Bytes file = corvane::bytesOf(magic);
    file.insert(file.end(), salt.begin(), salt.end());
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
    corvane::Bytes file;
    switch (data[0] % 3) {
        case 0:
            file.assign(rest.begin(), rest.end());
            break;
        case 1:
            file = sealPlaintext("CVX2", rest);
            break;
        default:
            file = sealPlaintext("CVX1", rest);
            break;
    }
    try {
        const corvane::VaultContents contents =
            corvane::EncryptedExport::openContentsWithKey(file, deriveFixedKey);
        // What opens must read back the same from its own JSON form.
        const corvane::VaultContents again =
            corvane::VaultContents::fromJsonText(contents.toJsonText());
        if (again.accounts != contents.accounts || again.logins != contents.logins) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    } catch (const corvane::TypeError&) {
    } catch (const corvane::AuthenticationError&) {
    }
    return 0;
}
