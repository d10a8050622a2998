#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "core/auth_account.h"
#include "core/clock.h"
#include "core/deep_link_uri.h"
#include "core/json.h"
#include "net/http_client.h"
#include "scan_login/os_scan_login_key_store.h"
#include "scan_login/relying_party_directory.h"
#include "scan_login/scan_login_payload.h"
#include "scan_login/trusted_relying_party.h"

namespace corvane {

// A sign-in request's context as the relying party's channel reported it, checked against the
// scanned packet. Built only by the client.
struct ScanLoginContext {
    TrustedRelyingParty party;              // resolved from the packet's party id
    DeepLinkUri origin;                     // as the service reported it; same origin as party's
    std::string userAgent;                  // the browser's user agent, "" when none was sent
    std::string matchCode;                  // as reported; equal to the packet's
    std::vector<std::string> matchChoices;  // the four codes the user picks from
};

// The device side of scan-to-sign-in: loads a request's context from the relying party's channel
// and approves or rejects it. One client per approval screen; its HTTP client closes with it.
class ScanLoginClient {
  public:
    // The send up to the response head is bounded by this.
    static constexpr std::chrono::seconds kResponseHeadTimeout{10};

    // `table` and `clock` must outlive the client; `directory` is fetched again when a packet
    // names a party the table does not know.
    ScanLoginClient(std::unique_ptr<HttpClient> http, OsScanLoginKeyStore keys,
                    TrustedRelyingParties& table, RelyingPartyDirectory directory,
                    const Clock& clock = SystemClock::instance());
    ~ScanLoginClient();

    // Fetches the channel's context and checks it field by field against the packet.
    QCoro::Task<ScanLoginContext> loadContext(ScanLoginPayload payload);
    // Approves with the account's current code and this device's key for the party and label,
    // creating that key on first use. Fails on any refusal.
    QCoro::Task<> approve(ScanLoginPayload payload, ScanLoginContext context, AuthAccount account,
                          std::string picked);
    // Tells the channel the user declined.
    QCoro::Task<> reject(ScanLoginPayload payload);

    // Checks a context object against the packet and the party (the member types, the origin,
    // channel, expiry, match code and browser key, in that order) and picks the match choices.
    static ScanLoginContext readContext(const Json& object, const ScanLoginPayload& payload,
                                        const TrustedRelyingParty& party);
    // The user-facing text for a refused channel call, from the service's error code or else
    // from the status.
    static std::string signInHttpError(int status, std::string_view body);

  private:
    void requireFresh(const ScanLoginPayload& payload) const;
    QCoro::Task<TrustedRelyingParty> requireTrustedRelyingParty(int id);
    QCoro::Task<Json> sendJson(std::string method, std::string url, std::optional<Json> body);
    QCoro::Task<SecretBytes> credentialFor(int relyingPartyId, std::string label);

    std::unique_ptr<HttpClient> http_;
    OsScanLoginKeyStore keys_;
    TrustedRelyingParties* table_;
    RelyingPartyDirectory directory_;
    const Clock* clock_;
};

}  // namespace corvane
