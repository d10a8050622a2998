#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/auth_account.h"
#include "core/bytes.h"
#include "core/deep_link_uri.h"
#include "scan_login/scan_login_payload.h"
#include "scan_login/trusted_relying_party.h"

namespace corvane {

// "https://" + the host in lower case, with ":port" only for a port other than 443. FormatError
// "Invalid relying-party origin" unless the URI is https with a host, no user info, a path that
// is empty or "/", no query and no fragment.
std::string canonicalOrigin(const DeepLinkUri& origin);
// Whether both canonical origins are the same text; fails (not false) when either is invalid.
bool sameOrigin(const DeepLinkUri& a, const DeepLinkUri& b);

// The bytes a sign-in approval signs: a fixed prefix, the packet's party, channel, browser key
// and expiry, the canonical origin, the account label, the TOTP counter and the code. FormatError
// "Invalid enrolled-factor approval" for an origin over 65535 bytes, a label of 0 or over 65535
// bytes, a code that is not 6 or 8 digits, or a negative counter.
Bytes buildApprovalChallenge(const ScanLoginPayload& payload, const DeepLinkUri& origin,
                             std::string_view label, std::string_view code, std::int64_t counter);

// Whether the account may approve sign-ins for the party: label and issuer not blank once
// trimmed, and the trimmed issuer is the party's issuer exactly (Form Smith also accepts its two
// older names).
bool isTrustedScanLoginAccount(const TrustedRelyingParty& party, const AuthAccount& account);

}  // namespace corvane
