/*
 * Holds the relying parties allowed to ask for sign-in approvals, checks that an origin lies on
 * the trusted domain, and builds a party's sign-in channel URLs. The process-wide table starts
 * from built-in rows; directory rows are appended only when their id is new and their origin
 * passes the domain rule.
 */
#include "scan_login/trusted_relying_party.h"

#include <algorithm>

#include "core/error.h"
#include "core/text.h"
#include "deployment/deployment_settings.h"

namespace corvane {
namespace {

TrustedRelyingParty builtIn(int id, std::string_view name, std::string_view issuer,
                            std::string_view host) {
    return TrustedRelyingParty{id, std::string(name),
                               DeepLinkUri::parse("https://" + std::string(host)),
                               std::string(issuer)};
}

}  // namespace

std::string TrustedRelyingParty::channelEndpoint(std::string_view channelIdHex,
                                                 std::string_view action) const {
    std::string url = origin.scheme() + "://";
    if (!origin.userInfo().empty()) {
        url += origin.userInfo();
        url += '@';
    }
    url += origin.host();
    if (origin.port()) {
        url += ':';
        url += std::to_string(*origin.port());
    }
    url += "/api/auth/scan/channel/";
    url += channelIdHex;
    url += "/";
    url += action;
    if (origin.hasQuery()) {
        url += '?';
        url += origin.query();
    }
    if (origin.hasFragment()) {
        url += '#';
        url += origin.fragment();
    }
    return url;
}

bool isTrustedOrigin(const DeepLinkUri& origin, std::string_view trustedDomain) {
    // Refuses any explicit port, a scheme other than https, or an empty host.
    if (origin.scheme() != "https" || origin.host().empty() || origin.port()) {
        return false;
    }
    const std::string host = toLowerAscii(origin.host());
    const std::string domain = toLowerAscii(trustedDomain);
    if (host == domain) {
        return true;
    }
    // With domain "b.test": "a.b.test" passes, "ab.test" fails the length test, and "xab.test"
    // fails because the character before the suffix is not '.'.
    return host.size() > domain.size() + 1 && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

TrustedRelyingParties::TrustedRelyingParties(std::vector<TrustedRelyingParty> builtIn,
                                             std::string trustedDomain)
    : rows_(std::move(builtIn)), trustedDomain_(std::move(trustedDomain)) {}

TrustedRelyingParties& TrustedRelyingParties::shared() {
    // Built once on first call; every caller gets this same mutable table, so a merge is seen by
    // later lookups.
    static TrustedRelyingParties table(builtInRows(), std::string(deployment::kTrustedDomain));
    return table;
}

std::vector<TrustedRelyingParty> TrustedRelyingParties::builtInRows() {
    return {
        builtIn(2, "Postwick", "Postwick", deployment::kPostwickHost),
        builtIn(4, "Norrin Portal", "Norrin Portal", deployment::kTrustedDomain),
        builtIn(5, "Trackforge", "Trackforge", deployment::kTrackforgeHost),
        builtIn(6, "Corvane Admin", "Corvane Admin", deployment::kServiceHost),
        builtIn(7, "Form Smith v4", "Form Smith", deployment::kFormSmithHost),
        builtIn(8, "FS Desktop Admin", "FS Desktop Admin", deployment::kFsDesktopAdminHost),
        builtIn(9, "Sagewell Admin", "Sagewell Admin", deployment::kSagewellAdminHost),
    };
}

TrustedRelyingParty TrustedRelyingParties::require(int id) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [id](const TrustedRelyingParty& row) { return row.id == id; });
    if (it == rows_.end()) {
        throw FormatError("This sign-in provider is not trusted by Corvane");
    }
    return *it;
}

void TrustedRelyingParties::mergeDirectory(const std::vector<TrustedRelyingParty>& parties) {
    for (const auto& party : parties) {
        // Checked against `rows_` as it grows, so a repeated id within one list is dropped too.
        const bool known = std::any_of(rows_.begin(), rows_.end(),
                                       [&party](const auto& row) { return row.id == party.id; });
        if (!known && trustedOrigin(party.origin)) {
            rows_.push_back(party);
        }
    }
}

bool TrustedRelyingParties::trustedOrigin(const DeepLinkUri& origin) const {
    return isTrustedOrigin(origin, trustedDomain_);
}

}  // namespace corvane
