#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "security/secret_bytes.h"
#include "service.h"

namespace corvane::demo {

// Who the demo party is. The origin must be the one the relying-party directory publishes for
// `partyId`, since the program compares the two and signs the canonical form.
struct DemoPartySettings {
    int partyId = 3;                                     // the id its sign-in packets carry
    std::string name = "Corvane Demo";                   // shown on the page
    std::string accountIssuer = "Corvane Demo";          // issuer of the accounts it enrolls
    std::string origin = "https://demo.norrin.example";  // canonical: https, host, no path
    std::int64_t signInLifetime = 60;       // seconds a sign-in circle and channel live
    std::int64_t enrollmentLifetime = 600;  // seconds an enrollment circle lives
    int circleSide = 640;                   // pixels of the circles' PNG rasters
};

// How a sign-in channel ended, or that it has not.
enum class ChannelState { waiting, approved, rejected, refused, expired };

// The demo relying party: enrolls TOTP accounts by a circle, and signs browsers in when the
// program approves their sign-in circle. It keeps everything in memory and answers requests
// without knowing about sockets, so the same object serves the demo program and the tests.
// Safe to call from several threads at once.
//
// Pages: "/" (both parts), "/enroll", "/signin", "/demo.css", "/demo.js".
// Browser API: POST "/api/demo/enrollments" {"label"} and POST "/api/demo/sign-ins" {} give a
// circle as a PNG data URL; GET "/api/demo/sign-ins/<channel>?watch=<token>" tells the page how
// its sign-in ended.
// Program API: GET ".../channel/<channel>/context", POST ".../approve" and POST ".../reject"
// under "/api/auth/scan/channel/".
class DemoRelyingParty final : public server::RequestHandler {
  public:
    // `now` gives the current Unix time in seconds.
    DemoRelyingParty(DemoPartySettings settings, std::function<std::int64_t()> now);

    // The answer to one complete request. Never throws.
    server::Reply handle(const server::Request& request) override;
    // The largest body any request may carry.
    static constexpr std::size_t kBodyLimit = 4096;
    std::size_t bodyLimit(std::string_view, std::string_view) const override { return kBodyLimit; }

    // The settings it runs with.
    const DemoPartySettings& settings() const { return settings_; }
    // The row of the relying-party directory that makes the program trust this party.
    std::string directoryRow() const;

    // An opened sign-in as the browser learns it.
    struct OpenedSignIn {
        std::string channelId;  // 32 lower-case hex digits
        Bytes packet;           // the 77-byte "CVSI" packet of the circle
        std::string matchCode;  // the two digits shown beside it
        std::string watch;      // the token that reads the channel's end
    };
    // Opens a channel for a browser with this user agent (the browser API's sign-in call).
    OpenedSignIn openSignIn(std::string userAgent);
    // Enrolls `label` with a fresh secret and returns the "CRVN" packet; FormatError when the
    // label is unusable, StateError when it is taken (the browser API's enrollment call).
    Bytes enroll(std::string_view label);
    // The channel's state and, once approved, the label that signed in.
    std::pair<ChannelState, std::string> channelState(std::string_view channelId);

  private:
    struct Account {
        SecretBytes secret;                        // the 20-byte TOTP secret
        std::optional<Bytes> publicKey;            // recorded by the first approval
        std::optional<std::uint64_t> lastCounter;  // the newest counter an approval used
    };
    struct Channel {
        Bytes id;                // 16 bytes
        Bytes browserPublicKey;  // 32 bytes, made for this channel
        std::int64_t expiresAt = 0;
        std::string userAgent;
        std::string watch;  // the opening page's token
        ChannelState state = ChannelState::waiting;
        std::string label;  // who signed in
    };

    server::Reply page(std::string_view path) const;
    server::Reply enrollCall(const server::Request& request);
    server::Reply openSignInCall(const server::Request& request);
    server::Reply watchCall(const server::Request& request, std::string_view channelId);
    server::Reply channelCall(const server::Request& request, std::string_view rest);
    server::Reply context(Channel& channel) const;
    server::Reply approve(Channel& channel, std::string_view body);
    // The open, unexpired channel with the id, or none (expired ones are marked so).
    Channel* openChannel(std::string_view channelId, std::int64_t now);
    void purge(std::int64_t now);

    DemoPartySettings settings_;
    std::function<std::int64_t()> now_;
    std::mutex mutex_;
    std::map<std::string, Account, std::less<>> accounts_;  // by label
    std::map<std::string, Channel, std::less<>> channels_;  // by lower-case hex id
};

// The circle of a packet as the PNG the page shows ("data:image/png;base64,…").
std::string circleDataUrl(ByteView packet, int side);

}  // namespace corvane::demo
