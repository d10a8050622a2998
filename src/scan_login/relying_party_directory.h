#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/json.h"
#include "net/http_client.h"
#include "scan_login/trusted_relying_party.h"

namespace corvane {

// The signed list of relying parties the vendor's service publishes. A fetch can only add
// parties to the trusted table; it never replaces or removes one.
class RelyingPartyDirectory {
  public:
    // Everything `verify` checks against besides the document.
    struct Trust {
        Bytes verificationKey;      // the 32-byte Ed25519 public key the service signs with
        std::string trustedDomain;  // where every row's origin must lie
    };

    // The whole fetch, sending to receiving the last byte, is bounded by this.
    static constexpr std::chrono::seconds kFetchTimeout{8};

    // A directory fetched from https://`serviceHost` into `table`; `table` and `clock` must
    // outlive every sync.
    RelyingPartyDirectory(HttpClientFactory clients, TrustedRelyingParties& table,
                          std::string serviceHost, Bytes verificationKey,
                          const Clock& clock = SystemClock::instance());
    // The deployment's service host and key, into the process-wide table.
    static RelyingPartyDirectory forDeployment(HttpClientFactory clients);

    // Fetches, verifies and merges the directory. Never fails: any failure leaves the table as
    // it was, silently. The fetch keeps its own copy of this object, so it may outlive it.
    QCoro::Task<> sync() const;

    // The parties of a directory document in document order, after checking its algorithm,
    // shape, age (60 s ahead, 24 h behind) and signature; the first bad row fails the whole
    // document. Every failure is a FormatError.
    static std::vector<TrustedRelyingParty> verify(const Json& document, const Trust& trust,
                                                   const Clock& clock);
    // The exact text the service signs: object rows cut to their four covered members, sorted by
    // id, with `issuedAt`, in compact JSON.
    static std::string canonicalPayload(const Json& issuedAt, const Json& parties);
    // The verification key of the deployment; empty when the build trusts no directory.
    static Bytes deploymentKey();

  private:
    static QCoro::Task<> fetch(RelyingPartyDirectory self);

    HttpClientFactory clients_;
    TrustedRelyingParties* table_;
    std::string serviceHost_;
    Bytes verificationKey_;
    const Clock* clock_;
};

}  // namespace corvane
