// Relying-party directory documents from arbitrary JSON text. Verification fails only with a
// FormatError. Inputs whose first byte is odd are signed by the harness over their own canonical
// text before verifying, so the row checks behind the signature are reached too; such a document
// fails only on its rows, never on the signature.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "scan_login/relying_party_directory.h"
#include "security/base64.h"
#include "security/crypto.h"

namespace {

class FixedClock final : public corvane::Clock {
  public:
    explicit FixedClock(std::int64_t seconds) : now_(corvane::instantFromEpochSeconds(seconds)) {}
    corvane::Instant now() const override { return now_; }

  private:
    corvane::Instant now_;
};

const corvane::SecretBytes& harnessSeed() {
    static const corvane::SecretBytes seed(corvane::Bytes(32, 0x42));
    return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool resign = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    corvane::Json document;
    try {
        document = corvane::parseJson(text);
    } catch (const corvane::FormatError&) {
        return 0;
    }
    // The clock follows the document so that its age does not stop every input.
    std::int64_t now = 1'750'000'000;
    if (document.is_object() && document.contains("issuedAt") &&
        corvane::isJsonInteger(document["issuedAt"])) {
        const std::int64_t issued = document["issuedAt"].get<std::int64_t>();
        if (issued > -corvane::kLargestEpochSeconds / 2 &&
            issued < corvane::kLargestEpochSeconds / 2) {
            now = issued;
        }
    }
    bool signedHere = false;
    if (resign && document.is_object() && document.contains("issuedAt") &&
        document.contains("parties") && document["parties"].is_array()) {
        try {
            const std::string canonical = corvane::RelyingPartyDirectory::canonicalPayload(
                document["issuedAt"], document["parties"]);
            corvane::Bytes message = corvane::bytesOf("CORVANE-RP-DIRECTORY-V1");
            message.push_back(0);
            message.insert(message.end(), canonical.begin(), canonical.end());
            document["signature"] =
                corvane::toBase64UrlUnpadded(corvane::Crypto::ed25519Sign(harnessSeed(), message));
            signedHere = true;
        } catch (const corvane::FormatError&) {
        }
    }
    const corvane::RelyingPartyDirectory::Trust trust{
        corvane::Crypto::ed25519PublicKey(harnessSeed()), "norrin.example"};
    try {
        corvane::RelyingPartyDirectory::verify(document, trust, FixedClock(now));
    } catch (const corvane::FormatError& error) {
        if (signedHere && error.message() == "Relying-party directory signature failed") {
            __builtin_trap();
        }
    }
    return 0;
}
