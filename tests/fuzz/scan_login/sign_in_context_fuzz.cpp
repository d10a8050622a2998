// Sign-in context objects from arbitrary JSON text, checked against one fixed packet. Checking
// fails only with a FormatError, and an accepted context always offers four distinct choices that
// include the packet's match code. The first input byte's low bits put the packet's own values
// into the object, so inputs get past the early equality checks to the later ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "scan_login/scan_login_client.h"
#include "security/base64.h"

namespace {

// A clock fixed at one whole Unix second, so the packet's lifetime checks give the same answer on
// every run.
class FixedClock final : public corvane::Clock {
  public:
    explicit FixedClock(std::int64_t seconds) : now_(corvane::instantFromEpochSeconds(seconds)) {}
    corvane::Instant now() const override { return now_; }

  private:
    corvane::Instant now_;
};

// The packet's issue time and the clock that decodes it both use this second, so the packet is
// within its lifetime when decoded.
constexpr std::int64_t kNow = 1'750'000'000;

// Built once, on the first call, and shared by every later input; it is called outside the try
// below, so a FormatError thrown here is not caught.
const corvane::ScanLoginPayload& packet() {
    static const corvane::ScanLoginPayload payload = [] {
        // 77 bytes: a header, filler at offsets 8 to 55, and big-endian times at 56 and 60; the
        // rest stays zero.
        corvane::Bytes bytes(77, 0);
        bytes[0] = 'C';
        bytes[1] = 'V';
        bytes[2] = 'S';
        bytes[3] = 'I';
        bytes[4] = 1;
        bytes[5] = 2;
        for (int i = 8; i < 56; ++i) {
            // Each filler byte is i*13 cut to 8 bits: offset 20 gives 260 mod 256 = 4.
            bytes[i] = static_cast<std::uint8_t>(i * 13);
        }
        // Writes the value most significant byte first: 0x01020304 at offset 56 makes bytes 56 to
        // 59 read 1, 2, 3, 4.
        const auto put = [&bytes](std::size_t offset, std::uint32_t value) {
            for (int i = 0; i < 4; ++i) {
                bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
            }
        };
        // The packet is issued at kNow and expires 60 seconds later; kNow is below 2^32, so the
        // 32-bit value keeps it whole.
        put(56, kNow);
        put(60, kNow + 60);
        return corvane::ScanLoginPayload::decode(bytes, FixedClock(kNow));
    }();
    return payload;
}

// Its origin is the same text that fill bit 16 writes into the object.
const corvane::TrustedRelyingParty& party() {
    static const corvane::TrustedRelyingParty row{
        2, "Postwick", corvane::DeepLinkUri::parse("https://mail.norrin.example"), "Postwick"};
    return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte is not part of the JSON; its low five bits choose which packet values are
    // copied into the object.
    const std::uint8_t fill = data[0];
    corvane::Json object;
    try {
        object =
            corvane::parseJson(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    } catch (const corvane::FormatError&) {
        return 0;
    }
    const corvane::ScanLoginPayload& payload = packet();
    // Only objects get these fields; arrays, strings and numbers reach readContext as parsed.
    if (object.is_object()) {
        if (fill & 1) {
            object["channelId"] = payload.channelIdHex();
        }
        if (fill & 2) {
            object["expiresAt"] = payload.expiresAt();
        }
        if (fill & 4) {
            object["matchCode"] = payload.matchCode();
        }
        if (fill & 8) {
            object["browserPublicKey"] = corvane::toBase64UrlUnpadded(payload.browserPublicKey());
        }
        if (fill & 16) {
            object["origin"] = "https://mail.norrin.example";
        }
    }
    try {
        const corvane::ScanLoginContext context =
            corvane::ScanLoginClient::readContext(object, payload, party());
        const auto& choices = context.matchChoices;
        const std::set<std::string> distinct(choices.begin(), choices.end());
        if (choices.size() != 4 || distinct.size() != 4 ||
            std::find(choices.begin(), choices.end(), payload.matchCode()) == choices.end()) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    }
    return 0;
}
