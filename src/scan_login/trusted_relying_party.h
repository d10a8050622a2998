#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/deep_link_uri.h"

namespace corvane {

// A relying party the program trusts to ask for sign-in approvals. An immutable value.
struct TrustedRelyingParty {
    int id = 0;                 // the id sign-in packets carry, 1 to 255
    std::string name;           // shown on the approval screen and in the authentication prompt
    DeepLinkUri origin;         // the party's https origin, home of its sign-in channel
    std::string accountIssuer;  // the issuer a vault account must carry to approve for it

    // The URL of one action ("context", "approve", "reject") of a sign-in channel: the origin
    // with its path replaced by "/api/auth/scan/channel/<channel>/<action>", every other part
    // carried over.
    std::string channelEndpoint(std::string_view channelIdHex, std::string_view action) const;
};

// Whether the origin may belong to a relying party: https, a host, no explicit port other than
// 443, and a host (compared in lower case) that is the trusted domain or lies below it. Path,
// query and fragment are not examined.
bool isTrustedOrigin(const DeepLinkUri& origin, std::string_view trustedDomain);

// The table of trusted relying parties: the built-in rows first, in their fixed order, then rows
// a verified directory added. It only grows, and never replaces a row.
class TrustedRelyingParties {
  public:
    // A table starting from `builtIn`, trusting new rows only on `trustedDomain`.
    TrustedRelyingParties(std::vector<TrustedRelyingParty> builtIn, std::string trustedDomain);

    // The process-wide table, made on first use from the deployment's built-in rows.
    static TrustedRelyingParties& shared();
    // The seven built-in rows of this deployment, in table order.
    static std::vector<TrustedRelyingParty> builtInRows();

    // The party with the id; FormatError "This sign-in provider is not trusted by Corvane" when
    // the table has none.
    TrustedRelyingParty require(int id) const;
    // Adds each party whose id is new and whose origin is trusted, in list order; the first row
    // for an id wins and existing rows are never compared or changed.
    void mergeDirectory(const std::vector<TrustedRelyingParty>& parties);
    // The trusted-origin rule on this table's domain.
    bool trustedOrigin(const DeepLinkUri& origin) const;
    // Every row in table order.
    const std::vector<TrustedRelyingParty>& rows() const { return rows_; }
    // The domain relying parties must live on.
    const std::string& trustedDomain() const { return trustedDomain_; }

  private:
    std::vector<TrustedRelyingParty> rows_;
    std::string trustedDomain_;
};

}  // namespace corvane
