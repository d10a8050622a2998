#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/clock.h"
#include "scan_login/scan_login_payload.h"
#include "scan_login/trusted_relying_party.h"

namespace corvane {

// What the command-line companion offers publishers and relying parties: the directory checks
// and the approval challenge, each one call from a text argument to the text to print.

// The parties as one compact JSON array of {"id", "name", "origin", "accountIssuer"}, in order.
std::string describeParties(const std::vector<TrustedRelyingParty>& parties);
// Parses a verification key of 64 hexadecimal digits (either case); ArgumentError otherwise.
Bytes parseVerificationKey(std::string_view hex);
// Verifies the JSON text of a directory document under the key, clock and trusted domain and
// describes the verified parties; every failure of the document is a FormatError.
std::string verifyDirectoryText(std::string_view documentText, ByteView verificationKey,
                                std::string_view trustedDomain, const Clock& clock);
// The canonical text a directory document's signature covers, without the domain prefix.
// FormatError "Malformed relying-party directory" without an integer "issuedAt" and an array
// "parties".
std::string canonicalDirectoryText(std::string_view documentText);
// Decodes a sign-in packet given as 154 hexadecimal digits, unpadded base64url or a sign-in link.
ScanLoginPayload decodeSignInText(std::string_view text, const Clock& clock);
// The approval challenge of a sign-in packet text, as lower-case hexadecimal.
std::string approvalChallengeHex(std::string_view packetText, std::string_view origin,
                                 std::string_view label, std::string_view code,
                                 std::int64_t counter, const Clock& clock);

}  // namespace corvane
